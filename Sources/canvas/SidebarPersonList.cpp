/*
 * Ties the sidebar's widgets to the view model in a loop: a control writes to the view model, and
 * the view model's change signals call the refresh methods that bring the widgets back in line.
 * Selection runs both ways, through `showSelection` towards the list and `listSelectionChanged`
 * away from it, with `showingSelection_` keeping the first from triggering the second. Rows are
 * only a way to a handle: before a person is selected or focused from the list, the record is
 * looked up again in the current tree. The widgets must exist before any refresh method runs,
 * because these use them without null checks.
 */
#include "canvas/SidebarPersonList.hpp"

#include <QActionGroup>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "canvas/FileDropZone.hpp"
#include "canvas/PersonDetailPanelStyle.hpp"
#include "canvas/PersonListModel.hpp"
#include "canvas/SidebarPersonListText.hpp"
#include "canvas/SymbolIcons.hpp"
#include "model/shared/Text.hpp"
#include "state/QuillometViewModel.hpp"

namespace {

using PanelStyle::TextStyle;

// The values double as indices of the page stack, so they must match the positions at which the
// constructor inserts the pages.
enum Page { listPage, emptyPage };

// Rows placed per turn of the event loop after the list was reset: about a millisecond's work.
constexpr int listLayoutBatch = 20'000;

// The list keeps the selected person in sight. A large list places its rows in batches after a
// reset, and a row not placed yet cannot be scrolled to: the scroll then waits for the batches
// that place it and the rows before it.
class PersonListView final : public QListView {
public:
    using QListView::QListView;

    // Tries at once and, if the row is not placed yet, leaves the request open for the following
    // timer events. The current index must be set before the call, since that is the row scrolled
    // to.
    void keepCurrentInSight()
    {
        scrollPending_ = true;
        scrollWhenPlaced();
    }

protected:
    void timerEvent(QTimerEvent* event) override
    {
        // The base class places its next batch of rows from a timer event, so it has to run first;
        // the retry then sees the rows just placed.
        QListView::timerEvent(event);
        scrollWhenPlaced();
    }

private:
    void scrollWhenPlaced()
    {
        if (!scrollPending_)
            return;
        const QModelIndex current = currentIndex();
        // Without a current row there is nothing to wait for, so the request is dropped instead of
        // being retried at each timer event.
        if (!current.isValid()) {
            scrollPending_ = false;
            return;
        }
        // An empty rectangle means the row has no place yet. The request stays open.
        if (visualRect(current).isEmpty())
            return;
        // The scroll range grows only once every row is placed; until then the row may lie
        // beyond it, and the scroll is tried again after the next batch.
        scrollTo(current);
        // The request is finished once any part of the row overlaps the viewport.
        scrollPending_ = !viewport()->rect().intersects(visualRect(current));
    }

    // True from a request until the current row has come into view or there is no current row.
    bool scrollPending_ = false;
};

// The rounded, hairline-bordered box around the search field.
class SearchBox final : public QWidget {
public:
    explicit SearchBox(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A pen 1 wide is centred on its path, so the inset of 0.5 keeps the whole border inside
        // the widget instead of having its outer half cut off.
        const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        painter.setBrush(palette().color(QPalette::Base));
        painter.setPen(QPen(PanelStyle::color(CanvasColor::primary, *this, 0.1), 1.0));
        painter.drawRoundedRect(box, 8, 8);
    }
};

QToolButton* menuButton(QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setAutoRaise(true);
    // Hides the small arrow that Qt adds to a button with a menu; the button's own icon is what
    // the user sees.
    button->setStyleSheet(QStringLiteral("QToolButton::menu-indicator { image: none; width: 0px; }"));
    return button;
}

// Fills `menu` with a titled, exclusive choice of `cases`; `choose` is called with the case picked.
template <class Case, std::size_t N, class Choose>
void addPicker(QMenu& menu, const char* title, const std::array<Case, N>& cases, Choose choose)
{
    menu.addSection(QString::fromUtf8(title));
    auto* group = new QActionGroup(&menu);
    group->setExclusive(true);
    for (Case value : cases) {
        QAction* action = menu.addAction(QString::fromUtf8(toRawValue(value)));
        action->setCheckable(true);
        // The case is stored as an integer so that `checkPicked` can later find the action
        // belonging to a value.
        action->setData(static_cast<int>(value));
        group->addAction(action);
        // `triggered` fires when the user picks an entry but not on `setChecked`, so updating the
        // check marks from the view model does not write the choice back to it.
        QObject::connect(action, &QAction::triggered, &menu, [choose, value] { choose(value); });
    }
}

// `Case` must be the enum the menu was filled with, because only the integer values are compared.
// The section title is an action too, but it is not checkable and so is passed over.
template <class Case>
void checkPicked(QMenu& menu, Case picked)
{
    for (QAction* action : menu.actions()) {
        if (action->isCheckable())
            action->setChecked(action->data().toInt() == static_cast<int>(picked));
    }
}

}  // namespace

