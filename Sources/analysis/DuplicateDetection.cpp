#include "analysis/DuplicateDetection.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <numeric>
#include <string_view>
#include <utility>

#include "analysis/AnalysisText.hpp"
#include "analysis/DuplicateGrouping.hpp"
#include "analysis/PlausibilityFindingWriter.hpp"
#include "analysis/RecordBatch.hpp"
#include "model/shared/Parallel.hpp"
#include "model/shared/Text.hpp"

namespace DuplicateDetection {
namespace {

constexpr std::uint32_t kNone = PlausibilityIssue::none;

// The first eight bytes of a text, big-endian: comparing these orders texts as their bytes do,
// up to a tie.
std::uint64_t prefixOf(std::string_view text)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 8; ++i)
        value = (value << 8) | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0u);
    return value;
}

bool plainAscii(std::string_view text)
{
    std::uint64_t seen = 0;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        seen |= word;
    }
    for (; i < text.size(); ++i)
        seen |= static_cast<unsigned char>(text[i]);
    return (seen & 0x8080808080808080ULL) == 0;
}

// What the pair tests need of one member of a name group. A large tree has name groups of
// hundreds, so the pair loop must not reach into the records' scattered texts and tables more
// than needed: the handle order, the birth year or place and the family a member is a child of
// are worked out once per member, and the table look-ups only for members a pair gets that far
// with, many at once.
struct Member {
    const GrampsPerson* person = nullptr;
    std::string_view handleKey;  // the handle in NFC: the record's own text when that is plain ASCII
    std::uint64_t handlePrefix = 0;
    std::size_t handleHash = 0;
    std::uint32_t given = 0;          // the position in the group as given: members of one handle keep it
    std::uint32_t placeText = kNone;  // the place in the writer's texts, once written
    std::int64_t birthYear = 0;
    std::string_view trimmedPlace;        // undated members only
    std::size_t onlyChildFamilyHash = 0;  // when the person is listed as the child of one family
    std::size_t familyCount = 0;          // of which the person is listed as a child
    bool dated = false;
    bool kinKnown = false;  // the fields below
    bool kinAsked = false;
    // A child of one family: that family, and the hashes of the handles it names as parents.
    const GrampsFamily* onlyFamily = nullptr;
    bool father = false;
    bool mother = false;
    std::size_t fatherHash = 0;
    std::size_t motherHash = 0;
    // A child of several families: the parents GrampsDatabase::parents gives.
    GrampsDatabase::Parents parents;

    std::size_t families() const { return familyCount; }
};

bool sameHandle(const GrampsPerson* a, const GrampsPerson& b)
{
    return a != nullptr && Text::equal(a->handle, b.handle);
}

// Whether `parent` is the father or the mother of `child` as GrampsDatabase::parents gives
// them; the child's kin is known.
bool isParentOf(const Member& parent, const Member& child, const GrampsDatabase& database)
{
    if (child.families() == 0)
        return false;
    if (child.families() > 1)
        return sameHandle(child.parents.father, *parent.person) || sameHandle(child.parents.mother, *parent.person);
    // Whatever parents the only family gives, they are the people its two handles name; a
    // person those handles do not name is neither of them. The hashes agree with canonical
    // equivalence.
    const GrampsFamily* family = child.onlyFamily;
    if (!family)
        return false;
    const RecordText& handle = parent.person->handle;
    const bool named =
        (child.father && child.fatherHash == parent.handleHash && Text::equal(*family->fatherHandle, handle)) ||
        (child.mother && child.motherHash == parent.handleHash && Text::equal(*family->motherHandle, handle));
    if (!named)
        return false;
    const GrampsDatabase::Parents parents = database.parents(*child.person);
    return sameHandle(parents.father, *parent.person) || sameHandle(parents.mother, *parent.person);
}

bool parentAndChild(const Member& a, const Member& b, const GrampsDatabase& database)
{
    return isParentOf(b, a, database) || isParentOf(a, b, database);
}

bool shareChildFamily(const Member& a, const Member& b)
{
    if (a.familyCount == 0 || b.familyCount == 0)
        return false;
    if (a.familyCount == 1 && b.familyCount == 1 && a.onlyChildFamilyHash != b.onlyChildFamilyHash)
        return false;  // the hash agrees with canonical equivalence
    const CompactList<RecordText>& x = a.person->childOfFamilyHandles;
    const CompactList<RecordText>& y = b.person->childOfFamilyHandles;
    for (const RecordText& p : x) {
        for (const RecordText& q : y) {
            if (Text::equal(p, q))
                return true;
        }
    }
    return false;
}

