/*
 * Shows the settings of one website export and its progress in a form that works on its own
 * configuration, config_. The constructor reads the document, builds header, sections, footer and
 * overlay in turn and only then calls refresh(), which touches widgets from all of them. From
 * there the control handlers change config_ or the view state, and refresh() carries the result
 * back into texts, colours, visibility and enabled states. Changes in the view model arrive
 * through readDocument(), which stores what the form needs in document_ and is followed by another
 * refresh(). While isExporting_ is set, refresh() keeps the scroll area and the footer disabled
 * and the overlay up.
 */
#include "publishing/HTMLExportView.hpp"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "analysis/AnalysisPanelStyle.hpp"
#include "analysis/FileInfoPanel.hpp"
#include "app/AppTexts.hpp"
#include "app/ToolbarModel.hpp"
#include "canvas/CanvasStyle.hpp"
#include "canvas/PersonDetailPanelStyle.hpp"
#include "canvas/SymbolIcons.hpp"
#include "publishing/HTMLExportTexts.hpp"
#include "publishing/RoundedPlate.hpp"
#include "publishing/SettingsTabs.hpp"
#include "publishing/SettingsWindowController.hpp"
#include "state/QuillometSettings.hpp"
#include "state/QuillometViewModel.hpp"

namespace Style = AnalysisPanelStyle;
using Style::qtext;
using Style::TextStyle;
using Style::Tint;

namespace {

QLabel* text(const QString& value, TextStyle style, Tint tint, const QWidget& source, bool wrap = false,
             QFont::Weight weight = QFont::Normal)
{
    return Style::label(value, Style::font(style, weight), Style::color(tint, source), wrap);
}

// A section heading; with a symbol, the symbol in the accent colour before the title.
QBoxLayout* heading(const char* title, const QWidget& source, const char* symbol = nullptr)
{
    // Both branches return a row without a parent; the caller's addLayout() takes ownership of it.
    const QFont font = Style::font(TextStyle::subheadline, QFont::DemiBold);
    if (symbol)
        return Style::headerRow(symbol, 13, Tint::accent, qtext(title), font, source, 6);
    auto* row = Style::row(6);
    row->addWidget(Style::label(qtext(title), font, Style::color(Tint::primary, source)));
    return row;
}

QVBoxLayout* stack(int spacing)
{
    auto* column = new QVBoxLayout;
    // The form's outermost column is such a stack. With the style's default margins its header,
    // dividers and footer would stop short of the window edges.
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(spacing);
    return column;
}

// A bar at the top or bottom of the form on the window's background colour.
QWidget* bar(const char* name, int padding, int spacing, QHBoxLayout*& row)
{
    auto* widget = new QWidget;
    widget->setObjectName(qtext(name));
    // A plain child widget does not fill its background by itself; this makes Qt paint it in the
    // palette role set next.
    widget->setAutoFillBackground(true);
    widget->setBackgroundRole(QPalette::Window);
    // The widget owns this layout. buildHeader() and buildFooter() fetch it back from layout()
    // with an unchecked static_cast, so it has to stay a QHBoxLayout.
    row = new QHBoxLayout(widget);
    row->setContentsMargins(padding, padding, padding, padding);
    row->setSpacing(spacing);
    return widget;
}

QPushButton* button(const char* name, const char* title, const char* symbol, const char* help = nullptr)
{
    auto* result = new QPushButton(qtext(title));
    result->setObjectName(QStringLiteral("htmlExport.") + qtext(name));
    if (symbol)
        result->setIcon(SymbolIcons::icon(symbol));
    if (help)
        result->setToolTip(qtext(help));
    // In a dialog, an auto-default button takes over the Enter key when it gets the focus.
    // Switching that off leaves Enter to the export button, which buildFooter() makes the default.
    result->setAutoDefault(false);
    return result;
}

// The dimmed layer over the form while an export runs: it takes every click, and it carries the
// progress panel in its middle with the panel's soft shadow.
class ExportOverlay final : public QWidget {
public:
    ExportOverlay(OdometerDisplay* panel, QWidget* parent) : QWidget(parent), panel_(panel)
    {
        setObjectName(QStringLiteral("htmlExport.overlay"));
        setFocusPolicy(Qt::StrongFocus);
        auto* layout = new QVBoxLayout(this);
        // Adding the panel to the layout makes it a child of the overlay, so the two are deleted
        // together. Its geometry() is then in overlay coordinates, which paintEvent() relies on to
        // place the shadow.
        layout->addWidget(panel, 0, Qt::AlignCenter);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.fillRect(rect(), QColor::fromRgbF(0, 0, 0, 0.45f));
        // The shadow: layers growing outwards, 10 points below the panel, fading out over 25.
        const QRectF panel = QRectF(panel_->geometry()).translated(0, 10);
        constexpr int layers = 12;
        // The layers overlap, so the shadow is darkest next to the panel. The outermost, i = 12,
        // spreads 25 points with a corner radius of 41; the innermost, i = 1, spreads about 2.
        // Each has an alpha of 0.4 / 12, about 0.033, and where all twelve lie on top of each
        // other they add up to roughly a third.
        for (int i = layers; i >= 1; --i) {
            const qreal spread = 25.0 * i / layers;
            QPainterPath path;
            path.addRoundedRect(panel.adjusted(-spread, -spread, spread, spread), 16 + spread, 16 + spread);
            painter.fillPath(path, QColor::fromRgbF(0, 0, 0, 0.4f / layers));
        }
    }
    // QWidget's own handlers ignore mouse and wheel events, which passes them on to the parent
    // widget. Accepting them here ends their way at the overlay.
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override { event->accept(); }
    void mouseDoubleClickEvent(QMouseEvent* event) override { event->accept(); }
    void wheelEvent(QWheelEvent* event) override { event->accept(); }

private:
    OdometerDisplay* panel_;
};

}  // namespace

