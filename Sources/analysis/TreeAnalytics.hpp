#pragma once
// The tree statistics: record counts, research gaps, gender split, lifespans, the most frequent
// surnames and places, births per century, suspicious dates and family sizes, in one value
// computed from a database and the current year.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/GrampsDatabase.hpp"
#include "model/TreeChange.hpp"

struct TreeAnalyticsData {
    struct NameCount {
        std::string name;
        std::int64_t count = 0;
    };
    struct CenturyCount {
        std::string century;
        std::int64_t count = 0;
    };

    std::int64_t totalPeople = 0;
    std::int64_t totalFamilies = 0;
    std::int64_t totalEvents = 0;
    std::int64_t totalPlaces = 0;
    std::int64_t totalNotes = 0;
    std::int64_t totalSurnames = 0;
    std::int64_t missingBirthDate = 0;
    std::int64_t missingBirthPlace = 0;
    std::int64_t missingDeathDate = 0;
    std::int64_t missingDeathPlace = 0;
    std::int64_t missingParents = 0;
    std::int64_t completeProfiles = 0;
    std::int64_t maleCount = 0;
    std::int64_t femaleCount = 0;
    std::int64_t unknownGenderCount = 0;
    std::optional<double> averageLifespan;
    std::optional<std::string> oldestPersonName;
    std::optional<std::int64_t> oldestPersonAge;
    std::optional<std::int64_t> earliestBirthYear;
    std::optional<std::int64_t> latestBirthYear;
    std::optional<std::int64_t> timeSpanYears;
    std::int64_t centenariansCount = 0;
    std::optional<double> averageChildrenPerFamily;
    std::int64_t largestFamilyCount = 0;
    std::optional<std::string> largestFamilyName;
    std::vector<NameCount> topSurnames;             // at most 6, count descending, then name
    std::vector<NameCount> topPlaces;               // at most 6, birth and death places together
    std::vector<CenturyCount> centuryDistribution;  // fixed bucket order, empty buckets left out
    std::int64_t potentialAnomaliesCount = 0;
    std::vector<std::string> anomalySamples;  // the first 12 anomalies
    std::int64_t possiblyLivingCount = 0;

    static const TreeAnalyticsData& empty();
};

namespace TreeAnalytics {

inline constexpr std::size_t topListLength = 6;
inline constexpr std::size_t anomalySampleLimit = 12;

// Pure: reads the database only. `currentYear` is the year of today's date in the user's
// calendar; the caller reads it once. Never fails.
TreeAnalyticsData compute(const GrampsDatabase& database, int currentYear);
// The same statistics, the people counted in `parts` pieces at once when there are more than
// one. The form above cuts a large tree into as many pieces as there are cores.
TreeAnalyticsData compute(const GrampsDatabase& database, int currentYear, std::size_t parts);

}  // namespace TreeAnalytics

// Statistics that follow the edits of a tree: after an edit the counts lose the old records'
// share and gain the new ones', and only what cannot be adjusted (the first anomalies and the
// oldest person in name order) is looked for again, and only when the edit may have moved it.
// The result equals TreeAnalytics::compute of the edited tree.
class KeptTreeAnalytics {
public:
    KeptTreeAnalytics(const GrampsDatabase& database, int currentYear);

    // Moves on from the statistics of `before` to those of `after`; `change` is
    // TreeChange::between(before, after). A change of a large part of the tree is counted anew.
    void follow(const GrampsDatabase& before, const GrampsDatabase& after, const TreeChange& change);

    const TreeAnalyticsData& data() const { return data_; }

private:
    struct Totals;
    void refresh(const GrampsDatabase& database);
    void findSamples(const GrampsDatabase& database);
    void findOldest(const GrampsDatabase& database, std::optional<std::int64_t> maximum);
    bool watchedMoved(const GrampsDatabase& before, const GrampsDatabase& after, const TreeChange& change);

    std::shared_ptr<Totals> totals_;
    int currentYear_ = 0;
    TreeAnalyticsData data_;
    // The people the anomaly samples and the oldest person name, with their places in allPeople.
    std::vector<std::pair<std::string, std::size_t>> watchedSamples_;
    std::optional<std::pair<std::string, std::size_t>> watchedOldest_;
};
