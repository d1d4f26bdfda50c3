/*
 * Checks how plausibility findings are named, classified, stored, ordered and counted. Findings
 * come in two forms: some own their headline and handles, others share a
 * PlausibilityFindingSources and hold only Facts, which point into it by number. Both must sort
 * alike: the more severe first, then by headline in composed form, then in the order they were
 * produced. The randomized tests hold the sorting against std::stable_sort and use fixed seeds, so
 * that a failure can be repeated.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "analysis/PlausibilityModel.hpp"
#include "model/shared/Text.hpp"

namespace {

// Builds a finding that owns its texts. The detail is the same for all, so it cannot explain a
// difference in order; tests that must tell equal headlines apart pass their own handles, which
// show up in the id.
PlausibilityIssue issue(PlausibilityRule rule, const std::string& headline, std::vector<std::string> handles = {"H"})
{
    return PlausibilityIssue(rule, headline, "detail", std::move(handles));
}

std::vector<std::string> headlines(const std::vector<PlausibilityIssue>& issues)
{
    std::vector<std::string> result;
    for (const PlausibilityIssue& i : issues)
        result.push_back(i.headline());
    return result;
}

TEST(PlausibilityModel, RawValuesRoundTripExactlyAndNothingElse)
{
    for (const PlausibilityRule rule : allPlausibilityRules)
        EXPECT_EQ(plausibilityRuleFromRawValue(toRawValue(rule)), rule);
    for (const PlausibilityCategory category : allPlausibilityCategories)
        EXPECT_EQ(plausibilityCategoryFromRawValue(toRawValue(category)), category);
    for (const PlausibilitySeverity severity : allPlausibilitySeverities)
        EXPECT_EQ(plausibilitySeverityFromRawValue(toRawValue(severity)), severity);

    // A number outside the known ones or a name with a different first letter gives nullopt, not
    // the nearest match.
    EXPECT_EQ(plausibilitySeverityFromRawValue(3), std::nullopt);
    EXPECT_EQ(plausibilitySeverityFromRawValue(-1), std::nullopt);
    EXPECT_EQ(plausibilityRuleFromRawValue("MotherTooYoung"), std::nullopt);
    EXPECT_EQ(plausibilityCategoryFromRawValue("chronological order"), std::nullopt);
    // A rule's raw value is spelled like its enumerator, but a category's raw value is a readable
    // text. Rewording that text changes what the lookup accepts.
    EXPECT_STREQ(toRawValue(PlausibilityRule::bornLongAfterFatherDeath), "bornLongAfterFatherDeath");
    EXPECT_STREQ(toRawValue(PlausibilityCategory::identity), "Identities & Naming");
}

TEST(PlausibilityModel, RulesCarryTheirSeverityAndCategory)
{
    int errors = 0, warnings = 0, infos = 0;
    for (const PlausibilityRule rule : allPlausibilityRules) {
        // Each comparison yields 0 or 1, so the sums count the rules of each severity.
        errors += severity(rule) == PlausibilitySeverity::error;
        warnings += severity(rule) == PlausibilitySeverity::warning;
        infos += severity(rule) == PlausibilitySeverity::info;
    }
    // 6 + 9 + 2 = 17 rules in all. A new rule must raise one of these numbers, and the 17 in the
    // report order test below.
    EXPECT_EQ(errors, 6);
    EXPECT_EQ(warnings, 9);
    EXPECT_EQ(infos, 2);
    // Severity and category are independent: this rule is a mere note, yet it stands among the
    // chronological ones.
    EXPECT_EQ(severity(PlausibilityRule::childBeforeMarriage), PlausibilitySeverity::info);
    EXPECT_EQ(category(PlausibilityRule::childBeforeMarriage), PlausibilityCategory::chronological);
    EXPECT_EQ(category(PlausibilityRule::siblingsTooClose), PlausibilityCategory::biological);
    EXPECT_STREQ(title(PlausibilityRule::missingDeathRecord), "No death record for a person long deceased");
    EXPECT_STREQ(label(PlausibilitySeverity::warning), "Questionable");
}

TEST(PlausibilityModel, IssueIdJoinsRuleAndHandles)
{
    // M before C shows that handles keep the order they were given in and are not sorted, so the
    // same two people the other way round have another id.
    EXPECT_EQ(issue(PlausibilityRule::motherTooYoung, "x", {"M", "C"}).id(), "motherTooYoung|M+C");
    EXPECT_EQ(issue(PlausibilityRule::possibleDuplicate, "x", {"H1", "H2"}).id(), "possibleDuplicate|H1+H2");
    EXPECT_EQ(issue(PlausibilityRule::diedBeforeBirth, "x", {"P"}).id(), "diedBeforeBirth|P");
}

// The people of shared sources keep their texts one after another in one buffer: each comes
// back whole, empty ones and ones with zero bytes or other scripts included, also after the
// buffer has grown many times over, and a finding reads them after its sources are let go.
TEST(PlausibilityModel, SourcesGiveBackEachPersonAsAdded)
{
    using Person = PlausibilityFindingSources::Person;
    struct Stored {
        std::string handle, name, label, birth, death;
        // Independent of the birth text: one person below has no text but the year -4000. The
        // values 0, -1 and both ends of int are included because each must stay distinct from a
        // missing year.
        std::optional<int> birthYear;
    };
    // Besides empty and long texts, some people have texts that coincide or begin alike, such as
    // handle and label _b2, or _d4 and _d4x. The explicit length 9 keeps the zero byte and what
    // follows; without it the string would end after Zero.
    const std::vector<Stored> people = {
        {"_a1", "Anna Berg", "I1", "12.03.1850", "1901", 1850},
        {"", "", "", "", "", std::nullopt},
        {"_b2", std::string("Zero\0Byte", 9), "_b2", "", "about 1920", std::nullopt},
        {"_c3", "\u00C5sa \u00D6berg \u5C71\u7530", "I3", "", "", -4000},
        {std::string(300, 'h'), std::string(5000, 'n'), std::string(70, 'l'), "1850", "1850", 0},
        {"_d4", "Min", "_d4x", "", "", std::numeric_limits<int>::min()},
        {"_e5", "Max", "", "", "", std::numeric_limits<int>::max()},
        {"_f6", "Minus one", "_f6", "", "", -1},
    };
    auto sources = std::make_shared<PlausibilityFindingSources>();
    // 500 rounds of 8 people make 4000. The long entry alone adds 5370 bytes a round, more than
    // 2.6 million in total, so early texts are read back after much growth.
    for (int round = 0; round < 500; ++round) {
        for (const Stored& p : people) {
            const std::uint32_t number =
                sources->addPerson(Person{p.handle, p.name, p.label, p.birth, p.death, p.birthYear});
            // The returned number is the person's place in order of adding. Facts refer to people
            // by it, so it must match exactly.
            ASSERT_EQ(number, sources->personCount() - 1);
        }
    }
    ASSERT_EQ(sources->personCount(), 500 * people.size());
    for (std::size_t i = 0; i < sources->personCount(); ++i) {
        const Person got = sources->person(static_cast<std::uint32_t>(i));
        // The same 8 people were added in each round, so the remainder leads back to the original:
        // number 11 is entry 3.
        const Stored& want = people[i % people.size()];
        ASSERT_EQ(got.handle, want.handle) << i;
        ASSERT_EQ(got.name, want.name) << i;
        ASSERT_EQ(got.label, want.label) << i;
        ASSERT_EQ(got.birth, want.birth) << i;
        ASSERT_EQ(got.death, want.death) << i;
        ASSERT_EQ(got.birthYear, want.birthYear) << i;
    }
    PlausibilityIssue::Facts facts;
    // Numbers 3 and 2 are _c3 and _b2 of the first round, and the id names person before
    // otherPerson.
    facts.person = 3;
    facts.otherPerson = 2;
    // Moving the pointer gives up the test's own hold on the sources. The finding has to keep them
    // alive, since its id and headline are read from them afterwards.
    const PlausibilityIssue finding(PlausibilityRule::possibleDuplicate, std::move(sources), facts);
    EXPECT_EQ(finding.id(), "possibleDuplicate|_c3+_b2");
    EXPECT_NE(finding.headline().find("\u00C5sa \u00D6berg \u5C71\u7530"), std::string::npos);
}

TEST(PlausibilityModel, EmptyReportPassesEveryRule)
{
    const PlausibilityReport& report = PlausibilityReport::empty();
    EXPECT_EQ(report.errorCount() + report.warningCount() + report.infoCount(), 0);
    for (const PlausibilityCategory category : allPlausibilityCategories)
        EXPECT_TRUE(report.issues(category).empty());
    const std::vector<PlausibilityRule> passed = report.passedRules();
    // Without findings every rule has passed, listed in the order of allPlausibilityRules.
    EXPECT_EQ(std::vector<PlausibilityRule>(passed.begin(), passed.end()),
              std::vector<PlausibilityRule>(allPlausibilityRules.begin(), allPlausibilityRules.end()));
    EXPECT_EQ(report.checkedPeople() + report.checkedFamilies() + report.peopleWithoutUsableDates(), 0);
}

TEST(PlausibilityModel, ReportOrderIsSeverityThenHeadlineThenProduction)
{
    std::vector<PlausibilityIssue> issues = {
        issue(PlausibilityRule::missingDeathRecord, "Info first"),      // info
        issue(PlausibilityRule::motherTooOld, "Zora was at least 51"),  // warning
        issue(PlausibilityRule::diedBeforeBirth, "Error last"),         // error
        issue(PlausibilityRule::fatherTooOld, "adam starts lower-case"),
        issue(PlausibilityRule::possibleDuplicate, "Anna twice", {"A", "1"}),
        issue(PlausibilityRule::possibleDuplicate, "Anna twice", {"A", "2"}),
        issue(PlausibilityRule::possibleDuplicate, "\u00C9mile", {"E"}),  // É sorts after every ASCII letter
        issue(PlausibilityRule::childBeforeMarriage, "Born early"),
    };
    sortIntoReportOrder(issues);
    EXPECT_EQ(headlines(issues),
              (std::vector<std::string>{"Error last", "Anna twice", "Anna twice", "Zora was at least 51",
                                        "adam starts lower-case", "\u00C9mile", "Born early", "Info first"}));
    EXPECT_EQ(issues[1].id(), "possibleDuplicate|A+1");  // equal headlines keep their order
    EXPECT_EQ(issues[2].id(), "possibleDuplicate|A+2");

    const PlausibilityReport report(issues, 10, 3, 1);
    EXPECT_EQ(report.errorCount(), 1);
    EXPECT_EQ(report.warningCount(), 5);
    EXPECT_EQ(report.infoCount(), 2);  // notes are neither errors nor warnings
    EXPECT_EQ(report.count(PlausibilityRule::possibleDuplicate), 3);
    // A category's findings keep the report order, so the note comes after the warnings.
    EXPECT_EQ(headlines(report.issues(PlausibilityCategory::identity)),
              (std::vector<std::string>{"Anna twice", "Anna twice", "\u00C9mile", "Info first"}));
    const std::vector<PlausibilityRule> passed = report.passedRules();
    // The 8 findings come from 6 different rules, since three are possibleDuplicate; a rule with
    // several findings is taken out once.
    EXPECT_EQ(passed.size(), 17u - 6u);
    EXPECT_EQ(passed.front(), PlausibilityRule::motherTooYoung);
    EXPECT_EQ(std::count(passed.begin(), passed.end(), PlausibilityRule::motherTooOld), 0);
}

TEST(PlausibilityModel, HeadlinesCompareAfterCanonicalComposition)
{
    // A decomposed É must sort where the precomposed one does: after Z, not between E and F.
    std::vector<PlausibilityIssue> issues = {
        issue(PlausibilityRule::motherTooOld, "E\u0301mile"),
        issue(PlausibilityRule::motherTooOld, "Zora"),
        issue(PlausibilityRule::motherTooOld, "Fritz"),
    };
    sortIntoReportOrder(issues);
    // Composition serves the comparison only: the headline comes back in its decomposed spelling.
    // Compared as it stands, its leading E would put it before Fritz.
    EXPECT_EQ(headlines(issues), (std::vector<std::string>{"Fritz", "Zora", "E\u0301mile"}));
}

// Many findings share long beginnings and differ late, by length or by a zero byte: the order
// must still be exactly that of a plain stable sort on the composed headlines.
TEST(PlausibilityModel, ReportOrderMatchesAPlainStableSort)
{
    const std::vector<std::string> pieces = {"Two records named ", "Anna", "anna", "\u00C9mile",
                                             "E\u0301mile",        " ",    "1850", "185",
                                             std::string("\0", 1), "z",    "Z",    "\U0001F600"};
    // One rule of each severity: a warning, an error and a note.
    const std::vector<PlausibilityRule> rules = {PlausibilityRule::possibleDuplicate, PlausibilityRule::diedBeforeBirth,
                                                 PlausibilityRule::childBeforeMarriage};
    std::mt19937 random(7);
    for (int round = 0; round < 40; ++round) {
        std::vector<PlausibilityIssue> issues;
        const int count = 1 + static_cast<int>(random() % 300);
        for (int i = 0; i < count; ++i) {
            std::string headline;
            // Joins 0 to 8 pieces. Empty and repeated headlines do occur, and they are what tests
            // the stability of the sort.
            for (unsigned n = random() % 9; n > 0; --n)
                headline += pieces[random() % pieces.size()];
            // The running number as handle makes each id unique, so two findings with equal
            // headlines that swapped places are noticed.
            issues.push_back(issue(rules[random() % rules.size()], headline, {std::to_string(i)}));
        }
        std::vector<PlausibilityIssue> expected = issues;
        std::stable_sort(expected.begin(), expected.end(), [](const PlausibilityIssue& a, const PlausibilityIssue& b) {
            // A higher severity value is more serious, hence the greater-than sign; the headlines
            // are compared in rising order.
            if (a.severity() != b.severity())
                return a.severity() > b.severity();
            return Text::nfc(a.headline()) < Text::nfc(b.headline());
        });
        sortIntoReportOrder(issues);
        std::vector<std::string> got, want;
        for (const PlausibilityIssue& i : issues)
            got.push_back(i.id());
        for (const PlausibilityIssue& i : expected)
            want.push_back(i.id());
        ASSERT_EQ(got, want) << "round " << round;
    }
}

}  // namespace

// Findings of the check share their people through a few sources, one per thread that found
// them: the same name may stand in several sources, a name may begin another, and findings
// with texts of their own mix in. Small and large sets (the large ones ordered on several
// threads, with runs of tens of thousands of namesakes) must come out as a plain stable sort,
// and a large report's findings stay readable after the report is gone.
TEST(PlausibilityModel, FindingsOfSharedSourcesComeInThePlainOrder)
{
    // The name ending in \x01 sorts after Anna Berg on its own, but before it once a space
    // follows, as \x01 is smaller than a space. With " on its own" appended the order turns round,
    // so ordering by names alone would be wrong.
    const std::vector<std::string> names = {"Anna Berg",      "Anna Bergmann",  "Anna Berg\x01",
                                            "\u00C5sa Berg",  "A\u030Asa Berg", "",
                                            "Johann Schmidt", "Johann",         "anna berg"};
    const std::vector<PlausibilityRule> rules = {
        PlausibilityRule::possibleDuplicate, PlausibilityRule::motherTooOld,    PlausibilityRule::siblingsTooClose,
        PlausibilityRule::diedBeforeBirth,   PlausibilityRule::marriedTooYoung, PlausibilityRule::missingDeathRecord};
    for (const int count : {400, 60000}) {
        SCOPED_TRACE(count);
        std::mt19937 random(static_cast<unsigned>(count));
        std::vector<std::shared_ptr<PlausibilityFindingSources>> sources(3);
        // Must be a reference: the new source is assigned through it, and its address minus the
        // start of the vector gives the index 0 to 2 that ends each handle.
        for (auto& s : sources) {
            s = std::make_shared<PlausibilityFindingSources>();
            for (std::size_t i = 0; i < 40; ++i) {
                // Handles differ between sources, as in H5-0 and H5-1, while names repeat. The id
                // therefore tells which namesake a finding is about.
                const std::string handle = "H" + std::to_string(i) + "-" + std::to_string(&s - sources.data());
                s->addPerson({handle, names[random() % names.size()], handle, "1850", "", 1850 + int(i % 5)});
            }
            s->texts = {"Ulm", "K\u00F6ln", "ulm"};
        }
        std::vector<PlausibilityIssue> issues;
        for (int i = 0; i < count; ++i) {
            if (random() % 50 == 0) {
                issues.push_back(issue(rules[random() % rules.size()], names[random() % names.size()] + " on its own",
                                       {"own" + std::to_string(i)}));
                continue;
            }
            const auto& s = sources[random() % sources.size()];
            PlausibilityIssue::Facts facts;
            // The remainders keep each number inside the chosen source, so a finding only points
            // at people and texts that exist there.
            facts.person = static_cast<std::uint32_t>(random() % s->personCount());
            facts.otherPerson = static_cast<std::uint32_t>(random() % s->personCount());
            facts.text = static_cast<std::uint32_t>(random() % s->texts.size());
            facts.amount = static_cast<double>(random() % 30) / 2;
            facts.variant = random() % 3 == 0;
            issues.emplace_back(rules[random() % rules.size()], s, facts);
        }
        // From here on the sources live only through the findings that use them.
        sources.clear();
        std::vector<PlausibilityIssue> expected = issues;
        std::stable_sort(expected.begin(), expected.end(), [](const PlausibilityIssue& a, const PlausibilityIssue& b) {
            if (a.severity() != b.severity())
                return a.severity() > b.severity();
            return Text::nfc(a.headline()) < Text::nfc(b.headline());
        });
        // Receives, for each place in the result, where that finding stood in the order of
        // production.
        std::vector<std::uint32_t> taken;
        std::vector<PlausibilityIssue*> pointers;
        for (PlausibilityIssue& i : issues)
            pointers.push_back(&i);
        // The texts are written down before the sort, because the findings are moved out of issues
        // and must not be read there afterwards.
        const std::vector<std::string> produced = [&] {
            std::vector<std::string> all;
            for (const PlausibilityIssue& i : issues)
                all.push_back(i.id() + " " + i.headline());
            return all;
        }();
        std::vector<PlausibilityIssue> ordered = moveIntoReportOrder(pointers, &taken);
        std::vector<std::string> got, want;
        for (std::size_t i = 0; i < ordered.size(); ++i) {
            got.push_back(ordered[i].id() + " " + ordered[i].headline());
            ASSERT_EQ(got.back(), produced[taken[i]]) << "place " << i;
        }
        for (const PlausibilityIssue& i : expected)
            want.push_back(i.id() + " " + i.headline());
        ASSERT_EQ(got, want);

        // The optional allows the report to be destroyed in the middle of the test. A copy of the
        // report and one copied finding are taken first, and must still produce their texts after
        // the reset.
        std::optional<PlausibilityReport> report(std::in_place, std::move(ordered), 1, 1, 0);
        const PlausibilityReport copy = *report;
        const PlausibilityIssue kept = report->issues().back();
        report.reset();
        EXPECT_EQ(kept.headline() + kept.detail(), expected.back().headline() + expected.back().detail());
        EXPECT_EQ(copy.issues().front().detail(), expected.front().detail());
    }
}
