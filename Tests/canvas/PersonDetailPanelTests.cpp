// The person page: walking to a relative changes only the selection, the completeness box's
// "Unknown" buttons set the red marking, and the focus and edit buttons.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "PersonDetailPanelTestSupport.hpp"
#include "canvas/PersonDetailPanel.hpp"
#include "canvas/PersonListModel.hpp"
#include "canvas/ProfileCompletenessBox.hpp"

using namespace TestTrees;

namespace {

// Eva with a father and a mother, a brother, and a child; Eva has no death place.
DatabasePtr family(const std::string& fileFormat = "Gramps XML (.gramps)")
{
    // Eva's record has a birth date, a birth place and a death date, and F1 gives her parents.
    // Only the death place is missing, so four of the five completeness items are known. The
    // others have no dates or places.
    GrampsDatabaseBuilder b = builder(
        {
            {.handle = "h-eva",
             .id = "I1",
             .firstName = "Eva",
             .surname = "Lind",
             .gender = Gender::female,
             .birthDate = year(1950),
             .birthPlace = "Lund",
             .deathDate = year(2010)},
            {"h-karl", "I2", "Karl", "Lind", Gender::male},
            {"h-maja", "I3", "Maja", "Lind", Gender::female},
            {"h-olof", "I4", "Olof", "Lind", Gender::male},
            {"h-ida", "I5", "Ida", "Berg", Gender::female},
        },
        {
            {"F1", std::string("h-karl"), std::string("h-maja"), {"h-eva", "h-olof"}},
            {"F2", std::nullopt, std::string("h-eva"), {"h-ida"}},
        });
    // The format is stored in the tree itself, and the edit button test uses it to get a read-only
    // file. It must be set before build(), which consumes the builder.
    b.fileFormat = fileFormat;
    return std::move(b).build();
}

// Returns the first descendant of the wanted type that satisfies the predicate, or null when there
// is none, so callers can also use it to check that a row is absent.
template <class Widget, class Predicate>
Widget* find(const QWidget& root, Predicate matches)
{
    for (Widget* widget : root.findChildren<Widget*>()) {
        if (matches(*widget))
            return widget;
    }
    return nullptr;
}

// Matches by the handle of the person behind the row, which stays the same when a name changes.
RelativeRow* relativeRow(const PersonDetailView& page, const std::string& handle)
{
    return find<RelativeRow>(*page.widget(), [&](const RelativeRow& row) { return row.person().handle == handle; });
}

// The label must match exactly. The returned pointer is good only until the page rebuilds its
// rows, so tests look it up again after a click.
QualityStatusRow* statusRow(const PersonDetailView& page, const char* label)
{
    return find<QualityStatusRow>(*page.widget(),
                                  [&](const QualityStatusRow& row) { return row.label() == QLatin1String(label); });
}

QPushButton* button(const PersonDetailView& page, const char* name)
{
    return page.widget()->findChild<QPushButton*>(QString::fromUtf8(name));
}

// Turns a missing person into "(none)", so a failed comparison prints something readable instead
// of dereferencing an empty optional.
std::string handleOf(const std::optional<GrampsPerson>& person)
{
    return person ? person->handle.str() : std::string("(none)");
}

}  // namespace

// Separates the two ways of moving on: a click on a relative changes the selection only, while the
// focus button goes through the history.
TEST(PersonDetailView, ClickingARelativeSelectsItWithoutMovingTheTree)
{
    PanelTests::Window window;
    window.model->setDatabase(family());
    window.model->setFocusPerson(*window.model->database()->person("h-eva"), true);
    // Taken after the focus is set, so the visit made by the setup itself is already counted.
    const auto historyBefore = window.model->history().size();
    const TreeLayoutResult layoutBefore = window.model->layoutResult();

    PersonDetailView page(*window.model->database()->person("h-eva"), *window.model);
    page.resize(300, 900);
    page.show();

    // Records the rows as they stand in the widget, which checks the relations and their order,
    // including Olof as a sibling although Eva is a child of the same family.
    std::vector<std::pair<std::string, std::string>> rows;
    for (const RelativeRow* row : page.widget()->findChildren<RelativeRow*>())
        rows.emplace_back(row->relation().toStdString(), row->person().handle);
    EXPECT_EQ(rows, (std::vector<std::pair<std::string, std::string>>{
                        {"Father", "h-karl"}, {"Mother", "h-maja"}, {"Child", "h-ida"}, {"Sibling", "h-olof"}}));

    // One parent and one sibling, clicked in turn. Each row is looked up just before its click and
    // not kept from the list above.
    for (const char* handle : {"h-maja", "h-olof"}) {
        RelativeRow* row = relativeRow(page, handle);
        ASSERT_NE(row, nullptr) << handle;
        QTest::mouseClick(row, Qt::LeftButton);
        EXPECT_EQ(handleOf(window.model->selectedPerson()), handle);
    }
    // After both clicks the focus, the history length and the number of laid-out nodes must be
    // what they were before.
    EXPECT_EQ(handleOf(window.model->focusPerson()), "h-eva");
    EXPECT_EQ(window.model->history().size(), historyBefore);
    EXPECT_EQ(window.model->layoutResult().nodes.size(), layoutBefore.nodes.size());

    // The focus button moves the tree, and records the visit.
    QTest::mouseClick(button(page, "focusButton"), Qt::LeftButton);
    EXPECT_EQ(handleOf(window.model->focusPerson()), "h-eva");
    // The focus was on Eva already, yet pressing the button still adds exactly one entry.
    EXPECT_EQ(window.model->history().size(), historyBefore + 1);
}

