#include "analysis/DuplicateGrouping.hpp"

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <numeric>
#include <optional>
#include <unordered_map>
#include <utility>

#include "analysis/AnalysisText.hpp"
#include "analysis/RecordBatch.hpp"
#include "model/shared/Parallel.hpp"
#include "model/shared/Text.hpp"

// How the groups are found. A person's key is the folded first name, a blank and the folded
// surname: folding works character by character and the blank between the two never combines
// with a neighbour. Only a few thousand spellings of names occur even in large trees, so
//  1. each piece of allPeople numbers the spellings it meets (the list is in name order, so most
//     people repeat the names of the one before and cost a comparison only);
//  2. the spellings of all pieces are joined (in shards by hash, on several threads), and each
//     is tested and folded once: a folded text is a part, and a person's pair of parts (first,
//     surname) stands for the key;
//  3. the people are put into one bucket per first word of the key, the buckets in the order of
//     that word followed by the blank: keys of different first words compare as those do, so the
//     buckets are in key order and every key lies in one bucket;
//  4. each bucket is grouped by pair on its own. Two pairs give one key only when their parts
//     hold blanks ("anna maria" "berg" and "anna" "maria berg"): those are joined by their keys.
namespace DuplicateDetection {
namespace {

constexpr std::array<std::string_view, 5> kPlaceholders{"n.n.", "nn", "unknown", "unbekannt", "?"};

constexpr std::uint64_t kNoPair = ~std::uint64_t{0};
constexpr std::uint32_t kNoPart = 0xFFFFFFFF;

// How many people ahead the walk asks for the records it will read.
constexpr std::size_t kRecordsAhead = 8;

std::uint64_t pairOf(std::uint32_t first, std::uint32_t last)
{
    return (std::uint64_t{first} << 32) | last;
}
std::uint32_t firstOf(std::uint64_t pair)
{
    return static_cast<std::uint32_t>(pair >> 32);
}
std::uint32_t lastOf(std::uint64_t pair)
{
    return static_cast<std::uint32_t>(pair);
}

// A hash of bytes, eight at a time.
std::uint64_t bytesHash(std::string_view text)
{
    std::uint64_t h = 0x9E3779B97F4A7C15ULL ^ text.size();
    std::size_t i = 0;
    const auto step = [&](std::uint64_t word) {
        h = (h ^ word) * 0xBF58476D1CE4E5B9ULL;
        h ^= h >> 31;
    };
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + i, 8);
        step(word);
    }
    if (i < text.size()) {
        std::uint64_t word = 0;
        std::memcpy(&word, text.data() + i, text.size() - i);
        step(word);
    }
    return h;
}

// Texts (bytes) numbered as met, open addressing; the texts must outlive the table. Each text
// is compared with a copy of its first spelling, which stays in the cache, rather than with the
// record it was first met in.
class Spellings {
public:
    std::uint32_t number(std::string_view spelling) { return number(spelling, bytesHash(spelling)); }
    std::uint32_t number(std::string_view spelling, std::uint64_t hash)
    {
        if ((list_.size() + 1) * 2 > slots_.size())
            grow();
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const std::uint32_t n = slots_[i];
            if (n == kNoPart) {
                slots_[i] = static_cast<std::uint32_t>(list_.size());
                list_.push_back(spelling);
                copies_.emplace_back(spelling);
                hashes_.push_back(hash);
                return slots_[i];
            }
            if (hashes_[n] == hash && copies_[n] == spelling)
                return n;
        }
    }
    const std::vector<std::string_view>& list() const { return list_; }
    const std::vector<std::uint64_t>& hashes() const { return hashes_; }

