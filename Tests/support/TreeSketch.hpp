#pragma once
// TreeSketch: a small tree for tests, written record by record and filled through the real
// database builder, so the derived fields (birth and death dates, names) are the real ones.
//
//     TreeSketch tree;
//     tree.person("dad", "Adam", "Berg", Gender::male).born("dad", 1900)
//         .person("kid", "Eva", "Berg").family("F1", "dad", std::nullopt, {"kid"});
//     DatabasePtr database = tree.build();
//
// - Links are set on both sides: a family is listed by the parents and children it names, an
//   event or note by its owner, as far as those are already in the sketch. A test that needs a
//   one-sided or dangling link names a handle the sketch does not hold.
// - IDs are made from handles with one prefix per kind of record (`Ids`); by default an ID
//   equals its handle.
// - Events and notes added without a handle get "E1", "E2", ... and "N1", "N2", ...
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/GrampsDatabase.hpp"

class TreeSketch {
public:
    // How a record's ID is made from its handle: prefix + handle, or no ID at all (nullopt).
    struct Ids {
        std::optional<std::string> person = "";
        std::optional<std::string> family = "";
        std::optional<std::string> event = "";
        std::optional<std::string> place = "";
        std::optional<std::string> note = "";
    };

    // An event's date: none, a year, a date value as a Gramps file stores it ("1850-06-01",
    // "abt 1850"), or a made date.
    struct Date {
        Date() = default;
        Date(std::nullopt_t) {}
        Date(int year) : value(GrampsDate::fromValue(std::to_string(year))) {}
        Date(const char* text) : value(GrampsDate::fromValue(text)) {}
        Date(const std::string& text) : value(GrampsDate::fromValue(text)) {}
        Date(const std::optional<std::string>& text)
        {
            if (text)
                value = GrampsDate::fromValue(*text);
        }
        Date(GrampsDate date) : value(std::move(date)) {}
        Date(std::optional<GrampsDate> date) : value(std::move(date)) {}

        std::optional<GrampsDate> value;
    };

    TreeSketch() = default;
    explicit TreeSketch(Ids ids) : ids_(std::move(ids)) {}

    // A person; the first name is the handle when none is given, the ID made from the handle
    // unless given.
    TreeSketch& person(const std::string& handle, std::optional<std::string> first = std::nullopt,
                       const std::string& surname = "", Gender gender = Gender::unknown,
                       std::optional<std::string> id = std::nullopt)
    {
        GrampsPerson p;
        p.handle = handle;
        p.id = id ? std::move(*id) : idFor(ids_.person, handle);
        p.firstName = first ? std::move(*first) : handle;
        p.surname = surname;
        p.gender = gender;
        builder_.peopleByHandle.insert_or_assign(handle, std::move(p));
        return *this;
    }

    // A person with a birth and (when given) a death event.
    TreeSketch& person(const std::string& handle, const std::string& first, const std::string& surname, Date birth,
                       Date death = {})
    {
        person(handle, first, surname);
        if (birth.value)
            addEvent(handle, "Birth", std::move(birth));
        if (death.value)
            addEvent(handle, "Death", std::move(death));
        return *this;
    }

    // A family with its parents and children; `relationship` as a Gramps file names it.
    TreeSketch& family(const std::string& handle, std::optional<std::string> father, std::optional<std::string> mother,
                       const std::vector<std::string>& children = {},
                       std::optional<std::string> relationship = std::nullopt)
    {
        GrampsFamily f;
        f.handle = handle;
        f.id = idFor(ids_.family, handle);
        f.fatherHandle = father;
        f.motherHandle = mother;
        f.childHandles.assign(children.begin(), children.end());
        f.relationship = std::move(relationship);
        builder_.familiesByHandle.insert_or_assign(handle, std::move(f));
        for (const auto& parent : {father, mother}) {
            if (parent && builder_.peopleByHandle.contains(*parent))
                builder_.peopleByHandle.at(*parent).parentInFamilyHandles.push_back(handle);
        }
        for (const std::string& child : children) {
            if (builder_.peopleByHandle.contains(child))
                builder_.peopleByHandle.at(child).childOfFamilyHandles.push_back(handle);
        }
        return *this;
    }

