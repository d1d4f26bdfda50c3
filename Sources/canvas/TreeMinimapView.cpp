/*
 * Paints a scaled-down picture of the laid-out tree and turns mouse positions on it into a new pan
 * offset for the view model. The marks of the cards are kept in a pixmap that is redrawn when it
 * is marked invalid or no longer fits, while the shade and the frame of the visible region are
 * drawn afresh on each paint. A mouse event goes from the map area through the current map
 * geometry to centerCanvas, and the view model's change signals then bring the repaint. View model
 * signals that affect the marks clear the validity flag before refreshing; zoom and pan signals
 * just repaint.
 */
#include "canvas/TreeMinimapView.hpp"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include "canvas/CanvasStyle.hpp"
#include "canvas/SymbolIcons.hpp"
#include "state/QuillometViewModel.hpp"

// The drawing area of exactly the map's size; clicks anywhere in it count.
class TreeMinimapView::MapArea final : public QWidget {
public:
    // The owner is also the parent widget and so deletes this one, which is why a plain pointer
    // back to it is enough.
    explicit MapArea(TreeMinimapView* owner) : QWidget(owner), owner_(owner)
    {
        setObjectName(QStringLiteral("minimapMap"));
        setToolTip(QString::fromUtf8(TreeMinimapView::mapTooltip));
        setCursor(Qt::CrossCursor);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        owner_->paintMap(painter);
    }

    void mousePressEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return QWidget::mousePressEvent(event);
        moveTo(event->position());
    }

    void mouseMoveEvent(QMouseEvent* event) override
    {
        // A move event reports no single button as its cause, so the held buttons are tested here,
        // unlike in press and release.
        if (!(event->buttons() & Qt::LeftButton))
            return QWidget::mouseMoveEvent(event);
        moveTo(event->position());
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() != Qt::LeftButton)
            return QWidget::mouseReleaseEvent(event);
        // The release point is applied too, so the tree ends up where the pointer was let go even
        // if no move event arrived there.
        const MinimapGeometry::Map map = owner_->map();
        owner_->centerCanvas(MinimapGeometry::toTree(map, {event->position().x(), event->position().y()}));
        owner_->isDragging_ = false;
        // The frame is drawn differently during a drag, so it needs a repaint after the flag
        // drops, even if the last pan changed nothing.
        update();
    }

private:
    // Serves both press and move, so a plain click already pans. The flag is set before the pan so
    // that the repaint that follows shows the drag style.
    void moveTo(QPointF location)
    {
        owner_->isDragging_ = true;
        const MinimapGeometry::Map map = owner_->map();
        owner_->centerCanvas(MinimapGeometry::toTree(map, {location.x(), location.y()}));
        update();
    }

    TreeMinimapView* owner_;
};

