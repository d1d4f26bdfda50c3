#include "state/PersonList.hpp"
#include "model/shared/Format.hpp"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <numeric>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "analysis/NameOrder.hpp"
#include "model/shared/Parallel.hpp"
#include "model/shared/Text.hpp"

namespace {

constexpr char kSeparator = '\0';

// The offset of the first occurrence of `needle` (not empty) in `text` at or after `from`,
// or npos. Byte containment, as Text::containsFolded compares folded texts.
std::size_t findFrom(std::string_view text, std::size_t from, std::string_view needle)
{
    const char* const data = text.data();
    const std::size_t size = text.size();
    const std::size_t n = needle.size();
    if (from >= size || size - from < n)
        return std::string_view::npos;
    if (n == 1) {
        const void* hit = std::memchr(data + from, needle[0], size - from);
        return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - data) : std::string_view::npos;
    }
#if defined(__SSE2__)
    // Sixteen candidate positions at a time: those whose first and last bytes match the
    // needle's are compared in full. Unlike a scan for the first byte alone, this keeps its
    // pace when the needle starts with a common letter.
    const __m128i first = _mm_set1_epi8(needle[0]);
    const __m128i last = _mm_set1_epi8(needle[n - 1]);
    const std::size_t end = size - n + 1;  // one past the last possible start
    std::size_t i = from;
    for (; i + 16 <= end; i += 16) {
        const __m128i starts = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const __m128i ends = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i + n - 1));
        auto mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(starts, first), _mm_cmpeq_epi8(ends, last))));
        while (mask != 0) {
            const auto bit = static_cast<std::size_t>(__builtin_ctz(mask));
            if (std::memcmp(data + i + bit + 1, needle.data() + 1, n - 2) == 0)
                return i + bit;
            mask &= mask - 1;
        }
    }
    from = i;
#endif
    const void* hit = memmem(data + from, size - from, needle.data(), n);
    return hit ? static_cast<std::size_t>(static_cast<const char*>(hit) - data) : std::string_view::npos;
}

std::optional<int> searchableBirthYear(const GrampsPerson& person)
{
    if (person.birthDate && person.birthDate->year())
        return person.birthDate->year();
    return std::nullopt;
}

// A death date found only by the end of its range still counts; a birth date does not.
std::optional<int> searchableDeathYear(const GrampsPerson& person)
{
    if (!person.deathDate)
        return std::nullopt;
    if (person.deathDate->year())
        return person.deathDate->year();
    return person.deathDate->endYear();
}

// The searchable fields of one person, unfolded, each followed by the separator.
void appendSearchFields(std::string& out, const GrampsPerson& person)
{
    out += person.fullName();
    out += kSeparator;
    out += person.id;
    out += kSeparator;
    if (const auto year = searchableBirthYear(person))
        Format::appendDecimal(out, *year);
    out += kSeparator;
    if (const auto year = searchableDeathYear(person))
        Format::appendDecimal(out, *year);
    out += kSeparator;
    if (person.birthPlace)
        out += *person.birthPlace;
    out += kSeparator;
    if (person.deathPlace)
        out += *person.deathPlace;
    out += kSeparator;
}

// Equal ranks for equal keys, ascending with the keys.
std::vector<std::uint32_t> ranksBy(const std::vector<const GrampsPerson*>& people,
                                   std::string (*key)(const GrampsPerson&))
{
    const std::size_t count = people.size();
    std::vector<std::string> keys;
    keys.reserve(count);
    for (const GrampsPerson* person : people)
        keys.push_back(key(*person));
    std::vector<std::uint32_t> order(count);
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return keys[a] < keys[b]; });
    std::vector<std::uint32_t> ranks(count);
    std::uint32_t rank = 0;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0 && keys[order[i]] != keys[order[i - 1]])
            ++rank;
        ranks[order[i]] = rank;
    }
    return ranks;
}

std::string fullNameKey(const GrampsPerson& person)
{
    return Text::nameSortKey(person.fullName());
}

std::string identifierKey(const GrampsPerson& person)
{
    return Text::identifierSortKey(person.id);
}

// A stable sort of all positions by `less`, with its inverse.
template <class Less>
PersonSearchIndex::Ordering makeOrdering(std::size_t count, Less less)
{
    PersonSearchIndex::Ordering ordering;
    ordering.positions.resize(count);
    std::iota(ordering.positions.begin(), ordering.positions.end(), 0u);
    std::stable_sort(ordering.positions.begin(), ordering.positions.end(), less);
    ordering.rankOf.resize(count);
    for (std::size_t i = 0; i < count; ++i)
        ordering.rankOf[ordering.positions[i]] = static_cast<std::uint32_t>(i);
    return ordering;
}

