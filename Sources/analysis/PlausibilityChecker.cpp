#include "analysis/PlausibilityChecker.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "analysis/AnalysisText.hpp"
#include "analysis/DateBounds.hpp"
#include "analysis/DuplicateDetection.hpp"

namespace PlausibilityChecker {
namespace {

constexpr double kDaysPerYear = 365.2425;
constexpr double kDaysPerMonth = 30.44;

using Issues = std::vector<PlausibilityIssue>;
using AnalysisText::amount;

using DateBounds::Days;

void add(Issues& into, PlausibilityRule rule, std::string headline, std::string detail,
         std::vector<std::string> handles)
{
    into.emplace_back(rule, std::move(headline), std::move(detail), std::move(handles));
}

// MARK: - One person

// The person's own events that exist and carry a date, in the person's order.
void collectDatedEvents(const GrampsPerson& person, const GrampsDatabase& database,
                        std::vector<const GrampsEvent*>& events)
{
    events.clear();
    for (const std::string& handle : person.eventHandles) {
        if (!person.isPrincipalIn(handle))
            continue;
        const GrampsEvent* event = database.event(handle);
        if (event && event->date)
            events.push_back(event);
    }
}

void eventOrder(const GrampsPerson& person, const std::vector<const GrampsEvent*>& events, Issues& into)
{
    const GrampsDate* baptism = nullptr;
    const GrampsDate* burial = nullptr;
    for (const GrampsEvent* event : events) {
        if (baptism && burial)
            break;
        if (!baptism && event->isBaptism())
            baptism = &*event->date;
        else if (!burial && event->isBurial())
            burial = &*event->date;
    }
    if (person.birthDate && baptism) {
        const auto baptismLatest = baptism->latestDay();
        const auto birthEarliest = person.birthDate->earliestDay();
        if (baptismLatest && birthEarliest && *baptismLatest < *birthEarliest) {
            add(into, PlausibilityRule::baptismBeforeBirth, person.fullName() + " was baptized before being born",
                "Baptism " + baptism->displayString() + " precedes the birth on " + person.birthDate->displayString() +
                    ".",
                {person.handle});
        }
    }
    if (person.deathDate && burial) {
        const auto burialLatest = burial->latestDay();
        const auto deathEarliest = person.deathDate->earliestDay();
        if (burialLatest && deathEarliest && *burialLatest < *deathEarliest) {
            add(into, PlausibilityRule::burialBeforeDeath, person.fullName() + " was buried before dying",
                "Burial " + burial->displayString() + " precedes the death on " + person.deathDate->displayString() +
                    ".",
                {person.handle});
        }
    }
}

// The first pair of dates of one kind whose day ranges do not overlap, if any.
std::optional<std::pair<const GrampsDate*, const GrampsDate*>> firstConflict(
    const std::vector<const GrampsDate*>& dates)
{
    if (dates.size() < 2)
        return std::nullopt;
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
            if (*days[j].earliest > *days[i].latest || *days[j].latest < *days[i].earliest)
                return std::make_pair(dates[i], dates[j]);
        }
    }
    return std::nullopt;
}

void conflictingEvents(const GrampsPerson& person, const std::vector<const GrampsEvent*>& events, Issues& into)
{
    std::vector<const GrampsDate*> births;
    std::vector<const GrampsDate*> deaths;
    for (const GrampsEvent* event : events) {
        if (event->isBirth())
            births.push_back(&*event->date);
        else if (event->isDeath())
            deaths.push_back(&*event->date);
    }
    const std::pair<const std::vector<const GrampsDate*>*, const char*> kinds[] = {{&births, "birth"},
                                                                                  {&deaths, "death"}};
    for (const auto& [dates, word] : kinds) {
        if (const auto conflict = firstConflict(*dates)) {
            add(into, PlausibilityRule::conflictingEventDates,
                person.fullName() + " has two different " + word + " dates",
                "Recorded as " + conflict->first->displayString() + " and " + conflict->second->displayString() +
                    ". Quillomet uses the first one everywhere else.",
                {person.handle});
            return;
        }
    }
}

// MARK: - One family

// A person of the family with the day bounds of the birth and death dates, each worked out on
// first use (reading a date's bounds parses its text).
class Member {
public:
    explicit Member(const GrampsPerson& person) : person(&person) {}

    const GrampsPerson* person;

    const Days& birth() const
    {
        if (!birth_)
            birth_ = DateBounds::of(person->birthDate);
        return *birth_;
    }
    const Days& death() const
    {
        if (!death_)
            death_ = DateBounds::of(person->deathDate);
        return *death_;
    }

private:
    mutable std::optional<Days> birth_;
    mutable std::optional<Days> death_;
};

