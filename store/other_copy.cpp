// Work on the notebook file apart from the window's store, on connections of its
// own: a long save, and the merge with another running copy's save.

#include "store/other_copy.h"

#include <sqlite3.h>

#include <system_error>
#include <utility>

namespace pimo::store {

Result<Store::Copy> Store::save_apart(const std::filesystem::path& path, std::int64_t generation,
                                      const model::Workspace& workspace, const Dirty& dirty) {
    // The window's own file: one that went meanwhile is not made again here.
    std::error_code missing;
    if (!std::filesystem::exists(path, missing)) return fail(sqlite3_errstr(SQLITE_CANTOPEN));
    auto opened = open_file(path, kBusyTimeout);
    if (!opened) return std::unexpected(opened.error());
    Store apart = std::move(*opened);
    apart.generation_ = generation;
    if (auto saved = apart.save(workspace, dirty); !saved) return std::unexpected(saved.error());
    Copy copy;
    copy.generation_ = apart.generation_;
    copy.known_ = std::move(apart.known_);
    // Each store counts its own saves: the store taking these up has met none of them.
    for (auto& [id, known] : copy.known_) known.visit = 0;
    return copy;
}

std::expected<MergedCopy, std::string> merge_with_stored(const std::filesystem::path& path,
                                                         const model::Workspace& base, const model::Workspace& ours,
                                                         std::shared_ptr<Store::Copy> theirs,
                                                         const merge::Validator& validator) {
    if (!theirs) {
        // Pages the other copy left as they are here come back as our own handles:
        // the merge, the window's checks and its next save then know them at once.
        auto read = Store::read(path, &ours);
        if (!read) return std::unexpected(read.error().to_string());
        if (!*read) return std::unexpected(std::string("The notebook storage is empty."));
        theirs = std::make_shared<Store::Copy>(std::move(**read));
    }
    auto merged = merge::three_way(base, ours, theirs->workspace, validator);
    if (!merged) return std::unexpected(std::move(merged.error().message));
    return MergedCopy{std::move(theirs), std::move(*merged)};
}

}  // namespace pimo::store