bool passesGender(const GrampsPerson& person, GenderFilter filter)
{
    switch (filter) {
    case GenderFilter::all:
        return true;
    case GenderFilter::male:
        return person.gender == Gender::male;
    case GenderFilter::female:
        return person.gender == Gender::female;
    }
    return true;
}

}  // namespace

const std::vector<const GrampsPerson*>& PersonRows::none()
{
    static const std::vector<const GrampsPerson*> empty;
    return empty;
}

std::optional<std::size_t> PersonRows::rowOf(std::string_view handle) const
{
    const std::vector<const GrampsPerson*>& listed = people();
    for (std::size_t row = 0; row < listed.size(); ++row) {
        if (Text::equal(listed[row]->handle, handle))
            return row;
    }
    return std::nullopt;
}

PersonSearchIndex::PersonSearchIndex(DatabasePtr database) : database_(std::move(database))
{
    if (!database_)
        database_ = GrampsDatabase::empty();
    foldAll();
}

// Folding is most of the work: ranges of people are folded on several threads, each into a piece
// of its own, which the index keeps: the whole text is never copied into one.
void PersonSearchIndex::foldAll()
{
    const auto& people = database_->allPeople;
    constexpr std::size_t rangeSize = 8192;
    pieces_.assign((people.size() + rangeSize - 1) / rangeSize, std::string());
    starts_.assign(people.size() + 1, 0);
    Parallel::forEachRange(people.size(), rangeSize, [&](std::size_t begin, std::size_t end) {
        std::string text;
        text.reserve((end - begin) * 64);
        std::string fields;
        for (std::size_t i = begin; i < end; ++i) {
            starts_[i] = text.size();  // within the range's piece, for now
            fields.clear();
            appendSearchFields(fields, *people[i]);
            text += Text::foldForSearch(fields);
        }
        // Kept at its size, without the room the folding reserved.
        pieces_[begin / rangeSize] = std::string(text);
    });
    pieceStarts_.assign(pieces_.size() + 1, 0);
    std::size_t base = 0;
    for (std::size_t range = 0; range < pieces_.size(); ++range) {
        pieceStarts_[range] = base;
        for (std::size_t i = range * rangeSize; i < std::min(people.size(), (range + 1) * rangeSize); ++i)
            starts_[i] += base;
        base += pieces_[range].size();
    }
    pieceStarts_.back() = base;
    starts_.back() = base;
}

std::string_view PersonSearchIndex::personText(std::size_t person, std::size_t& piece) const
{
    while (pieceStarts_[piece + 1] <= starts_[person])
        ++piece;
    return std::string_view(pieces_[piece])
        .substr(starts_[person] - pieceStarts_[piece], starts_[person + 1] - starts_[person]);
}

PersonSearchIndex::PersonSearchIndex(const PersonSearchIndex& previous, DatabasePtr database, const TreeChange& change)
    : database_(std::move(database))
{
    if (!database_)
        database_ = GrampsDatabase::empty();
    const GrampsDatabase& before = *previous.database_;
    const GrampsDatabase& after = *database_;
    // The rows of the changed people go from where the previous tree listed them and come
    // where this one lists them; everyone else keeps their order, so their rows are taken over
    // in runs between those places. Only people of equal names may trade places (a tree made
    // anew by an undo may hold its records in another order), so a row is taken over only for
    // the same person (the same record, or one with its handle) and folded anew otherwise.
    const auto [gone, come] = NameOrder::movesOf(before, after, change.people);
    const std::size_t count = after.allPeople.size();
    const std::size_t previousCount = before.allPeople.size();
    const bool lined = (gone.empty() || gone.back() < previousCount) && (come.empty() || come.back() < count) &&
                       std::adjacent_find(gone.begin(), gone.end()) == gone.end() &&
                       std::adjacent_find(come.begin(), come.end()) == come.end() &&
                       previousCount - gone.size() + come.size() == count && previous.size() == previousCount;
    if (!lined) {
        foldAll();
        return;
    }
    starts_.reserve(count + 1);
    std::string text;
    text.reserve(previous.starts_.back() + 64 * come.size());
    std::string fields;
    const auto fold = [&](const GrampsPerson& person) {
        fields.clear();
        appendSearchFields(fields, person);
        text += Text::foldForSearch(fields);
    };
    std::size_t previousPiece = 0;  // the piece of the previous index that holds row `from`
    std::size_t from = 0;           // the next previous row
    std::size_t g = 0;
    std::size_t c = 0;
    for (std::size_t row = 0; row < count;) {
        if (c < come.size() && come[c] == row) {
            starts_.push_back(text.size());
            fold(*after.allPeople[row]);
            ++c;
            ++row;
            continue;
        }
        while (g < gone.size() && gone[g] == from) {
            ++from;
            ++g;
        }
        const std::size_t end = c < come.size() ? come[c] : count;
        const std::size_t runEnd = std::min(from + (end - row), g < gone.size() ? gone[g] : previousCount);
        if (runEnd <= from) {  // the rows do not add up after all
            foldAll();
            return;
        }
        for (; from < runEnd; ++from, ++row) {
            const GrampsPerson* was = before.allPeople[from];
            const GrampsPerson* is = after.allPeople[row];
            starts_.push_back(text.size());
            if (was == is || was->handle == is->handle)
                text += previous.personText(from, previousPiece);
            else
                fold(*is);
        }
    }
    starts_.push_back(text.size());
    pieceStarts_ = {0, text.size()};
    pieces_.push_back(std::move(text));
}

