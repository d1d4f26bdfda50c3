#pragma once
// Records the findings of one piece of a plausibility run: each person a finding names and each
// date or place it quotes is written once into the piece's sources, however many findings name
// it. One writer per thread; the findings share its sources.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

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
        const auto [entry, inserted] =
            people_.try_emplace(&person, static_cast<std::uint32_t>(sources_->people.size()));
        if (inserted) {
            sources_->people.push_back({person.handle, person.fullName(), person.id.empty() ? person.handle : person.id,
                                        person.birthDate ? person.birthDate->displayString() : std::string(),
                                        person.deathDate ? person.deathDate->displayString() : std::string(),
                                        person.birthDate ? person.birthDate->year() : std::nullopt});
        }
        return entry->second;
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
    std::shared_ptr<PlausibilityFindingSources> sources_;
    std::unordered_map<const GrampsPerson*, std::uint32_t> people_;
    std::vector<PlausibilityIssue>& into_;
};
