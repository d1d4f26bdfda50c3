#include "analysis/PlausibilityModel.hpp"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>

#include "analysis/AnalysisText.hpp"
#include "model/Text.hpp"

namespace {

struct RuleInfo {
    const char* rawValue;
    const char* title;
    PlausibilitySeverity severity;
    PlausibilityCategory category;
    const char* explanation;
};

using S = PlausibilitySeverity;
using C = PlausibilityCategory;

// In the order of the enumeration.
constexpr std::array<RuleInfo, plausibilityRuleCount> kRules{{
    {"motherTooYoung", "Mother implausibly young", S::warning, C::biological,
     "A mother below roughly 13 usually means a generation was skipped, or a grandmother was recorded as the "
     "mother."},
    {"motherTooOld", "Mother implausibly old", S::warning, C::biological,
     "Motherhood beyond about 50 is rare before modern medicine; often the child belongs to a daughter of the "
     "same name."},
    {"fatherTooYoung", "Father implausibly young", S::warning, C::biological,
     "A father below roughly 14 normally indicates that father and grandfather were confused."},
    {"fatherTooOld", "Father implausibly old", S::warning, C::biological,
     "Possible in principle, but worth checking against the baptismal register \u2014 frequently a second man of "
     "the same name."},
    {"bornAfterMotherDeath", "Born after the mother's death", S::error, C::biological,
     "Impossible. Either the death date belongs to a different woman, or the child was attached to the wrong "
     "family."},
    {"bornLongAfterFatherDeath", "Born long after the father's death", S::error, C::biological,
     "A posthumous child is possible for up to about nine months. Beyond that the parentage or one of the dates "
     "is wrong."},
    {"siblingsTooClose", "Siblings born too close together", S::warning, C::biological,
     "Two births fewer than about eight months apart cannot both be natural children of the same mother unless "
     "they are twins."},
    {"implausibleLifespan", "Implausible lifespan", S::warning, C::biological,
     "Ages beyond 100 are worth verifying; in 17th and 18th century burial registers the age was frequently an "
     "estimate."},
    {"diedBeforeBirth", "Died before being born", S::error, C::chronological,
     "The two dates are in the wrong order \u2014 often a transcription slip, for example a 3 read as a 5."},
    {"baptismBeforeBirth", "Baptized before birth", S::error, C::chronological,
     "Baptism follows birth. A reversed pair usually means the birth date was copied from the wrong entry."},
    {"burialBeforeDeath", "Buried before death", S::error, C::chronological,
     "Burial follows death. Check whether the burial date was entered into the death field or vice versa."},
    {"marriedAfterDeath", "Married after death", S::error, C::chronological,
     "The marriage postdates a spouse's death; one of the two records belongs to a different person."},
    {"conflictingEventDates", "Conflicting duplicate events", S::warning, C::chronological,
     "The person carries the same kind of event twice with dates that cannot both be right. Only the first one "
     "is used everywhere else in the app, so the second is invisible until it is resolved."},
    {"marriedTooYoung", "Married below a plausible age", S::warning, C::chronological,
     "Marriage below roughly 14 points at a confusion with a parent or at a misread year."},
    {"childBeforeMarriage", "Child born before the marriage", S::info, C::chronological,
     "Not impossible \u2014 children were born out of wedlock \u2014 but a classic sign of a slipped generation "
     "or of two people sharing a name."},
    {"possibleDuplicate", "Possible duplicate person", S::warning, C::identity,
     "Same name, near-identical birth year: the highest risk of confusion in any tree. Compare the sources "
     "before merging."},
    {"missingDeathRecord", "No death record for a person long deceased", S::info, C::identity,
     "The person must have died long ago, yet no death or burial is recorded. Until one is added the record "
     "counts as open."},
}};

const RuleInfo& info(PlausibilityRule rule)
{
    return kRules[static_cast<std::size_t>(rule)];
}

}  // namespace

int toRawValue(PlausibilitySeverity severity)
{
    return static_cast<int>(severity);
}

std::optional<PlausibilitySeverity> plausibilitySeverityFromRawValue(int raw)
{
    if (raw < 0 || raw > 2)
        return std::nullopt;
    return static_cast<PlausibilitySeverity>(raw);
}

const char* label(PlausibilitySeverity severity)
{
    switch (severity) {
    case PlausibilitySeverity::info:
        return "Note";
    case PlausibilitySeverity::warning:
        return "Questionable";
    case PlausibilitySeverity::error:
        return "Impossible";
    }
    return "";
}

const char* iconName(PlausibilitySeverity severity)
{
    switch (severity) {
    case PlausibilitySeverity::info:
        return "info.circle.fill";
    case PlausibilitySeverity::warning:
        return "exclamationmark.triangle.fill";
    case PlausibilitySeverity::error:
        return "xmark.octagon.fill";
    }
    return "";
}

