/*
 * Tests people and families for dates that cannot, or can hardly, belong together and gathers the
 * findings into a report. Rules that compare dates work on ranges of days and report only when no
 * reading of the ranges would pass. The checks of a single record and the walks over a whole tree
 * share the same rule functions; the walks merely look up records in blocks and spread the work
 * over threads. Each piece of work writes to its own list, and the lists are joined in a fixed
 * order before the report is sorted, so thread timing does not decide the result.
 */
#include "analysis/PlausibilityChecker.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <utility>

#include "analysis/AnalysisText.hpp"
#include "analysis/DateBounds.hpp"
#include "analysis/DuplicateDetection.hpp"
#include "analysis/EventKinds.hpp"
#include "analysis/FamilyOrderKey.hpp"
#include "analysis/PlausibilityFindingWriter.hpp"
#include "analysis/RecordBatch.hpp"
#include "model/shared/Parallel.hpp"
#include "model/shared/Text.hpp"

// The hash is taken from this->key because the parameter of the same name has already been moved
// from. The member key must therefore be initialised before hash.
PlausibilityOrigin::PlausibilityOrigin(Kind kind, std::string key)
    : kind(kind), key(std::move(key)), hash(Text::hash(this->key))
{}

namespace PlausibilityChecker {
namespace {

// The mean length of a Gregorian year, leap days included. Ages in years are differences of day
// numbers divided by it, so an age close to a limit can be off by a fraction of a day from a
// calendar count.
constexpr double kDaysPerYear = 365.2425;
// A twelfth of the mean year, rounded. It only turns a gap into the months quoted in a finding;
// the limits on those gaps are compared in days.
constexpr double kDaysPerMonth = 30.44;

using Issues = std::vector<PlausibilityIssue>;
using Facts = PlausibilityIssue::Facts;
using Writer = PlausibilityFindingWriter;
using DateBounds::Days;

// The day bounds of a person's birth and death, which most rules compare, and the precision of
// the birth date (for the sibling rule), from one reading of each date.
struct LifeDays {
    // Either bound of a range may be missing. Rules that subtract dates ask for complete() first,
    // while those that need one side test just that bound.
    Days birth;
    Days death;
    GrampsDate::Precision birthPrecision = GrampsDate::Precision::none;