private:
    void grow()
    {
        slots_.assign(std::max<std::size_t>(slots_.size() * 2, 64), kNoPart);
        const std::size_t mask = slots_.size() - 1;
        for (std::uint32_t n = 0; n < list_.size(); ++n) {
            std::size_t i = hashes_[n] & mask;
            while (slots_[i] != kNoPart)
                i = (i + 1) & mask;
            slots_[i] = n;
        }
    }

    std::vector<std::uint32_t> slots_;
    std::vector<std::string_view> list_;
    std::deque<std::string> copies_;
    std::vector<std::uint64_t> hashes_;
};

// The folded names of a whole tree and what the grouping needs of each.
struct Parts {
    std::unordered_map<std::string, std::uint32_t> numbers;
    std::vector<const std::string*> text;                // into `numbers`, whose nodes never move
    std::vector<std::uint32_t> bucket;                   // of a first part: the rank of its first word
    std::vector<bool> blank;                             // whether the part holds a blank
    std::vector<std::vector<std::uint32_t>> ofSpelling;  // per piece: spelling number → part, or kNoPart
    std::size_t buckets = 0;

    Parts(const std::vector<Spellings>& pieces, std::size_t threads)
    {
        // The spellings of all pieces joined in shards by hash on several threads, each new one
        // tested and folded there; then the folded texts joined into parts.
        const std::size_t shards = std::max<std::size_t>(threads, 1);
        const auto shardOf = [&](std::uint64_t hash) { return static_cast<std::size_t>((hash >> 40) % shards); };
        struct Shard {
            Spellings spellings;
            std::vector<std::optional<std::string>> folded;
        };
        std::vector<Shard> shard(shards);
        std::vector<std::vector<std::uint32_t>> spellingOf(pieces.size());
        for (std::size_t p = 0; p < pieces.size(); ++p)
            spellingOf[p].resize(pieces[p].list().size());
        Parallel::forEachIndex(
            shards,
            [&](std::size_t s) {
                Shard& own = shard[s];
                for (std::size_t p = 0; p < pieces.size(); ++p) {
                    for (std::size_t l = 0; l < pieces[p].list().size(); ++l) {
                        const std::uint64_t hash = pieces[p].hashes()[l];
                        if (shardOf(hash) != s)
                            continue;
                        const std::string_view spelling = pieces[p].list()[l];
                        const std::uint32_t n = own.spellings.number(spelling, hash);
                        if (n == own.folded.size()) {
                            own.folded.push_back(isPlaceholder(spelling)
                                                     ? std::nullopt
                                                     : std::optional(AnalysisText::foldCaseAndMarks(spelling)));
                        }
                        spellingOf[p][l] = n;
                    }
                }
            },
            threads);
        std::vector<std::vector<std::uint32_t>> partOf(shards);
        for (std::size_t s = 0; s < shards; ++s) {
            partOf[s].assign(shard[s].folded.size(), kNoPart);
            for (std::size_t n = 0; n < shard[s].folded.size(); ++n) {
                std::optional<std::string>& folded = shard[s].folded[n];
                if (!folded)
                    continue;
                const auto [entry, inserted] =
                    numbers.try_emplace(std::move(*folded), static_cast<std::uint32_t>(text.size()));
                if (inserted)
                    text.push_back(&entry->first);
                partOf[s][n] = entry->second;
            }
        }
        ofSpelling.resize(pieces.size());
        for (std::size_t p = 0; p < pieces.size(); ++p) {
            ofSpelling[p].reserve(spellingOf[p].size());
            for (std::size_t l = 0; l < spellingOf[p].size(); ++l)
                ofSpelling[p].push_back(partOf[shardOf(pieces[p].hashes()[l])][spellingOf[p][l]]);
        }

        // The buckets: first words, in the order of the word and a blank.
        std::unordered_map<std::string_view, std::uint32_t> wordNumbers;
        std::vector<std::string> words;  // with the blank
        std::vector<std::uint32_t> wordOf(text.size());
        blank.resize(text.size());
        for (std::size_t part = 0; part < text.size(); ++part) {
            const std::string_view whole = *text[part];
            const std::size_t end = whole.find(' ');
            blank[part] = end != std::string_view::npos;
            const auto [entry, inserted] =
                wordNumbers.try_emplace(whole.substr(0, end), static_cast<std::uint32_t>(words.size()));
            if (inserted)
                words.push_back(std::string(entry->first) + ' ');
            wordOf[part] = entry->second;
        }
        std::vector<std::uint32_t> byWord(words.size());
        std::iota(byWord.begin(), byWord.end(), 0u);
        std::sort(byWord.begin(), byWord.end(), [&](std::uint32_t a, std::uint32_t b) { return words[a] < words[b]; });
        std::vector<std::uint32_t> rank(words.size());
        for (std::uint32_t r = 0; r < byWord.size(); ++r)
            rank[byWord[r]] = r;
        bucket.resize(text.size());
        for (std::size_t part = 0; part < text.size(); ++part)
            bucket[part] = rank[wordOf[part]];
        buckets = words.size();
    }

