// The statistics, the plausibility report and the search index follow a tree through random
// edit sequences (every kind of operation, with undo and redo), and after every step equal what
// a whole new computation on the same tree gives: every finding's rule, texts and people, in
// order, every statistic, and the rows every search finds.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "AnalysisTestSupport.hpp"
#include "SyntheticTree.hpp"
#include "analysis/PlausibilityChecker.hpp"
#include "analysis/PlausibilityCheckerKept.hpp"
#include "analysis/TreeAnalytics.hpp"
#include "editing/GrampsIdentityAllocator.hpp"
#include "editing/PersonDraft.hpp"
#include "editing/TreeOperation.hpp"
#include "model/TreeChange.hpp"
#include "state/PersonList.hpp"
#include "state/TreeEditLog.hpp"
#include "support/LinkOperations.hpp"

namespace {

// The same fixed year goes to the kept objects and to the whole computations they are compared
// with, so the outcome does not depend on the day the tests run.
constexpr int kYear = 2026;

// Flattens the statistics into one string, so that a single comparison covers them all; a field
// left out here is not compared at all. The bars keep neighbours apart: without them 1 then 12
// would read the same as 11 then 2.
std::string print(const TreeAnalyticsData& d)
{
    std::ostringstream out;
    // An empty optional prints as a dash, so a missing value differs from a present zero.
    const auto opt = [&](const auto& value) {
        if (value)
            out << *value;
        else
            out << "-";
        out << "|";
    };
    out << d.totalPeople << "|" << d.totalFamilies << "|" << d.totalEvents << "|" << d.totalPlaces << "|"
        << d.totalNotes << "|" << d.totalSurnames << "|" << d.missingBirthDate << "|" << d.missingBirthPlace << "|"
        << d.missingDeathDate << "|" << d.missingDeathPlace << "|" << d.missingParents << "|" << d.completeProfiles
        << "|" << d.maleCount << "|" << d.femaleCount << "|" << d.unknownGenderCount << "|";
    opt(d.averageLifespan);
    opt(d.oldestPersonName);
    opt(d.oldestPersonAge);
    opt(d.earliestBirthYear);
    opt(d.latestBirthYear);
    opt(d.timeSpanYears);
    out << d.centenariansCount << "|";
    opt(d.averageChildrenPerFamily);
    out << d.largestFamilyCount << "|";
    opt(d.largestFamilyName);
    // The lists are printed in their own order, so two entries that trade places count as a
    // difference. The letter before each entry tells which list it came from, since the lengths
    // are not printed.
    for (const auto& entry : d.topSurnames)
        out << "S:" << entry.name << "=" << entry.count << "|";
    for (const auto& entry : d.topPlaces)
        out << "P:" << entry.name << "=" << entry.count << "|";
    for (const auto& entry : d.centuryDistribution)
        out << "C:" << entry.century << "=" << entry.count << "|";
    out << d.potentialAnomaliesCount << "|" << d.possiblyLivingCount << "|";
    for (const std::string& sample : d.anomalySamples)
        out << "A:" << sample << "|";
    return out.str();
}

std::vector<std::string> describeReport(const PlausibilityReport& report)
{
    std::vector<std::string> lines = AnalysisTest::describe(report.issues());
    // The counts go in as one last line, so two reports with equal findings but different counts
    // still compare unequal.
    lines.push_back("checked " + std::to_string(report.checkedPeople()) + " / " +
                    std::to_string(report.checkedFamilies()) + ", undated " +
                    std::to_string(report.peopleWithoutUsableDates()));
    return lines;
}

// Searches whose hits depend on every part of every row.
std::vector<std::vector<std::uint32_t>> searches(const PersonSearchIndex& index)
{
    std::vector<std::vector<std::uint32_t>> hits;
    // Each query keeps a list of its own, in the order the index returns it, so a failure shows
    // which query went wrong and a mere change of order fails too.
    for (const char* query : {"", "a", "e", "n", "o", "s", "mar", "jo", "1", "18", "19", "i0", "ber"})
        hits.push_back(index.matching(query));
    return hits;
}

// Six first names and five surnames make only 30 pairs, so random edits soon produce namesakes.
// Some spellings differ only in letter case and a trailing blank.
const std::vector<std::string> kFirstNames{"John", "Mary", "Anna", "Jöhn", "N.N.", ""};
const std::vector<std::string> kSurnames{"Smith", "Garner", "Müller", "smith ", "Unknown"};
// Plain years, full dates, qualified dates and a range stand beside text that is no date and a
// year after kYear (2030 against 2026).
const std::vector<std::string> kDates{"1850",     "12 MAR 1851", "ABT 1700",          "1700",
                                      "BEF 1900", "1 JAN 1800",  "3 JAN 1800",        "2030",
                                      "",         "nonsense",    "BET 1790 AND 1795", "1955"};
const std::vector<std::string> kPlaces{"Boston", "boston", "Köln", "", "  Paris "};

// Random operations of every kind on the tree shown.
class Edits {
public:
    // One allocator, made from the loaded tree, serves the whole sequence; it is not made anew
    // after an undo.
    Edits(unsigned seed, const GrampsDatabase& loaded) : random_(seed), allocator_(loaded) {}

