/*
 * Replaces the installed bundle with a downloaded release. install() goes in a fixed order: locate
 * the bundle, prove that its folder can be written, download into a private work folder, check
 * digest and signature, unpack, compare versions, and swap last, so a failure before the swap
 * leaves the installed app untouched. swap() exchanges the two folders in one step where the file
 * system allows it, and otherwise keeps the old bundle aside to put it back on failure.
 * relaunch_when_gone() is a separate step that starts the new copy once the running process has
 * ended.
 */
#include "app/update/install.h"

#include <dirent.h>
#include <stdio.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <vector>

#include "app/update/unpack.h"
#include "app/update/verify.h"
#include "core/text.h"

namespace pimo::update {

// $1 is the process to wait for and $2 the bundle. kill -0 sends no signal and just reports
// whether the process can still be signalled, polled every 0.2 seconds. exec then replaces the
// shell, so no shell stays behind the new app.
const char* const kRelaunchScript =
    "while /bin/kill -0 \"$1\" 2>/dev/null; do /bin/sleep 0.2; done; exec \"$2/bin/pimo\"";

namespace {

namespace fs = std::filesystem;

// Owns one descriptor and closes it at the end of its scope. A failed open may be stored too: -1
// is kept for the caller to test and is not closed. Copying is barred because two owners would
// close the same number twice.
class Fd {
public:
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() {
        if (fd_ >= 0) ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Removes a folder with everything in it when it goes out of scope; links inside are
// removed, never followed.
class RemoveAtEnd {
public:
    explicit RemoveAtEnd(std::string path) : path_(std::move(path)) {}
    ~RemoveAtEnd() {
        // The error is swallowed because a destructor has no way to return it, and the install's
        // own result matters more than a leftover folder.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    RemoveAtEnd(const RemoveAtEnd&) = delete;
    RemoveAtEnd& operator=(const RemoveAtEnd&) = delete;

private:
    std::string path_;
};

// For cleanup where a missing path is normal and a failure shows up in the step that follows, such
// as a rename onto the same name.
void remove_all_quietly(const std::string& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

// The parent folder of a path; none for the root and for a bare name.
std::optional<std::string> folder_of(const std::string& path) {
    const fs::path p(path);
    // "/" has no relative part and "pimo" has an empty parent, so both give none; "/opt/pimo"
    // gives "/opt".
    if (!p.has_relative_path()) return std::nullopt;
    const fs::path parent = p.parent_path();
    if (parent.empty() || parent == p) return std::nullopt;
    return parent.string();
}

// By default a link does not count, even one that leads to a regular file; follow accepts it.
bool is_regular(const std::string& path, bool follow = false) {
    struct stat info {};
    return (follow ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) == 0 && S_ISREG(info.st_mode);
}

// A folder of this user that is no link, created 0700 when missing.
Result<void> own_folder(const std::string& path) {
    // An existing entry is no error yet. The lstat below judges what is really there, whether it
    // was just made or found.
    if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return fail(os_error(errno));
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return fail(os_error(errno));
    if (S_ISLNK(info.st_mode)) return fail(os_error(ELOOP));
    if (!S_ISDIR(info.st_mode)) return fail(os_error(ENOTDIR));
    // A folder of another user is refused, since its owner could exchange the files in it between
    // two steps of the install.
    if (info.st_uid != ::geteuid()) return fail(os_error(EPERM));
    return {};
}

// Creates the cache folder's missing ancestors as store folders are made: 0700, an
// existing folder (or a link to one) accepted.
Result<void> make_ancestors(const std::string& folder) {
    fs::path partial;
    // The last component is left out: fresh_work_folder() makes it through own_folder(), which is
    // stricter and accepts no link.
    const fs::path parent = fs::path(folder).parent_path();
    for (const auto& part : parent) {
        partial /= part;
        if (part == "/" || part.empty() || part == "." || part == "..") continue;
        if (::mkdir(partial.c_str(), 0700) == 0) continue;
        const int code = errno;
        struct stat info {};
        // stat follows links here, so an ancestor such as a linked home folder is accepted. A file
        // in the way is reported as "not a directory" rather than "exists".
        if (code == EEXIST && ::stat(partial.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) continue;
        return fail(os_error(code == EEXIST ? ENOTDIR : code));
    }
    return {};
}

// A fresh, empty work folder: its cache folder, "Pimo" and "update" each a real
// folder of this user, so that nothing another user placed is followed or removed.
Result<void> fresh_work_folder(const std::string& cache) {
    // The order runs from the outside in, so each folder has been checked before something is
    // created or removed inside it.
    if (auto made = make_ancestors(cache); !made) return made;
    if (auto made = own_folder(cache); !made) return made;
    const std::string pimo = cache + "/Pimo";
    if (auto made = own_folder(pimo); !made) return made;
    const std::string work = pimo + "/update";
    // Leftovers of an earlier run go first. If the removal fails, own_folder() may still accept
    // the old folder, and the exclusive create in install() then stops at an archive left in it.
    remove_all_quietly(work);
    return own_folder(work);
}

// Digests may come in either case, so "AB12" equals "ab12". The sizes are compared first because
// std::equal reads as many characters from b as a has.
bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
               return lower(x) == lower(y);
           });
}

Result<void> download(const Release& release, const std::string& archive, const Config& config, const Stop* stop) {
    const Command command = download_command(release, archive, config);
    Limits limits;
    // run() watches the growing file against the same limit that curl gets as --max-filesize.
    limits.watched_file = archive;
    limits.file_limit = config.archive_limit;
    auto finished = run(command, limits, stop);
    if (!finished) return fail("Could not run curl: " + finished.error().message);
    // curl cannot enforce its size limit when the server sends no length.
    if (finished->over_limit) return fail("The download is larger than a release can be");
    if (finished->exit_code != 0) return fail(curl_failure(finished->exit_code, config.host));
    return {};
}

}  // namespace

// The shared curl arguments plus a 900 second limit, the archive's size limit and the output file.
// The release's own address is fetched, not the feed's.
Command download_command(const Release& release, const std::string& archive, const Config& config) {
    Command command = curl(release.url);
    for (std::string arg : {std::string("--max-time"), std::string("900"), std::string("--max-filesize"),
                            std::to_string(config.archive_limit), std::string("--output"), archive})
        command.args.push_back(std::move(arg));
    return command;
}

// Both permission errors get one plain wording; other codes keep the system's text.
std::string plain_io(int code) {
    if (code == EACCES || code == EPERM) return "permission denied";
    return os_error(code);
}

// Works from the executable's path alone: "/opt/pimo/bin/pimo" gives "/opt/pimo", provided the
// folder is named "bin" and a VERSION file lies beside it. Anything else counts as a build and is
// told to download by hand.
Result<std::string> installed_bundle(const Config& config) {
    if (!config.executable) return std::unexpected(config.executable.error());
    const std::string build = "This Pimo runs from a build, not an installed app. Download the new version instead.";
    const fs::path executable(*config.executable);
    const fs::path bin = executable.parent_path();
    if (!executable.has_relative_path() || bin == executable || bin.filename() != "bin") return fail(build);
    const fs::path bundle = bin.parent_path();
    if (bundle.empty() || bundle == bin) return fail(build);
    const std::string path = bundle.string();
    // A linked VERSION is accepted here, unlike in the unpacked download, where find_app() and
    // bundle_version() refuse links.
    if (!is_regular(path + "/VERSION", true)) return fail(build);
    const std::string text = text::to_utf8(text::to_utf16(path));
    if (text.starts_with("/media/") || text.starts_with("/run/media/") || text.find("/.mount_") != std::string::npos)
        return fail("Move Pimo from the removable disk into a folder on this computer first, then check for updates again.");
    return path;
}

// Only an absolute cache path is accepted, as a relative one would depend on the current
// directory. The result must stay the same path that fresh_work_folder() builds, because install()
// cleans up one and creates the other.
Result<std::string> work_folder(const Config& config) {
    if (!config.cache || config.cache->empty() || config.cache->front() != '/') return fail("There is no cache folder");
    return *config.cache + "/Pimo/update";
}

Result<void> install(const Release& release, const Config& config, const Stop* stop) {
    auto bundle = installed_bundle(config);
    if (!bundle) return std::unexpected(bundle.error());
    auto work = work_folder(config);
    if (!work) return std::unexpected(work.error());
    // Checked again here although the flow offers only newer releases, so a direct call cannot
    // install an older or equal version.
    if (!newer(release.version, VERSION))
        return fail("Pimo " + release.version + " isn't newer than this one (" + std::string(VERSION) + ")");
    const auto folder = folder_of(*bundle);
    if (!folder) return fail("The app has no folder");

    // Nothing is downloaded for a copy that could not be replaced.
    const std::string probe = *folder + "/.pimo-update-" + std::to_string(config.pid);
    // Creating a folder beside the bundle needs the same write permission as the renames in
    // swap(), so this tests it before the long download. The process id keeps two running copies
    // from using the same name.
    if (::mkdir(probe.c_str(), 0700) != 0)
        return fail("Pimo can't replace itself in " + *folder + " without an administrator. Download the new version instead.");
    ::rmdir(probe.c_str());

    if (auto made = fresh_work_folder(*config.cache); !made) return made;
    // From here on each return, including the successful one, removes the archive and whatever was
    // unpacked.
    RemoveAtEnd cleanup(*work);
    const std::string archive = *work + "/update.zip";
    const std::string unpacked = *work + "/unpacked";

    // Made here, private, so that an empty answer (for which curl writes no file) is
    // an empty download rather than a missing one.
    if (Fd made(::open(archive.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600)); made.get() < 0)
        return fail(os_error(errno));
    if (auto got = download(release, archive, config, stop); !got) return got;

    // Digest, signature and unpacking all read this one open file.
    Fd fd(::open(archive.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.get() < 0) return fail(os_error(errno));
    // The limit applies to the file as it lies on disk, whatever curl reported about its size.
    auto digest = sha256_file(fd.get(), config.archive_limit, stop);
    if (!digest) {
        if (digest.error().over_limit) return fail("The download is larger than a release can be");
        return fail(digest.error().message);
    }
    const std::string hex = sha256_hex(*digest);
    // The feed's digest is the first test of the content, made before the unpacker reads any of
    // it.
    if (!same_ignoring_ascii_case(hex, text::trim(release.sha256)))
        return fail("The download doesn't match what " + config.host + " said it would be");
    // The signature is checked against the version and the digest computed here, so it is tied to
    // the bytes on disk and not to the feed's own claim.
    if (auto signed_ok = verify_signature(release.signature, release.version, hex, config.public_keys); !signed_ok)
        return signed_ok;

    // The folder must not exist yet; as the work folder was just emptied, an existing one is an
    // error.
    if (::mkdir(unpacked.c_str(), 0700) != 0) return fail(os_error(errno));
    if (auto opened = unpack(fd.get(), unpacked, {config.unpacked_limit, config.entry_limit}, stop); !opened)
        return opened;
    auto app = find_app(unpacked);
    if (!app) return std::unexpected(app.error());
    const auto version = bundle_version(*app);
    if (!version) return fail("The download doesn't say which version it is");
    // The texts must match exactly: "2.1" and "2.1.0" differ here although newer() treats them as
    // equal. This keeps an archive from being installed under another version's name.
    if (*version != release.version)
        return fail(config.host + " said " + release.version + " but the download is " + *version);
    // Last point at which a stop takes effect. Once the swap has begun it runs to its end, so a
    // stop cannot leave it half done.
    if (stop != nullptr && stop->requested()) return fail(os_error(ECANCELED));
    // The namespace is spelled out because the arguments are std::string, and an unqualified call
    // would also find std::swap, which fits two non-const strings better.
    return update::swap(*app, *bundle);
}

// Looks only at direct children of the folder and takes the first that has a VERSION file, a bin
// folder and an executable bin/pimo. Other entries are passed over, so extra files in the archive
// do no harm to the search.
Result<std::string> find_app(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return fail(os_error(errno));
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    ::closedir(dir);
    // readdir gives no fixed order; sorting makes the choice repeatable when more than one folder
    // qualifies.
    std::sort(names.begin(), names.end());
    for (const auto& name : names) {
        const std::string path = folder + "/" + name;
        struct stat info {};
        // lstat keeps links out at each level, so the chosen app lies inside the unpacked folder
        // and does not point elsewhere.
        if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
        if (!is_regular(path + "/VERSION")) continue;
        if (::lstat((path + "/bin").c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) continue;
        // One execute bit for owner, group or others is enough.
        if (::lstat((path + "/bin/pimo").c_str(), &info) != 0 || !S_ISREG(info.st_mode) || (info.st_mode & 0111) == 0)
            continue;
        return path;
    }
    return fail("There is no app in the download");
}

std::optional<std::string> bundle_version(const std::string& bundle) {
    // O_NONBLOCK keeps the open from hanging if VERSION is a named pipe. fstat then checks the
    // opened file itself, so it cannot be exchanged between the check and the read.
    Fd fd(::open((bundle + "/VERSION").c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK));
    struct stat info {};
    if (fd.get() < 0 || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
    // A version is a short line; anything long is not one.
    std::string text(4096, '\0');
    std::size_t size = 0;
    for (;;) {
        const ssize_t n = ::read(fd.get(), text.data() + size, text.size() - size);
        // A read interrupted by a signal is repeated; other errors give no version.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return std::nullopt;
        if (n == 0) break;
        size += static_cast<std::size_t>(n);
        // A full buffer means the file has at least 4096 bytes, so 4095 is the longest accepted.
        // Leaving here also avoids a read of length zero, which would look like the end of the
        // file.
        if (size == text.size()) return std::nullopt;
    }
    text.resize(size);
    if (!text::is_valid_utf8(text)) return std::nullopt;
    const std::string_view trimmed = text::trim(text);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
}

namespace {

// What went wrong when the new bundle was copied from another file system.
std::string copy_failure(const std::error_code& error) {
    return "copying it from another file system failed: " + plain_io(error.value());
}

}  // namespace

Result<void> swap(const std::string& new_bundle, const std::string& installed) {
    return swap(new_bundle, installed, SwapSteps{});
}

Result<void> swap(const std::string& new_bundle, const std::string& installed, const SwapSteps& steps) {
    // Returns 0 or the errno value, so callers can tell EXDEV from other failures. A rename given
    // in steps takes the place of the system call, which lets a caller imitate a file system that
    // cannot exchange.
    const auto rename = [&steps](const std::string& from, const std::string& to, unsigned flags) {
        if (steps.rename) return steps.rename(from, to, flags);
        return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) == 0 ? 0 : errno;
    };
    const auto folder = folder_of(installed);
    if (!folder) return fail("The app has no folder");
    std::string name = fs::path(installed).filename().string();
    if (name.empty()) name = "Pimo";
    // For "/opt/pimo" these are "/opt/.pimo.previous" and "/opt/.pimo.incoming". Both lie in the
    // bundle's own folder, so moving between them and the bundle normally stays on one file
    // system.
    const std::string previous = *folder + "/." + name + ".previous";
    const std::string incoming = *folder + "/." + name + ".incoming";

    // A folder left from an earlier swap would make the rename of the old bundle fail, as a folder
    // can replace only an empty one.
    remove_all_quietly(previous);
    // After the exchange `source` holds the old bundle.
    std::string source = new_bundle;
    int exchanged = rename(source, installed, RENAME_EXCHANGE);
    if (exchanged == EXDEV) {
        // Copied onto the installed bundle's file system first, so that the swap
        // itself is still one step.
        remove_all_quietly(incoming);
        std::error_code copy_error;
        // The installed bundle has not been touched yet, so a failed copy needs no more than
        // removing the partial one.
        fs::copy(new_bundle, incoming, fs::copy_options::recursive, copy_error);
        if (copy_error) {
            remove_all_quietly(incoming);
            return fail("Could not put the new Pimo in place: " + copy_failure(copy_error));
        }
        // The copy is complete, so the unpacked one is no longer needed, and from here source
        // names the copy.
        remove_all_quietly(new_bundle);
        source = incoming;
        exchanged = rename(source, installed, RENAME_EXCHANGE);
    }
    if (exchanged == 0) {
        // source now names the old bundle, which is why it is deleted after a successful exchange.
        remove_all_quietly(source);
        return {};
    }

    // A file system that cannot exchange: two renames, the old bundle kept aside
    // until the new one is in place.
    if (const int code = rename(installed, previous, 0); code != 0)
        return fail("Could not move the old Pimo aside: " + plain_io(code));
    // Failures are collected instead of returned at once, because the old bundle has been moved
    // aside and must be put back first.
    std::optional<std::string> failure;
    if (const int code = rename(source, installed, 0); code != 0) {
        // Reached when the exchange failed for a reason other than EXDEV, so no copy was made
        // above, and the plain rename then finds two file systems.
        if (code == EXDEV) {
            std::error_code copy_error;
            fs::copy(source, installed, fs::copy_options::recursive, copy_error);
            if (copy_error)
                failure = copy_failure(copy_error);
            else
                remove_all_quietly(source);
        } else {
            failure = plain_io(code);
        }
    }
    // After a successful rename this finds nothing; after a failed one it removes the copy.
    if (source == incoming) remove_all_quietly(incoming);
    if (failure) {
        // A copy that broke off may have left part of a bundle here, and the old one cannot be
        // renamed onto a folder that is not empty.
        remove_all_quietly(installed);
        std::string message = "Could not put the new Pimo in place: " + *failure;
        // If even this fails, the message names the path of the old bundle, so the user can move
        // it back by hand.
        if (const int code = rename(previous, installed, 0); code != 0)
            message += ". The old Pimo could not be put back either (" + plain_io(code) + "); it is at " + previous;
        return fail(std::move(message));
    }
    // The old bundle is deleted only now that the new one is in place.
    remove_all_quietly(previous);
    return {};
}

// Must be called before the process pid ends, and returns without waiting for it. The word "sh"
// after the script fills $0, so that the pid lands in $1 and the bundle in $2. Passing them as
// arguments keeps spaces and quotes in the path from being read as shell code.
Result<void> relaunch_when_gone(const std::string& bundle, pid_t pid) {
    return start_detached(Command{"/bin/sh", {"-c", kRelaunchScript, "sh", std::to_string(pid), bundle}});
}

}  // namespace pimo::update
