#include "analysis/DuplicateDetection.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "analysis/AnalysisText.hpp"
#include "analysis/PlausibilityFindingWriter.hpp"
#include "analysis/RecordBatch.hpp"
#include "model/shared/Parallel.hpp"
#include "model/shared/Text.hpp"

namespace DuplicateDetection {
namespace {

constexpr std::array<std::string_view, 5> kPlaceholders{"n.n.", "nn", "unknown", "unbekannt", "?"};

bool isPlaceholder(std::string_view trimmed)
{
    // No placeholder is longer than 9 bytes, and lowering never shrinks a text below a third.
    if (trimmed.size() > 27)
        return false;
    const std::string lowered = Text::lower(trimmed);
    return std::find(kPlaceholders.begin(), kPlaceholders.end(), lowered) != kPlaceholders.end();
}

// The first eight bytes of a text, big-endian: comparing these orders texts as their bytes do,
// up to a tie.
std::uint64_t prefixOf(std::string_view text)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < 8; ++i)
        value = (value << 8) | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0u);
    return value;
}

// What the pair tests need of one member of a name group. A large tree has name groups of
// hundreds, so the pair loop must not reach into the records' scattered texts and tables more
// than needed: the handle order, the family a member is a child of and the texts of a finding
// are worked out once per member, and the table look-ups only when a pair gets that far; the
// people and places of findings are written once into the finding writer's sources.
struct Member {
    const GrampsPerson* person = nullptr;
    std::string composedHandle;  // the handle in NFC when it is not plain ASCII
    std::uint64_t handlePrefix = 0;
    std::optional<std::int64_t> birthYear;
    std::string trimmedPlace;                           // undated members only
    std::uint32_t placeText = PlausibilityIssue::none;  // the place in the writer's texts, once written
    std::size_t onlyChildFamilyHash = 0;                // when the person is listed as the child of one family

    std::string_view handleKey() const
    {
        return composedHandle.empty() ? std::string_view(person->handle) : composedHandle;
    }

    const GrampsFamily* onlyChildFamily(const GrampsDatabase& database)
    {
        if (!onlyFamilyKnown_) {
            onlyFamily_ = database.family(person->childOfFamilyHandles.front());
            onlyFamilyKnown_ = true;
        }
        return onlyFamily_;
    }

    const GrampsDatabase::Parents& parents(const GrampsDatabase& database)
    {
        if (!parents_)
            parents_ = database.parents(*person);
        return *parents_;
    }

private:
    bool onlyFamilyKnown_ = false;
    const GrampsFamily* onlyFamily_ = nullptr;
    std::optional<GrampsDatabase::Parents> parents_;
};

bool sameHandle(const GrampsPerson* a, const GrampsPerson& b)
{
    return a != nullptr && Text::equal(a->handle, b.handle);
}

bool names(const std::optional<std::string>& handle, const GrampsPerson& person)
{
    return handle && Text::equal(*handle, person.handle);
}

// Whether `parent` is the father or the mother of `child` as GrampsDatabase::parents gives them.
bool isParentOf(const Member& parent, Member& child, const GrampsDatabase& database)
{
    const std::vector<std::string>& families = child.person->childOfFamilyHandles;
    if (families.empty())
        return false;
    if (families.size() == 1) {
        // Whatever parents the only family gives, they are the people its two handles name; a
        // person those handles do not name is neither of them.
        const GrampsFamily* family = child.onlyChildFamily(database);
        if (!family || !(names(family->fatherHandle, *parent.person) || names(family->motherHandle, *parent.person)))
            return false;
    }
    const GrampsDatabase::Parents& parents = child.parents(database);
    return sameHandle(parents.father, *parent.person) || sameHandle(parents.mother, *parent.person);
}

bool parentAndChild(Member& a, Member& b, const GrampsDatabase& database)
{
    return isParentOf(b, a, database) || isParentOf(a, b, database);
}

bool shareChildFamily(const Member& a, const Member& b)
{
    const std::vector<std::string>& x = a.person->childOfFamilyHandles;
    const std::vector<std::string>& y = b.person->childOfFamilyHandles;
    if (x.empty() || y.empty())
        return false;
    if (x.size() == 1 && y.size() == 1 && a.onlyChildFamilyHash != b.onlyChildFamilyHash)
        return false;  // the hash agrees with canonical equivalence
    for (const std::string& p : x) {
        for (const std::string& q : y) {
            if (Text::equal(p, q))
                return true;
        }
    }
    return false;
}

