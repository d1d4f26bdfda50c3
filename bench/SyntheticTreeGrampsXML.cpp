// The synthetic tree as a Gramps XML file (plain, not gzip).
#include <cstdint>
#include <string>
#include <string_view>

#include "SyntheticTreeWriting.hpp"

namespace SyntheticTree {
using namespace Detail;
namespace {

// Turns a generated tree into one Gramps XML document held in a string. makeGrampsXML() draws the
// tree, then writes the header and the sections for events, people, families, places and notes,
// leaving out those that are empty. The two helpers write an event's date and the shared opening
// of a record. Records link to each other by handles made from a kind and a vector index, so a
// link must pass the same pair as the record it points at. Links may point forward, as events do
// to places.
void grampsDateElement(Writer& w, const Date& d)
{
    switch (d.form) {
    case DateForm::none:
        return;
    case DateForm::exact:
        w << "      <dateval val=\"" << isoText(d.year, d.month, d.day, d.precision) << "\"/>\n";
        return;
    case DateForm::about:
    case DateForm::before:
    case DateForm::after:
    case DateForm::estimated:
    case DateForm::calculated: {
        const auto [attribute, value] = grampsQualifier(d.form);
        w << "      <dateval val=\"" << isoText(d.year, d.month, d.day, d.precision) << "\" " << attribute << "=\""
          << value << "\"/>\n";
        return;
    }
    case DateForm::range:
    case DateForm::span:
        // Both forms take the same start and stop attributes and differ in the element name alone.
        w << (d.form == DateForm::range ? "      <daterange start=\"" : "      <datespan start=\"");
        w.number(d.year, 4) << "\" stop=\"";
        w.number(d.endYear, 4) << "\"/>\n";
        return;
    case DateForm::spanFrom:
        w << "      <datespan start=\"";
        // An open span keeps both attributes and leaves the unknown end empty.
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

// Leaves the start tag open so that the caller can add attributes of its own, such as priv or
// type, and then has to write the closing '>'. The letter keeps ids of different kinds apart where
// their indices are equal.
void grampsRecordStart(Writer& w, const Tree& tree, std::string_view element, HandleKind kind, std::uint64_t index,
                       char idLetter)
{
    w << "    <" << element << " handle=\"";
    w.handle(tree, kind, index) << "\" change=\"" << changeStamp << "\" id=\"" << idLetter;
    w.number(static_cast<long long>(index), 4) << '"';
}

}  // namespace

// With zero people every list is empty, and the result is the header inside an otherwise empty
// database element.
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
         "    <created date=\"2024-01-01\" version=\""
      << grampsVersion
      << "\"/>\n"
         "    <researcher>\n"
         "      <resname>"
      << researcherName
      << "</resname>\n"
         "      <resemail>"
      << researcherEmail
      << "</resemail>\n"
         "    </researcher>\n"
         "  </header>\n";

    if (!tree.events.empty()) {
        w << "  <events>\n";
        for (std::size_t i = 0; i < tree.events.size(); ++i) {
            const Event& e = tree.events[i];
            grampsRecordStart(w, tree, "event", eventKind, i, 'E');
            w << ">\n      <type>" << typeWord(e.kind) << "</type>\n";
            grampsDateElement(w, e.date);
            // By now this is a used-place number, the same index the places section counts with,
            // and not a pool index.
            if (e.place >= 0) {
                w << "      <place hlink=\"";
                w.handle(tree, placeKind, static_cast<std::uint64_t>(e.place)) << "\"/>\n";
            }
            // cause is 1-based, so 1 selects the first entry. The text is written without w.xml,
            // which works because no entry in causes has a character reserved in XML; new entries
            // must keep to that.
            if (e.cause != 0)
                w << "      <description>" << causes[e.cause - 1u] << "</description>\n";
            w << "    </event>\n";
        }
        w << "  </events>\n";
    }

    if (!tree.people.empty()) {
        w << "  <people home=\"";
        // The home person is index 0, the first founder, who exists because the list is not empty.
        w.handle(tree, personKind, 0) << "\">\n";
        for (std::size_t i = 0; i < tree.people.size(); ++i) {
            const Person& p = tree.people[i];
            grampsRecordStart(w, tree, "person", personKind, i, 'I');
            // Must come before the '>' below, while the start tag is still open.
            if (p.isPrivate)
                w << " priv=\"1\"";
            w << ">\n      <gender>"
              << (p.gender == Gender::male     ? 'M'
                  : p.gender == Gender::female ? 'F'
                                               : 'U')
              << "</gender>\n";
            const std::string first = firstNameText(p);
            // Writes one name element; the birth name and the married name share the given names.
            // attributes goes in as it is, so it must already be valid attribute text. A surname
            // such as "van der" and "Berg" is split into a prefix attribute and the element text.
            auto name = [&](std::string_view attributes, const Surname& surname) {
                w << "      <name " << attributes << ">\n        <first>";
                w.xml(first) << "</first>\n        <surname";
                if (!surname.prefix.empty())
                    (w << " prefix=\"").xml(surname.prefix) << '"';
                w << '>';
                w.xml(surname.core) << "</surname>\n      </name>\n";
            };
            name("type=\"Birth Name\"", surnames[p.surname]);
            // The test must come before the lookup, because noName is far beyond the end of
            // surnames.
            if (p.marriedSurname != noName)
                name("alt=\"1\" type=\"Married Name\"", surnames[p.marriedSurname]);
            // A person's events lie side by side in tree.events, so counting up from firstEvent
            // finds them all.
            for (std::uint32_t e = 0; e < p.eventCount; ++e) {
                w << "      <eventref hlink=\"";
                w.handle(tree, eventKind, p.firstEvent + e) << "\" role=\"Primary\"/>\n";
            }
            // Founders and people who married in have -1 here and get no childof link.
            if (p.childOf >= 0) {
                w << "      <childof hlink=\"";
                w.handle(tree, familyKind, static_cast<std::uint64_t>(p.childOf)) << "\"/>\n";
            }
            // The slice ends where the next person's begins; the extra last entry of parentInStart
            // makes i + 1 valid for the last person too.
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
            // Stays at -1 for couples whose marriage was not recorded.
            if (f.marriageEvent >= 0) {
                w << "      <eventref hlink=\"";
                w.handle(tree, eventKind, static_cast<std::uint64_t>(f.marriageEvent)) << "\" role=\"Family\"/>\n";
            }
            // Children were added one after another, so firstChild + c is the person index. Each
            // of them links back through childof.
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
            // The handle uses the position i, which events refer to, while the name comes from the
            // pool index stored there.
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
            // Note text can contain &, < and line breaks, so it goes through w.xml. asRecord plays
            // no part here: each note becomes a record of its own.
            w.xml(tree.notes[i].text) << "</text>\n    </note>\n";
        }
        w << "  </notes>\n";
    }
    w << "</database>\n";
    return out;
}

}  // namespace SyntheticTree
