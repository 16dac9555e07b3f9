#pragma once
// The error of every store operation: another copy's save got in first, or one
// message (SQLite's text or one of the store's own sentences) shown unchanged.
// A message says whether it passes: a database another connection holds locked,
// or a full disk, may be gone at the next try; every other failure stays.

#include <expected>
#include <string>
#include <utility>

namespace pimo::store {

class Error {
public:
    enum class Kind { Conflict, Message, Busy, DiskFull };

    static Error conflict() { return Error(Kind::Conflict, {}); }
    static Error message(std::string text) { return Error(Kind::Message, std::move(text)); }
    // The database was locked past the busy timeout.
    static Error busy(std::string text) { return Error(Kind::Busy, std::move(text)); }
    static Error disk_full(std::string text);

    Kind kind() const { return kind_; }
    bool is_conflict() const { return kind_ == Kind::Conflict; }
    // The failure may be gone at the next try: the lock released, the space back.
    bool is_passing() const { return kind_ == Kind::Busy || kind_ == Kind::DiskFull; }

    // The text shown to the user: the conflict sentence or the carried message.
    std::string to_string() const;

    friend bool operator==(const Error&, const Error&) = default;

private:
    Error(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

    Kind kind_;
    std::string text_;
};

// How every store failure caused by a full disk reads, whichever layer saw it.
inline constexpr const char* kDiskFull = "the disk is full";

inline Error Error::disk_full(std::string text) { return Error(Kind::DiskFull, text.empty() ? kDiskFull : std::move(text)); }

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error::message(std::move(message))); }

}  // namespace pimo::store
