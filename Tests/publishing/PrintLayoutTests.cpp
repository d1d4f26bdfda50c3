/*
 * Checks the arithmetic that places a family tree on paper, using plain numbers and no printer.
 * For printing, a paper size is turned to its orientation, pageGeometry derives the printable
 * area, tile size and sheet counts, and pagePlacement combines that geometry with the same tree to
 * give the scale and offset of a page, counted from 1. The PDF route skips the geometry and grows
 * a single page around the tree. Stored settings, line widths, texts and file names are checked on
 * their own. Lengths are in points, and y grows downwards.
 */
#include <gtest/gtest.h>

#include <string>

#include "publishing/HTMLExportTexts.hpp"
#include "publishing/PrintLayout.hpp"

using namespace PrintLayout;

namespace {

// Differences such as 595.28 - 40 are rarely exact in binary floating point, so derived lengths
// are compared with this margin, far below anything visible in print.
constexpr double tolerance = 1e-6;

// With the corner at the origin, the offset of a placement is directly the spot where the tree's
// top-left corner lands.
LayoutRect box(double width, double height)
{
    return {0.0, 0.0, width, height};
}

// Leaves monochrome at its default, since the geometry tests do not depend on colour.
PrintOptions options(Paper paper, bool landscape, bool fit, bool header = true)
{
    PrintOptions result;
    result.paper = paper;
    result.landscape = landscape;
    result.fitToPage = fit;
    result.includeHeader = header;
    return result;
}

}  // namespace

TEST(PrintLayoutTest, PaperNamesCompareExactlyAndFallBackToA4)
{
    struct Row {
        const char* name;
        double width;
        double height;
    };
    const Row rows[] = {
        {"A4", 595.28, 841.89},
        {"A3", 841.89, 1190.55},
        {"Letter", 612, 792},
        {"US Letter", 612, 792},
        {"Legal", 612, 1008},
        {"US Legal", 612, 1008},
        // Any other name, letter case included, prints on A4.
        {"a3", 595.28, 841.89},
        {"letter", 595.28, 841.89},
        {"", 595.28, 841.89},
        {"Tabloid", 595.28, 841.89},
    };
    for (const Row& row : rows) {
        const LayoutSize size = paperDimensions(std::string(row.name));
        EXPECT_DOUBLE_EQ(size.width, row.width) << row.name;
        EXPECT_DOUBLE_EQ(size.height, row.height) << row.name;
    }
    // Landscape swaps width and height, and portrait returns the paper as it is. These comparisons
    // are exact, so the sizes must be passed through without any arithmetic.
    EXPECT_EQ(orientedPaper(Paper::a4, true), (LayoutSize{841.89, 595.28}));
    EXPECT_EQ(orientedPaper(Paper::legal, false), (LayoutSize{612, 1008}));
}

TEST(PrintLayoutTest, OnlyTheExactSettingTextsSwitchAnOption)
{
    // The texts stand for paper, orientation, print mode and colour, with the header flag in the
    // middle. Every option here differs from the near-miss case below, so an option that ignored
    // its text would fail in one of the two.
    const PrintOptions stored = PrintOptions::fromSettings("Letter", "Landscape", false, "Fit to Page", "Monochrome");
    EXPECT_EQ(stored.paper, Paper::letter);
    EXPECT_TRUE(stored.landscape);
    EXPECT_FALSE(stored.includeHeader);
    EXPECT_TRUE(stored.fitToPage);
    EXPECT_TRUE(stored.monochrome);

    // Near misses mean portrait, tiling at 100 % and full colour.
    const PrintOptions other = PrintOptions::fromSettings("US Legal", "landscape", true, "fit to page", "Greyscale");
    EXPECT_EQ(other.paper, Paper::legal);
    EXPECT_FALSE(other.landscape);
    EXPECT_FALSE(other.fitToPage);
    EXPECT_FALSE(other.monochrome);
}

