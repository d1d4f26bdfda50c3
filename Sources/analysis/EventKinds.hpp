#pragma once
// What the plausibility rules ask of an event's type (birth, death, baptism, burial, marriage),
// answered once per distinct type text instead of comparing the type with the words on every
// question: a tree has a handful of type texts over millions of events. One per thread.
#include <array>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "model/Records.hpp"

class EventKinds {
public:
    enum Kind : std::uint8_t { birth = 1, death = 2, baptism = 4, burial = 8, marriage = 16 };

    // The kinds of the type as EventType's predicates answer them.
    static std::uint8_t classify(std::string_view type)
    {
        return static_cast<std::uint8_t>(
            (EventType::isBirth(type) ? birth : 0) | (EventType::isDeath(type) ? death : 0) |
            (EventType::isBaptism(type) ? baptism : 0) | (EventType::isBurial(type) ? burial : 0) |
            (EventType::isMarriage(type) ? marriage : 0));
    }

    // The same, remembered for short type texts.
    std::uint8_t of(std::string_view type)
    {
        if (type.size() > kLongest)
            return classify(type);
        const std::size_t size = type.size();
        const auto first = size ? static_cast<unsigned char>(type.front()) : 0u;
        const auto last = size ? static_cast<unsigned char>(type.back()) : 0u;
        Entry& entry = entries_[(size * 7 + first * 3 + last) % entries_.size()];
        if (entry.size != size || (size != 0 && std::memcmp(entry.text.data(), type.data(), size) != 0)) {
            if (size != 0)
                std::memcpy(entry.text.data(), type.data(), size);
            entry.size = static_cast<std::uint8_t>(size);
            entry.kinds = classify(type);
        }
        return entry.kinds;
    }

private:
    static constexpr std::size_t kLongest = 22;
    struct Entry {
        std::array<char, kLongest> text{};
        std::uint8_t size = 0xFF;  // no text yet
        std::uint8_t kinds = 0;
    };
    std::array<Entry, 64> entries_{};
};
