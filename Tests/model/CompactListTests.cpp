/*
 * Checks CompactList against std::vector, which serves as the model of correct behaviour. Random
 * edits are applied to both containers and expectSame compares them after each step, while further
 * tests pin what a vector cannot show: block size, exact capacity, deep copies, emptied move
 * sources and JSON text. The sample makers supply elements, some of them with text on the heap, so
 * that wrongly copied or dropped elements have consequences. Fragile replaces them where copies
 * must fail on demand, and its live count shows whether every element constructed was also
 * destroyed.
 */
#include "model/shared/CompactList.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "model/Records.hpp"
#include "model/shared/RecordText.hpp"

namespace {

// A text kept in place or, every third one, on the heap (so that element moves and copies have
// reference counts to get right).
RecordText sampleText(int number)
{
    // The number makes each text distinct: 4 gives "H4", while 6 gives "H6" followed by the
    // padding. Equal elements therefore come from copying, not from two different numbers.
    std::string text = "H" + std::to_string(number);
    if (number % 3 == 0)
        text += "_padding_beyond_the_inline_capacity";
    return RecordText(text);
}

// Even numbers share the second text "Witness"; odd ones get a text of their own. The two halves
// vary independently in length: 3 gives a padded first text and the short "H1003", 5 gives the
// short "H5" and a padded "H1005".
EventParticipation sampleParticipation(int number)
{
    return {sampleText(number), number % 2 == 0 ? RecordText("Witness") : sampleText(number + 1000)};
}

// Returns void because the ASSERT macros need it. They leave only this function, so a caller that
// must stop after a mismatch has to ask for the failure itself.
template <class T>
void expectSame(const CompactList<T>& list, const std::vector<T>& model)
{
    // Fatal, since the loop below indexes the list up to the model's size and would read past its
    // end if the list were shorter.
    ASSERT_EQ(list.size(), model.size());
    EXPECT_EQ(list.empty(), model.empty());
    EXPECT_GE(list.capacity(), list.size());
    EXPECT_EQ(std::distance(list.begin(), list.end()), static_cast<std::ptrdiff_t>(model.size()));
    for (std::size_t i = 0; i < model.size(); ++i)
        ASSERT_EQ(list[i], model[i]) << "at " << i;
    EXPECT_TRUE(list == model);
    // front, back and rbegin have no element to refer to in an empty list, so they are tried only
    // when there is one.
    if (!model.empty()) {
        EXPECT_EQ(list.front(), model.front());
        EXPECT_EQ(list.back(), model.back());
        EXPECT_EQ(*list.rbegin(), model.back());
    }
}

// Random edits, applied to a list and to a std::vector alike and compared after each step. The
// edits include those whose argument lies in the list itself.
template <class T, class Make>
void compareWithVector(Make make, unsigned seed)
{
    // The standard fixes the output of mt19937 for a seed, and plain remainders are used instead
    // of library distributions, whose results may differ between implementations. A failing step
    // can thus be repeated from its seed.
    std::mt19937 random(seed);
    CompactList<T> list;
    std::vector<T> model;
    // Source of fresh element numbers; it only rises, so newly made elements differ from those
    // made before.
    int next = 0;
    // Draws an index below the size, or up to and including it when pastEnd is set, as an
    // insertion point may be the end. With three elements that is 0 to 2 or 0 to 3. An empty model
    // without pastEnd would mean a remainder by zero, so it yields 0 and callers must check for
    // emptiness themselves.
    const auto position = [&](bool pastEnd) {
        const std::size_t bound = model.size() + (pastEnd ? 1 : 0);
        return bound == 0 ? std::size_t{0} : static_cast<std::size_t>(random() % bound);
    };
    for (int step = 0; step < 3000; ++step) {
        const unsigned operation = random() % 16;
        // The size recorded here is the one before the edit, which tells whether a failing step
        // started from an empty list.
        SCOPED_TRACE(testing::Message() << "step " << step << ", operation " << operation << ", size " << model.size());
        switch (operation) {
        case 0:
        case 1: {
            const T value = make(next++);
            list.push_back(value);
            model.push_back(value);
            break;
        }
        case 2: {
            // Each container gets a temporary of its own, built from the same number. The counter
            // is raised afterwards, because raising it in both calls would give the two different
            // values.
            list.emplace_back(make(next));
            model.emplace_back(make(next));
            ++next;
            break;
        }
        case 3: {
            const std::size_t at = position(true);
            const T value = make(next++);
            const auto inserted = list.insert(list.begin() + at, value);
            // begin() is read again after the insertion, since growth may have moved the elements
            // to a new block.
            EXPECT_EQ(inserted - list.begin(), static_cast<std::ptrdiff_t>(at));
            model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), value);
            break;
        }
        case 4: {
            // An element of the list inserted into it, possibly while it grows.
            if (model.empty())
                break;
            const std::size_t from = position(false);
            const std::size_t at = position(true);
            // The list receives a reference into its own storage, which shifting or reallocating
            // could overwrite or free before it is read. The model is given a separate copy, so
            // its result does not depend on that hazard.
            list.insert(list.begin() + at, list[from]);
            model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), T(model[from]));
            break;
        }
        case 5: {
            const std::size_t at = position(true);
            std::vector<T> values;
            // Zero to five values, so inserting an empty range occurs too and must return the
            // position unchanged.
            const std::size_t count = random() % 6;
            for (std::size_t i = 0; i < count; ++i)
                values.push_back(make(next++));
            const auto inserted = list.insert(list.begin() + at, values.begin(), values.end());
            EXPECT_EQ(inserted - list.begin(), static_cast<std::ptrdiff_t>(at));
            model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), values.begin(), values.end());
            break;
        }
        case 6: {
            // A part of the list inserted into it.
            const std::size_t first = position(true);
            // Picks an end from first up to the size: with ten elements and first at 4, the
            // remainder is by 7 and last falls between 4 and 10. Equal bounds give an empty range.
            const std::size_t last = first + (model.size() == first ? 0 : random() % (model.size() - first + 1));
            const std::size_t at = position(true);
            list.insert(list.begin() + at, list.begin() + first, list.begin() + last);
            // std::vector forbids inserting a range of its own elements, so the model's part is
            // copied out before the insertion.
            const std::vector<T> part(model.begin() + static_cast<std::ptrdiff_t>(first),
                                      model.begin() + static_cast<std::ptrdiff_t>(last));
            model.insert(model.begin() + static_cast<std::ptrdiff_t>(at), part.begin(), part.end());
            break;
        }
        case 7:
        case 8: {
            if (model.empty())
                break;
            const std::size_t at = position(false);
            // This next is an iterator that hides the element counter within the case. It must
            // stand where the removed element stood, which is the end when the last one was
            // erased.
            const auto next = list.erase(list.begin() + at);
            EXPECT_EQ(next - list.begin(), static_cast<std::ptrdiff_t>(at));
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
            break;
        }
        case 9: {
            const std::size_t first = position(true);
            const std::size_t last = first + (model.size() == first ? 0 : random() % (model.size() - first + 1));
            list.erase(list.begin() + first, list.begin() + last);
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(first),
                        model.begin() + static_cast<std::ptrdiff_t>(last));
            break;
        }
        case 10: {
            // One time in four the list is emptied; otherwise one element goes. Clearing more
            // often would keep the lists too short to exercise growth and shifting.
            if (random() % 4 == 0) {
                list.clear();
                model.clear();
            } else if (!model.empty()) {
                list.pop_back();
                model.pop_back();
            }
            break;
        }
        case 11: {
            list.shrink_to_fit();
            // Also covers the empty list, whose capacity must drop to 0.
            EXPECT_EQ(list.capacity(), model.size());
            break;
        }
        case 12: {
            // Between 0 and 39, so the request is often below the present capacity and then must
            // not disturb the elements.
            const std::size_t wanted = random() % 40;
            list.reserve(wanted);
            EXPECT_GE(list.capacity(), wanted);
            break;
        }
        case 13: {
            const std::size_t count = random() % 30;
            if (random() % 2 == 0 || model.empty()) {
                // May shrink or grow; growth appends default-made elements, which are equal to one
                // another.
                list.resize(count);
                model.resize(count);
            } else {
                // Grown with a copy of one of its own elements.
                const std::size_t from = position(false);
                // The fill value lies in the list, so it must survive both a reallocation and,
                // when count is smaller than the size, the removal of the element it refers to.
                list.resize(count, list[from]);
                model.resize(count, T(model[from]));
            }
            break;
        }
        case 14: {
            CompactList<T> copy(list);
            expectSame(copy, model);
            EXPECT_EQ(copy.capacity(), model.size()) << "a copy holds exactly its elements";
            // Taking over the exactly sized copy leaves no spare room, so the next insertion has
            // to grow the block.
            list = std::move(copy);
            break;
        }
        case 15: {
            if (model.empty())
                break;
            // A copy, because erasing moves elements about and a reference into the model would
            // change its value midway. Several matches are possible, since self-insertion and
            // resizing create duplicates.
            const T removed = model[position(false)];
            EXPECT_EQ(erase(list, removed), static_cast<std::size_t>(std::erase(model, removed)));
            break;
        }
        }
        expectSame(list, model);
        // A failed ASSERT in expectSame does not end this loop. Going on with containers that
        // already differ would only bury the first mismatch under later ones.
        if (testing::Test::HasFatalFailure())
            return;
    }
}