bool PersonSearchIndex::segmentsContain(std::size_t position, std::string_view foldedQuery) const
{
    const GrampsPerson& person = *database_->allPeople[position];
    const auto contains = [&](std::string_view field) {
        return Text::containsFolded(Text::foldForSearch(field), foldedQuery);
    };
    const auto containsYear = [&](std::optional<int> year) {
        if (!year)
            return false;
        std::string digits;
        Format::appendDecimal(digits, *year);
        return Text::containsFolded(digits, foldedQuery);
    };
    return contains(person.fullName()) || contains(person.id) || containsYear(searchableBirthYear(person)) ||
           containsYear(searchableDeathYear(person)) || (person.birthPlace && contains(*person.birthPlace)) ||
           (person.deathPlace && contains(*person.deathPlace));
}

std::vector<std::uint32_t> PersonSearchIndex::matching(std::string_view foldedQuery) const
{
    const std::size_t count = size();
    std::vector<std::uint32_t> result;
    if (foldedQuery.empty()) {
        result.resize(count);
        std::iota(result.begin(), result.end(), 0u);
        return result;
    }
    if (foldedQuery.find(kSeparator) != std::string_view::npos) {
        // The joined text cannot answer a query that contains the separator itself.
        for (std::size_t i = 0; i < count; ++i) {
            if (segmentsContain(i, foldedQuery))
                result.push_back(static_cast<std::uint32_t>(i));
        }
        return result;
    }
    // One scan over the joined text, piece by piece. A hit cannot span two fields or two people
    // (nor two pieces), since the query holds no separator; after a hit the scan resumes at the
    // next person.
    std::size_t from = 0;
    std::size_t person = 0;
    std::size_t piece = 0;
    while (piece < pieces_.size()) {
        const std::size_t base = pieceStarts_[piece];
        const std::size_t local = from < pieceStarts_[piece + 1] ? findFrom(pieces_[piece], from - base, foldedQuery)
                                                                 : std::string_view::npos;
        if (local == std::string_view::npos) {
            ++piece;
            from = pieceStarts_[piece];
            continue;
        }
        const std::size_t offset = base + local;
        // The hit's person, found by galloping forward from the last one: with a common
        // query the next hit is usually a few people on, where a full binary search would
        // touch memory far away.
        std::size_t low = person;
        std::size_t step = 1;
        while (low + step < count && starts_[low + step] <= offset) {
            low += step;
            step *= 2;
        }
        const auto high = starts_.begin() + static_cast<std::ptrdiff_t>(std::min(low + step, count) + 1);
        person =
            static_cast<std::size_t>(
                std::upper_bound(starts_.begin() + static_cast<std::ptrdiff_t>(low), high, offset) - starts_.begin()) -
            1;
        result.push_back(static_cast<std::uint32_t>(person));
        from = starts_[person + 1];
    }
    return result;
}

