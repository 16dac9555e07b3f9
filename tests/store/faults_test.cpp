#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <functional>
#include <thread>

#include "tests/store/faulty_vfs.h"
#include "tests/store/support.h"

using namespace pimo;
using namespace pimo::store;
using support::RawDb;
using support::TempDir;

namespace {

// Tests run as root, for whom file permissions mean nothing. While this is alive the
// process drops the capabilities that let it ignore them, so that a read-only file
// or folder refuses it as it would refuse anybody.
class PermissionsApply {
public:
    PermissionsApply() {
        header_.version = _LINUX_CAPABILITY_VERSION_3;
        header_.pid = 0;
        if (::syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
            reduced[cap / 32].effective &= ~(1u << (cap % 32));
        active_ = ::syscall(SYS_capset, &header_, reduced) == 0;
    }
    ~PermissionsApply() {
        if (active_) ::syscall(SYS_capset, &header_, saved_);
    }
    PermissionsApply(const PermissionsApply&) = delete;
    PermissionsApply& operator=(const PermissionsApply&) = delete;

private:
    __user_cap_header_struct header_{};
    __user_cap_data_struct saved_[2]{};
    bool active_ = false;
};

std::string bytes_of(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Dirty page_dirty(const std::string& id) {
    Dirty d;
    d.pages.insert(id);
    return d;
}

// Everything about a store that a failed operation must leave alone.
struct StoreState {
    std::int64_t generation;
    std::unordered_map<std::string, std::uint64_t> fingerprints;
    friend bool operator==(const StoreState&, const StoreState&) = default;
};

StoreState state_of(const Store& store) { return {store.generation(), store.fingerprints()}; }

model::Workspace edited(model::Workspace w, int round) {
    support::page_of(w, "page-1").blocks[0].text = "Edited " + std::to_string(round);
    support::page_of(w, "page-3").blocks[0].data = model::Data(model::Data::Buffer(5000 + round, 7));
    support::page_of(w, "page-3").blocks[0].id = "picture-" + std::to_string(round);
    std::swap(w.notebooks[0].sections[0].pages[0], w.notebooks[0].sections[0].pages[1]);
    w.revision += round;
    return w;
}

// Runs `body` in a child process on a real, small file system of its own (tmpfs
// mounted with `options` at `folder` in the child's private mount namespace, so
// nothing outside sees it) and returns the text the body reports; none where the
// system allows no such mount.
std::optional<std::string> on_small_disk(const std::filesystem::path& folder, const char* options,
                                         const std::function<std::string()>& body) {
    constexpr int kNoMount = 77;
    int out[2];
    if (::pipe(out) != 0) return std::nullopt;
    const pid_t pid = ::fork();
    if (pid < 0) return std::nullopt;
    if (pid == 0) {
        ::close(out[0]);
        if (::unshare(CLONE_NEWNS) != 0 && ::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) ::_exit(kNoMount);
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) ::_exit(kNoMount);
        if (::mount("pimo-test", folder.c_str(), "tmpfs", 0, options) != 0) ::_exit(kNoMount);
        const std::string report = body();
        (void)!::write(out[1], report.data(), report.size());
        ::_exit(0);
    }
    ::close(out[1]);
    std::string report;
    char buffer[512];
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) report.append(buffer, static_cast<std::size_t>(n));
    ::close(out[0]);
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return "the child ended abnormally";
    if (WEXITSTATUS(status) == kNoMount) return std::nullopt;
    return report;
}

// Takes every free block of the file system holding `folder`.
void fill(const std::filesystem::path& folder) {
    std::FILE* file = std::fopen((folder / "filler").c_str(), "wb");
    if (file == nullptr) return;
    std::setvbuf(file, nullptr, _IONBF, 0);
    const std::string block(4096, 'x');
    while (std::fwrite(block.data(), 1, block.size(), file) == block.size()) {
    }
    // Whatever is left is smaller than a block.
    while (std::fwrite(block.data(), 1, 1, file) == 1) {
    }
    std::fclose(file);
}

std::string outcome(const Result<void>& result) { return result ? "ok" : result.error().to_string(); }

}  // namespace

