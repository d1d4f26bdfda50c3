// The texts of a finding, made when they are asked for from the facts the check recorded.
#include <cstdint>
#include <utility>

#include "analysis/AnalysisText.hpp"
#include "analysis/PlausibilityModel.hpp"
#include "model/shared/LengthBytes.hpp"

using AnalysisText::amount;
using AnalysisText::decimal;

namespace {

// Both leads end in a space because the name follows directly. Only possible duplicates use them,
// chosen by the lead number that headlineLead() gives: 1 for the dated wording, 2 for the undated
// one.
constexpr std::string_view datedDuplicateLead = "Two records named ";
constexpr std::string_view undatedDuplicateLead = "Two undated records named ";

// The two bounds of a parent's age: the lower one for "too young", the upper for "too old".
double parentAgeLimit(PlausibilityRule rule, const PlausibilityThresholds& thresholds)
{
    // Any rule that is not named here gets the mother's maximum age, so call this only for the
    // four rules about a parent's age.
    switch (rule) {
    case PlausibilityRule::fatherTooYoung:
        return thresholds.minimumFatherAge;
    case PlausibilityRule::fatherTooOld:
        return thresholds.maximumFatherAge;
    case PlausibilityRule::motherTooYoung:
        return thresholds.minimumMotherAge;
    default:
        return thresholds.maximumMotherAge;
    }
}

bool isTooYoung(PlausibilityRule rule)
{
    // False stands for "too old" only when the caller has already narrowed the rule to the four
    // parent ages; other rules give false too.
    return rule == PlausibilityRule::fatherTooYoung || rule == PlausibilityRule::motherTooYoung;
}

// The `length` bytes at `at` of `from`; `at` moves past them.
std::string_view readText(std::string_view from, std::size_t& at, std::size_t length)
{
    // substr shortens a length that runs past the end and throws std::out_of_range if `at` itself
    // lies beyond it. `at` still advances by the full length, so the next read depends on the
    // stored lengths being right.
    const std::string_view text = from.substr(at, length);
    at += length;
    return text;
}

}  // namespace

// A person's entry: each text as its length (LengthBytes) and its bytes, the label's length
// doubled and one for a label that is the handle (then left out), then the birth year: 0 for
// none, else one more than the year folded to a natural number (0, -1, 1, -2, ... as 0, 1, 2,
// 3, ...).
std::uint32_t PlausibilityFindingSources::addPerson(const Person& person)
{
    // The start is noted before any byte of the entry is written. The index of this start is the
    // number handed back at the end, and person() looks the entry up by it.
    starts_.push_back(chars_.size());
    const auto appendText = [this](std::string_view text) {
        LengthBytes::append(chars_, text.size());
        chars_ += text;
    };
    appendText(person.handle);
    appendText(person.name);
    if (person.label == person.handle) {
        // A stored label is written as an even number, so the odd 1 cannot be mistaken for a
        // length: a label of 5 bytes is written as 10, an empty one as 0, and one equal to the
        // handle as 1 with no bytes after it.
        LengthBytes::append(chars_, 1);
    } else {
        LengthBytes::append(chars_, std::uint64_t{person.label.size()} * 2);
        chars_ += person.label;
    }
    appendText(person.birth);
    appendText(person.death);
    if (person.birthYear) {
        const auto year = static_cast<std::int64_t>(*person.birthYear);
        // The added one keeps 0 free for a missing year, so year 0 stays distinct from none. 1850
        // becomes 3700 and is written as 3701; -44 becomes 43 * 2 + 1 = 87 and is written as 88.
        LengthBytes::append(
            chars_,
            (year >= 0 ? static_cast<std::uint64_t>(year) * 2 : static_cast<std::uint64_t>(-(year + 1)) * 2 + 1) + 1);
    } else {
        LengthBytes::append(chars_, 0);
    }
    return static_cast<std::uint32_t>(starts_.size() - 1);
}

PlausibilityFindingSources::Person PlausibilityFindingSources::person(std::uint32_t number) const
{
    const std::string_view chars = chars_;
    // The fields have no markers of their own, so they must be read in exactly the order
    // addPerson() wrote them: handle, name, label, birth, death, birth year. Each length read
    // moves `at` to the bytes it describes.
    std::size_t at = starts_[number];
    Person person;
    person.handle = readText(chars, at, LengthBytes::read(chars, at));
    person.name = readText(chars, at, LengthBytes::read(chars, at));
    const std::uint64_t label = LengthBytes::read(chars, at);
    // The handle has to be read before this, since a label of 1 is filled in from it. Otherwise
    // half the number is the label's length in bytes.
    person.label = label == 1 ? person.handle : readText(chars, at, label / 2);
    person.birth = readText(chars, at, LengthBytes::read(chars, at));
    person.death = readText(chars, at, LengthBytes::read(chars, at));
    if (const std::uint64_t year = LengthBytes::read(chars, at)) {
        // Undoes the folding: a stored 3701 gives 3700, which is even, so the year is 1850; a
        // stored 88 gives 87, which is odd, so it is -(87 / 2) - 1 = -44.
        const std::uint64_t folded = year - 1;
        person.birthYear = static_cast<int>(folded % 2 == 0 ? static_cast<std::int64_t>(folded / 2)
                                                            : -static_cast<std::int64_t>(folded / 2) - 1);
    }
    return person;
}

