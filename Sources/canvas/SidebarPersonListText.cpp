/*
 * Turns counts and person records into the short strings of the sidebar list, without keeping any
 * state. A missing birth date still gives a placeholder, whereas a missing death date or age gives
 * no string at all, so the caller can leave that part out.
 */
#include "canvas/SidebarPersonListText.hpp"

namespace SidebarPersonListText {

std::string countText(std::size_t filteredCount, std::size_t totalCount, std::string_view searchQuery)
{
    // The search text decides the form, not the numbers: a search that matches everybody reads
    // "340 of 340".
    if (searchQuery.empty())
        return std::to_string(totalCount) + " Persons";
    return std::to_string(filteredCount) + " of " + std::to_string(totalCount);
}

std::string birthText(const GrampsPerson& person)
{
    return person.birthDate ? "* " + person.birthDate->displayString() : std::string("* ?");
}

std::optional<std::string> deathText(const GrampsPerson& person)
{
    if (!person.deathDate)
        return std::nullopt;
    return "\u271D " + person.deathDate->displayString();
}

std::optional<std::string> ageText(const GrampsPerson& person, int currentYear)
{
    const std::optional<std::string> age = person.ageString(currentYear);
    if (!age)
        return std::nullopt;
    return "(" + *age + ")";
}

std::string rowTooltip(const GrampsPerson& person)
{
    return "Double-click to center the tree on " + person.fullName();
}

const char* genderSymbolName(Gender gender)
{
    switch (gender) {
    case Gender::male:
        return "figure.stand";
    case Gender::female:
        return "figure.dress.line.vertical.figure";
    case Gender::unknown:
        return "person.fill";
    }
    // Reached only for a value outside the enumerators, so the result is never null.
    return "person.fill";
}

}  // namespace SidebarPersonListText