    static LifeDays of(const GrampsPerson& person)
    {
        const DateBounds::Reading birth = DateBounds::read(person.birthDate);
        return {birth.days, DateBounds::of(person.deathDate), birth.precision};
    }
};

// An event of a person or family with its kinds (EventKinds).
struct KindedEvent {
    // Borrowed from the database, which has to outlive the list. Entries are made only for events
    // with a date, so the rules dereference event->date without testing it.
    const GrampsEvent* event;
    // A set of bits, since one event type can count as several kinds. The rules test it with a
    // mask instead of comparing for equality.
    std::uint8_t kinds;
};
using KindedEvents = std::vector<KindedEvent>;

// MARK: - One person

// The person's own events that exist and carry a date, in the person's order.
void collectDatedEvents(const GrampsPerson& person, const GrampsDatabase& database, EventKinds& kinds,
                        KindedEvents& events)
{
    events.clear();
    for (const RecordText& handle : person.eventHandles) {
        // An event in which the person merely takes another part, such as a witness, says nothing
        // about this person's own life and is left out. personWalk applies the same test, so both
        // ways of checking a person see the same events.
        if (!person.isPrincipalIn(handle))
            continue;
        const GrampsEvent* event = database.event(handle);
        if (event && event->date)
            events.push_back({event, kinds.of(event->type)});
    }
}

void lifespan(const GrampsPerson& person, const LifeDays& days, Writer& out)
{
    if (!person.birthDate || !person.deathDate)
        return;
    const Days& birth = days.birth;
    const Days& death = days.death;
    if (!birth.complete() || !death.complete())
        return;
    // The two extremes of the age at death. With a birth on days 0 to 364 and a death on days
    // 36524 to 36889, shortest is 36160 days (about 99.0 years) and longest is 36889 (about
    // 101.0).
    const std::int64_t shortest = *death.earliest - *birth.latest;
    const std::int64_t longest = *death.latest - *birth.earliest;
    // A negative longest span means that even the latest possible death lies before the earliest
    // possible birth. Ranges that overlap, such as a birth and a death in the same year, are not
    // reported. The return keeps a person from getting both lifespan findings.
    if (static_cast<double>(longest) / kDaysPerYear < 0) {
        out.add(PlausibilityRule::diedBeforeBirth, {.person = out.person(person)});
        return;
    }
    // The shortest span is the one tested, so vague dates do not make somebody too old: in the
    // example above, a limit of 100 years gives no finding, as 99.0 is still possible.
    const double age = static_cast<double>(shortest) / kDaysPerYear;
    if (age > out.thresholds().implausibleAge)
        out.add(PlausibilityRule::implausibleLifespan, {.person = out.person(person), .amount = age});
}

void eventOrder(const GrampsPerson& person, const LifeDays& days, const KindedEvents& events, Writer& out)
{
    const GrampsDate* baptism = nullptr;
    const GrampsDate* burial = nullptr;
    // The first event of each kind in the person's order is used, not the earliest by date. Once
    // both are found, the rest of the list cannot change the outcome.
    for (const auto& [event, kinds] : events) {
        if (baptism && burial)
            break;
        if (!baptism && (kinds & EventKinds::baptism))
            baptism = &*event->date;
        else if (!burial && (kinds & EventKinds::burial))
            burial = &*event->date;
    }
    if (person.birthDate && baptism) {
        const auto baptismLatest = DateBounds::of(*baptism).latest;
        const auto& birthEarliest = days.birth.earliest;
        // Strictly before: a baptism on the day of birth passes, and so does one known only by a
        // year that contains the birth. For a baptism on days 100 to 130, the birth must begin on
        // day 131 or later to be reported.
        if (baptismLatest && birthEarliest && *baptismLatest < *birthEarliest) {
            out.add(PlausibilityRule::baptismBeforeBirth,
                    {.person = out.person(person), .text = out.text(baptism->displayString())});
        }
    }
    if (person.deathDate && burial) {
        const auto burialLatest = DateBounds::of(*burial).latest;
        const auto& deathEarliest = days.death.earliest;
        // The same comparison for the end of life: the last possible day of burial has to precede
        // the first possible day of death.
        if (burialLatest && deathEarliest && *burialLatest < *deathEarliest) {
            out.add(PlausibilityRule::burialBeforeDeath,
                    {.person = out.person(person), .text = out.text(burial->displayString())});
        }
    }
}

// The first pair of dates of one kind whose day ranges do not overlap, if any.
std::optional<std::pair<const GrampsDate*, const GrampsDate*>> firstConflict(
    const std::vector<const GrampsDate*>& dates)
{
    if (dates.size() < 2)
        return std::nullopt;
    // Each date is converted once up front, because the loops below compare every pair in the
    // worst case. The entries stay parallel to dates, including those with a missing bound, so an
    // index serves both lists.
    std::vector<Days> days;
    days.reserve(dates.size());
    for (const GrampsDate* date : dates)
        days.push_back(DateBounds::of(*date));
    for (std::size_t i = 0; i < dates.size(); ++i) {
        if (!days[i].complete())
            continue;
        for (std::size_t j = i + 1; j < dates.size(); ++j) {
            if (!days[j].complete())
                continue;
            // Two ranges are apart when one starts after the other ends. For ranges 0 to 364, 100
            // to 100 and 400 to 400, the first two overlap, so the first and third are returned,
            // since 400 is greater than 364.
            if (*days[j].earliest > *days[i].latest || *days[j].latest < *days[i].earliest)
                return std::make_pair(dates[i], dates[j]);
        }
    }
    return std::nullopt;
}

void conflictingEvents(const GrampsPerson& person, const KindedEvents& events, Writer& out)
{
    // Most people have at most one of each, and one date conflicts with nothing.
    if (events.size() < 2)
        return;
    // Counting first spares the two lists below for people who have no second date of either kind.
    std::size_t birthCount = 0;
    std::size_t deathCount = 0;
    for (const KindedEvent& event : events) {
        birthCount += (event.kinds & EventKinds::birth) ? 1 : 0;
        // An event that carries both kinds counts as a birth and not as a death. The sorting into
        // lists below makes the same choice, and the two must agree for the early return to be
        // right.
        deathCount += (event.kinds & (EventKinds::birth | EventKinds::death)) == EventKinds::death ? 1 : 0;
    }
    if (birthCount < 2 && deathCount < 2)
        return;
    std::vector<const GrampsDate*> births;
    std::vector<const GrampsDate*> deaths;
    for (const auto& [event, kinds] : events) {
        if (kinds & EventKinds::birth)
            births.push_back(&*event->date);
        else if (kinds & EventKinds::death)
            deaths.push_back(&*event->date);
    }
    // Births are tried before deaths, and the flag beside each list becomes the finding's variant,
    // which tells the two apart.
    const std::pair<const std::vector<const GrampsDate*>*, bool> kinds[] = {{&births, false}, {&deaths, true}};
    for (const auto& [dates, deathDates] : kinds) {
        if (const auto conflict = firstConflict(*dates)) {
            // A single finding per person: a conflict among the births ends the rule before the
            // deaths are looked at, and further pairs of the same kind go unreported.
            out.add(PlausibilityRule::conflictingEventDates, {.person = out.person(person),
                                                              .text = out.text(conflict->first->displayString()),
                                                              .otherText = out.text(conflict->second->displayString()),
                                                              .variant = deathDates});
            return;
        }
    }
}

void deathRecord(const GrampsPerson& person, int currentYear, Writer& out)
{
    // Any sign of death is enough here, even one without a date; the rule is about people whom the
    // tree still treats as living.
    if (person.deathDate || person.hasDeathEvidence)
        return;
    if (!person.birthDate || !person.birthDate->year())
        return;
    // Only years are compared, so the age may be one too high before the birthday. Widening to 64
    // bits before subtracting keeps an extreme year in the data from overflowing int.
    const std::int64_t age = std::int64_t{currentYear} - std::int64_t{*person.birthDate->year()};
    // The limit itself still passes: for a birth in 1880, a current year of 2000 and a limit of
    // 120, the age is 120 and nothing is reported; in 2001 it is.
    if (age <= out.thresholds().certainlyDeceasedAfterYears)
        return;
    out.add(PlausibilityRule::missingDeathRecord, {.person = out.person(person), .amount = static_cast<double>(age)});
}

// MARK: - One family

// A person of the family with the day bounds of the birth and death dates.
struct Member {
    // Never null: a member is made only when a record was found for the handle. A parent without
    // one is an empty optional, and a child without one is left out of the list.
    const GrampsPerson* person;
    LifeDays days;

    const Days& birth() const { return days.birth; }
    const Days& death() const { return days.death; }
};

struct FamilyMembers {
    std::optional<Member> father;
    std::optional<Member> mother;
    std::vector<Member> children;  // those found, in family order
};

// Where the records of one family's handles are in a list of looked-up people: the father,
// the mother (or `none` when the family names none) and the run of the children.
struct FamilyKin {
    // Marks a parent the family does not name. It differs from a parent who is named but has no
    // record: that one has a position, and the entry there is null.
    static constexpr std::uint32_t none = 0xFFFFFFFF;
    std::uint32_t father = none;
    std::uint32_t mother = none;
    std::uint32_t childrenBegin = 0;
    std::uint32_t childrenEnd = 0;

