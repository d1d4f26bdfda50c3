/*
 * Builds the sidebar's drop zone and turns what is dropped on it or picked in its dialog into one
 * path for the view model. The drag events ask DropParsing whether the drag names a local file and
 * flip a hover flag, which a stored callback spreads to title, icon and card. A click on the card
 * opens the dialog; dialog and drop both end in handleLoadedFile, which queues the load. The way
 * back is separate: two signals of the view model drive refreshStatus, which picks a page of the
 * status stack.
 */
#include "canvas/FileDropZone.hpp"

#include <functional>

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "canvas/BusyIndicator.hpp"
#include "canvas/DropParsing.hpp"
#include "canvas/PersonDetailPanelStyle.hpp"
#include "state/QuillometViewModel.hpp"

// The clickable card of the zone: a rounded, dashed frame that lights up while a file hovers.
class DropZoneCard final : public QWidget {
public:
    DropZoneCard(std::function<void()> onClick, QWidget* parent) : QWidget(parent), onClick_(std::move(onClick))
    {
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    }

    void setTargeted(bool targeted)
    {
        targeted_ = targeted;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double lineWidth = targeted_ ? 2.0 : 1.2;
        // The pen straddles the path it follows, so the frame is drawn in by half its width to
        // keep the stroke inside the widget: 0.6 on each side for the 1.2 line, 1 for the 2.0
        // line. Without this the outer half would be clipped.
        const QRectF frame = QRectF(rect()).adjusted(lineWidth / 2, lineWidth / 2, -lineWidth / 2, -lineWidth / 2);
        QColor fill;
        if (targeted_) {
            fill = PanelStyle::color(CanvasColor::accent, *this, 0.12);
        } else {
            fill = palette().color(QPalette::Base);  // the background of controls
            fill.setAlphaF(fill.alphaF() * 0.55f);
        }
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(frame, 8, 8);

        QPen border(targeted_ ? PanelStyle::color(CanvasColor::accent, *this)
                              : PanelStyle::color(CanvasColor::secondary, *this, 0.35));
        // The width is divided out of the dashes below, so their length stays the same in pixels:
        // 6 / 2.0 is 3 widths, or 6 again on the 2.0 line, and 4 / 1.2 is about 3.33 widths, or 4
        // on the 1.2 line.
        border.setWidthF(lineWidth);
        // Dash lengths are in units of the line width.
        border.setDashPattern(targeted_ ? QVector<qreal>{6 / lineWidth, 3 / lineWidth}
                                        : QVector<qreal>{4 / lineWidth, 3 / lineWidth});
        painter.setPen(border);
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(frame, 8, 8);
    }

    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // A press that is dragged off the card and let go outside does not count as a click, as
        // the release is still reported here. The event is accepted before the callback, which for
        // this zone runs a modal dialog and returns when that has closed.
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick_) {
            event->accept();
            onClick_();
            return;
        }
        QWidget::mouseReleaseEvent(event);
    }

    // Accepting the press makes Qt send the matching release here; a press left unaccepted goes on
    // to the parent. Other buttons are passed up, so a right click is not swallowed.
    void mousePressEvent(QMouseEvent* event) override { event->setAccepted(event->button() == Qt::LeftButton); }

private:
    std::function<void()> onClick_;
    bool targeted_ = false;
};

namespace {

// The document symbol on a tinted disc; larger and filled while a file hovers.
class DropIcon final : public QWidget {
public:
    explicit DropIcon(QWidget* parent) : QWidget(parent) { setFixedSize(32, 32); }