TEST(CompactListBehaviour, FollowsStdVectorThroughRandomEdits)
{
    for (unsigned seed : {1u, 2u, 3u}) {
        SCOPED_TRACE(testing::Message() << "seed " << seed);
        compareWithVector<RecordText>(sampleText, seed);
        compareWithVector<EventParticipation>(sampleParticipation, seed + 100);
    }
}

TEST(CompactListBehaviour, IsOnePointerAndSizesItsBlock)
{
    // One pointer on a platform with 64-bit addresses: size and capacity cannot be members and
    // have to live in the block.
    static_assert(sizeof(CompactList<RecordText>) == 8);
    static_assert(sizeof(CompactList<EventParticipation>) == 8);

    // The counts include empty, the first few capacities and 17, which is just past a power of two
    // and so leaves much room to trim.
    for (std::size_t count : {0u, 1u, 2u, 3u, 17u, 1000u}) {
        SCOPED_TRACE(testing::Message() << count << " elements");
        std::vector<RecordText> values;
        for (std::size_t i = 0; i < count; ++i)
            values.push_back(sampleText(static_cast<int>(i)));

        // Built from a known number of elements: exactly that capacity, and no block when empty.
        const CompactList<RecordText> fromRange(values.begin(), values.end());
        const CompactList<RecordText> fromVector(values);
        const CompactList<RecordText> copied(fromRange);
        CompactList<RecordText> assigned;
        assigned.assign(values.begin(), values.end());
        // as_const gives the fourth pointer the same type as the others; a braced list in a
        // range-for needs a single element type.
        for (const CompactList<RecordText>* list : {&fromRange, &fromVector, &copied, &std::as_const(assigned)}) {
            expectSame(*list, values);
            EXPECT_EQ(list->capacity(), count);
            // Eight bytes precede the elements, so three elements take 8 + 3 * sizeof(RecordText).
            // An empty list has no block and reports 0.
            EXPECT_EQ(list->blockBytes(), count == 0 ? 0 : 8 + count * sizeof(RecordText));
            EXPECT_EQ(list->data() == nullptr, count == 0);
        }

        // Filled one by one: the capacity doubles; trimmed, it is exact again.
        CompactList<RecordText> pushed;
        std::size_t expectedCapacity = 0;
        for (const RecordText& value : values) {
            pushed.push_back(value);
            // The expected value moves only when the size passes it: 17 pushes take it through 1,
            // 2, 4, 8, 16 and 32, and trimming then brings it to 17.
            if (pushed.size() > expectedCapacity)
                expectedCapacity = expectedCapacity == 0 ? 1 : 2 * expectedCapacity;
            ASSERT_EQ(pushed.capacity(), expectedCapacity);
        }
        pushed.shrink_to_fit();
        expectSame(pushed, values);
        EXPECT_EQ(pushed.capacity(), count);

        // Emptied: clear keeps the block, shrink_to_fit then frees it.
        pushed.clear();
        EXPECT_TRUE(pushed.empty());
        pushed.shrink_to_fit();
        EXPECT_EQ(pushed.capacity(), 0u);
        EXPECT_EQ(pushed.data(), nullptr);
    }

    const CompactList<RecordText> listed{"F1", "F2", sampleText(3)};
    expectSame(listed, std::vector<RecordText>{"F1", "F2", sampleText(3)});
    EXPECT_EQ(listed.capacity(), 3u);
    EXPECT_EQ(listed.toVector(), (std::vector<RecordText>{"F1", "F2", sampleText(3)}));
    // Index 3 equals the size, the first one out of range.
    EXPECT_THROW((void)listed.at(3), std::out_of_range);

    // From a single-pass range.
    std::istringstream words("I1 I2 I3");
    // Stream iterators can be read only once, so the constructor cannot measure the range first
    // and has to grow as it reads. The strings are converted to RecordText on the way.
    const CompactList<RecordText> read{std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()};
    expectSame(read, std::vector<RecordText>{"I1", "I2", "I3"});
}

