/*
 * Turns a person's record and its marks into the texts and choices of one card; make() settles
 * birth and death apart, and a known date beats the marking in both.
 */
#include "canvas/PersonCardContent.hpp"

namespace PersonCardContent {

namespace {

std::optional<std::string> bracketedPlace(const std::optional<std::string>& place)
{
    // An absent and an empty place both give nothing, so no card shows a bare "()".
    if (!place || place->empty())
        return std::nullopt;
    return "(" + *place + ")";
}

}  // namespace

Content make(const GrampsPerson& person, bool isFocus, bool isMarkedMissing,
             const std::optional<std::string>& missingReason, int currentYear)
{
    Content content;
    content.firstName = person.firstName;
    content.surname = person.surname;
    if (isMarkedMissing)
        content.warningTooltip = missingReason ? *missingReason : std::string(missingFallbackTooltip);
    content.showsFocusStar = isFocus;

    if (person.birthDate) {
        content.birthDate = person.birthDate->displayString();
        content.birthPlace = bracketedPlace(person.birthPlace);
    } else {
        content.birthUnknownMarked = isMarkedMissing;
    }

    // The reasons are the view model's fixed texts; every one that concerns the death names it.
    const bool deathIsMissing = isMarkedMissing && missingReason && missingReason->find("Death") != std::string::npos;
    // The order decides: a date wins over a missing mark, and the mark over an age. So a marked
    // person without a death date, whose reason holds "Death", gets the missing line even when
    // ageString() could give an age.
    if (person.deathDate) {
        content.deathLine = DeathLine::date;
        content.deathText = person.deathDate->displayString();
        content.deathPlace = bracketedPlace(person.deathPlace);
    } else if (deathIsMissing) {
        content.deathLine = DeathLine::missing;
    } else if (std::optional<std::string> age = person.ageString(currentYear)) {
        content.deathLine = DeathLine::age;
        content.deathText = std::move(*age);
    }
    return content;
}

}  // namespace PersonCardContent
