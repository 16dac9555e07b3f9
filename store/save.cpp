// Saving the workspace: one immediate transaction, the conflict test, and only
// what changed.

#include "store/columns.h"
#include "store/values.h"
#include "store/store.h"
#include "store/writers.h"

namespace pimo::store {

namespace {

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

Result<void> Store::save(const model::Workspace& workspace, const Dirty& dirty) {
    if (auto begun = db_.exec("BEGIN IMMEDIATE"); !begun) return begun;

    const std::int64_t next = generation_ + 1;
    // The incremental path needs fingerprints to compare with and an unchanged tree.
    const bool incremental = !dirty.full && !dirty.organisation && !fingerprints_.empty();

    Written written;
    auto done = write(workspace, dirty, incremental, written);
    if (done) done = set_meta(db_, "generation", std::to_string(next));
    if (done) done = db_.exec("COMMIT");
    if (!done) {
        if (db_.in_transaction()) db_.exec_code("ROLLBACK");
        return done;
    }

    generation_ = next;
    if (!incremental) {
        // Rows of pages that left the workspace were deleted.
        const auto gone = [&](const auto& entry) { return !written.present.contains(entry.first); };
        std::erase_if(fingerprints_, gone);
        std::erase_if(hashed_, gone);
        std::erase_if(rows_, gone);
    }
    for (auto& [id, value] : written.fingerprints) fingerprints_.insert_or_assign(std::move(id), value);
    for (auto& [id, row] : written.rows) rows_.insert_or_assign(std::move(id), std::move(row));
    return {};
}

Result<void> Store::write_row(const PageSlot& slot, Written& written) {
    const model::NotePage& page = **slot.page;
    if (auto known = rows_.find(page.id); known != rows_.end() && known->second.matches(slot)) return {};
    if (auto done = write_page_row(db_, page, slot.section_id, slot.position, slot.entry); !done) return done;
    written.rows.emplace_back(page.id, StoredRow::of(slot));
    return {};
}

Result<void> Store::write(const model::Workspace& workspace, const Dirty& dirty, bool incremental,
                          Written& written) {
    auto stored = meta(db_, "generation");
    if (!stored) return std::unexpected(stored.error());
    if (read_decimal(stored->value_or("")) != generation_) return std::unexpected(Error::conflict());

    const std::string settings = columns::settings_json(workspace.settings);
    if (auto done = set_meta(db_, "settings", settings); !done) return done;
    if (auto done = set_meta(db_, "revision", std::to_string(workspace.revision)); !done) return done;
    if (auto done = set_meta(db_, "schema", "1"); !done) return done;

    if (dirty.full)
        if (auto done = db_.exec("DELETE FROM strokes; DELETE FROM versions; DELETE FROM attachments;"); !done)
            return done;

    if (incremental) {
        for (const PageSlot& slot : all_pages(workspace)) {
            const model::NotePage& page = **slot.page;
            if (!dirty.pages.contains(page.id)) continue;
            if (auto done = write_row(slot, written); !done) return done;
            const std::uint64_t value = fingerprint_of(*slot.page);
            if (auto known = fingerprints_.find(page.id); known != fingerprints_.end() && known->second == value)
                continue;
            if (auto done = write_page_content(db_, page); !done) return done;
            written.fingerprints.emplace_back(page.id, value);
        }
        return {};
    }

    if (auto done = write_organisation(db_, workspace.notebooks); !done) return done;
    for (const PageSlot& slot : all_pages(workspace)) {
        const model::NotePage& page = **slot.page;
        written.present.insert(page.id);
        if (auto done = write_row(slot, written); !done) return done;
        const std::uint64_t value = fingerprint_of(*slot.page);
        if (!dirty.full)
            if (auto known = fingerprints_.find(page.id); known != fingerprints_.end() && known->second == value)
                continue;
        if (auto done = write_page_content(db_, page); !done) return done;
        written.fingerprints.emplace_back(page.id, value);
    }

    // Pages that left the workspace lose their rows, and with them their content.
    auto listed = db_.prepare("SELECT id FROM pages");
    if (!listed) return std::unexpected(listed.error());
    std::vector<std::string> departed;
    for (;;) {
        auto row = listed->step();
        if (!row) return std::unexpected(row.error());
        if (!*row) break;
        if (listed->type(0) != sqlite::Type::Text)
            return fail(std::string("Unexpected ") + sqlite::type_name(listed->type(0)) +
                        " value in column id (text expected).");
        if (!written.present.contains(listed->text(0))) departed.emplace_back(listed->text(0));
    }
    if (departed.empty()) return {};
    auto remove = db_.prepare("DELETE FROM pages WHERE id = ?1");
    if (!remove) return std::unexpected(remove.error());
    for (const auto& id : departed) {
        remove->bind(1, id);
        auto done = remove->run();
        remove->reset();
        if (!done) return done;
    }
    return {};
}

}  // namespace pimo::store
