/*
 * Shows the view model's laid-out family tree on a pannable, zoomable canvas with panels floating
 * above it. Input mostly goes to the view model, whose signals come back to drop caches, rearrange
 * the panels or schedule a repaint. What is not yet in the model, such as a running drag, a pinch
 * or the glide after centring, is held here and merged with the model's zoom and pan in
 * viewport(), which painting, hit testing and tooltips share. Prepared cards are cached by node
 * index in parallel to the layout's nodes, so every index and cache entry is worthless once the
 * layout changes.
 */
#include "canvas/TreeCanvasView.hpp"

#include <algorithm>
#include <cmath>

#include <QApplication>
#include <QContextMenuEvent>
#include <QDate>
#include <QEasingCurve>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QToolTip>
#include <QVariantAnimation>
#include <QWheelEvent>

#include "canvas/CanvasOverlays.hpp"
#include "canvas/CanvasStyle.hpp"
#include "canvas/SymbolIcons.hpp"
#include "canvas/TreeMinimapView.hpp"
#include "state/QtText.hpp"
#include "state/QuillometViewModel.hpp"
#include "state/TreeLayoutEngine.hpp"

namespace {

constexpr int overlayPadding = 16;
constexpr int bannerTopPadding = 12;
// Edge sizes are in tree units and grow with the zoom, unlike the paddings above, which are widget
// pixels.
constexpr double edgeWidth = 1.8;
constexpr double edgeDotDiameter = 5.0;
constexpr int centerAnimationMilliseconds = 350;

// The parent owns the button. A null symbol makes a button without an icon, as for "100%", whose
// text the caller sets.
QToolButton* barButton(QWidget* parent, const char* objectName, const char* symbol, const QString& tooltip)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromUtf8(objectName));
    button->setAutoRaise(true);
    // Clicking a button leaves the keyboard focus where it was.
    button->setFocusPolicy(Qt::NoFocus);
    if (symbol) {
        button->setIcon(SymbolIcons::icon(symbol));
        button->setIconSize(QSize(14, 14));
    }
    button->setToolTip(tooltip);
    return button;
}

QFrame* barDivider(QWidget* parent)
{
    auto* divider = new QFrame(parent);
    divider->setFrameShape(QFrame::VLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setFixedHeight(14);
    QPalette colors = divider->palette();
    // Only this divider's own copy of the palette is changed; a plain frame line is drawn in the
    // WindowText colour.
    colors.setColor(QPalette::WindowText, CanvasStyle::color(CanvasColor::primary, 0.15, colors));
    divider->setPalette(colors);
    return divider;
}

// Blends linearly: from zoom 1 to 2 and pan width 0 to 100, t = 0.25 gives 1.25 and 25. The easing
// is already contained in t, which comes from the animation's curve.
CanvasGeometry::ZoomAndPan interpolate(const CanvasGeometry::ZoomAndPan& from, const CanvasGeometry::ZoomAndPan& to,
                                       double t)
{
    return {from.zoom + (to.zoom - from.zoom) * t,
            {from.pan.width + (to.pan.width - from.pan.width) * t,
             from.pan.height + (to.pan.height - from.pan.height) * t}};
}

}  // namespace

TreeCanvasView::TreeCanvasView(QuillometViewModel* viewModel, QWidget* parent) : QWidget(parent), viewModel_(viewModel)
{
    setObjectName(QStringLiteral("treeCanvas"));
    // Without tracking, moves arrive only while a button is held, and cards could not light up
    // under the pointer.
    setMouseTracking(true);
    // Qt then clears nothing before a paint, so paintGrid has to cover the whole dirty area first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_AcceptTouchEvents, false);
    setFocusPolicy(Qt::ClickFocus);
    setMinimumSize(1, 1);

    // Selecting waits for the double-click interval to pass, so that a double click can set the
    // focus without selecting first.
    singleClickTimer_.setSingleShot(true);
    connect(&singleClickTimer_, &QTimer::timeout, this, [this] {
        // The callback is moved out and the member cleared before the call, so that whatever the
        // callback sets off finds no pending selection.
        PersonCardView::Callback select = std::move(pendingSelect_);
        pendingSelect_ = nullptr;
        if (select)
            select();
    });

    // One animation is reused for all glides. It only runs a progress from 0 to 1; the end points
    // are kept in animationFrom_ and animationTo_.
    animation_ = new QVariantAnimation(this);
    animation_->setStartValue(0.0);
    animation_->setEndValue(1.0);
    animation_->setDuration(centerAnimationMilliseconds);
    animation_->setEasingCurve(QEasingCurve::OutCubic);
    connect(animation_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        animationProgress_ = value.toDouble();
        updateZoomLabel();
        update();
    });
    // By now the animation no longer counts as running, so viewport() reads the model's values
    // again, and one last repaint shows exactly those.
    connect(animation_, &QVariantAnimation::finished, this, [this] {
        animationProgress_ = 1.0;
        updateZoomLabel();
        update();
    });

    // Creates the label and panels that refreshOverlays, updateZoomLabel and the handlers
    // connected below use without a null check.
    buildOverlays();
    invalidateNodes();

    if (viewModel_) {
        QuillometViewModel* model = viewModel_;
        // Indices refer to positions in the old layout and could name another person in the new
        // one, so hover and press are forgotten together with the cached cards.
        auto relayout = [this] {
            invalidateNodes();
            hoveredNode_ = -1;
            pressNode_ = -1;
            refreshOverlays();
            update();
        };
        auto viewChanged = [this] {
            // Any change of zoom or pan ends a glide; centring starts its own afterwards.
            stopAnimation();
            updateZoomLabel();
            update();
        };
        connect(model, &QuillometViewModel::layoutResultChanged, this, relayout);
        connect(model, &QuillometViewModel::databaseChanged, this, relayout);
        connect(model, &QuillometViewModel::missingDataFilterChanged, this, relayout);
        connect(model, &QuillometViewModel::zoomScaleChanged, this, viewChanged);
        connect(model, &QuillometViewModel::panOffsetChanged, this, viewChanged);
        // Carries the zoom and pan from before the centring, which the glide needs as its starting
        // point.
        connect(model, &QuillometViewModel::treeCentered, this, &TreeCanvasView::glideAfterCentering);
        connect(model, &QuillometViewModel::selectedPersonChanged, this, qOverload<>(&QWidget::update));
        connect(model, &QuillometViewModel::isMinimapVisibleChanged, this, [this] { refreshOverlays(); });
    }
    refreshOverlays();
}

