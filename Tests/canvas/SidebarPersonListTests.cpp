// The sidebar: the person count, the list's binding to the view model's selection (which the
// list can never clear), double clicks, the empty state and the row context menu.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QTest>
#include <QToolButton>

#include "PersonDetailPanelTestSupport.hpp"
#include "canvas/PersonListModel.hpp"
#include "canvas/SidebarPersonList.hpp"

using namespace TestTrees;

namespace {

// Five people; two share the Gramps ID "I1" and one has none, so only handles tell them apart.
DatabasePtr fivePeople(const std::string& fileFormat = "Gramps XML (.gramps)")
{
    // The counts in the tests below come from this data. "lind" finds Anna, Bo and Carl, "lind"
    // with the male filter leaves Bo and Carl, "berg" finds Dora and Erik, and "1901" finds only
    // Anna, by her birth year.
    GrampsDatabaseBuilder b = builder({
        {.handle = "h-anna",
         .id = "I1",
         .firstName = "Anna",
         .surname = "Lind",
         .gender = Gender::female,
         .birthDate = year(1901)},
        {.handle = "h-bo",
         .id = "I1",
         .firstName = "Bo",
         .surname = "Lind",
         .gender = Gender::male,
         .birthDate = year(1903)},
        {"h-carl", "", "Carl", "Lind", Gender::male},
        {.handle = "h-dora",
         .id = "I4",
         .firstName = "Dora",
         .surname = "Berg",
         .gender = Gender::female,
         .birthDate = year(1930),
         .birthPlace = "Lund"},
        {"h-erik", "I5", "Erik", "Berg", Gender::male},
    });
    // The format has to be set before build(), which is called on a moved-from builder and so
    // consumes it. The context menu test passes a GEDCOM format here to get a tree that cannot be
    // edited.
    b.fileFormat = fileFormat;
    return std::move(b).build();
}

std::string handleOf(const std::optional<GrampsPerson>& person)
{
    // An empty optional becomes the text "(none)", so a comparison with an expected handle fails
    // with a readable message instead of dereferencing nothing.
    return person ? person->handle.str() : std::string("(none)");
}

std::string selectedRowHandle(const SidebarView& sidebar)
{
    // Reads what the view itself shows as selected, independently of the view model. Tests compare
    // this with handleOf(selectedPerson()) to prove that the two sides agree, or that they differ
    // where a search hides the person.
    const QModelIndexList rows = sidebar.listView()->selectionModel()->selectedIndexes();
    if (rows.size() != 1)
        return rows.empty() ? "(none)" : "(several)";
    // The handle comes from the item's data and not from its row number, because sorting and
    // filtering move people to other rows.
    return rows.first().data(PersonListModel::handleRole).toString().toStdString();
}

int rowOf(const SidebarView& sidebar, const std::string& handle)
{
    // A handle that is not in the list gives -1. For that value the model's index() is invalid and
    // has no rectangle to click, so a test that clicks needs a row of 0 or more.
    return sidebar.listModel()->rowOf(handle).value_or(-1);
}

QPoint rowCentre(const SidebarView& sidebar, int row)
{
    // visualRect() answers in viewport coordinates, so the clicks must be sent to viewport() and
    // not to the list view. The row must also be laid out and in sight, which is why the clicking
    // tests first resize and show the sidebar.
    return sidebar.listView()->visualRect(sidebar.listModel()->index(row)).center();
}

}  // namespace

