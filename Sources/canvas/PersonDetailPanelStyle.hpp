#pragma once
// Fonts, colours and small building blocks shared by the person page of the inspector and the
// sidebar: text styles in the sizes of the desktop's type ramp, named colours resolved against
// the widget's palette, labels, dividers and tinted symbols.
#include <string_view>

#include <QColor>
#include <QFont>
#include <QPixmap>
#include <QString>

#include "canvas/CanvasGeometry.hpp"

class QFrame;
class QLabel;
class QWidget;

namespace PanelStyle {

enum class TextStyle { title2, headline, subheadline, caption, caption2 };

QFont font(TextStyle style, QFont::Weight weight = QFont::Normal);
// The user-interface font at a size in points (pixels at a scale of 1).
QFont systemFont(int size, QFont::Weight weight = QFont::Normal);

QColor color(CanvasColor color, const QWidget& widget, double opacity = 1.0);
inline QColor color(ColorSpec tint, const QWidget& widget)
{
    return color(tint.color, widget, tint.opacity);
}

// A label in a font and text colour.
QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent = nullptr);
void setTextColor(QWidget& widget, const QColor& color);
// A thin horizontal line between sections.
QFrame* divider(QWidget* parent = nullptr);
// A symbol drawn in one colour, `size` points square, for `widget`'s screen.
QPixmap symbol(std::string_view name, int size, const QColor& color, const QWidget& widget);
// A label that shows only a symbol, centred in a box `boxWidth` points wide (0: just the symbol).
QLabel* symbolLabel(std::string_view name, int size, const QColor& color, const QWidget& styleSource, int boxWidth = 0,
                    QWidget* parent = nullptr);

// A text of the tree as shown in the window: cut to a sane length before it is laid out.
QString shownText(std::string_view text);

}  // namespace PanelStyle
