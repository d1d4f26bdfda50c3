/*
 * Works out the statistics of a whole tree, either in one go or kept up to date through edits. For
 * one go, allPeople is cut into consecutive pieces, each piece is counted into a PeopleCounts of
 * its own, the pieces are added up in order, and finish() derives averages, top lists and totals
 * from the sums. KeptTreeAnalytics holds the same sums open in Totals: an edit takes a person out
 * as the old database counted them and puts them in as the new one does. What subtraction cannot
 * restore, such as the earliest year or the greatest age, is read from ordered maps or looked for
 * again in allPeople. The order of allPeople therefore matters throughout, because it decides
 * which anomalies are shown and which of several equally old people is named.
 */
#include "analysis/TreeAnalytics.hpp"

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "analysis/AnalysisText.hpp"
#include "analysis/NameOrder.hpp"
#include "analysis/RecordBatch.hpp"
#include "model/shared/Parallel.hpp"
#include "model/shared/Text.hpp"

const TreeAnalyticsData& TreeAnalyticsData::empty()
{
    // Built on the first call and kept until the program ends, so the reference may be held on to.
    static const TreeAnalyticsData data;
    return data;
}

namespace TreeAnalytics {
namespace {

using Tally = std::unordered_map<std::string, std::int64_t, Text::Hash, Text::Equal>;

// Indexed by the result of centuryBucket(); the length also sizes the `centuries` counters, so
// labels and buckets have to change together.
constexpr std::array<std::string_view, 5> kCenturyLabels{"Before 1700", "1700\u20131799", "1800\u20131899",
                                                         "1900\u20131999", "2000+"};

std::size_t centuryBucket(std::int64_t year)
{
    // The tests run upwards, so each needs only its upper bound: 1799 fails the first and gives 1,
    // 1800 fails two and gives 2. Negative years land in 0.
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
    // Blank names and places are not entries at all, so they never show up in the top lists or in
    // the number of surnames.
    if (trimmed.empty())
        return;
    // The look-up takes the text as it stands; a composed string is made only for a name not yet
    // in the tally.
    const auto found = tally.find(trimmed);
    if (found != tally.end())
        ++found->second;
    else
        tally.emplace(Text::nfc(trimmed), 1);
}

// The names counted by one walk over many people, in a table of their own bytes: counting a name
// already seen reads only the person's text and this table, not the scattered nodes of a Tally.
// Spellings are told apart as in a Tally; handed over as one at the end.
class WalkTally {
public:
    void count(std::string_view trimmed)
    {
        if (trimmed.empty())
            return;
        // Grows before the table is more than three quarters full: with 1024 slots, 768 names
        // still fit and the next call doubles it. The empty table has 0 slots, and 4 > 0 makes the
        // first call allocate. This must come before the mask is taken, and it leaves a free slot
        // for the loop below to end on.
        if ((used_ + 1) * 4 > slots_.size() * 3)
            grow();
        const std::uint64_t hash = Text::hash(trimmed);
        // Works as a remainder only because the number of slots is a power of two.
        const std::size_t mask = slots_.size() - 1;
        // Linear probing that wraps round at the end. Names are never removed, so the first free
        // slot proves that the name is not in the table.
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            Slot& slot = slots_[i];
            if (slot.count == 0) {
                const std::string composed = Text::nfc(trimmed);
                // The offset has to be read before the bytes are appended on the next line. The
                // hash kept is that of the spelling met first, which relies on equivalent
                // spellings hashing alike.
                slot = {hash, names_.size(), composed.size(), 1};
                names_ += composed;
                ++used_;
                return;
            }
            // Comparing hashes first avoids reading the name's bytes for nearly every slot that
            // holds another name.
            if (slot.hash == hash && Text::equal(name(slot), trimmed)) {
                ++slot.count;
                return;
            }
        }
    }

    // Into an empty tally.
    void handOver(Tally& tally) const
    {
        tally.reserve(used_);
        // The names in the slots are distinct, so into an empty tally each emplace succeeds; for a
        // name already there it would do nothing and the count would be lost.
        for (const Slot& slot : slots_) {
            if (slot.count > 0)
                tally.emplace(name(slot), slot.count);
        }
    }

private:
    struct Slot {
        std::uint64_t hash = 0;
        // A position in `names_` and not a pointer, because appending may move the buffer.
        std::size_t offset = 0;
        std::size_t length = 0;
        std::int64_t count = 0;  // 0: free
    };

    // The view holds only until the next name is appended to `names_`.
    std::string_view name(const Slot& slot) const { return std::string_view(names_).substr(slot.offset, slot.length); }

