#pragma once
// Draws the current tree onto paper: the printed sheets (header, footer and the sheet's piece
// of the tree, fitted or tiled) and the one-page PDF. Printing and the PDF share one drawing of
// edges and cards; they differ only in line widths and in how texts are anchored. The painter
// is expected to work in points (1/72 inch) with the origin at the sheet's top-left corner.
#include <optional>
#include <vector>

#include <QString>

#include "publishing/PrintLayout.hpp"
#include "state/TreeLayout.hpp"

class QPainter;
class QuillometSettings;
class QuillometViewModel;

// Everything a print run or a PDF export draws, taken from a window and the settings at the
// moment it starts; later changes to the window do not reach it.
struct TreePicture {
    TreeLayoutResult layout;
    // Per node of the layout, in its order: whether the person is marked for missing data.
    std::vector<bool> markedMissing;
    QString treeTitle;
    QString focusName;
    QString generations;
    QString viewMode;
    // The active missing-data marking's label; none without a marking.
    std::optional<QString> missingDataLabel;
    PrintLayout::PrintOptions options;
    // Today as the user's locale writes a date in its medium style.
    QString date;

    // None when the window shows no tree or has no focus person.
    static std::optional<TreePicture> capture(const QuillometViewModel& viewModel, const QuillometSettings& settings);
};

namespace TreePagePainter {

// One printed sheet (page counted from 1) of `geometry`.
void drawPrintPage(QPainter& painter, const TreePicture& picture, const PrintLayout::PageGeometry& geometry, int page);

// The whole PDF page.
void drawPDFPage(QPainter& painter, const TreePicture& picture, const PrintLayout::PDFPage& page);

// Today's date in the medium style of the user's locale, without the time.
QString mediumDate();

}  // namespace TreePagePainter
