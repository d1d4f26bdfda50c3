/*
 * Checks that the allocator hands out IDs and handles the tree does not use yet. Small databases
 * built from lists of IDs seed it, and the results of newID, newHandle and newRecord are compared
 * with expected values and with the sets of used IDs and handles. What is handed out joins those
 * sets and steers later answers, so the calls of a sequence must run in the order listed.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "ReplayTestTree.hpp"
#include "editing/GrampsIdentityAllocator.hpp"

namespace {

// A database whose records carry the given IDs, spread over the five record kinds so that the
// test also shows that every kind's IDs count.
template <class Record>
Record record(const std::string& id, const std::string& handle)
{
    // The template needs only the members id and handle; the other fields keep their defaults.
    Record r;
    r.id = id;
    r.handle = handle;
    return r;
}

// The position in the list, not the letter of the ID, decides the record kind. {"E0004", "N0009",
// "P0100"} therefore makes a person, a family and an event, with the handles _h0, _h1 and _h2.
DatabasePtr databaseWithIDs(const std::vector<std::string>& ids)
{
    GrampsDatabaseBuilder builder;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const std::string handle = "_h" + std::to_string(i);
        switch (i % 5) {
        case 0:
            builder.peopleByHandle.emplace(handle, record<GrampsPerson>(ids[i], handle));
            break;
        case 1:
            builder.familiesByHandle.emplace(handle, record<GrampsFamily>(ids[i], handle));
            break;
        case 2:
            builder.eventsByHandle.emplace(handle, record<GrampsEvent>(ids[i], handle));
            break;
        case 3:
            builder.placesByHandle.emplace(handle, record<GrampsPlace>(ids[i], handle));
            break;
        default:
            builder.notesByHandle.emplace(handle, record<GrampsNote>(ids[i], handle));
            break;
        }
    }
    return builder.build();
}

TEST(GrampsIdentityAllocator, NumbersContinueAfterTheHighestReadableNumberOfThePrefix)
{
    struct Case {
        std::vector<std::string> existing;
        std::string prefix;
        std::vector<std::string> expected;  // successive newID results
    };
    // The next number is one above the highest in use, padded to at least four digits: I0007 and
    // I0012 lead to I0013, and I12345 to I12346. Everything after the prefix has to read as a
    // number, so I0001a and IX12 do not count. A plus sign is accepted, as I+41 leads to I0042,
    // while I-3 does not pull the start below 1.
    const std::vector<Case> cases{
        {{}, "I", {"I0001", "I0002"}},
        {{}, "N", {"N0001", "N0002", "N0003", "N0004", "N0005"}},
        {{"I0007", "I0012"}, "I", {"I0013", "I0014"}},
        {{"I12", "F0005"}, "I", {"I0013"}},
        {{"I12", "F0005"}, "F", {"F0006"}},
        {{"I5"}, "I", {"I0006"}},
        {{"I0042", "I0001a", "Ia", "IX12", "I12a", "I"}, "I", {"I0043"}},
        {{"I-3"}, "I", {"I0001"}},
        {{"I+41"}, "I", {"I0042"}},
        {{"I+-3", "I--3", "I+"}, "I", {"I0001"}},
        {{"I12345"}, "I", {"I12346"}},
        {{"I99999999999999999999"}, "I", {"I0001"}},    // beyond 64 bits: not a number
        {{"E0004", "N0009", "P0100"}, "E", {"E0005"}},  // other prefixes do not raise the number
        {{"E0004", "N0009", "P0100"}, "P", {"P0101"}},
        // At the 64-bit maximum there is no next number: the search starts again at 1 and
        // skips the numbers in use, whoever uses them.
        {{"I9223372036854775807", "I0001", "I0002"}, "I", {"I0003", "I0004"}},
        {{"I9223372036854775807", "I0002"}, "I", {"I0001", "I0003"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.existing) + " prefix " + c.prefix);
        // Nothing holds on to the database after this statement, so the test relies on the
        // allocator needing the tree only while it is constructed.
        GrampsIdentityAllocator allocator(*databaseWithIDs(c.existing));
        for (const std::string& expected : c.expected) {
            const std::string id = allocator.newID(c.prefix);
            EXPECT_EQ(id, expected);
            // The next round depends on this: an ID that was not recorded could be handed out
            // again.
            EXPECT_TRUE(allocator.usedIDs().contains(id));
        }
    }
}

TEST(GrampsIdentityAllocator, EveryIDHandedOutCountsForEveryPrefix)
{
    // One allocator asked for several prefixes in turn: an ID handed out for one prefix can
    // raise the number of another ("I10001" begins with "I" too).
    GrampsIdentityAllocator allocator(*databaseWithIDs({"I0005", "F0002"}));
    // No ID in use begins with "I1" at the third step, so its number starts at 1 and gives "I1" +
    // "0001". Read with the prefix "I", that is number 10001, hence I10002 next. With the empty
    // prefix the whole ID must be a number, which none is yet, so counting starts at 0001.
    const std::vector<std::pair<std::string, std::string>> steps{
        {"I", "I0006"}, {"F", "F0003"}, {"I1", "I10001"}, {"I", "I10002"}, {"F", "F0004"}, {"", "0001"}, {"", "0002"},
    };
    for (const auto& [prefix, expected] : steps)
        EXPECT_EQ(allocator.newID(prefix), expected) << "prefix " << prefix;
}

TEST(GrampsIdentityAllocator, SeedsFromEveryRecordTable)
{
    // Five IDs put exactly one record into each table, so a table left out of the seeding would
    // show as a missing handle and a missing ID.
    const DatabasePtr database = databaseWithIDs({"I0001", "F0001", "E0001", "P0001", "N0001"});
    const GrampsIdentityAllocator allocator(*database);
    EXPECT_EQ(allocator.usedHandles(), (HandleSet{"_h0", "_h1", "_h2", "_h3", "_h4"}));
    EXPECT_EQ(allocator.usedIDs(), (HandleSet{"I0001", "F0001", "E0001", "P0001", "N0001"}));

    const GrampsIdentityAllocator empty(*GrampsDatabase::empty());
    EXPECT_TRUE(empty.usedHandles().empty());
    EXPECT_TRUE(empty.usedIDs().empty());
    // Seeding from an empty tree must leave the same state as default construction.
    EXPECT_EQ(empty, GrampsIdentityAllocator());
}

TEST(GrampsIdentityAllocator, HandlesAreFreshRandomHexAndRecordsTakeHandleThenID)
{
    GrampsIdentityAllocator allocator(*databaseWithIDs({"I0001"}));
    HandleSet seen;
    for (int i = 0; i < 2000; ++i) {
        const std::string handle = allocator.newHandle();
        // An underscore and 28 hex digits make 29 characters. This is an ASSERT because the loop
        // over positions below indexes up to 28.
        ASSERT_EQ(handle.size(), 29u);
        EXPECT_EQ(handle[0], '_');
        EXPECT_EQ(handle.find_first_not_of("0123456789abcdef", 1), std::string::npos) << handle;
        // The second member of insert's result is false when the handle was already in the set.
        EXPECT_TRUE(seen.insert(handle).second) << "repeated " << handle;
        EXPECT_TRUE(allocator.usedHandles().contains(handle));
    }
    // All 28 digit positions vary, so no position is stuck at one value.
    for (std::size_t position = 1; position < 29; ++position) {
        std::set<char> digits;
        for (const RecordText& handle : seen)
            digits.insert(handle[position]);
        // With evenly drawn digits, the chance that a given one is missing from a position after
        // 2000 handles is (15/16) to the power 2000, which is negligible.
        EXPECT_EQ(digits.size(), 16u) << "position " << position;
    }

    const GrampsNewRecord record = allocator.newRecord("I");
    // The 2000 handles drawn before used up no ID numbers, so the ID follows directly on I0001.
    EXPECT_EQ(record.id, "I0002");
    EXPECT_EQ(record.handle.size(), 29u);
    EXPECT_TRUE(allocator.usedHandles().contains(record.handle));
    EXPECT_FALSE(seen.contains(record.handle));
    EXPECT_EQ(allocator.usedHandles().size(), 2001u + 1u);  // seeded handle + 2000 + record
}

TEST(GrampsNewRecord, EqualityAndHashCoverBothFields)
{
    const GrampsNewRecord a{"_a", "I0001"};
    EXPECT_EQ(a, (GrampsNewRecord{"_a", "I0001"}));
    EXPECT_NE(a, (GrampsNewRecord{"_b", "I0001"}));
    EXPECT_NE(a, (GrampsNewRecord{"_a", "I0002"}));
    EXPECT_EQ(std::hash<GrampsNewRecord>{}(a), std::hash<GrampsNewRecord>{}(GrampsNewRecord{"_a", "I0001"}));
    // Swapping the two texts catches a hash that combines the fields symmetrically, such as a
    // plain XOR of their hashes.
    EXPECT_NE(std::hash<GrampsNewRecord>{}(a), std::hash<GrampsNewRecord>{}(GrampsNewRecord{"I0001", "_a"}));
}

}  // namespace
