/*
 * Pins down what the person, family, event, place and note records compute, and how they are
 * compared, hashed and stored as JSON. Small builders fill a GrampsPerson, and tables of cases
 * give the expected names, dates, ages and event kinds. Two templates carry much of the rest: one
 * changes a base record in one respect at a time and expects equality and hash to notice, the
 * other reads damaged JSON and expects a KeyedDecodingError with a given code. fullPerson supplies
 * the person for both, because there each field holds a value whose loss can be seen.
 */
#include "model/Records.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <ctime>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

GrampsPerson person(std::string firstName, std::string surname, std::string id = "I0001")
{
    GrampsPerson p;
    p.id = std::move(id);
    // Built from p.id, because the parameter id has been moved from by now. "I0001" gives the
    // handle "_hI0001".
    p.handle = "_h" + p.id;
    p.firstName = std::move(firstName);
    p.surname = std::move(surname);
    return p;
}

// Name and identifier stay fixed, so one case differs from the next only in its dates, and either
// date can be left out with nullopt.
GrampsPerson withDates(std::optional<GrampsDate> birth, std::optional<GrampsDate> death)
{
    GrampsPerson p = person("Anna", "Meyer");
    p.birthDate = std::move(birth);
    p.deathDate = std::move(death);
    return p;
}

// Sets each field, with flags true and optionals filled, so that a test can change or clear any of
// them and see a difference. eventHandles and parentInFamilyHandles hold two entries, which lets a
// test reverse an order or move an entry to another list. A field added to the record belongs here
// as well, and in the list of changes in PersonComparesEveryField and the key count of the round
// trip.
GrampsPerson fullPerson()
{
    GrampsPerson p = person("Anna", "M\u00fcller", "I0007");
    p.gender = Gender::female;
    p.eventHandles = {"_e1", "_e2"};
    p.childOfFamilyHandles = {"_f1"};
    p.parentInFamilyHandles = {"_f2", "_f3"};
    p.noteHandles = {"_n1"};
    p.isPrivate = true;
    // The short form "abt" is kept as "about", which is what the JSON round trip later expects to
    // find under modifier.
    p.birthDate = GrampsDate::fromValue("1850-03-12", "abt");
    p.birthPlace = "Berlin";
    // The false makes this a range and not a span; the equality test relies on that when it sets
    // the kind to span and expects a different record.
    p.deathDate = GrampsDate::fromRange("1900", "1901", false);
    p.deathPlace = "Wien";
    p.hasDeathEvidence = true;
    return p;
}

TEST(PersonNames, BothFormsTrimAndFallBackToTheIdentifier)
{
    struct Case {
        std::string first;
        std::string surname;
        std::string id;
        std::string fullName;
        std::string lastFirst;
    };
    // Trimming covers Unicode blanks such as U+00A0 and U+3000 besides ASCII ones, but works only
    // at the ends: "Anna  Maria" keeps both inner spaces. When one part is empty after trimming,
    // neither form leaves a stray space or comma. When both are, the identifier stands in, as in
    // "Unknown (I0042)", and an empty identifier still gives "Unknown ()".
    const std::vector<Case> cases = {
        {"Anna", "Meyer", "I1", "Anna Meyer", "Meyer, Anna"},
        {" Anna ", "", "I1", "Anna", "Anna"},
        {"", "  Meyer\n", "I1", "Meyer", "Meyer"},
        {"Anna  Maria", " von Meyer ", "I1", "Anna  Maria von Meyer", "von Meyer, Anna  Maria"},
        {"\u00a0Zo\u00eb\u3000", "\tM\u00fcller", "I1", "Zo\u00eb M\u00fcller", "M\u00fcller, Zo\u00eb"},
        {"  ", "\u00a0", "I0042", "Unknown (I0042)", "Unknown (I0042)"},
        {"", "", "", "Unknown ()", "Unknown ()"},
    };
    for (const Case& c : cases) {
        const GrampsPerson p = person(c.first, c.surname, c.id);
        EXPECT_EQ(p.fullName(), c.fullName) << c.first << "|" << c.surname;
        EXPECT_EQ(p.nameLastFirst(), c.lastFirst) << c.first << "|" << c.surname;
    }
}