TEST(Faults, ANewDatabaseInAReadOnlyFolderIsRefused) {
    TempDir dir;
    const auto folder = dir / "locked";
    ASSERT_EQ(::mkdir(folder.c_str(), 0555), 0);
    PermissionsApply apply;
    for (const auto& path : {folder / "pimo.db", folder / "sub" / "pimo.db"}) {
        auto store = Store::open(path);
        ASSERT_FALSE(store) << path;
        EXPECT_FALSE(store.error().is_conflict());
        EXPECT_EQ(store.error().to_string(),
                  (path.parent_path() == folder ? path : path.parent_path()).string() + ": Permission denied");
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder));
}

TEST(Faults, AReadOnlyDatabaseFileIsRefusedAndLeftAsItWas) {
    for (const bool folder_too : {false, true}) {
        TempDir dir;
        const auto folder = dir / "notes";
        const auto path = folder / "pimo.db";
        {
            auto store = support::open_store(path);
            ASSERT_TRUE(store.save(support::small_workspace(), Dirty{}));
        }
        const std::string before = bytes_of(path);
        ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
        if (folder_too) {
            ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
        }
        {
            PermissionsApply apply;
            auto store = Store::open(path);
            ASSERT_FALSE(store) << "folder read-only too: " << folder_too;
            EXPECT_EQ(store.error().to_string(), "attempt to write a readonly database");
        }
        EXPECT_TRUE(bytes_of(path) == before);
        EXPECT_FALSE(std::filesystem::exists(path.string() + "-wal"));
        ASSERT_EQ(::chmod(folder.c_str(), 0700), 0);
        ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
        // Writable again, it opens and holds what it held.
        auto store = support::open_store(path);
        auto loaded = store.load();
        ASSERT_TRUE(loaded && *loaded);
        EXPECT_EQ((*loaded)->revision, 7);
    }
}

TEST(Faults, AWriteLockHeldBeyondTheBusyTimeoutFailsTheSaveAndChangesNothing) {
    TempDir dir;
    const auto path = dir / "pimo.db";
    auto store = Store::open(path, std::chrono::milliseconds(150));
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->save(support::small_workspace(), Dirty{}));
    auto loaded = store->load();
    ASSERT_TRUE(loaded && *loaded);
    const StoreState before = state_of(*store);

    RawDb other(path);
    const std::string file_before = other.dump();
    ASSERT_EQ(other.exec("BEGIN IMMEDIATE;"), "");
    auto changed = edited(**loaded, 1);
    Dirty dirty;
    dirty.organisation = true;
    const auto started = std::chrono::steady_clock::now();
    auto saved = store->save(changed, dirty);
    const auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(saved);
    EXPECT_FALSE(saved.error().is_conflict());
    EXPECT_EQ(saved.error().to_string(), "database is locked");
    EXPECT_TRUE(saved.error().is_passing());
    EXPECT_GE(waited, std::chrono::milliseconds(100));
    EXPECT_TRUE(state_of(*store) == before);
    EXPECT_FALSE(store->connection().in_transaction());

    // Readers are never kept waiting by a writer.
    auto while_locked = store->load();
    ASSERT_TRUE(while_locked && *while_locked);
    EXPECT_TRUE(state_of(*store) == before);

    // Opening needs the lock for its migration steps too.
    auto second = Store::open(path, std::chrono::milliseconds(50));
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().to_string(), "database is locked");

    ASSERT_EQ(other.exec("COMMIT;"), "");
    EXPECT_TRUE(other.dump() == file_before);
    ASSERT_TRUE(store->save(changed, dirty));
    EXPECT_EQ(store->generation(), before.generation + 1);
    auto reread = support::open_store(path).load();
    ASSERT_TRUE(reread && *reread);
    EXPECT_EQ(support::difference(**reread, changed), "");
}

TEST(Faults, ASaveWaitsForALockReleasedWithinTheBusyTimeout) {
    TempDir dir;
    const auto path = dir / "pimo.db";
    auto store = support::open_store(path);
    ASSERT_TRUE(store.save(support::small_workspace(), Dirty{}));
    std::atomic<bool> locked{false};
    std::thread holder([&] {
        RawDb other(path);
        ASSERT_EQ(other.exec("BEGIN IMMEDIATE;"), "");
        locked = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        ASSERT_EQ(other.exec("COMMIT;"), "");
    });
    while (!locked) std::this_thread::yield();
    auto saved = store.save(support::small_workspace(), Dirty{});
    holder.join();
    ASSERT_TRUE(saved) << saved.error().to_string();
    EXPECT_EQ(store.generation(), 2);
}

