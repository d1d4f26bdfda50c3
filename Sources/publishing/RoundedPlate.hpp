#pragma once
// A plain rounded plate behind other widgets: filled with a fixed colour or with a colour of the
// palette at an opacity (which follows the palette), optionally outlined inside its edge. Its
// content is laid out by a layout set on it as on any widget.
#include <optional>

#include <QColor>
#include <QPalette>
#include <QWidget>

class RoundedPlate final : public QWidget {
public:
    // `radius` below 0: a capsule (half the height).
    explicit RoundedPlate(qreal radius, QWidget* parent = nullptr);

    void setFill(const QColor& colour);
    void setFill(QPalette::ColorRole role, double opacity);
    // No outline when `width` is 0.
    void setBorder(const QColor& colour, qreal width);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal radius_;
    QColor fill_;
    std::optional<QPalette::ColorRole> fillRole_;
    double fillOpacity_ = 1.0;
    QColor border_;
    qreal borderWidth_ = 0;
};
