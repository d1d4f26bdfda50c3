/*
 * Checks computeLayout against exact cards, edges, ids and frames on small trees, and against
 * counts and flags on large or cyclic ones. The layout tests sketch families with LayoutSketch,
 * build a database from them and lay it out from a focus person; expectLayout then compares a
 * small result whole. Order counts in that comparison. A card is appended after the relatives
 * placed from it, while the number that ends its id is drawn when the person is reached, so in a
 * one-sided layout the focus has number 1 but stands last.
 */
#include "state/TreeLayoutEngine.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "support/TreeSketch.hpp"

// Readable failure messages for the geometry values.
void PrintTo(const LayoutPoint& p, std::ostream* os)
{
    *os << "(" << p.x << ", " << p.y << ")";
}
// GoogleTest finds PrintTo by argument-dependent lookup, which does not look into an unnamed
// namespace, so both overloads stay outside the one below.
void PrintTo(const LayoutRect& r, std::ostream* os)
{
    *os << "(" << r.x << ", " << r.y << ", " << r.width << " x " << r.height << ")";
}

namespace {

// Small trees sketched family by family: a family adds the people it names the first time one
// names them (father, mother, then children), so the tests list families only.
class LayoutSketch : public TreeSketch {
public:
    // The prefixes make every ID differ from its handle. The expected node ids are built from
    // handles, so a layout that used the ID would give "node-I-F-g0-1" and fail.
    LayoutSketch() : TreeSketch(Ids{.person = "I-", .family = "F-"}) {}

    // Hides the base overloads and returns the derived type, so that a chained family() is the one
    // below, which adds missing people, and not the base one.
    LayoutSketch& person(const std::string& handle)
    {
        TreeSketch::person(handle);
        return *this;
    }

    LayoutSketch& family(const std::string& handle, const std::optional<std::string>& father,
                         const std::optional<std::string>& mother, const std::vector<std::string>& children)
    {
        std::vector<std::string> named;
        for (const auto& parent : {father, mother}) {
            if (parent)
                named.push_back(*parent);
        }
        named.insert(named.end(), children.begin(), children.end());
        for (const std::string& someone : named) {
            // Adding a person again would replace the record and lose the family links already set
            // on it, as for someone who is a child in one family and a parent in the next.
            if (!builder().peopleByHandle.contains(someone))
                person(someone);
        }
        // Comes last because the base class links a family only to people the sketch already
        // holds.
        TreeSketch::family(handle, father, mother, children);
        return *this;
    }
};

struct ExpectedNode {
    std::string id;
    LayoutRect rect;
    int generation;
    bool isFocus;
};

// The points are listed in the order the edge is drawn, from the card nearer the focus to the
// relative's card.
struct ExpectedEdge {
    std::string fromId;
    std::string toId;
    LayoutPoint start;
    LayoutPoint end;
    // Built from the two ids above, so it must stay declared after them. A row gives it explicitly
    // only where the edge id differs from its end points.
    std::string id = fromId + "->" + toId;
};

// Compares by position, so the rows must follow the order in which the engine appends cards and
// edges. It also expects no labels, no spouse edges and no truncation, which makes it unfit for
// layouts that hit the node cap.
void expectLayout(const TreeLayoutResult& result, const std::vector<ExpectedNode>& nodes,
                  const std::vector<ExpectedEdge>& edges, LayoutRect box)
{
    // The loop indexes both lists, so a size mismatch has to stop here. ASSERT leaves this helper
    // only; the calling test goes on.
    ASSERT_EQ(result.nodes.size(), nodes.size());
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        SCOPED_TRACE("node " + std::to_string(i) + " " + nodes[i].id);
        EXPECT_EQ(result.nodes[i].id, nodes[i].id);
        EXPECT_EQ(result.nodes[i].rect, nodes[i].rect);
        EXPECT_EQ(result.nodes[i].generation, nodes[i].generation);
        EXPECT_EQ(result.nodes[i].isFocus, nodes[i].isFocus);
    }
    ASSERT_EQ(result.edges.size(), edges.size());
    for (std::size_t i = 0; i < edges.size(); ++i) {
        SCOPED_TRACE("edge " + std::to_string(i) + " " + edges[i].fromId + "->" + edges[i].toId);
        EXPECT_EQ(result.edges[i].id, edges[i].id);
        EXPECT_EQ(result.edges[i].fromId, edges[i].fromId);
        EXPECT_EQ(result.edges[i].toId, edges[i].toId);
        EXPECT_EQ(result.edges[i].start, edges[i].start);
        EXPECT_EQ(result.edges[i].end, edges[i].end);
        EXPECT_FALSE(result.edges[i].label.has_value());
        EXPECT_FALSE(result.edges[i].isSpouse);
    }
    EXPECT_EQ(result.boundingBox, box);
    EXPECT_FALSE(result.isTruncated);
}