struct FamilyMembers {
    std::optional<Member> father;
    std::optional<Member> mother;
    std::vector<Member> children;  // those found, in family order
};

std::optional<Member> memberAt(const GrampsDatabase& database, const std::optional<std::string>& handle)
{
    if (!handle)
        return std::nullopt;
    const GrampsPerson* person = database.person(*handle);
    if (!person)
        return std::nullopt;
    return Member(*person);
}

FamilyMembers membersOf(const GrampsFamily& family, const GrampsDatabase& database)
{
    FamilyMembers members;
    members.father = memberAt(database, family.fatherHandle);
    members.mother = memberAt(database, family.motherHandle);
    members.children.reserve(family.childHandles.size());
    for (const std::string& handle : family.childHandles) {
        if (const GrampsPerson* child = database.person(handle))
            members.children.emplace_back(*child);
    }
    return members;
}

void parentAges(const FamilyMembers& members, const PlausibilityThresholds& thresholds, Issues& into)
{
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
            const double least = static_cast<double>(*child.birth().earliest - *parent.birth().latest) / kDaysPerYear;
            const double most = static_cast<double>(*child.birth().latest - *parent.birth().earliest) / kDaysPerYear;
            const bool tooYoung = most < role.minimum;
            if (!tooYoung && !(least > role.maximum))
                continue;
            const std::string parentName = parent.person->fullName();
            const std::string childName = child.person->fullName();
            const std::string dates = parentName + ": born " + parent.person->birthDate->displayString() + ". " +
                                      childName + ": born " + child.person->birthDate->displayString() + ". ";
            if (tooYoung) {
                add(into, role.tooYoung, parentName + " was at most " + amount(most) + " when " + childName + " was born",
                    dates + "Expected at least " + amount(role.minimum) + " years.",
                    {parent.person->handle, child.person->handle});
            } else {
                add(into, role.tooOld, parentName + " was at least " + amount(least) + " when " + childName + " was born",
                    dates + "Expected at most " + amount(role.maximum) + " years.",
                    {parent.person->handle, child.person->handle});
            }
        }
    }
}

void posthumousBirths(const FamilyMembers& members, const PlausibilityThresholds& thresholds, Issues& into)
{
    for (const Member& child : members.children) {
        if (!child.person->birthDate)
            continue;
        const GrampsPerson& c = *child.person;
        if (members.mother && members.mother->person->deathDate) {
            const Member& mother = *members.mother;
            if (child.birth().earliest && mother.death().latest && *mother.death().latest < *child.birth().earliest) {
                add(into, PlausibilityRule::bornAfterMotherDeath,
                    c.fullName() + " was born after " + mother.person->fullName() + " had died",
                    mother.person->fullName() + " died " + mother.person->deathDate->displayString() + ", " +
                        c.fullName() + " was born " + c.birthDate->displayString() + ".",
                    {c.handle, mother.person->handle});
            }
        }
        if (members.father && members.father->person->deathDate) {
            const Member& father = *members.father;
            if (father.death().complete() && child.birth().complete()) {
                const std::int64_t gap = *child.birth().earliest - *father.death().latest;
                if (gap > thresholds.posthumousFatherDays) {
                    add(into, PlausibilityRule::bornLongAfterFatherDeath,
                        c.fullName() + " was born at least " + amount(static_cast<double>(gap) / kDaysPerMonth) +
                            " months after " + father.person->fullName() + " died",
                        father.person->fullName() + " died " + father.person->deathDate->displayString() + ", " +
                            c.fullName() + " was born " + c.birthDate->displayString() +
                            ". A posthumous child is plausible for up to about nine months.",
                        {c.handle, father.person->handle});
                }
            }
        }
    }
}

void siblingSpacing(const GrampsFamily& family, const FamilyMembers& members,
                    const PlausibilityThresholds& thresholds, Issues& into)
{
    // Children of a father alone are never compared: only one mother makes the spacing a limit.
    if (!family.motherHandle)
        return;
    std::vector<const Member*> kept;
    for (const Member& child : members.children) {
        if (!child.person->birthDate)
            continue;
        const GrampsDate::Precision precision = child.person->birthDate->precision();
        if (precision == GrampsDate::Precision::month || precision == GrampsDate::Precision::day)
            kept.push_back(&child);
    }
    if (kept.size() < 2)
        return;
    // Month and day precision come only from a parsed exact date, which always has both bounds;
    // a missing bound would sort last and be passed over below.
    std::stable_sort(kept.begin(), kept.end(), [](const Member* a, const Member* b) {
        if (!a->birth().earliest || !b->birth().earliest)
            return a->birth().earliest.has_value() && !b->birth().earliest.has_value();
        return *a->birth().earliest < *b->birth().earliest;
    });
    for (std::size_t i = 0; i + 1 < kept.size(); ++i) {
        const Member& a = *kept[i];
        const Member& b = *kept[i + 1];
        if (!a.birth().complete() || !b.birth().complete())
            continue;
        const std::int64_t least = *b.birth().earliest - *a.birth().latest;
        const std::int64_t most = *b.birth().latest - *a.birth().earliest;
        if (least > thresholds.twinToleranceDays && most < thresholds.minimumSiblingGapDays) {
            add(into, PlausibilityRule::siblingsTooClose,
                a.person->fullName() + " and " + b.person->fullName() + " were born less than " +
                    amount(static_cast<double>(most) / kDaysPerMonth) + " months apart",
                a.person->fullName() + ": born " + a.person->birthDate->displayString() + ". " +
                    b.person->fullName() + ": born " + b.person->birthDate->displayString() +
                    ". Unless they are twins, one of them belongs to another family.",
                {a.person->handle, b.person->handle});
        }
    }
}