    TreeSketch& place(const std::string& handle, const std::string& name)
    {
        builder_.placesByHandle.insert_or_assign(handle,
                                                 GrampsPlace{idFor(ids_.place, handle), handle, name, std::nullopt});
        return *this;
    }

    // An event listed by a person or a family (whichever holds the owner handle; neither lists
    // it when the sketch holds no such owner).
    TreeSketch& event(const std::string& owner, const std::string& handle, const std::string& type, Date date = {},
                      std::optional<std::string> placeHandle = std::nullopt)
    {
        GrampsEvent e;
        e.handle = handle;
        e.id = idFor(ids_.event, handle);
        e.type = type;
        e.date = std::move(date.value);
        e.placeHandle = std::move(placeHandle);
        builder_.eventsByHandle.insert_or_assign(handle, std::move(e));
        lastEvent_ = handle;
        if (auto p = builder_.peopleByHandle.find(owner); p != builder_.peopleByHandle.end())
            p->second.eventHandles.push_back(handle);
        else if (auto f = builder_.familiesByHandle.find(owner); f != builder_.familiesByHandle.end())
            f->second.eventHandles.push_back(handle);
        return *this;
    }

    // An event with the next free handle; lastEvent() is its record.
    TreeSketch& addEvent(const std::string& owner, const std::string& type, Date date = {},
                         std::optional<std::string> placeHandle = std::nullopt)
    {
        return event(owner, "E" + std::to_string(++events_), type, std::move(date), std::move(placeHandle));
    }
    TreeSketch& born(const std::string& person, Date date) { return addEvent(person, "Birth", std::move(date)); }
    TreeSketch& died(const std::string& person, Date date) { return addEvent(person, "Death", std::move(date)); }

    // A place named `name` with the next free handle; returns the handle.
    std::string placeNamed(const std::string& name)
    {
        const std::string handle = "P" + std::to_string(++places_);
        place(handle, name);
        return handle;
    }

    // A note listed by the person `owner` (by nobody when `owner` is empty).
    TreeSketch& note(const std::string& owner, const std::string& handle, const std::string& text,
                     bool isPrivate = false)
    {
        builder_.notesByHandle.insert_or_assign(
            handle, GrampsNote{idFor(ids_.note, handle), handle, std::nullopt, text, isPrivate});
        if (!owner.empty())
            noteReference(owner, handle);
        return *this;
    }
    TreeSketch& addNote(const std::string& owner, const std::string& text, bool isPrivate = false)
    {
        return note(owner, "N" + std::to_string(++notes_), text, isPrivate);
    }

    // A note reference of a person, which may dangle.
    TreeSketch& noteReference(const std::string& owner, const std::string& handle)
    {
        builder_.peopleByHandle.at(owner).noteHandles.push_back(handle);
        return *this;
    }

    TreeSketch& home(std::string handle)
    {
        builder_.homePersonHandle = std::move(handle);
        return *this;
    }
    TreeSketch& title(std::string text)
    {
        builder_.title = std::move(text);
        return *this;
    }
    TreeSketch& format(std::string fileFormat)
    {
        builder_.fileFormat = std::move(fileFormat);
        return *this;
    }

    // The records written so far, for the fields the sketch does not set.
    GrampsPerson& personRecord(const std::string& handle) { return builder_.peopleByHandle.at(handle); }
    GrampsFamily& familyRecord(const std::string& handle) { return builder_.familiesByHandle.at(handle); }
    GrampsEvent& lastEvent() { return builder_.eventsByHandle.at(lastEvent_); }
    GrampsDatabaseBuilder& builder() { return builder_; }

    DatabasePtr build() const { return builder_.build(); }

private:
    static std::string idFor(const std::optional<std::string>& prefix, const std::string& handle)
    {
        return prefix ? *prefix + handle : std::string();
    }

    Ids ids_;
    GrampsDatabaseBuilder builder_;
    std::string lastEvent_;
    int events_ = 0;
    int places_ = 0;
    int notes_ = 0;
};