void addFinding(Member& a, const Member& b, PlausibilityFindingWriter& out)
{
    PlausibilityIssue::Facts facts{.person = out.person(*a.person), .otherPerson = out.person(*b.person)};
    if (!a.birthYear) {
        if (a.placeText == PlausibilityIssue::none)
            a.placeText = out.text(a.trimmedPlace);
        facts.text = a.placeText;
        facts.variant = true;
    }
    out.add(PlausibilityRule::possibleDuplicate, facts);
}

// What the pair loop of one name group looks candidates up in: dated members by birth year,
// undated ones by folded place. Built once per group, then only read, so that the members of a
// large group can be checked in slices on several threads.
struct GroupIndex {
    using Position = std::uint32_t;
    // (birth year, position), ascending: the members born in a window of years, in position
    // order within each year.
    std::vector<std::pair<std::int64_t, Position>> byYear;
    // Undated members with a place, by the place with letter case folded away; each member
    // keeps its bucket (the table's nodes do not move).
    std::unordered_map<std::string, std::vector<Position>> byPlace;
    std::vector<const std::vector<Position>*> placeBucket;
    std::int64_t window = 0;

    GroupIndex(const std::vector<Member>& members, std::int64_t tolerance) : placeBucket(members.size(), nullptr)
    {
        for (Position i = 0; i < members.size(); ++i) {
            const Member& m = members[i];
            if (m.birthYear) {
                byYear.emplace_back(*m.birthYear, i);
            } else if (!m.trimmedPlace.empty()) {
                std::vector<Position>& bucket = byPlace[Text::foldForSearch(m.trimmedPlace)];
                bucket.push_back(i);
                placeBucket[i] = &bucket;
            }
        }
        std::sort(byYear.begin(), byYear.end());
        // Years come from int, so no two differ by more than 2^32; a larger tolerance is the
        // same as 2^33 and keeps the window arithmetic inside 64 bits.
        window = std::min<std::int64_t>(tolerance, std::int64_t{1} << 33);
    }
};

// The findings of the members at positions [begin, end) of one name group (members in
// ascending handle order) with the members after them. The findings are those of comparing
// every pair (i < j) in order, but only pairs that can match are looked at. Writes only the
// members of the slice; the others it only reads once prepareKin has worked out their parents,
// so that slices of one group can be checked at once.
void checkSlice(std::vector<Member>& members, const GroupIndex& index, std::uint32_t begin, std::uint32_t end,
                const GrampsDatabase& database, PlausibilityFindingWriter& out)
{
    using Position = GroupIndex::Position;
    std::vector<Position> candidates;
    for (Position i = begin; i < end; ++i) {
        Member& a = members[i];
        candidates.clear();
        if (a.birthYear) {
            if (index.window < 0)
                continue;
            const std::int64_t low = *a.birthYear - index.window;
            const std::int64_t high = *a.birthYear + index.window;
            auto it = std::lower_bound(index.byYear.begin(), index.byYear.end(), std::make_pair(low, Position{0}));
            for (; it != index.byYear.end() && it->first <= high; ++it) {
                if (it->second > i)
                    candidates.push_back(it->second);
            }
            std::sort(candidates.begin(), candidates.end());
        } else {
            if (!index.placeBucket[i])
                continue;
            const std::vector<Position>& bucket = *index.placeBucket[i];
            candidates.assign(std::upper_bound(bucket.begin(), bucket.end(), i), bucket.end());
        }
        for (const Position j : candidates) {
            Member& b = members[j];
            if (shareChildFamily(a, b) || parentAndChild(a, b, database))
                continue;
            addFinding(a, b, out);
        }
    }
}

// How many people ahead the walks over many people ask for the records they will read.
constexpr std::size_t kRecordsAhead = 8;

