/*
 * Paints the shared panel look from back to front: shadow rings, translucent fill, then border.
 * Painting and content margins both derive from the same shadow room, so a child layout stays
 * inside the visible shape.
 */
#include "canvas/CanvasOverlays.hpp"

#include <QPainter>
#include <QPainterPath>

#include "canvas/CanvasStyle.hpp"

OverlayPanel::OverlayPanel(QWidget* parent, double cornerRadius, ColorSpec border)
    : QWidget(parent), cornerRadius_(cornerRadius), border_(border)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setPadding(0, 0);
}

void OverlayPanel::setPadding(int horizontal, int vertical)
{
    // The 2 point shift matches shapeRect: with no padding the margins are 4 above and 8 below,
    // leaving space for the lowered shadow.
    setContentsMargins(shadowRoom + horizontal, shadowRoom - 2 + vertical, shadowRoom + horizontal,
                       shadowRoom + 2 + vertical);
}

void OverlayPanel::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF shape = QRectF(shapeRect());
    const double radius = cornerRadius_ < 0.0 ? shape.height() / 2.0 : cornerRadius_;

    // A soft shadow, 2 points down: a few widening rings of faint black.
    painter.setPen(Qt::NoPen);
    // The rings overlap, so the faint black builds up towards the panel and fades outwards.
    for (int ring = 4; ring >= 1; --ring) {
        const double spread = ring;
        painter.setBrush(QColor(0, 0, 0, 5));
        painter.drawRoundedRect(shape.translated(0, 2).adjusted(-spread, -spread, spread, spread), radius + spread,
                                radius + spread);
    }
    painter.setBrush(CanvasStyle::panelMaterial(palette()));
    painter.drawRoundedRect(shape, radius, radius);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(CanvasStyle::color(border_, palette()), 1.0));
    // A half-point inset keeps the 1 wide line inside the shape.
    painter.drawRoundedRect(shape.adjusted(0.5, 0.5, -0.5, -0.5), radius - 0.5, radius - 0.5);
}
