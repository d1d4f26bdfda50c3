/*
 * Gives the tree records their behaviour: display texts for names, dates and ages, tests of event
 * types and roles, equality, hashing and the JSON form. Equality and hashing go through the
 * helpers at the top, which compare texts with Text::equal and hash them with Text::hash; the two
 * must agree, because equal records have to hash alike. The JSON functions mirror each other field
 * by field, with KeyedCoding doing the checked reads. Nothing here keeps shared state, and only
 * the ageString() without arguments looks at the clock.
 */
#include "model/Records.hpp"

#include <algorithm>
#include <ctime>
#include <functional>
#include <initializer_list>
#include <limits>
#include <span>

#include <nlohmann/json.hpp>

#include "model/KeyedCoding.hpp"
#include "model/shared/Text.hpp"

namespace {

// MARK: - Equality and hashing helpers

bool sameText(const RecordText& a, const RecordText& b)
{
    // The plain comparison settles identical texts first; Text::equal is asked only when it fails,
    // and may still accept the pair.
    return a == b || Text::equal(a, b);
}

// Two absent texts are equal, but an absent text differs from a present one even if that is empty.
// After the has_value() test, checking a alone is enough before both are dereferenced.
bool sameText(const CompactOptional<RecordText>& a, const CompactOptional<RecordText>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a || sameText(*a, *b);
}

// Order counts: the same handles in another sequence make a different list. The size test also
// keeps b[i] within range.
bool sameTexts(const CompactList<RecordText>& a, const CompactList<RecordText>& b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (!sameText(a[i], b[i]))
            return false;
    }
    return true;
}

// The defaulted == of EventParticipation would use the plain text comparison, so the lambda
// applies sameText to both fields instead. Passing both end iterators makes lists of different
// length unequal rather than reading past the shorter one.
bool sameRoles(const CompactList<EventParticipation>& a, const CompactList<EventParticipation>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return sameText(x.eventHandle, y.eventHandle) && sameText(x.role, y.role);
    });
}

// Folds fields one by one into a single seed. The result depends on the order of the add calls, so
// each hashValue() must add its fields in a fixed sequence.
class Hasher {
public:
    // The whole sum on the right is formed first and then XORed into the seed. Since the old seed
    // is part of that sum, swapping two different values normally changes the result. The constant
    // makes even a first value of 0 move the seed away from 0. Unsigned overflow simply wraps.
    void add(std::size_t value) { seed_ ^= value + 0x9e3779b97f4a7c15ULL + (seed_ << 12) + (seed_ >> 4); }
    void add(const RecordText& text) { add(Text::hash(text)); }
    void add(bool flag) { add(static_cast<std::size_t>(flag ? 1 : 0)); }
    // The presence flag goes in first, so an absent text and a present empty one feed different
    // sequences into the seed.
    void add(const CompactOptional<RecordText>& text)
    {
        add(text.has_value());
        if (text)
            add(*text);
    }
    void add(const CompactOptional<GrampsDate>& date)
    {
        add(date.has_value());
        if (date)
            add(date->hashValue());
    }
    // Hashing the length first marks where a list ends. Without it, the neighbouring lists [a],
    // [b] and [a, b], [] would add the same texts in the same order and collide.
    void add(const CompactList<RecordText>& texts)
    {
        add(texts.size());
        for (const RecordText& text : texts)
            add(text);
    }
    // Uses the first character of the raw value, for example 'M' as 77, so the hash does not
    // depend on the order of the enumerators. This needs toRawValue to return a non-empty string
    // for every value.
    void add(Gender gender) { add(static_cast<std::size_t>(static_cast<unsigned char>(*toRawValue(gender)))); }
    std::size_t value() const { return seed_; }

private:
    std::size_t seed_ = 0;
};

// MARK: - Person helpers

std::string yearsText(int age)
{
    // Only exactly 1 takes the singular: 0 gives "0 years".
    return std::to_string(age) + (age == 1 ? " year" : " years");
}

