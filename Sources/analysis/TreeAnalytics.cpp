#include "analysis/TreeAnalytics.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "analysis/AnalysisText.hpp"
#include "model/Text.hpp"

const TreeAnalyticsData& TreeAnalyticsData::empty()
{
    static const TreeAnalyticsData data;
    return data;
}

namespace TreeAnalytics {
namespace {

using Tally = std::unordered_map<std::string, std::int64_t, Text::Hash, Text::Equal>;

constexpr std::array<std::string_view, 5> kCenturyLabels{"Before 1700", "1700\u20131799", "1800\u20131899",
                                                         "1900\u20131999", "2000+"};

std::size_t centuryBucket(std::int64_t year)
{
    if (year < 1700)
        return 0;
    if (year < 1800)
        return 1;
    if (year < 1900)
        return 2;
    if (year < 2000)
        return 3;
    return 4;
}

// Canonically equivalent spellings share one entry, listed in their composed form.
void count(Tally& tally, std::string_view trimmed)
{
    if (trimmed.empty())
        return;
    const auto found = tally.find(trimmed);
    if (found != tally.end())
        ++found->second;
    else
        tally.emplace(Text::nfc(trimmed), 1);
}

// Count descending, then name ascending by code point (the names are composed, so byte order is
// code-point order); the tally's own order never shows.
std::vector<TreeAnalyticsData::NameCount> topEntries(const Tally& tally)
{
    using Entry = std::pair<const std::string*, std::int64_t>;
    std::vector<Entry> entries;
    entries.reserve(tally.size());
    for (const auto& [name, n] : tally)
        entries.emplace_back(&name, n);
    const std::size_t kept = std::min(entries.size(), topListLength);
    std::partial_sort(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(kept), entries.end(),
                      [](const Entry& a, const Entry& b) {
                          if (a.second != b.second)
                              return a.second > b.second;
                          return *a.first < *b.first;
                      });
    std::vector<TreeAnalyticsData::NameCount> result;
    result.reserve(kept);
    for (std::size_t i = 0; i < kept; ++i)
        result.push_back({*entries[i].first, entries[i].second});
    return result;
}

class AnomalyLog {
public:
    explicit AnomalyLog(TreeAnalyticsData& data) : data_(data) {}
    void record(std::string text)
    {
        ++data_.potentialAnomaliesCount;
        if (data_.anomalySamples.size() < anomalySampleLimit)
            data_.anomalySamples.push_back(std::move(text));
    }

private:
    TreeAnalyticsData& data_;
};

std::string familyLabel(const GrampsFamily& family, const GrampsDatabase& database, std::int64_t children)
{
    std::string names;
    for (const std::optional<std::string>* handle : {&family.fatherHandle, &family.motherHandle}) {
        if (!*handle)
            continue;
        const GrampsPerson* parent = database.person(**handle);
        if (!parent)
            continue;
        const std::string name = parent->fullName();
        if (name.empty())
            continue;
        if (!names.empty())
            names += " & ";
        names += name;
    }
    const std::string number = AnalysisText::decimal(children);
    if (names.empty())
        return number + " Children";
    return names + " (" + number + " Children)";
}

}  // namespace

TreeAnalyticsData compute(const GrampsDatabase& database, int currentYear)
{
    TreeAnalyticsData data;
    AnomalyLog anomalies(data);
    Tally surnames;
    Tally places;
    std::array<std::int64_t, kCenturyLabels.size()> centuries{};
    std::int64_t lifespanSum = 0;
    std::int64_t lifespanCount = 0;

    for (const GrampsPerson* person : database.allPeople) {
        const GrampsPerson& p = *person;
        switch (p.gender) {
        case Gender::male:
            ++data.maleCount;
            break;
        case Gender::female:
            ++data.femaleCount;
            break;
        case Gender::unknown:
            ++data.unknownGenderCount;
            break;
        }

        count(surnames, Text::trimView(p.surname));

        const std::string_view birthPlace = p.birthPlace ? Text::trimView(*p.birthPlace) : std::string_view();
        const std::string_view deathPlace = p.deathPlace ? Text::trimView(*p.deathPlace) : std::string_view();
        data.missingBirthDate += p.birthDate ? 0 : 1;
        data.missingBirthPlace += birthPlace.empty() ? 1 : 0;
        data.missingDeathDate += p.deathDate ? 0 : 1;
        data.missingDeathPlace += deathPlace.empty() ? 1 : 0;
        count(places, birthPlace);
        count(places, deathPlace);

        if (!database.handlesWithParents.contains(p.handle))
            ++data.missingParents;
        else if (p.birthDate && !birthPlace.empty() && p.deathDate)
            ++data.completeProfiles;

        if (database.isPossiblyLiving(p, currentYear))
            ++data.possiblyLivingCount;

        if (p.birthDate && p.birthDate->isUninterpretable())
            anomalies.record(p.fullName() + ": birth date reads \u201C" + p.birthDate->rawValue + "\u201D");
        if (p.deathDate && p.deathDate->isUninterpretable())
            anomalies.record(p.fullName() + ": death date reads \u201C" + p.deathDate->rawValue + "\u201D");

        if (!p.birthDate || !p.birthDate->year)
            continue;
        const std::int64_t birthYear = *p.birthDate->year;
        data.earliestBirthYear = std::min(data.earliestBirthYear.value_or(birthYear), birthYear);
        data.latestBirthYear = std::max(data.latestBirthYear.value_or(birthYear), birthYear);
        if (birthYear > currentYear)
            anomalies.record(p.fullName() + ": born in the future (" + GrampsDate::yearText(birthYear) + ")");
        ++centuries[centuryBucket(birthYear)];

        if (!p.deathDate)
            continue;
        const std::optional<int> deathYearValue = p.deathDate->year ? p.deathDate->year : p.deathDate->endYear;
        if (!deathYearValue)
            continue;
        const std::int64_t deathYear = *deathYearValue;
        const std::int64_t age = GrampsDate::yearsBetween(birthYear, deathYear);
        if (age < 0) {
            anomalies.record(p.fullName() + ": died (" + GrampsDate::yearText(deathYear) + ") before being born (" +
                             GrampsDate::yearText(birthYear) + ")");
            continue;
        }
        if (age > 115)
            anomalies.record(p.fullName() + ": implausible age of " + AnalysisText::decimal(age) + " years");
        if (age >= 100)
            ++data.centenariansCount;
        if (age < 126) {
            lifespanSum += age;
            ++lifespanCount;
            if (!data.oldestPersonAge || age > *data.oldestPersonAge) {
                data.oldestPersonAge = age;
                data.oldestPersonName = p.fullName();
            }
        }
    }

    if (lifespanCount > 0)
        data.averageLifespan = static_cast<double>(lifespanSum) / static_cast<double>(lifespanCount);
    if (data.earliestBirthYear && data.latestBirthYear)
        data.timeSpanYears = GrampsDate::yearsBetween(*data.earliestBirthYear, *data.latestBirthYear);

    // Among families of equal greatest size the one with the lowest handle is named, so that the
    // label does not depend on the order of the hash table.
    std::int64_t childTotal = 0;
    const GrampsFamily* largest = nullptr;
    std::string largestKey;
    for (const auto& [key, family] : database.familiesByHandle) {
        const auto children = static_cast<std::int64_t>(family.childHandles.size());
        childTotal += children;
        if (children == 0 || children < data.largestFamilyCount)
            continue;
        std::string handleKey = AnalysisText::orderKey(family.handle);
        if (children > data.largestFamilyCount || handleKey < largestKey) {
            data.largestFamilyCount = children;
            largest = &family;
            largestKey = std::move(handleKey);
        }
    }
    if (largest)
        data.largestFamilyName = familyLabel(*largest, database, data.largestFamilyCount);
    if (!database.familiesByHandle.empty())
        data.averageChildrenPerFamily =
            static_cast<double>(childTotal) / static_cast<double>(database.familiesByHandle.size());

    data.topSurnames = topEntries(surnames);
    data.topPlaces = topEntries(places);
    data.totalSurnames = static_cast<std::int64_t>(surnames.size());
    for (std::size_t i = 0; i < kCenturyLabels.size(); ++i) {
        if (centuries[i] > 0)
            data.centuryDistribution.push_back({std::string(kCenturyLabels[i]), centuries[i]});
    }

    data.totalPeople = static_cast<std::int64_t>(database.allPeople.size());
    data.totalFamilies = static_cast<std::int64_t>(database.familiesByHandle.size());
    data.totalEvents = static_cast<std::int64_t>(database.eventsByHandle.size());
    data.totalPlaces = static_cast<std::int64_t>(database.placesByHandle.size());
    data.totalNotes = static_cast<std::int64_t>(database.notesByHandle.size());
    return data;
}

}  // namespace TreeAnalytics
