/*
 * Builds the settings pages and keeps their controls in step with the QuillometSettings store. A
 * page method creates a SettingsPage, fills its column with groups and bound controls, and ends
 * with finish(). A bound control has two halves: a signal handler that writes the user's change to
 * the store, and a function added to refreshers_ that shows the store's value. The store's notify
 * signals lead to refresh(), which runs the whole list, so a change made elsewhere also reaches
 * the pages. Refreshers hold plain widget pointers, so the pages must live as long as refresh()
 * can run.
 */
#include "publishing/SettingsTabs.hpp"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QVBoxLayout>

#include "analysis/AnalysisPanelStyle.hpp"
#include "app/AppTexts.hpp"
#include "canvas/CanvasStyle.hpp"
#include "publishing/RoundedPlate.hpp"
#include "state/QtText.hpp"
#include "state/QuillometSettings.hpp"
#include "updater/UpdateService.hpp"

namespace Style = AnalysisPanelStyle;
using Style::TextStyle;
using Style::Tint;

namespace {

QColor secondary(const QWidget& widget, double opacity = 1.0)
{
    return Style::color(Tint::secondary, widget, opacity);
}

// A page: a column of group boxes.
QWidget* page(const QString& objectName, QVBoxLayout*& column)
{
    // The widget has no parent yet, so whoever receives the finished page has to place or own it.
    // The layout comes back through the reference parameter.
    auto* widget = new QWidget;
    widget->setObjectName(objectName);
    column = Style::column(18, 20, widget);
    return widget;
}

// A group box without a title label; its content a column with the given spacing.
QVBoxLayout* group(QVBoxLayout* pageColumn, int spacing)
{
    auto* box = new QGroupBox;
    pageColumn->addWidget(box);
    return Style::column(spacing, 8, box);
}

// A group opened by its header: the symbol in the accent colour and the title.
QVBoxLayout* headedGroup(QVBoxLayout* pageColumn, int spacing, const char* symbol, const char* title)
{
    QVBoxLayout* groupColumn = group(pageColumn, spacing);
    // The parent widget of the column is the group box made in group(), which gives the header row
    // a widget to take its style from.
    QWidget* styleSource = groupColumn->parentWidget();
    groupColumn->addLayout(
        Style::headerRow(symbol, 15, Tint::accent, qtext(title), Style::font(TextStyle::headline), *styleSource, 8));
    return groupColumn;
}

QLabel* text(const QString& value, const QFont& font, const QColor& color, bool wrap = false)
{
    return Style::label(value, font, color, wrap);
}

QFont subheadlineMedium()
{
    return Style::font(TextStyle::subheadline, QFont::Medium);
}

// A label with its help text below, a flexible space, then the control.
void addMenuRow(QVBoxLayout* groupColumn, const char* label, const char* help, QWidget* control)
{
    auto* row = new QHBoxLayout;
    auto* labels = new QVBoxLayout;
    labels->setSpacing(2);
    labels->addWidget(text(qtext(label), subheadlineMedium(), Style::color(Tint::primary, *control)));
    if (help)
        labels->addWidget(text(qtext(help), Style::font(TextStyle::caption), secondary(*control), true));
    // The labels take all the spare width, which pushes the control to the right edge and lines
    // the controls of a group up there.
    row->addLayout(labels, 1);
    row->addWidget(control, 0, Qt::AlignVCenter);
    groupColumn->addLayout(row);
}

// A label, a single-line field and its help text.
void addTextBlock(QVBoxLayout* groupColumn, const char* label, QLineEdit* field, const QString& help)
{
    auto* block = new QVBoxLayout;
    block->setSpacing(4);
    block->addWidget(text(qtext(label), subheadlineMedium(), Style::color(Tint::primary, *field)));
    block->addWidget(field);
    block->addWidget(text(help, Style::font(TextStyle::caption2), secondary(*field), true));
    groupColumn->addLayout(block);
}

}  // namespace