// How many people ahead the walks over many people ask for the records they will read, for
// the texts the records point to, and for the texts those point to.
constexpr std::size_t kRecordsAhead = 16;
constexpr std::size_t kTextsAhead = 8;
constexpr std::size_t kInnerTextsAhead = 4;

// Works out the kin of the members at `which`: the family of each child of one family, looked
// up together, and the hashes of the parents it names; the parents of each child of several.
void resolveKin(std::vector<Member>& members, const std::vector<std::uint32_t>& which, const GrampsDatabase& database)
{
    RecordBatch<HandleMap<GrampsFamily>> batch(database.familiesByHandle);
    std::vector<std::uint32_t> single;
    for (const std::uint32_t i : which) {
        Member& m = members[i];
        if (m.families() == 1) {
            single.push_back(i);
            batch.add(m.person->childOfFamilyHandles.front());
        } else if (m.families() > 1) {
            m.parents = database.parents(*m.person);
        }
        m.kinKnown = true;
    }
    std::vector<const GrampsFamily*> found;
    batch.resolve(found);
    for (std::size_t t = 0; t < single.size(); ++t) {
        if (t + kTextsAhead < single.size() && found[t + kTextsAhead]) {
            const GrampsFamily* ahead = found[t + kTextsAhead];
            prefetchRecord(ahead->fatherHandle ? ahead->fatherHandle->data() : nullptr,
                           ahead->motherHandle ? ahead->motherHandle->data() : nullptr);
        }
        Member& m = members[single[t]];
        m.onlyFamily = found[t];
        if (!m.onlyFamily)
            continue;
        if (m.onlyFamily->fatherHandle) {
            m.father = true;
            m.fatherHash = Text::hash(*m.onlyFamily->fatherHandle);
        }
        if (m.onlyFamily->motherHandle) {
            m.mother = true;
            m.motherHash = Text::hash(*m.onlyFamily->motherHandle);
        }
    }
}

// The members of a run of name groups, each group's in ascending handle order, with what the
// pair tests need of the records.
struct Members {
    std::vector<Member> list;
    std::vector<std::uint32_t> ends;   // where each group's members end in `list`
    std::deque<std::string> composed;  // the NFC forms of handles that are not plain ASCII

    // `people` the people of the groups, group after group, the groups ending at `groupEnds`.
    void prepare(const std::vector<const GrampsPerson*>& people, const std::vector<std::uint32_t>& groupEnds)
    {
        const std::size_t count = people.size();
        list.clear();
        composed.clear();
        list.reserve(count);
        ends = groupEnds;
        for (std::size_t k = 0; k < count; ++k) {
            if (k + kRecordsAhead < count) {
                const GrampsPerson* ahead = people[k + kRecordsAhead];
                prefetchRecord(ahead, &ahead->handle, &ahead->childOfFamilyHandles, &ahead->birthDate,
                               &ahead->birthPlace);
            }
            if (k + kTextsAhead < count) {
                const GrampsPerson* ahead = people[k + kTextsAhead];
                prefetchRecord(ahead->handle.data(), ahead->childOfFamilyHandles.data());
            }
            if (k + kInnerTextsAhead < count) {
                const GrampsPerson* ahead = people[k + kInnerTextsAhead];
                if (ahead->childOfFamilyHandles.size() == 1)
                    prefetchRecord(ahead->childOfFamilyHandles.front().data());
            }
            const GrampsPerson* person = people[k];
            Member& m = list.emplace_back();
            m.person = person;
            m.given = static_cast<std::uint32_t>(k);
            if (plainAscii(person->handle)) {
                m.handleKey = person->handle;
            } else {
                composed.push_back(Text::nfc(person->handle));
                m.handleKey = composed.back();
            }
            m.handlePrefix = prefixOf(m.handleKey);
            m.handleHash = Text::hash(person->handle);
            m.familyCount = person->childOfFamilyHandles.size();
            if (m.familyCount == 1)
                m.onlyChildFamilyHash = Text::hash(person->childOfFamilyHandles.front());
            if (person->birthDate && person->birthDate->year()) {
                m.dated = true;
                m.birthYear = *person->birthDate->year();
            } else if (person->birthPlace) {
                m.trimmedPlace = Text::trimView(*person->birthPlace);
            }
        }
        std::uint32_t begin = 0;
        for (const std::uint32_t end : ends) {
            std::sort(list.begin() + begin, list.begin() + end, [](const Member& a, const Member& b) {
                if (a.handlePrefix != b.handlePrefix)
                    return a.handlePrefix < b.handlePrefix;
                if (a.handleKey != b.handleKey)
                    return a.handleKey < b.handleKey;
                return a.given < b.given;
            });
            begin = end;
        }
    }

