// Draws the abstract tree from the seed.
//
// Randomness: std::mt19937_64 is fully specified by the standard, but the standard
// distributions are not, so all draws go through Random below (plain modulo and per-mille
// comparisons, no floating point): the same seed gives the same bytes with every library.
#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "SyntheticTreeRecords.hpp"

namespace SyntheticTree::Detail {
namespace {

// Builds a synthetic family tree in memory from a seed and a target number of people. makeTree()
// makes a Generator, whose run() first grows people and families through a first-in, first-out
// queue of people who may marry, then indexes the families each person is a parent in, then adds
// dates, events, places and notes. The passes share one Random and one Tree, and the later ones
// need grow() to be finished. Records refer to each other by vector index, so they are appended
// and never moved. Adding, dropping or reordering a draw changes everything drawn after it.
class Random {
public:
    explicit Random(std::uint64_t seed) : engine_(seed) {}
    std::uint64_t next() { return engine_(); }
    // Uniform in [0, n); the modulo bias of a 64-bit draw is far below anything observable.
    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(next() % n); }
    // Both ends are included, so between(0, 5) has six outcomes. high must not be below low, or
    // the count passed to below() becomes zero or wraps.
    int between(int low, int high) { return low + static_cast<int>(below(static_cast<std::uint32_t>(high - low + 1))); }
    // Takes one draw whatever perMille is: 0 never succeeds and 1000 always does.
    bool chance(unsigned perMille) { return below(1000) < perMille; }
    // Picks index i with probability weights[i] / total by taking each weight off the roll in
    // turn. With weights 40, 30, 20, 10 and a roll of 75, the roll drops to 35, then to 5, and 5 <
    // 20 gives index 2. The weights may have any sum but zero, which would make below() divide by
    // zero.
    template <std::size_t N>
    std::size_t weighted(const std::array<std::uint16_t, N>& weights)
    {
        std::uint32_t total = 0;
        for (auto w : weights)
            total += w;
        std::uint32_t roll = below(total);
        for (std::size_t i = 0; i < N; ++i) {
            if (roll < weights[i])
                return i;
            roll -= weights[i];
        }
        // Not reached while the total is non-zero, because the roll starts below the sum of the
        // weights.
        return N - 1;
    }

private:
    std::mt19937_64 engine_;
};

// 8 qualifiers x 10 countries x 8 towns x 4 regions = 2560 places. The literal 8 and 4 are the
// array sizes in Country and the divisors in placeName(), so they must change together.
constexpr std::int32_t placePoolCapacity =
    static_cast<std::int32_t>(villageQualifiers.size() * countries.size() * 8 * 4);

// Age at death of a child of the tree. The thresholds are cumulative: 13% die at 0 to 5, 9% (130
// to 219) at 6 to 45, and the other 78% at 46 to 97.
int lifespan(Random& random)
{
    const auto roll = random.below(1000);
    if (roll < 130)
        return random.between(0, 5);
    if (roll < 220)
        return random.between(6, 45);
    return random.between(46, 97);
}

class Generator {
public:
    explicit Generator(const Options& options) : random_(options.seed), target_(options.people)
    {
        // Derived from the seed without a draw, so it does not shift the random sequence.
        tree_.handleKey = mix(options.seed ^ 0x5eed5eed5eed5eedULL);
        // The pool grows with the tree so that places recur: 1000 people share 30 + 25 = 55
        // places, and the capacity of 2560 is reached at 101200 people.
        placePool_ = static_cast<std::int32_t>(std::min<std::size_t>(placePoolCapacity, 30 + options.people / 40));
    }

    // Can be called once per Generator, because the tree is moved out at the end. linkParents()
    // needs the complete family list, and makeRecords() needs the final death years and homes that
    // grow() sets.
    Tree run()
    {
        tree_.people.reserve(target_);
        tree_.families.reserve(target_ / 3 + 16);
        grow();
        linkParents();
        makeRecords();
        return std::move(tree_);
    }

private:
    Random random_;
    std::size_t target_;
    std::int32_t placePool_ = 1;
    Tree tree_;
    std::vector<std::uint32_t> pending_;  // people who may still marry, oldest generation first
    // Entries before this index have been considered. Advancing it replaces popping, so nobody
    // comes up twice.
    std::size_t pendingHead_ = 0;