TEST(SidebarView, CountReadsPersonsOrFoundOfTotal)
{
    struct Case {
        const char* name;
        bool withTree;
        QString search;
        GenderFilter gender;
        QString expected;
        bool showsList;
    };
    // The wording depends on the search text alone. The male filter leaves three of the five
    // people in the list, yet the label still reads "5 Persons"; only a non-empty query, even one
    // of two spaces, switches it to "found of total".
    const std::vector<Case> cases{
        {"no tree", false, QString(), GenderFilter::all, QStringLiteral("0 Persons"), false},
        {"no tree, searching", false, QStringLiteral("x"), GenderFilter::all, QStringLiteral("0 of 0"), false},
        {"whole tree", true, QString(), GenderFilter::all, QStringLiteral("5 Persons"), true},
        {"gender filter alone keeps the total", true, QString(), GenderFilter::male, QStringLiteral("5 Persons"), true},
        {"search", true, QStringLiteral("lind"), GenderFilter::all, QStringLiteral("3 of 5"), true},
        {"search and gender", true, QStringLiteral("lind"), GenderFilter::male, QStringLiteral("2 of 5"), true},
        {"search that finds nobody still shows the list", true, QStringLiteral("zzz"), GenderFilter::all,
         QStringLiteral("0 of 5"), true},
        {"blank search text is a search", true, QStringLiteral("  "), GenderFilter::all, QStringLiteral("5 of 5"),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PanelTests::Window window;
        // The sidebar is built before the tree, filter and search are set, so each case also
        // proves that the label and list follow later changes and do not just read the state at
        // construction.
        SidebarView sidebar(*window.model);
        if (c.withTree)
            window.model->setDatabase(fivePeople());
        window.model->setGenderFilter(c.gender);
        window.model->setSearchQuery(c.search);
        EXPECT_EQ(sidebar.countLabel()->text(), c.expected);
        EXPECT_EQ(sidebar.isShowingList(), c.showsList);
        // Ties the rows to the view model's filtered people, which covers the cases where the
        // label does not show the filtered number, such as the gender filter without a search.
        EXPECT_EQ(sidebar.listModel()->rowCount(), static_cast<int>(window.model->filteredPeople().size()));
    }
}

TEST(SidebarView, TypingSearchesAndTheClearButtonEmptiesTheSearch)
{
    PanelTests::Window window;
    window.model->setDatabase(fivePeople());
    SidebarView sidebar(*window.model);
    // isVisible() is false for every child of a window that has not been shown, so without this
    // call the later check that the clear button appears could not pass.
    sidebar.show();
    const auto clearButton = sidebar.findChild<QToolButton*>(QStringLiteral("clearSearchButton"));
    ASSERT_NE(clearButton, nullptr);
    EXPECT_FALSE(clearButton->isVisible());

    // The keys arrive one at a time, so the query is built up through "b", "be" and "ber" before
    // the final text is checked.
    QTest::keyClicks(sidebar.searchField(), QStringLiteral("berg"));
    EXPECT_EQ(window.model->searchQuery(), QStringLiteral("berg"));
    EXPECT_EQ(sidebar.countLabel()->text(), QStringLiteral("2 of 5"));
    EXPECT_EQ(sidebar.listModel()->rowCount(), 2);
    EXPECT_TRUE(clearButton->isVisible());

    // Clicking the button has to empty both the view model's query and the field. If either kept
    // its text, the field and the list would disagree.
    QTest::mouseClick(clearButton, Qt::LeftButton);
    EXPECT_EQ(window.model->searchQuery(), QString());
    EXPECT_EQ(sidebar.searchField()->text(), QString());
    EXPECT_EQ(sidebar.countLabel()->text(), QStringLiteral("5 Persons"));
    EXPECT_FALSE(clearButton->isVisible());

    // A search written elsewhere shows in the field.
    window.model->setSearchQuery(QStringLiteral("1901"));
    EXPECT_EQ(sidebar.searchField()->text(), QStringLiteral("1901"));
    EXPECT_EQ(sidebar.countLabel()->text(), QStringLiteral("1 of 5"));
}

TEST(SidebarView, MenusPickGenderFilterAndSortOrder)
{
    PanelTests::Window window;
    window.model->setDatabase(fivePeople());
    SidebarView sidebar(*window.model);
    auto* gender = sidebar.findChild<QToolButton*>(QStringLiteral("genderMenu"));
    auto* sort = sidebar.findChild<QToolButton*>(QStringLiteral("sortMenu"));
    // Checks the buttons and their menus before the helpers dereference them, so a renamed object
    // ends the test here instead of crashing it.
    ASSERT_TRUE(gender && gender->menu() && sort && sort->menu());
    // Triggers the checkable entry with this text, as a user's choice would. It returns false when
    // no such entry exists, and the callers assert on that so a changed title is noticed.
    const auto pick = [](QToolButton& button, const QString& text) {
        for (QAction* action : button.menu()->actions()) {
            if (action->isCheckable() && action->text() == text) {
                action->trigger();
                return true;
            }
        }
        return false;
    };
    // Joins the texts of all checked entries. If picking "Female" left "All" checked too, the
    // result would be "All,Female" and the comparison would fail, so this also tests that the
    // choices exclude each other.
    const auto checked = [](QToolButton& button) {
        QStringList texts;
        for (QAction* action : button.menu()->actions()) {
            if (action->isChecked())
                texts << action->text();
        }
        return texts.join(QLatin1Char(','));
    };

    EXPECT_EQ(gender->text(), QStringLiteral("All"));
    ASSERT_TRUE(pick(*gender, QStringLiteral("Female")));
    EXPECT_EQ(window.model->genderFilter(), GenderFilter::female);
    EXPECT_EQ(gender->text(), QStringLiteral("Female"));
    EXPECT_EQ(checked(*gender), QStringLiteral("Female"));
    // Anna and Dora are the two women in the tree.
    EXPECT_EQ(sidebar.listModel()->rowCount(), 2);

    ASSERT_TRUE(pick(*sort, QStringLiteral("Birth Year")));
    EXPECT_EQ(window.model->sortOrder(), PersonSortOrder::birthYear);
    EXPECT_EQ(checked(*sort), QStringLiteral("Birth Year"));
    ASSERT_TRUE(pick(*sort, QString::fromUtf8("Last Name (A\u2013Z)")));
    EXPECT_EQ(window.model->sortOrder(), PersonSortOrder::surname);

    // Changed elsewhere, the menus follow.
    window.model->setGenderFilter(GenderFilter::all);
    EXPECT_EQ(gender->text(), QStringLiteral("All"));
    EXPECT_EQ(checked(*gender), QStringLiteral("All"));
}

TEST(SidebarView, SelectingARowSelectsThatPersonByHandle)
{
    PanelTests::Window window;
    window.model->setDatabase(fivePeople());
    SidebarView sidebar(*window.model);
    sidebar.resize(300, 800);
    sidebar.show();

    // Two rows carry the ID "I1" and one carries none; each selects its own person.
    for (const std::string handle : {"h-bo", "h-anna", "h-carl"}) {
        SCOPED_TRACE(handle);
        // Looked up afresh for each handle, because the clicks need the row that the current sort
        // order gives this person.
        const int row = rowOf(sidebar, handle);
        ASSERT_GE(row, 0);
        QTest::mouseClick(sidebar.listView()->viewport(), Qt::LeftButton, Qt::NoModifier, rowCentre(sidebar, row));
        EXPECT_EQ(handleOf(window.model->selectedPerson()), handle);
        EXPECT_EQ(selectedRowHandle(sidebar), handle);
    }

    // A selection made elsewhere shows in the list, and survives a new search.
    window.model->setSelectedPerson(*window.model->database()->person("h-dora"));
    EXPECT_EQ(selectedRowHandle(sidebar), "h-dora");
    window.model->setSearchQuery(QStringLiteral("berg"));
    EXPECT_EQ(selectedRowHandle(sidebar), "h-dora");
    // A selected person the search hides is not shown, but stays selected.
    window.model->setSearchQuery(QStringLiteral("lind"));
    EXPECT_EQ(selectedRowHandle(sidebar), "(none)");
    EXPECT_EQ(handleOf(window.model->selectedPerson()), "h-dora");
}

TEST(SidebarView, TheListCanNeverClearTheSelection)
{
    PanelTests::Window window;
    window.model->setDatabase(fivePeople());
    SidebarView sidebar(*window.model);
    sidebar.resize(300, 800);
    sidebar.show();
    // The row stays valid for the whole test, since nothing below changes the search, the filter
    // or the sort order. The lambdas that deselect capture it by reference.
    const int row = rowOf(sidebar, "h-erik");
    QTest::mouseClick(sidebar.listView()->viewport(), Qt::LeftButton, Qt::NoModifier, rowCentre(sidebar, row));
    // An assertion and not an expectation: if nothing were selected to begin with, the attempts to
    // clear the selection would prove nothing.
    ASSERT_EQ(handleOf(window.model->selectedPerson()), "h-erik");

    struct Way {
        const char* name;
        std::function<void()> deselect;
    };
    // The ways reach the selection by different routes: two through mouse events on the viewport,
    // one through the view's own call and one directly through the selection model. Guarding only
    // the mouse handling would therefore not be enough.
    const std::vector<Way> ways{
        {"control-click on the selected row",
         [&] {
             QTest::mouseClick(sidebar.listView()->viewport(), Qt::LeftButton, Qt::ControlModifier,
                               rowCentre(sidebar, row));
         }},
        {"the view clears its selection", [&] { sidebar.listView()->clearSelection(); }},
        {"the selection model deselects the row",
         [&] {
             sidebar.listView()->selectionModel()->select(sidebar.listModel()->index(row),
                                                          QItemSelectionModel::Deselect);
         }},
        {"a click below the last row",
         [&] {
             // Two pixels above the bottom edge. The sidebar is 800 high so that five rows leave
             // empty space there; in a short list this point could hit a row and select someone
             // else.
             QTest::mouseClick(sidebar.listView()->viewport(), Qt::LeftButton, Qt::NoModifier,
                               QPoint(10, sidebar.listView()->viewport()->height() - 2));
         }},
    };
    // The ways run one after another on the same sidebar, so each also relies on the selection
    // having survived, or been restored after, the one before it.
    for (const Way& way : ways) {
        SCOPED_TRACE(way.name);
        way.deselect();
        EXPECT_EQ(handleOf(window.model->selectedPerson()), "h-erik");
        EXPECT_EQ(selectedRowHandle(sidebar), "h-erik");
    }
}

TEST(SidebarView, DoubleClickFocusesAndRecordsHistory)
{
    PanelTests::Window window;
    window.model->setDatabase(fivePeople());
    SidebarView sidebar(*window.model);
    sidebar.resize(300, 800);
    sidebar.show();
    // The history is compared with its size at this point because loading a tree may already have
    // recorded an entry.
    const std::size_t historyBefore = window.model->history().size();

    const int row = rowOf(sidebar, "h-carl");
    // What a real double click delivers: press, release, double-click press, release.
    QWidget* viewport = sidebar.listView()->viewport();
    QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, rowCentre(sidebar, row));
    QTest::mouseDClick(viewport, Qt::LeftButton, Qt::NoModifier, rowCentre(sidebar, row));
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, rowCentre(sidebar, row));
    EXPECT_EQ(handleOf(window.model->focusPerson()), "h-carl");
    EXPECT_EQ(handleOf(window.model->selectedPerson()), "h-carl");
    // Exactly one new entry: the plain click that comes first must not add one, and the double
    // click must not add two.
    ASSERT_EQ(window.model->history().size(), historyBefore + 1);
    EXPECT_EQ(window.model->history().back().handle, "h-carl");

    // The focus row carries the star; the previous focus row no longer does.
    for (const std::string handle : {"h-anna", "h-bo", "h-carl", "h-dora", "h-erik"}) {
        const int r = rowOf(sidebar, handle);
        EXPECT_EQ(sidebar.listModel()->index(r).data(PersonListModel::isFocusRole).toBool(), handle == "h-carl")
            << handle;
    }
}