// The bound controls: each writes its setting on the user's change and registers how it shows
// the store's value.
struct SettingsControls {
    // This helper lives only while a page is being built, but its handlers and refreshers run long
    // afterwards. They therefore capture the store's address and the widget by value, never `this`
    // or the reference members.
    SettingsTabs& tabs;
    QuillometSettings& settings;

    using TextGetter = QString (QuillometSettings::*)() const;
    using TextSetter = void (QuillometSettings::*)(const QString&);
    using FlagGetter = bool (QuillometSettings::*)() const;
    using FlagSetter = void (QuillometSettings::*)(bool);

    // A pop-up menu of rows that each carry a key; `selected` gives the key of the store's
    // value (none matching: no selection), `pick` stores a row's key.
    QComboBox* menu(const char* name, const std::vector<std::pair<QString, int>>& rows, int width,
                    std::function<int()> selected, std::function<void(int)> pick, bool separatorAfterFirst = false)
    {
        // The key travels as item data, so the handlers never depend on a row's position. That
        // matters once a separator is inserted, because it takes up an index of its own.
        auto* box = new QComboBox;
        box->setObjectName(QStringLiteral("settings.") + qtext(name));
        for (const auto& [shown, key] : rows)
            box->addItem(shown, key);
        // With a first row of key 0 and generations from 1, the separator gets index 1 and
        // generation 3 moves from index 3 to index 4; findData(3) still finds it.
        if (separatorAfterFirst)
            box->insertSeparator(1);
        // At least the given width; wider where the desktop's font needs it for the rows.
        if (width > 0) {
            // A width of 0 skips this and leaves the box free to stretch with its row, as the font
            // menu does.
            box->setMinimumWidth(width);
            box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
            box->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        }
        // `activated` is sent for a choice by the user but not for setCurrentIndex, so the
        // refresher below cannot write back to the store and start a loop.
        QObject::connect(box, &QComboBox::activated, box,
                         [box, pick](int index) { pick(box->itemData(index).toInt()); });
        // A key that no row carries makes findData return -1, and setting index -1 clears the
        // selection. The stored value itself is left as it is.
        tabs.refreshers_.push_back([box, selected] { box->setCurrentIndex(box->findData(selected())); });
        return box;
    }

    template <std::size_t N>
    QComboBox* textMenu(const char* name, const std::array<SettingsChoices::Row, N>& rows, int width, TextGetter get,
                        TextSetter set)
    {
        // The rows' positions serve as keys, because the menu carries integers while the store
        // holds texts. What the user reads and what is stored may differ, so each row has both.
        // The lambdas copy the array and need nothing of the caller's afterwards.
        std::vector<std::pair<QString, int>> items;
        for (std::size_t i = 0; i < N; ++i)
            items.emplace_back(qtext(rows[i].shown), static_cast<int>(i));
        QuillometSettings* store = &settings;
        return menu(
            name, items, width,
            [store, rows, get] {
                const QString value = (store->*get)();
                for (std::size_t i = 0; i < N; ++i) {
                    if (value == qtext(rows[i].stored))
                        return static_cast<int>(i);
                }
                // A stored text that is not among the rows shows as no selection, and stays stored
                // until the user picks a row.
                return -1;
            },
            [store, rows, set](int row) { (store->*set)(qtext(rows[static_cast<std::size_t>(row)].stored)); });
    }

    QComboBox* generationsMenu(const char* name, int from, int to, int width, int (QuillometSettings::*get)() const,
                               void (QuillometSettings::*set)(int), const char* firstRow = nullptr)
    {
        // Key 0 is kept for the optional first row, so `from` has to be at least 1 when that row
        // is given. The other keys are the generation counts themselves: 1 to 8 gives "1
        // Generation", "2 Generations" and so on up to "8 Generations".
        std::vector<std::pair<QString, int>> items;
        if (firstRow)
            items.emplace_back(qtext(firstRow), 0);
        for (int n = from; n <= to; ++n)
            items.emplace_back(
                QString::number(n) + (n == 1 ? QStringLiteral(" Generation") : QStringLiteral(" Generations")), n);
        QuillometSettings* store = &settings;
        return menu(
            name, items, width, [store, get] { return (store->*get)(); }, [store, set](int n) { (store->*set)(n); },
            firstRow != nullptr);
    }

