/*
 * Follows an update through its steps on real files in temporary folders: finding the installed
 * bundle and the downloaded one, reading versions, unpacking, checking the signature, swapping the
 * bundles and starting the new copy. A bundle here is a folder with a VERSION file and an
 * executable bin/pimo. The swap takes its rename calls as a replaceable step, so tests can watch
 * the disk after each call or make a chosen call fail. Messages are compared word for word, so
 * changing a text in the update code means changing it here.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "app/update/install.h"
#include "app/update/unpack.h"
#include "app/update/verify.h"
#include "tests/app/update/support.h"

using namespace pimo::update;
using namespace pimo::update::testing;

extern char** environ;

namespace {

// The smallest folder that passes for a bundle. A program_mode without execute bits, such as 0644,
// makes one that find_app must pass over.
void make_bundle(const std::string& path, const std::string& version = "1.4.0", mode_t program_mode = 0755) {
    write_file(path + "/VERSION", version);
    write_file(path + "/bin/pimo", "#!/bin/sh\n", program_mode);
}

Config config_for(const std::string& executable) {
    Config c;
    c.executable = executable;
    c.host = "updates.test";
    return c;
}

}  // namespace

TEST(UpdateBundle, FindsTheInstalledBundleTwoLevelsUp) {
    TempDir dir;
    make_bundle(dir / "Pimo");
    make_bundle(dir / "media/Pimo");
    write_file(dir / "build/app/pimo", "", 0755);
    write_file(dir / "NoVersion/bin/pimo", "", 0755);
    const std::string build = "This Pimo runs from a build, not an installed app. Download the new version instead.";
    const std::string move = "Move Pimo from the removable disk into a folder on this computer first, then check for updates again.";
    // The volume paths near the end get the build message, not the one about moving, because no
    // bundle lies there: a bundle has to be found before its place is judged. The bare name and
    // "/pimo" have no folder two levels up to look in.
    struct Case {
        std::string executable;
        std::string want;  // the bundle, or the message
        bool ok;
    } cases[] = {
        {dir / "Pimo/bin/pimo", dir / "Pimo", true},
        {dir / "build/app/pimo", build, false},
        {dir / "NoVersion/bin/pimo", build, false},
        {"pimo", build, false},
        {"/pimo", build, false},
        {"/media/user/stick/Pimo/bin/pimo", build, false},
        {"/tmp/.mount_Pimo/bin/pimo", build, false},
    };
    for (const auto& c : cases) {
        auto bundle = installed_bundle(config_for(c.executable));
        ASSERT_EQ(bundle.has_value(), c.ok) << c.executable;
        EXPECT_EQ(c.ok ? *bundle : bundle.error().message, c.want) << c.executable;
    }
    // When the program's own path could not be found out, that error is handed on unchanged
    // instead of the build message.
    Config broken;
    broken.executable = pimo::fail("No such file or directory (os error 2)");
    EXPECT_EQ(installed_bundle(broken).error().message, "No such file or directory (os error 2)");
}

TEST(UpdateBundle, AsksToMoveABundleOnARemovableOrMountedVolume) {
    // Runs only where the volume folder exists and may be written; nothing is made above it.
    for (const std::string root : {"/media/pimo-update-test", "/run/media/pimo-update-test"}) {
        std::error_code ec;
        const std::string volumes = std::filesystem::path(root).parent_path().string();
        // create_directories also returns false for a folder that already exists, so one that was
        // there before is skipped and never reaches the remove_all below.
        if (!std::filesystem::is_directory(volumes, ec) || !std::filesystem::create_directories(root + "/Pimo", ec)) {
            std::printf("skipped %s: cannot make a folder there\n", root.c_str());
            continue;
        }
        make_bundle(root + "/Pimo");
        auto bundle = installed_bundle(config_for(root + "/Pimo/bin/pimo"));
        // Removed before the assertions, since a failing ASSERT leaves the test at once and would
        // leave the folder on the volume.
        std::filesystem::remove_all(root, ec);
        ASSERT_FALSE(bundle);
        EXPECT_EQ(bundle.error().message, "Move Pimo from the removable disk into a folder on this computer first, then check for updates again.");
    }
    TempDir dir;
    // Here the path alone marks the bundle as mounted, through a folder whose name starts with
    // .mount_, so this part runs on any machine.
    make_bundle(dir / ".mount_Pimo1a2b/Pimo");
    auto bundle = installed_bundle(config_for(dir / ".mount_Pimo1a2b/Pimo/bin/pimo"));
    ASSERT_FALSE(bundle);
    EXPECT_EQ(bundle.error().message, "Move Pimo from the removable disk into a folder on this computer first, then check for updates again.");
}

TEST(UpdateBundle, FindsTheFirstRealBundleInByteOrder) {
    TempDir dir;
    make_bundle(dir / "b");
    make_bundle(dir / "a");
    make_bundle(dir / "B");
    // In bytes 'B' is 0x42 and comes before 'a', 0x61. Neither the order of making nor an
    // alphabetical order that ignores case would give this result.
    EXPECT_EQ(find_app(dir.path()).value(), dir / "B");

    TempDir none;
    // Each entry in this folder misses one condition: the execute bit, lying directly in the
    // searched folder, the VERSION file, being a folder at all, a program that is a file, and a
    // bundle or program that is not a link.
    make_bundle(none / "not-executable", "1.4.0", 0644);
    make_bundle(none / "outer/Pimo");
    write_file(none / "no-version/bin/pimo", "", 0755);
    write_file(none / "file", "");
    std::filesystem::create_directories(none / "program-is-folder/bin/pimo");
    write_file(none / "program-is-folder/VERSION", "1.4.0");
    // The links below lead to a complete bundle, so they are refused for being links and not for
    // leading nowhere.
    make_bundle(dir / "real");
    std::filesystem::create_directory_symlink(dir / "real", none / "link");
    write_file(none / "linked-program/VERSION", "1.4.0");
    std::filesystem::create_directories(none / "linked-program/bin");
    std::filesystem::create_symlink(dir / "real/bin/pimo", none / "linked-program/bin/pimo");
    EXPECT_EQ(find_app(none.path()).error().message, "There is no app in the download");
    EXPECT_EQ(find_app(none / "missing").error().message, "No such file or directory (os error 2)");
}

TEST(UpdateBundle, ReadsTheVersionFile) {
    TempDir dir;
    // White space is trimmed at the ends but kept inside, as in "1.4 beta". Nothing is returned
    // for a file that is empty once trimmed, holds a byte that is not UTF-8 (0xff), or is as long
    // as 5000 bytes.
    struct Case {
        std::string bytes;
        std::optional<std::string> want;
    } cases[] = {
        {"1.4.0", "1.4.0"}, {"  1.4.0\n", "1.4.0"}, {"1.4 beta\r\n", "1.4 beta"}, {"", std::nullopt},
        {" \n\t", std::nullopt}, {"1.4\xff", std::nullopt}, {std::string(5000, '1'), std::nullopt},
    };
    for (const auto& c : cases) {
        write_file(dir / "Pimo/VERSION", c.bytes);
        EXPECT_EQ(bundle_version(dir / "Pimo"), c.want) << c.bytes;
    }
    // The file has to go before the link can be made at the same path. The link leads to a
    // readable "1.4.0", so getting nothing back shows that links are not followed.
    std::filesystem::remove(dir / "Pimo/VERSION");
    EXPECT_EQ(bundle_version(dir / "Pimo"), std::nullopt);
    write_file(dir / "real", "1.4.0");
    std::filesystem::create_symlink(dir / "real", dir / "Pimo/VERSION");
    EXPECT_EQ(bundle_version(dir / "Pimo"), std::nullopt);
}

TEST(UpdateBundle, SwapsAndRollsBack) {
    TempDir dir;
    make_bundle(dir / "Pimo", "1.3.8");
    make_bundle(dir / "new/Pimo", "1.4.0");
    ASSERT_TRUE(pimo::update::swap(dir / "new/Pimo", dir / "Pimo"));
    EXPECT_EQ(read_file(dir / "Pimo/VERSION"), "1.4.0");
    // An exchange leaves the old bundle at the new one's former path, so the swap has to delete it
    // from there as well as leave no .Pimo.previous.
    EXPECT_FALSE(exists(dir / "new/Pimo"));
    EXPECT_FALSE(exists(dir / ".Pimo.previous"));

    // A new bundle that is not there: the old one is put back.
    auto missing = pimo::update::swap(dir / "gone", dir / "Pimo");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message, "Could not put the new Pimo in place: No such file or directory (os error 2)");
    EXPECT_EQ(read_file(dir / "Pimo/VERSION"), "1.4.0");
    EXPECT_FALSE(exists(dir / ".Pimo.previous"));

    // Both paths are missing, and the message is about the old bundle.
    EXPECT_EQ(pimo::update::swap(dir / "x", dir / "absent").error().message,
              "Could not move the old Pimo aside: No such file or directory (os error 2)");
}

TEST(UpdateBundle, CopiesAcrossFileSystems) {
    TempDir dir;
    struct stat a {}, b {};
    // Equal device numbers mean one file system, where a plain rename would work and the copying
    // would go untested.
    if (::stat(dir.path().c_str(), &a) != 0 || ::stat("/dev/shm", &b) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm to swap across";
    std::string shm = "/dev/shm/pimo-update-XXXXXX";
    ASSERT_NE(::mkdtemp(shm.data()), nullptr);
    make_bundle(dir / "Pimo", "1.3.8");
    make_bundle(shm + "/Pimo", "1.4.0");
    ASSERT_TRUE(pimo::update::swap(shm + "/Pimo", dir / "Pimo"));
    EXPECT_EQ(read_file(dir / "Pimo/VERSION"), "1.4.0");
    struct stat program {};
    ASSERT_EQ(::stat((dir / "Pimo/bin/pimo").c_str(), &program), 0);
    // The copy has to carry the modes over as well as the bytes: without the owner's execute bit
    // the new program could not start.
    EXPECT_NE(program.st_mode & 0100, 0u);
    EXPECT_FALSE(exists(shm + "/Pimo"));
    EXPECT_FALSE(exists(dir / ".Pimo.previous"));
    // This folder lies outside TempDir, so the test removes it itself.
    std::filesystem::remove_all(shm);
}

// The real rename, with a look after every step: were the program to end there,
// would an installed copy be left?
struct Watched {
    std::string installed;
    std::vector<std::string> moments;  // the installed version after each step
    // The returned step keeps a pointer to this object, so the Watched must outlive the swap and
    // must not be moved meanwhile.
    SwapSteps steps() {
        return {[this](const std::string& from, const std::string& to, unsigned flags) {
            const int code = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) == 0 ? 0 : errno;
            // Noted after failed calls too, so the list has one entry for each call the swap
            // makes. "none" would mean a moment with no installed copy.
            moments.push_back(exists(installed + "/VERSION") ? read_file(installed + "/VERSION") : "none");
            return code;
        }};
    }
};

TEST(UpdateBundle, AnInstalledCopyIsInPlaceAfterEveryStepOfTheSwap) {
    TempDir dir;
    make_bundle(dir / "Pimo", "1.3.8");
    make_bundle(dir / "new/Pimo", "1.4.0");
    Watched watched{dir / "Pimo", {}};
    ASSERT_TRUE(pimo::update::swap(dir / "new/Pimo", dir / "Pimo", watched.steps()));
    // One entry means one call: the exchange put 1.4.0 in place in a single step, and the
    // installed path was never empty.
    EXPECT_EQ(watched.moments, std::vector<std::string>{"1.4.0"});
    EXPECT_FALSE(exists(dir / "new/Pimo"));
    EXPECT_FALSE(exists(dir / ".Pimo.previous"));

    // From another file system the new bundle is copied beside the old one first.
    struct stat a {}, b {};
    // A plain return rather than a skip, since the first half of the test has already been
    // checked.
    if (::stat(dir.path().c_str(), &a) != 0 || ::stat("/dev/shm", &b) != 0 || a.st_dev == b.st_dev) return;
    std::string shm = "/dev/shm/pimo-update-XXXXXX";
    ASSERT_NE(::mkdtemp(shm.data()), nullptr);
    make_bundle(shm + "/Pimo", "1.5.0");
    watched.moments.clear();
    ASSERT_TRUE(pimo::update::swap(shm + "/Pimo", dir / "Pimo", watched.steps()));
    EXPECT_EQ(watched.moments, (std::vector<std::string>{"1.4.0", "1.5.0"}));  // the refused exchange, then the swap
    EXPECT_FALSE(exists(shm + "/Pimo"));
    EXPECT_FALSE(exists(dir / ".Pimo.incoming"));
    std::filesystem::remove_all(shm);
}

TEST(UpdateBundle, WithoutExchangeTheOldBundleIsPutBackOrTheMessageSaysWhereItIs) {
    // In place and put_back 0 lets the real rename run. A null message means the swap succeeds; a
    // null installed means the old bundle ends up at the previous path and nothing is installed.
    struct Case {
        const char* name;
        int place;     // the error of renaming the new bundle into place
        int put_back;  // the error of renaming the old bundle back
        const char* message;
        const char* installed;
    };
    const Case cases[] = {
        {"placed", 0, 0, nullptr, "1.4.0"},
        {"put back", EIO, 0, "Could not put the new Pimo in place: Input/output error (os error 5)", "1.3.8"},
        {"lost", EIO, EACCES,
         "Could not put the new Pimo in place: Input/output error (os error 5). The old Pimo could not be put back "
         "either (permission denied); it is at ",
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        make_bundle(dir / "Pimo", "1.3.8");
        make_bundle(dir / "new/Pimo", "1.4.0");
        const std::string installed = dir / "Pimo";
        const std::string previous = dir / ".Pimo.previous";
        const SwapSteps steps{[&](const std::string& from, const std::string& to, unsigned flags) {
            if (flags != 0) return EINVAL;  // a file system that cannot exchange
            // Putting back is told apart by its source and must be tested before the next line,
            // which matches the same target. In "lost" the exchange gets EINVAL, the old bundle
            // really moves aside, the new one gets EIO, and putting back gets EACCES. In "put
            // back" this last rename runs for real.
            if (to == installed && from == previous) return c.put_back != 0 ? c.put_back : ::rename(from.c_str(), to.c_str());
            if (to == installed && c.place != 0) return c.place;
            return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
        }};
        const auto swapped = pimo::update::swap(dir / "new/Pimo", installed, steps);
        if (!c.message) {
            EXPECT_TRUE(swapped);
        } else {
            ASSERT_FALSE(swapped);
            // When the old bundle is lost the message ends with the path where it lies, so the
            // user can find it.
            EXPECT_EQ(swapped.error().message, c.message + std::string(c.installed ? "" : previous));
        }
        if (c.installed) {
            EXPECT_EQ(read_file(installed + "/VERSION"), c.installed);
            EXPECT_FALSE(exists(previous));
        } else {
            EXPECT_EQ(read_file(previous + "/VERSION"), "1.3.8");
        }
    }
}

// A copy from another file system that fails (here on a link to nothing in the
// new bundle) says so in this system's words, and the old bundle stays installed.
TEST(UpdateBundle, AFailedCopyAcrossFileSystemsSaysWhatFailed) {
    struct Case {
        const char* name;
        bool exchanges;  // whether the file system can exchange two paths in one step
    };
    for (const Case& c : {Case{"copied beside, then exchanged", true}, Case{"copied into place", false}}) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        make_bundle(dir / "Pimo", "1.3.8");
        make_bundle(dir / "new/Pimo", "1.4.0");
        // The link's target does not exist, so copying the bundle fails with ENOENT, the error 2
        // in the message expected below.
        std::filesystem::create_symlink(dir / "nowhere", dir / "new/Pimo/bin/helper");
        const std::string fresh = dir / "new/Pimo";
        const SwapSteps steps{[&](const std::string& from, const std::string& to, unsigned flags) {
            if (flags != 0 && !c.exchanges) return EINVAL;
            // Any rename of the new bundle itself is refused as crossing file systems, which
            // forces a copy. Renames between other paths are real, so moving the old bundle aside
            // and back happens on disk.
            if (from == fresh) return EXDEV;  // the download lies on another file system
            return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), flags) == 0 ? 0 : errno;
        }};
        const auto swapped = pimo::update::swap(fresh, dir / "Pimo", steps);
        ASSERT_FALSE(swapped);
        EXPECT_EQ(swapped.error().message,
                  "Could not put the new Pimo in place: copying it from another file system failed: No such file or "
                  "directory (os error 2)");
        EXPECT_EQ(read_file(dir / "Pimo/VERSION"), "1.3.8");
        // What was copied before the failure has to be cleared: beside the old bundle in the first
        // case, at the installed path in the second, where it must go before the old bundle can be
        // renamed back.
        EXPECT_FALSE(exists(dir / ".Pimo.incoming"));
        EXPECT_FALSE(exists(dir / ".Pimo.previous"));
    }
}

TEST(UpdateBundle, PlainIoNamesPermissionsPlainly) {
    // Both permission errors give the same words without a number, while others keep the system's
    // text and their number.
    EXPECT_EQ(plain_io(EACCES), "permission denied");
    EXPECT_EQ(plain_io(EPERM), "permission denied");
    EXPECT_EQ(plain_io(ENOSPC), "No space left on device (os error 28)");
}

TEST(UpdateBundle, RefusesAWorkFolderThatIsALinkOrMissing) {
    TempDir dir;
    make_bundle(dir / "Pimo", "1.3.8");
    std::filesystem::create_directories(dir / "elsewhere/update");
    write_file(dir / "elsewhere/update/precious", "keep");
    std::filesystem::create_directories(dir / "cache");
    // The work folder would be cache/Pimo/update, which through this link is elsewhere/update.
    // Following it would put the file kept there at risk when the folder is cleared or filled.
    std::filesystem::create_directory_symlink(dir / "elsewhere", dir / "cache/Pimo");
    Config config = config_for(dir / "Pimo/bin/pimo");
    config.cache = dir / "cache";
    const Release release{"1.4.0", "https://127.0.0.1:1/x.zip", std::nullopt, std::string(64, '0'), std::nullopt};
    auto result = install(release, config);
    ASSERT_FALSE(result);
    // The error is the link's and not that of a failed connection, so the folder is checked before
    // the download starts.
    EXPECT_EQ(result.error().message, "Too many levels of symbolic links (os error 40)");
    EXPECT_EQ(read_file(dir / "elsewhere/update/precious"), "keep");

    // A relative cache path counts as none at all, since it would depend on the folder the program
    // was started in.
    for (std::optional<std::string> cache : {std::optional<std::string>(), std::optional<std::string>("relative")}) {
        config.cache = cache;
        EXPECT_EQ(install(release, config).error().message, "There is no cache folder");
    }
}

TEST(UpdateBundle, CacheFolderNeverUsesARelativeHome) {
    const char* saved_cache = std::getenv("XDG_CACHE_HOME");
    const char* saved_home = std::getenv("HOME");
    // Copied at once, because setenv may make the pointers from getenv invalid. Afterwards the
    // pointers only tell whether a variable was set.
    const std::string cache = saved_cache ? saved_cache : "";
    const std::string home = saved_home ? saved_home : "";
    ::setenv("XDG_CACHE_HOME", "/x/cache", 1);
    EXPECT_EQ(cache_folder(), "/x/cache");
    ::setenv("XDG_CACHE_HOME", "relative", 1);
    ::setenv("HOME", "/home/someone", 1);
    // The relative XDG_CACHE_HOME is passed over, and .cache under the home folder is used
    // instead.
    EXPECT_EQ(cache_folder(), "/home/someone/.cache");
    for (const char* bad : {"", "relative/home"}) {
        ::setenv("HOME", bad, 1);
        auto folder = cache_folder();
        // The account's home, never the relative one.
        if (folder) {
            EXPECT_EQ(folder->front(), '/');
        }
    }
    // The environment belongs to the whole process, so later tests would see these values. A
    // variable that was unset is unset again rather than left empty.
    saved_cache ? ::setenv("XDG_CACHE_HOME", cache.c_str(), 1) : ::unsetenv("XDG_CACHE_HOME");
    saved_home ? ::setenv("HOME", home.c_str(), 1) : ::unsetenv("HOME");
}

TEST(UpdateBundle, UnpacksPlainFilesWithMaskedModes) {
    TempDir dir;
    using K = ZipEntry::Kind;
    write_zip(dir / "a.zip", {{"Pimo/", K::Folder, "", 0777},
                              {"Pimo/bin/pimo", K::File, "run", 04777},
                              {"Pimo/readme", K::File, "text", 0666}});
    std::filesystem::create_directory(dir / "out");
    const int fd = ::open((dir / "a.zip").c_str(), O_RDONLY);
    ASSERT_TRUE(unpack(fd, dir / "out", {}));
    ::close(fd);
    struct stat info {};
    ::stat((dir / "out/Pimo/bin/pimo").c_str(), &info);
    // The mask can only be read by setting it, so it is set to 0 and put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    // From 04777 the set-user-ID bit and the write bits of group and others are dropped, leaving
    // 0755, from which the process's mask then takes more. With a mask of 077 the file would have
    // 0700.
    EXPECT_EQ(info.st_mode & 07777, 0755u & ~mask);
    ::stat((dir / "out/Pimo/readme").c_str(), &info);
    EXPECT_EQ(info.st_mode & 0111, 0u);
    EXPECT_EQ(read_file(dir / "out/Pimo/bin/pimo"), "run");
}

TEST(UpdateBundle, SignatureNeedsATrustedKey) {
    Key key, rotated;
    const std::string digest(64, 'a');
    const auto signature = key.sign_release("1.4.0", digest);
    // The right key stands last, so an entry that is no key and a key that doesn't match must be
    // passed over without ending the search.
    const std::vector<std::string> keys = {"junk", rotated.public_base64(), key.public_base64()};
    EXPECT_TRUE(verify_signature(signature, "1.4.0", digest, keys));
    EXPECT_EQ(verify_signature(signature, "1.4.0", digest, {}).error().message,
              "The download is signed, but not by Pimo's developer");
    // The version is part of the signed text, so a signature for 1.4.0 cannot be used to offer the
    // same file as 1.4.1.
    EXPECT_EQ(verify_signature(signature, "1.4.1", digest, keys).error().message,
              "The download's signature doesn't check out");
    EXPECT_EQ(verify_signature(std::nullopt, "1.4.0", digest, keys).error().message, "The download isn't signed");
    EXPECT_EQ(signed_text("1.4.0", digest), "pimo-update-v1\n1.4.0\n" + digest + "\n");
}

TEST(UpdateBundle, HexOfADigest) {
    Digest digest{};
    // The bytes rise by 8 from 1: 1, 9, 17 up to 31 * 8 + 1 = 249, written 01, 09, 11 and f9. The
    // first two show that a leading zero is kept.
    for (std::size_t i = 0; i < digest.size(); ++i) digest[i] = static_cast<std::uint8_t>(i * 8 + 1);
    EXPECT_EQ(sha256_hex(digest), "0109111921293139414951596169717981899199a1a9b1b9c1c9d1d9e1e9f1f9");
}

TEST(UpdateRelaunch, StartsTheNewCopyOnlyOnceTheProcessHasEnded) {
    TempDir dir;
    const std::string marker = dir / "marker";
    // The script writes its own path to a .part file and then renames it, so the marker is
    // complete as soon as it exists and the test cannot read it half written.
    write_file(dir / "Pimo/bin/pimo", "#!/bin/sh\necho \"$0\" > '" + marker + ".part' && mv '" + marker + ".part' '" + marker + "'\n", 0755);
    write_file(dir / "Pimo/VERSION", "1.4.0");
    pid_t helper = 0;
    char sleep_name[] = "sleep";
    char seconds[] = "600";
    char* argv[] = {sleep_name, seconds, nullptr};
    // This sleep plays the old Pimo that is still running; it lasts far longer than the test
    // needs.
    ASSERT_EQ(::posix_spawn(&helper, "/bin/sleep", nullptr, nullptr, argv, environ), 0);

    ASSERT_TRUE(relaunch_when_gone(dir / "Pimo", helper));
    // The shell looks five times a second; give it a few looks while the helper lives.
    EXPECT_FALSE(wait_for_file(marker, 1.0));
    ::kill(helper, SIGKILL);
    ::waitpid(helper, nullptr, 0);
    // The waitpid above is needed as well as the kill: a dead child that nobody has waited for
    // still answers kill -0, and the shell would go on waiting.
    ASSERT_TRUE(wait_for_file(marker, 30));
    EXPECT_EQ(read_file(marker), dir / "Pimo/bin/pimo\n");
}

TEST(UpdateRelaunch, ScriptIsExact) {
    // The process number and the bundle's path come in as quoted arguments, so spaces or quotes in
    // the path cannot change the script. exec puts the new Pimo in the shell's place, so no shell
    // stays behind.
    EXPECT_EQ(std::string(kRelaunchScript),
              "while /bin/kill -0 \"$1\" 2>/dev/null; do /bin/sleep 0.2; done; exec \"$2/bin/pimo\"");
}
