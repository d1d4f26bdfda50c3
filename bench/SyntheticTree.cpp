#include "SyntheticTree.hpp"

// One abstract tree is drawn from the seed first and then written out three ways (builder,
// GEDCOM, Gramps XML), so the three always describe the same people, families, events,
// places and notes. Only features that both file readers understand identically are used
// for the shared records: the five event kinds both read (birth, baptism, death, burial,
// marriage), dates in forms that both turn into the same date value, places named by the same
// text, notes owned by one person each. A few things only one format can say are written
// where they belong and ignored by the readers (GEDCOM RESN, Gramps alternative names).
//
// Randomness: std::mt19937_64 is fully specified by the standard, but the standard
// distributions are not, so all draws go through Random below (plain modulo and per-mille
// comparisons, no floating point): the same seed gives the same bytes with every library.

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace SyntheticTree {
namespace {

// The tree is "now" in this year, fixed so that the output never depends on the clock.
constexpr int presentYear = 2024;
constexpr std::string_view changeStamp = "1704067200";  // 2024-01-01, the records' change time

class Random {
public:
    explicit Random(std::uint64_t seed) : engine_(seed) {}
    std::uint64_t next() { return engine_(); }
    // Uniform in [0, n); the modulo bias of a 64-bit draw is far below anything observable.
    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(next() % n); }
    int between(int low, int high)
    {
        return low + static_cast<int>(below(static_cast<std::uint32_t>(high - low + 1)));
    }
    bool chance(unsigned perMille) { return below(1000) < perMille; }
    template <std::size_t N>
    std::size_t weighted(const std::array<std::uint16_t, N>& weights)
    {
        std::uint32_t total = 0;
        for (auto w : weights) total += w;
        std::uint32_t roll = below(total);
        for (std::size_t i = 0; i < N; ++i) {
            if (roll < weights[i]) return i;
            roll -= weights[i];
        }
        return N - 1;
    }

private:
    std::mt19937_64 engine_;
};

// ---- Word pools -------------------------------------------------------------------------

constexpr std::array<std::string_view, 56> maleNames{
    "John",    "William", "James",   "Thomas",  "George",  "Henry",   "Charles", "Edward",
    "Robert",  "Richard", "Joseph",  "Samuel",  "Peter",   "Paul",    "Hans",    "Johann",
    "Karl",    "Friedrich", "Jürgen", "Wilhelm", "Heinrich", "Jan",   "Pieter",  "Willem",
    "Hendrik", "Søren",   "Lars",    "Nils",    "Björn",   "Anders",  "Erik",    "Olof",
    "José",    "Luis",    "Antoine", "François", "Jérôme", "Pierre",  "Michel",  "Giovanni",
    "Marco",   "Luca",    "Tomás",   "Seán",    "Patrick", "Michael", "David",   "Daniel",
    "Martin",  "Stefan",  "Andreas", "Łukasz",  "Piotr",   "Ivan",    "Mikael",  "Arthur"};

constexpr std::array<std::string_view, 56> femaleNames{
    "Mary",      "Elizabeth", "Anne",     "Sarah",    "Margaret", "Jane",     "Catherine",
    "Alice",     "Emily",     "Eleanor",  "Charlotte", "Harriet", "Anna",     "Maria",
    "Johanna",   "Katharina", "Margarethe", "Elisabeth", "Gertrud", "Hildegard", "Grete",
    "Sophie",    "Marie",     "Clara",    "Ingrid",   "Kirsten",  "Åsa",      "Karin",
    "Sigrid",    "Birgitta",  "Kerstin",  "Zoë",      "Anaïs",    "Hélène",   "Céline",
    "Françoise", "Giulia",    "Chiara",   "Lucía",    "Inés",     "Carmen",   "Siobhán",
    "Bridget",   "Nora",      "Agnes",    "Rose",     "Louise",   "Martha",   "Helen",
    "Dorothea",  "Małgorzata", "Zofia",   "Olga",     "Ida",      "Emma",     "Hanna"};

struct Surname {
    std::string_view prefix;  // non-sorting prefix ("van der"), empty for most
    std::string_view core;
};

constexpr std::array<Surname, 120> surnames{{
    {"", "Smith"},      {"", "Johnson"},   {"", "Brown"},      {"", "Taylor"},
    {"", "Wilson"},     {"", "Davies"},    {"", "Evans"},      {"", "Thomas"},
    {"", "Roberts"},    {"", "Walker"},    {"", "Wright"},     {"", "Robinson"},
    {"", "Thompson"},   {"", "White"},     {"", "Hughes"},     {"", "Edwards"},
    {"", "Green"},      {"", "Hall"},      {"", "Wood"},       {"", "Harris"},
    {"", "Lewis"},      {"", "Martin"},    {"", "Jackson"},    {"", "Clarke"},
    {"", "Clark"},      {"", "Turner"},    {"", "Hill"},       {"", "Scott"},
    {"", "Cooper"},     {"", "Morris"},    {"", "Ward"},       {"", "Moore"},
    {"", "King"},       {"", "Watson"},    {"", "Baker"},      {"", "Harrison"},
    {"", "Morgan"},     {"", "Patel"},     {"", "Young"},      {"", "Allen"},
    {"", "Mitchell"},   {"", "Anderson"},  {"", "Bell"},       {"", "Campbell"},
    {"", "O'Brien"},    {"", "Murphy"},    {"", "Kelly"},      {"", "Byrne"},
    {"", "Müller"},     {"", "Schmidt"},   {"", "Schneider"},  {"", "Fischer"},
    {"", "Weber"},      {"", "Meyer"},     {"", "Wagner"},     {"", "Becker"},
    {"", "Schulz"},     {"", "Hoffmann"},  {"", "Schäfer"},    {"", "Koch"},
    {"", "Bauer"},      {"", "Richter"},   {"", "Klein"},      {"", "Wolf"},
    {"", "Schröder"},   {"", "Neumann"},   {"", "Schwarz"},    {"", "Zimmermann"},
    {"", "Krüger"},     {"", "Hartmann"},  {"", "Lange"},      {"", "Köhler"},
    {"von", "Bülow"},   {"von", "Arnim"},  {"von der", "Heide"}, {"zu", "Dohna"},
    {"van", "Dijk"},    {"van", "Leeuwen"}, {"van der", "Berg"}, {"van der", "Meer"},
    {"van den", "Bosch"}, {"de", "Vries"}, {"de", "Jong"},     {"de", "Groot"},
    {"", "Jansen"},     {"", "Bakker"},    {"", "Visser"},     {"", "Smit"},
    {"", "Hansen"},     {"", "Nielsen"},   {"", "Jensen"},     {"", "Pedersen"},
    {"", "Andersson"},  {"", "Johansson"}, {"", "Karlsson"},   {"", "Nilsson"},
    {"", "Eriksson"},   {"", "Larsson"},   {"", "Olsson"},     {"", "Hansdotter"},
    {"", "Lindqvist"},  {"", "Åkesson"},   {"", "Sjöberg"},    {"", "Dubois"},
    {"", "Lefèvre"},    {"", "Moreau"},    {"", "Laurent"},    {"", "Girard"},
    {"", "Rossi"},      {"", "Russo"},     {"", "Ferrari"},    {"", "Esposito"},
    {"", "García"},     {"", "Fernández"}, {"", "López"},      {"", "Martínez"},
    {"", "Nowak"},      {"", "Kowalski"},  {"", "Wiśniewski"}, {"", "Novák"},
}};

// Places: towns with regions of their own country, some with a village qualifier.
struct Country {
    std::array<std::string_view, 8> towns;
    std::array<std::string_view, 4> regions;
};

constexpr std::array<Country, 10> countries{{
    {{"Ashford", "Canterbury", "Dover", "Maidstone", "Hastings", "Lewes", "Farnham", "Guildford"},
     {"Kent, England", "Surrey, England", "Sussex, England", "Norfolk, England"}},
    {{"Kendal", "Penrith", "York", "Whitby", "Taunton", "Wells", "Norwich", "Ipswich"},
     {"Yorkshire, England", "Cumberland, England", "Somerset, England", "Suffolk, England"}},
    {{"Springfield", "Riverside", "Fairview", "Greenville", "Madison", "Georgetown", "Franklin", "Salem"},
     {"Illinois, USA", "Ohio, USA", "New York, USA", "Oregon, USA"}},
    {{"Altdorf", "Neustadt", "Mühlhausen", "Lüneburg", "Bad Tölz", "Oberhausen", "Grünwald", "Weißenburg"},
     {"Bayern, Deutschland", "Sachsen, Deutschland", "Hessen, Deutschland", "Preußen, Deutschland"}},
    {{"Lund", "Växjö", "Gladsax", "Löderup", "Ystad", "Kalmar", "Ängelholm", "Höör"},
     {"Skåne, Sverige", "Småland, Sverige", "Halland, Sverige", "Blekinge, Sverige"}},
    {{"Rønne", "Aarhus", "Odense", "Nykøbing", "Svendborg", "Ribe", "Viborg", "Næstved"},
     {"Bornholm, Danmark", "Fyn, Danmark", "Jylland, Danmark", "Sjælland, Danmark"}},
    {{"Haarlem", "Delft", "Zwolle", "Leiden", "Deventer", "Kampen", "Alkmaar", "Gouda"},
     {"Noord-Holland, Nederland", "Zuid-Holland, Nederland", "Overijssel, Nederland", "Gelderland, Nederland"}},
    {{"Saint-Malo", "Besançon", "Orléans", "Nîmes", "Dijon", "Quimper", "Beaune", "Vézelay"},
     {"Bretagne, France", "Bourgogne, France", "Provence, France", "Franche-Comté, France"}},
    {{"Córdoba", "León", "Sevilla", "Cádiz", "Burgos", "Ávila", "Segovia", "Jaén"},
     {"Andalucía, España", "Castilla, España", "Aragón, España", "Galicia, España"}},
    {{"Kraków", "Poznań", "Gniezno", "Tarnów", "Kalisz", "Leszno", "Nowy Sącz", "Wieliczka"},
     {"Małopolska, Polska", "Wielkopolska, Polska", "Śląsk, Polska", "Mazowsze, Polska"}},
}};

constexpr std::array<std::string_view, 8> villageQualifiers{
    "", "Little", "Great", "Upper", "Lower", "North", "East", "Old"};

constexpr std::array<std::string_view, 16> causes{
    "Tuberculosis",  "Pneumonia",  "Smallpox",     "Typhus",      "Cholera",
    "Heart failure", "Old age",    "Childbed fever", "Drowned",   "Influenza",
    "Scarlet fever", "Measles",    "Accident",     "Stroke",      "Cancer",
    "Diphtheria"};

constexpr std::array<std::string_view, 24> occupations{
    "farmer",     "blacksmith", "weaver",     "carpenter",  "miller",   "baker",
    "shoemaker",  "tailor",     "fisherman",  "innkeeper",  "teacher",  "clerk",
    "labourer",   "cooper",     "mason",      "merchant",   "sailor",   "miner",
    "seamstress", "midwife",    "schoolmaster", "wheelwright", "glazier", "brewer"};

// Free-text dates that both readers take as text; '#' stands for the year.
constexpr std::array<std::string_view, 8> textDates{
    "Spring #",           "Christmas #",    "in the winter of #", "shortly after Easter #",
    "INT # (as given in the parish register)", "unknown", "(date illegible)", "Whitsun #"};

constexpr std::array<std::string_view, 12> monthCodes{
    "JAN", "FEB", "MAR", "APR", "MAY", "JUN", "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

constexpr std::uint16_t noName = 0xFFFF;

// ---- The abstract tree ------------------------------------------------------------------

enum class DateForm : std::uint8_t {
    none, exact, about, before, after, estimated, calculated, range, span, spanFrom, spanTo, text
};

struct Date {
    DateForm form = DateForm::none;
    std::uint8_t precision = 3;  // exact and qualified forms: 1 year, 2 month, 3 day
    std::uint8_t month = 1;
    std::uint8_t day = 1;
    std::uint8_t textForm = 0;
    std::int16_t year = 0;
    std::int16_t endYear = 0;  // ranges and spans
};

enum class EventKind : std::uint8_t { birth, baptism, death, burial, marriage };

struct Event {
    Date date;
    std::int32_t place = -1;  // index into the tree's used places, -1 for none
    EventKind kind = EventKind::birth;
    std::uint8_t cause = 0;   // 1-based into causes, 0 for no description
    bool christening = false; // a baptism written as GEDCOM CHR rather than BAPM
};

struct Person {
    std::int16_t birthYear = 0;
    std::int16_t deathYear = 0;  // 0 while living
    std::uint8_t birthMonth = 1;
    std::uint8_t birthDay = 1;
    Gender gender = Gender::unknown;
    bool isPrivate = false;
    std::uint16_t given1 = noName;  // indices into maleNames or femaleNames by gender
    std::uint16_t given2 = noName;
    std::uint16_t surname = 0;
    std::uint16_t marriedSurname = noName;  // alternative name of a married woman
    std::int32_t childOf = -1;
    std::int32_t home = 0;  // place pool index where the person was born and lived
    std::uint32_t firstEvent = 0;
    std::uint8_t eventCount = 0;
    std::int32_t note = -1;
};

struct Family {
    std::uint32_t father = 0;
    std::uint32_t mother = 0;
    std::uint32_t firstChild = 0;
    std::uint8_t childCount = 0;
    std::int16_t marriageYear = 0;
    std::int32_t place = 0;  // pool index
    std::int32_t marriageEvent = -1;
};

struct Note {
    std::string text;
    bool asRecord = false;  // GEDCOM: a NOTE record the person points at, else inline
};

struct Tree {
    std::vector<Person> people;
    std::vector<Family> families;
    std::vector<Event> events;  // people's events (contiguous per person), then marriages
    std::vector<Note> notes;
    std::vector<std::uint32_t> parentInStart;  // per person, into parentIn (one extra entry)
    std::vector<std::uint32_t> parentIn;       // family indices in marriage order
    std::vector<std::int32_t> usedPlaces;      // used place number -> pool index
    std::uint64_t handleKey = 0;
};

std::string_view givenName(const Person& p, std::uint16_t index)
{
    // A person of unknown gender takes names from the female list.
    return p.gender == Gender::male ? maleNames[index] : femaleNames[index];
}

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

constexpr std::int32_t placePoolCapacity =
    static_cast<std::int32_t>(villageQualifiers.size() * countries.size() * 8 * 4);

int lifespan(Random& random)
{
    const auto roll = random.below(1000);
    if (roll < 130) return random.between(0, 5);
    if (roll < 220) return random.between(6, 45);
    return random.between(46, 97);
}

class Generator {
public:
    explicit Generator(const Options& options)
        : random_(options.seed), target_(options.people)
    {
        tree_.handleKey = mix(options.seed ^ 0x5eed5eed5eed5eedULL);
        placePool_ = static_cast<std::int32_t>(
            std::min<std::size_t>(placePoolCapacity, 30 + options.people / 40));
    }

    Tree run()
    {
        tree_.people.reserve(target_);
        tree_.families.reserve(target_ / 3 + 16);
        grow();
        linkParents();
        makeRecords();
        return std::move(tree_);
    }

    static std::uint64_t mix(std::uint64_t x)
    {
        x ^= x >> 30;
        x *= 0xbf58476d1ce4e5b9ULL;
        x ^= x >> 27;
        x *= 0x94d049bb133111ebULL;
        x ^= x >> 31;
        return x;
    }

private:
    Random random_;
    std::size_t target_;
    std::int32_t placePool_ = 1;
    Tree tree_;
    std::vector<std::uint32_t> pending_;  // people who may still marry, oldest generation first
    std::size_t pendingHead_ = 0;

    std::size_t remaining() const { return target_ - tree_.people.size(); }
    std::int32_t randomPlace() { return static_cast<std::int32_t>(random_.below(static_cast<std::uint32_t>(placePool_))); }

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
            if (p.given2 == p.given1) p.given2 = noName;
        }
    }

    std::uint32_t add(Person p)
    {
        p.birthMonth = static_cast<std::uint8_t>(random_.between(1, 12));
        p.birthDay = static_cast<std::uint8_t>(random_.between(1, 28));
        tree_.people.push_back(p);
        return static_cast<std::uint32_t>(tree_.people.size() - 1);
    }

    std::int16_t deathFor(int birthYear, int years) const
    {
        const int death = birthYear + years;
        return static_cast<std::int16_t>(death >= presentYear ? 0 : death);
    }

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
        if (target_ == 0) return;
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
            considerMarriage(pending_[pendingHead_++]);
        }
    }

    void considerMarriage(std::uint32_t index)
    {
        const Person p = tree_.people[index];
        if (p.gender == Gender::unknown || remaining() < 2) return;
        const int age = p.gender == Gender::male ? random_.between(20, 34) : random_.between(17, 29);
        const int year = p.birthYear + age;
        if (year > presentYear - 3) return;
        if (p.deathYear != 0 && p.deathYear < year + 2) return;
        if (!random_.chance(800)) return;

        const std::uint32_t firstSpouse = marry(index, year, false);
        // Widowed early: many marry again.
        const Person& spouse = tree_.people[firstSpouse];
        if (spouse.deathYear == 0 || remaining() < 2) return;
        const int again = spouse.deathYear + random_.between(1, 3);
        const Person& self = tree_.people[index];
        if (again > presentYear - 3 || again - self.birthYear > 55) return;
        if (self.deathYear != 0 && self.deathYear < again + 2) return;
        if (random_.chance(450)) marry(index, again, true);
    }

    // Marries `index` in `year` to a new person and adds the couple's children; returns the spouse.
    std::uint32_t marry(std::uint32_t index, int year, bool remarriage)
    {
        const Person self = tree_.people[index];
        Person spouse;
        spouse.gender = self.gender == Gender::male ? Gender::female : Gender::male;
        const int spouseAge = spouse.gender == Gender::male ? random_.between(20, 38) : random_.between(17, 31);
        spouse.birthYear = static_cast<std::int16_t>(year - spouseAge);
        spouse.surname = static_cast<std::uint16_t>(random_.below(surnames.size()));
        spouse.home = random_.chance(600) ? self.home : randomPlace();
        nameRandomly(spouse);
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
        family.firstChild = static_cast<std::uint32_t>(tree_.people.size());
        const auto familyIndex = static_cast<std::int32_t>(tree_.families.size());

        Person& wife = tree_.people[family.mother];
        if (random_.chance(500)) wife.marriedSurname = tree_.people[family.father].surname;

        static constexpr std::array<std::uint16_t, 8> firstFamily{14, 18, 18, 15, 12, 10, 7, 6};
        static constexpr std::array<std::uint16_t, 8> laterFamily{40, 30, 20, 10, 0, 0, 0, 0};
        std::size_t wanted = 1 + random_.weighted(remarriage ? laterFamily : firstFamily);
        wanted = std::min(wanted, remaining());

        int childYear = year + random_.between(0, 2);
        std::uint8_t made = 0;
        for (std::size_t c = 0; c < wanted; ++c) {
            if (c > 0) {
                childYear += random_.between(1, 3);
                const Person& mother = tree_.people[family.mother];
                if ((mother.deathYear != 0 && childYear > mother.deathYear) ||
                    childYear - mother.birthYear > 46 || childYear >= presentYear)
                    break;
            }
            addChild(family, familyIndex, childYear);
            ++made;
        }
        family.childCount = made;
        tree_.families.push_back(family);
        return spouseIndex;
    }

    void addChild(const Family& family, std::int32_t familyIndex, int year)
    {
        Person child;
        const auto roll = random_.below(1000);
        child.gender = roll < 10 ? Gender::unknown : (roll < 505 ? Gender::male : Gender::female);
        child.birthYear = static_cast<std::int16_t>(year);
        child.childOf = familyIndex;
        child.surname = tree_.people[family.father].surname;
        child.home = random_.chance(750) ? family.place : randomPlace();
        const Person& father = tree_.people[family.father];
        const Person& mother = tree_.people[family.mother];
        const Person* namesake = child.gender == Gender::male ? &father
                                 : child.gender == Gender::female ? &mother : nullptr;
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

    void linkParents()
    {
        const std::size_t n = tree_.people.size();
        tree_.parentInStart.assign(n + 1, 0);
        for (const Family& f : tree_.families) {
            ++tree_.parentInStart[f.father + 1];
            ++tree_.parentInStart[f.mother + 1];
        }
        for (std::size_t i = 0; i < n; ++i) tree_.parentInStart[i + 1] += tree_.parentInStart[i];
        tree_.parentIn.resize(tree_.parentInStart[n]);
        std::vector<std::uint32_t> fill(tree_.parentInStart.begin(), tree_.parentInStart.end() - 1);
        for (std::uint32_t f = 0; f < tree_.families.size(); ++f) {
            tree_.parentIn[fill[tree_.families[f].father]++] = f;
            tree_.parentIn[fill[tree_.families[f].mother]++] = f;
        }
    }

    // ---- Events, places, notes, privacy --------------------------------------------------

    Date makeDate(int year, int month, int day)
    {
        static constexpr std::array<std::uint16_t, 12> formWeights{
            5,    // none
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
            if (d.form == DateForm::before) d.year = static_cast<std::int16_t>(year + random_.between(0, 3));
            if (d.form == DateForm::after) d.year = static_cast<std::int16_t>(year - random_.between(0, 3));
            break;
        }
        case DateForm::range:
        case DateForm::span:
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

    std::int32_t eventPlace(std::int32_t home, unsigned perMilleHome)
    {
        if (random_.chance(70)) return -1;  // place not recorded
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
            p.firstEvent = static_cast<std::uint32_t>(tree_.events.size());
            if (random_.chance(960)) {
                const Date date = makeDate(p.birthYear, p.birthMonth, p.birthDay);
                addEvent(EventKind::birth, date, eventPlace(p.home, 900));
            }
            if (random_.chance(350)) {
                const int day = std::min(28, p.birthDay + random_.between(1, 14));
                const Date date = makeDate(p.birthYear, p.birthMonth, day);
                const std::int32_t place = eventPlace(p.home, 950);
                addEvent(EventKind::baptism, date, place, 0, random_.chance(400));
            }
            if (p.deathYear != 0) {
                int month = random_.between(1, 12);
                const int day = random_.between(1, 24);
                if (p.deathYear == p.birthYear) month = std::max<int>(month, p.birthMonth);
                std::int32_t deathPlace = -1;
                if (random_.chance(900)) {
                    const auto cause = static_cast<std::uint8_t>(random_.chance(300) ? 1 + random_.below(causes.size()) : 0);
                    deathPlace = eventPlace(p.home, 800);
                    addEvent(EventKind::death, makeDate(p.deathYear, month, day), deathPlace, cause);
                }
                if (random_.chance(550)) {
                    const Date date = makeDate(p.deathYear, month, day + random_.between(1, 4));
                    addEvent(EventKind::burial, date, deathPlace >= 0 ? deathPlace : eventPlace(p.home, 900));
                }
            }
            p.eventCount = static_cast<std::uint8_t>(tree_.events.size() - p.firstEvent);

            const bool living = p.deathYear == 0 && p.birthYear > presentYear - 100;
            p.isPrivate = living ? random_.chance(400) : random_.chance(5);
            if (random_.chance(70)) {
                p.note = static_cast<std::int32_t>(tree_.notes.size());
                std::string text = noteText(p);
                tree_.notes.push_back(Note{std::move(text), random_.chance(500)});
            }
        }
        for (Family& f : tree_.families) {
            if (!random_.chance(870)) continue;
            f.marriageEvent = static_cast<std::int32_t>(tree_.events.size());
            const int month = random_.between(1, 12);
            const int day = random_.between(1, 28);
            const Date date = makeDate(f.marriageYear, month, day);
            addEvent(EventKind::marriage, date, eventPlace(f.place, 850));
        }
        numberPlaces();
    }

    // Only places that some event uses are written; they are numbered in order of first use.
    void numberPlaces()
    {
        std::vector<std::int32_t> number(static_cast<std::size_t>(placePool_), -1);
        for (Event& e : tree_.events) {
            if (e.place < 0) continue;
            auto& n = number[static_cast<std::size_t>(e.place)];
            if (n < 0) {
                n = static_cast<std::int32_t>(tree_.usedPlaces.size());
                tree_.usedPlaces.push_back(e.place);
            }
            e.place = n;
        }
    }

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
            text = "Listed in the " + number(year - year % 10 + 1) + " census as head of household.";
            break;
        case 2:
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
                   "debts owed to the miller, payments to the " + std::string(occupation) +
                   " and the births of the children, written in a careful hand until the last years, when "
                   "another writer took over the ledger and continued it for a further decade.";
            break;
        }
        return text;
    }
};