TEST(CompactListBehaviour, CopiesAreDeepAndMovesEmptyTheSource)
{
    const std::vector<RecordText> values{sampleText(0), sampleText(1), sampleText(3), sampleText(4)};
    CompactList<RecordText> original(values);

    CompactList<RecordText> copy(original);
    EXPECT_NE(copy.data(), original.data());
    // Element 0 is a padded text, since 0 is divisible by 3, and so has heap storage to share. The
    // list's block is separate, but the texts inside need not be duplicated.
    EXPECT_TRUE(copy[0].sharesStorageWith(original[0])) << "the texts are shared as RecordText copies are";
    copy[1] = RecordText("changed");
    copy.push_back("added");
    expectSame(original, values);

    // Starts with other elements, one of them on the heap, which the assignment has to release.
    CompactList<RecordText> assigned{"old", sampleText(9)};
    assigned = original;
    expectSame(assigned, values);

    // Assignment to itself, by copy and by move, keeps the elements.
    CompactList<RecordText>& alias = original;
    original = alias;
    expectSame(original, values);
    original = std::move(alias);
    expectSame(original, values);

    // Noted before the move, to show that the same block changes owner and no element is
    // relocated.
    const RecordText* elements = original.data();
    CompactList<RecordText> moved(std::move(original));
    EXPECT_EQ(moved.data(), elements) << "a move takes the block";
    EXPECT_TRUE(original.empty());  // NOLINT(bugprone-use-after-move): a moved-from list is empty
    EXPECT_EQ(original.data(), nullptr);
    CompactList<RecordText> target{"old"};
    target = std::move(moved);
    expectSame(target, values);
    // The source must end empty, so the target's former "old" may not be handed over to it as a
    // plain exchange of blocks would do.
    EXPECT_TRUE(moved.empty());  // NOLINT(bugprone-use-after-move)

    // A moved-from list is usable.
    original.push_back("again");
    expectSame(original, std::vector<RecordText>{"again"});

    CompactList<RecordText> a{"A"};
    CompactList<RecordText> b{"B1", "B2"};
    swap(a, b);
    expectSame(a, std::vector<RecordText>{"B1", "B2"});
    expectSame(b, std::vector<RecordText>{"A"});
}

