// The settings window as a user drives it: every control writes its own key with the stored
// form of the value, values set elsewhere show in the controls, unknown stored values select
// nothing, the reset asks and restores everything, and the one window comes back as it was.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "app/ModalPrompter.hpp"
#include "publishing/SettingsTabs.hpp"
#include "publishing/SettingsView.hpp"
#include "publishing/SettingsWindowController.hpp"
#include "state/QuillometSettings.hpp"

namespace {

// Answers every alert with a scripted button and records the alerts.
class ResetPrompter final : public ModalPrompter {
public:
    // The text of the button to press, not its position.
    QString answer;
    std::vector<ModalAlert> alerts;

    // Turns the scripted text into the index of the button. With "Reset to Defaults" and "Cancel"
    // offered, the answer "Cancel" gives 1. A text that matches no button gives -1.
    int ask(QWidget*, const ModalAlert& alert) override
    {
        alerts.push_back(alert);
        for (std::size_t i = 0; i < alert.buttons.size(); ++i) {
            if (alert.buttons[i] == answer)
                return static_cast<int>(i);
        }
        return -1;
    }
    std::optional<QString> chooseFile(QWidget*, const FileChoice&) override { return std::nullopt; }
};

// Each test works on an INI file in its own temporary folder. The store writes that file and
// stored() reads it through a separate object, so a check on a key does not rely on the store's
// own getters.
class SettingsWindowTest : public ::testing::Test {
protected:
    // The initialiser needs the prompter to exist already, so prompter has to stay declared above
    // previous_.
    SettingsWindowTest() : previous_(ModalPrompter::install(prompter)) {}
    ~SettingsWindowTest() override { ModalPrompter::install(previous_); }

    QString iniPath() const { return path(QStringLiteral("settings.ini")); }
    QString path(const QString& name) const { return dir_.filePath(name); }
    // What is on disk now.
    QVariant stored(const char* key) const
    {
        // Qt makes changes by one QSettings object visible at once to others on the same file in
        // the same process, so no sync is needed first. A key that was not written gives an
        // invalid QVariant.
        return QSettings(iniPath(), QSettings::IniFormat).value(QLatin1String(key));
    }

    std::unique_ptr<QuillometSettings> makeStore() const
    {
        // The store takes ownership of its QSettings, which points at the same file that stored()
        // reads.
        return std::make_unique<QuillometSettings>(std::make_unique<QSettings>(iniPath(), QSettings::IniFormat));
    }

    template <class Widget>
    static Widget* control(const QWidget& root, const QString& name)
    {
        // Controls are found by object name, "settings." plus the name given, at any depth below
        // the root. Renaming an object in the view therefore breaks these tests. A miss is
        // reported here and null is returned.
        auto* widget = root.findChild<Widget*>(QStringLiteral("settings.") + name);
        EXPECT_NE(widget, nullptr) << name.toStdString();
        return widget;
    }

    // Picks the row showing `text` as a user would.
    static void pick(QComboBox* box, const QString& text)
    {
        ASSERT_NE(box, nullptr);
        const int index = box->findText(text);
        // An ASSERT inside a helper leaves just the helper, so the calling test goes on to its own
        // checks.
        ASSERT_GE(index, 0) << text.toStdString();
        box->setCurrentIndex(index);
        // Setting the index from code does not emit activated, which Qt reserves for a choice by
        // the user. It is sent by hand so that code listening for a real pick runs.
        emit box->activated(index);
    }

    static void retype(QLineEdit* edit, const QString& text)
    {
        ASSERT_NE(edit, nullptr);
        edit->setFocus();
        // Selecting everything and pressing Backspace empties the field by keyboard. With an empty
        // text that one key press is the entire edit, and it must be enough to store the change.
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Backspace);
        QTest::keyClicks(edit, text);
    }

    std::shared_ptr<ResetPrompter> prompter = std::make_shared<ResetPrompter>();

private:
    QTemporaryDir dir_;
    std::shared_ptr<ModalPrompter> previous_;
};

}  // namespace

