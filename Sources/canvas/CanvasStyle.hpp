#pragma once
// The colours and fonts of the canvas and its overlays. Colours are named (red, blue, the
// text colour, the accent, …) and resolved against the current palette, so that a dark
// palette gets its own variants.
#include <QColor>
#include <QFont>
#include <QPalette>

#include "canvas/CanvasGeometry.hpp"

namespace CanvasStyle {

QColor color(CanvasColor color, double opacity, const QPalette& palette);
inline QColor color(ColorSpec shade, const QPalette& palette)
{
    return color(shade.color, shade.opacity, palette);
}
// The fill of a person card: the palette's colour for the background of controls and lists.
QColor cardBackground(const QPalette& palette);
// The canvas behind the tree.
QColor canvasBackground(const QPalette& palette);
// The translucent fill of floating panels.
QColor panelMaterial(const QPalette& palette);

// The user-interface font at a size given in points of the canvas (pixels at zoom 1).
QFont systemFont(int pixelSize, QFont::Weight weight = QFont::Normal);
QFont monospacedFont(int pixelSize);

}  // namespace CanvasStyle