TEST(PersonDates, LifeSpanSummaryAndDateTexts)
{
    struct Case {
        std::optional<GrampsDate> birth;
        std::optional<GrampsDate> death;
        std::string summary;
        std::string birthString;
        std::string deathString;
    };
    const std::vector<Case> cases = {
        {std::nullopt, std::nullopt, "* ?", "unknown", "unknown"},
        {std::nullopt, GrampsDate::fromValue("1900"), "* ?   \u271d 1900", "unknown", "1900"},
        {GrampsDate::fromValue("1850-03-12"), GrampsDate::fromValue("1900"), "* 12.03.1850   \u271d 1900", "12.03.1850",
         "1900"},
        {GrampsDate::fromValue("1850", "abt"), std::nullopt, "* about 1850", "about 1850", "unknown"},
        {GrampsDate::fromValue("1850"), GrampsDate::fromValue(""), "* 1850", "1850", ""},
        {GrampsDate::fromRange("1850", "", false), GrampsDate::fromValue("unknown"), "* 1850\u2013?   \u271d unknown",
         "after 1850", "unknown"},
        {GrampsDate::fromRange("1850", "1855", true), GrampsDate::fromRange("", "", false),
         "* 1850\u20131855   \u271d ?\u2013?", "1850 \u2013 1855", ""},
    };
    for (const Case& c : cases) {
        const GrampsPerson p = withDates(c.birth, c.death);
        EXPECT_EQ(p.lifeSpanSummary(), c.summary);
        EXPECT_EQ(p.birthString(), c.birthString) << c.summary;
        EXPECT_EQ(p.deathString(), c.deathString) << c.summary;
    }
}

TEST(PersonDates, AgeAtDeathOrLivingAgeUpTo110)
{
    struct Case {
        const char* what;
        std::optional<GrampsDate> birth;
        std::optional<GrampsDate> death;
        int currentYear;
        std::optional<std::string> expected;
    };
    // Wraps the date in an optional, so that the table can mix it with nullopt in the same
    // columns.
    const auto y = [](const char* value) { return std::optional<GrampsDate>(GrampsDate::fromValue(value)); };
    const auto none = std::nullopt;
    // Ages are plain differences of years, without months or days: born 1850-01-01 and died
    // 1850-12-31 gives 0, and 1931-05 less 1850 gives 81. With a death year the result has no
    // upper limit. Without one the person counts as living, and only 0 to 110 is accepted: in 2026
    // a birth in 1916 gives 110, while 1915 would give 111 and 2027 would give -1, so both yield
    // nothing. Exactly 1 takes the singular "year".
    const std::vector<Case> cases = {
        {"one year at death", y("1850"), y("1851"), 2026, "1 year"},
        {"zero years at death", y("1850-01-01"), y("1850-12-31"), 2026, "0 years"},
        {"many years at death", y("1850"), y("1931-05"), 2026, "81 years"},
        {"death before birth", y("1850"), y("1849"), 2026, none},
        {"death age is not capped", y("1800"), y("1950"), 2026, "150 years"},
        {"death end year only", y("1850"), GrampsDate::fromRange("", "1900", false), 2026, "50 years"},
        {"no birth date", none, y("1900"), 2026, none},
        {"birth without year", y("unknown"), y("1900"), 2026, none},
        {"birth end year is not used", GrampsDate::fromRange("", "1850", false), y("1900"), 2026, none},
        {"living 110", y("1916"), none, 2026, "110 years (living)"},
        {"living 0", y("2026-12-31"), none, 2026, "0 years (living)"},
        {"living 1", y("2025"), none, 2026, "1 year (living)"},
        {"living 111", y("1915"), none, 2026, none},
        {"born next year", y("2027"), none, 2026, none},
        {"death date without any year counts as living", y("1950"), y("unknown"), 2026, "76 years (living)"},
        {"other current year", y("1950"), none, 2000, "50 years (living)"},
    };
    // The current year is passed in, so these results do not change with the date of the run.
    for (const Case& c : cases)
        EXPECT_EQ(withDates(c.birth, c.death).ageString(c.currentYear), c.expected) << c.what;

    // Death evidence without a death date does not stop the living age.
    GrampsPerson evidence = withDates(y("1950"), none);
    evidence.hasDeathEvidence = true;
    EXPECT_EQ(evidence.ageString(2026), "76 years (living)");

    // Without an argument the year comes from the clock.
    const std::time_t now = std::time(nullptr);
    // localtime_r fills a struct owned by the caller, where localtime would use shared static
    // storage.
    std::tm local{};
    localtime_r(&now, &local);
    // tm_year counts from 1900, so 126 stands for 2026.
    const int thisYear = local.tm_year + 1900;
    // The birth year is derived from the same clock, so the expected text stays the same whichever
    // year the test runs in.
    EXPECT_EQ(withDates(GrampsDate::fromValue(std::to_string(thisYear - 5)), none).ageString(), "5 years (living)");
}

