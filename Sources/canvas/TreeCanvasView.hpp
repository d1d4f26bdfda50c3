#pragma once
// The tree canvas, the middle pane of a document window: a fixed dot grid, one curve per edge
// and one person card per node of the window's layout, zoomed and panned with the scroll
// wheel (with Ctrl: zoom about the pointer), drags, pinches, a floating zoom bar and the
// minimap. Zoom, pan, minimap visibility, selection and focus live in the view model; the
// canvas keeps only the state of a gesture in progress, the hovered card and its caches.
//
// Everything is painted in one pass, culled to what is visible: cards are not widgets. Card
// tiles and their shadows come from cached pixmaps, and each card's texts are laid out once
// per layout.
#include <functional>
#include <optional>
#include <vector>

#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "canvas/CanvasGeometry.hpp"
#include "canvas/PersonCardView.hpp"
#include "canvas/PersonDetailPanel.hpp"

class QLabel;
class QToolButton;
class QVariantAnimation;
class OverlayPanel;
class QuillometViewModel;
class TreeMinimapView;

class TreeCanvasView final : public QWidget {
    Q_OBJECT

public:
    // Opens the person editor on a person for a view model.
    using PersonEditorOpener = std::function<void(const GrampsPerson&, QuillometViewModel&)>;

    static constexpr const char* emptyTitle = "No Family Tree Selected";
    static constexpr const char* emptyMessage = "Select a person on the left or open a .gramps file.";

    explicit TreeCanvasView(QuillometViewModel* viewModel, QWidget* parent = nullptr);
    ~TreeCanvasView() override;

    QuillometViewModel* viewModel() const { return viewModel_; }

    // Connects "Edit Person..." to the person editor; without one the cards offer no such entry.
    void setPersonEditorOpener(PersonEditorOpener opener);

    // What the canvas shows at this moment, a gesture or animation in progress included.
    CanvasGeometry::Viewport viewport() const;
    // The index of the topmost card under a canvas point, or -1.
    int nodeAt(QPointF canvasPoint) const;
    // A card's rectangle in canvas coordinates.
    QRectF cardRect(int nodeIndex) const;
    // The card of a node, with its callbacks bound to this canvas's view model.
    PersonCardView cardView(int nodeIndex) const;

    TreeMinimapView* minimap() const { return minimap_; }

public slots:
    // The zoom-to-fit command. It names the view model it is meant for; a canvas showing
    // another view model ignores it.
    void zoomToFit(QuillometViewModel* target);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct NodeCache {
        bool ready = false;
        bool isMarkedMissing = false;
        std::optional<std::string> missingReason;
        PreparedCard card;
    };

    void buildOverlays();
    void layoutOverlays();
    void refreshOverlays();
    void updateZoomLabel();
    void invalidateNodes();
    NodeCache& nodeCache(int index);

    void paintGrid(QPainter& painter, const QRect& dirty);
    void paintEmptyState(QPainter& painter, const CanvasGeometry::Viewport& viewport);
    void paintEdges(QPainter& painter, const CanvasGeometry::Viewport& viewport, const LayoutRect& visible);
    void paintCards(QPainter& painter, const CanvasGeometry::Viewport& viewport, const LayoutRect& visible);

    void setHoveredNode(int index);
    void updateCard(int index);
    void centerTreeAnimated();
    // Glides from the view before a centring of the tree to the view model's new zoom and pan.
    void glideAfterCentering(double previousZoom, LayoutSize previousPan);
    void stopAnimation();
    void endPinch();

    QPointer<QuillometViewModel> viewModel_;
    PersonEditorOpener editorOpener_;

    // Gesture state.
    LayoutSize dragOffset_;
    double magnifyScale_ = 1.0;
    QPointF pressPosition_;
    bool pressed_ = false;
    bool dragging_ = false;
    int pressNode_ = -1;
    int hoveredNode_ = -1;
    // A single click waits for the double-click interval, so a double click is not also a click.
    QTimer singleClickTimer_;
    PersonCardView::Callback pendingSelect_;
    bool swallowRelease_ = false;

    // The animated re-centring of the tree.
    QVariantAnimation* animation_ = nullptr;
    CanvasGeometry::ZoomAndPan animationFrom_;
    CanvasGeometry::ZoomAndPan animationTo_;
    double animationProgress_ = 1.0;

    PersonCardPainter cardPainter_;
    std::vector<NodeCache> nodes_;
    int currentYear_ = 0;
    std::vector<PersonCardPainter::Placement> placements_;
    QPixmap gridTile_;

    OverlayPanel* zoomBar_ = nullptr;
    QLabel* zoomLabel_ = nullptr;
    TreeMinimapView* minimap_ = nullptr;
    OverlayPanel* showMinimapPanel_ = nullptr;
    OverlayPanel* banner_ = nullptr;
};
