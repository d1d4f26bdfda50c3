// Seeded random edit sessions on a real Gramps export, saved into a copy of the file: the file
// read back must hold exactly the tree that the in-memory replay shows, every record element
// that no operation touched must keep its bytes, and the written file must be valid Gramps XML.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <pugixml.hpp>

#include "EditSessionSupport.hpp"
#include "WriterTestSupport.hpp"
#include "editing/GrampsIdentityAllocator.hpp"
#include "editing/GrampsOperationPreview.hpp"
#include "editing/GrampsWriter.hpp"
#include "editing/PersonDraft.hpp"
#include "editing/TreeEditRules.hpp"
#include "editing/WriteSafetyCheck.hpp"
#include "editing/XMLPatch.hpp"
#include "model/GrampsParser.hpp"

namespace {

using namespace WriterTest;

// Operations as a document window makes them, each of which the writer must be able to save.
class SessionGenerator : public EditingTest::SessionDraws {
public:
    // The texts mix empty strings, outer blanks, line breaks and the XML special characters &, <
    // and ", so a session exercises escaping and whitespace as well as plain values. "Kiel" and
    // "KIEL" differ only in case.
    SessionGenerator(unsigned seed, const GrampsDatabase& loaded)
        : SessionDraws(
              seed, loaded,
              {.firstNames = {"", " Eva", "Jo & \"Jim\" "},
               .surnames = {"", "Berg", " <Lind>\n"},
               .dates = {"", "  ", "1900", "about 3.4.1901", "between 1900 and 1910", "Spring 1900", "bef 1899"},
               .places = {"", " ", "Kiel", "KIEL", "Nowhere Town"},
               .notes = {"", "A note", "Another\nnote "}})
    {}

