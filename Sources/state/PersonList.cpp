#include "state/PersonList.hpp"
#include "model/shared/Format.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <climits>
#include <cstring>
#include <iterator>
#include <numeric>
#include <span>
#include <stdexcept>
#include <unordered_map>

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

// The searchable fields of one person that are its own, unfolded, each followed by the
// separator: full name, identifier, birth year, death year. Places are numbered apart.
void appendPersonFields(std::string& out, const GrampsPerson& person)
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
}

// The entry that holds `offset`: the k with starts[k] <= offset < starts[k + 1], for ascending
// starts whose last entry ends the text. Found by galloping forward from `low` (at or before
// the answer): with a common query the next hit is usually a few entries on, where a full
// binary search would touch memory far away.
template <class Offset>
std::size_t entryAt(const std::vector<Offset>& starts, std::size_t low, std::size_t offset)
{
    const std::size_t count = starts.size() - 1;
    std::size_t step = 1;
    while (low + step < count && starts[low + step] <= offset) {
        low += step;
        step *= 2;
    }
    const auto high = starts.begin() + static_cast<std::ptrdiff_t>(std::min(low + step, count) + 1);
    return static_cast<std::size_t>(std::upper_bound(starts.begin() + static_cast<std::ptrdiff_t>(low), high, offset) -
                                    starts.begin()) -
           1;
}

// A place text as met in the records, with its hash, computed once.
struct PlaceKey {
    std::string_view text;
    std::size_t hash;
};
struct PlaceKeyHash {
    std::size_t operator()(const PlaceKey& key) const { return key.hash; }
};
struct PlaceKeyEqual {
    bool operator()(const PlaceKey& a, const PlaceKey& b) const { return a.hash == b.hash && a.text == b.text; }
};

// Distinct place texts, compared bytewise, numbered from 1 in the order they are met (0 stands
// for no place). The texts are viewed, not copied: they must outlive the numbering.
class PlaceNumbering {
public:
    std::uint32_t numberOf(const PlaceKey& key)
    {
        const auto [it, inserted] = numbers_.try_emplace(key, static_cast<std::uint32_t>(keys_.size() + 1));
        if (inserted)
            keys_.push_back(key);
        return it->second;
    }
    std::uint32_t numberOf(const CompactOptional<RecordText>& place)
    {
        if (!place || place->empty())
            return 0;
        const std::string_view text = *place;
        std::uint64_t highBits = 0;
        return numberOf(PlaceKey{text, Text::Detail::bytesHash(text, highBits)});
    }
    // The texts by number, from number 1.
    const std::vector<PlaceKey>& keys() const { return keys_; }

private:
    std::unordered_map<PlaceKey, std::uint32_t, PlaceKeyHash, PlaceKeyEqual> numbers_;
    std::vector<PlaceKey> keys_;
};

// Bytewise, for folded texts.
struct FoldedHash {
    std::size_t operator()(std::string_view text) const
    {
        std::uint64_t highBits = 0;
        return Text::Detail::bytesHash(text, highBits);
    }
};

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

// The folded text of a tree's distinct places: place p occupies [starts[p], starts[p + 1]) of
// the text, its last byte the separator. Place 0 is the empty text, that of a person without
// the place. A table never changes once an index holds it: the index of an edited tree shares
// it, or extends a copy of it when the edit brings new places.
struct PersonSearchIndex::PlaceTable {
    std::string text;
    std::vector<std::size_t> starts;

    std::size_t size() const { return starts.size() - 1; }

    // Appends folded places, each ending with the separator; ends[k] is where place k ends in
    // `folded`.
    void append(std::string_view folded, std::span<const std::size_t> ends)
    {
        const std::size_t base = text.size();
        text += folded;
        for (const std::size_t end : ends)
            starts.push_back(base + end);
    }