    std::string key(std::uint64_t pair) const
    {
        const std::string& first = *text[firstOf(pair)];
        const std::string& last = *text[lastOf(pair)];
        std::string joined;
        joined.reserve(first.size() + 1 + last.size());
        joined.append(first).append(" ").append(last);
        return joined;
    }
};

// Numbers for pairs of parts, open addressing: the pairs of one bucket.
class PairNumbers {
public:
    // The number of `pair`, `fresh` when it is new.
    std::uint32_t number(std::uint64_t pair, std::uint32_t fresh)
    {
        if ((used_ + 1) * 2 > pairs_.size())
            grow();
        const std::size_t mask = pairs_.size() - 1;
        for (std::size_t i = slot(pair) & mask;; i = (i + 1) & mask) {
            if (pairs_[i] == pair)
                return numbers_[i];
            if (pairs_[i] == kNoPair) {
                pairs_[i] = pair;
                numbers_[i] = fresh;
                ++used_;
                return fresh;
            }
        }
    }

private:
    static std::size_t slot(std::uint64_t pair)
    {
        std::uint64_t h = pair * 0x9E3779B97F4A7C15ULL;
        return static_cast<std::size_t>(h ^ (h >> 32));
    }

    void grow()
    {
        std::vector<std::uint64_t> pairs(std::max<std::size_t>(pairs_.size() * 2, 64), kNoPair);
        std::vector<std::uint32_t> numbers(pairs.size());
        const std::size_t mask = pairs.size() - 1;
        for (std::size_t k = 0; k < pairs_.size(); ++k) {
            if (pairs_[k] == kNoPair)
                continue;
            std::size_t i = slot(pairs_[k]) & mask;
            while (pairs[i] != kNoPair)
                i = (i + 1) & mask;
            pairs[i] = pairs_[k];
            numbers[i] = numbers_[k];
        }
        pairs_ = std::move(pairs);
        numbers_ = std::move(numbers);
    }

    std::vector<std::uint64_t> pairs_;
    std::vector<std::uint32_t> numbers_;
    std::size_t used_ = 0;
};