// The order matters in places: the header creates the search field, count and menus that the
// refresh methods use, and the list needs its model before its selection model can be connected.
SidebarView::SidebarView(QuillometViewModel& viewModel, QWidget* parent) : QWidget(parent), viewModel_(viewModel)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildHeader());
    layout->addWidget(PanelStyle::divider(this));

    model_ = new PersonListModel(viewModel_, this);
    list_ = new PersonListView(this);
    list_->setObjectName(QStringLiteral("personList"));
    list_->setModel(model_);
    // The view does not take ownership of a delegate, so the list is made its parent to have it
    // deleted.
    list_->setItemDelegate(new PersonListRowDelegate(list_));
    // Every row has the same height, so the view never measures a million rows; it still
    // places every row once after a reset, which for a million rows happens in batches between
    // other events instead of in one go.
    list_->setUniformItemSizes(true);
    list_->setLayoutMode(QListView::Batched);
    list_->setBatchSize(listLayoutBatch);
    list_->setAlternatingRowColors(true);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setFrameShape(QFrame::NoFrame);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->setMouseTracking(true);

    pages_ = new QStackedWidget(this);
    pages_->insertWidget(listPage, list_);
    pages_->insertWidget(emptyPage, buildEmptyState());
    layout->addWidget(pages_, 1);
    layout->addWidget(PanelStyle::divider(this));
    dropZone_ = new SidebarFileDropZone(viewModel_, this);
    layout->addWidget(dropZone_);

    // `setModel` installs a new selection model, so this connection has to come after it.
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, &SidebarView::listSelectionChanged);
    // The view and its selection model were connected to the reset earlier, by `setModel`, and so
    // handle it first. The reset loses the selected row, and this puts it back.
    connect(model_, &QAbstractItemModel::modelReset, this, &SidebarView::showSelection);
    connect(list_, &QListView::doubleClicked, this, [this](const QModelIndex& index) {
        const GrampsPerson* listed = model_->person(index.row());
        const DatabasePtr& database = viewModel_.database();
        if (!listed || !database)
            return;
        // A listed person whose handle the tree no longer holds is ignored. Passing a copy keeps
        // the argument valid even if the call replaces the tree that `person` points into.
        if (const GrampsPerson* person = database->person(listed->handle))
            viewModel_.setFocusPerson(GrampsPerson(*person), true);
    });
    connect(list_, &QListView::customContextMenuRequested, this, [this](const QPoint& position) {
        const QModelIndex index = list_->indexAt(position);
        if (!index.isValid())
            return;
        QMenu* menu = createContextMenu(index.row(), this);
        if (!menu)
            return;
        // `popup` returns at once, so the menu cannot be deleted here. Without this attribute each
        // right click would leave one more menu behind as a child of the sidebar.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        // An item view reports this position in the coordinates of its viewport, not of the list
        // widget.
        menu->popup(list_->viewport()->mapToGlobal(position));
    });

    connect(&viewModel_, &QuillometViewModel::selectedPersonChanged, this, &SidebarView::showSelection);
    connect(&viewModel_, &QuillometViewModel::databaseChanged, this, [this] {
        refreshPage();
        refreshCount();
    });
    connect(&viewModel_, &QuillometViewModel::filteredPeopleChanged, this, [this] {
        refreshPage();
        refreshCount();
    });
    // The count is refreshed along with the field because its wording depends on whether the
    // search text is empty, even when the listed people stay the same.
    connect(&viewModel_, &QuillometViewModel::searchQueryChanged, this, [this] {
        refreshSearchField();
        refreshCount();
    });
    connect(&viewModel_, &QuillometViewModel::genderFilterChanged, this, &SidebarView::refreshMenus);
    connect(&viewModel_, &QuillometViewModel::sortOrderChanged, this, &SidebarView::refreshMenus);

    // The signals report only later changes, so the state the view model already has is shown by
    // calling each refresh once.
    refreshSearchField();
    refreshMenus();
    refreshPage();
    refreshCount();
    showSelection();
}

