#pragma once
// CompactOptional<T>: an optional value in the space of the value itself.
//
// std::optional<T> adds a flag to T, padded to T's alignment: 8 bytes more for a RecordText or a
// GrampsDate, of which a large tree holds millions. A type whose representation has states that
// no value uses lends one of them to mean "absent", through a specialisation beside the type of
//
//   template <> struct CompactOptionalTraits<T> {
//       static void setAbsent(T& value) noexcept;        // T must stay destructible and copyable
//       static bool isAbsent(const T& value) noexcept;
//   };
//
// The optional always holds a T; while absent that T is in the marker state and never handed
// out. Copying and moving go through T's own copy and move, which carry the marker along. The
// interface is the part of std::optional the records use, and the optional converts to and from
// std::optional. An absent optional equals std::nullopt and nothing else; an engaged one
// compares by its value.
#include <concepts>
#include <cstddef>
#include <functional>
#include <iosfwd>
#include <optional>
#include <type_traits>
#include <utility>

template <class T>
struct CompactOptionalTraits;

template <class T>
class CompactOptional;

namespace CompactOptionalDetail {
template <class U>
inline constexpr bool isOptional = false;
template <class U>
inline constexpr bool isOptional<std::optional<U>> = true;
template <class U>
inline constexpr bool isOptional<CompactOptional<U>> = true;

// A U that stands for a value (not an optional, nothing, or the in-place tag).
template <class U>
concept plainValue = !isOptional<std::remove_cvref_t<U>> && !std::same_as<std::remove_cvref_t<U>, std::nullopt_t> &&
                     !std::same_as<std::remove_cvref_t<U>, std::in_place_t>;
}  // namespace CompactOptionalDetail

template <class T>
class CompactOptional {
    using Traits = CompactOptionalTraits<T>;

public:
    using value_type = T;

    CompactOptional() noexcept { Traits::setAbsent(value_); }
    CompactOptional(std::nullopt_t) noexcept { Traits::setAbsent(value_); }
    CompactOptional(const T& value) : value_(value) {}
    CompactOptional(T&& value) noexcept(std::is_nothrow_move_constructible_v<T>) : value_(std::move(value)) {}
    template <class U>
    requires CompactOptionalDetail::plainValue<U> &&
        (!std::same_as<std::remove_cvref_t<U>, T>)&&std::constructible_from<T, U&&> explicit(
            !std::is_convertible_v<U&&, T>) CompactOptional(U&& value)
        : value_(std::forward<U>(value))
    {}
    template <class... Arguments>
    explicit CompactOptional(std::in_place_t, Arguments&&... arguments) : value_(std::forward<Arguments>(arguments)...)
    {}
    template <class U>
    requires std::constructible_from<T, const U&> CompactOptional(const std::optional<U>& other)
    {
        if (other)
            value_ = T(*other);
        else
            Traits::setAbsent(value_);
    }
    template <class U>
    requires std::constructible_from<T, U&&> CompactOptional(std::optional<U>&& other)
    {
        if (other)
            value_ = T(std::move(*other));
        else
            Traits::setAbsent(value_);
    }

    CompactOptional(const CompactOptional&) = default;
    CompactOptional(CompactOptional&& other) noexcept(std::is_nothrow_move_constructible_v<T>)
        : value_(std::move(other.value_))
    {
        keepAbsent(other);
    }
    CompactOptional& operator=(const CompactOptional&) = default;
    CompactOptional& operator=(CompactOptional&& other) noexcept(std::is_nothrow_move_assignable_v<T>)
    {
        if (this != &other) {
            value_ = std::move(other.value_);
            keepAbsent(other);
        }
        return *this;
    }
    CompactOptional& operator=(std::nullopt_t) noexcept
    {
        reset();
        return *this;
    }
    CompactOptional& operator=(const T& value)
    {
        value_ = value;
        return *this;
    }
    CompactOptional& operator=(T&& value) noexcept(std::is_nothrow_move_assignable_v<T>)
    {
        value_ = std::move(value);
        return *this;
    }
    template <class U>
    requires CompactOptionalDetail::plainValue<U> &&
        (!std::same_as<std::remove_cvref_t<U>, T>)&&std::constructible_from<T, U&&> CompactOptional&
        operator=(U&& value)
    {
        value_ = T(std::forward<U>(value));
        return *this;
    }
    template <class U>
    requires std::constructible_from<T, const U&> CompactOptional& operator=(const std::optional<U>& other)
    {
        if (other)
            value_ = T(*other);
        else
            reset();
        return *this;
    }
    template <class U>
    requires std::constructible_from<T, U&&> CompactOptional& operator=(std::optional<U>&& other)
    {
        if (other)
            value_ = T(std::move(*other));
        else
            reset();
        return *this;
    }
    ~CompactOptional() = default;

