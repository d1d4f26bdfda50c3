// Putting the findings of a plausibility run into report order: severity, highest first, then
// headline by code point after canonical composition, then the order they were found in.
//
// The steps stay fast on millions of findings, each on all threads:
// - The beginning of each headline up to its first person's name ("Anna Berg", "Two records
//   named Anna Berg") is made once per person and wording, not once per finding.
// - Those beginnings are sorted, and a beginning joins the class of the one before it when it
//   starts with that class's first beginning (its root). A headline's key starts with its
//   beginning's key, so findings of different classes are ordered by their classes alone.
// - Only findings of one severity and class (a run) are compared by their headlines, and only by
//   what follows their class's root, seven bytes at a time (see sortByText).
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "analysis/AnalysisText.hpp"
#include "analysis/PlausibilityModel.hpp"
#include "model/shared/LargeBuffer.hpp"
#include "model/shared/Parallel.hpp"
#include "model/shared/Text.hpp"

namespace {

// The working arrays of an ordering are taken straight from the system from 1 MiB on: the
// findings of a big tree need some hundred megabytes of them for a moment, which would
// otherwise stay in the heap beside the report once it is made.
template <class T>
using Scratch = std::vector<T, LargeArrayAllocator<T, std::size_t{1} << 20>>;
using ScratchText = std::basic_string<char, std::char_traits<char>, LargeArrayAllocator<char, std::size_t{1} << 20>>;

int severityRank(PlausibilitySeverity severity)
{
    switch (severity) {
    case PlausibilitySeverity::error:
        return 0;
    case PlausibilitySeverity::warning:
        return 1;
    case PlausibilitySeverity::info:
        return 2;
    }
    return 2;
}

// A text to sort by, and where it came from (which decides between equal texts).
struct SortKey {
    std::uint64_t chunk = 0;  // while sorting: seven bytes of the text, see chunkAt
    std::string_view text;
    std::uint32_t origin = 0;
    bool plain = false;  // of a beginning: made from ASCII text, so its key is the text itself
};

bool lessKey(const SortKey& a, const SortKey& b)
{
    const int order = a.text.compare(b.text);
    if (order != 0)
        return order < 0;
    return a.origin < b.origin;
}

// Seven bytes of a text from `offset`, big-endian, then how many of them the text really has,
// so that a text ending early sorts before one that goes on (also with zero bytes).
constexpr std::size_t kChunkBytes = 7;

std::uint64_t chunkAt(std::string_view text, std::size_t offset)
{
    std::uint64_t value = 0;
    if (text.size() >= offset + 8) {
        std::memcpy(&value, text.data() + offset, 8);
        if constexpr (std::endian::native == std::endian::little)
            value = __builtin_bswap64(value);
        return (value & ~std::uint64_t{0xFF}) | kChunkBytes;
    }
    const std::size_t present = text.size() > offset ? std::min(text.size() - offset, kChunkBytes) : 0;
    for (std::size_t i = 0; i < kChunkBytes; ++i)
        value = (value << 8) | (i < present ? static_cast<unsigned char>(text[offset + i]) : 0u);
    return (value << 8) | present;
}

// Sorts keys by lessKey. Many texts share long beginnings ("Two records named ...") and differ
// late, and comparing whole texts would fetch two scattered texts per comparison; sorting by
// one chunk at a time, and only the keys that still tie, keeps the sorting on one contiguous
// array and reads each text about once per chunk.
void sortByText(std::span<SortKey> keys)
{
    struct Range {
        std::size_t begin;
        std::size_t end;
        std::size_t offset;
    };
    const auto byChunk = [](const SortKey& a, const SortKey& b) {
        return a.chunk != b.chunk ? a.chunk < b.chunk : a.origin < b.origin;
    };
    std::vector<Range> work{{0, keys.size(), 0}};
    while (!work.empty()) {
        const Range range = work.back();
        work.pop_back();
        if (range.end - range.begin < 2)
            continue;
        bool allEqual = true;
        for (std::size_t i = range.begin; i < range.end; ++i) {
            keys[i].chunk = chunkAt(keys[i].text, range.offset);
            allEqual = allEqual && keys[i].chunk == keys[range.begin].chunk;
        }
        if (allEqual) {
            // A beginning that the whole range shares orders nothing; texts that all end here
            // stay in the order of their origins.
            if ((keys[range.begin].chunk & 0xFF) == kChunkBytes)
                work.push_back({range.begin, range.end, range.offset + kChunkBytes});
            else
                std::sort(keys.begin() + static_cast<std::ptrdiff_t>(range.begin),
                          keys.begin() + static_cast<std::ptrdiff_t>(range.end), byChunk);
            continue;
        }
        std::sort(keys.begin() + static_cast<std::ptrdiff_t>(range.begin),
                  keys.begin() + static_cast<std::ptrdiff_t>(range.end), byChunk);
        for (std::size_t i = range.begin; i < range.end;) {
            std::size_t j = i + 1;
            while (j < range.end && keys[j].chunk == keys[i].chunk)
                ++j;
            // Equal full chunks may still differ further on; a shorter chunk means the texts ended.
            if (j - i > 1 && (keys[i].chunk & 0xFF) == kChunkBytes)
                work.push_back({i, j, range.offset + kChunkBytes});
            i = j;
        }
    }
}

// Sorts `items` by `less`, which must tell every two items apart; `sortPart` sorts a part of
// them so. A long list is cut by a sample of it into as many value ranges as there are threads,
// and the ranges are sorted at once.
template <class T, class Less, class SortPart>
void sortOnThreads(std::span<T> items, Less less, SortPart sortPart)
{
    const std::size_t n = items.size();
    const std::size_t parts = Parallel::partsFor(n);
    if (parts < 2) {
        sortPart(items);
        return;
    }
    constexpr std::size_t samplesPerPart = 64;
    std::vector<T> sample;
    for (std::size_t i = 0; i < parts * samplesPerPart; ++i)
        sample.push_back(items[n * i / (parts * samplesPerPart)]);
    std::sort(sample.begin(), sample.end(), less);
    std::vector<T> splitters;  // the least item of each part but the first
    for (std::size_t p = 1; p < parts; ++p)
        splitters.push_back(sample[p * samplesPerPart]);

    // Each slice of the list counts its items per part, then moves them to their part's place.
    Scratch<std::uint32_t> partOf(n);
    std::vector<std::vector<std::size_t>> counts(parts, std::vector<std::size_t>(parts, 0));
    const auto slice = [&](std::size_t s) { return n * s / parts; };
    Parallel::forEachIndex(parts, [&](std::size_t s) {
        for (std::size_t i = slice(s); i < slice(s + 1); ++i) {
            const auto part = static_cast<std::uint32_t>(
                std::upper_bound(splitters.begin(), splitters.end(), items[i], less) - splitters.begin());
            partOf[i] = part;
            ++counts[s][part];
        }
    });
    std::vector<std::size_t> partBegin(parts + 1, 0);
    std::vector<std::vector<std::size_t>> at(parts, std::vector<std::size_t>(parts, 0));
    std::size_t next = 0;
    for (std::size_t part = 0; part < parts; ++part) {
        partBegin[part] = next;
        for (std::size_t s = 0; s < parts; ++s) {
            at[s][part] = next;
            next += counts[s][part];
        }
    }
    partBegin[parts] = n;
    Scratch<T> placed(n);
    Parallel::forEachIndex(parts, [&](std::size_t s) {
        for (std::size_t i = slice(s); i < slice(s + 1); ++i)
            placed[at[s][partOf[i]]++] = items[i];
    });
    Parallel::forEachIndex(parts, [&](std::size_t part) {
        const std::span<T> range(placed.data() + partBegin[part], partBegin[part + 1] - partBegin[part]);
        sortPart(range);
        std::copy(range.begin(), range.end(), items.begin() + static_cast<std::ptrdiff_t>(partBegin[part]));
    });
}

// Texts appended to one buffer, then handed out as views once the buffer has stopped growing.
class TextArena {
public:
    void clear()
    {
        text_.clear();
        ends_.clear();
    }
    ScratchText& text() { return text_; }
    void endText() { ends_.push_back(text_.size()); }
    // The texts in the order ended, into keys[first...].text.
    void handOut(SortKey* keys) const
    {
        std::size_t from = 0;
        for (std::size_t i = 0; i < ends_.size(); ++i) {
            keys[i].text = std::string_view(text_.data() + from, ends_[i] - from);
            from = ends_[i];
        }
    }

private:
    ScratchText text_;
    Scratch<std::size_t> ends_;
};

// From this many findings on, one run's keys are made and sorted on several threads.
constexpr std::size_t kSlicedRunFrom = 16384;
// How far ahead of the finding whose key is made the next ones are fetched.
constexpr std::size_t kFindingsAhead = 8;
// Small runs are sorted together in batches of about this many findings.
constexpr std::size_t kBatchFindings = 4096;

class ReportOrder {
public:
    explicit ReportOrder(const std::vector<PlausibilityIssue*>& issues)
        : issues_(issues), count_(issues.size()), parts_(Parallel::partsFor(issues.size())),
          threads_(parts_ > 1 ? Parallel::threadCount() : 1)
    {}