TEST(PrintLayoutTest, TilesCoverTheTreeOnEveryPaper)
{
    struct Row {
        const char* why;
        PrintOptions options;
        LayoutRect tree;
        double printableWidth, printableHeight, tileWidth, tileHeight;
        int columns, rows;
    };
    // The printable area is the paper less 40 points each way. A tile is 20 points narrower than
    // that, and 70 points lower with a header or 32 without. The tree gets 40 points of room
    // before dividing and rounding up: 2040 / 535.28 gives 4 columns and 1040 / 731.89 gives 2
    // rows. In the A3 case 1150 / 1130.55 needs a second column, where 1110 alone would fit in
    // one.
    const Row rows[] = {
        {"A4 portrait with header", options(Paper::a4, false, false), box(2000, 1000), 555.28, 801.89, 535.28, 731.89,
         4, 2},
        {"A4 landscape without header: 38 points more height", options(Paper::a4, true, false, false), box(600, 400),
         801.89, 555.28, 781.89, 523.28, 1, 1},
        {"Letter landscape, large tree", options(Paper::letter, true, false), box(3000, 2000), 752, 572, 732, 502, 5,
         5},
        {"Legal portrait, wide and flat tree", options(Paper::legal, false, false), box(1200, 400), 572, 968, 552, 898,
         3, 1},
        {"A3 landscape: the 40 points of room tip the width over one tile", options(Paper::a3, true, false),
         box(1110, 600), 1150.55, 801.89, 1130.55, 731.89, 2, 1},
        {"empty layout: one sheet", options(Paper::a4, false, false), LayoutRect{}, 555.28, 801.89, 535.28, 731.89, 1,
         1},
        {"fitting is always one sheet", options(Paper::a4, false, true), box(9000, 9000), 555.28, 801.89, 535.28,
         731.89, 1, 1},
    };
    for (const Row& row : rows) {
        const PageGeometry g =
            pageGeometry(orientedPaper(row.options.paper, row.options.landscape), row.options, row.tree);
        EXPECT_NEAR(g.printableWidth, row.printableWidth, tolerance) << row.why;
        EXPECT_NEAR(g.printableHeight, row.printableHeight, tolerance) << row.why;
        EXPECT_NEAR(g.tileContentWidth(), row.tileWidth, tolerance) << row.why;
        EXPECT_NEAR(g.tileContentHeight(), row.tileHeight, tolerance) << row.why;
        EXPECT_EQ(g.totalColumns, row.columns) << row.why;
        EXPECT_EQ(g.totalRows, row.rows) << row.why;
        EXPECT_EQ(g.totalPages, row.columns * row.rows) << row.why;
    }
}

TEST(PrintLayoutTest, PrintableAreaNeverShrinksBelowItsMinimum)
{
    // Subtracting 40 from 300 × 200 would leave 260 × 160, so both minimums apply. The tile is cut
    // from the raised area, 400 - 20 = 380 by 300 - 70 = 230, which keeps the divisors of the
    // sheet counts well above zero.
    const PageGeometry g = pageGeometry({300, 200}, options(Paper::a4, false, false), box(1000, 1000));
    EXPECT_DOUBLE_EQ(g.printableWidth, 400);
    EXPECT_DOUBLE_EQ(g.printableHeight, 300);
    EXPECT_EQ(g.totalColumns, 3);  // 1040 / 380
    EXPECT_EQ(g.totalRows, 5);     // 1040 / 230
}

TEST(PrintLayoutTest, TiledSheetsRunRowByRowAndJoinWithoutOverlap)
{
    const LayoutRect tree = box(2000, 1000);
    const PageGeometry g = pageGeometry(orientedPaper(Paper::a4, false), options(Paper::a4, false, false), tree);
    ASSERT_EQ(g.totalPages, 8);
    EXPECT_EQ(sheetPosition(g, 1), (SheetPosition{1, 1}));
    EXPECT_EQ(sheetPosition(g, 2), (SheetPosition{2, 1}));
    // With four columns, page 6 has index 5: 5 % 4 = 1 and 5 / 4 = 1, which counted from 1 is
    // column 2, row 2.
    EXPECT_EQ(sheetPosition(g, 6), (SheetPosition{2, 2}));
    EXPECT_EQ(sheetPosition(g, 8), (SheetPosition{4, 2}));

    const PagePlacement first = pagePlacement(g, tree, 1);
    EXPECT_TRUE(first.clipsToContent);
    EXPECT_DOUBLE_EQ(first.scale, 1.0);
    // The bounding box's top-left corner sits at the content area's top-left corner.
    EXPECT_NEAR(first.offset.x, 10, tolerance);
    EXPECT_NEAR(first.offset.y, 48, tolerance);
    // The sheet to the right starts exactly where the first one's content ends.
    const PagePlacement second = pagePlacement(g, tree, 2);
    EXPECT_NEAR(first.offset.x - second.offset.x, g.tileContentWidth(), tolerance);
    EXPECT_NEAR(second.offset.y, first.offset.y, tolerance);
    // Each column moves the tree left by one tile width and each row moves it up by one tile
    // height. Clipping to the content area hides what belongs to the neighbouring sheets.
    const PagePlacement sixth = pagePlacement(g, tree, 6);
    EXPECT_NEAR(sixth.offset.x, 10 - 535.28, tolerance);
    EXPECT_NEAR(sixth.offset.y, 48 - 731.89, tolerance);
}

