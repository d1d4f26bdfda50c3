#include "analysis/PlausibilityModel.hpp"

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "analysis/AnalysisText.hpp"
#include "model/shared/Parallel.hpp"
#include "model/shared/Text.hpp"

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

// Findings are put into report order in steps that stay fast on millions of them:
// - The beginning of each headline up to its first person's name ("Anna Berg", "Two records
//   named Anna Berg") is made once per person and wording, not once per finding.
// - Those beginnings are sorted, and a beginning joins the class of the one before it when it
//   starts with that class's first beginning. A headline's key starts with its beginning's key,
//   so findings of different classes are ordered by their classes alone.
// - Only findings of one severity and class are compared by their whole headlines, each class
//   on its own (several at once).
namespace {

constexpr std::uint32_t unknown = 0xFFFFFFFF;

int severityRank(PlausibilitySeverity severity)
{
    switch (severity) {
    case PlausibilitySeverity::error:
        return 0;
    case PlausibilitySeverity::warning:
        return 1;
    case PlausibilitySeverity::info:
        return 2;
    }
    return 2;
}

// The classes of the headline beginnings, one number per finding.
std::vector<std::uint32_t> headlineClasses(const std::vector<PlausibilityIssue*>& issues, std::uint32_t& classCount)
{
    // Beginnings by their key; each finding's beginning, found through its sources when it has
    // them (a few large tables of people) and made anew when it has not.
    std::unordered_map<std::string, std::uint32_t> startByKey;
    std::vector<const std::string*> keys;
    std::vector<std::uint32_t> startOf(issues.size());
    std::unordered_map<const PlausibilityFindingSources*, std::vector<std::uint32_t>> bySources;
    const PlausibilityFindingSources* lastSources = nullptr;
    std::vector<std::uint32_t>* lastStarts = nullptr;
    std::string buffer;
    for (std::size_t i = 0; i < issues.size(); ++i) {
        const PlausibilityIssue& issue = *issues[i];
        std::uint32_t* known = nullptr;
        if (const PlausibilityFindingSources* sources = issue.sharedSources()) {
            if (sources != lastSources) {
                lastSources = sources;
                lastStarts = &bySources[sources];
                if (lastStarts->empty())
                    lastStarts->assign(sources->people.size() * PlausibilityIssue::headlineLeadCount, unknown);
            }
            known = &(*lastStarts)[std::size_t{issue.firstPerson()} * PlausibilityIssue::headlineLeadCount +
                                   static_cast<std::size_t>(issue.headlineLead())];
            if (*known != unknown) {
                startOf[i] = *known;
                continue;
            }
        }
        buffer.clear();
        issue.appendHeadlineStart(buffer);
        std::string key = Text::isAscii(buffer) ? buffer : AnalysisText::orderKey(buffer);
        const auto [entry, inserted] = startByKey.try_emplace(std::move(key), static_cast<std::uint32_t>(keys.size()));
        if (inserted)
            keys.push_back(&entry->first);
        startOf[i] = entry->second;
        if (known)
            *known = entry->second;
    }

    std::vector<std::uint32_t> sorted(keys.size());
    std::iota(sorted.begin(), sorted.end(), 0u);
    std::sort(sorted.begin(), sorted.end(), [&](std::uint32_t a, std::uint32_t b) { return *keys[a] < *keys[b]; });
    std::vector<std::uint32_t> classOf(keys.size());
    const std::string* root = nullptr;
    classCount = 0;
    for (const std::uint32_t start : sorted) {
        const std::string& key = *keys[start];
        if (!root || !key.starts_with(*root)) {
            root = &key;
            ++classCount;
        }
        classOf[start] = classCount - 1;
    }
    for (std::uint32_t& start : startOf)
        start = classOf[start];
    return startOf;
}

// Sorts on several threads: slices sorted at once, then merged pairwise.
void parallelSort(std::vector<std::uint64_t>& values)
{
    const std::size_t parts = Parallel::partsFor(values.size());
    if (parts < 2) {
        std::sort(values.begin(), values.end());
        return;
    }
    std::vector<std::size_t> bounds;
    for (std::size_t p = 0; p <= parts; ++p)
        bounds.push_back(values.size() * p / parts);
    Parallel::forEachIndex(parts, [&](std::size_t p) {
        std::sort(values.begin() + static_cast<std::ptrdiff_t>(bounds[p]),
                  values.begin() + static_cast<std::ptrdiff_t>(bounds[p + 1]));
    });
    std::vector<std::uint64_t> merged(values.size());
    while (bounds.size() > 2) {
        std::vector<std::size_t> next;
        const std::size_t pairs = (bounds.size() - 1) / 2;
        Parallel::forEachIndex((bounds.size()) / 2, [&](std::size_t m) {
            const auto at = [&](std::size_t b) { return values.begin() + static_cast<std::ptrdiff_t>(bounds[b]); };
            const std::size_t first = 2 * m;
            if (first + 2 < bounds.size())
                std::merge(at(first), at(first + 1), at(first + 1), at(first + 2),
                           merged.begin() + static_cast<std::ptrdiff_t>(bounds[first]));
            else
                std::copy(at(first), at(first + 1), merged.begin() + static_cast<std::ptrdiff_t>(bounds[first]));
        });
        for (std::size_t b = 0; b < bounds.size(); b += 2)
            next.push_back(bounds[b]);
        if (next.back() != bounds.back())
            next.push_back(bounds.back());
        (void)pairs;
        bounds = std::move(next);
        values.swap(merged);
    }
}

// The headline keys of findings [begin, end) of one run, appended to `arena`; `ends` gets where
// each ends.
void appendHeadlineKeys(const std::vector<PlausibilityIssue*>& issues, const std::uint64_t* run, std::size_t begin,
                        std::size_t end, std::string& arena, std::vector<std::size_t>& ends)
{
    std::string buffer;
    for (std::size_t i = begin; i < end; ++i) {
        const PlausibilityIssue& issue = *issues[static_cast<std::uint32_t>(run[i])];
        buffer.clear();
        issue.appendHeadlineStart(buffer);
        issue.appendHeadlineRest(buffer);
        if (Text::isAscii(buffer))
            arena += buffer;
        else
            arena += AnalysisText::orderKey(buffer);
        ends.push_back(arena.size());
    }
}

// From this many findings on, one run is ordered in slices on several threads, then merged.
constexpr std::size_t kSlicedRunFrom = 16384;

// Orders one run of findings of a severity and class by their whole headlines, keeping the
// order of those that tie. A long run (one crowd of namesakes makes tens of thousands) is cut
// into slices whose keys are made and sorted at once, and then merged.
void sortRunByHeadline(const std::vector<PlausibilityIssue*>& issues, std::uint64_t* run, std::size_t length)
{
    const std::size_t slices = length >= kSlicedRunFrom ? Parallel::threadCount() : 1;
    std::vector<std::size_t> bounds;
    for (std::size_t s = 0; s <= slices; ++s)
        bounds.push_back(length * s / slices);
    std::vector<std::string> arenas(slices);
    std::vector<std::string_view> keys(length);
    std::vector<std::size_t> order(length);
    std::iota(order.begin(), order.end(), std::size_t{0});
    Parallel::forEachIndex(
        slices,
        [&](std::size_t s) {
            std::vector<std::size_t> ends;
            ends.reserve(bounds[s + 1] - bounds[s]);
            appendHeadlineKeys(issues, run, bounds[s], bounds[s + 1], arenas[s], ends);
            std::size_t from = 0;
            for (std::size_t i = bounds[s]; i < bounds[s + 1]; ++i) {
                const std::size_t to = ends[i - bounds[s]];
                keys[i] = std::string_view(arenas[s].data() + from, to - from);
                from = to;
            }
            stableSortByKey(order, bounds[s], bounds[s + 1], keys);
        },
        slices);
    // Neighbouring slices merged pairwise; std::merge takes ties from the earlier slice first.
    std::vector<std::size_t> merged(length);
    const auto byKey = [&](std::size_t a, std::size_t b) { return keys[a] < keys[b]; };
    while (bounds.size() > 2) {
        const auto at = [&](std::vector<std::size_t>& v, std::size_t b) {
            return v.begin() + static_cast<std::ptrdiff_t>(bounds[b]);
        };
        Parallel::forEachIndex(
            bounds.size() / 2,
            [&](std::size_t m) {
                const std::size_t first = 2 * m;
                if (first + 2 < bounds.size())
                    std::merge(at(order, first), at(order, first + 1), at(order, first + 1), at(order, first + 2),
                               at(merged, first), byKey);
                else
                    std::copy(at(order, first), at(order, first + 1), at(merged, first));
            },
            slices);
        std::vector<std::size_t> next;
        for (std::size_t b = 0; b < bounds.size(); b += 2)
            next.push_back(bounds[b]);
        if (next.back() != bounds.back())
            next.push_back(bounds.back());
        bounds = std::move(next);
        order.swap(merged);
    }
    std::vector<std::uint64_t> original(run, run + length);
    for (std::size_t i = 0; i < length; ++i)
        run[i] = original[order[i]];
}

}  // namespace