// A failure at any write of a save (a full disk, a failing device) rolls the whole
// save back: the file holds the last committed workspace and the store is unchanged.
TEST(Faults, AFailingWriteAnywhereInASaveRollsItBack) {
    TempDir dir;
    const auto path = dir / "pimo.db";
    support::FaultyVfs vfs;
    auto store = support::open_store(path);
    ASSERT_TRUE(store.save(support::small_workspace(), Dirty{}));
    auto loaded = store.load();
    ASSERT_TRUE(loaded && *loaded);
    model::Workspace committed = std::move(**loaded);

    int failures = 0;
    for (int n = 1;; ++n) {
        SCOPED_TRACE("write " + std::to_string(n));
        const StoreState before = state_of(store);
        const auto next = edited(committed, n);
        Dirty dirty;
        dirty.organisation = true;
        dirty.full = n % 2 == 0;
        vfs.fail_write(n);
        auto saved = store.save(next, dirty);
        const bool fired = vfs.fired();
        vfs.reset();
        if (!fired) {
            // Past the last write of a save: it went through.
            ASSERT_TRUE(saved) << saved.error().to_string();
            break;
        }
        ++failures;
        if (saved) {
            // The failing write came after the commit (a checkpoint): the save stands.
            committed = next;
            continue;
        }
        EXPECT_FALSE(saved.error().is_conflict());
        EXPECT_TRUE(state_of(store) == before);
        EXPECT_FALSE(store.connection().in_transaction());
        auto reread = Store::open(path);
        ASSERT_TRUE(reread) << reread.error().to_string();
        auto on_disk = reread->load();
        ASSERT_TRUE(on_disk && *on_disk) << (on_disk ? "none" : on_disk.error().to_string());
        EXPECT_EQ(support::difference(**on_disk, committed), "");
        // The same store saves the same change once the disk behaves.
        ASSERT_TRUE(store.save(next, dirty)) << "retry";
        EXPECT_EQ(store.generation(), before.generation + 1);
        committed = next;
    }
    EXPECT_GT(failures, 5);
}

TEST(Faults, AFailingReadDuringALoadLeavesTheStoreAsItWas) {
    TempDir dir;
    const auto path = dir / "pimo.db";
    support::FaultyVfs vfs;
    auto store = support::open_store(path);
    ASSERT_TRUE(store.save(support::small_workspace(), Dirty{}));
    ASSERT_TRUE(store.load());
    RawDb other(path);
    int failures = 0;
    for (int n = 1; n < 200; ++n) {
        // Another copy's save: the store's page cache is stale and the load must read.
        ASSERT_EQ(other.exec("UPDATE meta SET value = '" + std::to_string(n + 1) + "' WHERE key = 'generation';"), "");
        const StoreState before = state_of(store);
        vfs.fail_read(n);
        auto loaded = store.load();
        const bool fired = vfs.fired();
        vfs.reset();
        if (!fired) {
            ASSERT_TRUE(loaded && *loaded);
            break;
        }
        ++failures;
        if (loaded) continue;
        EXPECT_TRUE(state_of(store) == before) << "read " << n;
        EXPECT_FALSE(store.connection().in_transaction());
    }
    EXPECT_GT(failures, 0);
}

// The real thing: the file size limit makes the kernel refuse to let the log grow.
TEST(Faults, ADiskThatRefusesToGrowFailsTheSaveAndChangesNothing) {
    TempDir dir;
    const auto path = dir / "pimo.db";
    auto store = support::open_store(path);
    ASSERT_TRUE(store.save(support::small_workspace(), Dirty{}));
    auto loaded = store.load();
    ASSERT_TRUE(loaded && *loaded);
    const StoreState before = state_of(store);
    RawDb other(path);
    const std::string file_before = other.dump();

    model::Workspace big = **loaded;
    support::page_of(big, "page-3").blocks[0].id = "big-picture";
    support::page_of(big, "page-3").blocks[0].data = model::Data(model::Data::Buffer(4 << 20, 0x5A));
    const auto size = [](const std::filesystem::path& p) {
        std::error_code ec;
        auto s = std::filesystem::file_size(p, ec);
        return ec ? 0 : s;
    };
    const rlim_t limit = std::max(size(path), size(path.string() + "-wal")) + 64 * 1024;

    auto* previous_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit reduced = saved;
    reduced.rlim_cur = limit;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &reduced), 0);
    auto result = store.save(big, page_dirty("page-3"));
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &saved), 0);
    std::signal(SIGXFSZ, previous_handler);

    ASSERT_FALSE(result);
    EXPECT_FALSE(result.error().is_conflict());
    EXPECT_FALSE(result.error().to_string().empty());
    EXPECT_TRUE(state_of(store) == before);
    EXPECT_TRUE(other.dump() == file_before);
    ASSERT_TRUE(store.save(big, page_dirty("page-3")));
    EXPECT_EQ(other.integer("SELECT length(data) FROM attachments WHERE block_id = 'big-picture'"), 4 << 20);
}

