/*
 * Supplies the look shared by the analysis panels: tints, fonts, labels, number and date texts,
 * small painted widgets and a scrolling page. RoundedBox, PlainButton and CapsuleBar store a tint
 * with an opacity and ask color for the real colour when they paint, so they follow the palette,
 * while labels get a finished colour when they are built. That is why Page rebuilds its content on
 * a palette change. Its stale flag ties scheduleRebuild, showEvent and rebuild together, so a
 * hidden page puts off the work until it is shown.
 */
#include "analysis/AnalysisPanelStyle.hpp"

#include <algorithm>
#include <memory>

#include <QBoxLayout>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextLayout>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include "analysis/AnalysisText.hpp"
#include "canvas/CanvasStyle.hpp"
#include "canvas/PersonDetailPanelStyle.hpp"
#include "canvas/SymbolIcons.hpp"

namespace AnalysisPanelStyle {

namespace {

// Judges by the window colour itself, whose lightness runs from 0 to 255, so custom palettes are
// classed as well.
bool isDark(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightness() < 128;
}

QColor withOpacity(QColor color, double opacity)
{
    color.setAlphaF(static_cast<float>(std::clamp(color.alphaF() * opacity, 0.0, 1.0)));
    return color;
}

// The radius is limited to half of the shorter side. A box of 100 by 20 with radius 16 is drawn
// with radius 10, a capsule.
QPainterPath roundedPath(const QRectF& rect, qreal radius)
{
    QPainterPath path;
    const qreal r = std::min({radius, rect.width() / 2.0, rect.height() / 2.0});
    path.addRoundedRect(rect, r, r);
    return path;
}

}  // namespace

QColor color(Tint tint, const QWidget& widget, double opacity)
{
    const QPalette& palette = widget.palette();
    // The colours the canvas also uses come from its table, so a colour means the same
    // everywhere in the window.
    switch (tint) {
    case Tint::red:
        return CanvasStyle::color(CanvasColor::red, opacity, palette);
    case Tint::orange:
        return CanvasStyle::color(CanvasColor::orange, opacity, palette);
    case Tint::green:
        return CanvasStyle::color(CanvasColor::green, opacity, palette);
    case Tint::blue:
        return CanvasStyle::color(CanvasColor::blue, opacity, palette);
    case Tint::pink:
        return CanvasStyle::color(CanvasColor::pink, opacity, palette);
    case Tint::purple:
        return CanvasStyle::color(CanvasColor::purple, opacity, palette);
    case Tint::gray:
        return CanvasStyle::color(CanvasColor::gray, opacity, palette);
    case Tint::primary:
        return CanvasStyle::color(CanvasColor::primary, opacity, palette);
    case Tint::secondary:
        return CanvasStyle::color(CanvasColor::secondary, opacity, palette);
    case Tint::accent:
        return CanvasStyle::color(CanvasColor::accent, opacity, palette);
    // Indigo and teal have their values here, a lighter one for dark windows, and do not come from
    // the canvas table.
    case Tint::indigo:
        return withOpacity(isDark(palette) ? QColor(108, 104, 240) : QColor(88, 86, 214), opacity);
    case Tint::teal:
        return withOpacity(isDark(palette) ? QColor(72, 196, 220) : QColor(40, 160, 184), opacity);
    case Tint::white:
        return withOpacity(QColor(255, 255, 255), opacity);
    }
    // Reached just for a value outside the enumeration; the switch has no default, so compilers
    // can warn about a tint that was added without a case.
    return withOpacity(palette.color(QPalette::WindowText), opacity);
}

QFont font(TextStyle style, QFont::Weight weight)
{
    switch (style) {
    case TextStyle::title2:
        return PanelStyle::font(PanelStyle::TextStyle::title2, weight);
    case TextStyle::title3:
        // This size is set here, while the other listed styles take theirs from PanelStyle.
        return systemFont(15, weight);
    case TextStyle::headline:
        return PanelStyle::font(PanelStyle::TextStyle::headline, weight);
    case TextStyle::subheadline:
        return PanelStyle::font(PanelStyle::TextStyle::subheadline, weight);
    case TextStyle::caption:
        return PanelStyle::font(PanelStyle::TextStyle::caption, weight);
    case TextStyle::caption2:
        return PanelStyle::font(PanelStyle::TextStyle::caption2, weight);
    }
    return systemFont(13, weight);
}

QString shownText(std::string_view text)
{
    return PanelStyle::shownText(text);
}

QFont systemFont(int size, QFont::Weight weight)
{
    return PanelStyle::systemFont(size, weight);
}

QLabel* label(const QString& text, const QFont& font, const QColor& color, bool wrap, QWidget* parent)
{
    QLabel* result = PanelStyle::label(text, font, color, parent);
    result->setWordWrap(wrap);
    return result;
}

QLabel* symbol(std::string_view name, int size, const QColor& color, const QWidget& styleSource, int boxWidth,
               QWidget* parent)
{
    QLabel* result = PanelStyle::symbolLabel(name, size, color, styleSource, boxWidth, parent);
    // The name lets a particular symbol be found among the child widgets: "star" becomes
    // "symbol.star".
    result->setObjectName(QStringLiteral("symbol.") + qtext(name));
    return result;
}

QWidget* divider(QWidget* parent)
{
    return PanelStyle::divider(parent);
}

QBoxLayout* headerRow(std::string_view symbolName, int symbolSize, Tint tint, const QString& title, const QFont& font,
                      const QWidget& styleSource, int spacing)
{
    // The row starts without a parent, so the caller has to add it to a layout or set it on a
    // widget, which then takes over the row and its labels.
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(spacing);
    row->addWidget(symbol(symbolName, symbolSize, color(tint, styleSource), styleSource));
    row->addWidget(label(title, font, color(Tint::primary, styleSource)));
    // The stretch takes up the spare width and keeps symbol and title together at the leading
    // edge.
    row->addStretch(1);
    return row;
}

QString decimal(std::int64_t value)
{
    return QString::fromStdString(AnalysisText::decimal(value));
}

QString fixed(double value, int decimals)
{
    return QString::fromStdString(AnalysisText::fixed(value, decimals));
}

QString percent(std::int64_t count, std::int64_t total)
{
    // A total of 0 is raised to 1, so 0 of 0 gives 0 instead of a division by zero. 1 of 4 gives
    // 25; a count above the total is not capped, and no percent sign is added.
    const double share = static_cast<double>(count) / static_cast<double>(std::max<std::int64_t>(total, 1)) * 100.0;
    return fixed(share, 0);
}

namespace {

// `dateTime` in the user's locale with the given date and time styles (kNone leaves one out).
QString localizedDateTime(const QDateTime& dateTime, icu::DateFormat::EStyle dateStyle,
                          icu::DateFormat::EStyle timeStyle)
{
    std::unique_ptr<icu::DateFormat> format(
        icu::DateFormat::createDateTimeInstance(dateStyle, timeStyle, icu::Locale::getDefault()));
    // ICU returns no formatter when it cannot create one, for example without locale data; an ISO
    // text then stands in, without the time if none was asked for.
    if (!format)
        return timeStyle == icu::DateFormat::kNone ? dateTime.date().toString(Qt::ISODate)
                                                   : dateTime.toString(Qt::ISODate);
    icu::UnicodeString text;
    // ICU takes the instant as milliseconds since the epoch and shows it in its own default time
    // zone, not in the zone stored in dateTime.
    format->format(static_cast<UDate>(dateTime.toMSecsSinceEpoch()), text);
    // Both classes hold UTF-16, so the cast needs no conversion. QString copies the characters,
    // which matters because text ends with this function.
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

}  // namespace

QString mediumDateShortTime(const QDateTime& dateTime)
{
    return localizedDateTime(dateTime, icu::DateFormat::kMedium, icu::DateFormat::kShort);
}

QString mediumDate(const QDateTime& dateTime)
{
    return localizedDateTime(dateTime, icu::DateFormat::kMedium, icu::DateFormat::kNone);
}

// --- RoundedBox ---------------------------------------------------------------------------

RoundedBox::RoundedBox(Tint fill, double fillOpacity, qreal radius, QWidget* parent)
    : QWidget(parent), fill_(fill), fillOpacity_(fillOpacity), radius_(radius)
{}

void RoundedBox::setFill(Tint fill, double opacity)
{
    // The tint is kept rather than a colour, so a repaint is enough and the size is not affected.
    fill_ = fill;
    fillOpacity_ = opacity;
    update();
}

void RoundedBox::setBorder(Tint tint, double opacity)
{
    hasBorder_ = true;
    border_ = tint;
    borderOpacity_ = opacity;
    update();
}

void RoundedBox::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color(fill_, *this, fillOpacity_));
    const QRectF area(rect());
    painter.drawPath(roundedPath(area, radius_));
    if (hasBorder_) {
        // A one-point line inside the outline.
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(color(border_, *this, borderOpacity_), 1.0));
        // A pen is centred on its path, so moving the path in by half its width keeps the whole
        // line inside the widget. The radius shrinks by the same half to stay parallel to the
        // fill.
        painter.drawPath(roundedPath(area.adjusted(0.5, 0.5, -0.5, -0.5), radius_ - 0.5));
    }
}

