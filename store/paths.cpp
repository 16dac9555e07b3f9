#include "store/paths.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace pimo::store {

namespace {

std::optional<std::string> non_empty(std::optional<std::string> value) {
    if (value && value->empty()) return std::nullopt;
    return value;
}

std::optional<std::string> absolute(std::optional<std::string> value) {
    if (value && (value->empty() || value->front() != '/')) return std::nullopt;
    return value;
}

std::unexpected<Error> system_error(const std::filesystem::path& path, int code) {
    return fail(path.string() + ": " + (code == ENOSPC ? kDiskFull : std::strerror(code)));
}

// The per-user folder under the temporary folder, created 0700 or checked to be
// a real folder owned by us that nobody else may enter.
Result<std::filesystem::path> private_temp_folder(const Environment& env) {
    const std::filesystem::path temp = absolute(env.variable("TMPDIR")).value_or("/tmp");
    const std::filesystem::path folder = temp / ("pimo-" + std::to_string(::geteuid()));
    if (auto made = make_folders(temp); !made) return std::unexpected(made.error());
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return system_error(folder, errno);
    struct stat info {};
    if (::lstat(folder.c_str(), &info) != 0) return system_error(folder, errno);
    if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid() || (info.st_mode & 077) != 0)
        return fail(folder.string() + ": the folder is not private to this user.");
    return folder;
}

// Where a chain of symbolic links starting at `path` ends: `path` itself when it
// is no link (or does not exist).
Result<std::filesystem::path> link_end(const std::filesystem::path& path) {
    constexpr int kMostLinks = 40;  // as the kernel's own limit before ELOOP
    std::filesystem::path at = path;
    for (int followed = 0; followed < kMostLinks; ++followed) {
        struct stat info {};
        if (::lstat(at.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return at;
        std::error_code error;
        const auto next = std::filesystem::read_symlink(at, error);
        if (error) return system_error(path, error.value());
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
    return system_error(path, ELOOP);
}

}  // namespace

Environment Environment::process() {
    Environment env;
    env.variable = [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (value == nullptr) return std::nullopt;
        return std::string(value);
    };
    env.account_home = []() -> std::optional<std::string> {
        long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
        std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
        struct passwd entry {};
        struct passwd* found = nullptr;
        if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr ||
            found->pw_dir == nullptr || found->pw_dir[0] == '\0')
            return std::nullopt;
        return std::string(found->pw_dir);
    };
    return env;
}

Result<std::filesystem::path> database_path(const Environment& env) {
    if (auto given = env.variable("PIMO_DB")) return std::filesystem::path(*given);
    if (auto data = absolute(env.variable("XDG_DATA_HOME")))
        return std::filesystem::path(*data) / "Pimo" / "pimo.db";
    auto home = non_empty(env.variable("HOME"));
    if (!home) home = non_empty(env.account_home());
    if (home) return std::filesystem::path(*home) / ".local" / "share" / "Pimo" / "pimo.db";
    auto folder = private_temp_folder(env);
    if (!folder) return std::unexpected(folder.error());
    return *folder / "Pimo" / "pimo.db";
}

Result<void> make_folders(const std::filesystem::path& folder) {
    if (folder.empty()) return {};
    std::filesystem::path partial;
    for (const auto& part : folder) {
        partial /= part;
        if (part == "/" || part.empty() || part == "." || part == "..") continue;
        if (::mkdir(partial.c_str(), 0700) == 0) continue;
        const int code = errno;
        struct stat info {};
        // An existing folder (or a link to one) is fine.
        if (code == EEXIST && ::stat(partial.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
        return system_error(folder, code == EEXIST ? ENOTDIR : code);
    }
    return {};
}

Result<bool> make_private_file(const std::filesystem::path& file) {
    // A link to a file not made yet is followed here, as SQLite would follow it,
    // so the file it makes is private too; where the chain ends is created without
    // following anything further.
    auto target = link_end(file);
    if (!target) return std::unexpected(target.error());
    const int fd = ::open(target->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    if (errno == EEXIST) return false;
    return system_error(file, errno);
}

std::string plain_path(const std::filesystem::path& path) {
    const std::string text = path.string();
    if (!text.empty() && text.front() == '/') return text;
    return "./" + text;
}

}  // namespace pimo::store