// Takes the year in the local time zone. localtime_r fills the caller's own buffer, so concurrent
// calls do not share a result. tm_year counts from 1900, so 124 becomes 2024; if the conversion
// fails, the year is taken as 1970.
int currentYearFromClock()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr)
        return 1970;
    return local.tm_year + 1900;
}

enum class NameOrder { firstLast, lastFirst };

// Both parts are trimmed first, so a name of nothing but white space counts as missing. "Anna" and
// "Berg" give "Anna Berg" or "Berg, Anna"; with one part missing the other stands alone, without
// comma or space. With neither, the id keeps nameless people apart, as in "Unknown (I0012)". The
// views point into the person's texts and are copied before returning.
std::string personName(const GrampsPerson& person, NameOrder order)
{
    const std::string_view first = Text::trimView(person.firstName);
    const std::string_view last = Text::trimView(person.surname);
    if (!first.empty() && !last.empty()) {
        std::string result;
        if (order == NameOrder::firstLast)
            result.append(first).append(" ").append(last);
        else
            result.append(last).append(", ").append(first);
        return result;
    }
    if (!first.empty())
        return std::string(first);
    if (!last.empty())
        return std::string(last);
    return "Unknown (" + person.id + ")";
}

// MARK: - Event words

// The longest word of any set is 14 bytes in UTF-8. Lower-casing never shrinks a text to less
// than a third of its bytes (the three-byte Kelvin sign becomes a plain k), so longer types
// can never match and are refused without case mapping.
constexpr std::size_t kLongestMatchableType = 3 * 14;

// Compares an ASCII type with a lower-case ASCII word, ignoring the type's letter case.
bool asciiEqualsLowerWord(std::string_view type, std::string_view word)
{
    // Besides rejecting quickly, this keeps word[i] in range in the loop below.
    if (type.size() != word.size())
        return false;
    for (std::size_t i = 0; i < type.size(); ++i) {
        char c = type[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != word[i])
            return false;
    }
    return true;
}

// Matches the whole type against each word of each set, without trimming: "Birth" matches "birth",
// but "Birth " or "Birth date" does not. The words must be stored in lower case, because only the
// type is mapped.
bool typeIsOneOf(std::string_view type, std::initializer_list<std::span<const std::string_view>> wordSets)
{
    // An empty type belongs to no set. The limit works out at 42 bytes.
    if (type.empty() || type.size() > kLongestMatchableType)
        return false;
    if (Text::isAscii(type)) {
        // ASCII lower-casing is the Unicode default mapping restricted to ASCII.
        for (const auto& words : wordSets) {
            for (std::string_view word : words) {
                if (asciiEqualsLowerWord(type, word))
                    return true;
            }
        }
        return false;
    }
    // Letters beyond ASCII need real case mapping, which is done once and reused for every word.
    const std::string lowered = Text::lower(type);
    for (const auto& words : wordSets) {
        for (std::string_view word : words) {
            if (lowered == word)
                return true;
        }
    }
    return false;
}

constexpr std::string_view kBirthWords[]{"birth", "geburt"};
constexpr std::string_view kDeathWords[]{"death", "tod", "sterbefall"};
constexpr std::string_view kBaptismWords[]{"baptism", "christening", "taufe"};
constexpr std::string_view kBurialWords[]{"burial", "cremation", "beerdigung", "bestattung"};
constexpr std::string_view kMarriageWords[]{"marriage", "heirat", "eheschlie\u00dfung"};

// MARK: - Keyed encoding helpers

void putOptional(nlohmann::json& json, const char* key, const CompactOptional<RecordText>& value)
{
    // An absent value leaves its key out altogether instead of writing null.
    if (value)
        json[key] = *value;
}

void putOptional(nlohmann::json& json, const char* key, const CompactOptional<GrampsDate>& value)
{
    if (value)
        json[key] = *value;
}