// ---- Shared formatting ------------------------------------------------------------------

class Writer {
public:
    explicit Writer(std::string& out) : out_(out) {}
    Writer& operator<<(std::string_view s)
    {
        out_.append(s);
        return *this;
    }
    Writer& operator<<(char c)
    {
        out_.push_back(c);
        return *this;
    }
    Writer& number(long long n, int minDigits = 1)
    {
        char buffer[24];
        auto result = std::to_chars(buffer, buffer + sizeof buffer, n < 0 ? -n : n);
        const int digits = static_cast<int>(result.ptr - buffer);
        if (n < 0) out_.push_back('-');
        for (int i = digits; i < minDigits; ++i) out_.push_back('0');
        out_.append(buffer, result.ptr);
        return *this;
    }
    // Texts in element content and attribute values.
    Writer& xml(std::string_view s)
    {
        std::size_t start = 0;
        for (std::size_t i = 0; i < s.size(); ++i) {
            const char* entity = nullptr;
            switch (s[i]) {
            case '&': entity = "&amp;"; break;
            case '<': entity = "&lt;"; break;
            case '>': entity = "&gt;"; break;
            case '"': entity = "&quot;"; break;
            default: break;
            }
            if (!entity) continue;
            out_.append(s.substr(start, i - start));
            out_.append(entity);
            start = i + 1;
        }
        out_.append(s.substr(start));
        return *this;
    }
    Writer& handle(const Tree& tree, std::uint64_t kind, std::uint64_t index)
    {
        appendHandle(out_, tree, kind, index);
        return *this;
    }
    static void appendHandle(std::string& out, const Tree& tree, std::uint64_t kind, std::uint64_t index)
    {
        // A bijective mix of (kind, index) makes handles unique across all record kinds and
        // gives them the look of Gramps's random handles; '_' keeps them valid XML IDs.
        static constexpr char hex[] = "0123456789abcdef";
        std::uint64_t value = Generator::mix(((kind << 56) | index) ^ tree.handleKey);
        char buffer[17];
        buffer[0] = '_';
        for (int i = 16; i >= 1; --i) {
            buffer[i] = hex[value & 15];
            value >>= 4;
        }
        out.append(buffer, sizeof buffer);
    }

private:
    std::string& out_;
};

