#pragma once
// The five record types of a family tree, with Gender and PrivacyMode. Records are plain
// values and refer to each other only by handle.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "model/GrampsDate.hpp"
#include "model/shared/CompactList.hpp"
#include "model/shared/Error.hpp"
#include "model/shared/RecordText.hpp"

enum class Gender : std::uint8_t { male, female, unknown };

const char* toRawValue(Gender gender);                           // "M", "F", "U"
std::optional<Gender> genderFromRawValue(std::string_view raw);  // exactly "M", "F" or "U"
const char* englishDisplayName(Gender gender);                   // "Male", "Female", "Unknown", in English
const char* symbol(Gender gender);                               // "♂", "♀", "?"

enum class PrivacyMode { includeEveryone, anonymizeLiving, excludeLiving };

const char* toRawValue(PrivacyMode mode);  // also its id
std::optional<PrivacyMode> privacyModeFromRawValue(std::string_view raw);
const char* explanation(PrivacyMode mode);
inline constexpr std::array<PrivacyMode, 3> allPrivacyModes{PrivacyMode::includeEveryone, PrivacyMode::anonymizeLiving,
                                                            PrivacyMode::excludeLiving};

enum class KeyedDecodingErrorCode { missingKey, typeMismatch, invalidValue };
using KeyedDecodingError = TypedError<KeyedDecodingErrorCode>;

// A person's part in an event that is not the principal's (a witness at a death, a godparent at
// a baptism): the event and the role as the file names it.
struct EventParticipation {
    RecordText eventHandle;
    RecordText role;

    bool operator==(const EventParticipation& other) const = default;
};

// The small fields sit together, so that a person takes little padding (a tree of a million
// people keeps a million of them); its texts are RecordTexts of 16 bytes, its optional texts
// and dates CompactOptionals the size of the value.
struct GrampsPerson {
    RecordText id;
    RecordText handle;
    Gender gender = Gender::unknown;
    bool isPrivate = false;
    // Derived by GrampsDatabaseBuilder::build(), with the birth and death fields below.
    bool hasDeathEvidence = false;
    RecordText firstName;
    RecordText surname;
    CompactList<RecordText> eventHandles;
    // The references of eventHandles in which the person is not the principal, with their role;
    // every other reference is the person's own.
    CompactList<EventParticipation> otherRoles;
    CompactList<RecordText> childOfFamilyHandles;
    CompactList<RecordText> parentInFamilyHandles;
    CompactList<RecordText> noteHandles;
    CompactOptional<GrampsDate> birthDate;
    CompactOptional<RecordText> birthPlace;
    CompactOptional<GrampsDate> deathDate;
    CompactOptional<RecordText> deathPlace;

    std::string fullName() const;
    std::string nameLastFirst() const;
    std::string lifeSpanSummary() const;
    std::string birthString() const;
    std::string deathString() const;
    std::optional<std::string> ageString(int currentYear) const;
    std::optional<std::string> ageString() const;  // current year from the system clock
    bool hasBirthPlace() const;
    bool hasDeathPlace() const;
    std::optional<int> birthYear() const;
    std::optional<int> deathYear() const;
    // Whether the event is the person's own: only such events give the birth, the death and
    // the evidence of death.
    bool isPrincipalIn(std::string_view eventHandle) const;
    // The role of a reference in which the person is not the principal, or nothing.
    const RecordText* roleIn(std::string_view eventHandle) const;

    bool operator==(const GrampsPerson& other) const;
    std::size_t hashValue() const;
};

struct GrampsFamily {
    RecordText id;
    RecordText handle;
    CompactOptional<RecordText> relationship;
    CompactOptional<RecordText> fatherHandle;
    CompactOptional<RecordText> motherHandle;
    CompactList<RecordText> childHandles;
    CompactList<RecordText> eventHandles;

    bool operator==(const GrampsFamily& other) const;
    std::size_t hashValue() const;
};

struct GrampsEvent {
    RecordText id;
    RecordText handle;
    RecordText type;
    CompactOptional<GrampsDate> date;
    CompactOptional<RecordText> placeHandle;
    CompactOptional<RecordText> description;
    bool isPrivate = false;

    bool isBirth() const;
    bool isDeath() const;
    bool isBaptism() const;
    bool isBurial() const;
    bool impliesDeath() const;
    bool isMarriage() const;

    bool operator==(const GrampsEvent& other) const;
    std::size_t hashValue() const;
};

// The event-type words, usable on a bare type text (the editing engine and the writer use
// the same predicates as the records).
namespace EventType {
bool isBirth(std::string_view type);
bool isDeath(std::string_view type);
bool isBaptism(std::string_view type);
bool isBurial(std::string_view type);
bool impliesDeath(std::string_view type);
bool isMarriage(std::string_view type);
}  // namespace EventType

namespace EventRole {
// Whether a reference's role makes the person the event's principal: "Primary", or no role.
// The one answer to "is this the person's own birth or death" for the readers, the replay,
// the writer and its checks.
bool isPrincipal(std::string_view role);
}  // namespace EventRole

struct GrampsPlace {
    RecordText id;
    RecordText handle;
    RecordText name;
    CompactOptional<RecordText> type;

    bool operator==(const GrampsPlace& other) const;
    std::size_t hashValue() const;
};

struct GrampsNote {
    RecordText id;
    RecordText handle;
    CompactOptional<RecordText> type;
    RecordText text;
    bool isPrivate = false;

    bool operator==(const GrampsNote& other) const;
    std::size_t hashValue() const;
};

// Keyed encoding (field names as keys; optional fields only when present).
void to_json(nlohmann::json& json, const GrampsPerson& value);
void from_json(const nlohmann::json& json, GrampsPerson& value);
void to_json(nlohmann::json& json, const GrampsFamily& value);
void from_json(const nlohmann::json& json, GrampsFamily& value);
void to_json(nlohmann::json& json, const GrampsEvent& value);
void from_json(const nlohmann::json& json, GrampsEvent& value);
void to_json(nlohmann::json& json, const GrampsPlace& value);
void from_json(const nlohmann::json& json, GrampsPlace& value);
void to_json(nlohmann::json& json, const GrampsNote& value);
void from_json(const nlohmann::json& json, GrampsNote& value);

// Millions of records sit in a large tree: keep them small.
static_assert(sizeof(GrampsPerson) <= 208);
static_assert(sizeof(GrampsFamily) <= 96);
static_assert(sizeof(GrampsEvent) <= 120);
static_assert(sizeof(GrampsPlace) <= 64);
static_assert(sizeof(GrampsNote) <= 72);

template <>
struct std::hash<GrampsPerson> {
    std::size_t operator()(const GrampsPerson& v) const { return v.hashValue(); }
};
template <>
struct std::hash<GrampsFamily> {
    std::size_t operator()(const GrampsFamily& v) const { return v.hashValue(); }
};
template <>
struct std::hash<GrampsEvent> {
    std::size_t operator()(const GrampsEvent& v) const { return v.hashValue(); }
};
template <>
struct std::hash<GrampsPlace> {
    std::size_t operator()(const GrampsPlace& v) const { return v.hashValue(); }
};
template <>
struct std::hash<GrampsNote> {
    std::size_t operator()(const GrampsNote& v) const { return v.hashValue(); }
};