    // Adds the family's handles to `batch` and notes where they are.
    template <class Batch>
    static FamilyKin add(const GrampsFamily& family, Batch& batch)
    {
        // Positions are taken from the size of the batch before each handle goes in, so families
        // can share one batch. If the first names both parents and three children, they take 0, 1
        // and 2 to 4, and the next family starts at 5. The batch must not be cleared until
        // members() has read the results.
        FamilyKin kin;
        for (const auto& [handle, at] :
             {std::pair{&family.fatherHandle, &kin.father}, {&family.motherHandle, &kin.mother}}) {
            if (*handle) {
                *at = static_cast<std::uint32_t>(batch.size());
                batch.add(**handle);
            }
        }
        kin.childrenBegin = static_cast<std::uint32_t>(batch.size());
        for (const RecordText& handle : family.childHandles)
            batch.add(handle);
        // One past the last child. A family without children gets an equal begin and end, and the
        // loop over them does nothing.
        kin.childrenEnd = static_cast<std::uint32_t>(batch.size());
        return kin;
    }

    // The members, from the records `found` for the handles (null for a handle without one),
    // into `members` (whose list of children a walk reuses).
    void members(const std::vector<const GrampsPerson*>& found, FamilyMembers& members) const
    {
        // The date bounds are worked out here, once per member and family, so that the four family
        // rules can compare them without reading the dates again.
        const auto member = [&](std::uint32_t at) -> std::optional<Member> {
            if (at == none || !found[at])
                return std::nullopt;
            return Member{found[at], LifeDays::of(*found[at])};
        };
        members.father = member(father);
        members.mother = member(mother);
        // Clearing keeps the storage, so a walk over many families seldom allocates. It also ends
        // the life of pointers into the previous family's children.
        members.children.clear();
        for (std::uint32_t at = childrenBegin; at < childrenEnd; ++at) {
            if (const GrampsPerson* child = found[at])
                members.children.push_back({child, LifeDays::of(*child)});
        }
    }
};

// Looks up one handle at a time, as a batch of one family's handles.
struct SingleLookUp {
    // Stands in for a RecordBatch by offering the same size() and add(), which is all that
    // FamilyKin::add asks of a batch. Each handle is resolved as it is added, so found is complete
    // when add returns.
    const GrampsDatabase& database;
    std::vector<const GrampsPerson*>& found;

