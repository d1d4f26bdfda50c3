/*
 * Paints a rounded rectangle over the whole widget, first the fill and then the optional outline.
 * The setters store their values and ask for a repaint; paintEvent looks a palette role up each
 * time, which is how the fill follows the palette. The last setFill call decides between fixed
 * colour and role.
 */
#include "publishing/RoundedPlate.hpp"

#include <algorithm>

#include <QPainter>
#include <QPainterPath>

RoundedPlate::RoundedPlate(qreal radius, QWidget* parent) : QWidget(parent), radius_(radius) {}

void RoundedPlate::setFill(const QColor& colour)
{
    fill_ = colour;
    fillRole_.reset();
    update();
}

void RoundedPlate::setFill(QPalette::ColorRole role, double opacity)
{
    fillRole_ = role;
    fillOpacity_ = opacity;
    update();
}

void RoundedPlate::setBorder(const QColor& colour, qreal width)
{
    border_ = colour;
    borderWidth_ = width;
    update();
}

void RoundedPlate::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area(rect());
    const qreal radius = radius_ < 0 ? area.height() / 2.0 : radius_;
    QColor fill = fill_;
    if (fillRole_) {
        fill = palette().color(*fillRole_);
        fill.setAlphaF(static_cast<float>(fillOpacity_));
    }
    QPainterPath plate;
    plate.addRoundedRect(area, radius, radius);
    painter.fillPath(plate, fill);
    if (borderWidth_ > 0) {
        // A pen is centred on its path, so the path moves in by half the width: width 2 and radius
        // 8 give inset 1 and inner radius 7, and the whole stroke stays inside the widget.
        const qreal inset = borderWidth_ / 2.0;
        const qreal inner = std::max<qreal>(0, radius - inset);
        QPainterPath outline;
        outline.addRoundedRect(area.adjusted(inset, inset, -inset, -inset), inner, inner);
        painter.setPen(QPen(border_, borderWidth_));
        painter.drawPath(outline);
    }
}