// What a name group's members need of the records, sorted into ascending handle order.
void prepareMembers(const std::vector<const GrampsPerson*>& group, std::vector<Member>& members)
{
    members.clear();
    members.reserve(group.size());
    for (std::size_t k = 0; k < group.size(); ++k) {
        if (k + kRecordsAhead < group.size()) {
            const GrampsPerson* ahead = group[k + kRecordsAhead];
            prefetchRecord(ahead, &ahead->handle, &ahead->childOfFamilyHandles, &ahead->birthDate, &ahead->birthPlace);
        }
        const GrampsPerson* person = group[k];
        Member m;
        m.person = person;
        if (!Text::isAscii(person->handle))
            m.composedHandle = Text::nfc(person->handle);
        m.handlePrefix = prefixOf(m.handleKey());
        if (person->childOfFamilyHandles.size() == 1)
            m.onlyChildFamilyHash = Text::hash(person->childOfFamilyHandles.front());
        if (person->birthDate && person->birthDate->year())
            m.birthYear = *person->birthDate->year();
        else if (person->birthPlace)
            m.trimmedPlace = Text::trim(*person->birthPlace);
        members.push_back(std::move(m));
    }
    std::stable_sort(members.begin(), members.end(), [](const Member& a, const Member& b) {
        if (a.handlePrefix != b.handlePrefix)
            return a.handlePrefix < b.handlePrefix;
        return a.handleKey() < b.handleKey();
    });
}

// Works out every member's parents up front, which the pair tests otherwise look up on first
// use, so that slices checked at once only read the members they do not own.
void prepareKin(std::vector<Member>& members, const GrampsDatabase& database)
{
    for (Member& m : members) {
        if (m.person->childOfFamilyHandles.empty())
            continue;
        if (m.person->childOfFamilyHandles.size() == 1)
            m.onlyChildFamily(database);
        m.parents(database);
    }
}