TreeCanvasView::~TreeCanvasView() = default;

// cardView copies the opener each time it builds a card, so a new one takes effect from the next
// click or menu on.
void TreeCanvasView::setPersonEditorOpener(PersonEditorOpener opener)
{
    editorOpener_ = std::move(opener);
}

// --- Overlays -----------------------------------------------------------------------------

void TreeCanvasView::buildOverlays()
{
    // The panels are children of the canvas: Qt draws them above its painting and deletes them
    // with it.
    zoomBar_ = new OverlayPanel(this);
    zoomBar_->setObjectName(QStringLiteral("zoomBar"));
    zoomBar_->setPadding(10, 6);
    auto* row = new QHBoxLayout(zoomBar_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);

    QToolButton* center = barButton(zoomBar_, "centerButton", "viewfinder",
                                    qtext("Center tree in window (re-centers tree if lost off-screen)"));
    center->setText(QStringLiteral("Center"));
    center->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    center->setIconSize(QSize(12, 12));
    center->setFont(CanvasStyle::systemFont(11, QFont::Medium));
    connect(center, &QToolButton::clicked, this, &TreeCanvasView::centerTreeAnimated);
    row->addWidget(center);
    row->addWidget(barDivider(zoomBar_));

    QToolButton* zoomOut = barButton(zoomBar_, "zoomOutButton", "minus.magnifyingglass", qtext("Zoom Out (Ctrl -)"));
    connect(zoomOut, &QToolButton::clicked, this, [this] {
        // Stopped here as well as in viewChanged, so that the glide ends even if the model reports
        // no change of zoom. The same holds for the other zoom buttons.
        stopAnimation();
        if (viewModel_)
            viewModel_->zoomOut();
    });
    row->addWidget(zoomOut);

    zoomLabel_ = new QLabel(zoomBar_);
    zoomLabel_->setObjectName(QStringLiteral("zoomPercentLabel"));
    zoomLabel_->setFont(CanvasStyle::monospacedFont(11));
    // A fixed width keeps the bar from shifting as the number gains or loses digits.
    zoomLabel_->setFixedWidth(44);
    zoomLabel_->setAlignment(Qt::AlignCenter);
    row->addWidget(zoomLabel_);

    QToolButton* zoomIn = barButton(zoomBar_, "zoomInButton", "plus.magnifyingglass", qtext("Zoom In (Ctrl +)"));
    connect(zoomIn, &QToolButton::clicked, this, [this] {
        stopAnimation();
        if (viewModel_)
            viewModel_->zoomIn();
    });
    row->addWidget(zoomIn);
    row->addWidget(barDivider(zoomBar_));

    QToolButton* actualSize = barButton(zoomBar_, "actualSizeButton", nullptr, qtext("Actual Size (Ctrl 0)"));
    actualSize->setText(QStringLiteral("100%"));
    actualSize->setFont(CanvasStyle::systemFont(11));
    connect(actualSize, &QToolButton::clicked, this, [this] {
        stopAnimation();
        if (viewModel_)
            viewModel_->resetZoom();
    });
    row->addWidget(actualSize);

    QToolButton* fit =
        barButton(zoomBar_, "zoomToFitButton", "arrow.up.left.and.arrow.down.right", qtext("Zoom to Fit (Ctrl 9)"));
    // Passes the canvas's own model, which zoomToFit compares with before it acts.
    connect(fit, &QToolButton::clicked, this, [this] { zoomToFit(viewModel_); });
    row->addWidget(fit);

    minimap_ = new TreeMinimapView(viewModel_, this);

    showMinimapPanel_ = new OverlayPanel(this);
    showMinimapPanel_->setObjectName(QStringLiteral("showMinimapPanel"));
    showMinimapPanel_->setPadding(7, 7);
    auto* showRow = new QHBoxLayout(showMinimapPanel_);
    showRow->setContentsMargins(0, 0, 0, 0);
    QToolButton* showMinimap = barButton(showMinimapPanel_, "showMinimapButton", "map", qtext("Show the minimap"));
    showMinimap->setIconSize(QSize(13, 13));
    connect(showMinimap, &QToolButton::clicked, this, [this] {
        // Nothing is hidden here: the model's signal leads to refreshOverlays, which swaps this
        // panel for the minimap.
        if (viewModel_)
            viewModel_->setMinimapVisible(true);
    });
    showRow->addWidget(showMinimap);

    banner_ = new OverlayPanel(this, -1.0, {CanvasColor::orange, 0.4});
    banner_->setObjectName(QStringLiteral("largeTreeBanner"));
    banner_->setPadding(12, 7);
    auto* bannerRow = new QHBoxLayout(banner_);
    bannerRow->setContentsMargins(0, 0, 0, 0);
    bannerRow->setSpacing(6);
    auto* warning = new QLabel(banner_);
    warning->setPixmap(SymbolIcons::icon("exclamationmark.triangle.fill").pixmap(QSize(12, 12)));
    bannerRow->addWidget(warning);
    auto* bannerText = new QLabel(banner_);
    bannerText->setObjectName(QStringLiteral("largeTreeBannerText"));
    bannerText->setFont(CanvasStyle::systemFont(10));
    // The limit is read from the layout engine, so the text follows when it changes.
    bannerText->setText(QStringLiteral("Very large tree \u2014 showing the first ") +
                        QString::number(TreeLayoutEngine::maximumNodes) +
                        QStringLiteral(" cards. Reduce the generation depth to see a specific branch."));
    bannerRow->addWidget(bannerText);

    updateZoomLabel();
}

