/*
 * Reads and writes whole files through POSIX descriptors and answers questions about paths: where
 * a file panel starts, whether a choice is one of the database's files, what a name's extension
 * says. A save runs in a fixed order: follow links, create a temporary file in the target's
 * folder, copy the old mode, write, sync, close, rename. Failures of system calls become text
 * through one helper that is handed the errno value, so callers take it before clean-up can
 * overwrite it. The functions share no state, and an open descriptor belongs to a local guard that
 * closes it on early return.
 */
#include "app/export/files.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <random>

#include <QStandardPaths>

#include "core/text.h"

namespace pimo::files {

namespace fs = std::filesystem;

namespace {

Error file_error(const fs::path& path, int code) {
    return Error{path.string() + ": " + std::strerror(code)};
}

std::optional<fs::path> home() {
    if (const char* env = std::getenv("HOME"); env && *env) return fs::path(env);
    // getpwuid returns a pointer into static storage, so the folder is copied into a path at once.
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_dir && *entry->pw_dir)
        return fs::path(entry->pw_dir);
    return std::nullopt;
}

bool is_folder(const fs::path& path) {
    std::error_code ec;
    // With an error_code, a folder that cannot be examined counts as missing instead of throwing.
    return !path.empty() && fs::is_directory(path, ec);
}

fs::path user_folder(QStandardPaths::StandardLocation kind) {
    // Read from the desktop's user-dirs.dirs, so a localised "Dokumente" is found too.
    const QString named = QStandardPaths::writableLocation(kind);
    if (!named.isEmpty()) {
        const fs::path folder(named.toStdString());
        if (is_folder(folder)) return folder;
    }
    if (auto h = home(); h && is_folder(*h)) return *h;
    std::error_code ec;
    fs::path temp = fs::temp_directory_path(ec);
    return ec ? fs::path("/tmp") : temp;
}

struct Descriptor {
    int fd = -1;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
    // Gives up ownership so that an explicit close can report its result. Without the reset the
    // destructor would close the same number again, which might by then belong to another file.
    int release() {
        const int out = fd;
        fd = -1;
        return out;
    }
};

// The file a save replaces: a symbolic link is followed to its destination, so
// the link stays and what it names is replaced.
fs::path destination(const fs::path& path) {
    fs::path at = path;
    std::error_code ec;
    // The hop count ends a cycle such as a to b to a. A missing name is not a link, so a dangling
    // link yields the name it points to, which a save can then create.
    for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(at, ec)); ++hops) {
        const fs::path next = fs::read_symlink(at, ec);
        if (ec) break;
        // A relative link counts from its own folder: /a/b/link holding ../c gives /a/b/../c.
        at = next.is_absolute() ? next : at.parent_path() / next;
    }
    return at;
}

// Where a name leads when it may not exist: its links followed as far as they go,
// then made absolute with the links of its folders resolved.
fs::path resolved(const fs::path& path) {
    std::error_code ec;
    // The last link is followed first because weakly_canonical resolves only the part of a path
    // that exists and would leave a dangling link as it is.
    const fs::path absolute = fs::absolute(destination(path), ec);
    if (ec) return path.lexically_normal();
    const fs::path canonical = fs::weakly_canonical(absolute, ec);
    return ec ? absolute.lexically_normal() : canonical;
}

int write_all(int fd, std::span<const std::uint8_t> bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        // write may take fewer bytes than offered, so the next call starts at done. EINTR means
        // that nothing was written and the call is repeated.
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

}  // namespace

Result<std::vector<std::uint8_t>> read_at_most(const fs::path& path, std::uint64_t limit) {
    // Non-blocking, so that opening a FIFO cannot hang the task; only regular files are read.
    Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)};
    if (file.fd < 0) return std::unexpected(file_error(path, errno));
    struct stat info {};
    // The checks use the open descriptor, not the path, so they describe the very file that is
    // read below even if the name is replaced meanwhile.
    if (::fstat(file.fd, &info) != 0) return std::unexpected(file_error(path, errno));
    if (S_ISDIR(info.st_mode)) return std::unexpected(file_error(path, EISDIR));
    if (!S_ISREG(info.st_mode)) return std::unexpected(Error{path.string() + ": Not a regular file"});

    std::vector<std::uint8_t> bytes;
    // One byte past the limit tells a full file from a longer one: with a limit of 100, a 100-byte
    // file ends at end of file, while a longer one stops at 101 and is refused.
    const std::uint64_t want = limit + 1;
    bytes.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(want, static_cast<std::uint64_t>(info.st_size) + 1)));
    std::uint8_t chunk[65536];
    while (bytes.size() < want) {
        const std::size_t ask = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof chunk, want - bytes.size()));
        const ssize_t n = ::read(file.fd, chunk, ask);
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::unexpected(file_error(path, errno));
        }
        if (n == 0) break;
        bytes.insert(bytes.end(), chunk, chunk + n);
    }
    if (bytes.size() > limit) {
        return fail("Files are limited to " + std::to_string(limit / 1'048'576) + " MiB here.");
    }
    return bytes;
}

