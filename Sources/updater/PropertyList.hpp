#pragma once
// XML property lists: the format of a bundle's Info.plist and of the disk-image tool's answer.
// Read and written with pugixml; a value is text, a whole number, a real number, a truth value,
// an array or a dictionary (dates and data are kept as their text).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "model/shared/Error.hpp"

namespace PropertyList {

struct Value;
using Array = std::vector<Value>;
using Dictionary = std::vector<std::pair<std::string, Value>>;  // in document order

struct Date {
    std::string text;
    bool operator==(const Date&) const = default;
};
struct Data {
    std::string base64;
    bool operator==(const Data&) const = default;
};

struct Value {
    std::variant<std::string, std::int64_t, double, bool, Date, Data, Array, Dictionary> content;

    Value() : content(std::string()) {}
    template <class T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, Value>) Value(T value) : content(std::move(value)) {}
    Value(const char* text) : content(std::string(text)) {}

    const std::string* text() const { return std::get_if<std::string>(&content); }
    const Array* array() const { return std::get_if<Array>(&content); }
    const Dictionary* dictionary() const { return std::get_if<Dictionary>(&content); }
    // The member under `key` of a dictionary; none for other values or a missing key.
    const Value* find(std::string_view key) const;
    // The member's text, when the member exists and is text.
    std::optional<std::string> textFor(std::string_view key) const;

    bool operator==(const Value&) const;
};

enum class ErrorCode { notAPropertyList };
using Error = TypedError<ErrorCode>;

// Throws Error for text that is no well-formed property list.
Value parse(std::string_view xml);
// The XML text of a property list holding the value.
std::string serialize(const Value& value);

}  // namespace PropertyList
