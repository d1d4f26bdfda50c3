/*
 * Checks how the settings store reads, writes, resets and exports its values, using a real
 * QSettings INI file instead of a mock. Each test creates a SettingsFile, opens a store on it,
 * acts through setters, saveAsDefaults or raw INI text, then looks at properties, stored keys or
 * the HTMLExportConfig built by makeConfig. factoryValues is the shared reference: it ties
 * property names to storage keys and default values, and expectValues compares a store against it.
 * Several tests open the same file a second time, because a value held by a live store may be
 * treated differently once it is loaded again.
 */
#include "state/QuillometSettings.hpp"

#include <gtest/gtest.h>

#include <QDate>
#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QVariant>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// Every store of these tests lives on an INI file in its own temporary folder; the user's
// real settings are never touched.
class SettingsFile {
public:
    // Only the path is computed here; no file is created, so a store opened without writeRaw
    // starts with no stored keys.
    SettingsFile() : path_(dir_.filePath(QStringLiteral("settings.ini"))) {}

    // Writes raw INI text, as a user or an older version might have left it.
    void writeRaw(const QByteArray& text) const
    {
        // The stream closes when this function returns, which flushes the text. Call this before
        // open(), so that the store finds the lines when it loads its settings. ASSERT_TRUE needs
        // a function returning void, and on failure it leaves this helper only, not the calling
        // test.
        QFile file(path_);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    // Each call builds a new QSettings on the same path and hands its ownership to the new store.
    // A second call therefore acts like a restart of the program: values come from storage, not
    // from the first store's members.
    std::unique_ptr<QuillometSettings> open() const
    {
        return std::make_unique<QuillometSettings>(std::make_unique<QSettings>(path_, QSettings::IniFormat));
    }

    // Returned by value although QSettings can't be copied: the object is constructed directly in
    // the caller's variable. QSettings objects on one path within a process share their pending
    // changes, so this one sees what a live store has set without a sync.
    QSettings storage() const { return QSettings(path_, QSettings::IniFormat); }

    // Lists keys that were really stored; a default that a store merely falls back to doesn't
    // appear. Keys of the INI section [General] come back without a group prefix, so they match
    // the names in factoryValues directly. A set makes the comparison independent of storage
    // order.
    std::set<std::string> storedKeys() const
    {
        std::set<std::string> keys;
        QSettings settings(path_, QSettings::IniFormat);
        for (const QString& key : settings.allKeys())
            keys.insert(key.toStdString());
        return keys;
    }

private:
    // Must stay declared before path_, whose initializer uses it. The folder is deleted with this
    // object, so tests declare the SettingsFile before the store; locals are destroyed in reverse
    // order and the store goes first.
    QTemporaryDir dir_;
    QString path_;
};

// One expectation about a store: property is the name passed to QObject::property, key the name in
// the INI file. The two can differ by more than a prefix, as in printPaperSize and
// print_paperSize.
struct PropertyValue {
    const char* property;
    const char* key;
    QVariant value;
};

// Wraps the enum under its own type, so a comparison is made with the enum value and not with the
// text kept on disk, such as "Clean Light".
QVariant theme(HTMLTheme t)
{
    return QVariant::fromValue(t);
}
QVariant privacy(PrivacyMode m)
{
    return QVariant::fromValue(m);
}

const QString bullet = QString::fromUtf8("\u2022");

// The factory value of every setting, in declaration order.
std::vector<PropertyValue> factoryValues()
{
    return {
        {"googleAnalyticsId", "htmlExport_googleAnalyticsId", QString()},
        {"generationsPerView", "htmlExport_generationsPerView", 3},
        {"titleTemplate", "htmlExport_titleTemplate", QStringLiteral("Family Tree {Surname}")},
        {"subtitleTemplate", "htmlExport_subtitleTemplate",
         QStringLiteral("Interactive Ancestry from {Name} ") + bullet + QStringLiteral(" Quillomet")},
        {"footerText", "htmlExport_footerText", QuillometSettings::defaultFooterText()},
        {"theme", "htmlExport_theme", theme(HTMLTheme::modernDark)},
        {"includeSearch", "htmlExport_includeSearch", true},
        {"autoOpenBrowser", "htmlExport_autoOpenBrowser", false},
        {"privacyMode", "htmlExport_privacyMode", privacy(PrivacyMode::anonymizeLiving)},
        {"customTemplateBg", "htmlExport_customTemplateBg", QStringLiteral("#111827")},
        {"customTemplateText", "htmlExport_customTemplateText", QStringLiteral("#f9fafb")},
        {"customTemplateCardBg", "htmlExport_customTemplateCardBg", QStringLiteral("#1f2937")},
        {"customTemplateAccent", "htmlExport_customTemplateAccent", QStringLiteral("#f59e0b")},
        {"customTemplateFont", "htmlExport_customTemplateFont", QStringLiteral("system-ui, -apple-system, sans-serif")},
        {"customTemplateCSS", "htmlExport_customTemplateCSS", QString()},
        {"printPaperSize", "print_paperSize", QStringLiteral("A4")},
        {"printOrientation", "print_orientation", QStringLiteral("Landscape")},
        {"printIncludeHeader", "print_includeHeader", true},
        {"printScaleMode", "print_scaleMode", QStringLiteral("Fit to Page")},
        {"printColorMode", "print_colorMode", QStringLiteral("Full Color")},
        {"defaultTreeGenerations", "general_defaultTreeGenerations", 0},
    };
}

// Reads through the property system rather than the getters, so one loop can cover settings of
// different types and the property declarations are exercised too.
void expectValues(const QuillometSettings& store, const std::vector<PropertyValue>& expected)
{
    for (const PropertyValue& p : expected) {
        SCOPED_TRACE(p.property);
        const QVariant actual = store.property(p.property);
        // QObject::property returns an invalid QVariant for an unknown name. The fatal assertion
        // then ends this function, so later entries go unchecked while the calling test continues.
        ASSERT_TRUE(actual.isValid());
        EXPECT_EQ(actual, p.value) << actual.toString().toStdString() << " vs " << p.value.toString().toStdString();
    }
}

TEST(QuillometSettingsTests, FreshStoreRunsOnFactoryValuesAndWritesNothing)
{
    SettingsFile file;
    const auto store = file.open();
    // A row added to or removed from factoryValues needs this number changed with it.
    ASSERT_EQ(factoryValues().size(), 21u);
    expectValues(*store, factoryValues());
    EXPECT_TRUE(store->footerText().startsWith(QStringLiteral("Created with Quillomet ") + bullet + " "));
    // The prefix checked above is 25 characters long: 23 for the words and their spaces, then the
    // bullet and a space. More than 26 thus demands at least two further characters.
    EXPECT_GT(store->footerText().size(), 26);  // a tagline follows
    // Checked after all the reads above, so it also shows that reading a default doesn't store it.
    EXPECT_TRUE(file.storedKeys().empty());
}

TEST(QuillometSettingsTests, StoredValuesReadBackWithOutOfRangeAndUnknownValuesFallingBack)
{
    // Raw INI lines as they lie on disk, and what the store makes of them.
    const struct {
        // The rows pin the accepted ranges from both sides: 1 and 8 are kept for
        // generationsPerView while 0 and 9 give 3, so a bad number returns to the default instead
        // of the nearest limit. For defaultTreeGenerations 12 is kept and 13 gives 0. Theme and
        // privacy texts must match exactly, including case and the three separate dots. An empty
        // title counts as a stored value and doesn't bring the factory template back. The font is
        // quoted because QSettings would split an unquoted comma into a list.
        QByteArray line;
        const char* property;
        QVariant expected;
    } cases[] = {
        {"htmlExport_generationsPerView=0", "generationsPerView", 3},
        {"htmlExport_generationsPerView=9", "generationsPerView", 3},
        {"htmlExport_generationsPerView=-1", "generationsPerView", 3},
        {"htmlExport_generationsPerView=99999999999", "generationsPerView", 3},
        {"htmlExport_generationsPerView=many", "generationsPerView", 3},
        {"htmlExport_generationsPerView=8", "generationsPerView", 8},
        {"htmlExport_generationsPerView=1", "generationsPerView", 1},
        {"general_defaultTreeGenerations=13", "defaultTreeGenerations", 0},
        {"general_defaultTreeGenerations=-1", "defaultTreeGenerations", 0},
        {"general_defaultTreeGenerations=12", "defaultTreeGenerations", 12},
        {"general_defaultTreeGenerations=4", "defaultTreeGenerations", 4},
        {"htmlExport_theme=Clean Light", "theme", theme(HTMLTheme::cleanLight)},
        {"htmlExport_theme=Custom Template...", "theme", theme(HTMLTheme::customTemplate)},
        {"htmlExport_theme=clean light", "theme", theme(HTMLTheme::modernDark)},
        {"htmlExport_theme=Custom Template\xE2\x80\xA6", "theme", theme(HTMLTheme::modernDark)},
        {"htmlExport_theme=Sepia", "theme", theme(HTMLTheme::modernDark)},
        {"htmlExport_privacyMode=Include everyone", "privacyMode", privacy(PrivacyMode::includeEveryone)},
        {"htmlExport_privacyMode=Exclude living people", "privacyMode", privacy(PrivacyMode::excludeLiving)},
        {"htmlExport_privacyMode=include everyone", "privacyMode", privacy(PrivacyMode::anonymizeLiving)},
        {"htmlExport_privacyMode=Nobody", "privacyMode", privacy(PrivacyMode::anonymizeLiving)},
        {"htmlExport_includeSearch=false", "includeSearch", false},
        {"htmlExport_includeSearch=perhaps", "includeSearch", true},
        {"print_includeHeader=false", "printIncludeHeader", false},
        {"htmlExport_autoOpenBrowser=true", "autoOpenBrowser", true},
        {"htmlExport_titleTemplate=", "titleTemplate", QString()},
        {"htmlExport_titleTemplate=Stammbaum {Nachname}", "titleTemplate", QStringLiteral("Stammbaum {Nachname}")},
        {"print_paperSize=Letter", "printPaperSize", QStringLiteral("Letter")},
        {"htmlExport_customTemplateFont=\"Georgia, serif\"", "customTemplateFont", QStringLiteral("Georgia, serif")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line.toStdString());
        // A new folder per row keeps a line written for one case from reaching the next.
        SettingsFile file;
        file.writeRaw("[General]\n" + c.line + "\n");
        const auto store = file.open();
        EXPECT_EQ(store->property(c.property), c.expected);
    }
}

TEST(QuillometSettingsTests, EveryAssignmentIsWrittenAtOnceUnclampedAndSignalled)
{
    SettingsFile file;
    {
        // The inner block destroys the store before the file is opened again below, so the
        // reopened values come from a store that has finished with its storage.
        const auto store = file.open();
        QSignalSpy perView(store.get(), &QuillometSettings::generationsPerViewChanged);
        QSignalSpy search(store.get(), &QuillometSettings::includeSearchChanged);

        // 12 and 20 lie above the limits of 8 and 12 that apply on loading. The setters keep them
        // as given, and the live store goes on returning them.
        store->setGenerationsPerView(12);
        store->setDefaultTreeGenerations(20);
        store->setIncludeSearch(true);  // unchanged, still written and signalled
        store->setIncludeSearch(true);
        store->setTheme(HTMLTheme::customTemplate);
        store->setPrivacyMode(PrivacyMode::excludeLiving);
        // The comma and the bullet test the round trip through INI quoting and encoding, since
        // both are special in that format.
        store->setSubtitleTemplate(QStringLiteral("{Name} ") + bullet + QStringLiteral(" Ahnen, Vorfahren"));

        EXPECT_EQ(perView.count(), 1);
        EXPECT_EQ(search.count(), 2);
        EXPECT_EQ(store->generationsPerView(), 12);
        EXPECT_EQ(store->defaultTreeGenerations(), 20);

        // Written before anyone asks for a flush, in the storage form of each kind.
        QSettings storage = file.storage();
        EXPECT_EQ(storage.value("htmlExport_generationsPerView").toInt(), 12);
        EXPECT_EQ(storage.value("general_defaultTreeGenerations").toInt(), 20);
        EXPECT_EQ(storage.value("htmlExport_includeSearch").toBool(), true);
        // Enums are stored as their display text, the same spelling that the loading test accepts,
        // and not as numbers.
        EXPECT_EQ(storage.value("htmlExport_theme").toString(), QStringLiteral("Custom Template..."));
        EXPECT_EQ(storage.value("htmlExport_privacyMode").toString(), QStringLiteral("Exclude living people"));
        // An exact match, so a setter that also wrote some other key would fail here.
        EXPECT_EQ(file.storedKeys(),
                  (std::set<std::string>{"htmlExport_generationsPerView", "general_defaultTreeGenerations",
                                         "htmlExport_includeSearch", "htmlExport_theme", "htmlExport_privacyMode",
                                         "htmlExport_subtitleTemplate"}));
    }

    // The next store brings the out-of-range numbers back and keeps the rest.
    const auto reopened = file.open();
    // 12 is outside 1 to 8 and becomes 3, not 8; likewise 20 becomes 0, not 12.
    EXPECT_EQ(reopened->generationsPerView(), 3);
    EXPECT_EQ(reopened->defaultTreeGenerations(), 0);
    EXPECT_EQ(reopened->theme(), HTMLTheme::customTemplate);
    EXPECT_EQ(reopened->privacyMode(), PrivacyMode::excludeLiving);
    EXPECT_EQ(reopened->subtitleTemplate(), QStringLiteral("{Name} ") + bullet + QStringLiteral(" Ahnen, Vorfahren"));
}

TEST(QuillometSettingsTests, ResetStoresEveryFactoryValueExplicitly)
{
    SettingsFile file;
    {
        const auto store = file.open();
        // Moves several settings off their factory values, so the check after the reset can't pass
        // merely because nothing had changed.
        store->setGenerationsPerView(7);
        store->setTheme(HTMLTheme::parchment);
        store->setIncludeSearch(false);
        store->setPrivacyMode(PrivacyMode::includeEveryone);
        store->setCustomTemplateFont(QStringLiteral("Georgia"));
        store->setPrintPaperSize(QStringLiteral("Letter"));
        store->setPrintIncludeHeader(false);
        store->setDefaultTreeGenerations(5);
        // Created after the setters, so its count covers the signal from the reset alone.
        QSignalSpy depth(store.get(), &QuillometSettings::defaultTreeGenerationsChanged);

        store->resetToDefaults();

        expectValues(*store, factoryValues());
        EXPECT_EQ(depth.count(), 1);
    }
    std::set<std::string> allKeys;
    for (const PropertyValue& p : factoryValues())
        allKeys.insert(p.key);
    // Includes keys that were never set above, such as print_orientation. A reset store thus
    // differs from a fresh one, which has the same values but no keys.
    EXPECT_EQ(file.storedKeys(), allKeys);
    expectValues(*file.open(), factoryValues());
}

// Every field differs from its factory value, and the four colours differ from each other in the
// last digit, so a skipped or swapped field shows up. Designated initializers must follow the
// declaration order of the struct's fields.
HTMLExportConfig customConfig()
{
    HTMLExportConfig config({
        .title = "A title",
        .subtitle = "A subtitle",
        .googleAnalyticsId = "G-TEST123",
        .footerText = "Footer 2031",
        .theme = HTMLTheme::royalHeritage,
        .generationsPerView = 5,
        .includeSearch = false,
        .privacyMode = PrivacyMode::excludeLiving,
        .customBgColor = "#000001",
        .customTextColor = "#000002",
        .customCardBgColor = "#000003",
        .customAccentColor = "#000004",
        .customFontFamily = "Georgia, serif",
        .customCSS = ".card { border: 0 }",
    });
    // Above the limit of 8 that makeConfig applies, so a test can tell whether saving clamps the
    // number.
    config.generationsPerView = 12;  // assigned after creation: stored as it is
    return config;
}

TEST(QuillometSettingsTests, SaveAsDefaultsWritesExactlyItsTwelveFields)
{
    SettingsFile file;
    const auto store = file.open();
    store->saveAsDefaults(customConfig());

    // The title and subtitle keys are absent although the config carries texts for both; their
    // templates stay as they were.
    EXPECT_EQ(file.storedKeys(),
              (std::set<std::string>{
                  "htmlExport_googleAnalyticsId", "htmlExport_generationsPerView", "htmlExport_footerText",
                  "htmlExport_theme", "htmlExport_includeSearch", "htmlExport_privacyMode",
                  "htmlExport_customTemplateBg", "htmlExport_customTemplateText", "htmlExport_customTemplateCardBg",
                  "htmlExport_customTemplateAccent", "htmlExport_customTemplateFont", "htmlExport_customTemplateCSS"}));

    std::vector<PropertyValue> expected = factoryValues();
    // The key is left empty because expectValues and the loop below use only the property name and
    // the value.
    const std::vector<PropertyValue> saved = {
        {"googleAnalyticsId", "", QStringLiteral("G-TEST123")},
        {"generationsPerView", "", 12},
        {"footerText", "", QStringLiteral("Footer 2031")},
        {"theme", "", theme(HTMLTheme::royalHeritage)},
        {"includeSearch", "", false},
        {"privacyMode", "", privacy(PrivacyMode::excludeLiving)},
        {"customTemplateBg", "", QStringLiteral("#000001")},
        {"customTemplateText", "", QStringLiteral("#000002")},
        {"customTemplateCardBg", "", QStringLiteral("#000003")},
        {"customTemplateAccent", "", QStringLiteral("#000004")},
        {"customTemplateFont", "", QStringLiteral("Georgia, serif")},
        {"customTemplateCSS", "", QStringLiteral(".card { border: 0 }")},
    };
    for (const PropertyValue& s : saved) {
        for (PropertyValue& e : expected) {
            // Compares the characters through std::string; == on two const char pointers would
            // compare addresses.
            if (std::string(e.property) == s.property)
                e.value = s.value;
        }
    }
    expectValues(*store, expected);  // title and subtitle templates, print settings unchanged
}

// Only the names vary between cases. Handle and id are fixed, as each config is made for one
// person at most.
GrampsPerson person(const std::string& firstName, const std::string& surname)
{
    GrampsPerson p;
    p.handle = "H1";
    p.id = "I1";
    p.firstName = firstName;
    p.surname = surname;
    return p;
}

TEST(QuillometSettingsTests, MakeConfigFillsThePlaceholdersEachFieldKnows)
{
    const GrampsPerson anna = person("Anna", "");
    const GrampsPerson karl = person("Karl", "Berg");
    // Taken from the person itself, so the expectations follow the formats of fullName and
    // lifeSpanSummary instead of repeating them.
    const std::string karlName = karl.fullName();
    const std::string karlSpan = karl.lifeSpanSummary();
    // A surname that is itself a placeholder exposes the order of replacement. In the title
    // {Surname} turns into {Name}, which is then filled with the full name; in the subtitle the
    // {Name} step is already over, so the text {Name} remains.
    const GrampsPerson braces = person("Eva", "{Name}");

    // Each field has its own placeholders: {LifeSpan} works in the subtitle but stays as text in
    // title and footer, and {Year} works only in the footer. Without a person, {Name} becomes
    // "Family Tree" and {Surname} becomes "Family", so the factory title reads "Family Tree
    // Family". An empty surname gives "Family" as well, hence "Anna Family".
    const struct {
        const char* name;
        const GrampsPerson* person;
        QString title;
        QString subtitle;
        QString footer;
        std::string expectedTitle;
        std::string expectedSubtitle;
        std::string expectedFooter;
    } cases[] = {
        {"factory templates, no person", nullptr, QuillometSettings::defaultTitleTemplate(),
         QuillometSettings::defaultSubtitleTemplate(), "Made {Year}", "Family Tree Family",
         "Interactive Ancestry from Family Tree \u2022 Quillomet", "Made 1987"},
        {"empty surname", &anna, "{FirstName} {Surname}", "{Vorname}{LifeSpan}", "{Name}", "Anna Family",
         "Anna" + anna.lifeSpanSummary(), anna.fullName()},
        {"every alias", &karl, "{Surname}|{LastName}|{Nachname}|{Name}|{FirstName}|{Vorname}",
         "{Name}|{Surname}|{LastName}|{Nachname}|{FirstName}|{Vorname}|{LifeSpan}|{Lebensdaten}",
         "{Name}|{Year}|{Jahr}", "Berg|Berg|Berg|" + karlName + "|Karl|Karl",
         karlName + "|Berg|Berg|Berg|Karl|Karl|" + karlSpan + "|" + karlSpan, karlName + "|1987|1987"},
        {"unknown and miscased placeholders stay", &karl, "{surname} {Year} {LifeSpan} {Other}", "{Jahr} {name}",
         "{LifeSpan} {Surname} {YEAR}", "{surname} {Year} {LifeSpan} {Other}", "{Jahr} {name}",
         "{LifeSpan} {Surname} {YEAR}"},
        {"every occurrence", nullptr, "{Surname} & {Surname}", "{Name}{Name}", "{Year}-{Year}", "Family & Family",
         "Family TreeFamily Tree", "1987-1987"},
        // The title puts the surname in before it fills {Name}, the subtitle the other way round.
        {"replacements act on the text before", &braces, "{Surname}", "{Surname}", "", braces.fullName(), "{Name}", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsFile file;
        const auto store = file.open();
        store->setTitleTemplate(c.title);
        store->setSubtitleTemplate(c.subtitle);
        store->setFooterText(c.footer);

        // The fixed year keeps the footer expectations independent of the day the test runs.
        const HTMLExportConfig config = store->makeConfig(c.person, 1987);
        EXPECT_EQ(config.title, c.expectedTitle);
        EXPECT_EQ(config.subtitle, c.expectedSubtitle);
        EXPECT_EQ(config.footerText, c.expectedFooter);
        // The templates themselves keep their placeholders.
        EXPECT_EQ(store->titleTemplate(), c.title);
    }
}

TEST(QuillometSettingsTests, MakeConfigCopiesTheOtherSettingsAndClampsGenerationsPerView)
{
    // Here numbers move to the nearest limit, 0 and -4 to 1 and 12 to 8, unlike loading, where
    // they fall back to 3.
    const struct {
        int setting;
        int expected;
    } cases[] = {{0, 1}, {-4, 1}, {1, 1}, {5, 5}, {8, 8}, {12, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.setting);
        SettingsFile file;
        const auto store = file.open();
        store->saveAsDefaults(customConfig());
        // Must follow saveAsDefaults, which stores the config's 12 and would otherwise overwrite
        // the number under test.
        store->setGenerationsPerView(c.setting);

        const HTMLExportConfig config = store->makeConfig(nullptr);
        EXPECT_EQ(config.generationsPerView, c.expected);
        // The clamp applies to the config alone; the setting keeps its number, even -4.
        EXPECT_EQ(store->generationsPerView(), c.setting);
        EXPECT_EQ(config.googleAnalyticsId, "G-TEST123");
        EXPECT_EQ(config.theme, HTMLTheme::royalHeritage);
        EXPECT_FALSE(config.includeSearch);
        EXPECT_EQ(config.privacyMode, PrivacyMode::excludeLiving);
        EXPECT_EQ(config.customBgColor, "#000001");
        EXPECT_EQ(config.customTextColor, "#000002");
        EXPECT_EQ(config.customCardBgColor, "#000003");
        EXPECT_EQ(config.customAccentColor, "#000004");
        EXPECT_EQ(config.customFontFamily, "Georgia, serif");
        EXPECT_EQ(config.customCSS, ".card { border: 0 }");
    }
}

TEST(QuillometSettingsTests, FooterSavedFromAConfigHoldsTheCurrentYear)
{
    SettingsFile file;
    const auto store = file.open();
    // Both placeholders must be resolved without help from the caller: no year is passed, so
    // {Jahr} takes today's, and no person, so {Name} becomes "Family Tree".
    store->setFooterText(QStringLiteral("\u00a9 {Jahr} {Name}"));
    const HTMLExportConfig config = store->makeConfig(nullptr);
    const QString expected =
        QStringLiteral("\u00a9 ") + QString::number(QDate::currentDate().year()) + QStringLiteral(" Family Tree");
    EXPECT_EQ(QString::fromStdString(config.footerText), expected);

    // Saving stores the finished footer over the template. The placeholders are gone from the
    // setting, so later configs repeat this year instead of working it out again.
    store->saveAsDefaults(config);
    EXPECT_EQ(store->footerText(), expected);
    EXPECT_EQ(file.open()->footerText(), expected);
}

}  // namespace