const PersonSearchIndex::Ordering& PersonSearchIndex::ordering(PersonSortOrder order) const
{
    const auto& people = database_->allPeople;
    switch (order) {
    case PersonSortOrder::birthYear:
        // By birth year, people without one last; equal years by full name, compared
        // case-insensitively in the user's locale.
        std::call_once(birthYearOnce_, [&] {
            const std::vector<std::uint32_t> names = ranksBy(people, fullNameKey);
            std::vector<int> years(people.size());
            for (std::size_t i = 0; i < people.size(); ++i)
                years[i] = searchableBirthYear(*people[i]).value_or(INT_MAX);
            birthYearOrder_ = makeOrdering(people.size(), [&](std::uint32_t a, std::uint32_t b) {
                return years[a] != years[b] ? years[a] < years[b] : names[a] < names[b];
            });
        });
        return birthYearOrder_;
    case PersonSortOrder::id:
        // By identifier, runs of digits compared by value.
        std::call_once(identifierOnce_, [&] {
            const std::vector<std::uint32_t> ids = ranksBy(people, identifierKey);
            identifierOrder_ =
                makeOrdering(people.size(), [&](std::uint32_t a, std::uint32_t b) { return ids[a] < ids[b]; });
        });
        return identifierOrder_;
    case PersonSortOrder::surname:
        break;
    }
    static const Ordering none;
    return none;
}

namespace PersonList {

std::string normalizedQuery(std::string_view searchQuery)
{
    return Text::foldForSearch(Text::trimView(searchQuery));
}

PersonRows filter(const PersonSearchIndex& index, std::string_view searchQuery, GenderFilter genderFilter,
                  PersonSortOrder sortOrder)
{
    const auto& allPeople = index.database()->allPeople;
    std::vector<std::uint32_t> positions = index.matching(normalizedQuery(searchQuery));
    if (genderFilter != GenderFilter::all) {
        std::erase_if(positions,
                      [&](std::uint32_t position) { return !passesGender(*allPeople[position], genderFilter); });
    }

    if (sortOrder != PersonSortOrder::surname) {
        // allPeople is in surname order already; the other orders come precomputed, and a
        // stable sort of a subset keeps the subset's order within the whole.
        const PersonSearchIndex::Ordering& order = index.ordering(sortOrder);
        if (positions.size() < allPeople.size() / 8) {
            std::sort(positions.begin(), positions.end(),
                      [&](std::uint32_t a, std::uint32_t b) { return order.rankOf[a] < order.rankOf[b]; });
        } else {
            std::vector<bool> shown(allPeople.size(), false);
            for (std::uint32_t position : positions)
                shown[position] = true;
            positions.clear();
            for (std::uint32_t position : order.positions) {
                if (shown[position])
                    positions.push_back(position);
            }
        }
    }

    std::vector<const GrampsPerson*> people;
    people.reserve(positions.size());
    for (std::uint32_t position : positions)
        people.push_back(allPeople[position]);
    return PersonRows(index.database(), std::move(people));
}

PersonRows wholeTree(DatabasePtr database)
{
    if (!database)
        database = GrampsDatabase::empty();
    std::vector<const GrampsPerson*> people(database->allPeople.begin(), database->allPeople.end());
    return PersonRows(std::move(database), std::move(people));
}

bool isMissingData(const GrampsPerson& person, MissingDataFilter filter, const GrampsDatabase* database)
{
    switch (filter) {
    case MissingDataFilter::none:
        return false;
    case MissingDataFilter::birthDate:
        return !person.birthDate;
    case MissingDataFilter::birthPlace:
        return !person.hasBirthPlace();
    case MissingDataFilter::deathDate:
        return !person.deathDate;
    case MissingDataFilter::deathPlace:
        return !person.hasDeathPlace();
    case MissingDataFilter::parents:
        return database != nullptr && !database->handlesWithParents.contains(person.handle);
    case MissingDataFilter::anyDate:
        return !person.birthDate || !person.deathDate;
    }
    return false;
}

std::optional<std::string> missingReason(const GrampsPerson& person, MissingDataFilter filter,
                                         const GrampsDatabase* database)
{
    if (!isMissingData(person, filter, database))
        return std::nullopt;
    switch (filter) {
    case MissingDataFilter::none:
        return std::nullopt;
    case MissingDataFilter::birthDate:
        return "Unknown Birth Date";
    case MissingDataFilter::birthPlace:
        return "Unknown Birth Place";
    case MissingDataFilter::deathDate:
        return "Unknown Death Date";
    case MissingDataFilter::deathPlace:
        return "Unknown Death Place";
    case MissingDataFilter::parents:
        return "Parents Unknown (End of Line)";
    case MissingDataFilter::anyDate:
        if (!person.birthDate && !person.deathDate)
            return "Unknown Birth & Death Dates";
        return !person.birthDate ? "Unknown Birth Date" : "Unknown Death Date";
    }
    return std::nullopt;
}

}  // namespace PersonList