// A file that may take no more pages fails a save as a full disk does: a failure
// that passes once there is room again.
TEST(Faults, AFileWithoutRoomFailsASaveAsAFullDiskThatPasses) {
    TempDir dir;
    const auto path = dir / "pimo.db";
    auto store = Store::open(path);
    ASSERT_TRUE(store);
    ASSERT_TRUE(store->save(support::small_workspace(), Dirty{}));
    auto loaded = store->load();
    ASSERT_TRUE(loaded && *loaded);
    const auto pages = RawDb(path).integer("PRAGMA page_count").value_or(0);
    ASSERT_TRUE(store->connection().exec(("PRAGMA max_page_count = " + std::to_string(pages)).c_str()));

    model::Workspace big = **loaded;
    support::page_of(big, "page-3").blocks[0].text = std::string(256 << 10, 'x');
    auto saved = store->save(big, page_dirty("page-3"));
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind(), Error::Kind::DiskFull);
    EXPECT_EQ(saved.error().to_string(), "the disk is full");

    ASSERT_TRUE(store->connection().exec("PRAGMA max_page_count = 1073741823"));
    EXPECT_TRUE(store->save(big, page_dirty("page-3")));
}

// A full disk is named as such, whichever layer meets it, and a first start on
// one leaves no empty database behind to be mistaken for a notebook next time.
TEST(Faults, AFullDiskIsNamedAndAFirstStartLeavesNoFile) {
    TempDir dir;
    const auto disk = dir / "disk";
    std::filesystem::create_directory(disk);
    const auto path = disk / "pimo.db";

    const auto first_start = on_small_disk(disk, "size=256k", [&] {
        fill(disk);
        auto store = Store::open(path);
        return (store ? std::string("opened") : store.error().to_string()) + " / " +
               (std::filesystem::exists(path) ? "file left" : "no file");
    });
    if (!first_start) GTEST_SKIP() << "no private file system can be mounted here";
    EXPECT_EQ(*first_start, "the disk is full / no file");

    // Without room for one more file the system's own error is worded the same way.
    const auto no_entry = on_small_disk(disk, "size=256k,nr_inodes=1", [&] {
        auto store = Store::open(path);
        return store ? std::string("opened") : store.error().to_string();
    });
    ASSERT_TRUE(no_entry);
    EXPECT_EQ(*no_entry, path.string() + ": the disk is full");

    // A notebook on a disk that filled up: opening it, or saving to it while it is
    // open, says why it failed.
    const auto reopened = on_small_disk(disk, "size=1m", [&] {
        {
            auto store = Store::open(path);
            if (!store) return "first open: " + store.error().to_string();
            if (auto saved = store->save(support::small_workspace(), Dirty{}); !saved)
                return "first save: " + saved.error().to_string();
        }
        fill(disk);
        auto store = Store::open(path);
        return "open: " + (store ? std::string("ok") : store.error().to_string());
    });
    ASSERT_TRUE(reopened);
    EXPECT_EQ(*reopened, "open: the disk is full");

    const auto saving = on_small_disk(disk, "size=1m", [&] {
        auto store = Store::open(path);
        if (!store) return "first open: " + store.error().to_string();
        if (auto saved = store->save(support::small_workspace(), Dirty{}); !saved)
            return "first save: " + saved.error().to_string();
        fill(disk);
        model::Workspace big = support::small_workspace();
        support::page_of(big, "page-3").blocks[0].id = "big-picture";
        support::page_of(big, "page-3").blocks[0].data = model::Data(model::Data::Buffer(64 << 10, 0x5A));
        return "save: " + outcome(store->save(big, page_dirty("page-3")));
    });
    ASSERT_TRUE(saving);
    EXPECT_EQ(*saving, "save: the disk is full");
}