// A null pointer from find yields an absent date. A value that is found must convert to
// GrampsDate, and an exception from the conversion passes on to the caller.
CompactOptional<GrampsDate> optionalDate(const nlohmann::json& json, const char* key)
{
    const nlohmann::json* value = KeyedCoding::find(json, key);
    if (value == nullptr)
        return std::nullopt;
    return value->get<GrampsDate>();
}

}  // namespace

// MARK: - Gender

const char* toRawValue(Gender gender)
{
    // There is no default case, so a compiler can warn when a new enumerator is not handled. The
    // return after the switch covers values outside the enumeration.
    switch (gender) {
    case Gender::male:
        return "M";
    case Gender::female:
        return "F";
    case Gender::unknown:
        return "U";
    }
    return "U";
}

// Case matters and nothing is trimmed, so "m" gives no value. Unrecognised text is not turned into
// unknown here; the caller decides, and reading a person treats it as an error.
std::optional<Gender> genderFromRawValue(std::string_view raw)
{
    if (raw == "M")
        return Gender::male;
    if (raw == "F")
        return Gender::female;
    if (raw == "U")
        return Gender::unknown;
    return std::nullopt;
}

const char* englishDisplayName(Gender gender)
{
    switch (gender) {
    case Gender::male:
        return "Male";
    case Gender::female:
        return "Female";
    case Gender::unknown:
        return "Unknown";
    }
    return "Unknown";
}

const char* symbol(Gender gender)
{
    switch (gender) {
    case Gender::male:
        return "\u2642";
    case Gender::female:
        return "\u2640";
    case Gender::unknown:
        return "?";
    }
    return "?";
}

// MARK: - PrivacyMode

const char* toRawValue(PrivacyMode mode)
{
    // These sentences serve as identifiers as well as text: rewording one means that
    // privacyModeFromRawValue no longer recognises the old wording.
    switch (mode) {
    case PrivacyMode::includeEveryone:
        return "Include everyone";
    case PrivacyMode::anonymizeLiving:
        return "Anonymize living people";
    case PrivacyMode::excludeLiving:
        return "Exclude living people";
    }
    return "Include everyone";
}

// Searches through toRawValue, so the texts are written down once. A new mode must also be entered
// in allPrivacyModes, or its raw value will not be found.
std::optional<PrivacyMode> privacyModeFromRawValue(std::string_view raw)
{
    for (PrivacyMode mode : allPrivacyModes) {
        if (raw == toRawValue(mode))
            return mode;
    }
    return std::nullopt;
}

const char* explanation(PrivacyMode mode)
{
    switch (mode) {
    case PrivacyMode::includeEveryone:
        return "Every person is published with full dates, places and notes.";
    case PrivacyMode::anonymizeLiving:
        return "Possibly living people appear as \u201cLiving person\u201d without dates, places, events or notes.";
    case PrivacyMode::excludeLiving:
        return "Possibly living people are left out of the website completely.";
    }
    return "";
}

// MARK: - GrampsPerson

std::string GrampsPerson::fullName() const
{
    return personName(*this, NameOrder::firstLast);
}

std::string GrampsPerson::nameLastFirst() const
{
    return personName(*this, NameOrder::lastFirst);
}

std::string GrampsPerson::lifeSpanSummary() const
{
    std::string result = "* ";
    result += birthDate ? birthDate->shortDisplayString() : "?";
    if (deathDate) {
        const std::string death = deathDate->shortDisplayString();
        if (!death.empty())
            result += "   \u271D " + death;
    }
    return result;
}

// "unknown" stands for a missing date only; a date that is present supplies its own text, whatever
// that is.
std::string GrampsPerson::birthString() const
{
    return birthDate ? birthDate->displayString() : "unknown";
}

std::string GrampsPerson::deathString() const
{
    return deathDate ? deathDate->displayString() : "unknown";
}

