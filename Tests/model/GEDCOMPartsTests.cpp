// A large GEDCOM file is walked in parts on several threads; the parts put together must read
// exactly like one walk of the whole file.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "model/GEDCOMParser.hpp"
#include "model/GEDCOMRecords.hpp"
#include "model/shared/Text.hpp"
#include "model/shared/TextTranscoding.hpp"
#include "support/SameReading.hpp"
#include "support/TestData.hpp"

namespace {

GrampsDatabaseBuilder builderInParts(std::string_view text, std::size_t partCount)
{
    auto parts = GEDCOMParser::walk(text, partCount);
    return GEDCOMParser::assemble(parts);
}

// The same from a copy of the text that the assembly may give up part by part.
GrampsDatabaseBuilder builderGivingUpText(std::string_view text, std::size_t partCount)
{
    std::string copy(text);
    auto parts = GEDCOMParser::walk(copy, partCount);
    return GEDCOMParser::assemble(parts, true);
}

}  // namespace

// A large file is walked in parts on several threads. Wherever the cuts fall, the records are
// those of one walk: records whose cross-reference comes again (the last wins), note records
// defined after their use and again later, a second header, a level-0 line that does not
// parse (the lines below it stay with the record before), level-0 lines that are indented or
// not ASCII, and mixed line ends.
TEST(GEDCOMParser, walkingInPartsReadsLikeOneWalk)
{
    std::string text = "\xEF\xBB\xBF"
                       "0 HEAD\n1 SOUR First\n1 GEDC\n2 VERS 5.5\n1 CHAR UTF-8\n";
    for (int i = 1; i <= 60; ++i) {
        const std::string n = std::to_string(i);
        const char* end = i % 7 == 0 ? "\r\n" : i % 11 == 0 ? "\r" : "\n";
        text += "0 @I" + n + "@ INDI" + end + "1 NAME Person" + n + " /Family" + std::to_string(i % 5) + "/" + end;
        text += "1 BIRT" + std::string(end) + "2 DATE ABT " + std::to_string(1800 + i) + end + "2 PLAC Town " +
                std::to_string(i % 4) + end;
        text += "1 NOTE @N" + std::to_string(i % 3) + "@" + end + "1 FAMS @F" + n + "@" + end;
        if (i % 9 == 0)
            text += "0 @X" + n + "@\n1 SEX F\n1 DEAT\n2 DATE 1900\n";  // unclosed: not a line
        if (i % 10 == 0)
            text += "0 @I" + std::to_string(i / 2) + "@ INDI\n1 NAME Again /Later/\n1 SEX M\n";
        if (i % 13 == 0)
            text += "  0 @I" + n + "b@ INDI\n1 NAME Indented\n";
        if (i % 17 == 0)
            text += "0 @I\xC3\xBC" + n + "@ INDI\n1 NAME M\xC3\xBCller\n";
        if (i == 30)
            text += "0 HEAD\n1 SOUR Second\n2 VERS 2\n1 SUBM @U1@\n";
        text += "0 @F" + n + "@ FAM\n1 HUSB @I" + n + "@\n1 MARR\n2 PLAC Town " + std::to_string(i % 6) + "\n";
        if (i % 20 == 0)
            text += "0 @N" + std::to_string(i % 3) + "@ NOTE Note " + n + "\n1 CONT more\n";
    }
    text += "0 @N1@ NOTE Last\n0 TRLR\n";

    const GrampsDatabaseBuilder whole = builderInParts(text, 1);
    ASSERT_EQ(whole.peopleByHandle.size(), 67u);
    ASSERT_EQ(whole.sourceSoftware, "Second 2");
    for (const std::size_t partCount : {2, 3, 8, 40, 1000}) {
        SCOPED_TRACE(partCount);
        EXPECT_GT(GEDCOMParser::walk(text, partCount).size(), 1u);
        expectSameReading(whole, builderInParts(text, partCount));
    }
}

TEST(GEDCOMParser, sampleFilesReadAlikeInParts)
{
    for (const char* file : {"royal92.ged", "Queen.ged", "555SAMPLE.GED", "gramps-sample.ged"}) {
        SCOPED_TRACE(file);
        std::string storage;
        const std::string bytes = readTestFile(std::string("gedcom/") + file);
        const auto text = GEDCOMParser::decodeView(bytes, storage);
        ASSERT_TRUE(text);
        const GrampsDatabaseBuilder whole = builderInParts(*text, 1);
        for (const std::size_t partCount : {3, 16})
            expectSameReading(whole, builderInParts(*text, partCount));
    }
}