TEST(PersonDates, YearsAndPlaces)
{
    GrampsPerson p = withDates(GrampsDate::fromRange("", "1850", false), GrampsDate::fromRange("", "1900", false));
    EXPECT_EQ(p.birthYear(), std::nullopt);  // only the start year counts for birth
    EXPECT_EQ(p.deathYear(), 1900);          // death falls back to the end year
    p.deathDate = GrampsDate::fromRange("1899", "1900", false);
    EXPECT_EQ(p.deathYear(), 1899);
    // The year is found inside a longer text too, not only at the start of an ISO date.
    p.birthDate = GrampsDate::fromValue("ca. 1850");
    EXPECT_EQ(p.birthYear(), 1850);
    p.deathDate.reset();
    EXPECT_EQ(p.deathYear(), std::nullopt);

    struct Case {
        std::optional<std::string> place;
        bool present;
    };
    const std::vector<Case> cases = {
        {std::nullopt, false}, {"", false}, {" \u00a0\n", false}, {"Berlin", true}, {" ?", true},
    };
    for (const Case& c : cases) {
        GrampsPerson q = person("A", "B");
        q.birthPlace = c.place;
        q.deathPlace = c.place;
        EXPECT_EQ(q.hasBirthPlace(), c.present) << c.place.value_or("<none>");
        EXPECT_EQ(q.hasDeathPlace(), c.present) << c.place.value_or("<none>");
    }
}

