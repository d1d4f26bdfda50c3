/*
 * A timer runs only between the show and hide events; each tick advances the shared angle and
 * requests a repaint, which reads it.
 */
#include "canvas/BusyIndicator.hpp"

#include <QPainter>

#include "canvas/PersonDetailPanelStyle.hpp"

BusyIndicator::BusyIndicator(QWidget* parent) : QWidget(parent)
{
    setFixedSize(14, 14);
    timer_.setInterval(80);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] {
        angle_ = (angle_ + 30) % 360;
        update();
    });
}

void BusyIndicator::showEvent(QShowEvent*)
{
    timer_.start();
}

void BusyIndicator::hideEvent(QHideEvent*)
{
    timer_.stop();
}

void BusyIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(PanelStyle::color(CanvasColor::secondary, *this));
    pen.setWidthF(1.6);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    // Qt measures arc angles counter-clockwise in sixteenths of a degree, so negating the angle
    // turns the 270° arc clockwise.
    painter.drawArc(QRectF(rect()).adjusted(2, 2, -2, -2), -angle_ * 16, 270 * 16);
}
