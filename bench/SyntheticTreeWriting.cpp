/*
 * Turns the records of a synthetic tree into the short strings that go into its output: handles,
 * IDs, event words, dates and names. Most functions build a fresh string, often by pointing a
 * Writer at it, and keep no state between calls. Dates build on each other: grampsDate picks a
 * factory by the date's form and takes its text from isoText, yearText or freeText.
 */
#include "SyntheticTreeWriting.hpp"

namespace SyntheticTree::Detail {

std::string handleText(const Tree& tree, HandleKind kind, std::uint64_t index)
{
    std::string s;
    // A handle is '_' plus 16 hex digits, so 17 characters hold it without regrowth.
    s.reserve(17);
    Writer::appendHandle(s, tree, kind, index);
    return s;
}

// Four digits is a minimum, not a limit: 'I' with 7 gives "I0007", with 12345 "I12345".
std::string idText(char letter, std::uint64_t index)
{
    std::string s(1, letter);
    Writer(s).number(static_cast<long long>(index), 4);
    return s;
}

std::string_view typeWord(EventKind kind)
{
    switch (kind) {
    case EventKind::birth:
        return "Birth";
    case EventKind::baptism:
        return "Baptism";
    case EventKind::death:
        return "Death";
    case EventKind::burial:
        return "Burial";
    case EventKind::marriage:
        return "Marriage";
    }
    // Reached only by a value outside the cases above.
    return "Birth";
}

std::string isoText(int year, int month, int day, int precision)
{
    std::string s;
    Writer w(s);
    w.number(year, 4);
    // Precision counts the parts kept: for 3 May 1850, 1 gives "1850", 2 "1850-05" and 3
    // "1850-05-03".
    if (precision >= 2)
        (w << '-').number(month, 2);
    if (precision >= 3)
        (w << '-').number(day, 2);
    return s;
}

std::string yearText(int year)
{
    std::string s;
    Writer(s).number(year, 4);
    return s;
}

std::string freeText(const Date& d)
{
    std::string s(textDates[d.textForm]);
    // Only the first '#' gives way to the year; a text without one is returned unchanged.
    const auto hash = s.find('#');
    if (hash != std::string::npos)
        s.replace(hash, 1, yearText(d.year));
    return s;
}

std::pair<std::string_view, std::string_view> grampsQualifier(DateForm form)
{
    switch (form) {
    case DateForm::about:
        return {"type", "about"};
    case DateForm::before:
        return {"type", "before"};
    case DateForm::after:
        return {"type", "after"};
    case DateForm::estimated:
        return {"quality", "estimated"};
    case DateForm::calculated:
        return {"quality", "calculated"};
    default:
        return {"", ""};
    }
}

std::optional<GrampsDate> grampsDate(const Date& d)
{
    const std::string iso = isoText(d.year, d.month, d.day, d.precision);
    switch (d.form) {
    case DateForm::none:
        return std::nullopt;
    case DateForm::exact:
        return GrampsDate::fromValue(iso);
    case DateForm::about:
    case DateForm::before:
    case DateForm::after:
    case DateForm::estimated:
    case DateForm::calculated:
        // Only the qualifier's word is passed on; whether it is a type or a quality is dropped
        // here.
        return GrampsDate::fromValue(iso, grampsQualifier(d.form).second);
    case DateForm::range:
        // The last argument tells a span (true) from a range (false); a span open at one end
        // passes an empty string there.
        return GrampsDate::fromRange(yearText(d.year), yearText(d.endYear), false);
    case DateForm::span:
        return GrampsDate::fromRange(yearText(d.year), yearText(d.endYear), true);
    case DateForm::spanFrom:
        return GrampsDate::fromRange(yearText(d.year), "", true);
    case DateForm::spanTo:
        return GrampsDate::fromRange("", yearText(d.year), true);
    case DateForm::text:
        return GrampsDate::fromText(freeText(d));
    }
    return std::nullopt;
}

std::string surnameText(const Surname& s)
{
    if (s.prefix.empty())
        return std::string(s.core);
    std::string text(s.prefix);
    text += ' ';
    text += s.core;
    return text;
}

std::string firstNameText(const Person& p)
{
    std::string text(givenName(p, p.given1));
    // noName marks a person with a single given name, who gets no trailing space.
    if (p.given2 != noName) {
        text += ' ';
        text += givenName(p, p.given2);
    }
    return text;
}

std::size_t estimatedSize(const Tree& tree, std::size_t perPerson)
{
    // With 1,000 people at 500 bytes each and 100 notes: 4,096 + 500,000 + 30,000 = 534,096.
    return 4096 + tree.people.size() * perPerson + tree.notes.size() * 300;
}

}  // namespace SyntheticTree::Detail