// All cards share one size. In the expected layouts columns are 300 apart (220 plus a gap of 80)
// and neighbouring cards 92 apart (72 plus a gap of 20).
LayoutRect card(double x, double y)
{
    return {x, y, 220, 72};
}

// A card is centred on its parents: AA at 50 and AM at 142 put A at 96, M follows below AM at 142
// + 92 = 234, and F lies between A and M at (96 + 234) / 2 = 165. An edge joins the middles of
// facing sides, so F's start at x = 50 + 220 = 270 and y = 165 + 36 = 201. The frame leaves 50 on
// each side: 650 + 220 + 50 = 920 wide, while the height of 234 + 72 + 50 = 356 is raised to the
// minimum of 400.
TEST(TreeLayoutEngineTests, PedigreeOfTwoGenerationsIsPlacedAnchoredAndFramed)
{
    // F's father A has parents AA and AM; F's mother M has none.
    const DatabasePtr db = LayoutSketch().family("FAM1", "A", "M", {"F"}).family("FAM2", "AA", "AM", {"A"}).build();
    const TreeLayoutResult result = TreeLayoutEngine::computeLayout(*db, *db->person("F"), TreeViewMode::ancestors, 0);

    expectLayout(result,
                 {
                     {"node-AA-g2-3", card(650, 50), 2, false},
                     {"node-AM-g2-4", card(650, 142), 2, false},
                     {"node-A-g1-2", card(350, 96), 1, false},
                     {"node-M-g1-5", card(350, 234), 1, false},
                     {"node-F-g0-1", card(50, 165), 0, true},
                 },
                 {
                     {"node-A-g1-2", "node-AA-g2-3", {570, 132}, {650, 86}},
                     {"node-A-g1-2", "node-AM-g2-4", {570, 132}, {650, 178}},
                     {"node-F-g0-1", "node-A-g1-2", {270, 201}, {350, 132}},
                     {"node-F-g0-1", "node-M-g1-5", {270, 201}, {350, 270}},
                 },
                 {0, 0, 920, 400});
    EXPECT_EQ(result.nodes.back().person, *db->person("F"));
    EXPECT_EQ(result.nodes.front().person, *db->person("AA"));
}

// F has a father P; children C1 (with children G1 and G2) and C2.
DatabasePtr smallFamily()
{
    return LayoutSketch()
        .family("FP", "P", std::nullopt, {"F"})
        .family("FF", "F", "S", {"C1", "C2"})
        .family("FC", "C1", std::nullopt, {"G1", "G2"})
        .build();
}

// The mirror image of the ancestor layout: edges leave the left side of a card (650) and end on
// the right side of the child's (350 + 220 = 570). Generations still count upwards from 0. The
// father P and the spouse S get no card in this mode.
TEST(TreeLayoutEngineTests, DescendantsStandInColumnsToTheLeft)
{
    const DatabasePtr db = smallFamily();
    const TreeLayoutResult result =
        TreeLayoutEngine::computeLayout(*db, *db->person("F"), TreeViewMode::descendants, 0);

    expectLayout(result,
                 {
                     {"node-G1-g2-3", card(50, 50), 2, false},
                     {"node-G2-g2-4", card(50, 142), 2, false},
                     {"node-C1-g1-2", card(350, 96), 1, false},
                     {"node-C2-g1-5", card(350, 234), 1, false},
                     {"node-F-g0-1", card(650, 165), 0, true},
                 },
                 {
                     {"node-C1-g1-2", "node-G1-g2-3", {350, 132}, {270, 86}},
                     {"node-C1-g1-2", "node-G2-g2-4", {350, 132}, {270, 178}},
                     {"node-F-g0-1", "node-C1-g1-2", {650, 201}, {570, 132}},
                     {"node-F-g0-1", "node-C2-g1-5", {650, 201}, {570, 270}},
                 },
                 {0, 0, 920, 400});
}

