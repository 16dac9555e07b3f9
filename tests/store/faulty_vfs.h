#pragma once
// A SQLite file system that passes everything to the real one but can be told to
// fail the n-th write, sync or truncate (or the n-th read) from now on, the way a
// full disk or a failing device would. While installed it is SQLite's default.

#include <cstdint>

namespace pimo::store::support {

class FaultyVfs {
public:
    FaultyVfs();
    ~FaultyVfs();
    FaultyVfs(const FaultyVfs&) = delete;
    FaultyVfs& operator=(const FaultyVfs&) = delete;

    // The n-th write, sync or truncate from now on fails (1 = the next one); 0 disarms.
    void fail_write(int n);
    // The n-th read from now on fails; 0 disarms.
    void fail_read(int n);
    // Writes, syncs and truncates, and reads, seen since the last arm or reset.
    int writes() const;
    int reads() const;
    void reset();
    // True once an armed failure has been given out.
    bool fired() const;
};

}  // namespace pimo::store::support
