/*
 * Lays out the settings content and keeps the tab bar and the page stack in step. A click on a tab
 * button runs setSelectedTab, which records the tab, switches the stack and then restyles the
 * buttons from the recorded value. The number behind each SettingsTab value serves as index into
 * both the button array and the stack, so the pages must be added in the order of the enum. The
 * reset takes its own path: a question first, then a call on the store.
 */
#include "publishing/SettingsView.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "analysis/AnalysisPanelStyle.hpp"
#include "app/ModalPrompter.hpp"
#include "canvas/SymbolIcons.hpp"
#include "publishing/SettingsTabs.hpp"
#include "state/QuillometSettings.hpp"

namespace {

// Wraps a page for the stack. The area takes ownership of the page and is itself without a parent
// until the stack adopts it.
QScrollArea* scrolling(QWidget* page)
{
    auto* area = new QScrollArea;
    area->setWidget(page);
    // The page follows the width of the viewport. With the horizontal bar switched off, a page
    // wider than the viewport would have no bar to reach its right side.
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    return area;
}

}  // namespace

// The title doubles as the id in object names and in tabFromRawValue, so rewording one changes
// both. The return after the switch is reached only by a value outside the enum.
const char* SettingsView::rawValue(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::htmlExport:
        return "HTML Export";
    case SettingsTab::printPDF:
        return "Print & PDF";
    case SettingsTab::general:
        return "General";
    }
    return "";
}

const char* SettingsView::iconName(SettingsTab tab)
{
    switch (tab) {
    case SettingsTab::htmlExport:
        return "globe";
    case SettingsTab::printPDF:
        return "printer.fill";
    case SettingsTab::general:
        return "gearshape.fill";
    }
    return "";
}

// The comparison is exact, case included: "General" finds the general tab, "general" finds
// nothing.
std::optional<SettingsView::SettingsTab> SettingsView::tabFromRawValue(std::string_view raw)
{
    for (SettingsTab tab : allTabs) {
        if (raw == rawValue(tab))
            return tab;
    }
    return std::nullopt;
}

SettingsView::SettingsView(QuillometSettings& settings, QWidget* parent) : QWidget(parent), settings_(settings)
{
    setObjectName(QStringLiteral("settingsView"));
    setMinimumSize(560, 480);
    // Made first so that it goes first: the pages' controls outlive its bindings.
    tabs_ = new SettingsTabs(settings_, this);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* bar = new QWidget;
    bar->setObjectName(QStringLiteral("settings.tabBar"));
    bar->setAutoFillBackground(true);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(16, 10, 16, 10);
    row->setSpacing(12);
    for (SettingsTab tab : allTabs) {
        auto* button = new QToolButton;
        button->setObjectName(QStringLiteral("settings.tab.") + QString::fromUtf8(rawValue(tab)));
        // "&" would mark a shortcut letter; the title shows it as it is.
        button->setText(QString::fromUtf8(rawValue(tab)).replace(QLatin1Char('&'), QStringLiteral("&&")));
        button->setIcon(SymbolIcons::icon(iconName(tab)));
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setCheckable(true);
        button->setAutoRaise(true);
        // A click toggles a checkable button by itself, so clicking the selected tab would leave
        // it unchecked. Going through setSelectedTab even then sets the check mark again.
        // setChecked does not emit clicked, so this cannot loop.
        connect(button, &QToolButton::clicked, this, [this, tab] { setSelectedTab(tab); });
        tabButtons_[static_cast<std::size_t>(tab)] = button;
        row->addWidget(button);
    }
    row->addStretch(1);
    reset_ = new QPushButton(QString::fromLatin1(resetTitle));
    reset_->setObjectName(QStringLiteral("settings.reset"));
    reset_->setToolTip(QString::fromLatin1(resetHelp));
    reset_->setFont(AnalysisPanelStyle::font(AnalysisPanelStyle::TextStyle::caption));
    connect(reset_, &QPushButton::clicked, this, &SettingsView::confirmReset);
    row->addWidget(reset_);
    column->addWidget(bar);
    column->addWidget(AnalysisPanelStyle::divider());

    pages_ = new QStackedWidget;
    // Added in enum order, because setSelectedTab uses the enum value as the page index: general
    // is 2 and must be the third page.
    pages_->addWidget(scrolling(tabs_->htmlExportSettingsTab()));
    pages_->addWidget(scrolling(tabs_->printPDFSettingsTab()));
    pages_->addWidget(scrolling(tabs_->generalSettingsTab()));
    column->addWidget(pages_, 1);

    // Has to come last, as it needs the stack and all three buttons. It also gives the buttons
    // their first check mark and style.
    setSelectedTab(SettingsTab::htmlExport);
}

void SettingsView::setSelectedTab(SettingsTab tab)
{
    // Stored before the buttons are refreshed, since refreshTabButtons reads it to find the
    // selected one.
    selectedTab_ = tab;
    pages_->setCurrentIndex(static_cast<int>(tab));
    refreshTabButtons();
}

// The colours are written into the style sheets as fixed numbers, so they do not follow the
// palette on their own; changeEvent calls this again when it changes.
void SettingsView::refreshTabButtons()
{
    const QColor accent = AnalysisPanelStyle::color(AnalysisPanelStyle::Tint::accent, *this);
    const QColor other = AnalysisPanelStyle::color(AnalysisPanelStyle::Tint::primary, *this, 0.75);
    // Multiplies the colour's own alpha by the opacity: an opaque accent at 0.18 becomes "rgba(r,
    // g, b, 0.18)".
    auto rgba = [](const QColor& color, double opacity) {
        return QStringLiteral("rgba(%1, %2, %3, %4)")
            .arg(color.red())
            .arg(color.green())
            .arg(color.blue())
            .arg(color.alphaF() * opacity);
    };
    for (SettingsTab tab : allTabs) {
        QToolButton* button = tabButton(tab);
        const bool selected = tab == selectedTab_;
        button->setChecked(selected);
        QFont font = AnalysisPanelStyle::systemFont(13, selected ? QFont::DemiBold : QFont::Normal);
        button->setFont(font);
        // An unselected button keeps a 1 px border, only transparent, so the border takes up the
        // same room in both states.
        button->setStyleSheet(
            QStringLiteral("QToolButton { padding: 8px 14px; border-radius: 8px; color: %1; background: %2;"
                           " border: 1px solid %3; }")
                .arg(selected ? rgba(accent, 1.0) : rgba(other, 1.0),
                     selected ? rgba(accent, 0.18) : QStringLiteral("transparent"),
                     selected ? rgba(accent, 0.4) : QStringLiteral("transparent")));
    }
}

void SettingsView::confirmReset()
{
    const ModalAlert alert{QString::fromLatin1(resetAlertTitle),
                           QString::fromLatin1(resetAlertMessage),
                           QString(),
                           {QString::fromLatin1(resetConfirm), QString::fromLatin1(resetCancel)}};
    // Answer 0 stands for the first title in the list, the confirming one. Any other answer leaves
    // the store untouched, so the order of the two titles matters.
    if (ModalPrompter::current().ask(this, alert) == 0)
        settings_.resetToDefaults();
}

void SettingsView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // A palette change can arrive while the constructor is still running. The stack is made after
    // the button loop, so once pages_ is set every button exists.
    if (event->type() == QEvent::PaletteChange && pages_)
        refreshTabButtons();
}