const char* toRawValue(PlausibilityCategory category)
{
    switch (category) {
    case PlausibilityCategory::biological:
        return "Biological & Medical Limits";
    case PlausibilityCategory::chronological:
        return "Chronological Order";
    case PlausibilityCategory::identity:
        return "Identities & Naming";
    }
    return "";
}

std::optional<PlausibilityCategory> plausibilityCategoryFromRawValue(std::string_view raw)
{
    for (const PlausibilityCategory category : allPlausibilityCategories) {
        if (raw == toRawValue(category))
            return category;
    }
    return std::nullopt;
}

const char* iconName(PlausibilityCategory category)
{
    switch (category) {
    case PlausibilityCategory::biological:
        return "heart.text.square";
    case PlausibilityCategory::chronological:
        return "calendar.badge.clock";
    case PlausibilityCategory::identity:
        return "person.2.badge.gearshape";
    }
    return "";
}

const char* summary(PlausibilityCategory category)
{
    switch (category) {
    case PlausibilityCategory::biological:
        return "Ages and intervals that no human biology allows.";
    case PlausibilityCategory::chronological:
        return "Events that fall in an impossible order.";
    case PlausibilityCategory::identity:
        return "Records that may describe the same person twice, or the wrong one.";
    }
    return "";
}

const char* toRawValue(PlausibilityRule rule)
{
    return info(rule).rawValue;
}

std::optional<PlausibilityRule> plausibilityRuleFromRawValue(std::string_view raw)
{
    for (const PlausibilityRule rule : allPlausibilityRules) {
        if (raw == toRawValue(rule))
            return rule;
    }
    return std::nullopt;
}

const char* title(PlausibilityRule rule)
{
    return info(rule).title;
}

const char* explanation(PlausibilityRule rule)
{
    return info(rule).explanation;
}

PlausibilitySeverity severity(PlausibilityRule rule)
{
    return info(rule).severity;
}

PlausibilityCategory category(PlausibilityRule rule)
{
    return info(rule).category;
}

// MARK: - PlausibilityIssue

PlausibilityIssue::PlausibilityIssue(PlausibilityRule rule, std::string headline, std::string detail,
                                     std::vector<std::string> personHandles)
    : rule_(rule), headline_(std::move(headline)), detail_(std::move(detail)), personHandles_(std::move(personHandles))
{
}

std::string PlausibilityIssue::id() const
{
    std::string id = toRawValue(rule_);
    id += '|';
    for (std::size_t i = 0; i < personHandles_.size(); ++i) {
        if (i > 0)
            id += '+';
        id += personHandles_[i];
    }
    return id;
}

namespace {

// Keys are compared seven bytes at a time: the bytes, big-endian, then how many of them the key
// really has, so that a key ending early sorts before one that goes on (also with zero bytes).
constexpr std::size_t kChunkBytes = 7;

std::uint64_t chunkAt(std::string_view key, std::size_t depth)
{
    const std::size_t offset = depth * kChunkBytes;
    const std::size_t present = key.size() > offset ? std::min(key.size() - offset, kChunkBytes) : 0;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < kChunkBytes; ++i)
        value = (value << 8) | (i < present ? static_cast<unsigned char>(key[offset + i]) : 0u);
    return (value << 8) | present;
}

// A stable sort of order[begin, end) by the bytes of keys[order[i]]. Findings of a large tree
// share long beginnings ("Two records named ..."), and comparing whole texts would fetch two
// scattered headlines per comparison; sorting by one chunk at a time, and only the runs that
// still tie, keeps the sorting on one contiguous array.
void stableSortByKey(std::vector<std::size_t>& order, std::size_t begin, std::size_t end,
                     const std::vector<std::string_view>& keys)
{
    struct Item {
        std::uint64_t chunk;
        std::size_t index;
    };
    struct Range {
        std::size_t begin;
        std::size_t end;
        std::size_t depth;
    };
    std::vector<Item> items;
    items.reserve(end - begin);
    for (std::size_t i = begin; i < end; ++i)
        items.push_back({0, order[i]});
    std::vector<Range> work{{0, items.size(), 0}};
    while (!work.empty()) {
        const Range range = work.back();
        work.pop_back();
        if (range.end - range.begin < 2)
            continue;
        bool allEqual = true;
        for (std::size_t i = range.begin; i < range.end; ++i) {
            items[i].chunk = chunkAt(keys[items[i].index], range.depth);
            allEqual = allEqual && items[i].chunk == items[range.begin].chunk;
        }
        if (allEqual) {
            // A beginning that the whole range shares ("Two records named ") orders nothing.
            if ((items[range.begin].chunk & 0xFF) == kChunkBytes)
                work.push_back({range.begin, range.end, range.depth + 1});
            continue;
        }
        std::stable_sort(items.begin() + static_cast<std::ptrdiff_t>(range.begin),
                         items.begin() + static_cast<std::ptrdiff_t>(range.end),
                         [](const Item& a, const Item& b) { return a.chunk < b.chunk; });
        for (std::size_t i = range.begin; i < range.end;) {
            std::size_t j = i + 1;
            while (j < range.end && items[j].chunk == items[i].chunk)
                ++j;
            // Equal full chunks may still differ further on; a shorter chunk means the keys ended.
            if (j - i > 1 && (items[i].chunk & 0xFF) == kChunkBytes)
                work.push_back({i, j, range.depth + 1});
            i = j;
        }
    }
    for (std::size_t i = 0; i < items.size(); ++i)
        order[begin + i] = items[i].index;
}

}  // namespace

