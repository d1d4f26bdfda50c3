/*
 * Compiles the text of a code requirement into a tree of clauses and tests the facts of a
 * signature against it. tokenize() cuts the text into tokens, Parser turns them into nodes by
 * recursive descent, with "and" binding tighter than "or", and unmet() walks the tree and returns
 * the wording of a clause that fails. Text outside this grammar makes compile() return none, so it
 * builds no CodeRequirement from a failed parse.
 */
#include "updater/CodeRequirement.hpp"

#include <algorithm>
#include <cctype>

// One node of the compiled tree. The kinds `all` and `any` use only `children`; the others are
// leaves, and `text` is what unmet() returns when one of them fails.
struct CodeRequirement::Node {
    enum class Kind { all, any, anchor, identifier, certificate } kind;
    std::vector<std::shared_ptr<const Node>> children;
    // identifier and certificate clauses
    std::string value;
    // Index into the certificate list of the facts, where 0 is the leaf, so that list has to run
    // from leaf to root.
    long position = 0;  // -1 for the anchor
    std::string key;    // "field.<OID>" or "subject.<name>"
    // When false, the entry named by `key` has to equal `value`.
    bool exists = false;
    std::string text;  // the clause as written, for messages
};

namespace {

using Node = CodeRequirement::Node;
using NodePointer = std::shared_ptr<const Node>;

struct Token {
    enum class Kind { word, text, symbol, end } kind;
    std::string value;
};

// Splits the text into words, quoted texts and the symbols ( ) [ ] =. None on a stray
// character or an unterminated quotation.
std::optional<std::vector<Token>> tokenize(std::string_view text)
{
    std::vector<Token> tokens;
    std::size_t i = 0;
    const auto isWordCharacter = [](char c) {
        // isalnum() is undefined for negative values, which a plain char can hold, hence the cast.
        // Dots count as word characters, so a key such as subject.CN stays one token.
        return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '_' || c == '-';
    };
    while (i < text.size()) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            ++i;
        } else if (c == '(' || c == ')' || c == '[' || c == ']' || c == '=') {
            tokens.push_back({Token::Kind::symbol, std::string(1, c)});
            ++i;
        } else if (c == '"') {
            std::string value;
            ++i;
            for (;;) {
                if (i >= text.size())
                    return std::nullopt;
                if (text[i] == '"')
                    break;
                if (text[i] == '\\') {
                    if (++i >= text.size())
                        return std::nullopt;
                }
                value += text[i++];
            }
            ++i;
            tokens.push_back({Token::Kind::text, std::move(value)});
        } else if (isWordCharacter(c)) {
            const std::size_t start = i;
            while (i < text.size() && isWordCharacter(text[i]))
                ++i;
            tokens.push_back({Token::Kind::word, std::string(text.substr(start, i - start))});
        } else {
            return std::nullopt;
        }
    }
    // The parser relies on this last token: it can always look at the current token without
    // testing for the end of the list.
    tokens.push_back({Token::Kind::end, {}});
    return tokens;
}

// Walks the tokens once, from left to right. A parse method returns null on a mistake and its
// callers pass that up without going back, so a parser serves for one text only.
class Parser {
public:
    explicit Parser(std::vector<Token> tokens) : tokens_(std::move(tokens)) {}

    NodePointer parseRequirement()
    {
        auto node = parseAny(0);
        // Tokens left over after a complete expression are a mistake too: `identifier "a" )` gives
        // null.
        if (!node || peek().kind != Token::Kind::end)
            return nullptr;
        return node;
    }

private:
    // Bounds the recursion: 32 nested parentheses are accepted, the 33rd opens at depth 32 and
    // gives null.
    static constexpr int deepestNesting = 32;

    const Token& peek() const { return tokens_[position_]; }
    // Stays on the end token once it is reached. takeWord() and takeSymbol() need no such test,
    // since the end token is neither a word nor a symbol.
    Token take() { return tokens_[position_ < tokens_.size() - 1 ? position_++ : position_]; }
    bool takeWord(std::string_view word)
    {
        if (peek().kind == Token::Kind::word && peek().value == word) {
            ++position_;
            return true;
        }
        return false;
    }
    bool takeSymbol(char symbol)
    {
        if (peek().kind == Token::Kind::symbol && peek().value[0] == symbol) {
            ++position_;
            return true;
        }
        return false;
    }

    // Reads parts as long as `joiner` follows. With clauses a, b and c, "a or b and c" is read at
    // the "or" level as a, then "b and c" as one part, which gives any(a, all(b, c)).
    NodePointer joined(Node::Kind kind, std::string_view joiner, int depth)
    {
        std::vector<NodePointer> parts;
        for (;;) {
            auto part = kind == Node::Kind::any ? parseAll(depth) : parsePrimary(depth);
            if (!part)
                return nullptr;
            parts.push_back(std::move(part));
            if (!takeWord(joiner))
                break;
        }
        // A lone part is handed up unchanged, so `all` and `any` nodes have at least two children.
        if (parts.size() == 1)
            return parts.front();
        auto node = std::make_shared<Node>();
        node->kind = kind;
        node->children = std::move(parts);
        return node;
    }
    NodePointer parseAny(int depth) { return joined(Node::Kind::any, "or", depth); }
    NodePointer parseAll(int depth) { return joined(Node::Kind::all, "and", depth); }