    // Finding positions in report order.
    Scratch<std::uint64_t> order();

private:
    void findBeginnings();
    void classify();
    void sortRun(std::uint64_t* run, std::size_t length, Scratch<SortKey>& keys, std::vector<TextArena>& arenas,
                 Scratch<std::uint64_t>& original) const;
    void appendTail(ScratchText& into, std::string& buffer, std::size_t finding) const;
    std::size_t sliceBegin(std::size_t p) const { return count_ * p / parts_; }

    const std::vector<PlausibilityIssue*>& issues_;
    const std::size_t count_;
    const std::size_t parts_;
    const std::size_t threads_;

    // Every finding's beginning is in one slot: one per person and wording of each shared
    // sources, then one per finding with texts of its own.
    Scratch<std::uint32_t> beginningOfFinding_;  // per finding: its slot, once sorted its beginning
    Scratch<SortKey> beginnings_;                // in key order; origin: the slot
    std::vector<TextArena> beginningTexts_;
    Scratch<std::uint32_t> classOf_;         // per beginning
    std::vector<std::uint32_t> rootLength_;  // per class
};

void ReportOrder::findBeginnings()
{
    // The shared sources, each with the first of its slots.
    std::vector<std::vector<const PlausibilityFindingSources*>> seen(parts_);
    Parallel::forEachIndex(
        parts_,
        [&](std::size_t p) {
            std::unordered_set<const PlausibilityFindingSources*> known;
            const PlausibilityFindingSources* last = nullptr;
            for (std::size_t i = sliceBegin(p); i < sliceBegin(p + 1); ++i) {
                const PlausibilityFindingSources* sources = issues_[i]->sharedSources();
                if (sources && sources != last && known.insert(sources).second)
                    seen[p].push_back(sources);
                last = sources;
            }
        },
        threads_);
    std::unordered_map<const PlausibilityFindingSources*, std::size_t> firstSlot;
    std::vector<std::pair<std::size_t, const PlausibilityFindingSources*>> segments;  // by first slot
    std::size_t slots = 0;
    for (const auto& list : seen) {
        for (const PlausibilityFindingSources* sources : list) {
            if (firstSlot.try_emplace(sources, slots).second) {
                segments.emplace_back(slots, sources);
                slots += sources->personCount() * PlausibilityIssue::headlineLeadCount;
            }
        }
    }
    const std::size_t ownFrom = slots;
    slots += count_;
    if (slots >= (std::size_t{1} << 32))
        throw std::length_error("too many findings to order");

    // The slots in use.
    beginningOfFinding_.resize(count_);
    Scratch<std::atomic<std::uint8_t>> used(slots);
    Parallel::forEachIndex(
        parts_,
        [&](std::size_t p) {
            const PlausibilityFindingSources* last = nullptr;
            std::size_t first = 0;
            for (std::size_t i = sliceBegin(p); i < sliceBegin(p + 1); ++i) {
                const PlausibilityIssue& issue = *issues_[i];
                std::size_t slot = ownFrom + i;
                if (const PlausibilityFindingSources* sources = issue.sharedSources()) {
                    if (sources != last) {
                        last = sources;
                        first = firstSlot.find(sources)->second;
                    }
                    slot = first + std::size_t{issue.firstPerson()} * PlausibilityIssue::headlineLeadCount +
                           static_cast<std::size_t>(issue.headlineLead());
                }
                beginningOfFinding_[i] = static_cast<std::uint32_t>(slot);
                used[slot].store(1, std::memory_order_relaxed);
            }
        },
        threads_);

    // The beginnings' keys, made once per slot in use, from the sources' people in their order.
    std::vector<Scratch<SortKey>> found(parts_);
    beginningTexts_.resize(parts_);
    Parallel::forEachIndex(
        parts_,
        [&](std::size_t p) {
            TextArena& arena = beginningTexts_[p];
            const std::size_t begin = slots * p / parts_;
            auto segment = std::upper_bound(segments.begin(), segments.end(), begin,
                                            [](std::size_t slot, const auto& s) { return slot < s.first; });
            std::string buffer;
            for (std::size_t slot = begin; slot < slots * (p + 1) / parts_; ++slot) {
                if (used[slot].load(std::memory_order_relaxed) == 0)
                    continue;
                buffer.clear();
                if (slot < ownFrom) {
                    while (segment != segments.end() && segment->first <= slot)
                        ++segment;
                    const auto& [segmentFirst, sources] = *(segment - 1);
                    const std::size_t at = slot - segmentFirst;
                    PlausibilityIssue::appendHeadlineStart(
                        buffer, *sources, static_cast<std::uint32_t>(at / PlausibilityIssue::headlineLeadCount),
                        static_cast<int>(at % PlausibilityIssue::headlineLeadCount));
                } else {
                    issues_[slot - ownFrom]->appendHeadlineStart(buffer);
                }
                const bool plain = Text::isAscii(buffer);
                if (plain)
                    arena.text() += buffer;
                else
                    arena.text() += AnalysisText::orderKey(buffer);
                arena.endText();
                found[p].push_back({0, {}, static_cast<std::uint32_t>(slot), plain});
            }
            arena.handOut(found[p].data());
        },
        threads_);
    std::size_t total = 0;
    for (const auto& list : found)
        total += list.size();
    beginnings_.reserve(total);
    for (const auto& list : found)
        beginnings_.insert(beginnings_.end(), list.begin(), list.end());
    sortOnThreads(std::span<SortKey>(beginnings_), lessKey, sortByText);

    Scratch<std::uint32_t> beginningOf(slots);
    const std::size_t n = beginnings_.size();
    Parallel::forEachIndex(
        parts_,
        [&](std::size_t p) {
            for (std::size_t b = n * p / parts_; b < n * (p + 1) / parts_; ++b)
                beginningOf[beginnings_[b].origin] = static_cast<std::uint32_t>(b);
        },
        threads_);
    Parallel::forEachIndex(
        parts_,
        [&](std::size_t p) {
            for (std::size_t i = sliceBegin(p); i < sliceBegin(p + 1); ++i)
                beginningOfFinding_[i] = beginningOf[beginningOfFinding_[i]];
        },
        threads_);
}

// The classes of the sorted beginnings: a beginning that starts with the root of the class
// before it joins that class.
void ReportOrder::classify()
{
    classOf_.resize(beginnings_.size());
    std::string_view root;
    for (std::size_t b = 0; b < beginnings_.size(); ++b) {
        const std::string_view key = beginnings_[b].text;
        if (b == 0 || !key.starts_with(root)) {
            root = key;
            rootLength_.push_back(static_cast<std::uint32_t>(root.size()));
        }
        classOf_[b] = static_cast<std::uint32_t>(rootLength_.size() - 1);
    }
}

// The key of a finding's headline after the root of its class.
void ReportOrder::appendTail(ScratchText& into, std::string& buffer, std::size_t finding) const
{
    const PlausibilityIssue& issue = *issues_[finding];
    const std::uint32_t b = beginningOfFinding_[finding];
    const SortKey& beginning = beginnings_[b];
    const std::size_t rootLength = rootLength_[classOf_[b]];
    buffer.clear();
    issue.appendHeadlineRest(buffer);
    if (beginning.plain && Text::isAscii(buffer)) {
        into.append(beginning.text.substr(rootLength)).append(buffer);
        return;
    }
    std::string headline;
    issue.appendHeadlineStart(headline);
    headline += buffer;
    const std::string key = Text::isAscii(headline) ? std::move(headline) : AnalysisText::orderKey(headline);
    into.append(std::string_view(key).substr(std::min(rootLength, key.size())));
}

// Orders one run of findings of a severity and class by their headlines, keeping the order of
// those that tie. A long run (one crowd of namesakes makes tens of thousands) has its keys made
// in slices on several threads, and is sorted so.
void ReportOrder::sortRun(std::uint64_t* run, std::size_t length, Scratch<SortKey>& keys,
                          std::vector<TextArena>& arenas, Scratch<std::uint64_t>& original) const
{
    const std::size_t slices = length >= kSlicedRunFrom ? Parallel::threadCount() : 1;
    keys.resize(length);
    if (arenas.size() < slices)
        arenas.resize(slices);
    Parallel::forEachIndex(
        slices,
        [&](std::size_t s) {
            TextArena& arena = arenas[s];
            arena.clear();
            std::string buffer;
            const std::size_t begin = length * s / slices;
            const std::size_t end = length * (s + 1) / slices;
            for (std::size_t i = begin; i < end; ++i) {
                if (i + kFindingsAhead < end) {
                    const auto ahead = static_cast<std::uint32_t>(run[i + kFindingsAhead]);
                    __builtin_prefetch(issues_[ahead]);
                    __builtin_prefetch(&beginningOfFinding_[ahead]);
                }
                appendTail(arena.text(), buffer, static_cast<std::uint32_t>(run[i]));
                arena.endText();
                keys[i].origin = static_cast<std::uint32_t>(i);
            }
            arena.handOut(keys.data() + begin);
        },
        slices);
    if (slices > 1)
        sortOnThreads(std::span<SortKey>(keys), lessKey, sortByText);
    else
        sortByText(keys);
    original.assign(run, run + length);
    for (std::size_t i = 0; i < length; ++i)
        run[i] = original[keys[i].origin];
}

Scratch<std::uint64_t> ReportOrder::order()
{
    findBeginnings();
    classify();

    // Severity, highest first, then class; within both, the order of production.
    const std::uint64_t classCount = rootLength_.size();
    Scratch<std::uint64_t> order(count_);
    Parallel::forEachIndex(
        parts_,
        [&](std::size_t p) {
            for (std::size_t i = sliceBegin(p); i < sliceBegin(p + 1); ++i) {
                const std::uint64_t group =
                    static_cast<std::uint64_t>(severityRank(issues_[i]->severity())) * classCount +
                    classOf_[beginningOfFinding_[i]];
                order[i] = (group << 32) | i;
            }
        },
        threads_);
    sortOnThreads(std::span<std::uint64_t>(order), std::less<>(),
                  [](std::span<std::uint64_t> slice) { std::sort(slice.begin(), slice.end()); });

    // Then each run of one severity and class by headline: long runs one at a time on all
    // threads, short ones in batches.
    struct Batch {
        std::size_t begin;
        std::size_t end;
    };
    std::vector<Batch> batches;
    std::size_t batchBegin = 0;
    for (std::size_t begin = 0; begin < count_;) {
        std::size_t end = begin + 1;
        while (end < count_ && (order[end] >> 32) == (order[begin] >> 32))
            ++end;
        if (end - begin >= kSlicedRunFrom) {
            if (batchBegin < begin)
                batches.push_back({batchBegin, begin});
            batches.push_back({begin, end});
            batchBegin = end;
        } else if (end - batchBegin >= kBatchFindings) {
            batches.push_back({batchBegin, end});
            batchBegin = end;
        }
        begin = end;
    }
    if (batchBegin < count_)
        batches.push_back({batchBegin, count_});
    Parallel::forEachIndex(
        batches.size(),
        [&](std::size_t b) {
            Scratch<SortKey> keys;
            std::vector<TextArena> arenas;
            Scratch<std::uint64_t> original;
            const Batch& batch = batches[b];
            for (std::size_t begin = batch.begin; begin < batch.end;) {
                std::size_t end = begin + 1;
                while (end < batch.end && (order[end] >> 32) == (order[begin] >> 32))
                    ++end;
                if (end - begin > 1)
                    sortRun(order.data() + begin, end - begin, keys, arenas, original);
                begin = end;
            }
        },
        threads_);
    return order;
}

}  // namespace

