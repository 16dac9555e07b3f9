#pragma once
// What makes a download trustworthy before it is opened: its SHA-256 digest, read
// in pieces from the one open file, and the release signature, a detached Ed25519
// signature by one of the build's trusted keys over the version and the digest.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/update/process.h"
#include "core/error.h"

namespace pimo::update {

using Digest = std::array<std::uint8_t, 32>;
using KeyId = std::array<std::uint8_t, 8>;

// 64 lower-case hexadecimal digits, two for each byte in order.
std::string sha256_hex(std::span<const std::uint8_t, 32> digest);

// The one buffer a digest reads through: the archive may be hundreds of megabytes.
inline constexpr std::size_t kDigestBufferSize = 256 * 1024;

// The digest of everything from the file's current offset to its end, read through
// a fixed buffer. Fails with the system's error text, or when the file passes `limit`
// bytes with `over_limit` set.
struct DigestError {
    std::string message;
    bool over_limit = false;
};
std::expected<Digest, DigestError> sha256_file(int fd, std::uint64_t limit = UINT64_MAX, const Stop* stop = nullptr);

// The text a release signature covers.
std::string signed_text(std::string_view version, std::string_view sha256_hex);

// The first 8 bytes of the SHA-256 of the raw public key.
KeyId key_id(std::span<const std::uint8_t> raw_public_key);

// Checks the feed's "signature" (Base64 of key id and signature) of a release whose
// archive has the digest `sha256_hex`. Fails, in this order of checks, with
// "The download isn't signed" (none or empty), "The download is signed, but not by
// Pimo's developer" (no trusted key has its id) or "The download's signature doesn't
// check out" (malformed or not matching). Keys that are not 32 bytes of Base64 are skipped.
Result<void> verify_signature(const std::optional<std::string>& signature, std::string_view version,
                              std::string_view sha256_hex, const std::vector<std::string>& public_keys);

}  // namespace pimo::update