std::pair<int, std::string> reportOrderKey(const PlausibilityIssue& issue)
{
    std::string headline = issue.headline();
    if (!Text::isAscii(headline))
        headline = AnalysisText::orderKey(headline);
    return {severityRank(issue.severity()), std::move(headline)};
}

std::vector<PlausibilityIssue> moveIntoReportOrder(const std::vector<PlausibilityIssue*>& issues,
                                                   std::vector<std::uint32_t>* taken)
{
    const std::size_t count = issues.size();
    if (taken)
        taken->clear();
    if (count == 0)
        return {};
    if (count >= (std::size_t{1} << 31))
        throw std::length_error("too many findings to order");

    // Severity, highest first, then class; within both, the order of production.
    std::uint32_t classCount = 0;
    const std::vector<std::uint32_t> classOf = headlineClasses(issues, classCount);
    std::vector<std::uint64_t> order(count);
    const std::size_t parts = Parallel::partsFor(count);
    const std::size_t threads = parts > 1 ? Parallel::threadCount() : 1;
    Parallel::forEachIndex(
        parts,
        [&](std::size_t p) {
            for (std::size_t i = count * p / parts; i < count * (p + 1) / parts; ++i) {
                const std::uint64_t group =
                    static_cast<std::uint64_t>(severityRank(issues[i]->severity())) * classCount + classOf[i];
                order[i] = (group << 32) | i;
            }
        },
        threads);
    parallelSort(order);

    // Then each run of one severity and class by headline.
    std::vector<std::pair<std::size_t, std::size_t>> runs;
    for (std::size_t begin = 0; begin < count;) {
        std::size_t end = begin + 1;
        while (end < count && (order[end] >> 32) == (order[begin] >> 32))
            ++end;
        if (end - begin > 1)
            runs.emplace_back(begin, end);
        begin = end;
    }
    Parallel::forEachIndex(
        runs.size(),
        [&](std::size_t r) { sortRunByHeadline(issues, order.data() + runs[r].first, runs[r].second - runs[r].first); },
        threads);

    // Moved into place on all threads: the list starts out as copies of a finding emptied by
    // a move, which hold no sources and cost nothing to copy or replace.
    PlausibilityIssue hollow = *issues.front();
    {
        const PlausibilityIssue taken(std::move(hollow));
    }
    std::vector<PlausibilityIssue> ordered(count, hollow);
    Parallel::forEachIndex(
        parts,
        [&](std::size_t p) {
            for (std::size_t i = count * p / parts; i < count * (p + 1) / parts; ++i)
                ordered[i] = std::move(*issues[static_cast<std::uint32_t>(order[i])]);
        },
        threads);
    if (taken) {
        taken->resize(count);
        for (std::size_t i = 0; i < count; ++i)
            (*taken)[i] = static_cast<std::uint32_t>(order[i]);
    }
    return ordered;
}

void sortIntoReportOrder(std::vector<PlausibilityIssue>& issues)
{
    std::vector<PlausibilityIssue*> pointers;
    pointers.reserve(issues.size());
    for (PlausibilityIssue& issue : issues)
        pointers.push_back(&issue);
    std::vector<PlausibilityIssue> ordered = moveIntoReportOrder(pointers);
    issues.swap(ordered);
}

// MARK: - PlausibilityReport

PlausibilityReport::PlausibilityReport(std::vector<PlausibilityIssue> issues, std::int64_t checkedPeople,
                                       std::int64_t checkedFamilies, std::int64_t peopleWithoutUsableDates)
    : issues_(std::move(issues)), checkedPeople_(checkedPeople), checkedFamilies_(checkedFamilies),
      peopleWithoutUsableDates_(peopleWithoutUsableDates)
{}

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
