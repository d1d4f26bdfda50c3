// The website export window and its form, driven through their real entry points with the
// save dialog scripted: what the form starts from, Save as Default, an export run from the
// button to the written file with every progress step, failures, and which form a finished
// export closes. Pictures of the form and of the finished progress panel are kept.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include "../app/AppTestSupport.hpp"
#include "publishing/HTMLExportTexts.hpp"
#include "publishing/HTMLExportView.hpp"
#include "publishing/HTMLExportWindowController.hpp"

namespace {

using TestTrees::PersonSpec;

// Records what the form asks of the desktop, and the close action, in one sequence.
struct Desktop {
    std::vector<QString> events;
    // From the last request of the browser to the close action, in milliseconds (-1: not closed).
    QElapsedTimer sinceBrowser;
    qint64 closedAfterBrowser = -1;

    HTMLExportView::DesktopActions actions()
    {
        return {[this] { events.push_back(QStringLiteral("settings")); },
                [this](const QString& path) {
                    events.push_back(QStringLiteral("browser ") + path);
                    sinceBrowser.start();
                },
                [this](const QString& path) { events.push_back(QStringLiteral("reveal ") + path); }};
    }
    std::function<void()> closeAction()
    {
        return [this] {
            events.push_back(QStringLiteral("close"));
            if (sinceBrowser.isValid())
                closedAfterBrowser = sinceBrowser.elapsed();
        };
    }
    int count(const QString& event) const { return static_cast<int>(std::count(events.begin(), events.end(), event)); }
};

// One state of the form as the progress display and the banners show it.
struct Step {
    bool exporting;
    int percent;
    int persons;
    QString status;
    bool complete;
    std::optional<QString> error;

    bool operator==(const Step&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Step& s)
{
    return out << "{" << s.exporting << ", " << s.percent << "%, " << s.persons << ", \"" << s.status.toStdString()
               << "\", " << s.complete << ", " << (s.error ? s.error->toStdString() : std::string("-")) << "}";
}

Step stepOf(const HTMLExportView& form)
{
    return {form.isExporting(),    form.odometerPercent(),  form.odometerPersons(),
            form.odometerStatus(), form.odometerComplete(), form.errorMessage()};
}

// Four people: two born long ago, and Mara and Otto Lind, who may still be alive (the second
// only when `living` is 2).
DatabasePtr family(int living = 2)
{
    std::vector<PersonSpec> people{
        {"_a", "I1", "Anna Maria", "Berg", Gender::female, TestTrees::year(1900)},
        {"_b", "I2", "Erik", "Berg", Gender::male, TestTrees::year(1898)},
        {"_c", "I3", "Mara", "Lind", Gender::female, TestTrees::year(1990)},
        {"_d", "I4", "Otto", "Lind", Gender::male, TestTrees::year(1992), std::nullopt,
         living >= 2 ? std::nullopt : std::optional<GrampsDate>(TestTrees::year(2001))},
    };
    return TestTrees::tree(people, {{"_f1", "_b", "_a", {"_c", "_d"}}}, "_a", "The Bergs");
}

QString readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

template <class Widget>
Widget* child(const QWidget& parent, const char* name)
{
    return parent.findChild<Widget*>(QString::fromLatin1(name));
}

class HTMLExportFormTest : public ::testing::Test {
protected:
    HTMLExportFormTest()
    {
        model.setDatabase(family());
        env.settings().setAutoOpenBrowser(false);
    }

    std::unique_ptr<HTMLExportView> makeForm(QuillometViewModel& viewModel)
    {
        auto form =
            std::make_unique<HTMLExportView>(viewModel, desktop.closeAction(), env.settings(), desktop.actions());
        form->resize(560, 900);
        form->show();
        QCoreApplication::processEvents();  // lays the form out
        return form;
    }

    QString output(const QString& name) const { return dir_.filePath(name); }

    // Presses Export with `path` as the dialog's answer and records every state until the run
    // ends, completed or failed.
    std::vector<Step> exportTo(HTMLExportView& form, const QString& path)
    {
        std::vector<Step> steps;
        const QMetaObject::Connection watch =
            QObject::connect(&form, &HTMLExportView::changed, [&] { steps.push_back(stepOf(form)); });
        prompter->savePaths.push_back(path);
        QTest::mouseClick(form.exportButton(), Qt::LeftButton);
        EXPECT_TRUE(processEventsUntil([&] { return form.odometerComplete() || !form.isExporting(); }));
        QObject::disconnect(watch);
        return steps;
    }

