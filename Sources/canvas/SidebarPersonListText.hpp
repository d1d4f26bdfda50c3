#pragma once
// The texts of the sidebar's person list: the person count above the list and the parts of
// one row. The widgets only draw these.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "model/Records.hpp"

namespace SidebarPersonListText {

// "340 Persons" while the search text is empty, else "12 of 340". The gender filter alone
// never changes it: only a search shows how many of the tree's people are listed.
std::string countText(std::size_t filteredCount, std::size_t totalCount, std::string_view searchQuery);

// "* " and the birth date's display form, or "* ?" (drawn dimmed) without a birth date.
std::string birthText(const GrampsPerson& person);
// "✝ " and the death date's display form, only with a death date.
std::optional<std::string> deathText(const GrampsPerson& person);
// "(" + age text + ")", only when the person has an age for `currentYear`.
std::optional<std::string> ageText(const GrampsPerson& person, int currentYear);
// "Double-click to center the tree on " + full name.
std::string rowTooltip(const GrampsPerson& person);
// Symbol of the row's gender badge.
const char* genderSymbolName(Gender gender);

}  // namespace SidebarPersonListText