// Decides which panels are visible, then places them. The minimap and the button that brings it
// back share the bottom left corner; the button shows only when there is a tree and the minimap is
// switched off.
void TreeCanvasView::refreshOverlays()
{
    const bool hasNodes = viewModel_ && !viewModel_->layoutResult().nodes.empty();
    const bool minimapOn = viewModel_ && viewModel_->isMinimapVisible();
    showMinimapPanel_->setVisible(hasNodes && !minimapOn);
    banner_->setVisible(viewModel_ && viewModel_->layoutResult().isTruncated);
    minimap_->setVisible(minimap_->wantsToBeShown());
    layoutOverlays();
}

void TreeCanvasView::layoutOverlays()
{
    const int w = width();
    const int h = height();
    const int room = OverlayPanel::shadowRoom;
    // Panels are placed by their visible shape; the shadow room around it hangs over.
    auto placeBottom = [&](QWidget* panel, bool leading) {
        panel->adjustSize();
        const QSize size = panel->size();
        // With a room of 10, a canvas 800 wide and a panel 200 wide, x is 800 - 16 - 190 = 594.
        // The panel then ends at 794 and its visible edge at 784, which is 16 from the side.
        const int x = leading ? overlayPadding - room : w - overlayPadding - (size.width() - room);
        // The 2 here and in the banner's position below allow for a visible shape that sits off
        // centre, with room - 2 above it and room + 2 below.
        const int y = h - overlayPadding - (size.height() - room - 2);
        panel->move(x, y);
        panel->raise();
    };
    placeBottom(zoomBar_, false);
    placeBottom(minimap_, true);
    placeBottom(showMinimapPanel_, true);
    banner_->adjustSize();
    banner_->move((w - banner_->width()) / 2, bannerTopPadding - (room - 2));
    banner_->raise();
    // Runs on each resize as well as after each refresh, so the minimap learns of a new canvas
    // size either way.
    minimap_->setViewportSize({static_cast<double>(w), static_cast<double>(h)});
}

void TreeCanvasView::updateZoomLabel()
{
    // Taken from viewport() and not from the model, so that during a glide or pinch the label
    // shows what is on screen.
    const double zoom = viewport().scale;
    zoomLabel_->setText(QString::number(CanvasGeometry::zoomPercent(zoom, 1.0)) + QLatin1Char('%'));
}

// --- State --------------------------------------------------------------------------------

CanvasGeometry::Viewport TreeCanvasView::viewport() const
{
    // Merges the model's state with the gestures in progress: model zoom 1.5 and pinch 1.2 give a
    // scale of 1.8; pan (40, 0) and drag (10, -5) give (50, -5). Whoever ends a gesture must clear
    // its part here before handing it to the model, or it counts twice.
    CanvasGeometry::Viewport result;
    result.canvasSize = {static_cast<double>(width()), static_cast<double>(height())};
    if (!viewModel_)
        return result;
    result.treeSize = viewModel_->layoutResult().boundingBox.size();
    CanvasGeometry::ZoomAndPan shown{viewModel_->zoomScale(), viewModel_->panOffset()};
    // The model stands at the target for the whole glide, so its zoom and pan are replaced by the
    // blended ones while the animation runs.
    if (animation_ && animation_->state() == QAbstractAnimation::Running)
        shown = interpolate(animationFrom_, animationTo_, animationProgress_);
    result.scale = shown.zoom * magnifyScale_;
    result.pan = {shown.pan.width + dragOffset_.width, shown.pan.height + dragOffset_.height};
    return result;
}

void TreeCanvasView::invalidateNodes()
{
    // Cleared before the resize below, which by itself would keep the old entries. The new ones
    // are filled one by one in nodeCache.
    nodes_.clear();
    // The age of living people is counted to the year in which the cards are made.
    currentYear_ = QDate::currentDate().year();
    if (viewModel_)
        nodes_.resize(viewModel_->layoutResult().nodes.size());
}

// Prepares a card the first time it is needed, so cards that never come into view cost nothing.
// The index must be valid in both nodes_ and the layout. The reference holds until the next
// invalidateNodes.
TreeCanvasView::NodeCache& TreeCanvasView::nodeCache(int index)
{
    NodeCache& cache = nodes_[static_cast<std::size_t>(index)];
    if (cache.ready)
        return cache;
    const TreeLayoutNode& node = viewModel_->layoutResult().nodes[static_cast<std::size_t>(index)];
    cache.isMarkedMissing = viewModel_->isMissingData(node.person);
    if (cache.isMarkedMissing) {
        if (std::optional<QString> reason = viewModel_->missingReason(node.person))
            cache.missingReason = reason->toStdString();
    }
    cache.card = cardPainter_.prepare(
        PersonCardContent::make(node.person, node.isFocus, cache.isMarkedMissing, cache.missingReason, currentYear_));
    cache.ready = true;
    return cache;
}