// The age is a difference of years, without regard to month or day. Born 1850 and died 1910 gives
// "60 years"; born 1990 with no death year gives "34 years (living)" for 2024. No birth year, or a
// negative difference, gives no age.
std::optional<std::string> GrampsPerson::ageString(int currentYear) const
{
    const std::optional<int> born = birthYear();
    if (!born)
        return std::nullopt;
    // Differences in 64 bits: years read from a keyed form may be any int.
    if (const std::optional<int> died = deathYear()) {
        // Casting one operand widens the whole subtraction. Years 2000000000 and -2000000000
        // differ by 4000000000, which does not fit in an int; the range test below rejects it
        // before the cast back.
        const long long age = static_cast<long long>(*died) - *born;
        if (age < 0 || age > std::numeric_limits<int>::max())
            return std::nullopt;
        return yearsText(static_cast<int>(age));
    }
    const long long age = static_cast<long long>(currentYear) - *born;
    // Without a death year, 110 is the last age reported as living and 111 gives none. The limit
    // does not apply when a death year is known.
    if (age < 0 || age > 110)
        return std::nullopt;
    return yearsText(static_cast<int>(age)) + " (living)";
}

std::optional<std::string> GrampsPerson::ageString() const
{
    return ageString(currentYearFromClock());
}

bool GrampsPerson::hasBirthPlace() const
{
    // A place of white space only counts as none, so callers need not test the text again.
    return birthPlace && !Text::isBlank(*birthPlace);
}

bool GrampsPerson::hasDeathPlace() const
{
    return deathPlace && !Text::isBlank(*deathPlace);
}

std::optional<int> GrampsPerson::birthYear() const
{
    return birthDate ? birthDate->year() : std::nullopt;
}

// When the date has no year of its own, its end year stands in. birthYear() has no such fallback,
// so ageString measures from the plain birth year.
std::optional<int> GrampsPerson::deathYear() const
{
    if (!deathDate)
        return std::nullopt;
    return deathDate->year() ? deathDate->year() : deathDate->endYear();
}

// True means only that no other role is recorded. A handle the person does not refer to at all
// also gives true, so pass handles taken from eventHandles.
bool GrampsPerson::isPrincipalIn(std::string_view eventHandle) const
{
    return roleIn(eventHandle) == nullptr;
}

// The first matching entry wins if an event is listed twice. The pointer leads into otherRoles and
// must not be kept after that list changes or the person is gone. An entry with an empty role
// still gives a non-null pointer, so it still counts as not principal.
const RecordText* GrampsPerson::roleIn(std::string_view eventHandle) const
{
    for (const EventParticipation& participation : otherRoles)
        if (Text::equal(participation.eventHandle, eventHandle))
            return &participation.role;
    return nullptr;
}

// The derived birth, death and evidence fields take part too, so a person whose event data changed
// compares unequal even if the person's own entry did not. A new field has to be added here to be
// noticed.
bool GrampsPerson::operator==(const GrampsPerson& other) const
{
    return sameText(id, other.id) && sameText(handle, other.handle) && gender == other.gender &&
           sameText(firstName, other.firstName) && sameText(surname, other.surname) &&
           sameTexts(eventHandles, other.eventHandles) && sameRoles(otherRoles, other.otherRoles) &&
           sameTexts(childOfFamilyHandles, other.childOfFamilyHandles) &&
           sameTexts(parentInFamilyHandles, other.parentInFamilyHandles) && sameTexts(noteHandles, other.noteHandles) &&
           isPrivate == other.isPrivate && birthDate == other.birthDate && sameText(birthPlace, other.birthPlace) &&
           deathDate == other.deathDate && sameText(deathPlace, other.deathPlace) &&
           hasDeathEvidence == other.hasDeathEvidence;
}

