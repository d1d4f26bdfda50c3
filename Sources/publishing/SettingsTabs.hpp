#pragma once
// The three pages of the settings window: "HTML Export", "Print & PDF" and "General". Every
// control is bound to one setting of the store: the user's change is written at once (text
// keystroke by keystroke), and a change made anywhere else shows in the control. Menus write
// only when the user picks a row; a stored value that matches no row shows no selection.
#include <array>
#include <functional>
#include <vector>

#include <QObject>

class QWidget;
class QuillometSettings;

namespace SettingsChoices {

// A menu row: the text shown and the value stored.
struct Row {
    const char* shown;
    const char* stored;
};

inline constexpr std::array<Row, 4> fontFamilies{{
    {"System Default", "system-ui, -apple-system, sans-serif"},
    {"Classic Serif (Georgia, Garamond)", "Georgia, Cambria, serif"},
    {"Modern Sans (Inter, Roboto)", "\"Inter\", Roboto, sans-serif"},
    {"Monospace (SF Mono, Menlo)", "\"SF Mono\", Menlo, monospace"},
}};
inline constexpr std::array<Row, 4> paperSizes{{
    {"A4 (210 \u00D7 297 mm)", "A4"},
    {"A3 (297 \u00D7 420 mm)", "A3"},
    {"US Letter (8.5 \u00D7 11 in)", "Letter"},
    {"US Legal (8.5 \u00D7 14 in)", "Legal"},
}};
inline constexpr std::array<Row, 2> orientations{{{"Landscape (Recommended)", "Landscape"}, {"Portrait", "Portrait"}}};
inline constexpr std::array<Row, 2> scaleModes{
    {{"Fit to Page (Auto-scale)", "Fit to Page"}, {"Actual Size (100%)", "Actual Size"}}};
inline constexpr std::array<Row, 2> colorModes{
    {{"Full Color", "Full Color"}, {"Monochrome (Ink Saver)", "Monochrome"}}};

inline constexpr const char* allGenerationsRow = "All Generations (Default)";

}  // namespace SettingsChoices

// Builds the pages over one settings store and keeps their controls showing its values.
class SettingsTabs final : public QObject {
    Q_OBJECT

public:
    explicit SettingsTabs(QuillometSettings& settings, QObject* parent = nullptr);

    QWidget* htmlExportSettingsTab();
    QWidget* printPDFSettingsTab();
    QWidget* generalSettingsTab();

    // The about block's version line.
    static QString versionLine();

public slots:
    // Shows the store's current values in every control.
    void refresh();

private:
    QuillometSettings& settings_;
    std::vector<std::function<void()>> refreshers_;

    friend struct SettingsControls;
};