TEST_F(SettingsWindowTest, EveryControlWritesItsKeyWithTheStoredFormOfTheValue)
{
    // The view is built on a reference to the store, so the store is declared first and destroyed
    // last.
    auto store = makeStore();
    SettingsView view(*store);

    // A combo box, the row text a user sees, the key that must change and the value expected under
    // it.
    struct Pick {
        const char* control;
        const char* row;
        const char* key;
        QVariant value;
    };
    // Row text and stored value often differ: "US Letter (8.5 × 11 in)" stores "Letter", a font
    // row stores a CSS font list, and "All Generations (Default)" stores 0. Boxes with several
    // rows here are picked in order, each pick replacing the last.
    const Pick picks[] = {
        {"printPaperSize", "US Letter (8.5 \u00D7 11 in)", "print_paperSize", QStringLiteral("Letter")},
        {"printPaperSize", "US Legal (8.5 \u00D7 14 in)", "print_paperSize", QStringLiteral("Legal")},
        {"printPaperSize", "A3 (297 \u00D7 420 mm)", "print_paperSize", QStringLiteral("A3")},
        {"printOrientation", "Portrait", "print_orientation", QStringLiteral("Portrait")},
        {"printScaleMode", "Actual Size (100%)", "print_scaleMode", QStringLiteral("Actual Size")},
        {"printScaleMode", "Fit to Page (Auto-scale)", "print_scaleMode", QStringLiteral("Fit to Page")},
        {"printColorMode", "Monochrome (Ink Saver)", "print_colorMode", QStringLiteral("Monochrome")},
        {"theme", "Custom Template...", "htmlExport_theme", QStringLiteral("Custom Template...")},
        {"theme", "Nordic Midnight", "htmlExport_theme", QStringLiteral("Nordic Midnight")},
        {"customTemplateFont", "Modern Sans (Inter, Roboto)", "htmlExport_customTemplateFont",
         QStringLiteral("\"Inter\", Roboto, sans-serif")},
        {"customTemplateFont", "Monospace (SF Mono, Menlo)", "htmlExport_customTemplateFont",
         QStringLiteral("\"SF Mono\", Menlo, monospace")},
        {"generationsPerView", "1 Generation", "htmlExport_generationsPerView", 1},
        {"generationsPerView", "8 Generations", "htmlExport_generationsPerView", 8},
        {"defaultTreeGenerations", "12 Generations", "general_defaultTreeGenerations", 12},
        {"defaultTreeGenerations", "All Generations (Default)", "general_defaultTreeGenerations", 0},
    };
    for (const Pick& row : picks) {
        pick(control<QComboBox>(view, QString::fromLatin1(row.control)), QString::fromUtf8(row.row));
        // Compared as text so that numbers and strings can share one table; 8 is matched as "8".
        EXPECT_EQ(stored(row.key).toString(), row.value.toString()) << row.control << " " << row.row;
    }

    struct Typing {
        const char* control;
        const char* text;
        const char* key;
    };
    // The order counts where a control appears twice: the analytics field is filled first so that
    // emptying it is a real change.
    const Typing typing[] = {
        {"googleAnalyticsId", "G-ABC123", "htmlExport_googleAnalyticsId"},
        {"googleAnalyticsId", "", "htmlExport_googleAnalyticsId"},  // an emptied field stores the empty text
        {"titleTemplate", "Stammbaum {Nachname}", "htmlExport_titleTemplate"},
        {"subtitleTemplate", "From {Name}", "htmlExport_subtitleTemplate"},
        {"footerText", "Made in {Year}", "htmlExport_footerText"},
        {"customTemplateBg", "#000001", "htmlExport_customTemplateBg"},
        {"customTemplateCardBg", "#000002", "htmlExport_customTemplateCardBg"},
        {"customTemplateText", "#000003", "htmlExport_customTemplateText"},
        {"customTemplateAccent", "#000004", "htmlExport_customTemplateAccent"},
    };
    for (const Typing& row : typing) {
        retype(control<QLineEdit>(view, QString::fromLatin1(row.control)), QString::fromUtf8(row.text));
        // An empty text and a missing key both read as "", so validity is what shows that the
        // emptied field was really written.
        EXPECT_TRUE(stored(row.key).isValid()) << row.control;
        EXPECT_EQ(stored(row.key).toString(), QString::fromUtf8(row.text)) << row.control;
    }

    // Text is written keystroke by keystroke.
    QLineEdit* title = control<QLineEdit>(view, QStringLiteral("titleTemplate"));
    // After the retyping above the cursor stands at the end, so the key adds a lower-case "x"
    // there. No Enter or loss of focus follows, so the write must come from the key press itself.
    QTest::keyClick(title, Qt::Key_X);
    EXPECT_EQ(stored("htmlExport_titleTemplate").toString(), QStringLiteral("Stammbaum {Nachname}x"));

    auto* css = control<QPlainTextEdit>(view, QStringLiteral("customTemplateCSS"));
    QTest::keyClicks(css, QStringLiteral("a{}"));
    EXPECT_EQ(stored("htmlExport_customTemplateCSS").toString(), QStringLiteral("a{}"));

    struct Toggle {
        const char* control;
        const char* key;
        bool after;
    };
    // A click flips the box, so the expected value is the opposite of the default: search and the
    // print header start on, opening the browser starts off.
    for (const Toggle& row : {Toggle{"includeSearch", "htmlExport_includeSearch", false},
                              Toggle{"autoOpenBrowser", "htmlExport_autoOpenBrowser", true},
                              Toggle{"printIncludeHeader", "print_includeHeader", false}}) {
        control<QCheckBox>(view, QString::fromLatin1(row.control))->click();
        EXPECT_EQ(stored(row.key).toBool(), row.after) << row.control;
    }

    // The two modes differ from each other and the first differs from the default, button 1, so
    // both clicks really change the selection.
    for (PrivacyMode mode : {PrivacyMode::excludeLiving, PrivacyMode::includeEveryone}) {
        control<QRadioButton>(view, QStringLiteral("privacyMode.") + QString::number(static_cast<int>(mode)))->click();
        // The button's object name carries the mode's number, but the setting is stored as the
        // mode's raw text.
        EXPECT_EQ(stored("htmlExport_privacyMode").toString(), QString::fromUtf8(toRawValue(mode)));
        EXPECT_EQ(control<QLabel>(view, QStringLiteral("privacyExplanation"))->text(),
                  QString::fromUtf8(explanation(mode)));
    }
}

