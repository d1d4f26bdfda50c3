/*
 * Checks that CompactOptional can stand in for std::optional when it holds a RecordText or a
 * GrampsDate, by setting the two side by side in construction, assignment, conversion and hashing.
 * The text tests run over one shared list of samples and pass their results to two checkers, one
 * for an engaged value and one for an absent one. The date tests use a generated list of labelled
 * dates and a part-by-part comparison. One rule runs through both halves: an empty value is still
 * a value and must not compare equal to an absent one. The tests share only constant data, so
 * their order does not matter.
 */
#include "model/shared/CompactOptional.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/GrampsDate.hpp"
#include "model/Records.hpp"
#include "model/shared/RecordText.hpp"

namespace {

using namespace std::string_literals;
using OptionalText = CompactOptional<RecordText>;
using OptionalDate = CompactOptional<GrampsDate>;

// Texts on both sides of the inline and heap forms; none of them may look absent.
const std::vector<std::string> kTexts = {
    ""s,
    "I"s,
    "_abcdefghijklm"s,    // 14 bytes
    "_abcdefghijklmn"s,   // 15 bytes: the longest one kept in place
    "_abcdefghijklmno"s,  // 16 bytes: the shortest one on the heap
    std::string(1000, 'x'),
    "\0"s,
    "_abcdefghijklm\0"s,  // 15 bytes ending in NUL
    "\xFE\xFE\xFE\xFE\xFE\xFE\xFE\xFE\xFE\xFE\xFE\xFE\xFE\xFE\xFE"s,
    "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF"s,
};

// Puts one engaged value through both == and != against each type it can be compared with. The
// sizes are compared as well as the contents, so a text with a NUL in it cannot pass by matching
// only up to that byte.
void expectHolds(const OptionalText& value, const std::string& text)
{
    // Must be fatal: the lines below read through -> and *, which needs an engaged value. It
    // leaves only this helper, so the calling test goes on with its next sample.
    ASSERT_TRUE(value.has_value());
    EXPECT_TRUE(static_cast<bool>(value));
    EXPECT_EQ(value->view(), text);
    EXPECT_EQ((*value).size(), text.size());
    EXPECT_EQ(value.value(), RecordText(text));
    EXPECT_NE(value, std::nullopt);
    EXPECT_NE(value, OptionalText());
    EXPECT_EQ(value, OptionalText(text));
    EXPECT_EQ(value, text);
    EXPECT_EQ(value, std::string_view(text));
    EXPECT_EQ(value, RecordText(text));
    EXPECT_EQ(value, std::optional<RecordText>(text));
    EXPECT_NE(value, std::optional<RecordText>());
}

// The counterpart of expectHolds. Besides equality with the absent forms, it requires inequality
// with each sample text, the empty one and the ones filled with a single high byte included.
void expectAbsent(const OptionalText& value)
{
    EXPECT_FALSE(value.has_value());
    EXPECT_FALSE(static_cast<bool>(value));
    EXPECT_EQ(value, std::nullopt);
    EXPECT_EQ(value, OptionalText());
    EXPECT_EQ(value, std::optional<RecordText>());
    for (const std::string& text : kTexts) {
        EXPECT_NE(value, text);
        EXPECT_NE(value, RecordText(text));
        EXPECT_NE(value, OptionalText(text));
        EXPECT_NE(value, std::optional<RecordText>(text));
    }
}

TEST(CompactOptionalText, EveryConstructionIsEngagedOrAbsentAsStdOptionalIs)
{
    expectAbsent(OptionalText());
    expectAbsent(OptionalText(std::nullopt));
    // An absent std::optional has to arrive as absent, not as an engaged value around nothing,
    // also when its element type is std::string and would need converting.
    expectAbsent(OptionalText(std::optional<RecordText>()));
    expectAbsent(OptionalText(std::optional<std::string>()));
    for (const std::string& text : kTexts) {
        // Samples with NUL or high bytes read badly in a log, so the length is shown. It narrows
        // the search only: the longest in-place text and the one ending in NUL both report 15.
        SCOPED_TRACE(testing::Message() << "length " << text.size());
        expectHolds(OptionalText(RecordText(text)), text);
        expectHolds(OptionalText(text), text);
        expectHolds(OptionalText(std::string_view(text)), text);
        expectHolds(OptionalText(std::optional<RecordText>(text)), text);
        expectHolds(OptionalText(std::optional<std::string>(text)), text);
        expectHolds(OptionalText(std::in_place, text), text);
        // A named const object selects construction from an lvalue; the RecordText(text) temporary
        // at the top of the loop covers the rvalue case.
        const RecordText lvalue(text);
        expectHolds(OptionalText(lvalue), text);
    }
    // From a C string: up to its first NUL.
    expectHolds(OptionalText("Birth"), "Birth");
    // Without the s suffix this literal is passed as a plain character pointer, so its real length
    // is lost and only "a" remains.
    expectHolds(OptionalText("a\0b"), "a");
}

// Crosses each starting state with each way of assigning and each sample text, then with each way
// of clearing. With 4 starts, 10 assignments and 10 texts that is 400 combinations, less 10 for
// writing through an absent value and 8 for C strings with a NUL.
TEST(CompactOptionalText, EveryAssignmentReplacesAnEngagedOrAbsentValue)
{
    // One row of the assignment table. The name is more than a label: the loop below compares it
    // with "through *" and "C string" to skip combinations, so a renamed row needs the same change
    // there.
    struct Assignment {
        const char* name;
        // A plain function pointer, so the lambdas in the table must not capture anything.
        void (*assign)(OptionalText&, const std::string&);
    };
    const std::vector<Assignment> assignments = {
        {"RecordText", [](OptionalText& o, const std::string& t) { o = RecordText(t); }},
        {"RecordText lvalue",
         [](OptionalText& o, const std::string& t) {
             const RecordText text(t);
             o = text;
         }},
        {"std::string", [](OptionalText& o, const std::string& t) { o = t; }},
        {"string_view", [](OptionalText& o, const std::string& t) { o = std::string_view(t); }},
        {"C string", [](OptionalText& o, const std::string& t) { o = t.c_str(); }},
        {"optional<RecordText>", [](OptionalText& o, const std::string& t) { o = std::optional<RecordText>(t); }},
        {"optional<string>", [](OptionalText& o, const std::string& t) { o = std::optional<std::string>(t); }},
        {"CompactOptional", [](OptionalText& o, const std::string& t) { o = OptionalText(t); }},
        {"emplace", [](OptionalText& o, const std::string& t) { o.emplace(t); }},
        {"through *", [](OptionalText& o, const std::string& t) { *o = RecordText(t); }},
    };
    struct Clearing {
        const char* name;
        void (*clear)(OptionalText&);
    };
    // The two rows that assign an absent std::optional go through the converting assignments,
    // which must clear the old text instead of keeping it or leaving an empty one.
    const std::vector<Clearing> clearings = {
        {"reset", [](OptionalText& o) { o.reset(); }},
        {"= nullopt", [](OptionalText& o) { o = std::nullopt; }},
        {"= absent optional<RecordText>", [](OptionalText& o) { o = std::optional<RecordText>(); }},
        {"= absent optional<string>", [](OptionalText& o) { o = std::optional<std::string>(); }},
    };
    // The states an assignment has to replace: nothing, an engaged empty text, a text kept in
    // place (2 bytes) and one on the heap (100 bytes, past the limit of 15).
    const std::vector<std::pair<const char*, std::optional<std::string>>> starts = {
        {"absent", std::nullopt},
        {"empty", ""},
        {"short", "I1"},
        {"long", std::string(100, 'h')},
    };
    for (const auto& [startName, startText] : starts) {
        // Written with = on purpose of the check: this form compiles only if the conversion from
        // std::optional<std::string> is implicit.
        const OptionalText start = startText;
        for (const auto& [name, assign] : assignments) {
            if (!start && std::string_view(name) == "through *")
                continue;  // as with std::optional, only an engaged value may be assigned through *
            for (const std::string& text : kTexts) {
                // A C string ends at its first NUL, so the 15-byte sample ending in NUL would
                // arrive with 14 bytes and fail the comparison.
                if (text.find('\0') != std::string::npos && std::string_view(name) == "C string")
                    continue;
                SCOPED_TRACE(testing::Message() << startName << " = " << name << ", length " << text.size());
                // Each round works on a new copy, so start stays the same for the later rounds.
                // For the long start, this also shows that replacing the copy's text does not
                // reach the source.
                OptionalText value = start;
                assign(value, text);
                expectHolds(value, text);
                EXPECT_EQ(start, startText) << "the copy assigned to shares nothing with its source";
            }
        }
        SCOPED_TRACE(startName);
        for (const auto& [name, clear] : clearings) {
            SCOPED_TRACE(name);
            OptionalText value = start;
            clear(value);
            expectAbsent(value);
            // Assigning once more shows that a cleared value is usable again and that nothing of
            // its earlier state gets in the way.
            value = "again";
            expectHolds(value, "again");
        }
    }
}

TEST(CompactOptionalText, CopiesAndMovesKeepTheStateOfTheSource)
{
    // The absent case goes first and the shared texts follow, so each check below runs for both
    // states.
    std::vector<std::optional<std::string>> samples = {std::nullopt};
    samples.insert(samples.end(), kTexts.begin(), kTexts.end());
    for (const std::optional<std::string>& sample : samples) {
        const OptionalText original = sample;
        SCOPED_TRACE(testing::Message() << original);
        OptionalText copy(original);
        EXPECT_EQ(copy, original);
        EXPECT_EQ(copy.has_value(), original.has_value());
        // Only a text that reports shared storage is held to sharing it with its copy; others are
        // compared by value alone. Testing original first keeps -> away from an absent value.
        if (original && original->isShared()) {
            EXPECT_TRUE(copy->sharesStorageWith(*original));
        }

        // The target starts with 31 bytes, beyond the in-place limit, so the assignment has to
        // replace a heap text even when the sample is short or absent.
        OptionalText assigned("a text long enough for the heap");
        assigned = original;
        EXPECT_EQ(assigned, original);

        // A separate copy is moved from, because original must stay intact as the reference for
        // the remaining checks.
        OptionalText source(original);
        OptionalText moved(std::move(source));
        EXPECT_EQ(moved, original);
        // Moved from, an absent optional stays absent; an engaged one holds some text.
        EXPECT_EQ(source.has_value(), original.has_value());  // NOLINT(bugprone-use-after-move)

        OptionalText moveSource(original);
        OptionalText moveAssigned("another text long enough for the heap");
        moveAssigned = std::move(moveSource);
        EXPECT_EQ(moveAssigned, original);
        EXPECT_EQ(moveSource.has_value(), original.has_value());  // NOLINT(bugprone-use-after-move)

        OptionalText self(original);
        // Both sides are the same object here. An assignment that dropped its old text before
        // reading the new one would lose it. The self-move below must keep the value too, which is
        // stricter than the valid but unspecified state library types usually promise.
        OptionalText& alias = self;
        self = alias;
        EXPECT_EQ(self, original);
        self = std::move(alias);
        EXPECT_EQ(self, original);

        OptionalText a(original);
        OptionalText b("b");
        // The call is unqualified and std::swap is not brought in, so a swap has to be found
        // through the argument types. For the absent sample, a ends up with "b" and b ends up
        // absent.
        swap(a, b);
        EXPECT_EQ(a, "b");
        EXPECT_EQ(b, original);
    }
}

TEST(CompactOptionalText, AccessAndConversionBehaveAsStdOptional)
{
    const OptionalText absent;
    EXPECT_THROW((void)absent.value(), std::bad_optional_access);
    // Calls value() on a temporary, whereas the line above calls it on a const lvalue; both must
    // throw.
    EXPECT_THROW((void)OptionalText().value(), std::bad_optional_access);
    EXPECT_EQ(absent.value_or("fallback"), "fallback");
    // An empty text counts as present, so the fallback must not be used.
    EXPECT_EQ(OptionalText("").value_or("fallback"), "");
    EXPECT_EQ(OptionalText("kept").value_or("fallback"), "kept");

    const std::optional<RecordText> noText = absent;
    EXPECT_FALSE(noText.has_value());
    const std::optional<std::string> noString = absent;
    EXPECT_FALSE(noString.has_value());
    for (const std::string& text : kTexts) {
        const OptionalText value(text);
        const std::optional<RecordText> asText = value;
        EXPECT_EQ(asText, RecordText(text));
        const std::optional<std::string> asString = value;
        EXPECT_EQ(asString, text);
        // Equal hashes mean that a hash built from either kind of optional comes out the same.
        EXPECT_EQ(std::hash<OptionalText>()(value), std::hash<std::optional<RecordText>>()(asText));
    }

    // Fixes the printed form: parentheses around an engaged text and "(nullopt)" for an absent
    // one. The copy and move test prints its samples through the same operator.
    std::ostringstream printed;
    printed << absent << ' ' << OptionalText("Anna");
    EXPECT_EQ(printed.str(), "(nullopt) (Anna)");
}

TEST(CompactOptionalText, KeyedFormIsNullWhenAbsentAndRoundTrips)
{
    // The parentheses matter: with braces, nlohmann::json can wrap the value in an array.
    EXPECT_EQ(nlohmann::json(OptionalText()), nlohmann::json(nullptr));
    EXPECT_EQ(nlohmann::json(nullptr).get<OptionalText>(), std::nullopt);
    for (const std::string& text : kTexts) {
        if (text.find('\xFE') != std::string::npos || text.find('\xFF') != std::string::npos)
            continue;  // not UTF-8, which the JSON text needs
        const nlohmann::json json = OptionalText(text);
        EXPECT_EQ(json, nlohmann::json(text));
        const auto back = json.get<OptionalText>();
        EXPECT_EQ(back, text);
        EXPECT_EQ(nlohmann::json::parse(json.dump()).get<OptionalText>(), text);
    }
}

// A record's optional text that is empty is not an absent one, in comparison, hashing and the
// keyed form.
TEST(CompactOptionalText, RecordsTellAnEmptyTextFromAnAbsentOne)
{
    GrampsEvent absent;
    absent.id = "E1";
    absent.handle = "_e1";
    absent.type = "Birth";
    // Starting from a copy makes the two optional texts the only difference, so any inequality
    // below comes from them.
    GrampsEvent empty = absent;
    empty.description = "";
    empty.placeHandle = "";
    EXPECT_NE(absent, empty);
    EXPECT_NE(absent.hashValue(), empty.hashValue());
    // Absent fields are left out rather than written as null, while isPrivate is written even when
    // false. The keys come out in alphabetical order, because nlohmann::json keeps objects sorted.
    EXPECT_EQ(nlohmann::json(absent).dump(), R"({"handle":"_e1","id":"E1","isPrivate":false,"type":"Birth"})");
    EXPECT_EQ(nlohmann::json(empty).dump(),
              R"({"description":"","handle":"_e1","id":"E1","isPrivate":false,"placeHandle":"","type":"Birth"})");
    EXPECT_EQ(nlohmann::json(absent).get<GrampsEvent>(), absent);
    const GrampsEvent back = nlohmann::json(empty).get<GrampsEvent>();
    EXPECT_EQ(back, empty);
    EXPECT_EQ(back.description, "");
    EXPECT_EQ(back.placeHandle, "");
}

// Dates of every kind and qualifier, with and without their years, and texts kept in place and
// on the heap.
std::vector<std::pair<std::string, GrampsDate>> sampleDates()
{
    // The 40 dots alone go past the 15 bytes a RecordText keeps in place.
    const std::string longRaw = "in the spring of the year after the great flood, " + std::string(40, '.');
    std::vector<std::pair<std::string, GrampsDate>> dates = {
        {"default", GrampsDate()},
        {"exact", GrampsDate::fromValue("1850-03-12")},
        {"year", GrampsDate::fromValue("1850")},
        {"before Christ", GrampsDate::fromValue("970 BC")},
        {"empty value", GrampsDate::fromValue("")},
        {"textual", GrampsDate::fromText("sometime")},
        {"textual long", GrampsDate::fromText(longRaw)},
        {"textual with year", GrampsDate::fromText("spring 1850")},
        {"range", GrampsDate::fromRange("1850", "1855", false)},
        {"range open end", GrampsDate::fromRange("1850", "", false)},
        {"range open start", GrampsDate::fromRange("", "1855", false)},
        {"span", GrampsDate::fromRange("1850-01-01", "1855-12-31", true)},
        {"span without years", GrampsDate::fromRange("", "", true)},
        {"other modifier long raw", GrampsDate::fromValue(longRaw, "circa")},
    };
    // Adds three dates for each of the 7 qualifiers, 21 in all, to the 14 listed above. The first
    // five appear in the GEDCOM reader's results as well; the last is there for its length.
    for (const char* modifier : {"about", "before", "after", "estimated", "calculated", "circa",
                                 "a qualifier that is long enough for the heap"}) {
        dates.emplace_back(std::string("value ") + modifier, GrampsDate::fromValue("1850", modifier));
        dates.emplace_back(std::string("range ") + modifier, GrampsDate::fromRange("1850", "1860", false, modifier));
        dates.emplace_back(std::string("span ") + modifier, GrampsDate::fromRange("1850", "1860", true, modifier));
    }
    return dates;
}

// Compares the parts as well as the whole, so a failure names the part that differs and an
// equality that overlooked one could not hide it.
void expectSameDate(const GrampsDate& actual, const GrampsDate& expected)
{
    EXPECT_EQ(actual, expected);
    EXPECT_EQ(actual.kind, expected.kind);
    EXPECT_EQ(actual.rawValue(), expected.rawValue());
    EXPECT_EQ(actual.modifier(), expected.modifier());
    EXPECT_EQ(actual.year(), expected.year());
    EXPECT_EQ(actual.endYear(), expected.endYear());
    EXPECT_EQ(actual.displayString(), expected.displayString());
    EXPECT_EQ(actual.hashValue(), expected.hashValue());
}

TEST(CompactOptionalDate, EveryKindAndQualifierIsEngagedAndNeverEqualsAbsent)
{
    const OptionalDate absent;
    EXPECT_FALSE(absent.has_value());
    EXPECT_EQ(absent, std::nullopt);
    EXPECT_EQ(absent, OptionalDate(std::nullopt));
    EXPECT_EQ(absent, OptionalDate(std::optional<GrampsDate>()));
    EXPECT_THROW((void)absent.value(), std::bad_optional_access);
    EXPECT_EQ(nlohmann::json(absent), nlohmann::json(nullptr));
    const std::vector<std::pair<std::string, GrampsDate>> dates = sampleDates();
    for (const auto& [name, date] : dates) {
        SCOPED_TRACE(name);
        // The three values are built by different constructors from the same date and must be
        // indistinguishable afterwards.
        for (const OptionalDate& value :
             {OptionalDate(date), OptionalDate(std::optional<GrampsDate>(date)), OptionalDate(std::in_place, date)}) {
            ASSERT_TRUE(value.has_value());
            expectSameDate(*value, date);
            EXPECT_EQ(value, date);
            EXPECT_NE(value, std::nullopt);
            EXPECT_NE(value, absent);
            // Repeats the comparison with the operands exchanged, since the absent side may be on
            // the left as well.
            EXPECT_NE(absent, value);
            EXPECT_EQ(std::hash<OptionalDate>()(value), std::hash<std::optional<GrampsDate>>()(date));
            EXPECT_EQ(nlohmann::json(value), nlohmann::json(date));
            EXPECT_EQ(nlohmann::json(value).get<OptionalDate>(), date);
            const std::optional<GrampsDate> converted = value;
            ASSERT_TRUE(converted.has_value());
            expectSameDate(*converted, date);
        }
    }
    // Distinct dates stay distinct.
    for (std::size_t i = 0; i < dates.size(); ++i) {
        for (std::size_t j = 0; j < dates.size(); ++j) {
            // Takes the date's own equality as the reference, so two samples that happen to be
            // equal do no harm. With 35 dates this makes 1225 pairs, each in both orders and each
            // date against itself.
            EXPECT_EQ(OptionalDate(dates[i].second) == OptionalDate(dates[j].second),
                      dates[i].second == dates[j].second)
                << dates[i].first << " vs " << dates[j].first;
        }
    }
}

TEST(CompactOptionalDate, CopiesMovesAndChangesKeepTheState)
{
    for (const auto& [name, date] : sampleDates()) {
        SCOPED_TRACE(name);
        // Runs the same steps from an absent and from an engaged source; the targets below are
        // engaged, so an absent source has to clear them.
        for (const OptionalDate& original : {OptionalDate(), OptionalDate(date)}) {
            OptionalDate copy(original);
            EXPECT_EQ(copy, original);
            OptionalDate source(original);
            OptionalDate moved(std::move(source));
            EXPECT_EQ(moved, original);
            EXPECT_EQ(source.has_value(), original.has_value());  // NOLINT(bugprone-use-after-move)
            OptionalDate assigned(GrampsDate::fromText("a date text that lives on the heap"));
            assigned = original;
            EXPECT_EQ(assigned, original);
            OptionalDate moveAssigned(GrampsDate::fromValue("1900"));
            OptionalDate moveSource(original);
            moveAssigned = std::move(moveSource);
            EXPECT_EQ(moveAssigned, original);
            EXPECT_EQ(moveSource.has_value(), original.has_value());  // NOLINT(bugprone-use-after-move)
            OptionalDate& alias = copy;
            copy = alias;
            EXPECT_EQ(copy, original);
        }

        // One object passes through all the changes below, so each step starts from what the
        // previous one left behind.
        OptionalDate value;
        value = date;
        expectSameDate(*value, date);
        value.reset();
        EXPECT_EQ(value, std::nullopt);
        value.emplace(date);
        expectSameDate(*value, date);
        value = std::nullopt;
        EXPECT_FALSE(value.has_value());
        value = std::optional<GrampsDate>(date);
        expectSameDate(*value, date);

        // Changing every part of an engaged date leaves it engaged, whatever the parts become.
        value->setYear(std::nullopt);
        value->setEndYear(std::nullopt);
        value->setModifier(std::nullopt);
        value->setRawValue("");
        value->kind = GrampsDate::Kind::textual;
        EXPECT_TRUE(value.has_value());
        // With its years, qualifier and text gone, the date equals a default one. That is as close
        // to nothing as a date gets, and it still has to count as engaged.
        EXPECT_EQ(value, GrampsDate());
        value->setYear(-1);
        // The largest 32-bit int must remain an ordinary year and be read back unchanged, not be
        // taken for a missing one.
        value->setEndYear(2147483647);
        value->setModifier("a qualifier that is long enough for the heap");
        value->setRawValue(std::string(300, 'r'));
        EXPECT_TRUE(value.has_value());
        EXPECT_EQ(value->endYear(), 2147483647);
        EXPECT_EQ(value->rawValue(), std::string(300, 'r'));
    }
}

}  // namespace