TEST(PrintLayoutTest, FittingShrinksAndCentresButNeverEnlarges)
{
    const PrintOptions fit = options(Paper::a4, false, true);
    const PageGeometry portrait = pageGeometry(orientedPaper(Paper::a4, false), fit, box(2000, 1000));
    const PagePlacement shrunk = pagePlacement(portrait, box(2000, 1000), 1);
    EXPECT_FALSE(shrunk.clipsToContent);
    // The tighter direction decides: 535.28 / 2000 = 0.26764 against 731.89 / 1000 = 0.73189.
    EXPECT_NEAR(shrunk.scale, 0.26764, tolerance);
    // Drawn 535.28 × 267.64, centred in the content area.
    EXPECT_NEAR(shrunk.offset.x, 10, tolerance);
    EXPECT_NEAR(shrunk.offset.y, 48 + (731.89 - 267.64) / 2, tolerance);
    // The pen is scaled along with the drawing, so dividing by the scale leaves an edge 0.8 points
    // wide on paper.
    EXPECT_NEAR(printLineWidths(shrunk.scale).edge, 0.8 / 0.26764, tolerance);

    const PrintOptions fitLandscape = options(Paper::a4, true, true);
    const PageGeometry landscape = pageGeometry(orientedPaper(Paper::a4, true), fitLandscape, box(600, 400));
    const PagePlacement small = pagePlacement(landscape, box(600, 400), 1);
    // The content area would allow 781.89 / 600 = 1.30 and 485.28 / 400 = 1.21, but the scale is
    // capped at 1 and the spare room is split evenly on both sides.
    EXPECT_DOUBLE_EQ(small.scale, 1.0);
    EXPECT_NEAR(small.offset.x, 10 + (781.89 - 600) / 2, tolerance);
    EXPECT_NEAR(small.offset.y, 48 + (485.28 - 400) / 2, tolerance);

    // An empty layout counts as 50 × 50 and is not scaled.
    const PagePlacement empty = pagePlacement(landscape, LayoutRect{}, 1);
    EXPECT_DOUBLE_EQ(empty.scale, 1.0);
    EXPECT_NEAR(empty.offset.x, 10 + (781.89 - 50) / 2, tolerance);
}

TEST(PrintLayoutTest, LineWidthsStayReadableWhenShrunk)
{
    EXPECT_EQ(printLineWidths(1.0), (LineWidths{1.5, 1.5, 2.2, 0.9}));
    // Multiplied by the scale of 0.25, these come to 0.8, 0.9, 1.2 and 0.5 points on paper. The
    // full-size edge of 1.5 would shrink to 0.375.
    const LineWidths quarter = printLineWidths(0.25);
    EXPECT_DOUBLE_EQ(quarter.edge, 3.2);
    EXPECT_DOUBLE_EQ(quarter.missingDataBorder, 3.6);
    EXPECT_DOUBLE_EQ(quarter.focusBorder, 4.8);
    EXPECT_DOUBLE_EQ(quarter.cardBorder, 2.0);
    EXPECT_EQ(pdfLineWidths(), (LineWidths{1.8, 1.5, 2.2, 0.9}));
}

TEST(PrintLayoutTest, PDFPageHoldsTheWholeTreeAtFullSize)
{
    struct Row {
        const char* why;
        bool landscape;
        LayoutRect tree;
        double width, height;
        double treeTop;  // from the top of the page
    };
    // The page is the larger of the paper and the tree plus 80 across and 120 down, decided
    // separately for each direction. A 600 point tree therefore widens A4 portrait to 680 while
    // the height stays 841.89. An empty layout is placed as 0 × 0 here, not as the 50 × 50 used
    // when fitting to a sheet.
    const Row rows[] = {
        {"large tree grows the page", true, box(2000, 1000), 2080, 1120, (1120 - 1000) / 2.0 + 20},
        {"smallest layout fits A4 landscape", true, box(600, 400), 841.89, 595.28, (595.28 - 400) / 2.0 + 20},
        {"smallest layout is wider than A4 portrait", false, box(600, 400), 680, 841.89, (841.89 - 400) / 2.0 + 20},
        {"empty layout: exactly the paper", true, LayoutRect{}, 841.89, 595.28, 595.28 / 2.0 + 20},
    };
    for (const Row& row : rows) {
        const PDFPage page = pdfPage(orientedPaper(Paper::a4, row.landscape), row.tree);
        EXPECT_NEAR(page.size.width, row.width, tolerance) << row.why;
        EXPECT_NEAR(page.size.height, row.height, tolerance) << row.why;
        EXPECT_NEAR(page.offset.x, (row.width - row.tree.width) / 2.0, tolerance) << row.why;
        EXPECT_NEAR(page.offset.y, row.treeTop, tolerance) << row.why;
    }
    // Centred in the band from 60 points below the top to 20 above the bottom.
    const PDFPage portrait = pdfPage(orientedPaper(Paper::a4, false), box(600, 400));
    // Both gaps are 180.945 points: the tree starts at 240.945 and ends at 640.945, inside a band
    // from 60 to 821.89. The uneven margins are why the tree sits 20 points below the middle of
    // the page.
    EXPECT_NEAR(portrait.offset.y - 60, (841.89 - 20) - (portrait.offset.y + 400), tolerance);
}

