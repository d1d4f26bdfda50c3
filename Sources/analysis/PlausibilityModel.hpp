#pragma once
// The values of a plausibility run: severities, categories, the rules with their fixed texts,
// the thresholds, one finding and the report. They refer to people only by handle, so a report
// stays valid (if stale) after the database it was made from is replaced.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

enum class PlausibilitySeverity { info = 0, warning = 1, error = 2 };

int toRawValue(PlausibilitySeverity severity);
std::optional<PlausibilitySeverity> plausibilitySeverityFromRawValue(int raw);  // 0, 1, 2 only
const char* label(PlausibilitySeverity severity);                               // "Note", "Questionable", "Impossible"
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
    PlausibilityRule::motherTooYoung,        PlausibilityRule::motherTooOld,
    PlausibilityRule::fatherTooYoung,        PlausibilityRule::fatherTooOld,
    PlausibilityRule::bornAfterMotherDeath,  PlausibilityRule::bornLongAfterFatherDeath,
    PlausibilityRule::siblingsTooClose,      PlausibilityRule::implausibleLifespan,
    PlausibilityRule::diedBeforeBirth,       PlausibilityRule::baptismBeforeBirth,
    PlausibilityRule::burialBeforeDeath,     PlausibilityRule::marriedAfterDeath,
    PlausibilityRule::conflictingEventDates, PlausibilityRule::marriedTooYoung,
    PlausibilityRule::childBeforeMarriage,   PlausibilityRule::possibleDuplicate,
    PlausibilityRule::missingDeathRecord};

const char* toRawValue(PlausibilityRule rule);                                       // the case name, also its id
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

// What the findings of one run share: the people they name and the dates and places they
// quote, each held once however many findings name it. A finding's texts are made from these
// when they are asked for, so that a report of millions of findings holds no copy of them.
class PlausibilityFindingSources {
public:
    // One person as the findings name them.
    struct Person {
        std::string_view handle;
        std::string_view name;   // the full name
        std::string_view label;  // the id, or the handle of a person without one
        std::string_view birth;  // the birth date as shown; empty without one
        std::string_view death;  // the death date as shown; empty without one
        std::optional<int> birthYear;
    };

    PlausibilityThresholds thresholds;
    std::vector<std::string> texts;  // dates of other events, places

    // Adds a person, its texts copied; returns its number.
    std::uint32_t addPerson(const Person& person);
    std::size_t personCount() const { return starts_.size(); }
    // The person of a number below personCount(); its texts live as long as these sources.
    Person person(std::uint32_t number) const;

private:
    // Where each person's entry begins in `chars_`, which holds the entries one after another.
    std::vector<std::size_t> starts_;
    std::string chars_;
};

// One finding. Its id is the rule's raw value, "|", and the person handles joined by "+"; it,
// the headline and the detail are made when asked for.
class PlausibilityIssue {
public:
    static constexpr std::uint32_t none = 0xFFFFFFFF;

    // The values a finding of the check is told by: its people and texts in its sources, and
    // the age, interval or number of years it names.
    struct Facts {
        std::uint32_t person = none;
        std::uint32_t otherPerson = none;
        std::uint32_t text = none;
        std::uint32_t otherText = none;
        double amount = 0;
        // Which of a rule's wordings: the death dates of conflictingEventDates (else the
        // birth dates), the undated records of possibleDuplicate.
        bool variant = false;
    };

    // A finding with texts of its own.
    PlausibilityIssue(PlausibilityRule rule, std::string headline, std::string detail,
                      std::vector<std::string> personHandles);
    // A finding of the check, its texts made from `facts` and `sources`.
    PlausibilityIssue(PlausibilityRule rule, std::shared_ptr<const PlausibilityFindingSources> sources, Facts facts);