    std::size_t size() const { return found.size(); }
    // Null is stored as well when there is no record; skipping it would shift the positions that
    // FamilyKin has noted for later handles.
    void add(std::string_view handle) { found.push_back(database.person(handle)); }
};

FamilyMembers membersOf(const GrampsFamily& family, const GrampsDatabase& database)
{
    std::vector<const GrampsPerson*> found;
    SingleLookUp lookUp{database, found};
    FamilyMembers members;
    FamilyKin::add(family, lookUp).members(found, members);
    return members;
}

void parentAges(const FamilyMembers& members, Writer& out)
{
    const PlausibilityThresholds& thresholds = out.thresholds();
    // Both parents go through one loop, and the role carries what differs: the limits and the
    // rules to report. The parent is held by reference, so members must outlive the table.
    struct Role {
        const std::optional<Member>& parent;
        double minimum;
        double maximum;
        PlausibilityRule tooYoung;
        PlausibilityRule tooOld;
    };
    const Role roles[] = {
        {members.father, thresholds.minimumFatherAge, thresholds.maximumFatherAge, PlausibilityRule::fatherTooYoung,
         PlausibilityRule::fatherTooOld},
        {members.mother, thresholds.minimumMotherAge, thresholds.maximumMotherAge, PlausibilityRule::motherTooYoung,
         PlausibilityRule::motherTooOld},
    };
    for (const Role& role : roles) {
        if (!role.parent || !role.parent->person->birthDate || !role.parent->birth().complete())
            continue;
        const Member& parent = *role.parent;
        for (const Member& child : members.children) {
            if (!child.person->birthDate || !child.birth().complete())
                continue;
            // The youngest and the oldest the parent can have been. A parent born on days 0 to 364
            // and a child on days 5000 to 5364 give 4636 and 5364 days, about 12.7 and 14.7 years.
            const double least = static_cast<double>(*child.birth().earliest - *parent.birth().latest) / kDaysPerYear;
            const double most = static_cast<double>(*child.birth().latest - *parent.birth().earliest) / kDaysPerYear;
            // Too young needs even the oldest possible age to be under the minimum, and too old
            // needs the youngest to be over the maximum. In the example, a minimum of 15 gives a
            // finding and one of 13 does not. A child born before the parent has a negative age
            // and is reported as too young.
            const bool tooYoung = most < role.minimum;
            if (!tooYoung && !(least > role.maximum))
                continue;
            // The amount is the bound that decided, so the finding quotes the age most favourable
            // to the record.
            out.add(tooYoung ? role.tooYoung : role.tooOld, {.person = out.person(*parent.person),
                                                             .otherPerson = out.person(*child.person),
                                                             .amount = tooYoung ? most : least});
        }
    }
}

void posthumousBirths(const FamilyMembers& members, Writer& out)
{
    for (const Member& child : members.children) {
        if (!child.person->birthDate)
            continue;
        if (members.mother && members.mother->person->deathDate) {
            const Member& mother = *members.mother;
            // A mother must be alive at the birth, so there is no allowance: one day between her
            // last possible day and the child's first is enough. Only these two bounds are needed,
            // and a range open on its other side still counts.
            if (child.birth().earliest && mother.death().latest && *mother.death().latest < *child.birth().earliest) {
                out.add(PlausibilityRule::bornAfterMotherDeath,
                        {.person = out.person(*child.person), .otherPerson = out.person(*mother.person)});
            }
        }
        if (members.father && members.father->person->deathDate) {
            const Member& father = *members.father;
            if (father.death().complete() && child.birth().complete()) {
                // The smallest possible gap, so overlapping ranges give a negative number and
                // pass. A death no later than day 1000 and a birth no earlier than day 1400 leave
                // 400 days, quoted as about 13.1 months if the allowance is smaller than that.
                const std::int64_t gap = *child.birth().earliest - *father.death().latest;
                if (gap > out.thresholds().posthumousFatherDays) {
                    out.add(PlausibilityRule::bornLongAfterFatherDeath,
                            {.person = out.person(*child.person),
                             .otherPerson = out.person(*father.person),
                             .amount = static_cast<double>(gap) / kDaysPerMonth});
                }
            }
        }
    }
}

void siblingSpacing(const GrampsFamily& family, const FamilyMembers& members, Writer& out)
{
    // Children of a father alone are never compared: only one mother makes the spacing a limit.
    if (!family.motherHandle)
        return;
    // A year alone spans too many days to say anything about spacing. Children with less precise
    // dates are taken out before sorting, so the two on either side of such a child become
    // neighbours and are compared.
    const auto precise = [](const Member& child) {
        const GrampsDate::Precision precision = child.days.birthPrecision;
        return child.person->birthDate &&
               (precision == GrampsDate::Precision::month || precision == GrampsDate::Precision::day);
    };
    const auto count = static_cast<std::size_t>(std::ranges::count_if(members.children, precise));
    if (count < 2)
        return;
    // The usual few children are kept and sorted on the stack.
    constexpr std::size_t kFewChildren = 24;
    // Left uninitialised, as the span below covers exactly count entries and the next loop fills
    // each of them with the same test that counted them.
    std::array<const Member*, kFewChildren> few;
    std::vector<const Member*> many(count > kFewChildren ? count : 0);
    // The pointers lead into members.children, which must not change while they are in use.
    const std::span<const Member*> kept(count > kFewChildren ? many.data() : few.data(), count);
    std::size_t filled = 0;
    for (const Member& child : members.children) {
        if (precise(child))
            kept[filled++] = &child;
    }
    // Month and day precision come only from a parsed exact date, which always has both bounds;
    // a missing bound would sort last and be passed over below.
    const auto earlier = [](const Member* a, const Member* b) {
        if (!a->birth().earliest || !b->birth().earliest)
            return a->birth().earliest.has_value() && !b->birth().earliest.has_value();
        return *a->birth().earliest < *b->birth().earliest;
    };
    // Both branches are stable, so children with the same first day keep the family's order and
    // the same two are named on each run.
    if (count > kFewChildren) {
        std::stable_sort(kept.begin(), kept.end(), earlier);
    } else {
        for (std::size_t i = 1; i < count; ++i) {  // insertion sort: stable, and no buffer
            const Member* child = kept[i];
            std::size_t at = i;
            // Only a strictly earlier child moves forward. First days 50, 20, 50 become 20, 50,
            // 50, with the two on day 50 in their former order.
            for (; at > 0 && earlier(child, kept[at - 1]); --at)
                kept[at] = kept[at - 1];
            kept[at] = child;
        }
    }
    const PlausibilityThresholds& thresholds = out.thresholds();
    // Neighbours are enough to find the close births without comparing every pair. The bound is
    // written as i + 1 so that it cannot wrap below zero for an unsigned size.
    for (std::size_t i = 0; i + 1 < kept.size(); ++i) {
        const Member& a = *kept[i];
        const Member& b = *kept[i + 1];
        if (!a.birth().complete() || !b.birth().complete())
            continue;
        const std::int64_t least = *b.birth().earliest - *a.birth().latest;
        const std::int64_t most = *b.birth().latest - *a.birth().earliest;
        // The lower limit lets twins through and the upper one lets ordinary siblings through;
        // both must fail for all readings. Births on days 0 to 30 and 100 to 130 give 70 and 130
        // days: with a tolerance below 70 and a minimum gap above 130 they are reported, as about
        // 4.3 months.
        if (least > thresholds.twinToleranceDays && most < thresholds.minimumSiblingGapDays) {
            out.add(PlausibilityRule::siblingsTooClose, {.person = out.person(*a.person),
                                                         .otherPerson = out.person(*b.person),
                                                         .amount = static_cast<double>(most) / kDaysPerMonth});
        }
    }
}

// The date of the first dated marriage among a family's events, given as the records of its
// event handles in order (null for a handle without one).
template <class Events>
const GrampsDate* marriageDate(const Events& events, EventKinds& kinds)
{
    // The first in the family's order, even if a later entry has an earlier date. An undated
    // marriage is passed over and does not end the search.
    for (const GrampsEvent* event : events) {
        if (event && event->date && (kinds.of(event->type) & EventKinds::marriage))
            return &*event->date;
    }
    return nullptr;
}

const GrampsDate* marriageDate(const GrampsFamily& family, const GrampsDatabase& database)
{
    std::vector<const GrampsEvent*> events;
    events.reserve(family.eventHandles.size());
    for (const RecordText& handle : family.eventHandles)
        events.push_back(database.event(handle));
    EventKinds kinds;
    return marriageDate(events, kinds);
}

void marriage(const GrampsDate* wedding, const FamilyMembers& members, Writer& out)
{
    if (!wedding)
        return;
    const Days w = DateBounds::of(*wedding);
    std::optional<std::uint32_t> weddingText;  // written once, for the first finding that quotes it
    // Writing the date out as text is put off until a finding needs it, since a wedding without
    // findings never does. Later findings of this family share the stored number.
    const auto quoted = [&] {
        if (!weddingText)
            weddingText = out.text(wedding->displayString());
        return *weddingText;
    };
    for (const std::optional<Member>* spouseSlot : {&members.father, &members.mother}) {
        if (!*spouseSlot)
            continue;
        const Member& spouse = **spouseSlot;
        const GrampsPerson& p = *spouse.person;
        // The two rules for a spouse are independent, so both may report the same person.
        if (p.deathDate && spouse.death().latest && w.earliest && *spouse.death().latest < *w.earliest)
            out.add(PlausibilityRule::marriedAfterDeath, {.person = out.person(p), .text = quoted()});
        if (p.birthDate && spouse.birth().earliest && w.latest) {
            const double most = static_cast<double>(*w.latest - *spouse.birth().earliest) / kDaysPerYear;
            // The greatest possible age is tested, so a finding means every reading is below the
            // minimum. With a birth from day 0 and a wedding up to day 4000 it is about 10.95
            // years. A negative value, a wedding before the birth, is no matter of age and is left
            // out.
            if (most >= 0 && most < out.thresholds().minimumMarriageAge)
                out.add(PlausibilityRule::marriedTooYoung, {.person = out.person(p), .text = quoted(), .amount = most});
        }
    }
    for (const Member& child : members.children) {
        if (!child.person->birthDate)
            continue;
        // The child's range must end before the wedding's begins; a birth and a wedding both known
        // only as the same year overlap and pass.
        if (child.birth().latest && w.earliest && *child.birth().latest < *w.earliest)
            out.add(PlausibilityRule::childBeforeMarriage, {.person = out.person(*child.person), .text = quoted()});
    }
}

void familyRules(const GrampsFamily& family, const FamilyMembers& members, const GrampsDate* wedding, Writer& out)
{
    // The order of these calls is the order of a family's findings before the report is sorted.
    // checkFamily and familyWalk both come through here, so a new family rule added here reaches
    // both.
    parentAges(members, out);
    posthumousBirths(members, out);
    siblingSpacing(family, members, out);
    marriage(wedding, members, out);
}

// `events`: the person's own events that exist and carry a date, in the person's order.
void personRules(const GrampsPerson& person, const LifeDays& days, int currentYear, const KindedEvents& events,
                 Writer& out)
{
    // As with the families, this is the one list of person rules and fixes the order in which a
    // person's findings arise.
    lifespan(person, days, out);
    eventOrder(person, days, events, out);
    conflictingEvents(person, events, out);
    deathRecord(person, currentYear, out);
}

// The walks over a whole tree take their records a block at a time: the handles of a block are
// looked up together (see RecordBatch). The memory a record's rules read is asked for in
// steps, each step reading only what an earlier one fetched: the record some records ahead,
// then the list of its handles, then the handles' texts; a record found by handle has the
// fields the rules read asked for when it is found.
constexpr std::size_t kBlock = 128;
// These distances must stay in descending order: the handle list is read from a record requested
// twelve steps earlier, and the texts from a list requested six steps after that. Otherwise the
// processor would wait for the very memory it is asking for.
constexpr std::size_t kRecordsAhead = 24;
constexpr std::size_t kListsAhead = 12;
constexpr std::size_t kTextsAhead = 6;

void prefetchTexts(const CompactList<RecordText>& texts)
{
    // The texts are merely requested here, not read; a prefetch is a hint and changes no result.
    for (const RecordText& text : texts)
        __builtin_prefetch(text.data());
}

// The runs a walk over this many records is cut into when the work is cut into `parts` (more
// than one): at least `parts`, and none longer than kPieceRecords.
constexpr std::size_t kPieceRecords = 4096;
std::size_t piecesFor(std::size_t records, std::size_t parts)
{
    // With 4 parts, 10000 records give 4 pieces, since 3 of at most 4096 would do but there must
    // be one for each part; 100000 records give 25 of 4000. With no records at all the pieces are
    // empty.
    return parts <= 1 ? 1 : std::max(parts, (records + kPieceRecords - 1) / kPieceRecords);
}

// The person rules over people [begin, end) of allPeople; `done(position, findingsBefore)`
// after each person.
template <class Done>
void personWalk(const GrampsDatabase& database, std::size_t begin, std::size_t end, int currentYear, Writer& out,
                Done done)
{
    const std::vector<const GrampsPerson*>& people = database.allPeople;
    RecordBatch<HandleMap<GrampsEvent>> batch(database.eventsByHandle);
    EventKinds kinds;
    std::vector<const GrampsEvent*> found;
    // Where each person's handles begin in the batch, with one closing entry at the end. People
    // with 2, 0 and 3 events give 0, 2, 2, 5, so the run of person k is from entry k up to entry k
    // + 1, and the second is empty.
    std::vector<std::size_t> firstOf;
    KindedEvents events;
    for (std::size_t block = begin; block < end; block += kBlock) {
        const std::size_t blockEnd = std::min(end, block + kBlock);
        batch.clear();
        firstOf.clear();
        for (std::size_t i = block; i < blockEnd; ++i) {
            // Measured against end and not blockEnd, so the requests run on into the next block
            // and its first records are already on their way.
            if (i + kRecordsAhead < end) {
                const GrampsPerson* ahead = people[i + kRecordsAhead];
                prefetchRecord(ahead, &ahead->eventHandles, &ahead->otherRoles);
            }
            if (i + kListsAhead < end)
                prefetchRecord(people[i + kListsAhead]->eventHandles.data());
            if (i + kTextsAhead < end)
                prefetchTexts(people[i + kTextsAhead]->eventHandles);
            const GrampsPerson& person = *people[i];
            firstOf.push_back(batch.size());
            for (const RecordText& handle : person.eventHandles) {
                if (person.isPrincipalIn(handle))
                    batch.add(handle);
            }
        }
        firstOf.push_back(batch.size());
        // After this, found has an entry for each handle in the order they were added, null where
        // no event exists; firstOf relies on that.
        batch.resolve(found, [](const GrampsEvent& event) {
            prefetchField(&event.type);
            prefetchField(&event.date);
        });
        for (std::size_t i = block; i < blockEnd; ++i) {
            // Here the limit is blockEnd, because firstOf and found describe only the current
            // block.
            if (i + kTextsAhead < blockEnd) {
                const GrampsPerson* ahead = people[i + kTextsAhead];
                prefetchField(&ahead->birthDate);
                prefetchField(&ahead->deathDate);
                for (std::size_t k = firstOf[i + kTextsAhead - block]; k < firstOf[i + kTextsAhead - block + 1]; ++k) {
                    if (found[k])
                        prefetchField(&found[k]->date);
                }
            }
            events.clear();
            for (std::size_t k = firstOf[i - block]; k < firstOf[i - block + 1]; ++k) {
                // Together with the test for the principal role above, this yields the same list
                // as collectDatedEvents; a change to one has to be made to the other.
                if (found[k] && found[k]->date)
                    events.push_back({found[k], kinds.of(found[k]->type)});
            }
            // The number of findings before this person's rules run; the caller compares it with
            // the count afterwards to see whether the person produced any.
            const std::size_t before = out.size();
            personRules(*people[i], LifeDays::of(*people[i]), currentYear, events, out);
            done(i, before);
        }
    }
}

// The family rules over `families` [begin, end); `done(index, findingsBefore)` after each family.
template <class Done>
void familyWalk(const GrampsDatabase& database, const std::vector<const GrampsFamily*>& families, std::size_t begin,
                std::size_t end, Writer& out, Done done)
{
    // People and events live in different tables, so each has its own batch. Both are filled in
    // one pass over the block and must be resolved before the second pass runs any rule.
    RecordBatch<HandleMap<GrampsPerson>> people(database.peopleByHandle);
    RecordBatch<HandleMap<GrampsEvent>> events(database.eventsByHandle);
    EventKinds kinds;
    std::vector<const GrampsPerson*> foundPeople;
    std::vector<const GrampsEvent*> foundEvents;
    std::vector<FamilyKin> kin;
    std::vector<std::size_t> eventsOf;
    FamilyMembers members;
    for (std::size_t block = begin; block < end; block += kBlock) {
        const std::size_t blockEnd = std::min(end, block + kBlock);
        people.clear();
        events.clear();
        kin.clear();
        eventsOf.clear();
        for (std::size_t i = block; i < blockEnd; ++i) {
            if (i + kRecordsAhead < end) {
                const GrampsFamily* ahead = families[i + kRecordsAhead];
                prefetchRecord(ahead, &ahead->fatherHandle, &ahead->childHandles, &ahead->eventHandles);
            }
            if (i + kListsAhead < end) {
                const GrampsFamily* ahead = families[i + kListsAhead];
                prefetchRecord(ahead->childHandles.data(), ahead->eventHandles.data());
            }
            if (i + kTextsAhead < end) {
                const GrampsFamily* ahead = families[i + kTextsAhead];
                for (const auto* parent : {&ahead->fatherHandle, &ahead->motherHandle}) {
                    if (*parent)
                        __builtin_prefetch((*parent)->data());
                }
                prefetchTexts(ahead->childHandles);
                prefetchTexts(ahead->eventHandles);
            }
            const GrampsFamily& family = *families[i];
            kin.push_back(FamilyKin::add(family, people));
            eventsOf.push_back(events.size());
            for (const RecordText& handle : family.eventHandles)
                events.add(handle);
        }
        // Closes the last family's run, so that the entry at i - block + 1 exists for every family
        // of the block.
        eventsOf.push_back(events.size());
        people.resolve(foundPeople, [](const GrampsPerson& person) {
            prefetchField(&person.birthDate);
            prefetchField(&person.deathDate);
        });
        events.resolve(foundEvents, [](const GrampsEvent& event) {
            prefetchField(&event.type);
            prefetchField(&event.date);
        });
        for (std::size_t i = block; i < blockEnd; ++i) {
            const std::size_t before = out.size();
            const auto first = foundEvents.begin() + static_cast<std::ptrdiff_t>(eventsOf[i - block]);
            const auto last = foundEvents.begin() + static_cast<std::ptrdiff_t>(eventsOf[i - block + 1]);
            // members is filled anew for each family and overwrites the one before; the rules must
            // not keep references to it.
            kin[i - block].members(foundPeople, members);
            familyRules(*families[i], members, marriageDate(std::ranges::subrange(first, last), kinds), out);
            done(i, before);
        }
    }
}

// Declared ahead because the public overloads below call it before its definition.
PlausibilityReport analyzeTraced(const GrampsDatabase& database, const PlausibilityThresholds& thresholds,
                                 int currentYear, std::size_t parts, std::vector<PlausibilityOrigin>* origins);

}  // namespace

bool hasUsableDate(const GrampsPerson& person)
{
    // A date without a year does not count. The report gives the number of people who fail this
    // test, which shows how many the date rules could say little about.
    return (person.birthDate && person.birthDate->year()) || (person.deathDate && person.deathDate->year());
}

void checkPerson(const GrampsPerson& person, const GrampsDatabase& database, int currentYear, Writer& out)
{
    EventKinds kinds;
    KindedEvents events;
    collectDatedEvents(person, database, kinds, events);
    personRules(person, LifeDays::of(person), currentYear, events, out);
}

void checkFamily(const GrampsFamily& family, const GrampsDatabase& database, Writer& out)
{
    // The members and the wedding are looked up once and shared by all four rules, where the
    // single steps below each look up their own.
    familyRules(family, membersOf(family, database), marriageDate(family, database), out);
}

// MARK: - Person steps

void checkLifespan(const GrampsPerson& person, const PlausibilityThresholds& thresholds, Issues& into)
{
    Writer out(into, thresholds);
    lifespan(person, LifeDays::of(person), out);
}

void checkEventOrder(const GrampsPerson& person, const GrampsDatabase& database, Issues& into)
{
    Writer out(into, PlausibilityThresholds{});
    EventKinds kinds;
    KindedEvents events;
    collectDatedEvents(person, database, kinds, events);
    eventOrder(person, LifeDays::of(person), events, out);
}

void checkConflictingEvents(const GrampsPerson& person, const GrampsDatabase& database, Issues& into)
{
    Writer out(into, PlausibilityThresholds{});
    EventKinds kinds;
    KindedEvents events;
    collectDatedEvents(person, database, kinds, events);
    conflictingEvents(person, events, out);
}

void checkDeathRecord(const GrampsPerson& person, const PlausibilityThresholds& thresholds, int currentYear,
                      Issues& into)
{
    Writer out(into, thresholds);
    deathRecord(person, currentYear, out);
}

// MARK: - Family steps

void checkParentAges(const GrampsFamily& family, const GrampsDatabase& database,
                     const PlausibilityThresholds& thresholds, Issues& into)
{
    Writer out(into, thresholds);
    parentAges(membersOf(family, database), out);
}

void checkPosthumousBirths(const GrampsFamily& family, const GrampsDatabase& database,
                           const PlausibilityThresholds& thresholds, Issues& into)
{
    Writer out(into, thresholds);
    posthumousBirths(membersOf(family, database), out);
}

void checkSiblingSpacing(const GrampsFamily& family, const GrampsDatabase& database,
                         const PlausibilityThresholds& thresholds, Issues& into)
{
    Writer out(into, thresholds);
    siblingSpacing(family, membersOf(family, database), out);
}

void checkMarriage(const GrampsFamily& family, const GrampsDatabase& database, const PlausibilityThresholds& thresholds,
                   Issues& into)
{
    Writer out(into, thresholds);
    marriage(marriageDate(family, database), membersOf(family, database), out);
}

// MARK: - Driver

PlausibilityReport analyze(const GrampsDatabase& database, const PlausibilityThresholds& thresholds, int currentYear)
{
    // People and families are added up because both are walked in the same run; the sum decides
    // whether splitting the work is worthwhile.
    return analyze(database, thresholds, currentYear,
                   Parallel::partsFor(database.allPeople.size() + database.familiesByHandle.size()));
}

PlausibilityReport analyze(const GrampsDatabase& database, const PlausibilityThresholds& thresholds, int currentYear,
                           std::size_t parts)
{
    return analyzeTraced(database, thresholds, currentYear, parts, nullptr);
}

PlausibilityReport analyze(const GrampsDatabase& database, const PlausibilityThresholds& thresholds, int currentYear,
                           std::vector<PlausibilityOrigin>& origins)
{
    return analyzeTraced(database, thresholds, currentYear,
                         Parallel::partsFor(database.allPeople.size() + database.familiesByHandle.size()), &origins);
}

namespace {

PlausibilityReport analyzeTraced(const GrampsDatabase& database, const PlausibilityThresholds& thresholds,
                                 int currentYear, std::size_t parts, std::vector<PlausibilityOrigin>* origins)
{
    parts = std::max<std::size_t>(parts, 1);
    // parts sets how finely the work is cut, and the number of threads comes from Parallel. With
    // one part all tasks run on one thread.
    const std::size_t threads = parts > 1 ? Parallel::threadCount() : 1;
    const std::vector<const GrampsPerson*>& people = database.allPeople;

    // Families count in ascending handle order. Sorting every family of a large tree would cost
    // more than the rules themselves, so the families are walked in table order and only the
    // findings are put into family order afterwards: each family's findings stay together, in the
    // order it produced them. A family whose record repeats another's handle under a different key
    // (a damaged file) is ordered by its key, so that nothing depends on the hash table.
    // The list is made on one thread while the others walk the people.
    std::vector<const GrampsFamily*> families;
    // Parallel to families: the same index gives the record and the key it is stored under. Both
    // lists point into the table, so the database must not change while this function runs.
    std::vector<const RecordText*> familyKeys;
    std::atomic<bool> listed{false};
    std::exception_ptr listFailed;
    const auto listFamilies = [&] {
        try {
            families.reserve(database.familiesByHandle.size());
            familyKeys.reserve(database.familiesByHandle.size());
            for (const auto& [key, family] : database.familiesByHandle) {
                families.push_back(&family);
                familyKeys.push_back(&key);
            }
        } catch (...) {
            // The failure is kept and the flag still raised, because family tasks on other threads
            // may be waiting on it and would otherwise never wake. They then see the failure and
            // leave the half-built list alone.
            listFailed = std::current_exception();
        }
        // The release pairs with the acquire in the waiting tasks: a thread that sees true also
        // sees the finished lists and listFailed.
        listed.store(true, std::memory_order_release);
        listed.notify_all();
        if (listFailed)
            std::rethrow_exception(listFailed);
    };

    // The people, then the families, each cut into runs walked in order; the threads take the
    // runs one at a time, so a thread slowed by other work holds up the end little. The family
    // rules read no result of the person rules: both walks run at once.
    const std::size_t personPieces = piecesFor(people.size(), parts);
    const std::size_t familyCount = database.familiesByHandle.size();
    const std::size_t familyPieces = piecesFor(familyCount, parts);
    // One list per piece, created at full length before the threads start. Each task touches only
    // the entries of its own piece, so no lock is needed.
    std::vector<Issues> personFindings(personPieces);
    std::vector<std::int64_t> withoutUsableDates(personPieces, 0);
    // With origins: per piece, the people that found something and where their findings end.
    std::vector<std::vector<std::pair<std::size_t, std::size_t>>> personEnds(personPieces);
    // The findings are named by piece and by the half-open range from begin to end, not by
    // pointers, because the piece's list may move its contents as it grows.
    struct FamilyFindings {
        const RecordText* tableKey;
        std::size_t piece;
        std::size_t begin;
        std::size_t end;
        FamilyOrderKey orderKey;
    };
    std::vector<Issues> familyFindings(familyPieces);
    std::vector<std::vector<FamilyFindings>> producers(familyPieces);
    const auto walkPeople = [&](std::size_t p) {
        Writer out(personFindings[p], thresholds);
        // Multiplying before dividing makes the pieces meet without gaps: 10 people in 3 pieces
        // give the bounds 0, 3, 6 and 10.
        personWalk(database, people.size() * p / personPieces, people.size() * (p + 1) / personPieces, currentYear, out,
                   [&](std::size_t i, std::size_t before) {
                       // Recorded only when origins are asked for. People without findings can be
                       // skipped, because the end of one producer is then also the beginning of
                       // the next.
                       if (origins && personFindings[p].size() > before)
                           personEnds[p].emplace_back(i, personFindings[p].size());
                       if (!hasUsableDate(*people[i]))
                           ++withoutUsableDates[p];
                   });
    };
    const auto walkFamilies = [&](std::size_t p) {
        Writer out(familyFindings[p], thresholds);
        familyWalk(database, families, familyCount * p / familyPieces, familyCount * (p + 1) / familyPieces, out,
                   [&](std::size_t i, std::size_t begin) {
                       // Only families that found something are recorded and sorted later, usually
                       // a small share of the table.
                       if (familyFindings[p].size() > begin)
                           producers[p].push_back({familyKeys[i], p, begin, familyFindings[p].size(),
                                                   FamilyOrderKey(families[i]->handle, *familyKeys[i])});
                   });
    };
    // The tasks are taken in order: the list of families first, the family pieces last.
    Parallel::forEachIndex(
        1 + personPieces + familyPieces,
        [&](std::size_t task) {
            if (task == 0) {
                listFamilies();
            } else if (task <= personPieces) {
                walkPeople(task - 1);
            } else {
                // Waiting here cannot block a single thread forever: tasks are taken in order, so
                // task 0 has finished or is running on another thread when a family task begins.
                listed.wait(false, std::memory_order_acquire);
                if (!listFailed)
                    walkFamilies(task - 1 - personPieces);
            }
        },
        threads);

    // The 64-bit prefix sits beside the pointer so that comparisons are settled without following
    // it; the full key is read only when two prefixes are equal. This works as long as prefix()
    // agrees with the order of the full keys.
    std::vector<std::pair<std::uint64_t, const FamilyFindings*>> sorted;
    for (const std::vector<FamilyFindings>& piece : producers) {
        for (const FamilyFindings& producer : piece)
            sorted.emplace_back(producer.orderKey.prefix(), &producer);
    }
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) {
        if (a.first != b.first)
            return a.first < b.first;
        return a.second->orderKey < b.second->orderKey;
    });
    std::vector<const FamilyFindings*> order;
    order.reserve(sorted.size());
    for (const auto& [prefix, producer] : sorted)
        order.push_back(producer);

