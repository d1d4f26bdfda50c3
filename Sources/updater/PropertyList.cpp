/*
 * Converts between the XML text of a property list and a tree of Value objects. parse lets pugixml
 * build a document, checks that <plist> holds exactly one value, and has read turn the elements
 * into values recursively; serialize goes the other way through write. The resulting values own
 * their text, so the pugixml document lives only during the call. Input that does not fit ends in
 * a single Error type whose message says what was wrong.
 */
#include "updater/PropertyList.hpp"

#include <pugixml.hpp>

#include <charconv>
#include <cmath>
#include <sstream>

#include "model/shared/Format.hpp"

namespace PropertyList {
namespace {

// The top value has depth 0 and each array or dictionary adds one, so a value at depth 65 is
// refused. This bounds the recursion of read on hostile or damaged input.
constexpr int deepestNesting = 64;

Error malformed(const std::string& what)
{
    return Error(ErrorCode::notAPropertyList, "Not a property list: " + what);
}

std::string elementText(const pugi::xml_node& node)
{
    // pugixml returns an empty string, not null, for an element without text, so <string/> reads
    // as "".
    return node.child_value();
}

Value read(const pugi::xml_node& node, int depth)
{
    if (depth > deepestNesting)
        throw malformed("nested too deeply.");
    const std::string_view name = node.name();
    if (name == "string")
        return Value(elementText(node));
    if (name == "true")
        return Value(true);
    if (name == "false")
        return Value(false);
    // Dates and data keep their text as written; neither the date format nor the Base64 is checked
    // here.
    if (name == "date")
        return Value(Date{elementText(node)});
    if (name == "data")
        return Value(Data{elementText(node)});
    if (name == "integer") {
        const std::string text = elementText(node);
        std::int64_t number = 0;
        const auto result = std::from_chars(text.data(), text.data() + text.size(), number);
        // The number must fill the whole text: "12" passes, while "12x", " 12" and "+12" do not. A
        // value beyond 64 bits, such as 9223372036854775808, sets the error code and is refused
        // rather than cut off.
        if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size())
            throw malformed("\"" + text + "\" is not a whole number.");
        return Value(number);
    }
    if (name == "real") {
        const std::string text = elementText(node);
        double number = 0;
        // from_chars ignores the locale, so the decimal separator is a point wherever the program
        // runs.
        const auto result = std::from_chars(text.data(), text.data() + text.size(), number);
        if (text.empty() || result.ec != std::errc() || result.ptr != text.data() + text.size())
            throw malformed("\"" + text + "\" is not a number.");
        return Value(number);
    }
    if (name == "array") {
        Array items;
        for (const auto& child : node.children())
            if (child.type() == pugi::node_element)
                items.push_back(read(child, depth + 1));
        return Value(std::move(items));
    }
    if (name == "dict") {
        Dictionary members;
        // Holds the key that still waits for its value. For key a, integer 1, key b, the pair (a,
        // 1) is stored, b is left waiting, and the check after the loop refuses the dictionary.
        std::optional<std::string> key;
        for (const auto& child : node.children()) {
            if (child.type() != pugi::node_element)
                continue;
            if (std::string_view(child.name()) == "key") {
                if (key)
                    throw malformed("a key without a value.");
                key = elementText(child);
            } else {
                if (!key)
                    throw malformed("a value without a key.");
                // A repeated key is not refused: both pairs are kept in document order, and find
                // returns the first.
                members.emplace_back(std::move(*key), read(child, depth + 1));
                // Moving the text out leaves the optional engaged, so without the reset the next
                // key would be taken for a second one in a row.
                key.reset();
            }
        }
        if (key)
            throw malformed("a key without a value.");
        return Value(std::move(members));
    }
    throw malformed("unknown element <" + std::string(name) + ">.");
}

void write(pugi::xml_node parent, const Value& value)
{
    // Visitor with one overload for each type a Value can hold, so a truth value does not slip
    // into the number overloads. Nested values go back through write with the new element as
    // parent. The node is passed by value because it is only a handle into the document.
    struct Writer {
        pugi::xml_node parent;
        void textElement(const char* name, const std::string& text)
        {
            // Text is stored raw; pugixml escapes characters such as & and < when the document is
            // saved.
            parent.append_child(name).append_child(pugi::node_pcdata).set_value(text.c_str());
        }
        void operator()(const std::string& text) { textElement("string", text); }
        void operator()(std::int64_t number) { textElement("integer", Format::decimal(number)); }
        void operator()(double number)
        {
            char buffer[64];
            // Gives the shortest text that reads back as the same number, 0.1 as "0.1", which
            // needs far less than 64 characters.
            const auto result = std::to_chars(buffer, buffer + sizeof buffer, number);
            textElement("real", std::string(buffer, result.ptr));
        }
        void operator()(bool truth) { parent.append_child(truth ? "true" : "false"); }
        void operator()(const Date& date) { textElement("date", date.text); }
        void operator()(const Data& data) { textElement("data", data.base64); }
        void operator()(const Array& items)
        {
            auto node = parent.append_child("array");
            for (const auto& item : items)
                write(node, item);
        }
        void operator()(const Dictionary& members)
        {
            auto node = parent.append_child("dict");
            for (const auto& [key, member] : members) {
                node.append_child("key").append_child(pugi::node_pcdata).set_value(key.c_str());
                write(node, member);
            }
        }
    };
    std::visit(Writer{parent}, value.content);
}

}  // namespace

// Linear search. The pointer refers into this value's own dictionary and is valid only while that
// dictionary lives unchanged.
const Value* Value::find(std::string_view key) const
{
    if (const auto* members = dictionary())
        for (const auto& [k, member] : *members)
            if (k == key)
                return &member;
    return nullptr;
}

std::optional<std::string> Value::textFor(std::string_view key) const
{
    const Value* member = find(key);
    if (!member || !member->text())
        return std::nullopt;
    return *member->text();
}

bool Value::operator==(const Value& other) const
{
    // Values of different kinds are unequal, so integer 1 differs from real 1. Dictionaries
    // compare as sequences: the same members in another order are not equal.
    return content == other.content;
}

Value parse(std::string_view xml)
{
    pugi::xml_document document;
    // load_buffer works on its own copy, so the text needs no terminating zero. The default
    // options drop the declaration, the DOCTYPE and comments.
    const auto result = document.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!result)
        throw malformed(std::string(result.description()) + ".");
    const auto root = document.document_element();
    if (std::string_view(root.name()) != "plist")
        throw malformed("the top element is not <plist>.");
    pugi::xml_node value;
    for (const auto& child : root.children()) {
        if (child.type() != pugi::node_element)
            continue;
        // A node that was never assigned tests as false, so the variable also records whether a
        // value has been seen.
        if (value)
            throw malformed("more than one top value.");
        value = child;
    }
    if (!value)
        throw malformed("no value.");
    return read(value, 0);
}

std::string serialize(const Value& value)
{
    pugi::xml_document document;
    // The declaration is added by hand to carry the encoding; pugixml writes one of its own only
    // when the document has none.
    auto declaration = document.append_child(pugi::node_declaration);
    declaration.append_attribute("version") = "1.0";
    declaration.append_attribute("encoding") = "UTF-8";
    auto plist = document.append_child("plist");
    plist.append_attribute("version") = "1.0";
    write(plist, value);
    std::ostringstream out;
    document.save(out, "\t", pugi::format_default, pugi::encoding_utf8);
    return out.str();
}

}  // namespace PropertyList