    // Unsigned, so it would wrap if people ever outnumbered target_. considerMarriage() and
    // marry() check it before adding anyone.
    std::size_t remaining() const { return target_ - tree_.people.size(); }
    std::int32_t randomPlace()
    {
        return static_cast<std::int32_t>(random_.below(static_cast<std::uint32_t>(placePool_)));
    }

    // Anyone not male draws from the female list, which is the same choice givenName() makes when
    // it turns the index back into text.
    std::uint16_t randomGiven(Gender gender)
    {
        return static_cast<std::uint16_t>(
            random_.below(gender == Gender::male ? maleNames.size() : femaleNames.size()));
    }

    void nameRandomly(Person& p)
    {
        p.given1 = randomGiven(p.gender);
        if (random_.chance(300)) {
            p.given2 = randomGiven(p.gender);
            // A second name equal to the first is dropped rather than drawn again, so the number
            // of draws does not depend on the match.
            if (p.given2 == p.given1)
                p.given2 = noName;
        }
    }

    // Completes and stores a person and returns the index that others use to refer to them. Days
    // stop at 28 so that the date exists in any month.
    std::uint32_t add(Person p)
    {
        p.birthMonth = static_cast<std::uint8_t>(random_.between(1, 12));
        p.birthDay = static_cast<std::uint8_t>(random_.between(1, 28));
        tree_.people.push_back(p);
        return static_cast<std::uint32_t>(tree_.people.size() - 1);
    }

    // A death in or after the present year becomes 0, which means living: 1900 + 80 gives 1980,
    // but 1950 + 80 = 2030 gives 0.
    std::int16_t deathFor(int birthYear, int years) const
    {
        const int death = birthYear + years;
        return static_cast<std::int16_t>(death >= presentYear ? 0 : death);
    }

    // Adds a person without parents, so childOf keeps its -1, and queues them for marriage.
    void addFounder(int birthYear, Gender gender)
    {
        Person p;
        p.birthYear = static_cast<std::int16_t>(birthYear);
        p.gender = gender;
        p.surname = static_cast<std::uint16_t>(random_.below(surnames.size()));
        p.home = randomPlace();
        nameRandomly(p);
        p.deathYear = deathFor(birthYear, random_.between(40, 90));
        pending_.push_back(add(p));
    }

    void grow()
    {
        if (target_ == 0)
            return;
        // One founder, plus one more for each full 20000 people: a target of 50000 starts with
        // three. They alternate male and female and are born from 1540 to 1660.
        const std::size_t founders = 1 + target_ / 20000;
        for (std::size_t i = 0; i < founders && tree_.people.size() < target_; ++i)
            addFounder(1540 + random_.between(0, 120), i % 2 ? Gender::female : Gender::male);
        while (tree_.people.size() < target_) {
            if (pendingHead_ == pending_.size()) {
                // Every line died out or reached the present: a new immigrant line starts.
                const int birthYear = 1560 + random_.between(0, 160);
                addFounder(birthYear, random_.chance(500) ? Gender::male : Gender::female);
                continue;
            }
            // This step may add nobody, but it moves the queue on. An empty queue adds a founder
            // above, so the loop reaches the target exactly and ends.
            considerMarriage(pending_[pendingHead_++]);
        }
    }

    // Decides whether a queued person marries, and whether they marry again after losing the first
    // spouse. That makes two marriages at most, since marry() does not queue the new spouse.
    void considerMarriage(std::uint32_t index)
    {
        const Person p = tree_.people[index];
        // A marriage needs room for two more people, the spouse and at least one child.
        if (p.gender == Gender::unknown || remaining() < 2)
            return;
        const int age = p.gender == Gender::male ? random_.between(20, 34) : random_.between(17, 29);
        const int year = p.birthYear + age;
        // Leaves three years before the present, so a first child born up to two years after the
        // wedding still falls in the past.
        if (year > presentYear - 3)
            return;
        // The person must live at least two years after the wedding: married in 1925, they die in
        // 1927 or later, or are still living.
        if (p.deathYear != 0 && p.deathYear < year + 2)
            return;
        if (!random_.chance(800))
            return;

        const std::uint32_t firstSpouse = marry(index, year, false);
        // Widowed early: many marry again.
        const Person& spouse = tree_.people[firstSpouse];
        // A deathYear of 0 means the spouse is living, so there is no second marriage. The first
        // marriage may also have used up the room.
        if (spouse.deathYear == 0 || remaining() < 2)
            return;
        const int again = spouse.deathYear + random_.between(1, 3);
        const Person& self = tree_.people[index];
        // The new wedding keeps the same distance from the present as the first and happens at 55
        // at the latest.
        if (again > presentYear - 3 || again - self.birthYear > 55)
            return;
        if (self.deathYear != 0 && self.deathYear < again + 2)
            return;
        if (random_.chance(450))
            marry(index, again, true);
    }

