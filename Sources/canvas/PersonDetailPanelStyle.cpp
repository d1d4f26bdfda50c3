/*
 * Decides the look of the panels' text, lines and symbols in one place. Fonts and colours come
 * from CanvasStyle and symbols from SymbolIcons; added here are the size of each text style, the
 * palette roles to set and the length cut for tree text. Colours are resolved when a function is
 * called, so a label or pixmap made here keeps its colour until it is set again.
 */
#include "canvas/PersonDetailPanelStyle.hpp"

#include <QFrame>
#include <QLabel>
#include <QWidget>

#include "canvas/CanvasStyle.hpp"
#include "canvas/SymbolIcons.hpp"
#include "model/shared/Text.hpp"
#include "state/QtText.hpp"

namespace PanelStyle {

QFont font(TextStyle style, QFont::Weight weight)
{
    switch (style) {
    case TextStyle::title2:
        return systemFont(17, weight);
    case TextStyle::headline:
        // Normal is also the default argument, so for a headline it counts as "no weight given"
        // and becomes DemiBold. Other weights pass through unchanged.
        return systemFont(13, weight == QFont::Normal ? QFont::DemiBold : weight);
    case TextStyle::subheadline:
        return systemFont(11, weight);
    case TextStyle::caption:
        return systemFont(10, weight);
    case TextStyle::caption2:
        return systemFont(10, weight);
    }
    // Reached only with a value outside the enum, since the switch covers its five styles.
    return systemFont(13, weight);
}

QFont systemFont(int size, QFont::Weight weight)
{
    return CanvasStyle::systemFont(size, weight);
}

QColor color(CanvasColor color, const QWidget& widget, double opacity)
{
    return CanvasStyle::color(color, opacity, widget.palette());
}

void setTextColor(QWidget& widget, const QColor& color)
{
    // Changes a copy and sets it back. Three roles are set because labels, text fields and buttons
    // take their text colour from different ones.
    QPalette palette = widget.palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::ButtonText, color);
    widget.setPalette(palette);
}

QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* result = new QLabel(text, parent);
    result->setFont(font);
    // Without this QLabel guesses the format, and a name such as "<b>Ann</b>" would be shown as
    // bold markup instead of as written.
    result->setTextFormat(Qt::PlainText);
    setTextColor(*result, color);
    return result;
}

QString shownText(std::string_view text)
{
    // The size is counted in bytes, not characters. Text at or below the limit skips the cut and
    // is converted directly.
    if (text.size() <= Text::shownTextLimit)
        return qtext(text);
    return qtext(Text::shownText(text));
}

QFrame* divider(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedHeight(1);
    QPalette palette = line->palette();
    // A plain frame line is painted in the WindowText colour, so the faint tint goes into that
    // role.
    palette.setColor(QPalette::WindowText, CanvasStyle::color(CanvasColor::primary, 0.12, palette));
    line->setPalette(palette);
    return line;
}

QPixmap symbol(std::string_view name, int size, const QColor& color, const QWidget& widget)
{
    return SymbolIcons::tintedPixmap(name, size, widget.devicePixelRatioF(), color);
}

QLabel* symbolLabel(std::string_view name, int size, const QColor& color, const QWidget& styleSource, int boxWidth,
                    QWidget* parent)
{
    auto* result = new QLabel(parent);
    // Here styleSource supplies only the pixel ratio; the colour has already been resolved by the
    // caller.
    result->setPixmap(symbol(name, size, color, styleSource));
    result->setAlignment(Qt::AlignCenter);
    if (boxWidth > 0)
        result->setFixedWidth(boxWidth);
    return result;
}

}  // namespace PanelStyle