    TemporarySettings env;
    QuillometViewModel model{false, env.services()};
    PrompterScope prompter;
    Desktop desktop;

private:
    QTemporaryDir dir_;
};

}  // namespace

TEST_F(HTMLExportFormTest, TheFormStartsFromTheSettingsAndTheFocusPerson)
{
    QuillometSettings& settings = env.settings();
    settings.setTitleTemplate(QStringLiteral("Tree of {Surname}"));
    settings.setSubtitleTemplate(QStringLiteral("From {Name}"));
    settings.setGenerationsPerView(5);
    settings.setTheme(HTMLTheme::emeraldForest);
    settings.setPrivacyMode(PrivacyMode::excludeLiving);
    settings.setCustomTemplateFont(QStringLiteral("Comic Sans"));
    ASSERT_TRUE(model.focusPerson());
    const auto form = makeForm(model);

    EXPECT_EQ(form->config().title, "Tree of Berg");
    EXPECT_EQ(form->config().subtitle, "From Anna Maria Berg");
    EXPECT_EQ(child<QLineEdit>(*form, "htmlExport.title")->text(), QStringLiteral("Tree of Berg"));
    auto* generations = child<QComboBox>(*form, "htmlExport.generations");
    ASSERT_EQ(generations->count(), 8);
    EXPECT_EQ(generations->itemText(0), QStringLiteral("1 Generation"));
    EXPECT_EQ(generations->itemText(7), QStringLiteral("8 Generations"));
    EXPECT_EQ(generations->currentText(), QStringLiteral("5 Generations"));
    EXPECT_EQ(child<QComboBox>(*form, "htmlExport.theme")->currentText(), QStringLiteral("Emerald Forest"));
    EXPECT_TRUE(child<QRadioButton>(*form, "htmlExport.privacy.2")->isChecked());
    // A stored font that is none of the four selects no entry.
    EXPECT_EQ(child<QComboBox>(*form, "htmlExport.customFontFamily")->currentIndex(), -1);
    EXPECT_TRUE(form->exportButton()->isEnabled());
    EXPECT_EQ(form->exportButton()->text(), QStringLiteral("Export HTML..."));
    EXPECT_TRUE(child<QWidget>(*form, "htmlExport.openInBrowser")->isHidden());

    // Settings changed while the form is open do not reach it.
    settings.setTitleTemplate(QStringLiteral("Changed {Surname}"));
    EXPECT_EQ(form->config().title, "Tree of Berg");

    // A window without a tree: the placeholders name no person and Export is disabled.
    QuillometViewModel empty{false, env.services()};
    const auto emptyForm = makeForm(empty);
    EXPECT_EQ(emptyForm->config().title, "Changed Family");
    EXPECT_FALSE(emptyForm->exportButton()->isEnabled());

    // The Settings button opens the settings window.
    QTest::mouseClick(child<QAbstractButton>(*form, "htmlExport.settings"), Qt::LeftButton);
    EXPECT_EQ(desktop.count(QStringLiteral("settings")), 1);
}

TEST_F(HTMLExportFormTest, ThemeAndPrivacyControlsChangeTheConfigurationAndWhatTheFormShows)
{
    const auto form = makeForm(model);
    auto* theme = child<QComboBox>(*form, "htmlExport.theme");
    auto* panel = child<QWidget>(*form, "htmlExport.customPanel");
    auto pickTheme = [&](HTMLTheme wanted) {
        const int index = theme->findData(static_cast<int>(wanted));
        theme->setCurrentIndex(index);
        emit theme->activated(index);
    };
    pickTheme(HTMLTheme::customTemplate);
    EXPECT_FALSE(panel->isHidden());
    QTest::keyClicks(child<QLineEdit>(*form, "htmlExport.customBgColor"), QStringLiteral("#123"));
    pickTheme(HTMLTheme::cleanLight);
    EXPECT_TRUE(panel->isHidden());
    EXPECT_EQ(form->config().theme, HTMLTheme::cleanLight);
    EXPECT_EQ(form->config().customBgColor, env.settings().customTemplateBg().toStdString() + "#123")
        << "the custom values stay while another theme is chosen";

    // Two possibly living people: the banner counts them and says what the mode does.
    auto* banner = child<QWidget>(*form, "htmlExport.livingBanner");
    auto* bannerText = child<QLabel>(*form, "htmlExport.livingBannerText");
    auto* explanationLabel = child<QLabel>(*form, "htmlExport.privacyExplanation");
    struct Row {
        PrivacyMode mode;
        const char* banner;
    };
    const Row rows[] = {
        {PrivacyMode::includeEveryone, "2 possibly living people will be published with full dates and places."},
        {PrivacyMode::excludeLiving, "2 possibly living people will be protected."},
        {PrivacyMode::anonymizeLiving, "2 possibly living people will be protected."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(toRawValue(row.mode));
        QTest::mouseClick(
            child<QRadioButton>(*form, ("htmlExport.privacy." + std::to_string(static_cast<int>(row.mode))).c_str()),
            Qt::LeftButton);
        EXPECT_EQ(form->config().privacyMode, row.mode);
        EXPECT_FALSE(banner->isHidden());
        EXPECT_EQ(bannerText->text(), QString::fromUtf8(row.banner));
        EXPECT_EQ(explanationLabel->text(), QString::fromUtf8(explanation(row.mode)));
        const QColor shown = bannerText->palette().color(QPalette::WindowText);
        if (row.mode == PrivacyMode::includeEveryone)
            EXPECT_GT(shown.red(), shown.blue()) << "orange warns";
        else
            EXPECT_GT(shown.green(), shown.red()) << "green protects";
    }

    // The banner follows the tree's statistics: one living person, then none.
    model.setDatabase(family(1));
    EXPECT_EQ(bannerText->text(), QStringLiteral("1 possibly living person will be protected."));
    model.setDatabase(TestTrees::tree({{"_x", "I9", "Old", "One", Gender::male, TestTrees::year(1800)}}));
    EXPECT_TRUE(banner->isHidden());
}

TEST_F(HTMLExportFormTest, SaveAsDefaultStoresTwelveSettingsAndSaysSoForThreeSecondsFromTheFirstPress)
{
    QuillometSettings& settings = env.settings();
    settings.setTitleTemplate(QStringLiteral("Family Tree {Surname}"));
    settings.setFooterText(QStringLiteral("By {Name}"));
    const auto form = makeForm(model);
    QTest::keyClicks(child<QLineEdit>(*form, "htmlExport.title"), QStringLiteral(" X"));
    QTest::keyClicks(child<QLineEdit>(*form, "htmlExport.googleAnalyticsId"), QStringLiteral("G-ABC"));
    QTest::mouseClick(child<QRadioButton>(*form, "htmlExport.privacy.0"), Qt::LeftButton);
    auto* generations = child<QComboBox>(*form, "htmlExport.generations");
    generations->setCurrentIndex(6);
    emit generations->activated(6);

    QElapsedTimer clock;
    clock.start();
    QTest::mouseClick(child<QAbstractButton>(*form, "htmlExport.saveAsDefault"), Qt::LeftButton);
    EXPECT_EQ(form->savedDefaultsMessage(), QStringLiteral("Settings saved as new default!"));
    EXPECT_FALSE(child<QWidget>(*form, "htmlExport.savedBanner")->isHidden());
    EXPECT_EQ(settings.googleAnalyticsId(), QStringLiteral("G-ABC"));
    EXPECT_EQ(settings.privacyMode(), PrivacyMode::includeEveryone);
    EXPECT_EQ(settings.generationsPerView(), 7);
    // The footer is stored as the form holds it; the title template is not touched.
    EXPECT_EQ(settings.footerText(), QStringLiteral("By Anna Maria Berg"));
    EXPECT_EQ(settings.titleTemplate(), QStringLiteral("Family Tree {Surname}"));
    QSettings stored(env.path(QStringLiteral("settings.ini")), QSettings::IniFormat);
    EXPECT_EQ(stored.value(QLatin1String(QuillometSettings::googleAnalyticsIdKey)).toString(), QStringLiteral("G-ABC"));

    // A second press a second later shows the message again; it still goes 3 s after the first.
    QTest::qWait(1000);
    QTest::mouseClick(child<QAbstractButton>(*form, "htmlExport.saveAsDefault"), Qt::LeftButton);
    ASSERT_TRUE(processEventsUntil([&] { return !form->savedDefaultsMessage(); }));
    // Timers this long may fire a little early; had the second press started the 3 s again,
    // the message would have gone 4 s after the clock started at the earliest.
    EXPECT_GE(clock.elapsed(), 2700);
    EXPECT_LT(clock.elapsed(), 4000);
    EXPECT_TRUE(child<QWidget>(*form, "htmlExport.savedBanner")->isHidden());
}

TEST_F(HTMLExportFormTest, AnExportWritesTheWholePageAndShowsEveryStepThenClosesTheForm)
{
    env.settings().setAutoOpenBrowser(true);
    env.settings().setPrivacyMode(PrivacyMode::excludeLiving);
    const auto form = makeForm(model);
    const GrampsPerson focus = *model.focusPerson();
    const QString target = output(QStringLiteral("site.html"));
    // While the dialog is open the user changes the title and another person takes the focus:
    // the title counts, the focus of the moment Export was pressed stays.
    prompter->whileSaveDialogOpen = [&] {
        auto* title = child<QLineEdit>(*form, "htmlExport.title");
        title->selectAll();
        QTest::keyClicks(title, QStringLiteral("Bergs & Linds"));
        model.setFocusPerson(*model.database()->person("_c"), true);
    };

    const std::vector<Step> steps = exportTo(*form, target);
    ASSERT_EQ(prompter->saveChoices.size(), 1u);
    EXPECT_EQ(prompter->saveChoices[0].suggestedName, QStringLiteral("FamilyTree_Anna_Maria_Berg.html"));
    EXPECT_EQ(prompter->saveChoices[0].title, QStringLiteral("Export Family Tree as Website (HTML)"));
    EXPECT_EQ(prompter->saveChoices[0].prompt, QStringLiteral("Export"));

    // All four people are counted, also the two that the page leaves out.
    const std::vector<Step> expected{
        {true, 0, 0, QStringLiteral("Collecting people and relationships..."), false, std::nullopt},
        {true, 80, 4, QStringLiteral("Writing standalone website..."), false, std::nullopt},
        {true, 100, 4, QStringLiteral("Done \u2014 2 living people excluded."), true, std::nullopt},
    };
    EXPECT_EQ(steps, expected);
    const OdometerDisplay::State shown = form->odometer()->state();
    EXPECT_EQ(shown, (OdometerDisplay::State{100, 4, 4, expected[2].status, true}));
    EXPECT_FALSE(form->overlay()->isHidden());

    const QString page = readAll(target);
    EXPECT_TRUE(page.startsWith(QStringLiteral("<!DOCTYPE html>")));
    EXPECT_TRUE(page.trimmed().endsWith(QStringLiteral("</html>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<title>Bergs &amp; Linds</title>")));
    EXPECT_TRUE(page.contains(QStringLiteral("const INITIAL_ROOT_HANDLE = \"") + QString::fromStdString(focus.handle)));
    EXPECT_FALSE(page.contains(QStringLiteral("Mara"))) << "excluded people are left out";
    EXPECT_EQ(form->exportedFilePath(), target);
    EXPECT_EQ(form->exportButton()->text(), QStringLiteral("Export Again..."));
    EXPECT_EQ(QDir(output(QString())).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("site.html")})
        << "no temporary file is left beside the page";

    // The browser is asked once at once; the form closes 0.9 s after the page was written.
    EXPECT_EQ(desktop.events, std::vector<QString>{QStringLiteral("browser ") + target});
    ASSERT_TRUE(processEventsUntil([&] { return desktop.count(QStringLiteral("close")) == 1; }));
    EXPECT_GE(desktop.closedAfterBrowser, 800);
    QTest::qWait(200);
    EXPECT_EQ(desktop.events.size(), 2u) << "one browser, one close";

    // The buttons for the written file are there (under the overlay, which stays until the
    // form is gone).
    EXPECT_FALSE(child<QWidget>(*form, "htmlExport.showInFileManager")->isHidden());
    EXPECT_FALSE(child<QWidget>(*form, "htmlExport.openInBrowser")->isHidden());
}

TEST_F(HTMLExportFormTest, AFailedWriteShowsTheReasonAndExportWorksAgain)
{
    const auto form = makeForm(model);
    const QString missing = output(QStringLiteral("missing/site.html"));
    const std::vector<Step> failed = exportTo(*form, missing);
    ASSERT_FALSE(failed.empty());
    const Step last = failed.back();
    EXPECT_FALSE(last.exporting);
    EXPECT_EQ(last.percent, 80) << "the display stays where it was";
    ASSERT_TRUE(last.error);
    EXPECT_TRUE(last.error->startsWith(QStringLiteral("Error saving file: ")));
    EXPECT_GT(last.error->size(), QStringLiteral("Error saving file: ").size()) << "the reason follows";
    EXPECT_FALSE(child<QWidget>(*form, "htmlExport.errorBanner")->isHidden());
    EXPECT_TRUE(form->exportButton()->isEnabled());
    EXPECT_EQ(form->exportButton()->text(), QStringLiteral("Export HTML..."));
    EXPECT_FALSE(form->exportedFilePath());
    EXPECT_FALSE(QFile::exists(missing));
    ASSERT_TRUE(processEventsUntil([&] { return form->overlay()->isHidden(); }));
    QTest::qWait(1100);
    EXPECT_EQ(desktop.count(QStringLiteral("close")), 0) << "a failed export leaves the form open";

    // The next attempt clears the banner as it starts, and succeeds.
    const QString target = output(QStringLiteral("site.html"));
    const std::vector<Step> retried = exportTo(*form, target);
    ASSERT_FALSE(retried.empty());
    EXPECT_FALSE(retried.front().error);
    EXPECT_TRUE(retried.back().complete);
    EXPECT_TRUE(child<QWidget>(*form, "htmlExport.errorBanner")->isHidden());
    EXPECT_TRUE(QFile::exists(target));
}

TEST_F(HTMLExportFormTest, AnEarlierFileIsReplacedWholeAndKeepsItsPermissions)
{
    const QString target = output(QStringLiteral("site.html"));
    {
        QFile earlier(target);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write(QByteArray(400000, 'x'));
    }
    const QFile::Permissions mode = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup;
    ASSERT_TRUE(QFile::setPermissions(target, mode));
    const auto form = makeForm(model);
    ASSERT_TRUE(exportTo(*form, target).back().complete);
    const QString page = readAll(target);
    EXPECT_TRUE(page.startsWith(QStringLiteral("<!DOCTYPE html>")));
    EXPECT_FALSE(page.contains(QStringLiteral("xxxx")));
    const QFile::Permissions ownerGroupOther(0x7077);
    EXPECT_EQ(QFile::permissions(target) & ownerGroupOther, mode);
}

TEST_F(HTMLExportFormTest, NothingHappensWithoutAFocusPersonOrWhenTheDialogIsCancelled)
{
    QuillometViewModel empty{false, env.services()};
    const auto emptyForm = makeForm(empty);
    emptyForm->exportHTML();
    EXPECT_TRUE(prompter->saveChoices.empty());

    const auto form = makeForm(model);
    int changes = 0;
    QObject::connect(form.get(), &HTMLExportView::changed, [&] { ++changes; });
    form->exportHTML();  // no path: the dialog is cancelled
    EXPECT_EQ(prompter->saveChoices.size(), 1u);
    QTest::qWait(100);
    EXPECT_EQ(changes, 0);
    EXPECT_FALSE(form->isExporting());
    EXPECT_TRUE(form->overlay()->isHidden());
    EXPECT_TRUE(QDir(output(QString())).entryList(QDir::Files).isEmpty());
}

TEST_F(HTMLExportFormTest, TheFormAndTheFinishedProgressPanelArePictured)
{
    const auto form = makeForm(model);
    auto* theme = child<QComboBox>(*form, "htmlExport.theme");
    const int custom = theme->findData(static_cast<int>(HTMLTheme::customTemplate));
    theme->setCurrentIndex(custom);
    emit theme->activated(custom);
    QTest::qWait(50);  // the new panel is laid out
    const QString folder = QStringLiteral(QUILLOMET_TEST_ARTIFACTS);
    ASSERT_TRUE(QDir().mkpath(folder));
    EXPECT_TRUE(form->grab().save(folder + QStringLiteral("/website-export-form.png")));

    ASSERT_TRUE(exportTo(*form, output(QStringLiteral("site.html"))).back().complete);
    QTest::qWait(700);  // the overlay has faded in and the drums have rolled
    EXPECT_TRUE(form->grab().save(folder + QStringLiteral("/website-export-progress.png")));
}

// --- The window -----------------------------------------------------------------------------

class HTMLExportWindowTest : public HTMLExportFormTest {
protected:
    HTMLExportWindowTest()
        : controller(std::make_unique<HTMLExportWindowController>(
              env.settings(), desktop.actions(),
              std::make_shared<QSettings>(env.path(QStringLiteral("frames.ini")), QSettings::IniFormat)))
    {}