    // The number of a place whose folded text is `folded`, if there is one. What finds it is
    // made the first time it is needed, by the index of an edited tree.
    std::optional<std::uint32_t> find(std::string_view folded) const
    {
        std::call_once(numbersOnce_, [&] {
            numbers_.reserve(size());
            for (std::size_t p = 0; p < size(); ++p)
                numbers_.try_emplace(std::string_view(text).substr(starts[p], starts[p + 1] - starts[p] - 1),
                                     static_cast<std::uint32_t>(p));
            // A node holds the view, the number and the hash; a bucket holds a pointer.
            numbersBytes_ = numbers_.size() * (sizeof(void*) + sizeof(std::string_view) + 2 * sizeof(std::size_t)) +
                            numbers_.bucket_count() * sizeof(void*);
        });
        const auto it = numbers_.find(folded);
        if (it == numbers_.end())
            return std::nullopt;
        return it->second;
    }

    std::size_t memoryBytes() const
    {
        return text.capacity() + 1 + starts.capacity() * sizeof(std::size_t) + numbersBytes_.load();
    }

private:
    mutable std::once_flag numbersOnce_;
    mutable std::unordered_map<std::string_view, std::uint32_t, FoldedHash> numbers_;
    mutable std::atomic<std::size_t> numbersBytes_{0};
};

// Appends people's folded text to pieces of at most kPiecePeople people each, whose offsets
// fit in 32 bits.
class PersonSearchIndex::PieceWriter {
public:
    PieceWriter(std::vector<Piece>& pieces, std::size_t firstPerson) : pieces_(pieces), next_(firstPerson) {}

    void add(std::string_view folded)
    {
        constexpr std::size_t limit = UINT32_MAX;
        if (piece_.starts.size() > kPiecePeople ||
            (!piece_.starts.empty() && folded.size() > limit - piece_.text.size()))
            close();
        if (folded.size() > limit)
            throw std::length_error("The searchable text of a person is longer than 4 GiB");
        if (piece_.starts.empty()) {
            piece_.firstPerson = next_;
            piece_.starts.reserve(kPiecePeople + 1);
            piece_.starts.push_back(0);
            piece_.text.reserve(kPiecePeople * 40);
        }
        piece_.text += folded;
        piece_.starts.push_back(static_cast<std::uint32_t>(piece_.text.size()));
        ++next_;
    }

    void finish()
    {
        if (!piece_.starts.empty())
            close();
    }

private:
    void close()
    {
        // Kept at its size, without the room reserved for the folding.
        piece_.text.shrink_to_fit();
        piece_.starts.shrink_to_fit();
        pieces_.push_back(std::move(piece_));
        piece_ = Piece();
    }

    std::vector<Piece>& pieces_;
    Piece piece_;
    std::size_t next_;
};

PersonSearchIndex::PersonSearchIndex(DatabasePtr database) : database_(std::move(database))
{
    if (!database_)
        database_ = GrampsDatabase::empty();
    foldAll();
}