enum HandleKind : std::uint64_t { personKind = 1, familyKind, eventKind, placeKind, noteKind };

std::string handleText(const Tree& tree, HandleKind kind, std::uint64_t index)
{
    std::string s;
    s.reserve(17);
    Writer::appendHandle(s, tree, kind, index);
    return s;
}

std::string idText(char letter, std::uint64_t index)
{
    std::string s(1, letter);
    Writer(s).number(static_cast<long long>(index), 4);
    return s;
}

std::string_view typeWord(EventKind kind)
{
    switch (kind) {
    case EventKind::birth: return "Birth";
    case EventKind::baptism: return "Baptism";
    case EventKind::death: return "Death";
    case EventKind::burial: return "Burial";
    case EventKind::marriage: return "Marriage";
    }
    return "Birth";
}

// "YYYY[-MM[-DD]]" of a single date at its precision.
std::string isoText(int year, int month, int day, int precision)
{
    std::string s;
    Writer w(s);
    w.number(year, 4);
    if (precision >= 2) (w << '-').number(month, 2);
    if (precision >= 3) (w << '-').number(day, 2);
    return s;
}

std::string yearText(int year)
{
    std::string s;
    Writer(s).number(year, 4);
    return s;
}

std::string freeText(const Date& d)
{
    std::string s(textDates[d.textForm]);
    const auto hash = s.find('#');
    if (hash != std::string::npos) s.replace(hash, 1, yearText(d.year));
    return s;
}

