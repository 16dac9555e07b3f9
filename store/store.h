#pragma once
// The notebook database: one SQLite file holding the whole workspace. A store
// loads the workspace in one read transaction and saves what changed in one
// immediate transaction, refusing to overwrite another running copy's save.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/change.h"
#include "core/model.h"
#include "store/error.h"
#include "store/recognized.h"
#include "store/report.h"
#include "store/snapshot_moment.h"
#include "store/sqlite.h"

namespace pimo::store {

class PageWriter;
class Snapshots;
struct PageSlot;

// What changed since the last successful save.
struct Dirty {
    std::unordered_set<std::string> pages;  // pages whose row or content changed
    bool organisation = false;              // the tree or the placement of pages changed
    bool settings = false;                  // makes the window ask for a save; every save writes the settings
    bool full = false;                      // every page's content is rewritten from scratch

    bool empty() const { return pages.empty() && !organisation && !settings && !full; }
    // Folds another record into this one: the union of the pages, each flag or-ed.
    void merge(Dirty other);

    friend bool operator==(const Dirty&, const Dirty&) = default;
};

// What a save must write for the session's changes: a change of one page dirties
// that page, any other change the organisation; a full rewrite carries over; and
// any change at all makes a save due, which writes the settings. No changes give
// an empty record.
Dirty dirty_from(std::span<const Change> changes);

class Store {
public:
    static constexpr std::chrono::milliseconds kBusyTimeout{5000};

    // Opens (creating when missing) the database file at `path`, a plain file path,
    // and brings its schema up to date. Missing folders are made readable by their
    // owner only, and so is a new database file; a new file that could not be
    // made into a database is removed again.
    static Result<Store> open(const std::filesystem::path& path, std::chrono::milliseconds busy_timeout = kBusyTimeout);

    Store(Store&&) noexcept;
    Store& operator=(Store&&) noexcept;
    ~Store();

    // The whole stored workspace, or none for a database without content. Resets the
    // save counter and the page fingerprints to what was read; a failed load leaves
    // them as they were.
    Result<std::optional<model::Workspace>> load();

    // A load made elsewhere, for the store on the same file to take up.
    class Copy;
    // Reads the whole stored workspace as `load` does, but on a connection of its own
    // that only reads, so it may run on another thread while this file's store goes
    // on in its own. A page read that equals the page with its id in `share` is
    // that page's very handle, so that what both hold is shared, not copied.
    // None for a database without content.
    static Result<std::optional<Copy>> read(const std::filesystem::path& path,
                                            const model::Workspace* share = nullptr);
    // Takes up the copy's save counter and page fingerprints as if this store had
    // loaded it (its workspace is left to the caller), and passes on what the read
    // reported. A later save finds a conflict if the file was saved since the read.
    void adopt(Copy&& copy);
    // Writes the workspace as `save` does, but on a connection of its own, so that a
    // long save may run on another thread: the save of a store whose counter is
    // `generation`, refused with Error::conflict() when the file was saved since. The
    // copy holds what was written (not the workspace) for the store whose save this
    // stands in for to take up with `adopt`; that store writes nothing meanwhile.
    static Result<Copy> save_apart(const std::filesystem::path& path, std::int64_t generation,
                                   const model::Workspace& workspace, const Dirty& dirty);

    // Reads the stored workspace as `read` does (sharing pages with `share`), hands it
    // to `merge` and writes the workspace that gives, all in one immediate transaction
    // on a connection of its own: no other copy's save can come between the read and
    // the write. The copy holds what was written, workspace included, for the store on
    // the file to take up with `adopt`. An error of `merge` is returned as it is, and
    // nothing is written then.
    using MergeStored = std::function<Result<model::Workspace>(const model::Workspace& stored)>;
    static Result<Copy> write_merged(const std::filesystem::path& path, const model::Workspace* share,
                                     const MergeStored& merge);

    // Writes the workspace as `dirty` describes in one immediate transaction.
    // Error::conflict() when another copy saved since this store last read or wrote;
    // then nothing is written and every further save is refused until `load`.
    Result<void> save(const model::Workspace& workspace, const Dirty& dirty);

    // One `meta` value, or none when the key has no row.
    static Result<std::optional<std::string>> meta(sqlite::Connection& db, std::string_view key);
    // Upserts one `meta` value; an unchanged value is not written.
    static Result<void> set_meta(sqlite::Connection& db, std::string_view key, std::string_view value);