    void setTargeted(bool targeted)
    {
        targeted_ = targeted;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.setPen(Qt::NoPen);
        painter.setBrush(PanelStyle::color(CanvasColor::accent, *this, targeted_ ? 0.2 : 0.1));
        painter.drawEllipse(QRectF(rect()));
        const QPixmap glyph =
            PanelStyle::symbol(targeted_ ? "arrow.down.doc.fill" : "arrow.down.doc", 16,
                               PanelStyle::color(CanvasColor::accent, *this, targeted_ ? 1.0 : 0.9), *this);
        // The glyph is asked for at 16 and stretched to 16 * 1.15 = 18.4 while targeted, hence the
        // smooth transform above. Its whole rect in pixels is the source, so a pixmap with more
        // pixels than points is still drawn complete.
        const double side = 16 * (targeted_ ? 1.15 : 1.0);
        const QPointF centre = QRectF(rect()).center();
        painter.drawPixmap(QRectF(centre.x() - side / 2, centre.y() - side / 2, side, side), glyph,
                           QRectF(glyph.rect()));
    }

private:
    bool targeted_ = false;
};

// One format badge: ".GED", ".GRAMPS", … in small bold capitals on a faint rounded chip.
class FormatBadge final : public QWidget {
public:
    FormatBadge(const QString& text, QWidget* parent) : QWidget(parent), text_(text)
    {
        setFont(PanelStyle::systemFont(9, QFont::Bold));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }

    QSize sizeHint() const override
    {
        // Padding of 5 left and right and 2 above and below. With the fixed size policy this is
        // the chip's final size: a text 30 wide and 11 high gives 40 by 15.
        return {fontMetrics().horizontalAdvance(text_) + 2 * 5, fontMetrics().height() + 2 * 2};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(PanelStyle::color(CanvasColor::secondary, *this, 0.12));
        painter.drawRoundedRect(QRectF(rect()), 4, 4);
        painter.setPen(PanelStyle::color(CanvasColor::secondary, *this));
        painter.drawText(rect(), Qt::AlignCenter, text_);
    }

private:
    QString text_;
};

}  // namespace

// The open file's name on one line, shortened in the middle when it does not fit.
class DropZoneFileLabel final : public QWidget {
public:
    explicit DropZoneFileLabel(QWidget* parent) : QWidget(parent)
    {
        setFont(PanelStyle::systemFont(9, QFont::Medium));
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }

    void setText(const QString& text)
    {
        text_ = text;
        // The size hint depends on the text, so the layout must be told to ask for it again;
        // update() alone would repaint the new name in the old width.
        updateGeometry();
        update();
    }
    const QString& text() const { return text_; }

    QSize sizeHint() const override { return {fontMetrics().horizontalAdvance(text_) + 2, fontMetrics().height()}; }
    // Far less than a long name needs, so such a name is squeezed and elided instead of forcing
    // the sidebar wider.
    QSize minimumSizeHint() const override
    {
        return {fontMetrics().horizontalAdvance(QStringLiteral("W…W")), fontMetrics().height()};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(PanelStyle::color(CanvasColor::secondary, *this));
        // Elided at each paint for the current width; text_ keeps the whole name, which is what
        // statusText() returns.
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                         fontMetrics().elidedText(text_, Qt::ElideMiddle, width()));
    }

private:
    QString text_;
};

namespace {

// The values are page indices of status_ and must match the order in which the constructor adds
// the pages.
enum StatusPage { nothingPage, loadingPage, filePage };

}  // namespace

