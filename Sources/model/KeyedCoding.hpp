/*
 * Turns JSON values into typed C++ values, or throws. The readers look a key up first, then check
 * the type of what was found, so absence and wrong type are reported as different errors. Missing
 * and null are treated alike throughout the lookups, and the optional readers differ from the
 * required ones only in accepting that case.
 */
#pragma once
// Reading helpers for the keyed (JSON) form of the records and dates: required keys must be
// present and of the right type, optional keys may be missing or null. Every failure is a
// KeyedDecodingError naming the key.
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "model/Records.hpp"

namespace KeyedCoding {

// Never returns, which lets callers use the value after a failed check without another branch, and
// lets asInt() end without a return statement.
[[noreturn]] inline void fail(KeyedDecodingErrorCode code, std::string_view key)
{
    std::string message = "The data couldn’t be read because the value “";
    message += key;
    switch (code) {
    case KeyedDecodingErrorCode::missingKey:
        message += "” is missing.";
        break;
    case KeyedDecodingErrorCode::typeMismatch:
        message += "” has the wrong type.";
        break;
    case KeyedDecodingErrorCode::invalidValue:
        message += "” is not valid.";
        break;
    }
    throw KeyedDecodingError(code, std::move(message));
}

// Call this before reading keys: on a non-object the lookup finds nothing, so a required key would
// be reported as missing instead of the whole value as mistyped.
inline void requireObject(const nlohmann::json& json)
{
    if (!json.is_object())
        throw KeyedDecodingError(KeyedDecodingErrorCode::typeMismatch,
                                 "The data couldn’t be read because it isn’t in the correct format.");
}

// The value under `key`, or nullptr when the key is missing or null.
inline const nlohmann::json* find(const nlohmann::json& json, const char* key)
{
    // The returned pointer refers into `json`, so it is valid only while that object lives and the
    // entry stays in place.
    const auto it = json.find(key);
    if (it == json.end() || it->is_null())
        return nullptr;
    return &*it;
}

inline const nlohmann::json& required(const nlohmann::json& json, const char* key)
{
    const nlohmann::json* value = find(json, key);
    if (value == nullptr)
        fail(KeyedDecodingErrorCode::missingKey, key);
    return *value;
}

inline std::string asString(const nlohmann::json& value, const char* key)
{
    if (!value.is_string())
        fail(KeyedDecodingErrorCode::typeMismatch, key);
    return value.get<std::string>();
}

inline int asInt(const nlohmann::json& value, const char* key)
{
    // Unsigned values go first because the library's integer test accepts them too, and reading a
    // huge one as signed could wrap past the range check. For example, 3000000000 exceeds
    // 2147483647 and fails here.
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<int>::max()))
            fail(KeyedDecodingErrorCode::typeMismatch, key);
        return static_cast<int>(u);
    }
    if (value.is_number_integer()) {
        const auto i = value.get<std::int64_t>();
        if (i < std::numeric_limits<int>::min() || i > std::numeric_limits<int>::max())
            fail(KeyedDecodingErrorCode::typeMismatch, key);
        return static_cast<int>(i);
    }
    // Reached by everything not stored as an integer, including 5.0, which is not rounded or
    // converted.
    fail(KeyedDecodingErrorCode::typeMismatch, key);
}

inline std::string requiredString(const nlohmann::json& json, const char* key)
{
    return asString(required(json, key), key);
}

inline bool requiredBool(const nlohmann::json& json, const char* key)
{
    const nlohmann::json& value = required(json, key);
    if (!value.is_boolean())
        fail(KeyedDecodingErrorCode::typeMismatch, key);
    return value.get<bool>();
}

// An empty array gives an empty list. One element that is not a string, null included, rejects the
// whole array, and the error carries the array's key.
inline CompactList<RecordText> requiredStrings(const nlohmann::json& json, const char* key)
{
    const nlohmann::json& value = required(json, key);
    if (!value.is_array())
        fail(KeyedDecodingErrorCode::typeMismatch, key);
    CompactList<RecordText> result;
    result.reserve(value.size());
    for (const nlohmann::json& element : value)
        result.push_back(asString(element, key));
    return result;
}

// Only a missing or null value gives nullopt: an empty string is returned as a value, and a wrong
// type still throws.
inline std::optional<std::string> optionalString(const nlohmann::json& json, const char* key)
{
    const nlohmann::json* value = find(json, key);
    if (value == nullptr)
        return std::nullopt;
    return asString(*value, key);
}

inline std::optional<int> optionalInt(const nlohmann::json& json, const char* key)
{
    const nlohmann::json* value = find(json, key);
    if (value == nullptr)
        return std::nullopt;
    // A number outside the range of int throws here too, rather than counting as absent.
    return asInt(*value, key);
}

}  // namespace KeyedCoding