TEST(EventTypes, WholeWordsInAnyLetterCase)
{
    struct Case {
        std::string type;
        bool birth, death, baptism, burial, impliesDeath, marriage;
    };
    const std::vector<Case> cases = {
        {"Birth", true, false, false, false, false, false},
        {"GEBURT", true, false, false, false, false, false},
        {"Birth ", false, false, false, false, false, false},
        {" birth", false, false, false, false, false, false},
        {"Birth of child", false, false, false, false, false, false},
        {"DEATH", false, true, false, false, true, false},
        {"Tod", false, true, false, false, true, false},
        {"Sterbefall", false, true, false, false, true, false},
        {"Tod\u00a0", false, false, false, false, false, false},
        {"Death certificate", false, false, false, false, false, false},
        {"Baptism", false, false, true, false, false, false},
        {"CHRISTENING", false, false, true, false, false, false},
        {"Taufe", false, false, true, false, false, false},
        {"Burial", false, false, false, true, true, false},
        {"Cremation", false, false, false, true, true, false},
        {"Beerdigung", false, false, false, true, true, false},
        {"BESTATTUNG", false, false, false, true, true, false},
        {"Marriage", false, false, false, false, false, true},
        {"Heirat", false, false, false, false, false, true},
        {"Eheschlie\u00dfung", false, false, false, false, false, true},
        {"EHESCHLIE\u1e9eUNG", false, false, false, false, false, true},  // capital sharp s
        {"EHESCHLIESSUNG", false, false, false, false, false, false},
        {"Marriage Banns", false, false, false, false, false, false},
        {"", false, false, false, false, false, false},
        {std::string(60, ' ') + "death", false, false, false, false, false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EventType::isBirth(c.type), c.birth) << c.type;
        EXPECT_EQ(EventType::isDeath(c.type), c.death) << c.type;
        EXPECT_EQ(EventType::isBaptism(c.type), c.baptism) << c.type;
        EXPECT_EQ(EventType::isBurial(c.type), c.burial) << c.type;
        EXPECT_EQ(EventType::impliesDeath(c.type), c.impliesDeath) << c.type;
        EXPECT_EQ(EventType::isMarriage(c.type), c.marriage) << c.type;

        GrampsEvent event;
        // The methods of the event must give the same answers as the EventType functions for the
        // same text, so each row is checked through both.
        event.type = c.type;
        EXPECT_EQ(event.isBirth(), c.birth) << c.type;
        EXPECT_EQ(event.isDeath(), c.death) << c.type;
        EXPECT_EQ(event.isBaptism(), c.baptism) << c.type;
        EXPECT_EQ(event.isBurial(), c.burial) << c.type;
        EXPECT_EQ(event.impliesDeath(), c.impliesDeath) << c.type;
        EXPECT_EQ(event.isMarriage(), c.marriage) << c.type;
    }
}

TEST(Enumerations, RawValuesAreExact)
{
    struct GenderCase {
        Gender gender;
        const char* raw;
        const char* word;
        const char* sign;
    };
    for (const GenderCase& c : std::vector<GenderCase>{{Gender::male, "M", "Male", "\u2642"},
                                                       {Gender::female, "F", "Female", "\u2640"},
                                                       {Gender::unknown, "U", "Unknown", "?"}}) {
        // The raw letter is also what the JSON of a person holds under gender, so changing it
        // would make stored records unreadable.
        EXPECT_STREQ(toRawValue(c.gender), c.raw);
        EXPECT_EQ(genderFromRawValue(c.raw), c.gender);
        EXPECT_STREQ(englishDisplayName(c.gender), c.word);
        EXPECT_STREQ(symbol(c.gender), c.sign);
    }
    // Reading a raw value is exact: no other letter case, no blanks and no display word such as
    // "Male" is taken.
    for (const char* bad : {"m", "Male", "", "M ", "X"})
        EXPECT_EQ(genderFromRawValue(bad), std::nullopt) << bad;

    const std::vector<std::pair<PrivacyMode, const char*>> modes = {
        {PrivacyMode::includeEveryone, "Include everyone"},
        {PrivacyMode::anonymizeLiving, "Anonymize living people"},
        {PrivacyMode::excludeLiving, "Exclude living people"},
    };
    // An ASSERT and not an EXPECT, because the loop below indexes allPrivacyModes up to
    // modes.size() and must not run when the lengths differ. The order of the modes is checked
    // there too.
    ASSERT_EQ(allPrivacyModes.size(), modes.size());
    for (std::size_t i = 0; i < modes.size(); ++i) {
        EXPECT_EQ(allPrivacyModes[i], modes[i].first);
        EXPECT_STREQ(toRawValue(modes[i].first), modes[i].second);
        EXPECT_EQ(privacyModeFromRawValue(modes[i].second), modes[i].first);
        EXPECT_NE(std::string(explanation(modes[i].first)), "");
    }
    // The wording is compared in full for one mode, including its typographic quotes; for the
    // others it is enough that the text is not empty.
    EXPECT_STREQ(explanation(PrivacyMode::anonymizeLiving),
                 "Possibly living people appear as \u201cLiving person\u201d without dates, places, events or notes.");
    for (const char* bad : {"include everyone", "EXCLUDE LIVING PEOPLE", "Anonymize living people ", ""})
        EXPECT_EQ(privacyModeFromRawValue(bad), std::nullopt) << bad;
}

