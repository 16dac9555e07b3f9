#pragma once
// Marks a scope in which a function must not be entered again, in builds with
// assertions: a second entry would interleave two saves or two drains of the
// session's change records.

#include <cassert>

namespace pimo::workbench {

class NoReentry {
public:
#ifndef NDEBUG
    explicit NoReentry(bool& inside) : inside_(inside) {
        assert(!inside_ && "re-entered");
        inside_ = true;
    }
    ~NoReentry() { inside_ = false; }
    NoReentry(const NoReentry&) = delete;
    NoReentry& operator=(const NoReentry&) = delete;

private:
    bool& inside_;
#else
    explicit NoReentry(bool&) {}
#endif
};

}  // namespace pimo::workbench