const GrampsDate* marriageDate(const GrampsFamily& family, const GrampsDatabase& database)
{
    for (const std::string& handle : family.eventHandles) {
        const GrampsEvent* event = database.event(handle);
        if (event && event->date && event->isMarriage())
            return &*event->date;
    }
    return nullptr;
}

void marriage(const GrampsFamily& family, const GrampsDatabase& database, const FamilyMembers& members,
              const PlausibilityThresholds& thresholds, Issues& into)
{
    const GrampsDate* wedding = marriageDate(family, database);
    if (!wedding)
        return;
    const Days w = DateBounds::of(*wedding);
    for (const std::optional<Member>* spouseSlot : {&members.father, &members.mother}) {
        if (!*spouseSlot)
            continue;
        const Member& spouse = **spouseSlot;
        const GrampsPerson& p = *spouse.person;
        if (p.deathDate && spouse.death().latest && w.earliest && *spouse.death().latest < *w.earliest) {
            add(into, PlausibilityRule::marriedAfterDeath, p.fullName() + " married after their recorded death",
                "Died " + p.deathDate->displayString() + ", marriage recorded " + wedding->displayString() + ".",
                {p.handle});
        }
        if (p.birthDate && spouse.birth().earliest && w.latest) {
            const double most = static_cast<double>(*w.latest - *spouse.birth().earliest) / kDaysPerYear;
            if (most >= 0 && most < thresholds.minimumMarriageAge) {
                const std::string age = most < 1 ? "not yet one year old" : "at most " + amount(most) + " years old";
                add(into, PlausibilityRule::marriedTooYoung, p.fullName() + " was " + age + " at the marriage",
                    "Born " + p.birthDate->displayString() + ", marriage " + wedding->displayString() + ".",
                    {p.handle});
            }
        }
    }
    for (const Member& child : members.children) {
        if (!child.person->birthDate)
            continue;
        if (child.birth().latest && w.earliest && *child.birth().latest < *w.earliest) {
            add(into, PlausibilityRule::childBeforeMarriage, child.person->fullName() + " was born before the parents married",
                "Birth " + child.person->birthDate->displayString() + ", marriage " + wedding->displayString() + ".",
                {child.person->handle});
        }
    }
}

bool hasUsableDate(const GrampsPerson& person)
{
    return (person.birthDate && person.birthDate->year) || (person.deathDate && person.deathDate->year);
}

}  // namespace

// MARK: - Person steps

void checkLifespan(const GrampsPerson& person, const PlausibilityThresholds& thresholds, Issues& into)
{
    if (!person.birthDate || !person.deathDate)
        return;
    const Days birth = DateBounds::of(*person.birthDate);
    const Days death = DateBounds::of(*person.deathDate);
    if (!birth.complete() || !death.complete())
        return;
    const std::int64_t shortest = *death.earliest - *birth.latest;
    const std::int64_t longest = *death.latest - *birth.earliest;
    const auto dates = [&] {
        return "Born " + person.birthDate->displayString() + ", died " + person.deathDate->displayString() + ".";
    };
    if (static_cast<double>(longest) / kDaysPerYear < 0) {
        add(into, PlausibilityRule::diedBeforeBirth, person.fullName() + " died before being born", dates(),
            {person.handle});
        return;
    }
    const double age = static_cast<double>(shortest) / kDaysPerYear;
    if (age > thresholds.implausibleAge) {
        const double named = thresholds.extremeAge < age ? thresholds.extremeAge : thresholds.implausibleAge;
        add(into, PlausibilityRule::implausibleLifespan, person.fullName() + " reached at least " + amount(age) + " years",
            dates() + " Ages above " + amount(named) + " warrant a look at the original register.", {person.handle});
    }
}

void checkEventOrder(const GrampsPerson& person, const GrampsDatabase& database, Issues& into)
{
    std::vector<const GrampsEvent*> events;
    collectDatedEvents(person, database, events);
    eventOrder(person, events, into);
}