    void grow()
    {
        std::vector<Slot> old = std::move(slots_);
        // 0 slots become 1024, then 2048, 4096 and so on, which keeps the size a power of two.
        slots_.assign(std::max<std::size_t>(old.size() * 2, 1024), Slot{});
        const std::size_t mask = slots_.size() - 1;
        for (const Slot& slot : old) {
            if (slot.count == 0)
                continue;
            // The stored hash places the entry again without reading its name. No comparison is
            // needed, since the names are known to differ, and the offsets stay right because
            // `names_` is not touched.
            std::size_t i = slot.hash & mask;
            while (slots_[i].count != 0)
                i = (i + 1) & mask;
            slots_[i] = slot;
        }
    }

    std::vector<Slot> slots_;
    // Slots taken, which is the number of distinct names and not of calls.
    std::size_t used_ = 0;
    // The composed names back to back without separators; only a slot's offset and length tell
    // them apart.
    std::string names_;
};

// Lets PeopleCounts::count() use the same call for either kind of tally.
void count(WalkTally& tally, std::string_view trimmed)
{
    tally.count(trimmed);
}

// Count descending, then name ascending by code point (the names are composed, so byte order is
// code-point order); the tally's own order never shows.
std::vector<TreeAnalyticsData::NameCount> topEntries(const Tally& tally)
{
    using Entry = std::pair<const std::string*, std::int64_t>;
    // Points at the tally's own keys, so only the names that make the list are copied. The tally
    // must not change while these are in use.
    std::vector<Entry> entries;
    entries.reserve(tally.size());
    for (const auto& [name, n] : tally)
        entries.emplace_back(&name, n);
    const std::size_t kept = std::min(entries.size(), topListLength);
    // Orders just the entries that are kept. No two names are equal, so the order has no ties left
    // open and the result is the same however the tally is laid out.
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
    // Sum and number are kept apart because averages of pieces could not be added up or
    // subtracted.
    std::int64_t lifespanSum = 0;
    std::int64_t lifespanCount = 0;
    // A record of the database that was counted, not a copy; the database has to be there when the
    // name is read.
    const GrampsPerson* oldest = nullptr;

    // An anomaly; its text is made only while it may still be shown.
    template <class MakeText>
    void anomaly(MakeText makeText)
    {
        // Counted even when the samples are full, so the number shown may be greater than the
        // number of samples.
        ++counts.potentialAnomaliesCount;
        if (counts.anomalySamples.size() < anomalySampleLimit)
            counts.anomalySamples.push_back(makeText());
    }

    void count(const GrampsPerson& p, const GrampsDatabase& database, int currentYear);
    // The same, whether the person has parents known, the names counted into the tallies given.
    template <class Names>
    void count(const GrampsPerson& p, bool hasParents, const GrampsDatabase& database, int currentYear,
               Names& surnameTally, Names& placeTally);
    // `later` has to hold people who come after those already counted, or ties and samples go to
    // the wrong person.
    void add(PeopleCounts&& later);
};

// The age at death a person's years give, when both are known; negative for a death before
// the birth.
std::optional<std::int64_t> lifeAge(const GrampsPerson& p)
{
    // The birth must have a year() of its own, whereas a death may fall back on endYear() below.
    if (!p.birthDate || !p.birthDate->year() || !p.deathDate)
        return std::nullopt;
    const std::optional<int> deathYear = p.deathDate->year() ? p.deathDate->year() : p.deathDate->endYear();
    if (!deathYear)
        return std::nullopt;
    return GrampsDate::yearsBetween(*p.birthDate->year(), *deathYear);
}

// The age that counts for the average lifespan and the oldest person.
std::optional<std::int64_t> countedAge(const GrampsPerson& p)
{
    const std::optional<std::int64_t> age = lifeAge(p);
    // Ages 0 to 125 count. The limits must match those in PeopleCounts::count(), because the kept
    // age map and the lifespan sums describe the same people. An age from 116 to 125 counts here
    // and is reported as an anomaly too.
    if (!age || *age < 0 || *age >= 126)
        return std::nullopt;
    return age;
}

// Calls `found` with a maker of the text of each of the person's anomalies, in order.
template <class Found>
void forEachAnomaly(const GrampsPerson& p, int currentYear, Found found)
{
    // The makers handed to `found` refer to local variables, so they have to be called before
    // `found` returns. One person may yield several: someone born after the current year and dead
    // before that birth is reported for both.
    if (p.birthDate && p.birthDate->isUninterpretable())
        found([&] {
            return p.fullName() + ": birth date reads \u201C" + std::string(p.birthDate->rawValue()) + "\u201D";
        });
    if (p.deathDate && p.deathDate->isUninterpretable())
        found([&] {
            return p.fullName() + ": death date reads \u201C" + std::string(p.deathDate->rawValue()) + "\u201D";
        });
    if (!p.birthDate || !p.birthDate->year())
        return;
    const std::int64_t birthYear = *p.birthDate->year();
    if (birthYear > currentYear)
        found([&] { return p.fullName() + ": born in the future (" + GrampsDate::yearText(birthYear) + ")"; });
    const std::optional<std::int64_t> age = lifeAge(p);
    if (!age)
        return;
    if (*age < 0) {
        found([&] {
            // lifeAge() gave a value, so one of the two years is present; the choice has to be the
            // same as there.
            const std::int64_t deathYear = *(p.deathDate->year() ? p.deathDate->year() : p.deathDate->endYear());
            return p.fullName() + ": died (" + GrampsDate::yearText(deathYear) + ") before being born (" +
                   GrampsDate::yearText(birthYear) + ")";
        });
    } else if (*age > 115) {
        found([&] { return p.fullName() + ": implausible age of " + AnalysisText::decimal(*age) + " years"; });
    }
}

void PeopleCounts::count(const GrampsPerson& p, const GrampsDatabase& database, int currentYear)
{
    // The way for a single person: the parent set is searched here and the names go straight into
    // this object's own tallies. countRange() does the look-up itself and brings faster tallies.
    count(p, database.handlesWithParents.contains(p.handle), database, currentYear, surnames, places);
}

template <class Names>
void PeopleCounts::count(const GrampsPerson& p, bool hasParents, const GrampsDatabase& database, int currentYear,
                         Names& surnameTally, Names& placeTally)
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