// Folding is most of the work. The people are cut into parts of whole pieces, one part for each
// thread; each part folds its people into pieces of its own, which the index keeps (the whole
// text is never copied into one), and numbers the places it meets. The parts' numberings are
// joined into one on this thread (a tree has few distinct places), and each distinct place is
// folded once.
void PersonSearchIndex::foldAll()
{
    const auto& people = database_->allPeople;
    count_ = people.size();
    pieces_.clear();
    placeNumbers_.assign(2 * count_, 0);
    const std::size_t perPart = (count_ + Parallel::partsFor(count_) - 1) / Parallel::partsFor(count_);
    const std::size_t partSize = std::max<std::size_t>(1, (perPart + kPiecePeople - 1) / kPiecePeople) * kPiecePeople;
    struct Part {
        std::vector<Piece> pieces;
        PlaceNumbering places;
        std::vector<std::uint32_t> numbers;  // the tree's number of each of `places`
    };
    std::vector<Part> parts((count_ + partSize - 1) / partSize);
    Parallel::forEachRange(count_, partSize, [&](std::size_t begin, std::size_t end) {
        Part& part = parts[begin / partSize];
        PieceWriter writer(part.pieces, begin);
        std::string fields;
        for (std::size_t i = begin; i < end; ++i) {
            const GrampsPerson& person = *people[i];
            fields.clear();
            appendPersonFields(fields, person);
            writer.add(Text::foldForSearch(fields));
            placeNumbers_[2 * i] = part.places.numberOf(person.birthPlace);
            placeNumbers_[2 * i + 1] = part.places.numberOf(person.deathPlace);
        }
        writer.finish();
    });

    PlaceNumbering places;
    std::size_t pieceCount = 0;
    for (Part& part : parts) {
        part.numbers.reserve(part.places.keys().size() + 1);
        part.numbers.push_back(0);
        for (const PlaceKey& key : part.places.keys())
            part.numbers.push_back(places.numberOf(key));
        pieceCount += part.pieces.size();
    }
    Parallel::forEachRange(count_, partSize, [&](std::size_t begin, std::size_t end) {
        const std::vector<std::uint32_t>& numbers = parts[begin / partSize].numbers;
        for (std::size_t i = 2 * begin; i < 2 * end; ++i)
            placeNumbers_[i] = numbers[placeNumbers_[i]];
    });
    pieces_.reserve(pieceCount);
    for (Part& part : parts)
        std::move(part.pieces.begin(), part.pieces.end(), std::back_inserter(pieces_));

    // Each distinct place folded once, in ranges on several threads when there are many.
    const std::vector<PlaceKey>& keys = places.keys();
    constexpr std::size_t placeRange = 4096;
    std::vector<std::string> folded((keys.size() + placeRange - 1) / placeRange);
    std::vector<std::size_t> ends(keys.size());  // within the range's text
    Parallel::forEachRange(keys.size(), placeRange, [&](std::size_t begin, std::size_t end) {
        std::string& text = folded[begin / placeRange];
        for (std::size_t p = begin; p < end; ++p) {
            text += Text::foldForSearch(keys[p].text);
            text += kSeparator;
            ends[p] = text.size();
        }
    });
    auto table = std::make_shared<PlaceTable>();
    std::size_t size = 1;
    for (const std::string& text : folded)
        size += text.size();
    table->text.reserve(size);
    table->text += kSeparator;
    table->starts.reserve(keys.size() + 2);
    table->starts = {0, 1};
    for (std::size_t range = 0; range < folded.size(); ++range) {
        const std::size_t first = range * placeRange;
        table->append(folded[range],
                      std::span<const std::size_t>(ends).subspan(first, std::min(placeRange, keys.size() - first)));
    }
    places_ = std::move(table);
}

