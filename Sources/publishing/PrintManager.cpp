/*
 * Draws a captured tree to a printer or into a PDF. printTree captures a TreePicture, lets
 * preparePrinter set up the printer and fix the PageGeometry, shows the dialog and paints with
 * that same geometry, so other paper picked in the dialog does not change the tiling. exportPDF
 * also captures before its dialog, then passes the picture through writePDF to renderPDF, which
 * builds the document in memory before the file is touched. A missing picture or a cancelled
 * dialog ends either command quietly.
 */
#include "publishing/PrintManager.hpp"

#include <algorithm>

#include <QApplication>
#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>

#include "app/DocumentWindows.hpp"
#include "app/ModalPrompter.hpp"
#include "publishing/FileSaving.hpp"
#include "publishing/TreePagePainter.hpp"
#include "state/QuillometSettings.hpp"
#include "state/QuillometViewModel.hpp"

namespace {

using namespace PrintLayout;

QPageSize::PageSizeId pageSizeId(Paper paper)
{
    switch (paper) {
    case Paper::a3:
        return QPageSize::A3;
    case Paper::letter:
        return QPageSize::Letter;
    case Paper::legal:
        return QPageSize::Legal;
    case Paper::a4:
        break;
    }
    return QPageSize::A4;
}

// Lets the painter draw in points on a device of any resolution.
void drawInPoints(QPainter& painter, int resolution)
{
    // At 1200 dots per inch the factor is 1200 / 72 = 16.67 device dots for each point drawn.
    const double factor = resolution / 72.0;
    painter.scale(factor, factor);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
}

QWidget* dialogParent(const QuillometViewModel& viewModel)
{
    if (QWidget* window = DocumentWindows::windowFor(&viewModel))
        return window;
    return QApplication::activeWindow();
}

}  // namespace

namespace PrintManager {

PageGeometry preparePrinter(QPrinter& printer, const TreePicture& picture)
{
    const Paper paper = picture.options.paper;
    printer.setPageLayout(QPageLayout(QPageSize(pageSizeId(paper)),
                                      picture.options.landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                                      QMarginsF(pageMargin, pageMargin, pageMargin, pageMargin), QPageLayout::Point));
    printer.setDocName(picture.treeTitle);
    // The sizes come from PrintLayout's paper table, not back from the printer, so the sheet count
    // does not depend on what the driver made of the page layout.
    return pageGeometry(orientedPaper(paper, picture.options.landscape), picture.options, picture.layout.boundingBox);
}

int printPages(QPrinter& printer, const TreePicture& picture, const PageGeometry& geometry)
{
    int first = 1;
    int last = geometry.totalPages;
    // A missing last page means up to the end, and the end is cut to the sheets there are: of 4
    // sheets, 3 to 9 prints 3 and 4, while 6 to 8 leaves first above last. That case returns
    // before a painter exists, because a painter on the printer starts the print job.
    if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0) {
        first = std::max(printer.fromPage(), 1);
        last = std::min(printer.toPage() > 0 ? printer.toPage() : last, geometry.totalPages);
    }
    if (first > last)
        return 0;
    QPainter painter(&printer);
    if (!painter.isActive())
        return 0;
    drawInPoints(painter, printer.resolution());
    // The sheet is centred in the paper's printable area, as a dialog's other paper may leave
    // room around it.
    const QRectF printable = printer.pageLayout().paintRect(QPageLayout::Point);
    // Landscape A4 sheets on landscape A3 with the same margins move right by (1150.55 - 801.89) /
    // 2 = 174.33 points. On smaller paper the shift is 0 instead of negative, so the sheet keeps
    // its top-left corner.
    const QPointF centring(std::max(0.0, (printable.width() - geometry.printableWidth) / 2.0),
                           std::max(0.0, (printable.height() - geometry.printableHeight) / 2.0));
    int painted = 0;
    for (int page = first; page <= last; ++page) {
        // Starting the painter has already opened the first page. Calling newPage for it as well
        // would put a blank page in front.
        if (page > first && !printer.newPage())
            break;
        // Saved and restored around each sheet, or the centring shifts would add up from page to
        // page.
        painter.save();
        painter.translate(centring);
        TreePagePainter::drawPrintPage(painter, picture, geometry, page);
        painter.restore();
        ++painted;
    }
    painter.end();
    return painted;
}

QByteArray renderPDF(const TreePicture& picture)
{
    const PDFPage page =
        pdfPage(orientedPaper(picture.options.paper, picture.options.landscape), picture.layout.boundingBox);
    QByteArray data;
    QBuffer buffer(&data);
    if (!buffer.open(QIODevice::WriteOnly))
        return {};
    {
        // At the end of this block the painter is destroyed first and the writer after it, which
        // completes the PDF in `data`. Returning the bytes from inside the block could give an
        // unfinished document.
        QPdfWriter writer(&buffer);
        // The size already has its orientation, so the layout stays Portrait. ExactMatch keeps a
        // standard paper of nearly the same size from being taken instead.
        writer.setPageLayout(QPageLayout(
            QPageSize(QSizeF(page.size.width, page.size.height), QPageSize::Point, QString(), QPageSize::ExactMatch),
            QPageLayout::Portrait, QMarginsF()));
        QPainter painter(&writer);
        if (!painter.isActive())
            return {};
        drawInPoints(painter, writer.resolution());
        TreePagePainter::drawPDFPage(painter, picture, page);
    }
    return data;
}

std::optional<QString> writePDF(const QString& path, const TreePicture& picture)
{
    const QByteArray data = renderPDF(picture);
    if (data.isEmpty())
        return QStringLiteral("The PDF could not be drawn.");
    // The view carries an explicit length because PDF data can contain zero bytes, and it borrows
    // from `data`, which lives until the call has returned.
    return FileSaving::writeWhole(path, std::string_view(data.constData(), static_cast<std::size_t>(data.size())));
}

void printTree(QuillometViewModel& viewModel, const QuillometSettings& settings)
{
    const std::optional<TreePicture> picture = TreePicture::capture(viewModel, settings);
    if (!picture)
        return;
    QPrinter printer(QPrinter::HighResolution);
    const PageGeometry geometry = preparePrinter(printer, *picture);
    if (!ModalPrompter::current().confirmPrint(dialogParent(viewModel), printer, geometry.totalPages))
        return;
    printPages(printer, *picture, geometry);
}

void printTree(QuillometViewModel& viewModel)
{
    printTree(viewModel, QuillometSettings::shared());
}

void exportPDF(QuillometViewModel& viewModel, const QuillometSettings& settings)
{
    const std::optional<TreePicture> picture = TreePicture::capture(viewModel, settings);
    if (!picture)
        return;
    SaveChoice choice;
    choice.title = QString::fromLatin1(pdfDialogTitle);
    choice.prompt = QString::fromLatin1(pdfDialogPrompt);
    choice.suggestedName = QString::fromStdString(suggestedPDFFileName(picture->focusName.toStdString()));
    choice.nameFilters = {QStringLiteral("PDF documents (*.pdf)")};
    choice.defaultSuffix = QStringLiteral("pdf");
    const std::optional<QString> path = ModalPrompter::current().chooseSaveFile(dialogParent(viewModel), choice);
    if (!path)
        return;
    if (const std::optional<QString> failure = writePDF(*path, *picture))
        viewModel.setErrorMessage(QString::fromLatin1(pdfSaveFailedPrefix) + *failure);
}

void exportPDF(QuillometViewModel& viewModel)
{
    exportPDF(viewModel, QuillometSettings::shared());
}

}  // namespace PrintManager
