/*
 * Puts a second file system, named "faulty", in front of SQLite's default one. Its file methods
 * forward each call to the real file, but reads, writes, truncates and syncs are first counted and
 * may return an error instead. The constructor copies the default file system, swaps in the
 * forwarding functions and registers the copy; the destructor takes it out again. Countdowns,
 * totals and the pointer to the real file system live in one namespace-level state shared by the
 * SQLite callbacks and the FaultyVfs methods, so the code relies on one FaultyVfs existing at a
 * time.
 */
#include "tests/store/faulty_vfs.h"

#include <sqlite3.h>

#include <cstdlib>

namespace pimo::store::support {

namespace {

// A countdown of 0 means disarmed; the totals go on counting either way.
struct State {
    sqlite3_vfs* real = nullptr;
    int write_countdown = 0;
    int read_countdown = 0;
    int writes = 0;
    int reads = 0;
    bool fired = false;
};

State state;

// base has to come first: SQLite hands back a sqlite3_file*, and real_of casts that address
// straight to File.
struct File {
    sqlite3_file base;
    sqlite3_file* real;
};

sqlite3_file* real_of(sqlite3_file* f) { return reinterpret_cast<File*>(f)->real; }

bool write_fails() {
    ++state.writes;
    // With a countdown of 2, the first call lowers it to 1 and passes, the second reaches 0 and
    // fails, and the third finds 0 and passes again, so one arming gives one failure.
    if (state.write_countdown > 0 && --state.write_countdown == 0) {
        state.fired = true;
        return true;
    }
    return false;
}

bool read_fails() {
    ++state.reads;
    if (state.read_countdown > 0 && --state.read_countdown == 0) {
        state.fired = true;
        return true;
    }
    return false;
}

// Version 3 tells SQLite that the shared-memory and fetch entries are present. They are forwarded
// without a version check, so the real file must offer them too.
const sqlite3_io_methods kMethods = {
    3,
    [](sqlite3_file* f) {
        sqlite3_file* real = real_of(f);
        const int rc = real->pMethods != nullptr ? real->pMethods->xClose(real) : SQLITE_OK;
        f->pMethods = nullptr;
        return rc;
    },
    [](sqlite3_file* f, void* buf, int amount, sqlite3_int64 offset) {
        if (read_fails()) return SQLITE_IOERR_READ;
        return real_of(f)->pMethods->xRead(real_of(f), buf, amount, offset);
    },
    [](sqlite3_file* f, const void* buf, int amount, sqlite3_int64 offset) {
        // Writes, truncates and syncs draw on the same countdown: armed with 2, the sequence
        // write, sync, write fails at the sync.
        if (write_fails()) return SQLITE_FULL;
        return real_of(f)->pMethods->xWrite(real_of(f), buf, amount, offset);
    },
    [](sqlite3_file* f, sqlite3_int64 size) {
        if (write_fails()) return SQLITE_IOERR_TRUNCATE;
        return real_of(f)->pMethods->xTruncate(real_of(f), size);
    },
    [](sqlite3_file* f, int flags) {
        if (write_fails()) return SQLITE_IOERR_FSYNC;
        return real_of(f)->pMethods->xSync(real_of(f), flags);
    },
    [](sqlite3_file* f, sqlite3_int64* size) { return real_of(f)->pMethods->xFileSize(real_of(f), size); },
    [](sqlite3_file* f, int lock) { return real_of(f)->pMethods->xLock(real_of(f), lock); },
    [](sqlite3_file* f, int lock) { return real_of(f)->pMethods->xUnlock(real_of(f), lock); },
    [](sqlite3_file* f, int* out) { return real_of(f)->pMethods->xCheckReservedLock(real_of(f), out); },
    [](sqlite3_file* f, int op, void* arg) { return real_of(f)->pMethods->xFileControl(real_of(f), op, arg); },
    [](sqlite3_file* f) { return real_of(f)->pMethods->xSectorSize(real_of(f)); },
    [](sqlite3_file* f) { return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f)); },
    [](sqlite3_file* f, int page, int size, int extend, void volatile** out) {
        return real_of(f)->pMethods->xShmMap(real_of(f), page, size, extend, out);
    },
    [](sqlite3_file* f, int offset, int n, int flags) {
        return real_of(f)->pMethods->xShmLock(real_of(f), offset, n, flags);
    },
    [](sqlite3_file* f) { real_of(f)->pMethods->xShmBarrier(real_of(f)); },
    [](sqlite3_file* f, int remove) { return real_of(f)->pMethods->xShmUnmap(real_of(f), remove); },
    [](sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
        return real_of(f)->pMethods->xFetch(real_of(f), offset, amount, out);
    },
    [](sqlite3_file* f, sqlite3_int64 offset, void* p) {
        return real_of(f)->pMethods->xUnfetch(real_of(f), offset, p);
    },
};