TEST(CompactListBehaviour, RemovesByValueAndByPredicate)
{
    CompactList<RecordText> list{"A", sampleText(3), "B", "A", sampleText(3), "C"};
    EXPECT_EQ(erase(list, RecordText("A")), 2u);
    expectSame(list, std::vector<RecordText>{sampleText(3), "B", sampleText(3), "C"});
    // The predicate has to pick the two padded texts and leave the short "B" and "C", which closes
    // gaps at the front and in the middle.
    EXPECT_EQ(erase_if(list, [](const RecordText& text) { return text.isShared(); }), 2u);
    expectSame(list, std::vector<RecordText>{"B", "C"});
    EXPECT_EQ(erase(list, RecordText("missing")), 0u);
    expectSame(list, std::vector<RecordText>{"B", "C"});
}

// An element whose copy throws once a shared budget runs out, counting the live ones.
struct Fragile {
    static inline int live = 0;
    // Copies still permitted, shared by construction and assignment. A budget of 2 lets two copies
    // through and refuses the third. The large starting value stands for no limit.
    static inline int copiesLeft = 1 << 30;
    int value = 0;

    Fragile(int v) : value(v) { ++live; }
    Fragile(const Fragile& other) : value(other.value)
    {
        // Thrown before live is raised, because an object whose constructor throws is never
        // destroyed and would otherwise stay counted.
        if (copiesLeft-- <= 0)
            throw std::runtime_error("copy refused");
        ++live;
    }
    // Moves cannot throw and use no budget, so a list may relocate its elements while copies are
    // refused. The source remains a live object until its own destructor runs.
    Fragile(Fragile&& other) noexcept : value(other.value) { ++live; }
    Fragile& operator=(const Fragile& other)
    {
        if (copiesLeft-- <= 0)
            throw std::runtime_error("copy refused");
        value = other.value;
        return *this;
    }
    Fragile& operator=(Fragile&& other) noexcept
    {
        value = other.value;
        return *this;
    }
    ~Fragile() { --live; }
    bool operator==(const Fragile& other) const { return value == other.value; }
};