// The qualifier of a single date as Gramps writes it: the `type` or the `quality` attribute.
std::pair<std::string_view, std::string_view> grampsQualifier(DateForm form)
{
    switch (form) {
    case DateForm::about: return {"type", "about"};
    case DateForm::before: return {"type", "before"};
    case DateForm::after: return {"type", "after"};
    case DateForm::estimated: return {"quality", "estimated"};
    case DateForm::calculated: return {"quality", "calculated"};
    default: return {"", ""};
    }
}

std::optional<GrampsDate> grampsDate(const Date& d)
{
    const std::string iso = isoText(d.year, d.month, d.day, d.precision);
    switch (d.form) {
    case DateForm::none: return std::nullopt;
    case DateForm::exact: return GrampsDate::fromValue(iso);
    case DateForm::about:
    case DateForm::before:
    case DateForm::after:
    case DateForm::estimated:
    case DateForm::calculated: return GrampsDate::fromValue(iso, grampsQualifier(d.form).second);
    case DateForm::range: return GrampsDate::fromRange(yearText(d.year), yearText(d.endYear), false);
    case DateForm::span: return GrampsDate::fromRange(yearText(d.year), yearText(d.endYear), true);
    case DateForm::spanFrom: return GrampsDate::fromRange(yearText(d.year), "", true);
    case DateForm::spanTo: return GrampsDate::fromRange("", yearText(d.year), true);
    case DateForm::text: return GrampsDate::fromText(freeText(d));
    }
    return std::nullopt;
}

