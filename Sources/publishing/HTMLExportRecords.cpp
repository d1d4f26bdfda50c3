#include "publishing/HTMLExportRecords.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/Parallel.hpp"

namespace HTMLExportManager {
namespace {

// Members keep the order in which they are written, which makes the page easier to read.
using Json = nlohmann::ordered_json;

constexpr const char* livingName = "Living person";
constexpr const char* withheld = "details withheld";

bool hasPrivateEvent(const GrampsDatabase& database, const GrampsPerson& person)
{
    return std::any_of(person.eventHandles.begin(), person.eventHandles.end(), [&](const std::string& handle) {
        const GrampsEvent* event = database.event(handle);
        return event && event->isPrivate;
    });
}

bool anyPrivateEvent(const GrampsDatabase& database)
{
    return std::any_of(database.eventsByHandle.begin(), database.eventsByHandle.end(),
                       [](const auto& entry) { return entry.second.isPrivate; });
}

class RecordWriter {
public:
    RecordWriter(const GrampsDatabase& database, const Publication& publication, int currentYear)
        : database_(database), publication_(publication), currentYear_(currentYear)
    {
    }

    Json record(const GrampsPerson& stored) const
    {
        const bool isProtected = publication_.isProtected(&stored);
        const GrampsPerson& person = published(stored);
        Json json = Json::object();
        json["id"] = isProtected ? std::string() : person.id;
        json["handle"] = person.handle;
        json["firstName"] = isProtected ? std::string(livingName) : person.firstName;
        json["surname"] = isProtected ? std::string() : person.surname;
        json["fullName"] = isProtected ? std::string(livingName) : person.fullName();
        json["gender"] = toRawValue(isProtected ? Gender::unknown : person.gender);
        json["birthDate"] = isProtected || !person.birthDate ? std::string() : person.birthDate->displayString();
        json["birthPlace"] = isProtected ? std::string() : person.birthPlace.value_or(std::string());
        json["deathDate"] = isProtected || !person.deathDate ? std::string() : person.deathDate->displayString();
        json["deathPlace"] = isProtected ? std::string() : person.deathPlace.value_or(std::string());
        json["age"] = isProtected ? std::string() : person.ageString(currentYear_).value_or(std::string());
        json["lifeSpan"] = isProtected ? std::string(withheld) : person.lifeSpanSummary();
        json["isPrivate"] = isProtected;

        const GrampsDatabase::Parents parents = database_.parents(stored);
        json["fatherHandle"] = linkedHandle(parents.father);
        json["fatherName"] = publishedName(parents.father);
        json["motherHandle"] = linkedHandle(parents.mother);
        json["motherName"] = publishedName(parents.mother);
        json["spouses"] = spouses(stored);
        json["children"] = children(stored);
        json["notes"] = isProtected ? Json::array() : notes(stored);
        json["events"] = isProtected ? Json::array() : events(stored);
        return json;
    }

private:
    // The person as published: without what private events would tell.
    const GrampsPerson& published(const GrampsPerson& person) const
    {
        const auto found = publication_.withoutPrivateEvents.find(&person);
        return found == publication_.withoutPrivateEvents.end() ? person : found->second;
    }

    std::string linkedHandle(const GrampsPerson* relative) const
    {
        if (!relative || publication_.isExcluded(relative))
            return {};
        return relative->handle;
    }

    std::string publishedName(const GrampsPerson* relative) const
    {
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
            entries.push_back({{"handle", spouse.spouse->handle},
                               {"name", publishedName(spouse.spouse)},
                               {"relation", spouse.family->relationship.value_or("Spouse")}});
        }
        return entries;
    }

    Json children(const GrampsPerson& person) const
    {
        Json entries = Json::array();
        for (const GrampsPerson* child : database_.children(person)) {
            if (publication_.isExcluded(child))
                continue;
            entries.push_back({{"handle", child->handle},
                               {"name", publishedName(child)},
                               {"lifeSpan", publication_.isProtected(child) ? std::string(withheld)
                                                                            : published(*child).lifeSpanSummary()}});
        }
        return entries;
    }

    Json notes(const GrampsPerson& person) const
    {
        Json texts = Json::array();
        for (const std::string& handle : person.noteHandles) {
            const GrampsNote* note = database_.note(handle);
            if (note && !note->text.empty() && !note->isPrivate)
                texts.push_back(note->text);
        }
        return texts;
    }

    Json events(const GrampsPerson& person) const
    {
        Json entries = Json::array();
        for (const std::string& handle : person.eventHandles) {
            const GrampsEvent* event = database_.event(handle);
            if (!event || event->isPrivate)
                continue;
            Json entry = Json::object();
            entry["type"] = event->type;
            entry["date"] = event->date ? event->date->displayString() : std::string();
            if (event->placeHandle)
                if (const GrampsPlace* place = database_.place(*event->placeHandle))
                    entry["place"] = place->name;
            if (event->description && !event->description->empty())
                entry["description"] = *event->description;
            entries.push_back(std::move(entry));
        }
        return entries;
    }

    const GrampsDatabase& database_;
    const Publication& publication_;
    int currentYear_;
};

}  // namespace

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

std::string personRecordsJSON(const GrampsDatabase& database, const Publication& publication, int currentYear)
{
    // Each record is written on its own, straight into the text, so no tree of the whole array
    // is ever held; parts of the array are written on several threads and joined in order.
    const RecordWriter writer(database, publication, currentYear);
    const std::vector<const GrampsPerson*>& people = database.allPeople;
    const std::size_t parts = Parallel::partsFor(people.size());
    std::vector<std::string> texts(parts);
    try {
        Parallel::forEachIndex(parts, [&](std::size_t part) {
            const std::size_t begin = people.size() * part / parts;
            const std::size_t end = people.size() * (part + 1) / parts;
            std::string& text = texts[part];
            for (std::size_t i = begin; i < end; ++i) {
                if (publication.isExcluded(people[i]))
                    continue;
                text += ',';
                // Bytes that are not UTF-8 become U+FFFD instead of failing the page.
                text += writer.record(*people[i]).dump(-1, ' ', false, Json::error_handler_t::replace);
            }
        });
    } catch (const std::exception&) {
        return "[]";
    }
    std::size_t size = 2;
    for (const std::string& text : texts)
        size += text.size();
    std::string json;
    json.reserve(size);
    json += '[';
    bool first = true;
    for (const std::string& text : texts) {
        if (text.empty())
            continue;
        json.append(text, first ? 1 : 0);  // without the comma in front of the first record
        first = false;
    }
    json += ']';
    return json;
}

std::string rootHandle(const GrampsDatabase& database, const Publication& publication, const std::string& focusHandle)
{
    const GrampsPerson* focus = database.person(focusHandle);
    if (!focus || !publication.isExcluded(focus))
        return focusHandle;
    for (const GrampsPerson* person : database.allPeople)
        if (!publication.isExcluded(person))
            return person->handle;
    return focusHandle;
}

}  // namespace HTMLExportManager