// Gives the index of the card under a point of the canvas, or -1. The point is converted to tree
// space once, which spares converting each card to the canvas.
int TreeCanvasView::nodeAt(QPointF canvasPoint) const
{
    if (!viewModel_)
        return -1;
    const auto& nodes = viewModel_->layoutResult().nodes;
    const LayoutPoint tree = CanvasGeometry::toTree(viewport(), {canvasPoint.x(), canvasPoint.y()});
    // paintCards lists cards in ascending order, so the search runs backwards and the later of two
    // overlapping cards gets the hit.
    for (int i = static_cast<int>(nodes.size()) - 1; i >= 0; --i) {
        const LayoutRect& rect = nodes[static_cast<std::size_t>(i)].rect;
        // A card has a fixed size and is centred on its node's rectangle, whatever size that has.
        // Painting and cardRect use the same rule; all three have to agree, or clicks miss what is
        // drawn.
        const LayoutRect card{rect.midX() - CardStyle::width / 2.0, rect.midY() - CardStyle::height / 2.0,
                              CardStyle::width, CardStyle::height};
        if (CanvasGeometry::contains(card, tree))
            return i;
    }
    return -1;
}

QRectF TreeCanvasView::cardRect(int nodeIndex) const
{
    // An index out of range gives an empty rectangle, which lets updateCard be called with an
    // index from before a layout change.
    if (!viewModel_ || nodeIndex < 0 || nodeIndex >= static_cast<int>(viewModel_->layoutResult().nodes.size()))
        return {};
    const LayoutRect& rect = viewModel_->layoutResult().nodes[static_cast<std::size_t>(nodeIndex)].rect;
    const LayoutRect card = CanvasGeometry::toCanvasRect(viewport(), LayoutRect{rect.midX() - CardStyle::width / 2.0,
                                                                                rect.midY() - CardStyle::height / 2.0,
                                                                                CardStyle::width, CardStyle::height});
    return {card.x, card.y, card.width, card.height};
}

// Collects a card's state and the actions for clicks and menus. For an index out of range the
// actions stay unset, which is why callers test them before use.
PersonCardView TreeCanvasView::cardView(int nodeIndex) const
{
    PersonCardView card;
    if (!viewModel_ || nodeIndex < 0 || nodeIndex >= static_cast<int>(viewModel_->layoutResult().nodes.size()))
        return card;
    const TreeLayoutNode& node = viewModel_->layoutResult().nodes[static_cast<std::size_t>(nodeIndex)];
    card.person = node.person;
    card.isFocus = node.isFocus;
    card.isSelected = viewModel_->selectedPerson() && viewModel_->selectedPerson()->handle == node.person.handle;
    card.isMarkedMissing = viewModel_->isMissingData(node.person);
    if (std::optional<QString> reason = viewModel_->missingReason(node.person))
        card.missingReason = reason->toStdString();
    // The callbacks may run later, for instance from the click timer. The guarded pointer turns
    // them into no-ops once the model is gone, and each holds its own copy of the person because
    // the layout may have been replaced by then.
    QPointer<QuillometViewModel> model = viewModel_;
    card.onSelect = [model, person = node.person] {
        if (model)
            model->setSelectedPerson(person);
    };
    card.onSetFocus = [model, person = node.person] {
        if (model)
            model->setFocusPerson(person, true);
    };
    // Without the right to edit or without an opener, onEdit stays unset.
    if (viewModel_->canEditPeople() && editorOpener_) {
        card.onEdit = [model, opener = editorOpener_, person = node.person] {
            if (model)
                opener(person, *model);
        };
    }
    return card;
}

// --- Commands -----------------------------------------------------------------------------

void TreeCanvasView::zoomToFit(QuillometViewModel* target)
{
    // A request that names another view model is meant for another canvas and is ignored.
    if (!viewModel_ || target != viewModel_)
        return;
    stopAnimation();
    viewModel_->zoomToFit({static_cast<double>(width()), static_cast<double>(height())});
}

void TreeCanvasView::centerTreeAnimated()
{
    if (viewModel_)
        viewModel_->centerTree();  // glides through treeCentered
}

void TreeCanvasView::glideAfterCentering(double previousZoom, LayoutSize previousPan)
{
    if (!viewModel_)
        return;
    // Called after the model has already moved, with the values from before. Any earlier glide
    // ends first, so its leftover progress cannot mix with the new end points.
    stopAnimation();
    const CanvasGeometry::ZoomAndPan from{previousZoom, previousPan};
    const CanvasGeometry::ZoomAndPan to{viewModel_->zoomScale(), viewModel_->panOffset()};
    // The tree was centred already, so there is nothing to animate.
    if (to == from)
        return;
    // The view model is already at the target; the canvas glides there.
    animationFrom_ = from;
    animationTo_ = to;
    // The end points and the progress are set before the start, because starting can report a
    // value at once, and viewport() reads all three as soon as the animation runs.
    animationProgress_ = 0.0;
    animation_->start();
    updateZoomLabel();
}

// Ends a glide early and lets the view jump to the model's zoom and pan. QVariantAnimation sends
// no finished signal when it is stopped by hand, so the progress and the repaint are taken care of
// here.
void TreeCanvasView::stopAnimation()
{
    if (animation_ && animation_->state() == QAbstractAnimation::Running) {
        animation_->stop();
        animationProgress_ = 1.0;
        update();
    }
}

// --- Painting -----------------------------------------------------------------------------