    QLineEdit* field(const char* name, const char* placeholder, TextGetter get, TextSetter set)
    {
        auto* edit = new QLineEdit;
        edit->setObjectName(QStringLiteral("settings.") + qtext(name));
        edit->setPlaceholderText(qtext(placeholder));
        QuillometSettings* store = &settings;
        // `textEdited` reports typing but not setText, so showing a stored value does not store it
        // again.
        QObject::connect(edit, &QLineEdit::textEdited, edit,
                         [store, set](const QString& value) { (store->*set)(value); });
        tabs.refreshers_.push_back([edit, store, get] {
            const QString value = (store->*get)();
            // Each keystroke is stored, which can bring a refresh back to this same field. Setting
            // an equal text would still move the cursor to the end, so someone typing in the
            // middle of a word would lose their place.
            if (edit->text() != value)
                edit->setText(value);
        });
        return edit;
    }

    QCheckBox* toggle(const char* name, const char* label, FlagGetter get, FlagSetter set)
    {
        // "&" would mark a shortcut letter; the label shows it as it is.
        auto* box = new QCheckBox(qtext(label).replace(QLatin1Char('&'), QStringLiteral("&&")));
        box->setObjectName(QStringLiteral("settings.") + qtext(name));
        box->setFont(Style::font(TextStyle::subheadline));
        QuillometSettings* store = &settings;
        // `clicked` is not sent by setChecked, so the refresher below can set the box without
        // storing anything.
        QObject::connect(box, &QCheckBox::clicked, box, [store, set](bool on) { (store->*set)(on); });
        tabs.refreshers_.push_back([box, store, get] { box->setChecked((store->*get)()); });
        return box;
    }
};

// A page under construction: a column of group boxes whose controls are bound to the store.
struct SettingsPage {
    // The members are initialised in the order of their declaration, not in the order written
    // here. page() fills `column` while `widget` is being initialised.
    SettingsPage(SettingsTabs& tabs, QuillometSettings& settings, const char* name)
        : tabs(tabs), controls{tabs, settings}, widget(page(QString::fromLatin1(name), column))
    {}

    // Closes the column and shows the store's values in the new controls.
    QWidget* finish()
    {
        // The stretch takes the spare height, so the groups stay together at the top. refresh()
        // has to come after the last control has been registered; it also runs the refreshers of
        // pages built earlier, which does no harm since they only show stored values.
        column->addStretch(1);
        tabs.refresh();
        return widget;
    }

    SettingsTabs& tabs;
    SettingsControls controls;
    // Must stay declared before `widget`: declared after it, this null initialiser would run later
    // and wipe out the layout that page() has just delivered.
    QVBoxLayout* column = nullptr;
    QWidget* widget;
};

SettingsTabs::SettingsTabs(QuillometSettings& settings, QObject* parent) : QObject(parent), settings_(settings)
{
    // Every published setting redraws the pages.
    const QMetaObject* meta = settings_.metaObject();
    // The slot is looked up by its text signature because notify signals found at run time can
    // only be connected through meta methods. refresh() must therefore remain a slot without
    // parameters; renaming it means changing this text too.
    const QMetaMethod refreshSlot = metaObject()->method(metaObject()->indexOfSlot("refresh()"));
    // Starting at propertyOffset() leaves out properties inherited from base classes, such as
    // objectName. A new setting is covered without a change here once it is a property with a
    // notify signal.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (property.hasNotifySignal())
            connect(&settings_, property.notifySignal(), this, refreshSlot);
    }
}

void SettingsTabs::refresh()
{
    // Runs for a change to any one setting, so a refresher should be cheap and leave a control
    // alone where setting it again would disturb the user. It must not add to refreshers_, which
    // would invalidate this loop, nor write to the store, which would call refresh() again from
    // within.
    for (const std::function<void()>& show : refreshers_)
        show();
}