    // Marries `index` in `year` to a new person and adds the couple's children; returns the spouse.
    std::uint32_t marry(std::uint32_t index, int year, bool remarriage)
    {
        // A copy, because add() below appends to the vector this element lives in and could leave
        // a reference dangling.
        const Person self = tree_.people[index];
        Person spouse;
        spouse.gender = self.gender == Gender::male ? Gender::female : Gender::male;
        const int spouseAge = spouse.gender == Gender::male ? random_.between(20, 38) : random_.between(17, 31);
        spouse.birthYear = static_cast<std::int16_t>(year - spouseAge);
        spouse.surname = static_cast<std::uint16_t>(random_.below(surnames.size()));
        spouse.home = random_.chance(600) ? self.home : randomPlace();
        nameRandomly(spouse);
        // A first spouse has a 14% chance of dying 2 to 14 years after the wedding, which opens
        // the way to a second marriage. Here the years count from the wedding, in the other branch
        // from birth.
        if (!remarriage && random_.chance(140))
            spouse.deathYear = deathFor(year, random_.between(2, 14));  // dies young, leaving a widow(er)
        else
            spouse.deathYear = deathFor(spouse.birthYear, random_.between(spouseAge + 2, 96));
        const std::uint32_t spouseIndex = add(spouse);

        Family family;
        family.father = self.gender == Gender::male ? index : spouseIndex;
        family.mother = self.gender == Gender::male ? spouseIndex : index;
        family.marriageYear = static_cast<std::int16_t>(year);
        family.place = tree_.people[family.father].home;
        // Taken after the spouse is added, so it is the index of the first child. Nothing else may
        // be added to people until the last child is in, because firstChild and childCount
        // describe one unbroken run.
        family.firstChild = static_cast<std::uint32_t>(tree_.people.size());
        // The index this family will get when it is pushed below. The children need it before
        // then, and the push has to wait for the final childCount.
        const auto familyIndex = static_cast<std::int32_t>(tree_.families.size());

        // A person holds one married surname, so a woman's second marriage may overwrite the one
        // from her first.
        Person& wife = tree_.people[family.mother];
        if (random_.chance(500))
            wife.marriedSurname = tree_.people[family.father].surname;

        // Weights for 1 to 8 children, each row adding up to 100. A later marriage has four at
        // most.
        static constexpr std::array<std::uint16_t, 8> firstFamily{14, 18, 18, 15, 12, 10, 7, 6};
        static constexpr std::array<std::uint16_t, 8> laterFamily{40, 30, 20, 10, 0, 0, 0, 0};
        std::size_t wanted = 1 + random_.weighted(remarriage ? laterFamily : firstFamily);
        // Room for at least one child is left here, as the callers checked for two people, so no
        // family ends up childless.
        wanted = std::min(wanted, remaining());

        int childYear = year + random_.between(0, 2);
        std::uint8_t made = 0;
        for (std::size_t c = 0; c < wanted; ++c) {
            // The first child already meets the limits on the mother's death and the present year:
            // it comes at most two years after the wedding, she lives at least that long, and the
            // wedding is three years or more before the present.
            if (c > 0) {
                childYear += random_.between(1, 3);
                const Person& mother = tree_.people[family.mother];
                // Later children stop at the mother's death, past her age of 46, or at the present
                // year. For a mother born in 1800, a birth in 1846 is kept and one in 1847 ends
                // the loop.
                if ((mother.deathYear != 0 && childYear > mother.deathYear) || childYear - mother.birthYear > 46 ||
                    childYear >= presentYear)
                    break;
            }
            addChild(family, familyIndex, childYear);
            ++made;
        }
        // Counts the children really added, which can be fewer than wanted after a break.
        family.childCount = made;
        tree_.families.push_back(family);
        return spouseIndex;
    }