std::string surnameText(const Surname& s)
{
    if (s.prefix.empty()) return std::string(s.core);
    std::string text(s.prefix);
    text += ' ';
    text += s.core;
    return text;
}

std::string firstNameText(const Person& p)
{
    std::string text(givenName(p, p.given1));
    if (p.given2 != noName) {
        text += ' ';
        text += givenName(p, p.given2);
    }
    return text;
}

constexpr std::string_view researcherName = "Synthetic Researcher";
constexpr std::string_view researcherEmail = "research@example.org";
constexpr std::string_view grampsVersion = "5.1.5";

Tree makeTree(const Options& options) { return Generator(options).run(); }

// ---- GEDCOM -----------------------------------------------------------------------------

void gedcomDate(Writer& w, const Date& d)
{
    auto single = [&](int year, int month, int day, int precision) {
        if (precision >= 3) w.number(day) << ' ';
        if (precision >= 2) w << monthCodes[static_cast<std::size_t>(month - 1)] << ' ';
        w.number(year, 4);
    };
    switch (d.form) {
    case DateForm::none: return;
    case DateForm::exact: single(d.year, d.month, d.day, d.precision); return;
    case DateForm::about: w << "ABT "; break;
    case DateForm::before: w << "BEF "; break;
    case DateForm::after: w << "AFT "; break;
    case DateForm::estimated: w << "EST "; break;
    case DateForm::calculated: w << "CAL "; break;
    case DateForm::range: (w << "BET ").number(d.year, 4) << " AND "; w.number(d.endYear, 4); return;
    case DateForm::span: (w << "FROM ").number(d.year, 4) << " TO "; w.number(d.endYear, 4); return;
    case DateForm::spanFrom: (w << "FROM ").number(d.year, 4); return;
    case DateForm::spanTo: (w << "TO ").number(d.year, 4); return;
    case DateForm::text: w << freeText(d); return;
    }
    single(d.year, d.month, d.day, d.precision);
}

