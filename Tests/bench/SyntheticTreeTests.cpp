// The synthetic tree generator: determinism, the shape of the trees it draws, and agreement of
// its three outputs as the file readers read them back.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "SyntheticTree.hpp"
#include "model/GEDCOMParser.hpp"
#include "model/GenealogyImporter.hpp"
#include "model/GrampsParser.hpp"
#include "model/shared/Gzip.hpp"

extern char** environ;

namespace {

using SyntheticTree::Options;

std::uint64_t fingerprint(const std::string& bytes)
{
    std::uint64_t hash = 1469598103934665603ULL;  // FNV-1a
    for (unsigned char c : bytes) {
        hash ^= c;
        hash *= 1099511628211ULL;
    }
    return hash;
}

template <class Record>
void expectSameRecords(const HandleMap<Record>& expected, const HandleMap<Record>& actual, const char* kind)
{
    EXPECT_EQ(expected.size(), actual.size()) << kind;
    int reported = 0;
    for (const auto& [handle, record] : expected) {
        const auto found = actual.find(handle);
        if (found == actual.end()) {
            ADD_FAILURE() << kind << " " << record.id << " is missing";
        } else if (!(found->second == record)) {
            ADD_FAILURE() << kind << " differs:\n  expected " << nlohmann::json(record).dump() << "\n  actual   "
                          << nlohmann::json(found->second).dump();
        } else {
            continue;
        }
        if (++reported == 5)
            return;
    }
}

void expectSameBuilders(const GrampsDatabaseBuilder& expected, const GrampsDatabaseBuilder& actual)
{
    expectSameRecords(expected.peopleByHandle, actual.peopleByHandle, "person");
    expectSameRecords(expected.familiesByHandle, actual.familiesByHandle, "family");
    expectSameRecords(expected.eventsByHandle, actual.eventsByHandle, "event");
    expectSameRecords(expected.placesByHandle, actual.placesByHandle, "place");
    expectSameRecords(expected.notesByHandle, actual.notesByHandle, "note");
    EXPECT_EQ(expected.title, actual.title);
    EXPECT_EQ(expected.homePersonHandle, actual.homePersonHandle);
    EXPECT_EQ(expected.schemaVersion, actual.schemaVersion);
    EXPECT_EQ(expected.sourceSoftware, actual.sourceSoftware);
    EXPECT_EQ(expected.submitterName, actual.submitterName);
    EXPECT_EQ(expected.submitterEmail, actual.submitterEmail);
}

template <class Record>
std::map<std::string, const Record*> byId(const HandleMap<Record>& records)
{
    std::map<std::string, const Record*> result;
    for (const auto& [handle, record] : records)
        result.emplace(record.id, &record);
    return result;
}

TEST(SyntheticTree, SameSeedGivesSameTreeAndOtherSeedsDiffer)
{
    struct Case {
        std::size_t people;
        std::uint64_t seed;
    };
    const std::vector<Case> cases{{0, 1}, {1, 1}, {2, 9}, {37, 3}, {2500, 1}, {2500, ~0ULL}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.people << " people, seed " << c.seed);
        const Options options{c.people, c.seed};
        EXPECT_EQ(SyntheticTree::makeGEDCOM(options), SyntheticTree::makeGEDCOM(options));
        EXPECT_EQ(SyntheticTree::makeGrampsXML(options), SyntheticTree::makeGrampsXML(options));
        expectSameBuilders(SyntheticTree::makeBuilder(options), SyntheticTree::makeBuilder(options));
        if (c.people < 2)
            continue;
        const Options other{c.people, c.seed + 1};
        EXPECT_NE(SyntheticTree::makeGEDCOM(options), SyntheticTree::makeGEDCOM(other));
        EXPECT_NE(SyntheticTree::makeGrampsXML(options), SyntheticTree::makeGrampsXML(other));
        EXPECT_FALSE(SyntheticTree::makeBuilder(options).peopleByHandle ==
                     SyntheticTree::makeBuilder(other).peopleByHandle);
    }
}