    // Stores a snapshot of the page taken at `now`, after thinning the page's older
    // ones: true when one was stored, false when none was needed (the page has no
    // row, or it equals the newest snapshot). A snapshot whose attachment bytes
    // cannot be kept safely is not stored either: that is reported, and gives false.
    Result<bool> add_snapshot(const model::NotePage& page, const model::Timestamp& now);
    // The creation time of the page's most recently added snapshot.
    Result<std::optional<model::Timestamp>> latest_snapshot(std::string_view page_id);
    // The page's snapshots, earliest first; equal instants in the order they were added.
    Result<std::vector<SnapshotMoment>> snapshot_moments(std::string_view page_id);
    // The snapshot as a page with its attachment bytes, taken from `bytes` or read
    // into it; none when there is no such snapshot or its text is not a page.
    Result<std::optional<model::NotePage>> snapshot(std::int64_t id, SnapshotBytes& bytes);
    // Thins every page's snapshots and drops attachment bytes no snapshot names.
    // With `held` (the ids of every page the window has), the snapshots of a page
    // that is neither held nor stored go once its newest is over a day old.
    Result<void> tidy_snapshots(const std::unordered_set<std::string>* held, const model::Timestamp& now);

    // Every row of the recognised-text cache.
    Result<RecognizedTexts> recognized();
    // Deletes the recognised text of every source not in `keep`.
    Result<void> forget_recognized(const std::unordered_set<std::string>& keep);
    // Keeps the text read from a source whose content has `digest`, replacing what
    // the source had. One statement in autocommit mode.
    Result<void> keep_recognized(std::string_view key, std::string_view digest, std::string_view text);
    // Keeps every row as the call above does, in one transaction.
    Result<void> keep_recognized(const RecognizedTexts& rows);

    // Where trouble the store handles itself is reported; standard error by default.
    void set_report(Report report) { report_ = std::move(report); }

    sqlite::Connection& connection() { return db_; }
    // The save counter as last read or written.
    std::int64_t generation() const { return generation_; }
    // The save counter the file holds now, another copy's saves included.
    Result<std::int64_t> stored_generation();
    // Page id to the fingerprint of its content rows as last read or written.
    std::unordered_map<std::string, std::uint64_t> fingerprints() const;

private:
    // What a page's stored row holds, known from the last load or committed save: the
    // values of this very page object at this place. While a page still matches, its
    // row upsert would change nothing and is left out.
    struct StoredRow {
        model::PageRef page;
        std::optional<std::string> section_id;
        std::int64_t position = 0;
        std::optional<std::string> deleted_from;  // recycle-bin pages only
        std::optional<model::Timestamp> deleted_at;

        static StoredRow of(const PageSlot& slot);
        bool matches(const PageSlot& slot) const;
    };

    // What the store knows of one page id.
    struct Known {
        // A page object whose content the stored content rows hold: the one last
        // read, or last written (or found equal by fingerprint) by a committed save.
        // A page shared copy-on-write is never changed in place, so while this very
        // object comes back its content needs neither writing nor hashing.
        std::optional<model::PageRef> content;
        // The fingerprint of `content`, worked out when first needed.
        std::optional<std::uint64_t> fingerprint;
        std::optional<StoredRow> row;
        std::uint64_t visit = 0;  // the last save that met the page in the workspace

        std::uint64_t stored_fingerprint();
    };

    // What one save wrote, entered into the store's memory once it has committed.
    struct Written {
        struct Content {
            Known* known;
            model::PageRef page;
            std::optional<std::uint64_t> fingerprint;  // none: worked out when first needed
        };
        std::vector<Content> contents;
        std::vector<std::pair<Known*, StoredRow>> rows;
        std::size_t present = 0;  // full path: the distinct pages of the workspace
    };

    explicit Store(sqlite::Connection db);

    // Reads the workspace on `db` into a copy; trouble met is kept in the copy.
    static Result<std::optional<Copy>> read_on(sqlite::Connection& db, const model::Workspace* share);

    // Opens the existing file at `path` and brings its schema up to date.
    static Result<Store> open_file(const std::filesystem::path& path, std::chrono::milliseconds busy_timeout);

    Result<void> write_page(PageWriter& writer, const PageSlot& slot, Known& known, bool every_content,
                            Written& written);
    Result<void> delete_departed_pages(const Written& written);
    Result<void> write(const model::Workspace& workspace, const Dirty& dirty, bool incremental, std::int64_t next,
                       Written& written);

    sqlite::Connection db_;
    std::int64_t generation_ = 0;
    std::unordered_map<std::string, Known> known_;
    std::uint64_t visits_ = 0;
    std::unique_ptr<Snapshots> snapshots_;
    Report report_ = report_to_standard_error;
};

class Store::Copy {
public:
    model::Workspace workspace;
    // The file's save counter when it was read or written.
    std::int64_t generation() const { return generation_; }

private:
    friend class Store;
    std::int64_t generation_ = 0;
    std::unordered_map<std::string, Known> known_;
    std::vector<std::string> reports_;
};

}  // namespace pimo::store

namespace pimo {

using store::Dirty;
using store::Store;

}  // namespace pimo
