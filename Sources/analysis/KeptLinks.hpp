#pragma once
// Compact links between records for state kept beside a tree across its versions: handles are
// given small numbers once, and the links are lists of numbers in one shared array instead of
// vectors of strings. Nothing here points into a version's records, so versions may come and
// go while the links live on.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "model/shared/HandleTable.hpp"
#include "model/shared/Text.hpp"

namespace KeptLinks {

inline constexpr std::uint32_t none = static_cast<std::uint32_t>(-1);

// A hash used as its own hash (the table mixes it).
struct SameHash {
    std::size_t operator()(std::size_t hash) const { return hash; }
};

// The numbers of texts (handles, name keys), compared as Text::equal compares them. A text
// keeps its number for the life of the table.
class Numbers {
public:
    void reserve(std::size_t count)
    {
        byHash_.reserve(count);
        texts_.reserve(count);
        sameHash_.reserve(count);
    }

    // The number of `text`, given one if it has none yet.
    std::uint32_t number(std::string_view text) { return number(text, Text::hash(text)); }
    std::uint32_t number(std::string_view text, std::size_t hash)
    {
        const auto [entry, added] = byHash_.try_emplace(hash, static_cast<std::uint32_t>(texts_.size()));
        if (!added) {
            if (const std::uint32_t found = find(text, entry->second); found != none)
                return found;
            sameHash_.push_back(entry->second);
            entry->second = static_cast<std::uint32_t>(texts_.size());
        } else {
            sameHash_.push_back(none);
        }
        texts_.emplace_back(text);
        return static_cast<std::uint32_t>(texts_.size() - 1);
    }

    // The number of `text`, or none.
    std::uint32_t find(std::string_view text) const
    {
        const auto entry = byHash_.find(Text::hash(text));
        return entry == byHash_.end() ? none : find(text, entry->second);
    }

    const std::string& text(std::uint32_t number) const { return texts_[number]; }
    std::size_t size() const { return texts_.size(); }

private:
    std::uint32_t find(std::string_view text, std::uint32_t candidate) const
    {
        for (; candidate != none; candidate = sameHash_[candidate]) {
            if (Text::equal(texts_[candidate], text))
                return candidate;
        }
        return none;
    }

    HandleTable<std::size_t, std::uint32_t, SameHash, std::equal_to<>> byHash_;  // hash → its last number
    std::vector<std::string> texts_;                                             // number → text
    std::vector<std::uint32_t> sameHash_;  // number → the number before it with the same hash
};

// Numbers of texts known only by their hashes: two texts whose hashes are equal share a number.
// For links where finding a little more than asked for costs nothing but a little time.
class HashNumbers {
public:
    void reserve(std::size_t count) { byHash_.reserve(count); }
    std::uint32_t number(std::size_t hash)
    {
        return byHash_.try_emplace(hash, static_cast<std::uint32_t>(byHash_.size())).first->second;
    }
    std::uint32_t find(std::size_t hash) const
    {
        const auto entry = byHash_.find(hash);
        return entry == byHash_.end() ? none : entry->second;
    }

private:
    HandleTable<std::size_t, std::uint32_t, SameHash, std::equal_to<>> byHash_;
};

// Lists of numbers by number (a multimap of small numbers): all entries in one array, each
// list chained through it, freed entries used again.
class Lists {
public:
    void reserve(std::size_t keys, std::size_t entries)
    {
        first_.reserve(keys);
        entries_.reserve(entries);
    }

    void add(std::uint32_t key, std::uint32_t value)
    {
        if (key >= first_.size())
            first_.resize(key + 1, none);
        std::uint32_t at = free_;
        if (at != none) {
            free_ = entries_[at].next;
            entries_[at] = {value, first_[key]};
        } else {
            at = static_cast<std::uint32_t>(entries_.size());
            entries_.push_back({value, first_[key]});
        }
        first_[key] = at;
    }

    // Takes one occurrence of `value` out of the list of `key`.
    void remove(std::uint32_t key, std::uint32_t value)
    {
        if (key >= first_.size())
            return;
        for (std::uint32_t* link = &first_[key]; *link != none; link = &entries_[*link].next) {
            const std::uint32_t at = *link;
            if (entries_[at].value == value) {
                *link = entries_[at].next;
                entries_[at].next = free_;
                free_ = at;
                return;
            }
        }
    }

    // Calls `visit` with each value listed for `key` (the latest added first).
    template <class Visit>
    void forEach(std::uint32_t key, Visit&& visit) const
    {
        if (key >= first_.size())
            return;
        for (std::uint32_t at = first_[key]; at != none; at = entries_[at].next)
            visit(entries_[at].value);
    }

private:
    struct Entry {
        std::uint32_t value;
        std::uint32_t next;
    };
    std::vector<std::uint32_t> first_;  // key → its latest entry
    std::vector<Entry> entries_;
    std::uint32_t free_ = none;  // freed entries, chained
};

}  // namespace KeptLinks
