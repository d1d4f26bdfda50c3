#include "state/QuillometViewModel.hpp"

#include <algorithm>
#include <cstddef>

#include <QThreadPool>

#include "editing/GrampsDateLiteral.hpp"
#include "editing/TreeEditRules.hpp"
#include "model/shared/Text.hpp"

namespace {

// The edit log's background work: copying a rebuilt tree into the builder for the next edit,
// and releasing the trees that edits replace. Kept apart from the loads so neither waits
// behind the other.
QThreadPool& editPool()
{
    static QThreadPool* const pool = [] {
        auto* p = new QThreadPool;
        p->setMaxThreadCount(2);
        p->setExpiryTimeout(30000);
        return p;
    }();
    return *pool;
}

}  // namespace

void QuillometViewModel::runEditWork(std::function<void()> work)
{
    editPool().start(std::move(work));
}

bool QuillometViewModel::waitForBackgroundEditWork(int msecs)
{
    return editPool().waitForDone(msecs);
}

// --- Edit log -----------------------------------------------------------------------------

void QuillometViewModel::resetEditLog(DatabasePtr base, std::optional<GrampsIdentityAllocator> allocator)
{
    allocator_ = std::move(allocator);
    log_.reset(std::move(base));
    announceEditLog();
}

const GrampsIdentityAllocator& QuillometViewModel::allocator() const
{
    if (!allocator_)
        allocator_.emplace(log_.base() ? *log_.base() : *GrampsDatabase::empty());
    return *allocator_;
}

void QuillometViewModel::announceEditLog()
{
    emit operationsChanged();
    emit operationIndexChanged();
}

QuillometViewModel::OperationLog QuillometViewModel::appliedOperations() const
{
    return log_.appliedOperations();
}

QuillometViewModel::OptionalText QuillometViewModel::undoTitle() const
{
    const std::optional<std::string> title = log_.undoTitle();
    return title ? OptionalText(QString::fromStdString(*title)) : std::nullopt;
}

QuillometViewModel::OptionalText QuillometViewModel::redoTitle() const
{
    const std::optional<std::string> title = log_.redoTitle();
    return title ? OptionalText(QString::fromStdString(*title)) : std::nullopt;
}

bool QuillometViewModel::hasPendingChanges(std::string_view handle) const
{
    return log_.hasPendingChanges(handle);
}

bool QuillometViewModel::perform(TreeOperation operation)
{
    if (isLoading_)
        return false;
    log_.append(std::move(operation));
    announceEditLog();
    rebuild();
    return true;
}

void QuillometViewModel::undo()
{
    if (isLoading_ || !log_.undo())
        return;
    emit operationIndexChanged();
    rebuild();
}

void QuillometViewModel::redo()
{
    if (isLoading_ || !log_.redo())
        return;
    emit operationIndexChanged();
    rebuild();
}

void QuillometViewModel::discardPendingEdits()
{
    if (!log_.discard())
        return;
    announceEditLog();
    rebuild();
}

void QuillometViewModel::rebuild()
{
    DatabasePtr rebuilt = log_.replay();
    if (!rebuilt)
        return;
    DatabasePtr replaced = database_;
    install(rebuilt);

    // Freeing the tree it replaced runs on a worker: when that tree is not one of the log's
    // versions (a newly loaded tree replaced another), this is usually its last user, and a
    // big tree takes a while to free.
    if (replaced)
        runEditWork([replaced = std::move(replaced)]() mutable { replaced.reset(); });
}

// --- Who may edit -------------------------------------------------------------------------

bool QuillometViewModel::canEditPeople() const
{
    return !editingUnavailableReason();
}

QuillometViewModel::OptionalText QuillometViewModel::editingUnavailableReason() const
{
    // Checked first, as canEditPeople does: a reason is given exactly when editing is refused,
    // so the message set by a refused edit is never empty.
    if (isLoading_)
        return QStringLiteral("The file is still loading. Try again when it has finished.");
    if (!database_)
        return QStringLiteral("Open a family tree first.");
    if (!currentFilePath_)
        return QStringLiteral("This tree was not opened from a file, so there is nothing to write back to.");
    if (database_->fileFormat.find("Gramps XML") == std::string::npos)
        return QStringLiteral(
            "Only Gramps XML files (.gramps) can be edited. GEDCOM files are read-only in Quillomet.");
    if (readFromArchive_)
        return QStringLiteral("A tree opened from an archive can't be edited in place. Extract the archive and open "
                              "the .gramps file inside it to edit the tree.");
    return writeAccessReason();
}

