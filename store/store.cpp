#include "store/store.h"

#include <sqlite3.h>

#include <thread>

#include "store/fingerprint.h"
#include "store/paths.h"
#include "store/schema.h"
#include "store/snapshots.h"

namespace pimo::store {

namespace {

constexpr int kJournalAttempts = 101;
constexpr std::chrono::milliseconds kJournalRetryPause{20};

// Switching to the write-ahead log needs a moment alone with the file; another
// process opening it at the same time makes SQLite report it busy.
Result<void> use_write_ahead_log(sqlite::Connection& db) {
    for (int attempt = 1;; ++attempt) {
        auto st = db.prepare("PRAGMA journal_mode = WAL");
        if (!st) return std::unexpected(st.error());
        const int code = st->step_code();
        if (code == SQLITE_ROW || code == SQLITE_DONE) return {};
        if ((code & 0xFF) != SQLITE_BUSY || attempt == kJournalAttempts) return std::unexpected(db.error());
        std::this_thread::sleep_for(kJournalRetryPause);
    }
}

}  // namespace

void Dirty::merge(Dirty other) {
    pages.merge(other.pages);
    organisation = organisation || other.organisation;
    settings = settings || other.settings;
    full = full || other.full;
}

Dirty dirty_from(std::span<const Change> changes) {
    Dirty dirty;
    for (const auto& change : changes) {
        dirty.full = dirty.full || change.full;
        if (change.page)
            dirty.pages.insert(*change.page);
        else
            dirty.organisation = true;
    }
    dirty.settings = !changes.empty();
    return dirty;
}

Store::Store(sqlite::Connection db) : db_(std::move(db)), snapshots_(std::make_unique<Snapshots>()) {}
Store::Store(Store&&) noexcept = default;
Store& Store::operator=(Store&&) noexcept = default;
Store::~Store() = default;

Result<Store> Store::open(const std::filesystem::path& path, std::chrono::milliseconds busy_timeout) {
    if (path.has_parent_path())
        if (auto made = make_folders(path.parent_path()); !made) return std::unexpected(made.error());
    auto created = make_private_file(path);
    if (!created) return std::unexpected(created.error());
    auto store = open_file(path, busy_timeout);
    // A file this call made and could not even begin (a full disk, say) would be
    // mistaken for a notebook at the next start; one another process has since
    // written to is not empty and stays. Through a link, the file made is the
    // link's target, and the user's link stays.
    std::error_code ignored;
    if (!store && *created && std::filesystem::file_size(path, ignored) == 0)
        if (const auto made = std::filesystem::canonical(path, ignored); !ignored) std::filesystem::remove(made, ignored);
    return store;
}

Result<Store> Store::open_file(const std::filesystem::path& path, std::chrono::milliseconds busy_timeout) {
    // Never SQLITE_OPEN_URI, and a plain path that cannot be mistaken for a URI.
    auto db = sqlite::Connection::open(plain_path(path),
                                       SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
    if (!db) return std::unexpected(db.error());
    // SQLite quietly falls back to reading when it may not write; a store that
    // could never save is refused here rather than at every save.
    if (db->read_only()) return fail(sqlite3_errstr(SQLITE_READONLY));
    db->set_busy_timeout(busy_timeout);

    // A database of a newer program, another program's file, or one missing what
    // the store reads, is refused before anything, even the journal mode, is
    // written to it.
    if (auto known = schema::check_version(*db); !known) return std::unexpected(known.error());
    if (auto whole = schema::check_tables(*db); !whole) return std::unexpected(whole.error());
    if (auto done = db->exec("PRAGMA synchronous = NORMAL; PRAGMA foreign_keys = ON;"); !done)
        return std::unexpected(done.error());
    // A failed step rolls back and leaves the file's bytes as they were; the
    // journal mode, which rewrites the file's header, waits until every step is in.
    if (auto done = schema::migrate(*db); !done) return std::unexpected(done.error());
    if (auto done = use_write_ahead_log(*db); !done) return std::unexpected(done.error());
    return Store(std::move(*db));
}

Result<std::optional<std::string>> Store::meta(sqlite::Connection& db, std::string_view key) {
    auto st = db.cached("SELECT value FROM meta WHERE key = ?1");
    if (!st) return std::unexpected(st.error());
    (*st)->bind(1, key);
    auto row = (*st)->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<std::string>();
    if ((*st)->type(0) != sqlite::Type::Text)
        return fail(std::string("The meta value of ") + std::string(key) + " is " +
                    sqlite::type_name((*st)->type(0)) + " where text is stored.");
    return std::optional<std::string>(std::string((*st)->text(0)));
}

Result<void> Store::set_meta(sqlite::Connection& db, std::string_view key, std::string_view value) {
    auto st = db.cached(
        "INSERT INTO meta (key, value) VALUES (?1, ?2) "
        "ON CONFLICT (key) DO UPDATE SET value = excluded.value WHERE value IS NOT excluded.value");
    if (!st) return std::unexpected(st.error());
    (*st)->bind(1, key);
    (*st)->bind(2, value);
    return (*st)->run();
}

std::uint64_t Store::Known::stored_fingerprint() {
    if (!fingerprint) fingerprint = pimo::store::fingerprint(**content);
    return *fingerprint;
}

std::unordered_map<std::string, std::uint64_t> Store::fingerprints() const {
    std::unordered_map<std::string, std::uint64_t> out;
    for (const auto& [id, known] : known_)
        if (known.content) out.emplace(id, known.fingerprint ? *known.fingerprint : fingerprint(**known.content));
    return out;
}

}  // namespace pimo::store
