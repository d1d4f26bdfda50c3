#include "analysis/PlausibilityFindingList.hpp"

#include <algorithm>
#include <cmath>

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimer>
#include <QToolTip>

#include "analysis/AnalysisPanelStyle.hpp"
#include "canvas/SymbolIcons.hpp"
#include "state/QuillometViewModel.hpp"

using AnalysisPanelStyle::TextStyle;
using AnalysisPanelStyle::Tint;

namespace {

constexpr int rowGap = 8;      // between two rows
constexpr int rowPadding = 8;  // inside a row's box
constexpr int iconSize = 10;
constexpr int iconGap = 6;  // between the severity symbol and the texts
constexpr int textGap = 3;  // between the texts
constexpr int arrowSize = 9;
constexpr int arrowGap = 3;  // between a link's arrow and its name
constexpr int linkGap = 6;   // between two links
constexpr int textFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;
// A list taller than this scrolls itself, in a box this tall.
constexpr int tallestList = 2'000'000;
constexpr int scrollingListHeight = 700;
constexpr int rowsPerLayoutBatch = 10'000;

QFont headlineFont()
{
    return AnalysisPanelStyle::font(TextStyle::caption, QFont::Medium);
}

QFont detailFont()
{
    return AnalysisPanelStyle::font(TextStyle::caption2);
}

QFont explanationFont()
{
    QFont italic = AnalysisPanelStyle::font(TextStyle::caption2);
    italic.setItalic(true);
    return italic;
}

int wrappedHeight(const QFont& font, const QString& text, int width)
{
    return QFontMetrics(font).boundingRect(QRect(0, 0, std::max(width, 1), 1 << 24), textFlags, text).height();
}

// The lines a text needs at a width, judged from its length alone.
int estimatedLines(int averageCharWidth, qsizetype characters, int width)
{
    const double perLine = std::max(1.0, static_cast<double>(std::max(width, 1)) / std::max(averageCharWidth, 1));
    return std::max(1, static_cast<int>(std::ceil(static_cast<double>(characters) * 1.15 / perLine)));
}

int linkHeight()
{
    return std::max(arrowSize, QFontMetrics(detailFont()).height());
}

}  // namespace

AnalysisPanelStyle::Tint severityTint(PlausibilitySeverity severity)
{
    switch (severity) {
    case PlausibilitySeverity::error:
        return Tint::red;
    case PlausibilitySeverity::warning:
        return Tint::orange;
    case PlausibilitySeverity::info:
        return Tint::blue;
    }
    return Tint::secondary;
}

// --- Tally ----------------------------------------------------------------------------------

PlausibilityTally::PlausibilityTally(const std::vector<PlausibilityIssue>& issues)
{
    for (const PlausibilityIssue& issue : issues)
        ++byRule_[static_cast<std::size_t>(issue.rule())];
}

std::int64_t PlausibilityTally::count(PlausibilitySeverity severity) const
{
    std::int64_t n = 0;
    for (const PlausibilityRule rule : allPlausibilityRules)
        n += ::severity(rule) == severity ? count(rule) : 0;
    return n;
}

std::int64_t PlausibilityTally::count(PlausibilityCategory category,
                                      const std::set<PlausibilitySeverity>& severities) const
{
    std::int64_t n = 0;
    for (const PlausibilityRule rule : allPlausibilityRules)
        n += ::category(rule) == category && severities.contains(::severity(rule)) ? count(rule) : 0;
    return n;
}

std::vector<PlausibilityRule> PlausibilityTally::passedRules() const
{
    std::vector<PlausibilityRule> result;
    for (const PlausibilityRule rule : allPlausibilityRules) {
        if (count(rule) == 0)
            result.push_back(rule);
    }
    return result;
}

// --- Model ------------------------------------------------------------------------------------

PlausibilityFindingModel::PlausibilityFindingModel(QuillometViewModel& viewModel, PlausibilityCategory category,
                                                   const std::set<PlausibilitySeverity>& visibleSeverities,
                                                   QObject* parent)
    : QAbstractListModel(parent), viewModel_(viewModel), findings_(viewModel.plausibilityReport().issues().data()),
      findingCount_(viewModel.plausibilityReport().issues().size())
{
    // Decided once per rule, not per finding: a report may hold a million findings.
    std::array<bool, plausibilityRuleCount> wanted{};
    for (const PlausibilityRule rule : allPlausibilityRules)
        wanted[static_cast<std::size_t>(rule)] =
            ::category(rule) == category && visibleSeverities.contains(::severity(rule));
    const std::vector<PlausibilityIssue>& issues = viewModel.plausibilityReport().issues();
    for (std::size_t i = 0; i < issues.size(); ++i) {
        if (wanted[static_cast<std::size_t>(issues[i].rule())])
            rows_.push_back(static_cast<std::uint32_t>(i));
    }
}

int PlausibilityFindingModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

const PlausibilityIssue* PlausibilityFindingModel::issue(int row) const
{
    // A report replaced since the rows were picked is not read: the page builds anew for it.
    const std::vector<PlausibilityIssue>& issues = viewModel_.plausibilityReport().issues();
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.size() || issues.data() != findings_ ||
        issues.size() != findingCount_)
        return nullptr;
    return &issues[rows_[static_cast<std::size_t>(row)]];
}

QVariant PlausibilityFindingModel::data(const QModelIndex& index, int role) const
{
    const PlausibilityIssue* finding = issue(index.row());
    if (!finding)
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return AnalysisPanelStyle::qtext(finding->headline());
    case idRole:
        return AnalysisPanelStyle::qtext(finding->id());
    case detailRole:
        return AnalysisPanelStyle::qtext(finding->detail());
    case ruleRole:
        return static_cast<int>(finding->rule());
    case handlesRole: {
        QStringList handles;
        for (const std::string& handle : finding->personHandles())
            handles << AnalysisPanelStyle::qtext(handle);
        return handles;
    }
    default:
        return {};
    }
}

// --- Delegate ---------------------------------------------------------------------------------

PlausibilityFindingDelegate::PlausibilityFindingDelegate(QListView& view)
    : QStyledItemDelegate(&view), view_(view), headlineMetrics_(headlineFont()), detailMetrics_(detailFont()),
      headlineAverage_(headlineMetrics_.averageCharWidth()), detailAverage_(detailMetrics_.averageCharWidth())
{}

int PlausibilityFindingDelegate::explanationHeight(PlausibilityRule rule, int width) const
{
    explanationHeights_.resize(plausibilityRuleCount, {-1, 0});
    std::pair<int, int>& cached = explanationHeights_[static_cast<std::size_t>(rule)];
    if (cached.first != width)
        cached = {width, wrappedHeight(explanationFont(), QString::fromUtf8(explanation(rule)), width)};
    return cached.second;
}

int PlausibilityFindingDelegate::estimatedHeight(const PlausibilityIssue& issue, int width) const
{
    // One estimate per rule and width, from the first finding of the rule asked for: findings
    // of one rule differ mostly in the names they hold, and reading every finding's texts
    // would cost a walk through memory for each of a hundred thousand rows.
    ruleHeights_.resize(plausibilityRuleCount, {-1, 0});
    std::pair<int, int>& cached = ruleHeights_[static_cast<std::size_t>(issue.rule())];
    if (cached.first == width)
        return cached.second;
    const int textWidth = width - 2 * rowPadding - iconSize - iconGap;
    const QFontMetrics& headline = headlineMetrics_;
    const QFontMetrics& detail = detailMetrics_;
    const auto characters = [](std::size_t length) {
        return static_cast<qsizetype>(std::min<std::size_t>(length, AnalysisPanelStyle::shownTextLimit));
    };
    const int texts =
        estimatedLines(headlineAverage_, characters(issue.estimatedHeadlineLength()), textWidth) *
            headline.lineSpacing() +
        estimatedLines(detailAverage_, characters(issue.estimatedDetailLength()), textWidth) * detail.lineSpacing() +
        explanationHeight(issue.rule(), textWidth);
    cached = {width, 2 * rowPadding + texts + 3 * textGap + 1 + std::max(arrowSize, detail.height())};
    return cached.second;
}

PlausibilityRowLayout PlausibilityFindingDelegate::layout(const QRect& rect, const QModelIndex& index) const
{
    PlausibilityRowLayout result;
    const auto* model = qobject_cast<const PlausibilityFindingModel*>(index.model());
    const PlausibilityIssue* issue = model ? model->issue(index.row()) : nullptr;
    if (!issue)
        return result;
    const int gap = index.row() > 0 ? rowGap : 0;
    const QRect inner(rect.left() + rowPadding, rect.top() + gap + rowPadding, rect.width() - 2 * rowPadding, 0);
    result.icon = QRect(inner.left(), inner.top() + 1, iconSize, iconSize);
    const int textLeft = inner.left() + iconSize + iconGap;
    const int textWidth = std::max(1, inner.right() + 1 - textLeft);

    int y = inner.top();
    const auto place = [&](QRect& into, int height) {
        into = QRect(textLeft, y, textWidth, height);
        y += height + textGap;
    };
    place(result.headline, wrappedHeight(headlineFont(), AnalysisPanelStyle::shownText(issue->headline()), textWidth));
    place(result.detail, wrappedHeight(detailFont(), AnalysisPanelStyle::shownText(issue->detail()), textWidth));
    place(result.explanation, explanationHeight(issue->rule(), textWidth));

    // People the tree no longer holds (an edit removed them) get no link.
    y += 1;
    const int height = linkHeight();
    const QFontMetrics names(detailFont());
    int x = textLeft;
    const GrampsDatabase* database = model->viewModel().database().get();
    for (const std::string& handle : issue->personHandles()) {
        const GrampsPerson* person = database ? database->person(handle) : nullptr;
        if (!person)
            continue;
        const QString name = AnalysisPanelStyle::shownText(person->fullName());
        const int room = std::max(0, textLeft + textWidth - x);
        const int width = std::min(room, arrowSize + arrowGap + names.horizontalAdvance(name));
        result.people.push_back({handle, name, QRect(x, y, width, height)});
        x += width + linkGap;
    }
    y += height;
    result.box = QRect(rect.left(), rect.top() + gap, rect.width(), y + rowPadding - (rect.top() + gap));
    result.height = gap + result.box.height();
    return result;
}

