#pragma once
// The person editor's working state apart from its widgets: the person's fields and each
// marriage as typed and as loaded, the relationship slot a sheet is open for, the person
// waiting for deletion, and the person the user asked to switch to. It applies the typing
// through the document's view model, links and creates relatives, and settles unapplied
// typing before the editor is left. Its questions go through the shell's ModalPrompter.
//
// The person being edited is always the view model's editingPerson; the tree its database.
// Main thread only.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <QPointer>

#include "editing/PersonDraft.hpp"
#include "editor/RelationshipSlot.hpp"
#include "model/Records.hpp"

class QWidget;
class QuillometViewModel;

class PersonEditorState {
public:
    // Marriage drafts keyed by family handle, in the order of the person's spouses; a family
    // typed into that was not loaded comes last.
    using MarriageDrafts = std::vector<std::pair<std::string, FamilyDraft>>;
    enum class MarriageField { date, place };

    // The texts of the questions the editor asks.
    static constexpr const char* settleMessage = "Apply changes in the person editor?";
    static constexpr const char* settleInformative = "These fields have not yet been applied to the family tree.";
    static constexpr const char* navigateTitle = "Apply your changes first?";
    static constexpr const char* navigateMessage =
        "You edited fields without applying them. Moving to another person would lose the edits.";

    explicit PersonEditorState(QuillometViewModel& viewModel);

    QuillometViewModel& viewModel() const { return *viewModel_; }
    // Questions are shown over this widget.
    void setDialogParent(QWidget* parent) { dialogParent_ = parent; }

    const PersonDraft& draft() const { return draft_; }
    PersonDraft& draft() { return draft_; }
    const PersonDraft& openedDraft() const { return openedDraft_; }
    const std::string& openedHandle() const { return openedHandle_; }
    const MarriageDrafts& marriages() const { return marriages_; }

    // A marriage's text as typed; empty for a family without a draft.
    std::string marriageText(const std::string& familyHandle, MarriageField field) const;
    // Stores the text, making a draft for a family that has none (which counts as typing).
    void setMarriageText(const std::string& familyHandle, MarriageField field, std::string text);

    // Whether the fields or the marriages differ from what was loaded (exact texts).
    bool hasUnappliedChanges() const;

    // Reloads the drafts from the tree; with no editing person, or one the tree lacks, nothing
    // changes.
    void loadDraft();
    // Reloads when the editing person is another person than the drafts hold.
    void loadDraftIfNeeded();
    // The drafts back to what was loaded.
    void resetFields();
    // Queues the person's changed fields, then every changed marriage in the order of the
    // person's spouses, each as its own operation; then reloads.
    void applyEverything();

    // Links `person` into the slot of the editing person; the view model refuses a link the
    // edit rules refuse, with its message as the document's error.
    void link(const GrampsPerson& person, RelationshipSlot slot);
    // Creates a person with the names as given and links them into the slot; then asks to
    // open them in the editor. Nothing is linked when the person cannot be created.
    void createRelative(RelationshipSlot slot, const std::string& firstName, const std::string& surname, Gender gender);

    // Switches to `target`: at once without unapplied typing, else after asking "Apply and
    // Continue", "Discard Changes" or "Stay Here". Nothing for the person already edited.
    void requestNavigation(const GrampsPerson& target);
    // Performs the switch to the navigation target; nothing without one.
    void completeNavigation();
    const std::optional<GrampsPerson>& navigationTarget() const { return navigationTarget_; }
    bool showsUnappliedPrompt() const { return showsUnappliedPrompt_; }

    // Settles unapplied typing: true at once without any; otherwise asks "Apply", "Cancel",
    // "Discard" and answers false only for "Cancel".
    bool resolveDraft();

    // The editing person as a deletion candidate: asks to confirm with the deletion's impact
    // and deletes on "Delete".
    void confirmDeletion();
    const std::optional<GrampsPerson>& deletionCandidate() const { return deletionCandidate_; }

    // The slot a sheet is open for; set by the "Link..." and "New..." buttons, cleared when the
    // sheet ends.
    std::optional<RelationshipSlot> pickerSlot;
    std::optional<RelationshipSlot> newPersonSlot;

private:
    FamilyDraft* marriageDraft(const std::string& familyHandle);
    const FamilyDraft* openedMarriage(const std::string& familyHandle) const;

    QPointer<QuillometViewModel> viewModel_;
    QPointer<QWidget> dialogParent_;
    PersonDraft draft_;
    PersonDraft openedDraft_;
    std::string openedHandle_;
    MarriageDrafts marriages_;
    MarriageDrafts openedMarriages_;
    std::optional<GrampsPerson> deletionCandidate_;
    std::optional<GrampsPerson> navigationTarget_;
    bool showsUnappliedPrompt_ = false;
};
