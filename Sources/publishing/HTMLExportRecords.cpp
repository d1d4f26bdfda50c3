/*
 * Decides which people a page publishes, writes their records as JSON and picks the people the
 * first chart needs. choosePublication comes first, and its sets, keyed by the address of a
 * database record, steer everything after it: excluded people are skipped, protected ones are
 * written with their details blanked, and people with private events are written from a cleaned
 * copy. personRecords shares one RecordWriter between threads, each filling its own piece, and
 * adds the array brackets once they are done. rootHandle and firstViewPeople use the same
 * exclusions, so the chart starts from and walks through published people.
 */
#include "publishing/HTMLExportRecords.hpp"

#include <algorithm>
#include <optional>
#include <unordered_set>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/shared/Parallel.hpp"
#include "publishing/HTMLExportBlocks.hpp"

namespace HTMLExportManager {
namespace {

// Members keep the order in which they are written, which makes the page easier to read.
using Json = nlohmann::ordered_json;

constexpr const char* livingName = "Living person";
constexpr const char* withheld = "details withheld";

// A handle that finds no event does not count as private.
bool hasPrivateEvent(const GrampsDatabase& database, const GrampsPerson& person)
{
    return std::any_of(person.eventHandles.begin(), person.eventHandles.end(), [&](const std::string& handle) {
        const GrampsEvent* event = database.event(handle);
        return event && event->isPrivate;
    });
}

// One pass over the events lets choosePublication skip the check of every person when the tree has
// no private event.
bool anyPrivateEvent(const GrampsDatabase& database)
{
    return std::any_of(database.eventsByHandle.begin(), database.eventsByHandle.end(),
                       [](const auto& entry) { return entry.second.isPrivate; });
}

// An object filled member by member. The writer names every member once, so members are
// appended in place, without the search for an existing name that operator[] makes.
class Members {
public:
    explicit Members(std::size_t count) { members().reserve(count); }

    template <class Value>
    Members& add(const char* name, Value&& value)
    {
        // Parentheses matter here: with braces the JSON library can wrap the value in a
        // one-element array. emplace_back does not look for an equal name, so adding a name twice
        // would write it twice.
        members().emplace_back(name, Json(std::forward<Value>(value)));
        return *this;
    }

    // Moves the object out, so it is called once, as the last step.
    Json take() { return std::move(json_); }

private:
    Json::object_t& members() { return json_.get_ref<Json::object_t&>(); }

    Json json_ = Json::object();
};

// Holds references, so the database and the publication must outlive it. Its methods are const and
// keep no state between records, which lets several threads use one writer.
class RecordWriter {
public:
    RecordWriter(const GrampsDatabase& database, const Publication& publication, int currentYear)
        : database_(database), publication_(publication), currentYear_(currentYear)
    {}

    // `stored` must be the database's own object: protection is looked up by address, and a copy
    // would not be found in the sets. Relations, notes and events are read from `stored`, while
    // names, dates and places come from the published form.
    Json record(const GrampsPerson& stored) const
    {
        const bool isProtected = publication_.isProtected(&stored);
        const GrampsPerson& person = published(stored);
        const GrampsDatabase::Parents parents = database_.parents(stored);
        const auto shown = [&](std::string_view value) { return isProtected ? std::string() : std::string(value); };
        const auto shownDate = [&](const CompactOptional<GrampsDate>& date) {
            return isProtected || !date ? std::string() : date->displayString();
        };
        Members json(21);
        // A protected person keeps the handle and the family links, so the chart stays connected
        // through a record whose name is "Living person", whose gender is unknown and whose dates,
        // places, notes and events are empty.
        json.add("id", shown(person.id))
            .add("handle", person.handle)
            .add("firstName", isProtected ? std::string(livingName) : person.firstName.str())
            .add("surname", shown(person.surname))
            .add("fullName", isProtected ? std::string(livingName) : person.fullName())
            .add("gender", toRawValue(isProtected ? Gender::unknown : person.gender))
            .add("birthDate", shownDate(person.birthDate))
            .add("birthPlace", shown(person.birthPlace.value_or(std::string())))
            .add("deathDate", shownDate(person.deathDate))
            .add("deathPlace", shown(person.deathPlace.value_or(std::string())))
            .add("age", isProtected ? std::string() : person.ageString(currentYear_).value_or(std::string()))
            .add("lifeSpan", isProtected ? std::string(withheld) : person.lifeSpanSummary())
            .add("isPrivate", isProtected)
            .add("fatherHandle", linkedHandle(parents.father))
            .add("fatherName", publishedName(parents.father))
            .add("motherHandle", linkedHandle(parents.mother))
            .add("motherName", publishedName(parents.mother))
            .add("spouses", spouses(stored))
            .add("children", children(stored))
            .add("notes", isProtected ? Json::array() : notes(stored))
            .add("events", isProtected ? Json::array() : events(stored));
        return json.take();
    }

private:
    // The person as published: without what private events would tell.
    const GrampsPerson& published(const GrampsPerson& person) const
    {
        // Most lookups can return the stored person itself; a cleaned copy is returned by
        // reference and lives as long as the publication.
        const auto found = publication_.withoutPrivateEvents.find(&person);
        return found == publication_.withoutPrivateEvents.end() ? person : found->second;
    }

