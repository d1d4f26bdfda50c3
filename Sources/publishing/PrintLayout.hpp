#pragma once
// The arithmetic of printed and exported trees: paper sizes, the sheets a tree is tiled over
// or the one sheet it is fitted to, where the tree lands on each sheet, the size of the
// one-page PDF, the line widths that stay readable when a tree is shrunk, and the texts of
// headers, footers and the suggested file name. Plain values and pure functions, all in points
// (1/72 inch) with y growing downwards, as in the layout.
#include <string>
#include <string_view>

#include "state/TreeLayout.hpp"

namespace PrintLayout {

enum class Paper { a4, a3, letter, legal };

// "A3", "Letter" or "US Letter", "Legal" or "US Legal", compared exactly; any other name is A4.
Paper paperNamed(std::string_view name);
// The portrait size of a paper.
LayoutSize paperDimensions(Paper paper);
inline LayoutSize paperDimensions(std::string_view name)
{
    return paperDimensions(paperNamed(name));
}

// The print settings as stored texts are read: only the exact texts count.
struct PrintOptions {
    Paper paper = Paper::a4;
    bool landscape = true;  // orientation "Landscape"
    bool includeHeader = true;
    bool fitToPage = true;    // scale mode "Fit to Page"; anything else tiles at 100 %
    bool monochrome = false;  // colour mode "Monochrome"

    static PrintOptions fromSettings(std::string_view paperSize, std::string_view orientation, bool includeHeader,
                                     std::string_view scaleMode, std::string_view colorMode);
};

// The paper in its orientation: landscape puts the longer side across.
LayoutSize orientedPaper(Paper paper, bool landscape);

inline constexpr double pageMargin = 20.0;
inline constexpr double headerHeightWithHeader = 48.0;
inline constexpr double headerHeightWithoutHeader = 10.0;

// The sheets of one print run, fixed when it starts.
struct PageGeometry {
    double printableWidth = 0.0;   // paper width less the side margins, at least 400
    double printableHeight = 0.0;  // paper height less the top and bottom margins, at least 300
    bool isFitToPage = true;
    double headerHeight = headerHeightWithHeader;
    int totalColumns = 1;
    int totalRows = 1;
    int totalPages = 1;

    double tileContentWidth() const { return printableWidth - 20.0; }
    double tileContentHeight() const { return printableHeight - headerHeight - 22.0; }
    // Where the tree shows on every sheet, in sheet coordinates.
    LayoutRect contentArea() const { return {10.0, headerHeight, tileContentWidth(), tileContentHeight()}; }
};

PageGeometry pageGeometry(LayoutSize orientedPaperSize, const PrintOptions& options, const LayoutRect& boundingBox);

// The sheet a page number (from 1) shows: column and row, both from 1; pages run row by row.
struct SheetPosition {
    int column = 1;
    int row = 1;

    bool operator==(const SheetPosition&) const = default;
};
SheetPosition sheetPosition(const PageGeometry& geometry, int page);

// How layout coordinates map onto a sheet: scaled by `scale`, then moved by the offset; when
// tiling, drawing is clipped to the content area.
struct PagePlacement {
    double scale = 1.0;
    LayoutPoint offset;
    bool clipsToContent = false;
};
// Fitting shrinks the tree (never enlarges it) and centres it in the content area; tiling
// shows the page's piece of the tree at 100 %, the first sheet starting at the bounding
// box's top-left corner.
PagePlacement pagePlacement(const PageGeometry& geometry, const LayoutRect& boundingBox, int page);

// Line widths of the tree drawing, in layout points.
struct LineWidths {
    double edge = 1.5;
    double missingDataBorder = 1.5;
    double focusBorder = 2.2;
    double cardBorder = 0.9;

    bool operator==(const LineWidths&) const = default;
};
// On paper: each width divided by the scale but never thinner than its minimum.
LineWidths printLineWidths(double scale);
// The PDF is never scaled: fixed widths.
LineWidths pdfLineWidths();

// The one-page PDF: at least the paper, larger when the tree needs it; the tree centred across
// and within the band from 60 points below the top to 20 above the bottom, at 100 %.
struct PDFPage {
    LayoutSize size;
    LayoutPoint offset;  // added to layout coordinates (y downwards)
};
PDFPage pdfPage(LayoutSize orientedPaperSize, const LayoutRect& boundingBox);

// --- Texts ----------------------------------------------------------------------------------

// "All Generations", or the depth and " Generations".
std::string generationsText(bool isAllGenerations, int maxGenerations);
// The header's detail line: generations, view mode, the marking when one is active, and the
// sheet when a tiled print has more than one; joined by " • ".
std::string headerDetailLine(const std::string& generations, const std::string& viewMode,
                             const std::string* missingDataLabel, const PageGeometry& geometry, int page);
// The print title: "<tree title> – Focus: <full name>".
std::string printTitle(const std::string& treeTitle, const std::string& focusName);
// The PDF title: "<tree title> – <full name>".
std::string pdfTitle(const std::string& treeTitle, const std::string& focusName);
// "Interactive Tree (<generations> • <view mode>) • Exported on <date> with Quillomet".
std::string pdfSubtitle(const std::string& generations, const std::string& viewMode, const std::string& date);
// "[Page n of m • ]Quillomet • <tagline> • <date>"; the page prefix only with two pages or more.
std::string footerText(int page, int totalPages, const std::string& tagline, const std::string& date);
// "FamilyTree_" + the name + ".pdf", with every blank, "/" and control character (NUL
// included) replaced by "_", so the suggestion is always one plain file name.
std::string suggestedPDFFileName(const std::string& fullName);

}  // namespace PrintLayout