// Every field must take part in equality and hashing: changing any one of them makes a
// different record, and canonically equivalent spellings make the same one.
template <class Record>
void expectEveryFieldCounts(const Record& base,
                            const std::vector<std::pair<const char*, std::function<void(Record&)>>>& changes)
{
    // Without this check an equality that returned false for everything would pass the loop below.
    EXPECT_EQ(base, Record(base));
    for (const auto& [what, apply] : changes) {
        // Each change starts from a fresh copy of base, so a difference comes from that one change
        // and not from an earlier one.
        Record changed = base;
        apply(changed);
        EXPECT_FALSE(changed == base) << what;
        // Equality alone does not demand different hashes for different records. This stricter
        // check shows that the field is mixed into the hash, since a field left out would give the
        // same value.
        EXPECT_NE(changed.hashValue(), base.hashValue()) << what;
    }
}

TEST(RecordEquality, PersonComparesEveryField)
{
    using P = GrampsPerson;
    // Besides changed values the list covers what a careless comparison misses: the order and
    // length of a list, a single trailing blank, letter case, and an optional that is absent
    // instead of different.
    expectEveryFieldCounts<P>(fullPerson(),
                              {
                                  {"id", [](P& p) { p.id = "I0008"; }},
                                  {"handle", [](P& p) { p.handle = "_other"; }},
                                  {"gender", [](P& p) { p.gender = Gender::unknown; }},
                                  {"firstName", [](P& p) { p.firstName = "anna"; }},
                                  {"surname", [](P& p) { p.surname = "Muller"; }},
                                  {"eventHandles order", [](P& p) { std::swap(p.eventHandles[0], p.eventHandles[1]); }},
                                  {"eventHandles length", [](P& p) { p.eventHandles.pop_back(); }},
                                  {"childOfFamilyHandles", [](P& p) { p.childOfFamilyHandles.clear(); }},
                                  {"parentInFamilyHandles", [](P& p) { p.parentInFamilyHandles[1] = "_f4"; }},
                                  {"noteHandles", [](P& p) { p.noteHandles.push_back("_n2"); }},
                                  {"isPrivate", [](P& p) { p.isPrivate = false; }},
                                  {"birthDate modifier", [](P& p) { p.birthDate->setModifier(std::nullopt); }},
                                  {"birthDate absent", [](P& p) { p.birthDate.reset(); }},
                                  {"birthPlace", [](P& p) { p.birthPlace = "Berlin "; }},
                                  {"birthPlace absent", [](P& p) { p.birthPlace.reset(); }},
                                  {"deathDate kind", [](P& p) { p.deathDate->kind = GrampsDate::Kind::span; }},
                                  {"deathPlace", [](P& p) { p.deathPlace = "Graz"; }},
                                  {"hasDeathEvidence", [](P& p) { p.hasDeathEvidence = false; }},
                                  {"handles moved between lists",
                                   [](P& p) {
                                       // Read one after the other, the two lists are still _f1,
                                       // _f2, _f3 as in fullPerson; only the border between them
                                       // has moved. A hash that merely ran through the entries
                                       // would not change, so the border has to count.
                                       p.childOfFamilyHandles = {"_f1", "_f2"};
                                       p.parentInFamilyHandles = {"_f3"};
                                   }},
                              });

    // Here the umlaut is a u followed by the combining mark U+0308, while fullPerson has the
    // single character U+00FC. Equal records must have equal hashes, so the hash has to treat the
    // two spellings alike, just as the comparison does.
    GrampsPerson decomposed = fullPerson();
    decomposed.surname = "Mu\u0308ller";
    decomposed.birthPlace = "Berlin";
    EXPECT_EQ(decomposed, fullPerson());
    EXPECT_EQ(decomposed.hashValue(), fullPerson().hashValue());
}