QSize PlausibilityFindingDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const
{
    const int width = view_.viewport()->width();
    if (width != measuredWidth_) {
        measured_.clear();
        measuredWidth_ = width;
    }
    const auto row = static_cast<std::size_t>(std::max(index.row(), 0));
    if (row < measured_.size() && measured_[row] > 0)
        return {width, measured_[row]};
    // The view shows only its own model: no cast needed on this path, taken for every row.
    const auto* model = static_cast<const PlausibilityFindingModel*>(index.model());
    const PlausibilityIssue* issue = model ? model->issue(index.row()) : nullptr;
    if (!issue)
        return {width, 0};
    return {width, (index.row() > 0 ? rowGap : 0) + estimatedHeight(*issue, width)};
}

void PlausibilityFindingDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) const
{
    const auto* model = qobject_cast<const PlausibilityFindingModel*>(index.model());
    const PlausibilityIssue* issue = model ? model->issue(index.row()) : nullptr;
    if (!issue)
        return;
    const PlausibilityRowLayout parts = layout(option.rect, index);

    // A row drawn for the first time is measured; a height unlike the estimate lays the list
    // out again (once, after this round of drawing).
    const int width = view_.viewport()->width();
    if (width == measuredWidth_) {
        const auto row = static_cast<std::size_t>(index.row());
        if (measured_.size() <= row)
            measured_.resize(static_cast<std::size_t>(model->rowCount()), 0);
        if (measured_[row] != parts.height) {
            const bool changed = parts.height != option.rect.height();
            measured_[row] = parts.height;
            if (changed) {
                QPointer<QListView> view(&view_);
                QTimer::singleShot(0, &view_, [view] {
                    if (view)
                        view->doItemsLayout();
                });
            }
        }
    }

    const QWidget& style = view_;
    const Tint colour = severityTint(issue->severity());
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(parts.box).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter->fillPath(shape, AnalysisPanelStyle::color(colour, style, 0.05));
    painter->setPen(QPen(AnalysisPanelStyle::color(colour, style, 0.22), 1));
    painter->drawPath(shape);

    const qreal ratio = view_.devicePixelRatioF();
    painter->drawPixmap(parts.icon, SymbolIcons::tintedPixmap(iconName(issue->severity()), iconSize, ratio,
                                                              AnalysisPanelStyle::color(colour, style)));
    painter->setFont(headlineFont());
    painter->setPen(AnalysisPanelStyle::color(Tint::primary, style));
    painter->drawText(parts.headline, textFlags, AnalysisPanelStyle::shownText(issue->headline()));
    painter->setFont(detailFont());
    painter->setPen(AnalysisPanelStyle::color(Tint::secondary, style));
    painter->drawText(parts.detail, textFlags, AnalysisPanelStyle::shownText(issue->detail()));
    painter->setFont(explanationFont());
    painter->setPen(AnalysisPanelStyle::color(Tint::secondary, style, 0.8));
    painter->drawText(parts.explanation, textFlags, QString::fromUtf8(explanation(issue->rule())));

    const QColor accent = AnalysisPanelStyle::color(Tint::accent, style);
    const QPixmap arrow = SymbolIcons::tintedPixmap("arrow.right.circle.fill", arrowSize, ratio, accent);
    painter->setFont(detailFont());
    painter->setPen(accent);
    const QFontMetrics names(detailFont());
    for (const PlausibilityRowLayout::Person& person : parts.people) {
        const QRect& link = person.rect;
        painter->drawPixmap(QRect(link.left(), link.center().y() - arrowSize / 2, arrowSize, arrowSize), arrow);
        const QRect text(link.left() + arrowSize + arrowGap, link.top(), link.width() - arrowSize - arrowGap,
                         link.height());
        painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                          names.elidedText(person.name, Qt::ElideRight, std::max(0, text.width())));
    }
    painter->restore();
}