// Makes a finding whose texts are supplied ready-made. It gets sources of its own, and given_
// tells the other methods to return those texts instead of composing sentences from a rule and its
// facts.
PlausibilityIssue::PlausibilityIssue(PlausibilityRule rule, std::string headline, std::string detail,
                                     std::vector<std::string> personHandles)
    : person_(0), otherPerson_(none), text_(0), otherText_(1), amount_(0), rule_(static_cast<std::uint8_t>(rule)),
      variant_(false), given_(true)
{
    auto sources = std::make_shared<PlausibilityFindingSources>();
    // Only the handles are recorded; name, dates and birth year stay empty, so code for given
    // findings must not build wording from their people.
    for (const std::string& handle : personHandles)
        sources->addPerson({handle, {}, {}, {}, {}, {}});
    // The headline must go in first and the detail second, because text_ and otherText_ were set
    // to positions 0 and 1 above.
    sources->texts.push_back(std::move(headline));
    sources->texts.push_back(std::move(detail));
    sources_ = std::move(sources);
}

// Makes a finding that holds only numbers: positions of people and texts within `sources`, an
// amount and a variant. Its sentences are composed on request, so the sources must already contain
// the entries that the facts point to.
PlausibilityIssue::PlausibilityIssue(PlausibilityRule rule, std::shared_ptr<const PlausibilityFindingSources> sources,
                                     Facts facts)
    : sources_(std::move(sources)), person_(facts.person), otherPerson_(facts.otherPerson), text_(facts.text),
      otherText_(facts.otherText), amount_(facts.amount), rule_(static_cast<std::uint8_t>(rule)),
      variant_(facts.variant), given_(false)
{}

std::size_t PlausibilityIssue::personCount() const
{
    // A given finding has its sources to itself, so the people in them are its people. Otherwise
    // the sources may hold people of other findings, and only this finding's own two positions
    // count.
    if (given_)
        return sources_->personCount();
    return (person_ != none ? 1 : 0) + (otherPerson_ != none ? 1 : 0);
}

std::string_view PlausibilityIssue::personHandle(std::size_t index) const
{
    if (given_)
        return sources_->person(static_cast<std::uint32_t>(index)).handle;
    // If only the other person is set, index 0 yields that one, in step with personCount() being
    // 1. The index must be below personCount(), as in the loops of personHandles() and id().
    return index == 0 && person_ != none ? person().handle : otherPerson().handle;
}

std::vector<std::string> PlausibilityIssue::personHandles() const
{
    std::vector<std::string> handles;
    const std::size_t count = personCount();
    handles.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        handles.emplace_back(personHandle(i));
    return handles;
}

// Joins the rule's raw value, a bar and the handles with plus signs, as in rule|A+B. With no
// people it ends at the bar. The order of the people matters, while names, dates and amounts do
// not enter into it.
std::string PlausibilityIssue::id() const
{
    std::string id = toRawValue(rule());
    id += '|';
    const std::size_t count = personCount();
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0)
            id += '+';
        id += personHandle(i);
    }
    return id;
}

int PlausibilityIssue::headlineLead() const
{
    // A given headline already contains its whole wording, and the other rules open directly with
    // the person's name, so neither has a lead.
    if (given_ || rule() != PlausibilityRule::possibleDuplicate)
        return 0;
    return variant_ ? 2 : 1;
}

void PlausibilityIssue::appendHeadlineStart(std::string& into) const
{
    if (given_) {
        // The whole given headline goes in here, which is why appendHeadlineRest() adds nothing
        // for such a finding.
        into += text();
        return;
    }
    appendHeadlineStart(into, *sources_, person_, headlineLead());
}

// Needs no finding, only the sources, a person's number and a lead from headlineLead(). Lead 0, or
// any number other than 1 and 2, leaves just the name.
void PlausibilityIssue::appendHeadlineStart(std::string& into, const PlausibilityFindingSources& sources,
                                            std::uint32_t firstPerson, int lead)
{
    switch (lead) {
    case 1:
        into += datedDuplicateLead;
        break;
    case 2:
        into += undatedDuplicateLead;
        break;
    default:
        break;
    }
    into += sources.person(firstPerson).name;
}