    // Works out every member's kin up front, which the pair tests otherwise work out for the
    // members they meet, so that slices checked at once only read the members they do not own.
    void prepareKin(const GrampsDatabase& database)
    {
        std::vector<std::uint32_t> all(list.size());
        std::iota(all.begin(), all.end(), 0u);
        resolveKin(list, all, database);
    }
};

// What the pair loop of one name group looks candidates up in: dated members by birth year,
// undated ones by folded place. Built once per group, then only read, so that the members of a
// large group can be checked in slices on several threads.
struct GroupIndex {
    using Position = std::uint32_t;
    // (birth year, position), ascending: the members born in a window of years, in position
    // order within each year.
    std::vector<std::pair<std::int64_t, Position>> byYear;
    // Undated members with a place, by the place with letter case folded away, then position;
    // for each such member its entry and the end of the entries of its place.
    std::vector<std::pair<std::string, Position>> byPlace;
    std::vector<std::uint32_t> placeEntry;   // by position; kNone without one
    std::vector<std::uint32_t> placeRunEnd;  // by entry
    std::int64_t window = 0;

    // The index of the group of `count` members at `members`.
    void build(const Member* members, std::size_t count, std::int64_t tolerance)
    {
        byYear.clear();
        byPlace.clear();
        placeEntry.assign(count, kNone);
        for (Position i = 0; i < count; ++i) {
            const Member& m = members[i];
            if (m.dated)
                byYear.emplace_back(m.birthYear, i);
            else if (!m.trimmedPlace.empty())
                byPlace.emplace_back(Text::foldForSearch(m.trimmedPlace), i);
        }
        std::sort(byYear.begin(), byYear.end());
        std::sort(byPlace.begin(), byPlace.end());
        placeRunEnd.resize(byPlace.size());
        for (std::size_t e = byPlace.size(); e-- > 0;) {
            const bool last = e + 1 == byPlace.size() || byPlace[e + 1].first != byPlace[e].first;
            placeRunEnd[e] = last ? static_cast<std::uint32_t>(e + 1) : placeRunEnd[e + 1];
            placeEntry[byPlace[e].second] = static_cast<std::uint32_t>(e);
        }
        // Years come from int, so no two differ by more than 2^32; a larger tolerance is the
        // same as 2^33 and keeps the window arithmetic inside 64 bits.
        window = std::min<std::int64_t>(tolerance, std::int64_t{1} << 33);
    }
};

// Writes the findings of one piece of work: the writer's number of each member it named, by
// position in the group, so that each is looked up once.
struct GroupWriter {
    PlausibilityFindingWriter& out;
    std::vector<std::uint32_t> written;

    void start(std::size_t members) { written.assign(members, kNone); }

    std::uint32_t person(const Member& m, std::uint32_t position)
    {
        std::uint32_t& number = written[position];
        if (number == kNone)
            number = out.person(*m.person);
        return number;
    }

    void add(Member& a, std::uint32_t i, const Member& b, std::uint32_t j)
    {
        PlausibilityIssue::Facts facts;
        facts.person = person(a, i);
        facts.otherPerson = person(b, j);
        if (!a.dated) {
            if (a.placeText == kNone)
                a.placeText = out.text(std::string(a.trimmedPlace));
            facts.text = a.placeText;
            facts.variant = true;
        }
        out.add(PlausibilityRule::possibleDuplicate, facts);
    }
};