QWidget* SettingsTabs::htmlExportSettingsTab()
{
    // Only the helper object is local. The widget it builds outlives this method and is returned
    // by finish().
    SettingsPage page(*this, settings_, "settings.htmlExportPage");
    SettingsControls& controls = page.controls;
    QVBoxLayout* column = page.column;
    using S = QuillometSettings;

    QVBoxLayout* analytics = headedGroup(column, 10, "chart.line.uptrend.xyaxis", "Google Analytics & G-TAG");
    addTextBlock(
        analytics, "Default Measurement ID / G-TAG:",
        controls.field("googleAnalyticsId", "e.g. G-XXXXXXXXXX", &S::googleAnalyticsId, &S::setGoogleAnalyticsId),
        qtext("When set, every exported HTML family tree automatically contains gtag.js with this ID."));

    QVBoxLayout* layout = headedGroup(column, 12, "rectangle.split.3x1", "Website Layout & Generations");
    addMenuRow(
        layout, "Visible Generations per Page:",
        "Interactive pagination arrows will be provided to browse further generations.",
        controls.generationsMenu("generationsPerView", 1, 8, 140, &S::generationsPerView, &S::setGenerationsPerView));
    layout->addWidget(Style::divider());
    // The menu carries integers, so a theme is cast to its number for the key and cast back when
    // picked. The text shown is the theme's raw value.
    std::vector<std::pair<QString, int>> themes;
    for (HTMLTheme theme : allHTMLThemes)
        themes.emplace_back(qtext(toRawValue(theme)), static_cast<int>(theme));
    // Handlers below take this pointer by value and so depend on the store alone, not on this
    // method's locals.
    S* store = &settings_;
    addMenuRow(layout, "Default Color Theme:", nullptr,
               controls.menu(
                   "theme", themes, 180, [store] { return static_cast<int>(store->theme()); },
                   [store](int theme) { store->setTheme(static_cast<HTMLTheme>(theme)); }));

    // A rounded, half-transparent background.
    auto* custom = new RoundedPlate(8);
    custom->setFill(QPalette::Base, 0.5);
    custom->setObjectName(QStringLiteral("settings.customTemplateBlock"));
    QVBoxLayout* customColumn = Style::column(10, 10, custom);
    auto* heading = new QHBoxLayout;
    heading->addWidget(Style::symbol("paintpalette.fill", 13, Style::color(Tint::accent, *custom), *custom));
    heading->addWidget(text(qtext("Custom Template Defaults"), Style::font(TextStyle::subheadline, QFont::DemiBold),
                            Style::color(Tint::primary, *custom)));
    heading->addStretch(1);
    customColumn->addLayout(heading);
    auto* grid = new QGridLayout;
    grid->setVerticalSpacing(8);
    // A table of label, object name and member pointers, so that one loop can bind all four colour
    // fields in the same way. The loop's bound has to match the number of entries.
    const struct {
        const char* label;
        const char* name;
        SettingsControls::TextGetter get;
        SettingsControls::TextSetter set;
    } colours[] = {
        {"Page BG:", "customTemplateBg", &S::customTemplateBg, &S::setCustomTemplateBg},
        {"Card BG:", "customTemplateCardBg", &S::customTemplateCardBg, &S::setCustomTemplateCardBg},
        {"Text Color:", "customTemplateText", &S::customTemplateText, &S::setCustomTemplateText},
        {"Accent / Line:", "customTemplateAccent", &S::customTemplateAccent, &S::setCustomTemplateAccent},
    };
    for (int i = 0; i < 4; ++i) {
        auto* cell = new QHBoxLayout;
        cell->addWidget(
            text(qtext(colours[i].label), Style::font(TextStyle::caption), Style::color(Tint::primary, *custom)));
        cell->addStretch(1);
        QLineEdit* edit = controls.field(colours[i].name, "#Hex", colours[i].get, colours[i].set);
        edit->setFixedWidth(90);
        cell->addWidget(edit);
        // Fills two columns row by row: entries 0 and 1 go to row 0, entries 2 and 3 to row 1,
        // which puts the two backgrounds side by side above text and accent.
        grid->addLayout(cell, i / 2, i % 2);
    }
    customColumn->addLayout(grid);
    auto* fontRow = new QHBoxLayout;
    fontRow->addWidget(
        text(qtext("Font Family:"), Style::font(TextStyle::caption), Style::color(Tint::primary, *custom)));
    // Width 0 sets no minimum, and the stretch of 1 lets the menu fill the rest of the row.
    fontRow->addWidget(controls.textMenu("customTemplateFont", SettingsChoices::fontFamilies, 0, &S::customTemplateFont,
                                         &S::setCustomTemplateFont),
                       1);
    customColumn->addLayout(fontRow);
    auto* cssBlock = new QVBoxLayout;
    cssBlock->setSpacing(2);
    cssBlock->addWidget(text(qtext("Custom CSS Rules (optional):"), Style::font(TextStyle::caption),
                             Style::color(Tint::primary, *custom)));
    auto* css = new QPlainTextEdit;
    css->setObjectName(QStringLiteral("settings.customTemplateCSS"));
    css->setFont(CanvasStyle::monospacedFont(11));
    css->setFixedHeight(55);
    cssBlock->addWidget(css);
    customColumn->addLayout(cssBlock);
    // QPlainTextEdit has no signal for the user's edits alone: `textChanged` is also sent when the
    // refresher sets the text. The comparison ends that round trip, as the two texts are equal by
    // then.
    connect(css, &QPlainTextEdit::textChanged, css, [store, css] {
        if (css->toPlainText() != store->customTemplateCSS())
            store->setCustomTemplateCSS(css->toPlainText());
    });
    refreshers_.push_back([store, css, custom] {
        // setPlainText moves the cursor to the start and clears the undo history, so it is called
        // only when the store really holds something else, such as after a change made outside
        // this editor.
        if (css->toPlainText() != store->customTemplateCSS())
            css->setPlainText(store->customTemplateCSS());
        // The block is shown for the custom template theme alone. Its fields stay bound while
        // hidden, so their values are kept and are current when the theme is chosen again.
        custom->setVisible(store->theme() == HTMLTheme::customTemplate);
    });
    // Placing the plate here gives it a parent before finish() runs the refresher above. Making a
    // widget visible while it has no parent would open it as a window of its own.
    layout->addWidget(custom);

    QVBoxLayout* texts = headedGroup(column, 12, "text.alignleft", "Texts & Dynamic Templates");
    addTextBlock(texts, "Page Title Template:",
                 controls.field("titleTemplate", "e.g. Family Tree {Surname}", &S::titleTemplate, &S::setTitleTemplate),
                 qtext("Placeholders: {Surname}, {Name}, {FirstName}"));
    addTextBlock(texts, "Subtitle Template:",
                 controls.field("subtitleTemplate", "e.g. Interactive Ancestry from {Name}", &S::subtitleTemplate,
                                &S::setSubtitleTemplate),
                 qtext("Placeholders: {Name}, {Surname}, {FirstName}, {LifeSpan}"));
    // Kept in a named variable because constData() points into it, and the pointer has to stay
    // valid until the field has taken the text over.
    const QByteArray footerPlaceholder = QByteArray("e.g. Created with Quillomet \u2022 ") + AppTexts::tagline;
    addTextBlock(texts, "Footer Text:",
                 controls.field("footerText", footerPlaceholder.constData(), &S::footerText, &S::setFooterText),
                 qtext("Placeholders: {Name}, {Year}"));

    QVBoxLayout* behaviour = headedGroup(column, 10, "slider.horizontal.3", "Export Behavior");
    behaviour->addWidget(controls.toggle("includeSearch", "Include responsive search bar in website header",
                                         &S::includeSearch, &S::setIncludeSearch));
    behaviour->addWidget(controls.toggle("autoOpenBrowser",
                                         "Automatically open in default web browser after export completes",
                                         &S::autoOpenBrowser, &S::setAutoOpenBrowser));
    behaviour->addSpacing(4);
    behaviour->addWidget(Style::divider());
    behaviour->addSpacing(4);
    QWidget* source = behaviour->parentWidget();
    behaviour->addLayout(Style::headerRow("hand.raised.fill", 13, Tint::accent, qtext("Privacy of Living People"),
                                          Style::font(TextStyle::subheadline, QFont::DemiBold), *source, 8));
    // The group is not part of the layout, so the page is made its parent and it is deleted along
    // with the page. It is exclusive by default, so one option at a time is checked, and each
    // button's id is the number of its mode.
    auto* privacy = new QButtonGroup(page.widget);
    for (PrivacyMode mode : allPrivacyModes) {
        auto* option = new QRadioButton(qtext(toRawValue(mode)));
        option->setObjectName(QStringLiteral("settings.privacyMode.") + QString::number(static_cast<int>(mode)));
        privacy->addButton(option, static_cast<int>(mode));
        behaviour->addWidget(option);
        // Each handler captures its own `mode` by value. As with the check boxes, `clicked` leaves
        // out changes made by the refresher.
        connect(option, &QRadioButton::clicked, option, [store, mode] { store->setPrivacyMode(mode); });
    }
    // Starts empty and gets its text from the refresher below when finish() runs.
    QLabel* explanationLabel = text(QString(), Style::font(TextStyle::caption), secondary(*source), true);
    explanationLabel->setObjectName(QStringLiteral("settings.privacyExplanation"));
    behaviour->addWidget(explanationLabel);
    refreshers_.push_back([store, privacy, explanationLabel] {
        // button() gives null for a mode without an option, and then the present choice stays.
        // Checking one option unchecks the others through the exclusive group.
        if (QAbstractButton* option = privacy->button(static_cast<int>(store->privacyMode())))
            option->setChecked(true);
        explanationLabel->setText(qtext(explanation(store->privacyMode())));
    });

    // Comes last, so that the custom CSS editor, the template block and the privacy options, which
    // register their own refreshers, are also filled before the page is handed out.
    return page.finish();
}