void TreeCanvasView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRect dirty = event->rect();
    // Painted from back to front: the grid, then the edges, then the cards that cover the edges'
    // ends.
    paintGrid(painter, dirty);
    if (!viewModel_)
        return;
    const CanvasGeometry::Viewport shown = viewport();
    if (viewModel_->layoutResult().nodes.empty()) {
        paintEmptyState(painter, shown);
        return;
    }
    // Guards the divisions below; the negated form also catches NaN.
    if (!(shown.scale > 0.0))
        return;
    // The part of tree space inside the area to repaint.
    const LayoutPoint topLeft =
        CanvasGeometry::toTree(shown, {static_cast<double>(dirty.left()), static_cast<double>(dirty.top())});
    // One extra pixel each way covers the far border of the dirty area: 100 pixels at scale 0.5
    // become 101 / 0.5 = 202 tree units.
    const LayoutRect visible{topLeft.x, topLeft.y, (dirty.width() + 1) / shown.scale,
                             (dirty.height() + 1) / shown.scale};
    paintEdges(painter, shown, visible);
    paintCards(painter, shown, visible);
}

void TreeCanvasView::paintGrid(QPainter& painter, const QRect& dirty)
{
    // Without an area only the background colour is filled and no tile is made.
    if (width() <= 0 || height() <= 0) {
        painter.fillRect(dirty, CanvasStyle::canvasBackground(palette()));
        return;
    }
    const qreal ratio = devicePixelRatioF();
    const int spacing = static_cast<int>(CanvasGeometry::gridSpacing);
    // The tile is rebuilt when the window moves to a screen with another pixel ratio, or after
    // changeEvent has emptied it for a new palette.
    if (gridTile_.isNull() || gridTile_.devicePixelRatio() != ratio) {
        // The background with one dot in the middle of a tile; the tile is laid so that the
        // dots fall on (0, 0), (24, 0), … of the canvas.
        QImage tile(QSize(spacing, spacing) * ratio, QImage::Format_ARGB32_Premultiplied);
        tile.setDevicePixelRatio(ratio);
        tile.fill(CanvasStyle::canvasBackground(palette()));
        QPainter tilePainter(&tile);
        tilePainter.setRenderHint(QPainter::Antialiasing);
        tilePainter.setPen(Qt::NoPen);
        tilePainter.setBrush(CanvasStyle::color(CanvasColor::primary, 0.06, palette()));
        const double d = CanvasGeometry::gridDotDiameter;
        tilePainter.drawEllipse(QRectF(spacing / 2.0 - d / 2.0, spacing / 2.0 - d / 2.0, d, d));
        tilePainter.end();
        gridTile_ = QPixmap::fromImage(tile);
    }
    QBrush brush(gridTile_);
    // The dot sits 12 into a tile of 24, so starting the tiles at -12 puts it on 0. Neither pan
    // nor zoom enters here: the grid stands still while the tree moves.
    painter.setBrushOrigin(-spacing / 2, -spacing / 2);
    painter.fillRect(dirty, brush);
    // Later pattern fills with this painter would otherwise be shifted too.
    painter.setBrushOrigin(0, 0);
}

void TreeCanvasView::paintEmptyState(QPainter& painter, const CanvasGeometry::Viewport& shown)
{
    // At least 1, so the text rectangles below keep a width on a collapsed canvas.
    const double w = std::max(1.0, shown.canvasSize.width);
    const double h = std::max(1.0, shown.canvasSize.height);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    // Scaled about the middle of the canvas and moved by the pan, like the tree.
    painter.translate(w / 2.0 + shown.pan.width, h / 2.0 + shown.pan.height);
    painter.scale(shown.scale, shown.scale);

    const QFont headline = CanvasStyle::systemFont(13, QFont::Bold);
    const QFont subheadline = CanvasStyle::systemFont(11);
    const QFontMetricsF headlineMetrics(headline);
    const QFontMetricsF subheadlineMetrics(subheadline);
    const double symbolSize = 48.0;
    const double spacing = 12.0;
    const double total = symbolSize + spacing + headlineMetrics.height() + spacing + subheadlineMetrics.height();
    // The block is centred on the origin: text heights of 16 and 14 give a total of 102, so the
    // symbol starts at -51, the headline at 9 and the message at 37, which ends at 51.
    double y = -total / 2.0;
    // Rendered for the size on screen: at scale 2 and ratio 1 the 48 units become 96 pixels. Below
    // scale 1 the full size is kept, so zooming out does not ask for a new pixmap at every step.
    const QPixmap symbol = SymbolIcons::tintedPixmap("tree", static_cast<int>(symbolSize),
                                                     devicePixelRatioF() * std::max(1.0, shown.scale),
                                                     CanvasStyle::color(CanvasColor::secondary, 0.4, palette()));
    painter.drawPixmap(QRectF(-symbolSize / 2.0, y, symbolSize, symbolSize), symbol, QRectF(symbol.rect()));
    y += symbolSize + spacing;
    painter.setFont(headline);
    painter.setPen(CanvasStyle::color(CanvasColor::secondary, 1.0, palette()));
    // The rectangle reaches one canvas width to each side of the origin, which centres the text on
    // the symbol.
    painter.drawText(QRectF(-w, y, 2 * w, headlineMetrics.height()), Qt::AlignHCenter | Qt::AlignTop,
                     qtext(emptyTitle));
    y += headlineMetrics.height() + spacing;
    painter.setFont(subheadline);
    painter.setPen(CanvasStyle::color(CanvasColor::secondary, 0.8, palette()));
    painter.drawText(QRectF(-w, y, 2 * w, subheadlineMetrics.height()), Qt::AlignHCenter | Qt::AlignTop,
                     qtext(emptyMessage));
    painter.restore();
}