std::pair<int, std::string> reportOrderKey(const PlausibilityIssue& issue)
{
    std::string headline = issue.headline();
    if (!Text::isAscii(headline))
        headline = AnalysisText::orderKey(headline);
    return {severityRank(issue.severity()), std::move(headline)};
}

std::vector<PlausibilityIssue> moveIntoReportOrder(const std::vector<PlausibilityIssue*>& issues,
                                                   std::vector<std::uint32_t>* taken)
{
    const std::size_t count = issues.size();
    if (taken)
        taken->clear();
    if (count == 0)
        return {};
    if (count >= (std::size_t{1} << 31))
        throw std::length_error("too many findings to order");
    const Scratch<std::uint64_t> order = ReportOrder(issues).order();

    // Moved into place on all threads: the list starts out as copies of a finding emptied by
    // a move, which hold no sources and cost nothing to copy or replace.
    PlausibilityIssue hollow = *issues.front();
    {
        const PlausibilityIssue emptied(std::move(hollow));
    }
    std::vector<PlausibilityIssue> ordered(count, hollow);
    const std::size_t parts = Parallel::partsFor(count);
    Parallel::forEachIndex(
        parts,
        [&](std::size_t p) {
            for (std::size_t i = count * p / parts; i < count * (p + 1) / parts; ++i)
                ordered[i] = std::move(*issues[static_cast<std::uint32_t>(order[i])]);
        },
        parts > 1 ? Parallel::threadCount() : 1);
    if (taken) {
        taken->resize(count);
        for (std::size_t i = 0; i < count; ++i)
            (*taken)[i] = static_cast<std::uint32_t>(order[i]);
    }
    return ordered;
}

void sortIntoReportOrder(std::vector<PlausibilityIssue>& issues)
{
    std::vector<PlausibilityIssue*> pointers;
    pointers.reserve(issues.size());
    for (PlausibilityIssue& issue : issues)
        pointers.push_back(&issue);
    std::vector<PlausibilityIssue> ordered = moveIntoReportOrder(pointers);
    issues.swap(ordered);
}