// The bytes for one seed are pinned (the values were checked to agree between g++ and clang++),
// so a generator that draws in a compiler- or library-dependent order, or changes by accident,
// is noticed. When the generator is changed on purpose, update these values.
TEST(SyntheticTree, OutputIsPinnedForOneSeed)
{
    const Options options{300, 42};
    const std::string gedcom = SyntheticTree::makeGEDCOM(options);
    const std::string gramps = SyntheticTree::makeGrampsXML(options);
    EXPECT_EQ(gedcom.size(), 88597u);
    EXPECT_EQ(fingerprint(gedcom), 13286450227770062394ULL);
    EXPECT_EQ(gramps.size(), 337601u);
    EXPECT_EQ(fingerprint(gramps), 6346428414575097655ULL);
}

TEST(SyntheticTree, TreesHaveTheAdvertisedShape)
{
    struct Case {
        std::size_t people;
        std::uint64_t seed;
    };
    const std::vector<Case> cases{{1, 1}, {2, 4}, {3, 2}, {4000, 1}, {4000, 77}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.people << " people, seed " << c.seed);
        const GrampsDatabaseBuilder b = SyntheticTree::makeBuilder({c.people, c.seed});
        ASSERT_EQ(b.peopleByHandle.size(), c.people);

        // Handles are unique across all record kinds, and every reference resolves.
        std::set<std::string> handles;
        for (const auto& [h, r] : b.peopleByHandle)
            handles.insert(h);
        for (const auto& [h, r] : b.familiesByHandle)
            handles.insert(h);
        for (const auto& [h, r] : b.eventsByHandle)
            handles.insert(h);
        for (const auto& [h, r] : b.placesByHandle)
            handles.insert(h);
        for (const auto& [h, r] : b.notesByHandle)
            handles.insert(h);
        EXPECT_EQ(handles.size(), b.peopleByHandle.size() + b.familiesByHandle.size() + b.eventsByHandle.size() +
                                      b.placesByHandle.size() + b.notesByHandle.size());
        ASSERT_TRUE(b.homePersonHandle.has_value());
        EXPECT_TRUE(b.peopleByHandle.count(*b.homePersonHandle));

        std::set<std::string> usedPlaces;
        std::multiset<std::string> eventUses;
        std::map<std::string, int> nameCounts;
        bool remarried = false, privatePerson = false, unknownGender = false, prefixedSurname = false;
        bool nonAscii = false, multiLineNote = false, markupInNote = false, undatedEvent = false;
        std::set<GrampsDate::Kind> kinds;
        std::set<std::string> modifiers;
        std::set<GrampsDate::Precision> precisions;
        for (const auto& [h, p] : b.peopleByHandle) {
            for (const auto& e : p.eventHandles) {
                ASSERT_TRUE(b.eventsByHandle.count(e)) << p.id;
                eventUses.insert(e);
            }
            for (const auto& n : p.noteHandles)
                ASSERT_TRUE(b.notesByHandle.count(n)) << p.id;
            EXPECT_LE(p.childOfFamilyHandles.size(), 1u);
            for (const auto& f : p.childOfFamilyHandles) {
                ASSERT_TRUE(b.familiesByHandle.count(f)) << p.id;
                const auto& children = b.familiesByHandle.at(f).childHandles;
                EXPECT_EQ(std::count(children.begin(), children.end(), h), 1) << p.id;
            }
            for (const auto& f : p.parentInFamilyHandles) {
                ASSERT_TRUE(b.familiesByHandle.count(f)) << p.id;
                const auto& family = b.familiesByHandle.at(f);
                EXPECT_TRUE(family.fatherHandle == h || family.motherHandle == h) << p.id;
            }
            remarried |= p.parentInFamilyHandles.size() >= 2;
            privatePerson |= p.isPrivate;
            unknownGender |= p.gender == Gender::unknown;
            prefixedSurname |= p.surname.find(' ') != std::string::npos;
            nonAscii |= !Text::isAscii(p.firstName) || !Text::isAscii(p.surname);
            ++nameCounts[p.firstName + "/" + p.surname];
        }
        for (const auto& [h, f] : b.familiesByHandle) {
            ASSERT_TRUE(f.fatherHandle && f.motherHandle) << f.id;
            const auto& father = b.peopleByHandle.at(*f.fatherHandle);
            const auto& mother = b.peopleByHandle.at(*f.motherHandle);
            EXPECT_EQ(father.gender, Gender::male) << f.id;
            EXPECT_EQ(mother.gender, Gender::female) << f.id;
            EXPECT_EQ(std::count(father.parentInFamilyHandles.begin(), father.parentInFamilyHandles.end(), h), 1);
            EXPECT_EQ(std::count(mother.parentInFamilyHandles.begin(), mother.parentInFamilyHandles.end(), h), 1);
            EXPECT_GE(f.childHandles.size(), 1u) << f.id;
            EXPECT_LE(f.childHandles.size(), 8u) << f.id;
            for (const auto& child : f.childHandles) {
                const auto& childOf = b.peopleByHandle.at(child).childOfFamilyHandles;
                EXPECT_EQ(childOf, std::vector<RecordText>{h}) << f.id;
            }
            for (const auto& e : f.eventHandles) {
                ASSERT_TRUE(b.eventsByHandle.count(e)) << f.id;
                EXPECT_TRUE(b.eventsByHandle.at(e).isMarriage());
                eventUses.insert(e);
            }
        }
        for (const auto& [h, e] : b.eventsByHandle) {
            EXPECT_EQ(eventUses.count(h), 1u) << e.id << " belongs to exactly one record";
            if (e.placeHandle) {
                ASSERT_TRUE(b.placesByHandle.count(*e.placeHandle)) << e.id;
                usedPlaces.insert(*e.placeHandle);
            }
            if (!e.date) {
                undatedEvent = true;
                continue;
            }
            kinds.insert(e.date->kind);
            if (e.date->modifier())
                modifiers.insert(std::string(*e.date->modifier()));
            precisions.insert(e.date->precision());
            EXPECT_LE(e.date->year().value_or(0), 2024) << e.id;
            EXPECT_LE(e.date->endYear().value_or(0), 2028) << e.id;
        }
        EXPECT_EQ(usedPlaces.size(), b.placesByHandle.size()) << "every place written is used";
        for (const auto& [h, n] : b.notesByHandle) {
            multiLineNote |= n.text.find('\n') != std::string::npos;
            markupInNote |= n.text.find_first_of("&<>") != std::string::npos;
        }

        // Parents are of an age to have their children (exact, unqualified birth dates only).
        const DatabasePtr db = GrampsDatabaseBuilder(b).build();
        for (const GrampsPerson* child : db->allPeople) {
            const auto parents = db->parents(*child);
            for (const GrampsPerson* parent : {parents.father, parents.mother}) {
                if (!parent || !child->birthDate || !parent->birthDate)
                    continue;
                if (child->birthDate->kind != GrampsDate::Kind::exact || child->birthDate->modifier() ||
                    parent->birthDate->kind != GrampsDate::Kind::exact || parent->birthDate->modifier())
                    continue;
                const int age = *child->birthYear() - *parent->birthYear();
                EXPECT_GE(age, 16) << parent->id << " -> " << child->id;
                EXPECT_LE(age, 70) << parent->id << " -> " << child->id;
            }
        }

        if (c.people < 1000)
            continue;
        // Large trees show every feature the benchmarks rely on.
        int sharedNames = 0;
        for (const auto& [name, count] : nameCounts)
            sharedNames += count > 1;
        EXPECT_GT(sharedNames, 10);
        EXPECT_TRUE(remarried);
        EXPECT_TRUE(privatePerson);
        EXPECT_TRUE(unknownGender);
        EXPECT_TRUE(prefixedSurname);
        EXPECT_TRUE(nonAscii);
        EXPECT_TRUE(multiLineNote);
        EXPECT_TRUE(markupInNote);
        EXPECT_TRUE(undatedEvent);
        EXPECT_EQ(kinds, (std::set<GrampsDate::Kind>{GrampsDate::Kind::exact, GrampsDate::Kind::range,
                                                     GrampsDate::Kind::span, GrampsDate::Kind::textual}));
        EXPECT_EQ(modifiers, (std::set<std::string>{"about", "before", "after", "estimated", "calculated"}));
        EXPECT_EQ(precisions,
                  (std::set<GrampsDate::Precision>{GrampsDate::Precision::none, GrampsDate::Precision::year,
                                                   GrampsDate::Precision::month, GrampsDate::Precision::day}));
        EXPECT_GT(b.familiesByHandle.size(), c.people / 6);
        EXPECT_GT(b.notesByHandle.size(), c.people / 50);
    }
}