    std::string id() const;
    PlausibilityRule rule() const { return static_cast<PlausibilityRule>(rule_); }
    std::string headline() const;
    std::string detail() const;
    std::vector<std::string> personHandles() const;
    std::size_t personCount() const;
    std::string_view personHandle(std::size_t index) const;  // index below personCount()
    PlausibilitySeverity severity() const { return ::severity(rule()); }
    PlausibilityCategory category() const { return ::category(rule()); }

    // About how long the headline and the detail are, in bytes, without making them: for
    // laying out rows before they are drawn.
    std::size_t estimatedHeadlineLength() const;
    std::size_t estimatedDetailLength() const;

    // The headline written in two steps: its beginning up to and with the first person's name
    // (the whole headline of a finding with texts of its own), then the rest, which always
    // begins with a blank or a comma.
    void appendHeadlineStart(std::string& into) const;
    void appendHeadlineRest(std::string& into) const;
    // The beginning of the headline of a finding of the check with this first person and this
    // fixed beginning (see headlineLead).
    static void appendHeadlineStart(std::string& into, const PlausibilityFindingSources& sources,
                                    std::uint32_t firstPerson, int lead);
    // The sources and the first person of a finding of the check, for the ordering of many
    // findings; null for a finding with texts of its own.
    const PlausibilityFindingSources* sharedSources() const { return given_ ? nullptr : sources_.get(); }
    std::uint32_t firstPerson() const { return person_; }
    // Which fixed beginning the headline has before the first person's name (0 for none).
    int headlineLead() const;
    static constexpr int headlineLeadCount = 3;

private:
    friend class PlausibilityReport;

    PlausibilityFindingSources::Person person() const { return sources_->person(person_); }
    PlausibilityFindingSources::Person otherPerson() const { return sources_->person(otherPerson_); }
    const std::string& text() const { return sources_->texts[text_]; }
    const std::string& otherText() const { return sources_->texts[otherText_]; }

    // The facts, packed: a report may hold millions of findings.
    std::shared_ptr<const PlausibilityFindingSources> sources_;
    std::uint32_t person_;
    std::uint32_t otherPerson_;
    std::uint32_t text_;
    std::uint32_t otherText_;
    double amount_;
    std::uint8_t rule_;
    bool variant_;
    bool given_;  // texts of its own: the sources' people are its people, its two texts headline and detail
};

// Puts findings into report order: severity descending, then headline ascending by code point
// after canonical composition; findings that tie keep their order. Large sets are ordered on
// several threads; the order is the same.
void sortIntoReportOrder(std::vector<PlausibilityIssue>& issues);
// What report order compares findings by: severity (as a rank, the highest first) and headline
// after canonical composition. Findings with equal keys stay in the order they were found in.
std::pair<int, std::string> reportOrderKey(const PlausibilityIssue& issue);
// The findings pointed to, moved into a list in report order. With `taken`, also which of the
// pointers each place of the list was moved from.
std::vector<PlausibilityIssue> moveIntoReportOrder(const std::vector<PlausibilityIssue*>& issues,
                                                   std::vector<std::uint32_t>* taken = nullptr);

class PlausibilityReport {
public:
    PlausibilityReport() = default;
    // `issues` must already be in report order.
    PlausibilityReport(std::vector<PlausibilityIssue> issues, std::int64_t checkedPeople, std::int64_t checkedFamilies,
                       std::int64_t peopleWithoutUsableDates);
    PlausibilityReport(const PlausibilityReport&) = default;
    PlausibilityReport(PlausibilityReport&&) = default;
    PlausibilityReport& operator=(const PlausibilityReport&) = default;
    PlausibilityReport& operator=(PlausibilityReport&&) = default;
    ~PlausibilityReport();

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
    // The sources the findings of a large report share, held once more so that they can be
    // released on several threads when the report goes.
    std::vector<std::shared_ptr<const PlausibilityFindingSources>> sharedSources_;
    std::int64_t checkedPeople_ = 0;
    std::int64_t checkedFamilies_ = 0;
    std::int64_t peopleWithoutUsableDates_ = 0;
};