void checkConflictingEvents(const GrampsPerson& person, const GrampsDatabase& database, Issues& into)
{
    std::vector<const GrampsEvent*> events;
    collectDatedEvents(person, database, events);
    conflictingEvents(person, events, into);
}

void checkDeathRecord(const GrampsPerson& person, const PlausibilityThresholds& thresholds, int currentYear,
                      Issues& into)
{
    if (person.deathDate || person.hasDeathEvidence)
        return;
    if (!person.birthDate || !person.birthDate->year)
        return;
    const std::int64_t age = std::int64_t{currentYear} - std::int64_t{*person.birthDate->year};
    if (age <= thresholds.certainlyDeceasedAfterYears)
        return;
    add(into, PlausibilityRule::missingDeathRecord, person.fullName() + " has no death record",
        "Born " + person.birthDate->displayString() + " \u2014 " + AnalysisText::decimal(age) +
            " years ago \u2014 so the person is certainly deceased, but neither a death nor a burial is recorded.",
        {person.handle});
}

// MARK: - Family steps

void checkParentAges(const GrampsFamily& family, const GrampsDatabase& database,
                     const PlausibilityThresholds& thresholds, Issues& into)
{
    parentAges(membersOf(family, database), thresholds, into);
}

void checkPosthumousBirths(const GrampsFamily& family, const GrampsDatabase& database,
                           const PlausibilityThresholds& thresholds, Issues& into)
{
    posthumousBirths(membersOf(family, database), thresholds, into);
}

void checkSiblingSpacing(const GrampsFamily& family, const GrampsDatabase& database,
                         const PlausibilityThresholds& thresholds, Issues& into)
{
    siblingSpacing(family, membersOf(family, database), thresholds, into);
}

void checkMarriage(const GrampsFamily& family, const GrampsDatabase& database,
                   const PlausibilityThresholds& thresholds, Issues& into)
{
    marriage(family, database, membersOf(family, database), thresholds, into);
}

// MARK: - Driver

PlausibilityReport analyze(const GrampsDatabase& database, const PlausibilityThresholds& thresholds,
                           int currentYear)
{
    Issues issues;

    // The person rules share one walk over each person's events.
    std::vector<const GrampsEvent*> events;
    std::int64_t withoutUsableDates = 0;
    for (const GrampsPerson* person : database.allPeople) {
        checkLifespan(*person, thresholds, issues);
        collectDatedEvents(*person, database, events);
        eventOrder(*person, events, issues);
        conflictingEvents(*person, events, issues);
        checkDeathRecord(*person, thresholds, currentYear, issues);
        if (!hasUsableDate(*person))
            ++withoutUsableDates;
    }

    // Families count in ascending handle order. Sorting every family of a large tree would cost
    // more than the rules themselves, so the families are walked in table order and only the
    // findings are put into family order afterwards: each family's findings stay together, in the
    // order it produced them. A family whose record repeats another's handle under a different key
    // (a damaged file) is ordered by its key, so that nothing depends on the hash table.
    struct FamilyFindings {
        const GrampsFamily* family;
        const std::string* tableKey;
        std::size_t begin;
        std::size_t end;
    };
    Issues familyIssues;
    std::vector<FamilyFindings> producers;
    for (const auto& [key, family] : database.familiesByHandle) {
        const std::size_t begin = familyIssues.size();
        const FamilyMembers members = membersOf(family, database);
        parentAges(members, thresholds, familyIssues);
        posthumousBirths(members, thresholds, familyIssues);
        siblingSpacing(family, members, thresholds, familyIssues);
        marriage(family, database, members, thresholds, familyIssues);
        if (familyIssues.size() > begin)
            producers.push_back({&family, &key, begin, familyIssues.size()});
    }
    std::vector<std::pair<std::pair<std::string, std::string>, const FamilyFindings*>> order;
    order.reserve(producers.size());
    for (const FamilyFindings& producer : producers) {
        order.emplace_back(std::make_pair(AnalysisText::orderKey(producer.family->handle),
                                          AnalysisText::orderKey(*producer.tableKey)),
                           &producer);
    }
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    issues.reserve(issues.size() + familyIssues.size());
    for (const auto& entry : order) {
        for (std::size_t i = entry.second->begin; i < entry.second->end; ++i)
            issues.push_back(std::move(familyIssues[i]));
    }

    DuplicateDetection::checkDuplicates(database, thresholds, issues);

    sortIntoReportOrder(issues);
    return PlausibilityReport(std::move(issues), static_cast<std::int64_t>(database.allPeople.size()),
                              static_cast<std::int64_t>(database.familiesByHandle.size()), withoutUsableDates);
}

}  // namespace PlausibilityChecker
