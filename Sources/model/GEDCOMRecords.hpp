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

#include "model/GEDCOMParser.hpp"
#include "model/GrampsDatabase.hpp"
#include "model/Records.hpp"
#include "model/shared/HandleTable.hpp"
#include "model/shared/LargeBuffer.hpp"
#include "model/shared/Text.hpp"

namespace GEDCOMParser {

// The records of one parse share flat arrays for their events, references and notes, so that a
// record costs no allocation of its own; each record holds the index range of its entries.

struct Span {
    std::uint32_t begin = 0;
    std::uint32_t count = 0;
};

// The walk's large arrays, released part by part while the records are made: kept out of the
// heap from 1 MB on (a file large enough to have parts has many such arrays), so that what they
// give back is not stranded between the records.
template <class T>
using WalkArray = std::vector<T, LargeArrayAllocator<T, std::size_t{1} << 20>>;

template <class Array>
Span spanSince(const Array& entries, std::size_t begin)
{
    return Span{static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(entries.size() - begin)};
}

// A text the walk kept from a line: where it lies in its part's `keptText`, or none. The walk
// copies what the records need of the file's text (values, cross-references, names) into each
// part's own buffer, so that the file's text can go as soon as the walk is done, and a kept
// text takes eight bytes where a view takes sixteen.
struct KeptText {
    static constexpr std::uint32_t none = 0xFFFFFFFFU;
    std::uint32_t offset = none;
    std::uint32_t size = 0;

    explicit operator bool() const { return offset != none; }
};

// The gender a SEX value gives: by its first letter, M or F in any case.
Gender genderFromSexValue(std::string_view value);

// The kinds of event the walk reads.
enum class EventKind : std::uint8_t { birth, death, baptism, burial, marriage };

// "Birth", "Death", "Baptism", "Burial" or "Marriage".
inline const char* eventTypeName(EventKind kind)
{
    constexpr const char* names[] = {"Birth", "Death", "Baptism", "Burial", "Marriage"};
    return names[static_cast<std::size_t>(kind)];
}

struct RawEvent {
    KeptText date;
    KeptText place;
    KeptText desc;
    // The place: from the walk, its number (from 1) in its part's PlaceNames of the event's kind;
    // from the assembly's numbering (once every record won), the place's number in the whole.
    // 0: none.
    std::uint32_t placeNumber = 0;
    std::uint16_t part = 0;  // the walked part whose keptText holds the texts
    EventKind kind = EventKind::birth;
    bool isPrivate = false;
};

// Places are shared by their trimmed name, compared exactly (case counts) but for the canonical
// equivalence of Unicode.
using PlaceIndex = HandleTable<std::string_view, std::uint32_t, Text::Hash, Text::Equal>;

// The place name an event's PLAC value gives; empty for none.
inline std::string_view placeName(std::string_view place)
{
    return Text::trimView(place);
}

// The place names of one part's events of one kind, in order of first use; gathered by the
// walk, where the text of a line is at hand, and numbered in the whole by the assembly.
struct PlaceNames {
    std::vector<KeptText> names;
    PlaceIndex index;                   // name to its number in `names`, from 1; while walking
    std::vector<std::uint32_t> places;  // per name, the place's number in the whole, from 1
};

struct RawIndividual {
    KeptText firstName;  // none: no name
    KeptText surname;
    Gender gender = Gender::unknown;
    bool isPrivate = false;
    Span events;
    Span childOfFamilies;   // in references
    Span spouseInFamilies;  // in references
    Span notes;
};

struct RawFamily {
    KeptText husband;  // none: no HUSB line with a value
    KeptText wife;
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

// Individuals and families are kept in file order, duplicates included, each with its
// cross-reference; the assembly decides which record of a cross-reference wins (the last one).
template <class Record>
using RecordList = WalkArray<std::pair<KeptText, Record>>;

// What the walk over one part of the file found. A large file is cut into parts at record
// boundaries and walked on several threads; the first part then also receives the header, the
// home person and the note records of the whole file.
struct ParseResult {
    std::string_view text;  // the part of the text walked; not read once the walk is done
    Header header;
    std::optional<std::string> homePerson;
    // Where the HEAD records of a part after the first begin: they are read again, in order,
    // into the first part's header once all parts are walked.
    std::vector<std::string_view> laterHeaders;
    RecordList<RawIndividual> individuals;
    RecordList<RawFamily> families;
    NoteTable notes;
    WalkArray<RawEvent> events;
    WalkArray<KeptText> references;
    std::vector<RawNote> noteTexts;
    // Family events' places and individuals' apart: the assembly numbers every family event
    // before any individual's.
    PlaceNames familyPlaces;
    PlaceNames individualPlaces;
    // The texts the records keep, one after another.
    WalkArray<char> keptText;

    // Keeps a copy of `value`. Throws GEDCOMError when the part keeps more than 32-bit offsets reach.
    KeptText keep(std::string_view value)
    {
        if (value.size() > KeptText::none - 1 - keptText.size())
            throw parsingFailed("a part of the file holds more text than can be read at once.");
        const KeptText kept{static_cast<std::uint32_t>(keptText.size()), static_cast<std::uint32_t>(value.size())};
        keptText.insert(keptText.end(), value.begin(), value.end());
        return kept;
    }
    // A kept text; empty for none.
    std::string_view view(KeptText text) const
    {
        return text ? std::string_view(keptText.data() + text.offset, text.size) : std::string_view();
    }
    std::optional<std::string> copy(KeptText text) const
    {
        return text ? std::optional<std::string>(std::in_place, view(text)) : std::nullopt;
    }
};

// Walks the decoded text in about `partCount` parts, on as many threads as that many parts
// can use, and gathers what belongs to the whole file into the first part. Any part count
// gives the same records. Throws GEDCOMError for text that is no GEDCOM or has no line.
std::vector<ParseResult> walk(std::string_view text, std::size_t partCount);

// The records of the walked parts, in file order, to a builder; the walk's texts are moved out
// where they can be, and each part's arrays are released as soon as the part is assembled.
// Nothing of the text the parts were walked in is read. `givesUpText`: that text is the
// caller's to lose; its memory is then handed back to the system before anything is assembled,
// which leaves the text's content undefined.
GrampsDatabaseBuilder assemble(std::vector<ParseResult>& parts, bool givesUpText = false);

}  // namespace GEDCOMParser
