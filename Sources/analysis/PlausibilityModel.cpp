/*
 * Supplies the fixed texts, icons and raw values behind the plausibility enumerations, and answers
 * counting questions about a finished list of findings. Rule facts come from one table indexed by
 * the enumeration, and the lookups from text try each value through the forward function, so both
 * directions stay in step by themselves. The report takes over its findings and walks them anew on
 * each query. For large lists its constructor also gathers the sources the findings share, and the
 * destructor relies on that list to release them in parallel.
 */
#include "analysis/PlausibilityModel.hpp"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "model/shared/Parallel.hpp"

namespace {

// One row of the rule table. The texts are string literals, so the pointers handed out by title()
// or explanation() stay valid for the whole run of the program.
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

// Reads the row at the rule's numeric value, without a bounds check. A new rule therefore needs
// its row at the same position as its enumerator: a row in the wrong place gives wrong texts, and
// a row left out still compiles but leaves null pointers at the end of the table.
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
    // The cast below would accept other numbers too, so the range is tested first: -1 and 3 give
    // nullopt. The upper bound is the value of `error` and has to grow with the enumeration.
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
    // Reached only by a value that is none of the enumerators. Leaving out a default case lets
    // compilers warn when a new severity has no text.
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

// Compares with the displayed title, letter for letter, so rewording a title also changes which
// text is accepted here.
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
    // A linear search over the 17 rules. The comparison is by content, since a string_view is
    // compared with the table's text, and it is case-sensitive.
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

// MARK: - PlausibilityReport

PlausibilityReport::PlausibilityReport(std::vector<PlausibilityIssue> issues, std::int64_t checkedPeople,
                                       std::int64_t checkedFamilies, std::int64_t peopleWithoutUsableDates)
    : issues_(std::move(issues)), checkedPeople_(checkedPeople), checkedFamilies_(checkedFamilies),
      peopleWithoutUsableDates_(peopleWithoutUsableDates)
{
    // Counts the member, because the parameter of the same purpose has already been moved from.
    const std::size_t count = issues_.size();
    const std::size_t parts = Parallel::partsFor(count);
    // With a single part nothing is gathered. The list of shared sources stays empty, and the
    // destructor then leaves the release to the members themselves.
    if (parts < 2)
        return;
    // Each part fills a list of its own, so no lock is needed. The lists point at the shared
    // pointers inside the findings rather than copying them, which spares the threads from
    // changing common reference counts; the findings do not move while this runs.
    std::vector<std::vector<const std::shared_ptr<const PlausibilityFindingSources>*>> found(parts);
    Parallel::forEachIndex(parts, [&](std::size_t p) {
        std::unordered_set<const PlausibilityFindingSources*> seen;
        // Neighbouring parts meet without gap or overlap: 10 findings in 3 parts give 0 to 2, 3 to
        // 5 and 6 to 9.
        for (std::size_t i = count * p / parts; i < count * (p + 1) / parts; ++i) {
            const PlausibilityIssue& issue = issues_[i];
            // Findings with texts of their own are passed over, as are empty pointers; `seen` lets
            // each of the others' sources through once per part.
            if (!issue.given_ && issue.sources_ && seen.insert(issue.sources_.get()).second)
                found[p].push_back(&issue.sources_);
        }
    });
    // Two parts may have met the same sources, so the lists are merged on one thread with a second
    // set. If parts 0 and 1 both found A, A is held once; held twice, resetting one entry could
    // not release it.
    std::unordered_set<const PlausibilityFindingSources*> held;
    for (const auto& list : found) {
        for (const auto* sources : list) {
            if (held.insert(sources->get()).second)
                sharedSources_.push_back(*sources);
        }
    }
}

// The findings of a large report share a few sources of many people each; they are released
// at once, each on a thread of its own, once the findings have let go of them.
PlausibilityReport::~PlausibilityReport()
{
    // With fewer than two sources there is nothing to spread over threads, and ordinary member
    // destruction does the work.
    if (sharedSources_.size() < 2)
        return;
    // The findings must go first. While one of them still owns its sources, a reset below would
    // merely lower the count. If a copy of the report or of a finding lives on elsewhere, the
    // sources stay until that goes too.
    issues_.clear();
    Parallel::forEachIndex(sharedSources_.size(), [&](std::size_t i) { sharedSources_[i].reset(); });
}

const PlausibilityReport& PlausibilityReport::empty()
{
    // Built on first use, which the language makes thread-safe, and kept until the program ends,
    // so the reference may be held.
    static const PlausibilityReport report;
    return report;
}

std::int64_t PlausibilityReport::countOf(PlausibilitySeverity wanted) const
{
    std::int64_t n = 0;
    // A finding stores no severity; it is looked up from its rule each time.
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

// Returns copies, which share ownership of their sources and so remain usable after the report is
// gone. Walking the list from the front keeps its order.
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
    // One pass marks the rules that occur, then the rules are walked in their own order. Without
    // findings the result is all 17 rules.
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