TEST(RecordEquality, OtherRecordsCompareEveryField)
{
    GrampsFamily family;
    family.id = "F1";
    family.handle = "_f1";
    family.relationship = "Married";
    family.fatherHandle = "_p1";
    family.motherHandle = "_p2";
    family.childHandles = {"_c1", "_c2"};
    family.eventHandles = {"_e1"};
    using F = GrampsFamily;
    // Swapping father and mother leaves the same two handles in the record, so both the comparison
    // and the hash must tell which field a handle stands in.
    expectEveryFieldCounts<F>(
        family, {
                    {"id", [](F& f) { f.id = "F2"; }},
                    {"handle", [](F& f) { f.handle = "_f2"; }},
                    {"relationship", [](F& f) { f.relationship.reset(); }},
                    {"father and mother swapped", [](F& f) { std::swap(f.fatherHandle, f.motherHandle); }},
                    {"mother absent", [](F& f) { f.motherHandle.reset(); }},
                    {"children order", [](F& f) { std::swap(f.childHandles[0], f.childHandles[1]); }},
                    {"eventHandles", [](F& f) { f.eventHandles.clear(); }},
                });

    GrampsEvent event;
    event.id = "E1";
    event.handle = "_e1";
    event.type = "Birth";
    event.date = GrampsDate::fromValue("1850-03-12");
    event.placeHandle = "_pl1";
    event.description = "Geburt von Anna";
    using E = GrampsEvent;
    // "birth" and "Birth" are different types here although isBirth accepts both: equality looks
    // at the stored text, not at its meaning.
    expectEveryFieldCounts<E>(event, {
                                         {"id", [](E& e) { e.id = "E2"; }},
                                         {"handle", [](E& e) { e.handle = "_e2"; }},
                                         {"type", [](E& e) { e.type = "birth"; }},
                                         {"date", [](E& e) { e.date = GrampsDate::fromValue("1850-03-13"); }},
                                         {"date modifier", [](E& e) { e.date->setModifier("about"); }},
                                         {"date absent", [](E& e) { e.date.reset(); }},
                                         {"placeHandle", [](E& e) { e.placeHandle.reset(); }},
                                         {"description", [](E& e) { e.description = ""; }},
                                         {"isPrivate", [](E& e) { e.isPrivate = true; }},
                                     });

    // Filled by position as id, handle, name and type. All four take text, so a changed field
    // order in the struct could still compile and put values in the wrong fields.
    GrampsPlace place{"P1", "_pl1", "K\u00f6ln", "City"};
    using Pl = GrampsPlace;
    expectEveryFieldCounts<Pl>(place, {
                                          {"id", [](Pl& p) { p.id = "P2"; }},
                                          {"handle", [](Pl& p) { p.handle = "_pl2"; }},
                                          {"name", [](Pl& p) { p.name = "Koln"; }},
                                          {"type", [](Pl& p) { p.type.reset(); }},
                                      });
    // The name of a place follows the same rule as a surname: o with U+0308 equals the single
    // character U+00F6.
    GrampsPlace decomposedPlace = place;
    decomposedPlace.name = "Ko\u0308ln";
    EXPECT_EQ(decomposedPlace, place);
    EXPECT_EQ(decomposedPlace.hashValue(), place.hashValue());

    GrampsNote note{"N1", "_n1", "General", "Text", false};
    using N = GrampsNote;
    expectEveryFieldCounts<N>(note, {
                                        {"id", [](N& n) { n.id = "N2"; }},
                                        {"handle", [](N& n) { n.handle = "_n2"; }},
                                        {"type", [](N& n) { n.type = "Research"; }},
                                        {"text", [](N& n) { n.text = "text"; }},
                                        {"isPrivate", [](N& n) { n.isPrivate = true; }},
                                    });
}

