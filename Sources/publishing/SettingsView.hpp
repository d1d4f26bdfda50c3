#pragma once
// The content of the settings window: a bar of three tab buttons with the reset button at its
// right end, and below it the selected page in a scroll area. Every control writes to the
// settings store at once; there is nothing to apply or cancel. The reset asks first and then
// restores every setting of every page.
#include <array>
#include <optional>
#include <string_view>

#include <QWidget>

class QAbstractButton;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QuillometSettings;
class SettingsTabs;

class SettingsView final : public QWidget {
    Q_OBJECT

public:
    enum class SettingsTab { htmlExport, printPDF, general };
    static constexpr std::array<SettingsTab, 3> allTabs{SettingsTab::htmlExport, SettingsTab::printPDF,
                                                        SettingsTab::general};
    // The tab's title, which is also its id.
    static const char* rawValue(SettingsTab tab);
    static const char* iconName(SettingsTab tab);
    // Exactly one of the three titles; nothing for any other text.
    static std::optional<SettingsTab> tabFromRawValue(std::string_view raw);

    static constexpr const char* resetTitle = "Reset Defaults...";
    static constexpr const char* resetHelp = "Reset all settings across all tabs to factory defaults";
    static constexpr const char* resetAlertTitle = "Reset All Settings?";
    static constexpr const char* resetAlertMessage =
        "Do you want to reset all HTML export, print, and general settings to their factory defaults?";
    static constexpr const char* resetConfirm = "Reset to Defaults";
    static constexpr const char* resetCancel = "Cancel";

    explicit SettingsView(QuillometSettings& settings, QWidget* parent = nullptr);

    SettingsTab selectedTab() const { return selectedTab_; }
    void setSelectedTab(SettingsTab tab);
    QToolButton* tabButton(SettingsTab tab) const { return tabButtons_[static_cast<std::size_t>(tab)]; }
    QPushButton* resetButton() const { return reset_; }

    // Asks the reset question and, when confirmed, restores every setting's default.
    void confirmReset();

protected:
    void changeEvent(QEvent* event) override;

private:
    void refreshTabButtons();

    QuillometSettings& settings_;
    SettingsTabs* tabs_ = nullptr;
    SettingsTab selectedTab_ = SettingsTab::htmlExport;
    std::array<QToolButton*, 3> tabButtons_{};
    QPushButton* reset_ = nullptr;
    QStackedWidget* pages_ = nullptr;
};
