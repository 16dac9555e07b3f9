// Work on the notebook file apart from the window's store, on connections of its
// own: a long save, and the merge with another running copy's save.

#include "store/other_copy.h"

#include <sqlite3.h>

#include <optional>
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

Result<Store::Copy> Store::write_merged(const std::filesystem::path& path, const model::Workspace* share,
                                        const MergeStored& merge) {
    std::error_code missing;
    if (!std::filesystem::exists(path, missing)) return fail(sqlite3_errstr(SQLITE_CANTOPEN));
    auto opened = open_file(path, kBusyTimeout);
    if (!opened) return std::unexpected(opened.error());
    Store apart = std::move(*opened);
    if (auto begun = apart.db_.exec("BEGIN IMMEDIATE"); !begun) return std::unexpected(begun.error());
    auto done = [&]() -> Result<Copy> {
        auto read = read_on(apart.db_, share);
        if (!read) return std::unexpected(read.error());
        if (!*read) return fail("The notebook storage is empty.");
        Copy copy = std::move(**read);
        auto merged = merge(copy.workspace);
        if (!merged) return std::unexpected(merged.error());
        std::vector<std::string> reports = std::move(copy.reports_);
        apart.adopt(std::move(copy));
        Dirty everything;
        everything.organisation = true;
        if (auto saved = apart.save(*merged, everything); !saved) return std::unexpected(saved.error());
        Copy written;
        written.workspace = std::move(*merged);
        written.generation_ = apart.generation_;
        written.known_ = std::move(apart.known_);
        written.reports_ = std::move(reports);
        for (auto& [id, known] : written.known_) known.visit = 0;
        return written;
    }();
    if (done) {
        if (auto committed = apart.db_.exec("COMMIT"); !committed) done = std::unexpected(committed.error());
    }
    if (!done && apart.db_.in_transaction()) apart.db_.exec_code("ROLLBACK");
    return done;
}

Result<MergedCopy> merge_in_one_step(const std::filesystem::path& path, const model::Workspace& base,
                                     const model::Workspace& ours, const merge::Validator& validator) {
    std::optional<merge::Merged> merged;
    auto written = Store::write_merged(path, &ours, [&](const model::Workspace& stored) -> Result<model::Workspace> {
        auto done = merge::three_way(base, ours, stored, validator);
        if (!done) return fail(std::move(done.error().message));
        merged.emplace(std::move(*done));
        return merged->workspace;
    });
    if (!written) return std::unexpected(written.error());
    return MergedCopy{std::make_shared<Store::Copy>(std::move(*written)), std::move(*merged)};
}

Result<MergedCopy> merge_with_stored(const std::filesystem::path& path, const model::Workspace& base,
                                     const model::Workspace& ours, std::shared_ptr<Store::Copy> theirs,
                                     const merge::Validator& validator) {
    if (!theirs) {
        // Pages the other copy left as they are here come back as our own handles:
        // the merge, the window's checks and its next save then know them at once.
        auto read = Store::read(path, &ours);
        if (!read) return std::unexpected(read.error());
        if (!*read) return fail("The notebook storage is empty.");
        theirs = std::make_shared<Store::Copy>(std::move(**read));
    }
    auto merged = merge::three_way(base, ours, theirs->workspace, validator);
    if (!merged) return fail(std::move(merged.error().message));
    return MergedCopy{std::move(theirs), std::move(*merged)};
}

}  // namespace pimo::store