// Descendants get negative generations here, though their ids keep the positive depth and take the
// prefix "desc-". Numbering restarts in each half, so P and C1 both end in 2 and the prefix keeps
// the ids apart. Framing comes after the merge: G1 is then topmost at -115, so every card moves
// down by 165, which puts the focus and P at 165 and G1 at 50.
TEST(TreeLayoutEngineTests, HourglassMergesBothHalvesOnTheFocusCentreLine)
{
    const DatabasePtr db = smallFamily();
    const TreeLayoutResult result = TreeLayoutEngine::computeLayout(*db, *db->person("F"), TreeViewMode::hourglass, 0);

    // The descendant half is moved up by 115 points so that its focus card (centre 151)
    // lines up with the ancestor half's (centre 36); its own focus card is dropped and its
    // edges start from the ancestor half's focus card.
    expectLayout(result,
                 {
                     {"node-P-g1-2", card(950, 165), 1, false},
                     {"node-F-g0-1", card(650, 165), 0, true},
                     {"desc-G1-g2-3", card(50, 50), -2, false},
                     {"desc-G2-g2-4", card(50, 142), -2, false},
                     {"desc-C1-g1-2", card(350, 96), -1, false},
                     {"desc-C2-g1-5", card(350, 234), -1, false},
                 },
                 {
                     {"node-F-g0-1", "node-P-g1-2", {870, 201}, {950, 201}},
                     {"desc-C1-g1-2", "desc-G1-g2-3", {350, 132}, {270, 86}},
                     {"desc-C1-g1-2", "desc-G2-g2-4", {350, 132}, {270, 178}},
                     // Edge ids stay as the descendant half built them.
                     {"node-F-g0-1", "desc-C1-g1-2", {650, 201}, {570, 132}, "desc-F-g0-1->desc-C1-g1-2"},
                     {"node-F-g0-1", "desc-C2-g1-5", {650, 201}, {570, 270}, "desc-F-g0-1->desc-C2-g1-5"},
                 },
                 {0, 0, 1220, 400});

    // A second layout of the same input is equal field by field, ids included.
    EXPECT_EQ(TreeLayoutEngine::computeLayout(*db, *db->person("F"), TreeViewMode::hourglass, 0), result);
}

// One card with its margins needs 320 x 172, so the minimum of 600 x 400 decides the frame. The
// hourglass must not show the focus twice, and its card comes from the ancestor half, hence
// "node-" in every mode.
TEST(TreeLayoutEngineTests, LonePersonGetsOneCardInTheMinimumBoxInEveryMode)
{
    const DatabasePtr db = LayoutSketch().person("F").build();
    for (TreeViewMode mode : allTreeViewModes) {
        SCOPED_TRACE(toRawValue(mode));
        const TreeLayoutResult result = TreeLayoutEngine::computeLayout(*db, *db->person("F"), mode, 3);
        expectLayout(result, {{"node-F-g0-1", card(50, 50), 0, true}}, {}, {0, 0, 600, 400});
    }
}

