// The update's verification costs: the streamed SHA-256 of a release archive at the
// size limit (200 MiB) and one Ed25519 signature check.

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/update/verify.h"
#include "core/data.h"

namespace {

using Clock = std::chrono::steady_clock;

// Wall time on a steady clock, so waiting for the disk is included and a change of the system time
// has no effect.
double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main() {
    using namespace pimo::update;
    // Exactly 200 blocks of 1 MiB. The loop below writes whole blocks, so the size must stay a
    // multiple of the block for the file to match it.
    constexpr std::size_t kArchive = 209715200;

    std::string path = "/tmp/pimo-bench-update-XXXXXX";
    // mkstemp fills in the name and opens the file. The name is unlinked at once, and the system
    // frees the space when the descriptor closes, on the early returns too.
    const int fd = ::mkstemp(path.data());
    if (fd < 0) return 1;
    ::unlink(path.c_str());
    std::vector<char> block(1 << 20);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 131 + 7);
    for (std::size_t written = 0; written < kArchive; written += block.size())
        if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) return 1;

    // The fastest of three rounds counts, which leaves out delays from other work. Each round
    // rewinds first, as writing or reading leaves the offset at the end.
    double best = 1e9;
    std::string hex;
    for (int round = 0; round < 3; ++round) {
        ::lseek(fd, 0, SEEK_SET);
        const auto start = Clock::now();
        auto digest = sha256_file(fd);
        best = std::min(best, seconds_since(start));
        if (!digest) return 1;
        hex = sha256_hex(*digest);
    }
    ::close(fd);
    std::printf("SHA-256 of 200 MiB, streamed   goal <= 1.000 s    measured %.3f s (%.0f MiB/s)\n", best,
                200 / best);
    std::printf("digest buffers                 goal <= 1024 KiB   measured %zu KiB\n", kDigestBufferSize / 1024);

    EVP_PKEY* key = nullptr;
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
    EVP_PKEY_keygen_init(ctx);
    EVP_PKEY_keygen(ctx, &key);
    EVP_PKEY_CTX_free(ctx);
    // An Ed25519 public key has 32 bytes and a signature 64. Each size goes in as the room
    // available and comes back as the length written.
    std::vector<std::uint8_t> raw(32);
    std::size_t raw_size = raw.size();
    EVP_PKEY_get_raw_public_key(key, raw.data(), &raw_size);
    const std::string message = signed_text("1.4.0", hex);
    std::vector<std::uint8_t> signature(64);
    std::size_t signature_size = signature.size();
    EVP_MD_CTX* sign = EVP_MD_CTX_new();
    // No digest is named because Ed25519 does its own hashing, so the message is signed in one
    // call.
    EVP_DigestSignInit(sign, nullptr, nullptr, nullptr, key);
    EVP_DigestSign(sign, signature.data(), &signature_size, reinterpret_cast<const unsigned char*>(message.data()),
                   message.size());
    EVP_MD_CTX_free(sign);
    EVP_PKEY_free(key);
    const KeyId id = key_id(raw);
    // The field holds the key's id followed by the signature, encoded as one text.
    std::vector<std::uint8_t> field(id.begin(), id.end());
    field.insert(field.end(), signature.begin(), signature.end());
    const std::string encoded = pimo::model::data::encode(field);
    const std::vector<std::string> keys = {pimo::model::data::encode(raw)};

    constexpr int kRounds = 2000;
    const auto start = Clock::now();
    int good = 0;
    // Counts the checks that succeed. A single refusal marks the printed line and makes the exit
    // status 1, since the time of a refused check would say little.
    for (int i = 0; i < kRounds; ++i) good += verify_signature(encoded, "1.4.0", hex, keys).has_value();
    const double each = seconds_since(start) / kRounds;
    std::printf("Ed25519 signature check        goal <= 1.000 ms   measured %.3f ms%s\n", each * 1e3,
                good == kRounds ? "" : " (FAILED to verify)");
    return good == kRounds ? 0 : 1;
}