// The walk keeps one copy of a place's name and of a name part that GIVN or SURN repeats, and
// shares it with the values that give the same bytes. Values that name the same place in other
// bytes (the other normal form of Unicode, a space more after the tag) still keep their own
// spelling as the person's birth place, and a GIVN or SURN that differs still wins; read in one
// walk and in parts.
TEST(GEDCOMParser, sharedTextsKeepEachValuesOwnSpelling)
{
    struct Person {
        const char* place;  // PLAC value as written
        const char* given;  // GIVN value, or none
        const char* firstName;
    };
    const std::vector<Person> table{
        {"Caf\xC3\xA9 Town", "Ann", "Ann"},    {"Caf\xC3\xA9 Town", "Ann", "Ann"},
        {"Cafe\xCC\x81 Town", "Ann", "Ann"},   {" Caf\xC3\xA9 Town", "Anna", "Anna"},
        {"Cafe\xCC\x81 Town", nullptr, "Ann"}, {"caf\xC3\xA9 town", "Ann", "Ann"},
    };
    std::string text = "0 HEAD\n";
    for (int copy = 0; copy < 50; ++copy) {
        for (std::size_t i = 0; i < table.size(); ++i) {
            text += "0 @I" + std::to_string(copy) + "_" + std::to_string(i) + "@ INDI\n1 NAME Ann /Smith/\n";
            if (table[i].given)
                text += "2 GIVN " + std::string(table[i].given) + "\n";
            text += "1 BIRT\n2 DATE 1900\n2 PLAC " + std::string(table[i].place) + "\n";
        }
    }
    text += "0 TRLR\n";

    const GrampsDatabaseBuilder whole = builderInParts(text, 1);
    ASSERT_EQ(whole.peopleByHandle.size(), table.size() * 50);
    // "Café Town" in either form and with the space more is one place; "café town" another.
    EXPECT_EQ(whole.placesByHandle.size(), 2u);
    for (int copy : {0, 49}) {
        for (std::size_t i = 0; i < table.size(); ++i) {
            SCOPED_TRACE(i);
            const GrampsPerson& person =
                whole.peopleByHandle.at("@I" + std::to_string(copy) + "_" + std::to_string(i) + "@");
            EXPECT_EQ(person.birthPlace, table[i].place);
            EXPECT_EQ(person.firstName, table[i].firstName);
            EXPECT_EQ(person.surname, "Smith");
        }
    }
    for (const std::size_t partCount : {3, 16})
        expectSameReading(whole, builderInParts(text, partCount));
}

// People born or dead in the same place, spelled in the same bytes, share one copy of its text
// however far apart they stand in the file; other spellings keep theirs.
TEST(GEDCOMParser, peopleShareTheTextOfTheirPlace)
{
    const std::vector<std::string> places{"Saint Mary's Parish, Yorkshire", " Saint Mary's Parish, Yorkshire",
                                          "Caf\xC3\xA9 by the Church of Leeds", "Cafe\xCC\x81 by the Church of Leeds"};
    std::string text = "0 HEAD\n";
    constexpr int people = 4000;
    for (int i = 0; i < people; ++i) {
        const std::string& place = places[static_cast<std::size_t>(i) % places.size()];
        text += "0 @I" + std::to_string(i) + "@ INDI\n1 BIRT\n2 DATE 1900\n2 PLAC " + place +
                "\n1 DEAT\n2 DATE 1950\n2 PLAC " + place + "\n";
    }
    text += "0 TRLR\n";
    for (const std::size_t partCount : {1, 8}) {
        SCOPED_TRACE(partCount);
        const GrampsDatabaseBuilder builder = builderInParts(text, partCount);
        const auto person = [&](int i) -> const GrampsPerson& {
            return builder.peopleByHandle.at("@I" + std::to_string(i) + "@");
        };
        for (std::size_t k = 0; k < places.size(); ++k) {
            const GrampsPerson& first = person(static_cast<int>(k));
            ASSERT_EQ(first.birthPlace, places[k]);
            for (const int i : {static_cast<int>(k), people - 4 + static_cast<int>(k)}) {
                EXPECT_TRUE(person(i).birthPlace->sharesStorageWith(*first.birthPlace)) << i;
                EXPECT_TRUE(person(i).deathPlace->sharesStorageWith(*first.birthPlace)) << i;
            }
            const GrampsPerson& other = person(static_cast<int>((k + 1) % places.size()));
            EXPECT_FALSE(other.birthPlace->sharesStorageWith(*first.birthPlace));
        }
    }
}

