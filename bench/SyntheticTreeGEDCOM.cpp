// The synthetic tree as a GEDCOM 5.5.1 file (UTF-8).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "SyntheticTreeWriting.hpp"

namespace SyntheticTree {
using namespace Detail;
namespace {

// Writes only the date value, with no line end, because gedcomEvent puts "2 DATE " before it and
// the newline after it. Forms that qualify a single date write their keyword and break to the
// shared call at the end; the others return from their case.
void gedcomDate(Writer& w, const Date& d)
{
    // Precision 3 gives day, month and year, 2 gives month and year, and anything lower the year
    // alone. The month counts from 1 and is read only from precision 2 up, where 0 would index
    // outside monthCodes.
    auto single = [&](int year, int month, int day, int precision) {
        if (precision >= 3)
            w.number(day) << ' ';
        if (precision >= 2)
            w << monthCodes[static_cast<std::size_t>(month - 1)] << ' ';
        w.number(year, 4);
    };
    switch (d.form) {
    case DateForm::none:
        return;
    case DateForm::exact:
        single(d.year, d.month, d.day, d.precision);
        return;
    case DateForm::about:
        w << "ABT ";
        break;
    case DateForm::before:
        w << "BEF ";
        break;
    case DateForm::after:
        w << "AFT ";
        break;
    case DateForm::estimated:
        w << "EST ";
        break;
    case DateForm::calculated:
        w << "CAL ";
        break;
    // Ranges and spans carry years only; a month or day in the date is not written.
    case DateForm::range:
        (w << "BET ").number(d.year, 4) << " AND ";
        w.number(d.endYear, 4);
        return;
    case DateForm::span:
        (w << "FROM ").number(d.year, 4) << " TO ";
        w.number(d.endYear, 4);
        return;
    case DateForm::spanFrom:
        (w << "FROM ").number(d.year, 4);
        return;
    case DateForm::spanTo:
        (w << "TO ").number(d.year, 4);
        return;
    case DateForm::text:
        w << freeText(d);
        return;
    }
    single(d.year, d.month, d.day, d.precision);
}

void gedcomEvent(Writer& w, const Tree& tree, const Event& e)
{
    // Indexed by the numeric value of the event kind, so the order here must follow that enum. The
    // christening flag overrides the tag.
    static constexpr std::array<std::string_view, 5> tags{"BIRT", "BAPM", "DEAT", "BURI", "MARR"};
    w << "1 " << (e.christening ? std::string_view("CHR") : tags[static_cast<std::size_t>(e.kind)]);
    // These three tests mirror the three optional lines below. A new kind of detail must be added
    // here too, or an event having only that detail would return early.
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
    if (e.place >= 0)
        w << "2 PLAC " << placeName(tree.usedPlaces[static_cast<std::size_t>(e.place)]) << '\n';
    // The cause counts from 1 because 0 means none: cause 1 reads causes[0].
    if (e.cause != 0)
        w << "2 CAUS " << causes[e.cause - 1u] << '\n';
}

// Writes note text after "<level> <tag> ": lines become CONT lines, long lines are cut into
// CONC pieces between two non-space characters (readers trim every line).
void gedcomNoteText(Writer& w, std::string_view text, int contLevel)
{
    constexpr std::size_t piece = 120;
    bool firstLine = true;
    while (true) {
        const auto newline = text.find('\n');
        // Without a further newline the count is npos and the line is all the remaining text.
        std::string_view line = text.substr(0, newline);
        // The caller has already written the level and tag of the first line. The level is a
        // single digit, so contLevel must stay within 0 to 9.
        if (!firstLine)
            (w << static_cast<char>('0' + contLevel)) << (line.empty() ? " CONT" : " CONT ");
        bool firstPiece = true;
        // Runs at least once, so an empty line still gets its line end. A 250-byte line without
        // spaces becomes pieces of 120, 120 and 10 bytes.
        while (true) {
            std::size_t cut = line.size();
            if (line.size() > piece) {
                cut = piece;
                // With a space at index 119 the cut moves from 120 to 118, inside the word before
                // it. Stopping at 1 keeps every piece non-empty, so the loop ends even in a long
                // run of spaces.
                while (cut > 1 && (line[cut - 1] == ' ' || line[cut] == ' '))
                    --cut;
            }
            if (!firstPiece)
                (w << static_cast<char>('0' + contLevel)) << " CONC ";
            w << line.substr(0, cut) << '\n';
            firstPiece = false;
            line.remove_prefix(cut);
            if (line.empty())
                break;
        }
        firstLine = false;
        // Text ending in a newline goes round once more and yields a last empty CONT line.
        if (newline == std::string_view::npos)
            break;
        text.remove_prefix(newline + 1);
    }
}

}  // namespace

// Cross-references are built from array indexes, so a person can name a family or note whose
// record follows later. Pointers and record headers must format the index alike.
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
         "1 NAME "
      << researcherName
      << "\n"
         "1 EMAIL "
      << researcherEmail << '\n';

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
        if (p.marriedSurname != noName)
            w << "2 _MARNM " << surnameText(surnames[p.marriedSurname]) << '\n';
        w << "1 SEX " << (p.gender == Gender::male ? 'M' : p.gender == Gender::female ? 'F' : 'U') << '\n';
        if (p.isPrivate)
            w << "1 RESN privacy\n";
        for (std::uint32_t e = 0; e < p.eventCount; ++e)
            gedcomEvent(w, tree, tree.events[p.firstEvent + e]);
        if (p.childOf >= 0)
            (w << "1 FAMC @F").number(p.childOf, 4) << "@\n";
        // Entries k from parentInStart[i] up to parentInStart[i + 1] belong to person i, so the
        // start array needs one element more than there are people. Starts 0, 2, 2 give person 0
        // two families and person 1 none.
        for (std::uint32_t k = tree.parentInStart[i]; k < tree.parentInStart[i + 1]; ++k)
            (w << "1 FAMS @F").number(tree.parentIn[k], 4) << "@\n";
        if (p.note >= 0) {
            const Note& note = tree.notes[static_cast<std::size_t>(p.note)];
            // A note kept as a record gets only a pointer here, and its text follows in the last
            // loop. Otherwise the text sits at level 1 and continues at level 2.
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
        if (f.marriageEvent >= 0)
            gedcomEvent(w, tree, tree.events[static_cast<std::size_t>(f.marriageEvent)]);
        // Children are consecutive people: firstChild 50 with a count of 3 links 50, 51 and 52.
        for (std::uint32_t c = 0; c < f.childCount; ++c)
            (w << "1 CHIL @I").number(f.firstChild + c, 4) << "@\n";
    }
    for (std::size_t i = 0; i < tree.notes.size(); ++i) {
        // Inline notes are skipped but keep their index, so record numbers can have gaps and still
        // match the pointers.
        if (!tree.notes[i].asRecord)
            continue;
        (w << "0 @N").number(static_cast<long long>(i), 4) << "@ NOTE ";
        gedcomNoteText(w, tree.notes[i].text, 1);
    }
    w << "0 TRLR\n";
    return out;
}

}  // namespace SyntheticTree
