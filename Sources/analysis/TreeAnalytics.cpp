#include "analysis/TreeAnalytics.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "analysis/AnalysisText.hpp"
#include "model/Parallel.hpp"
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

// What the people of one piece of allPeople add to the statistics; pieces are added up in
// order, so that "first" and "oldest" mean what they mean for one walk over all people.
struct PeopleCounts {
    TreeAnalyticsData counts;  // the counters, the birth-year range and the anomalies
    Tally surnames;
    Tally places;
    std::array<std::int64_t, kCenturyLabels.size()> centuries{};
    std::int64_t lifespanSum = 0;
    std::int64_t lifespanCount = 0;
    const GrampsPerson* oldest = nullptr;

    // An anomaly; its text is made only while it may still be shown.
    template <class MakeText>
    void anomaly(MakeText makeText)
    {
        ++counts.potentialAnomaliesCount;
        if (counts.anomalySamples.size() < anomalySampleLimit)
            counts.anomalySamples.push_back(makeText());
    }

    void count(const GrampsPerson& p, const GrampsDatabase& database, int currentYear);
    void add(PeopleCounts&& later);
};

void PeopleCounts::count(const GrampsPerson& p, const GrampsDatabase& database, int currentYear)
{
    TreeAnalyticsData& c = counts;
    switch (p.gender) {
    case Gender::male:
        ++c.maleCount;
        break;
    case Gender::female:
        ++c.femaleCount;
        break;
    case Gender::unknown:
        ++c.unknownGenderCount;
        break;
    }

    TreeAnalytics::count(surnames, Text::trimView(p.surname));

    const std::string_view birthPlace = p.birthPlace ? Text::trimView(*p.birthPlace) : std::string_view();
    const std::string_view deathPlace = p.deathPlace ? Text::trimView(*p.deathPlace) : std::string_view();
    c.missingBirthDate += p.birthDate ? 0 : 1;
    c.missingBirthPlace += birthPlace.empty() ? 1 : 0;
    c.missingDeathDate += p.deathDate ? 0 : 1;
    c.missingDeathPlace += deathPlace.empty() ? 1 : 0;
    TreeAnalytics::count(places, birthPlace);
    TreeAnalytics::count(places, deathPlace);

    if (!database.handlesWithParents.contains(p.handle))
        ++c.missingParents;
    else if (p.birthDate && !birthPlace.empty() && p.deathDate)
        ++c.completeProfiles;

    if (database.isPossiblyLiving(p, currentYear))
        ++c.possiblyLivingCount;

    if (p.birthDate && p.birthDate->isUninterpretable())
        anomaly([&] { return p.fullName() + ": birth date reads \u201C" + p.birthDate->rawValue + "\u201D"; });
    if (p.deathDate && p.deathDate->isUninterpretable())
        anomaly([&] { return p.fullName() + ": death date reads \u201C" + p.deathDate->rawValue + "\u201D"; });

    if (!p.birthDate || !p.birthDate->year)
        return;
    const std::int64_t birthYear = *p.birthDate->year;
    c.earliestBirthYear = std::min(c.earliestBirthYear.value_or(birthYear), birthYear);
    c.latestBirthYear = std::max(c.latestBirthYear.value_or(birthYear), birthYear);
    if (birthYear > currentYear)
        anomaly([&] { return p.fullName() + ": born in the future (" + GrampsDate::yearText(birthYear) + ")"; });
    ++centuries[centuryBucket(birthYear)];

    if (!p.deathDate)
        return;
    const std::optional<int> deathYearValue = p.deathDate->year ? p.deathDate->year : p.deathDate->endYear;
    if (!deathYearValue)
        return;
    const std::int64_t deathYear = *deathYearValue;
    const std::int64_t age = GrampsDate::yearsBetween(birthYear, deathYear);
    if (age < 0) {
        anomaly([&] {
            return p.fullName() + ": died (" + GrampsDate::yearText(deathYear) + ") before being born (" +
                   GrampsDate::yearText(birthYear) + ")";
        });
        return;
    }
    if (age > 115)
        anomaly([&] { return p.fullName() + ": implausible age of " + AnalysisText::decimal(age) + " years"; });
    if (age >= 100)
        ++c.centenariansCount;
    if (age < 126) {
        lifespanSum += age;
        ++lifespanCount;
        if (!c.oldestPersonAge || age > *c.oldestPersonAge) {
            c.oldestPersonAge = age;
            oldest = &p;
        }
    }
}