// The groups of one bucket, whose people (in ascending position) are the lists of `people`
// one after the other, their pairs in `pairs`. Puts the members of the groups kept into
// members[begin, ...), group after group in key order, and lists the groups.
void groupBucket(const std::vector<const std::vector<std::uint32_t>*>& people, std::vector<std::uint32_t>& members,
                 std::uint32_t begin, const std::vector<std::uint64_t>& pairs, const Parts& parts, bool singles,
                 std::vector<NameGrouping::Group>& groups, std::vector<std::string>& keys)
{
    std::vector<std::uint32_t> positions;
    for (const std::vector<std::uint32_t>* list : people)
        positions.insert(positions.end(), list->begin(), list->end());
    const auto size = static_cast<std::uint32_t>(positions.size());
    PairNumbers numbers;
    std::vector<std::uint64_t> pairOfGroup;
    std::vector<std::uint32_t> groupOf(size);
    std::uint64_t lastPair = kNoPair;
    std::uint32_t lastGroup = 0;
    for (std::uint32_t k = 0; k < size; ++k) {
        const std::uint64_t pair = pairs[positions[k]];
        if (pair != lastPair) {
            lastGroup = numbers.number(pair, static_cast<std::uint32_t>(pairOfGroup.size()));
            if (lastGroup == pairOfGroup.size())
                pairOfGroup.push_back(pair);
            lastPair = pair;
        }
        groupOf[k] = lastGroup;
    }

    // Pairs of one key join the group of the first of them.
    const std::size_t count = pairOfGroup.size();
    std::vector<std::uint32_t> joined(count);
    std::unordered_map<std::string, std::uint32_t> byKey;
    for (std::uint32_t g = 0; g < count; ++g) {
        joined[g] = g;
        const std::uint64_t pair = pairOfGroup[g];
        if (parts.blank[firstOf(pair)] || parts.blank[lastOf(pair)])
            joined[g] = byKey.try_emplace(parts.key(pair), g).first->second;
    }
    std::vector<std::uint32_t> sizes(count, 0);
    for (std::uint32_t k = 0; k < size; ++k)
        ++sizes[joined[groupOf[k]]];

    std::vector<std::uint32_t> kept;
    for (std::uint32_t g = 0; g < count; ++g) {
        if (joined[g] == g && sizes[g] >= (singles ? 1u : 2u))
            kept.push_back(g);
    }
    if (kept.empty())
        return;
    std::vector<std::string> bucketKeys;
    bucketKeys.reserve(kept.size());
    for (const std::uint32_t g : kept)
        bucketKeys.push_back(parts.key(pairOfGroup[g]));
    std::vector<std::uint32_t> order(kept.size());
    std::iota(order.begin(), order.end(), 0u);
    std::sort(order.begin(), order.end(),
              [&](std::uint32_t a, std::uint32_t b) { return bucketKeys[a] < bucketKeys[b]; });

    constexpr std::uint32_t dropped = 0xFFFFFFFF;
    std::vector<std::uint32_t> next(count, dropped);  // per kept group: where its next member goes
    std::uint32_t at = 0;
    for (const std::uint32_t o : order) {
        const std::uint32_t g = kept[o];
        next[g] = at;
        groups.push_back({begin + at, begin + at + sizes[g], nullptr});
        keys.push_back(std::move(bucketKeys[o]));
        at += sizes[g];
    }
    for (std::uint32_t k = 0; k < size; ++k) {
        const std::uint32_t g = joined[groupOf[k]];
        if (next[g] != dropped)
            members[begin + next[g]++] = positions[k];
    }
}

}  // namespace

bool isPlaceholder(std::string_view trimmed)
{
    // No placeholder is longer than 9 bytes, and lowering never shrinks a text below a third
    // (nor a plain ASCII one at all).
    if (trimmed.size() > 27 || (trimmed.size() > 9 && Text::isAscii(trimmed)))
        return false;
    const std::string lowered = Text::lower(trimmed);
    return std::find(kPlaceholders.begin(), kPlaceholders.end(), lowered) != kPlaceholders.end();
}