void gedcomEvent(Writer& w, const Tree& tree, const Event& e)
{
    static constexpr std::array<std::string_view, 5> tags{"BIRT", "BAPM", "DEAT", "BURI", "MARR"};
    w << "1 " << (e.christening ? std::string_view("CHR") : tags[static_cast<std::size_t>(e.kind)]);
    if (e.date.form == DateForm::none && e.place < 0 && e.cause == 0) {
        w << " Y\n";  // the event happened, nothing more is known
        return;
    }
    w << '\n';
    if (e.date.form != DateForm::none) {
        w << "2 DATE ";
        gedcomDate(w, e.date);
        w << '\n';
    }
    if (e.place >= 0) w << "2 PLAC " << placeName(tree.usedPlaces[static_cast<std::size_t>(e.place)]) << '\n';
    if (e.cause != 0) w << "2 CAUS " << causes[e.cause - 1u] << '\n';
}

// Writes note text after "<level> <tag> ": lines become CONT lines, long lines are cut into
// CONC pieces between two non-space characters (readers trim every line).
void gedcomNoteText(Writer& w, std::string_view text, int contLevel)
{
    constexpr std::size_t piece = 120;
    bool firstLine = true;
    while (true) {
        const auto newline = text.find('\n');
        std::string_view line = text.substr(0, newline);
        if (!firstLine) (w << static_cast<char>('0' + contLevel)) << (line.empty() ? " CONT" : " CONT ");
        bool firstPiece = true;
        while (true) {
            std::size_t cut = line.size();
            if (line.size() > piece) {
                cut = piece;
                while (cut > 1 && (line[cut - 1] == ' ' || line[cut] == ' ')) --cut;
            }
            if (!firstPiece) (w << static_cast<char>('0' + contLevel)) << " CONC ";
            w << line.substr(0, cut) << '\n';
            firstPiece = false;
            line.remove_prefix(cut);
            if (line.empty()) break;
        }
        firstLine = false;
        if (newline == std::string_view::npos) break;
        text.remove_prefix(newline + 1);
    }
}

// ---- Gramps XML -------------------------------------------------------------------------

void grampsDateElement(Writer& w, const Date& d)
{
    switch (d.form) {
    case DateForm::none: return;
    case DateForm::exact:
        w << "      <dateval val=\"" << isoText(d.year, d.month, d.day, d.precision) << "\"/>\n";
        return;
    case DateForm::about:
    case DateForm::before:
    case DateForm::after:
    case DateForm::estimated:
    case DateForm::calculated: {
        const auto [attribute, value] = grampsQualifier(d.form);
        w << "      <dateval val=\"" << isoText(d.year, d.month, d.day, d.precision) << "\" " << attribute
          << "=\"" << value << "\"/>\n";
        return;
    }
    case DateForm::range:
    case DateForm::span:
        w << (d.form == DateForm::range ? "      <daterange start=\"" : "      <datespan start=\"");
        w.number(d.year, 4) << "\" stop=\"";
        w.number(d.endYear, 4) << "\"/>\n";
        return;
    case DateForm::spanFrom:
        w << "      <datespan start=\"";
        w.number(d.year, 4) << "\" stop=\"\"/>\n";
        return;
    case DateForm::spanTo:
        w << "      <datespan start=\"\" stop=\"";
        w.number(d.year, 4) << "\"/>\n";
        return;
    case DateForm::text:
        w << "      <datestr val=\"";
        w.xml(freeText(d)) << "\"/>\n";
        return;
    }
}

void grampsRecordStart(Writer& w, const Tree& tree, std::string_view element, HandleKind kind,
                       std::uint64_t index, char idLetter)
{
    w << "    <" << element << " handle=\"";
    w.handle(tree, kind, index) << "\" change=\"" << changeStamp << "\" id=\"" << idLetter;
    w.number(static_cast<long long>(index), 4) << '"';
}

// Generous: pages of reserved but unwritten capacity never become resident, while running
// short would copy the whole text once more at the end.
std::size_t estimatedSize(const Tree& tree, std::size_t perPerson)
{
    return 4096 + tree.people.size() * perPerson + tree.notes.size() * 300;
}

}  // namespace

GrampsDatabaseBuilder makeBuilder(const Options& options)
{
    const Tree tree = makeTree(options);
    GrampsDatabaseBuilder builder;
    // The metadata the Gramps XML reader takes from the header this generator writes.
    builder.title = "Family Tree (" + std::string(researcherName) + ")";
    builder.sourceSoftware = "Gramps " + std::string(grampsVersion);
    builder.schemaVersion = "Gramps XML " + std::string(grampsVersion);
    builder.submitterName = std::string(researcherName);
    builder.submitterEmail = std::string(researcherEmail);
    if (!tree.people.empty()) builder.homePersonHandle = handleText(tree, personKind, 0);

    builder.placesByHandle.reserve(tree.usedPlaces.size());
    for (std::size_t i = 0; i < tree.usedPlaces.size(); ++i) {
        GrampsPlace place;
        place.id = idText('P', i);
        place.handle = handleText(tree, placeKind, i);
        place.name = placeName(tree.usedPlaces[i]);
        place.type = "City";
        builder.placesByHandle.emplace(place.handle, std::move(place));
    }

    builder.eventsByHandle.reserve(tree.events.size());
    for (std::size_t i = 0; i < tree.events.size(); ++i) {
        const Event& e = tree.events[i];
        GrampsEvent event;
        event.id = idText('E', i);
        event.handle = handleText(tree, eventKind, i);
        event.type = std::string(typeWord(e.kind));
        event.date = grampsDate(e.date);
        if (e.place >= 0) event.placeHandle = handleText(tree, placeKind, static_cast<std::uint64_t>(e.place));
        if (e.cause != 0) event.description = std::string(causes[e.cause - 1u]);
        builder.eventsByHandle.emplace(event.handle, std::move(event));
    }

    builder.notesByHandle.reserve(tree.notes.size());
    for (std::size_t i = 0; i < tree.notes.size(); ++i) {
        GrampsNote note;
        note.id = idText('N', i);
        note.handle = handleText(tree, noteKind, i);
        note.type = "Person Note";
        note.text = tree.notes[i].text;
        builder.notesByHandle.emplace(note.handle, std::move(note));
    }

    builder.peopleByHandle.reserve(tree.people.size());
    for (std::size_t i = 0; i < tree.people.size(); ++i) {
        const Person& p = tree.people[i];
        GrampsPerson person;
        person.id = idText('I', i);
        person.handle = handleText(tree, personKind, i);
        person.gender = p.gender;
        person.firstName = firstNameText(p);
        person.surname = surnameText(surnames[p.surname]);
        person.eventHandles.reserve(p.eventCount);
        for (std::uint32_t e = 0; e < p.eventCount; ++e)
            person.eventHandles.push_back(handleText(tree, eventKind, p.firstEvent + e));
        if (p.childOf >= 0)
            person.childOfFamilyHandles.push_back(handleText(tree, familyKind, static_cast<std::uint64_t>(p.childOf)));
        for (std::uint32_t k = tree.parentInStart[i]; k < tree.parentInStart[i + 1]; ++k)
            person.parentInFamilyHandles.push_back(handleText(tree, familyKind, tree.parentIn[k]));
        if (p.note >= 0) person.noteHandles.push_back(handleText(tree, noteKind, static_cast<std::uint64_t>(p.note)));
        person.isPrivate = p.isPrivate;
        builder.peopleByHandle.emplace(person.handle, std::move(person));
    }

    builder.familiesByHandle.reserve(tree.families.size());
    for (std::size_t i = 0; i < tree.families.size(); ++i) {
        const Family& f = tree.families[i];
        GrampsFamily family;
        family.id = idText('F', i);
        family.handle = handleText(tree, familyKind, i);
        family.relationship = "Married";
        family.fatherHandle = handleText(tree, personKind, f.father);
        family.motherHandle = handleText(tree, personKind, f.mother);
        family.childHandles.reserve(f.childCount);
        for (std::uint32_t c = 0; c < f.childCount; ++c)
            family.childHandles.push_back(handleText(tree, personKind, f.firstChild + c));
        if (f.marriageEvent >= 0)
            family.eventHandles.push_back(handleText(tree, eventKind, static_cast<std::uint64_t>(f.marriageEvent)));
        builder.familiesByHandle.emplace(family.handle, std::move(family));
    }
    return builder;
}