// May use only fields that operator== compares, and must hash texts through Text::hash; otherwise
// equal people could land in different buckets of a hash table.
std::size_t GrampsPerson::hashValue() const
{
    Hasher h;
    h.add(id);
    h.add(handle);
    h.add(gender);
    h.add(firstName);
    h.add(surname);
    h.add(eventHandles);
    // Role lists are added without their length. Two people who happen to collide are still told
    // apart by operator==.
    for (const EventParticipation& participation : otherRoles) {
        h.add(participation.eventHandle);
        h.add(participation.role);
    }
    h.add(childOfFamilyHandles);
    h.add(parentInFamilyHandles);
    h.add(noteHandles);
    h.add(isPrivate);
    h.add(birthDate);
    h.add(birthPlace);
    h.add(deathDate);
    h.add(deathPlace);
    h.add(hasDeathEvidence);
    return h.value();
}

// MARK: - GrampsFamily

bool GrampsFamily::operator==(const GrampsFamily& other) const
{
    // The order of children and events is part of the family's identity, so reordering the
    // children makes it a different value.
    return sameText(id, other.id) && sameText(handle, other.handle) && sameText(relationship, other.relationship) &&
           sameText(fatherHandle, other.fatherHandle) && sameText(motherHandle, other.motherHandle) &&
           sameTexts(childHandles, other.childHandles) && sameTexts(eventHandles, other.eventHandles);
}

std::size_t GrampsFamily::hashValue() const
{
    Hasher h;
    h.add(id);
    h.add(handle);
    h.add(relationship);
    h.add(fatherHandle);
    h.add(motherHandle);
    h.add(childHandles);
    h.add(eventHandles);
    return h.value();
}

// MARK: - GrampsEvent and the event-type words

namespace EventType {

bool isBirth(std::string_view type)
{
    return typeIsOneOf(type, {kBirthWords});
}

bool isDeath(std::string_view type)
{
    return typeIsOneOf(type, {kDeathWords});
}

bool isBaptism(std::string_view type)
{
    return typeIsOneOf(type, {kBaptismWords});
}

bool isBurial(std::string_view type)
{
    return typeIsOneOf(type, {kBurialWords});
}

// Wider than isDeath: a burial or cremation is also evidence of death, so "Cremation" is accepted
// here while isDeath rejects it.
bool impliesDeath(std::string_view type)
{
    return typeIsOneOf(type, {kDeathWords, kBurialWords});
}

bool isMarriage(std::string_view type)
{
    return typeIsOneOf(type, {kMarriageWords});
}

}  // namespace EventType

namespace EventRole {

// Compared exactly, unlike event types: "primary" in lower case is not a principal role.
bool isPrincipal(std::string_view role)
{
    return role.empty() || role == "Primary";
}

}  // namespace EventRole

// The record predicates pass their type text to EventType, so a record and a bare type text cannot
// get different answers.
bool GrampsEvent::isBirth() const
{
    return EventType::isBirth(type);
}

bool GrampsEvent::isDeath() const
{
    return EventType::isDeath(type);
}

bool GrampsEvent::isBaptism() const
{
    return EventType::isBaptism(type);
}

bool GrampsEvent::isBurial() const
{
    return EventType::isBurial(type);
}

bool GrampsEvent::impliesDeath() const
{
    return EventType::impliesDeath(type);
}

bool GrampsEvent::isMarriage() const
{
    return EventType::isMarriage(type);
}

// The place is compared by handle only, so renaming the place leaves the event equal.
bool GrampsEvent::operator==(const GrampsEvent& other) const
{
    return sameText(id, other.id) && sameText(handle, other.handle) && sameText(type, other.type) &&
           date == other.date && sameText(placeHandle, other.placeHandle) && sameText(description, other.description) &&
           isPrivate == other.isPrivate;
}

std::size_t GrampsEvent::hashValue() const
{
    Hasher h;
    h.add(id);
    h.add(handle);
    h.add(type);
    h.add(date);
    h.add(placeHandle);
    h.add(description);
    h.add(isPrivate);
    return h.value();
}

// MARK: - GrampsPlace

bool GrampsPlace::operator==(const GrampsPlace& other) const
{
    return sameText(id, other.id) && sameText(handle, other.handle) && sameText(name, other.name) &&
           sameText(type, other.type);
}

