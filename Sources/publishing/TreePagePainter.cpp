/*
 * Draws the tree for paper, as one sheet of a print job or as the PDF page. TreePicture::capture
 * gathers what is needed from the view model and the settings, and the drawing functions then read
 * only that picture. Both page functions paint the sheet white, write their header in page
 * coordinates, and then move the painter into layout coordinates for drawTree. They share the
 * drawing of edges and cards but differ in line widths and text anchoring, and only the print page
 * scales, clips and skips what lies off the sheet.
 */
#include "publishing/TreePagePainter.hpp"

#include <algorithm>

#include <QDateTime>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPalette>

#include "analysis/AnalysisPanelStyle.hpp"
#include "app/AppTexts.hpp"
#include "canvas/CanvasGeometry.hpp"
#include "canvas/CanvasStyle.hpp"
#include "state/QtText.hpp"
#include "state/QuillometSettings.hpp"
#include "state/QuillometViewModel.hpp"

namespace {

using PrintLayout::LineWidths;

// Paper is white whatever the screen's palette: the canvas's named colours in their light forms.
const QPalette& paperPalette()
{
    static const QPalette palette = [] {
        QPalette p;
        p.setColor(QPalette::Window, Qt::white);
        p.setColor(QPalette::WindowText, Qt::black);
        return p;
    }();
    return palette;
}

// Resolves the colour against the paper palette and not the application's, so a dark screen theme
// does not reach the page.
QColor named(CanvasColor color, double opacity = 1.0)
{
    return CanvasStyle::color(color, opacity, paperPalette());
}

// A grey from 0 (black) to 1 (white): level 1/3 gives 85 of 255 in each channel.
QColor white(double level, double alpha = 1.0)
{
    return QColor::fromRgbF(static_cast<float>(level), static_cast<float>(level), static_cast<float>(level),
                            static_cast<float>(alpha));
}

const QColor darkGray = white(1.0 / 3.0);
const QColor gray = white(0.5);

// Where a line of text is put: by the top-left corner of its line (printing) or by the
// lower-left corner (the PDF page).
enum class Anchor { top, bottom };

// A font with its metrics, made once per page: thousands of cards measure their texts with it.
struct PaperFont {
    PaperFont(int size, QFont::Weight weight = QFont::Normal)
        : font(CanvasStyle::systemFont(size, weight)), metrics(font)
    {}
    // Must stay declared before the metrics: members are initialised in declaration order, and the
    // metrics are built from this font.
    QFont font;
    QFontMetricsF metrics;
};

struct TextRun {
    QString text;
    // Not owned: the font has to live until the run is drawn.
    const PaperFont* font;
    QColor color;
};

// Draws runs one after another on one shared baseline at `x`, anchored at `y`.
void drawLine(QPainter& painter, const std::vector<TextRun>& runs, double x, double y, Anchor anchor)
{
    // The tallest ascent and deepest descent of all runs set one baseline, so a small badge sits
    // level with the larger name. Anchored at top with y 8 and ascents 10 and 8, the baseline is
    // 18; anchored at bottom with y 22 and descent 3, it is 19.
    double ascent = 0.0;
    double descent = 0.0;
    for (const TextRun& run : runs) {
        ascent = std::max(ascent, run.font->metrics.ascent());
        descent = std::max(descent, run.font->metrics.descent());
    }
    const double baseline = anchor == Anchor::top ? y + ascent : y - descent;
    double left = x;
    for (const TextRun& run : runs) {
        painter.setFont(run.font->font);
        painter.setPen(run.color);
        painter.drawText(QPointF(left, baseline), run.text);
        // The advance counts trailing spaces, which is how the space after the first name
        // separates it from the surname.
        left += run.font->metrics.horizontalAdvance(run.text);
    }
}

void drawText(QPainter& painter, const QString& text, const PaperFont& font, const QColor& color, double x, double y,
              Anchor anchor)
{
    drawLine(painter, {{text, &font, color}}, x, y, anchor);
}

// In monochrome every card gets the same grey bar, whatever the gender. Unknown, like a value
// outside the enum, ends at the grey after the switch.
QColor genderBarColor(Gender gender, bool monochrome)
{
    if (monochrome)
        return white(0.35, 0.9);
    switch (gender) {
    case Gender::male:
        return named(CanvasColor::blue, 0.85);
    case Gender::female:
        return named(CanvasColor::pink, 0.85);
    case Gender::unknown:
        break;
    }
    return named(CanvasColor::gray, 0.85);
}

// Where a card's three text lines are anchored, from the card's top edge.
struct CardTextRows {
    Anchor anchor;
    double name;
    double lifeSpan;
    double birthPlace;
};
// The offsets mean different edges of the line. On a card whose top is at 100, the printed name
// line begins at 108, while the PDF name line ends at 122.
constexpr CardTextRows printedRows{Anchor::top, 8.0, 28.0, 44.0};
constexpr CardTextRows pdfRows{Anchor::bottom, 22.0, 40.0, 56.0};

struct CardFonts {
    PaperFont firstName{11};
    PaperFont surname{11, QFont::Bold};
    PaperFont badge{9};
    PaperFont lifeSpan{9};
    PaperFont birthPlace{8};
};

// Draws one card in layout coordinates: background and border, gender bar, then the text lines.
// The missing-data mark takes precedence over the focus for background and border, but a card that
// is both still gets both symbols after its name.
void drawCard(QPainter& painter, const TreeLayoutNode& node, bool marked, bool monochrome, const LineWidths& widths,
              const CardTextRows& rows, const CardFonts& fonts)
{
    const QRectF card(node.rect.x, node.rect.y, node.rect.width, node.rect.height);
    QPainterPath outline;
    outline.addRoundedRect(card, 8.0, 8.0);
    QPen border;
    if (marked) {
        painter.fillPath(outline, QColor::fromRgbF(1.0f, 0.95f, 0.95f));
        border = QPen(named(CanvasColor::red), widths.missingDataBorder);
    } else {
        painter.fillPath(outline, white(0.98));
        if (node.isFocus)
            border = QPen(monochrome ? QColor(Qt::black) : named(CanvasColor::blue), widths.focusBorder);
        else
            border = QPen(white(0.82), widths.cardBorder);
    }
    painter.strokePath(outline, border);

    QPainterPath bar;
    // The bar lies 4 to 8 units inside the left edge and stops 6 short of top and bottom, so a
    // card 70 high has a bar 58 high. The texts start at 14, clear of it.
    bar.addRoundedRect(QRectF(card.left() + 4.0, card.top() + 6.0, 4.0, card.height() - 12.0), 2.0, 2.0);
    painter.fillPath(bar, genderBarColor(node.person.gender, monochrome));

    const GrampsPerson& person = node.person;
    const double x = card.left() + 14.0;
    // Name parts and symbols are runs of one line, so each symbol follows directly after the name
    // however long that is.
    std::vector<TextRun> name{{qtext(person.firstName) + QLatin1Char(' '), &fonts.firstName, Qt::black},
                              {qtext(person.surname), &fonts.surname, Qt::black}};
    if (node.isFocus)
        name.push_back(
            {QStringLiteral(" \u2605"), &fonts.badge, monochrome ? QColor(Qt::black) : named(CanvasColor::blue)});
    if (marked)
        name.push_back({QStringLiteral(" \u26A0"), &fonts.badge, named(CanvasColor::red)});
    drawLine(painter, name, x, card.top() + rows.name, rows.anchor);
    drawText(painter, qtext(person.lifeSpanSummary()), fonts.lifeSpan, darkGray, x, card.top() + rows.lifeSpan,
             rows.anchor);
    // An absent and an empty place are treated alike; otherwise the card would show a bare "()".
    if (person.birthPlace && !person.birthPlace->empty()) {
        drawText(painter, QLatin1Char('(') + qtext(*person.birthPlace) + QLatin1Char(')'), fonts.birthPlace, gray, x,
                 card.top() + rows.birthPlace, rows.anchor);
    }
}

// How far past the part of the tree a sheet shows something may still reach onto it: a card's
// texts can run beyond its right edge.
constexpr double cullingMargin = 300.0;

// Widens the rectangle on all four sides: 500 by 700 at (0, 0), grown by 300, becomes 1100 by 1300
// at (-300, -300).
LayoutRect grown(const LayoutRect& rect, double by)
{
    return {rect.x - by, rect.y - by, rect.width + 2.0 * by, rect.height + 2.0 * by};
}

// Edges first, then every card, in layout coordinates through the painter's transform. With
// `shown`, what lies far outside that part of the layout is skipped: it would be clipped away.
void drawTree(QPainter& painter, const TreePicture& picture, const LineWidths& widths, const CardTextRows& rows,
              const std::optional<LayoutRect>& shown = std::nullopt)
{
    // Without a shown part the area stays empty and the skipping tests below let everything
    // through.
    const std::optional<LayoutRect> area =
        shown ? std::optional<LayoutRect>(grown(*shown, cullingMargin)) : std::nullopt;
    const bool monochrome = picture.options.monochrome;
    const QColor edgeColor = monochrome ? white(0.25, 0.8) : named(CanvasColor::blue, 0.65);
    painter.setBrush(Qt::NoBrush);
    const QPen edgePen(edgeColor, widths.edge);
    for (const TreeLayoutEdge& edge : picture.layout.edges) {
        // The test uses the bounds of the whole edge, not its end points, so an edge that crosses
        // the sheet with both ends outside is still drawn.
        if (area && !CanvasGeometry::intersects(CanvasGeometry::edgeBounds(edge.start, edge.end), *area))
            continue;
        const CanvasGeometry::EdgeControls controls = CanvasGeometry::edgeControls(edge.start, edge.end);
        QPainterPath curve(QPointF(edge.start.x, edge.start.y));
        curve.cubicTo(QPointF(controls.first.x, controls.first.y), QPointF(controls.second.x, controls.second.y),
                      QPointF(edge.end.x, edge.end.y));
        painter.strokePath(curve, edgePen);
        QPainterPath dot;
        // A dot 5 units across, centred on the start of the edge.
        dot.addEllipse(QRectF(edge.start.x - 2.5, edge.start.y - 2.5, 5.0, 5.0));
        painter.fillPath(dot, edgeColor);
    }
    // Built once per call and handed to every card, which avoids making fonts and metrics anew for
    // each one.
    const CardFonts fonts;
    const std::vector<TreeLayoutNode>& nodes = picture.layout.nodes;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (area && !CanvasGeometry::intersects(nodes[i].rect, *area))
            continue;
        // The marks run parallel to the nodes, matched by index. A list shorter than the nodes
        // leaves the remaining cards unmarked.
        const bool marked = i < picture.markedMissing.size() && picture.markedMissing[i];
        drawCard(painter, nodes[i], marked, monochrome, widths, rows, fonts);
    }
}

}  // namespace