std::string_view PersonSearchIndex::personText(std::size_t person, std::size_t& piece) const
{
    while (person - pieces_[piece].firstPerson >= pieces_[piece].starts.size() - 1)
        ++piece;
    const Piece& holder = pieces_[piece];
    const std::size_t k = person - holder.firstPerson;
    return std::string_view(holder.text).substr(holder.starts[k], holder.starts[k + 1] - holder.starts[k]);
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
    std::vector<Piece> pieces;
    PieceWriter writer(pieces, 0);
    std::vector<std::uint32_t> numbers;
    numbers.reserve(2 * count);
    // The places of the people folded anew are looked up in the previous table; those it lacks
    // are numbered after its own.
    const PlaceTable& table = *previous.places_;
    std::unordered_map<std::string, std::uint32_t> added;
    std::string addedText;
    std::vector<std::size_t> addedEnds;
    const auto placeNumber = [&](const CompactOptional<RecordText>& place) -> std::uint32_t {
        if (!place || place->empty())
            return 0;
        std::string folded = Text::foldForSearch(*place);
        if (const auto number = table.find(folded))
            return *number;
        const auto [it, inserted] =
            added.try_emplace(std::move(folded), static_cast<std::uint32_t>(table.size() + added.size()));
        if (inserted) {
            addedText += it->first;
            addedText += kSeparator;
            addedEnds.push_back(addedText.size());
        }
        return it->second;
    };
    std::string fields;
    const auto fold = [&](const GrampsPerson& person) {
        fields.clear();
        appendPersonFields(fields, person);
        writer.add(Text::foldForSearch(fields));
        numbers.push_back(placeNumber(person.birthPlace));
        numbers.push_back(placeNumber(person.deathPlace));
    };
    std::size_t previousPiece = 0;  // the piece of the previous index that holds row `from`
    std::size_t from = 0;           // the next previous row
    std::size_t g = 0;
    std::size_t c = 0;
    for (std::size_t row = 0; row < count;) {
        if (c < come.size() && come[c] == row) {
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
            if (was == is || was->handle == is->handle) {
                writer.add(previous.personText(from, previousPiece));
                numbers.push_back(previous.placeNumbers_[2 * from]);
                numbers.push_back(previous.placeNumbers_[2 * from + 1]);
            } else {
                fold(*is);
            }
        }
    }
    writer.finish();
    count_ = count;
    pieces_ = std::move(pieces);
    placeNumbers_ = std::move(numbers);
    if (added.empty()) {
        places_ = previous.places_;
        return;
    }
    // The previous numbers stay valid in the extended table.
    auto extended = std::make_shared<PlaceTable>();
    extended->text.reserve(table.text.size() + addedText.size());
    extended->text = table.text;
    extended->starts.reserve(table.starts.size() + addedEnds.size());
    extended->starts = table.starts;
    extended->append(addedText, addedEnds);
    places_ = std::move(extended);
}

std::size_t PersonSearchIndex::memoryBytes() const
{
    std::size_t bytes = pieces_.capacity() * sizeof(Piece) + placeNumbers_.capacity() * sizeof(std::uint32_t);
    for (const Piece& piece : pieces_)
        bytes += piece.text.capacity() + 1 + piece.starts.capacity() * sizeof(std::uint32_t);
    if (places_)
        bytes += places_->memoryBytes();
    return bytes;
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
        // The folded texts cannot answer a query that contains the separator itself.
        for (std::size_t i = 0; i < count; ++i) {
            if (segmentsContain(i, foldedQuery))
                result.push_back(static_cast<std::uint32_t>(i));
        }
        return result;
    }
    // A hit cannot span two fields, two people or two places, since the query holds no
    // separator. First one scan over the place table marks the places that contain the query.
    const PlaceTable& places = *places_;
    std::vector<unsigned char> marked(places.size(), 0);
    bool anyMarked = false;
    for (std::size_t from = 0, place = 0;;) {
        const std::size_t hit = findFrom(places.text, from, foldedQuery);
        if (hit == std::string_view::npos)
            break;
        place = entryAt(places.starts, place, hit);
        marked[place] = 1;
        anyMarked = true;
        from = places.starts[place + 1];
    }
    // Then one scan over the people's text, piece by piece; after a hit the scan resumes at the
    // next person. The people between two hits are matched by their places.
    for (const Piece& piece : pieces_) {
        const std::size_t people = piece.starts.size() - 1;
        const std::uint32_t* const numbers = placeNumbers_.data() + 2 * piece.firstPerson;
        std::size_t next = 0;  // the first person of the piece not yet decided
        while (next < people) {
            const std::size_t hit = findFrom(piece.text, piece.starts[next], foldedQuery);
            const std::size_t person = hit == std::string_view::npos ? people : entryAt(piece.starts, next, hit);
            if (anyMarked) {
                for (std::size_t k = next; k < person; ++k) {
                    if (marked[numbers[2 * k]] | marked[numbers[2 * k + 1]])
                        result.push_back(static_cast<std::uint32_t>(piece.firstPerson + k));
                }
            }
            if (hit == std::string_view::npos)
                break;
            result.push_back(static_cast<std::uint32_t>(piece.firstPerson + person));
            next = person + 1;
        }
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
