#pragma once
// The minimap: a small floating panel in the canvas's bottom-leading corner that shows the
// whole layout in miniature, one coloured mark per card, dims what the canvas does not show
// and frames what it does. A click or drag in the map brings the tree point under the pointer
// to the middle of the canvas. Everything it shows is read from the view model on each
// redraw; the only state of its own is whether a drag is in progress.
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include "canvas/CanvasGeometry.hpp"
#include "canvas/CanvasOverlays.hpp"

class QLabel;
class QToolButton;
class QuillometViewModel;

class TreeMinimapView final : public OverlayPanel {
    Q_OBJECT

public:
    static constexpr const char* hideTooltip = "Hide the minimap";
    static constexpr const char* mapTooltip = "Click or drag to move the visible part of the tree";

    explicit TreeMinimapView(QuillometViewModel* viewModel, QWidget* parent = nullptr);

    // The size of the canvas the minimap belongs to.
    void setViewportSize(LayoutSize size);
    LayoutSize viewportSize() const { return viewportSize_; }

    MinimapGeometry::Map map() const;
    bool isDragging() const { return isDragging_; }
    // Whether the panel should be on screen: minimap switched on and something laid out.
    bool wantsToBeShown() const;
    // Brings a tree point to the middle of the canvas.
    void centerCanvas(LayoutPoint treePoint);

protected:
    void changeEvent(QEvent* event) override;

private:
    class MapArea;
    friend class MapArea;

    void refresh();
    void paintMap(QPainter& painter);
    const QPixmap& marks(qreal devicePixelRatio);

    QPointer<QuillometViewModel> viewModel_;
    LayoutSize viewportSize_;
    bool isDragging_ = false;
    MapArea* mapArea_ = nullptr;
    QWidget* header_ = nullptr;
    QLabel* countLabel_ = nullptr;
    QToolButton* closeButton_ = nullptr;
    // The marks of all cards; redrawn when the layout, the selection or the marking changes.
    QPixmap marks_;
    bool marksValid_ = false;
};