    // The qualified name is needed, as a plain count() would find the members of PeopleCounts and
    // not the free functions.
    TreeAnalytics::count(surnameTally, Text::trimView(p.surname));

    // An absent place and one of blanks both become an empty view, which is counted as missing
    // below and passed over by the tally.
    const std::string_view birthPlace = p.birthPlace ? Text::trimView(*p.birthPlace) : std::string_view();
    const std::string_view deathPlace = p.deathPlace ? Text::trimView(*p.deathPlace) : std::string_view();
    // A date is missing only when there is none at all; one that cannot be interpreted still
    // counts as present.
    c.missingBirthDate += p.birthDate ? 0 : 1;
    c.missingBirthPlace += birthPlace.empty() ? 1 : 0;
    c.missingDeathDate += p.deathDate ? 0 : 1;
    c.missingDeathPlace += deathPlace.empty() ? 1 : 0;
    // Births and deaths share one tally, so a person who was born and died in the same place adds
    // 2 to it.
    TreeAnalytics::count(placeTally, birthPlace);
    TreeAnalytics::count(placeTally, deathPlace);

    // A complete profile needs parents, birth date, birth place and death date; the death place is
    // not asked for.
    if (!hasParents)
        ++c.missingParents;
    else if (p.birthDate && !birthPlace.empty() && p.deathDate)
        ++c.completeProfiles;

    // The answer draws on the database's birth-year estimates as well as on the person, so it can
    // change while the record does not.
    if (database.isPossiblyLiving(p, currentYear))
        ++c.possiblyLivingCount;

    forEachAnomaly(p, currentYear, [&](auto makeText) { anomaly(makeText); });

    if (!p.birthDate || !p.birthDate->year())
        return;
    const std::int64_t birthYear = *p.birthDate->year();
    // value_or() makes the first year seen both the earliest and the latest.
    c.earliestBirthYear = std::min(c.earliestBirthYear.value_or(birthYear), birthYear);
    c.latestBirthYear = std::max(c.latestBirthYear.value_or(birthYear), birthYear);
    ++centuries[centuryBucket(birthYear)];

    const std::optional<std::int64_t> age = lifeAge(p);
    if (!age || *age < 0)
        return;
    // There is no upper limit here: an age of 130 counts as a centenarian but is left out of the
    // lifespan sums and the oldest person below.
    if (*age >= 100)
        ++c.centenariansCount;
    if (*age < 126) {
        lifespanSum += *age;
        ++lifespanCount;
        // Only a greater age replaces the oldest, so the first of several equally old people is
        // kept. findOldest() follows the same rule.
        if (!c.oldestPersonAge || *age > *c.oldestPersonAge) {
            c.oldestPersonAge = *age;
            oldest = &p;
        }
    }
}

// The counters that add up over people.
constexpr std::array<std::int64_t TreeAnalyticsData::*, 12> counterFields{
    &TreeAnalyticsData::maleCount,          &TreeAnalyticsData::femaleCount,
    &TreeAnalyticsData::unknownGenderCount, &TreeAnalyticsData::missingBirthDate,
    &TreeAnalyticsData::missingBirthPlace,  &TreeAnalyticsData::missingDeathDate,
    &TreeAnalyticsData::missingDeathPlace,  &TreeAnalyticsData::missingParents,
    &TreeAnalyticsData::completeProfiles,   &TreeAnalyticsData::possiblyLivingCount,
    &TreeAnalyticsData::centenariansCount,  &TreeAnalyticsData::potentialAnomaliesCount};

