/*
 * Loads the user's preferences from a QSettings store into members, writes changes back and turns
 * them into an export configuration. The constructor passes each key through a tolerant read
 * helper, so an absent or unusable entry ends in a default and loading does not fail. After that
 * the getters answer from the members, while the setters update the member, the store and the
 * observers in that order. Reset and save-as-defaults are built from those same setters.
 * makeConfig only reads the members: it fills placeholders in local copies of the templates, so
 * the stored templates keep theirs.
 */
#include "state/QuillometSettings.hpp"

#include <QDate>
#include <QMetaType>
#include <QSettings>
#include <QVariant>

#include <string>
#include <utility>

#include "state/QtText.hpp"

namespace {

// The way back from qtext: toStdString encodes as UTF-8 whatever the locale, which is the form the
// core and the raw-value functions work with.
std::string toUtf8(const QString& text)
{
    return text.toStdString();
}

// Bool is left out on purpose of this group: readText and readFlag test for it themselves, and
// readInteger treats a stored flag as no integer.
bool isNumberType(const QVariant& value)
{
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Double:
    case QMetaType::Float:
        return true;
    default:
        return false;
    }
}

// The stored text; nothing when the key is absent or holds no text (a list, say). Numbers and
// flags read as their text, as the platform's defaults database reads them.
std::optional<QString> readText(const QSettings& storage, const char* key)
{
    // An absent key gives an invalid variant, whose type matches no case below, so it ends as
    // nothing, just as a list does. A stored empty text is different: it comes back as an empty
    // QString, and the caller's value_or then keeps it instead of the default.
    const QVariant value = storage.value(QLatin1String(key));
    switch (value.metaType().id()) {
    case QMetaType::QString:
    case QMetaType::QByteArray:
    case QMetaType::Bool:
        return value.toString();
    default:
        if (isNumberType(value))
            return value.toString();
        return std::nullopt;
    }
}

// The stored integer; 0 when the key is absent or holds no integer.
long long readInteger(const QSettings& storage, const char* key)
{
    const QVariant value = storage.value(QLatin1String(key));
    // Texts are accepted because an INI file gives numbers back as text: "5" reads as 5, while
    // "abc" fails the conversion and reads as 0. Callers cannot tell that 0 from a stored 0, so
    // each must give 0 a sensible meaning in its range check.
    if (value.metaType().id() == QMetaType::QString || value.metaType().id() == QMetaType::QByteArray ||
        isNumberType(value)) {
        bool ok = false;
        const long long number = value.toLongLong(&ok);
        return ok ? number : 0;
    }
    return 0;
}

// The stored flag; nothing when the key is absent or holds something that is no flag.
// INI files give flags back as the texts "true" and "false".
std::optional<bool> readFlag(const QSettings& storage, const char* key)
{
    const QVariant value = storage.value(QLatin1String(key));
    if (value.metaType().id() == QMetaType::Bool)
        return value.toBool();
    // The comparison is exact and case-sensitive: "TRUE", "yes" or "2" count as no flag and leave
    // the caller's default in force. A value stored as a number follows another rule below, where
    // 2 is true because it is not zero.
    if (value.metaType().id() == QMetaType::QString || value.metaType().id() == QMetaType::QByteArray) {
        const QString text = value.toString();
        if (text == QLatin1String("true") || text == QLatin1String("1"))
            return true;
        if (text == QLatin1String("false") || text == QLatin1String("0"))
            return false;
        return std::nullopt;
    }
    if (isNumberType(value))
        return value.toLongLong() != 0;
    return std::nullopt;
}

// The constructor and resetToDefaults both take their texts from these functions, so a fresh store
// and a reset one agree.
QString defaultCustomTemplateBg()
{
    return QStringLiteral("#111827");
}
QString defaultCustomTemplateText()
{
    return QStringLiteral("#f9fafb");
}
QString defaultCustomTemplateCardBg()
{
    return QStringLiteral("#1f2937");
}
QString defaultCustomTemplateAccent()
{
    return QStringLiteral("#f59e0b");
}
QString defaultCustomTemplateFont()
{
    return QStringLiteral("system-ui, -apple-system, sans-serif");
}
// The print choices are plain texts here, not enums: the constructor takes over whatever text is
// stored without comparing it with a list of known choices.
QString defaultPrintPaperSize()
{
    return QStringLiteral("A4");
}
QString defaultPrintOrientation()
{
    return QStringLiteral("Landscape");
}
QString defaultPrintScaleMode()
{
    return QStringLiteral("Fit to Page");
}
QString defaultPrintColorMode()
{
    return QStringLiteral("Full Color");
}