TEST(SidebarView, ContextMenuFocusesInspectsAndOffersTheEditor)
{
    PanelTests::Window window(fivePeople());
    SidebarView sidebar(*window.model);
    ASSERT_TRUE(window.loadFile());
    // Taken after the file is loaded, because the list has no row for Bo before then.
    const int row = rowOf(sidebar, "h-bo");

    const auto entries = [&](QMenu& menu) {
        std::vector<std::string> texts;
        for (QAction* action : menu.actions())
            texts.push_back(action->isSeparator() ? "---" : action->text().toStdString());
        return texts;
    };
    const auto action = [](QMenu& menu, const char* text) -> QAction* {
        for (QAction* candidate : menu.actions()) {
            if (candidate->text() == QLatin1String(text))
                return candidate;
        }
        return nullptr;
    };

    {
        // The caller owns the menu that createContextMenu returns, so it is held in a unique_ptr
        // and deleted at the end of the block.
        std::unique_ptr<QMenu> menu(sidebar.createContextMenu(row));
        ASSERT_TRUE(menu);
        EXPECT_EQ(entries(*menu),
                  (std::vector<std::string>{"Set as Tree Focus", "Inspect Details", "---", "Edit Person..."}));
        // Until the list knows the editor the entry is disabled.
        EXPECT_FALSE(action(*menu, "Edit Person...")->isEnabled());

        // Inspecting runs before focusing on purpose. In the opposite order Bo would already be
        // the focus person, and the check that inspecting leaves the focus alone could not be
        // made.
        action(*menu, "Inspect Details")->trigger();
        EXPECT_EQ(handleOf(window.model->selectedPerson()), "h-bo");
        EXPECT_NE(handleOf(window.model->focusPerson()), "h-bo");
        action(*menu, "Set as Tree Focus")->trigger();
        EXPECT_EQ(handleOf(window.model->focusPerson()), "h-bo");
    }

    std::vector<std::string> opened;
    sidebar.setPersonEditorOpener([&](const GrampsPerson& person, QuillometViewModel& model) {
        // Compares addresses, since the opener must receive the very view model the sidebar was
        // built on and not another one.
        EXPECT_EQ(&model, window.model.get());
        opened.push_back(person.handle);
    });
    {
        // A new menu is created after the opener is set, so the entry's enabled state is worked
        // out with the opener known.
        std::unique_ptr<QMenu> menu(sidebar.createContextMenu(rowOf(sidebar, "h-anna")));
        QAction* edit = action(*menu, "Edit Person...");
        ASSERT_TRUE(edit->isEnabled());
        edit->trigger();
        EXPECT_EQ(opened, std::vector<std::string>{"h-anna"});
    }

    // A GEDCOM file is read-only: disabled, with the view model's reason.
    window.setTree(fivePeople("GEDCOM (.ged)"));
    ASSERT_TRUE(window.loadFile(QStringLiteral("tree.ged")));
    std::unique_ptr<QMenu> menu(sidebar.createContextMenu(rowOf(sidebar, "h-anna")));
    QAction* edit = action(*menu, "Edit Person...");
    EXPECT_FALSE(edit->isEnabled());
    EXPECT_EQ(edit->toolTip(), window.model->editingUnavailableReason().value_or(QString()));
    // The comparison above would also hold if the reason and the tooltip were both empty. This
    // line makes sure that there is a text and that it names the format.
    EXPECT_TRUE(edit->toolTip().contains(QLatin1String("GEDCOM")));
}

