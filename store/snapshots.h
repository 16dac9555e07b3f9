#pragma once
// Automatic page snapshots: earlier states of a page kept as its JSON text, with
// the attachment bytes moved out into a table keyed by their digest so that equal
// bytes are stored once. The retention rule thins them by age.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/model.h"
#include "core/recognition.h"
#include "store/error.h"
#include "store/report.h"
#include "store/snapshot_moment.h"
#include "store/sqlite.h"

namespace pimo::store {

// Deletes the page's snapshots that the retention rule (versions::keep) drops.
// Rows that cannot be read or whose time does not parse are left alone. Runs
// inside the caller's transaction.
Result<void> thin(sqlite::Connection& db, std::string_view page_id, const model::Timestamp& now);

// Deletes the stored attachment bytes that no snapshot names any more. Runs
// inside the caller's transaction.
Result<void> drop_unheld_files(sqlite::Connection& db);

// What the store knows of the snapshot tables without reading them again. Valid
// while no other connection has written to the file and this connection has
// changed the tables only through the store's snapshot operations.
class SnapshotMemo {
public:
    // Another connection may have changed the rows: forget everything unless its
    // PRAGMA data_version is still the one last checked (this connection's own
    // commits leave it alone).
    void check_version(std::int64_t data_version);

    // Attachment buffers known to hold exactly the bytes stored under their digest:
    // written from them, or compared with them byte for byte. A digest is 64-bit
    // FNV-1a, which other bytes can share on purpose or by chance, so only a buffer
    // remembered here may skip the comparison with the stored row.
    bool file_matches(const std::string& digest, const std::shared_ptr<const model::Data::Buffer>& buffer) const;
    void note_file(const std::string& digest, const std::shared_ptr<const model::Data::Buffer>& buffer);
    void drop_dead_files();

    // The texts of the snapshot last added or met as the newest of its page. A
    // snapshot row never changes, so while its id is still the page's newest these
    // are its texts, and the row (megabytes for a page full of ink) need not be read.
    struct Texts {
        std::string page_id;
        std::int64_t id = 0;
        std::string json;
        std::string files;
    };
    const Texts* newest(std::string_view page_id, std::int64_t id) const;
    void note_newest(Texts texts) { newest_ = std::move(texts); }

private:
    std::unordered_map<std::string, std::weak_ptr<const model::Data::Buffer>> files_;
    std::optional<Texts> newest_;
    std::optional<std::int64_t> version_;
};

// The store's snapshot history of pages, on the store's connection: what it
// remembers of the tables between calls lives here. Each operation is the `Store`
// operation of the same purpose.
class Snapshots {
public:
    Result<bool> add(sqlite::Connection& db, const model::NotePage& page, const model::Timestamp& now,
                     const Report& report);
    Result<std::optional<model::Timestamp>> latest(sqlite::Connection& db, std::string_view page_id);
    Result<std::vector<SnapshotMoment>> moments(sqlite::Connection& db, std::string_view page_id);
    Result<std::optional<model::NotePage>> read(sqlite::Connection& db, std::int64_t id, SnapshotBytes& bytes);
    Result<void> tidy(sqlite::Connection& db, const std::unordered_set<std::string>* held,
                      const model::Timestamp& now);

private:
    // The digest of each attachment buffer while it exists.
    recognition::Digests digests_;
    SnapshotMemo memo_;
};

}  // namespace pimo::store
