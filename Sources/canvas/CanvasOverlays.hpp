#pragma once
// The floating panels over the tree canvas (zoom bar, minimap, show-minimap button, the
// very-large-tree banner) share one look: a translucent rounded panel with a hairline border
// and a soft shadow below it.
#include <QWidget>

#include "canvas/CanvasGeometry.hpp"

class OverlayPanel : public QWidget {
    Q_OBJECT

public:
    // Room left around the panel's shape for its shadow.
    static constexpr int shadowRoom = 6;

    // `cornerRadius` below zero makes a capsule.
    explicit OverlayPanel(QWidget* parent = nullptr, double cornerRadius = 8.0,
                          ColorSpec border = {CanvasColor::primary, 0.1});

    // The panel's visible shape inside the widget.
    QRect shapeRect() const { return rect().adjusted(shadowRoom, shadowRoom - 2, -shadowRoom, -shadowRoom - 2); }
    // Sets padding inside the shape (the shadow room is added).
    void setPadding(int horizontal, int vertical);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double cornerRadius_;
    ColorSpec border_;
};
