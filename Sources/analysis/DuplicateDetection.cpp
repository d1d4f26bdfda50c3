#include "analysis/DuplicateDetection.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "analysis/AnalysisText.hpp"
#include "analysis/PlausibilityFindingWriter.hpp"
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

// One name group, members already in ascending handle order. The findings are those of
// comparing every pair (i < j) in order, but only pairs that can match are looked at: dated
// members through an index by birth year, undated ones through an index by folded place.
void checkGroup(std::vector<Member>& members, std::int64_t tolerance, const GrampsDatabase& database,
                PlausibilityFindingWriter& out)
{
    using Position = std::uint32_t;
    // (birth year, position), ascending: the members born in a window of years, in position
    // order within each year.
    std::vector<std::pair<std::int64_t, Position>> byYear;
    // Undated members with a place, by the place with letter case folded away; each member
    // keeps its bucket (the table's nodes do not move).
    std::unordered_map<std::string, std::vector<Position>> byPlace;
    std::vector<const std::vector<Position>*> placeBucket(members.size(), nullptr);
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
    // Years come from int, so no two differ by more than 2^32; a larger tolerance is the same
    // as 2^33 and keeps the window arithmetic inside 64 bits.
    const std::int64_t window = std::min<std::int64_t>(tolerance, std::int64_t{1} << 33);

    std::vector<Position> candidates;
    for (Position i = 0; i < members.size(); ++i) {
        Member& a = members[i];
        candidates.clear();
        if (a.birthYear) {
            if (window < 0)
                continue;
            const std::int64_t low = *a.birthYear - window;
            const std::int64_t high = *a.birthYear + window;
            auto it = std::lower_bound(byYear.begin(), byYear.end(), std::make_pair(low, Position{0}));
            for (; it != byYear.end() && it->first <= high; ++it) {
                if (it->second > i)
                    candidates.push_back(it->second);
            }
            std::sort(candidates.begin(), candidates.end());
        } else {
            if (!placeBucket[i])
                continue;
            const std::vector<Position>& bucket = *placeBucket[i];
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

// The findings of one name group, `members` a scratch list.
void checkMembers(const std::vector<const GrampsPerson*>& group, std::vector<Member>& members,
                  const GrampsDatabase& database, PlausibilityFindingWriter& out)
{
    members.clear();
    members.reserve(group.size());
    for (const GrampsPerson* person : group) {
        Member m;
        m.person = person;
        if (!Text::isAscii(person->handle))
            m.composedHandle = Text::nfc(person->handle);
        m.handlePrefix = prefixOf(m.handleKey());
        if (person->childOfFamilyHandles.size() == 1)
            m.onlyChildFamilyHash = Text::hash(person->childOfFamilyHandles.front());
        if (person->birthDate && person->birthDate->year)
            m.birthYear = *person->birthDate->year;
        else if (person->birthPlace)
            m.trimmedPlace = Text::trim(*person->birthPlace);
        members.push_back(std::move(m));
    }
    std::stable_sort(members.begin(), members.end(), [](const Member& a, const Member& b) {
        if (a.handlePrefix != b.handlePrefix)
            return a.handlePrefix < b.handlePrefix;
        return a.handleKey() < b.handleKey();
    });
    checkGroup(members, out.thresholds().duplicateBirthYearTolerance, database, out);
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

}  // namespace

NameGroupNumbers nameGroupNumbers(const GrampsDatabase& database)
{
    NameGroups names;
    NameGroupNumbers numbers;
    numbers.groupOf.reserve(database.allPeople.size());
    for (const GrampsPerson* person : database.allPeople)
        numbers.groupOf.push_back(names.groupOf(*person).value_or(NameGroupNumbers::noGroup));
    numbers.keys.reserve(names.size());
    for (std::uint32_t group = 0; group < names.size(); ++group)
        numbers.keys.push_back(names.key(group));
    return numbers;
}

std::vector<std::vector<PlausibilityIssue>> findDuplicates(
    const GrampsDatabase& database, const PlausibilityThresholds& thresholds, std::size_t parts,
    std::vector<std::vector<std::pair<std::string, std::size_t>>>* groupsFound)
{
    NameGroups names;
    std::vector<std::vector<const GrampsPerson*>> groups;
    for (const GrampsPerson* person : database.allPeople) {
        const std::optional<std::uint32_t> group = names.groupOf(*person);
        if (!group)
            continue;
        if (*group >= groups.size())
            groups.resize(*group + 1);
        groups[*group].push_back(person);
    }

    // Keys come out of the folding in NFC, so byte order is code-point order.
    std::vector<std::uint32_t> shared;
    for (std::uint32_t group = 0; group < groups.size(); ++group) {
        if (groups[group].size() > 1)
            shared.push_back(group);
    }
    std::sort(shared.begin(), shared.end(),
              [&](std::uint32_t a, std::uint32_t b) { return names.key(a) < names.key(b); });

    // The groups in pieces of about equal work (a group's pairs grow with its size), the
    // pieces in key order; several pieces per thread even out what the estimate misses.
    const std::size_t pieceCount = parts > 1 ? parts * 8 : 1;
    double work = 0;
    for (const std::uint32_t group : shared)
        work += static_cast<double>(groups[group].size()) * static_cast<double>(groups[group].size());
    std::vector<std::size_t> pieceStarts{0};
    double done = 0;
    for (std::size_t i = 0; i < shared.size(); ++i) {
        const double size = static_cast<double>(groups[shared[i]].size());
        done += size * size;
        if (done >= work * static_cast<double>(pieceStarts.size()) / static_cast<double>(pieceCount) &&
            pieceStarts.size() < pieceCount && i + 1 < shared.size())
            pieceStarts.push_back(i + 1);
    }
    pieceStarts.push_back(shared.size());

    std::vector<std::vector<PlausibilityIssue>> pieces(pieceStarts.size() - 1);
    if (groupsFound)
        groupsFound->assign(pieces.size(), {});
    Parallel::forEachIndex(
        pieces.size(),
        [&](std::size_t piece) {
            PlausibilityFindingWriter out(pieces[piece], thresholds);
            std::vector<Member> members;
            for (std::size_t i = pieceStarts[piece]; i < pieceStarts[piece + 1]; ++i) {
                const std::size_t before = pieces[piece].size();
                checkMembers(groups[shared[i]], members, database, out);
                if (groupsFound && pieces[piece].size() > before)
                    (*groupsFound)[piece].emplace_back(names.key(shared[i]), pieces[piece].size() - before);
            }
        },
        parts > 1 ? Parallel::threadCount() : 1);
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
