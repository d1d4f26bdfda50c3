/*
 * Resolves colour names and fonts at the moment of the call, keeping nothing, so a palette change
 * takes effect at the next paint. The lightness of the window colour selects the light or dark
 * variant of the fixed colours, while text, accent and background colours come from the palette
 * itself. Opacity is applied last, on top of the transparency a colour already has.
 */
#include "canvas/CanvasStyle.hpp"

#include <QFontDatabase>
#include <QGuiApplication>

namespace CanvasStyle {

namespace {

bool isDark(const QPalette& palette)
{
    return palette.color(QPalette::Window).lightness() < 128;
}

QColor withOpacity(QColor color, double opacity)
{
    // Multiplying keeps existing transparency: the secondary colour at opacity 0.45 ends at about
    // 0.55 × 0.45 = 0.25 for opaque text. The clamp holds alpha in the range Qt accepts.
    color.setAlphaF(static_cast<float>(std::clamp(color.alphaF() * opacity, 0.0, 1.0)));
    return color;
}

}  // namespace

QColor color(CanvasColor color, double opacity, const QPalette& palette)
{
    const bool dark = isDark(palette);
    QColor base;
    switch (color) {
    case CanvasColor::red:
        base = dark ? QColor(255, 90, 82) : QColor(226, 60, 56);
        break;
    case CanvasColor::orange:
        base = dark ? QColor(255, 160, 30) : QColor(240, 138, 0);
        break;
    case CanvasColor::green:
        base = dark ? QColor(60, 200, 94) : QColor(40, 158, 72);
        break;
    case CanvasColor::blue:
        base = dark ? QColor(64, 140, 255) : QColor(30, 110, 228);
        break;
    case CanvasColor::pink:
        base = dark ? QColor(255, 82, 146) : QColor(226, 62, 128);
        break;
    case CanvasColor::purple:
        base = dark ? QColor(186, 108, 232) : QColor(152, 78, 202);
        break;
    case CanvasColor::gray:
        base = dark ? QColor(152, 152, 158) : QColor(138, 138, 144);
        break;
    case CanvasColor::primary:
        base = palette.color(QPalette::WindowText);
        break;
    case CanvasColor::secondary:
        base = withOpacity(palette.color(QPalette::WindowText), 0.55);
        break;
    case CanvasColor::accent:
        // Naming the Active group keeps the accent the same when the window loses focus.
        base = palette.color(QPalette::Active, QPalette::Highlight);
        break;
    case CanvasColor::black:
        base = QColor(0, 0, 0);
        break;
    }
    return withOpacity(base, opacity);
}

QColor cardBackground(const QPalette& palette)
{
    return palette.color(QPalette::Base);
}

QColor canvasBackground(const QPalette& palette)
{
    return palette.color(QPalette::Window);
}

QColor panelMaterial(const QPalette& palette)
{
    // The factor is a percentage, so 130 brightens a dark window colour clearly and 103 lifts a
    // light one slightly.
    return withOpacity(palette.color(QPalette::Window).lighter(isDark(palette) ? 130 : 103), 0.94);
}

QFont systemFont(int pixelSize, QFont::Weight weight)
{
    QFont font = QGuiApplication::font();
    // A pixel size replaces the point size of the application font, so text follows the canvas
    // scale and not the screen's dots per inch.
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    // Vertical hinting only, so that widths grow in proportion to the zoom.
    font.setHintingPreference(QFont::PreferVerticalHinting);
    return font;
}

QFont monospacedFont(int pixelSize)
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(pixelSize);
    return font;
}

}  // namespace CanvasStyle