// The pairs of a run of groups that the findings are decided on, in the order of a whole
// run: within each group, every pair (i < j) of positions (members in ascending handle order)
// in order, but only pairs of the same years or place that are not children of one family.
struct Pairs {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> list;  // into the run's members
    std::vector<std::uint32_t> groupEnds;                       // where each group's pairs end
    std::vector<std::uint32_t> unknownKin;                      // members whose kin the pairs need
    std::vector<GroupIndex::Position> candidates;

    void clear()
    {
        list.clear();
        groupEnds.clear();
        unknownKin.clear();
    }

    // The pairs of the members at positions [begin, end) of the group whose members start at
    // `base` of `members`, with the members after them. With `askKin`, notes the members whose
    // kin is not yet known; without, writes nothing, so that slices of one group can be listed
    // at once once prepareKin has worked out every member's kin.
    void add(std::vector<Member>& members, std::uint32_t base, const GroupIndex& index, std::uint32_t begin,
             std::uint32_t end, bool askKin)
    {
        using Position = GroupIndex::Position;
        const auto ask = [&](std::uint32_t p) {
            Member& m = members[p];
            if (!m.kinKnown && !m.kinAsked && m.families() > 0) {
                m.kinAsked = true;
                unknownKin.push_back(p);
            }
        };
        for (Position i = begin; i < end; ++i) {
            const Member& a = members[base + i];
            candidates.clear();
            if (a.dated) {
                if (index.window < 0)
                    continue;
                const std::int64_t low = a.birthYear - index.window;
                const std::int64_t high = a.birthYear + index.window;
                auto it = std::lower_bound(index.byYear.begin(), index.byYear.end(), std::make_pair(low, Position{0}));
                for (; it != index.byYear.end() && it->first <= high; ++it) {
                    if (it->second > i)
                        candidates.push_back(it->second);
                }
                std::sort(candidates.begin(), candidates.end());
            } else {
                const std::uint32_t entry = index.placeEntry[i];
                if (entry == kNone)
                    continue;
                for (std::uint32_t e = entry + 1; e < index.placeRunEnd[entry]; ++e)
                    candidates.push_back(index.byPlace[e].second);
            }
            for (const Position j : candidates) {
                if (shareChildFamily(a, members[base + j]))
                    continue;
                list.emplace_back(base + i, base + j);
                if (askKin) {
                    ask(base + i);
                    ask(base + j);
                }
            }
        }
    }
};

// The findings of pairs [begin, end) of `pairs`, whose members' kin is known.
void decide(std::vector<Member>& members, const Pairs& pairs, std::size_t begin, std::size_t end,
            const GrampsDatabase& database, GroupWriter& out)
{
    for (std::size_t p = begin; p < end; ++p) {
        const auto [i, j] = pairs.list[p];
        if (!parentAndChild(members[i], members[j], database))
            out.add(members[i], i, members[j], j);
    }
}

// The people of each group that can be in a pair at all: dated ones with another born within
// the tolerance, undated ones with another of the same birth place. Only these are read further
// (handle, families, kin): the others cannot change a finding or its order.
class Partnered {
public:
    // Of `people` (group after group, the groups ending at `ends`), those that can be in a pair,
    // into `kept` and `keptEnds` in the same order.
    void select(const std::vector<const GrampsPerson*>& people, const std::vector<std::uint32_t>& ends,
                std::int64_t tolerance, std::vector<const GrampsPerson*>& kept, std::vector<std::uint32_t>& keptEnds)
    {
        const std::int64_t window = std::min<std::int64_t>(tolerance, std::int64_t{1} << 33);
        kept.clear();
        keptEnds.clear();
        marked_.assign(people.size(), false);
        std::uint32_t begin = 0;
        for (const std::uint32_t end : ends) {
            years_.clear();
            places_.clear();
            for (std::uint32_t k = begin; k < end; ++k) {
                if (k + kRecordsAhead < people.size()) {
                    const GrampsPerson* ahead = people[k + kRecordsAhead];
                    prefetchRecord(&ahead->birthDate, &ahead->birthPlace);
                }
                const GrampsPerson* person = people[k];
                if (person->birthDate && person->birthDate->year()) {
                    years_.emplace_back(*person->birthDate->year(), k);
                } else if (person->birthPlace) {
                    const std::string_view place = Text::trimView(*person->birthPlace);
                    if (!place.empty())
                        places_.emplace_back(Text::foldForSearch(place), k);
                }
            }
            if (window >= 0 && years_.size() > 1) {
                std::sort(years_.begin(), years_.end());
                for (std::size_t t = 0; t + 1 < years_.size(); ++t) {
                    if (years_[t + 1].first - years_[t].first <= window)
                        marked_[years_[t].second] = marked_[years_[t + 1].second] = true;
                }
            }
            if (places_.size() > 1) {
                std::sort(places_.begin(), places_.end());
                for (std::size_t t = 0; t + 1 < places_.size(); ++t) {
                    if (places_[t + 1].first == places_[t].first)
                        marked_[places_[t].second] = marked_[places_[t + 1].second] = true;
                }
            }
            for (std::uint32_t k = begin; k < end; ++k) {
                if (marked_[k])
                    kept.push_back(people[k]);
            }
            keptEnds.push_back(static_cast<std::uint32_t>(kept.size()));
            begin = end;
        }
    }

private:
    std::vector<bool> marked_;
    std::vector<std::pair<std::int64_t, std::uint32_t>> years_;
    std::vector<std::pair<std::string, std::uint32_t>> places_;
};