// --- View -------------------------------------------------------------------------------------

PlausibilityFindingList::PlausibilityFindingList(QuillometViewModel& viewModel, PlausibilityCategory category,
                                                 const std::set<PlausibilitySeverity>& visibleSeverities,
                                                 QWidget* parent)
    : QListView(parent)
{
    // Everything is set before the model: each of these lays out all rows once a model is set.
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setSelectionMode(QAbstractItemView::NoSelection);
    setFocusPolicy(Qt::NoFocus);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // A new width places the rows anew (see resizeEvent); a new height does not.
    setResizeMode(QListView::Fixed);
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
    // Rows are placed a batch per turn of the event loop, so a list of a hundred thousand rows
    // never holds the window up; a short list is placed at once.
    setLayoutMode(QListView::Batched);
    setBatchSize(rowsPerLayoutBatch);
    model_ = new PlausibilityFindingModel(viewModel, category, visibleSeverities, this);
    delegate_ = new PlausibilityFindingDelegate(*this);
    setItemDelegate(delegate_);
    setModel(model_);
}

QSize PlausibilityFindingList::sizeHint() const
{
    return {QListView::sizeHint().width(), height()};
}

void PlausibilityFindingList::updateGeometries()
{
    QListView::updateGeometries();
    // As tall as the rows: the page scrolls, not the list. Rows beyond what a widget can be
    // tall (tens of thousands of findings) make the list a window of its own that scrolls.
    // It stays one: the rows are placed a batch at a time, and a list that shrank back while
    // they are placed anew could take the page's scroll bar away, change the list's width and
    // so start the placing over, again and again.
    const int rows = std::max(0, contentsSize().height());  // -1 until the rows are laid out
    scrollsItself_ = scrollsItself_ || rows > tallestList;
    const bool scrollsItself = scrollsItself_;
    const Qt::ScrollBarPolicy policy = scrollsItself ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff;
    if (verticalScrollBarPolicy() != policy)
        setVerticalScrollBarPolicy(policy);
    const int wanted = scrollsItself ? scrollingListHeight : rows;
    if (height() != wanted)
        setFixedHeight(wanted);
    if (!scrollsItself)
        verticalScrollBar()->setValue(0);
}

void PlausibilityFindingList::resizeEvent(QResizeEvent* event)
{
    QListView::resizeEvent(event);
    // Rows are as tall as their texts wrapped at the list's width. The height is the list's
    // own doing, set as its rows are placed: were it to place them anew, a long list placed a
    // batch at a time would start over after every batch.
    if (event->size().width() != event->oldSize().width())
        scheduleDelayedItemsLayout();
}

std::optional<PlausibilityRowLayout::Person> PlausibilityFindingList::personAt(const QPoint& position) const
{
    const QModelIndex index = indexAt(position);
    if (!index.isValid())
        return std::nullopt;
    for (const PlausibilityRowLayout::Person& person : delegate_->layout(visualRect(index), index).people) {
        if (person.rect.contains(position))
            return person;
    }
    return std::nullopt;
}

QRect PlausibilityFindingList::personLinkRect(int row, int person) const
{
    const QModelIndex index = model_->index(row, 0);
    const std::vector<PlausibilityRowLayout::Person> people = delegate_->layout(visualRect(index), index).people;
    return person >= 0 && static_cast<std::size_t>(person) < people.size()
               ? people[static_cast<std::size_t>(person)].rect
               : QRect();
}

void PlausibilityFindingList::mouseMoveEvent(QMouseEvent* event)
{
    QListView::mouseMoveEvent(event);
    viewport()->setCursor(personAt(event->position().toPoint()) ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

void PlausibilityFindingList::mouseReleaseEvent(QMouseEvent* event)
{
    QListView::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const std::optional<PlausibilityRowLayout::Person> person = personAt(event->position().toPoint());
    if (!person)
        return;
    // Looked up at the click: the tree may have been rebuilt since the row was drawn.
    QuillometViewModel& viewModel = model_->viewModel();
    if (const GrampsDatabase* current = viewModel.database().get()) {
        if (const GrampsPerson* target = current->person(person->handle))
            viewModel.setFocusPerson(*target, true);
    }
}

bool PlausibilityFindingList::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (const std::optional<PlausibilityRowLayout::Person> person = personAt(help->pos()))
            QToolTip::showText(help->globalPos(), QStringLiteral("Center the tree on ") + person->name, viewport(),
                               person->rect);
        else
            QToolTip::hideText();
        return true;
    }
    return QListView::viewportEvent(event);
}