TEST(SyntheticTree, GrampsXMLReadsBackAsTheBuilder)
{
    for (const Options& options : {Options{1, 3}, Options{4000, 7}}) {
        SCOPED_TRACE(testing::Message() << options.people << " people");
        const GrampsDatabaseBuilder read =
            GrampsParser::parseBuilder(SyntheticTree::makeGrampsXML(options), "synthetic");
        expectSameBuilders(SyntheticTree::makeBuilder(options), read);
    }
}

// GEDCOM names its events, places and notes itself, so the trees are compared through the
// identifiers they share: people and families, and what hangs off them. (Birth-year estimates
// are not compared: their tie-breaks follow the handles, which differ between the formats.)
TEST(SyntheticTree, GEDCOMReadsBackAsTheSameTree)
{
    const Options options{4000, 11};
    const DatabasePtr expected = SyntheticTree::makeBuilder(options).build();
    const DatabasePtr actual = GEDCOMParser::parse(SyntheticTree::makeGEDCOM(options));
    ASSERT_EQ(actual->peopleByHandle.size(), expected->peopleByHandle.size());
    ASSERT_EQ(actual->familiesByHandle.size(), expected->familiesByHandle.size());
    EXPECT_EQ(actual->eventsByHandle.size(), expected->eventsByHandle.size());
    EXPECT_EQ(actual->placesByHandle.size(), expected->placesByHandle.size());
    EXPECT_EQ(actual->notesByHandle.size(), expected->notesByHandle.size());
    ASSERT_TRUE(actual->homePersonHandle);
    EXPECT_EQ(actual->person(*actual->homePersonHandle)->id, expected->person(*expected->homePersonHandle)->id);

    // Events as the reader sees them: type, date, place name and description.
    auto events = [](const GrampsDatabase& db, const CompactList<RecordText>& handles) {
        std::vector<nlohmann::json> result;
        for (const auto& handle : handles) {
            const GrampsEvent* e = db.event(handle);
            if (!e) {
                result.emplace_back("missing " + handle);
                continue;
            }
            nlohmann::json j{{"type", e->type}};
            if (e->date)
                j["date"] = *e->date;
            if (e->placeHandle && db.place(*e->placeHandle))
                j["place"] = db.place(*e->placeHandle)->name;
            if (e->description)
                j["description"] = *e->description;
            result.push_back(std::move(j));
        }
        return result;
    };
    auto ids = [](const GrampsDatabase& db, const CompactList<RecordText>& handles, bool families) {
        std::vector<std::string> result;
        for (const auto& handle : handles) {
            const auto* family = families ? db.family(handle) : nullptr;
            const auto* person = families ? nullptr : db.person(handle);
            result.push_back(family ? family->id.str() : person ? person->id.str() : "missing " + handle);
        }
        return result;
    };
    auto noteTexts = [](const GrampsDatabase& db, const GrampsPerson& p) {
        std::vector<std::string> result;
        for (const auto& handle : p.noteHandles)
            result.push_back(db.note(handle) ? db.note(handle)->text : "missing");
        return result;
    };

    const auto actualPeople = byId(actual->peopleByHandle);
    int reported = 0;
    for (const auto& [id, e] : byId(expected->peopleByHandle)) {
        const auto found = actualPeople.find(id);
        ASSERT_NE(found, actualPeople.end()) << id;
        const GrampsPerson& a = *found->second;
        const bool same =
            a.firstName == e->firstName && a.surname == e->surname && a.gender == e->gender &&
            a.birthDate == e->birthDate && a.birthPlace == e->birthPlace && a.deathDate == e->deathDate &&
            a.deathPlace == e->deathPlace && a.hasDeathEvidence == e->hasDeathEvidence &&
            events(*actual, a.eventHandles) == events(*expected, e->eventHandles) &&
            ids(*actual, a.childOfFamilyHandles, true) == ids(*expected, e->childOfFamilyHandles, true) &&
            ids(*actual, a.parentInFamilyHandles, true) == ids(*expected, e->parentInFamilyHandles, true) &&
            noteTexts(*actual, a) == noteTexts(*expected, *e);
        if (!same) {
            ADD_FAILURE() << "person " << id << " differs:\n  expected " << nlohmann::json(*e).dump() << " events "
                          << nlohmann::json(events(*expected, e->eventHandles)).dump() << "\n  actual   "
                          << nlohmann::json(a).dump() << " events "
                          << nlohmann::json(events(*actual, a.eventHandles)).dump();
            if (++reported == 5)
                break;
        }
    }
    const auto actualFamilies = byId(actual->familiesByHandle);
    for (const auto& [id, e] : byId(expected->familiesByHandle)) {
        const auto found = actualFamilies.find(id);
        ASSERT_NE(found, actualFamilies.end()) << id;
        const GrampsFamily& a = *found->second;
        EXPECT_EQ(a.relationship, e->relationship) << id;
        auto parentIds = [&ids](const GrampsDatabase& db, const GrampsFamily& f) {
            return ids(db, {f.fatherHandle.value_or("none"), f.motherHandle.value_or("none")}, false);
        };
        EXPECT_EQ(parentIds(*actual, a), parentIds(*expected, *e)) << id;
        EXPECT_EQ(ids(*actual, a.childHandles, false), ids(*expected, e->childHandles, false)) << id;
        EXPECT_EQ(events(*actual, a.eventHandles), events(*expected, e->eventHandles)) << id;
    }
}