    // Takes the family by reference because it is not in tree_.families yet; familyIndex is the
    // place it will have there.
    void addChild(const Family& family, std::int32_t familyIndex, int year)
    {
        Person child;
        const auto roll = random_.below(1000);
        // 1% unknown, and 495 of the 1000 rolls each for male and female. People of unknown gender
        // never marry.
        child.gender = roll < 10 ? Gender::unknown : (roll < 505 ? Gender::male : Gender::female);
        child.birthYear = static_cast<std::int16_t>(year);
        child.childOf = familyIndex;
        child.surname = tree_.people[family.father].surname;
        child.home = random_.chance(750) ? family.place : randomPlace();
        const Person& father = tree_.people[family.father];
        const Person& mother = tree_.people[family.mother];
        const Person* namesake = child.gender == Gender::male     ? &father
                                 : child.gender == Gender::female ? &mother
                                                                  : nullptr;
        // Name indices can be copied because the namesake has the child's gender and so uses the
        // same list. A child of unknown gender has no namesake and takes no draw here.
        if (namesake && random_.chance(180)) {
            // Named after the parent: the same name recurs in the tree.
            child.given1 = namesake->given1;
            child.given2 = namesake->given2;
        } else {
            nameRandomly(child);
        }
        child.deathYear = deathFor(year, lifespan(random_));
        pending_.push_back(add(child));
    }

    // Builds, for each person, the list of families they are a parent in, as slices of one flat
    // array. Suppose family 0 has parents 0 and 1, and family 1 has parents 0 and 2. The counts 2,
    // 1, 1 become the starts 0, 2, 3, 4, and parentIn becomes 0, 1, 0, 1. Person 0 owns slots 0
    // and 1.
    void linkParents()
    {
        const std::size_t n = tree_.people.size();
        tree_.parentInStart.assign(n + 1, 0);
        for (const Family& f : tree_.families) {
            // Counting one slot to the right lets the running sum below turn counts into start
            // positions in place.
            ++tree_.parentInStart[f.father + 1];
            ++tree_.parentInStart[f.mother + 1];
        }
        for (std::size_t i = 0; i < n; ++i)
            tree_.parentInStart[i + 1] += tree_.parentInStart[i];
        tree_.parentIn.resize(tree_.parentInStart[n]);
        // A working copy of the starts, advanced as slots fill, so that parentInStart stays intact
        // for readers.
        std::vector<std::uint32_t> fill(tree_.parentInStart.begin(), tree_.parentInStart.end() - 1);
        for (std::uint32_t f = 0; f < tree_.families.size(); ++f) {
            tree_.parentIn[fill[tree_.families[f].father]++] = f;
            tree_.parentIn[fill[tree_.families[f].mother]++] = f;
        }
    }

    // ---- Events, places, notes, privacy --------------------------------------------------

    Date makeDate(int year, int month, int day)
    {
        // Listed in the order of the DateForm enumerators, since the index drawn is cast to one.
        // The weights add up to 970, so exact comes up in 760 of 970 cases, about 78%.
        static constexpr std::array<std::uint16_t, 12> formWeights{5,    // none
                                                                   760,  // exact (day, month or year precision)
                                                                   55,   // about
                                                                   22,   // before
                                                                   22,   // after
                                                                   18,   // estimated
                                                                   18,   // calculated
                                                                   25,   // range
                                                                   15,   // span
                                                                   8,    // open span from
                                                                   7,    // open span to
                                                                   15};  // text
        Date d;
        d.form = static_cast<DateForm>(random_.weighted(formWeights));
        d.year = static_cast<std::int16_t>(year);
        d.month = static_cast<std::uint8_t>(month);
        d.day = static_cast<std::uint8_t>(day);
        switch (d.form) {
        case DateForm::exact: {
            const auto roll = random_.below(100);
            // Exact dates mostly give the full day (74%); the qualified forms below mostly give
            // just the year (70%).
            d.precision = roll < 74 ? 3 : (roll < 86 ? 2 : 1);
            break;
        }
        case DateForm::about:
        case DateForm::before:
        case DateForm::after:
        case DateForm::estimated:
        case DateForm::calculated: {
            const auto roll = random_.below(100);
            d.precision = roll < 70 ? 1 : (roll < 80 ? 2 : 3);
            // The bound moves away from the event, later for before and earlier for after, so that
            // it agrees with the real year.
            if (d.form == DateForm::before)
                d.year = static_cast<std::int16_t>(year + random_.between(0, 3));
            if (d.form == DateForm::after)
                d.year = static_cast<std::int16_t>(year - random_.between(0, 3));
            break;
        }
        case DateForm::range:
        case DateForm::span:
            // The interval contains the real year: for 1850 it may run from 1848 to 1853. The end
            // is always later than the start.
            d.year = static_cast<std::int16_t>(year - random_.between(0, 3));
            d.endYear = static_cast<std::int16_t>(year + random_.between(1, 4));
            break;
        case DateForm::spanFrom:
        case DateForm::spanTo:
            break;
        case DateForm::text:
            d.textForm = static_cast<std::uint8_t>(random_.below(textDates.size()));
            break;
        case DateForm::none:
            break;
        }
        return d;
    }

