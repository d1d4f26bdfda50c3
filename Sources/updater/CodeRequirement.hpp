#pragma once
// Code requirements: the small language in which a caller states what signature it trusts,
// for example
//   anchor apple generic and identifier "org.example.App"
//     and certificate 1[field.1.2.840.113635.100.6.2.6] exists
//     and certificate leaf[subject.OU] = "TEAM123"
// Clauses: "anchor apple generic" (the chain ends in the configured trust anchor),
// "identifier" ["="] "text", "certificate" (or "cert") POSITION "[" KEY "]" ("exists" | "=" "text")
// with POSITION "leaf", "root", "anchor" or a number counted from the leaf, and KEY
// "field.<OID>" or "subject.<name>"; joined with "and" and "or" ("and" binds closer), grouped
// with parentheses.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct CertificateFacts {
    std::map<std::string, std::string> subject;  // CN, OU, ...
    std::vector<std::string> fields;             // the marker OIDs the certificate carries
};

// What a checked signature states: its identifier, its chain from the leaf to the anchor, and
// whether that anchor is the trusted one. An ad-hoc signature has no certificates.
struct SignatureFacts {
    std::optional<std::string> identifier;
    std::vector<CertificateFacts> certificates;
    bool anchorTrusted = false;
};

class CodeRequirement {
public:
    // None when the text is not a requirement.
    static std::optional<CodeRequirement> compile(std::string_view text);

    // None when the facts satisfy the requirement; otherwise the text of a clause they fail.
    std::optional<std::string> unmetClause(const SignatureFacts& facts) const;

    struct Node;

private:
    explicit CodeRequirement(std::shared_ptr<const Node> root) : root_(std::move(root)) {}
    std::shared_ptr<const Node> root_;
};