std::string makeGEDCOM(const Options& options)
{
    const Tree tree = makeTree(options);
    std::string out;
    out.reserve(estimatedSize(tree, 360));
    Writer w(out);
    w << "0 HEAD\n"
         "1 SOUR SYNTHETIC_TREE\n"
         "2 VERS 1.0\n"
         "2 NAME Synthetic family tree\n"
         "1 DATE 1 JAN 2024\n"
         "1 SUBM @SUBM1@\n"
         "1 GEDC\n"
         "2 VERS 5.5.1\n"
         "2 FORM LINEAGE-LINKED\n"
         "1 CHAR UTF-8\n"
         "0 @SUBM1@ SUBM\n"
         "1 NAME " << researcherName << "\n"
         "1 EMAIL " << researcherEmail << '\n';

    for (std::size_t i = 0; i < tree.people.size(); ++i) {
        const Person& p = tree.people[i];
        const Surname& surname = surnames[p.surname];
        const std::string first = firstNameText(p);
        (w << "0 @I").number(static_cast<long long>(i), 4) << "@ INDI\n";
        w << "1 NAME " << first << " /" << surnameText(surname) << "/\n";
        w << "2 GIVN " << first << '\n';
        // With a prefix, SURN would hold only the core and lose the prefix on reading.
        if (surname.prefix.empty())
            w << "2 SURN " << surname.core << '\n';
        else
            w << "2 SPFX " << surname.prefix << '\n';
        if (p.marriedSurname != noName) w << "2 _MARNM " << surnameText(surnames[p.marriedSurname]) << '\n';
        w << "1 SEX " << (p.gender == Gender::male ? 'M' : p.gender == Gender::female ? 'F' : 'U') << '\n';
        if (p.isPrivate) w << "1 RESN privacy\n";
        for (std::uint32_t e = 0; e < p.eventCount; ++e) gedcomEvent(w, tree, tree.events[p.firstEvent + e]);
        if (p.childOf >= 0) (w << "1 FAMC @F").number(p.childOf, 4) << "@\n";
        for (std::uint32_t k = tree.parentInStart[i]; k < tree.parentInStart[i + 1]; ++k)
            (w << "1 FAMS @F").number(tree.parentIn[k], 4) << "@\n";
        if (p.note >= 0) {
            const Note& note = tree.notes[static_cast<std::size_t>(p.note)];
            if (note.asRecord) {
                (w << "1 NOTE @N").number(p.note, 4) << "@\n";
            } else {
                w << "1 NOTE ";
                gedcomNoteText(w, note.text, 2);
            }
        }
    }
    for (std::size_t i = 0; i < tree.families.size(); ++i) {
        const Family& f = tree.families[i];
        (w << "0 @F").number(static_cast<long long>(i), 4) << "@ FAM\n";
        (w << "1 HUSB @I").number(f.father, 4) << "@\n";
        (w << "1 WIFE @I").number(f.mother, 4) << "@\n";
        if (f.marriageEvent >= 0) gedcomEvent(w, tree, tree.events[static_cast<std::size_t>(f.marriageEvent)]);
        for (std::uint32_t c = 0; c < f.childCount; ++c) (w << "1 CHIL @I").number(f.firstChild + c, 4) << "@\n";
    }
    for (std::size_t i = 0; i < tree.notes.size(); ++i) {
        if (!tree.notes[i].asRecord) continue;
        (w << "0 @N").number(static_cast<long long>(i), 4) << "@ NOTE ";
        gedcomNoteText(w, tree.notes[i].text, 1);
    }
    w << "0 TRLR\n";
    return out;
}

