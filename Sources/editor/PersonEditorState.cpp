/*
 * Keeps the editor's typing twice, as typed and as loaded, and compares the two to tell whether
 * anything waits to be applied. Loading fills both copies from the tree, typing alters one of
 * them, and applying sends the differences to the view model and then loads again. Leaving for
 * another person or closing passes through the same comparison and asks a question when the copies
 * differ. Records are copied before an edit or a question, because either may change the tree or
 * the view model's person in the meantime.
 */
#include "editor/PersonEditorState.hpp"

#include <algorithm>

#include <QWidget>

#include "app/ModalPrompter.hpp"
#include "editor/EditorTexts.hpp"
#include "state/QtText.hpp"
#include "state/QuillometViewModel.hpp"

namespace {

// Returns a reference into the draft, so that setMarriageText can assign through it; any field
// other than date means the place.
std::string& fieldOf(FamilyDraft& draft, PersonEditorState::MarriageField field)
{
    return field == PersonEditorState::MarriageField::date ? draft.marriageDateText : draft.marriagePlace;
}

bool sameTexts(const FamilyDraft& a, const FamilyDraft& b)
{
    return a.marriageDateText == b.marriageDateText && a.marriagePlace == b.marriagePlace;
}

bool sameTexts(const PersonDraft& a, const PersonDraft& b)
{
    return a.firstName == b.firstName && a.surname == b.surname && a.gender == b.gender &&
           a.birthDateText == b.birthDateText && a.birthPlace == b.birthPlace && a.deathDateText == b.deathDateText &&
           a.deathPlace == b.deathPlace && a.noteText == b.noteText;
}

}  // namespace

PersonEditorState::PersonEditorState(QuillometViewModel& viewModel) : viewModel_(&viewModel) {}

// The pointer leads into marriages_ and holds until that vector grows or is replaced, as
// setMarriageText and loadDraft do.
FamilyDraft* PersonEditorState::marriageDraft(const std::string& familyHandle)
{
    for (auto& [handle, draft] : marriages_) {
        if (handle == familyHandle)
            return &draft;
    }
    return nullptr;
}

const FamilyDraft* PersonEditorState::openedMarriage(const std::string& familyHandle) const
{
    for (const auto& [handle, draft] : openedMarriages_) {
        if (handle == familyHandle)
            return &draft;
    }
    return nullptr;
}

std::string PersonEditorState::marriageText(const std::string& familyHandle, MarriageField field) const
{
    for (const auto& [handle, draft] : marriages_) {
        if (handle == familyHandle)
            return field == MarriageField::date ? draft.marriageDateText : draft.marriagePlace;
    }
    return {};
}

void PersonEditorState::setMarriageText(const std::string& familyHandle, MarriageField field, std::string text)
{
    FamilyDraft* draft = marriageDraft(familyHandle);
    if (!draft) {
        // The new entry has no counterpart in openedMarriages_, so the sizes differ from here on.
        // With one marriage loaded and two typed, hasUnappliedChanges is true even if the new text
        // is emptied again; resetFields removes the entry.
        marriages_.emplace_back(familyHandle, FamilyDraft{});
        draft = &marriages_.back().second;
    }
    fieldOf(*draft, field) = std::move(text);
}

bool PersonEditorState::hasUnappliedChanges() const
{
    if (!sameTexts(draft_, openedDraft_) || marriages_.size() != openedMarriages_.size())
        return true;
    // With equal sizes, looking up each typed marriage among the loaded ones is enough: a handle
    // that was not loaded also counts as a change.
    for (const auto& [handle, draft] : marriages_) {
        const FamilyDraft* opened = openedMarriage(handle);
        if (!opened || !sameTexts(*opened, draft))
            return true;
    }
    return false;
}

void PersonEditorState::loadDraft()
{
    QuillometViewModel* model = viewModel_.data();
    if (!model || !model->editingPerson() || !model->database())
        return;
    const GrampsDatabase& database = *model->database();
    // The drafts come from the tree's record, not from the view model's copy of the person, which
    // may be older.
    const GrampsPerson* person = database.person(model->editingPerson()->handle);
    if (!person)
        return;
    draft_ = model->draft(*person);
    openedDraft_ = draft_;
    openedHandle_ = person->handle;
    // Collected aside and then given to both lists, so that typed and loaded texts start out
    // equal.
    MarriageDrafts loaded;
    for (const GrampsDatabase::Spouse& entry : database.spouses(*person))
        loaded.emplace_back(entry.family->handle, model->marriageDraft(*entry.family));
    marriages_ = loaded;
    openedMarriages_ = std::move(loaded);
}

void PersonEditorState::loadDraftIfNeeded()
{
    QuillometViewModel* model = viewModel_.data();
    if (model && model->editingPerson() && model->editingPerson()->handle != openedHandle_)
        loadDraft();
}

void PersonEditorState::resetFields()
{
    draft_ = openedDraft_;
    marriages_ = openedMarriages_;
}