// The scratch of one thread's runs of whole groups, kept from run to run.
struct RunScratch {
    std::vector<const GrampsPerson*> people;
    std::vector<std::uint32_t> ends;
    Partnered partnered;
    std::vector<const GrampsPerson*> kept;
    std::vector<std::uint32_t> keptEnds;
    Members members;
    GroupIndex index;
    Pairs pairs;

    // The members of the groups in `people` and `ends` that can be in a pair, prepared.
    void prepare(std::int64_t tolerance, Members& into)
    {
        partnered.select(people, ends, tolerance, kept, keptEnds);
        into.prepare(kept, keptEnds);
    }

    // Checks the groups whose people were put into `people` and `ends`; calls found(g, count)
    // after the findings of the g-th of them, `count` of them.
    template <class Found>
    void check(const GrampsDatabase& database, GroupWriter& out, const Found& found)
    {
        prepare(out.out.thresholds().duplicateBirthYearTolerance, members);
        pairs.clear();
        std::uint32_t begin = 0;
        for (const std::uint32_t end : members.ends) {
            index.build(members.list.data() + begin, end - begin, out.out.thresholds().duplicateBirthYearTolerance);
            pairs.add(members.list, begin, index, 0, end - begin, true);
            pairs.groupEnds.push_back(static_cast<std::uint32_t>(pairs.list.size()));
            begin = end;
        }
        resolveKin(members.list, pairs.unknownKin, database);
        out.start(members.list.size());
        std::size_t from = 0;
        for (std::size_t g = 0; g < pairs.groupEnds.size(); ++g) {
            const std::size_t before = out.out.size();
            decide(members.list, pairs, from, pairs.groupEnds[g], database, out);
            found(g, out.out.size() - before);
            from = pairs.groupEnds[g];
        }
    }
};

// A name group large enough to be checked in slices on several threads, with what its slices
// share.
struct LargeGroup {
    std::size_t group = 0;
    Members members;
    GroupIndex index;
};

// From this many members on, a group's pairs are checked in slices when there are several
// threads: one group of thousands would otherwise keep one thread busy long after the others.
constexpr std::size_t kSliceFrom = 1024;
constexpr std::size_t kSliceMembers = 256;
constexpr std::size_t kBatchMembers = 512;

// About how long a group takes, in members' worth: each member is read once, and the pairs a
// member is compared with grow with the group.
double workOf(std::size_t members)
{
    const double n = static_cast<double>(members);
    return n + n * n / 256;
}

// The order to take pieces of work in: the largest first, so that no thread is left alone with
// a large one at the end.
std::vector<std::size_t> largestFirst(const std::vector<double>& work)
{
    std::vector<std::size_t> order(work.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return work[a] > work[b]; });
    return order;
}

}  // namespace

std::optional<std::string> duplicateKey(const GrampsPerson& person)
{
    const std::string_view first = Text::trimView(person.firstName);
    const std::string_view last = Text::trimView(person.surname);
    if (first.empty() || last.empty())
        return std::nullopt;
    if (isPlaceholder(first) || isPlaceholder(last))
        return std::nullopt;
    std::string joined;
    joined.reserve(first.size() + 1 + last.size());
    joined.append(first).append(" ").append(last);
    return AnalysisText::foldCaseAndMarks(joined);
}