Result<void> not_notebook_file(const fs::path& path, const fs::path& database) {
    if (database.empty()) return {};
    struct stat chosen {};
    const bool exists = ::stat(path.c_str(), &chosen) == 0;
    const fs::path name = exists ? fs::path() : resolved(path);
    // SQLite keeps its files beside the database's destination when its path is a link.
    const fs::path real = resolved(database);
    for (const fs::path& base : {database, real}) {
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
            fs::path own = base;
            // Appends to the name itself, giving notes.db-wal, where the / operator would add a
            // folder level.
            own += suffix;
            struct stat info {};
            // A candidate that does not exist cannot be an existing choice. For a choice that does
            // not exist yet, names are compared, so a -wal file SQLite has not created is still
            // refused.
            const bool same = exists ? ::stat(own.c_str(), &info) == 0 && info.st_dev == chosen.st_dev &&
                                           info.st_ino == chosen.st_ino
                                     : resolved(own) == name;
            if (same) return fail(path.string() + ": This is the open notebook's own file.");
        }
    }
    return {};
}

fs::path documents() { return user_folder(QStandardPaths::DocumentsLocation); }

fs::path pictures() { return user_folder(QStandardPaths::PicturesLocation); }

fs::path downloads() { return user_folder(QStandardPaths::DownloadLocation); }

Result<void> write_file(const fs::path& path, std::span<const std::uint8_t> bytes, Access access) {
    return write_file(path, bytes, WriteSteps{}, access);
}

Result<void> write_file(const fs::path& path, std::span<const std::uint8_t> bytes, const WriteSteps& steps,
                        Access access) {
    const fs::path target = destination(path);
    // The temporary file has to share the target's folder because rename cannot cross file
    // systems. A bare name has no parent and uses the current folder.
    const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
    std::random_device random;
    fs::path temp;
    Descriptor file;
    for (int attempt = 0; attempt < 16 && file.fd < 0; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(random()));
        // For example, report.pdf is written as .report.pdf.1a2b3c4d.tmp. O_EXCL below refuses a
        // name that is taken, and only that error tries another.
        temp = folder / ("." + target.filename().string() + suffix);
        // Created like any new file, 0666 less the umask, unless it is private.
        file.fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, access == Access::Private ? 0600 : 0666);
        if (file.fd < 0 && errno != EEXIST) return std::unexpected(file_error(path, errno));
    }
    if (file.fd < 0) return std::unexpected(file_error(path, EEXIST));

    // Clean-up for failures while the temporary file is open. The code comes in by value because
    // close and unlink may change errno.
    auto abandon = [&](int code) -> Result<void> {
        ::close(file.release());
        ::unlink(temp.c_str());
        return std::unexpected(file_error(path, code));
    };
    // A replaced file keeps its permissions: a private backup stays private.
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        // Applied before the first byte is written, so the contents are not exposed under the
        // provisional mode. An old 0644 stays 0644 when shared and becomes 0600 when private.
        const mode_t kept = access == Access::Private ? old.st_mode & 07700 : old.st_mode & 07777;
        if (::fchmod(file.fd, kept) != 0) return abandon(errno);
    }
    if (const int code = write_all(file.fd, bytes); code != 0) return abandon(code);
    // The bytes must be durable before the rename, or a crash could leave the target's name on an
    // incomplete file.
    const int synced = steps.sync ? steps.sync(file.fd) : (::fsync(file.fd) == 0 ? 0 : errno);
    if (synced != 0) return abandon(synced);
    // close can report a delayed write error, so its result is checked while the old target is
    // still in place.
    if (::close(file.release()) != 0) {
        const int code = errno;
        ::unlink(temp.c_str());
        return std::unexpected(file_error(path, code));
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int code = errno;
        ::unlink(temp.c_str());
        return std::unexpected(file_error(path, code));
    }
    return {};
}

std::optional<std::string> file_name(const fs::path& path) {
    const fs::path last = path.filename();
    const std::string name = last.string();
    if (name.empty() || name == "." || name == ".." || !text::is_valid_utf8(name)) return std::nullopt;
    return name;
}

std::string extension(std::string_view name) {
    if (!text::is_valid_utf8(name)) return {};
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return {};
    // archive.tar.GZ gives "gz", and a name that ends in a dot gives an empty extension.
    std::string out(name.substr(dot + 1));
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string_view attachment_media_type(std::string_view name) {
    // The views point at string literals, so the returned type stays valid after the call.
    static constexpr std::pair<std::string_view, std::string_view> types[] = {
        {"pdf", "application/pdf"},   {"txt", "text/plain"},          {"md", "text/markdown"},
        {"csv", "text/csv"},          {"json", "application/json"},   {"zip", "application/zip"},
        {"png", "image/png"},         {"jpg", "image/jpeg"},          {"jpeg", "image/jpeg"},
        {"webp", "image/webp"},       {"doc", "application/msword"},  {"docx", "application/msword"},
        {"xls", "application/vnd.ms-excel"}, {"xlsx", "application/vnd.ms-excel"},
    };
    const std::string ext = extension(name);
    for (const auto& [e, type] : types) {
        if (ext == e) return type;
    }
    return "application/octet-stream";
}

}  // namespace pimo::files
