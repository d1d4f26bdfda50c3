#pragma once
// How complete one person's record is on the five data that the window's red marking can
// test: birth date, birth place, death date, death place and parents. The score is what the
// person page's completeness box shows; each missing datum offers the marking that finds all
// people with the same gap.
#include <array>
#include <string>
#include <string_view>

#include "model/GrampsDatabase.hpp"
#include "state/ViewModelEnums.hpp"

namespace ProfileCompleteness {

inline constexpr int itemCount = 5;
// The bar never shrinks below this, so a score of 0 still shows a stub.
inline constexpr double minimumBarWidth = 4.0;

enum class ScoreColor { red, orange, green };

// One datum of the record, in display order.
struct Item {
    const char* label = "";  // "Birth Date", "Birth Place", "Death Date", "Death Place", "Parents"
    // The marking its "Unknown" button switches on.
    MissingDataFilter filter = MissingDataFilter::none;
    bool isKnown = false;
};

struct Score {
    std::array<Item, itemCount> items{};
    int knownCount = 0;
    int percentage = 0;  // 0, 20, 40, 60, 80 or 100
    ScoreColor color = ScoreColor::red;
};

// Scores `person`. `database` is the tree shown, if any; without one the parents are unknown.
Score evaluate(const GrampsPerson& person, const GrampsDatabase* database);

// k known data of five as a whole percentage (truncated); k is clamped to 0...5.
int percentage(int knownCount);
// Below 40 red, below 80 orange, else green.
ScoreColor scoreColor(int percentage);
// Width of the coloured bar in a column `columnWidth` wide.
double barWidth(double columnWidth, int percentage);

// "Profile Completeness: 40%"
std::string headerText(int percentage);
// Tooltip of an "Unknown" button.
std::string markTooltip(std::string_view label);
// The warning line shown while the person is marked in red under `filter`.
std::string warningText(MissingDataFilter filter);

}  // namespace ProfileCompleteness