QWidget* SettingsTabs::printPDFSettingsTab()
{
    SettingsPage page(*this, settings_, "settings.printPDFPage");
    SettingsControls& controls = page.controls;
    QVBoxLayout* column = page.column;
    using S = QuillometSettings;

    QVBoxLayout* paper = headedGroup(column, 12, "doc.text", "Paper & Page Layout");
    addMenuRow(paper, "Default Paper Size:", "Standard sheet size for printing and PDF documents.",
               controls.textMenu("printPaperSize", SettingsChoices::paperSizes, 180, &S::printPaperSize,
                                 &S::setPrintPaperSize));
    paper->addWidget(Style::divider());
    addMenuRow(paper,
               "Page Orientation:", "Landscape provides optimal horizontal width for pedigree and descendant branches.",
               controls.textMenu("printOrientation", SettingsChoices::orientations, 180, &S::printOrientation,
                                 &S::setPrintOrientation));

    QVBoxLayout* scale = headedGroup(column, 12, "arrow.up.left.and.arrow.down.right", "Scale & Page Fitting");
    addMenuRow(scale, "Scaling Mode:", "Choose how the family tree is scaled to match paper bounds.",
               controls.textMenu("printScaleMode", SettingsChoices::scaleModes, 180, &S::printScaleMode,
                                 &S::setPrintScaleMode));

    QVBoxLayout* colour = headedGroup(column, 12, "paintpalette", "Color & Output Quality");
    addMenuRow(colour, "Color Mode:", "High-contrast monochrome saves printer toner and ink.",
               controls.textMenu("printColorMode", SettingsChoices::colorModes, 180, &S::printColorMode,
                                 &S::setPrintColorMode));
    colour->addWidget(Style::divider());
    // A plain flag, so a check box is enough. In print it decides between a header height of 48
    // and of 10 points, which also changes how many rows a tiled tree needs.
    colour->addWidget(controls.toggle("printIncludeHeader", "Include Title Header & Generation Stamp on printed page",
                                      &S::printIncludeHeader, &S::setPrintIncludeHeader));

    return page.finish();
}

