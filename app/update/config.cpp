/*
 * Gathers what the updater works with: values compiled in, the executable's path, the process id
 * and a cache folder taken from the environment or the account. Config::build puts them into one
 * Config, and the two address functions derive from the same host.
 */
#include "app/update/config.h"

#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>

#include "app/update/process.h"

#ifndef PIMO_UPDATE_VERSION
#error "PIMO_UPDATE_VERSION must name this build's version"
#endif
#ifndef PIMO_UPDATE_HOST
#error "PIMO_UPDATE_HOST must name the update host"
#endif
#ifndef PIMO_UPDATE_PUBLIC_KEYS
#define PIMO_UPDATE_PUBLIC_KEYS ""
#endif

namespace pimo::update {

const std::string_view VERSION = PIMO_UPDATE_VERSION;
const std::string_view HOST = PIMO_UPDATE_HOST;

std::string default_feed() { return "https://" + std::string(HOST) + "/pimo/latest.json"; }

std::string page() { return "https://" + std::string(HOST) + "/pimo"; }

std::vector<std::string> build_public_keys() {
    std::vector<std::string> keys;
    const std::string_view list = PIMO_UPDATE_PUBLIC_KEYS;
    std::size_t begin = 0;
    // Empty pieces are skipped: "k1,,k2" gives k1 from 0 to 2, nothing at 3 and k2 from 4 to 6,
    // and begin = 7 then ends the loop.
    while (begin <= list.size()) {
        std::size_t end = list.find(',', begin);
        if (end == std::string_view::npos) end = list.size();
        if (end > begin) keys.emplace_back(list.substr(begin, end - begin));
        begin = end + 1;
    }
    return keys;
}

const Result<std::string>& startup_executable() {
    // Initialised once, even with several threads calling; a failure is kept just like a path.
    static const Result<std::string> path = []() -> Result<std::string> {
        char buffer[PATH_MAX];
        if (::realpath("/proc/self/exe", buffer) == nullptr) return fail(os_error(errno));
        return std::string(buffer);
    }();
    return path;
}

namespace {

std::optional<std::string> absolute_variable(const char* name) {
    const char* value = std::getenv(name);
    // Unset, empty and relative values all count as absent.
    if (value == nullptr || value[0] != '/') return std::nullopt;
    return std::string(value);
}

std::optional<std::string> account_home() {
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when the system names no limit, hence the fallback size.
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    // getpwuid_r returns 0 with a null result when the user has no entry, so both are tested.
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
        found->pw_dir == nullptr || found->pw_dir[0] != '/')
        return std::nullopt;
    // Copied because pw_dir points into the local buffer.
    return std::string(found->pw_dir);
}

}  // namespace

std::optional<std::string> cache_folder() {
    if (auto cache = absolute_variable("XDG_CACHE_HOME")) return cache;
    // An empty or relative HOME would put the work folder wherever the program was started.
    auto home = absolute_variable("HOME");
    if (!home) home = account_home();
    if (!home) return std::nullopt;
    return *home + "/.cache";
}

Config Config::build() {
    Config config;
    config.executable = startup_executable();
    config.cache = cache_folder();
    config.pid = ::getpid();
    config.public_keys = build_public_keys();
    config.host = std::string(HOST);
    return config;
}

}  // namespace pimo::update
