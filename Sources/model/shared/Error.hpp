#pragma once
// Typed errors: every component throws one error type, an enum of cases plus the message
// the user sees. All derive from QuillometError so callers can show any of them.
#include <exception>
#include <string>
#include <utility>

class QuillometError : public std::exception {
public:
    explicit QuillometError(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const noexcept { return message_; }

private:
    std::string message_;
};

template <class Code>
class TypedError : public QuillometError {
public:
    TypedError(Code code, std::string message) : QuillometError(std::move(message)), code_(code) {}
    Code code() const noexcept { return code_; }

private:
    Code code_;
};
