#pragma once
// The GEDCOM reader's intermediate records, shared by its two halves: the walk over the lines
// (GEDCOMParser.cpp) fills them, the assembly (GEDCOMAssembly.cpp) turns them into a database
// builder. Not for use outside the reader.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/GrampsDatabase.hpp"
#include "model/Records.hpp"
#include "model/shared/HandleTable.hpp"
#include "model/shared/Text.hpp"

namespace GEDCOMParser {

// The records of one parse share flat arrays for their events, references and notes, so that a
// record costs no allocation of its own; each record holds the index range of its entries.

struct Span {
    std::uint32_t begin = 0;
    std::uint32_t count = 0;
};

template <class T>
Span spanSince(const std::vector<T>& entries, std::size_t begin)
{
    return Span{static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(entries.size() - begin)};
}

// A value taken from a line, or none: lines give views into the text, so an absent value can
// be told by its null data pointer (a present value is never empty). Keeps the many raw
// events of a large file small.
class RawValue {
public:
    RawValue() = default;
    RawValue(std::optional<std::string_view> value) : view_(value ? *value : std::string_view()) {}
    explicit operator bool() const { return view_.data() != nullptr; }
    std::string_view operator*() const { return view_; }
    std::optional<std::string> copy() const
    {
        return *this ? std::optional<std::string>(std::in_place, view_) : std::nullopt;
    }

private:
    std::string_view view_;
};

struct RawEvent {
    const char* type = "";
    RawValue date;
    RawValue place;
    RawValue desc;
    bool isPrivate = false;
    // The place: from the walk, its number (from 1) in its part's PlaceNames of the event's kind;
    // from the assembly's numbering (once every record won), the place's number in the whole.
    // 0: none.
    std::uint32_t placeNumber = 0;
};

// Places are shared by their trimmed name, compared exactly (case counts) but for the canonical
// equivalence of Unicode.
using PlaceIndex = HandleTable<std::string_view, std::uint32_t, Text::Hash, Text::Equal>;

// The place name an event's PLAC value gives; empty for none.
inline std::string_view placeName(const RawValue& place)
{
    return place ? Text::trimView(*place) : std::string_view();
}

// The place names of one part's events of one kind, in order of first use; gathered by the
// walk, where the text of a line is at hand, and numbered in the whole by the assembly.
struct PlaceNames {
    std::vector<std::string_view> names;
    PlaceIndex index;                   // name to its number in `names`, from 1; while walking
    std::vector<std::uint32_t> places;  // per name, the place's number in the whole, from 1

    // The number of the event's place in `names` (added at its first use); 0 for none.
    std::uint32_t numberOf(const RawValue& place)
    {
        const std::string_view name = placeName(place);
        if (name.empty())
            return 0;
        const auto [entry, added] = index.try_emplace(name, static_cast<std::uint32_t>(names.size() + 1));
        if (added)
            names.push_back(name);
        return entry->second;
    }
};

struct RawIndividual {
    std::string firstName;
    std::string surname;
    Gender gender = Gender::unknown;
    bool isPrivate = false;
    Span events;
    Span childOfFamilies;   // in references
    Span spouseInFamilies;  // in references
    Span notes;
};

struct RawFamily {
    std::optional<std::string_view> husband;
    std::optional<std::string_view> wife;
    Span children;  // in references
    Span events;
};

struct Header {
    std::optional<std::string> title;
    std::optional<std::string> schemaVersion;
    std::optional<std::string> sourceSoftware;
    std::optional<std::string> submitterName;
    std::optional<std::string> characterEncoding;
};

struct RawNote {
    std::string text;
    bool isPrivate = false;
};

// Note records by cross-reference; a later record of the same cross-reference wins. The
// cross-references are copied: the notes are read while the text of parts already assembled
// may be gone.
class NoteTable {
public:
    void store(std::string_view xref, RawNote&& note) { notes_.insert_or_assign(std::string(xref), std::move(note)); }
    // The notes of a later part of the file, which win over these.
    void storeLater(NoteTable&& later)
    {
        for (auto& [xref, note] : later.notes_)
            store(xref, std::move(note));
    }
    const RawNote* find(std::string_view xref) const
    {
        const auto it = notes_.find(xref);
        return it == notes_.end() ? nullptr : &it->second;
    }

private:
    HandleTable<std::string, RawNote, Text::Hash, Text::Equal> notes_;
};

// Individuals and families are kept in file order, duplicates included; the assembly decides
// which record of a cross-reference wins (the last one).
template <class Record>
using RecordList = std::vector<std::pair<std::string_view, Record>>;

// What the walk over one part of the file found. A large file is cut into parts at record
// boundaries and walked on several threads; the first part then also receives the header, the
// home person and the note records of the whole file.
struct ParseResult {
    std::string_view text;  // the part of the text walked
    Header header;
    std::optional<std::string_view> homePerson;
    // Where the HEAD records of a part after the first begin: they are read again, in order,
    // into the first part's header once all parts are walked.
    std::vector<std::string_view> laterHeaders;
    RecordList<RawIndividual> individuals;
    RecordList<RawFamily> families;
    NoteTable notes;
    std::vector<RawEvent> events;
    std::vector<std::string_view> references;
    std::vector<RawNote> noteTexts;
    // Family events' places and individuals' apart: the assembly numbers every family event
    // before any individual's.
    PlaceNames familyPlaces;
    PlaceNames individualPlaces;
};

// Walks the decoded text in about `partCount` parts, on as many threads as that many parts
// can use, and gathers what belongs to the whole file into the first part. Any part count
// gives the same records. Throws GEDCOMError for text that is no GEDCOM or has no line.
std::vector<ParseResult> walk(std::string_view text, std::size_t partCount);

// The records of the walked parts, in file order, to a builder; the walk's texts are moved out
// where they can be, and each part's arrays are released as soon as the part is assembled.
// `givesUpText`: the text the parts were walked in is the caller's to lose; the memory of each
// part's text is then handed back to the system once the part is assembled, which leaves the
// text's content undefined.
GrampsDatabaseBuilder assemble(std::vector<ParseResult>& parts, bool givesUpText = false);

}  // namespace GEDCOMParser