    std::unique_ptr<HTMLExportWindowController> controller;
};

TEST_F(HTMLExportWindowTest, EachShowingPutsAFreshFormForItsDocumentIntoTheOneWindow)
{
    QWidget* window = controller->window();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Export Family Tree as Interactive Website (HTML)"));
    EXPECT_EQ(window->minimumSize(), QSize(500, 480));
    EXPECT_FALSE(controller->view());

    controller->show(model);
    ASSERT_TRUE(controller->view());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(controller->currentViewModel(), &model);
    QPointer<HTMLExportView> first = controller->view();
    QTest::keyClicks(child<QLineEdit>(*first, "htmlExport.title"), QStringLiteral(" edited"));

    TemporarySettings otherEnv;
    QuillometViewModel other{false, otherEnv.services()};
    other.setDatabase(TestTrees::tree({{"_z", "I1", "Zoe", "Quist", Gender::female}}, {}, "_z"));
    controller->show(other);
    EXPECT_EQ(controller->currentViewModel(), &other);
    EXPECT_NE(controller->view(), first.data());
    EXPECT_EQ(controller->view()->config().subtitle.find("Zoe Quist") != std::string::npos, true);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull()) << "the first form and its state are gone";

    // Close hides the window; the next showing brings a fresh form for the same document.
    QTest::mouseClick(child<QAbstractButton>(*controller->view(), "htmlExport.close"), Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());
    controller->show(model);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(child<QLineEdit>(*controller->view(), "htmlExport.title")->text(), QStringLiteral("Family Tree Berg"));
    QSettings frames(env.path(QStringLiteral("frames.ini")), QSettings::IniFormat);
    EXPECT_TRUE(frames.contains(QLatin1String(HTMLExportWindowController::frameAutosaveName)));
}

