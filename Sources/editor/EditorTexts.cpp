/*
 * Turns dates, deletion impacts, counts and slots into the English texts the editor shows, and
 * decides whether typed names are enough to create a relative. The functions keep no state and
 * touch no widget, so the result depends on the arguments alone. Typed text is expected as it
 * stands in the field, because blankness is judged here.
 */
#include "editor/EditorTexts.hpp"

#include "editing/GrampsDateLiteral.hpp"
#include "model/shared/Text.hpp"

namespace EditorTexts {

std::optional<DateInterpretation> dateInterpretation(std::string_view typed)
{
    if (Text::isBlank(typed))
        return std::nullopt;
    const GrampsDateLiteral literal = GrampsDateLiteral::parse(typed);
    switch (literal.kind) {
    case GrampsDateLiteral::Kind::value:
        // A modifier "about" with a first part "1850" gives "Stored as about 1850"; without a
        // modifier the date follows directly.
        return DateInterpretation{
            "Stored as " + (literal.modifier ? *literal.modifier + " " : std::string()) + literal.first, true};
    case GrampsDateLiteral::Kind::range:
        return DateInterpretation{"Stored as a range " + literal.first + " \u2013 " + literal.second, true};
    case GrampsDateLiteral::Kind::text:
        return DateInterpretation{"Kept as text \u2014 not usable for sorting or checks", false};
    // Nothing to interpret, so no hint, just as for blank text.
    case GrampsDateLiteral::Kind::none:
        break;
    }
    return std::nullopt;
}

std::string deletionMessage(const std::optional<DeletionImpact>& impact)
{
    if (!impact)
        return "This cannot be undone once saved.";
    std::vector<std::string> lines = impact->lines();
    if (lines.empty())
        lines.push_back("They are not linked to anybody else.");
    lines.push_back("You can still undo this before saving.");
    std::string message;
    for (const std::string& line : lines) {
        // The break goes before every line but the first, so the message has none at its end.
        if (!message.empty())
            message += '\n';
        message += line;
    }
    return message;
}

std::string deletionTitle(const GrampsPerson* person)
{
    if (!person)
        return "Delete this person?";
    return "Delete " + person->fullName() + "?";
}

std::string saveStatus(int appliedOperations)
{
    // Zero and negative counts both read as saved; 1 gives "1 change", 2 gives "2 changes".
    if (appliedOperations < 1)
        return "Everything is saved";
    return std::to_string(appliedOperations) + (appliedOperations == 1 ? " change" : " changes") +
           " not written to the file";
}

std::string pickerTitle(RelationshipSlot slot)
{
    return "Link an existing person as " + Text::lower(title(slot));
}

std::string candidateCount(std::size_t count)
{
    return std::to_string(count) + " possible";
}

std::string emptyPickerMessage(std::string_view typedQuery)
{
    // Only a text of length zero counts as no search; a single space already gets the "No match"
    // answer.
    if (typedQuery.empty())
        return "Nobody in this tree can take that role.";
    return "No match. People who would make the tree loop back on itself are not listed.";
}

std::string newRelativeTitle(RelationshipSlot slot)
{
    return "New " + Text::lower(title(slot));
}

namespace {

// Spaces and tabs (and the other space separators) at both ends; line breaks stay.
bool isBlankOnOneLine(std::string_view text)
{
    // nextCodePoint() moves pos past the character it reads, so spaces of several bytes are judged
    // whole. Empty text is blank, " \t" is blank, "\n" is not.
    std::size_t pos = 0;
    while (pos < text.size()) {
        const char32_t c = Text::nextCodePoint(text, pos);
        const bool space = c == U' ' || c == U'\t' || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
                           c == 0x202F || c == 0x205F || c == 0x3000;
        if (!space)
            return false;
    }
    return true;
}

}  // namespace

bool canCreateRelative(std::string_view firstName, std::string_view surname)
{
    // One name is enough: " " with "Smith" passes, " " with "" does not.
    return !isBlankOnOneLine(firstName) || !isBlankOnOneLine(surname);
}

std::string genderSegmentLabel(Gender gender)
{
    return std::string(englishDisplayName(gender)) + " " + symbol(gender);
}

}  // namespace EditorTexts
