#pragma once
// The core error: one complete, human-readable sentence shown to the user unchanged.

#include <expected>
#include <iosfwd>
#include <string>

namespace pimo::error {

struct Error {
    std::string message;

    friend bool operator==(const Error&, const Error&) = default;
};

// Writes the message alone: no quotes, no prefix.
std::ostream& operator<<(std::ostream& out, const Error& e);

// The form a report of a program defect prints: Error("...") with the message
// quoted and escaped.
std::string debug_string(const Error& e);

}  // namespace pimo::error

namespace pimo {

using error::Error;

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error{std::move(message)}); }

}  // namespace pimo
