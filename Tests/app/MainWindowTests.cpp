// The document window: its title, panes, person page, alerts, and the files it opens from a
// drop or its file chooser.
#include <gtest/gtest.h>

#include <QAction>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QSplitter>
#include <QToolButton>
#include <QUrl>

#include "AppTestSupport.hpp"
#include "analysis/FileInfoPanel.hpp"
#include "analysis/PlausibilityPanel.hpp"
#include "analysis/TreeStatisticsPanel.hpp"
#include "app/CommandRouter.hpp"
#include "app/InspectorColumn.hpp"
#include "app/MainToolbar.hpp"
#include "canvas/FileDropZone.hpp"
#include "canvas/PersonDetailPanel.hpp"
#include "publishing/HTMLExportWindowController.hpp"

namespace {

const QString titleTail = QStringLiteral(" \u2014 Quillomet \u2022 Your family story, beautifully connected");

// The tests make the window themselves, because some need a tree or a different importer from the
// start. TearDown deletes it before the settings and the prompter are destroyed; if a test stopped
// early, deleting null does nothing.
class MainWindowTest : public ::testing::Test {
protected:
    void TearDown() override { delete window; }

    PrompterScope prompter;
    TemporarySettings settings;
    MainWindow* window = nullptr;
};

// Counts the panes that would show if the splitter did. isVisible() would be false for every pane
// here, because the window itself is not shown.
int visiblePanes(const QSplitter& splitter)
{
    int count = 0;
    for (int i = 0; i < splitter.count(); ++i)
        count += splitter.widget(i)->isVisibleTo(&splitter) ? 1 : 0;
    return count;
}

TEST_F(MainWindowTest, titlePanesAndPersonPageFollowTheViewModel)
{
    window = makeWindow(settings);
    QuillometViewModel& model = window->viewModel();
    // Without a tree the title begins with a general name; as soon as one is set, its own title
    // takes that place.
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Family Tree") + titleTail);
    model.setDatabase(smallTree("Stone Family"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Stone Family") + titleTail);

    ASSERT_EQ(window->splitter()->count(), 3);
    EXPECT_EQ(visiblePanes(*window->splitter()), 3);
    // A hidden inspector stays in the splitter as a widget, so the number of visible panes drops
    // from 3 to 2 while count() would still say 3.
    model.setInspectorVisible(false);
    EXPECT_EQ(visiblePanes(*window->splitter()), 2);
    model.setInspectorVisible(true);
    EXPECT_EQ(visiblePanes(*window->splitter()), 3);

    // The load selects the focus person; without a selection the empty state shows.
    InspectorColumn& inspector = *window->inspector();
    ASSERT_TRUE(model.selectedPerson());
    ASSERT_TRUE(inspector.personDetail());
    EXPECT_EQ(inspector.personDetail()->person().handle, model.selectedPerson()->handle);
    model.setSelectedPerson(std::nullopt);
    EXPECT_TRUE(inspector.isShowingEmptyState());
    // at() throws if the small tree has no person h2, so a changed sample tree shows up here and
    // not as a wrong comparison later.
    model.setSelectedPerson(model.database()->peopleByHandle.at("h2"));
    EXPECT_FALSE(inspector.isShowingEmptyState());
    EXPECT_EQ(inspector.personDetail()->person().handle, "h2");
}

TEST_F(MainWindowTest, theInspectorPageFollowsTheTabAndTheEmptyStateLeadsToTheStatistics)
{
    window = makeWindow(settings);
    QuillometViewModel& model = window->viewModel();
    model.setDatabase(smallTree("Stone Family"));
    InspectorColumn& inspector = *window->inspector();

    // The person page comes last on purpose: the loop leaves the inspector on that tab, where
    // clearing the selection brings up the empty state checked next.
    const std::vector<std::pair<InspectorTab, QWidget*>> pages = {
        {InspectorTab::tree, inspector.treePage()},
        {InspectorTab::plausibility, inspector.plausibilityPage()},
        {InspectorTab::file, inspector.filePage()},
        {InspectorTab::person, inspector.personDetail()},
    };
    for (const auto& [tab, page] : pages) {
        SCOPED_TRACE(toRawValue(tab));
        inspector.tabButton(tab)->click();
        // The click has to go through the view model, so the tab is checked there as well as on
        // the page and the button.
        EXPECT_EQ(model.inspectorTab(), tab);
        EXPECT_EQ(inspector.currentPage(), page);
        EXPECT_TRUE(inspector.tabButton(tab)->isChecked());
    }

    model.setSelectedPerson(std::nullopt);
    ASSERT_TRUE(inspector.isShowingEmptyState());
    // The button is found by its object name, which is therefore part of what the inspector has to
    // keep.
    auto* showAnalytics = inspector.findChild<QPushButton*>(QStringLiteral("inspector.showAnalytics"));
    ASSERT_NE(showAnalytics, nullptr);
    showAnalytics->click();
    EXPECT_EQ(model.inspectorTab(), InspectorTab::tree);
    EXPECT_EQ(inspector.currentPage(), inspector.treePage());
}

TEST_F(MainWindowTest, errorsAndSaveReportsAreShownOnceEachAndCleared)
{
    window = makeWindow(settings, smallTree());
    QuillometViewModel& model = window->viewModel();
    // Both messages are set before any events run, so the window has to show two alerts one after
    // the other, the error first, and lose neither.
    model.setErrorMessage(QStringLiteral("First problem"));
    model.setLastSaveSummary(QStringLiteral("Saved 2 edits."));
    ASSERT_TRUE(processEventsUntil([&] { return prompter->alerts.size() == 2; }));
    EXPECT_EQ(prompter->alerts[0], (ModalAlert{"Error", "First problem", "", {"OK"}}));
    EXPECT_EQ(prompter->alerts[1], (ModalAlert{"Saved", "Saved 2 edits.", "", {"OK"}}));
    // Clearing the message is what keeps an alert from coming back, and it lets a later message,
    // even one with the same text, be noticed as new.
    EXPECT_FALSE(model.errorMessage());
    EXPECT_FALSE(model.lastSaveSummary());

    // A third alert, and no more, shows that the earlier messages are not repeated.
    model.setErrorMessage(QStringLiteral("Second problem"));
    ASSERT_TRUE(processEventsUntil([&] { return prompter->alerts.size() == 3; }));
    EXPECT_EQ(prompter->alerts[2].message, QStringLiteral("Second problem"));
}

TEST_F(MainWindowTest, theToolbarSavesEditsIntoTheFileAndTheMenuDiscardsThem)
{
    // A real Gramps file, read and written by the program's own importer and writer.
    const QByteArray tree = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                            "<database xmlns=\"http://gramps-project.org/xml/1.7.1/\">\n"
                            "  <people>\n"
                            "    <person handle=\"_karl\" id=\"I0001\">\n"
                            "      <gender>M</gender>\n"
                            "      <name type=\"Birth Name\"><first>Karl</first><surname>Berg</surname></name>\n"
                            "    </person>\n"
                            "  </people>\n"
                            "</database>\n";
    // The file lies in the folder of the temporary settings, so the backup made by the save lands
    // there too.
    const QString path = settings.writeFile(QStringLiteral("tree.gramps"), tree);
    window = makeWindow(settings);
    QuillometViewModel& model = window->viewModel();
    model.loadFile(path, false);
    ASSERT_TRUE(processEventsUntil([&] { return model.database() && !model.isLoading(); }));
    QAction* save = window->toolbar()->saveAction();
    // A tree that has just been loaded has no edits, so there is nothing to save yet.
    EXPECT_FALSE(save->isEnabled());

    ASSERT_TRUE(model.createPerson("Anna", "Meyer", Gender::female));
    // The button may follow the model with a delay, hence the wait in place of a direct check.
    ASSERT_TRUE(processEventsUntil([&] { return save->isEnabled(); }));
    save->trigger();
    ASSERT_TRUE(processEventsUntil([&] { return prompter->alerts.size() == 1; }));
    EXPECT_EQ(prompter->alerts[0].title, QStringLiteral("Saved"));
    // Only the beginning of the message is compared, since the rest of the backup's name differs
    // from run to run.
    EXPECT_TRUE(prompter->alerts[0].message.startsWith(
        QStringLiteral("1 change saved to tree.gramps. Backup: tree.gramps.backup-")))
        << prompter->alerts[0].message.toStdString();
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().contains("<first>Anna</first>"));
    // After the save no edit is pending any more: what was written is the new starting point, to
    // which a later discard returns.
    EXPECT_EQ(model.operationIndex(), 0);
    ASSERT_TRUE(processEventsUntil([&] { return !save->isEnabled(); }));

    // The menu's Discard command throws away what was edited since.
    ASSERT_TRUE(model.createPerson("Otto", "Meyer", Gender::male));
    CommandRouter::shared().post(DocumentCommand::discardPersonEditsNotification, &model);
    EXPECT_EQ(model.operationIndex(), 0);
    EXPECT_EQ(model.database(), model.loadedDatabase());
    // Karl from the file and Anna from the save remain; Otto is gone.
    EXPECT_EQ(model.database()->peopleByHandle.size(), 2u);
}

TEST_F(MainWindowTest, thePDFCommandAndButtonExportOnlyTheirOwnWindowsTree)
{
    window = makeWindow(settings);
    QuillometViewModel& model = window->viewModel();
    QAction* pdf = window->toolbar()->pdfAction();
    // An export starts from the focus person, so the button stays off until a tree provides one.
    EXPECT_FALSE(pdf->isEnabled()) << "no focus person yet";
    model.setDatabase(smallTree("Stone Family"));
    ASSERT_TRUE(model.focusPerson());
    EXPECT_TRUE(pdf->isEnabled());
    EXPECT_TRUE(window->toolbar()->printAction()->isEnabled());

    TemporarySettings otherSettings;
    auto other = DocumentWindows::makeViewModel(false, otherSettings.services());
    CommandRouter::shared().post(DocumentCommand::exportPDFNotification, other.get());
    // An export begins by asking for a path, so an empty list of save questions proves that this
    // window did not respond to the other model.
    EXPECT_TRUE(prompter->saveChoices.empty());

    const QString fromMenu = settings.path(QStringLiteral("menu.pdf"));
    const QString fromButton = settings.path(QStringLiteral("button.pdf"));
    // The paths are handed out in order: the menu command takes the first and the button the
    // second, which makes two separate files to check.
    prompter->savePaths = {fromMenu, fromButton};
    CommandRouter::shared().post(DocumentCommand::exportPDFNotification, &model);
    pdf->trigger();
    ASSERT_EQ(prompter->saveChoices.size(), 2u);
    EXPECT_TRUE(prompter->saveChoices[0].suggestedName.startsWith(QStringLiteral("FamilyTree_")));
    for (const QString& path : {fromMenu, fromButton}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        // A PDF file starts with these five bytes, so an empty or broken file would be noticed.
        EXPECT_TRUE(file.read(5) == "%PDF-");
    }
    EXPECT_FALSE(model.errorMessage());
}

TEST_F(MainWindowTest, theWebsiteCommandAndButtonOpenTheExportWindowForTheirOwnWindow)
{
    window = makeWindow(settings);
    QuillometViewModel& model = window->viewModel();
    QAction* website = window->toolbar()->websiteAction();
    EXPECT_FALSE(website->isEnabled()) << "no focus person yet";
    model.setDatabase(smallTree("Stone Family"));
    ASSERT_TRUE(model.focusPerson());
    EXPECT_TRUE(website->isEnabled());

    HTMLExportWindowController& exportWindow = HTMLExportWindowController::shared();
    // The export window is shared by the whole process and could still be open from another test,
    // which would make the visibility checks below meaningless.
    exportWindow.window()->hide();
    TemporarySettings otherSettings;
    auto other = DocumentWindows::makeViewModel(false, otherSettings.services());
    // The form is remembered by its address, whether there is one or not, to see that the foreign
    // command does not replace it.
    const HTMLExportView* before = exportWindow.view();
    CommandRouter::shared().post(DocumentCommand::exportHTMLNotification, other.get());
    EXPECT_EQ(exportWindow.view(), before) << "a command for another window changes nothing here";
    EXPECT_FALSE(exportWindow.window()->isVisible());

    CommandRouter::shared().post(DocumentCommand::exportHTMLNotification, &model);
    EXPECT_TRUE(exportWindow.window()->isVisible());
    EXPECT_EQ(exportWindow.currentViewModel(), &model);
    const HTMLExportView* fromMenu = exportWindow.view();
    ASSERT_TRUE(fromMenu);
    EXPECT_TRUE(fromMenu->exportButton()->isEnabled());

    // Hiding it first makes sure that the button itself brings the window back, and not the menu
    // command before it.
    exportWindow.window()->hide();
    website->trigger();
    EXPECT_TRUE(exportWindow.window()->isVisible());
    EXPECT_NE(exportWindow.view(), fromMenu) << "every showing brings a fresh form";
    // It is left hidden for the tests that follow, as this window and its view model are about to
    // be deleted.
    exportWindow.window()->hide();
}

TEST(DroppedFile, theFirstItemNamesALocalFile)
{
    // The data are raw bytes and not QString, because some cases need content that is not valid
    // UTF-8.
    struct Case {
        const char* name;
        QByteArray uriList;
        QByteArray text;
        std::optional<QString> expected;
    };
    // The path is taken from the first entry only, decoded and trimmed: My%20Trees becomes "My
    // Trees". Anything that is not an absolute path on this machine gives no file, which rules out
    // web addresses, other hosts and relative paths.
    const std::vector<Case> cases{
        {"file URL with a line break", "file:///home/ann/Trees/family.gramps\r\n", {}, "/home/ann/Trees/family.gramps"},
        {"three files: the first",
         "file:///a/one.ged\r\nfile:///a/two.ged\r\nfile:///a/three.ged\r\n",
         {},
         "/a/one.ged"},
        {"percent-encoded blanks", "file:///home/ann/My%20Trees/x.ged\n", {}, "/home/ann/My Trees/x.ged"},
        {"plain path as text", {}, "/home/ann/Trees/family.gramps\n", "/home/ann/Trees/family.gramps"},
        {"file URL as text", {}, "  file:///home/ann/t.ged\n", "/home/ann/t.ged"},
        {"web address", "https://example.org/t.ged\n", {}, std::nullopt},
        {"another host", "file://server/share/t.ged\n", {}, std::nullopt},
        {"relative path as text", {}, "Trees/t.ged", std::nullopt},
        {"bytes that are not UTF-8", QByteArray("file:///home/\xff\xfe.ged\n"), {}, std::nullopt},
        {"text that is not UTF-8", {}, QByteArray("/home/\xc3\x28.ged"), std::nullopt},
        {"nothing usable", {}, {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QMimeData data;
        // A format is set only when the case has content for it, so that an empty field means the
        // format is missing altogether.
        if (!c.uriList.isEmpty())
            data.setData(QStringLiteral("text/uri-list"), c.uriList);
        if (!c.text.isEmpty())
            data.setData(QStringLiteral("text/plain"), c.text);
        EXPECT_EQ(MainWindow::droppedFile(data), c.expected);
    }
}

TEST_F(MainWindowTest, aDropAndTheOpenButtonLoadTheFileIntoThisWindow)
{
    QuillometViewModelServices services;
    // This importer ignores the content and uses the file name as the title, so the title tells
    // which file was loaded.
    services.importer = [](std::string_view, std::string_view name) { return smallTree(std::string(name)); };
    window = makeWindow(settings, nullptr, services);
    QuillometViewModel& model = window->viewModel();
    const QString first = settings.writeFile(QStringLiteral("first.gramps"));
    const QString second = settings.writeFile(QStringLiteral("second.gramps"));

    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)});
    window->show();
    // The events are sent directly to the window, so the drop can be tested without a real mouse
    // or drag. The enter event must be accepted first, as Qt delivers no drop without that.
    QDragEnterEvent enter(QPoint(200, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(200, 200), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(window, &drop);
    EXPECT_TRUE(drop.isAccepted());
    EXPECT_FALSE(model.isLoading());  // never loaded inside the drop itself
    ASSERT_TRUE(processEventsUntil([&] { return model.database() && !model.isLoading(); }));
    // Of the two dropped files only the first is opened, in agreement with droppedFile.
    EXPECT_EQ(model.currentFilePath(), first);
    EXPECT_EQ(model.database()->title, "first.gramps");

    prompter->chosenFiles = {second};
    window->toolbar()->openAction()->trigger();
    EXPECT_EQ(prompter->fileChoices, 1);
    // The path and the end of the load are awaited together, as the tree of the first file is
    // still there while the second loads.
    ASSERT_TRUE(processEventsUntil([&] { return model.currentFilePath() == second && !model.isLoading(); }));

    // Cancelling the chooser keeps the tree.
    window->toolbar()->openAction()->trigger();
    // The one prepared choice was used up by the first click, so this time the chooser returns
    // nothing and the path must stay as it was.
    QCoreApplication::processEvents();
    EXPECT_EQ(model.currentFilePath(), second);
    EXPECT_TRUE(prompter->alerts.empty());
}

}  // namespace

// Both open dialogs find family-tree files whatever the case of their names, also where the
// dialog matches patterns case-sensitively (as the desktop's own dialogs do), and offer every
// extension the importer reads.
TEST(OpenDialogs, familyTreeFiltersMatchEveryReadableExtensionInAnyCase)
{
    // Takes the patterns out of a filter such as "Name (*.a *.b)": everything between the first
    // opening and the last closing bracket, split at the blanks, here *.a and *.b.
    const auto patternsOf = [](const QString& filter) {
        const qsizetype open = filter.indexOf(QLatin1Char('('));
        return filter.mid(open + 1, filter.lastIndexOf(QLatin1Char(')')) - open - 1).split(QLatin1Char(' '));
    };
    const auto matches = [](const QStringList& patterns, const QString& name) {
        for (const QString& pattern : patterns) {
            // The wildcard expression has to match the whole name, and it respects case, so a
            // pattern written only in small letters would miss TREE.GRAMPS.
            if (QRegularExpression::fromWildcard(pattern, Qt::CaseSensitive).match(name).hasMatch())
                return true;
        }
        return false;
    };
    const std::vector<QString> windowFilters = MainWindow::supportedFileFilters();
    const std::vector<std::pair<const char*, QStringList>> dialogs{
        {"window", QStringList(windowFilters.begin(), windowFilters.end())},
        {"drop zone", SidebarFileDropZone::nameFilters()}};
    for (const auto& [dialog, filters] : dialogs) {
        SCOPED_TRACE(dialog);
        // One filter for family trees and one for all files, in this order; the first is the one
        // whose patterns are examined.
        ASSERT_EQ(filters.size(), 2);
        EXPECT_EQ(filters.last().right(3), QStringLiteral("(*)"));
        const QStringList patterns = patternsOf(filters.first());
        for (const char* name : {"TREE.GRAMPS", "a.ZIP", "b.gdz", "c.Ged", "d.GEDCOM", "e.xml", "f.GeDz", "g.gpkg",
                                 "h.zip", "i.GDZ", "j.Gpkg"})
            EXPECT_TRUE(matches(patterns, QString::fromLatin1(name))) << name;
        // These must not match: "gramps" has no extension at all, and in a.zip.part the known
        // extension is not at the end.
        for (const char* name : {"notes.txt", "gramps", "a.zip.part"})
            EXPECT_FALSE(matches(patterns, QString::fromLatin1(name))) << name;
    }
}
