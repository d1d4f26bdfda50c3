#pragma once
// Look-ups of many handles in one record table at once, for the walks over a whole large tree.
// One look-up at a time waits for the index entry, then for the record, of a table far larger
// than the caches; a batch computes every hash first and asks for the entries and records of the
// handles a few steps ahead while it looks up the current one, so that those waits overlap.
#include <cstdint>
#include <string_view>
#include <vector>

#include "model/GrampsDatabase.hpp"

template <class Table>
class RecordBatch {
public:
    using Record = typename Table::mapped_type;

    explicit RecordBatch(const Table& table) : table_(table) {}

    void clear()
    {
        handles_.clear();
        hashes_.clear();
    }
    // A handle to look up; it must stay valid until resolve().
    void add(std::string_view handle)
    {
        handles_.push_back(handle);
        hashes_.push_back(table_.hashFor(handle));
    }
    std::size_t size() const { return handles_.size(); }

    // The record of every handle added, in the order added; null where the table has none.
    // `arrived(record)` is called on each record found, as soon as it is found: the place to ask
    // for the parts of the record the caller reads later, which then arrive while the next
    // handles are looked up.
    template <class Arrived>
    void resolve(std::vector<const Record*>& found, Arrived arrived) const
    {
        found.resize(handles_.size());
        HandleTableLookAhead<Table> ahead(table_, hashes_);
        for (std::size_t i = 0; i < handles_.size(); ++i) {
            const auto entry = table_.findHashed(ahead.next(), handles_[i]);
            found[i] = entry == table_.end() ? nullptr : &entry->second;
            if (found[i])
                arrived(*found[i]);
        }
    }
    void resolve(std::vector<const Record*>& found) const
    {
        resolve(found, [](const Record&) {});
    }

private:
    const Table& table_;
    std::vector<std::string_view> handles_;
    std::vector<std::uint64_t> hashes_;
};

// Asks for the memory of a record that a walk will read a few steps later: its first bytes and
// the bytes at `fields...` (addresses inside the record; taking them reads nothing).
inline void prefetchRecord(const void* record)
{
    __builtin_prefetch(record);
}
template <class... Fields>
void prefetchRecord(const void* record, const Fields*... fields)
{
    __builtin_prefetch(record);
    (__builtin_prefetch(fields), ...);
}

// Asks for all of a field of a record (a field may straddle two cache lines).
template <class Field>
void prefetchField(const Field* field)
{
    __builtin_prefetch(field);
    __builtin_prefetch(reinterpret_cast<const char*>(field) + sizeof(Field) - 1);
}