void TreeCanvasView::paintEdges(QPainter& painter, const CanvasGeometry::Viewport& shown, const LayoutRect& visible)
{
    const auto& edges = viewModel_->layoutResult().edges;
    if (edges.empty())
        return;
    const double s = shown.scale;
    // Widens the area by a dot's diameter, so that an edge starting just outside it still draws
    // the part of its dot that reaches in.
    const double margin = edgeDotDiameter;
    const LayoutRect area{visible.x - margin, visible.y - margin, visible.width + 2 * margin,
                          visible.height + 2 * margin};
    const qreal ratio = painter.device()->devicePixelRatioF();

    // Wide anti-aliased strokes of long curves are slow to rasterise, and an edge between
    // distant cards can cross the whole screen. So each visible piece is flattened here and
    // drawn as one-pixel anti-aliased polylines: one for a line up to a pixel wide (fainter
    // the thinner it is), side by side strands for a wider one.
    const double widthPixels = edgeWidth * s * ratio;
    // Scale 1 at ratio 2 gives 3.6 pixels and 4 strands. From 1.5 on the rounding gives at least
    // 2, which the division by strands - 1 further down relies on.
    const int strands = widthPixels < 1.5 ? 1 : static_cast<int>(std::lround(widthPixels));
    QColor lineColor = CanvasStyle::color(CanvasColor::accent, 0.45, palette());
    // A line cannot be drawn thinner than a pixel, so it is made paler: at 0.9 pixels its alpha is
    // multiplied by 0.9.
    if (widthPixels < 1.0)
        lineColor.setAlphaF(static_cast<float>(lineColor.alphaF() * widthPixels));
    QPen pen(lineColor, 0.0);
    pen.setCosmetic(true);

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    std::vector<QPointF> points;
    std::vector<QPointF> normals;
    QPainterPath lines;
    std::vector<QPointF> dots;
    for (const TreeLayoutEdge& edge : edges) {
        // A cheap test on the bounds first, so that most of the work of cutting curves is spent on
        // edges near the view.
        if (!CanvasGeometry::intersects(CanvasGeometry::edgeBounds(edge.start, edge.end), area))
            continue;
        const std::optional<CanvasGeometry::CurvePiece> piece = CanvasGeometry::visiblePart(edge.start, edge.end, area);
        if (!piece)
            continue;
        // Only a piece that begins at the curve's own start has the dot in it; one cut off further
        // along starts at the border of the view.
        if (piece->from == 0.0)
            dots.emplace_back(edge.start.x, edge.start.y);
        const CanvasGeometry::Cubic curve{
            CanvasGeometry::toCanvas(shown, piece->curve.start), CanvasGeometry::toCanvas(shown, piece->curve.first),
            CanvasGeometry::toCanvas(shown, piece->curve.second), CanvasGeometry::toCanvas(shown, piece->curve.end)};
        // The length of the control polygon is never less than the curve's and is cheap to work
        // out, so the curve gets enough segments.
        const double length = std::hypot(curve.first.x - curve.start.x, curve.first.y - curve.start.y) +
                              std::hypot(curve.second.x - curve.first.x, curve.second.y - curve.first.y) +
                              std::hypot(curve.end.x - curve.second.x, curve.end.y - curve.second.y);
        // Hairlines at small zooms need fewer, longer pieces to look smooth.
        const double pieceLength = widthPixels < 1.0 ? 12.0 : 8.0;
        // A length of 100 at 8 per piece gives ceil(12.5) = 13 segments. The lower bound keeps a
        // curve of no length from dividing by zero below, and the upper one limits the work for
        // very long curves.
        const int segments = std::clamp(static_cast<int>(std::ceil(length / pieceLength)), 1, 1024);
        points.resize(static_cast<std::size_t>(segments) + 1);
        for (int i = 0; i <= segments; ++i) {
            const LayoutPoint p = CanvasGeometry::pointOn(curve, static_cast<double>(i) / segments);
            points[static_cast<std::size_t>(i)] = QPointF(p.x, p.y);
        }
        if (strands == 1) {
            lines.moveTo(points[0]);
            for (std::size_t i = 1; i < points.size(); ++i)
                lines.lineTo(points[i]);
            continue;
        }
        normals.resize(points.size());
        for (std::size_t i = 0; i < points.size(); ++i) {
            // The direction at a point is taken from its two neighbours; the first and last point
            // have only one and use themselves as the other.
            const QPointF tangent = points[std::min(i + 1, points.size() - 1)] - points[i > 0 ? i - 1 : 0];
            const double norm = std::hypot(tangent.x(), tangent.y());
            // Turns the direction by a quarter and makes it one unit long. Where neighbouring
            // points coincide there is no direction, and a fixed normal avoids dividing by zero.
            normals[i] = norm > 0.0 ? QPointF(-tangent.y() / norm, tangent.x() / norm) : QPointF(1.0, 0.0);
        }
        // Each strand is itself one pixel wide, so the outer ones lie width - 1 apart. For 3.6
        // pixels at ratio 2 that is 1.3 canvas units, with the four strands at about -0.65, -0.22,
        // 0.22 and 0.65.
        const double spread = (widthPixels - 1.0) / ratio;
        for (int k = 0; k < strands; ++k) {
            const double offset = -spread / 2.0 + spread * k / (strands - 1);
            lines.moveTo(points[0] + normals[0] * offset);
            for (std::size_t i = 1; i < points.size(); ++i)
                lines.lineTo(points[i] + normals[i] * offset);
        }
    }
    // A faint hairline shows no stair steps worth smoothing, and plain lines are far cheaper
    // when thousands of edges are on screen.
    painter.setRenderHint(QPainter::Antialiasing, widthPixels >= 1.0);
    painter.drawPath(lines);
    painter.setRenderHint(QPainter::Antialiasing);

    const QColor dotColor = CanvasStyle::color(CanvasColor::accent, 0.7, palette());
    const double dotSize = edgeDotDiameter * s;
    painter.setPen(Qt::NoPen);
    painter.setBrush(dotColor);
    // The dots come after all the lines, so no later edge crosses over one.
    for (const QPointF& dot : dots) {
        const LayoutPoint at = CanvasGeometry::toCanvas(shown, LayoutPoint{dot.x(), dot.y()});
        const QRectF rect(at.x - dotSize / 2.0, at.y - dotSize / 2.0, dotSize, dotSize);
        // Below 2.5 device pixels a circle is hardly told from a square, which is cheaper to fill.
        // At ratio 1 that is any scale under 0.5.
        if (dotSize * ratio >= 2.5)
            painter.drawEllipse(rect);
        else
            painter.fillRect(rect, dotColor);
    }
    painter.restore();
}

