#pragma once
// What the updater was built with and what it works on: the running version, the
// update host, the trusted signing keys, and the paths and limits of one process.
// Every update function takes a `Config`, so tests run the shipped code on temporary
// folders and small limits while the program uses `Config::build()`.

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace pimo::update {

// The version of this build; it is also the user agent's and the window's.
extern const std::string_view VERSION;
// The maker's update host (build setting PIMO_UPDATE_HOST).
extern const std::string_view HOST;

// "https://" + HOST + "/pimo/latest.json".
std::string default_feed();
// The download page: "https://" + HOST + "/pimo".
std::string page();

struct Config {
    // The running executable, links resolved; the installed bundle is two levels up.
    Result<std::string> executable = fail("no executable");
    // The cache folder that receives "Pimo/update"; none when no absolute one exists.
    std::optional<std::string> cache;
    pid_t pid = 0;
    // Trusted raw Ed25519 public keys in Base64, several while keys are rotated.
    std::vector<std::string> public_keys;
    // Named in the messages.
    std::string host;
    std::uint64_t feed_limit = 65536;
    std::uint64_t archive_limit = 209715200;
    // What the archive may unpack to, in bytes and entries.
    std::uint64_t unpacked_limit = 1073741824;
    std::uint64_t entry_limit = 100000;

    // The build's host and keys, this process, the executable as it was when first
    // asked (after an update `/proc/self/exe` names the removed old copy, so the
    // program asks once at start-up), and the cache folder of the environment.
    static Config build();
};

// The running executable with links resolved, read from /proc/self/exe on the first
// call and then kept for the life of the process.
const Result<std::string>& startup_executable();

// $XDG_CACHE_HOME when absolute, else $HOME/.cache when HOME is absolute, else the
// account's home folder + "/.cache"; none when no absolute folder results.
std::optional<std::string> cache_folder();

// The build's trusted keys (build setting PIMO_UPDATE_PUBLIC_KEYS, a CMake list that
// reaches the program comma-separated).
std::vector<std::string> build_public_keys();

}  // namespace pimo::update
