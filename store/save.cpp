// Saving the workspace: one immediate transaction, the conflict test, and only
// what changed.

#include <algorithm>
#include <optional>
#include <string>

#include "store/columns.h"
#include "store/fingerprint.h"
#include "store/values.h"
#include "store/store.h"
#include "store/writers.h"

namespace pimo::store {

namespace {

// Tells whether a page is among the dirty ones. A save usually names a page or two
// among thousands, and comparing with a short list is cheaper than hashing every id.
class DirtyPages {
public:
    explicit DirtyPages(const std::unordered_set<std::string>& ids) : ids_(ids) {
        if (ids.size() <= kFew) few_.assign(ids.begin(), ids.end());
    }

    bool contains(const std::string& id) const {
        if (ids_.size() > kFew) return ids_.contains(id);
        for (std::string_view dirty : few_)
            if (dirty.size() == id.size() && (dirty.empty() || (dirty.front() == id.front() && dirty == id)))
                return true;
        return false;
    }

private:
    static constexpr std::size_t kFew = 8;
    const std::unordered_set<std::string>& ids_;
    std::vector<std::string_view> few_;
};

// The connection's settings for a save that writes every page, put back as they
// were once it has ended. Neither changes what is written, nor when it is safe on disk.
//
// Such a save adds rows to each table's id index all over that index: with the
// index held in SQLite's page cache, each row finds its place in memory, but with
// the default cache, index pages would be evicted and spilled to the log in the
// middle of the transaction, and read back again. The rows themselves, and the
// indexes that list them by page, fill from their ends and need little cache. So
// the cache is widened to hold the id indexes, about 128 bytes a row; putting it
// back also gives its memory back. A wider cache would only cost memory to fill.
//
// The statements that may need undoing on their own copy the pages they change
// into a statement journal, which SQLite moves into a temporary file once one
// statement has copied 64 KiB: from then on every such statement of the save
// writes its pages to that file as well. Kept in memory, the journal is only
// copied, and emptied as each statement ends. SQLite changes this setting only
// outside a transaction.
class BulkWrite {
public:
    static constexpr std::int64_t kFloorKibibytes = 8 * 1024;
    static constexpr std::int64_t kCeilingKibibytes = 256 * 1024;

    static std::int64_t kibibytes_for(std::size_t rows) {
        return std::min(kFloorKibibytes + static_cast<std::int64_t>(rows / 8), kCeilingKibibytes);
    }

    BulkWrite(sqlite::Connection& db, bool wanted, std::size_t rows) {
        if (!wanted) return;
        cache_.emplace(db, "cache_size", -kibibytes_for(rows));
        temp_store_.emplace(db, "temp_store", kTempInMemory);
    }

private:
    static constexpr std::int64_t kTempInMemory = 2;

