// A person's birth and death come from the events the person takes part in as principal. Shared
// events (a witness at somebody's death) stay with their role and are edited as nobody's own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "WriterTestSupport.hpp"
#include "editing/GrampsIdentityAllocator.hpp"
#include "editing/GrampsOperationPreview.hpp"
#include "editing/GrampsWriter.hpp"
#include "model/GrampsParser.hpp"

namespace {

using namespace WriterTest;

const GrampsPerson& byId(const GrampsDatabase& database, std::string_view id)
{
    for (const GrampsPerson* person : database.allPeople)
        if (person->id == id)
            return *person;
    throw std::runtime_error("no person " + std::string(id));
}

class ExampleTree : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        original_ = new std::string(readBytes(QUILLOMET_TESTDATA "/gramps/example.gramps"));
        loaded_ = new DatabasePtr(GrampsParser::parse(*original_, "Family Tree"));
    }
    static void TearDownTestSuite()
    {
        delete loaded_;
        delete original_;
    }
    static const GrampsDatabase& loaded() { return **loaded_; }

    // Saves the operations into a copy of the file and reads the result back; the replay of
    // the same operations must show the same people.
    DatabasePtr saveAndReread(const std::vector<TreeOperation>& operations)
    {
        const fs::path file = folder_ / "example.gramps";
        writeBytes(file, *original_);
        GrampsWriter::SaveEnvironment environment;
        environment.fallbackBackupFolder = folder_ / "Backups";
        GrampsWriter::save(operations, file, environment);
        return GrampsParser::parse(readBytes(file), "Family Tree");
    }

    static DatabasePtr replayed(const std::vector<TreeOperation>& operations)
    {
        GrampsDatabaseBuilder builder = loaded().makeBuilder();
        for (const TreeOperation& operation : operations)
            GrampsOperationPreview::apply(operation, builder);
        return builder.build();
    }

    TempFolder folder_;
    static inline std::string* original_ = nullptr;
    static inline DatabasePtr* loaded_ = nullptr;
};

TEST_F(ExampleTree, AWitnessIsNotGivenTheDeathTheyWitnessed)
{
    const GrampsPerson& witness = byId(loaded(), "I0363");
    const GrampsPerson& deceased = byId(loaded(), "I1106");
    EXPECT_EQ(witness.deathDate, std::nullopt);
    EXPECT_FALSE(witness.hasDeathEvidence);
    ASSERT_TRUE(deceased.deathDate.has_value());
    EXPECT_TRUE(deceased.hasDeathEvidence);

    // The shared event is still among the witness's events, with the role.
    ASSERT_EQ(witness.otherRoles.size(), 1u);
    EXPECT_EQ(*witness.roleIn(witness.otherRoles[0].eventHandle), "Witness");
    EXPECT_NE(std::find(witness.eventHandles.begin(), witness.eventHandles.end(), witness.otherRoles[0].eventHandle),
              witness.eventHandles.end());

    // No one in the file takes a birth or death from an event they only attended.
    int sharedReferences = 0;
    for (const GrampsPerson* person : loaded().allPeople) {
        for (const EventParticipation& participation : person->otherRoles) {
            ++sharedReferences;
            const GrampsEvent* event = loaded().event(participation.eventHandle);
            ASSERT_NE(event, nullptr);
            if (event->isDeath() && event->date) {
                EXPECT_NE(person->deathDate, event->date) << person->id << " as " << participation.role;
            }
            if (event->isBirth() && event->date) {
                EXPECT_NE(person->birthDate, event->date) << person->id << " as " << participation.role;
            }
        }
    }
    EXPECT_EQ(sharedReferences, 10);
}

TEST_F(ExampleTree, EditingADeathSharedWithAWitnessSavesAndLeavesTheWitnessAlone)
{
    PersonEdit deceasedEdit;
    deceasedEdit.personHandle = byId(loaded(), "I1106").handle;
    deceasedEdit.deathDateText = "1890";
    const DatabasePtr afterDeceased = saveAndReread({deceasedEdit});
    EXPECT_EQ(byId(*afterDeceased, "I1106").deathDate, GrampsDate::fromValue("1890"));
    EXPECT_EQ(byId(*afterDeceased, "I0363").deathDate, std::nullopt);

    // The witness's own death is a new event: the shared one keeps the deceased's date.
    GrampsIdentityAllocator allocator(loaded());
    PersonEdit witnessEdit;
    witnessEdit.personHandle = byId(loaded(), "I0363").handle;
    witnessEdit.deathDateText = "1920";
    witnessEdit.deathEventToCreate = allocator.newRecord("E");
    const std::vector<TreeOperation> operations{witnessEdit};
    const DatabasePtr afterWitness = saveAndReread(operations);
    const DatabasePtr shown = replayed(operations);
    for (const DatabasePtr& database : {afterWitness, shown}) {
        EXPECT_EQ(byId(*database, "I0363").deathDate, GrampsDate::fromValue("1920"));
        EXPECT_EQ(byId(*database, "I1106").deathDate, byId(loaded(), "I1106").deathDate);
        EXPECT_EQ(byId(*database, "I0363").otherRoles, byId(loaded(), "I0363").otherRoles);
    }
}

}  // namespace
