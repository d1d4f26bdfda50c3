#pragma once
// What the builder and both file writers of the synthetic-tree generator share: an appending
// writer, handles and IDs, and the texts of dates, names and event types.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "SyntheticTreeRecords.hpp"

namespace SyntheticTree::Detail {

class Writer {
public:
    explicit Writer(std::string& out) : out_(out) {}
    Writer& operator<<(std::string_view s)
    {
        out_.append(s);
        return *this;
    }
    Writer& operator<<(char c)
    {
        out_.push_back(c);
        return *this;
    }
    Writer& number(long long n, int minDigits = 1)
    {
        char buffer[24];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, n < 0 ? -n : n);
        const int digits = static_cast<int>(result.ptr - buffer);
        if (n < 0)
            out_.push_back('-');
        for (int i = digits; i < minDigits; ++i)
            out_.push_back('0');
        out_.append(buffer, result.ptr);
        return *this;
    }
    // Texts in element content and attribute values.
    Writer& xml(std::string_view s)
    {
        std::size_t start = 0;
        for (std::size_t i = 0; i < s.size(); ++i) {
            const char* entity = nullptr;
            switch (s[i]) {
            case '&':
                entity = "&amp;";
                break;
            case '<':
                entity = "&lt;";
                break;
            case '>':
                entity = "&gt;";
                break;
            case '"':
                entity = "&quot;";
                break;
            default:
                break;
            }
            if (!entity)
                continue;
            out_.append(s.substr(start, i - start));
            out_.append(entity);
            start = i + 1;
        }
        out_.append(s.substr(start));
        return *this;
    }
    Writer& handle(const Tree& tree, std::uint64_t kind, std::uint64_t index)
    {
        appendHandle(out_, tree, kind, index);
        return *this;
    }
    static void appendHandle(std::string& out, const Tree& tree, std::uint64_t kind, std::uint64_t index)
    {
        // A bijective mix of (kind, index) makes handles unique across all record kinds and
        // gives them the look of Gramps's random handles; '_' keeps them valid XML IDs.
        static constexpr char hex[] = "0123456789abcdef";
        std::uint64_t value = mix(((kind << 56) | index) ^ tree.handleKey);
        char buffer[17];
        buffer[0] = '_';
        for (int i = 16; i >= 1; --i) {
            buffer[i] = hex[value & 15];
            value >>= 4;
        }
        out.append(buffer, sizeof buffer);
    }

private:
    std::string& out_;
};

enum HandleKind : std::uint64_t { personKind = 1, familyKind, eventKind, placeKind, noteKind };

std::string handleText(const Tree& tree, HandleKind kind, std::uint64_t index);
std::string idText(char letter, std::uint64_t index);
std::string_view typeWord(EventKind kind);
// "YYYY[-MM[-DD]]" of a single date at its precision.
std::string isoText(int year, int month, int day, int precision);
std::string yearText(int year);
// A free-text date with its year filled in.
std::string freeText(const Date& d);
// The qualifier of a single date as Gramps writes it: the `type` or the `quality` attribute.
std::pair<std::string_view, std::string_view> grampsQualifier(DateForm form);
std::optional<GrampsDate> grampsDate(const Date& d);
std::string surnameText(const Surname& s);
std::string firstNameText(const Person& p);

inline constexpr std::string_view researcherName = "Synthetic Researcher";
inline constexpr std::string_view researcherEmail = "research@example.org";
inline constexpr std::string_view grampsVersion = "5.1.5";

// Generous: pages of reserved but unwritten capacity never become resident, while running
// short would copy the whole text once more at the end.
std::size_t estimatedSize(const Tree& tree, std::size_t perPerson);

}  // namespace SyntheticTree::Detail