TEST(RecordKeyed, RoundTripUsesFieldNamesAndOmitsAbsentOptionals)
{
    const GrampsPerson full = fullPerson();
    const nlohmann::json json = full;
    EXPECT_EQ(json.get<GrampsPerson>(), full);
    // Going through dump and parse shows that the record also survives as text, with its non-ASCII
    // surname, and not only as an object in memory.
    EXPECT_EQ(nlohmann::json::parse(json.dump()).get<GrampsPerson>(), full);
    EXPECT_EQ(json.at("gender"), "F");
    EXPECT_EQ(json.at("birthDate").at("modifier"), "about");
    // One key for each of the 15 fields, since none of the optionals is absent in this record.
    EXPECT_EQ(json.size(), 15u);

    // The opposite extreme: empty names and lists and no optionals set. An absent optional must
    // leave its key out altogether, not write null.
    const GrampsPerson bare = person("", "");
    const nlohmann::json bareJson = bare;
    EXPECT_EQ(bareJson.get<GrampsPerson>(), bare);
    for (const char* key : {"birthDate", "birthPlace", "deathDate", "deathPlace"})
        EXPECT_FALSE(bareJson.contains(key)) << key;
    // A flag is written even when it is false, because reading a person without this key is an
    // error.
    EXPECT_EQ(bareJson.at("hasDeathEvidence"), false);

    GrampsFamily family;
    family.id = "F1";
    family.handle = "_f1";
    // Only the mother is set, so the absent father has to come back as absent and not as an empty
    // handle.
    family.motherHandle = "_p2";
    family.childHandles = {"_c1"};
    const nlohmann::json familyJson = family;
    EXPECT_EQ(familyJson.get<GrampsFamily>(), family);
    EXPECT_FALSE(familyJson.contains("fatherHandle"));
    EXPECT_FALSE(familyJson.contains("relationship"));

    GrampsEvent event;
    event.id = "E1";
    event.handle = "_e1";
    event.type = "Death";
    // A span that has no end must keep that open end through the round trip.
    event.date = GrampsDate::fromRange("1900", "", true);
    event.isPrivate = true;
    EXPECT_EQ(nlohmann::json(event).get<GrampsEvent>(), event);
    EXPECT_FALSE(nlohmann::json(event).contains("placeHandle"));

    const GrampsPlace place{"P1", "_pl1", "Berlin", std::nullopt};
    EXPECT_EQ(nlohmann::json(place).get<GrampsPlace>(), place);
    EXPECT_FALSE(nlohmann::json(place).contains("type"));

    // The text has a line break inside, which has to come back unchanged.
    const GrampsNote note{"N1", "_n1", "General", "Line one\nLine two", true};
    EXPECT_EQ(nlohmann::json(note).get<GrampsNote>(), note);
}

// Succeeds only if reading throws a KeyedDecodingError with the given code. The failure in the
// middle is reached when nothing is thrown; any other exception type is not caught here and fails
// the test through the framework. The text what names the case in the output, since many cases
// share these lines.
template <class Record>
void expectReadError(const nlohmann::json& json, KeyedDecodingErrorCode code, const std::string& what)
{
    try {
        (void)json.get<Record>();
        ADD_FAILURE() << "no error: " << what;
    } catch (const KeyedDecodingError& error) {
        // Only the code is compared exactly; the message just has to be present, so its wording
        // can change freely.
        EXPECT_EQ(error.code(), code) << what;
        EXPECT_FALSE(error.message().empty()) << what;
    }
}