std::size_t GrampsPlace::hashValue() const
{
    Hasher h;
    h.add(id);
    h.add(handle);
    h.add(name);
    h.add(type);
    return h.value();
}

// MARK: - GrampsNote

bool GrampsNote::operator==(const GrampsNote& other) const
{
    return sameText(id, other.id) && sameText(handle, other.handle) && sameText(type, other.type) &&
           sameText(text, other.text) && isPrivate == other.isPrivate;
}

std::size_t GrampsNote::hashValue() const
{
    Hasher h;
    h.add(id);
    h.add(handle);
    h.add(type);
    h.add(text);
    h.add(isPrivate);
    return h.value();
}

// MARK: - Keyed encoding

void to_json(nlohmann::json& json, const GrampsPerson& value)
{
    // Starting from a fresh object drops whatever the caller's value held and gives an object even
    // before a key is set.
    json = nlohmann::json::object();
    json["id"] = value.id;
    json["handle"] = value.handle;
    json["gender"] = toRawValue(value.gender);
    json["firstName"] = value.firstName;
    json["surname"] = value.surname;
    json["eventHandles"] = value.eventHandles;
    // The key is left out when there are no other roles, and from_json accepts its absence as an
    // empty list.
    if (!value.otherRoles.empty()) {
        nlohmann::json roles = nlohmann::json::array();
        // Each inner pair starts with a string, so the library reads the nested braces as an
        // object with two keys, not as an array of arrays.
        for (const EventParticipation& participation : value.otherRoles)
            roles.push_back({{"eventHandle", participation.eventHandle}, {"role", participation.role}});
        json["otherRoles"] = std::move(roles);
    }
    json["childOfFamilyHandles"] = value.childOfFamilyHandles;
    json["parentInFamilyHandles"] = value.parentInFamilyHandles;
    json["noteHandles"] = value.noteHandles;
    json["isPrivate"] = value.isPrivate;
    putOptional(json, "birthDate", value.birthDate);
    putOptional(json, "birthPlace", value.birthPlace);
    putOptional(json, "deathDate", value.deathDate);
    putOptional(json, "deathPlace", value.deathPlace);
    json["hasDeathEvidence"] = value.hasDeathEvidence;
}

void from_json(const nlohmann::json& json, GrampsPerson& value)
{
    using namespace KeyedCoding;
    requireObject(json);
    // Fields are collected in a local record, so an exception halfway through leaves the caller's
    // value untouched.
    GrampsPerson result;
    result.id = requiredString(json, "id");
    result.handle = requiredString(json, "handle");
    const auto gender = genderFromRawValue(requiredString(json, "gender"));
    // The line after dereferences gender, so this code depends on fail not returning.
    if (!gender)
        fail(KeyedDecodingErrorCode::invalidValue, "gender");
    result.gender = *gender;
    result.firstName = requiredString(json, "firstName");
    result.surname = requiredString(json, "surname");
    result.eventHandles = requiredStrings(json, "eventHandles");
    // The only list that may be missing. A key that is present must hold an array: even null is a
    // type mismatch.
    if (const auto roles = json.find("otherRoles"); roles != json.end()) {
        if (!roles->is_array())
            fail(KeyedDecodingErrorCode::typeMismatch, "otherRoles");
        result.otherRoles.reserve(roles->size());
        for (const nlohmann::json& entry : *roles) {
            requireObject(entry);
            // Both texts are required in every entry; a role is not dropped or given a default.
            result.otherRoles.push_back({requiredString(entry, "eventHandle"), requiredString(entry, "role")});
        }
    }
    result.childOfFamilyHandles = requiredStrings(json, "childOfFamilyHandles");
    result.parentInFamilyHandles = requiredStrings(json, "parentInFamilyHandles");
    result.noteHandles = requiredStrings(json, "noteHandles");
    result.isPrivate = requiredBool(json, "isPrivate");
    result.birthDate = optionalDate(json, "birthDate");
    result.birthPlace = optionalString(json, "birthPlace");
    result.deathDate = optionalDate(json, "deathDate");
    result.deathPlace = optionalString(json, "deathPlace");
    result.hasDeathEvidence = requiredBool(json, "hasDeathEvidence");
    value = std::move(result);
}