TEST(CompactListBehaviour, LeavesTheListUnchangedWhenACopyThrows)
{
    struct Case {
        const char* name;
        std::size_t startCapacity;  // spare room, or a full block that must grow
        // A plain function pointer suffices, as the lambdas below capture nothing.
        void (*edit)(CompactList<Fragile>& list, const std::vector<Fragile>& values);
    };
    const Case cases[] = {
        {"push_back into spare room", 8, [](auto& list, const auto& values) { list.push_back(values[0]); }},
        {"push_back that grows", 0, [](auto& list, const auto& values) { list.push_back(values[0]); }},
        {"insert at the front", 8, [](auto& list, const auto& values) { list.insert(list.begin(), values[0]); }},
        {"insert that grows", 0, [](auto& list, const auto& values) { list.insert(list.begin() + 1, values[0]); }},
        {"insert a range", 8,
         [](auto& list, const auto& values) { list.insert(list.begin() + 1, values.begin(), values.end()); }},
        {"insert a range that grows", 0,
         [](auto& list, const auto& values) { list.insert(list.begin(), values.begin(), values.end()); }},
        {"resize with a value", 0, [](auto& list, const auto& values) { list.resize(9, values[0]); }},
        {"assign a range", 0, [](auto& list, const auto& values) { list.assign(values.begin(), values.end()); }},
    };
    for (const Case& c : cases) {
        // Ranges of four values need four copies, so budgets 0 to 3 stop them at each point along
        // the way. Edits needing a single copy can succeed with a larger budget, and then only the
        // live count is checked.
        for (int budget = 0; budget < 4; ++budget) {
            SCOPED_TRACE(testing::Message() << c.name << ", copies allowed " << budget);
            Fragile::copiesLeft = 1 << 30;
            {
                const std::vector<Fragile> values{10, 11, 12, 13};
                CompactList<Fragile> list{1, 2, 3};
                // Zero requests nothing and leaves the block full with three elements; 8 makes
                // room for five more.
                list.reserve(c.startCapacity);
                const std::size_t capacity = list.capacity();
                const Fragile* elements = list.data();
                // Set only after the containers are built, since filling them from braced lists
                // makes copies too.
                Fragile::copiesLeft = budget;
                bool threw = false;
                try {
                    c.edit(list, values);
                } catch (const std::runtime_error&) {
                    threw = true;
                }
                // Lifted before the comparison, whose expected vector is itself built by copying.
                Fragile::copiesLeft = 1 << 30;
                if (threw) {
                    expectSame(list, std::vector<Fragile>{1, 2, 3});
                    EXPECT_EQ(list.capacity(), capacity);
                    // The same address shows that the old block was kept, not rebuilt with equal
                    // contents.
                    EXPECT_EQ(list.data(), elements);
                }
            }
            // Checked once the inner scope has ended and both containers are gone. Anything above
            // zero is an element that was left undestroyed when the edit was abandoned.
            EXPECT_EQ(Fragile::live, 0) << "every element made was destroyed";
        }
    }
}

TEST(CompactListBehaviour, WritesAndReadsJSONAsAVector)
{
    for (std::size_t count : {0u, 1u, 2u, 5u}) {
        SCOPED_TRACE(testing::Message() << count << " elements");
        std::vector<RecordText> values;
        for (std::size_t i = 0; i < count; ++i)
            values.push_back(sampleText(static_cast<int>(i)));
        // The explicit length carries the text past the embedded nul, where a plain C string would
        // end after "nul". This element is added for every count, so count 0 gives a list of one.
        values.push_back(RecordText(std::string("nul\0inside and long enough for the heap", 40)));
        const CompactList<RecordText> list(values);

        const nlohmann::json fromList = list;
        const nlohmann::json fromVector = values;
        EXPECT_EQ(fromList.dump(), fromVector.dump());
        nlohmann::json object;
        object["handles"] = list;
        EXPECT_EQ(object.dump(), (nlohmann::json{{"handles", values}}.dump()));

        // Reads the array written by the vector, so the two types can exchange JSON.
        EXPECT_EQ(fromVector.get<CompactList<RecordText>>(), list);
    }

    // What is not an array of strings fails as it does for a vector.
    for (const char* text : {R"("E1")", R"({"a":1})", R"(["E1", 2])", "null"}) {
        SCOPED_TRACE(text);
        const nlohmann::json json = nlohmann::json::parse(text);
        std::string vectorError;
        try {
            (void)json.get<std::vector<RecordText>>();
        } catch (const nlohmann::json::exception& error) {
            vectorError = error.what();
        }
        std::string listError;
        try {
            (void)json.get<CompactList<RecordText>>();
        } catch (const nlohmann::json::exception& error) {
            listError = error.what();
        }
        // Without this check, two conversions that both succeeded would leave two empty messages
        // and pass as equal.
        EXPECT_FALSE(listError.empty());
        EXPECT_EQ(listError, vectorError);
    }
}

}  // namespace
