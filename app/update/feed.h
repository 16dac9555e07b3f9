#pragma once
// The update feed: where it is, how curl fetches it, what a release in it looks like,
// how version texts compare, and how curl's failures read to the user.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/update/config.h"
#include "app/update/process.h"
#include "core/error.h"

namespace pimo::update {

// One release offered by the feed.
struct Release {
    std::string version;
    std::string url;
    std::optional<std::string> notes;  // the address of a page about the release
    std::string sha256;                // 64 hexadecimal digits of the archive's digest
    // Base64 of the signing key's id (8 bytes) and the Ed25519 signature (64 bytes).
    std::optional<std::string> signature;

    friend bool operator==(const Release&, const Release&) = default;
};

using Version = std::vector<std::uint64_t>;

// PIMO_UPDATE_FEED when set to valid UTF-8 (unchanged, even empty), else the default feed.
std::string feed();

// The address starts with "http://127.0.0.1" or "http://localhost", followed by
// nothing, "/", or ":" and a port (digits up to the end or a "/").
bool local(std::string_view address);

// The address begins with "https://" (byte-exact) or is local.
bool https_or_local(std::string_view address);

// curl for the address; callers append further arguments after the address.
Command curl(std::string_view address);

// curl for the feed: `curl` with a 60 s time-out, the feed's size limit and no caching.
Command check_command(std::string_view address, const Config& config);

// Fetches and reads the feed. Versions are not compared here.
Result<Release> check(std::string_view address, const Config& config = Config::build(), const Stop* stop = nullptr);

// The message for curl's exit code; none when curl did not end normally.
std::string curl_failure(std::optional<int> exit_code, std::string_view host);

// The feed document: an object with "version", "url", "sha256", optional "notes" and
// "signature" (other keys ignored), or an array of those values in the order version,
// url, notes, sha256 and an optional signature. None when unreadable.
std::optional<Release> read_feed(std::string_view text);

// A release the check accepts: a 64-digit hexadecimal digest, a readable version and
// an https (or local) address.
bool valid(const Release& release);

std::optional<Version> parse_version(std::string_view text);
// a is newer than b; false when either is unreadable.
bool newer(std::string_view a, std::string_view b);

}  // namespace pimo::update
