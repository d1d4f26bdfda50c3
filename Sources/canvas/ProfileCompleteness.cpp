/*
 * Rates how much is known about a person from five facts of equal weight, and words the result for
 * the completeness box. The steps in evaluate depend on each other: the items are counted, the
 * count becomes a percentage and the percentage picks the colour. The functions keep no state, so
 * the score must be evaluated again after the person or tree changes.
 */
#include "canvas/ProfileCompleteness.hpp"

#include <algorithm>

#include "model/shared/Text.hpp"

namespace ProfileCompleteness {

namespace {

bool placeKnown(const std::optional<std::string>& place)
{
    // A place made up only of blanks counts as unknown, just like a missing one.
    return place && !Text::isBlank(*place);
}

}  // namespace

Score evaluate(const GrampsPerson& person, const GrampsDatabase* database)
{
    bool parentsKnown = false;
    // One known parent is enough. Without a tree the parents count as unknown, so at most four of
    // the five facts can be known.
    if (database) {
        const GrampsDatabase::Parents parents = database->parents(person);
        parentsKnown = parents.father != nullptr || parents.mother != nullptr;
    }

    Score score;
    score.items = {{
        {"Birth Date", MissingDataFilter::birthDate, person.birthDate.has_value()},
        {"Birth Place", MissingDataFilter::birthPlace, placeKnown(person.birthPlace)},
        {"Death Date", MissingDataFilter::deathDate, person.deathDate.has_value()},
        {"Death Place", MissingDataFilter::deathPlace, placeKnown(person.deathPlace)},
        {"Parents", MissingDataFilter::parents, parentsKnown},
    }};
    score.knownCount = static_cast<int>(
        std::count_if(score.items.begin(), score.items.end(), [](const Item& item) { return item.isKnown; }));
    score.percentage = percentage(score.knownCount);
    score.color = scoreColor(score.percentage);
    return score;
}

int percentage(int knownCount)
{
    const int known = std::clamp(knownCount, 0, itemCount);
    // Dividing as double matters, since integer division would give 0 for anything short of
    // complete. With five items, 3 known give 3 / 5 * 100 = 60.
    return static_cast<int>(static_cast<double>(known) / itemCount * 100.0);
}

ScoreColor scoreColor(int percentage)
{
    // Both limits belong to the better colour: 40 is already orange and 80 already green. In steps
    // of 20, up to one known fact is red, two or three are orange, four or five green.
    if (percentage < 40)
        return ScoreColor::red;
    if (percentage < 80)
        return ScoreColor::orange;
    return ScoreColor::green;
}

double barWidth(double columnWidth, int percentage)
{
    // Even 0 percent keeps a bar of the minimum width. A column of 200 at 60 percent gives 120,
    // unless the minimum is larger.
    return std::max(columnWidth * percentage / 100.0, minimumBarWidth);
}

std::string headerText(int percentage)
{
    return "Profile Completeness: " + std::to_string(percentage) + "%";
}

std::string markTooltip(std::string_view label)
{
    return "Highlight all persons missing " + std::string(label) + " in red on the tree";
}

std::string warningText(MissingDataFilter filter)
{
    return std::string("Marked in Red: Missing ") + toRawValue(filter);
}

}  // namespace ProfileCompleteness