// --- PlainButton --------------------------------------------------------------------------

PlainButton::PlainButton(QWidget* parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    // The Tab key can reach the button, but a click does not take the focus away from where the
    // user was.
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
}

void PlainButton::setBackground(Tint fill, double opacity, qreal radius)
{
    hasBackground_ = true;
    fill_ = fill;
    fillOpacity_ = opacity;
    radius_ = radius;
    update();
}

QSize PlainButton::sizeHint() const
{
    // The size comes from the layout set on the button, whose children are its content. Without a
    // layout QWidget answers with an invalid size.
    return QWidget::sizeHint();
}

QSize PlainButton::minimumSizeHint() const
{
    return QWidget::minimumSizeHint();
}

void PlainButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area(rect());
    if (hasBackground_) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color(fill_, *this, fillOpacity_));
        painter.drawPath(roundedPath(area, radius_));
    }
    // Drawn over the background, as a light veil of the text colour. The radius is at least 4, so
    // a button with square or no background still gets a rounded highlight.
    if (isDown()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color(Tint::primary, *this, 0.06));
        painter.drawPath(roundedPath(area, std::max<qreal>(radius_, 4)));
    }
    if (hasFocus() && keyboardFocus_) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(color(Tint::accent, *this, 0.8), 1.5));
        // The inset of 0.75 is half the pen width of 1.5 and keeps the ring from being cut off at
        // the edge.
        painter.drawPath(roundedPath(area.adjusted(0.75, 0.75, -0.75, -0.75), std::max<qreal>(radius_, 4)));
    }
}

