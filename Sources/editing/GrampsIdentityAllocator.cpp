/*
 * Produces the handles and IDs for new records and keeps them unique against one database. The
 * constructor gathers the handles and IDs of its five record tables into two sets, and newHandle
 * and newID add what they give out to the same sets. A handle is random and redrawn on a clash,
 * while an ID counts on from the highest number found after its prefix, which highestNumber works
 * out once per prefix and newID then keeps current. The free functions in GrampsIdentity do the
 * text work and hold no state.
 */
#include "editing/GrampsIdentityAllocator.hpp"

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <random>

#include "model/shared/Text.hpp"

namespace GrampsIdentity {

std::string randomHandle()
{
    static constexpr char kHexDigits[] = "0123456789abcdef";
    std::random_device random;  // the system's random number generator
    std::string handle = "_";
    handle.reserve(1 + kHandleDigits);
    // Each draw gives 32 uniform bits, eight hexadecimal digits of four bits each: no bias.
    std::uint32_t bits = 0;
    for (std::size_t i = 0; i < kHandleDigits; ++i) {
        // The 28 digits take four draws, at i = 0, 8, 16 and 24; the last one supplies only four
        // digits and its other bits are dropped.
        if (i % 8 == 0)
            bits = static_cast<std::uint32_t>(random());
        handle.push_back(kHexDigits[bits & 0xF]);
        bits >>= 4;
    }
    return handle;
}

bool sameHandle(std::string_view a, std::string_view b)
{
    if (a == b)
        return true;
    // Two different ASCII texts cannot be canonically equivalent, so the slower comparison runs
    // only when at least one side has other characters.
    if (Text::isAscii(a) && Text::isAscii(b))
        return false;
    return Text::equal(a, b);
}

std::optional<std::int64_t> idNumber(std::string_view rest)
{
    bool negative = false;
    if (!rest.empty() && (rest.front() == '+' || rest.front() == '-')) {
        negative = rest.front() == '-';
        rest.remove_prefix(1);
    }
    if (rest.empty())
        return std::nullopt;
    // Checking the characters first also rejects a second sign, as in "+-5".
    for (char c : rest) {
        if (c < '0' || c > '9')
            return std::nullopt;
    }
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), magnitude);
    if (error != std::errc{} || end != rest.data() + rest.size())
        return std::nullopt;
    constexpr auto maximum = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    // The negative side reaches one further than the positive. Its magnitude, 9223372036854775808,
    // does not fit the signed type, so it is returned directly instead of being negated.
    if (negative) {
        if (magnitude > maximum + 1)
            return std::nullopt;
        return magnitude == maximum + 1 ? std::numeric_limits<std::int64_t>::min()
                                        : -static_cast<std::int64_t>(magnitude);
    }
    if (magnitude > maximum)
        return std::nullopt;
    return static_cast<std::int64_t>(magnitude);
}

std::optional<std::int64_t> numberAfterPrefix(std::string_view id, std::string_view prefix)
{
    // An ID equal to its prefix has no number. An empty prefix matches any nonempty ID, so "0012"
    // then gives 12.
    if (id.size() <= prefix.size() || id.substr(0, prefix.size()) != prefix)
        return std::nullopt;
    return idNumber(id.substr(prefix.size()));
}

std::string formatID(std::string_view prefix, std::int64_t number)
{
    char digits[32];
    // Four is a minimum width: 7 becomes "0007" and 12345 stays as it is. The longest 64-bit value
    // takes 20 characters, so the buffer always suffices.
    const int length = std::snprintf(digits, sizeof digits, "%04lld", static_cast<long long>(number));
    std::string id(prefix);
    id.append(digits, static_cast<std::size_t>(length));
    return id;
}

}  // namespace GrampsIdentity

using namespace GrampsIdentity;

bool GrampsNewRecord::operator==(const GrampsNewRecord& other) const
{
    return Text::equal(handle, other.handle) && Text::equal(id, other.id);
}

std::size_t GrampsNewRecord::hashValue() const
{
    std::size_t seed = Text::hash(handle);
    seed ^= Text::hash(id) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
    return seed;
}

GrampsIdentityAllocator::GrampsIdentityAllocator(const GrampsDatabase& database)
{
    const std::size_t total = database.peopleByHandle.size() + database.familiesByHandle.size() +
                              database.eventsByHandle.size() + database.placesByHandle.size() +
                              database.notesByHandle.size();
    usedHandles_.reserve(total);
    usedIDs_.reserve(total);
    const auto seed = [this](const auto& table) {
        for (const auto& [handle, record] : table) {
            usedHandles_.insert(handle);
            usedIDs_.insert(record.id);
        }
    };
    seed(database.peopleByHandle);
    seed(database.familiesByHandle);
    seed(database.eventsByHandle);
    seed(database.placesByHandle);
    seed(database.notesByHandle);
}

std::string GrampsIdentityAllocator::newHandle()
{
    while (true) {
        std::string candidate = randomHandle();
        // The insertion is both the test and the reservation, so a returned handle is already
        // taken.
        if (usedHandles_.insert(candidate).second)
            return candidate;
    }
}

// The reference points into highestByPrefix_ and is valid only until another prefix is added,
// which may move the elements.
std::int64_t& GrampsIdentityAllocator::highestNumber(std::string_view prefix)
{
    for (auto& [cachedPrefix, highest] : highestByPrefix_) {
        if (cachedPrefix == prefix)
            return highest;
    }
    // Starting at 0 makes the first ID number 1 and leaves negative numbers out of account.
    // Padding does not matter: with "I1" in use the next ID is "I0002".
    std::int64_t highest = 0;
    for (const RecordText& id : usedIDs_) {
        if (const auto number = numberAfterPrefix(id, prefix); number && *number > highest)
            highest = *number;
    }
    return highestByPrefix_.emplace_back(std::string(prefix), highest).second;
}

std::string GrampsIdentityAllocator::newID(std::string_view prefix)
{
    const std::int64_t highest = highestNumber(prefix);
    // At the largest number there is nothing above to take: look for a gap from 1 upward
    // instead. The set is finite, so a free number comes long before the maximum.
    std::int64_t candidate = highest == std::numeric_limits<std::int64_t>::max() ? 1 : highest + 1;
    std::string id = formatID(prefix, candidate);
    while (usedIDs_.contains(id))
        id = formatID(prefix, ++candidate);
    usedIDs_.insert(id);
    // The new ID may raise the number of any prefix it begins with ("" included).
    for (auto& [cachedPrefix, cachedHighest] : highestByPrefix_) {
        if (const auto number = numberAfterPrefix(id, cachedPrefix); number && *number > cachedHighest)
            cachedHighest = *number;
    }
    return id;
}

GrampsNewRecord GrampsIdentityAllocator::newRecord(std::string_view prefix)
{
    GrampsNewRecord record;
    record.handle = newHandle();
    record.id = newID(prefix);
    return record;
}

bool GrampsIdentityAllocator::operator==(const GrampsIdentityAllocator& other) const
{
    // highestByPrefix_ is left out because it is only a cache derived from usedIDs_.
    return usedHandles_ == other.usedHandles_ && usedIDs_ == other.usedIDs_;
}
