#pragma once
// The user's lasting preferences: website export, printing and the generation depth of new
// windows. Every setting is read once when the store is created and written back to its
// QSettings key the moment it is assigned (also when the value is unchanged). Main thread only.
#include <memory>

#include <QObject>
#include <QString>

#include "model/Records.hpp"
#include "publishing/HTMLExportConfig.hpp"

class QSettings;

class QuillometSettings final : public QObject {
    Q_OBJECT
    Q_PROPERTY(
        QString googleAnalyticsId READ googleAnalyticsId WRITE setGoogleAnalyticsId NOTIFY googleAnalyticsIdChanged)
    Q_PROPERTY(
        int generationsPerView READ generationsPerView WRITE setGenerationsPerView NOTIFY generationsPerViewChanged)
    Q_PROPERTY(QString titleTemplate READ titleTemplate WRITE setTitleTemplate NOTIFY titleTemplateChanged)
    Q_PROPERTY(QString subtitleTemplate READ subtitleTemplate WRITE setSubtitleTemplate NOTIFY subtitleTemplateChanged)
    Q_PROPERTY(QString footerText READ footerText WRITE setFooterText NOTIFY footerTextChanged)
    Q_PROPERTY(HTMLTheme theme READ theme WRITE setTheme NOTIFY themeChanged)
    Q_PROPERTY(bool includeSearch READ includeSearch WRITE setIncludeSearch NOTIFY includeSearchChanged)
    Q_PROPERTY(bool autoOpenBrowser READ autoOpenBrowser WRITE setAutoOpenBrowser NOTIFY autoOpenBrowserChanged)
    Q_PROPERTY(PrivacyMode privacyMode READ privacyMode WRITE setPrivacyMode NOTIFY privacyModeChanged)
    Q_PROPERTY(QString customTemplateBg READ customTemplateBg WRITE setCustomTemplateBg NOTIFY customTemplateBgChanged)
    Q_PROPERTY(
        QString customTemplateText READ customTemplateText WRITE setCustomTemplateText NOTIFY customTemplateTextChanged)
    Q_PROPERTY(QString customTemplateCardBg READ customTemplateCardBg WRITE setCustomTemplateCardBg NOTIFY
                   customTemplateCardBgChanged)
    Q_PROPERTY(QString customTemplateAccent READ customTemplateAccent WRITE setCustomTemplateAccent NOTIFY
                   customTemplateAccentChanged)
    Q_PROPERTY(
        QString customTemplateFont READ customTemplateFont WRITE setCustomTemplateFont NOTIFY customTemplateFontChanged)
    Q_PROPERTY(
        QString customTemplateCSS READ customTemplateCSS WRITE setCustomTemplateCSS NOTIFY customTemplateCSSChanged)
    Q_PROPERTY(QString printPaperSize READ printPaperSize WRITE setPrintPaperSize NOTIFY printPaperSizeChanged)
    Q_PROPERTY(QString printOrientation READ printOrientation WRITE setPrintOrientation NOTIFY printOrientationChanged)
    Q_PROPERTY(
        bool printIncludeHeader READ printIncludeHeader WRITE setPrintIncludeHeader NOTIFY printIncludeHeaderChanged)
    Q_PROPERTY(QString printScaleMode READ printScaleMode WRITE setPrintScaleMode NOTIFY printScaleModeChanged)
    Q_PROPERTY(QString printColorMode READ printColorMode WRITE setPrintColorMode NOTIFY printColorModeChanged)
    Q_PROPERTY(int defaultTreeGenerations READ defaultTreeGenerations WRITE setDefaultTreeGenerations NOTIFY
                   defaultTreeGenerationsChanged)

public:
    // Storage keys, in declaration order.
    static constexpr const char* googleAnalyticsIdKey = "htmlExport_googleAnalyticsId";
    static constexpr const char* generationsPerViewKey = "htmlExport_generationsPerView";
    static constexpr const char* titleTemplateKey = "htmlExport_titleTemplate";
    static constexpr const char* subtitleTemplateKey = "htmlExport_subtitleTemplate";
    static constexpr const char* footerTextKey = "htmlExport_footerText";
    static constexpr const char* themeKey = "htmlExport_theme";
    static constexpr const char* includeSearchKey = "htmlExport_includeSearch";
    static constexpr const char* autoOpenBrowserKey = "htmlExport_autoOpenBrowser";
    static constexpr const char* privacyModeKey = "htmlExport_privacyMode";
    static constexpr const char* customTemplateBgKey = "htmlExport_customTemplateBg";
    static constexpr const char* customTemplateTextKey = "htmlExport_customTemplateText";
    static constexpr const char* customTemplateCardBgKey = "htmlExport_customTemplateCardBg";
    static constexpr const char* customTemplateAccentKey = "htmlExport_customTemplateAccent";
    static constexpr const char* customTemplateFontKey = "htmlExport_customTemplateFont";
    static constexpr const char* customTemplateCSSKey = "htmlExport_customTemplateCSS";
    static constexpr const char* printPaperSizeKey = "print_paperSize";
    static constexpr const char* printOrientationKey = "print_orientation";
    static constexpr const char* printIncludeHeaderKey = "print_includeHeader";
    static constexpr const char* printScaleModeKey = "print_scaleMode";
    static constexpr const char* printColorModeKey = "print_colorMode";
    static constexpr const char* defaultTreeGenerationsKey = "general_defaultTreeGenerations";

    // Factory values (the texts are the defaults below).
    static QString defaultTitleTemplate();     // "Family Tree {Surname}"
    static QString defaultSubtitleTemplate();  // "Interactive Ancestry from {Name} • Quillomet"
    static QString defaultFooterText();        // "Created with Quillomet • " and the tagline
    static constexpr int defaultGenerationsPerView = 3;
    static constexpr int defaultDefaultTreeGenerations = 0;  // 0 = all generations