QuillometViewModel::OptionalText QuillometViewModel::writeAccessReason() const
{
    if (!writeRefusal_)
        return std::nullopt;
    return QStringLiteral("This file cannot be edited because ") +
           QString::fromStdString(FileWriteAccess::reason(*writeRefusal_)) + QLatin1Char('.');
}

// --- Editing operations -------------------------------------------------------------------

std::optional<std::string> QuillometViewModel::createPerson(const std::string& firstName, const std::string& surname,
                                                            Gender gender)
{
    if (!canEditPeople()) {
        setErrorMessage(editingUnavailableReason());
        return std::nullopt;
    }
    GrampsNewRecord record = identities().newRecord("I");
    std::string handle = record.handle;
    perform(TreeOps::CreatePerson{std::move(record), firstName, surname, gender});
    return handle;
}

namespace {

// False, with the refusal as the window's error, when the rules refuse a link.
bool allowed(const TreeEditOutcome& outcome, QuillometViewModel& model)
{
    if (const TreeEditRefusal* refusal = outcome.refusal()) {
        model.setErrorMessage(QString::fromStdString(refusal->errorDescription()));
        return false;
    }
    return true;
}

// The family an allowed link goes into: the existing one the rules chose, else a new family
// whose identities are allocated now.
struct LinkFamily {
    std::optional<std::string> existing;
    std::optional<GrampsNewRecord> toCreate;
};

LinkFamily linkFamily(const TreeEditOutcome& outcome, GrampsIdentityAllocator& allocator)
{
    if (const GrampsFamily* family = outcome.family())
        return {family->handle, std::nullopt};
    return {std::nullopt, allocator.newRecord("F")};
}

}  // namespace

void QuillometViewModel::setParent(const GrampsPerson& parent, ParentRole role, const GrampsPerson& child)
{
    if (!database_)
        return;
    const TreeEditOutcome outcome = TreeEditRules::validateSetParent(child.handle, parent.handle, role, *database_);
    if (!allowed(outcome, *this))
        return;
    // With an existing family, the replay and the writer find the child's family themselves.
    perform(TreeOps::SetParent{child.handle, parent.handle, role, linkFamily(outcome, identities()).toCreate});
}

void QuillometViewModel::addSpouse(const GrampsPerson& spouse, const GrampsPerson& person)
{
    if (!database_)
        return;
    const TreeEditOutcome outcome = TreeEditRules::validateAddSpouse(person.handle, spouse.handle, *database_);
    if (!allowed(outcome, *this))
        return;
    // The family the rules chose travels with the operation, so the spouse lands in exactly
    // that family's free slot when the operation is replayed and written.
    LinkFamily family = linkFamily(outcome, identities());
    perform(TreeOps::AddSpouse{person.handle, spouse.handle, std::move(family.toCreate), std::move(family.existing)});
}

void QuillometViewModel::addChild(const GrampsPerson& child, const GrampsPerson& parent)
{
    if (!database_)
        return;
    const TreeEditOutcome outcome = TreeEditRules::validateAddChild(parent.handle, child.handle, *database_);
    if (!allowed(outcome, *this))
        return;
    LinkFamily family = linkFamily(outcome, identities());
    perform(TreeOps::AddChild{parent.handle, child.handle, std::move(family.existing), std::move(family.toCreate)});
}

void QuillometViewModel::removeParent(const GrampsPerson& parent, const GrampsPerson& child)
{
    perform(TreeOps::RemoveParent{child.handle, parent.handle});
}

void QuillometViewModel::removeSpouse(const GrampsPerson& spouse, const GrampsFamily& family)
{
    perform(TreeOps::RemoveSpouse{family.handle, spouse.handle});
}

void QuillometViewModel::removeChild(const GrampsPerson& child, const GrampsFamily& family)
{
    perform(TreeOps::RemoveChild{family.handle, child.handle});
}

