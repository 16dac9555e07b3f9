#pragma once
// The merge with another running copy's save, worked out apart from the window:
// the other copy's workspace is read on a read-only connection of its own and
// merged with this window's, so that all of it may run on another thread, with
// copies of its inputs, while the window goes on with its own store.

#include <filesystem>
#include <memory>
#include <string>

#include "core/merge.h"
#include "core/model.h"
#include "store/store.h"

namespace pimo::store {

struct MergedCopy {
    // What the other copy saved, for this window's store to take up with `Store::adopt`.
    std::shared_ptr<Store::Copy> theirs;
    merge::Merged merged;
};

// Merges the file's workspace into `ours` with `base` as their common past. The
// file is read unless `theirs` holds it already (a merge done again after the
// window changed). The error is the read's, "The notebook storage is empty.", or
// the merge's; only the read's may pass.
Result<MergedCopy> merge_with_stored(const std::filesystem::path& path, const model::Workspace& base,
                                     const model::Workspace& ours, std::shared_ptr<Store::Copy> theirs,
                                     const merge::Validator& validator = {});

// The same merge, read and written in one write transaction on a connection of its
// own, so that no other copy's save can come between: `theirs` holds what was
// written (the merged workspace) for the window's store to take up.
Result<MergedCopy> merge_in_one_step(const std::filesystem::path& path, const model::Workspace& base,
                                     const model::Workspace& ours, const merge::Validator& validator = {});

}  // namespace pimo::store