TreeMinimapView::TreeMinimapView(QuillometViewModel* viewModel, QWidget* parent)
    : OverlayPanel(parent), viewModel_(viewModel)
{
    setObjectName(QStringLiteral("minimap"));
    setPadding(0, 0);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(8, 5, 8, 5);
    row->setSpacing(5);
    const QColor secondary = CanvasStyle::color(CanvasColor::secondary, 1.0, palette());
    auto* icon = new QLabel(header);
    icon->setPixmap(SymbolIcons::tintedPixmap("map", 11, devicePixelRatioF(), secondary));
    row->addWidget(icon);
    countLabel_ = new QLabel(header);
    countLabel_->setObjectName(QStringLiteral("minimapCount"));
    countLabel_->setFont(CanvasStyle::systemFont(10));
    QPalette labelPalette = countLabel_->palette();
    labelPalette.setColor(QPalette::WindowText, secondary);
    countLabel_->setPalette(labelPalette);
    row->addWidget(countLabel_);
    row->addSpacing(4);
    row->addStretch(1);
    closeButton_ = new QToolButton(header);
    closeButton_->setObjectName(QStringLiteral("minimapCloseButton"));
    closeButton_->setAutoRaise(true);
    closeButton_->setIcon(SymbolIcons::icon("xmark"));
    closeButton_->setIconSize(QSize(9, 9));
    closeButton_->setFixedSize(16, 16);
    closeButton_->setToolTip(QString::fromUtf8(hideTooltip));
    closeButton_->setFocusPolicy(Qt::NoFocus);
    connect(closeButton_, &QToolButton::clicked, this, [this] {
        if (viewModel_)
            viewModel_->setMinimapVisible(false);
    });
    row->addWidget(closeButton_);
    column->addWidget(header);
    header_ = header;

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    QPalette dividerPalette = divider->palette();
    dividerPalette.setColor(QPalette::WindowText, CanvasStyle::color(CanvasColor::primary, 0.1, palette()));
    divider->setPalette(dividerPalette);
    column->addWidget(divider);

    mapArea_ = new MapArea(this);
    // Centring matters when the header is wider than the map: the spare width is then split
    // between both sides.
    column->addWidget(mapArea_, 0, Qt::AlignHCenter);

    if (viewModel_) {
        // For changes that can alter a mark's position or colour. The flag must be cleared before
        // the repaint, or the old pixmap would be drawn again if its size still matched.
        auto invalidate = [this] {
            marksValid_ = false;
            refresh();
        };
        connect(viewModel_, &QuillometViewModel::layoutResultChanged, this, invalidate);
        connect(viewModel_, &QuillometViewModel::selectedPersonChanged, this, invalidate);
        connect(viewModel_, &QuillometViewModel::missingDataFilterChanged, this, invalidate);
        connect(viewModel_, &QuillometViewModel::databaseChanged, this, invalidate);
        // Visibility has no effect on the marks, so the cached pixmap stays valid here.
        connect(viewModel_, &QuillometViewModel::isMinimapVisibleChanged, this, &TreeMinimapView::refresh);
        // Zoom and pan move just the frame and the shade, so neither the panel's size nor the
        // marks are touched while the canvas is being moved.
        connect(viewModel_, &QuillometViewModel::zoomScaleChanged, mapArea_, qOverload<>(&QWidget::update));
        connect(viewModel_, &QuillometViewModel::panOffsetChanged, mapArea_, qOverload<>(&QWidget::update));
    }
    // Sets the count, size and visibility for the state the view model is already in, before any
    // signal arrives.
    refresh();
}

// The size feeds the visible region alone, so a new one repaints the map area but keeps the marks.
void TreeMinimapView::setViewportSize(LayoutSize size)
{
    if (size == viewportSize_)
        return;
    viewportSize_ = size;
    mapArea_->update();
}

// Computed anew on each call, so painting and mouse handling follow the current layout. Without a
// view model it is built from a default size.
MinimapGeometry::Map TreeMinimapView::map() const
{
    if (!viewModel_)
        return MinimapGeometry::make({});
    return MinimapGeometry::make(viewModel_->layoutResult().boundingBox.size());
}

bool TreeMinimapView::wantsToBeShown() const
{
    return viewModel_ && viewModel_->isMinimapVisible() && !viewModel_->layoutResult().nodes.empty();
}

// The pan is worked out for the current zoom, which stays unchanged.
void TreeMinimapView::centerCanvas(LayoutPoint treePoint)
{
    if (!viewModel_)
        return;
    viewModel_->setPanOffset(MinimapGeometry::panCentering(map(), treePoint, viewModel_->zoomScale()));
}

void TreeMinimapView::refresh()
{
    if (!viewModel_)
        return;
    const std::size_t count = viewModel_->layoutResult().nodes.size();
    countLabel_->setText(QString::number(count) + QStringLiteral(" cards"));
    const MinimapGeometry::Map geometry = map();
    // Rounded up so that a fractional map is not cut off: a width of 120.3 gives a widget 121
    // wide.
    mapArea_->setFixedSize(static_cast<int>(std::ceil(geometry.size.width)),
                           static_cast<int>(std::ceil(geometry.size.height)));
    // The panel is as wide as the map, unless the header needs more to show the count.
    const int width = std::max(mapArea_->width(), header_->minimumSizeHint().width());
    // The width is fixed first, so adjustSize then settles the height for it. With a map 121 wide
    // and a header needing 130, the content is 130 wide, plus the panel's margins.
    setFixedWidth(width + contentsMargins().left() + contentsMargins().right());
    adjustSize();
    setVisible(wantsToBeShown());
    mapArea_->update();
}