    // An excluded relative gives an empty handle, so no record links to one that is not in the
    // array. A relative who is protected but not excluded stays linked.
    std::string linkedHandle(const GrampsPerson* relative) const
    {
        if (!relative || publication_.isExcluded(relative))
            return {};
        return relative->handle;
    }

    std::string publishedName(const GrampsPerson* relative) const
    {
        // Exclusion is tested before protection because excluded people are in both sets; the
        // other order would announce a left-out parent as "Living person".
        if (!relative || publication_.isExcluded(relative))
            return {};
        if (publication_.isProtected(relative))
            return livingName;
        return relative->fullName();
    }

    Json spouses(const GrampsPerson& person) const
    {
        Json entries = Json::array();
        for (const GrampsDatabase::Spouse& spouse : database_.spouses(person)) {
            if (publication_.isExcluded(spouse.spouse))
                continue;
            entries.push_back(Members(3)
                                  .add("handle", spouse.spouse->handle)
                                  .add("name", publishedName(spouse.spouse))
                                  .add("relation", spouse.family->relationship.value_or("Spouse"))
                                  .take());
        }
        return entries;
    }

    Json children(const GrampsPerson& person) const
    {
        Json entries = Json::array();
        for (const GrampsPerson* child : database_.children(person)) {
            if (publication_.isExcluded(child))
                continue;
            // The child's life span comes from the published form as well, otherwise a private
            // birth or death hidden in the child's own record would show in the parent's.
            entries.push_back(Members(3)
                                  .add("handle", child->handle)
                                  .add("name", publishedName(child))
                                  .add("lifeSpan", publication_.isProtected(child)
                                                       ? std::string(withheld)
                                                       : published(*child).lifeSpanSummary())
                                  .take());
        }
        return entries;
    }

    Json notes(const GrampsPerson& person) const
    {
        Json texts = Json::array();
        for (const RecordText& handle : person.noteHandles) {
            const GrampsNote* note = database_.note(handle);
            if (note && !note->text.empty() && !note->isPrivate)
                texts.push_back(note->text);
        }
        return texts;
    }

    Json events(const GrampsPerson& person) const
    {
        Json entries = Json::array();
        for (const RecordText& handle : person.eventHandles) {
            const GrampsEvent* event = database_.event(handle);
            if (!event || event->isPrivate)
                continue;
            // "type" and "date" are written for every event, the date as empty text when unknown.
            // "place" and "description" are left out when there is nothing to show, so a reader
            // must allow for their absence.
            Members entry(4);
            entry.add("type", event->type).add("date", event->date ? event->date->displayString() : std::string());
            if (event->placeHandle)
                if (const GrampsPlace* place = database_.place(*event->placeHandle))
                    entry.add("place", place->name);
            if (event->description && !event->description->empty())
                entry.add("description", *event->description);
            entries.push_back(entry.take());
        }
        return entries;
    }