void PlausibilityIssue::appendHeadlineRest(std::string& into) const
{
    if (given_)
        return;
    // Each wording continues right after a name, so it brings its own leading space or comma.
    // There is no default: a rule added without a case would get a headline that stops after the
    // name.
    switch (rule()) {
    case PlausibilityRule::motherTooYoung:
    case PlausibilityRule::motherTooOld:
    case PlausibilityRule::fatherTooYoung:
    case PlausibilityRule::fatherTooOld:
        // Here the first person is the parent and the other one the child. For "too young" the
        // amount is an upper bound of the parent's age, for "too old" a lower bound, hence "at
        // most" and "at least".
        into.append(isTooYoung(rule()) ? " was at most " : " was at least ")
            .append(amount(amount_))
            .append(" when ")
            .append(otherPerson().name)
            .append(" was born");
        return;
    case PlausibilityRule::bornAfterMotherDeath:
        into.append(" was born after ").append(otherPerson().name).append(" had died");
        return;
    case PlausibilityRule::bornLongAfterFatherDeath:
        into.append(" was born at least ")
            .append(amount(amount_))
            .append(" months after ")
            .append(otherPerson().name)
            .append(" died");
        return;
    case PlausibilityRule::siblingsTooClose:
        into.append(" and ")
            .append(otherPerson().name)
            .append(" were born less than ")
            .append(amount(amount_))
            .append(" months apart");
        return;
    case PlausibilityRule::implausibleLifespan:
        into.append(" reached at least ").append(amount(amount_)).append(" years");
        return;
    case PlausibilityRule::diedBeforeBirth:
        into += " died before being born";
        return;
    case PlausibilityRule::baptismBeforeBirth:
        into += " was baptized before being born";
        return;
    case PlausibilityRule::burialBeforeDeath:
        into += " was buried before dying";
        return;
    case PlausibilityRule::marriedAfterDeath:
        into += " married after their recorded death";
        return;
    case PlausibilityRule::conflictingEventDates:
        // What variant_ means depends on the rule: here it picks death over birth, while for
        // possible duplicates it marks records without dates.
        into.append(" has two different ").append(variant_ ? "death" : "birth").append(" dates");
        return;
    case PlausibilityRule::marriedTooYoung:
        into += " was ";
        // An amount of 0.4 gives "not yet one year old"; from 1 upwards the amount itself is
        // named.
        if (amount_ < 1)
            into += "not yet one year old";
        else
            into.append("at most ").append(amount(amount_)).append(" years old");
        into += " at the marriage";
        return;
    case PlausibilityRule::childBeforeMarriage:
        into += " was born before the parents married";
        return;
    case PlausibilityRule::possibleDuplicate:
        // The undated wording takes its ending from the stored text. The dated one relies on both
        // birth years being recorded, as a missing one would be printed as zero.
        if (variant_)
            into.append(" in ").append(text());
        else
            into.append(", born ")
                .append(decimal(person().birthYear.value_or(0)))
                .append(" and ")
                .append(decimal(otherPerson().birthYear.value_or(0)));
        return;
    case PlausibilityRule::missingDeathRecord:
        into += " has no death record";
        return;
    }
}

std::size_t PlausibilityIssue::estimatedHeadlineLength() const
{
    if (given_)
        return text().size();
    // The names and the wording around them.
    return person().name.size() + (otherPerson_ != none ? otherPerson().name.size() : 0) +
           (text_ != none ? text().size() : 0) + 30;
}

std::size_t PlausibilityIssue::estimatedDetailLength() const
{
    if (given_)
        return otherText().size();
    // Counts the names twice and allows 50 for the rest; the dates are not measured. The result is
    // only an estimate, whereas a given detail is measured by its real length.
    return 2 * (person().name.size() + (otherPerson_ != none ? otherPerson().name.size() : 0)) +
           (text_ != none ? text().size() : 0) + (otherText_ != none ? otherText().size() : 0) + 50;
}

std::string PlausibilityIssue::headline() const
{
    std::string headline;
    // The start has to come before the rest: "Two undated records named Anna" is completed by " in
    // " and the stored text.
    appendHeadlineStart(headline);
    appendHeadlineRest(headline);
    return headline;
}