void PlainButton::focusInEvent(QFocusEvent* event)
{
    // The ring is meant for keyboard users. Focus that arrives in another way, such as by
    // activating the window, clears the flag and draws none.
    keyboardFocus_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QAbstractButton::focusInEvent(event);
}

// --- CapsuleBar ---------------------------------------------------------------------------

CapsuleBar::CapsuleBar(double fraction, qreal minimumFill, Tint fill, double fillOpacity, int height, QWidget* parent)
    : QWidget(parent), fraction_(std::clamp(fraction, 0.0, 1.0)), minimumFill_(minimumFill), fill_(fill),
      fillOpacity_(fillOpacity)
{
    setFixedHeight(height);
    // Asks layouts for enough width to show the smallest fill in full.
    setMinimumWidth(static_cast<int>(minimumFill));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

qreal CapsuleBar::fillWidth() const
{
    const qreal full = width();
    // The smallest fill keeps tiny shares visible, even a fraction of 0. At width 200, fraction
    // 0.01 and minimum 6, the 2 points become 6; at width 4 the result is held to 4.
    return std::min(full, std::max(full * fraction_, minimumFill_));
}

void CapsuleBar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF track(rect());
    const qreal radius = track.height() / 2.0;
    painter.setBrush(color(Tint::primary, *this, 0.08));
    painter.drawRoundedRect(track, radius, radius);
    QRectF filled = track;
    filled.setWidth(fillWidth());
    painter.setBrush(color(fill_, *this, fillOpacity_));
    painter.drawRoundedRect(filled, radius, radius);
}

// --- ClampedText --------------------------------------------------------------------------