    // Draws one operation against the tree as it is now, so the handles it names come from
    // `shown`. Two draws in ten edit a person, and the other kinds get one each. The result is
    // empty when the drawn kind finds nothing to act on, and the caller then skips the step.
    std::optional<TreeOperation> next(const GrampsDatabase& shown)
    {
        // Deletions and undos can leave no people, and `someone` cannot draw from an empty list.
        if (shown.allPeople.empty())
            return create();
        const GrampsPerson& a = someone(shown);
        switch (pick(10)) {
        case 0:
        case 1:
            return personEdit(a, shown);
        case 2:
            return familyEdit(shown);
        case 3:
            return create();
        case 4:
            return TreeOps::DeletePerson{a.handle, a.fullName()};
        case 5:
            // The second person is drawn independently, so it can be `a` itself or already a
            // relative. The two draws in this call may run in either order, as C++ leaves the
            // order of function arguments open, so one seed can give different edits under
            // different compilers.
            return LinkOperations::setParent(a, someone(shown), pick(2) == 0 ? ParentRole::father : ParentRole::mother,
                                             shown, allocator_);
        case 6: {
            const GrampsDatabase::Parents parents = shown.parents(a);
            // The father is taken first, so a mother is removed only from a person who has no
            // father in the tree.
            const GrampsPerson* parent = parents.father ? parents.father : parents.mother;
            if (!parent)
                return std::nullopt;
            return TreeOps::RemoveParent{a.handle, parent->handle};
        }
        case 7:
            return LinkOperations::addSpouse(a, someone(shown), shown, allocator_);
        case 8: {
            const GrampsFamily* family = someFamily(shown);
            if (!family)
                return std::nullopt;
            // Half the draws try to remove a spouse, the father if there is one and otherwise the
            // mother. The other half, and every family without parents, go on to the removal of a
            // child.
            if (pick(2) == 0 && (family->fatherHandle || family->motherHandle))
                return TreeOps::RemoveSpouse{family->handle,
                                             family->fatherHandle ? *family->fatherHandle : *family->motherHandle};
            if (family->childHandles.empty())
                return std::nullopt;
            return TreeOps::RemoveChild{family->handle, family->childHandles[pick(family->childHandles.size())]};
        }
        default:
            return LinkOperations::addChild(a, someone(shown), shown, allocator_);
        }
    }

    // Returns an index from 0 to count - 1. The count must not be zero: count - 1 would wrap round
    // to the largest value and the index would lie outside any list. That is why callers test for
    // empty lists first.
    std::size_t pick(std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(random_); }

private:
    template <class T>
    const T& any(const std::vector<T>& values)
    {
        return values[pick(values.size())];
    }

    TreeOperation create()
    {
        // Inside braces the draws run from left to right, unlike the arguments of a function call.
        return TreeOps::CreatePerson{allocator_.newRecord("I"), any(kFirstNames), any(kSurnames),
                                     pick(2) == 0 ? Gender::male : Gender::female};
    }

