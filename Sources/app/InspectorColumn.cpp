/*
 * Builds the inspector's widgets once and then keeps them in step with the view model. A click in
 * the picker only writes the tab to the view model; the change comes back through
 * inspectorTabChanged, and refreshTab then switches the outer stack. A change of the selected
 * person takes the other path, through refreshPersonPage, which switches an inner stack inside the
 * person page. The two stacks move independently, so the person page is kept up to date even while
 * another tab is in front.
 */
#include "app/InspectorColumn.hpp"

#include <QButtonGroup>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <QPushButton>

#include "analysis/FileInfoPanel.hpp"
#include "analysis/PlausibilityPanel.hpp"
#include "analysis/TreeStatisticsPanel.hpp"
#include "app/PersonEditorWindowController.hpp"
#include "canvas/PersonDetailPanel.hpp"
#include "canvas/SymbolIcons.hpp"
#include "state/QuillometViewModel.hpp"

InspectorColumn::InspectorColumn(QuillometViewModel& viewModel, QWidget* parent)
    : QWidget(parent), viewModel_(viewModel)
{
    setObjectName(QStringLiteral("inspector"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The page picker, on the window background.
    auto* picker = new QWidget(this);
    picker->setObjectName(QStringLiteral("inspector.picker"));
    picker->setAccessibleName(QString::fromLatin1(pickerTitle));
    picker->setToolTip(QString::fromLatin1(pickerHelp));
    picker->setAutoFillBackground(true);
    picker->setBackgroundRole(QPalette::Window);
    auto* pickerRow = new QHBoxLayout(picker);
    pickerRow->setContentsMargins(8, 8, 8, 8);
    pickerRow->setSpacing(0);
    auto* group = new QButtonGroup(picker);
    group->setExclusive(true);
    // The button goes into tabButtons_ so that refreshTab can check it later. The lambda copies
    // the tab, since the loop variable is gone by the time of a click.
    for (InspectorTab tab : availableTabs()) {
        auto* button = new QToolButton(picker);
        button->setObjectName(QStringLiteral("inspector.tab.") + QString::fromLatin1(toRawValue(tab)).toLower());
        button->setText(QString::fromUtf8(toRawValue(tab)));
        button->setIcon(SymbolIcons::icon(iconName(tab)));
        button->setToolTip(QString::fromUtf8(tooltip(tab)));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setCheckable(true);
        group->addButton(button);
        pickerRow->addWidget(button);
        tabButtons_[tab] = button;
        connect(button, &QToolButton::clicked, this, [this, tab] { viewModel_.setInspectorTab(tab); });
    }
    column->addWidget(picker);

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    column->addWidget(divider);

    pages_ = new QStackedWidget(this);
    personPage_ = new QStackedWidget(pages_);
    // Built without a parent: addWidget on the next line hands the page to the stack, which then
    // owns it.
    emptyState_ = buildEmptyState();
    personPage_->addWidget(emptyState_);
    pages_->addWidget(personPage_);
    treePage_ = new TreeAnalyticsView(&viewModel_, pages_);
    treePage_->setObjectName(QStringLiteral("inspector.tree"));
    pages_->addWidget(treePage_);
    plausibilityPage_ = new PlausibilityView(&viewModel_, pages_);
    plausibilityPage_->setObjectName(QStringLiteral("inspector.plausibility"));
    pages_->addWidget(plausibilityPage_);
    filePage_ = new FileAnalyticsView(&viewModel_, pages_);
    filePage_->setObjectName(QStringLiteral("inspector.file"));
    pages_->addWidget(filePage_);
    column->addWidget(pages_, 1);

    // The signals report later changes only, so both refreshes also run once here to take over the
    // view model's present state. They use the stacks and pages, so they must come after all of
    // these are built.
    connect(&viewModel_, &QuillometViewModel::inspectorTabChanged, this, &InspectorColumn::refreshTab);
    connect(&viewModel_, &QuillometViewModel::selectedPersonChanged, this, &InspectorColumn::refreshPersonPage);
    refreshTab();
    refreshPersonPage();
}

// The picker gets one button for each entry, in this order. A tab added to allInspectorTabs
// therefore gets its button by itself, but its page must be built in the constructor and shown by
// a new case in refreshTab.
std::vector<InspectorTab> InspectorColumn::availableTabs()
{
    return {allInspectorTabs.begin(), allInspectorTabs.end()};
}

// Null for a tab that got no button in the constructor.
QToolButton* InspectorColumn::tabButton(InspectorTab tab) const
{
    auto it = tabButtons_.find(tab);
    return it == tabButtons_.end() ? nullptr : it->second;
}

// Both stacks have to agree: with nobody selected the inner stack rests on the empty state, yet
// this is false while, say, the file tab is in front.
bool InspectorColumn::isShowingEmptyState() const
{
    return pages_->currentWidget() == personPage_ && personPage_->currentWidget() == emptyState_;
}

// Looks through the inner stack, so the caller gets the empty state or the detail view and not the
// stack that holds them.
QWidget* InspectorColumn::currentPage() const
{
    QWidget* page = pages_->currentWidget();
    return page == personPage_ ? personPage_->currentWidget() : page;
}

// The stretches above and below the content keep it vertically centred.
QWidget* InspectorColumn::buildEmptyState()
{
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("inspector.emptyState"));
    page->setAutoFillBackground(true);
    page->setBackgroundRole(QPalette::Window);
    auto* layout = new QVBoxLayout(page);
    layout->setSpacing(14);
    layout->addStretch(1);

    QColor secondary = palette().color(QPalette::PlaceholderText);
    QColor faint = secondary;
    faint.setAlphaF(0.4f);
    auto* symbol = new QLabel(page);
    symbol->setAlignment(Qt::AlignCenter);
    symbol->setPixmap(
        SymbolIcons::tintedPixmap("person.crop.circle.badge.questionmark", 40, devicePixelRatioF(), faint));
    layout->addWidget(symbol);

    auto* title = new QLabel(QString::fromLatin1(emptyTitle), page);
    title->setAlignment(Qt::AlignCenter);
    QFont headline = title->font();
    headline.setBold(true);
    title->setFont(headline);
    // name() gives the colour without its alpha, so the title is drawn opaque. The caption below
    // uses HexArgb to keep its alpha: 0.8 becomes the leading CC.
    title->setStyleSheet(QStringLiteral("color: %1;").arg(secondary.name()));
    layout->addWidget(title);

    auto* message = new QLabel(QString::fromLatin1(emptyMessage), page);
    message->setAlignment(Qt::AlignCenter);
    message->setWordWrap(true);
    QFont caption = message->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.9);
    message->setFont(caption);
    QColor captionColour = secondary;
    captionColour.setAlphaF(0.8f);
    message->setStyleSheet(QStringLiteral("color: %1; padding: 0 16px;").arg(captionColour.name(QColor::HexArgb)));
    layout->addWidget(message);

    auto* showAnalytics =
        new QPushButton(SymbolIcons::icon("tree.fill"), QString::fromLatin1(showAnalyticsTitle), page);
    showAnalytics->setObjectName(QStringLiteral("inspector.showAnalytics"));
    showAnalytics->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(showAnalytics, &QPushButton::clicked, this, [this] { viewModel_.setInspectorTab(InspectorTab::tree); });
    layout->addWidget(showAnalytics, 0, Qt::AlignHCenter);

    layout->addStretch(1);
    return page;
}