TEST_F(SettingsWindowTest, ChangesMadeElsewhereShowAndTheCustomBlockFollowsTheTheme)
{
    auto store = makeStore();
    SettingsView view(*store);
    // isVisible is true only when the parents are shown too, so without this the block would read
    // as invisible under every theme.
    view.show();
    QWidget* block = control<QWidget>(view, QStringLiteral("customTemplateBlock"));
    // The default theme is not the custom one, so the block starts hidden.
    EXPECT_FALSE(block->isVisible());

    pick(control<QComboBox>(view, QStringLiteral("theme")), QStringLiteral("Custom Template..."));
    EXPECT_TRUE(block->isVisible());
    retype(control<QLineEdit>(view, QStringLiteral("customTemplateBg")), QStringLiteral("#abcdef"));
    pick(control<QComboBox>(view, QStringLiteral("theme")), QStringLiteral("Clean Light"));
    EXPECT_FALSE(block->isVisible());
    EXPECT_EQ(store->customTemplateBg(), QStringLiteral("#abcdef")) << "hidden values stay stored";

    // These go through the store and not through the controls. No event loop runs before the
    // checks, so the view has to update during the setter calls.
    store->setFooterText(QStringLiteral("From elsewhere"));
    store->setPrintColorMode(QStringLiteral("Monochrome"));
    store->setPrivacyMode(PrivacyMode::excludeLiving);
    EXPECT_EQ(control<QLineEdit>(view, QStringLiteral("footerText"))->text(), QStringLiteral("From elsewhere"));
    EXPECT_EQ(control<QComboBox>(view, QStringLiteral("printColorMode"))->currentText(),
              QStringLiteral("Monochrome (Ink Saver)"));
    // The number in the name is the enum value of excludeLiving, set just above.
    EXPECT_TRUE(control<QRadioButton>(view, QStringLiteral("privacyMode.2"))->isChecked());

    // The generation menus: singular for one, the General menu's first row for all.
    QComboBox* perView = control<QComboBox>(view, QStringLiteral("generationsPerView"));
    // This menu offers 1 to 8 and has no row for all generations, unlike the one checked next.
    ASSERT_EQ(perView->count(), 8);
    EXPECT_EQ(perView->itemText(0), QStringLiteral("1 Generation"));
    EXPECT_EQ(perView->itemText(1), QStringLiteral("2 Generations"));
    QComboBox* depth = control<QComboBox>(view, QStringLiteral("defaultTreeGenerations"));
    EXPECT_EQ(depth->itemText(0), QStringLiteral("All Generations (Default)"));
    // Nothing was stored for this key, so the default of 0 has to select the first row.
    EXPECT_EQ(depth->currentText(), QStringLiteral("All Generations (Default)"));
}