// Gives nothing when there is no database or no focus person, since the titles need both.
std::optional<TreePicture> TreePicture::capture(const QuillometViewModel& viewModel, const QuillometSettings& settings)
{
    const DatabasePtr& database = viewModel.database();
    const std::optional<GrampsPerson>& focus = viewModel.focusPerson();
    if (!database || !focus)
        return std::nullopt;
    TreePicture picture;
    picture.layout = viewModel.layoutResult();
    picture.markedMissing.reserve(picture.layout.nodes.size());
    // One mark per node, in node order: drawTree looks the marks up by the node's index.
    for (const TreeLayoutNode& node : picture.layout.nodes)
        picture.markedMissing.push_back(viewModel.isMissingData(node.person));
    picture.treeTitle = qtext(database->title);
    picture.focusName = qtext(focus->fullName());
    picture.generations = qtext(PrintLayout::generationsText(viewModel.isAllGenerations(), viewModel.maxGenerations()));
    picture.viewMode = QString::fromUtf8(toRawValue(viewModel.viewMode()));
    // The label stays unset when no filter is active, and the print header is then told so by a
    // null pointer.
    if (viewModel.missingDataFilter() != MissingDataFilter::none)
        picture.missingDataLabel = QString::fromUtf8(label(viewModel.missingDataFilter()));
    picture.options = PrintLayout::PrintOptions::fromSettings(
        settings.printPaperSize().toStdString(), settings.printOrientation().toStdString(),
        settings.printIncludeHeader(), settings.printScaleMode().toStdString(),
        settings.printColorMode().toStdString());
    // Taken once here, so all sheets of a job carry the same date even if printing runs past
    // midnight.
    picture.date = TreePagePainter::mediumDate();
    return picture;
}

