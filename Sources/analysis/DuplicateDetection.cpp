#include "analysis/DuplicateDetection.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "analysis/AnalysisText.hpp"
#include "model/Text.hpp"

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

// What the pair tests need of one member of a name group, worked out once per member.
struct Member {
    const GrampsPerson* person = nullptr;
    std::string handleKey;                 // NFC handle, for the group's order
    std::optional<std::int64_t> birthYear;
    const GrampsPerson* father = nullptr;  // from the first family that has a known parent
    const GrampsPerson* mother = nullptr;
    std::string trimmedPlace;              // undated members only
};

bool sameHandle(const GrampsPerson* a, const GrampsPerson& b)
{
    return a != nullptr && Text::equal(a->handle, b.handle);
}

bool parentAndChild(const Member& a, const Member& b)
{
    return sameHandle(a.father, *b.person) || sameHandle(a.mother, *b.person) || sameHandle(b.father, *a.person) ||
           sameHandle(b.mother, *a.person);
}

bool shareChildFamily(const GrampsPerson& a, const GrampsPerson& b)
{
    for (const std::string& x : a.childOfFamilyHandles) {
        for (const std::string& y : b.childOfFamilyHandles) {
            if (Text::equal(x, y))
                return true;
        }
    }
    return false;
}

std::string recordLabel(const GrampsPerson& person)
{
    return person.id.empty() ? person.handle : person.id;
}

void addDatedFinding(const Member& a, const Member& b, std::vector<PlausibilityIssue>& into)
{
    const std::int64_t ya = *a.birthYear;
    const std::int64_t yb = *b.birthYear;
    const std::int64_t n = ya > yb ? ya - yb : yb - ya;
    into.emplace_back(PlausibilityRule::possibleDuplicate,
                      "Two records named " + a.person->fullName() + ", born " + AnalysisText::decimal(ya) + " and " +
                          AnalysisText::decimal(yb),
                      recordLabel(*a.person) + " and " + recordLabel(*b.person) +
                          " share a name and were born within " + AnalysisText::decimal(n) + " " +
                          (n == 1 ? "year" : "years") + " of each other.",
                      std::vector<std::string>{a.person->handle, b.person->handle});
}

void addUndatedFinding(const Member& a, const Member& b, std::vector<PlausibilityIssue>& into)
{
    into.emplace_back(PlausibilityRule::possibleDuplicate,
                      "Two undated records named " + a.person->fullName() + " in " + a.trimmedPlace,
                      "Neither record carries a birth date, so only the source can tell them apart.",
                      std::vector<std::string>{a.person->handle, b.person->handle});
}

// One name group, members already in ascending handle order. The findings are those of
// comparing every pair (i < j) in order, but only pairs that can match are looked at: dated
// members through an index by birth year, undated ones through an index by folded place.
void checkGroup(const std::vector<Member>& members, std::int64_t tolerance, std::vector<PlausibilityIssue>& into)
{
    using Position = std::uint32_t;
    // (birth year, position), ascending: the members born in a window of years, in position
    // order within each year.
    std::vector<std::pair<std::int64_t, Position>> byYear;
    std::unordered_map<std::string, std::vector<Position>> byPlace;
    for (Position i = 0; i < members.size(); ++i) {
        const Member& m = members[i];
        if (m.birthYear)
            byYear.emplace_back(*m.birthYear, i);
        else if (!m.trimmedPlace.empty())
            byPlace[Text::foldForSearch(m.trimmedPlace)].push_back(i);
    }
    std::sort(byYear.begin(), byYear.end());
    // Years come from int, so no two differ by more than 2^32; a larger tolerance is the same
    // as 2^33 and keeps the window arithmetic inside 64 bits.
    const std::int64_t window = std::min<std::int64_t>(tolerance, std::int64_t{1} << 33);

    std::vector<Position> candidates;
    for (Position i = 0; i < members.size(); ++i) {
        const Member& a = members[i];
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
            if (a.trimmedPlace.empty())
                continue;
            const std::vector<Position>& bucket = byPlace.find(Text::foldForSearch(a.trimmedPlace))->second;
            candidates.assign(std::upper_bound(bucket.begin(), bucket.end(), i), bucket.end());
        }
        for (const Position j : candidates) {
            const Member& b = members[j];
            if (parentAndChild(a, b) || shareChildFamily(*a.person, *b.person))
                continue;
            if (a.birthYear)
                addDatedFinding(a, b, into);
            else
                addUndatedFinding(a, b, into);
        }
    }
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

void checkDuplicates(const GrampsDatabase& database, const PlausibilityThresholds& thresholds,
                     std::vector<PlausibilityIssue>& into)
{
    // Keys come out of the folding in NFC, so equal keys are equal bytes and byte order is
    // code-point order.
    std::unordered_map<std::string, std::vector<const GrampsPerson*>> groups;
    groups.reserve(database.allPeople.size());
    for (const GrampsPerson* person : database.allPeople) {
        if (auto key = duplicateKey(*person))
            groups[std::move(*key)].push_back(person);
    }

    std::vector<std::pair<const std::string*, const std::vector<const GrampsPerson*>*>> shared;
    for (const auto& [key, people] : groups) {
        if (people.size() > 1)
            shared.emplace_back(&key, &people);
    }
    std::sort(shared.begin(), shared.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });

    std::vector<Member> members;
    for (const auto& group : shared) {
        members.clear();
        members.reserve(group.second->size());
        for (const GrampsPerson* person : *group.second) {
            Member m;
            m.person = person;
            m.handleKey = AnalysisText::orderKey(person->handle);
            if (person->birthDate && person->birthDate->year)
                m.birthYear = *person->birthDate->year;
            const GrampsDatabase::Parents parents = database.parents(*person);
            m.father = parents.father;
            m.mother = parents.mother;
            if (!m.birthYear && person->birthPlace)
                m.trimmedPlace = Text::trim(*person->birthPlace);
            members.push_back(std::move(m));
        }
        std::stable_sort(members.begin(), members.end(),
                         [](const Member& a, const Member& b) { return a.handleKey < b.handleKey; });
        checkGroup(members, thresholds.duplicateBirthYearTolerance, into);
    }
}

}  // namespace DuplicateDetection