TEST_F(SettingsWindowTest, AStoredValueThatMatchesNoRowSelectsNothingAndStaysUntilARowIsPicked)
{
    auto store = makeStore();
    // Stored before the view is built, so this covers how the controls start. Each value misses
    // for its own reason: an unknown paper, a lower-case spelling of "Landscape", a font outside
    // the list and counts beyond the menus.
    store->setPrintPaperSize(QStringLiteral("Tabloid"));
    store->setPrintOrientation(QStringLiteral("landscape"));
    store->setCustomTemplateFont(QStringLiteral("Comic Sans MS"));
    store->setGenerationsPerView(20);
    store->setDefaultTreeGenerations(40);
    SettingsView view(*store);
    for (const char* name :
         {"printPaperSize", "printOrientation", "customTemplateFont", "generationsPerView", "defaultTreeGenerations"}) {
        // An index of -1 is Qt's "no current row", so the box does not pretend that some other
        // value is in force.
        EXPECT_EQ(control<QComboBox>(view, QString::fromLatin1(name))->currentIndex(), -1) << name;
    }
    // Building the view must not write anything back; the odd values are still there.
    EXPECT_EQ(stored("print_paperSize").toString(), QStringLiteral("Tabloid"));
    EXPECT_EQ(stored("htmlExport_customTemplateFont").toString(), QStringLiteral("Comic Sans MS"));

    pick(control<QComboBox>(view, QStringLiteral("printPaperSize")), QStringLiteral("A4 (210 \u00D7 297 mm)"));
    EXPECT_EQ(stored("print_paperSize").toString(), QStringLiteral("A4"));
}

TEST_F(SettingsWindowTest, ResetAsksThenRestoresEverySettingOfEveryPage)
{
    auto store = makeStore();
    SettingsView view(*store);
    // The reset is started from the General page to show that it reaches the other pages too, and
    // the page must still be the selected one afterwards.
    view.setSelectedTab(SettingsView::SettingsTab::general);
    // The changes cover a theme, a paper size, a number, a text and a check box, spread over the
    // three pages.
    pick(control<QComboBox>(view, QStringLiteral("theme")), QStringLiteral("Custom Template..."));
    pick(control<QComboBox>(view, QStringLiteral("printPaperSize")), QStringLiteral("A3 (297 \u00D7 420 mm)"));
    pick(control<QComboBox>(view, QStringLiteral("defaultTreeGenerations")), QStringLiteral("5 Generations"));
    retype(control<QLineEdit>(view, QStringLiteral("googleAnalyticsId")), QStringLiteral("G-1"));
    control<QCheckBox>(view, QStringLiteral("includeSearch"))->click();

    prompter->answer = QStringLiteral("Cancel");
    // The scripted prompter answers at once instead of opening a dialog, so the outcome is settled
    // when click returns.
    view.resetButton()->click();
    // Checked with ASSERT because the lines below read the first alert.
    ASSERT_EQ(prompter->alerts.size(), 1u);
    EXPECT_EQ(prompter->alerts[0].title, QStringLiteral("Reset All Settings?"));
    EXPECT_EQ(prompter->alerts[0].message,
              QStringLiteral("Do you want to reset all HTML export, print, and general settings to their factory "
                             "defaults?"));
    // The answer is an index into this list, so the order of the buttons is part of the agreement
    // between the view and the prompter.
    EXPECT_EQ(prompter->alerts[0].buttons,
              (std::vector<QString>{QStringLiteral("Reset to Defaults"), QStringLiteral("Cancel")}));
    EXPECT_EQ(store->printPaperSize(), QStringLiteral("A3")) << "Cancel changes nothing";

    prompter->answer = QStringLiteral("Reset to Defaults");
    view.resetButton()->click();
    EXPECT_EQ(view.selectedTab(), SettingsView::SettingsTab::general);
    // Every key holds its factory value, written out.
    EXPECT_EQ(stored("htmlExport_theme").toString(), QStringLiteral("Modern Dark"));
    EXPECT_EQ(stored("print_paperSize").toString(), QStringLiteral("A4"));
    EXPECT_EQ(stored("general_defaultTreeGenerations").toInt(), 0);
    EXPECT_EQ(stored("htmlExport_googleAnalyticsId").toString(), QString());
    EXPECT_TRUE(stored("htmlExport_includeSearch").toBool());
    // Taken from the settings class rather than repeated here, so a new default footer needs no
    // change to this test.
    EXPECT_EQ(store->footerText(), QuillometSettings::defaultFooterText());
    // And every control shows it.
    EXPECT_EQ(control<QComboBox>(view, QStringLiteral("theme"))->currentText(), QStringLiteral("Modern Dark"));
    EXPECT_EQ(control<QComboBox>(view, QStringLiteral("printPaperSize"))->currentText(),
              QStringLiteral("A4 (210 \u00D7 297 mm)"));
    EXPECT_EQ(control<QComboBox>(view, QStringLiteral("printOrientation"))->currentText(),
              QStringLiteral("Landscape (Recommended)"));
    EXPECT_EQ(control<QComboBox>(view, QStringLiteral("generationsPerView"))->currentText(),
              QStringLiteral("3 Generations"));
    EXPECT_EQ(control<QLineEdit>(view, QStringLiteral("googleAnalyticsId"))->text(), QString());
    EXPECT_TRUE(control<QCheckBox>(view, QStringLiteral("includeSearch"))->isChecked());
    EXPECT_TRUE(control<QRadioButton>(view, QStringLiteral("privacyMode.1"))->isChecked());
    // The view is not shown in this test, so isVisible would be false under any theme. isHidden
    // reports the block's own state.
    EXPECT_TRUE(control<QWidget>(view, QStringLiteral("customTemplateBlock"))->isHidden());
}