// Through the front door, by name and by content: all three inputs give the tree of makeBuilder.
TEST(SyntheticTree, EveryFormatImportsToTheSamePeople)
{
    const Options options{3000, 5};
    const DatabasePtr expected = SyntheticTree::makeBuilder(options).build();
    const std::string gramps = SyntheticTree::makeGrampsXML(options);
    const auto gz = Gzip::compress(gramps);
    ASSERT_TRUE(gz);
    struct Input {
        std::string name;
        std::string bytes;
    };
    const std::vector<Input> inputs{{"synthetic.ged", SyntheticTree::makeGEDCOM(options)},
                                    {"synthetic", SyntheticTree::makeGEDCOM(options)},
                                    {"synthetic.gramps", gramps},
                                    {"synthetic", gramps},
                                    {"synthetic.gramps", *gz}};
    const auto expectedPeople = byId(expected->peopleByHandle);
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.name + (input.bytes.size() == gz->size() ? " (gzip)" : ""));
        const DatabasePtr db = GenealogyImporter::importData(input.bytes, input.name);
        EXPECT_EQ(db->peopleByHandle.size(), expected->peopleByHandle.size());
        EXPECT_EQ(db->familiesByHandle.size(), expected->familiesByHandle.size());
        EXPECT_EQ(db->allPeople.size(), expected->allPeople.size());
        std::size_t i = 0;
        for (const auto& [id, person] : byId(db->peopleByHandle)) {
            if (i++ % 37 != 0)
                continue;
            const auto found = expectedPeople.find(id);
            ASSERT_NE(found, expectedPeople.end()) << id;
            EXPECT_EQ(person->fullName(), found->second->fullName()) << id;
            EXPECT_EQ(person->birthYear(), found->second->birthYear()) << id;
            EXPECT_EQ(person->deathYear(), found->second->deathYear()) << id;
        }
    }
}