NameGrouping groupByName(const GrampsDatabase& database, std::size_t parts, bool singles)
{
    const std::vector<const GrampsPerson*>& people = database.allPeople;
    parts = std::max<std::size_t>(parts, 1);
    const std::size_t threads = parts > 1 ? Parallel::threadCount() : 1;
    const auto from = [&](std::size_t p) { return people.size() * p / parts; };

    // 1. Each person's pair of spelling numbers within the piece.
    std::vector<std::uint64_t> pairs(people.size());
    std::vector<Spellings> spellings(parts);
    Parallel::forEachIndex(
        parts,
        [&](std::size_t p) {
            Spellings& own = spellings[p];
            const GrampsPerson* previous = nullptr;
            std::uint64_t previousPair = kNoPair;
            for (std::size_t i = from(p); i < from(p + 1); ++i) {
                if (i + kRecordsAhead < from(p + 1)) {
                    const GrampsPerson* ahead = people[i + kRecordsAhead];
                    prefetchRecord(ahead, &ahead->firstName, &ahead->surname);
                }
                const GrampsPerson& person = *people[i];
                if (!previous || person.firstName != previous->firstName || person.surname != previous->surname) {
                    const std::string_view first = Text::trimView(person.firstName);
                    const std::string_view last = Text::trimView(person.surname);
                    previousPair =
                        first.empty() || last.empty() ? kNoPair : pairOf(own.number(first), own.number(last));
                    previous = &person;
                }
                pairs[i] = previousPair;
            }
        },
        threads);

    // 2. Spellings folded into parts; the pairs become pairs of parts, the people put into their
    // buckets (each bucket's in ascending position: piece after piece).
    const Parts names(spellings, threads);
    std::vector<std::vector<std::vector<std::uint32_t>>> bucketPeople(parts);
    Parallel::forEachIndex(
        parts,
        [&](std::size_t p) {
            const std::vector<std::uint32_t>& partOf = names.ofSpelling[p];
            std::vector<std::vector<std::uint32_t>>& lists = bucketPeople[p];
            lists.resize(names.buckets);
            for (std::size_t i = from(p); i < from(p + 1); ++i) {
                if (pairs[i] == kNoPair)
                    continue;
                const std::uint32_t first = partOf[firstOf(pairs[i])];
                const std::uint32_t last = partOf[lastOf(pairs[i])];
                if (first == kNoPart || last == kNoPart) {
                    pairs[i] = kNoPair;
                    continue;
                }
                pairs[i] = pairOf(first, last);
                lists[names.bucket[first]].push_back(static_cast<std::uint32_t>(i));
            }
        },
        threads);

    // 3. Each bucket grouped, the largest first so that no thread is left with one at the end.
    std::vector<std::uint32_t> bucketStart(names.buckets + 1, 0);
    for (std::size_t b = 0; b < names.buckets; ++b) {
        std::uint32_t at = bucketStart[b];
        for (std::size_t p = 0; p < parts; ++p)
            at += static_cast<std::uint32_t>(bucketPeople[p][b].size());
        bucketStart[b + 1] = at;
    }
    NameGrouping grouping;
    grouping.members.resize(bucketStart.back());
    std::vector<std::uint32_t> schedule(names.buckets);
    std::iota(schedule.begin(), schedule.end(), 0u);
    std::sort(schedule.begin(), schedule.end(), [&](std::uint32_t a, std::uint32_t b) {
        return bucketStart[a + 1] - bucketStart[a] > bucketStart[b + 1] - bucketStart[b];
    });
    std::vector<std::vector<NameGrouping::Group>> bucketGroups(names.buckets);
    grouping.keyStore.resize(names.buckets);
    Parallel::forEachIndex(
        schedule.size(),
        [&](std::size_t s) {
            const std::uint32_t b = schedule[s];
            if (bucketStart[b] == bucketStart[b + 1])
                return;
            std::vector<const std::vector<std::uint32_t>*> people;
            for (std::size_t p = 0; p < parts; ++p)
                people.push_back(&bucketPeople[p][b]);
            groupBucket(people, grouping.members, bucketStart[b], pairs, names, singles, bucketGroups[b],
                        grouping.keyStore[b]);
        },
        threads);
    std::size_t total = 0;
    for (const auto& groups : bucketGroups)
        total += groups.size();
    grouping.groups.reserve(total);
    for (std::size_t b = 0; b < names.buckets; ++b) {
        for (std::size_t g = 0; g < bucketGroups[b].size(); ++g) {
            grouping.groups.push_back(bucketGroups[b][g]);
            grouping.groups.back().key = &grouping.keyStore[b][g];
        }
    }
    return grouping;
}

}  // namespace DuplicateDetection
