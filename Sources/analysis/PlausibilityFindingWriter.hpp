#pragma once
// Records the findings of one piece of a plausibility run: each person a finding names and each
// date or place it quotes is written once into the piece's sources, however many findings name
// it. One writer per thread; the findings share its sources.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "analysis/DateBounds.hpp"
#include "analysis/PlausibilityModel.hpp"
#include "model/GrampsDatabase.hpp"

class PlausibilityFindingWriter {
public:
    PlausibilityFindingWriter(std::vector<PlausibilityIssue>& into, const PlausibilityThresholds& thresholds)
        : sources_(std::make_shared<PlausibilityFindingSources>()), into_(into)
    {
        sources_->thresholds = thresholds;
    }

    std::uint32_t person(const GrampsPerson& person)
    {
        std::uint32_t& number = people_.numberOf(&person);
        if (number == PersonNumbers::none) {
            const std::string name = person.fullName();
            const std::string birth = person.birthDate ? DateBounds::shown(*person.birthDate) : std::string();
            const std::string death = person.deathDate ? DateBounds::shown(*person.deathDate) : std::string();
            number = sources_->addPerson({person.handle.view(), name,
                                          person.id.empty() ? person.handle.view() : person.id.view(), birth, death,
                                          person.birthDate ? person.birthDate->year() : std::nullopt});
        }
        return number;
    }

    std::uint32_t text(std::string text)
    {
        sources_->texts.push_back(std::move(text));
        return static_cast<std::uint32_t>(sources_->texts.size() - 1);
    }

    void add(PlausibilityRule rule, const PlausibilityIssue::Facts& facts)
    {
        into_.emplace_back(rule, sources_, facts);
    }

    const PlausibilityThresholds& thresholds() const { return sources_->thresholds; }
    // The findings in the list written to, the earlier ones included.
    std::size_t size() const { return into_.size(); }

private:
    // The number of each person written, by address: an open table without a node per person.
    class PersonNumbers {
    public:
        static constexpr std::uint32_t none = 0xFFFFFFFF;

        // The person's number, `none` for one not yet written (to be set by the caller).
        std::uint32_t& numberOf(const GrampsPerson* person)
        {
            if (2 * (used_ + 1) > slots_.size())
                grow();
            Slot& slot = find(slots_, person);
            if (!slot.person) {
                slot.person = person;
                ++used_;
            }
            return slot.number;
        }

    private:
        struct Slot {
            const GrampsPerson* person = nullptr;
            std::uint32_t number = none;
        };

        static Slot& find(std::vector<Slot>& slots, const GrampsPerson* person)
        {
            auto value = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(person));
            value = (value ^ (value >> 29)) * 0xbf58476d1ce4e5b9ULL;
            const std::size_t mask = slots.size() - 1;
            for (std::size_t at = static_cast<std::size_t>(value >> 32) & mask;; at = (at + 1) & mask) {
                if (slots[at].person == person || !slots[at].person)
                    return slots[at];
            }
        }
        void grow()
        {
            std::vector<Slot> larger(slots_.empty() ? 64 : 2 * slots_.size());
            for (const Slot& slot : slots_) {
                if (slot.person)
                    find(larger, slot.person) = slot;
            }
            slots_ = std::move(larger);
        }

        std::vector<Slot> slots_;
        std::size_t used_ = 0;
    };

    std::shared_ptr<PlausibilityFindingSources> sources_;
    PersonNumbers people_;
    std::vector<PlausibilityIssue>& into_;
};