// Changes `text` in place, at every occurrence. Case matters, so "{name}" is not touched by
// "{Name}"; a placeholder that is not found leaves the text as it was.
void replaceAll(QString& text, const char* placeholder, const QString& value)
{
    text.replace(QLatin1String(placeholder), value, Qt::CaseSensitive);
}

}  // namespace

QString QuillometSettings::defaultTitleTemplate()
{
    return QStringLiteral("Family Tree {Surname}");
}

QString QuillometSettings::defaultSubtitleTemplate()
{
    return QStringLiteral("Interactive Ancestry from {Name} \u2022 Quillomet");
}

QString QuillometSettings::defaultFooterText()
{
    // Holds no placeholder, so makeConfig passes it on unchanged.
    return QStringLiteral("Created with Quillomet \u2022 Your family story, beautifully connected");
}

QuillometSettings& QuillometSettings::shared()
{
    // Function-local: created once, safely, whichever thread asks first.
    static QuillometSettings instance(std::make_unique<QSettings>(
        QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Quillomet"), QStringLiteral("Quillomet")));
    // NativeFormat means the registry on Windows, property lists on macOS and a text file on other
    // Unix systems. The same setting can therefore come back as a different variant type, which
    // the read helpers allow for.
    return instance;
}

QuillometSettings::QuillometSettings(std::unique_ptr<QSettings> storage, QObject* parent)
    : QObject(parent), storage_(std::move(storage))
{
    // `storage` must not be null, as it is used at once. The members are assigned directly, not
    // through the setters, so loading emits no signals.
    const QSettings& s = *storage_;

    googleAnalyticsId_ = readText(s, googleAnalyticsIdKey).value_or(QString());

    // A value out of range is replaced by the default, not moved to the nearest limit: with limits
    // 1 and 8, a stored 20 gives 3. The check is made on the long long before narrowing; otherwise
    // 4294967299 could wrap to 3 and pass as valid.
    const long long perView = readInteger(s, generationsPerViewKey);
    generationsPerView_ =
        perView >= HTMLExportConfig::minimumGenerationsPerView && perView <= HTMLExportConfig::maximumGenerationsPerView
            ? static_cast<int>(perView)
            : defaultGenerationsPerView;

    titleTemplate_ = readText(s, titleTemplateKey).value_or(defaultTitleTemplate());
    subtitleTemplate_ = readText(s, subtitleTemplateKey).value_or(defaultSubtitleTemplate());
    footerText_ = readText(s, footerTextKey).value_or(defaultFooterText());

    // Falls back twice: when nothing readable is stored, and when the text is no known raw value.
    // Changing a theme's raw value therefore sends users who had saved it back to modernDark.
    const std::optional<QString> themeText = readText(s, themeKey);
    theme_ =
        themeText ? htmlThemeFromRawValue(toUtf8(*themeText)).value_or(HTMLTheme::modernDark) : HTMLTheme::modernDark;

    // These literal defaults are repeated in resetToDefaults and in the member initialisers of the
    // class; change them together.
    includeSearch_ = readFlag(s, includeSearchKey).value_or(true);
    autoOpenBrowser_ = readFlag(s, autoOpenBrowserKey).value_or(false);

    // An unknown text ends in anonymizeLiving as well, so a damaged entry does not select another
    // privacy mode.
    const std::optional<QString> privacyText = readText(s, privacyModeKey);
    privacyMode_ = privacyText ? privacyModeFromRawValue(toUtf8(*privacyText)).value_or(PrivacyMode::anonymizeLiving)
                               : PrivacyMode::anonymizeLiving;

    customTemplateBg_ = readText(s, customTemplateBgKey).value_or(defaultCustomTemplateBg());
    customTemplateText_ = readText(s, customTemplateTextKey).value_or(defaultCustomTemplateText());
    customTemplateCardBg_ = readText(s, customTemplateCardBgKey).value_or(defaultCustomTemplateCardBg());
    customTemplateAccent_ = readText(s, customTemplateAccentKey).value_or(defaultCustomTemplateAccent());
    customTemplateFont_ = readText(s, customTemplateFontKey).value_or(defaultCustomTemplateFont());
    customTemplateCSS_ = readText(s, customTemplateCSSKey).value_or(QString());

    printPaperSize_ = readText(s, printPaperSizeKey).value_or(defaultPrintPaperSize());
    printOrientation_ = readText(s, printOrientationKey).value_or(defaultPrintOrientation());
    printIncludeHeader_ = readFlag(s, printIncludeHeaderKey).value_or(true);
    printScaleMode_ = readText(s, printScaleModeKey).value_or(defaultPrintScaleMode());
    printColorMode_ = readText(s, printColorModeKey).value_or(defaultPrintColorMode());

    // 0 to 12 are kept, and 13 or -1 become the default. An absent key reads as 0, which is the
    // default too, so the two cases need no telling apart.
    const long long depth = readInteger(s, defaultTreeGenerationsKey);
    defaultTreeGenerations_ = depth >= 0 && depth <= 12 ? static_cast<int>(depth) : defaultDefaultTreeGenerations;
}

// Defined here and not in the header because destroying the unique_ptr needs the complete
// QSettings type, which the header only declares.
QuillometSettings::~QuillometSettings() = default;

// The variant carries the setter's own type, QString, int or bool. The helper that reads the key
// must accept that type and also its text form, as INI files return it.
void QuillometSettings::writeValue(const char* key, const QVariant& value)
{
    storage_->setValue(QLatin1String(key), value);
    // Settings change rarely and by hand; flushing each one keeps a crash from losing it.
    storage_->sync();
}

// Each setter takes the value as it is (no clamping: the range rules apply when the store is
// next created and in makeConfig), writes it, and tells observers, also for an unchanged value.
#define QUILLOMET_TEXT_SETTER(Setter, member, key, signal)                                                             \
    void QuillometSettings::Setter(const QString& value)                                                               \
    {                                                                                                                  \
        member = value;                                                                                                \
        writeValue(key, member);                                                                                       \
        emit signal(member);                                                                                           \
    }

// The signal comes last, so a slot that asks the getter or the store already finds the new value.
// Because an unchanged value is signalled too, a directly connected slot that assigns the same
// setting again would recurse without end.
QUILLOMET_TEXT_SETTER(setGoogleAnalyticsId, googleAnalyticsId_, googleAnalyticsIdKey, googleAnalyticsIdChanged)
QUILLOMET_TEXT_SETTER(setTitleTemplate, titleTemplate_, titleTemplateKey, titleTemplateChanged)
QUILLOMET_TEXT_SETTER(setSubtitleTemplate, subtitleTemplate_, subtitleTemplateKey, subtitleTemplateChanged)
QUILLOMET_TEXT_SETTER(setFooterText, footerText_, footerTextKey, footerTextChanged)
QUILLOMET_TEXT_SETTER(setCustomTemplateBg, customTemplateBg_, customTemplateBgKey, customTemplateBgChanged)
QUILLOMET_TEXT_SETTER(setCustomTemplateText, customTemplateText_, customTemplateTextKey, customTemplateTextChanged)
QUILLOMET_TEXT_SETTER(setCustomTemplateCardBg, customTemplateCardBg_, customTemplateCardBgKey,
                      customTemplateCardBgChanged)
QUILLOMET_TEXT_SETTER(setCustomTemplateAccent, customTemplateAccent_, customTemplateAccentKey,
                      customTemplateAccentChanged)
QUILLOMET_TEXT_SETTER(setCustomTemplateFont, customTemplateFont_, customTemplateFontKey, customTemplateFontChanged)
QUILLOMET_TEXT_SETTER(setCustomTemplateCSS, customTemplateCSS_, customTemplateCSSKey, customTemplateCSSChanged)
QUILLOMET_TEXT_SETTER(setPrintPaperSize, printPaperSize_, printPaperSizeKey, printPaperSizeChanged)
QUILLOMET_TEXT_SETTER(setPrintOrientation, printOrientation_, printOrientationKey, printOrientationChanged)
QUILLOMET_TEXT_SETTER(setPrintScaleMode, printScaleMode_, printScaleModeKey, printScaleModeChanged)
QUILLOMET_TEXT_SETTER(setPrintColorMode, printColorMode_, printColorModeKey, printColorModeChanged)
#undef QUILLOMET_TEXT_SETTER

void QuillometSettings::setGenerationsPerView(int value)
{
    // A 20 is held, written and returned by the getter as 20; makeConfig's result has it brought
    // into range, and the next store created from these settings reads it as 3.
    generationsPerView_ = value;
    writeValue(generationsPerViewKey, generationsPerView_);
    emit generationsPerViewChanged(generationsPerView_);
}

void QuillometSettings::setTheme(HTMLTheme value)
{
    theme_ = value;
    // Stored as the raw text that htmlThemeFromRawValue reads back, so the order of the
    // enumerators has no influence on saved settings.
    writeValue(themeKey, QString::fromUtf8(toRawValue(theme_)));
    emit themeChanged(theme_);
}

void QuillometSettings::setIncludeSearch(bool value)
{
    includeSearch_ = value;
    writeValue(includeSearchKey, includeSearch_);
    emit includeSearchChanged(includeSearch_);
}

void QuillometSettings::setAutoOpenBrowser(bool value)
{
    autoOpenBrowser_ = value;
    writeValue(autoOpenBrowserKey, autoOpenBrowser_);
    emit autoOpenBrowserChanged(autoOpenBrowser_);
}

void QuillometSettings::setPrivacyMode(PrivacyMode value)
{
    privacyMode_ = value;
    // Must be a text that privacyModeFromRawValue recognises, or the next start falls back to
    // anonymizeLiving.
    writeValue(privacyModeKey, QString::fromUtf8(toRawValue(privacyMode_)));
    emit privacyModeChanged(privacyMode_);
}

void QuillometSettings::setPrintIncludeHeader(bool value)
{
    printIncludeHeader_ = value;
    writeValue(printIncludeHeaderKey, printIncludeHeader_);
    emit printIncludeHeaderChanged(printIncludeHeader_);
}

void QuillometSettings::setDefaultTreeGenerations(int value)
{
    defaultTreeGenerations_ = value;
    writeValue(defaultTreeGenerationsKey, defaultTreeGenerations_);
    emit defaultTreeGenerationsChanged(defaultTreeGenerations_);
}

void QuillometSettings::resetToDefaults()
{
    // Writes the defaults as values instead of removing the keys, so a built-in default changed
    // later does not reach a user who has reset. Each of the 21 calls flushes and signals by
    // itself, and a slot running in between sees some settings reset and others not yet.
    setGoogleAnalyticsId(QString());
    setGenerationsPerView(defaultGenerationsPerView);
    setTitleTemplate(defaultTitleTemplate());
    setSubtitleTemplate(defaultSubtitleTemplate());
    setFooterText(defaultFooterText());
    setTheme(HTMLTheme::modernDark);
    setIncludeSearch(true);
    setAutoOpenBrowser(false);
    setPrivacyMode(PrivacyMode::anonymizeLiving);
    setCustomTemplateBg(defaultCustomTemplateBg());
    setCustomTemplateText(defaultCustomTemplateText());
    setCustomTemplateCardBg(defaultCustomTemplateCardBg());
    setCustomTemplateAccent(defaultCustomTemplateAccent());
    setCustomTemplateFont(defaultCustomTemplateFont());
    setCustomTemplateCSS(QString());
    setPrintPaperSize(defaultPrintPaperSize());
    setPrintOrientation(defaultPrintOrientation());
    setPrintIncludeHeader(true);
    setPrintScaleMode(defaultPrintScaleMode());
    setPrintColorMode(defaultPrintColorMode());
    setDefaultTreeGenerations(defaultDefaultTreeGenerations);
}

void QuillometSettings::saveAsDefaults(const HTMLExportConfig& config)
{
    // Goes through the setters, so all twelve fields are written and signalled, including those
    // that did not change.
    setGoogleAnalyticsId(qtext(config.googleAnalyticsId));
    setGenerationsPerView(config.generationsPerView);
    setFooterText(qtext(config.footerText));
    setTheme(config.theme);
    setIncludeSearch(config.includeSearch);
    setPrivacyMode(config.privacyMode);
    setCustomTemplateBg(qtext(config.customBgColor));
    setCustomTemplateText(qtext(config.customTextColor));
    setCustomTemplateCardBg(qtext(config.customCardBgColor));
    setCustomTemplateAccent(qtext(config.customAccentColor));
    setCustomTemplateFont(qtext(config.customFontFamily));
    setCustomTemplateCSS(qtext(config.customCSS));
}

HTMLExportConfig QuillometSettings::makeConfig(const GrampsPerson* person) const
{
    // The year comes from the system's local date; the overload below takes it as an argument, so
    // its result does not depend on the clock.
    return makeConfig(person, QDate::currentDate().year());
}

HTMLExportConfig QuillometSettings::makeConfig(const GrampsPerson* person, int year) const
{
    // These values stand when there is no focus person: the default subtitle then reads
    // "Interactive Ancestry from Family Tree • Quillomet". First name and life span stay empty, so
    // their placeholders simply vanish.
    QString surname = QStringLiteral("Family");
    QString name = QStringLiteral("Family Tree");
    QString firstName;
    QString lifeSpan;
    if (person) {
        // Only the surname keeps its fallback when the record has none; the other fields are taken
        // as they are, even if empty.
        if (!person->surname.empty())
            surname = qtext(person->surname);
        name = qtext(person->fullName());
        firstName = qtext(person->firstName);
        lifeSpan = qtext(person->lifeSpanSummary());
    }
    const QString yearText = QString::number(year);  // plain digits, whatever the locale

    // Each replacement works on the result of the one before, in this order.
    QString title = titleTemplate_;
    // With the surname Berg, "Family Tree {Surname}" becomes "Family Tree Berg". The braces are
    // part of the match, so "{Name}" does not hit inside "{FirstName}". The title knows no life
    // span: "{LifeSpan}" would stay in it as typed.
    replaceAll(title, "{Surname}", surname);
    replaceAll(title, "{LastName}", surname);
    replaceAll(title, "{Nachname}", surname);
    replaceAll(title, "{Name}", name);
    replaceAll(title, "{FirstName}", firstName);
    replaceAll(title, "{Vorname}", firstName);

    QString subtitle = subtitleTemplate_;
    // Takes the same names as the title plus the life span. Inserted text is searched by the later
    // steps, so a name that itself contains "{LifeSpan}" would have it filled in.
    replaceAll(subtitle, "{Name}", name);
    replaceAll(subtitle, "{Surname}", surname);
    replaceAll(subtitle, "{LastName}", surname);
    replaceAll(subtitle, "{Nachname}", surname);
    replaceAll(subtitle, "{FirstName}", firstName);
    replaceAll(subtitle, "{Vorname}", firstName);
    replaceAll(subtitle, "{LifeSpan}", lifeSpan);
    replaceAll(subtitle, "{Lebensdaten}", lifeSpan);

    QString footer = footerText_;
    // The footer knows only the name and the year: "{Year} {Name}" with 2031 and Anna Berg gives
    // "2031 Anna Berg", while "{Surname}" stays as typed.
    replaceAll(footer, "{Name}", name);
    replaceAll(footer, "{Year}", yearText);
    replaceAll(footer, "{Jahr}", yearText);

    // Designated initialisers must follow the order in which the fields are declared, so
    // reordering them there or here breaks the build. Browser opening, print settings and tree
    // depth are not passed on; callers get them from the getters.
    return HTMLExportConfig({
        .title = toUtf8(title),
        .subtitle = toUtf8(subtitle),
        .googleAnalyticsId = toUtf8(googleAnalyticsId_),
        .footerText = toUtf8(footer),
        .theme = theme_,
        .generationsPerView = generationsPerView_,  // the initialiser brings it into 1…8
        .includeSearch = includeSearch_,
        .privacyMode = privacyMode_,
        .customBgColor = toUtf8(customTemplateBg_),
        .customTextColor = toUtf8(customTemplateText_),
        .customCardBgColor = toUtf8(customTemplateCardBg_),
        .customAccentColor = toUtf8(customTemplateAccent_),
        .customFontFamily = toUtf8(customTemplateFont_),
        .customCSS = toUtf8(customTemplateCSS_),
    });
}