    NodePointer parsePrimary(int depth)
    {
        if (takeSymbol('(')) {
            if (depth >= deepestNesting)
                return nullptr;
            // Starts again at the "or" level, which lets "(a or b) and c" override the usual
            // binding.
            auto inner = parseAny(depth + 1);
            if (!inner || !takeSymbol(')'))
                return nullptr;
            return inner;
        }
        auto node = std::make_shared<Node>();
        if (takeWord("anchor")) {
            if (!takeWord("apple") || !takeWord("generic"))
                return nullptr;
            node->kind = Node::Kind::anchor;
            node->text = "anchor apple generic";
            return node;
        }
        if (takeWord("identifier")) {
            // The equals sign is optional here: `identifier "a"` and `identifier = "a"` give the
            // same node.
            takeSymbol('=');
            if (peek().kind != Token::Kind::text)
                return nullptr;
            node->kind = Node::Kind::identifier;
            node->value = take().value;
            node->text = "identifier \"" + node->value + "\"";
            return node;
        }
        if (takeWord("certificate") || takeWord("cert")) {
            node->kind = Node::Kind::certificate;
            const Token position = take();
            if (position.kind != Token::Kind::word)
                return nullptr;
            if (position.value == "leaf") {
                node->position = 0;
            } else if (position.value == "root" || position.value == "anchor") {
                node->position = -1;
            } else if (!position.value.empty() && position.value.size() < 4 &&
                       std::all_of(position.value.begin(), position.value.end(),
                                   [](char c) { return c >= '0' && c <= '9'; })) {
                node->position = std::stol(position.value);
            } else {
                return nullptr;
            }
            if (!takeSymbol('[') || peek().kind != Token::Kind::word)
                return nullptr;
            node->key = take().value;
            // 6 and 8 are the lengths of the two prefixes; a bare "field." or "subject." is
            // refused. certificateClauseHolds() counts on one of the two being there when it cuts
            // the prefix off.
            const bool knownKey = (node->key.rfind("field.", 0) == 0 && node->key.size() > 6) ||
                                  (node->key.rfind("subject.", 0) == 0 && node->key.size() > 8);
            if (!knownKey || !takeSymbol(']'))
                return nullptr;
            // Put together from the tokens, so messages show even spacing and "certificate" also
            // where "cert" was written.
            node->text = "certificate " + position.value + "[" + node->key + "]";
            if (takeWord("exists")) {
                node->exists = true;
                node->text += " exists";
            } else if (takeSymbol('=') && peek().kind == Token::Kind::text) {
                node->value = take().value;
                node->text += " = \"" + node->value + "\"";
            } else {
                return nullptr;
            }
            return node;
        }
        return nullptr;
    }

    std::vector<Token> tokens_;
    std::size_t position_ = 0;
};

bool certificateClauseHolds(const Node& node, const SignatureFacts& facts)
{
    const auto& chain = facts.certificates;
    if (chain.empty())
        return false;
    // In a chain of three, position -1 gives index 2, and position 3 lies outside, so the clause
    // fails.
    const std::size_t index = node.position < 0 ? chain.size() - 1 : static_cast<std::size_t>(node.position);
    if (index >= chain.size())
        return false;
    const CertificateFacts& certificate = chain[index];
    if (node.key.rfind("field.", 0) == 0) {
        const std::string oid = node.key.substr(6);
        const bool present =
            std::find(certificate.fields.begin(), certificate.fields.end(), oid) != certificate.fields.end();
        return node.exists && present;  // marker fields carry no value to compare
    }
    const auto found = certificate.subject.find(node.key.substr(8));
    if (found == certificate.subject.end())
        return false;
    // With `exists`, an entry of any value will do, even an empty one; otherwise the match is
    // exact and case-sensitive.
    return node.exists || found->second == node.value;
}

// The first clause that fails, or none when the node holds.
std::optional<std::string> unmet(const Node& node, const SignatureFacts& facts)
{
    switch (node.kind) {
    case Node::Kind::all:
        for (const auto& child : node.children)
            if (auto clause = unmet(*child, facts))
                return clause;
        return std::nullopt;
    case Node::Kind::any: {
        // One alternative that holds is enough. If none does, the clause of the first one is
        // reported: when both a and b fail in "a or b", that is a.
        std::optional<std::string> first;
        for (const auto& child : node.children) {
            auto clause = unmet(*child, facts);
            if (!clause)
                return std::nullopt;
            if (!first)
                first = std::move(clause);
        }
        return first;
    }
    // Takes over the verdict already stored in the facts; the certificates are not examined for
    // this clause.
    case Node::Kind::anchor:
        if (facts.anchorTrusted)
            return std::nullopt;
        break;
    case Node::Kind::identifier:
        if (facts.identifier == node.value)
            return std::nullopt;
        break;
    case Node::Kind::certificate:
        if (certificateClauseHolds(node, facts))
            return std::nullopt;
        break;
    }
    // Only a failed leaf gets here, since `all` and `any` return inside the switch.
    return node.text;
}

}  // namespace

std::optional<CodeRequirement> CodeRequirement::compile(std::string_view text)
{
    auto tokens = tokenize(text);
    if (!tokens)
        return std::nullopt;
    auto root = Parser(std::move(*tokens)).parseRequirement();
    if (!root)
        return std::nullopt;
    return CodeRequirement(std::move(root));
}

std::optional<std::string> CodeRequirement::unmetClause(const SignatureFacts& facts) const
{
    return unmet(*root_, facts);
}