// A large file's UTF-8 check runs in pieces; a bad byte anywhere, also at the very start of a
// piece or at the end of the file, still makes it a single-byte reading.
TEST(GEDCOMParser, largeFilesAreCheckedForUtf8Whole)
{
    std::string valid;
    while (valid.size() < (40u << 20))
        valid += "1 NOTE M\xC3\xBCller\n";
    std::string storage;
    const auto asIs = GEDCOMParser::decodeView(valid, storage);
    ASSERT_TRUE(asIs);
    EXPECT_EQ(asIs->data(), valid.data());  // read in place

    const std::size_t pieceStart = valid.find('\n', 8u << 20) + 1;
    for (const std::size_t at : {std::size_t{0}, pieceStart, valid.size() / 2, valid.size() - 1}) {
        SCOPED_TRACE(at);
        std::string damaged = valid;
        damaged[at] = '\xFC';
        const auto text = GEDCOMParser::decodeView(damaged, storage);
        ASSERT_TRUE(text);
        EXPECT_NE(text->data(), damaged.data());  // read as windows-1252 instead
    }
}

// Places are numbered in the order the events first name them, however many events come
// between (the numbering is gathered in ranges on several threads): names first used late in
// the file, one name written composed and decomposed (the first spelling is kept), spaces
// around a name, and events without a place.
TEST(GEDCOMParser, placesAreNumberedInOrderOfFirstUse)
{
    constexpr int people = 80000;
    // Each person's place text, and the name it stands for (equivalent spellings alike).
    const auto placeOf = [](int i) -> std::pair<std::string, std::string> {
        if (i == 10)
            return {"Malm\xC3\xB6", "Malmo"};
        if (i == 70001)
            return {" Malmo\xCC\x88 ", "Malmo"};
        if (i == 50000)
            return {"Ga\xCC\x88vle", "Gavle"};
        if (i == 75000)
            return {"G\xC3\xA4vle", "Gavle"};
        if (i % 11 == 0)
            return {"", ""};
        if (i > 40000 && i % 3 == 0)
            return {"Late " + std::to_string(i % 700), "Late " + std::to_string(i % 700)};
        return {"Town " + std::to_string(i * 7 % 900), "Town " + std::to_string(i * 7 % 900)};
    };
    std::string text = "0 HEAD\n1 CHAR UTF-8\n";
    for (int i = 0; i < people; ++i) {
        text += "0 @I" + std::to_string(i) + "@ INDI\n1 BIRT\n";
        if (const std::string place = placeOf(i).first; !place.empty())
            text += "2 PLAC " + place + "\n";
    }
    text += "0 TRLR\n";

    std::map<std::string, std::pair<int, std::string>> expected;  // name: number, text kept
    std::vector<std::string> order;
    for (int i = 0; i < people; ++i) {
        const auto [place, name] = placeOf(i);
        if (!name.empty() && expected.try_emplace(name, int(expected.size()) + 1, place).second)
            order.push_back(name);
    }
    const GrampsDatabaseBuilder builder = GEDCOMParser::parseBuilder(text);
    ASSERT_EQ(builder.placesByHandle.size(), expected.size());
    std::size_t n = 0;
    for (const auto& [handle, place] : builder.placesByHandle) {
        const auto& [number, spelling] = expected.at(order[n++]);
        EXPECT_EQ(handle, "P" + std::to_string(number));
        EXPECT_EQ(place.name, std::string(Text::trimView(spelling)));
    }
    for (int i = 0; i < people; ++i) {
        const GrampsPerson& person = builder.peopleByHandle.at("@I" + std::to_string(i) + "@");
        ASSERT_EQ(person.eventHandles.size(), 1u);
        const GrampsEvent& event = builder.eventsByHandle.at(person.eventHandles[0]);
        const std::string name = placeOf(i).second;
        if (name.empty()) {
            EXPECT_FALSE(event.placeHandle) << i;
        } else {
            EXPECT_EQ(event.placeHandle, "P" + std::to_string(expected.at(name).first)) << i;
        }
    }
}