TEST_F(HTMLExportWindowTest, OpensAtItsOwnSizeCentredOrWhereItWasLeft)
{
    QWidget* window = controller->window();
    controller->show(model);
    EXPECT_EQ(window->size(), QSize(560, 660));
    const QRect screen = window->screen()->availableGeometry();
    // Centred as its decorations allow: they are known only once it is on screen.
    EXPECT_LE((window->frameGeometry().center() - screen.center()).manhattanLength(), 8);

    // Moved and resized, then closed: it reopens there, also in the next run.
    const QRect moved(40, 30, 610, 700);
    window->setGeometry(moved);
    controller->show(model);
    EXPECT_EQ(window->geometry(), moved) << "an open window stays where it is";
    window->close();
    controller->show(model);
    EXPECT_EQ(window->geometry(), moved);
    window->close();
    controller.reset();
    HTMLExportWindowController nextRun(
        env.settings(), desktop.actions(),
        std::make_shared<QSettings>(env.path(QStringLiteral("frames.ini")), QSettings::IniFormat));
    nextRun.show(model);
    EXPECT_EQ(nextRun.window()->geometry(), moved);
}

TEST_F(HTMLExportWindowTest, AFinishedExportClosesOnlyTheFormItBelongsTo)
{
    controller->show(model);
    HTMLExportView* first = controller->view();
    const QString firstTarget = output(QStringLiteral("first.html"));
    prompter->savePaths.push_back(firstTarget);
    first->exportHTML();
    ASSERT_TRUE(first->isExporting());

    // The window is shown again before the first export ends: its file is still written, and
    // its end leaves the new form open.
    controller->show(model);
    ASSERT_TRUE(processEventsUntil([&] { return QFile::exists(firstTarget); }));
    QTest::qWait(1500);
    EXPECT_TRUE(controller->window()->isVisible());
    EXPECT_TRUE(readAll(firstTarget).trimmed().endsWith(QStringLiteral("</html>")));

    // The new form's own export closes the window.
    HTMLExportView* second = controller->view();
    prompter->savePaths.push_back(output(QStringLiteral("second.html")));
    second->exportHTML();
    ASSERT_TRUE(processEventsUntil([&] { return !controller->window()->isVisible(); }));
}

TEST_F(HTMLExportWindowTest, AnExportOutlivingItsWindowStillWritesItsFile)
{
    controller->show(model);
    const QString target = output(QStringLiteral("late.html"));
    prompter->savePaths.push_back(target);
    controller->view()->exportHTML();
    controller.reset();
    ASSERT_TRUE(processEventsUntil([&] { return QFile::exists(target); }));
    QTest::qWait(1200);  // past the close pause: nothing is left to close
    EXPECT_TRUE(readAll(target).trimmed().endsWith(QStringLiteral("</html>")));
}