void sortIntoReportOrder(std::vector<PlausibilityIssue>& issues)
{
    // An ASCII headline is its own key; others are compared in their composed form.
    std::vector<std::string_view> keys;
    keys.reserve(issues.size());
    std::vector<std::pair<std::size_t, std::string>> composed;
    for (std::size_t i = 0; i < issues.size(); ++i) {
        const std::string& headline = issues[i].headline();
        keys.push_back(headline);
        if (!Text::isAscii(headline))
            composed.emplace_back(i, AnalysisText::orderKey(headline));
    }
    for (const auto& [index, key] : composed)  // complete now: the views stay valid
        keys[index] = key;

    // Severity first, highest first, keeping the order of production; then each severity's
    // findings by headline.
    std::vector<std::size_t> order;
    order.reserve(issues.size());
    std::vector<std::size_t> bounds{0};
    for (auto severity = allPlausibilitySeverities.rbegin(); severity != allPlausibilitySeverities.rend(); ++severity) {
        for (std::size_t i = 0; i < issues.size(); ++i) {
            if (issues[i].severity() == *severity)
                order.push_back(i);
        }
        bounds.push_back(order.size());
    }
    for (std::size_t b = 0; b + 1 < bounds.size(); ++b)
        stableSortByKey(order, bounds[b], bounds[b + 1], keys);

    // Put the findings where `order` says, in place, one cycle of the permutation at a time.
    std::vector<bool> placed(issues.size(), false);
    for (std::size_t start = 0; start < issues.size(); ++start) {
        if (placed[start])
            continue;
        PlausibilityIssue held = std::move(issues[start]);
        std::size_t target = start;
        while (order[target] != start) {
            issues[target] = std::move(issues[order[target]]);
            placed[target] = true;
            target = order[target];
        }
        issues[target] = std::move(held);
        placed[target] = true;
    }
}

// MARK: - PlausibilityReport

PlausibilityReport::PlausibilityReport(std::vector<PlausibilityIssue> issues, std::int64_t checkedPeople,
                                       std::int64_t checkedFamilies, std::int64_t peopleWithoutUsableDates)
    : issues_(std::move(issues)),
      checkedPeople_(checkedPeople),
      checkedFamilies_(checkedFamilies),
      peopleWithoutUsableDates_(peopleWithoutUsableDates)
{
}

const PlausibilityReport& PlausibilityReport::empty()
{
    static const PlausibilityReport report;
    return report;
}

std::int64_t PlausibilityReport::countOf(PlausibilitySeverity wanted) const
{
    std::int64_t n = 0;
    for (const PlausibilityIssue& issue : issues_)
        n += issue.severity() == wanted ? 1 : 0;
    return n;
}

std::int64_t PlausibilityReport::errorCount() const
{
    return countOf(PlausibilitySeverity::error);
}

std::int64_t PlausibilityReport::warningCount() const
{
    return countOf(PlausibilitySeverity::warning);
}

std::int64_t PlausibilityReport::infoCount() const
{
    return countOf(PlausibilitySeverity::info);
}

std::vector<PlausibilityIssue> PlausibilityReport::issues(PlausibilityCategory wanted) const
{
    std::vector<PlausibilityIssue> result;
    for (const PlausibilityIssue& issue : issues_) {
        if (issue.category() == wanted)
            result.push_back(issue);
    }
    return result;
}

std::int64_t PlausibilityReport::count(PlausibilityRule rule) const
{
    std::int64_t n = 0;
    for (const PlausibilityIssue& issue : issues_)
        n += issue.rule() == rule ? 1 : 0;
    return n;
}

std::vector<PlausibilityRule> PlausibilityReport::passedRules() const
{
    std::array<bool, plausibilityRuleCount> found{};
    for (const PlausibilityIssue& issue : issues_)
        found[static_cast<std::size_t>(issue.rule())] = true;
    std::vector<PlausibilityRule> result;
    for (const PlausibilityRule rule : allPlausibilityRules) {
        if (!found[static_cast<std::size_t>(rule)])
            result.push_back(rule);
    }
    return result;
}