    // The one store of the process, over the user's settings; created on first use.
    static QuillometSettings& shared();

    // A store over the given settings scope (tests use a temporary INI file). Reads every
    // key now and writes nothing.
    explicit QuillometSettings(std::unique_ptr<QSettings> storage, QObject* parent = nullptr);
    ~QuillometSettings() override;

    QString googleAnalyticsId() const { return googleAnalyticsId_; }
    int generationsPerView() const { return generationsPerView_; }
    QString titleTemplate() const { return titleTemplate_; }
    QString subtitleTemplate() const { return subtitleTemplate_; }
    QString footerText() const { return footerText_; }
    HTMLTheme theme() const { return theme_; }
    bool includeSearch() const { return includeSearch_; }
    bool autoOpenBrowser() const { return autoOpenBrowser_; }
    PrivacyMode privacyMode() const { return privacyMode_; }
    QString customTemplateBg() const { return customTemplateBg_; }
    QString customTemplateText() const { return customTemplateText_; }
    QString customTemplateCardBg() const { return customTemplateCardBg_; }
    QString customTemplateAccent() const { return customTemplateAccent_; }
    QString customTemplateFont() const { return customTemplateFont_; }
    QString customTemplateCSS() const { return customTemplateCSS_; }
    QString printPaperSize() const { return printPaperSize_; }
    QString printOrientation() const { return printOrientation_; }
    bool printIncludeHeader() const { return printIncludeHeader_; }
    QString printScaleMode() const { return printScaleMode_; }
    QString printColorMode() const { return printColorMode_; }
    int defaultTreeGenerations() const { return defaultTreeGenerations_; }

    // Setters store the value unchanged (no clamping), write it and emit the change signal,
    // also when it equals the current value.
    void setGoogleAnalyticsId(const QString& value);
    void setGenerationsPerView(int value);
    void setTitleTemplate(const QString& value);
    void setSubtitleTemplate(const QString& value);
    void setFooterText(const QString& value);
    void setTheme(HTMLTheme value);
    void setIncludeSearch(bool value);
    void setAutoOpenBrowser(bool value);
    void setPrivacyMode(PrivacyMode value);
    void setCustomTemplateBg(const QString& value);
    void setCustomTemplateText(const QString& value);
    void setCustomTemplateCardBg(const QString& value);
    void setCustomTemplateAccent(const QString& value);
    void setCustomTemplateFont(const QString& value);
    void setCustomTemplateCSS(const QString& value);
    void setPrintPaperSize(const QString& value);
    void setPrintOrientation(const QString& value);
    void setPrintIncludeHeader(bool value);
    void setPrintScaleMode(const QString& value);
    void setPrintColorMode(const QString& value);
    void setDefaultTreeGenerations(int value);

    // Assigns every setting its default, in declaration order (each one written).
    void resetToDefaults();
    // Takes twelve fields of `config` as the new settings: analytics ID, generations per view,
    // footer, theme, search, privacy mode and the six custom-template fields. Title and
    // subtitle templates, autoOpenBrowser, print settings and the tree depth stay.
    void saveAsDefaults(const HTMLExportConfig& config);
    // The export configuration of the current settings for `person` (none: no focus person),
    // with the title, subtitle and footer placeholders filled in.
    HTMLExportConfig makeConfig(const GrampsPerson* person) const;
    // As above with the current calendar year given (the footer's {Year} and {Jahr}).
    HTMLExportConfig makeConfig(const GrampsPerson* person, int year) const;

signals:
    void googleAnalyticsIdChanged(const QString& value);
    void generationsPerViewChanged(int value);
    void titleTemplateChanged(const QString& value);
    void subtitleTemplateChanged(const QString& value);
    void footerTextChanged(const QString& value);
    void themeChanged(HTMLTheme value);
    void includeSearchChanged(bool value);
    void autoOpenBrowserChanged(bool value);
    void privacyModeChanged(PrivacyMode value);
    void customTemplateBgChanged(const QString& value);
    void customTemplateTextChanged(const QString& value);
    void customTemplateCardBgChanged(const QString& value);
    void customTemplateAccentChanged(const QString& value);
    void customTemplateFontChanged(const QString& value);
    void customTemplateCSSChanged(const QString& value);
    void printPaperSizeChanged(const QString& value);
    void printOrientationChanged(const QString& value);
    void printIncludeHeaderChanged(bool value);
    void printScaleModeChanged(const QString& value);
    void printColorModeChanged(const QString& value);
    void defaultTreeGenerationsChanged(int value);

private:
    void writeValue(const char* key, const QVariant& value);

    std::unique_ptr<QSettings> storage_;

    QString googleAnalyticsId_;
    int generationsPerView_ = defaultGenerationsPerView;
    QString titleTemplate_;
    QString subtitleTemplate_;
    QString footerText_;
    HTMLTheme theme_ = HTMLTheme::modernDark;
    bool includeSearch_ = true;
    bool autoOpenBrowser_ = false;
    PrivacyMode privacyMode_ = PrivacyMode::anonymizeLiving;
    QString customTemplateBg_;
    QString customTemplateText_;
    QString customTemplateCardBg_;
    QString customTemplateAccent_;
    QString customTemplateFont_;
    QString customTemplateCSS_;
    QString printPaperSize_;
    QString printOrientation_;
    bool printIncludeHeader_ = true;
    QString printScaleMode_;
    QString printColorMode_;
    int defaultTreeGenerations_ = defaultDefaultTreeGenerations;
};