void QuillometViewModel::deletePerson(const GrampsPerson& person)
{
    if (!database_)
        return;
    const GrampsPerson* record = database_->person(person.handle);
    if (!record)
        return;
    const std::string handle = record->handle;
    // Nothing was deleted while a file loads, so focus, editor and history stay as they are.
    if (!perform(TreeOps::DeletePerson{handle, record->fullName()}))
        return;

    // install kept the old copies of the deleted person: the handle is gone from the tree.
    const auto isDeleted = [&](const GrampsPerson& p) { return Text::equal(p.handle, handle); };
    const bool focusDeleted = focusPerson_ && isDeleted(*focusPerson_);
    const bool editingDeleted = editingPerson_ && isDeleted(*editingPerson_);
    if (focusDeleted || editingDeleted) {
        OptionalPerson fallback;
        if (database_ && !database_->allPeople.empty())
            fallback = *database_->allPeople.front();
        if (editingDeleted)
            setEditingPerson(fallback);
        if (focusDeleted && fallback) {
            setFocusPersonValue(*fallback);
            setSelectedPerson(*fallback);
            recalculateLayout(true);
        }
    }

    // The entry that was current stays current: entries removed before it move it forward.
    PersonHistory history;
    history.reserve(history_.size());
    int index = historyIndex_;
    for (std::size_t i = 0; i < history_.size(); ++i) {
        if (!isDeleted(history_[i]))
            history.push_back(history_[i]);
        else if (static_cast<int>(i) < historyIndex_)
            --index;
    }
    index = std::min(index, static_cast<int>(history.size()) - 1);
    setHistory(std::move(history));
    setHistoryIndex(index);
}

std::optional<DeletionImpact> QuillometViewModel::deletionImpact(const GrampsPerson& person) const
{
    if (!database_)
        return std::nullopt;
    const GrampsPerson* record = database_->person(person.handle);
    if (!record)
        return std::nullopt;
    return DeletionImpact::compute(*record, *database_);
}

PersonDraft QuillometViewModel::draft(const GrampsPerson& person) const
{
    if (database_) {
        if (const GrampsPerson* record = database_->person(person.handle))
            return PersonDraft::fromPerson(*record, *database_);
    }
    return PersonDraft();
}

bool QuillometViewModel::hasEvent(const GrampsPerson& person, bool (*isKind)(std::string_view type)) const
{
    return database_ && DraftLookup::personEventToEdit(isKind, person, database_->eventsByHandle) != nullptr;
}

void QuillometViewModel::applyDraft(const PersonDraft& changed, const GrampsPerson& person)
{
    PersonEdit edit = changed.edit(draft(person), person.handle);
    if (edit.isEmpty())
        return;
    if (refuseImpossibleDate({&edit.birthDateText, &edit.deathDateText}))
        return;
    // New records only where the replay and the writer find nothing to change: the same
    // event words and the same "first note that resolves" as theirs, so an edit of a person
    // whose birth is typed "Geburt" changes that event instead of adding a second one.
    const GrampsPerson* current = database_ ? database_->person(person.handle) : nullptr;
    if ((edit.birthDateText || edit.birthPlace) && !(current && hasEvent(*current, EventType::isBirth)))
        edit.birthEventToCreate = identities().newRecord("E");
    if ((edit.deathDateText || edit.deathPlace) && !(current && hasEvent(*current, EventType::isDeath)))
        edit.deathEventToCreate = identities().newRecord("E");
    if (edit.noteText && !(current && DraftLookup::firstNote(*current, database_->notesByHandle)))
        edit.noteToCreate = identities().newRecord("N");
    perform(std::move(edit));
}

bool QuillometViewModel::refuseImpossibleDate(std::initializer_list<const std::optional<std::string>*> typedDates)
{
    for (const std::optional<std::string>* typed : typedDates) {
        if (!*typed)
            continue;
        if (std::optional<std::string> refusal = GrampsDateLiteral::refusal(**typed)) {
            setErrorMessage(QString::fromStdString(*refusal));
            return true;
        }
    }
    return false;
}

FamilyDraft QuillometViewModel::marriageDraft(const GrampsFamily& family) const
{
    return database_ ? FamilyDraft::fromFamily(family, *database_) : FamilyDraft();
}

void QuillometViewModel::applyMarriageDraft(const FamilyDraft& changed, const GrampsFamily& family)
{
    FamilyEdit edit = changed.edit(marriageDraft(family), family.handle);
    if (edit.isEmpty())
        return;
    if (refuseImpossibleDate({&edit.marriageDateText}))
        return;
    bool hasMarriage = false;
    if (database_) {
        for (const RecordText& eventHandle : family.eventHandles) {
            const GrampsEvent* event = database_->event(eventHandle);
            if (event && EventType::isMarriage(event->type)) {
                hasMarriage = true;
                break;
            }
        }
    }
    if (!hasMarriage)
        edit.eventToCreate = identities().newRecord("E");
    perform(std::move(edit));
}

std::optional<GrampsFamily> QuillometViewModel::childFamily(const GrampsPerson& person) const
{
    if (!database_)
        return std::nullopt;
    for (const RecordText& handle : person.childOfFamilyHandles) {
        if (const GrampsFamily* family = database_->family(handle))
            return *family;
    }
    return std::nullopt;
}