    bool has_value() const noexcept { return !Traits::isAbsent(value_); }
    explicit operator bool() const noexcept { return has_value(); }

    // Unchecked access, as std::optional's.
    T& operator*() & noexcept { return value_; }
    const T& operator*() const& noexcept { return value_; }
    T&& operator*() && noexcept { return std::move(value_); }
    T* operator->() noexcept { return &value_; }
    const T* operator->() const noexcept { return &value_; }

    T& value() &
    {
        check();
        return value_;
    }
    const T& value() const&
    {
        check();
        return value_;
    }
    T&& value() &&
    {
        check();
        return std::move(value_);
    }
    template <class U>
    T value_or(U&& fallback) const&
    {
        return has_value() ? value_ : static_cast<T>(std::forward<U>(fallback));
    }
    template <class U>
    T value_or(U&& fallback) &&
    {
        return has_value() ? std::move(value_) : static_cast<T>(std::forward<U>(fallback));
    }

    void reset() noexcept { Traits::setAbsent(value_); }
    template <class... Arguments>
    T& emplace(Arguments&&... arguments)
    {
        value_ = T(std::forward<Arguments>(arguments)...);
        return value_;
    }
    void swap(CompactOptional& other) noexcept(std::is_nothrow_swappable_v<T>)
    {
        using std::swap;
        swap(value_, other.value_);
    }
    friend void swap(CompactOptional& a, CompactOptional& b) noexcept(std::is_nothrow_swappable_v<T>) { a.swap(b); }

    // As a std::optional of T, or of anything T converts to (as std::optional<T> converts).
    template <class U>
    requires std::constructible_from<U, const T&>
    operator std::optional<U>() const& { return has_value() ? std::optional<U>(std::in_place, value_) : std::nullopt; }
    template <class U>
    requires std::constructible_from<U, T&&>
    operator std::optional<U>() &&
    {
        return has_value() ? std::optional<U>(std::in_place, std::move(value_)) : std::nullopt;
    }

    friend bool operator==(const CompactOptional& a, const CompactOptional& b)
    {
        if (a.has_value() != b.has_value())
            return false;
        return !a.has_value() || a.value_ == b.value_;
    }
    friend bool operator==(const CompactOptional& a, std::nullopt_t) noexcept { return !a.has_value(); }

private:
    void check() const
    {
        if (!has_value())
            throw std::bad_optional_access();
    }
    // A moved-from optional that was absent stays absent (T's move may have left a value).
    void keepAbsent(CompactOptional& source) noexcept
    {
        if (!has_value())
            Traits::setAbsent(source.value_);
    }

    T value_;
};

// Compared with a value or a std::optional. (Templates of the optional's type, so that nothing
// converts to it on the way: a value that converts to T must not compare as an optional.)
template <class T, class U>
requires CompactOptionalDetail::plainValue<U> && requires(const T& t, const U& u)
{
    {
        t == u
        } -> std::convertible_to<bool>;
}
bool operator==(const CompactOptional<T>& a, const U& b)
{
    return a.has_value() && *a == b;
}

template <class T, class U>
requires requires(const T& t, const U& u)
{
    {
        t == u
        } -> std::convertible_to<bool>;
}
bool operator==(const CompactOptional<T>& a, const std::optional<U>& b)
{
    if (a.has_value() != b.has_value())
        return false;
    return !a.has_value() || *a == *b;
}

// Printed as GoogleTest prints a std::optional: "(nullopt)" or "(value)".
template <class Char, class CharTraits, class T>
requires requires(std::basic_ostream<Char, CharTraits>& stream, const T& value)
{
    stream << value;
}
std::basic_ostream<Char, CharTraits>& operator<<(std::basic_ostream<Char, CharTraits>& stream,
                                                 const CompactOptional<T>& value)
{
    if (!value)
        return stream << "(nullopt)";
    return stream << '(' << *value << ')';
}

// The keyed (JSON) form: null when absent, the value's form otherwise.
template <class Json, class T>
void to_json(Json& json, const CompactOptional<T>& value)
{
    if (value)
        json = *value;
    else
        json = nullptr;
}

template <class Json, class T>
void from_json(const Json& json, CompactOptional<T>& value)
{
    if (json.is_null())
        value.reset();
    else
        value = json.template get<T>();
}

template <class T>
struct std::hash<CompactOptional<T>> {
    std::size_t operator()(const CompactOptional<T>& value) const
    {
        // An absent value hashes as libstdc++ hashes an empty std::optional.
        return value ? std::hash<T>()(*value) : static_cast<std::size_t>(-3333);
    }
};