TEST_F(SettingsWindowTest, TabsComeInOrderAndOnlyTheirTitlesName)
{
    auto store = makeStore();
    SettingsView view(*store);
    // A new view opens on the HTML page.
    EXPECT_EQ(view.selectedTab(), SettingsView::SettingsTab::htmlExport);
    const char* titles[] = {"HTML Export", "Print & PDF", "General"};
    for (SettingsView::SettingsTab tab : SettingsView::allTabs) {
        // The enum's number is the index into the titles, so both must be reordered together.
        EXPECT_STREQ(SettingsView::rawValue(tab), titles[static_cast<int>(tab)]);
        EXPECT_EQ(SettingsView::tabFromRawValue(titles[static_cast<int>(tab)]), tab);
        // Shown as written: no "&" is taken for a shortcut marker.
        EXPECT_EQ(view.tabButton(tab)->text().replace(QStringLiteral("&&"), QStringLiteral("&")),
                  QString::fromUtf8(titles[static_cast<int>(tab)]));
        // Looks for a lone "&". "Print & PDF" would match and be drawn with a shortcut marker;
        // "Print && PDF" does not match and is drawn with one plain "&".
        EXPECT_FALSE(view.tabButton(tab)->text().contains(QRegularExpression(QStringLiteral("(^|[^&])&[^&]"))));
    }
    // The lookup is exact: the title is "General", and the lower-case word finds nothing.
    EXPECT_FALSE(SettingsView::tabFromRawValue("general"));
    view.tabButton(SettingsView::SettingsTab::printPDF)->click();
    EXPECT_EQ(view.selectedTab(), SettingsView::SettingsTab::printPDF);
    EXPECT_TRUE(view.tabButton(SettingsView::SettingsTab::printPDF)->isChecked());
    EXPECT_FALSE(view.tabButton(SettingsView::SettingsTab::htmlExport)->isChecked());
    // Only the start and the end are fixed, so a new version number does not break the test.
    EXPECT_TRUE(SettingsTabs::versionLine().startsWith(QStringLiteral("Version ")));
    EXPECT_TRUE(SettingsTabs::versionLine().endsWith(QStringLiteral(") \u2022 Native Linux")));
}