void TreeCanvasView::paintCards(QPainter& painter, const CanvasGeometry::Viewport& shown, const LayoutRect& visible)
{
    const auto& nodes = viewModel_->layoutResult().nodes;
    // A repaint may come before the signal that announces a new layout; without this check the
    // indices below could run past the end of nodes_.
    if (nodes_.size() != nodes.size())
        invalidateNodes();
    const double s = shown.scale;
    // A card just outside the view can still cast its shadow into it, so the area grows by the
    // shadow's margin.
    const double reach = PersonCardPainter::shadowMargin;
    const LayoutRect area{visible.x - reach, visible.y - reach, visible.width + 2 * reach, visible.height + 2 * reach};
    const qreal ratio = painter.device()->devicePixelRatioF();
    const QPalette& colors = palette();
    const RecordText* selectedHandle = viewModel_->selectedPerson() ? &viewModel_->selectedPerson()->handle : nullptr;

    painter.setRenderHint(QPainter::TextAntialiasing);
    // A member, so that its memory is reused from one paint to the next.
    placements_.clear();
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const TreeLayoutNode& node = nodes[i];
        const LayoutRect card{node.rect.midX() - CardStyle::width / 2.0, node.rect.midY() - CardStyle::height / 2.0,
                              CardStyle::width, CardStyle::height};
        if (!CanvasGeometry::intersects(card, area))
            continue;
        const NodeCache& cache = nodeCache(static_cast<int>(i));
        const CardStyle::State state{cache.isMarkedMissing, node.isFocus,
                                     selectedHandle && *selectedHandle == node.person.handle,
                                     static_cast<int>(i) == hoveredNode_};
        const LayoutPoint origin = CanvasGeometry::toCanvas(shown, card.origin());
        // Holds a pointer into nodes_, so nodes_ must not be resized before the paint call below
        // has finished.
        placements_.push_back({&cache.card, state, node.person.gender, QPointF(origin.x, origin.y)});
    }
    cardPainter_.paint(painter, placements_, s, ratio, colors);
}

// --- Input --------------------------------------------------------------------------------

void TreeCanvasView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutOverlays();
}

void TreeCanvasView::wheelEvent(QWheelEvent* event)
{
    // Every scroll over the canvas is the canvas's: none reaches an enclosing scroll area.
    event->accept();
    if (!viewModel_)
        return;
    // The scroll starts from the model's zoom and pan, so a glide still under way must not hide
    // them.
    stopAnimation();
    CanvasGeometry::ScrollInput input;
    input.zoomModifier = event->modifiers().testFlag(Qt::ControlModifier);
    const QPoint pixels = event->pixelDelta();
    // Touchpads report exact pixels, ordinary wheels only an angle.
    if (!pixels.isNull()) {
        input.hasPreciseDeltas = true;
        input.deltaX = pixels.x();
        input.deltaY = pixels.y();
    } else {
        // A wheel notch is 120 eighths of a degree and scrolls the desktop's lines per notch.
        const double lines = QApplication::wheelScrollLines();
        // One notch of 120 at three lines per notch gives a delta of 3.
        input.deltaX = event->angleDelta().x() / 120.0 * lines;
        input.deltaY = event->angleDelta().y() / 120.0 * lines;
    }
    const CanvasGeometry::ZoomAndPan current{viewModel_->zoomScale(), viewModel_->panOffset()};
    const CanvasGeometry::ZoomAndPan next =
        CanvasGeometry::applyScroll(current, input, {event->position().x(), event->position().y()},
                                    {static_cast<double>(width()), static_cast<double>(height())});
    // The setters are called only for values that changed. When both change, update() merely
    // schedules, so the two signals do not paint an in-between state.
    if (next.pan != current.pan)
        viewModel_->setPanOffset(next.pan);
    if (next.zoom != current.zoom)
        viewModel_->setZoomScale(next.zoom);
}

void TreeCanvasView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    pressed_ = true;
    dragging_ = false;
    pressPosition_ = event->position();
    // A click counts only if the release finds the same card, so the card under the press is
    // remembered.
    pressNode_ = nodeAt(event->position());
}

void TreeCanvasView::mouseMoveEvent(QMouseEvent* event)
{
    if (pressed_ && (event->buttons() & Qt::LeftButton)) {
        const QPointF delta = event->position() - pressPosition_;
        // Up to the threshold the move is taken for an unsteady click, and nothing on screen
        // shifts.
        if (!dragging_ && std::hypot(delta.x(), delta.y()) >= CanvasGeometry::dragThreshold) {
            dragging_ = true;
            stopAnimation();
            setCursor(Qt::ClosedHandCursor);
        }
        if (dragging_) {
            // Measured from the press each time and not added up. It stays local until the
            // release, so the model does not have to announce a new pan with each move.
            dragOffset_ = {delta.x(), delta.y()};
            update();
        }
        // Hovering rests while the button is down.
        return;
    }
    setHoveredNode(nodeAt(event->position()));
}

