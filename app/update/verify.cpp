/*
 * Checks a downloaded archive in two steps: sha256_file() hashes it, and verify_signature() checks
 * an Ed25519 signature over a short text holding the version and that digest in hex. The decoded
 * signature is a key id followed by 64 signature bytes; the id picks one of the given public keys,
 * and only the curve check proves anything. OpenSSL objects sit in owning pointers, so each early
 * return frees them.
 */
#include "app/update/verify.h"

#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>

#include "core/data.h"
#include "core/text.h"

namespace pimo::update {

namespace {

struct MdCtxFree {
    void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

constexpr std::size_t kKeySize = 32;
constexpr std::size_t kSignatureSize = 64;

}  // namespace

// The high half of a byte comes first: 0xAF takes digit 10, then digit 15.
std::string sha256_hex(std::span<const std::uint8_t, 32> digest) {
    std::string hex;
    hex.reserve(64);
    for (std::uint8_t byte : digest) {
        hex.push_back(text::kHexDigits[byte >> 4]);
        hex.push_back(text::kHexDigits[byte & 15]);
    }
    return hex;
}

// Hashes from the descriptor's current position, without rewinding, so the caller must place it at
// the start.
std::expected<Digest, DigestError> sha256_file(int fd, std::uint64_t limit, const Stop* stop) {
    MdCtx ctx(EVP_MD_CTX_new());
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1)
        return std::unexpected(DigestError{"SHA-256 is not available"});
    std::vector<std::uint8_t> buffer(kDigestBufferSize);
    std::uint64_t total = 0;
    for (;;) {
        if (stop != nullptr && stop->requested()) return std::unexpected(DigestError{os_error(ECANCELED)});
        const ssize_t n = ::read(fd, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(DigestError{os_error(errno)});
        }
        if (n == 0) break;
        total += static_cast<std::uint64_t>(n);
        // A file of exactly the limit passes; one byte more fails. The empty message with the flag
        // set marks this case apart from a read error.
        if (total > limit) return std::unexpected(DigestError{"", true});
        EVP_DigestUpdate(ctx.get(), buffer.data(), static_cast<std::size_t>(n));
    }
    Digest digest{};
    unsigned int size = 0;
    EVP_DigestFinal_ex(ctx.get(), digest.data(), &size);
    return digest;
}

// For version 1.2.0 the lines are "pimo-update-v1", "1.2.0" and the digest, each ended by a
// newline. The signer must build the same bytes, down to the case of the hex digits. With the
// version inside, a signature made for 1.2.0 fails for 1.3.0 even over the same archive.
std::string signed_text(std::string_view version, std::string_view sha256_hex) {
    std::string text = "pimo-update-v1\n";
    text.append(version);
    text.push_back('\n');
    text.append(sha256_hex);
    text.push_back('\n');
    return text;
}

// The id is the leading bytes of the key's SHA-256, as many as KeyId holds.
KeyId key_id(std::span<const std::uint8_t> raw_public_key) {
    Digest digest{};
    unsigned int size = 0;
    EVP_Digest(raw_public_key.data(), raw_public_key.size(), digest.data(), &size, EVP_sha256(), nullptr);
    KeyId id{};
    std::copy_n(digest.begin(), id.size(), id.begin());
    return id;
}

Result<void> verify_signature(const std::optional<std::string>& signature, std::string_view version,
                              std::string_view sha256_hex, const std::vector<std::string>& public_keys) {
    if (!signature || signature->empty()) return fail("The download isn't signed");
    const std::string broken = "The download's signature doesn't check out";
    auto decoded = model::data::decode(*signature);
    // Only a readable key id can name a key that is not ours; anything shorter is broken.
    if (!decoded || decoded->size() < KeyId{}.size()) return fail(broken);
    const std::span<const std::uint8_t> bytes(*decoded);
    const auto id = bytes.first(KeyId{}.size());
    std::optional<std::vector<std::uint8_t>> key;
    for (const auto& text : public_keys) {
        auto raw = model::data::decode(text::trim(text));
        // An unreadable or wrongly sized key is passed over, so one bad entry doesn't block the
        // others. If none is left, the signature counts as someone else's.
        if (!raw || raw->size() != kKeySize) continue;
        if (std::ranges::equal(key_id(*raw), id)) {
            key = std::move(*raw);
            break;
        }
    }
    if (!key) return fail("The download is signed, but not by Pimo's developer");
    // The full length is checked only after the key is found, so a signature with an unknown id is
    // reported as not ours whatever its length.
    if (bytes.size() != KeyId{}.size() + kSignatureSize) return fail(broken);

    Pkey pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key->data(), key->size()));
    MdCtx ctx(EVP_MD_CTX_new());
    // Ed25519 does its own hashing, so no digest is named here and the message must go through the
    // one-shot EVP_DigestVerify.
    if (!pkey || !ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return fail(broken);
    const std::string message = signed_text(version, sha256_hex);
    const auto sig = bytes.subspan(KeyId{}.size());
    // Only 1 means a match; errors can be negative, so testing for zero alone would let them
    // through.
    if (EVP_DigestVerify(ctx.get(), sig.data(), sig.size(), reinterpret_cast<const unsigned char*>(message.data()),
                         message.size()) != 1)
        return fail(broken);
    return {};
}

}  // namespace pimo::update