void to_json(nlohmann::json& json, const GrampsFamily& value)
{
    json = nlohmann::json::object();
    json["id"] = value.id;
    json["handle"] = value.handle;
    // A family may lack either parent or a relationship, while its two lists are written even when
    // empty because reading requires them.
    putOptional(json, "relationship", value.relationship);
    putOptional(json, "fatherHandle", value.fatherHandle);
    putOptional(json, "motherHandle", value.motherHandle);
    json["childHandles"] = value.childHandles;
    json["eventHandles"] = value.eventHandles;
}

void from_json(const nlohmann::json& json, GrampsFamily& value)
{
    using namespace KeyedCoding;
    requireObject(json);
    GrampsFamily result;
    result.id = requiredString(json, "id");
    result.handle = requiredString(json, "handle");
    result.relationship = optionalString(json, "relationship");
    result.fatherHandle = optionalString(json, "fatherHandle");
    result.motherHandle = optionalString(json, "motherHandle");
    result.childHandles = requiredStrings(json, "childHandles");
    result.eventHandles = requiredStrings(json, "eventHandles");
    // Reached only when every field was read, so the family is replaced as a whole or not at all.
    value = std::move(result);
}

void to_json(nlohmann::json& json, const GrampsEvent& value)
{
    json = nlohmann::json::object();
    json["id"] = value.id;
    json["handle"] = value.handle;
    json["type"] = value.type;
    // The overload for dates is chosen by the field's type; the two calls after it use the one for
    // texts.
    putOptional(json, "date", value.date);
    putOptional(json, "placeHandle", value.placeHandle);
    putOptional(json, "description", value.description);
    json["isPrivate"] = value.isPrivate;
}

void from_json(const nlohmann::json& json, GrampsEvent& value)
{
    using namespace KeyedCoding;
    requireObject(json);
    GrampsEvent result;
    result.id = requiredString(json, "id");
    result.handle = requiredString(json, "handle");
    result.type = requiredString(json, "type");
    // An event without a date is valid, whereas a missing type or isPrivate is an error.
    result.date = optionalDate(json, "date");
    result.placeHandle = optionalString(json, "placeHandle");
    result.description = optionalString(json, "description");
    result.isPrivate = requiredBool(json, "isPrivate");
    value = std::move(result);
}

void to_json(nlohmann::json& json, const GrampsPlace& value)
{
    json = nlohmann::json::object();
    json["id"] = value.id;
    json["handle"] = value.handle;
    // The name is written even if empty, since from_json requires the key; only the type may be
    // left out.
    json["name"] = value.name;
    putOptional(json, "type", value.type);
}

void from_json(const nlohmann::json& json, GrampsPlace& value)
{
    using namespace KeyedCoding;
    requireObject(json);
    GrampsPlace result;
    result.id = requiredString(json, "id");
    result.handle = requiredString(json, "handle");
    result.name = requiredString(json, "name");
    result.type = optionalString(json, "type");
    value = std::move(result);
}

void to_json(nlohmann::json& json, const GrampsNote& value)
{
    json = nlohmann::json::object();
    json["id"] = value.id;
    json["handle"] = value.handle;
    putOptional(json, "type", value.type);
    // The text is required on reading, so an empty note still writes its key.
    json["text"] = value.text;
    json["isPrivate"] = value.isPrivate;
}

void from_json(const nlohmann::json& json, GrampsNote& value)
{
    using namespace KeyedCoding;
    requireObject(json);
    GrampsNote result;
    result.id = requiredString(json, "id");
    result.handle = requiredString(json, "handle");
    result.type = optionalString(json, "type");
    result.text = requiredString(json, "text");
    result.isPrivate = requiredBool(json, "isPrivate");
    value = std::move(result);
}