void InspectorColumn::refreshTab()
{
    const InspectorTab tab = viewModel_.inspectorTab();
    // The group is exclusive, so unchecking the checked button has no effect; checking the new one
    // is what releases it. setChecked does not emit clicked, so nothing is written back to the
    // view model.
    for (auto& [buttonTab, button] : tabButtons_)
        button->setChecked(buttonTab == tab);
    // Keeps tabShown from running again when the tab has not changed. shownTab_ starts empty, so
    // the first call gets past this for any tab.
    if (shownTab_ == tab)
        return;
    shownTab_ = tab;
    switch (tab) {
    case InspectorTab::person:
        pages_->setCurrentWidget(personPage_);
        break;
    case InspectorTab::tree:
        treePage_->tabShown();
        pages_->setCurrentWidget(treePage_);
        break;
    case InspectorTab::plausibility:
        plausibilityPage_->tabShown();
        pages_->setCurrentWidget(plausibilityPage_);
        break;
    case InspectorTab::file:
        filePage_->tabShown();
        pages_->setCurrentWidget(filePage_);
        break;
    }
}

void InspectorColumn::refreshPersonPage()
{
    const std::optional<GrampsPerson>& selected = viewModel_.selectedPerson();
    if (!selected) {
        personPage_->setCurrentWidget(emptyState_);
        return;
    }
    // The detail view needs a person to be constructed, so it is made at the first selection and
    // reused from then on. Deselecting leaves it in the stack, hidden, with the person it showed
    // last.
    if (!detail_) {
        detail_ = new PersonDetailView(*selected, viewModel_);
        detail_->setPersonEditorOpener(&PersonEditorWindowController::open);
        detail_->setObjectName(QStringLiteral("inspector.personDetail"));
        personPage_->addWidget(detail_);
    } else {
        detail_->setPerson(*selected);
    }
    personPage_->setCurrentWidget(detail_);
}