void SidebarView::setPersonEditorOpener(PersonEditEntry::Opener opener)
{
    // Read when a context menu is built and again when its entry is used, so the opener can be set
    // after construction. A menu that is already open keeps its enabled state.
    editorOpener_ = std::move(opener);
}

// Besides returning the header, this sets `search_`, `clearSearch_`, `count_`, `genderMenu_` and
// `sortMenu_`. Their contents stay blank until the refresh methods fill them.
QWidget* SidebarView::buildHeader()
{
    auto* header = new QWidget(this);
    header->setAutoFillBackground(true);
    header->setBackgroundRole(QPalette::Window);
    auto* column = new QVBoxLayout(header);
    column->setContentsMargins(10, 10, 10, 10);
    column->setSpacing(8);

    // Search field.
    auto* box = new SearchBox(header);
    auto* searchRow = new QHBoxLayout(box);
    searchRow->setContentsMargins(7, 7, 7, 7);
    searchRow->addWidget(
        PanelStyle::symbolLabel("magnifyingglass", 12, PanelStyle::color(CanvasColor::secondary, *this), *this));
    search_ = new QLineEdit(box);
    search_->setObjectName(QStringLiteral("searchField"));
    search_->setFrame(false);
    search_->setPlaceholderText(QString::fromUtf8(searchPlaceholder));
    search_->setAttribute(Qt::WA_MacShowFocusRect, false);
    {
        // A transparent base lets the fill and rounded corners painted by the surrounding box show
        // through the field.
        QPalette palette = search_->palette();
        palette.setColor(QPalette::Base, Qt::transparent);
        search_->setPalette(palette);
    }
    searchRow->addWidget(search_, 1);
    clearSearch_ = new QToolButton(box);
    clearSearch_->setObjectName(QStringLiteral("clearSearchButton"));
    clearSearch_->setAutoRaise(true);
    clearSearch_->setCursor(Qt::ArrowCursor);
    clearSearch_->setIcon(
        QIcon(PanelStyle::symbol("xmark.circle.fill", 12, PanelStyle::color(CanvasColor::secondary, *this), *this)));
    clearSearch_->setIconSize(QSize(12, 12));
    clearSearch_->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0px; }"));
    searchRow->addWidget(clearSearch_);
    column->addWidget(box);

    // Every edit goes to the view model at once; it recomputes the list.
    connect(search_, &QLineEdit::textEdited, this, [this](const QString& text) { viewModel_.setSearchQuery(text); });
    // The field is not emptied here: the view model's `searchQueryChanged` leads to
    // `refreshSearchField`, which clears the text and hides this button.
    connect(clearSearch_, &QToolButton::clicked, this, [this] { viewModel_.setSearchQuery(QString()); });

    // Count and menus.
    auto* controls = new QHBoxLayout();
    controls->setSpacing(6);
    count_ = PanelStyle::label(QString(), PanelStyle::font(TextStyle::caption),
                               PanelStyle::color(CanvasColor::secondary, *this), header);
    count_->setObjectName(QStringLiteral("personCount"));
    controls->addWidget(count_);
    controls->addSpacing(4);
    controls->addStretch(1);

    genderMenu_ = menuButton(header);
    genderMenu_->setObjectName(QStringLiteral("genderMenu"));
    genderMenu_->setToolTip(QStringLiteral("Filter by gender"));
    genderMenu_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    genderMenu_->setFont(PanelStyle::font(TextStyle::caption));
    genderMenu_->setIconSize(QSize(11, 11));
    // `setMenu` does not take ownership, so the button is given as the menu's parent; the sort
    // menu below follows the same pattern.
    auto* genderChoices = new QMenu(genderMenu_);
    addPicker(*genderChoices, "Gender", allGenderFilters,
              [this](GenderFilter filter) { viewModel_.setGenderFilter(filter); });
    genderMenu_->setMenu(genderChoices);
    controls->addWidget(genderMenu_);

    sortMenu_ = menuButton(header);
    sortMenu_->setObjectName(QStringLiteral("sortMenu"));
    sortMenu_->setToolTip(QStringLiteral("Change sort order"));
    sortMenu_->setFixedWidth(20);
    sortMenu_->setIconSize(QSize(11, 11));
    sortMenu_->setIcon(
        QIcon(PanelStyle::symbol("arrow.up.arrow.down", 11, PanelStyle::color(CanvasColor::secondary, *this), *this)));
    auto* sortChoices = new QMenu(sortMenu_);
    addPicker(*sortChoices, "Sort Order", allPersonSortOrders,
              [this](PersonSortOrder order) { viewModel_.setSortOrder(order); });
    sortMenu_->setMenu(sortChoices);
    controls->addWidget(sortMenu_);
    column->addLayout(controls);

    return header;
}