std::string findProgram(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= dirs.size()) {
        const std::size_t end = std::min(dirs.find(':', start), dirs.size());
        const std::filesystem::path candidate = std::filesystem::path(dirs.substr(start, end - start)) / name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
        start = end + 1;
    }
    return {};
}

TEST(SyntheticTree, GrampsXMLValidatesAgainstTheSchema)
{
    const std::string xmllint = findProgram("xmllint");
    if (xmllint.empty())
        GTEST_SKIP() << "xmllint is not installed";
    const std::string schema = QUILLOMET_TESTDATA "/gramps/grampsxml.rng";

    for (const Options& options : {Options{1, 1}, Options{3000, 21}}) {
        SCOPED_TRACE(testing::Message() << options.people << " people");
        const std::filesystem::path file =
            std::filesystem::temp_directory_path() / ("quillomet-synthetic-" + std::to_string(::getpid()) + ".gramps");
        {
            std::ofstream out(file, std::ios::binary);
            out << SyntheticTree::makeGrampsXML(options);
        }
        // --nonet: the document type names the schema's web address; nothing is fetched.
        std::vector<std::string> args{xmllint, "--noout", "--nonet", "--relaxng", schema, file.string()};
        std::vector<char*> argv;
        for (auto& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, xmllint.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        ASSERT_EQ(spawned, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        std::filesystem::remove(file);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << "xmllint --relaxng rejects the file (run generate_tree and xmllint by hand to see why)";
    }
}

}  // namespace