SidebarFileDropZone::SidebarFileDropZone(QuillometViewModel& viewModel, QWidget* parent)
    : QWidget(parent), viewModel_(viewModel)
{
    // Set on the zone and not on its children, so Qt delivers a drag over the card or a label
    // here.
    setAcceptDrops(true);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    setToolTip(QStringLiteral("Drop a .ged, .gramps, or .xml file here, or click to choose a file"));

    auto* zone = new QVBoxLayout(this);
    zone->setContentsMargins(8, 4, 8, 6);
    card_ = new DropZoneCard([this] { openFileDialog(); }, this);
    card_->setObjectName(QStringLiteral("dropZoneCard"));
    zone->addWidget(card_);

    auto* cardLayout = new QVBoxLayout(card_);
    cardLayout->setContentsMargins(10, 8, 10, 8);
    cardLayout->setSpacing(5);

    auto* titleRow = new QHBoxLayout();
    titleRow->setSpacing(8);
    auto* icon = new DropIcon(card_);
    titleRow->addWidget(icon);
    auto* titles = new QVBoxLayout();
    titles->setSpacing(2);
    QLabel* title = PanelStyle::label(QString(), PanelStyle::systemFont(12, QFont::DemiBold), QColor(), card_);
    title->setObjectName(QStringLiteral("dropZoneTitle"));
    titles->addWidget(title);
    titles->addWidget(PanelStyle::label(QStringLiteral("Drop .ged or .gramps \u2022 or click to browse"),
                                        PanelStyle::systemFont(10), PanelStyle::color(CanvasColor::secondary, *this),
                                        card_));
    titleRow->addLayout(titles);
    titleRow->addStretch(1);
    cardLayout->addLayout(titleRow);

    auto* badgeRow = new QHBoxLayout();
    badgeRow->setSpacing(5);
    for (const char* format : {".GED", ".GRAMPS", ".XML", ".GEDZ"})
        badgeRow->addWidget(new FormatBadge(QString::fromUtf8(format), card_));
    badgeRow->addStretch(1);

    status_ = new QStackedWidget(card_);
    status_->setObjectName(QStringLiteral("dropZoneStatus"));
    status_->addWidget(new QWidget(status_));
    auto* loading = new QWidget(status_);
    auto* loadingLayout = new QHBoxLayout(loading);
    loadingLayout->setContentsMargins(0, 0, 0, 0);
    loadingLayout->addWidget(new BusyIndicator(loading));
    status_->addWidget(loading);
    auto* file = new QWidget(status_);
    auto* fileLayout = new QHBoxLayout(file);
    fileLayout->setContentsMargins(0, 0, 0, 0);
    fileLayout->setSpacing(3);
    fileLayout->addWidget(
        PanelStyle::symbolLabel("checkmark.circle.fill", 8, PanelStyle::color(CanvasColor::green, *this), *this));
    fileName_ = new DropZoneFileLabel(file);
    fileName_->setObjectName(QStringLiteral("dropZoneFileName"));
    fileLayout->addWidget(fileName_, 1);
    status_->addWidget(file);
    status_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    badgeRow->addWidget(status_, 0, Qt::AlignVCenter);
    cardLayout->addLayout(badgeRow);

    // The title and icon follow the hover state.
    const auto showTargeted = [this, title, icon] {
        title->setText(isTargeted_ ? QStringLiteral("Release to Load File") : QStringLiteral("Drop Genealogy File"));
        PanelStyle::setTextColor(*title,
                                 PanelStyle::color(isTargeted_ ? CanvasColor::accent : CanvasColor::primary, *this));
        icon->setTargeted(isTargeted_);
        card_->setTargeted(isTargeted_);
    };
    // Called directly for the first look, because setTargeted(false) would return early: the flag
    // is false already.
    showTargeted();
    targetedChanged_ = showTargeted;

    connect(&viewModel_, &QuillometViewModel::isLoadingChanged, this, &SidebarFileDropZone::refreshStatus);
    connect(&viewModel_, &QuillometViewModel::currentFilePathChanged, this, &SidebarFileDropZone::refreshStatus);
    // A file may already be open or loading when the zone is built, and no signal would tell of
    // that.
    refreshStatus();
}

void SidebarFileDropZone::refreshStatus()
{
    // Loading is asked first, so a load started while another file is open shows the indicator and
    // not the old name.
    if (viewModel_.isLoading()) {
        status_->setCurrentIndex(loadingPage);
    } else if (const auto& path = viewModel_.currentFilePath()) {
        fileName_->setText(QFileInfo(*path).fileName());
        status_->setCurrentIndex(filePage);
    } else {
        status_->setCurrentIndex(nothingPage);
    }
}