TEST(SidebarView, APersonSelectedFarDownALargeListIsScrolledIntoSight)
{
    // More people than the list places in one go after a reset: the rows further down are placed
    // in later turns of the event loop, after the loaded tree's home person was selected.
    std::vector<PersonSpec> people;
    for (int i = 0; i < 30'000; ++i) {
        char surname[16];
        // Zero padding makes the alphabetical order equal the numeric one: "Name00002" sorts
        // before "Name00010", so person i stands in row i. The text takes 9 characters and a
        // terminator, which fits the 16 bytes.
        std::snprintf(surname, sizeof surname, "Name%05d", i);
        people.push_back({.handle = "h" + std::to_string(i), .firstName = "Ann", .surname = surname});
    }
    PanelTests::Window window(tree(people, {}, "h29999"));
    SidebarView sidebar(*window.model);
    sidebar.resize(300, 800);
    sidebar.show();
    // The sidebar is already visible when the tree arrives, so selecting the home person h29999
    // happens while the list is still being filled.
    ASSERT_TRUE(window.loadFile());

    const QListView& list = *sidebar.listView();
    ASSERT_EQ(rowOf(sidebar, "h29999"), 29'999);
    EXPECT_EQ(selectedRowHandle(sidebar), "h29999");
    const QModelIndex selected = sidebar.listModel()->index(29'999);
    // The selection is right at once but the scrolling may come later, so the test keeps
    // processing events until the row's rectangle overlaps the viewport. A row that has no place
    // yet has an empty rectangle and does not count.
    EXPECT_TRUE(processEventsUntil([&] { return list.viewport()->rect().intersects(list.visualRect(selected)); }));
}