void TreeCanvasView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !pressed_) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    pressed_ = false;
    if (dragging_) {
        dragging_ = false;
        unsetCursor();
        // Copied and cleared before the model is told, because its signal makes viewport() combine
        // both, and the drag would be counted twice.
        const LayoutSize translation = dragOffset_;
        dragOffset_ = {};
        // A double click that turned into a drag has used up its release here; a flag left
        // standing would swallow the next click.
        swallowRelease_ = false;
        if (viewModel_) {
            const LayoutSize pan = viewModel_->panOffset();
            viewModel_->setPanOffset({pan.width + translation.width, pan.height + translation.height});
        }
        update();
        return;
    }
    if (swallowRelease_) {
        // The release that ends a double click.
        swallowRelease_ = false;
        return;
    }
    const int node = nodeAt(event->position());
    // Covers a press on one card and a release on another. A new layout in between sets pressNode_
    // to -1, so such a click is dropped too.
    if (node < 0 || node != pressNode_)
        return;
    // The callback carries its own copy of the person, so it still selects the right one if the
    // layout changes before the timer fires.
    pendingSelect_ = cardView(node).onSelect;
    singleClickTimer_.start(QApplication::doubleClickInterval());
}

void TreeCanvasView::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    // The second press of a pair arrives here and not in mousePressEvent, so the state for a drag
    // has to be set here as well.
    pressed_ = true;
    dragging_ = false;
    pressPosition_ = event->position();
    const int node = nodeAt(event->position());
    if (node < 0)
        return;
    // The first click of the pair is not a click of its own.
    singleClickTimer_.stop();
    pendingSelect_ = nullptr;
    // Qt sends press, release, double click, release. The last one would otherwise start the timer
    // and select the card after all.
    swallowRelease_ = true;
    const PersonCardView card = cardView(node);
    if (card.onSetFocus)
        card.onSetFocus();
}

void TreeCanvasView::contextMenuEvent(QContextMenuEvent* event)
{
    const int node = nodeAt(event->pos());
    if (node < 0) {
        // Off the cards the event is passed on, so a parent may offer a menu of its own.
        event->ignore();
        return;
    }
    QMenu menu(this);
    cardView(node).fillContextMenu(menu);
    menu.exec(event->globalPos());
}

void TreeCanvasView::leaveEvent(QEvent* event)
{
    // No further moves arrive once the pointer has left, so the highlight has to be cleared here.
    setHoveredNode(-1);
    QWidget::leaveEvent(event);
}

void TreeCanvasView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::FontChange) {
        // Cards and grid tile were made with the old colours and fonts. The painter is replaced
        // first and the cards are dropped after it, so all of them are prepared again by the new
        // one.
        cardPainter_ = PersonCardPainter();
        gridTile_ = QPixmap();
        invalidateNodes();
        update();
    }
    QWidget::changeEvent(event);
}

bool TreeCanvasView::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const int node = nodeAt(help->pos());
        if (node >= 0 && viewModel_) {
            const CanvasGeometry::Viewport shown = viewport();
            const QRectF card = cardRect(node);
            // Undoes position and zoom to get a point in the card's own units: a card at 100,
            // scale 2 and the pointer at 140 give 20.
            const QPointF local((help->pos().x() - card.x()) / shown.scale, (help->pos().y() - card.y()) / shown.scale);
            if (std::optional<QString> tip = nodeCache(node).card.tooltipAt(local)) {
                // With the card's rectangle passed along, Qt hides the tip once the pointer leaves
                // the card.
                QToolTip::showText(help->globalPos(), *tip, this, card.toAlignedRect());
                return true;
            }
        }
        // Reached when there is no card or no text at this spot; a tip still showing from another
        // spot is taken away.
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    if (event->type() == QEvent::NativeGesture) {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        switch (gesture->gestureType()) {
        case Qt::BeginNativeGesture:
            stopAnimation();
            magnifyScale_ = 1.0;
            break;
        case Qt::ZoomNativeGesture:
            // Each step is relative to the one before, so the steps multiply: two of 0.1 give
            // 1.21. The model hears of it only in endPinch.
            magnifyScale_ *= 1.0 + gesture->value();
            updateZoomLabel();
            update();
            break;
        case Qt::EndNativeGesture:
            endPinch();
            break;
        default:
            break;
        }
        return true;
    }
    return QWidget::event(event);
}

void TreeCanvasView::endPinch()
{
    // A gesture that changed nothing does not touch the model.
    if (magnifyScale_ == 1.0)
        return;
    const double magnification = magnifyScale_;
    // Reset before the model's zoom is set, for the same reason as the drag offset: viewport()
    // multiplies the two.
    magnifyScale_ = 1.0;
    if (viewModel_)
        viewModel_->setZoomScale(CanvasGeometry::pinchEnded(viewModel_->zoomScale(), magnification));
    // Needed even without a signal from the model: if its zoom stays as it was, dropping the pinch
    // factor still changes what is on screen.
    updateZoomLabel();
    update();
}

void TreeCanvasView::setHoveredNode(int index)
{
    // Moves within one card end here and cost no repaint.
    if (index == hoveredNode_)
        return;
    const int previous = hoveredNode_;
    hoveredNode_ = index;
    // Only the card left and the card entered are repainted, not the whole canvas. Either index
    // may be -1.
    updateCard(previous);
    updateCard(index);
}

void TreeCanvasView::updateCard(int index)
{
    if (index < 0)
        return;
    // The shadow's margin grows with the zoom; two pixels more cover smoothed edges and rounding.
    const double reach = PersonCardPainter::shadowMargin * viewport().scale + 2.0;
    update(cardRect(index).adjusted(-reach, -reach, reach, reach).toAlignedRect());
}