    TreeOperation personEdit(const GrampsPerson& person, const GrampsDatabase& shown)
    {
        PersonEdit edit;
        edit.personHandle = person.handle;
        // Sets at least one field, then goes on with a chance of one half each time, about two
        // draws on average. A field drawn twice keeps the later value.
        do {
            switch (pick(7)) {
            case 0:
                edit.firstName = any(kFirstNames);
                break;
            case 1:
                edit.surname = any(kSurnames);
                break;
            case 2:
                edit.gender = pick(2) == 0 ? Gender::male : Gender::unknown;
                break;
            case 3:
                edit.birthDateText = any(kDates);
                break;
            case 4:
                edit.birthPlace = any(kPlaces);
                break;
            case 5:
                edit.deathDateText = any(kDates);
                break;
            default:
                edit.deathPlace = any(kPlaces);
                break;
            }
        } while (pick(2) == 0);
        // A birth date or place needs an event to hold it. A new record is reserved only if the
        // person has no birth event to edit, and one record serves both fields. Death below works
        // the same way.
        if ((edit.birthDateText || edit.birthPlace) &&
            !DraftLookup::personEventToEdit(EventType::isBirth, person, shown.eventsByHandle))
            edit.birthEventToCreate = allocator_.newRecord("E");
        if ((edit.deathDateText || edit.deathPlace) &&
            !DraftLookup::personEventToEdit(EventType::isDeath, person, shown.eventsByHandle))
            edit.deathEventToCreate = allocator_.newRecord("E");
        return edit;
    }

    std::optional<TreeOperation> familyEdit(const GrampsDatabase& shown)
    {
        const GrampsFamily* family = someFamily(shown);
        if (!family)
            return std::nullopt;
        FamilyEdit edit;
        edit.familyHandle = family->handle;
        edit.marriageDateText = any(kDates);
        bool hasMarriage = false;
        // A handle that leads to no event in the tree is passed over, so a family holding only
        // such handles counts as having no marriage.
        for (const RecordText& handle : family->eventHandles) {
            const GrampsEvent* event = shown.event(handle);
            hasMarriage = hasMarriage || (event && EventType::isMarriage(event->type));
        }
        if (!hasMarriage)
            edit.eventToCreate = allocator_.newRecord("E");
        return edit;
    }

    const GrampsPerson& someone(const GrampsDatabase& shown) { return *shown.allPeople[pick(shown.allPeople.size())]; }

    const GrampsFamily* someFamily(const GrampsDatabase& shown)
    {
        if (shown.familiesByHandle.empty())
            return nullptr;
        auto it = shown.familiesByHandle.begin();
        // Walks forward from the first family by at most 399 steps, which bounds the cost in a
        // large tree; there only the first 400 families in map order are ever drawn. With 5
        // families the steps run from 0 to 4, so the iterator never reaches the end.
        for (std::size_t steps = pick(std::min<std::size_t>(shown.familiesByHandle.size(), 400)); steps > 0; --steps)
            ++it;
        return &it->second;
    }