    std::optional<sqlite::ScopedPragma> cache_;
    std::optional<sqlite::ScopedPragma> temp_store_;
};

// The rows of pages, containers, strokes and versions the workspace would write.
std::size_t content_rows(const model::Workspace& workspace) {
    std::size_t rows = 0;
    const auto add = [&](const model::NotePage& page) {
        rows += 1 + page.blocks.size() + page.ink.size() + page.versions.size();
    };
    for (const auto& notebook : workspace.notebooks)
        for (const auto& section : notebook.sections)
            for (const auto& page : section.pages) add(*page);
    for (const auto& entry : workspace.trash) add(*entry.page);
    return rows;
}

bool same_text(const model::Timestamp& a, const model::Timestamp& b) {
    return a.utc_seconds == b.utc_seconds && a.nanos == b.nanos && a.offset_seconds == b.offset_seconds;
}

}  // namespace

Store::StoredRow Store::StoredRow::of(const PageSlot& slot) {
    StoredRow row{*slot.page, {}, slot.position, {}, {}};
    if (slot.section_id) row.section_id = std::string(*slot.section_id);
    if (slot.entry) {
        row.deleted_from = slot.entry->section_id;
        row.deleted_at = slot.entry->deleted;
    }
    return row;
}

bool Store::StoredRow::matches(const PageSlot& slot) const {
    if (!page.same(*slot.page) || position != slot.position) return false;
    if (section_id.has_value() != slot.section_id.has_value() || (section_id && *section_id != *slot.section_id))
        return false;
    if (!slot.entry) return !deleted_from && !deleted_at;
    return deleted_from && *deleted_from == slot.entry->section_id && deleted_at &&
           same_text(*deleted_at, slot.entry->deleted);
}

Result<std::int64_t> Store::stored_generation() {
    auto stored = meta(db_, "generation");
    if (!stored) return std::unexpected(stored.error());
    return read_decimal(stored->value_or(""));
}

Result<void> Store::save(const model::Workspace& workspace, const Dirty& dirty) {
    const std::int64_t next = generation_ + 1;
    // The incremental path needs fingerprints to compare with and an unchanged tree.
    const bool incremental = !dirty.full && !dirty.organisation &&
                             std::any_of(known_.begin(), known_.end(), [](const auto& k) { return k.second.content; });

    Written written;
    {
        const BulkWrite bulk(db_, !incremental, incremental ? 0 : content_rows(workspace));
        // Inside a transaction the caller began, the caller commits it or rolls it back.
        const bool own = !db_.in_transaction();
        if (own)
            if (auto begun = db_.exec("BEGIN IMMEDIATE"); !begun) return begun;
        auto done = write(workspace, dirty, incremental, next, written);
        if (done && own) done = db_.exec("COMMIT");
        if (!done) {
            if (own && db_.in_transaction()) db_.exec_code("ROLLBACK");
            return done;
        }
    }

    generation_ = next;
    for (auto& [known, page, value] : written.contents) {
        known->content = std::move(page);
        known->fingerprint = value;
    }
    for (auto& [known, row] : written.rows) known->row = std::move(row);
    // The rows of pages that left the workspace are gone, and so is what was known of them.
    if (!incremental) std::erase_if(known_, [&](const auto& k) { return k.second.visit != visits_; });
    return {};
}

Result<void> Store::write_page(PageWriter& writer, const PageSlot& slot, Known& known, bool every_content,
                               Written& written) {
    const model::NotePage& page = **slot.page;
    if (!known.row || !known.row->matches(slot)) {
        if (auto done = writer.write_row(page, slot.section_id, slot.position, slot.entry); !done) return done;
        written.rows.emplace_back(&known, StoredRow::of(slot));
    }
    if (every_content || !known.content) {
        // Nothing to compare with: the content is written, and its fingerprint is
        // worked out only when a later save needs it.
        if (auto done = writer.write_content(page); !done) return done;
        written.contents.push_back({&known, *slot.page, std::nullopt});
        return {};
    }
    // The very object whose content is stored: nothing to compare.
    if (known.content->same(*slot.page)) return {};
    const std::uint64_t value = fingerprint(page);
    if (known.stored_fingerprint() != value)
        if (auto done = writer.write_content(page); !done) return done;
    written.contents.push_back({&known, *slot.page, value});
    return {};
}

Result<void> Store::write(const model::Workspace& workspace, const Dirty& dirty, bool incremental,
                          std::int64_t next, Written& written) {
    auto stored = meta(db_, "generation");
    if (!stored) return std::unexpected(stored.error());
    if (read_decimal(stored->value_or("")) != generation_) return std::unexpected(Error::conflict());

    const std::string settings = columns::settings_json(workspace.settings);
    if (auto done = set_meta(db_, "settings", settings); !done) return done;
    if (auto done = set_meta(db_, "revision", std::to_string(workspace.revision)); !done) return done;
    if (auto done = set_meta(db_, "schema", "1"); !done) return done;
    // The counter too is written now rather than last: in a save larger than the
    // page cache, the meta page is soon spilled to the log, and changing it again
    // at the end would make SQLite read back and rewrite the checksum of every
    // frame written after it.
    if (auto done = set_meta(db_, "generation", std::to_string(next)); !done) return done;

    if (dirty.full)
        if (auto done = db_.exec("DELETE FROM strokes; DELETE FROM versions; DELETE FROM attachments;"); !done)
            return done;

    const std::uint64_t visit = ++visits_;
    PageWriter writer(db_);
    if (incremental) {
        const DirtyPages wanted(dirty.pages);
        for (const PageSlot& slot : all_pages(workspace)) {
            const std::string& id = (*slot.page)->id;
            if (!wanted.contains(id)) continue;
            if (auto done = write_page(writer, slot, known_[id], false, written); !done) return done;
        }
        return {};
    }

    if (auto done = write_organisation(db_, workspace.notebooks); !done) return done;
    if (auto done = writer.note_empty_tables(); !done) return done;
    std::vector<PageSlot> slots = all_pages(workspace);
    if (dirty.full || std::none_of(known_.begin(), known_.end(), [](const auto& k) { return k.second.content; })) {
        // Every page's content is about to be written. Taken in the order of their
        // ids, the pages' rows and the rows of their content arrive at the ends of
        // the indexes that list them by page, instead of all over them; and a load,
        // which reads containers page by page, then finds them side by side.
        std::sort(slots.begin(), slots.end(),
                  [](const PageSlot& a, const PageSlot& b) { return (*a.page)->id < (*b.page)->id; });
    }
    written.rows.reserve(slots.size());
    written.contents.reserve(slots.size());
    for (const PageSlot& slot : slots) {
        Known& known = known_[(*slot.page)->id];
        if (known.visit != visit) {
            known.visit = visit;
            ++written.present;
        }
        if (auto done = write_page(writer, slot, known, dirty.full, written); !done) return done;
    }
    return delete_departed_pages(written);
}

// Pages that left the workspace lose their rows, and with them their content.
Result<void> Store::delete_departed_pages(const Written& written) {
    // Every page of the workspace has its row by now, so equal counts mean nothing left.
    auto counted = db_.prepare("SELECT count(*) FROM pages");
    if (!counted) return std::unexpected(counted.error());
    if (auto row = counted->step(); !row) return std::unexpected(row.error());
    if (static_cast<std::size_t>(counted->integer(0)) == written.present) return {};

    auto listed = db_.prepare("SELECT id FROM pages");
    if (!listed) return std::unexpected(listed.error());
    std::vector<std::string> departed;
    auto read = listed->each_row([&](const sqlite::Statement& row) -> Result<void> {
        if (row.type(0) != sqlite::Type::Text) return fail(sqlite::type_mismatch(row, 0, "text"));
        std::string id(row.text(0));
        const auto known = known_.find(id);
        if (known == known_.end() || known->second.visit != visits_) departed.push_back(std::move(id));
        return {};
    });
    if (!read) return read;
    auto remove = db_.prepare("DELETE FROM pages WHERE id = ?1");
    if (!remove) return std::unexpected(remove.error());
    return remove->run_each(departed);
}

}  // namespace pimo::store