QWidget* SidebarView::buildEmptyState()
{
    auto* empty = new QWidget(this);
    empty->setObjectName(QStringLiteral("emptyState"));
    auto* column = new QVBoxLayout(empty);
    column->setSpacing(8);
    // This stretch and the one at the end share the spare height and keep the content vertically
    // centred.
    column->addStretch(1);
    column->addWidget(
        PanelStyle::symbolLabel("person.3.sequence", 32, PanelStyle::color(CanvasColor::secondary, *this, 0.4), *this),
        0, Qt::AlignHCenter);
    column->addWidget(PanelStyle::label(QStringLiteral("No Individuals Loaded"),
                                        PanelStyle::font(TextStyle::subheadline),
                                        PanelStyle::color(CanvasColor::secondary, *this)),
                      0, Qt::AlignHCenter);
    QLabel* hint =
        PanelStyle::label(QStringLiteral("Drop a .ged or .gramps file below to explore family members."),
                          PanelStyle::font(TextStyle::caption), PanelStyle::color(CanvasColor::secondary, *this, 0.7));
    hint->setAlignment(Qt::AlignHCenter);
    hint->setWordWrap(true);
    hint->setContentsMargins(20, 0, 20, 0);
    column->addWidget(hint);
    column->addStretch(1);
    return empty;
}

bool SidebarView::isShowingList() const
{
    // Reads the page on display, so the answer is as current as the last `refreshPage`.
    return pages_->currentIndex() == listPage;
}

void SidebarView::refreshCount()
{
    const DatabasePtr& database = viewModel_.database();
    // Without a tree the total is 0, which reads "0 Persons" while the search text is empty.
    const std::size_t total = database ? database->allPeople.size() : 0;
    count_->setText(QString::fromStdString(SidebarPersonListText::countText(viewModel_.filteredPeople().size(), total,
                                                                            viewModel_.searchQuery().toStdString())));
}

void SidebarView::refreshPage()
{
    // A search that matches nobody still shows the (empty) list; only a tree without people,
    // or no tree, shows the empty state.
    const DatabasePtr& database = viewModel_.database();
    pages_->setCurrentIndex(database && !database->allPeople.empty() ? listPage : emptyPage);
}

void SidebarView::refreshSearchField()
{
    const QString& query = viewModel_.searchQuery();
    // `setText` moves the cursor to the end, so setting an equal text would throw it out of place
    // while the user types in the middle of a word. It does not emit `textEdited` either, so
    // nothing is sent back to the view model.
    if (search_->text() != query)
        search_->setText(query);
    clearSearch_->setVisible(!query.isEmpty());
}

// Serves both the gender and the sort signal and updates both menus each time. An active gender
// filter shows on the button itself through its colour, filled symbol and text, while the sort
// order shows only as a check mark in its menu.
void SidebarView::refreshMenus()
{
    const GenderFilter filter = viewModel_.genderFilter();
    const bool filtered = filter != GenderFilter::all;
    const QColor color = PanelStyle::color(filtered ? CanvasColor::accent : CanvasColor::secondary, *this);
    genderMenu_->setIcon(QIcon(PanelStyle::symbol(
        filtered ? "line.3.horizontal.decrease.circle.fill" : "line.3.horizontal.decrease.circle", 11, color, *this)));
    genderMenu_->setText(QString::fromUtf8(toRawValue(filter)));
    PanelStyle::setTextColor(*genderMenu_, color);
    checkPicked(*genderMenu_->menu(), filter);
    checkPicked(*sortMenu_->menu(), viewModel_.sortOrder());
}