HTMLExportView::DesktopActions HTMLExportView::desktopActions()
{
    DesktopActions actions;
    actions.openSettings = [] { SettingsWindowController::shared().show(); };
    // fromLocalFile() builds a file URL from the bare path, so that a "#" or "%" in the file name
    // stays part of the name and is not read as URL syntax.
    actions.openInBrowser = [](const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
    actions.showInFileManager = [](const QString& path) {
        FileManagerReveal::showItem(path, QCoreApplication::instance());
    };
    return actions;
}

// Delegates with the shared settings store and the real desktop actions, and without a parent
// widget.
HTMLExportView::HTMLExportView(QuillometViewModel& viewModel, std::function<void()> onClose)
    : HTMLExportView(viewModel, std::move(onClose), QuillometSettings::shared(), desktopActions())
{}

// config_ is seeded once, from the settings and the focus person of this moment, or from null when
// there is none. A later change of the focus person updates document_ but leaves config_, and with
// it what the user has typed, as it is.
HTMLExportView::HTMLExportView(QuillometViewModel& viewModel, std::function<void()> onClose,
                               QuillometSettings& settings, DesktopActions actions, QWidget* parent)
    : QWidget(parent), viewModel_(&viewModel), settings_(&settings), onClose_(std::move(onClose)),
      actions_(std::move(actions)),
      config_(settings.makeConfig(viewModel.focusPerson() ? &*viewModel.focusPerson() : nullptr)),
      odometerStatus_(qtext(HTMLExportTexts::preparing))
{
    setObjectName(QStringLiteral("htmlExportView"));
    setMinimumSize(500, 480);
    // Only the read happens here: refresh() would reach widgets that do not exist yet.
    readDocument();
    for (auto signal : {&QuillometViewModel::databaseChanged, &QuillometViewModel::focusPersonChanged,
                        &QuillometViewModel::analyticsChanged}) {
        // Each of the three signals reads all the document values again, so the order in which
        // they arrive does not matter. Passing this as the context ends the connections when the
        // form is deleted.
        connect(&viewModel, signal, this, [this] {
            readDocument();
            refresh();
        });
    }

    QVBoxLayout* column = stack(0);
    setLayout(column);
    QHBoxLayout* headerRow = nullptr;
    QWidget* header = bar("htmlExport.header", 16, 6, headerRow);
    buildHeader(header);
    column->addWidget(header);
    column->addWidget(Style::divider());

    scroll_ = new QScrollArea;
    // The content follows the width of the viewport, and long labels wrap because there is no
    // horizontal scroll bar. The vertical bar is always on, so the width does not jump when a
    // banner or the custom template panel changes the height of the content.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    buildSections(content);
    scroll_->setWidget(content);
    column->addWidget(scroll_, 1);
    column->addWidget(Style::divider());

    QHBoxLayout* footerRow = nullptr;
    footer_ = bar("htmlExport.footer", 14, 10, footerRow);
    buildFooter(footer_);
    column->addWidget(footer_);

    odometer_ = new OdometerDisplay;
    // The overlay is a child of the form but not part of its column, as it has to lie over the
    // other widgets. No layout sizes it, therefore resizeEvent() and setExportingOverlay() set its
    // geometry by hand.
    overlay_ = new ExportOverlay(odometer_, this);
    overlay_->hide();

    // Escape runs the Close button, also while the overlay is up.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // This context covers the form and its children. The overlay is one of them, so the shortcut
    // still works when setExportingOverlay() has moved the focus there.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, &HTMLExportView::runCloseAction);

    // isExporting_ and overlayShown_ are both false here, so this first call fills the widgets
    // without starting a fade.
    refresh();
}

HTMLExportView::~HTMLExportView() = default;

// Stores the values only; whoever calls this after construction has to call refresh() to show
// them.
void HTMLExportView::readDocument()
{
    // viewModel_ is a QPointer and turns null by itself when the view model is destroyed.
    if (!viewModel_)
        return;  // the document's window has closed: the form keeps what it read last
    document_.database = viewModel_->database();
    document_.focusPerson = viewModel_->focusPerson();
    document_.possiblyLivingCount = viewModel_->analytics().possiblyLivingCount;
}

void HTMLExportView::buildHeader(QWidget* header)
{
    auto* row = static_cast<QHBoxLayout*>(header->layout());
    QVBoxLayout* titles = stack(3);
    titles->addWidget(
        text(qtext(HTMLExportTexts::formTitle), TextStyle::headline, Tint::primary, *this, false, QFont::DemiBold));
    titles->addWidget(text(qtext(HTMLExportTexts::formSubtitle), TextStyle::caption, Tint::secondary, *this));
    row->addLayout(titles);
    row->addStretch(1);

    auto* settings = new QToolButton;
    settings->setObjectName(QStringLiteral("htmlExport.settings"));
    settings->setText(QStringLiteral("Settings..."));
    settings->setIcon(SymbolIcons::icon("gearshape"));
    settings->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    settings->setAutoRaise(true);
    settings->setToolTip(QStringLiteral("Open global export settings"));
    connect(settings, &QToolButton::clicked, this, [this] {
        // Calling an empty std::function throws std::bad_function_call. With this check an action
        // that was left unset makes the click do nothing.
        if (actions_.openSettings)
            actions_.openSettings();
    });
    row->addWidget(settings);

    auto* close = new QToolButton;
    close->setObjectName(QStringLiteral("htmlExport.closeSymbol"));
    close->setIcon(QIcon(PanelStyle::symbol("xmark.circle.fill", 20, Style::color(Tint::secondary, *this), *this)));
    close->setIconSize(QSize(20, 20));
    close->setAutoRaise(true);
    close->setToolTip(QStringLiteral("Close export window"));
    connect(close, &QToolButton::clicked, this, &HTMLExportView::runCloseAction);
    row->addWidget(close);
}

// The controls get their starting values from config_ and report back through textEdited,
// activated and clicked, which fire for user input and not when code sets a text, index or check
// mark. Setting a control from code therefore does not change config_; whoever does so must update
// both.
void HTMLExportView::buildSections(QWidget* content)
{
    QVBoxLayout* column = Style::column(18, 18, content);
    // Makes a line edit bound to one string of config_, chosen by a pointer to member. The inner
    // handler copies that pointer, since it runs long after this call has returned.
    const auto lineField = [this](const char* name, const char* placeholder, std::string HTMLExportConfig::*member) {
        auto* field = new QLineEdit(qtext(config_.*member));
        field->setObjectName(QStringLiteral("htmlExport.") + qtext(name));
        field->setPlaceholderText(qtext(placeholder));
        connect(field, &QLineEdit::textEdited, this,
                [this, member](const QString& value) { config_.*member = value.toStdString(); });
        return field;
    };
    const auto captioned = [this](QBoxLayout* into, const char* caption, QWidget* control) {
        QVBoxLayout* block = stack(4);
        block->addWidget(text(qtext(caption), TextStyle::caption, Tint::primary, *this));
        block->addWidget(control);
        into->addLayout(block);
        // The block is returned so that a caller can put more under the control, as the analytics
        // section does with its note.
        return block;
    };

    // Header & Titles
    QVBoxLayout* titles = stack(10);
    titles->addLayout(heading("Header & Titles", *this));
    captioned(titles, "Page Title:", lineField("title", "e.g. Family Tree of...", &HTMLExportConfig::title));
    captioned(titles,
              "Subtitle:", lineField("subtitle", "e.g. Ancestors and descendants of...", &HTMLExportConfig::subtitle));
    column->addLayout(titles);
    column->addWidget(Style::divider());

    // Display & Layout
    QVBoxLayout* display = stack(10);
    display->addLayout(heading("Display & Layout", *this));
    auto* pickers = Style::row(20);
    generations_ = new QComboBox;
    generations_->setObjectName(QStringLiteral("htmlExport.generations"));
    // Both limits are included. The number itself is kept as item data, because the index of an
    // entry is not its generation count.
    for (int n = HTMLExportConfig::minimumGenerationsPerView; n <= HTMLExportConfig::maximumGenerationsPerView; ++n)
        generations_->addItem(ToolbarModel::generationChoiceLabel(n), n);
    // findData() gives -1 for a number outside the offered range. The box then shows no selection,
    // and config_ keeps its number until the user picks another.
    generations_->setCurrentIndex(generations_->findData(config_.generationsPerView));
    connect(generations_, &QComboBox::activated, this,
            [this](int index) { config_.generationsPerView = generations_->itemData(index).toInt(); });
    captioned(pickers, "Visible Generations:", generations_);
    pickers->addStretch(1);
    theme_ = new QComboBox;
    theme_->setObjectName(QStringLiteral("htmlExport.theme"));
    for (HTMLTheme theme : allHTMLThemes)
        theme_->addItem(qtext(toRawValue(theme)), static_cast<int>(theme));
    theme_->setCurrentIndex(theme_->findData(static_cast<int>(config_.theme)));
    connect(theme_, &QComboBox::activated, this, [this](int index) {
        // The theme travels as an int in the item data, the same form in which findData() looked
        // it up above.
        config_.theme = static_cast<HTMLTheme>(theme_->itemData(index).toInt());
        // Needed because the custom template panel is visible only under the customTemplate theme.
        refresh();
    });
    captioned(pickers, "Design Theme:", theme_);
    display->addLayout(pickers);
    // Built whatever the theme is and merely hidden by refresh(), so its entries survive a switch
    // to another theme and back.
    customPanel_ = buildCustomTemplatePanel();
    display->addWidget(customPanel_);
    column->addLayout(display);
    column->addWidget(Style::divider());

    // Privacy of Living People
    QVBoxLayout* privacy = stack(10);
    privacy->addLayout(heading("Privacy of Living People", *this, "hand.raised.fill"));
    privacy_ = new QButtonGroup(this);
    for (PrivacyMode mode : allPrivacyModes) {
        auto* option = new QRadioButton(qtext(toRawValue(mode)));
        option->setObjectName(QStringLiteral("htmlExport.privacy.") + QString::number(static_cast<int>(mode)));
        option->setChecked(mode == config_.privacyMode);
        // The group keeps the options exclusive and uses the numeric value of the mode as the
        // button id.
        privacy_->addButton(option, static_cast<int>(mode));
        // As wide as its text, so that clicks beside it do nothing.
        privacy->addWidget(option, 0, Qt::AlignLeft);
        // clicked comes only from the option the user pressed, whereas toggled would also come
        // from the one being switched off. Each handler holds its own copy of mode.
        connect(option, &QRadioButton::clicked, this, [this, mode] {
            config_.privacyMode = mode;
            refresh();
        });
    }
    // Starts empty, like the living banner below: both depend on the mode, and refresh() fills
    // them.
    explanation_ = text(QString(), TextStyle::caption2, Tint::secondary, *this, true);
    explanation_->setObjectName(QStringLiteral("htmlExport.privacyExplanation"));
    privacy->addWidget(explanation_);
    livingBanner_ = new RoundedPlate(6);
    livingBanner_->setObjectName(QStringLiteral("htmlExport.livingBanner"));
    auto* livingRow = new QHBoxLayout(livingBanner_);
    livingRow->setContentsMargins(7, 7, 7, 7);
    livingRow->setSpacing(5);
    livingSymbol_ = new QLabel;
    livingRow->addWidget(livingSymbol_, 0, Qt::AlignTop);
    livingText_ = text(QString(), TextStyle::caption2, Tint::primary, *this, true);
    livingText_->setObjectName(QStringLiteral("htmlExport.livingBannerText"));
    livingRow->addWidget(livingText_, 1);
    privacy->addWidget(livingBanner_);
    privacy->addWidget(text(qtext(HTMLExportTexts::livingRule()), TextStyle::caption2, Tint::secondary, *this, true));
    column->addLayout(privacy);
    column->addWidget(Style::divider());

    // Google Analytics & G-TAG (optional)
    QVBoxLayout* analytics = stack(10);
    analytics->addLayout(heading("Google Analytics & G-TAG (optional)", *this, "chart.line.uptrend.xyaxis"));
    QVBoxLayout* tag = captioned(
        analytics, "Measurement ID / G-TAG:",
        lineField("googleAnalyticsId", "e.g. G-XXXXXXXXXX or gtag snippet", &HTMLExportConfig::googleAnalyticsId));
    tag->addWidget(text(QStringLiteral("Embedded automatically as Google gtag.js tracking code upon export."),
                        TextStyle::caption2, Tint::secondary, *this, true));
    column->addLayout(analytics);
    column->addWidget(Style::divider());

    // Footer & Options
    QVBoxLayout* footer = stack(10);
    footer->addLayout(heading("Footer & Options", *this));
    const std::string footerPlaceholder = std::string("e.g. Created with Quillomet \u2022 ") + AppTexts::tagline;
    captioned(footer,
              "Footer Text:", lineField("footerText", footerPlaceholder.c_str(), &HTMLExportConfig::footerText));
    auto* search = new QCheckBox(QStringLiteral("Show search box in website header"));
    search->setObjectName(QStringLiteral("htmlExport.includeSearch"));
    search->setFont(Style::font(TextStyle::caption));
    search->setChecked(config_.includeSearch);
    connect(search, &QCheckBox::clicked, this, [this](bool on) { config_.includeSearch = on; });
    footer->addWidget(search, 0, Qt::AlignLeft);
    column->addLayout(footer);

    // The banners, only while they have a message.
    const auto banner = [this, column](const char* name, Tint tint, const char* symbol, QLabel*& label) {
        auto* plate = new RoundedPlate(6);
        plate->setObjectName(QStringLiteral("htmlExport.") + qtext(name));
        plate->setFill(Style::color(tint, *this, 0.1));
        auto* row = new QHBoxLayout(plate);
        row->setContentsMargins(8, 8, 8, 8);
        row->addWidget(Style::symbol(symbol, 13, Style::color(tint, *this), *this), 0, Qt::AlignTop);
        label = text(QString(), TextStyle::caption, tint, *this, true);
        row->addWidget(label, 1);
        column->addWidget(plate);
        return plate;
    };
    savedBanner_ = banner("savedBanner", Tint::green, "checkmark.circle.fill", savedText_);
    errorBanner_ = banner("errorBanner", Tint::red, "exclamationmark.triangle.fill", errorText_);
    // Takes up the spare height, so that the sections stay together at the top of a tall window.
    column->addStretch(1);
}

// The panel comes back without a parent; the layout in buildSections() that it is added to gives
// it one.
QWidget* HTMLExportView::buildCustomTemplatePanel()
{
    auto* panel = new RoundedPlate(8);
    panel->setObjectName(QStringLiteral("htmlExport.customPanel"));
    panel->setFill(QPalette::Base, 0.6);
    QVBoxLayout* column = Style::column(10, 10, panel);
    column->addLayout(Style::headerRow("paintpalette.fill", 12, Tint::accent,
                                       QStringLiteral("Custom Template Settings"),
                                       Style::font(TextStyle::caption, QFont::DemiBold), *this, 6));

    const auto caption = [this](const char* value) {
        return text(qtext(value), TextStyle::caption2, Tint::primary, *this);
    };
    auto* grid = new QGridLayout;
    grid->setVerticalSpacing(8);
    const struct {
        const char* caption;
        const char* name;
        std::string HTMLExportConfig::*member;
    } colours[] = {
        {"Page BG:", "customBgColor", &HTMLExportConfig::customBgColor},
        {"Card BG:", "customCardBgColor", &HTMLExportConfig::customCardBgColor},
        {"Text Color:", "customTextColor", &HTMLExportConfig::customTextColor},
        {"Accent / Line:", "customAccentColor", &HTMLExportConfig::customAccentColor},
    };
    // Fills the grid row by row, two cells to a row: i = 2, "Text Color:", lands in row 1, column
    // 0. The bound of 4 has to match the number of entries in the table.
    for (int i = 0; i < 4; ++i) {
        auto* cell = Style::row(6);
        cell->addWidget(caption(colours[i].caption));
        cell->addStretch(1);
        auto* field = new QLineEdit(qtext(config_.*colours[i].member));
        field->setObjectName(QStringLiteral("htmlExport.") + qtext(colours[i].name));
        field->setPlaceholderText(QStringLiteral("#Hex"));
        field->setFixedWidth(85);
        // The member pointer is copied into the handler, as the table is a local array that is
        // gone by the time the user types.
        connect(field, &QLineEdit::textEdited, this,
                [this, member = colours[i].member](const QString& value) { config_.*member = value.toStdString(); });
        cell->addWidget(field);
        grid->addLayout(cell, i / 2, i % 2);
    }
    column->addLayout(grid);

    auto* fontRow = Style::row(6);
    fontRow->addWidget(caption("Font Family:"));
    customFont_ = new QComboBox;
    customFont_->setObjectName(QStringLiteral("htmlExport.customFontFamily"));
    // Stays at -1 unless a stored font name matches, and -1 is the index that clears a combo box's
    // selection.
    int selected = -1;
    for (const SettingsChoices::Row& row : SettingsChoices::fontFamilies) {
        // Before the row is added, count() equals the index it is about to get: 2 for the third
        // row. The comparison uses the stored name, not the shown one, because that is what
        // config_ holds.
        if (config_.customFontFamily == row.stored)
            selected = customFont_->count();
        customFont_->addItem(qtext(row.shown), qtext(row.stored));
    }
    customFont_->setCurrentIndex(selected);  // a value that is none of the four selects nothing
    connect(customFont_, &QComboBox::activated, this,
            [this](int index) { config_.customFontFamily = customFont_->itemData(index).toString().toStdString(); });
    fontRow->addWidget(customFont_, 1);
    column->addLayout(fontRow);

    QVBoxLayout* cssBlock = stack(2);
    cssBlock->addWidget(caption("Custom CSS Rules (optional):"));
    auto* css = new QPlainTextEdit(qtext(config_.customCSS));
    css->setObjectName(QStringLiteral("htmlExport.customCSS"));
    css->setFont(CanvasStyle::monospacedFont(11));
    css->setFixedHeight(55);
    // QPlainTextEdit has no signal for user edits alone; textChanged also reports a text set by
    // code. It is connected after the starting text is in, so building the form does not write to
    // config_.
    connect(css, &QPlainTextEdit::textChanged, this,
            [this, css] { config_.customCSS = css->toPlainText().toStdString(); });
    cssBlock->addWidget(css);
    column->addLayout(cssBlock);
    return panel;
}

void HTMLExportView::buildFooter(QWidget* footer)
{
    auto* row = static_cast<QHBoxLayout*>(footer->layout());
    QPushButton* save = button("saveAsDefault", "Save as Default", "arrow.down.doc.fill",
                               "Saves current settings as global defaults in Quillomet settings");
    connect(save, &QPushButton::clicked, this, &HTMLExportView::saveCurrentAsDefaults);
    row->addWidget(save);
    openInBrowser_ = button("openInBrowser", "Open in Browser", "safari");
    // This button and the next appear only once exportedFilePath_ is set. The path is read at the
    // moment of the click, so they act on the file of the latest export.
    connect(openInBrowser_, &QPushButton::clicked, this, [this] {
        if (exportedFilePath_ && actions_.openInBrowser)
            actions_.openInBrowser(*exportedFilePath_);
    });
    row->addWidget(openInBrowser_);
    showInFileManager_ = button("showInFileManager", "Show in File Manager", "folder");
    connect(showInFileManager_, &QPushButton::clicked, this, [this] {
        if (exportedFilePath_ && actions_.showInFileManager)
            actions_.showInFileManager(*exportedFilePath_);
    });
    row->addWidget(showInFileManager_);
    row->addStretch(1);
    QPushButton* close = button("close", "Close", nullptr);
    connect(close, &QPushButton::clicked, this, &HTMLExportView::runCloseAction);
    row->addWidget(close);
    exportButton_ = button("export", "Export HTML...", "arrow.down.doc");
    exportButton_->setDefault(true);
    // The prominent button: the accent colour behind white text.
    QPalette prominent = exportButton_->palette();
    prominent.setColor(QPalette::Button, Style::color(Tint::accent, *this));
    prominent.setColor(QPalette::ButtonText, Qt::white);
    exportButton_->setPalette(prominent);
    connect(exportButton_, &QPushButton::clicked, this, &HTMLExportView::exportHTML);
    row->addWidget(exportButton_);
}

// Brings the widgets in line with config_, document_ and the view state. It changes none of these
// and does not emit changed(), which is left to the caller. It can be called any number of times,
// but only once all the widgets exist.
void HTMLExportView::refresh()
{
    const bool hasFile = exportedFilePath_.has_value();
    exportButton_->setText(hasFile ? QStringLiteral("Export Again...") : QStringLiteral("Export HTML..."));
    // An export needs a tree and a focus person, and a second one cannot be started from this
    // button while one is running.
    exportButton_->setEnabled(!isExporting_ && document_.database && document_.focusPerson);
    openInBrowser_->setVisible(hasFile);
    showInFileManager_->setVisible(hasFile);

    customPanel_->setVisible(config_.theme == HTMLTheme::customTemplate);
    explanation_->setText(qtext(explanation(config_.privacyMode)));
    const std::int64_t living = document_.possiblyLivingCount;
    // The banner is hidden for a count of 0, although its text is still set below. With 3 living
    // people and includeEveryone it turns orange and reads "3 possibly living people will be
    // published with full dates and places."
    livingBanner_->setVisible(living >= 1);
    const bool protects = config_.privacyMode != PrivacyMode::includeEveryone;
    const QColor signal = Style::color(protects ? Tint::green : Tint::orange, *this);
    livingBanner_->setFill(Style::color(protects ? Tint::green : Tint::orange, *this, 0.1));
    livingSymbol_->setPixmap(
        PanelStyle::symbol(protects ? "checkmark.shield.fill" : "exclamationmark.triangle.fill", 11, signal, *this));
    livingText_->setText(qtext(HTMLExportTexts::livingCountBanner(config_.privacyMode, living)));
    PanelStyle::setTextColor(*livingText_, signal);

    savedBanner_->setVisible(savedDefaultsMessage_.has_value());
    savedText_->setText(savedDefaultsMessage_.value_or(QString()));
    errorBanner_->setVisible(errorMessage_.has_value());
    errorText_->setText(errorMessage_.value_or(QString()));

    // Without a tree the number of people is passed as 0.
    odometer_->setState({odometerPercent_,
                         document_.database ? static_cast<int>(document_.database->allPeople.size()) : 0,
                         odometerPersons_, odometerStatus_, odometerComplete_});
    setExportingOverlay(isExporting_);
}

void HTMLExportView::setExportingOverlay(bool shown)
{
    // The enabled state is set on each call, before the early return. Disabled widgets take no
    // keyboard input, which the overlay alone would not prevent, as it only covers them.
    scroll_->setEnabled(!shown);
    footer_->setEnabled(!shown);
    // refresh() runs for many reasons besides an export starting or ending; without this check
    // each call would begin a new fade.
    if (shown == overlayShown_)
        return;
    overlayShown_ = shown;
    // In and out with a fade of 0.2 s.
    auto* fade = new QGraphicsOpacityEffect(overlay_);
    // The widget owns its effect and deletes the previous one here. The animation is a child of
    // its effect, so a change of direction in the middle of a fade removes the old animation as
    // well.
    overlay_->setGraphicsEffect(fade);
    auto* animation = new QPropertyAnimation(fade, "opacity", fade);
    animation->setDuration(200);
    animation->setEasingCurve(QEasingCurve::InOutQuad);
    animation->setStartValue(shown ? 0.0 : 1.0);
    animation->setEndValue(shown ? 1.0 : 0.0);
    connect(animation, &QPropertyAnimation::finished, this, [this, fade] {
        if (overlay_->graphicsEffect() != fade)
            return;  // a newer fade took over
        overlay_->setGraphicsEffect(nullptr);
        // Reads the current state, so a fade in leaves the overlay visible and a fade out hides
        // it.
        overlay_->setVisible(overlayShown_);
    });
    overlay_->setGeometry(rect());
    // Needed for the fade out too: the overlay has to stay visible until its opacity reaches 0,
    // and the finished handler hides it then.
    overlay_->show();
    overlay_->raise();
    // Takes the focus away from the form's controls for the length of the export.
    if (shown)
        overlay_->setFocus();
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void HTMLExportView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // overlay_ needs no null check: a hidden widget gets its resize event only when it is about to
    // be shown, and the form is not shown while the constructor is still building it.
    overlay_->setGeometry(rect());
}

void HTMLExportView::saveCurrentAsDefaults()
{
    if (settings_)
        settings_->saveAsDefaults(config_);
    savedDefaultsMessage_ = qtext(HTMLExportTexts::savedAsDefaults);
    refresh();
    // Sent after refresh(), so that listeners find the state and the widgets in agreement.
    emit changed();
    // Clears whatever the banner says by then.
    QTimer::singleShot(savedMessageMilliseconds, this, [this] {
        savedDefaultsMessage_.reset();
        refresh();
        emit changed();
    });
}

// Escape, the symbol in the header and the Close button all end up here. It does not look at
// isExporting_, so the form can also be closed during an export.
void HTMLExportView::runCloseAction()
{
    if (onClose_)
        onClose_();
    else
        close();
}