// Events are numbered every family's before any person's, and so are the places they name first,
// however marriages and births interleave in the file and wherever its parts are cut. A person
// whose cross-reference comes again loses with its events, and a place only those named is
// none (the places are then gathered from the numbered events instead of the walk's names).
TEST(GEDCOMParser, familyEventPlacesAreNumberedBeforeThoseOfPeople)
{
    constexpr int people = 70000;
    const auto birthPlace = [](int i) -> std::string {
        if (i % 7 == 0)
            return "";
        if (i == 12)
            return "Only Here";
        return "Town " + std::to_string(i * 13 % 500);
    };
    const auto marriagePlace = [](int f) -> std::string {
        if (f % 5 == 0)
            return "";
        return f % 2 == 1 ? "Town " + std::to_string(f * 7 % 600) : "Parish " + std::to_string(f % 300);
    };
    const auto placeLines = [](const std::string& place) { return place.empty() ? "" : "2 PLAC " + place + "\n"; };
    for (const bool personAgain : {false, true}) {
        SCOPED_TRACE(personAgain ? "a person comes again" : "every record wins");
        std::string text = "0 HEAD\n1 CHAR UTF-8\n";
        std::vector<std::string> names;  // the places in order of first use, families' first
        std::map<std::string, int> numbers;
        const auto use = [&](const std::string& place) {
            if (!place.empty() && numbers.try_emplace(place, int(names.size()) + 1).second)
                names.push_back(place);
        };
        for (int i = 0; i < people; ++i) {
            text += "0 @I" + std::to_string(i) + "@ INDI\n1 BIRT\n" + placeLines(birthPlace(i));
            if (i % 3 == 0)
                text += "0 @F" + std::to_string(i / 3) + "@ FAM\n1 MARR\n" + placeLines(marriagePlace(i / 3));
        }
        if (personAgain)
            text += "0 @I12@ INDI\n1 BIRT\n2 PLAC Late Again\n";
        text += "0 TRLR\n";
        for (int f = 0; f * 3 < people; ++f)
            use(marriagePlace(f));
        for (int i = 0; i < people; ++i) {
            if (!personAgain || i != 12)
                use(birthPlace(i));
        }
        if (personAgain)
            use("Late Again");

        for (const std::size_t partCount : {1, 4, 16}) {
            SCOPED_TRACE(partCount);
            const GrampsDatabaseBuilder builder = builderInParts(text, partCount);
            ASSERT_EQ(builder.placesByHandle.size(), names.size());
            std::size_t n = 0;
            for (const auto& [handle, place] : builder.placesByHandle) {
                EXPECT_EQ(handle, "P" + std::to_string(n + 1));
                EXPECT_EQ(place.name, names[n]);
                ++n;
            }
            const auto placeOfFirstEvent = [&](const CompactList<RecordText>& eventHandles) -> std::string {
                if (eventHandles.size() != 1)
                    return "(" + std::to_string(eventHandles.size()) + " events)";
                const GrampsEvent& event = builder.eventsByHandle.at(eventHandles[0]);
                return event.placeHandle ? builder.placesByHandle.at(*event.placeHandle).name : "";
            };
            for (int i = 0; i < people; i += 97) {
                const std::string expected = personAgain && i == 12 ? "Late Again" : birthPlace(i);
                EXPECT_EQ(placeOfFirstEvent(builder.peopleByHandle.at("@I" + std::to_string(i) + "@").eventHandles),
                          expected)
                    << i;
                if (i % 3 == 0) {
                    EXPECT_EQ(
                        placeOfFirstEvent(builder.familiesByHandle.at("@F" + std::to_string(i / 3) + "@").eventHandles),
                        marriagePlace(i / 3))
                        << i;
                }
            }
        }
    }
}

// A file with many events is read in several steps, each releasing the walked records it has
// used: the records, their events and the people's birth and death still read as in one walk,
// with and without a cross-reference that comes twice (which files the events again).
TEST(GEDCOMParser, manyEventsReadLikeOneWalk)
{
    constexpr int people = 100000;
    std::string text = "0 HEAD\n1 CHAR UTF-8\n";
    text.reserve(std::size_t{people} * 96);
    for (int i = 0; i < people; ++i) {
        const std::string n = std::to_string(i);
        text += "0 @I" + n + "@ INDI\n1 BIRT\n";
        if (i % 5 != 0)
            text += "2 DATE " + std::to_string(1700 + i % 300) + "\n";
        text += "1 BIRT\n2 DATE ABT 1800\n2 PLAC Town " + std::to_string(i % 50) + "\n1 DEAT\n2 PLAC P" + n + "\n";
        if (i % 2 == 0)
            text += "0 @F" + n + "@ FAM\n1 HUSB @I" + n + "@\n1 MARR\n2 DATE 1830\n";
    }
    for (const bool twice : {false, true}) {
        SCOPED_TRACE(twice);
        const std::string file = text + (twice ? "0 @I7@ INDI\n1 DEAT\n2 DATE 1899\n0 TRLR\n" : "0 TRLR\n");
        const GrampsDatabaseBuilder whole = builderInParts(file, 1);
        ASSERT_EQ(whole.peopleByHandle.size(), std::size_t{people});
        EXPECT_EQ(whole.eventsByHandle.size(), std::size_t{people} * 3 + people / 2 - (twice ? 2 : 0));
        const GrampsPerson& first = whole.peopleByHandle.at("@I0@");
        ASSERT_TRUE(first.birthDate);
        EXPECT_EQ(first.birthDate->rawValue(), "1800");
        EXPECT_EQ(first.birthPlace, "Town 0");
        const GrampsPerson& second = whole.peopleByHandle.at("@I1@");
        ASSERT_TRUE(second.birthDate);
        EXPECT_EQ(second.birthDate->year(), 1701);
        EXPECT_EQ(second.birthPlace, std::nullopt);
        EXPECT_EQ(second.deathPlace, "P1");
        const GrampsPerson& again = whole.peopleByHandle.at("@I7@");
        EXPECT_EQ(again.deathDate ? again.deathDate->year() : 0, twice ? 1899 : 0);
        expectSameReading(whole, builderInParts(file, 16));
        // Each part's text goes once the part is assembled: nothing may read it afterwards.
        expectSameReading(whole, builderGivingUpText(file, 16));
    }
}