TEST(PrintLayoutTest, HeaderAndFooterTexts)
{
    const PageGeometry tiled =
        pageGeometry(orientedPaper(Paper::a4, false), options(Paper::a4, false, false), box(2000, 1000));
    const PageGeometry single =
        pageGeometry(orientedPaper(Paper::a4, false), options(Paper::a4, false, true), box(2000, 1000));
    const std::string parents = "Parents";
    EXPECT_EQ(generationsText(false, 4), "4 Generations");
    EXPECT_EQ(generationsText(true, 0), "All Generations");
    // The highlighting part appears only when a text is passed, and the sheet part only when there
    // are several pages. The next call has neither, so no stray separator may remain.
    EXPECT_EQ(headerDetailLine("4 Generations", "Descendants", &parents, tiled, 6),
              "4 Generations \u2022 Descendants \u2022 Highlighting: Without Parents \u2022 Sheet (2,2)");
    EXPECT_EQ(headerDetailLine("All Generations", "Hourglass (Both)", nullptr, single, 1),
              "All Generations \u2022 Hourglass (Both)");
    EXPECT_EQ(footerText(6, 8, "Tagline", "Dec 17, 2026"),
              "Page 6 of 8 \u2022 Quillomet \u2022 Tagline \u2022 Dec 17, 2026");
    // A single page carries no page count.
    EXPECT_EQ(footerText(1, 1, "Tagline", "Dec 17, 2026"), "Quillomet \u2022 Tagline \u2022 Dec 17, 2026");
    EXPECT_EQ(printTitle("Berg", "Anna Berg"), "Berg \u2013 Focus: Anna Berg");
    EXPECT_EQ(pdfTitle("Berg", "Anna Berg"), "Berg \u2013 Anna Berg");
    EXPECT_EQ(pdfSubtitle("3 Generations", "Descendants", "Dec 17, 2026"),
              "Interactive Tree (3 Generations \u2022 Descendants) \u2022 Exported on Dec 17, 2026 with Quillomet");
}

TEST(PrintLayoutTest, SuggestedFileNameIsOnePlainName)
{
    struct Row {
        std::string name;
        std::string expected;
    };
    // Spaces, slashes and control characters each become one underscore, while dots stay. The
    // length of 8 is needed because a string built from the bare literal would end at the NUL.
    // U+0085 takes two bytes but gives one underscore, and U+00A9 stays although it begins with
    // the same byte, so the choice must be made per character and not per byte.
    const Row rows[] = {
        {"Anna Maria Berg", "FamilyTree_Anna_Maria_Berg.pdf"},
        {"AC/DC", "FamilyTree_AC_DC.pdf"},
        {"../../etc/passwd", "FamilyTree_.._.._etc_passwd.pdf"},
        {std::string("Nul\0Byte", 8), "FamilyTree_Nul_Byte.pdf"},
        {"Tab\tNew\nLine\x7f", "FamilyTree_Tab_New_Line_.pdf"},
        // A C1 control (U+0085) goes; letters and signs outside ASCII stay.
        {"J\xC2\x85rgen", "FamilyTree_J_rgen.pdf"},
        {"J\xC3\xBCrgen \xC2\xA9", "FamilyTree_J\xC3\xBCrgen_\xC2\xA9.pdf"},
    };
    for (const Row& row : rows) {
        // The last four characters of the expected name are ".pdf", so one table serves both
        // exports and they cannot drift apart unnoticed.
        EXPECT_EQ(suggestedPDFFileName(row.name), row.expected);
        // The website export proposes the same name for its page.
        const std::string page = row.expected.substr(0, row.expected.size() - 4) + ".html";
        EXPECT_EQ(HTMLExportTexts::suggestedFileName(row.name), page);
    }
}