void addTally(Tally& into, Tally&& later)
{
    if (into.empty()) {
        into = std::move(later);
        return;
    }
    for (auto& [name, n] : later) {
        const auto found = into.find(name);
        if (found != into.end())
            found->second += n;
        else
            into.emplace(name, n);  // composed already
    }
}

void PeopleCounts::add(PeopleCounts&& later)
{
    TreeAnalyticsData& c = counts;
    const TreeAnalyticsData& l = later.counts;
    for (auto field : {&TreeAnalyticsData::maleCount, &TreeAnalyticsData::femaleCount,
                       &TreeAnalyticsData::unknownGenderCount, &TreeAnalyticsData::missingBirthDate,
                       &TreeAnalyticsData::missingBirthPlace, &TreeAnalyticsData::missingDeathDate,
                       &TreeAnalyticsData::missingDeathPlace, &TreeAnalyticsData::missingParents,
                       &TreeAnalyticsData::completeProfiles, &TreeAnalyticsData::possiblyLivingCount,
                       &TreeAnalyticsData::centenariansCount, &TreeAnalyticsData::potentialAnomaliesCount})
        c.*field += l.*field;
    addTally(surnames, std::move(later.surnames));
    addTally(places, std::move(later.places));
    for (std::size_t i = 0; i < centuries.size(); ++i)
        centuries[i] += later.centuries[i];
    lifespanSum += later.lifespanSum;
    lifespanCount += later.lifespanCount;
    for (const std::optional<std::int64_t>& year : {l.earliestBirthYear, l.latestBirthYear}) {
        if (!year)
            continue;
        c.earliestBirthYear = std::min(c.earliestBirthYear.value_or(*year), *year);
        c.latestBirthYear = std::max(c.latestBirthYear.value_or(*year), *year);
    }
    if (l.oldestPersonAge && (!c.oldestPersonAge || *l.oldestPersonAge > *c.oldestPersonAge)) {
        c.oldestPersonAge = l.oldestPersonAge;
        oldest = later.oldest;
    }
    for (std::string& sample : later.counts.anomalySamples) {
        if (c.anomalySamples.size() < anomalySampleLimit)
            c.anomalySamples.push_back(std::move(sample));
    }
}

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
    return compute(database, currentYear, Parallel::partsFor(database.allPeople.size()));
}

TreeAnalyticsData compute(const GrampsDatabase& database, int currentYear, std::size_t parts)
{
    parts = std::max<std::size_t>(parts, 1);
    const std::vector<const GrampsPerson*>& people = database.allPeople;
    std::vector<PeopleCounts> pieces(parts);
    Parallel::forEachIndex(parts, [&](std::size_t p) {
        for (std::size_t i = people.size() * p / parts; i < people.size() * (p + 1) / parts; ++i)
            pieces[p].count(*people[i], database, currentYear);
    }, parts > 1 ? Parallel::threadCount() : 1);
    PeopleCounts all = std::move(pieces.front());
    for (std::size_t p = 1; p < parts; ++p)
        all.add(std::move(pieces[p]));

    TreeAnalyticsData data = std::move(all.counts);
    if (all.oldest)
        data.oldestPersonName = all.oldest->fullName();
    if (all.lifespanCount > 0)
        data.averageLifespan = static_cast<double>(all.lifespanSum) / static_cast<double>(all.lifespanCount);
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

    data.topSurnames = topEntries(all.surnames);
    data.topPlaces = topEntries(all.places);
    data.totalSurnames = static_cast<std::int64_t>(all.surnames.size());
    for (std::size_t i = 0; i < kCenturyLabels.size(); ++i) {
        if (all.centuries[i] > 0)
            data.centuryDistribution.push_back({std::string(kCenturyLabels[i]), all.centuries[i]});
    }

    data.totalPeople = static_cast<std::int64_t>(database.allPeople.size());
    data.totalFamilies = static_cast<std::int64_t>(database.familiesByHandle.size());
    data.totalEvents = static_cast<std::int64_t>(database.eventsByHandle.size());
    data.totalPlaces = static_cast<std::int64_t>(database.placesByHandle.size());
    data.totalNotes = static_cast<std::int64_t>(database.notesByHandle.size());
    return data;
}

}  // namespace TreeAnalytics