void SidebarView::showSelection()
{
    QItemSelectionModel* selection = list_->selectionModel();
    const auto& selected = viewModel_.selectedPerson();
    // No row is found when nobody is selected or when the selected person is not in the list, for
    // instance because a search leaves them out. The list then shows no selection while the view
    // model keeps its person.
    const std::optional<int> row = selected ? model_->rowOf(selected->handle) : std::nullopt;
    // The selection model emits its signals during the calls below, so the flag must be up before
    // the first of them and down only after the last.
    showingSelection_ = true;
    if (row) {
        const QModelIndex index = model_->index(*row);
        if (!selection->isSelected(index))
            selection->select(index, QItemSelectionModel::ClearAndSelect);
        // Moves the current index, which keyboard navigation starts from, without touching the
        // selection. It must precede the scroll, which aims at the current index.
        selection->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        // The cast holds because the constructor puts a `PersonListView` into `list_`, and nothing
        // here replaces it.
        static_cast<PersonListView*>(list_)->keepCurrentInSight();
    } else if (selection->hasSelection()) {
        selection->clearSelection();
    }
    showingSelection_ = false;
}

void SidebarView::listSelectionChanged()
{
    // The change comes from `showSelection` itself, so the view model already has this person.
    if (showingSelection_)
        return;
    const QModelIndexList rows = list_->selectionModel()->selectedIndexes();
    // Single selection allows at most one row, so the first index is the whole selection.
    const GrampsPerson* listed = rows.isEmpty() ? nullptr : model_->person(rows.first().row());
    const DatabasePtr& database = viewModel_.database();
    const GrampsPerson* person = listed && database ? database->person(listed->handle) : nullptr;
    if (!person) {
        // The list cannot clear the selection, nor name somebody the tree does not hold.
        showSelection();
        return;
    }
    const auto& current = viewModel_.selectedPerson();
    // Comparing the handle alone would not do: if the tree now holds different data for the same
    // person, the new record must still reach the view model.
    if (current && Text::equal(current->handle, person->handle) && *current == *person)
        return;
    viewModel_.setSelectedPerson(GrampsPerson(*person));
}

// Returns null when the row has no person. The actions hold their own copy of the person, so the
// menu stays usable if the list or the tree changes while it is open.
QMenu* SidebarView::createContextMenu(int row, QWidget* parent)
{
    const GrampsPerson* listed = model_->person(row);
    if (!listed)
        return nullptr;
    const DatabasePtr& database = viewModel_.database();
    const GrampsPerson* current = database ? database->person(listed->handle) : nullptr;
    // Prefers the tree's record and falls back to the listed one, so the menu still opens for
    // somebody the tree does not hold, where a click or double click would not act on the row.
    const GrampsPerson person = current ? *current : *listed;

    auto* menu = new QMenu(parent);
    // Menus do not show the tooltips of their actions by default; without this the reason set
    // below for a disabled "Edit Person..." would not appear as one.
    menu->setToolTipsVisible(true);
    QAction* focus = menu->addAction(SymbolIcons::icon("star"), QStringLiteral("Set as Tree Focus"));
    connect(focus, &QAction::triggered, this, [this, person] { viewModel_.setFocusPerson(person, true); });
    QAction* inspect = menu->addAction(SymbolIcons::icon("info.circle"), QStringLiteral("Inspect Details"));
    connect(inspect, &QAction::triggered, this, [this, person] { viewModel_.setSelectedPerson(person); });
    menu->addSeparator();
    QAction* edit = menu->addAction(SymbolIcons::icon("square.and.pencil"), QStringLiteral("Edit Person..."));
    edit->setEnabled(PersonEditEntry::isEnabled(viewModel_, editorOpener_));
    if (const std::optional<QString> reason = PersonEditEntry::unavailableReason(viewModel_, editorOpener_)) {
        edit->setToolTip(*reason);
        edit->setStatusTip(*reason);
    }
    connect(edit, &QAction::triggered, this, [this, person] {
        // Checked again at the moment of use, because editing may have become unavailable since
        // the menu was built, and calling an empty opener would throw.
        if (editorOpener_ && viewModel_.canEditPeople())
            editorOpener_(person, viewModel_);
    });
    return menu;
}