    // Filled only when origins are wanted: for each piece, the key of a name group and the number
    // of findings it produced, in the order of duplicateFindings.
    std::vector<std::vector<std::pair<std::string, std::size_t>>> groupEnds;
    std::vector<Issues> duplicateFindings =
        DuplicateDetection::findDuplicates(database, thresholds, parts, origins ? &groupEnds : nullptr);

    // Every finding once, in the order of production, then into report order.
    std::vector<PlausibilityIssue*> all;
    std::size_t total = 0;
    for (const auto* lists : {&personFindings, &familyFindings, &duplicateFindings}) {
        for (const Issues& list : *lists)
            total += list.size();
    }
    all.reserve(total);
    // People, then families, then duplicates. The list of producers further down repeats this
    // order entry by entry, so the two have to be changed together.
    for (Issues& list : personFindings) {
        for (PlausibilityIssue& issue : list)
            all.push_back(&issue);
    }
    for (const FamilyFindings* producer : order) {
        for (std::size_t i = producer->begin; i < producer->end; ++i)
            all.push_back(&familyFindings[producer->piece][i]);
    }
    for (Issues& list : duplicateFindings) {
        for (PlausibilityIssue& issue : list)
            all.push_back(&issue);
    }
    // Each piece counted its own people; the sum is the same however the work was cut.
    std::int64_t undated = 0;
    for (const std::int64_t n : withoutUsableDates)
        undated += n;
    if (!origins)
        return PlausibilityReport(moveIntoReportOrder(all), static_cast<std::int64_t>(people.size()),
                                  static_cast<std::int64_t>(database.familiesByHandle.size()), undated);

