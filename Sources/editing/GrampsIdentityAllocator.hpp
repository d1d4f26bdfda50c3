#pragma once
// Identities (handle and Gramps ID) of records that queued operations will create. They are
// allocated before an operation is queued, so the in-memory replay and the file patch give a
// new record the same identity, and an undo followed by a redo recreates it unchanged.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/GrampsDatabase.hpp"

// The identity of a record an operation will create: handle "_" + 28 lowercase hex digits,
// ID a one-letter prefix followed by at least four decimal digits.
struct GrampsNewRecord {
    std::string handle;
    std::string id;

    bool operator==(const GrampsNewRecord& other) const;
    std::size_t hashValue() const;  // combines handle, then id
};

template <>
struct std::hash<GrampsNewRecord> {
    std::size_t operator()(const GrampsNewRecord& r) const { return r.hashValue(); }
};

// The identity texts shared by the allocator and the writer, which draws identities of its own
// for records an operation needs but brought none for.
namespace GrampsIdentity {

inline constexpr std::size_t kHandleDigits = 28;

// "_" followed by kHandleDigits random lowercase hexadecimal digits from the system's random
// number generator; whether it is free is the caller's test.
std::string randomHandle();

// Handles are equal when canonically equivalent; bytes decide when both are ASCII, so only
// texts outside ASCII pay for the comparison.
bool sameHandle(std::string_view a, std::string_view b);

// The number after an ID's prefix: an optional sign, then decimal digits only, within the
// signed 64-bit range. Anything else is not a number.
std::optional<std::int64_t> idNumber(std::string_view rest);

// The number of an ID that begins with the prefix (and has something after it), or nothing.
std::optional<std::int64_t> numberAfterPrefix(std::string_view id, std::string_view prefix);

// The prefix followed by the number in at least four decimal digits.
std::string formatID(std::string_view prefix, std::int64_t number);

}  // namespace GrampsIdentity

// Hands out handles and IDs that collide neither with a record of the database it was seeded
// from nor with anything it handed out before. It only ever grows: an identity stays taken
// even when the operation that used it is undone or discarded.
class GrampsIdentityAllocator {
public:
    GrampsIdentityAllocator() = default;  // seeded from the empty database
    explicit GrampsIdentityAllocator(const GrampsDatabase& database);

    // "_" followed by 28 random lowercase hexadecimal digits, not in usedHandles().
    std::string newHandle();
    // The prefix followed by (highest number among used IDs with that prefix) + 1, at least
    // four digits, skipping IDs already in use. Never overflows: at the 64-bit maximum it
    // searches upward from 1 for a free number.
    std::string newID(std::string_view prefix);
    GrampsNewRecord newRecord(std::string_view prefix);  // newHandle() then newID(prefix)

    // Every handle of the five record tables plus every handle handed out since.
    const HandleSet& usedHandles() const { return usedHandles_; }
    // Every Gramps ID of all record kinds together plus every ID handed out since.
    const HandleSet& usedIDs() const { return usedIDs_; }

    bool operator==(const GrampsIdentityAllocator& other) const;

private:
    std::int64_t& highestNumber(std::string_view prefix);

    HandleSet usedHandles_;
    HandleSet usedIDs_;
    // The highest number per prefix asked for so far, kept up to date as IDs are handed out,
    // so that only the first request of a prefix walks all IDs.
    std::vector<std::pair<std::string, std::int64_t>> highestByPrefix_;
};
