/*
 * Turns a window's state into the enabled flags, help texts, symbols and labels its toolbar shows.
 * The view model and the edit history are first read into a plain set of inputs, and the toolbar
 * state is then computed from those values alone, so equal inputs give equal results. The
 * generations menu has its own helpers for item titles and the checkmark, with 0 standing for all
 * generations.
 */
#include "app/ToolbarModel.hpp"

#include "app/DocumentEditActions.hpp"
#include "state/QuillometViewModel.hpp"

namespace ToolbarModel {

namespace {

QString decimal(int value)
{
    // Locale-independent digits.
    return QString::number(value);
}

Item item(bool enabled, QString help, const char* symbol)
{
    return {enabled, std::move(help), QString::fromLatin1(symbol)};
}

}  // namespace

State compute(const Inputs& in)
{
    State s;
    // The index counts from 0 and is -1 without history, so going back needs at least 1: at index
    // 0 there is no earlier entry.
    s.back = item(in.historyIndex >= 1, QStringLiteral("Previous tree focus in history (Back)"), "chevron.backward");
    s.forward = item(in.canGoForward, QStringLiteral("Next tree focus in history (Forward)"), "chevron.forward");
    s.center = item(in.hasDatabase, QStringLiteral("Center tree in window (re-centers tree if lost off-screen)"),
                    "viewfinder");

    QString editHelp = QStringLiteral("Edit the selected person: children, person, parents... (Ctrl Shift E)");
    // The reason replaces the help text but does not disable the button by itself; that follows
    // from the two conditions below. With editing allowed and nobody selected, the button is off
    // and keeps the normal help.
    if (in.editingUnavailableReason)
        editHelp = *in.editingUnavailableReason;
    s.edit = item(in.canEditPeople && in.hasSelection, editHelp, "square.and.pencil");

    // The index is the number of operations applied now and the count includes undone ones. With 3
    // of 5 applied both Undo and Redo are on, with 5 of 5 only Undo, and with 0 of 5 only Redo.
    s.undo = item(in.operationIndex >= 1,
                  in.undoTitle ? QStringLiteral("Undo: ") + *in.undoTitle + QStringLiteral(" (Ctrl Z)")
                               : QStringLiteral("Nothing to undo"),
                  "arrow.uturn.backward");
    s.redo = item(in.operationIndex < in.operationCount,
                  in.redoTitle ? QStringLiteral("Redo: ") + *in.redoTitle + QStringLiteral(" (Ctrl Shift Z)")
                               : QStringLiteral("Nothing to redo"),
                  "arrow.uturn.forward");
    // Save follows the same count as Undo, so undoing back to 0 turns off both the button and its
    // dot.
    s.save = item(in.operationIndex >= 1,
                  in.operationIndex >= 1
                      ? QStringLiteral("Save ") + decimal(in.operationIndex) +
                            QStringLiteral(" edited person(s) into the .gramps file, backup first (Ctrl S)")
                      : QStringLiteral("No unsaved person edits"),
                  "square.and.arrow.down");
    s.saveShowsDot = in.operationIndex > 0;
    // The filled symbol shows that the minimap is visible now; the button stays enabled either
    // way.
    s.minimap = item(true, QStringLiteral("Show or hide the tree minimap (Ctrl Shift M)"),
                     in.isMinimapVisible ? "map.fill" : "map");
    s.open = item(true, QStringLiteral("Open Genealogy File (GEDCOM, Gramps, XML)... (Ctrl O)"), "folder");
    // Website, print and PDF need a focus person, whereas centring above needs just a loaded tree.
    s.website = item(in.hasFocusPerson, QStringLiteral("Export as Interactive Website (HTML)... (Ctrl E)"), "globe");
    s.print = item(in.hasFocusPerson, QStringLiteral("Print Family Tree... (Ctrl P)"), "printer");
    s.pdf = item(in.hasFocusPerson, QStringLiteral("Export as PDF... (Ctrl Shift P)"), "arrow.down.doc");
    s.inspector = item(true, QStringLiteral("Toggle Details & Analytics Inspector (Right Panel)"), "sidebar.trailing");
    s.settings = item(true, QStringLiteral("Open Quillomet Settings & Preferences... (Ctrl ,)"), "gearshape");

    // Both branches set the same four fields, so label, symbol, colour and the offer to clear
    // agree with each other. A new field that depends on the filter belongs in both.
    if (in.missingDataFilter == MissingDataFilter::none) {
        s.missingDataLabel = QStringLiteral("Mark Missing...");
        s.missingDataSymbol = QStringLiteral("eye");
        s.missingDataIsRed = false;
        s.offersClearHighlighting = false;
    } else {
        s.missingDataLabel = QStringLiteral("Without: ") + QString::fromUtf8(label(in.missingDataFilter));
        s.missingDataSymbol = QStringLiteral("exclamationmark.triangle.fill");
        s.missingDataIsRed = true;
        s.offersClearHighlighting = true;
    }
    s.missingDataHelp = QStringLiteral("Mark persons without Birth, Death, Places, or Parents in red on the tree");

    // The "all" flag wins over the number: a depth of 4 gives "4 Gen." when the flag is off and
    // "All Gen." when it is on.
    s.generationsLabel =
        in.isAllGenerations ? QStringLiteral("All Gen.") : decimal(in.maxGenerations) + QStringLiteral(" Gen.");
    s.generationsHelp = QStringLiteral("Displayed generations depth on canvas (1\u201312 or All)");
    return s;
}

Inputs inputsFrom(const QuillometViewModel& model, const DocumentEditActions& edits)
{
    Inputs in;
    in.historyIndex = model.historyIndex();
    in.canGoForward = model.canGoForward();
    // Just the presence of a tree is kept, so the inputs stay small and cheap to compare.
    in.hasDatabase = static_cast<bool>(model.database());
    in.hasFocusPerson = model.focusPerson().has_value();
    in.canEditPeople = model.canEditPeople();
    in.editingUnavailableReason = model.editingUnavailableReason();
    in.hasSelection = model.selectedPerson().has_value();
    // Both numbers come from the same edit history for the same model, which comparing them for
    // Redo relies on.
    in.operationIndex = edits.appliedCount(model);
    in.operationCount = edits.totalCount(model);
    in.undoTitle = edits.undoTitle(model);
    in.redoTitle = edits.redoTitle(model);
    in.isMinimapVisible = model.isMinimapVisible();
    in.missingDataFilter = model.missingDataFilter();
    in.maxGenerations = model.maxGenerations();
    in.isAllGenerations = model.isAllGenerations();
    return in;
}

QString generationChoiceLabel(int count)
{
    // Only 1 takes the singular.
    return decimal(count) + (count == 1 ? QStringLiteral(" Generation") : QStringLiteral(" Generations"));
}

std::optional<int> checkedGenerationChoice(int maxGenerations, bool isAllGenerations)
{
    // Tested first, so a number left in maxGenerations has no say while all generations are shown.
    if (isAllGenerations)
        return 0;
    // Both ends count: 1 and 12 are checked, while 0 and 13 leave the menu without a checkmark.
    if (maxGenerations >= 1 && maxGenerations <= maximumGenerationChoice)
        return maxGenerations;
    return std::nullopt;
}

}  // namespace ToolbarModel