ClampedText::ClampedText(const QString& text, const QFont& font, const QColor& color, int maxLines,
                         Qt::TextElideMode elide, Wrap wrap, QWidget* parent)
    : QWidget(parent), text_(text), maxLines_(std::max(1, maxLines)), elide_(elide), wrap_(wrap)
{
    setFont(font);
    PanelStyle::setTextColor(*this, color);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Without this flag layouts would not call heightForWidth, and text that wraps in a narrow
    // column would get the height of its size hint.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

QStringList ClampedText::wrapped(const QString& text, int width) const
{
    QStringList result;
    QTextLayout layout(text, font());
    QTextOption option;
    option.setWrapMode(wrap_ == Wrap::anywhere ? QTextOption::WrapAnywhere : QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // A width of at least 1 is used because a widget that is not laid out yet may report 0.
        line.setLineWidth(std::max(1, width));
        result << text.mid(line.textStart(), line.textLength());
    }
    layout.endLayout();
    // Callers can rely on at least one line, so an empty text still takes up the height of a line.
    if (result.isEmpty())
        result << QString();
    return result;
}

QStringList ClampedText::lines(int width) const
{
    width = std::max(1, width);
    QStringList all = wrapped(text_, width);
    if (all.size() <= maxLines_)
        return all;
    const QFontMetrics metrics(font());
    if (elide_ == Qt::ElideMiddle) {
        // The longest text shortened in its middle that still wraps into the lines we have.
        const int step = std::max(metrics.averageCharWidth(), width / 12);
        for (int budget = width * maxLines_; budget > 0; budget -= step) {
            const QString candidate = metrics.elidedText(text_, Qt::ElideMiddle, budget);
            QStringList candidateLines = wrapped(candidate, width);
            if (candidateLines.size() <= maxLines_)
                return candidateLines;
        }
        // No budget worked, so the text is reduced to a single line.
        return {metrics.elidedText(text_, Qt::ElideMiddle, width)};
    }
    // Modes other than ElideMiddle end up here. The first lines stay as wrapped, and the rest of
    // the text is shortened into the last one.
    QStringList result = all.mid(0, maxLines_ - 1);
    qsizetype consumed = 0;
    // The lines are consecutive pieces of text_, so their lengths add up to the start of the rest:
    // 20 and 18 characters give position 38.
    for (const QString& line : result)
        consumed += line.size();
    result << metrics.elidedText(text_.mid(consumed).simplified(), Qt::ElideRight, width);
    return result;
}

int ClampedText::heightForWidth(int width) const
{
    // Uses the same lines as paintEvent, so the reserved height matches what is drawn at that
    // width.
    return static_cast<int>(lines(width).size()) * QFontMetrics(font()).lineSpacing();
}

QSize ClampedText::sizeHint() const
{
    const QFontMetrics metrics(font());
    // Short text asks for its own width, with one extra point against rounding; longer text is
    // held to 320 and wraps.
    const int width = std::min(metrics.horizontalAdvance(text_) + 1, 320);
    return {width, heightForWidth(width)};
}

QSize ClampedText::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    // Leaves room for one wide letter on either side of the ellipsis, so the text can shrink far
    // below its hint.
    return {metrics.horizontalAdvance(QStringLiteral("M\u2026M")), metrics.lineSpacing()};
}

void ClampedText::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    const QFontMetrics metrics(font());
    const QStringList shown = lines(width());
    // Centred in the height a row may have given us beyond our own.
    int y = std::max(0, (height() - static_cast<int>(shown.size()) * metrics.lineSpacing()) / 2);
    for (const QString& line : shown) {
        painter.drawText(QRect(0, y, width(), metrics.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, line);
        y += metrics.lineSpacing();
    }
}

QVBoxLayout* column(int spacing, int padding, QWidget* owner)
{
    // With an owner the layout is installed on it; with a null owner it stays free and must be
    // added to another layout.
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(spacing);
    return layout;
}

QHBoxLayout* row(int spacing, QWidget* owner)
{
    auto* layout = new QHBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    return layout;
}

// --- Page ---------------------------------------------------------------------------------

Page::Page(const QString& objectName, QWidget* parent) : QScrollArea(parent)
{
    setObjectName(objectName);
    // The content follows the width of the viewport, which is why the horizontal scroll bar can
    // stay off.
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

QSize Page::sizeHint() const
{
    return {320, 600};
}

void Page::changeEvent(QEvent* event)
{
    QScrollArea::changeEvent(event);
    // Label colours are fixed when the content is built, so new colours need new content. A hidden
    // page is just marked stale.
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        rebuild();
}

void Page::showEvent(QShowEvent* event)
{
    QScrollArea::showEvent(event);
    // The page already counts as visible during this event, so rebuild passes its own visibility
    // check.
    if (stale_)
        rebuild();
}

void Page::scheduleRebuild()
{
    stale_ = true;
    // Several calls in one pass of the event loop share a single posted rebuild. A hidden page
    // posts nothing, since showEvent will see the stale flag.
    if (rebuildPosted_ || !isVisible())
        return;
    rebuildPosted_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            rebuildPosted_ = false;
            // A direct rebuild may have happened since the call was posted; the flag is then clear
            // and the work is not repeated.
            if (stale_)
                rebuild();
        },
        Qt::QueuedConnection);
}

void Page::rebuild()
{
    stale_ = true;
    if (!isVisible())
        return;  // built when shown
    // Cleared before the content is built, so a change reported during the build marks the page
    // stale again and is not lost.
    stale_ = false;
    ++builds_;
    // Read before the old content leaves, because that changes the scroll range. The old widget is
    // also taken out first since setWidget would delete it at once.
    const int scrollPosition = verticalScrollBar()->value();
    // The old content may hold the control whose click asked for this rebuild.
    if (QWidget* old = takeWidget())
        old->deleteLater();
    setWidget(buildContent());
    // The scroll bar limits the value to its range, so shorter content ends up at its bottom.
    verticalScrollBar()->setValue(scrollPosition);
}

}  // namespace AnalysisPanelStyle