    // `followEdits` draws its choice of undo, redo or new edit from this generator too. An extra
    // draw anywhere therefore shifts everything that follows it in the sequence.
    std::mt19937 random_;
    GrampsIdentityAllocator allocator_;
};

// Replays `steps` random edits, undos and redos on `loaded`; after each the kept analysis and
// the index made from the previous one equal a whole computation.
void followEdits(const DatabasePtr& loaded, unsigned seed, int steps)
{
    Edits edits(seed, *loaded);
    TreeEditLog log;
    log.reset(loaded);
    DatabasePtr shown = loaded;
    // The kept objects see the loaded tree whole just once, here. From then on they are only told
    // of changes, so a mistake made in one step is carried into the next.
    KeptPlausibilityReport report(*shown, PlausibilityThresholds{}, kYear);
    KeptTreeAnalytics statistics(*shown, kYear);
    auto index = std::make_shared<const PersonSearchIndex>(shown);
    std::string history;
    for (int step = 0; step < steps; ++step) {
        // One draw in eight is an undo, one a redo and the other six a new edit. A step with
        // nothing to undo, redo or edit still counts towards `steps` but compares nothing.
        const std::size_t what = edits.pick(8);
        if (what == 0) {
            if (!log.undo())
                continue;
            history += "undo\n";
        } else if (what == 1) {
            if (!log.redo())
                continue;
            history += "redo\n";
        } else {
            std::optional<TreeOperation> operation = edits.next(*shown);
            if (!operation)
                continue;
            // The text must be taken before the operation is moved into the log on the next line.
            history += TreeOps::printedForm(*operation) + "\n";
            log.append(std::move(*operation));
        }
        const DatabasePtr next = log.replay();
        // The change is worked out between the tree last followed and the new one, and all three
        // followers get that same pair. `shown` moves on only afterwards, because it keeps the old
        // tree alive while they read it.
        const TreeChange change = TreeChange::between(*shown, *next);
        report.follow(*shown, *next, change);
        statistics.follow(*shown, *next, change);
        index = std::make_shared<const PersonSearchIndex>(*index, next, change);
        shown = next;

        // A failure prints every step so far, so the sequence that led to it can be read off.
        SCOPED_TRACE(history);
        // The first mismatch ends this sequence only: a fatal assertion returns from this
        // function, and the caller's loop goes on to the next seed.
        ASSERT_EQ(describeReport(report.report()),
                  describeReport(PlausibilityChecker::analyze(*shown, PlausibilityThresholds{}, kYear)));
        ASSERT_EQ(print(statistics.data()), print(TreeAnalytics::compute(*shown, kYear)));
        ASSERT_EQ(searches(*index), searches(PersonSearchIndex(shown)));
    }
}

TEST(KeptAnalysis, FollowsRandomEditsOfTheExampleTree)
{
    const DatabasePtr tree = AnalysisTest::importTree(std::string(QUILLOMET_TESTDATA) + "/gramps/example.gramps");
    // The import gives null for a file it cannot read as a tree, and `followEdits` dereferences
    // the pointer at once.
    ASSERT_TRUE(tree);
    for (unsigned seed = 1; seed <= 2; ++seed) {
        SCOPED_TRACE(seed);
        followEdits(tree, seed, 60);
    }
}

TEST(KeptAnalysis, FollowsRandomEditsOfGeneratedTrees)
{
    for (unsigned seed = 1; seed <= 10; ++seed) {
        SCOPED_TRACE(seed);
        // The seed fixes both the generated tree and the edits made to it.
        followEdits(SyntheticTree::makeBuilder({.people = 150, .seed = seed}).build(), seed, 80);
    }
}

// An edit of one record changes a finding of a person, family or name group that the record
// is not: the kept report finds it.
TEST(KeptAnalysis, AnEditReachesTheFindingsOfRelatives)
{
    struct Case {
        const char* name;
        std::function<void(TreeSketch&)> sketch;
        std::function<void(GrampsDatabaseBuilder&)> edit;
        std::string finding;  // the id of the finding the edit makes appear
        // An edit followed before `edit`: what the report must have learnt from it.
        std::function<void(GrampsDatabaseBuilder&)> earlier = {};
    };
    const auto setDate = [](GrampsDatabaseBuilder& b, const char* event, const char* value) {
        // `at` throws for an unknown event, so a mistyped handle fails the test instead of quietly
        // adding an event.
        b.eventsByHandle.at(event).date = GrampsDate::fromValue(value);
    };
    const std::vector<Case> cases{
        {"a mother's birth, for her child's family",
         [](TreeSketch& t) {
             // M is 20 at the birth of C (1850 to 1870). Moving her birth event E1 to 1860 makes
             // her 10, and the finding belongs to a family whose own record has not changed.
             t.person("M", "Mary", "Berg", 1850)
                 .person("C", "Carl", "Berg", 1870)
                 .family("F", std::nullopt, "M", {"C"});
         },
         [&](GrampsDatabaseBuilder& b) { setDate(b, "E1", "1860"); }, "motherTooYoung|M+C"},
        {"a baptism event alone, for its person",
         [](TreeSketch& t) { t.person("P", "Paul", "Berg", 1850).event("P", "B", "Baptism", 1860); },
         [&](GrampsDatabaseBuilder& b) { setDate(b, "B", "1840"); }, "baptismBeforeBirth|P"},
        {"a marriage event alone, for its family",
         [](TreeSketch& t) {
             // H is 40 at the marriage in 1890; with the marriage moved to 1855 he is 5.
             t.person("H", "Hal", "Berg", 1850).person("W", "Wanda", "Roth", 1852).family("F", "H", "W");
             t.event("F", "W1", "Marriage", 1890);
         },
         [&](GrampsDatabaseBuilder& b) { setDate(b, "W1", "1855"); }, "marriedTooYoung|H"},
        {"a family losing its father, for the name group of its child",
         [](TreeSketch& t) {
             // While F names P as the father of C, the two John Smiths are not reported as
             // duplicates. The edit touches only the family, yet the finding belongs to the name
             // group of two people whose records stay as they were.
             t.person("C", "John", "Smith", 1850)
                 .person("P", "John", "Smith", 1851)
                 .family("F", "P", std::nullopt, {"C"});
         },
         [](GrampsDatabaseBuilder& b) { b.familiesByHandle.at("F").fatherHandle.reset(); }, "possibleDuplicate|C+P"},
        {"a parent coming into existence, for the name group of a child of his family",
         [](TreeSketch& t) {
             // F1 names a father X who has no record yet, and C is also a child of P through F2.
             // Adding X alone makes the pair C and P appear as duplicates, though neither of them
             // nor either family is edited.
             t.person("C", "John", "Smith", 1850).person("P", "John", "Smith", 1851);
             t.family("F1", "X", std::nullopt, {"C"}).family("F2", "P", std::nullopt, {"C"});
         },
         [](GrampsDatabaseBuilder& b) {
             GrampsPerson x;
             x.handle = "X";
             x.id = "IX";
             x.firstName = "Zed";
             x.surname = "Other";
             // F1 already names X as father, so this makes the link agree from both ends.
             x.parentInFamilyHandles = {"F1"};
             b.peopleByHandle.insert_or_assign("X", std::move(x));
         },
         "possibleDuplicate|C+P"},
        {"a family losing its father, for the name group of a child an earlier edit gave it",
         [](TreeSketch& t) {
             t.person("C", "John", "Smith", 1850)
                 .person("P", "John", "Smith", 1851)
                 .person("Q", "Mary", "Smith", 1852)
                 .family("F", "P", "Q", {});
         },
         [](GrampsDatabaseBuilder& b) { b.familiesByHandle.at("F").fatherHandle.reset(); }, "possibleDuplicate|C+P",
         [](GrampsDatabaseBuilder& b) {
             // The child is linked from both ends. The kept report first saw F without children,
             // so it must learn of C here to know which name group the later edit of F concerns.
             b.familiesByHandle.at("F").childHandles.push_back("C");
             b.peopleByHandle.at("C").childOfFamilyHandles.push_back("F");
         }},
        {"a birth date, for a marriage in a family an earlier edit named the person in",
         [](TreeSketch& t) {
             t.person("H", "Hal", "Berg", 1850).person("W", "Wanda", "Roth", 1852).person("K", "Kurt", "Lang", 1850);
             t.family("F", "K", "W");
             t.event("F", "W1", "Marriage", 1875);
         },
         [&](GrampsDatabaseBuilder& b) { setDate(b, "E1", "1870"); }, "marriedTooYoung|H",
         [](GrampsDatabaseBuilder& b) {
             // H takes the place of K, whose link to F is cleared as well. H is 25 at the marriage
             // of 1875, and the later edit of his birth to 1870 makes him 5. Links remembered from
             // the first tree alone would still tie the marriage to K.
             b.familiesByHandle.at("F").fatherHandle = "H";
             b.peopleByHandle.at("H").parentInFamilyHandles.push_back("F");
             b.peopleByHandle.at("K").parentInFamilyHandles.clear();
         }},
    };
    const auto ids = [](const PlausibilityReport& report) {
        std::vector<std::string> result;
        for (const PlausibilityIssue& issue : report.issues())
            result.push_back(issue.id());
        return result;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TreeSketch sketch = AnalysisTest::sketch();
        c.sketch(sketch);
        DatabasePtr start = sketch.build();
        KeptPlausibilityReport kept(*start, PlausibilityThresholds{}, kYear);
        if (c.earlier) {
            GrampsDatabaseBuilder builder = start->makeBuilder();
            c.earlier(builder);
            DatabasePtr next = std::move(builder).build();
            // This must come before `start` is replaced, since it reads the old tree as well as
            // the new one.
            kept.follow(*start, *next, TreeChange::between(*start, *next));
            start = std::move(next);
        }
        const DatabasePtr before = start;
        GrampsDatabaseBuilder builder = before->makeBuilder();
        c.edit(builder);
        const DatabasePtr after = std::move(builder).build();
        const PlausibilityReport whole = PlausibilityChecker::analyze(*after, PlausibilityThresholds{}, kYear);
        const std::vector<std::string> found = ids(whole);
        // The whole computation must show the finding after the edit and, as checked below, not
        // before it. Otherwise a kept report that followed nothing could pass the comparison.
        ASSERT_NE(std::find(found.begin(), found.end(), c.finding), found.end());
        const std::vector<std::string> earlier =
            ids(PlausibilityChecker::analyze(*before, PlausibilityThresholds{}, kYear));
        ASSERT_EQ(std::find(earlier.begin(), earlier.end(), c.finding), earlier.end());

        kept.follow(*before, *after, TreeChange::between(*before, *after));
        // A mismatch here does not end the loop, so the remaining cases still run.
        EXPECT_EQ(describeReport(kept.report()), describeReport(whole));
    }
}

// Two people of the same name whose findings read the same are ordered by their places in the
// name order; a tree made anew (an undo) may list them the other way round although neither
// changed, and the kept report follows. So do the statistics' first anomalies.
TEST(KeptAnalysis, PeopleOfEqualNamesThatTradePlacesKeepTheirFindingsInOrder)
{
    // `swapped` reverses the order in which each pair of namesakes is added and leaves their
    // records the same. `zBirth` gives the two trees one real difference.
    const auto tree = [](bool swapped, int zBirth) {
        TreeSketch sketch = AnalysisTest::sketch();
        for (const char* handle : swapped ? std::vector<const char*>{"b", "a"} : std::vector<const char*>{"a", "b"}) {
            sketch.person(handle, "John", "Smith");
            sketch.event(handle, std::string("E") + handle, "Birth", 1850);
        }
        // Two more of equal names, each with an anomaly of its own for the statistics' samples.
        for (const char* handle : swapped ? std::vector<const char*>{"d", "c"} : std::vector<const char*>{"c", "d"}) {
            sketch.person(handle, "Jane", "Doe");
            sketch.event(handle, std::string("B") + handle, "Birth", 1600);
            // Comparing with a std::string compares the text and not the pointers. The lifespans
            // come to 150 years for c and 160 for d, so the two can be told apart when their order
            // changes.
            sketch.event(handle, std::string("D") + handle, "Death", handle == std::string("c") ? 1750 : 1760);
        }
        sketch.person("z", "Zed", "Other");
        sketch.event("z", "Ez", "Birth", zBirth);
        return sketch.build();
    };
    const DatabasePtr before = tree(false, 1900);
    const DatabasePtr after = tree(true, 1901);
    const TreeChange change = TreeChange::between(*before, *after);
    // The premise of the test: the change names only z. That the others traded places is not
    // announced, so `follow` has to find it from the trees themselves.
    ASSERT_EQ(change.people, std::vector<std::string>{"z"});
    KeptPlausibilityReport kept(*before, PlausibilityThresholds{}, kYear);
    kept.follow(*before, *after, change);
    EXPECT_EQ(describeReport(kept.report()),
              describeReport(PlausibilityChecker::analyze(*after, PlausibilityThresholds{}, kYear)));
    KeptTreeAnalytics statistics(*before, kYear);
    statistics.follow(*before, *after, change);
    EXPECT_EQ(print(statistics.data()), print(TreeAnalytics::compute(*after, kYear)));
    // Shows that the statistics of the two trees differ, so the equality above cannot be met by
    // statistics that stayed as they were.
    EXPECT_NE(print(statistics.data()), print(TreeAnalytics::compute(*before, kYear)));
}

}  // namespace