    // Returns a pool index or -1. numberPlaces() later replaces pool indices with used-place
    // numbers.
    std::int32_t eventPlace(std::int32_t home, unsigned perMilleHome)
    {
        if (random_.chance(70))
            return -1;  // place not recorded
        return random_.chance(perMilleHome) ? home : randomPlace();
    }

    void addEvent(EventKind kind, Date date, std::int32_t place, std::uint8_t cause = 0, bool christening = false)
    {
        Event e;
        e.kind = kind;
        e.date = date;
        e.place = place;
        e.cause = cause;
        e.christening = christening;
        tree_.events.push_back(e);
    }

    // Every draw is a statement of its own: the order in which function arguments are
    // evaluated differs between compilers, and the draws must come in one fixed order.
    void makeRecords()
    {
        tree_.events.reserve(tree_.people.size() * 3 + tree_.families.size());
        for (Person& p : tree_.people) {
            // A person's events are appended without a break, so this start and eventCount are
            // enough to find them. There are four at most.
            p.firstEvent = static_cast<std::uint32_t>(tree_.events.size());
            if (random_.chance(960)) {
                const Date date = makeDate(p.birthYear, p.birthMonth, p.birthDay);
                addEvent(EventKind::birth, date, eventPlace(p.home, 900));
            }
            if (random_.chance(350)) {
                // Capped at 28 to stay in the birth month: born on the 20th and baptised 14 days
                // later gives 28, not 34.
                const int day = std::min(28, p.birthDay + random_.between(1, 14));
                const Date date = makeDate(p.birthYear, p.birthMonth, day);
                const std::int32_t place = eventPlace(p.home, 950);
                addEvent(EventKind::baptism, date, place, 0, random_.chance(400));
            }
            if (p.deathYear != 0) {
                int month = random_.between(1, 12);
                // Stops at 24 so that a burial up to four days later still falls in the same
                // month.
                const int day = random_.between(1, 24);
                // Someone who dies in the year of birth must not die in an earlier month: born in
                // September with March drawn gives September.
                if (p.deathYear == p.birthYear)
                    month = std::max<int>(month, p.birthMonth);
                std::int32_t deathPlace = -1;
                if (random_.chance(900)) {
                    const auto cause =
                        static_cast<std::uint8_t>(random_.chance(300) ? 1 + random_.below(causes.size()) : 0);
                    deathPlace = eventPlace(p.home, 800);
                    addEvent(EventKind::death, makeDate(p.deathYear, month, day), deathPlace, cause);
                }
                if (random_.chance(550)) {
                    const Date date = makeDate(p.deathYear, month, day + random_.between(1, 4));
                    // The burial shares the place of death if one was recorded, and otherwise
                    // draws its own.
                    addEvent(EventKind::burial, date, deathPlace >= 0 ? deathPlace : eventPlace(p.home, 900));
                }
            }
            p.eventCount = static_cast<std::uint8_t>(tree_.events.size() - p.firstEvent);

            const bool living = p.deathYear == 0 && p.birthYear > presentYear - 100;
            // 40% of living people are private, against 0.5% of the others.
            p.isPrivate = living ? random_.chance(400) : random_.chance(5);
            if (random_.chance(70)) {
                p.note = static_cast<std::int32_t>(tree_.notes.size());
                std::string text = noteText(p);
                tree_.notes.push_back(Note{std::move(text), random_.chance(500)});
            }
        }
        // Runs after all people, so marriage events follow every personal event and do not break
        // up a person's run.
        for (Family& f : tree_.families) {
            if (!random_.chance(870))
                continue;
            f.marriageEvent = static_cast<std::int32_t>(tree_.events.size());
            const int month = random_.between(1, 12);
            const int day = random_.between(1, 28);
            const Date date = makeDate(f.marriageYear, month, day);
            addEvent(EventKind::marriage, date, eventPlace(f.place, 850));
        }
        // Has to come last, because it rewrites the place of every event added so far.
        numberPlaces();
    }