namespace TreePagePainter {

QString mediumDate()
{
    return AnalysisPanelStyle::mediumDate(QDateTime::currentDateTime());
}

// Draws one sheet in the coordinates of its printable area, with (0, 0) at the top left. The
// header is optional, the footer is not, and the tree comes last under its own transform.
void drawPrintPage(QPainter& painter, const TreePicture& picture, const PrintLayout::PageGeometry& geometry, int page)
{
    const double width = geometry.printableWidth;
    const double height = geometry.printableHeight;
    painter.fillRect(QRectF(0.0, 0.0, width, height), Qt::white);

    if (picture.options.includeHeader) {
        // Kept in a local because the detail line receives a pointer to it, which must stay valid
        // during that call.
        const std::string label = picture.missingDataLabel ? picture.missingDataLabel->toStdString() : std::string();
        const QString title =
            qtext(PrintLayout::printTitle(picture.treeTitle.toStdString(), picture.focusName.toStdString()));
        const QString detail =
            qtext(PrintLayout::headerDetailLine(picture.generations.toStdString(), picture.viewMode.toStdString(),
                                                picture.missingDataLabel ? &label : nullptr, geometry, page));
        drawText(painter, title, PaperFont(13, QFont::Bold), Qt::black, 15.0, 8.0, Anchor::top);
        drawText(painter, detail, PaperFont(9), darkGray, 15.0, 26.0, Anchor::top);
        painter.setPen(QPen(white(0.85), 0.8));
        painter.drawLine(QPointF(15.0, 44.0), QPointF(width - 15.0, 44.0));
    }
    const QString footer =
        qtext(PrintLayout::footerText(page, geometry.totalPages, AppTexts::tagline, picture.date.toStdString()));
    drawText(painter, footer, PaperFont(8), gray, 15.0, height - 18.0, Anchor::top);

    const LayoutRect& box = picture.layout.boundingBox;
    const PrintLayout::PagePlacement placement = PrintLayout::pagePlacement(geometry, box, page);
    // Keeps the clip and the transform below from leaking into whatever is drawn with this painter
    // afterwards.
    painter.save();
    std::optional<LayoutRect> shown;
    if (placement.clipsToContent) {
        const LayoutRect content = geometry.contentArea();
        // Set before the painter is moved, so the rectangle is in sheet coordinates.
        painter.setClipRect(QRectF(content.x, content.y, content.width, content.height), Qt::IntersectClip);
        // Tiles are drawn at 100 %: the sheet shows this part of the layout.
        shown =
            LayoutRect{content.x - placement.offset.x, content.y - placement.offset.y, content.width, content.height};
    }
    // Shift first, then scale, so the offset is in sheet units and is not scaled itself. With
    // offset 20 and scale 0.5, layout x 100 lands at 20 + 50 = 70.
    painter.translate(placement.offset.x, placement.offset.y);
    painter.scale(placement.scale, placement.scale);
    // The widths are chosen for the scale, since the painter's transform also scales the pens.
    // When the sheet does not clip, shown is empty and the whole tree is drawn.
    drawTree(painter, picture, PrintLayout::printLineWidths(placement.scale), printedRows, shown);
    painter.restore();
}

// Draws the whole tree on one page at its own size: the page brings an offset but no scale, there
// is no clip, and no footer is written. The date is part of the subtitle, so it disappears
// together with the header.
void drawPDFPage(QPainter& painter, const TreePicture& picture, const PrintLayout::PDFPage& page)
{
    const double width = page.size.width;
    painter.fillRect(QRectF(0.0, 0.0, width, page.size.height), Qt::white);
    if (picture.options.includeHeader) {
        const QString title =
            qtext(PrintLayout::pdfTitle(picture.treeTitle.toStdString(), picture.focusName.toStdString()));
        const QString subtitle = qtext(PrintLayout::pdfSubtitle(
            picture.generations.toStdString(), picture.viewMode.toStdString(), picture.date.toStdString()));
        // Here y is the lower edge of each line: the title ends at 38 and the subtitle at 54,
        // which leaves 8 units above the rule at 62.
        drawText(painter, title, PaperFont(16, QFont::Bold), Qt::black, 40.0, 38.0, Anchor::bottom);
        drawText(painter, subtitle, PaperFont(10), darkGray, 40.0, 54.0, Anchor::bottom);
        painter.setPen(QPen(white(2.0 / 3.0, 0.4), 1.0));
        painter.drawLine(QPointF(40.0, 62.0), QPointF(width - 40.0, 62.0));
    }
    painter.save();
    painter.translate(page.offset.x, page.offset.y);
    // Called without a shown part, so no edge or card is skipped.
    drawTree(painter, picture, PrintLayout::pdfLineWidths(), pdfRows);
    painter.restore();
}

}  // namespace TreePagePainter