    const GrampsDatabase& database_;
    const Publication& publication_;
    int currentYear_;
};

}  // namespace

// The steps build on each other: exclusion copies the protected set, and cleaned copies are made
// only for people outside it, since a protected record shows none of the facts a private event
// could reveal. Private events are removed in every mode, even when everyone is included.
Publication choosePublication(const GrampsDatabase& database, PrivacyMode mode, int currentYear)
{
    Publication publication;
    if (mode != PrivacyMode::includeEveryone) {
        for (const GrampsPerson* person : database.allPeople)
            if (database.isPossiblyLiving(*person, currentYear))
                publication.protectedPeople.insert(person);
    }
    if (mode == PrivacyMode::excludeLiving)
        publication.excludedPeople = publication.protectedPeople;
    if (anyPrivateEvent(database)) {
        for (const GrampsPerson* person : database.allPeople)
            if (!publication.isProtected(person) && hasPrivateEvent(database, *person))
                publication.withoutPrivateEvents.emplace(person, database.withoutPrivateEventData(*person));
    }
    return publication;
}

std::size_t RecordArray::size() const
{
    std::size_t size = 0;
    for (const std::string& piece : pieces)
        size += piece.size();
    return size;
}

void RecordArray::appendTo(std::string& out) const
{
    for (const std::string& piece : pieces)
        out += piece;
}

std::string RecordArray::text() const
{
    std::string text;
    text.reserve(size());
    appendTo(text);
    return text;
}

RecordArray personRecords(const GrampsDatabase& database, const Publication& publication, int currentYear,
                          const std::vector<const GrampsPerson*>& people)
{
    // Each record is written on its own and made safe straight into its piece of the array, so
    // no tree of the whole array is ever held. A large array is cut into many small pieces that
    // the threads take one after another, so a thread that gets little time on a busy machine
    // holds up no more than one piece.
    constexpr std::size_t recordsPerPiece = 1024;
    constexpr std::size_t bytesPerRecord = 1200;  // room for a typical record, made safe
    const RecordWriter writer(database, publication, currentYear);
    // Rounds up, with at least one piece so that the brackets have a place: 2500 people give (2500
    // + 1023) / 1024 = 3 pieces, and none give 1.
    const std::size_t count = std::max<std::size_t>(1, (people.size() + recordsPerPiece - 1) / recordsPerPiece);
    RecordArray array;
    // All pieces exist before the threads start, so the vector never moves while they write and
    // each index touches only its own string.
    array.pieces.resize(count);
    try {
        Parallel::forEachIndex(
            count,
            [&](std::size_t index) {
                // For 2500 people, index 2 covers 2048 up to 2500, the end being cut to the list's
                // size.
                const std::size_t begin = index * recordsPerPiece;
                const std::size_t end = std::min(people.size(), begin + recordsPerPiece);
                std::string& piece = array.pieces[index];
                piece.reserve((end - begin) * bytesPerRecord);
                for (std::size_t i = begin; i < end; ++i) {
                    if (publication.isExcluded(people[i]))
                        continue;
                    // Each record brings its comma in front, so a piece needs to know nothing of
                    // its neighbours and skipped people leave no gap. The array's very first comma
                    // is replaced at the end.
                    piece += ',';
                    // Bytes that are not UTF-8 become U+FFFD instead of failing the page.
                    appendScriptSafeJSON(
                        piece, writer.record(*people[i]).dump(-1, ' ', false, Json::error_handler_t::replace));
                }
            },
            Parallel::partsFor(people.size()));
    } catch (const std::exception&) {
        // Pieces already filled are dropped as a whole, so the page never receives half an array.
        return {{"[]"}, false};
    }
    // Brackets around the records; the comma in front of the first record becomes the "[".
    const auto first =
        std::find_if(array.pieces.begin(), array.pieces.end(), [](const std::string& piece) { return !piece.empty(); });
    // Pieces can be empty when everyone in them is excluded, so the first record need not be in
    // piece 0. If all three pieces are empty, they become "[", "" and "]".
    if (first == array.pieces.end())
        array.pieces.front().assign(1, '[');
    else
        first->front() = '[';
    // Added after the search above; earlier, it would make an empty last piece look as if it held
    // a record.
    array.pieces.back() += ']';
    return array;
}

std::string rootHandle(const GrampsDatabase& database, const Publication& publication, const std::string& focusHandle)
{
    const GrampsPerson* focus = database.person(focusHandle);
    // A focus handle without a record is returned unchanged, so the result is not proof that a
    // record exists; firstViewPeople checks that itself.
    if (!focus || !publication.isExcluded(focus))
        return focusHandle;
    for (const GrampsPerson* person : database.allPeople)
        if (!publication.isExcluded(person))
            return person->handle;
    return focusHandle;
}

std::vector<const GrampsPerson*> firstViewPeople(const GrampsDatabase& database, const Publication& publication,
                                                 const std::string& rootHandle, int generations)
{
    // The chart places a person and, below its last generation, the father and the mother its
    // record links; a parent who is left out has no link. The viewer finds records by the exact
    // handle, so the root is the person whose handle is exactly the root handle.
    std::unordered_set<const GrampsPerson*> shown;
    // The lambda receives itself as `self` in order to recurse. The generation limit ends the walk
    // even if the parent links form a loop.
    const auto place = [&](const auto& self, const GrampsPerson* person, int generation) -> void {
        if (!person || publication.isExcluded(person))
            return;
        // A person already in the set is still walked again: an ancestor reached by two lines may
        // come up at a lower generation the second time, and the walk then goes further up.
        shown.insert(person);
        // The root is generation 0, so with 3 generations the walk stops at generation 2, the
        // grandparents, and with 1 it places the root alone.
        if (generation >= generations - 1)
            return;
        const GrampsDatabase::Parents parents = database.parents(*person);
        self(self, parents.father, generation + 1);
        self(self, parents.mother, generation + 1);
    };
    const GrampsPerson* root = database.person(rootHandle);
    if (root && root->handle == rootHandle)
        place(place, root, 0);

    // Collected by going through allPeople, because the order of a set of pointers can change from
    // run to run, and the same input must give the same page. The loop stops as soon as everyone
    // in the set is found.
    std::vector<const GrampsPerson*> people;
    people.reserve(shown.size());
    for (const GrampsPerson* person : database.allPeople) {
        if (people.size() == shown.size())
            break;
        if (shown.contains(person))
            people.push_back(person);
    }
    return people;
}

}  // namespace HTMLExportManager