NameGroupNumbers nameGroupNumbers(const GrampsDatabase& database)
{
    const NameGrouping grouping = groupByName(database, Parallel::partsFor(database.allPeople.size()), true);
    NameGroupNumbers numbers;
    numbers.groupOf.assign(database.allPeople.size(), NameGroupNumbers::noGroup);
    numbers.keys.reserve(grouping.groups.size());
    for (std::uint32_t g = 0; g < grouping.groups.size(); ++g) {
        const NameGrouping::Group& group = grouping.groups[g];
        for (std::uint32_t k = group.begin; k < group.end; ++k)
            numbers.groupOf[grouping.members[k]] = g;
        numbers.keys.push_back(*group.key);
    }
    return numbers;
}

std::vector<std::vector<PlausibilityIssue>> findDuplicates(
    const GrampsDatabase& database, const PlausibilityThresholds& thresholds, std::size_t parts,
    std::vector<std::vector<std::pair<std::string, std::size_t>>>* groupsFound)
{
    parts = std::max<std::size_t>(parts, 1);
    const std::size_t threads = parts > 1 ? Parallel::threadCount() : 1;
    const NameGrouping grouping = groupByName(database, parts, false);
    const std::vector<NameGrouping::Group>& groups = grouping.groups;
    const auto sizeOf = [&](std::size_t g) { return static_cast<std::size_t>(groups[g].end - groups[g].begin); };

    // The work in units, in key order: runs of groups of about equal work, and slices of the
    // members of each large group, cut so that each slice has about as many pairs to look at.
    struct Unit {
        std::size_t first;  // groups[first, last)
        std::size_t last;
        std::size_t large = 0;  // with a slice: the group in `large`
        std::uint32_t slice = 0;
        std::uint32_t slices = 0;  // 0 for a run of whole groups
    };
    const bool slicing = parts > 1;
    const auto isLarge = [&](std::size_t g) { return slicing && sizeOf(g) >= kSliceFrom; };
    const std::size_t pieceCount = parts > 1 ? parts * 8 : 1;
    double total = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (!isLarge(g))
            total += workOf(sizeOf(g));
    }
    std::vector<Unit> units;
    std::vector<double> unitWork;
    std::vector<LargeGroup> large;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        if (isLarge(g))
            large.emplace_back().group = g;
    }
    std::size_t open = 0;
    double runWork = 0;
    std::size_t nextLarge = 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
        const std::size_t size = sizeOf(g);
        if (isLarge(g)) {
            if (open < g) {
                units.push_back({open, g});
                unitWork.push_back(runWork);
            }
            const std::size_t slices = std::min(threads, size / kSliceMembers);
            for (std::size_t s = 0; s < slices; ++s) {
                units.push_back(
                    {g, g + 1, nextLarge, static_cast<std::uint32_t>(s), static_cast<std::uint32_t>(slices)});
                unitWork.push_back(workOf(size) / static_cast<double>(slices));
            }
            ++nextLarge;
            open = g + 1;
            runWork = 0;
            continue;
        }
        runWork += workOf(size);
        if (runWork >= total / static_cast<double>(pieceCount)) {
            units.push_back({open, g + 1});
            unitWork.push_back(runWork);
            open = g + 1;
            runWork = 0;
        }
    }
    if (open < groups.size()) {
        units.push_back({open, groups.size()});
        unitWork.push_back(runWork);
    }

    std::vector<std::vector<PlausibilityIssue>> pieces(units.size());
    if (groupsFound)
        groupsFound->assign(pieces.size(), {});
    const auto found = [&](std::size_t u, std::size_t g, std::size_t count) {
        if (groupsFound && count > 0)
            (*groupsFound)[u].emplace_back(*groups[g].key, count);
    };
    // The people of groups [first, last), group after group.
    const auto gather = [&](std::size_t first, std::size_t last, RunScratch& scratch) {
        scratch.people.clear();
        scratch.ends.clear();
        for (std::size_t g = first; g < last; ++g) {
            for (std::uint32_t k = groups[g].begin; k < groups[g].end; ++k)
                scratch.people.push_back(database.allPeople[grouping.members[k]]);
            scratch.ends.push_back(static_cast<std::uint32_t>(scratch.people.size()));
        }
    };
    const auto checkRun = [&](std::size_t u) {
        const Unit& unit = units[u];
        PlausibilityFindingWriter writer(pieces[u], thresholds);
        GroupWriter out{writer, {}};
        RunScratch scratch;
        // A few hundred people at a time: enough for their look-ups to overlap, few enough for
        // their records to stay in the cache until their findings are written.
        for (std::size_t first = unit.first; first < unit.last;) {
            std::size_t last = first;
            std::size_t people = 0;
            while (last < unit.last && (last == first || people + sizeOf(last) <= kBatchMembers))
                people += sizeOf(last++);
            gather(first, last, scratch);
            scratch.check(database, out, [&](std::size_t g, std::size_t count) { found(u, first + g, count); });
            first = last;
        }
    };

    // First the large groups are prepared, alongside the runs of whole groups; then the slices.
    std::vector<std::size_t> runs;
    std::vector<std::size_t> slices;
    for (std::size_t u = 0; u < units.size(); ++u)
        (units[u].slices > 0 ? slices : runs).push_back(u);
    std::vector<double> firstWork;
    for (const LargeGroup& group : large)
        firstWork.push_back(workOf(sizeOf(group.group)));
    for (const std::size_t u : runs)
        firstWork.push_back(unitWork[u]);
    const std::vector<std::size_t> firstOrder = largestFirst(firstWork);
    Parallel::forEachIndex(
        firstOrder.size(),
        [&](std::size_t k) {
            const std::size_t task = firstOrder[k];
            if (task >= large.size()) {
                checkRun(runs[task - large.size()]);
                return;
            }
            LargeGroup& group = large[task];
            RunScratch scratch;
            gather(group.group, group.group + 1, scratch);
            scratch.prepare(thresholds.duplicateBirthYearTolerance, group.members);
            group.index.build(group.members.list.data(), group.members.list.size(),
                              thresholds.duplicateBirthYearTolerance);
            group.members.prepareKin(database);
        },
        threads);

    std::vector<double> sliceWork;
    for (const std::size_t u : slices)
        sliceWork.push_back(unitWork[u]);
    const std::vector<std::size_t> sliceOrder = largestFirst(sliceWork);
    Parallel::forEachIndex(
        sliceOrder.size(),
        [&](std::size_t k) {
            const std::size_t u = slices[sliceOrder[k]];
            const Unit& unit = units[u];
            LargeGroup& group = large[unit.large];
            PlausibilityFindingWriter writer(pieces[u], thresholds);
            GroupWriter out{writer, {}};
            // Member i is compared with those after it: the pairs from slice start b to the end
            // grow as (size - b)^2, so equal shares of pairs start at size * (1 - sqrt(1 - s / slices)).
            const std::size_t size = group.members.list.size();
            const auto cut = [&](std::uint32_t s) {
                if (s == unit.slices)
                    return static_cast<std::uint32_t>(size);
                const double rest = std::sqrt(1.0 - static_cast<double>(s) / static_cast<double>(unit.slices));
                return static_cast<std::uint32_t>(std::lround(static_cast<double>(size) * (1.0 - rest)));
            };
            out.start(size);
            Pairs pairs;
            pairs.add(group.members.list, 0, group.index, cut(unit.slice), cut(unit.slice + 1), false);
            decide(group.members.list, pairs, 0, pairs.list.size(), database, out);
            found(u, group.group, pieces[u].size());
        },
        threads);
    return pieces;
}

void checkNameGroup(const std::vector<const GrampsPerson*>& group, const GrampsDatabase& database,
                    PlausibilityFindingWriter& out)
{
    RunScratch scratch;
    scratch.people = group;
    scratch.ends.push_back(static_cast<std::uint32_t>(group.size()));
    GroupWriter writer{out, {}};
    scratch.check(database, writer, [](std::size_t, std::size_t) {});
}

void checkDuplicates(const GrampsDatabase& database, const PlausibilityThresholds& thresholds,
                     std::vector<PlausibilityIssue>& into)
{
    for (std::vector<PlausibilityIssue>& piece : findDuplicates(database, thresholds, 1)) {
        for (PlausibilityIssue& issue : piece)
            into.push_back(std::move(issue));
    }
}

}  // namespace DuplicateDetection