void TreeMinimapView::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::PaletteChange) {
        // The marks are painted with palette colours, so a pixmap made under the old palette
        // cannot be reused.
        marksValid_ = false;
        mapArea_->update();
    }
    OverlayPanel::changeEvent(event);
}

// Returns the cached pixmap, redrawing it first if it was invalidated or if the map size or pixel
// ratio changed. The reference is to the member, so a later call may change what it shows.
const QPixmap& TreeMinimapView::marks(qreal devicePixelRatio)
{
    const MinimapGeometry::Map geometry = map();
    // The pixmap is sized in device pixels: a map 100.5 wide at a ratio of 1.25 needs 125.625, so
    // 126.
    const QSize pixels(static_cast<int>(std::ceil(geometry.size.width * devicePixelRatio)),
                       static_cast<int>(std::ceil(geometry.size.height * devicePixelRatio)));
    if (marksValid_ && marks_.size() == pixels && marks_.devicePixelRatio() == devicePixelRatio)
        return marks_;
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    // With the ratio set, the painter works in map units and the mark rectangles need no scaling
    // of their own.
    image.setDevicePixelRatio(devicePixelRatio);
    // A new image has undefined contents, so it must be cleared before the marks are drawn over
    // it.
    image.fill(Qt::transparent);
    if (viewModel_) {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        const auto& selected = viewModel_->selectedPerson();
        const QPalette& colors = palette();
        for (const TreeLayoutNode& node : viewModel_->layoutResult().nodes) {
            const LayoutRect mark = MinimapGeometry::markRect(geometry, node.rect);
            // People are matched by handle; with no selection, no mark counts as selected.
            const bool isSelected = selected && selected->handle == node.person.handle;
            const ColorSpec color = MinimapGeometry::markColor(node.isFocus, viewModel_->isMissingData(node.person),
                                                               isSelected, node.person.gender);
            painter.setBrush(CanvasStyle::color(color, colors));
            const double radius = MinimapGeometry::markCornerRadius(mark);
            painter.drawRoundedRect(QRectF(mark.x, mark.y, mark.width, mark.height), radius, radius);
        }
    }
    marks_ = QPixmap::fromImage(std::move(image));
    marksValid_ = true;
    return marks_;
}

// Draws from back to front: marks, then the shade over what lies outside the view, then the frame.
// If the geometry says the viewport need not be shown, the marks are left plain.
void TreeMinimapView::paintMap(QPainter& painter)
{
    if (!viewModel_)
        return;
    const MinimapGeometry::Map geometry = map();
    const QRectF bounds(0, 0, geometry.size.width, geometry.size.height);
    // The visible region can reach past the tree, so the clip keeps shade and frame within the
    // map.
    painter.setClipRect(bounds);
    painter.drawPixmap(QPointF(0, 0), marks(mapArea_->devicePixelRatioF()));

    const LayoutRect region =
        MinimapGeometry::visibleRegion(geometry, viewportSize_, viewModel_->zoomScale(), viewModel_->panOffset());
    const LayoutRect viewport = MinimapGeometry::viewportInMap(geometry, region);
    if (!MinimapGeometry::showsViewport(geometry, viewport))
        return;
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF frame(viewport.x, viewport.y, viewport.width, viewport.height);
    QPainterPath outside;
    // Under the odd-even rule, points inside both rectangles are crossed twice and stay unfilled,
    // which leaves the visible part as a clear hole. Any part of the frame beyond the map would
    // count once and be filled, but the clip removes it.
    outside.setFillRule(Qt::OddEvenFill);
    outside.addRect(bounds);
    outside.addRect(frame);
    painter.fillPath(outside, CanvasStyle::color(CanvasColor::primary, 0.14, palette()));
    const double lineWidth = isDragging_ ? 2.0 : 1.5;
    painter.setPen(QPen(CanvasStyle::color(CanvasColor::accent, isDragging_ ? 1.0 : 0.85, palette()), lineWidth));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(frame, 2, 2);
}