// SQLite keeps the registered pointer rather than a copy, so this object has static storage.
sqlite3_vfs vfs;

}  // namespace

FaultyVfs::FaultyVfs() {
    state = State{};
    state.real = sqlite3_vfs_find(nullptr);
    vfs = *state.real;
    vfs.zName = "faulty";
    vfs.pNext = nullptr;
    // SQLite allocates szOsFile bytes for a file, so the one block must hold File and, right
    // behind it, the real file's own object.
    vfs.szOsFile = static_cast<int>(sizeof(File)) + state.real->szOsFile;
    vfs.xOpen = [](sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out) {
        auto* file = reinterpret_cast<File*>(f);
        file->real = reinterpret_cast<sqlite3_file*>(file + 1);
        const int rc = state.real->xOpen(state.real, name, file->real, flags, out);
        // SQLite closes a file whose pMethods is set even when opening failed. Following the real
        // file here means xClose runs just when there is something to close.
        file->base.pMethods = file->real->pMethods != nullptr ? &kMethods : nullptr;
        return rc;
    };
    vfs.xDelete = [](sqlite3_vfs*, const char* name, int sync) { return state.real->xDelete(state.real, name, sync); };
    vfs.xAccess = [](sqlite3_vfs*, const char* name, int flags, int* out) {
        return state.real->xAccess(state.real, name, flags, out);
    };
    vfs.xFullPathname = [](sqlite3_vfs*, const char* name, int n, char* out) {
        return state.real->xFullPathname(state.real, name, n, out);
    };
    vfs.xRandomness = [](sqlite3_vfs*, int n, char* out) { return state.real->xRandomness(state.real, n, out); };
    vfs.xSleep = [](sqlite3_vfs*, int micro) { return state.real->xSleep(state.real, micro); };
    vfs.xCurrentTime = [](sqlite3_vfs*, double* out) { return state.real->xCurrentTime(state.real, out); };
    vfs.xGetLastError = [](sqlite3_vfs*, int n, char* out) { return state.real->xGetLastError(state.real, n, out); };
    vfs.xCurrentTimeInt64 = [](sqlite3_vfs*, sqlite3_int64* out) {
        return state.real->xCurrentTimeInt64(state.real, out);
    };
    vfs.xSetSystemCall = nullptr;
    vfs.xGetSystemCall = nullptr;
    vfs.xNextSystemCall = nullptr;
    vfs.xDlOpen = nullptr;
    vfs.xDlError = nullptr;
    vfs.xDlSym = nullptr;
    vfs.xDlClose = nullptr;
    sqlite3_vfs_register(&vfs, 1);
}

FaultyVfs::~FaultyVfs() {
    sqlite3_vfs_unregister(&vfs);
    sqlite3_vfs_register(state.real, 1);
}

void FaultyVfs::fail_write(int n) {
    // Resetting has to come first, as it clears both countdowns. Arming a write therefore also
    // disarms a pending read, and the other way round.
    reset();
    state.write_countdown = n;
}

void FaultyVfs::fail_read(int n) {
    reset();
    state.read_countdown = n;
}

int FaultyVfs::writes() const { return state.writes; }
int FaultyVfs::reads() const { return state.reads; }

// The fields are cleared one by one because state.real must survive: open files and the destructor
// still need it.
void FaultyVfs::reset() {
    state.write_countdown = 0;
    state.read_countdown = 0;
    state.writes = 0;
    state.reads = 0;
    state.fired = false;
}

bool FaultyVfs::fired() const { return state.fired; }

}  // namespace pimo::store::support
