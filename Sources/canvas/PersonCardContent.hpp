#pragma once
// What a person card says: the two name texts, the birth line, the death line (or the age
// of a living person) and the tooltips of its two badges. The card's painter only lays these
// texts out; every decision about which line shows what is made here.
#include <optional>
#include <string>

#include "model/Records.hpp"

namespace PersonCardContent {

inline constexpr const char* missingFallbackTooltip = "Missing information in database";
inline constexpr const char* focusTooltip = "Current tree focus person";
inline constexpr const char* unknownText = "unknown";
inline constexpr const char* birthSymbol = "*";
inline constexpr const char* deathSymbol = "\u271D";  // Latin cross

enum class DeathLine {
    date,     // the death date, and the place when there is one
    missing,  // a red "✝ unknown": the marking concerns the death
    age,      // the age text of a living person (or the age reached)
    none,
};

struct Content {
    std::string firstName;
    std::string surname;
    // The red warning badge and its tooltip; only for a marked person.
    std::optional<std::string> warningTooltip;
    // The focus star; its tooltip is focusTooltip.
    bool showsFocusStar = false;

    // The birth date's display form; none shows "*" and "unknown".
    std::optional<std::string> birthDate;
    // "(" + place + ")", only with a birth date and a place that is not empty.
    std::optional<std::string> birthPlace;
    // An unknown birth is red and "unknown" semibold while the person is marked.
    bool birthUnknownMarked = false;

    DeathLine deathLine = DeathLine::none;
    // The death date's display form for `date`, the age text for `age`.
    std::string deathText;
    // "(" + place + ")" for `date` with a place that is not empty.
    std::optional<std::string> deathPlace;

    bool operator==(const Content&) const = default;
};

// `currentYear` is the year of the user's calendar at the time the card is built.
Content make(const GrampsPerson& person, bool isFocus, bool isMarkedMissing,
             const std::optional<std::string>& missingReason, int currentYear);

}  // namespace PersonCardContent