TEST_F(SettingsWindowTest, TheOneWindowComesBackWithTheSamePage)
{
    auto store = makeStore();
    // Shared, because a second controller reads the same frames further down. It is a file of its
    // own, apart from the settings.
    auto frames = std::make_shared<QSettings>(path(QStringLiteral("frames.ini")), QSettings::IniFormat);
    SettingsWindowController controller(*store, frames);
    QWidget* window = controller.window();
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Quillomet Settings & Preferences"));
    EXPECT_EQ(window->minimumSize(), QSize(560, 480));
    controller.show();
    ASSERT_TRUE(window->isVisible());
    // Its own size, centred as its decorations allow, not the main window's start-up frame.
    EXPECT_EQ(window->size(), QSize(680, 620));
    const QRect screen = window->screen()->availableGeometry();
    // The distance is horizontal plus vertical, and 8 pixels leave room for rounding and for
    // uneven window borders.
    EXPECT_LE((window->frameGeometry().center() - screen.center()).manhattanLength(), 8);
    controller.view()->setSelectedTab(SettingsView::SettingsTab::printPDF);

    // Shown again while visible: it stays where it is.
    window->move(window->pos() + QPoint(13, 7));
    const QPoint moved = window->pos();
    controller.show();
    EXPECT_EQ(window->pos(), moved);

    window->close();
    EXPECT_FALSE(window->isVisible());
    // Closing is what saves the frame; the key must be there before the window is opened again.
    EXPECT_TRUE(frames->contains(QLatin1String(SettingsWindowController::frameAutosaveName)));
    controller.show();
    EXPECT_TRUE(window->isVisible());
    // The same widget is shown again and not a new one, which is also why the selected page
    // survives.
    EXPECT_EQ(controller.window(), window);
    EXPECT_EQ(controller.view()->selectedTab(), SettingsView::SettingsTab::printPDF);

    // Moved and resized, then closed: it reopens there, also in the next run.
    const QRect left(40, 30, 610, 560);
    // 610 × 560 is above the minimum of 560 × 480, so it is not clamped, and it differs from the
    // opening size of 680 × 620, so the default cannot be mistaken for it.
    window->setGeometry(left);
    window->close();
    controller.show();
    EXPECT_EQ(window->geometry(), left);
    window->close();
    // A new controller on the same frames plays the next start of the program. It has a window of
    // its own, so the geometry can only come from what was saved.
    SettingsWindowController nextRun(*store, frames);
    nextRun.show();
    EXPECT_EQ(nextRun.window()->geometry(), left);
}

TEST_F(SettingsWindowTest, Screenshot)
{
    // Under a real display server (see Tests/publishing/CMakeLists.txt) this keeps a picture
    // of the window as the screen shows it; offscreen it keeps the widget's own rendering.
    auto store = makeStore();
    auto frames = std::make_shared<QSettings>(path(QStringLiteral("frames.ini")), QSettings::IniFormat);
    // The custom theme makes its block of fields visible, so the picture of the HTML page includes
    // it.
    store->setTheme(HTMLTheme::customTemplate);
    SettingsWindowController controller(*store, frames);
    controller.show();
    QWidget* window = controller.window();
    // Grabbing from the screen needs a window that is really on it, and show alone does not wait
    // for that.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QDir().mkpath(QStringLiteral(QUILLOMET_TEST_ARTIFACTS));
    for (SettingsView::SettingsTab tab : SettingsView::allTabs) {
        controller.view()->setSelectedTab(tab);
        // Keeps the event loop running for 200 ms so that the newly selected page is laid out and
        // painted before it is captured.
        QTest::qWait(200);
        // Some platforms do not let a program read the screen and return a null picture. In that
        // case, and offscreen, the widget draws itself into the picture instead.
        QPixmap picture = window->screen()->grabWindow(window->winId());
        if (picture.isNull() || QGuiApplication::platformName() == QLatin1String("offscreen"))
            picture = window->grab();
        // The first word of the title in lower case names the file: "Print & PDF" becomes
        // settings-window-print.png, which keeps spaces and "&" out of the name.
        const QString name = QStringLiteral(QUILLOMET_TEST_ARTIFACTS "/settings-window-") +
                             QString::fromUtf8(SettingsView::rawValue(tab)).section(QLatin1Char(' '), 0, 0).toLower() +
                             QStringLiteral(".png");
        EXPECT_TRUE(picture.save(name)) << name.toStdString();
    }
}
