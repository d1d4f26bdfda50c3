#pragma once
// What the main window's toolbar shows, as a pure function of the document's state: for every
// item whether it is enabled and its help text (which ends in the menu command's shortcut),
// and the labels of the missing-data and generations menus. The toolbar keeps nothing between
// draws; it recomputes this whenever the view model changes.
#include <array>
#include <optional>

#include <QString>

#include "state/ViewModelEnums.hpp"

class QuillometViewModel;
struct DocumentEditActions;

namespace ToolbarModel {

struct Inputs {
    int historyIndex = -1;
    bool canGoForward = false;
    bool hasDatabase = false;
    bool hasFocusPerson = false;
    bool canEditPeople = false;
    std::optional<QString> editingUnavailableReason;
    bool hasSelection = false;
    int operationIndex = 0;
    int operationCount = 0;
    std::optional<QString> undoTitle;
    std::optional<QString> redoTitle;
    bool isMinimapVisible = true;
    MissingDataFilter missingDataFilter = MissingDataFilter::none;
    int maxGenerations = 0;
    bool isAllGenerations = true;

    bool operator==(const Inputs&) const = default;
};

struct Item {
    bool enabled = true;
    QString help;
    QString symbol;

    bool operator==(const Item&) const = default;
};

struct State {
    Item back;
    Item forward;
    Item center;
    Item edit;
    Item undo;
    Item redo;
    Item save;
    // The orange dot on the Save symbol: edits are applied and unsaved.
    bool saveShowsDot = false;
    Item minimap;
    Item open;
    Item website;
    Item print;
    Item pdf;
    Item inspector;
    Item settings;

    // The missing-data menu's label: neutral, or red while a marking is active.
    QString missingDataLabel;
    QString missingDataSymbol;
    bool missingDataIsRed = false;
    QString missingDataHelp;
    // Whether the menu offers to clear the marking.
    bool offersClearHighlighting = false;

    QString generationsLabel;
    QString generationsHelp;
};

State compute(const Inputs& inputs);

// The inputs of a window's toolbar now.
Inputs inputsFrom(const QuillometViewModel& model, const DocumentEditActions& edits);

// The missing-data menu's choices, in menu order.
struct MissingDataChoice {
    const char* label;
    const char* symbol;
    const char* help;
    MissingDataFilter filter;
};
inline constexpr std::array<MissingDataChoice, 6> missingDataChoices{{
    {"Parents (End of Line)", "person.2.slash", "Highlight end-of-line ancestors missing parents in red",
     MissingDataFilter::parents},
    {"Birth Date", "asterisk", "Highlight persons missing birth date in red", MissingDataFilter::birthDate},
    {"Birth Place", "mappin.slash", "Highlight persons missing birth place in red", MissingDataFilter::birthPlace},
    {"Death Date", "cross", "Highlight persons missing death date in red", MissingDataFilter::deathDate},
    {"Death Place", "mappin.and.ellipse", "Highlight persons missing death place in red",
     MissingDataFilter::deathPlace},
    {"Birth or Death Date", "calendar.badge.exclamationmark",
     "Highlight persons missing either birth or death date in red", MissingDataFilter::anyDate},
}};
inline constexpr const char* missingDataSectionTitle = "Mark persons without:";
inline constexpr const char* clearHighlightingLabel = "Clear Highlighting (Show All Normally)";

// The generations menu: "All Generations", then 1 to 12.
inline constexpr const char* allGenerationsLabel = "All Generations";
inline constexpr int maximumGenerationChoice = 12;
// "1 Generation", "2 Generations", …
QString generationChoiceLabel(int count);
// Which generations item carries the checkmark: 0 for "All Generations", else the count; none
// when the depth is outside the menu.
std::optional<int> checkedGenerationChoice(int maxGenerations, bool isAllGenerations);

inline constexpr const char* viewModePickerTitle = "Tree View Mode";
inline constexpr const char* viewModePickerHelp = "Tree layout mode: Ancestors, Descendants, or Hourglass";

}  // namespace ToolbarModel