QString SidebarFileDropZone::statusText() const
{
    // Read from the visible page and not from the view model, so it reports what is on screen.
    // fileName_ keeps its last text while another page shows, hence the page check before it is
    // used.
    switch (status_->currentIndex()) {
    case loadingPage:
        return QStringLiteral("loading");
    case filePage:
        return fileName_->text();
    default:
        return QString();
    }
}

void SidebarFileDropZone::setTargeted(bool targeted)
{
    // Repeats are dropped here, so the callback restyles the widgets once per change.
    if (targeted == isTargeted_)
        return;
    isTargeted_ = targeted;
    if (targetedChanged_)
        targetedChanged_();
}

void SidebarFileDropZone::handleLoadedFile(const QString& path)
{
    // Never inside the drop or the dialog: the load (and its leave question) runs on a later
    // turn of the event loop, and not at all once the view model is gone.
    QuillometViewModel* viewModel = &viewModel_;
    // The lambda holds its own copy of the path and the view model's address, not this, so a load
    // already queued does not need the zone to live on.
    QMetaObject::invokeMethod(
        viewModel, [viewModel, path] { viewModel->loadFile(path, true); }, Qt::QueuedConnection);
}

QStringList SidebarFileDropZone::nameFilters()
{
    // openFileDialog() preselects the last entry, so the filter for all files must stay at the
    // end.
    return {DropParsing::familyTreeNameFilter(QStringLiteral("Genealogy Files")), QStringLiteral("All Files (*)")};
}

void SidebarFileDropZone::openFileDialog()
{
    QFileDialog dialog(window(), QString::fromUtf8(dialogTitle));
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Load"));
    // Any file may be chosen; what it holds is decided when it is read.
    const QStringList filters = nameFilters();
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setNameFilters(filters);
    dialog.selectNameFilter(filters.last());
    if (dialog.exec() != QDialog::Accepted)
        return;
    const QStringList files = dialog.selectedFiles();
    if (!files.isEmpty())
        handleLoadedFile(files.first());
}

namespace {

// Copy when the source offers it; files are never moved by dropping them here.
void acceptAsCopy(QDropEvent* event)
{
    // A source may propose a move while also offering a copy. The action is then set to copy and
    // confirmed with accept(), because acceptProposedAction() would put the proposed move back.
    if (event->possibleActions().testFlag(Qt::CopyAction)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->acceptProposedAction();
    }
}

}  // namespace

void SidebarFileDropZone::dragEnterEvent(QDragEnterEvent* event)
{
    // Only a drag that names a local file is taken, and only that lights the zone up.
    if (!event->mimeData() || !DropParsing::localFile(*event->mimeData())) {
        event->ignore();
        return;
    }
    acceptAsCopy(event);
    setTargeted(true);
}

void SidebarFileDropZone::dragMoveEvent(QDragMoveEvent* event)
{
    // Asked again while the drag moves, so the answer is worked out afresh; the hover flag was set
    // on entry and stays as it is.
    if (event->mimeData() && DropParsing::localFile(*event->mimeData()))
        acceptAsCopy(event);
    else
        event->ignore();
}

void SidebarFileDropZone::dragLeaveEvent(QDragLeaveEvent* event)
{
    setTargeted(false);
    event->accept();
}

void SidebarFileDropZone::dropEvent(QDropEvent* event)
{
    // A drop is not followed by a leave event, so the highlight is taken back here. Doing it
    // before the checks puts it out for a refused drop too.
    setTargeted(false);
    const std::optional<QString> path = event->mimeData() ? DropParsing::localFile(*event->mimeData()) : std::nullopt;
    if (!path) {
        event->ignore();
        return;
    }
    // The path is already copied out of the mime data, which belongs to the drag and need not
    // outlast this event.
    acceptAsCopy(event);
    handleLoadedFile(*path);
}
