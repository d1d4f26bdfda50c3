#pragma once
// The abstract tree the synthetic-tree generator draws from a seed before anything is written:
// its people, families, events, places and notes, and the word pools their texts come from.
// Internal to the generator (SyntheticTree.hpp is its interface).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "SyntheticTree.hpp"

namespace SyntheticTree::Detail {

// The tree is "now" in this year, fixed so that the output never depends on the clock.
inline constexpr int presentYear = 2024;
inline constexpr std::string_view changeStamp = "1704067200";  // 2024-01-01, the records' change time

// ---- Word pools -------------------------------------------------------------------------

inline constexpr std::array<std::string_view, 56> maleNames{
    "John",     "William", "James",  "Thomas", "George",  "Henry",    "Charles", "Edward",    "Robert", "Richard",
    "Joseph",   "Samuel",  "Peter",  "Paul",   "Hans",    "Johann",   "Karl",    "Friedrich", "Jürgen", "Wilhelm",
    "Heinrich", "Jan",     "Pieter", "Willem", "Hendrik", "Søren",    "Lars",    "Nils",      "Björn",  "Anders",
    "Erik",     "Olof",    "José",   "Luis",   "Antoine", "François", "Jérôme",  "Pierre",    "Michel", "Giovanni",
    "Marco",    "Luca",    "Tomás",  "Seán",   "Patrick", "Michael",  "David",   "Daniel",    "Martin", "Stefan",
    "Andreas",  "Łukasz",  "Piotr",  "Ivan",   "Mikael",  "Arthur"};

inline constexpr std::array<std::string_view, 56> femaleNames{
    "Mary",       "Elizabeth", "Anne",       "Sarah",     "Margaret", "Jane",     "Catherine", "Alice",
    "Emily",      "Eleanor",   "Charlotte",  "Harriet",   "Anna",     "Maria",    "Johanna",   "Katharina",
    "Margarethe", "Elisabeth", "Gertrud",    "Hildegard", "Grete",    "Sophie",   "Marie",     "Clara",
    "Ingrid",     "Kirsten",   "Åsa",        "Karin",     "Sigrid",   "Birgitta", "Kerstin",   "Zoë",
    "Anaïs",      "Hélène",    "Céline",     "Françoise", "Giulia",   "Chiara",   "Lucía",     "Inés",
    "Carmen",     "Siobhán",   "Bridget",    "Nora",      "Agnes",    "Rose",     "Louise",    "Martha",
    "Helen",      "Dorothea",  "Małgorzata", "Zofia",     "Olga",     "Ida",      "Emma",      "Hanna"};

struct Surname {
    std::string_view prefix;  // non-sorting prefix ("van der"), empty for most
    std::string_view core;
};

inline constexpr std::array<Surname, 120> surnames{{
    {"", "Smith"},        {"", "Johnson"},  {"", "Brown"},      {"", "Taylor"},      {"", "Wilson"},
    {"", "Davies"},       {"", "Evans"},    {"", "Thomas"},     {"", "Roberts"},     {"", "Walker"},
    {"", "Wright"},       {"", "Robinson"}, {"", "Thompson"},   {"", "White"},       {"", "Hughes"},
    {"", "Edwards"},      {"", "Green"},    {"", "Hall"},       {"", "Wood"},        {"", "Harris"},
    {"", "Lewis"},        {"", "Martin"},   {"", "Jackson"},    {"", "Clarke"},      {"", "Clark"},
    {"", "Turner"},       {"", "Hill"},     {"", "Scott"},      {"", "Cooper"},      {"", "Morris"},
    {"", "Ward"},         {"", "Moore"},    {"", "King"},       {"", "Watson"},      {"", "Baker"},
    {"", "Harrison"},     {"", "Morgan"},   {"", "Patel"},      {"", "Young"},       {"", "Allen"},
    {"", "Mitchell"},     {"", "Anderson"}, {"", "Bell"},       {"", "Campbell"},    {"", "O'Brien"},
    {"", "Murphy"},       {"", "Kelly"},    {"", "Byrne"},      {"", "Müller"},      {"", "Schmidt"},
    {"", "Schneider"},    {"", "Fischer"},  {"", "Weber"},      {"", "Meyer"},       {"", "Wagner"},
    {"", "Becker"},       {"", "Schulz"},   {"", "Hoffmann"},   {"", "Schäfer"},     {"", "Koch"},
    {"", "Bauer"},        {"", "Richter"},  {"", "Klein"},      {"", "Wolf"},        {"", "Schröder"},
    {"", "Neumann"},      {"", "Schwarz"},  {"", "Zimmermann"}, {"", "Krüger"},      {"", "Hartmann"},
    {"", "Lange"},        {"", "Köhler"},   {"von", "Bülow"},   {"von", "Arnim"},    {"von der", "Heide"},
    {"zu", "Dohna"},      {"van", "Dijk"},  {"van", "Leeuwen"}, {"van der", "Berg"}, {"van der", "Meer"},
    {"van den", "Bosch"}, {"de", "Vries"},  {"de", "Jong"},     {"de", "Groot"},     {"", "Jansen"},
    {"", "Bakker"},       {"", "Visser"},   {"", "Smit"},       {"", "Hansen"},      {"", "Nielsen"},
    {"", "Jensen"},       {"", "Pedersen"}, {"", "Andersson"},  {"", "Johansson"},   {"", "Karlsson"},
    {"", "Nilsson"},      {"", "Eriksson"}, {"", "Larsson"},    {"", "Olsson"},      {"", "Hansdotter"},
    {"", "Lindqvist"},    {"", "Åkesson"},  {"", "Sjöberg"},    {"", "Dubois"},      {"", "Lefèvre"},
    {"", "Moreau"},       {"", "Laurent"},  {"", "Girard"},     {"", "Rossi"},       {"", "Russo"},
    {"", "Ferrari"},      {"", "Esposito"}, {"", "García"},     {"", "Fernández"},   {"", "López"},
    {"", "Martínez"},     {"", "Nowak"},    {"", "Kowalski"},   {"", "Wiśniewski"},  {"", "Novák"},
}};

// Places: towns with regions of their own country, some with a village qualifier.
struct Country {
    std::array<std::string_view, 8> towns;
    std::array<std::string_view, 4> regions;
};

inline constexpr std::array<Country, 10> countries{{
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

inline constexpr std::array<std::string_view, 8> villageQualifiers{"",      "Little", "Great", "Upper",
                                                                   "Lower", "North",  "East",  "Old"};

inline constexpr std::array<std::string_view, 16> causes{
    "Tuberculosis", "Pneumonia", "Smallpox",      "Typhus",  "Cholera",  "Heart failure", "Old age", "Childbed fever",
    "Drowned",      "Influenza", "Scarlet fever", "Measles", "Accident", "Stroke",        "Cancer",  "Diphtheria"};

inline constexpr std::array<std::string_view, 24> occupations{
    "farmer",    "blacksmith", "weaver",     "carpenter", "miller",       "baker",       "shoemaker", "tailor",
    "fisherman", "innkeeper",  "teacher",    "clerk",     "labourer",     "cooper",      "mason",     "merchant",
    "sailor",    "miner",      "seamstress", "midwife",   "schoolmaster", "wheelwright", "glazier",   "brewer"};

// Free-text dates that both readers take as text; '#' stands for the year.
inline constexpr std::array<std::string_view, 8> textDates{"Spring #",
                                                           "Christmas #",
                                                           "in the winter of #",
                                                           "shortly after Easter #",
                                                           "INT # (as given in the parish register)",
                                                           "unknown",
                                                           "(date illegible)",
                                                           "Whitsun #"};

inline constexpr std::array<std::string_view, 12> monthCodes{"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                                             "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};

inline constexpr std::uint16_t noName = 0xFFFF;

// ---- The abstract tree ------------------------------------------------------------------

enum class DateForm : std::uint8_t {
    none,
    exact,
    about,
    before,
    after,
    estimated,
    calculated,
    range,
    span,
    spanFrom,
    spanTo,
    text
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
    std::uint8_t cause = 0;    // 1-based into causes, 0 for no description
    bool christening = false;  // a baptism written as GEDCOM CHR rather than BAPM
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

// A bijective mix of 64 bits (the finaliser of splitmix64).
inline std::uint64_t mix(std::uint64_t x)
{
    x ^= x >> 30;
    x *= 0xbf58476d1ce4e5b9ULL;
    x ^= x >> 27;
    x *= 0x94d049bb133111ebULL;
    x ^= x >> 31;
    return x;
}

std::string_view givenName(const Person& p, std::uint16_t index);
// The name of a place of the pool: "[qualifier ]town, region, country".
std::string placeName(std::int32_t poolIndex);

// The tree of `options.people` people drawn from `options.seed`.
Tree makeTree(const Options& options);

}  // namespace SyntheticTree::Detail