TEST(TreeLayoutEngineTests, GenerationLimitBoundsTheDepthAndOutOfRangeMeansOneHundred)
{
    // A line of 150 ancestors: P0 (focus) ← P1 ← … ← P150, fathers only; and the same line
    // downwards for descendants.
    LayoutSketch fixture;
    for (int i = 0; i < 150; ++i) {
        const std::string child = "P" + std::to_string(i);
        const std::string father = "P" + std::to_string(i + 1);
        fixture.family("F" + std::to_string(i), father, std::nullopt, {child});
    }
    const DatabasePtr db = fixture.build();

    // A limit of n gives n + 1 cards, as the focus is generation 0. Limits of 0, below 0 and 999
    // fall back to 100 and so give 101, while 998 is still accepted and shows the whole line of
    // 151 people.
    const struct {
        int limit;
        std::size_t expectedNodes;
    } cases[] = {
        {0, 101}, {-5, 101}, {999, 101}, {100, 101}, {1, 2}, {5, 6}, {998, 151}, {150, 151},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("limit " + std::to_string(c.limit));
        const TreeLayoutResult up =
            TreeLayoutEngine::computeLayout(*db, *db->person("P0"), TreeViewMode::ancestors, c.limit);
        EXPECT_EQ(up.nodes.size(), c.expectedNodes);
        EXPECT_FALSE(up.isTruncated);
        int deepest = 0;
        for (const TreeLayoutNode& node : up.nodes)
            deepest = std::max(deepest, node.generation);
        // With one person per generation, the deepest generation must be one less than the number
        // of cards; a skipped or repeated generation would break this.
        EXPECT_EQ(static_cast<std::size_t>(deepest), c.expectedNodes - 1);

        const TreeLayoutResult down =
            TreeLayoutEngine::computeLayout(*db, *db->person("P150"), TreeViewMode::descendants, c.limit);
        EXPECT_EQ(down.nodes.size(), c.expectedNodes);
    }
}

// A person already on the line from the focus is not placed again. In the grandfather case the
// line runs A, B, C and stops where C's father would be A. The person left out takes no number: in
// the last case A is skipped as their own father, and the mother B still gets 2. Ending a line
// this way does not count as truncation.
TEST(TreeLayoutEngineTests, CyclesInTheDataEndTheLineWithoutTruncation)
{
    const struct {
        const char* name;
        DatabasePtr db;
        const char* focus;
        TreeViewMode mode;
        std::vector<std::string> expectedIds;
    } cases[] = {
        {"own father",
         LayoutSketch().family("X", "A", std::nullopt, {"A"}).build(),
         "A",
         TreeViewMode::ancestors,
         {"node-A-g0-1"}},
        {"own child",
         LayoutSketch().family("X", "A", std::nullopt, {"A"}).build(),
         "A",
         TreeViewMode::descendants,
         {"node-A-g0-1"}},
        {"grandfather is grandson",
         LayoutSketch()
             .family("X", "B", std::nullopt, {"A"})
             .family("Y", "C", std::nullopt, {"B"})
             .family("Z", "A", std::nullopt, {"C"})
             .build(),
         "A",
         TreeViewMode::ancestors,
         {"node-C-g2-3", "node-B-g1-2", "node-A-g0-1"}},
        {"cycle in both halves",
         LayoutSketch().family("X", "A", "B", {"A", "B"}).build(),
         "A",
         TreeViewMode::hourglass,
         {"node-B-g1-2", "node-A-g0-1", "desc-B-g1-2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TreeLayoutResult result = TreeLayoutEngine::computeLayout(*c.db, *c.db->person(c.focus), c.mode, 0);
        std::vector<std::string> ids;
        for (const TreeLayoutNode& node : result.nodes)
            ids.push_back(node.id);
        EXPECT_EQ(ids, c.expectedIds);
        EXPECT_FALSE(result.isTruncated);
    }
}

// Only repeats on the same line are dropped, so G appears once above P and once above Q. The
// running number keeps the two ids distinct: F 1, P 2, G 3, Q 4, G 5.
TEST(TreeLayoutEngineTests, SharedAncestorGetsOneCardPerLine)
{
    // F's parents are siblings, both children of G.
    const DatabasePtr db =
        LayoutSketch().family("FAM1", "P", "Q", {"F"}).family("FAM2", "G", std::nullopt, {"P", "Q"}).build();
    const TreeLayoutResult result = TreeLayoutEngine::computeLayout(*db, *db->person("F"), TreeViewMode::ancestors, 0);

    std::vector<std::string> cardsOfG;
    std::set<std::string> ids;
    for (const TreeLayoutNode& node : result.nodes) {
        ids.insert(node.id);
        if (node.person.handle == "G")
            cardsOfG.push_back(node.id);
    }
    EXPECT_EQ(cardsOfG, (std::vector<std::string>{"node-G-g2-3", "node-G-g2-5"}));
    EXPECT_EQ(ids.size(), result.nodes.size());
    EXPECT_EQ(result.edges.size(), 4u);
}

// With 4000 children the last one starts when 3999 cards stand and is still placed; child 4001
// finds 4000 cards and is left out.
TEST(TreeLayoutEngineTests, NodeCapSetsTruncationOnlyWhenSomeoneIsLeftOut)
{
    // The cap is tested when a placement starts and a card is appended after its relatives,
    // so the focus card may come on top of 4000 children.
    const struct {
        int children;
        bool truncated;
        std::size_t nodes;
    } cases[] = {
        {3999, false, 4000},
        {4000, false, 4001},
        {4001, true, 4001},
        {5000, true, 4001},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.children) + " children");
        std::vector<std::string> children;
        for (int i = 0; i < c.children; ++i)
            children.push_back("C" + std::to_string(i));
        const DatabasePtr db = LayoutSketch().family("FAM", "F", std::nullopt, children).build();

        const TreeLayoutResult down =
            TreeLayoutEngine::computeLayout(*db, *db->person("F"), TreeViewMode::descendants, 0);
        EXPECT_EQ(down.isTruncated, c.truncated);
        EXPECT_EQ(down.nodes.size(), c.nodes);
        EXPECT_TRUE(down.nodes.back().isFocus);

        // F has no ancestors, so the hourglass adds none. The descendant half's focus card is
        // replaced by the ancestor half's, which leaves the count unchanged, and the truncation
        // flag must survive the merge.
        const TreeLayoutResult both =
            TreeLayoutEngine::computeLayout(*db, *db->person("F"), TreeViewMode::hourglass, 0);
        EXPECT_EQ(both.isTruncated, c.truncated);
        EXPECT_EQ(both.nodes.size(), c.nodes);
    }
}

