/*
 * Checks that EventKinds::of answers each type text with the flags the EventType predicates give
 * for it. The test lists real type words, odd spellings and filler texts, asks one EventKinds
 * object for all of them three times over, and compares each answer with a value computed afresh.
 * Three fixed answers at the end stand apart from that calculation.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "analysis/EventKinds.hpp"

namespace {

// The remembered answer for a type text is always the one the type words give, also when many
// texts of one length compete for the same places and come back later.
TEST(EventKinds, RememberedKindsAreTheTypeWordsAnswers)
{
    std::vector<std::string> types{"Birth",
                                   "BIRTH",
                                   "birth ",
                                   "Geburt",
                                   "Death",
                                   "Sterbefall",
                                   "Baptism",
                                   "Christening",
                                   "TAUFE",
                                   "Burial",
                                   "Cremation",
                                   "Bestattung",
                                   "Marriage",
                                   "Eheschlie\u00dfung",
                                   "EHESCHLIE\u1e9eUNG",
                                   "Residence",
                                   "",
                                   "A type text longer than any remembered one",
                                   "Birth\u0301"};
    // "Type0" to "Type299" add 10 texts of five characters, 90 of six and 200 of seven.
    for (int i = 0; i < 300; ++i)
        types.push_back("Type" + std::to_string(i));
    // Shared by the three rounds, so rounds two and three ask again for texts it has already
    // answered.
    EventKinds kinds;
    for (int round = 0; round < 3; ++round) {
        for (const std::string& type : types) {
            const std::uint8_t expected =
                static_cast<std::uint8_t>((EventType::isBirth(type) ? EventKinds::birth : 0) |
                                          (EventType::isDeath(type) ? EventKinds::death : 0) |
                                          (EventType::isBaptism(type) ? EventKinds::baptism : 0) |
                                          (EventType::isBurial(type) ? EventKinds::burial : 0) |
                                          (EventType::isMarriage(type) ? EventKinds::marriage : 0));
            ASSERT_EQ(kinds.of(type), expected) << type;
        }
    }
    // Written out by hand, since a wrong predicate would spoil both sides of the comparison above
    // alike.
    EXPECT_EQ(kinds.of("Birth"), EventKinds::birth);
    EXPECT_EQ(kinds.of("Cremation"), EventKinds::burial);
    EXPECT_EQ(kinds.of("Residence"), 0);
}

}  // namespace