TEST(PersonDetailView, UnknownButtonsSetTheMarkingAndTheWarningFollows)
{
    PanelTests::Window window;
    window.model->setDatabase(family());
    PersonDetailView page(*window.model->database()->person("h-eva"), *window.model);
    page.show();

    // Searches the page anew on every call, because pressing a mark button replaces the page's
    // contents and a stored pointer could outlive its box.
    const auto box = [&] { return page.widget()->findChild<ProfileCompletenessBox*>(); };
    ASSERT_NE(box(), nullptr);
    // Four of five items are known and each counts 20, so the score is 4 * 20 = 80.
    EXPECT_EQ(box()->score().percentage, 80);
    EXPECT_EQ(box()->warningText(), QString());
    for (const char* known : {"Birth Date", "Birth Place", "Death Date", "Parents"}) {
        ASSERT_NE(statusRow(page, known), nullptr) << known;
        // A known item offers no button, since there is nothing missing to mark; null is the
        // expected answer here.
        EXPECT_EQ(statusRow(page, known)->markButton(), nullptr) << known;
    }

    // Pressing it sets the marking, and pressing it again leaves it set.
    for (int press = 0; press < 2; ++press) {
        // Fetched inside the loop because the first press rebuilds the page; the second press has
        // to hit the new row.
        QualityStatusRow* deathPlace = statusRow(page, "Death Place");
        ASSERT_NE(deathPlace, nullptr);
        ASSERT_NE(deathPlace->markButton(), nullptr);
        EXPECT_EQ(deathPlace->markButton()->toolTip(),
                  QStringLiteral("Highlight all persons missing Death Place in red on the tree"));
        QTest::mouseClick(deathPlace->markButton(), Qt::LeftButton);
        QCoreApplication::processEvents();  // the old page goes once the click has returned
        // Still the same filter after the second press, so the button sets the marking and does
        // not toggle it.
        EXPECT_EQ(window.model->missingDataFilter(), MissingDataFilter::deathPlace);
        EXPECT_EQ(box()->warningText(), QStringLiteral("Marked in Red: Missing Death Place"));
    }

    // A marking this person passes shows no warning; one set elsewhere that they fail does.
    window.model->setMissingDataFilter(MissingDataFilter::birthDate);
    // Eva has a birth date, so she passes this marking. The warning must clear without the page
    // being told, as only the model was changed.
    EXPECT_EQ(box()->warningText(), QString());
    // Olof has neither a birth nor a death date, so the marking for either date applies to him.
    page.setPerson(*window.model->database()->person("h-olof"));
    window.model->setMissingDataFilter(MissingDataFilter::anyDate);
    EXPECT_EQ(box()->warningText(), QStringLiteral("Marked in Red: Missing Birth or Death"));
    window.model->setMissingDataFilter(MissingDataFilter::none);
    EXPECT_EQ(box()->warningText(), QString());
}