TEST(TreeLayoutEngineTests, DeepTreesOverTheCapExceedItOnlyByTheDepthOfTheOpenLine)
{
    // Full binary trees of 13 generations (8191 people) below and above the focus person.
    constexpr int depth = 12;
    LayoutSketch down;
    LayoutSketch up;
    // Person i is joined to 2i and 2i + 1, as children in one tree and as parents in the other.
    // The last i is 4095, which brings in 8190 and 8191.
    for (int i = 1; i < (1 << depth); ++i) {
        const std::string self = "N" + std::to_string(i);
        const std::string first = "N" + std::to_string(2 * i);
        const std::string second = "N" + std::to_string(2 * i + 1);
        down.family("D" + std::to_string(i), self, std::nullopt, {first, second});
        up.family("U" + std::to_string(i), first, second, {self});
    }
    const DatabasePtr descendantsDb = down.build();
    const DatabasePtr ancestorsDb = up.build();

    // When the cap is reached, up to 12 people between the focus and the current card may be
    // waiting for their own card, and those are still appended: at most 4000 + 12.
    const struct {
        const char* name;
        const DatabasePtr& db;
        TreeViewMode mode;
        std::size_t maximum;
    } cases[] = {
        {"descendants", descendantsDb, TreeViewMode::descendants, 4000 + depth},
        {"ancestors", ancestorsDb, TreeViewMode::ancestors, 4000 + depth},
        {"hourglass", ancestorsDb, TreeViewMode::hourglass, 4000 + depth},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TreeLayoutResult result = TreeLayoutEngine::computeLayout(*c.db, *c.db->person("N1"), c.mode, 0);
        EXPECT_TRUE(result.isTruncated);
        EXPECT_GT(result.nodes.size(), 4000u);
        EXPECT_LE(result.nodes.size(), c.maximum);
        EXPECT_EQ(result.nodes.size(), result.edges.size() + 1);  // still one tree around the focus
    }
}

// Reading a raw value is an exact match: a trailing space or a different case is enough to give no
// mode.
TEST(TreeLayoutEngineTests, ViewModesRoundTripThroughTheirRawValuesOnly)
{
    for (TreeViewMode mode : allTreeViewModes)
        EXPECT_EQ(treeViewModeFromRawValue(toRawValue(mode)), mode);
    EXPECT_STREQ(toRawValue(TreeViewMode::hourglass), "Hourglass (Both)");
    for (const char* text : {"", "Descendants ", "descendants", "Hourglass (both)", "Ancestors", "hourglass"})
        EXPECT_EQ(treeViewModeFromRawValue(text), std::nullopt) << text;
}

}  // namespace
