// GEDCOM reader: bytes to text (GEDCOMEncoding.cpp), text to lines, level-0 records to intermediate records, and
// those to the shared record types through a database builder (GEDCOMAssembly.cpp). The entry points,
// which take the bytes lent or handed over, are in GEDCOMTakenBytes.cpp.
//
// The whole text stays in memory while it is walked, and lines are read one at a time as views
// into it; what the records need of a line is copied into its part's kept texts, so that the
// text is not read again once the walk is done.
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

#include "model/GEDCOMRecords.hpp"
#include "model/shared/Parallel.hpp"
#include "model/shared/Text.hpp"

namespace GEDCOMParser {

GEDCOMError parsingFailed(std::string_view message)
{
    return GEDCOMError(GEDCOMErrorCode::parsingFailed, "GEDCOM parsing failed: " + std::string(message));
}

GEDCOMError emptyData()
{
    return GEDCOMError(GEDCOMErrorCode::emptyData, "The GEDCOM file is empty.");
}

GEDCOMError invalidEncoding()
{
    return GEDCOMError(GEDCOMErrorCode::invalidEncoding, "Unable to decode text from GEDCOM file.");
}

namespace {

// ---------------------------------------------------------------------------------------------
// Lines

enum class Tag : std::uint8_t {
    other,
    head,
    indi,
    fam,
    note,
    name,
    givn,
    surn,
    sex,
    birt,
    deat,
    bapm,
    chr,
    buri,
    famc,
    fams,
    husb,
    wife,
    chil,
    marr,
    date,
    plac,
    caus,
    cont,
    conc,
    sour,
    vers,
    charset,
    subm,
    gedc,
    resn,
};

// A tag of up to four ASCII characters packed into one number, for a quick switch.
constexpr std::uint32_t packedTag(std::string_view tag)
{
    std::uint32_t packed = 0;
    for (char c : tag)
        packed = (packed << 8) | static_cast<unsigned char>(c);
    return packed;
}

Tag classifyUpperTag(std::string_view upper)
{
    if (upper.size() < 3 || upper.size() > 4)
        return Tag::other;
    switch (packedTag(upper)) {
    case packedTag("HEAD"):
        return Tag::head;
    case packedTag("INDI"):
        return Tag::indi;
    case packedTag("FAM"):
        return Tag::fam;
    case packedTag("NOTE"):
        return Tag::note;
    case packedTag("NAME"):
        return Tag::name;
    case packedTag("GIVN"):
        return Tag::givn;
    case packedTag("SURN"):
        return Tag::surn;
    case packedTag("SEX"):
        return Tag::sex;
    case packedTag("BIRT"):
        return Tag::birt;
    case packedTag("DEAT"):
        return Tag::deat;
    case packedTag("BAPM"):
        return Tag::bapm;
    case packedTag("CHR"):
        return Tag::chr;
    case packedTag("BURI"):
        return Tag::buri;
    case packedTag("FAMC"):
        return Tag::famc;
    case packedTag("FAMS"):
        return Tag::fams;
    case packedTag("HUSB"):
        return Tag::husb;
    case packedTag("WIFE"):
        return Tag::wife;
    case packedTag("CHIL"):
        return Tag::chil;
    case packedTag("MARR"):
        return Tag::marr;
    case packedTag("DATE"):
        return Tag::date;
    case packedTag("PLAC"):
        return Tag::plac;
    case packedTag("CAUS"):
        return Tag::caus;
    case packedTag("CONT"):
        return Tag::cont;
    case packedTag("CONC"):
        return Tag::conc;
    case packedTag("SOUR"):
        return Tag::sour;
    case packedTag("VERS"):
        return Tag::vers;
    case packedTag("CHAR"):
        return Tag::charset;
    case packedTag("SUBM"):
        return Tag::subm;
    case packedTag("GEDC"):
        return Tag::gedc;
    case packedTag("RESN"):
        return Tag::resn;
    default:
        return Tag::other;
    }
}

// Tags are compared after Unicode upper-casing. For ASCII that is letter by letter, and only
// tags of three or four letters can be one we read.
Tag classifyTag(std::string_view rawTag)
{
    if (rawTag.size() < 3)
        return Tag::other;
    if (rawTag.size() <= 4) {
        std::array<char, 4> upper{};
        bool ascii = true;
        for (std::size_t i = 0; i < rawTag.size(); ++i) {
            const char c = rawTag[i];
            ascii = ascii && static_cast<unsigned char>(c) < 0x80;
            upper[i] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
        }
        if (ascii)
            return classifyUpperTag(std::string_view(upper.data(), rawTag.size()));
    }
    if (Text::isAscii(rawTag))
        return Tag::other;
    return classifyUpperTag(Text::upper(rawTag));
}

std::string upperTag(std::string_view rawTag)
{
    if (!Text::isAscii(rawTag))
        return Text::upper(rawTag);
    std::string upper(rawTag);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return upper;
}

using Text::trimSpacesAndTabs;

bool isAsciiWhiteSpace(unsigned char c)
{
    return c == ' ' || (c >= 0x09 && c <= 0x0D);
}

// Trims white space and line breaks; a line that begins and ends with a visible ASCII
// character (almost every GEDCOM line) needs no look at Unicode properties.
std::string_view trimLine(std::string_view line)
{
    if (line.empty())
        return line;
    const auto first = static_cast<unsigned char>(line.front());
    const auto last = static_cast<unsigned char>(line.back());
    if (first < 0x80 && last < 0x80 && !isAsciiWhiteSpace(first) && !isAsciiWhiteSpace(last))
        return line;
    return Text::trimView(line);
}

// A line without a leading byte-order mark: U+FEFF, or the characters its bytes give in a
// single-byte encoding (the reading of a file whose bytes after the mark were not text of the
// mark's encoding).
std::string_view withoutByteOrderMark(std::string_view line)
{
    for (const std::string_view mark :
         {"\xEF\xBB\xBF", "\xC3\xAF\xC2\xBB\xC2\xBF", "\xC3\xBF\xC3\xBE", "\xC3\xBE\xC3\xBF"}) {
        if (line.starts_with(mark))
            return trimLine(line.substr(mark.size()));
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
bool splitLine(std::string_view line, LineParts& parts)
{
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
        if (level <= INT_MAX)
            level = level * 10 + (*p - '0');  // saturated below
        ++p;
    }
    if (p == digits)
        return false;
    if (negative)
        level = -level;
    parts.level = level > INT_MAX ? INT_MAX : level < INT_MIN ? INT_MIN : static_cast<int>(level);

    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    if (p < end && *p == '@') {
        const char* close = p + 1;
        while (close < end && *close != '@')
            ++close;
        if (close == end)
            return false;
        parts.xref = std::string_view(p, static_cast<std::size_t>(close + 1 - p));
        p = close + 1;
        while (p < end && (*p == ' ' || *p == '\t'))
            ++p;
    } else {
        parts.xref.reset();
    }
    const std::string_view remainder = trimSpacesAndTabs(std::string_view(p, static_cast<std::size_t>(end - p)));
    if (remainder.empty())
        return false;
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
    // `atTextStart`: the text is the file's beginning, where a byte-order mark may precede the
    // first line; otherwise it begins at a line of the file after its first.
    explicit LineReader(std::string_view text, bool atTextStart = true) : text_(text)
    {
        sawNonBlankLine_ = !atTextStart;
        advance();
    }

    bool atEnd() const { return atEnd_; }
    const Line& line() const { return line_; }
    int level() const { return line_.level; }
    bool sawAnyLine() const { return sawAnyLine_; }
    // Whether the first line that is not blank is a level-0 line, as in every GEDCOM file; true
    // for a text without such a line.
    bool opensWithRecord() const { return opensWithRecord_; }
    // The text from the current line on (a byte-order mark before it left out).
    std::string_view fromCurrentLine() const { return text_.substr(lineStart_); }

    void advance()
    {
        std::string_view raw;
        while (nextRawLine(raw)) {
            std::string_view trimmed = trimLine(raw);
            if (trimmed.empty())
                continue;
            if (!sawNonBlankLine_) {
                trimmed = withoutByteOrderMark(trimmed);
                if (trimmed.empty())
                    continue;
                sawNonBlankLine_ = true;
                opensWithRecord_ = splitLine(trimmed, parts_) && parts_.level == 0;
            }
            if (!splitLine(trimmed, parts_))
                continue;
            lineStart_ = static_cast<std::size_t>(trimmed.data() - text_.data());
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
    bool nextRawLine(std::string_view& raw)
    {
        if (position_ > text_.size())
            return false;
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
                    if constexpr (std::endian::native == std::endian::little)
                        p += std::countr_zero(candidates) / 8;
                    break;
                }
                p += 8;
            }
            if (p == end)
                break;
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
    std::size_t lineStart_ = 0;
    LineParts parts_;
    Line line_;
    bool atEnd_ = false;
    bool sawAnyLine_ = false;
    bool sawNonBlankLine_ = false;
    bool opensWithRecord_ = true;
};

// Whether a RESN value keeps the record from others: "privacy" or "confidential" in any case;
// "locked" only guards against edits and changes nothing here.
bool isRestricted(const std::optional<std::string_view>& value)
{
    if (!value)
        return false;
    const std::string word = Text::lower(trimSpacesAndTabs(*value));
    return word == "privacy" || word == "confidential";
}

// Appends the CONT/CONC continuation lines at or below `minimumLevel` to the note's text; a
// RESN line directly under the note marks it private.
void readContinuations(LineReader& reader, int minimumLevel, RawNote& note)
{
    while (!reader.atEnd() && reader.level() >= minimumLevel) {
        const Line& line = reader.line();
        if (line.tag == Tag::cont) {
            note.text += '\n';
            if (line.value)
                note.text += *line.value;
        } else if (line.tag == Tag::conc) {
            if (line.value)
                note.text += *line.value;
        } else if (line.tag == Tag::resn && line.level == minimumLevel && isRestricted(line.value)) {
            note.isPrivate = true;
        }
        reader.advance();
    }
}

void parseHeader(LineReader& reader, Header& header)
{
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
        while (!open.empty() && open.back().level >= line.level)
            open.pop_back();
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
RawEvent parseEvent(LineReader& reader, EventKind kind, bool readsDescription, PlaceNames& places, ParseResult& result)
{
    RawEvent event;
    event.kind = kind;
    std::optional<std::string_view> date;
    std::optional<std::string_view> place;
    std::optional<std::string_view> desc;
    const int ownLevel = reader.level() + 1;
    reader.advance();
    while (!reader.atEnd() && reader.level() >= 2) {
        const Line& line = reader.line();
        if (line.level == ownLevel) {
            switch (line.tag) {
            case Tag::date:
                date = line.value;
                break;
            case Tag::plac:
                place = line.value;
                break;
            case Tag::note:
            case Tag::caus:
                if (readsDescription)
                    desc = line.value;
                break;
            case Tag::resn:
                if (isRestricted(line.value))
                    event.isPrivate = true;
                break;
            default:
                break;
            }
        }
        reader.advance();
    }
    event.date = date ? result.keep(*date) : KeptText();
    event.desc = desc ? result.keep(*desc) : KeptText();
    // The place is numbered by its name at its first use. The value is kept once for the name
    // and shared by the later events that give the same bytes.
    const std::string_view name = place ? placeName(*place) : std::string_view();
    if (!name.empty()) {
        const auto [entry, added] = places.index.try_emplace(name, static_cast<std::uint32_t>(places.names.size() + 1));
        if (added)
            places.names.push_back(result.keep(name));
        event.placeNumber = entry->second;
        const KeptText named = places.names[entry->second - 1];
        event.place = *place == result.view(named) ? named : result.keep(*place);
    } else if (place) {
        event.place = result.keep(*place);
    }
    return event;
}

std::optional<EventKind> individualEventKind(Tag tag)
{
    switch (tag) {
    case Tag::birt:
        return EventKind::birth;
    case Tag::deat:
        return EventKind::death;
    case Tag::bapm:
    case Tag::chr:
        return EventKind::baptism;
    case Tag::buri:
        return EventKind::burial;
    default:
        return std::nullopt;
    }
}

// Reads an INDI record's level-1 lines. Events, family references and notes go to the shared
// arrays in file order, so each kind forms one contiguous run for the record.
RawIndividual parseIndividual(LineReader& reader, ParseResult& result)
{
    RawIndividual person;
    const std::size_t eventsBegin = result.events.size();
    const std::size_t notesBegin = result.noteTexts.size();
    // Child-of and spouse-in references interleave in the file; they are collected apart and
    // appended as two runs.
    std::array<KeptText, 8> childOfInline;
    std::vector<KeptText> childOfOverflow;
    std::size_t childOfCount = 0;
    const std::size_t spouseInBegin = result.references.size();

    reader.advance();
    while (!reader.atEnd() && reader.level() >= 1) {
        const Line& line = reader.line();
        if (line.level != 1) {
            reader.advance();
            continue;
        }
        if (const std::optional<EventKind> kind = individualEventKind(line.tag)) {
            result.events.push_back(parseEvent(reader, *kind, true, result.individualPlaces, result));
            continue;
        }
        switch (line.tag) {
        case Tag::name: {
            if (line.value) {
                const GEDCOMName name = parseGEDCOMName(*line.value);
                person.firstName = result.keep(name.first);
                person.surname = result.keep(name.last);
            }
            reader.advance();
            while (!reader.atEnd() && reader.level() >= 2) {
                const Line& part = reader.line();
                if (part.value && !part.value->empty()) {
                    // A part that repeats the name's (as it mostly does) shares its kept text.
                    if (part.tag == Tag::givn && *part.value != result.view(person.firstName))
                        person.firstName = result.keep(*part.value);
                    if (part.tag == Tag::surn && *part.value != result.view(person.surname))
                        person.surname = result.keep(*part.value);
                }
                reader.advance();
            }
            break;
        }
        case Tag::sex:
            if (line.value)
                person.gender = genderFromSexValue(*line.value);
            reader.advance();
            break;
        case Tag::famc:
            if (line.value) {
                const KeptText family = result.keep(trimSpacesAndTabs(*line.value));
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
            if (line.value)
                result.references.push_back(result.keep(trimSpacesAndTabs(*line.value)));
            reader.advance();
            break;
        case Tag::note: {
            RawNote note{std::string(line.value.value_or(std::string_view())), false};
            reader.advance();
            readContinuations(reader, 2, note);
            if (!note.text.empty())
                result.noteTexts.push_back(std::move(note));
            break;
        }
        case Tag::resn:
            if (isRestricted(line.value))
                person.isPrivate = true;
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

RawFamily parseFamily(LineReader& reader, ParseResult& result)
{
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
            spouse = line.value ? result.keep(trimSpacesAndTabs(*line.value)) : KeptText();
            reader.advance();
            break;
        }
        case Tag::chil:
            if (line.value)
                result.references.push_back(result.keep(trimSpacesAndTabs(*line.value)));
            reader.advance();
            break;
        case Tag::marr:
            result.events.push_back(parseEvent(reader, EventKind::marriage, false, result.familyPlaces, result));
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

RawNote parseNote(LineReader& reader)
{
    RawNote note{std::string(reader.line().value.value_or(std::string_view())), false};
    reader.advance();
    readContinuations(reader, 1, note);
    return note;
}

// Walks one part of the file, the part numbered `index`: the first (holding the file's first
// line) or one that begins at a level-0 line.
ParseResult walkPart(std::string_view text, std::size_t index)
{
    const bool first = index == 0;
    ParseResult result;
    // Generous sizes (a person takes some 150 to 400 bytes of a file), to spare regrowth: what
    // stays unused is never touched and so costs no memory.
    const std::size_t expectedPeople = text.size() / 160 + 16;
    result.individuals.reserve(expectedPeople);
    result.families.reserve(expectedPeople / 3);
    result.events.reserve(expectedPeople * 3);
    result.references.reserve(expectedPeople * 3);
    result.keptText.reserve(text.size() / 2);

    LineReader reader(text, first);
    while (!reader.atEnd()) {
        const Line& line = reader.line();
        if (line.level != 0) {
            reader.advance();
            continue;
        }
        const std::optional<std::string_view> xref = line.xref;
        switch (line.tag) {
        case Tag::head:
            if (first) {
                parseHeader(reader, result.header);
            } else {
                result.laterHeaders.push_back(reader.fromCurrentLine());
                Header ignored;
                parseHeader(reader, ignored);
            }
            break;
        case Tag::indi:
            if (!xref) {
                reader.advance();
                break;
            }
            if (!result.homePerson)
                result.homePerson.emplace(*xref);
            {
                const KeptText kept = result.keep(*xref);
                result.individuals.emplace_back(kept, parseIndividual(reader, result));
            }
            break;
        case Tag::fam:
            if (!xref) {
                reader.advance();
                break;
            }
            {
                const KeptText kept = result.keep(*xref);
                result.families.emplace_back(kept, parseFamily(reader, result));
            }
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
    result.familyPlaces.index = PlaceIndex();
    result.individualPlaces.index = PlaceIndex();
    for (RawEvent& event : result.events)
        event.part = static_cast<std::uint16_t>(index);
    return result;
}

// Whether a part of the file may begin at `position`: the start of a plain ASCII line that
// reads as a level-0 line, so that a walk of the whole file would be between records there.
bool isRecordStart(std::string_view text, std::size_t position)
{
    std::size_t end = position;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r') {
        if (static_cast<unsigned char>(text[end]) >= 0x80)
            return false;
        ++end;
    }
    if (end == position || text[position] != '0')
        return false;
    LineParts parts;
    return splitLine(trimLine(text.substr(position, end - position)), parts) && parts.level == 0;
}

// Where the parts of a walk on `count` threads begin, after the first: just after a line feed,
// at a record's first line, and beyond `from`.
std::vector<std::size_t> partStarts(std::string_view text, std::size_t from, std::size_t count)
{
    std::vector<std::size_t> starts;
    for (std::size_t i = 1; i < count; ++i) {
        const std::size_t limit = text.size() / count * (i + 1);
        std::size_t position = std::max(text.size() / count * i, starts.empty() ? from : starts.back() + 1);
        while (position < limit) {
            const std::size_t lineFeed = text.find('\n', position);
            if (lineFeed == std::string_view::npos || lineFeed + 1 >= limit)
                break;
            position = lineFeed + 1;
            if (isRecordStart(text, position)) {
                starts.push_back(position);
                break;
            }
        }
    }
    return starts;
}

}  // namespace

std::vector<ParseResult> walk(std::string_view text, std::size_t partCount)
{
    // Events name their part in 16 bits; so many parts would be no quicker anyway.
    partCount = std::min<std::size_t>(partCount, 1 << 12);
    // The file's first line decides whether this is GEDCOM at all.
    const LineReader opening(text);
    if (!opening.opensWithRecord())
        throw parsingFailed("the file does not begin with a GEDCOM record (a line such as \"0 HEAD\"), so it is "
                            "not a GEDCOM file.");
    if (!opening.sawAnyLine())
        throw emptyData();

    const std::size_t firstLine = text.size() - opening.fromCurrentLine().size();
    std::vector<std::size_t> starts = partStarts(text, firstLine + 1, partCount);
    starts.insert(starts.begin(), 0);
    starts.push_back(text.size());
    std::vector<ParseResult> parts(starts.size() - 1);
    Parallel::forEachIndex(parts.size(), [&](std::size_t i) {
        const std::string_view partText = text.substr(starts[i], starts[i + 1] - starts[i]);
        parts[i] = walkPart(partText, i);
        parts[i].text = partText;
    });

    // What belongs to the whole file goes to the first part, in file order.
    ParseResult& head = parts.front();
    for (std::size_t i = 1; i < parts.size(); ++i) {
        for (const std::string_view header : parts[i].laterHeaders) {
            LineReader reader(header, false);
            parseHeader(reader, head.header);
        }
        if (!head.homePerson)
            head.homePerson = parts[i].homePerson;
        head.notes.storeLater(std::move(parts[i].notes));
    }
    return parts;
}

std::optional<GEDLine> parseLine(std::string_view rawLine)
{
    LineParts parts;
    if (!splitLine(trimLine(rawLine), parts))
        return std::nullopt;
    GEDLine line;
    line.level = parts.level;
    if (parts.xref)
        line.xref = std::string(*parts.xref);
    line.tag = upperTag(parts.tag);
    if (parts.value)
        line.value = std::string(*parts.value);
    return line;
}

}  // namespace GEDCOMParser