// Walks one window through the states in which editing is refused: no file, no editor, a load in
// progress and a read-only format. The order matters, since each step starts from the state the
// previous one left.
TEST(PersonDetailView, EditButtonIsEnabledOnlyWithAnEditorAndAnEditableFile)
{
    // The tree passed here is only what the importer will return; the model has no database until
    // loadFile has finished.
    PanelTests::Window window(family());
    // Reads from the model's current database on each call and returns a copy, so after a load it
    // gives the person from the new tree.
    const auto eva = [&] { return *window.model->database()->person("h-eva"); };

    // No file open: only the header, buttons, completeness box and life events.
    {
        // This page lives in its own block, so it is destroyed before the file is loaded and a
        // second page is made.
        GrampsPerson lone;
        lone.handle = "h-x";
        lone.id = "I9";
        PersonDetailView page(lone, *window.model);
        EXPECT_FALSE(button(page, "editButton")->isEnabled());
        EXPECT_EQ(button(page, "editButton")->toolTip(), QStringLiteral("Open a family tree first."));
        EXPECT_TRUE(page.widget()->findChildren<RelativeRow*>().isEmpty());
        EXPECT_EQ(page.widget()->findChild<QLabel*>(QStringLiteral("personName"))->text(),
                  QStringLiteral("Unknown (I9)"));
        EXPECT_EQ(page.widget()->findChild<QLabel*>(QStringLiteral("personCaption"))->text(),
                  QStringLiteral("ID: I9 \u00B7 Unknown"));
    }

    ASSERT_TRUE(window.loadFile());
    PersonDetailView page(eva(), *window.model);
    // A Gramps XML file, but the page does not know the editor yet.
    EXPECT_FALSE(button(page, "editButton")->isEnabled());

    std::vector<std::string> opened;
    page.setPersonEditorOpener(
        [&](const GrampsPerson& person, QuillometViewModel&) { opened.push_back(person.handle); });
    // Handing over the opener is enough to enable the button; the page needs no new person for it.
    EXPECT_TRUE(button(page, "editButton")->isEnabled());
    EXPECT_EQ(button(page, "editButton")->toolTip(), QStringLiteral("Open the three-column editor for this person"));
    QTest::mouseClick(button(page, "editButton"), Qt::LeftButton);
    EXPECT_EQ(opened, std::vector<std::string>{"h-eva"});

    // While a file loads: disabled, and the tooltip says why.
    window.gated = true;
    // The gate flag is set before this call because the importer reads it on the worker thread.
    // The load then stops inside the importer, which keeps the model loading for as long as the
    // checks need.
    window.model->loadFile(window.temp.writeFile(QStringLiteral("next.gramps")), false);
    // Polls up to 500 times for 10 ms, about five seconds. Going on without the import being held
    // would make the next two checks depend on timing.
    ASSERT_TRUE(window.gate.waitUntilHeld());
    EXPECT_FALSE(button(page, "editButton")->isEnabled());
    EXPECT_EQ(button(page, "editButton")->toolTip(),
              QStringLiteral("The file is still loading. Try again when it has finished."));
    // The gate is a latch and opens only once, so later imports would pass straight through it.
    window.gate.open();
    ASSERT_TRUE(processEventsUntil([&] { return !window.model->isLoading(); }));

    // A GEDCOM file is read-only.
    window.gated = false;
    // Replaced only after the previous load has ended, since the importer reads this tree from its
    // worker thread.
    window.setTree(family("GEDCOM (.ged)"));
    ASSERT_TRUE(window.loadFile(QStringLiteral("tree.ged")));
    page.setPerson(eva());
    EXPECT_FALSE(button(page, "editButton")->isEnabled());
    // Compared with the model's own reason, so the wording is kept in one place; an absent reason
    // would be expected as an empty tooltip.
    EXPECT_EQ(button(page, "editButton")->toolTip(), window.model->editingUnavailableReason().value_or(QString()));
}

TEST(PersonDetailView, ANewTreeShowsThePersonAsThatTreeHasThem)
{
    PanelTests::Window window;
    window.model->setDatabase(family());
    PersonDetailView page(*window.model->database()->person("h-eva"), *window.model);
    const auto name = [&] { return page.widget()->findChild<QLabel*>(QStringLiteral("personName"))->text(); };
    ASSERT_EQ(name(), QStringLiteral("Eva Lind"));

    // An edit renames Eva and removes her brother: the page follows without being told.
    GrampsDatabaseBuilder edited = window.model->database()->makeBuilder();
    edited.peopleByHandle.at("h-eva").firstName = "Eva Maria";
    // The brother is taken out of the family as well as out of the people, so the family does not
    // keep a handle that leads nowhere.
    edited.familiesByHandle.at("F1").childHandles = {"h-eva"};
    edited.peopleByHandle.erase("h-olof");
    window.model->install(std::move(edited).build());
    QCoreApplication::processEvents();
    EXPECT_EQ(name(), QStringLiteral("Eva Maria Lind"));
    // The page must also hold the new record, not only show the new name; the copy it was
    // constructed with is out of date by now.
    EXPECT_EQ(page.person().firstName, "Eva Maria");
    EXPECT_EQ(relativeRow(page, "h-olof"), nullptr);
    EXPECT_NE(relativeRow(page, "h-karl"), nullptr);
}

// A name of megabytes (a damaged or hostile file) is cut before the person page and the
// sidebar lay it out, so the window never waits for it.
TEST(PersonDetailView, AHugeNameIsCutBeforeItIsLaidOut)
{
    // Four million characters, far above the limits checked below, so a label that passes the name
    // on uncut is sure to fail.
    const std::string huge(4'000'000, 'N');
    const DatabasePtr database = tree({{"h-huge", "I1", huge, "Lind", Gender::female}});
    TemporarySettings settings;
    QuillometViewModel model(false, settings.services());
    model.setDatabase(database);
    PersonDetailView page(*database->person("h-huge"), model);
    page.resize(320, 800);
    page.show();
    QCoreApplication::processEvents();
    // Checks every label on the page, not just the name, because the name may be repeated in
    // others.
    for (const QLabel* label : page.widget()->findChildren<QLabel*>())
        EXPECT_LT(label->text().size(), 2000) << label->objectName().toStdString();

    PersonListModel rows(model);
    ASSERT_EQ(rows.rowCount(), 1);
    // The list hands out the name through three separate roles, and each has to be cut by itself;
    // the limit is slightly wider than for the labels.
    for (int role : {int(Qt::DisplayRole), int(Qt::ToolTipRole), int(Qt::AccessibleTextRole)})
        EXPECT_LT(rows.index(0).data(role).toString().size(), 2100) << role;
}