QString SettingsTabs::versionLine()
{
    const UpdateService& service = UpdateService::shared();
    return QStringLiteral("Version ") + QString::fromStdString(service.currentVersion()) + QStringLiteral(" (") +
           QString::fromStdString(service.currentBuild()) + QStringLiteral(") \u2022 Native Linux");
}

QWidget* SettingsTabs::generalSettingsTab()
{
    SettingsPage page(*this, settings_, "settings.generalPage");
    SettingsControls& controls = page.controls;
    QVBoxLayout* column = page.column;
    using S = QuillometSettings;

    QVBoxLayout* startup = headedGroup(column, 12, "macwindow", "Application Startup & Tree Display");
    // The extra first row has key 0, so a stored 0 selects it and picking it stores 0. A separator
    // sets it apart from the twelve counts, which makes 14 entries in the box.
    addMenuRow(startup, "Default Tree Generations:", "Initial generation depth rendered when opening a family tree.",
               controls.generationsMenu("defaultTreeGenerations", 1, 12, 190, &S::defaultTreeGenerations,
                                        &S::setDefaultTreeGenerations, SettingsChoices::allGenerationsRow));

    // Nothing in this box is bound to a setting, so it registers no refresher and its contents
    // stay as they are built here.
    auto* aboutBox = new QGroupBox;
    aboutBox->setObjectName(QStringLiteral("settings.about"));
    column->addWidget(aboutBox);
    QVBoxLayout* about = Style::column(12, 16, aboutBox);
    about->setAlignment(Qt::AlignHCenter);
    auto* icon = new QLabel;
    // Without an application icon the pixmap is empty, and the label simply shows nothing.
    icon->setPixmap(QApplication::windowIcon().pixmap(64, 64));
    about->addWidget(icon, 0, Qt::AlignHCenter);
    const QColor primary = Style::color(Tint::primary, *aboutBox);
    about->addWidget(text(qtext(AppTexts::productName), Style::font(TextStyle::title2, QFont::Bold), primary), 0,
                     Qt::AlignHCenter);
    about->addWidget(text(qtext(AppTexts::tagline), Style::font(TextStyle::subheadline, QFont::DemiBold),
                          Style::color(Tint::accent, *aboutBox)),
                     0, Qt::AlignHCenter);
    // Read once while the page is built. No refresher updates it, since the version comes from the
    // update service and not from the store.
    QLabel* version = text(versionLine(), Style::font(TextStyle::caption), secondary(*aboutBox));
    version->setObjectName(QStringLiteral("settings.versionLine"));
    about->addWidget(version, 0, Qt::AlignHCenter);
    QWidget* rule = Style::divider();
    // An item aligned in a layout gets its preferred size instead of the full width, so the rule
    // is given a length of its own.
    rule->setFixedWidth(240);
    about->addWidget(rule, 0, Qt::AlignHCenter);
    QLabel* lines = text(qtext("High-performance genealogical family tree visualizer and publisher.\n"
                               "Updates are signed and verified before they are installed."),
                         Style::font(TextStyle::caption2), secondary(*aboutBox));
    // Centres the two lines against each other inside the label; the alignment passed to addWidget
    // only places the label as a whole.
    lines->setAlignment(Qt::AlignHCenter);
    about->addWidget(lines, 0, Qt::AlignHCenter);
    about->addWidget(text(QStringLiteral("\u00A9 2026 The Quillomet developers"), Style::font(TextStyle::caption2),
                          secondary(*aboutBox, 0.8)),
                     0, Qt::AlignHCenter);

    return page.finish();
}