    // Draws one operation against the tree as it stands after the earlier ones, because its
    // handles are taken from that tree. Returns nothing when the drawn kind does not apply, such
    // as removing a parent from someone who has none; the caller then skips the step, so a session
    // can hold fewer operations than steps.
    std::optional<TreeOperation> next(const GrampsDatabase& shown)
    {
        // Draws run from 0 to 10. Cases 0 to 8 take one value each and the default takes both 9
        // and 10, which makes an edit of a person twice as likely as any other kind.
        switch (pick(11)) {
        case 0: {
            const std::vector<std::string> firstNames{"", "Anna", " Ole "};
            const std::vector<std::string> surnames{"", "Berg ", "\tÜmit"};
            // Evaluated in this order, so a seed draws the same person on every compiler.
            std::string first = choose(firstNames);
            std::string surname = choose(surnames);
            const Gender gender = choose(std::vector<Gender>{Gender::male, Gender::female, Gender::unknown});
            return TreeOps::CreatePerson{allocator_.newRecord("I"), std::move(first), std::move(surname), gender};
        }
        case 1: {
            const GrampsPerson& person = someone(shown);
            return TreeOps::DeletePerson{person.handle, person.fullName()};
        }
        case 2: {
            const GrampsPerson& child = someone(shown);
            const GrampsPerson& parent = someone(shown);
            const auto parents = shown.parents(child);
            // The father's place is asked for first and the mother's only once there is a father.
            // With both places filled the mother's is still asked for, and the edit rules below
            // decide.
            const ParentRole role = parents.father == nullptr ? ParentRole::father : ParentRole::mother;
            // Child and parent are independent draws and can even be the same person, so the rules
            // must approve the pair before it becomes an operation.
            const TreeEditOutcome outcome = TreeEditRules::validateSetParent(child.handle, parent.handle, role, shown);
            if (outcome.isRefused())
                return std::nullopt;
            return TreeOps::SetParent{child.handle, parent.handle, role, newFamilyUnless(outcome)};
        }
        case 3: {
            const GrampsPerson& child = someone(shown);
            const auto parents = shown.parents(child);
            const GrampsPerson* parent = pick(2) == 0 ? parents.father : parents.mother;
            if (parent == nullptr)
                return std::nullopt;
            return TreeOps::RemoveParent{child.handle, parent->handle};
        }
        case 4:
            return addSpouse(shown);
        case 5: {
            const GrampsFamily& family = someFamily(shown);
            const auto& slot = pick(2) == 0 ? family.fatherHandle : family.motherHandle;
            if (!slot)
                return std::nullopt;
            return TreeOps::RemoveSpouse{family.handle, *slot};
        }
        case 6:
            return addChild(shown);
        case 7: {
            const GrampsFamily& family = someFamily(shown);
            // An empty family has to leave here, since the pick below needs at least one child to
            // index.
            if (family.childHandles.empty())
                return std::nullopt;
            return TreeOps::RemoveChild{family.handle, family.childHandles[pick(family.childHandles.size())]};
        }
        case 8:
            return familyEdit(shown);
        default:
            return personEdit(shown);
        }
    }
};

// --- Comparing the file with the replay ---------------------------------------------------

std::string placeName(const GrampsDatabase& database, const std::optional<std::string>& handle)
{
    // The three outcomes stay distinguishable in a comparison: no reference gives (none), a place
    // named Kiel gives 'Kiel' in quotes, and a reference to no known place keeps its handle in the
    // text.
    if (!handle)
        return "(none)";
    const GrampsPlace* place = database.place(*handle);
    return place != nullptr ? "'" + place->name + "'" : "(dangling " + *handle + ")";
}

std::string join(const CompactList<RecordText>& list)
{
    // Order is kept, so the same handles in another order count as a difference. Handles a and b
    // give "a,b,", and an empty list gives an empty string.
    std::string out;
    for (const RecordText& item : list)
        out += item + ",";
    return out;
}

// The records as text, place references by the place's name (the replay's new places have
// handles of their own).
std::map<std::string, std::string> describe(const GrampsDatabase& database)
{
    std::map<std::string, std::string> records;
    // Puts the raw text next to the parsed parts, so a date that reads the same but is understood
    // differently still shows up. A missing year is written as -1: a date with year 1900 and no
    // end year ends in "1900--1". A missing date is (none), which differs from a date with empty
    // text.
    const auto date = [](const std::optional<GrampsDate>& value) -> std::string {
        if (!value)
            return "(none)";
        return std::string(value->rawValue()) + "/" + std::to_string(static_cast<int>(value->kind)) + "/" +
               std::string(value->modifier().value_or("")) + "/" + std::to_string(value->year().value_or(-1)) + "-" +
               std::to_string(value->endYear().value_or(-1));
    };
    // Keyed by handle, so a person created in the session matches only if the file gives them the
    // same handle as the replay.
    for (const auto& [handle, p] : database.peopleByHandle) {
        std::ostringstream out;
        out << p.id << "|" << p.firstName << "|" << p.surname << "|" << static_cast<int>(p.gender) << "|"
            << join(p.eventHandles) << "|" << join(p.childOfFamilyHandles) << "|" << join(p.parentInFamilyHandles)
            << "|" << join(p.noteHandles) << "|" << p.isPrivate << "|" << date(p.birthDate) << "|"
            << p.birthPlace.value_or("(none)") << "|" << date(p.deathDate) << "|" << p.deathPlace.value_or("(none)")
            << "|" << p.hasDeathEvidence;
        records["person " + handle] = out.str();
    }
    for (const auto& [handle, f] : database.familiesByHandle) {
        records["family " + handle] = f.id + "|" + f.relationship.value_or("(none)") + "|" +
                                      f.fatherHandle.value_or("(none)") + "|" + f.motherHandle.value_or("(none)") +
                                      "|" + join(f.childHandles) + "|" + join(f.eventHandles);
    }
    for (const auto& [handle, e] : database.eventsByHandle) {
        records["event " + handle] = e.id + "|" + e.type + "|" + date(e.date) + "|" +
                                     placeName(database, e.placeHandle) + "|" + e.description.value_or("(none)") + "|" +
                                     std::to_string(e.isPrivate);
    }
    for (const auto& [handle, n] : database.notesByHandle)
        records["note " + handle] =
            n.id + "|" + n.type.value_or("(none)") + "|" + n.text + "|" + std::to_string(n.isPrivate);
    // Places by name: how many bear each name.
    std::map<std::string, int> placeNames;
    // Handles are left out of the key because new places have different ones on each side. The
    // count still reveals a duplicate: if the file holds two places named Kiel and the replay one,
    // the entries read 2 and 1.
    for (const auto& [handle, place] : database.placesByHandle)
        ++placeNames[place.name];
    for (const auto& [name, count] : placeNames)
        records["place '" + name + "'"] = std::to_string(count);
    return records;
}

std::string differences(const GrampsDatabase& file, const GrampsDatabase& replay)
{
    // An empty result means both trees have the same description. Otherwise the result lists every
    // record that is missing, changed or extra, with its fields.
    const auto inFile = describe(file);
    const auto inReplay = describe(replay);
    std::ostringstream out;
    for (const auto& [key, value] : inReplay) {
        const auto found = inFile.find(key);
        if (found == inFile.end())
            out << key << " missing from the file: " << value << "\n";
        else if (found->second != value)
            out << key << "\n  file:   " << found->second << "\n  replay: " << value << "\n";
    }
    // The first pass already reported changed values, so this one looks only for keys the replay
    // lacks.
    for (const auto& [key, value] : inFile) {
        if (!inReplay.contains(key))
            out << key << " only in the file: " << value << "\n";
    }
    return out.str();
}

// The bytes of every record element, by handle: from its "<" to where the next node begins.
std::map<std::string, std::string> recordBytes(const std::string& text)
{
    std::map<std::string, std::string> records;
    pugi::xml_document document;
    // Whitespace between elements is kept as nodes, so a record is normally followed by its line
    // break and its bytes end right after its closing tag. Line ends are not normalised, and with
    // the encoding fixed to UTF-8 the parser's offsets can be used as positions in the text.
    const unsigned options = (pugi::parse_full | pugi::parse_ws_pcdata) & ~pugi::parse_eol;
    // Text that cannot be parsed gives an empty map. For a written file, that makes the first
    // untouched record count as gone.
    if (!document.load_buffer(text.data(), text.size(), options, pugi::encoding_utf8))
        return records;
    for (pugi::xml_node section : document.document_element().children()) {
        for (pugi::xml_node record : section.children()) {
            const std::string_view name = XMLPatch::localName(record);
            if (name != "person" && name != "family" && name != "event" && name != "placeobj" && name != "note")
                continue;
            const pugi::xml_node next = record.next_sibling();
            // Without a following node or known offsets the end of the record cannot be placed, so
            // it is left out.
            if (!next || record.offset_debug() < 1 || next.offset_debug() < 0)
                continue;
            // The offset of an element points at its name, one past the "<". A record whose "<" is
            // byte 100 reports 101, and the slice starts at 100.
            const auto begin = static_cast<std::size_t>(record.offset_debug() - 1);
            const auto end = static_cast<std::size_t>(next.offset_debug());
            // The key must have the form that touchedRecords builds, such as "person " plus the
            // handle. No "placeobj" key is ever built there, so every place of the original must
            // keep its bytes.
            records[std::string(name) + " " + record.attribute("handle").value()] = text.substr(begin, end - begin);
        }
    }
    return records;
}

// The records the operations may have changed: the people they name, the families of those
// people and the families they name, the members of those families, the people that hold a
// reference to a deleted person, and the events and notes of all of them, before and after.
std::set<std::string> touchedRecords(const std::vector<TreeOperation>& operations, const GrampsDatabase& before,
                                     const GrampsDatabase& after,
                                     const std::map<std::string, std::string>& originalRecords)
{
    // The sets grow in a fixed order: people named by operations, then their families, then the
    // members of those families, then the record keys. A record left out here by mistake would
    // fail the test when it changes, while one too many only loosens the check.
    std::set<std::string> people;
    std::set<std::string> families;
    for (const TreeOperation& operation : operations) {
        for (const std::string& handle : TreeOps::affectedHandles(operation))
            people.insert(handle);
        std::visit(
            [&](const auto& payload) {
                // Operations differ in shape: some have no family handle, some a plain string and
                // some an optional one. The choice is made at compile time, so a new operation
                // with a family handle in either form is picked up without a change here.
                if constexpr (requires { payload.familyHandle; }) {
                    if constexpr (std::is_same_v<std::decay_t<decltype(payload.familyHandle)>, std::string>)
                        families.insert(payload.familyHandle);
                    else if (payload.familyHandle)
                        families.insert(*payload.familyHandle);
                }
            },
            operation);
        if (const auto* deletion = std::get_if<TreeOps::DeletePerson>(&operation)) {
            // Searches the raw bytes, which also finds references that the parsed person does not
            // expose. The surrounding quotes keep a handle like _p1 from matching _p10.
            for (const auto& [key, bytes] : originalRecords) {
                if (key.starts_with("person ") && bytes.find("\"" + deletion->handle + "\"") != std::string::npos)
                    people.insert(key.substr(7));
            }
        }
    }
    // Both trees are needed: the earlier one still has links that an operation removed, the later
    // one has those it added. A person created or deleted in the session is found in only one of
    // them.
    for (const GrampsDatabase* database : {&before, &after}) {
        for (const std::string& handle : people) {
            if (const GrampsPerson* person = database->person(handle)) {
                families.insert(person->childOfFamilyHandles.begin(), person->childOfFamilyHandles.end());
                families.insert(person->parentInFamilyHandles.begin(), person->parentInFamilyHandles.end());
            }
        }
    }
    std::set<std::string> touched;
    for (const GrampsDatabase* database : {&before, &after}) {
        for (const std::string& handle : families) {
            touched.insert("family " + handle);
            if (const GrampsFamily* family = database->family(handle)) {
                // Adds to the people while walking the families, so the set of people is complete
                // only after this loop and the record keys for them must be collected afterwards.
                for (const auto& member : GrampsWriter::familyMembers(*family))
                    people.insert(member);
                for (const RecordText& event : family->eventHandles)
                    touched.insert("event " + event);
            }
        }
    }
    for (const GrampsDatabase* database : {&before, &after}) {
        for (const std::string& handle : people) {
            touched.insert("person " + handle);
            if (const GrampsPerson* person = database->person(handle)) {
                for (const RecordText& event : person->eventHandles)
                    touched.insert("event " + event);
                for (const RecordText& note : person->noteHandles)
                    touched.insert("note " + note);
                // Covers other families in which a member is a partner. Only the family record
                // itself counts as touched; its members are not followed any further.
                for (const RecordText& family : person->parentInFamilyHandles)
                    touched.insert("family " + family);
            }
        }
    }
    return touched;
}

TEST(WriterDifferential, RandomSessionsWriteWhatTheReplayShowsAndNothingElse)
{
    const std::string original = readBytes(QUILLOMET_TESTDATA "/gramps/example.gramps");
    const DatabasePtr loaded = GrampsParser::parse(original, "Family Tree");
    // Guards against a test that passes on next to nothing because the example loaded nearly
    // empty.
    ASSERT_GT(loaded->peopleByHandle.size(), 2000u);
    const auto originalRecords = recordBytes(original);
    constexpr unsigned kSessions = 6;
    constexpr int kSteps = 14;

    for (unsigned seed = 1; seed <= kSessions; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        SessionGenerator generator(seed, *loaded);
        std::vector<TreeOperation> operations;
        // Every seed starts again from the loaded tree, so one session cannot influence the next
        // and a failing seed can be studied alone.
        GrampsDatabaseBuilder replay = loaded->makeBuilder();
        DatabasePtr shown = loaded;
        std::string log;
        for (int step = 0; step < kSteps; ++step) {
            std::optional<TreeOperation> operation = generator.next(*shown);
            if (!operation)
                continue;
            log += TreeOps::printedForm(*operation) + "\n";
            operations.push_back(*operation);
            GrampsOperationPreview::apply(*operation, replay);
            // Rebuilt after each operation so that the next draw sees its effect, for example a
            // person who has just been created or deleted.
            shown = replay.build();
        }
        // The trace takes its text at this point, so it has to come after the loop that fills the
        // log.
        SCOPED_TRACE(log);

        TempFolder folder;
        const fs::path file = folder / "example.gramps";
        writeBytes(file, original);
        GrampsWriter::SaveEnvironment environment;
        // Keeps fallback backups inside the temporary folder, so they disappear with it.
        environment.fallbackBackupFolder = folder / "Backups";
        try {
            GrampsWriter::save(operations, file, environment);
        } catch (const QuillometError& error) {
            ADD_FAILURE() << "the save was refused: " << error.message();
            // A refused save fails the test but does not stop it; the remaining seeds still run.
            continue;
        }
        const std::string written = readBytes(file);
        const DatabasePtr reread = GrampsParser::parse(written, "Family Tree");
        // Compares as strings so that a failure prints the list of differing records.
        EXPECT_EQ(differences(*reread, *shown), "");

        const std::set<std::string> touched = touchedRecords(operations, *loaded, *shown, originalRecords);
        const auto writtenRecords = recordBytes(written);
        for (const auto& [key, bytes] : originalRecords) {
            if (touched.contains(key))
                continue;
            const auto found = writtenRecords.find(key);
            // Has to be an assertion that leaves the test, because the next line dereferences the
            // iterator. A changed record only adds a failure, so several can be reported at once.
            ASSERT_NE(found, writtenRecords.end()) << key << " is gone";
            EXPECT_EQ(found->second, bytes) << key << " changed";
        }
        // Parsing the file again shows only that our own parser accepts it; the schema check is
        // independent of that parser.
        EXPECT_TRUE(validatesAgainstSchema(file));
    }
}

}  // namespace