std::string PlausibilityIssue::detail() const
{
    if (given_)
        return otherText();
    const PlausibilityThresholds& thresholds = sources_->thresholds;
    std::string d;
    // Ends with a space, so the caller has to add a closing sentence.
    const auto bothBorn = [&] {
        d.append(person().name)
            .append(": born ")
            .append(person().birth)
            .append(". ")
            .append(otherPerson().name)
            .append(": born ")
            .append(otherPerson().birth)
            .append(". ");
    };
    // The other person is the parent who died and the first one the child. The death is put first,
    // the reverse of the headline's order. It ends without a space, so a sentence added after it
    // must begin with one.
    const auto diedThenBorn = [&] {
        d.append(otherPerson().name)
            .append(" died ")
            .append(otherPerson().death)
            .append(", ")
            .append(person().name)
            .append(" was born ")
            .append(person().birth)
            .append(".");
    };
    switch (rule()) {
    case PlausibilityRule::motherTooYoung:
    case PlausibilityRule::motherTooOld:
    case PlausibilityRule::fatherTooYoung:
    case PlausibilityRule::fatherTooOld:
        bothBorn();
        // The limit comes from the thresholds kept with the finding's sources, whereas the
        // headline shows the age bound found for this parent.
        d.append(isTooYoung(rule()) ? "Expected at least " : "Expected at most ")
            .append(amount(parentAgeLimit(rule(), thresholds)))
            .append(" years.");
        break;
    case PlausibilityRule::bornAfterMotherDeath:
        diedThenBorn();
        break;
    case PlausibilityRule::bornLongAfterFatherDeath:
        diedThenBorn();
        d += " A posthumous child is plausible for up to about nine months.";
        break;
    case PlausibilityRule::siblingsTooClose:
        bothBorn();
        d += "Unless they are twins, one of them belongs to another family.";
        break;
    case PlausibilityRule::implausibleLifespan: {
        // Names the higher limit only if the age exceeds it. With limits of 105 and 120, an amount
        // of 122 names 120 and one of 110 names 105; exactly 120 also names 105, as the comparison
        // is strict.
        const double named = thresholds.extremeAge < amount_ ? thresholds.extremeAge : thresholds.implausibleAge;
        d.append("Born ")
            .append(person().birth)
            .append(", died ")
            .append(person().death)
            .append(". Ages above ")
            .append(amount(named))
            .append(" warrant a look at the original register.");
        break;
    }
    case PlausibilityRule::diedBeforeBirth:
        d.append("Born ").append(person().birth).append(", died ").append(person().death).append(".");
        break;
    case PlausibilityRule::baptismBeforeBirth:
        // The text holds the baptism here, and likewise the burial or the marriage in the cases
        // below: events a person's entry has no field for.
        d.append("Baptism ").append(text()).append(" precedes the birth on ").append(person().birth).append(".");
        break;
    case PlausibilityRule::burialBeforeDeath:
        d.append("Burial ").append(text()).append(" precedes the death on ").append(person().death).append(".");
        break;
    case PlausibilityRule::marriedAfterDeath:
        d.append("Died ").append(person().death).append(", marriage recorded ").append(text()).append(".");
        break;
    case PlausibilityRule::conflictingEventDates:
        // The order of the two texts matters: the closing sentence tells the reader that the first
        // one is used elsewhere.
        d.append("Recorded as ")
            .append(text())
            .append(" and ")
            .append(otherText())
            .append(". Quillomet uses the first one everywhere else.");
        break;
    case PlausibilityRule::marriedTooYoung:
        d.append("Born ").append(person().birth).append(", marriage ").append(text()).append(".");
        break;
    case PlausibilityRule::childBeforeMarriage:
        d.append("Birth ").append(person().birth).append(", marriage ").append(text()).append(".");
        break;
    case PlausibilityRule::possibleDuplicate:
        if (variant_) {
            d = "Neither record carries a birth date, so only the source can tell them apart.";
        } else {
            // Widened to 64 bits so that subtracting two years cannot overflow. The larger minus
            // the smaller keeps the gap positive whichever record comes first: 1850 and 1852 give
            // 2, and only a gap of exactly 1 takes the singular.
            const std::int64_t a = person().birthYear.value_or(0);
            const std::int64_t b = otherPerson().birthYear.value_or(0);
            const std::int64_t years = a > b ? a - b : b - a;
            // Uses the labels rather than the names, since the two records share a name and it
            // would not tell them apart.
            d.append(person().label)
                .append(" and ")
                .append(otherPerson().label)
                .append(" share a name and were born within ")
                .append(decimal(years))
                .append(years == 1 ? " year" : " years")
                .append(" of each other.");
        }
        break;
    case PlausibilityRule::missingDeathRecord:
        d.append("Born ")
            .append(person().birth)
            .append(" \u2014 ")
            .append(decimal(static_cast<std::int64_t>(amount_)))
            .append(" years ago \u2014 so the person is certainly deceased, but neither a death nor a burial is "
                    "recorded.");
        break;
    }
    return d;
}