    // The producer of each finding, in the order of `all`, then in report order.
    using Kind = PlausibilityOrigin::Kind;
    std::vector<PlausibilityOrigin> produced;
    produced.reserve(all.size());
    for (std::size_t p = 0; p < personPieces; ++p) {
        // Recovers each person's range from the ends alone: with ends 2 and 5, the first person
        // owns findings 0 and 1 and the second owns 2 to 4.
        std::size_t begin = 0;
        for (const auto& [position, end] : personEnds[p]) {
            for (std::size_t i = begin; i < end; ++i)
                produced.push_back({Kind::person, people[position]->handle});
            begin = end;
        }
    }
    for (const FamilyFindings* producer : order) {
        // One entry per finding, not per family. The table key is stored, which can differ from
        // the record's own handle in a damaged file.
        for (std::size_t i = producer->begin; i < producer->end; ++i)
            produced.push_back({Kind::family, *producer->tableKey});
    }
    for (const auto& piece : groupEnds) {
        for (const auto& [key, count] : piece) {
            for (std::size_t i = 0; i < count; ++i)
                produced.push_back({Kind::nameGroup, key});
        }
    }
    // For each finding in the report, its index in all. As produced has the same layout, the index
    // also finds the producer.
    std::vector<std::uint32_t> taken;
    std::vector<PlausibilityIssue> ordered = moveIntoReportOrder(all, &taken);
    // What the caller passed in is replaced. Afterwards entry i names the producer of finding i in
    // the ordered list, so the two must stay in step.
    origins->clear();
    origins->reserve(taken.size());
    for (const std::uint32_t from : taken)
        origins->push_back(std::move(produced[from]));
    return PlausibilityReport(std::move(ordered), static_cast<std::int64_t>(people.size()),
                              static_cast<std::int64_t>(database.familiesByHandle.size()), undated);
}

}  // namespace

}  // namespace PlausibilityChecker
