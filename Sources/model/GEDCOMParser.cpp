// GEDCOM reader: bytes to text (GEDCOMEncoding.cpp), text to lines, level-0 records to intermediate records, and
// those to the shared record types through a database builder.
//
// The whole text stays in memory and every intermediate value is a view into it, so lines are
// read one at a time without copying; strings are made only for the records themselves.
#include "model/GEDCOMParser.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>


#include "model/Text.hpp"

namespace GEDCOMParser {

GEDCOMError parsingFailed(std::string_view message) {
    return GEDCOMError(GEDCOMErrorCode::parsingFailed, "GEDCOM parsing failed: " + std::string(message));
}

GEDCOMError emptyData() {
    return GEDCOMError(GEDCOMErrorCode::emptyData, "The GEDCOM file is empty.");
}

GEDCOMError invalidEncoding() {
    return GEDCOMError(GEDCOMErrorCode::invalidEncoding, "Unable to decode text from GEDCOM file.");
}

namespace {

// ---------------------------------------------------------------------------------------------
// Lines

enum class Tag : std::uint8_t {
    other, head, indi, fam, note, name, givn, surn, sex, birt, deat, bapm, chr, buri, famc, fams,
    husb, wife, chil, marr, date, plac, caus, cont, conc, sour, vers, charset, subm, gedc, resn,
};

// A tag of up to four ASCII characters packed into one number, for a quick switch.
constexpr std::uint32_t packedTag(std::string_view tag) {
    std::uint32_t packed = 0;
    for (char c : tag) packed = (packed << 8) | static_cast<unsigned char>(c);
    return packed;
}

Tag classifyUpperTag(std::string_view upper) {
    if (upper.size() < 3 || upper.size() > 4) return Tag::other;
    switch (packedTag(upper)) {
    case packedTag("HEAD"): return Tag::head;
    case packedTag("INDI"): return Tag::indi;
    case packedTag("FAM"): return Tag::fam;
    case packedTag("NOTE"): return Tag::note;
    case packedTag("NAME"): return Tag::name;
    case packedTag("GIVN"): return Tag::givn;
    case packedTag("SURN"): return Tag::surn;
    case packedTag("SEX"): return Tag::sex;
    case packedTag("BIRT"): return Tag::birt;
    case packedTag("DEAT"): return Tag::deat;
    case packedTag("BAPM"): return Tag::bapm;
    case packedTag("CHR"): return Tag::chr;
    case packedTag("BURI"): return Tag::buri;
    case packedTag("FAMC"): return Tag::famc;
    case packedTag("FAMS"): return Tag::fams;
    case packedTag("HUSB"): return Tag::husb;
    case packedTag("WIFE"): return Tag::wife;
    case packedTag("CHIL"): return Tag::chil;
    case packedTag("MARR"): return Tag::marr;
    case packedTag("DATE"): return Tag::date;
    case packedTag("PLAC"): return Tag::plac;
    case packedTag("CAUS"): return Tag::caus;
    case packedTag("CONT"): return Tag::cont;
    case packedTag("CONC"): return Tag::conc;
    case packedTag("SOUR"): return Tag::sour;
    case packedTag("VERS"): return Tag::vers;
    case packedTag("CHAR"): return Tag::charset;
    case packedTag("SUBM"): return Tag::subm;
    case packedTag("GEDC"): return Tag::gedc;
    case packedTag("RESN"): return Tag::resn;
    default: return Tag::other;
    }
}

// Tags are compared after Unicode upper-casing. For ASCII that is letter by letter, and only
// tags of three or four letters can be one we read.
Tag classifyTag(std::string_view rawTag) {
    if (rawTag.size() < 3) return Tag::other;
    if (rawTag.size() <= 4) {
        std::array<char, 4> upper{};
        bool ascii = true;
        for (std::size_t i = 0; i < rawTag.size(); ++i) {
            const char c = rawTag[i];
            ascii = ascii && static_cast<unsigned char>(c) < 0x80;
            upper[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        }
        if (ascii) return classifyUpperTag(std::string_view(upper.data(), rawTag.size()));
    }
    if (Text::isAscii(rawTag)) return Tag::other;
    return classifyUpperTag(Text::upper(rawTag));
}

std::string upperTag(std::string_view rawTag) {
    if (!Text::isAscii(rawTag)) return Text::upper(rawTag);
    std::string upper(rawTag);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

std::string_view trimSpacesAndTabs(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool isAsciiWhiteSpace(unsigned char c) {
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

// Trims white space and line breaks; a line that begins and ends with a visible ASCII
// character (almost every GEDCOM line) needs no look at Unicode properties.
std::string_view trimLine(std::string_view line) {
    if (line.empty()) return line;
    const auto first = static_cast<unsigned char>(line.front());
    const auto last = static_cast<unsigned char>(line.back());
    if (first < 0x80 && last < 0x80 && !isAsciiWhiteSpace(first) && !isAsciiWhiteSpace(last)) return line;
    return Text::trimView(line);
}

// A line without a leading byte-order mark: U+FEFF, or the characters its bytes give in a
// single-byte encoding (the reading of a file whose bytes after the mark were not text of the
// mark's encoding).
std::string_view withoutByteOrderMark(std::string_view line) {
    for (const std::string_view mark : {"\xEF\xBB\xBF", "\xC3\xAF\xC2\xBB\xC2\xBF", "\xC3\xBF\xC3\xBE", "\xC3\xBE\xC3\xBF"}) {
        if (line.starts_with(mark)) return trimLine(line.substr(mark.size()));
    }
    return line;
}

struct LineParts {
    int level = 0;
    std::optional<std::string_view> xref;
    std::string_view tag;  // as written
    std::optional<std::string_view> value;
};

// One trimmed line: "LEVEL [@XREF@] TAG [VALUE]". False for a line that is none.
bool splitLine(std::string_view line, LineParts& parts) {
    const char* p = line.data();
    const char* const end = p + line.size();
    bool negative = false;
    if (p < end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
    }
    const char* const digits = p;
    long long level = 0;
    while (p < end && *p >= '0' && *p <= '9') {
        if (level <= INT_MAX) level = level * 10 + (*p - '0');  // saturated below
        ++p;
    }
    if (p == digits) return false;
    if (negative) level = -level;
    parts.level = level > INT_MAX ? INT_MAX : level < INT_MIN ? INT_MIN : static_cast<int>(level);

    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    if (p < end && *p == '@') {
        const char* close = p + 1;
        while (close < end && *close != '@') ++close;
        if (close == end) return false;
        parts.xref = std::string_view(p, static_cast<std::size_t>(close + 1 - p));
        p = close + 1;
        while (p < end && (*p == ' ' || *p == '\t')) ++p;
    } else {
        parts.xref.reset();
    }
    const std::string_view remainder = trimSpacesAndTabs(std::string_view(p, static_cast<std::size_t>(end - p)));
    if (remainder.empty()) return false;
    const std::size_t space = remainder.find(' ');
    if (space == std::string_view::npos) {
        parts.tag = remainder;
        parts.value.reset();
    } else {
        parts.tag = remainder.substr(0, space);
        const std::string_view value = remainder.substr(space + 1);
        if (value.empty()) {
            parts.value.reset();
        } else {
            parts.value = value;
        }
    }
    return true;
}

struct Line {
    int level = 0;
    Tag tag = Tag::other;
    std::optional<std::string_view> xref;
    std::optional<std::string_view> value;
};

// Reads the text line by line, at LF, CR, CR LF, NEL, LINE SEPARATOR and PARAGRAPH SEPARATOR,
// and keeps the current parsed line; blank lines and lines that do not parse are skipped.
class LineReader {
public:
    explicit LineReader(std::string_view text) : text_(text) { advance(); }

    bool atEnd() const { return atEnd_; }
    const Line& line() const { return line_; }
    int level() const { return line_.level; }
    bool sawAnyLine() const { return sawAnyLine_; }
    // Whether the first line that is not blank is a level-0 line, as in every GEDCOM file; true
    // for a text without such a line.
    bool opensWithRecord() const { return opensWithRecord_; }

    void advance() {
        std::string_view raw;
        while (nextRawLine(raw)) {
            std::string_view trimmed = trimLine(raw);
            if (trimmed.empty()) continue;
            if (!sawNonBlankLine_) {
                trimmed = withoutByteOrderMark(trimmed);
                if (trimmed.empty()) continue;
                sawNonBlankLine_ = true;
                opensWithRecord_ = splitLine(trimmed, parts_) && parts_.level == 0;
            }
            if (!splitLine(trimmed, parts_)) continue;
            line_.level = parts_.level;
            line_.tag = classifyTag(parts_.tag);
            line_.xref = parts_.xref;
            line_.value = parts_.value;
            sawAnyLine_ = true;
            return;
        }
        atEnd_ = true;
    }

private:
    bool nextRawLine(std::string_view& raw) {
        if (position_ > text_.size()) return false;
        const auto* const begin = reinterpret_cast<const unsigned char*>(text_.data());
        const auto* const end = begin + text_.size();
        const auto* p = begin + position_;
        const auto* const start = p;
        std::size_t terminatorLength = 0;
        constexpr std::uint64_t ones = 0x0101010101010101ULL;
        constexpr std::uint64_t highs = 0x8080808080808080ULL;
        while (p < end) {
            // Eight bytes at a time to the first that is LF, CR or the lead byte of a longer
            // character. In each of the three masks the lowest marked byte is a true match (a
            // borrow can only mark bytes above one), so it is the first candidate.
            while (end - p >= 8) {
                std::uint64_t block;
                std::memcpy(&block, p, sizeof block);
                const std::uint64_t lf = block ^ (ones * '\n');
                const std::uint64_t cr = block ^ (ones * '\r');
                const std::uint64_t candidates = (((lf - ones) & ~lf) | ((cr - ones) & ~cr) | block) & highs;
                if (candidates != 0) {
                    // The first byte in memory is the lowest one on a little-endian machine; on
                    // any other, the bytes are then looked at one by one.
                    if constexpr (std::endian::native == std::endian::little) p += std::countr_zero(candidates) / 8;
                    break;
                }
                p += 8;
            }
            if (p == end) break;
            const unsigned char c = *p;
            if (c == '\n' || c == '\r') {
                terminatorLength = 1;
                break;
            }
            if (c == 0xC2 && end - p >= 2 && p[1] == 0x85) {
                terminatorLength = 2;
                break;
            }
            if (c == 0xE2 && end - p >= 3 && p[1] == 0x80 && (p[2] == 0xA8 || p[2] == 0xA9)) {
                terminatorLength = 3;
                break;
            }
            ++p;
        }
        raw = text_.substr(static_cast<std::size_t>(start - begin), static_cast<std::size_t>(p - start));
        // Past the end once the last line is out (a CR LF pair only leaves a blank line between).
        position_ = p < end ? static_cast<std::size_t>(p - begin) + terminatorLength : text_.size() + 1;
        return true;
    }

    std::string_view text_;
    std::size_t position_ = 0;
    LineParts parts_;
    Line line_;
    bool atEnd_ = false;
    bool sawAnyLine_ = false;
    bool sawNonBlankLine_ = false;
    bool opensWithRecord_ = true;
};

// ---------------------------------------------------------------------------------------------
// Intermediate records
//
// The records of one parse share flat arrays for their events, references and notes, so that a
// record costs no allocation of its own; each record holds the index range of its entries.

struct Span {
    std::uint32_t begin = 0;
    std::uint32_t count = 0;
};

template <class T>
Span spanSince(const std::vector<T>& entries, std::size_t begin) {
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
    std::optional<std::string> copy() const {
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

// Note records by cross-reference; a later record of the same cross-reference wins.
class NoteTable {
public:
    void store(std::string_view xref, RawNote&& note) { notes_.insert_or_assign(xref, std::move(note)); }
    const RawNote* find(std::string_view xref) const {
        const auto it = notes_.find(xref);
        return it == notes_.end() ? nullptr : &it->second;
    }

private:
    HandleTable<std::string_view, RawNote, Text::Hash, Text::Equal> notes_;
};

// Individuals and families are kept in file order, duplicates included; the assembly decides
// which record of a cross-reference wins (the last one).
template <class Record>
using RecordList = std::vector<std::pair<std::string_view, Record>>;

struct ParseResult {
    Header header;
    std::optional<std::string_view> homePerson;
    RecordList<RawIndividual> individuals;
    RecordList<RawFamily> families;
    NoteTable notes;
    std::vector<RawEvent> events;
    std::vector<std::string_view> references;
    std::vector<RawNote> noteTexts;
};

// Whether a RESN value keeps the record from others: "privacy" or "confidential" in any case;
// "locked" only guards against edits and changes nothing here.
bool isRestricted(const std::optional<std::string_view>& value) {
    if (!value) return false;
    const std::string word = Text::lower(trimSpacesAndTabs(*value));
    return word == "privacy" || word == "confidential";
}

// Appends the CONT/CONC continuation lines at or below `minimumLevel` to the note's text; a
// RESN line directly under the note marks it private.
void readContinuations(LineReader& reader, int minimumLevel, RawNote& note) {
    while (!reader.atEnd() && reader.level() >= minimumLevel) {
        const Line& line = reader.line();
        if (line.tag == Tag::cont) {
            note.text += '\n';
            if (line.value) note.text += *line.value;
        } else if (line.tag == Tag::conc) {
            if (line.value) note.text += *line.value;
        } else if (line.tag == Tag::resn && line.level == minimumLevel && isRestricted(line.value)) {
            note.isPrivate = true;
        }
        reader.advance();
    }
}

void parseHeader(LineReader& reader, Header& header) {
    // The nearest preceding line of lower level is a line's parent; VERS means different
    // things under SOUR and under GEDC.
    struct Open {
        int level;
        Tag tag;
    };
    std::vector<Open> open{{reader.level(), Tag::head}};
    reader.advance();
    while (!reader.atEnd() && reader.level() >= 1) {
        const Line& line = reader.line();
        while (!open.empty() && open.back().level >= line.level) open.pop_back();
        const Tag parent = open.empty() ? Tag::other : open.back().tag;
        if (line.value && !line.value->empty()) {
            const std::string_view value = *line.value;
            switch (line.tag) {
            case Tag::sour:
                header.sourceSoftware = std::string(value);
                header.title = std::string(value);
                break;
            case Tag::vers:
                if (parent == Tag::sour) {
                    if (header.sourceSoftware) {
                        *header.sourceSoftware += ' ';
                        *header.sourceSoftware += value;
                    }
                } else if (parent == Tag::gedc) {
                    header.schemaVersion = "GEDCOM " + std::string(value);
                }
                break;
            case Tag::charset:
                header.characterEncoding = std::string(value);
                break;
            case Tag::subm:
                // A pointer to a submitter record, which is not read.
                if (value.front() == '@') {
                    header.submitterName.reset();
                } else {
                    header.submitterName = std::string(value);
                }
                break;
            case Tag::note:
                header.title = std::string(value);
                break;
            default:
                break;
            }
        }
        open.push_back({line.level, line.tag});
        reader.advance();
    }
}

// An event's date, place and description come from its own subordinate lines only. Deeper
// lines belong to something else (a source citation's DATA/DATE is when the source was
// written, not when the event happened); they are consumed but not used.
RawEvent parseEvent(LineReader& reader, const char* type, bool readsDescription) {
    RawEvent event;
    event.type = type;
    const int ownLevel = reader.level() + 1;
    reader.advance();
    while (!reader.atEnd() && reader.level() >= 2) {
        const Line& line = reader.line();
        if (line.level == ownLevel) {
            switch (line.tag) {
            case Tag::date:
                event.date = line.value;
                break;
            case Tag::plac:
                event.place = line.value;
                break;
            case Tag::note:
            case Tag::caus:
                if (readsDescription) event.desc = line.value;
                break;
            case Tag::resn:
                if (isRestricted(line.value)) event.isPrivate = true;
                break;
            default:
                break;
            }
        }
        reader.advance();
    }
    return event;
}

const char* individualEventType(Tag tag) {
    switch (tag) {
    case Tag::birt: return "Birth";
    case Tag::deat: return "Death";
    case Tag::bapm:
    case Tag::chr: return "Baptism";
    case Tag::buri: return "Burial";
    default: return nullptr;
    }
}

Gender genderFromSexValue(std::string_view value) {
    std::string_view trimmed = trimSpacesAndTabs(value);
    char initial = 0;
    if (!trimmed.empty() && static_cast<unsigned char>(trimmed.front()) < 0x80) {
        initial = trimmed.front();
        if (initial >= 'a' && initial <= 'z') initial = static_cast<char>(initial - 'a' + 'A');
    } else if (!trimmed.empty()) {
        // Upper-casing may turn one character into several (a ligature such as "ﬀ").
        const std::string upper(trimSpacesAndTabs(Text::upper(trimmed)));
        initial = upper.empty() ? 0 : upper.front();
    }
    if (initial == 'M') return Gender::male;
    if (initial == 'F') return Gender::female;
    return Gender::unknown;
}

// Reads an INDI record's level-1 lines. Events, family references and notes go to the shared
// arrays in file order, so each kind forms one contiguous run for the record.
RawIndividual parseIndividual(LineReader& reader, ParseResult& result) {
    RawIndividual person;
    const std::size_t eventsBegin = result.events.size();
    const std::size_t notesBegin = result.noteTexts.size();
    // Child-of and spouse-in references interleave in the file; they are collected apart and
    // appended as two runs.
    std::array<std::string_view, 8> childOfInline;
    std::vector<std::string_view> childOfOverflow;
    std::size_t childOfCount = 0;
    const std::size_t spouseInBegin = result.references.size();

    reader.advance();
    while (!reader.atEnd() && reader.level() >= 1) {
        const Line& line = reader.line();
        if (line.level != 1) {
            reader.advance();
            continue;
        }
        if (const char* type = individualEventType(line.tag)) {
            result.events.push_back(parseEvent(reader, type, true));
            continue;
        }
        switch (line.tag) {
        case Tag::name: {
            if (line.value) {
                GEDCOMName name = parseGEDCOMName(*line.value);
                person.firstName = std::move(name.first);
                person.surname = std::move(name.last);
            }
            reader.advance();
            while (!reader.atEnd() && reader.level() >= 2) {
                const Line& part = reader.line();
                if (part.value && !part.value->empty()) {
                    if (part.tag == Tag::givn) person.firstName = std::string(*part.value);
                    if (part.tag == Tag::surn) person.surname = std::string(*part.value);
                }
                reader.advance();
            }
            break;
        }
        case Tag::sex:
            if (line.value) person.gender = genderFromSexValue(*line.value);
            reader.advance();
            break;
        case Tag::famc:
            if (line.value) {
                const std::string_view family = trimSpacesAndTabs(*line.value);
                if (childOfCount < childOfInline.size()) {
                    childOfInline[childOfCount] = family;
                } else {
                    childOfOverflow.push_back(family);
                }
                ++childOfCount;
            }
            reader.advance();
            break;
        case Tag::fams:
            if (line.value) result.references.push_back(trimSpacesAndTabs(*line.value));
            reader.advance();
            break;
        case Tag::note: {
            RawNote note{std::string(line.value.value_or(std::string_view())), false};
            reader.advance();
            readContinuations(reader, 2, note);
            if (!note.text.empty()) result.noteTexts.push_back(std::move(note));
            break;
        }
        case Tag::resn:
            if (isRestricted(line.value)) person.isPrivate = true;
            reader.advance();
            break;
        default:
            reader.advance();
            break;
        }
    }

    person.events = spanSince(result.events, eventsBegin);
    person.notes = spanSince(result.noteTexts, notesBegin);
    person.spouseInFamilies = spanSince(result.references, spouseInBegin);
    const std::size_t childOfBegin = result.references.size();
    for (std::size_t i = 0; i < std::min(childOfCount, childOfInline.size()); ++i) {
        result.references.push_back(childOfInline[i]);
    }
    result.references.insert(result.references.end(), childOfOverflow.begin(), childOfOverflow.end());
    person.childOfFamilies = spanSince(result.references, childOfBegin);
    return person;
}

RawFamily parseFamily(LineReader& reader, ParseResult& result) {
    RawFamily family;
    const std::size_t eventsBegin = result.events.size();
    const std::size_t childrenBegin = result.references.size();
    reader.advance();
    while (!reader.atEnd() && reader.level() >= 1) {
        const Line& line = reader.line();
        if (line.level != 1) {
            reader.advance();
            continue;
        }
        switch (line.tag) {
        case Tag::husb:
        case Tag::wife: {
            auto& spouse = line.tag == Tag::husb ? family.husband : family.wife;
            spouse = line.value ? std::optional(trimSpacesAndTabs(*line.value)) : std::nullopt;
            reader.advance();
            break;
        }
        case Tag::chil:
            if (line.value) result.references.push_back(trimSpacesAndTabs(*line.value));
            reader.advance();
            break;
        case Tag::marr:
            result.events.push_back(parseEvent(reader, "Marriage", false));
            break;
        default:
            reader.advance();
            break;
        }
    }
    family.events = spanSince(result.events, eventsBegin);
    family.children = spanSince(result.references, childrenBegin);
    return family;
}

RawNote parseNote(LineReader& reader) {
    RawNote note{std::string(reader.line().value.value_or(std::string_view())), false};
    reader.advance();
    readContinuations(reader, 1, note);
    return note;
}

ParseResult walk(std::string_view text) {
    ParseResult result;
    // Generous sizes (a person takes some 150 to 400 bytes of a file), to spare regrowth: what
    // stays unused is never touched and so costs no memory.
    const std::size_t expectedPeople = text.size() / 160 + 16;
    result.individuals.reserve(expectedPeople);
    result.families.reserve(expectedPeople / 3);
    result.events.reserve(expectedPeople * 3);
    result.references.reserve(expectedPeople * 3);

    LineReader reader(text);
    if (!reader.opensWithRecord())
        throw parsingFailed("the file does not begin with a GEDCOM record (a line such as \"0 HEAD\"), so it is "
                            "not a GEDCOM file.");
    while (!reader.atEnd()) {
        const Line& line = reader.line();
        if (line.level != 0) {
            reader.advance();
            continue;
        }
        const std::optional<std::string_view> xref = line.xref;
        switch (line.tag) {
        case Tag::head:
            parseHeader(reader, result.header);
            break;
        case Tag::indi:
            if (!xref) {
                reader.advance();
                break;
            }
            if (!result.homePerson) result.homePerson = xref;
            result.individuals.emplace_back(*xref, parseIndividual(reader, result));
            break;
        case Tag::fam:
            if (!xref) {
                reader.advance();
                break;
            }
            result.families.emplace_back(*xref, parseFamily(reader, result));
            break;
        case Tag::note:
            if (!xref) {
                reader.advance();
                break;
            }
            result.notes.store(*xref, parseNote(reader));
            break;
        default:
            reader.advance();
            break;
        }
    }
    if (!reader.sawAnyLine()) throw emptyData();
    return result;
}

// ---------------------------------------------------------------------------------------------
// Building

std::string withoutAtSigns(std::string_view xref) {
    std::string id;
    id.reserve(xref.size());
    for (char c : xref) {
        if (c != '@') id += c;
    }
    return id;
}

// "E12" and "E0012": the handle and the identifier of a numbered record.
std::string numberedHandle(char prefix, std::size_t number) {
    std::array<char, 24> buffer{};
    buffer[0] = prefix;
    const auto end = std::to_chars(buffer.data() + 1, buffer.data() + buffer.size(), number).ptr;
    return std::string(buffer.data(), end);
}

std::string numberedId(char prefix, std::size_t number) {
    std::array<char, 24> buffer{};
    buffer[0] = prefix;
    char* const digits = buffer.data() + 1;
    const auto end = std::to_chars(digits, buffer.data() + buffer.size(), number).ptr;
    const auto count = static_cast<std::size_t>(end - digits);
    if (count >= 4) return std::string(buffer.data(), end);
    std::string id(5, '0');
    id[0] = prefix;
    std::copy(digits, end, id.begin() + static_cast<std::ptrdiff_t>(5 - count));
    return id;
}

template <class T>
std::span<const T> entries(const std::vector<T>& all, Span span) {
    return std::span<const T>(all.data() + span.begin, span.count);
}

// The numbered records the assembly makes ("E1", "E2", ...) go into their table in number
// order. Their handles are known before the records are, so the hashes are computed in advance
// and the index entries of records a few numbers ahead are fetched while the current one is
// filed.
template <class Record>
class NumberedTable {
public:
    NumberedTable(HandleMap<Record>& table, char prefix, std::size_t expected) : table_(table) {
        table_.reserve(table_.size() + expected);
        hashes_.reserve(expected);
        for (std::size_t number = 1; number <= expected; ++number)
            hashes_.push_back(table_.hashFor(numberedHandle(prefix, number)));
    }

    std::size_t nextNumber() const { return next_; }

    // A fresh record filed under `handle`, the next number's handle.
    Record& add(std::string handle) {
        const std::size_t at = next_ - 1;
        ++next_;
        if (at + lookAhead < hashes_.size()) table_.prefetchIndex(hashes_[at + lookAhead]);
        const std::uint64_t hash = at < hashes_.size() ? hashes_[at] : table_.hashFor(handle);
        const auto [it, inserted] = table_.tryEmplaceHashed(hash, std::move(handle));
        if (!inserted) it->second = Record();
        return it->second;
    }

private:
    static constexpr std::size_t lookAhead = 16;
    HandleMap<Record>& table_;
    std::vector<std::uint64_t> hashes_;
    std::size_t next_ = 1;
};

class Assembler {
public:
    Assembler(GrampsDatabaseBuilder& builder, std::size_t expectedEvents, std::size_t expectedNotes)
        : builder_(builder),
          events_(builder.eventsByHandle, 'E', expectedEvents),
          notes_(builder.notesByHandle, 'N', expectedNotes) {}

    // Stores the event; `date` (when given) receives its converted date.
    std::string addEvent(const RawEvent& raw, std::optional<GrampsDate>* date = nullptr) {
        const std::size_t number = events_.nextNumber();
        std::string handle = numberedHandle('E', number);
        GrampsEvent& event = events_.add(handle);
        event.handle = handle;
        event.id = numberedId('E', number);
        event.type = raw.type;
        if (raw.date) event.date = normalizeDate(*raw.date);
        if (raw.place && !(*raw.place).empty()) event.placeHandle = placeHandle(*raw.place);
        event.description = raw.desc.copy();
        event.isPrivate = raw.isPrivate;
        if (date) *date = event.date;
        return handle;
    }

    std::string addNote(std::string text, bool isPrivate) {
        const std::size_t number = notes_.nextNumber();
        std::string handle = numberedHandle('N', number);
        GrampsNote& note = notes_.add(handle);
        note.handle = handle;
        note.id = numberedId('N', number);
        note.text = std::move(text);
        note.isPrivate = isPrivate;
        return handle;
    }

private:
    // Places are shared by their trimmed name, compared exactly (case counts).
    std::optional<std::string> placeHandle(std::string_view rawName) {
        const std::string_view name = Text::trimView(rawName);
        if (name.empty()) return std::nullopt;
        if (const auto it = placeHandles_.find(name); it != placeHandles_.end()) return it->second;
        GrampsPlace place;
        place.handle = numberedHandle('P', placeCounter_);
        place.id = numberedId('P', placeCounter_);
        ++placeCounter_;
        place.name = std::string(name);
        placeHandles_.emplace(name, place.handle);
        std::string handle = place.handle;
        builder_.placesByHandle.insert_or_assign(handle, std::move(place));
        return handle;
    }

    GrampsDatabaseBuilder& builder_;
    NumberedTable<GrampsEvent> events_;
    NumberedTable<GrampsNote> notes_;
    HandleTable<std::string_view, std::string, Text::Hash, Text::Equal> placeHandles_;
    std::size_t placeCounter_ = 1;
};

std::vector<std::string> referenceStrings(const ParseResult& parsed, Span span) {
    std::vector<std::string> strings;
    strings.reserve(span.count);
    for (const auto reference : entries(parsed.references, span)) strings.emplace_back(reference);
    return strings;
}

// Claims a handle for every record, the last record of a cross-reference winning, and returns
// for each record (in file order) the entry to fill, or null for a record that lost. The
// entries are made in file order, which is then the table's order; a cross-reference used
// twice (rare) is settled by a second pass that finds the winners first.
template <class Record, class Value>
std::vector<Value*> claimHandles(const RecordList<Record>& records, HandleMap<Value>& table) {
    constexpr std::size_t lookAhead = 16;
    std::vector<std::uint64_t> hashes;
    hashes.reserve(records.size());
    for (const auto& record : records) hashes.push_back(table.hashFor(record.first));
    table.reserve(table.size() + records.size());

    std::vector<Value*> entries(records.size(), nullptr);
    const auto claim = [&](const std::vector<bool>* winners) {
        for (std::size_t i = 0; i < records.size(); ++i) {
            if (i + lookAhead < records.size()) table.prefetchIndex(hashes[i + lookAhead]);
            if (winners && !(*winners)[i]) continue;
            const auto [it, inserted] = table.tryEmplaceHashed(hashes[i], std::string(records[i].first));
            if (!inserted) return false;
            entries[i] = &it->second;
        }
        return true;
    };
    if (claim(nullptr)) return entries;

    table.clear();
    std::fill(entries.begin(), entries.end(), nullptr);
    HandleTable<std::string_view, void, Text::Hash, Text::Equal> seen;
    seen.reserve(records.size());
    std::vector<bool> winners(records.size(), false);
    for (std::size_t i = records.size(); i-- > 0;) winners[i] = seen.insert(records[i].first).second;
    claim(&winners);
    return entries;
}

GrampsDatabaseBuilder assemble(ParseResult& parsed) {
    GrampsDatabaseBuilder builder;
    builder.title = parsed.header.title.value_or("GEDCOM Family Tree");
    if (parsed.homePerson) builder.homePersonHandle = std::string(*parsed.homePerson);
    builder.fileFormat = "GEDCOM (.ged)";
    builder.schemaVersion = parsed.header.schemaVersion.value_or("GEDCOM 5.5.1");
    builder.sourceSoftware = parsed.header.sourceSoftware;
    builder.submitterName = parsed.header.submitterName;
    builder.submitterEmail.reset();
    builder.characterEncoding = parsed.header.characterEncoding.value_or("UTF-8");

    const std::vector<GrampsFamily*> families = claimHandles(parsed.families, builder.familiesByHandle);
    const std::vector<GrampsPerson*> people = claimHandles(parsed.individuals, builder.peopleByHandle);

    std::size_t eventCount = 0;
    std::size_t noteCount = 0;
    for (std::size_t i = 0; i < families.size(); ++i) {
        if (families[i]) eventCount += parsed.families[i].second.events.count;
    }
    for (std::size_t i = 0; i < people.size(); ++i) {
        if (!people[i]) continue;
        eventCount += parsed.individuals[i].second.events.count;
        noteCount += parsed.individuals[i].second.notes.count;
    }
    Assembler assembler(builder, eventCount, noteCount);

    for (std::size_t i = 0; i < families.size(); ++i) {
        if (!families[i]) continue;
        const auto& [xref, raw] = parsed.families[i];
        GrampsFamily& family = *families[i];
        family.id = withoutAtSigns(xref);
        family.handle = std::string(xref);
        family.relationship = "Married";
        if (raw.husband) family.fatherHandle = std::string(*raw.husband);
        if (raw.wife) family.motherHandle = std::string(*raw.wife);
        family.childHandles = referenceStrings(parsed, raw.children);
        family.eventHandles.reserve(raw.events.count);
        for (const auto& event : entries(parsed.events, raw.events)) {
            family.eventHandles.push_back(assembler.addEvent(event));
        }
    }

    for (std::size_t i = 0; i < people.size(); ++i) {
        if (!people[i]) continue;
        auto& [xref, raw] = parsed.individuals[i];
        GrampsPerson& person = *people[i];
        person.id = withoutAtSigns(xref);
        person.handle = std::string(xref);
        person.gender = raw.gender;
        person.isPrivate = raw.isPrivate;
        person.firstName = std::move(raw.firstName);
        person.surname = std::move(raw.surname);

        person.eventHandles.reserve(raw.events.count);
        for (const auto& rawEvent : entries(parsed.events, raw.events)) {
            // The first event that gives a date decides; an event without a date leaves the
            // field open for a later one.
            const std::string_view type = rawEvent.type;
            std::optional<GrampsDate>* date = nullptr;
            std::optional<std::string>* place = nullptr;
            if (type == "Birth" && !person.birthDate) {
                date = &person.birthDate;
                place = &person.birthPlace;
            } else if (type == "Death" && !person.deathDate) {
                date = &person.deathDate;
                place = &person.deathPlace;
            }
            person.eventHandles.push_back(assembler.addEvent(rawEvent, date));
            if (place) *place = rawEvent.place.copy();
        }

        person.noteHandles.reserve(raw.notes.count);
        for (std::uint32_t n = raw.notes.begin; n < raw.notes.begin + raw.notes.count; ++n) {
            RawNote& note = parsed.noteTexts[n];
            // A pointer to a NOTE record (always "@...@") stands for that record.
            const RawNote* shared = note.text.front() == '@' ? parsed.notes.find(note.text) : nullptr;
            if (shared) {
                person.noteHandles.push_back(assembler.addNote(shared->text, shared->isPrivate || note.isPrivate));
            } else {
                person.noteHandles.push_back(assembler.addNote(std::move(note.text), note.isPrivate));
            }
        }

        person.childOfFamilyHandles = referenceStrings(parsed, raw.childOfFamilies);
        person.parentInFamilyHandles = referenceStrings(parsed, raw.spouseInFamilies);
    }
    return builder;
}

}  // namespace

std::optional<GEDLine> parseLine(std::string_view rawLine) {
    LineParts parts;
    if (!splitLine(trimLine(rawLine), parts)) return std::nullopt;
    GEDLine line;
    line.level = parts.level;
    if (parts.xref) line.xref = std::string(*parts.xref);
    line.tag = upperTag(parts.tag);
    if (parts.value) line.value = std::string(*parts.value);
    return line;
}

GrampsDatabaseBuilder parseBuilder(std::string_view data) {
    if (data.empty()) throw emptyData();
    std::string storage;
    const auto text = decodeView(data, storage);
    if (!text) throw invalidEncoding();
    ParseResult parsed = walk(*text);
    return assemble(parsed);
}

DatabasePtr parse(std::string_view data) {
    return parseBuilder(data).build();
}

}  // namespace GEDCOMParser
