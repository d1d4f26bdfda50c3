/*
 * Turns paper, print options and the tree's bounding box into sheet counts, placements, line
 * widths and texts. A print run goes from orientedPaper to pageGeometry, and the PageGeometry is
 * then passed with a page number to pagePlacement and headerDetailLine. Both find the sheet
 * through sheetPosition, so the drawn piece and the printed sheet number agree. A PDF takes the
 * shorter path from orientedPaper to pdfPage and uses no PageGeometry. No state is kept between
 * calls.
 */
#include "publishing/PrintLayout.hpp"

#include <algorithm>
#include <cmath>

#include "publishing/ExportFileName.hpp"

namespace PrintLayout {

namespace {

constexpr const char* bullet = " \u2022 ";
constexpr const char* enDash = " \u2013 ";

// Sheets needed to cover `extent` (with 40 points of room, at least 100) in tiles of `tile`.
int tilesNeeded(double extent, double tile)
{
    // The 40 points are added before dividing: on tiles of 781.89, an extent of 1500 gives 1540 /
    // 781.89 = 1.97, so 2 tiles, while 1550 gives 2.03 and takes a third.
    const double needed = std::max(extent + 40.0, 100.0);
    // A tile can only be this small on a paper smaller than the printable minimum allows.
    if (!(tile > 0.0))
        return 1;
    return std::max(1, static_cast<int>(std::ceil(needed / tile)));
}

}  // namespace

Paper paperNamed(std::string_view name)
{
    if (name == "A3")
        return Paper::a3;
    if (name == "Letter" || name == "US Letter")
        return Paper::letter;
    if (name == "Legal" || name == "US Legal")
        return Paper::legal;
    return Paper::a4;
}

LayoutSize paperDimensions(Paper paper)
{
    switch (paper) {
    case Paper::a3:
        return {841.89, 1190.55};
    case Paper::letter:
        return {612.0, 792.0};
    case Paper::legal:
        return {612.0, 1008.0};
    case Paper::a4:
        break;
    }
    return {595.28, 841.89};
}

PrintOptions PrintOptions::fromSettings(std::string_view paperSize, std::string_view orientation, bool includeHeader,
                                        std::string_view scaleMode, std::string_view colorMode)
{
    // An unknown text does not fall back to the member defaults: an unknown orientation gives
    // portrait and an unknown scale mode tiles, though a default PrintOptions is landscape and
    // fitted.
    PrintOptions options;
    options.paper = paperNamed(paperSize);
    options.landscape = orientation == "Landscape";
    options.includeHeader = includeHeader;
    options.fitToPage = scaleMode == "Fit to Page";
    options.monochrome = colorMode == "Monochrome";
    return options;
}

LayoutSize orientedPaper(Paper paper, bool landscape)
{
    const LayoutSize size = paperDimensions(paper);
    const double shorter = std::min(size.width, size.height);
    const double longer = std::max(size.width, size.height);
    return landscape ? LayoutSize{longer, shorter} : LayoutSize{shorter, longer};
}

PageGeometry pageGeometry(LayoutSize orientedPaperSize, const PrintOptions& options, const LayoutRect& boundingBox)
{
    PageGeometry geometry;
    // The floors keep the tiles positive: with a header the content area is at least 380 by 300 -
    // 48 - 22 = 230 points. Landscape A4 gives 801.89 by 555.28 printable and, with a header,
    // tiles of 781.89 by 485.28.
    geometry.printableWidth = std::max(orientedPaperSize.width - 2.0 * pageMargin, 400.0);
    geometry.printableHeight = std::max(orientedPaperSize.height - 2.0 * pageMargin, 300.0);
    geometry.isFitToPage = options.fitToPage;
    geometry.headerHeight = options.includeHeader ? headerHeightWithHeader : headerHeightWithoutHeader;
    // The header height must be set by now, as tileContentHeight subtracts it. When fitting, both
    // counts keep their default 1, which makes one page.
    if (!geometry.isFitToPage) {
        geometry.totalColumns = tilesNeeded(boundingBox.width, geometry.tileContentWidth());
        geometry.totalRows = tilesNeeded(boundingBox.height, geometry.tileContentHeight());
    }
    geometry.totalPages = geometry.totalColumns * geometry.totalRows;
    return geometry;
}

SheetPosition sheetPosition(const PageGeometry& geometry, int page)
{
    const int columns = std::max(geometry.totalColumns, 1);
    // A page below 1 is read as page 1. With 3 columns, page 5 has index 4: column 4 % 3 + 1 = 2
    // and row 4 / 3 + 1 = 2.
    const int index = std::max(page, 1) - 1;
    return {index % columns + 1, index / columns + 1};
}

PagePlacement pagePlacement(const PageGeometry& geometry, const LayoutRect& boundingBox, int page)
{
    const LayoutRect content = geometry.contentArea();
    PagePlacement placement;
    if (geometry.isFitToPage) {
        const double width = std::max(boundingBox.width, 50.0);
        const double height = std::max(boundingBox.height, 50.0);
        const double scale = std::min({content.height / height, content.width / width, 1.0});
        placement.scale = scale;
        // The box's origin is scaled too, because the offset is added after scaling. A box of 1000
        // by 970.56 at the origin, in a content area of 781.89 by 485.28, gets scale 0.5 and the x
        // offset 10 + (781.89 - 500) / 2 = 150.945.
        placement.offset = {content.minX() + (content.width - width * scale) / 2.0 - boundingBox.minX() * scale,
                            content.minY() + (content.height - height * scale) / 2.0 - boundingBox.minY() * scale};
        return placement;
    }
    const SheetPosition sheet = sheetPosition(geometry, page);
    placement.clipsToContent = true;
    // Each further column moves the tree left by one content width: on tiles of 781.89, column 2
    // puts the layout point minX + 781.89 at the content's left edge, exactly where column 1
    // stopped.
    placement.offset = {content.minX() - content.width * (sheet.column - 1) - boundingBox.minX(),
                        content.minY() - content.height * (sheet.row - 1) - boundingBox.minY()};
    return placement;
}

LineWidths printLineWidths(double scale)
{
    // The widths shrink with the tree, so dividing by the scale holds them on paper: at 0.25 an
    // edge is 0.8 / 0.25 = 3.2 layout points, or 0.8 printed. At scale 1 the minimum of 1.5 wins.
    const double s = scale > 0.0 ? scale : 1.0;
    return {std::max(0.8 / s, 1.5), std::max(0.9 / s, 1.5), std::max(1.2 / s, 2.2), std::max(0.5 / s, 0.9)};
}

LineWidths pdfLineWidths()
{
    return {1.8, 1.5, 2.2, 0.9};
}

PDFPage pdfPage(LayoutSize orientedPaperSize, const LayoutRect& boundingBox)
{
    PDFPage page;
    // A tree of 1000 by 500 on landscape A4 gives a page of 1080 by 620. Its left edge lands at 80
    // / 2 = 40 and its top at (620 - 80 - 500) / 2 + 60 = 80.
    page.size = {std::max(orientedPaperSize.width, boundingBox.width + 80.0),
                 std::max(orientedPaperSize.height, boundingBox.height + 120.0)};
    page.offset = {(page.size.width - boundingBox.width) / 2.0 - boundingBox.minX(),
                   (page.size.height - 80.0 - boundingBox.height) / 2.0 + 60.0 - boundingBox.minY()};
    return page;
}

std::string generationsText(bool isAllGenerations, int maxGenerations)
{
    if (isAllGenerations)
        return "All Generations";
    return std::to_string(maxGenerations) + " Generations";
}

std::string headerDetailLine(const std::string& generations, const std::string& viewMode,
                             const std::string* missingDataLabel, const PageGeometry& geometry, int page)
{
    std::string line = generations + bullet + viewMode;
    if (missingDataLabel)
        line += bullet + std::string("Highlighting: Without ") + *missingDataLabel;
    if (!geometry.isFitToPage && geometry.totalPages > 1) {
        const SheetPosition sheet = sheetPosition(geometry, page);
        line += bullet + std::string("Sheet (") + std::to_string(sheet.column) + "," + std::to_string(sheet.row) + ")";
    }
    return line;
}

std::string printTitle(const std::string& treeTitle, const std::string& focusName)
{
    return treeTitle + enDash + "Focus: " + focusName;
}

std::string pdfTitle(const std::string& treeTitle, const std::string& focusName)
{
    return treeTitle + enDash + focusName;
}

std::string pdfSubtitle(const std::string& generations, const std::string& viewMode, const std::string& date)
{
    return "Interactive Tree (" + generations + bullet + viewMode + ")" + bullet + "Exported on " + date +
           " with Quillomet";
}

std::string footerText(int page, int totalPages, const std::string& tagline, const std::string& date)
{
    std::string text;
    if (totalPages >= 2)
        text = "Page " + std::to_string(page) + " of " + std::to_string(totalPages) + bullet;
    return text + "Quillomet" + bullet + tagline + bullet + date;
}

std::string suggestedPDFFileName(const std::string& fullName)
{
    return ExportFileName::suggested(fullName, ".pdf");
}

}  // namespace PrintLayout