void addTally(Tally& into, Tally&& later)
{
    // The first tally to arrive is taken over whole, which saves inserting its names one by one.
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
    // A counter left out of counterFields would be lost here when pieces are joined, and would not
    // be taken back in Totals::addPerson().
    for (auto field : counterFields)
        c.*field += l.*field;
    addTally(surnames, std::move(later.surnames));
    addTally(places, std::move(later.places));
    for (std::size_t i = 0; i < centuries.size(); ++i)
        centuries[i] += later.centuries[i];
    lifespanSum += later.lifespanSum;
    lifespanCount += later.lifespanCount;
    // Both years of the later piece are held against both ends: 1870 to 1950 added to 1850 to 1900
    // gives 1850 to 1950. A piece without birth years changes nothing.
    for (const std::optional<std::int64_t>& year : {l.earliestBirthYear, l.latestBirthYear}) {
        if (!year)
            continue;
        c.earliestBirthYear = std::min(c.earliestBirthYear.value_or(*year), *year);
        c.latestBirthYear = std::max(c.latestBirthYear.value_or(*year), *year);
    }
    // On equal ages the earlier piece keeps its person, just as within one piece.
    if (l.oldestPersonAge && (!c.oldestPersonAge || *l.oldestPersonAge > *c.oldestPersonAge)) {
        c.oldestPersonAge = l.oldestPersonAge;
        oldest = later.oldest;
    }
    // Every piece kept its own first samples up to the limit, so filling up in order gives the
    // first samples of the whole tree.
    for (std::string& sample : later.counts.anomalySamples) {
        if (c.anomalySamples.size() < anomalySampleLimit)
            c.anomalySamples.push_back(std::move(sample));
    }
}

