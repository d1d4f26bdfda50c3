#pragma once
// The values of a plausibility run: severities, categories, the rules with their fixed texts,
// the thresholds, one finding and the report. They refer to people only by handle, so a report
// stays valid (if stale) after the database it was made from is replaced.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum class PlausibilitySeverity { info = 0, warning = 1, error = 2 };

int toRawValue(PlausibilitySeverity severity);
std::optional<PlausibilitySeverity> plausibilitySeverityFromRawValue(int raw);  // 0, 1, 2 only
const char* label(PlausibilitySeverity severity);     // "Note", "Questionable", "Impossible"
const char* iconName(PlausibilitySeverity severity);
inline constexpr std::array<PlausibilitySeverity, 3> allPlausibilitySeverities{
    PlausibilitySeverity::info, PlausibilitySeverity::warning, PlausibilitySeverity::error};

enum class PlausibilityCategory { biological, chronological, identity };

const char* toRawValue(PlausibilityCategory category);  // the displayed title, also its id
std::optional<PlausibilityCategory> plausibilityCategoryFromRawValue(std::string_view raw);
const char* iconName(PlausibilityCategory category);
const char* summary(PlausibilityCategory category);
inline constexpr std::array<PlausibilityCategory, 3> allPlausibilityCategories{
    PlausibilityCategory::biological, PlausibilityCategory::chronological, PlausibilityCategory::identity};

enum class PlausibilityRule {
    motherTooYoung,
    motherTooOld,
    fatherTooYoung,
    fatherTooOld,
    bornAfterMotherDeath,
    bornLongAfterFatherDeath,
    siblingsTooClose,
    implausibleLifespan,
    diedBeforeBirth,
    baptismBeforeBirth,
    burialBeforeDeath,
    marriedAfterDeath,
    conflictingEventDates,
    marriedTooYoung,
    childBeforeMarriage,
    possibleDuplicate,
    missingDeathRecord,
};

inline constexpr std::size_t plausibilityRuleCount = 17;
inline constexpr std::array<PlausibilityRule, plausibilityRuleCount> allPlausibilityRules{
    PlausibilityRule::motherTooYoung,       PlausibilityRule::motherTooOld,
    PlausibilityRule::fatherTooYoung,       PlausibilityRule::fatherTooOld,
    PlausibilityRule::bornAfterMotherDeath, PlausibilityRule::bornLongAfterFatherDeath,
    PlausibilityRule::siblingsTooClose,     PlausibilityRule::implausibleLifespan,
    PlausibilityRule::diedBeforeBirth,      PlausibilityRule::baptismBeforeBirth,
    PlausibilityRule::burialBeforeDeath,    PlausibilityRule::marriedAfterDeath,
    PlausibilityRule::conflictingEventDates, PlausibilityRule::marriedTooYoung,
    PlausibilityRule::childBeforeMarriage,  PlausibilityRule::possibleDuplicate,
    PlausibilityRule::missingDeathRecord};

const char* toRawValue(PlausibilityRule rule);  // the case name, also its id
std::optional<PlausibilityRule> plausibilityRuleFromRawValue(std::string_view raw);  // exact case name
const char* title(PlausibilityRule rule);
const char* explanation(PlausibilityRule rule);
PlausibilitySeverity severity(PlausibilityRule rule);
PlausibilityCategory category(PlausibilityRule rule);

// The limits the rules apply. Every run in the application uses the defaults.
struct PlausibilityThresholds {
    double minimumMotherAge = 13.0;
    double maximumMotherAge = 50.0;
    double minimumFatherAge = 14.0;
    double maximumFatherAge = 75.0;
    std::int64_t posthumousFatherDays = 280;
    std::int64_t minimumSiblingGapDays = 245;
    std::int64_t twinToleranceDays = 2;
    double implausibleAge = 100.0;
    double extremeAge = 110.0;  // only the number named in the lifespan finding's detail
    double minimumMarriageAge = 14.0;
    std::int64_t duplicateBirthYearTolerance = 2;
    std::int64_t certainlyDeceasedAfterYears = 100;
};

// One finding. Its id is the rule's raw value, "|", and the person handles joined by "+"; it is
// made when asked for, so that a report of millions of findings holds no copy of it.
class PlausibilityIssue {
public:
    PlausibilityIssue(PlausibilityRule rule, std::string headline, std::string detail,
                      std::vector<std::string> personHandles);

    std::string id() const;
    PlausibilityRule rule() const { return rule_; }
    const std::string& headline() const { return headline_; }
    const std::string& detail() const { return detail_; }
    const std::vector<std::string>& personHandles() const { return personHandles_; }
    PlausibilitySeverity severity() const { return ::severity(rule_); }
    PlausibilityCategory category() const { return ::category(rule_); }

private:
    PlausibilityRule rule_;
    std::string headline_;
    std::string detail_;
    std::vector<std::string> personHandles_;
};

// Puts findings into report order: severity descending, then headline ascending by code point
// after canonical composition; findings that tie keep their order.
void sortIntoReportOrder(std::vector<PlausibilityIssue>& issues);

class PlausibilityReport {
public:
    PlausibilityReport() = default;
    // `issues` must already be in report order.
    PlausibilityReport(std::vector<PlausibilityIssue> issues, std::int64_t checkedPeople,
                       std::int64_t checkedFamilies, std::int64_t peopleWithoutUsableDates);

    static const PlausibilityReport& empty();

    const std::vector<PlausibilityIssue>& issues() const { return issues_; }
    std::int64_t checkedPeople() const { return checkedPeople_; }
    std::int64_t checkedFamilies() const { return checkedFamilies_; }
    std::int64_t peopleWithoutUsableDates() const { return peopleWithoutUsableDates_; }

    std::int64_t errorCount() const;
    std::int64_t warningCount() const;
    std::int64_t infoCount() const;
    std::vector<PlausibilityIssue> issues(PlausibilityCategory category) const;  // in report order
    std::int64_t count(PlausibilityRule rule) const;
    std::vector<PlausibilityRule> passedRules() const;  // rules without findings, in rule order

private:
    std::int64_t countOf(PlausibilitySeverity severity) const;

    std::vector<PlausibilityIssue> issues_;
    std::int64_t checkedPeople_ = 0;
    std::int64_t checkedFamilies_ = 0;
    std::int64_t peopleWithoutUsableDates_ = 0;
};