TEST(RecordKeyed, RequiredKeysAndTypesAreEnforced)
{
    // A complete and valid record, from which each case below makes its own damaged copy.
    const nlohmann::json good = fullPerson();

    // Optional keys may be missing; unknown keys are ignored.
    nlohmann::json relaxed = good;
    relaxed.erase("birthPlace");
    relaxed.erase("deathDate");
    relaxed["nickname"] = "Ann";
    const GrampsPerson read = relaxed.get<GrampsPerson>();
    EXPECT_EQ(read.birthPlace, std::nullopt);
    EXPECT_EQ(read.deathDate, std::nullopt);
    // The place of death stays although its date was removed, so each optional key is read on its
    // own.
    EXPECT_EQ(read.deathPlace, "Wien");

    struct Case {
        const char* what;
        std::function<void(nlohmann::json&)> change;
        KeyedDecodingErrorCode code;
    };
    // The codes separate three kinds of damage: a required key is absent, a value has the wrong
    // JSON type, or the type is right but the value is not allowed, as with "f" for gender.
    // Nothing is converted, so the text "true" is not a flag and 5 is not a place. Damage inside
    // birthDate is reported for the whole person with the same codes.
    const std::vector<Case> cases = {
        {"missing hasDeathEvidence", [](nlohmann::json& j) { j.erase("hasDeathEvidence"); },
         KeyedDecodingErrorCode::missingKey},
        {"missing id", [](nlohmann::json& j) { j.erase("id"); }, KeyedDecodingErrorCode::missingKey},
        {"missing noteHandles", [](nlohmann::json& j) { j.erase("noteHandles"); }, KeyedDecodingErrorCode::missingKey},
        {"missing isPrivate", [](nlohmann::json& j) { j.erase("isPrivate"); }, KeyedDecodingErrorCode::missingKey},
        {"lower-case gender", [](nlohmann::json& j) { j["gender"] = "f"; }, KeyedDecodingErrorCode::invalidValue},
        {"gender as word", [](nlohmann::json& j) { j["gender"] = "Female"; }, KeyedDecodingErrorCode::invalidValue},
        {"flag as text", [](nlohmann::json& j) { j["hasDeathEvidence"] = "true"; },
         KeyedDecodingErrorCode::typeMismatch},
        {"handles not an array", [](nlohmann::json& j) { j["eventHandles"] = "_e1"; },
         KeyedDecodingErrorCode::typeMismatch},
        {"handle not a text",
         [](nlohmann::json& j) {
             // The JSON library takes these braces as an array, since it makes an object only when
             // each element is itself a pair that starts with a text. The first entry is valid, so
             // the entries after it have to be checked too.
             j["eventHandles"] = {"_e1", 2};
         },
         KeyedDecodingErrorCode::typeMismatch},
        {"place not a text", [](nlohmann::json& j) { j["birthPlace"] = 5; }, KeyedDecodingErrorCode::typeMismatch},
        {"date without kind", [](nlohmann::json& j) { j["birthDate"].erase("kind"); },
         KeyedDecodingErrorCode::missingKey},
        {"date not an object", [](nlohmann::json& j) { j["birthDate"] = "1850"; },
         KeyedDecodingErrorCode::typeMismatch},
        {"not an object", [](nlohmann::json& j) { j = nlohmann::json::array(); }, KeyedDecodingErrorCode::typeMismatch},
    };
    for (const Case& c : cases) {
        // A fresh copy, so that the damage of one case does not carry over into the next.
        nlohmann::json json = good;
        c.change(json);
        expectReadError<GrampsPerson>(json, c.code, c.what);
    }

    // The empty childHandles is accepted as a list, but a list key that is absent is an error and
    // is not read as empty.
    expectReadError<GrampsFamily>(nlohmann::json::parse(R"({"id":"F1","handle":"_f1","childHandles":[]})"),
                                  KeyedDecodingErrorCode::missingKey, "family without eventHandles");
    expectReadError<GrampsEvent>(nlohmann::json::parse(R"({"id":"E1","handle":"_e1","type":"Birth"})"),
                                 KeyedDecodingErrorCode::missingKey, "event without isPrivate");
    expectReadError<GrampsPlace>(nlohmann::json::parse(R"({"id":"P1","handle":"_p1"})"),
                                 KeyedDecodingErrorCode::missingKey, "place without name");
    // In JSON 0 is a number and not a boolean, so it is refused instead of being read as false.
    expectReadError<GrampsNote>(nlohmann::json::parse(R"({"id":"N1","handle":"_n1","text":"x","isPrivate":0})"),
                                KeyedDecodingErrorCode::typeMismatch, "note with a number for a flag");
}

}  // namespace
