/*
 * Tests the search for people recorded twice: how a name becomes a comparison key, which pairs are
 * reported, and in what order. Small hand-written trees are compared with findings written out as
 * text. Larger trees, random or crafted, have no written expectation: referenceDuplicates works
 * out their findings by comparing the pairs directly, and the detection must give the same list in
 * the same order. inPieces does this for work cut into parts, checking the reported group counts
 * while it joins the pieces. A change to the rule or its wording therefore has to be made in the
 * expected texts and in the reference alike.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "AnalysisTestSupport.hpp"
#include "analysis/AnalysisText.hpp"
#include "analysis/DuplicateDetection.hpp"
#include "analysis/PlausibilityChecker.hpp"
#include "model/shared/Text.hpp"

namespace {

using AnalysisTest::describe;

GrampsPerson named(const std::string& first, const std::string& surname)
{
    // Sets nothing but the two name parts; the key tests need no handle, dates or family.
    GrampsPerson p;
    p.firstName = first;
    p.surname = surname;
    return p;
}

// The key is what puts people into one group, so a wrong key either hides a duplicate or compares
// strangers.
TEST(DuplicateKey, FoldsCaseAndAccentsAndRefusesPlaceholders)
{
    struct Case {
        std::string first;
        std::string surname;
        // None when the person must stay out of every comparison, because a name part is blank or
        // a placeholder.
        std::optional<std::string> key;
    };
    // Blanks are trimmed from both parts before anything else is decided: "unknown " with its
    // trailing blank is still a placeholder. A placeholder counts only as a whole part, so
    // "Unknownson" gives an ordinary key.
    const std::vector<Case> cases = {
        {"J\u00FCrgen ", "M\u00FCller", "jurgen muller"},
        {"j\u00FCrgen", "Muller", "jurgen muller"},
        {"\tAnna Maria\n", " von Berg ", "anna maria von berg"},
        {"Anna", "", std::nullopt},
        {"", "Berg", std::nullopt},
        {"  ", "Berg", std::nullopt},
        {"Anna", "UNBEKANNT", std::nullopt},
        {"Anna", "Unbekannt", std::nullopt},
        {"N.N.", "Berg", std::nullopt},
        {"Nn", "Berg", std::nullopt},
        {"Anna", " ? ", std::nullopt},
        {"unknown ", "Berg", std::nullopt},
        {"N.N", "Berg", "n.n berg"},  // not the placeholder without its last point
        {"Anna", "Unknownson", "anna unknownson"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DuplicateDetection::duplicateKey(named(c.first, c.surname)), c.key) << c.first << "|" << c.surname;
}

// One small tree and the findings it must give; an empty list states that the pair must not be
// reported.
struct Case {
    const char* name;
    std::function<void(TreeSketch&)> build;
    std::vector<std::string> expected;  // the duplicate findings of the run, in report order
};

// Runs the whole checker instead of the duplicate rule alone, which also shows that the rule is
// part of a normal analysis.
void runCases(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        TreeSketch tree = AnalysisTest::sketch();
        c.build(tree);
        // Other rules may report something on the same trees, so only the duplicate findings are
        // kept for the comparison. The thresholds are the defaults, which the dated cases pin at
        // two years: 1850 and 1852 match, 1850 and 1853 do not.
        const PlausibilityReport report = PlausibilityChecker::analyze(*tree.build(), PlausibilityThresholds{}, 1900);
        EXPECT_EQ(describe(AnalysisTest::only(report.issues(), PlausibilityRule::possibleDuplicate)), c.expected)
            << c.name;
    }
}

TEST(DuplicateDetection, DatedPairs)
{
    // Two people alike in name, so the birth years alone decide. The years are captured by value
    // because the builder runs after this call has returned and its parameters are gone.
    const auto pair = [](const char* yearA, const char* yearB) {
        return [=](TreeSketch& t) { t.person("A", "Anna", "Berg", yearA).person("B", "Anna", "Berg", yearB); };
    };
    // The wording is compared to the letter, including "1 year" against "0 years". The years
    // appear in handle order, not by size: A born 1851 and B born 1850 read "born 1851 and 1850".
    runCases({
        {"two years apart",
         pair("1850", "1852"),
         {"possibleDuplicate: Two records named Anna Berg, born 1850 and 1852 / IA and IB share a name and were born "
          "within 2 years of each other. / A+B"}},
        {"one year apart, lower handle first",
         pair("1851", "1850-06-01"),
         {"possibleDuplicate: Two records named Anna Berg, born 1851 and 1850 / IA and IB share a name and were born "
          "within 1 year of each other. / A+B"}},
        {"same year",
         pair("1850", "1850"),
         {"possibleDuplicate: Two records named Anna Berg, born 1850 and 1850 / IA and IB share a name and were born "
          "within 0 years of each other. / A+B"}},
        {"three years apart", pair("1850", "1853"), {}},
        {"umlaut and trailing blank in one spelling",
         [](TreeSketch& t) {
             // B is added first, yet the finding must take its name from A, the lower handle.
             // Emptying A's ID makes the detail fall back to the handle, hence "A and IB" in place
             // of "IA and IB".
             t.person("B", "J\u00FCrgen ", "M\u00FCller", "1850").person("A", "j\u00FCrgen", "Muller", "1851");
             t.personRecord("A").id = RecordText();
         },
         {"possibleDuplicate: Two records named j\u00FCrgen Muller, born 1851 and 1850 / A and IB share a name and "
          "were born within 1 year of each other. / A+B"}},
        {"placeholder surnames and first names",
         [](TreeSketch& t) {
             // Equal years make both pairs perfect matches except for the placeholder, once in the
             // surname and once in the first name.
             t.person("A", "Anna", "UNBEKANNT", "1850").person("B", "Anna", "Unbekannt", "1850");
             t.person("C", "N.N.", "Berg", "1850").person("D", "N.N.", "Berg", "1850");
         },
         {}},
        {"father and son, mother and daughter",
         [](TreeSketch& t) {
             // The pairs are two years and one year apart, within the tolerance, so only the
             // parent link can keep them out. One pair is linked through the father and the other
             // through the mother, as both links have to be looked at.
             t.person("S", "John", "Berg", "1852").person("J", "John", "Berg", "1850");
             t.person("M", "Mary", "Berg", "1830").person("D", "Mary", "Berg", "1831");
             t.family("F", "J", std::nullopt, {"S"});
             t.family("G", std::nullopt, "M", {"D"});
         },
         {}},
        {"two children of one family, even when it names no parent",
         [](TreeSketch& t) {
             // The family has neither father nor mother, so the two can be recognised as siblings
             // only by the family they share, not by comparing parents.
             t.person("A", "Anna", "Berg", "1850").person("B", "Anna", "Berg", "1851");
             t.family("F", std::nullopt, std::nullopt, {"A", "B"});
         },
         {}},
        {"dated and undated never match",
         [](TreeSketch& t) {
             // The birth year is missing once on the higher handle and once on the lower, so both
             // orders of the mixed pair are covered.
             t.person("A", "Anna", "Berg", "1850").person("B", "Anna", "Berg");
             t.person("C", "Otto", "Kern").person("D", "Otto", "Kern", "1850");
         },
         {}},
    });
}

// Without birth years a shared name is too little evidence; both people also need a birth place,
// and the places must agree.
TEST(DuplicateDetection, UndatedPairsNeedOnePlace)
{
    // Adds a birth event without a date, so the person gains a place but stays undated. No place
    // means no event at all.
    const auto undated = [](std::optional<std::string> placeA, std::optional<std::string> placeB) {
        return [=](TreeSketch& t) {
            t.person("A", "Anna", "Berg").person("B", "Anna", "Berg");
            if (placeA)
                t.addEvent("A", "Birth", std::nullopt, t.placeNamed(*placeA));
            if (placeB)
                t.addEvent("B", "Birth", std::nullopt, t.placeNamed(*placeB));
        };
    };
    // The detail is the same for every undated pair; only the place in the headline changes. That
    // place is the lower handle's spelling with its outer blanks trimmed, so "Berlin " is shown as
    // "Berlin".
    const std::string detail = " / Neither record carries a birth date, so only the source can tell them apart. / A+B";
    runCases({
        {"places differ in case and a trailing blank",
         undated("Berlin ", "berlin"),
         {"possibleDuplicate: Two undated records named Anna Berg in Berlin" + detail}},
        {"the lower handle's place is named",
         undated("berlin", " BERLIN"),
         {"possibleDuplicate: Two undated records named Anna Berg in berlin" + detail}},
        {"accents count in places", undated("M\u00FCnchen", "Munchen"), {}},
        {"one place missing", undated("Berlin", std::nullopt), {}},
        {"both places blank", undated(" ", "\t"), {}},
    });
}

// Production order: groups by key, pairs by ascending handle, the lower handle first.
TEST(DuplicateDetection, PairsFollowHandleOrderWithinGroupsInKeyOrder)
{
    // People are added out of handle order so that insertion order cannot pass for the right one.
    // "adam zorn" sorts before "anna berg", which puts the Z pair first although its handles are
    // the higher ones.
    TreeSketch tree = AnalysisTest::sketch();
    tree.person("I3", "Anna", "Berg", "1850").person("I1", "Anna", "Berg", "1851").person("I2", "Anna", "Berg", "1852");
    tree.person("Z1", "Adam", "Zorn", "1850").person("Z0", "adam", "zorn", "1850");
    const DatabasePtr database = tree.build();
    std::vector<PlausibilityIssue> issues;
    DuplicateDetection::checkDuplicates(*database, PlausibilityThresholds{}, issues);
    std::vector<std::string> ids;
    for (const PlausibilityIssue& issue : issues)
        ids.push_back(issue.id());
    EXPECT_EQ(ids, (std::vector<std::string>{"possibleDuplicate|Z0+Z1", "possibleDuplicate|I1+I2",
                                             "possibleDuplicate|I1+I3", "possibleDuplicate|I2+I3"}));
}

// MARK: - Against the pair-by-pair reference

// Every pair of every name group, compared one by one in the documented order.
std::vector<PlausibilityIssue> referenceDuplicates(const GrampsDatabase& database, std::int64_t tolerance)
{
    std::map<std::string, std::vector<const GrampsPerson*>> groups;  // keys are NFC: byte order is code-point order
    for (const GrampsPerson* person : database.allPeople) {
        // The key comes from the same function the detection offers, so a fault in the key itself
        // would not show up against this reference. The table of keys above guards that part.
        if (auto key = DuplicateDetection::duplicateKey(*person))
            groups[*key].push_back(person);
    }
    std::vector<PlausibilityIssue> issues;
    for (auto& [key, members] : groups) {
        // Members arrive in the database's order. Sorting them by handle makes a the lower handle
        // of each pair below, which fixes whose name and place the headline uses.
        std::stable_sort(members.begin(), members.end(), [](const GrampsPerson* a, const GrampsPerson* b) {
            return AnalysisText::orderLess(a->handle, b->handle);
        });
        for (std::size_t i = 0; i < members.size(); ++i) {
            // Starting after i takes each pair once and never compares a person with themselves.
            for (std::size_t j = i + 1; j < members.size(); ++j) {
                const GrampsPerson& a = *members[i];
                const GrampsPerson& b = *members[j];
                const auto pa = database.parents(a);
                const auto pb = database.parents(b);
                // A person may have no known father or mother, so the null check has to come
                // before the handle is read.
                const auto is = [](const GrampsPerson* x, const GrampsPerson& y) {
                    return x && Text::equal(x->handle, y.handle);
                };
                // Both directions are needed: handle order says nothing about which of the two is
                // the parent.
                if (is(pa.father, b) || is(pa.mother, b) || is(pb.father, a) || is(pb.mother, a))
                    continue;
                // A person can be a child in several families, so every family of one is compared
                // with every family of the other. One match makes them siblings, who are not
                // reported.
                bool shared = false;
                for (const RecordText& x : a.childOfFamilyHandles)
                    for (const RecordText& y : b.childOfFamilyHandles)
                        shared = shared || Text::equal(x, y);
                if (shared)
                    continue;
                const auto label = [](const GrampsPerson& p) { return p.id.empty() ? p.handle : p.id; };
                const std::optional<int> ya = a.birthYear();
                const std::optional<int> yb = b.birthYear();
                // Three outcomes: both dated compares the years, both undated compares the places,
                // and a mixed pair is dropped whichever side lacks the year.
                if (ya) {
                    if (!yb)
                        continue;
                    // The subtraction is done in 64 bits, so years at opposite ends of the int
                    // range cannot overflow.
                    const std::int64_t n = std::abs(std::int64_t{*ya} - *yb);
                    // The distance is never negative, so a tolerance of -1 refuses every dated
                    // pair while undated pairs are still reported. The largest 64-bit value
                    // accepts every dated pair.
                    if (n > tolerance)
                        continue;
                    issues.emplace_back(PlausibilityRule::possibleDuplicate,
                                        "Two records named " + a.fullName() + ", born " + std::to_string(*ya) +
                                            " and " + std::to_string(*yb),
                                        label(a) + " and " + label(b) + " share a name and were born within " +
                                            std::to_string(n) + (n == 1 ? " year" : " years") + " of each other.",
                                        std::vector<std::string>{a.handle, b.handle});
                } else {
                    if (yb || !a.birthPlace || !b.birthPlace)
                        continue;
                    const std::string placeA = Text::trim(*a.birthPlace);
                    // A place that is empty after trimming is no evidence, so two blank places do
                    // not match. Testing one side is enough: if only the other is blank, the
                    // folded texts differ.
                    if (placeA.empty() || Text::foldForSearch(placeA) != Text::foldForSearch(Text::trim(*b.birthPlace)))
                        continue;
                    issues.emplace_back(PlausibilityRule::possibleDuplicate,
                                        "Two undated records named " + a.fullName() + " in " + placeA,
                                        "Neither record carries a birth date, so only the source can tell them apart.",
                                        std::vector<std::string>{a.handle, b.handle});
                }
            }
        }
    }
    return issues;
}

// The findings of the work cut into `parts` pieces, the pieces joined in order; checks that the
// name groups each piece reports cover its findings in order, each the group of the people its
// findings name, in ascending key order over all pieces.
std::vector<PlausibilityIssue> inPieces(const GrampsDatabase& database, const PlausibilityThresholds& thresholds,
                                        std::size_t parts)
{
    // For each piece, the name keys in order, each with the number of findings that belong to it.
    std::vector<std::vector<std::pair<std::string, std::size_t>>> groups;
    std::vector<std::vector<PlausibilityIssue>> pieces =
        DuplicateDetection::findDuplicates(database, thresholds, parts, &groups);
    EXPECT_EQ(groups.size(), pieces.size());
    std::vector<PlausibilityIssue> joined;
    std::string lastKey;
    // Bounded by both sizes, so that a mismatch, already reported above, does not lead to reading
    // past the end.
    for (std::size_t p = 0; p < pieces.size() && p < groups.size(); ++p) {
        std::size_t at = 0;
        // The previous key is carried over from piece to piece. Equal keys are allowed because one
        // name group may be spread over several pieces.
        for (const auto& [key, count] : groups[p]) {
            EXPECT_LE(lastKey, key) << "piece " << p;
            lastKey = key;
            // The counts lay the findings out in consecutive runs. With counts 2 and 3, findings 0
            // and 1 belong to the first key and 2 to 4 to the second.
            for (std::size_t i = at; i < at + count && i < pieces[p].size(); ++i) {
                // An unknown handle yields no key, which fails the comparison instead of
                // dereferencing null.
                const GrampsPerson* first = database.person(pieces[p][i].personHandle(0));
                EXPECT_EQ(first ? DuplicateDetection::duplicateKey(*first) : std::nullopt, key) << "piece " << p;
            }
            at += count;
        }
        // Catches counts that add up to too few or too many findings, which the bounded loop above
        // would pass over.
        EXPECT_EQ(at, pieces[p].size()) << "piece " << p;
        for (PlausibilityIssue& issue : pieces[p])
            joined.push_back(std::move(issue));
    }
    return joined;
}

TEST(DuplicateDetection, MatchesThePairByPairReferenceOnRandomTrees)
{
    // Marks at either end of a part must not change which people share a key.
    const std::vector<std::string> firstNames = {"Anna", "anna", "\u00C1nna", "A\u0301nna", "Anna\u0308",
                                                 "Bert", "N.N.", "Carl ",     "Anna Maria"};
    const std::vector<std::string> surnames = {"Berg",      "BERG",      "\u0308Berg", "Kern",
                                               "unbekannt", "K\u00E9rn", "Maria Berg"};
    const std::vector<std::string> places = {"Berlin", "berlin ", "BERLIN", "K\u00F6ln", "Koln", " ", ""};
    const std::vector<std::string> handleStems = {"h", "H", "\u00E9", "e\u0301", "_a", "z"};
    // Summed over all seeds and tolerances, to prove at the end that the comparisons were not
    // between empty lists.
    std::size_t totalFindings = 0;
    for (std::uint64_t seed = 1; seed <= 60; ++seed) {
        // Each seed starts its own generator, so a tree does not depend on the ones before it and
        // a failing seed can be run alone.
        std::mt19937_64 random(seed);
        const auto pick = [&](const auto& pool) { return pool[random() % pool.size()]; };
        const std::size_t people = 20 + random() % 120;
        TreeSketch tree = AnalysisTest::sketch();
        std::vector<std::string> handles;
        for (std::size_t i = 0; i < people; ++i) {
            // The running number at the end keeps handles unique even when stem and random number
            // repeat. The stems mix upper and lower case with composed and decomposed accents to
            // strain the handle order.
            const std::string handle = pick(handleStems) + std::to_string(random() % 1000) + "-" + std::to_string(i);
            handles.push_back(handle);
            std::optional<std::string> birth;
            // About seven in ten get a birth year, from 1850 to 1857. So narrow a span yields many
            // pairs on either side of a small tolerance.
            if (random() % 10 < 7)
                birth = std::to_string(1850 + random() % 8);
            tree.person(handle, pick(firstNames), pick(surnames), birth);
            // The event has no date, so someone without a birth year remains undated and gains
            // only a place.
            if (random() % 2 == 0)
                tree.addEvent(handle, birth ? "Baptism" : "Birth", std::nullopt, tree.placeNamed(pick(places)));
            if (random() % 8 == 0)
                tree.personRecord(handle).id = RecordText();
        }
        const std::size_t families = people / 3;
        for (std::size_t f = 0; f < families; ++f) {
            // One parent in ten is left out and one in ten is a handle that no person has; the
            // detection must cope with both. The rest are real people, drawn without regard to age
            // or sense.
            const auto someone = [&]() -> std::optional<std::string> {
                const auto roll = random() % 10;
                if (roll == 0)
                    return std::nullopt;
                if (roll == 1)
                    return std::string("ghost");
                return handles[random() % handles.size()];
            };
            // Up to three children, drawn independently: one may be listed twice, or be a parent
            // in the same family.
            std::vector<std::string> children;
            for (std::uint64_t c = random() % 4; c > 0; --c)
                children.push_back(handles[random() % handles.size()]);
            tree.family("F" + std::to_string(f), someone(), someone(), children);
        }
        const DatabasePtr database = tree.build();
        // The ends of the range matter as much as the usual values: -1 allows no dated pair, and
        // the maximum would overflow if anything were added to it.
        for (const std::int64_t tolerance : {std::int64_t{-1}, std::int64_t{0}, std::int64_t{2}, std::int64_t{5},
                                             std::numeric_limits<std::int64_t>::max()}) {
            PlausibilityThresholds thresholds;
            thresholds.duplicateBirthYearTolerance = tolerance;
            std::vector<PlausibilityIssue> fast;
            DuplicateDetection::checkDuplicates(*database, thresholds, fast);
            const std::vector<PlausibilityIssue> reference = referenceDuplicates(*database, tolerance);
            // Compares rule, headline, detail and handles of every finding, in order. The
            // assertion stops at the first difference, so the message names the seed and tolerance
            // to rerun.
            ASSERT_EQ(describe(fast), describe(reference)) << "seed " << seed << ", tolerance " << tolerance;
            // The cut work is compared at one tolerance only; the crafted cases below vary the
            // number of pieces.
            if (tolerance == 2) {
                ASSERT_EQ(describe(inPieces(*database, thresholds, 3)), describe(reference)) << "seed " << seed;
            }
            totalFindings += reference.size();
        }
    }
    EXPECT_GT(totalFindings, 500u);  // the random trees do exercise the rule
}

// Namesakes that the grouping, the order of the groups and the slices of a large group could
// get wrong, each tree checked whole and cut into pieces against the pair-by-pair reference.
TEST(DuplicateDetection, NamesakeCasesMatchTheReferenceInEveryCut)
{
    struct NamesakeCase {
        const char* name;
        std::function<void(TreeSketch&)> build;
        std::size_t findings;  // of the reference, so that a case cannot pass by finding nothing
    };
    // Two or three people of each spelling, born the same year, under handles far apart.
    const auto spellings = [](std::vector<std::pair<std::string, std::string>> names) {
        // The list is copied into the builder, which runs long after this call has returned.
        return [names](TreeSketch& t) {
            for (std::size_t i = 0; i < names.size(); ++i) {
                for (int copy = 0; copy < 2; ++copy) {
                    // The two copies of a spelling start 13 letters apart, so other spellings fall
                    // between them in handle order: the first spelling gives "a0-0" and "n0-1".
                    // The remainder by 13 keeps the letter within a to z.
                    const std::string handle = std::string(1, static_cast<char>('a' + copy * 13 + i % 13)) +
                                               std::to_string(i) + "-" + std::to_string(copy);
                    // Years run from 1800 to 1802, so at a tolerance of two every pair with one
                    // key matches on its dates.
                    t.person(handle, names[i].first, names[i].second, 1800 + static_cast<int>(i % 3));
                }
            }
        };
    };
    // The minimum counts follow from the group sizes. In the first case three spellings share
    // "anna maria berg", which makes six people and 6 * 5 / 2 = 15 pairs; in the third, six
    // spellings make twelve people and 66 pairs.
    const std::vector<NamesakeCase> cases = {
        {"one key from a double first name and from a double surname",
         spellings({{"Anna Maria", "Berg"}, {"Anna", "Maria Berg"}, {"ANNA", "MARIA BERG"}, {"Anna Maria", "Bergen"}}),
         15},
        {"first words that order only with the blank after them",
         spellings({{"Ann", "Smith"},
                    {"Ann\x01", "Smith"},
                    {"Anna", "Smith"},
                    {"Ann Marie", "Smith"},
                    {"Ann-Marie", "Smith"},
                    {"\u0301 Ann", "Smith"},
                    {"Ann", "Smith\x01"},
                    {"Ann", "Smithson"},
                    {"Zo\u00EB", "Berg"},
                    {"Aaron", "Zz"}}),
         10},
        {"one key from spellings far apart in the name order",
         spellings({{"\u00C5sa", "Berg"},
                    {"A\u030Asa", "Berg"},
                    {"ASA", "BERG"},
                    {"asa", "berg "},
                    {"\u0301Asa", "Berg"},
                    {" asa", "\u0308Berg"}}),
         66},
        {"placeholders and empty names never match",
         spellings({{"N.N.", "Berg"}, {"Anna", ""}, {" ", "Berg"}, {"Anna", "?"}, {"unknown", "Berg"}, {"Anna", "NN"}}),
         0},
        {"handles that are not plain ASCII order by their composed form",
         [](TreeSketch& t) {
             // Seven people alike in name and year give 7 * 6 / 2 = 21 pairs, so the handles alone
             // decide the order of the findings.
             for (const char* handle : {"\u00E9b", "e\u0301a", "e", "\u00E9", "e\u0301c", "f", "E\u0301"})
                 t.person(handle, "Otto", "Kern", 1850);
         },
         21},
        {"a crowd checked in slices, with parents, children and siblings among it",
         [](TreeSketch& t) {
             t.place("_pu", "Ulm").place("_pv", "ulm ").place("_pk", "K\u00F6ln");
             const char* places[] = {"_pu", "_pv", "_pk"};
             for (int i = 0; i < 1100; ++i) {
                 const std::string handle = (i % 5 == 0 ? "\u00E9" : "_c") + std::to_string((i * 7919) % 1100);
                 // One person in nine has no birth year, so dated and undated people lie mixed
                 // within one large group.
                 if (i % 9 == 4) {
                     t.person(handle, "Johann", "Schmidt").addEvent(handle, "Birth", {}, places[i % 3]);
                 } else {
                     // The spelling of the first name alternates but folds to the same key, so all
                     // 1100 people form a single group.
                     t.person(handle, i % 2 ? "Johann" : "JOHANN", "Schmidt", 1800 + i % 60);
                 }
             }
             // Must stay the same formula as in the loop above: it turns a person's index back
             // into the handle. The indices used below stay under 1100, the highest being 1099, so
             // each one names an existing person.
             const auto at = [](int i) { return (i % 5 == 0 ? "\u00E9" : "_c") + std::to_string((i * 7919) % 1100); };
             for (int f = 0; f < 60; ++f) {
                 // A father and two children of about his years (never reported), far apart in
                 // handle order; every fifth child is also listed in a second family.
                 t.family("_f" + std::to_string(f), at(f * 17),
                          f % 4 == 0 ? std::optional<std::string>() : at(f * 17 + 1), {at(1099 - f), at(540 + f * 9)});
                 if (f % 5 == 0)
                     t.family("_g" + std::to_string(f), at(f * 17 + 2), std::nullopt, {at(1099 - f)});
             }
         },
         40000},
    };
    for (const NamesakeCase& c : cases) {
        TreeSketch tree = AnalysisTest::sketch();
        c.build(tree);
        const DatabasePtr database = tree.build();
        // At a tolerance of zero only equal years match, which leaves far fewer findings to spread
        // over the same pieces.
        for (const std::int64_t tolerance : {std::int64_t{2}, std::int64_t{0}}) {
            PlausibilityThresholds thresholds;
            thresholds.duplicateBirthYearTolerance = tolerance;
            const std::vector<std::string> reference = describe(referenceDuplicates(*database, tolerance));
            // The minimum counts are worked out for a tolerance of two and need not hold at zero.
            if (tolerance == 2) {
                EXPECT_GE(reference.size(), c.findings) << c.name;
            }
            // One part is the uncut work; the others move the cuts to different places. The joined
            // findings must be the same each time.
            for (const std::size_t parts : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{8}})
                EXPECT_EQ(describe(inPieces(*database, thresholds, parts)), reference)
                    << c.name << ", tolerance " << tolerance << ", " << parts << " parts";
        }
    }
}

}  // namespace