void PersonEditorState::applyEverything()
{
    QuillometViewModel* model = viewModel_.data();
    if (!model || !model->editingPerson())
        return;
    // A copy, because applying may change the view model's person while the handle is still needed
    // below.
    const GrampsPerson edited = *model->editingPerson();
    model->applyDraft(draft_, edited);
    // The database is asked for after applyDraft, so the spouses are read from the tree the view
    // model holds by then.
    if (const DatabasePtr database = model->database()) {
        // In the order of the person's spouses as the tree has them now, so that undo steps
        // through them the same way every time; typing for other families after them.
        std::vector<std::string> order;
        if (const GrampsPerson* person = database->person(edited.handle)) {
            for (const GrampsDatabase::Spouse& entry : database->spouses(*person))
                order.push_back(entry.family->handle);
        }
        // With spouse families F1 and F2 and typing for F1 and F9, the order becomes F1, F2, F9.
        for (const auto& entry : marriages_) {
            if (std::find(order.begin(), order.end(), entry.first) == order.end())
                order.push_back(entry.first);
        }
        for (const std::string& handle : order) {
            // A spouse family without a draft is skipped, and so is one whose texts equal the
            // loaded ones; neither adds an operation.
            const FamilyDraft* draft = marriageDraft(handle);
            const FamilyDraft* opened = openedMarriage(handle);
            if (!draft || (opened && sameTexts(*opened, *draft)))
                continue;
            // The typing of a marriage whose family has gone is dropped.
            if (const GrampsFamily* family = database->family(handle))
                model->applyMarriageDraft(*draft, *family);
        }
    }
    // Both copies now come from the tree again, so the typing no longer counts as unapplied.
    loadDraft();
}

void PersonEditorState::link(const GrampsPerson& person, RelationshipSlot slot)
{
    QuillometViewModel* model = viewModel_.data();
    if (!model || !model->editingPerson())
        return;
    const GrampsPerson edited = *model->editingPerson();
    // Slots that stand for a parent role are handled first; of the others, whatever is not the
    // spouse slot is taken as a child.
    if (const std::optional<ParentRole> role = parentRole(slot))
        model->setParent(person, *role, edited);
    else if (slot == RelationshipSlot::spouse)
        model->addSpouse(person, edited);
    else
        model->addChild(person, edited);
}

void PersonEditorState::createRelative(RelationshipSlot slot, const std::string& firstName, const std::string& surname,
                                       Gender gender)
{
    QuillometViewModel* model = viewModel_.data();
    if (!model)
        return;
    const std::optional<std::string> handle = model->createPerson(firstName, surname, gender);
    if (!handle || !model->database())
        return;
    const GrampsPerson* created = model->database()->person(*handle);
    if (!created)
        return;
    // Linking edits the tree, after which the pointer from the lookup may no longer hold; the copy
    // serves both calls below.
    const GrampsPerson person = *created;
    link(person, slot);
    // As the sheet promises, the new person opens in the editor.
    requestNavigation(person);
}

void PersonEditorState::requestNavigation(const GrampsPerson& target)
{
    QuillometViewModel* model = viewModel_.data();
    if (!model || (model->editingPerson() && model->editingPerson()->handle == target.handle))
        return;
    // Set before the question, because completeNavigation takes its target from here and not from
    // an argument.
    navigationTarget_ = target;
    if (!hasUnappliedChanges()) {
        completeNavigation();
        return;
    }
    showsUnappliedPrompt_ = true;
    const ModalAlert alert{
        qtext(navigateTitle),
        qtext(navigateTitle),
        qtext(navigateMessage),
        {QStringLiteral("Apply and Continue"), QStringLiteral("Discard Changes"), QStringLiteral("Stay Here")}};
    // The answer is the position in the button list: 0 applies and goes on, 1 goes on, and
    // anything else stays and drops the target.
    const int answer = ModalPrompter::current().ask(dialogParent_.data(), alert);
    showsUnappliedPrompt_ = false;
    if (answer == 0) {
        applyEverything();
        completeNavigation();
    } else if (answer == 1) {
        // Discarding needs no reset of its own, since the load at the end of completeNavigation
        // replaces the drafts with the target's.
        completeNavigation();
    } else {
        navigationTarget_.reset();
    }
}

void PersonEditorState::completeNavigation()
{
    QuillometViewModel* model = viewModel_.data();
    if (!navigationTarget_ || !model)
        return;
    // Taken out and cleared before the person is switched, so that slots run by the switch find no
    // target still waiting.
    GrampsPerson target = std::move(*navigationTarget_);
    navigationTarget_.reset();
    if (model->database()) {
        // The target was copied before the question, and applying may have changed its record
        // since; the tree's present one is preferred.
        if (const GrampsPerson* current = model->database()->person(target.handle))
            target = *current;
    }
    model->setEditingPerson(target);
    loadDraft();
}

bool PersonEditorState::resolveDraft()
{
    if (!hasUnappliedChanges())
        return true;
    const ModalAlert alert{QStringLiteral("Quillomet"),
                           qtext(settleMessage),
                           qtext(settleInformative),
                           {QStringLiteral("Apply"), QStringLiteral("Cancel"), QStringLiteral("Discard")}};
    const int answer = ModalPrompter::current().ask(dialogParent_.data(), alert);
    if (answer == 0) {
        applyEverything();
        return true;
    }
    // Discard is at position 2 here, unlike in the navigation question, where it is at 1; any
    // other answer keeps the editor open.
    return answer == 2;
}

void PersonEditorState::confirmDeletion()
{
    QuillometViewModel* model = viewModel_.data();
    if (!model || !model->editingPerson())
        return;
    // Kept as a member while the question is shown, so that deletionCandidate() can report who it
    // is about.
    deletionCandidate_ = model->editingPerson();
    const ModalAlert alert{
        QStringLiteral("Quillomet"),
        QString::fromStdString(EditorTexts::deletionTitle(&*deletionCandidate_)),
        QString::fromStdString(EditorTexts::deletionMessage(model->deletionImpact(*deletionCandidate_))),
        {QStringLiteral("Delete"), QStringLiteral("Cancel")}};
    const int answer = ModalPrompter::current().ask(dialogParent_.data(), alert);
    // The candidate is cleared before the deletion runs, whatever the answer.
    const GrampsPerson candidate = std::move(*deletionCandidate_);
    deletionCandidate_.reset();
    if (answer == 0)
        model->deletePerson(candidate);
}
