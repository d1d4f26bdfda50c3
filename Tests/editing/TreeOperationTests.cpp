/*
 * Pins down how a tree operation is described, told apart and compared, and how parent roles
 * convert from text and from gender. The first test runs a table of operations through summary and
 * affectedHandles, and requires identity to begin with the summary. The second takes a list of
 * nearly equal operations pair by pair, so identity and operator== have to agree on what counts as
 * different. A fixed record and a small helper for person edits feed both tables, and neither test
 * depends on the other having run.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "editing/TreeOperation.hpp"

namespace {

using namespace TreeOps;

// Shared by the operations that take a new record, so two of them built from it differ only in the
// fields given beside it.
const GrampsNewRecord kRecord{"_0123456789abcdef0123456789ab", "F0001"};

// A field passed as nullopt stays unset in the edit, which is not the same as setting it to an
// empty text. The handle is fixed, so two results differ only through the two arguments.
PersonEdit personEdit(std::optional<std::string> firstName, std::optional<std::string> deathPlace)
{
    PersonEdit edit;
    edit.personHandle = "_p";
    edit.firstName = std::move(firstName);
    edit.deathPlace = std::move(deathPlace);
    return edit;
}

TEST(TreeOperation, SummaryAndAffectedHandlesPerCase)
{
    PersonEdit everything;
    everything.personHandle = "_p";
    // The order of these assignments does not matter: the expected summary lists Gender third,
    // although it is set last.
    everything.firstName = everything.surname = everything.birthDateText = everything.birthPlace = "x";
    everything.deathDateText = everything.deathPlace = everything.noteText = "x";
    everything.gender = Gender::female;

    struct Case {
        TreeOperation operation;
        std::string summary;
        // Compared as a vector, so order counts: SetParent must give the child before the parent.
        // A record to be created for the link is not listed, as the "Set father" case shows.
        std::vector<std::string> affected;
    };
    const std::vector<Case> cases{
        {personEdit("Anna", "Bremen"), "Edit First Name, Death Place", {"_p"}},
        {everything,
         "Edit First Name, Surname, Gender, Birth Date, Birth Place, Death Date, Death Place, Note",
         {"_p"}},
        {FamilyEdit{"_f", "1900", std::nullopt, std::nullopt}, "Edit marriage", {"_f"}},
        {CreatePerson{kRecord, "", "", Gender::male}, "Add person", {kRecord.handle}},
        {CreatePerson{kRecord, "Anna", "", Gender::female}, "Add Anna", {kRecord.handle}},
        {CreatePerson{kRecord, "", "Berg", Gender::female}, "Add Berg", {kRecord.handle}},
        {CreatePerson{kRecord, "Anna", "Berg", Gender::female}, "Add Anna Berg", {kRecord.handle}},
        {CreatePerson{kRecord, " ", "", Gender::unknown}, "Add  ", {kRecord.handle}},  // untrimmed: present
        {DeletePerson{"_p", "Anna Berg"}, "Delete Anna Berg", {"_p"}},
        {SetParent{"_c", "_m", ParentRole::mother, std::nullopt}, "Set mother", {"_c", "_m"}},
        {SetParent{"_c", "_f", ParentRole::father, kRecord}, "Set father", {"_c", "_f"}},
        {RemoveParent{"_c", "_m"}, "Remove parent", {"_c", "_m"}},
        {AddSpouse{"_p", "_s", kRecord, std::nullopt}, "Add spouse", {"_p", "_s"}},
        {RemoveSpouse{"_fam", "_s"}, "Remove spouse", {"_s"}},
        {AddChild{"_p", "_c", "_fam", std::nullopt}, "Add child", {"_p", "_c"}},
        {RemoveChild{"_fam", "_c"}, "Remove child", {"_c"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(printedForm(c.operation));
        EXPECT_EQ(summary(c.operation), c.summary);
        EXPECT_EQ(affectedHandles(c.operation), c.affected);
        // rfind with start position 0 can only match at the beginning, so this is a "starts with"
        // test. For the marriage edit, identity has to begin with "Edit marriage#".
        EXPECT_EQ(identity(c.operation).rfind(c.summary + "#", 0), 0u);
    }
}

TEST(TreeOperation, IdentityTellsApartOperationsThatDifferInAnyField)
{
    // Pairs that differ in one field only, some of them with the same summary.
    const std::vector<TreeOperation> operations{
        personEdit("Anna", std::nullopt),
        personEdit("Anne", std::nullopt),
        personEdit(std::nullopt, "Anna"),
        [] {
            // Equal to the first entry except for the note record, which the helper has no
            // parameter for.
            PersonEdit edit = personEdit("Anna", std::nullopt);
            edit.noteToCreate = kRecord;
            return edit;
        }(),
        FamilyEdit{"_f", "1900", std::nullopt, std::nullopt},
        FamilyEdit{"_f", std::nullopt, "1900", std::nullopt},
        CreatePerson{kRecord, "Anna", "Berg", Gender::female},
        CreatePerson{kRecord, "Anna", "Berg", Gender::male},
        CreatePerson{kRecord, "Anna Berg", "", Gender::female},
        CreatePerson{kRecord, "Anna\", surname: \"Berg", "", Gender::female},  // quoting cannot be fooled
        DeletePerson{"_p", "A"},
        DeletePerson{"_q", "A"},
        SetParent{"_c", "_m", ParentRole::mother, std::nullopt},
        SetParent{"_c", "_m", ParentRole::mother, kRecord},
        RemoveParent{"_c", "_m"},
        RemoveParent{"_m", "_c"},
        AddSpouse{"_p", "_s", std::nullopt, "_f"},
        AddSpouse{"_p", "_s", std::nullopt, "_g"},
        AddSpouse{"_p", "_s", kRecord, std::nullopt},
        RemoveSpouse{"_f", "_s"},
        RemoveChild{"_f", "_s"},
        AddChild{"_p", "_c", "_f", std::nullopt},
        AddChild{"_p", "_c", std::nullopt, kRecord},
    };
    std::set<std::string> identities;
    for (std::size_t i = 0; i < operations.size(); ++i) {
        // Taking identity of a copy shows that it depends on the field values and not on the
        // object itself.
        EXPECT_EQ(identity(operations[i]), identity(TreeOperation(operations[i])));
        // insert reports false in second when the text is already in the set, so this fails at the
        // later of two operations that share an identity.
        EXPECT_TRUE(identities.insert(identity(operations[i])).second) << printedForm(operations[i]);
        // Runs over both orders of each pair and over i == j, so equality is also tested for
        // symmetry and for an operation against itself.
        for (std::size_t j = 0; j < operations.size(); ++j)
            EXPECT_EQ(operations[i] == operations[j], i == j) << i << " vs " << j;
    }
}

TEST(ParentRole, RawValuesLabelsAndGender)
{
    EXPECT_EQ(parentRoleFromRawValue("father"), ParentRole::father);
    EXPECT_EQ(parentRoleFromRawValue("mother"), ParentRole::mother);
    // Matching is exact: a capital letter, a trailing space or an empty text gives no role.
    for (const char* raw : {"Father", "", "mother ", "parent"})
        EXPECT_EQ(parentRoleFromRawValue(raw), std::nullopt) << raw;
    // Each role must survive the way to text and back, so a role added to the list needs both
    // directions.
    for (ParentRole role : allParentRoles)
        EXPECT_EQ(parentRoleFromRawValue(toRawValue(role)), role);
    EXPECT_STREQ(label(ParentRole::father), "Father");
    EXPECT_STREQ(label(ParentRole::mother), "Mother");
    EXPECT_EQ(parentRoleFor(Gender::male), ParentRole::father);
    EXPECT_EQ(parentRoleFor(Gender::female), ParentRole::mother);
    EXPECT_EQ(parentRoleFor(Gender::unknown), std::nullopt);
}

}  // namespace