std::string familyLabel(const GrampsFamily& family, const GrampsDatabase& database, std::int64_t children)
{
    std::string names;
    // Father first, then mother. A parent without a handle, without a record or without a name is
    // passed over, so the label may be "A & B (4 Children)", "B (4 Children)" or just "4
    // Children".
    for (const CompactOptional<RecordText>* handle : {&family.fatherHandle, &family.motherHandle}) {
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

namespace {

// Counts people [begin, end) of allPeople into `counts`, a block at a time: the block's handles
// are looked up in the parent set and the birth-year estimates together (the estimates only asked
// for, read again by isPossiblyLiving), while the records a few people ahead are asked for. Both
// tables are keyed by handle with the same hash, so each handle is hashed once for both.
// Whether the birth-year estimate decides if the person counts as possibly living.
bool mayLive(const GrampsPerson& person)
{
    // countRange() asks this twice per person, once to collect the hash and once to step on. Both
    // answers must agree, or the estimates asked for would no longer belong to the people being
    // walked.
    return !person.isPrivate && !person.deathDate && !person.hasDeathEvidence;
}

void countRange(const GrampsDatabase& database, std::size_t begin, std::size_t end, int currentYear,
                PeopleCounts& counts)
{
    constexpr std::size_t block = 256;
    constexpr std::size_t recordsAhead = 8;
    const std::vector<const GrampsPerson*>& people = database.allPeople;
    const HandleSet& withParents = database.handlesWithParents;
    std::vector<std::uint64_t> hashes;
    std::vector<std::uint64_t> estimateHashes;
    std::vector<unsigned char> hasParents;
    WalkTally surnames;
    WalkTally places;
    for (std::size_t first = begin; first < end; first += block) {
        const std::size_t last = std::min(end, first + block);
        // Emptied and not made anew, so that the memory is used again for the next block.
        hashes.clear();
        estimateHashes.clear();
        for (std::size_t i = first; i < last; ++i) {
            // Two steps ahead: the records, then the texts they point to (the handle is hashed
            // at once, the names and places counted once the block's look-ups are done).
            if (i + 2 * recordsAhead < end) {
                // The limit is `end` and not `last`, so the final steps of a block already ask for
                // people of the next one. With 8 records ahead, the record is asked for 16 people
                // early and its texts 8 people early, when the record itself should have arrived.
                const GrampsPerson* ahead = people[i + 2 * recordsAhead];
                prefetchRecord(ahead, &ahead->surname, &ahead->birthDate, &ahead->birthPlace, &ahead->deathDate,
                               &ahead->deathPlace);
            }
            if (i + recordsAhead < end) {
                const GrampsPerson* ahead = people[i + recordsAhead];
                prefetchRecord(ahead->handle.data(), ahead->surname.data());
                if (ahead->birthPlace)
                    prefetchRecord(ahead->birthPlace->data());
                if (ahead->deathPlace)
                    prefetchRecord(ahead->deathPlace->data());
            }
            const GrampsPerson& person = *people[i];
            hashes.push_back(withParents.hashFor(person.handle));
            if (mayLive(person))
                estimateHashes.push_back(hashes.back());
        }
        HandleTableLookAhead parentsAhead(withParents, hashes);
        HandleTableLookAhead estimatesAhead(database.estimatedBirthYearByHandle, estimateHashes);
        hasParents.clear();
        for (std::size_t i = first; i < last; ++i) {
            // Called only for the memory it asks for; the value is not used. It must advance once
            // for each hash in `estimateHashes`, hence the same test as above.
            if (mayLive(*people[i]))
                estimatesAhead.next();
            hasParents.push_back(withParents.findHashed(parentsAhead.next(), people[i]->handle) != withParents.end());
        }
        // Runs over the block in the order of allPeople, which keeps "first" and "oldest" right.
        // `hasParents` starts at 0 for each block, hence `i - first`.
        for (std::size_t i = first; i < last; ++i)
            counts.count(*people[i], hasParents[i - first] != 0, database, currentYear, surnames, places);
    }
    // Done once after the last block; the tallies in `counts` must still be empty at this point.
    surnames.handOver(counts.surnames);
    places.handOver(counts.places);
}

PeopleCounts countPeople(const GrampsDatabase& database, int currentYear, std::size_t parts)
{
    // At least one piece, since the code below divides by `parts` and takes the front of `pieces`.
    parts = std::max<std::size_t>(parts, 1);
    const std::vector<const GrampsPerson*>& people = database.allPeople;
    // Each piece writes to its own element, so the threads share no counters and need no lock.
    std::vector<PeopleCounts> pieces(parts);
    Parallel::forEachIndex(
        parts,
        [&](std::size_t p) {
            // The end of one piece is worked out like the beginning of the next, so nobody is left
            // out or counted twice: 10 people in 3 parts give 0 to 3, 3 to 6 and 6 to 10.
            countRange(database, people.size() * p / parts, people.size() * (p + 1) / parts, currentYear, pieces[p]);
        },
        parts > 1 ? Parallel::threadCount() : 1);
    PeopleCounts all = std::move(pieces.front());
    // Joined by ascending position whatever order the pieces were finished in, as add() requires.
    for (std::size_t p = 1; p < parts; ++p)
        all.add(std::move(pieces[p]));
    return all;
}

// What follows from the people's counts and from the tree's tables: averages, span, top lists,
// centuries and totals. The counters, the birth-year range and the oldest person are in place.
void finish(TreeAnalyticsData& data, const PeopleCounts& all, const GrampsDatabase& database)
{
    // Left untouched when no age counts, so a caller that uses `data` again has to reset it first,
    // as refresh() does. The same goes for the time span below.
    if (all.lifespanCount > 0)
        data.averageLifespan = static_cast<double>(all.lifespanSum) / static_cast<double>(all.lifespanCount);
    if (data.earliestBirthYear && data.latestBirthYear)
        data.timeSpanYears = GrampsDate::yearsBetween(*data.earliestBirthYear, *data.latestBirthYear);
    data.topSurnames = topEntries(all.surnames);
    data.topPlaces = topEntries(all.places);
    // The number of different surnames, not of people who have one.
    data.totalSurnames = static_cast<std::int64_t>(all.surnames.size());
    data.centuryDistribution.clear();
    for (std::size_t i = 0; i < kCenturyLabels.size(); ++i) {
        // Centuries without births are left out, so the position in the list is not the bucket
        // number.
        if (all.centuries[i] > 0)
            data.centuryDistribution.push_back({std::string(kCenturyLabels[i]), all.centuries[i]});
    }
    data.totalPeople = static_cast<std::int64_t>(database.allPeople.size());
    data.totalFamilies = static_cast<std::int64_t>(database.familiesByHandle.size());
    data.totalEvents = static_cast<std::int64_t>(database.eventsByHandle.size());
    data.totalPlaces = static_cast<std::int64_t>(database.placesByHandle.size());
    data.totalNotes = static_cast<std::int64_t>(database.notesByHandle.size());
    // Filled in afterwards by setChildrenPerFamily(), which therefore has to be called after
    // finish().
    data.averageChildrenPerFamily.reset();
}

void setChildrenPerFamily(TreeAnalyticsData& data, std::int64_t childTotal, const GrampsDatabase& database)
{
    // Avoids dividing by zero. Families without children count in the divisor: 0, 2 and 4 children
    // give an average of 2.
    if (!database.familiesByHandle.empty())
        data.averageChildrenPerFamily =
            static_cast<double>(childTotal) / static_cast<double>(database.familiesByHandle.size());
}

}  // namespace

TreeAnalyticsData compute(const GrampsDatabase& database, int currentYear, std::size_t parts)
{
    PeopleCounts all = countPeople(database, currentYear, parts);
    // Takes only the counters away; the tallies, centuries and sums stay in `all` for finish().
    TreeAnalyticsData data = std::move(all.counts);
    if (all.oldest)
        data.oldestPersonName = all.oldest->fullName();
    finish(data, all, database);

    // Among families of equal greatest size the one with the lowest handle is named, so that the
    // label does not depend on the order of the hash table.
    std::int64_t childTotal = 0;
    const GrampsFamily* largest = nullptr;
    std::string largestKey;
    for (const auto& [key, family] : database.familiesByHandle) {
        const auto children = static_cast<std::int64_t>(family.childHandles.size());
        childTotal += children;
        // Families without children are never named, and smaller ones drop out before an order key
        // is made for them.
        if (children == 0 || children < data.largestFamilyCount)
            continue;
        std::string handleKey = AnalysisText::orderKey(family.handle);
        // A larger family always wins. One of equal size gets here too, and then the lower key
        // decides.
        if (children > data.largestFamilyCount || handleKey < largestKey) {
            data.largestFamilyCount = children;
            largest = &family;
            largestKey = std::move(handleKey);
        }
    }
    if (largest)
        data.largestFamilyName = familyLabel(*largest, database, data.largestFamilyCount);
    setChildrenPerFamily(data, childTotal, database);
    return data;
}

}  // namespace TreeAnalytics

// MARK: - Following edits

struct KeptTreeAnalytics::Totals {
    TreeAnalytics::PeopleCounts people;               // counters, tallies, centuries and lifespan sums
    // Kept as numbers per year because a minimum cannot be subtracted from: once the last person
    // born in the earliest year is taken out, the next year moves to the front.
    std::map<std::int64_t, std::int64_t> birthYears;  // year → people born in it
    std::map<std::int64_t, std::int64_t> ages;        // counted age → people who reached it
    std::int64_t childTotal = 0;
    // Families with children: most children first, then by handle order key and table key.
    std::set<std::tuple<std::int64_t, std::string, std::string>> families;

    // `sign` is 1 to put the person in and -1 to take them out. `anomalies` is only ever turned
    // on, so it gathers over several calls, while `age` is overwritten by each.
    void addPerson(const GrampsPerson& person, const GrampsDatabase& database, int currentYear, int sign,
                   bool& anomalies, std::optional<std::int64_t>& age);
    // `key` is the key in familiesByHandle, by which refresh() finds the record again.
    void addFamily(const std::string& key, const GrampsFamily& family, int sign);
};

namespace {

template <class Map>
void adjust(Map& map, const typename Map::key_type& key, std::int64_t by)
{
    const auto [entry, inserted] = map.try_emplace(key, 0);
    entry->second += by;
    // A number back at 0 is removed, so the first and last keys of the map are always years or
    // ages that somebody has.
    if (entry->second == 0)
        map.erase(entry);
}

void subtractTally(TreeAnalytics::Tally& from, const TreeAnalytics::Tally& one)
{
    for (const auto& [name, n] : one) {
        const auto found = from.find(name);
        if (found == from.end())
            continue;
        found->second -= n;
        // The entry has to go, since the size of the tally is shown as the number of surnames and
        // a name with 0 could still reach a top list.
        if (found->second <= 0)
            from.erase(found);
    }
}

}  // namespace

void KeptTreeAnalytics::Totals::addPerson(const GrampsPerson& person, const GrampsDatabase& database, int currentYear,
                                          int sign, bool& anomalies, std::optional<std::int64_t>& age)
{
    // The person is counted alone, by the same code as in a full count. Taking them out thus
    // removes exactly what was put in, provided that `database` is the one they were counted with.
    TreeAnalytics::PeopleCounts one;
    one.count(person, database, currentYear);
    anomalies = anomalies || one.counts.potentialAnomaliesCount > 0;
    if (person.birthDate && person.birthDate->year())
        adjust(birthYears, std::int64_t{*person.birthDate->year()}, sign);
    age = TreeAnalytics::countedAge(person);
    if (age)
        adjust(ages, *age, sign);
    if (sign > 0) {
        people.add(std::move(one));
        return;
    }
    // Only what adds up is taken back. The birth-year range, oldest person and samples in `people`
    // stay as they were, which is why follow() and refresh() get them elsewhere.
    TreeAnalyticsData& c = people.counts;
    const TreeAnalyticsData& l = one.counts;
    for (auto field : TreeAnalytics::counterFields)
        c.*field -= l.*field;
    subtractTally(people.surnames, one.surnames);
    subtractTally(people.places, one.places);
    for (std::size_t i = 0; i < people.centuries.size(); ++i)
        people.centuries[i] -= one.centuries[i];
    people.lifespanSum -= one.lifespanSum;
    people.lifespanCount -= one.lifespanCount;
}

void KeptTreeAnalytics::Totals::addFamily(const std::string& key, const GrampsFamily& family, int sign)
{
    const auto children = static_cast<std::int64_t>(family.childHandles.size());
    childTotal += sign * children;
    if (children == 0)
        return;
    // The number of children is negated so that the largest family comes first in the ascending
    // set. Erasing needs an equal entry, so a family must be taken out with its record from before
    // the edit.
    std::tuple<std::int64_t, std::string, std::string> entry{-children, AnalysisText::orderKey(family.handle), key};
    if (sign > 0)
        families.insert(std::move(entry));
    else
        families.erase(entry);
}

KeptTreeAnalytics::KeptTreeAnalytics(const GrampsDatabase& database, int currentYear)
    : totals_(std::make_shared<Totals>()), currentYear_(currentYear)
{
    Totals& t = *totals_;
    t.people = TreeAnalytics::countPeople(database, currentYear, Parallel::partsFor(database.allPeople.size()));
    data_ = t.people.counts;
    if (t.people.oldest)
        data_.oldestPersonName = t.people.oldest->fullName();
    for (const GrampsPerson* person : database.allPeople) {
        if (person->birthDate && person->birthDate->year())
            ++t.birthYears[*person->birthDate->year()];
        if (const std::optional<std::int64_t> age = TreeAnalytics::countedAge(*person))
            ++t.ages[*age];
    }
    for (const auto& [key, family] : database.familiesByHandle)
        t.addFamily(key, family, 1);
    // The samples are already counted, but this walk also notes whose they are and where those
    // people stand, which watchedMoved() needs later.
    findSamples(database);
    // The last key of the ordered map is the greatest counted age.
    findOldest(database, t.ages.empty() ? std::nullopt : std::optional<std::int64_t>(t.ages.rbegin()->first));
    refresh(database);
}

void KeptTreeAnalytics::follow(const GrampsDatabase& before, const GrampsDatabase& after, const TreeChange& change)
{
    // A set, because a handle may be in more than one of the lists and must be taken out and put
    // in just once.
    std::unordered_set<std::string, Text::Hash, Text::Equal> people;
    // People with a changed estimate or changed parents are counted anew even if their own record
    // is the same, as both affect the counters.
    for (const auto* list : {&change.people, &change.estimates, &change.parentage})
        for (const std::string& handle : *list)
            people.insert(handle);
    // Beyond 64 people and families, or a twentieth of the people if that is more, everything is
    // counted again. In a tree of 10,000 people, 500 changes are followed and 501 lead to a new
    // count.
    if (people.size() + change.families.size() > std::max<std::size_t>(64, after.allPeople.size() / 20)) {
        *this = KeptTreeAnalytics(after, currentYear_);
        return;
    }
    Totals& t = *totals_;
    // The greatest counted age before the edit; no age is negative.
    const std::int64_t oldMaximum = t.ages.empty() ? -1 : t.ages.rbegin()->first;
    bool anomalies = false;
    std::vector<std::int64_t> touchedAges;
    for (const std::string& handle : people) {
        std::optional<std::int64_t> age;
        // Each side is counted against its own database. Someone added by the edit has only the
        // second half, someone removed only the first.
        if (const GrampsPerson* old = before.person(handle)) {
            t.addPerson(*old, before, currentYear_, -1, anomalies, age);
            if (age)
                touchedAges.push_back(*age);
        }
        if (const GrampsPerson* now = after.person(handle)) {
            t.addPerson(*now, after, currentYear_, 1, anomalies, age);
            if (age)
                touchedAges.push_back(*age);
        }
    }
    for (const std::string& handle : change.families) {
        if (const auto old = before.familiesByHandle.find(handle); old != before.familiesByHandle.end())
            t.addFamily(old->first, old->second, -1);
        if (const auto now = after.familiesByHandle.find(handle); now != after.familiesByHandle.end())
            t.addFamily(now->first, now->second, 1);
    }

    // The anomaly samples and the oldest person are the first in name order; they are looked
    // for again only when the edit may have changed them, or moved the people they name.
    std::vector<std::string> samples = std::move(data_.anomalySamples);
    std::optional<std::string> oldestName = std::move(data_.oldestPersonName);
    // The assignment would overwrite the samples and the oldest name with those in `people`, which
    // do not follow removals, so the two are carried round it.
    data_ = t.people.counts;
    data_.anomalySamples = std::move(samples);
    data_.oldestPersonName = std::move(oldestName);
    // Called before the tests and whatever `anomalies` says, because it also moves the remembered
    // positions on to the new tree.
    const bool moved = watchedMoved(before, after, change);
    if (anomalies || moved)
        findSamples(after);
    const std::optional<std::int64_t> maximum =
        t.ages.empty() ? std::nullopt : std::optional<std::int64_t>(t.ages.rbegin()->first);
    // An unchanged maximum is not enough: if the greatest age is 98 and an edited person is or was
    // 98, another person may now be the first of that age.
    const bool oldestTouched =
        maximum && (*maximum != oldMaximum || moved ||
                    std::find(touchedAges.begin(), touchedAges.end(), *maximum) != touchedAges.end());
    if (oldestTouched || !maximum)
        findOldest(after, maximum);
    // Comes last, as it reads the finished totals and fills the fields that the assignment above
    // left out of date.
    refresh(after);
}

void KeptTreeAnalytics::findSamples(const GrampsDatabase& database)
{
    data_.anomalySamples.clear();
    watchedSamples_.clear();
    for (std::size_t i = 0; i < database.allPeople.size(); ++i) {
        const GrampsPerson& person = *database.allPeople[i];
        bool found = false;
        TreeAnalytics::forEachAnomaly(person, currentYear_, [&](auto makeText) {
            // Tested for every anomaly, since one person may have several and the limit can be
            // reached among them.
            if (data_.anomalySamples.size() < TreeAnalytics::anomalySampleLimit) {
                data_.anomalySamples.push_back(makeText());
                found = true;
            }
        });
        // One entry per person however many samples they gave, with the position in allPeople to
        // follow through later edits.
        if (found)
            watchedSamples_.emplace_back(person.handle, i);
        if (data_.anomalySamples.size() >= TreeAnalytics::anomalySampleLimit)
            break;
    }
}

void KeptTreeAnalytics::findOldest(const GrampsDatabase& database, std::optional<std::int64_t> maximum)
{
    data_.oldestPersonName.reset();
    watchedOldest_.reset();
    if (!maximum)
        return;
    for (std::size_t i = 0; i < database.allPeople.size(); ++i) {
        const GrampsPerson& person = *database.allPeople[i];
        // Someone without a counted age never matches, because `maximum` holds a value here. The
        // first match is the one a full count would name.
        if (TreeAnalytics::countedAge(person) == maximum) {
            data_.oldestPersonName = person.fullName();
            watchedOldest_.emplace(person.handle, i);
            return;
        }
    }
}

// Whether the people the samples and the oldest person name were changed, or are not where the
// edit moves them (a tree made anew may list people of equal names in another order); their
// places are moved on otherwise.
bool KeptTreeAnalytics::watchedMoved(const GrampsDatabase& before, const GrampsDatabase& after,
                                     const TreeChange& change)
{
    if (watchedSamples_.empty() && !watchedOldest_)
        return false;
    // A person edited themselves may have another name or date, so their text is out of date
    // wherever they now stand.
    const std::unordered_set<std::string, Text::Hash, Text::Equal> changed(change.people.begin(), change.people.end());
    const auto [gone, come] = NameOrder::movesOf(before, after, change.people);
    const auto follows = [&](std::pair<std::string, std::size_t>& watched) {
        if (changed.contains(watched.first))
            return false;
        // First the rows removed before the person are taken off; the binary search needs `gone`
        // in ascending order. Watched at 10 with 2 and 5 gone gives 8.
        std::size_t row =
            watched.second -
            static_cast<std::size_t>(std::lower_bound(gone.begin(), gone.end(), watched.second) - gone.begin());
        // Then each row added at or before the person pushes them down by one: from 8, rows 0 and
        // 9 added give 9 and then 10. Stopping at the first greater row needs `come` in ascending
        // order too.
        for (const std::size_t added : come) {
            if (added > row)
                break;
            ++row;
        }
        // The worked-out row is trusted only if the same handle is found there; otherwise the
        // caller searches again.
        if (row >= after.allPeople.size() || !Text::equal(after.allPeople[row]->handle, watched.first))
            return false;
        watched.second = row;
        return true;
    };
    bool moved = false;
    // follows() stands first so that it runs for every watched person even after one has failed;
    // the other way round, the remaining positions would not be moved on.
    for (auto& watched : watchedSamples_)
        moved = !follows(watched) || moved;
    if (watchedOldest_)
        moved = !follows(*watchedOldest_) || moved;
    return moved;
}

void KeptTreeAnalytics::refresh(const GrampsDatabase& database)
{
    Totals& t = *totals_;
    // The range left in the counters may still contain years of people taken out, so it is set
    // anew from the maps. This has to happen before finish(), which works out the time span from
    // it.
    data_.earliestBirthYear.reset();
    data_.latestBirthYear.reset();
    data_.oldestPersonAge.reset();
    if (!t.birthYears.empty()) {
        data_.earliestBirthYear = t.birthYears.begin()->first;
        data_.latestBirthYear = t.birthYears.rbegin()->first;
    }
    if (!t.ages.empty())
        data_.oldestPersonAge = t.ages.rbegin()->first;
    data_.timeSpanYears.reset();
    data_.averageLifespan.reset();
    TreeAnalytics::finish(data_, t.people, database);
    data_.largestFamilyCount = 0;
    data_.largestFamilyName.reset();
    if (!t.families.empty()) {
        // The first entry has the most children and, among equals, the lowest order key, the same
        // choice that compute() makes.
        const auto& [negated, orderKey, key] = *t.families.begin();
        const auto found = database.familiesByHandle.find(key);
        if (found != database.familiesByHandle.end()) {
            data_.largestFamilyCount = -negated;
            data_.largestFamilyName = TreeAnalytics::familyLabel(found->second, database, -negated);
        }
    }
    // Has to follow finish(), which clears this average.
    TreeAnalytics::setChildrenPerFamily(data_, t.childTotal, database);
}