// Bytes handed over to the reader are freed as it goes (a decoded copy's source at once, the
// text part by part): in every encoding, with names beyond ASCII, shared notes read by people of
// later parts, and a cross-reference that comes twice, the records are those of the bytes lent.
TEST(GEDCOMParser, bytesHandedOverReadLikeBytesLent)
{
    constexpr int people = 30000;  // some 3 MB: walked in parts
    std::string text = "0 HEAD\n1 SOUR Tool\n";
    for (int i = 0; i < people; ++i) {
        const std::string n = std::to_string(i);
        text += "0 @I" + n + "@ INDI\n1 NAME Ren\xC3\xA9" + n + " /M\xC3\xBCller" + std::to_string(i % 40) +
                "/\n1 BIRT\n2 DATE " + std::to_string(1700 + i % 300) + "\n2 PLAC Town " + std::to_string(i % 70) +
                "\n1 NOTE @N" + std::to_string(i % 7) + "@\n1 FAMC @F" + std::to_string(i / 3) + "@\n";
        if (i % 3 == 0)
            text += "0 @F" + std::to_string(i / 3) + "@ FAM\n1 HUSB @I" + n + "@\n1 CHIL @I" + std::to_string(i + 1) +
                    "@\n1 MARR\n2 PLAC Town " + std::to_string(i % 30) + "\n";
    }
    for (int k = 0; k < 7; ++k)
        text += "0 @N" + std::to_string(k) + "@ NOTE Shared " + std::to_string(k) + "\n1 CONT second line\n";
    const std::string twice = text + "0 @I5@ INDI\n1 NAME Again /Later/\n0 TRLR\n";
    text += "0 TRLR\n";

    const auto encoded = [](const std::string& utf8, const char* encoding, std::string_view mark) {
        const std::optional<std::string> bytes = TextTranscoding::fromUtf8ForXML(utf8, encoding);
        return bytes ? std::string(mark) + *bytes : std::string();
    };
    struct File {
        const char* name;
        std::string bytes;
        bool sameRecords;  // as the UTF-8 text
    };
    const std::vector<File> files{
        {"UTF-8", text, true},
        {"UTF-8, a cross-reference twice", twice, false},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + text, true},
        {"UTF-16LE with a byte-order mark", encoded(text, "UTF-16LE", "\xFF\xFE"), true},
        {"UTF-16BE without one", encoded(text, "UTF-16BE", ""), true},
        {"Windows-1252", encoded(text, "windows-1252", ""), true},
    };
    const GrampsDatabaseBuilder expected = GEDCOMParser::parseBuilder(text);
    ASSERT_EQ(expected.peopleByHandle.size(), std::size_t{people});
    EXPECT_EQ(expected.peopleByHandle.at("@I29999@").surname, "M\xC3\xBCller39");
    EXPECT_EQ(expected.notesByHandle.at("N1").text, "Shared 0\nsecond line");
    for (const File& file : files) {
        SCOPED_TRACE(file.name);
        ASSERT_FALSE(file.bytes.empty());
        const GrampsDatabaseBuilder lent = GEDCOMParser::parseBuilder(file.bytes);
        if (file.sameRecords)
            expectSameReading(expected, lent);
        expectSameReading(lent, GEDCOMParser::parseBuilderTakingBytes(std::string(file.bytes)));
    }
}