std::string makeGrampsXML(const Options& options)
{
    const Tree tree = makeTree(options);
    std::string out;
    out.reserve(estimatedSize(tree, 1250));
    Writer w(out);
    w << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
         "<!DOCTYPE database PUBLIC \"-//Gramps//DTD Gramps XML 1.7.1//EN\"\n"
         "\"http://gramps-project.org/xml/1.7.1/grampsxml.dtd\">\n"
         "<database xmlns=\"http://gramps-project.org/xml/1.7.1/\">\n"
         "  <header>\n"
         "    <created date=\"2024-01-01\" version=\"" << grampsVersion << "\"/>\n"
         "    <researcher>\n"
         "      <resname>" << researcherName << "</resname>\n"
         "      <resemail>" << researcherEmail << "</resemail>\n"
         "    </researcher>\n"
         "  </header>\n";

    if (!tree.events.empty()) {
        w << "  <events>\n";
        for (std::size_t i = 0; i < tree.events.size(); ++i) {
            const Event& e = tree.events[i];
            grampsRecordStart(w, tree, "event", eventKind, i, 'E');
            w << ">\n      <type>" << typeWord(e.kind) << "</type>\n";
            grampsDateElement(w, e.date);
            if (e.place >= 0) {
                w << "      <place hlink=\"";
                w.handle(tree, placeKind, static_cast<std::uint64_t>(e.place)) << "\"/>\n";
            }
            if (e.cause != 0) w << "      <description>" << causes[e.cause - 1u] << "</description>\n";
            w << "    </event>\n";
        }
        w << "  </events>\n";
    }

    if (!tree.people.empty()) {
        w << "  <people home=\"";
        w.handle(tree, personKind, 0) << "\">\n";
        for (std::size_t i = 0; i < tree.people.size(); ++i) {
            const Person& p = tree.people[i];
            grampsRecordStart(w, tree, "person", personKind, i, 'I');
            if (p.isPrivate) w << " priv=\"1\"";
            w << ">\n      <gender>" << (p.gender == Gender::male ? 'M' : p.gender == Gender::female ? 'F' : 'U')
              << "</gender>\n";
            const std::string first = firstNameText(p);
            auto name = [&](std::string_view attributes, const Surname& surname) {
                w << "      <name " << attributes << ">\n        <first>";
                w.xml(first) << "</first>\n        <surname";
                if (!surname.prefix.empty()) (w << " prefix=\"").xml(surname.prefix) << '"';
                w << '>';
                w.xml(surname.core) << "</surname>\n      </name>\n";
            };
            name("type=\"Birth Name\"", surnames[p.surname]);
            if (p.marriedSurname != noName) name("alt=\"1\" type=\"Married Name\"", surnames[p.marriedSurname]);
            for (std::uint32_t e = 0; e < p.eventCount; ++e) {
                w << "      <eventref hlink=\"";
                w.handle(tree, eventKind, p.firstEvent + e) << "\" role=\"Primary\"/>\n";
            }
            if (p.childOf >= 0) {
                w << "      <childof hlink=\"";
                w.handle(tree, familyKind, static_cast<std::uint64_t>(p.childOf)) << "\"/>\n";
            }
            for (std::uint32_t k = tree.parentInStart[i]; k < tree.parentInStart[i + 1]; ++k) {
                w << "      <parentin hlink=\"";
                w.handle(tree, familyKind, tree.parentIn[k]) << "\"/>\n";
            }
            if (p.note >= 0) {
                w << "      <noteref hlink=\"";
                w.handle(tree, noteKind, static_cast<std::uint64_t>(p.note)) << "\"/>\n";
            }
            w << "    </person>\n";
        }
        w << "  </people>\n";
    }

    if (!tree.families.empty()) {
        w << "  <families>\n";
        for (std::size_t i = 0; i < tree.families.size(); ++i) {
            const Family& f = tree.families[i];
            grampsRecordStart(w, tree, "family", familyKind, i, 'F');
            w << ">\n      <rel type=\"Married\"/>\n      <father hlink=\"";
            w.handle(tree, personKind, f.father) << "\"/>\n      <mother hlink=\"";
            w.handle(tree, personKind, f.mother) << "\"/>\n";
            if (f.marriageEvent >= 0) {
                w << "      <eventref hlink=\"";
                w.handle(tree, eventKind, static_cast<std::uint64_t>(f.marriageEvent)) << "\" role=\"Family\"/>\n";
            }
            for (std::uint32_t c = 0; c < f.childCount; ++c) {
                w << "      <childref hlink=\"";
                w.handle(tree, personKind, f.firstChild + c) << "\"/>\n";
            }
            w << "    </family>\n";
        }
        w << "  </families>\n";
    }

    if (!tree.usedPlaces.empty()) {
        w << "  <places>\n";
        for (std::size_t i = 0; i < tree.usedPlaces.size(); ++i) {
            const std::string name = placeName(tree.usedPlaces[i]);
            grampsRecordStart(w, tree, "placeobj", placeKind, i, 'P');
            w << " type=\"City\">\n      <ptitle>";
            w.xml(name) << "</ptitle>\n      <pname value=\"";
            w.xml(name) << "\"/>\n    </placeobj>\n";
        }
        w << "  </places>\n";
    }

    if (!tree.notes.empty()) {
        w << "  <notes>\n";
        for (std::size_t i = 0; i < tree.notes.size(); ++i) {
            grampsRecordStart(w, tree, "note", noteKind, i, 'N');
            w << " type=\"Person Note\">\n      <text>";
            w.xml(tree.notes[i].text) << "</text>\n    </note>\n";
        }
        w << "  </notes>\n";
    }
    w << "</database>\n";
    return out;
}

DatabasePtr linesOfDescent(int lines, int generations)
{
    GrampsDatabaseBuilder builder;
    auto addPerson = [&](const std::string& handle, Gender gender) {
        GrampsPerson person;
        person.handle = handle;
        person.id = std::string("I").append(handle, 1);
        person.firstName = "Person";
        person.surname = std::string("Line ").append(handle, 1);
        person.gender = gender;
        person.birthDate = GrampsDate::fromValue("1900-01-01");
        builder.peopleByHandle.emplace(handle, std::move(person));
    };
    auto addFamily = [&](const std::string& parent, const std::vector<std::string>& children) {
        GrampsFamily family;
        family.handle = std::string("_F").append(parent, 1);
        family.id = std::string("F").append(parent, 1);
        family.fatherHandle = parent;
        family.childHandles = children;
        builder.peopleByHandle[parent].parentInFamilyHandles.push_back(family.handle);
        for (const std::string& child : children)
            builder.peopleByHandle[child].childOfFamilyHandles.push_back(family.handle);
        builder.familiesByHandle.emplace(family.handle, std::move(family));
    };
    addPerson("_root", Gender::male);
    std::vector<std::string> firstGeneration;
    for (int line = 0; line < lines; ++line) {
        std::string previous;
        for (int generation = 0; generation < generations; ++generation) {
            std::string handle("_");
            handle.append(std::to_string(line)).append("x").append(std::to_string(generation));
            addPerson(handle, generation % 2 ? Gender::female : Gender::male);
            if (generation == 0)
                firstGeneration.push_back(handle);
            else
                addFamily(previous, {handle});
            previous = handle;
        }
    }
    addFamily("_root", firstGeneration);
    return std::move(builder).build();
}

}  // namespace SyntheticTree