    // Only places that some event uses are written; they are numbered in order of first use.
    void numberPlaces()
    {
        // Maps pool index to new number, with -1 for not seen yet. Events at pool places 12, 5, 12
        // get the numbers 0, 1, 0, and usedPlaces becomes 12, 5.
        std::vector<std::int32_t> number(static_cast<std::size_t>(placePool_), -1);
        for (Event& e : tree_.events) {
            if (e.place < 0)
                continue;
            auto& n = number[static_cast<std::size_t>(e.place)];
            if (n < 0) {
                n = static_cast<std::int32_t>(tree_.usedPlaces.size());
                tree_.usedPlaces.push_back(e.place);
            }
            e.place = n;
        }
    }

    // Takes the same five draws whichever text is chosen, as all the parts are drawn before the
    // switch.
    std::string noteText(const Person& p)
    {
        std::string text;
        const std::string_view given = givenName(p, p.given1);
        const Surname& surname = surnames[p.surname];
        const auto occupation = occupations[random_.below(occupations.size())];
        const int year = p.birthYear + random_.between(18, 40);
        auto number = [](int n) { return std::to_string(n); };
        const auto countryIndex = random_.below(countries.size());
        const std::string_view town = countries[countryIndex].towns[random_.below(8)];
        switch (random_.below(6)) {
        case 0:
            text = std::string(given) + " worked as a " + std::string(occupation) + " in " + std::string(town) + ".";
            break;
        case 1:
            // Rounds down to a year ending in 1: 1847 gives 1841.
            text = "Listed in the " + number(year - year % 10 + 1) + " census as head of household.";
            break;
        case 2:
            // Contains &, < and >, so a writer has to escape note text for XML.
            text = "Partner in " + std::string(surname.core) + " & Sons <est. " + number(year) + ">.";
            break;
        case 3:
            text = "Emigrated in " + number(year) + ".\nTravelled with two brothers; the ship's list names " +
                   std::string(given) + " as a " + std::string(occupation) + ".";
            break;
        case 4:
            text = "BIOGRAPHY\n" + std::string(given) + " was known in the parish as a " + std::string(occupation) +
                   ".\n\nA letter from " + number(year) + " survives in the family papers.";
            break;
        default:
            // A long note: GEDCOM writes it over several CONC lines.
            text = std::string(given) + " inherited the farm in " + number(year) +
                   " and kept the accounts in a ledger that survives to this day; the entries record harvests, "
                   "debts owed to the miller, payments to the " +
                   std::string(occupation) +
                   " and the births of the children, written in a careful hand until the last years, when "
                   "another writer took over the ledger and continued it for a further decade.";
            break;
        }
        return text;
    }
};

}  // namespace

// The index must be a real one: noName lies far outside both lists, so check given2 before the
// call.
std::string_view givenName(const Person& p, std::uint16_t index)
{
    // A person of unknown gender takes names from the female list.
    return p.gender == Gender::male ? maleNames[index] : femaleNames[index];
}

// Takes the index apart from its fastest-changing part to its slowest. For 1000: region 0, then
// 250 gives town 2, then 31 gives country 1 and qualifier 3, so "Upper York, Yorkshire, England".
// Indices below 320 have no qualifier. The index must not be negative.
std::string placeName(std::int32_t poolIndex)
{
    // The pool enumerates (qualifier, country, town, region); nearby indices share a country.
    auto i = static_cast<std::size_t>(poolIndex);
    const std::size_t region = i % 4;
    i /= 4;
    const std::size_t town = i % 8;
    i /= 8;
    const Country& country = countries[i % countries.size()];
    const std::string_view qualifier = villageQualifiers[i / countries.size() % villageQualifiers.size()];
    std::string name;
    if (!qualifier.empty()) {
        name += qualifier;
        name += ' ';
    }
    name += country.towns[town];
    name += ", ";
    name += country.regions[region];
    return name;
}

Tree makeTree(const Options& options)
{
    // A new Generator for each call, so no random state carries over from one tree to the next.
    return Generator(options).run();
}

}  // namespace SyntheticTree::Detail