// The findings of one name group, `members` a scratch list.
void checkMembers(const std::vector<const GrampsPerson*>& group, std::vector<Member>& members,
                  const GrampsDatabase& database, PlausibilityFindingWriter& out)
{
    prepareMembers(group, members);
    const GroupIndex index(members, out.thresholds().duplicateBirthYearTolerance);
    checkSlice(members, index, 0, static_cast<std::uint32_t>(members.size()), database, out);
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

namespace {

// Name groups for a whole tree. Only a few thousand distinct first names and surnames occur even
// in large trees, so each distinct spelling is trimmed, tested and folded once. Folding works
// character by character and the blank between the two parts never combines with a neighbour,
// so the key of a person is the folded first name, a blank and the folded surname.
class NameGroups {
public:
    // The group of a person, or nothing when the person has no key.
    std::optional<std::uint32_t> groupOf(const GrampsPerson& person)
    {
        const std::string_view first = Text::trimView(person.firstName);
        const std::string_view last = Text::trimView(person.surname);
        if (first.empty() || last.empty())
            return std::nullopt;
        const std::optional<std::uint32_t> firstPart = part(first);
        if (!firstPart)
            return std::nullopt;
        const std::optional<std::uint32_t> lastPart = part(last);
        if (!lastPart)
            return std::nullopt;
        const std::uint64_t pair = (std::uint64_t{*firstPart} << 32) | *lastPart;
        const auto known = groupByParts_.find(pair);
        if (known != groupByParts_.end())
            return known->second;
        std::string key = foldedParts_[*firstPart] + " " + foldedParts_[*lastPart];
        const auto [entry, inserted] =
            groupByKey_.try_emplace(std::move(key), static_cast<std::uint32_t>(keys_.size()));
        if (inserted)
            keys_.push_back(&entry->first);
        groupByParts_.emplace(pair, entry->second);
        return entry->second;
    }

    const std::string& key(std::uint32_t group) const { return *keys_[group]; }
    std::size_t size() const { return keys_.size(); }

private:
    std::optional<std::uint32_t> part(std::string_view trimmed)
    {
        const auto known = partBySpelling_.find(trimmed);
        if (known != partBySpelling_.end())
            return known->second;
        std::optional<std::uint32_t> id;
        if (!isPlaceholder(trimmed)) {
            std::string folded = AnalysisText::foldCaseAndMarks(trimmed);
            const auto [entry, inserted] =
                partByFolding_.try_emplace(std::move(folded), static_cast<std::uint32_t>(foldedParts_.size()));
            if (inserted)
                foldedParts_.push_back(entry->first);
            id = entry->second;
        }
        partBySpelling_.emplace(std::string(trimmed), id);
        return id;
    }

    struct ViewHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    // Exact spellings (bytes): canonically equivalent spellings fold to the same part anyway.
    std::unordered_map<std::string, std::optional<std::uint32_t>, ViewHash, std::equal_to<>> partBySpelling_;
    std::unordered_map<std::string, std::uint32_t> partByFolding_;
    std::vector<std::string> foldedParts_;
    std::unordered_map<std::uint64_t, std::uint32_t> groupByParts_;
    std::unordered_map<std::string, std::uint32_t> groupByKey_;
    std::vector<const std::string*> keys_;  // into groupByKey_, whose nodes never move
};

// The name group of every person of allPeople, worked out on up to `parts` threads at once:
// each piece of allPeople is grouped on its own, then the pieces' groups are joined by key.
struct PeopleByName {
    static constexpr std::uint32_t none = 0xFFFFFFFF;
    std::vector<NameGroups> pieces;        // own the keys
    std::vector<const std::string*> keys;  // by group
    std::vector<std::uint32_t> groupOf;    // by position in allPeople; `none` for no key

    PeopleByName(const GrampsDatabase& database, std::size_t parts)
    {
        const std::vector<const GrampsPerson*>& people = database.allPeople;
        parts = std::max<std::size_t>(parts, 1);
        const auto from = [&](std::size_t p) { return people.size() * p / parts; };
        pieces.resize(parts);
        groupOf.resize(people.size());
        std::vector<std::vector<std::uint32_t>> joined(parts);
        Parallel::forEachIndex(
            parts,
            [&](std::size_t p) {
                for (std::size_t i = from(p); i < from(p + 1); ++i) {
                    if (i + kRecordsAhead < from(p + 1)) {
                        const GrampsPerson* ahead = people[i + kRecordsAhead];
                        prefetchRecord(ahead, &ahead->firstName, &ahead->surname);
                    }
                    groupOf[i] = pieces[p].groupOf(*people[i]).value_or(none);
                }
            },
            parts > 1 ? Parallel::threadCount() : 1);
        if (parts == 1) {
            for (std::uint32_t group = 0; group < pieces.front().size(); ++group)
                keys.push_back(&pieces.front().key(group));
            return;
        }
        std::unordered_map<std::string_view, std::uint32_t> byKey;
        for (std::size_t p = 0; p < parts; ++p) {
            joined[p].resize(pieces[p].size());
            for (std::uint32_t group = 0; group < pieces[p].size(); ++group) {
                const std::string& key = pieces[p].key(group);
                const auto [entry, inserted] = byKey.try_emplace(key, static_cast<std::uint32_t>(keys.size()));
                if (inserted)
                    keys.push_back(&key);
                joined[p][group] = entry->second;
            }
        }
        Parallel::forEachIndex(
            parts,
            [&](std::size_t p) {
                for (std::size_t i = from(p); i < from(p + 1); ++i) {
                    if (groupOf[i] != none)
                        groupOf[i] = joined[p][groupOf[i]];
                }
            },
            Parallel::threadCount());
    }
};

// A name group large enough to be checked in slices on several threads, with what its slices
// share.
struct LargeGroup {
    std::uint32_t group = 0;
    std::vector<Member> members;
    std::unique_ptr<GroupIndex> index;
};

// From this many members on, a group's pairs are checked in slices when there are several
// threads: one group of thousands would otherwise keep one thread busy long after the others.
constexpr std::size_t kSliceFrom = 1024;
constexpr std::size_t kSliceMembers = 256;

}  // namespace

NameGroupNumbers nameGroupNumbers(const GrampsDatabase& database)
{
    PeopleByName names(database, Parallel::partsFor(database.allPeople.size()));
    static_assert(PeopleByName::none == NameGroupNumbers::noGroup);
    NameGroupNumbers numbers;
    numbers.groupOf = std::move(names.groupOf);
    numbers.keys.reserve(names.keys.size());
    for (const std::string* key : names.keys)
        numbers.keys.push_back(*key);
    return numbers;
}

std::vector<std::vector<PlausibilityIssue>> findDuplicates(
    const GrampsDatabase& database, const PlausibilityThresholds& thresholds, std::size_t parts,
    std::vector<std::vector<std::pair<std::string, std::size_t>>>* groupsFound)
{
    parts = std::max<std::size_t>(parts, 1);
    const std::size_t threads = parts > 1 ? Parallel::threadCount() : 1;
    const PeopleByName names(database, parts);
    std::vector<std::vector<const GrampsPerson*>> groups(names.keys.size());
    for (std::size_t i = 0; i < names.groupOf.size(); ++i) {
        if (names.groupOf[i] != PeopleByName::none)
            groups[names.groupOf[i]].push_back(database.allPeople[i]);
    }

    // Keys come out of the folding in NFC, so byte order is code-point order.
    std::vector<std::uint32_t> shared;
    for (std::uint32_t group = 0; group < groups.size(); ++group) {
        if (groups[group].size() > 1)
            shared.push_back(group);
    }
    std::sort(shared.begin(), shared.end(),
              [&](std::uint32_t a, std::uint32_t b) { return *names.keys[a] < *names.keys[b]; });

    // The work in units, in key order: runs of groups of about equal work (a group's pairs grow
    // with its size; several units per thread even out what the estimate misses), and slices
    // of the members of each large group.
    struct Unit {
        std::size_t first;  // positions in `shared`
        std::size_t last;
        std::size_t large = 0;  // with a slice: the group in `large`
        std::uint32_t begin = 0;
        std::uint32_t end = 0;  // 0 for a run of whole groups
    };
    const bool slicing = parts > 1;
    const auto isLarge = [&](std::uint32_t group) { return slicing && groups[group].size() >= kSliceFrom; };
    const std::size_t pieceCount = parts > 1 ? parts * 8 : 1;
    double work = 0;
    for (const std::uint32_t group : shared) {
        if (!isLarge(group))
            work += static_cast<double>(groups[group].size()) * static_cast<double>(groups[group].size());
    }
    std::vector<Unit> units;
    std::vector<LargeGroup> large;
    std::size_t open = 0;
    double runWork = 0;
    for (std::size_t i = 0; i < shared.size(); ++i) {
        const std::size_t size = groups[shared[i]].size();
        if (isLarge(shared[i])) {
            if (open < i)
                units.push_back({open, i});
            large.push_back({shared[i], {}, nullptr});
            const std::size_t slices = std::min(parts * 4, size / kSliceMembers);
            for (std::size_t s = 0; s < slices; ++s) {
                units.push_back({i, i + 1, large.size() - 1, static_cast<std::uint32_t>(size * s / slices),
                                 static_cast<std::uint32_t>(size * (s + 1) / slices)});
            }
            open = i + 1;
            runWork = 0;
            continue;
        }
        runWork += static_cast<double>(size) * static_cast<double>(size);
        if (runWork >= work / static_cast<double>(pieceCount)) {
            units.push_back({open, i + 1});
            open = i + 1;
            runWork = 0;
        }
    }
    if (open < shared.size())
        units.push_back({open, shared.size()});

    Parallel::forEachIndex(
        large.size(),
        [&](std::size_t g) {
            LargeGroup& group = large[g];
            prepareMembers(groups[group.group], group.members);
            group.index = std::make_unique<GroupIndex>(group.members, thresholds.duplicateBirthYearTolerance);
            prepareKin(group.members, database);
        },
        threads);

    std::vector<std::vector<PlausibilityIssue>> pieces(units.size());
    if (groupsFound)
        groupsFound->assign(pieces.size(), {});
    Parallel::forEachIndex(
        units.size(),
        [&](std::size_t u) {
            const Unit& unit = units[u];
            PlausibilityFindingWriter out(pieces[u], thresholds);
            const auto found = [&](std::uint32_t group, std::size_t before) {
                if (groupsFound && pieces[u].size() > before)
                    (*groupsFound)[u].emplace_back(*names.keys[group], pieces[u].size() - before);
            };
            if (unit.end > 0) {
                LargeGroup& group = large[unit.large];
                checkSlice(group.members, *group.index, unit.begin, unit.end, database, out);
                found(group.group, 0);
                return;
            }
            std::vector<Member> members;
            for (std::size_t i = unit.first; i < unit.last; ++i) {
                const std::size_t before = pieces[u].size();
                checkMembers(groups[shared[i]], members, database, out);
                found(shared[i], before);
            }
        },
        threads);
    return pieces;
}

void checkNameGroup(const std::vector<const GrampsPerson*>& group, const GrampsDatabase& database,
                    PlausibilityFindingWriter& out)
{
    std::vector<Member> members;
    checkMembers(group, members, database, out);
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
