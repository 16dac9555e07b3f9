/*
 * Wraps SQLite handles so that they are released by destructors and every failure becomes a store
 * error through one translation function. A connection compiles SQL into statements, either for
 * one use or through a small cache that lends them out as leases. Values are bound first, then the
 * statement is stepped, and columns are read while a row is current; a reset must come before it
 * is bound and run again. A bind failure is held inside the statement and surfaces at the next
 * step, so callers check one result instead of one per bind.
 */
#include "store/sqlite.h"

#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <string>
#include <utility>

namespace pimo::store::sqlite {

namespace {

// SQLite says "database or disk is full" for a full disk, and "disk I/O error"
// when the file layer ran out of space outside a plain write (making room for
// the shared-memory index, say); both mean the same to the user.
bool disk_full(sqlite3* db, int code) {
    // Extended result codes keep the primary code in their low byte: SQLITE_IOERR_SHMSIZE is 4874,
    // and 4874 & 0xFF is 10, SQLITE_IOERR.
    if ((code & 0xFF) == SQLITE_FULL) return true;
    const bool file_layer = (code & 0xFF) == SQLITE_IOERR || (code & 0xFF) == SQLITE_CANTOPEN;
    // The system errno is consulted only for file-layer failures, since for other codes it could
    // be left over from an earlier call. The handle may be null when opening failed for lack of
    // memory.
    return file_layer && db != nullptr && sqlite3_system_errno(db) == ENOSPC;
}

Error error_of(sqlite3* db, int code) {
    if (disk_full(db, code)) return Error::disk_full({});
    // A bind failure or a failed open may leave no message on the connection.
    std::string text = db != nullptr && sqlite3_errcode(db) == code ? sqlite3_errmsg(db) : sqlite3_errstr(code);
    // Masking lets the extended forms count as busy too: SQLITE_BUSY_SNAPSHOT, 517, reduces to 5,
    // SQLITE_BUSY.
    const int primary = code & 0xFF;
    if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) return Error::busy(std::move(text));
    return Error::message(std::move(text));
}

}  // namespace

const char* type_name(Type type) {
    switch (type) {
    case Type::Integer: return "integer";
    case Type::Real: return "real";
    case Type::Text: return "text";
    case Type::Blob: return "blob";
    case Type::Null: return "null";
    }
    return "null";
}

std::string type_mismatch(const Statement& st, int column, const char* wanted) {
    return std::string("Unexpected ") + type_name(st.type(column)) + " value in column " + st.column_name(column) +
           " (" + wanted + " expected).";
}

// ---- Statement

Statement::Statement(Statement&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)),
      stmt_(std::exchange(other.stmt_, nullptr)),
      bind_error_(std::exchange(other.bind_error_, 0)) {}

// Finalizes the statement held so far before taking over the other one. Without the self-check, a
// self-move would keep a pointer to the statement just finalized, and the destructor would
// finalize it again.
Statement& Statement::operator=(Statement&& other) noexcept {
    if (this != &other) {
        sqlite3_finalize(stmt_);
        db_ = std::exchange(other.db_, nullptr);
        stmt_ = std::exchange(other.stmt_, nullptr);
        bind_error_ = std::exchange(other.bind_error_, 0);
    }
    return *this;
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

// Keeps the first failure only. Binding index 3 of a two-parameter statement records SQLITE_RANGE,
// and later successful binds do not clear it.
void Statement::note_bind(int code) {
    if (code != SQLITE_OK && bind_error_ == SQLITE_OK) bind_error_ = code;
}

void Statement::bind(int index, std::int64_t value) { note_bind(sqlite3_bind_int64(stmt_, index, value)); }

void Statement::bind(int index, double value) { note_bind(sqlite3_bind_double(stmt_, index, value)); }

void Statement::bind(int index, std::string_view text) {
    // A null pointer would bind SQL NULL; an empty text must stay an empty text.
    const char* data = text.data() != nullptr ? text.data() : "";
    note_bind(sqlite3_bind_text64(stmt_, index, data, text.size(), SQLITE_STATIC, SQLITE_UTF8));
}

void Statement::bind(int index, std::optional<std::string_view> text) {
    if (text)
        bind(index, *text);
    else
        bind_null(index);
}

void Statement::bind(int index, const std::optional<std::string>& text) {
    if (text)
        bind(index, std::string_view(*text));
    else
        bind_null(index);
}

void Statement::bind_blob(int index, std::span<const std::uint8_t> bytes) {
    // A null pointer would bind SQL NULL; zero bytes must stay a zero-length blob.
    if (bytes.empty())
        note_bind(sqlite3_bind_zeroblob(stmt_, index, 0));
    else
        note_bind(sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_STATIC));
}

void Statement::bind_null(int index) { note_bind(sqlite3_bind_null(stmt_, index)); }

int Statement::step_code() {
    // With a bind error pending the SQL never runs, so a half-bound INSERT writes nothing; each
    // further step returns the same code until reset().
    if (bind_error_ != SQLITE_OK) return bind_error_;
    return sqlite3_step(stmt_);
}

Result<bool> Statement::step() {
    const int code = step_code();
    if (code == SQLITE_ROW) return true;
    if (code == SQLITE_DONE) return false;
    return std::unexpected(error_of(db_, code));
}

Result<void> Statement::run() {
    for (;;) {
        auto row = step();
        if (!row) return std::unexpected(row.error());
        if (!*row) return {};
    }
}

// Resetting alone would keep the old bindings, and with them pointers into the caller's text and
// blobs, so they are cleared as well. The code from sqlite3_reset is ignored because it only
// repeats the failure of the last step.
void Statement::reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    bind_error_ = SQLITE_OK;
}

int Statement::column_count() const { return sqlite3_column_count(stmt_); }

// Ask for the type before text() or blob() on the same column: those may convert the value, after
// which SQLite no longer defines what type it reports.
Type Statement::type(int column) const {
    switch (sqlite3_column_type(stmt_, column)) {
    case SQLITE_INTEGER: return Type::Integer;
    case SQLITE_FLOAT: return Type::Real;
    case SQLITE_TEXT: return Type::Text;
    case SQLITE_BLOB: return Type::Blob;
    default: return Type::Null;
    }
}

const char* Statement::column_name(int column) const {
    const char* name = sqlite3_column_name(stmt_, column);
    return name != nullptr ? name : "?";
}

std::int64_t Statement::integer(int column) const { return sqlite3_column_int64(stmt_, column); }

double Statement::real(int column) const { return sqlite3_column_double(stmt_, column); }

std::string_view Statement::text(int column) const {
    // The pointer first, then the length of that very representation.
    const auto* data = sqlite3_column_text(stmt_, column);
    const int size = sqlite3_column_bytes(stmt_, column);
    // NULL and empty text both come back as an empty view; type() tells them apart.
    if (data == nullptr || size <= 0) return {};
    return {reinterpret_cast<const char*>(data), static_cast<std::size_t>(size)};
}

std::span<const std::uint8_t> Statement::blob(int column) const {
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(stmt_, column));
    const int size = sqlite3_column_bytes(stmt_, column);
    if (data == nullptr || size <= 0) return {};
    return {data, static_cast<std::size_t>(size)};
}

Lease::~Lease() {
    // A moved-from lease holds no statement. The reset happens before the shared pointer is
    // released, so the cache gets back a statement with no open row and no bindings.
    if (statement_) statement_->reset();
}

// ---- Connection

Result<Connection> Connection::open(const std::string& path, int flags) {
    sqlite3* db = nullptr;
    const int code = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (code != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails; its message has to be read
        // before the handle is closed.
        Error error = error_of(db, code);
        sqlite3_close_v2(db);
        return std::unexpected(std::move(error));
    }
    return Connection(db);
}

Connection::Connection(Connection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), cache_(std::move(other.cache_)) {
    other.cache_.clear();
}

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        close();
        db_ = std::exchange(other.db_, nullptr);
        cache_ = std::move(other.cache_);
        other.cache_.clear();
    }
    return *this;
}

Connection::~Connection() { close(); }

void Connection::close() {
    // Finalizes the cached statements that are not on loan, so that they do not keep the
    // connection open.
    cache_.clear();
    // Closes once every statement still held elsewhere is finalized.
    sqlite3_close_v2(db_);
    db_ = nullptr;
}

void Connection::set_busy_timeout(std::chrono::milliseconds timeout) {
    // Negative timeouts become 0, which turns waiting off, and the upper bound of 1073741824 ms
    // keeps the cast within int.
    sqlite3_busy_timeout(db_, static_cast<int>(std::clamp<std::int64_t>(timeout.count(), 0, 1 << 30)));
}

int Connection::exec_code(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }

Result<void> Connection::exec(const char* sql) {
    const int code = exec_code(sql);
    if (code != SQLITE_OK) return std::unexpected(error_of(db_, code));
    return {};
}

Result<Statement> Connection::prepare(std::string_view sql) { return prepare(sql, 0); }

Result<Statement> Connection::prepare(std::string_view sql, unsigned flags) {
    sqlite3_stmt* stmt = nullptr;
    // Only the first statement in the text is compiled, as the tail pointer is not requested;
    // batches go through exec().
    const int code = sqlite3_prepare_v3(db_, sql.data(), static_cast<int>(sql.size()), flags, &stmt, nullptr);
    if (code != SQLITE_OK) return std::unexpected(error_of(db_, code));
    return Statement(db_, stmt);
}

Result<Lease> Connection::cached(std::string_view sql) {
    // Matches the exact SQL text, so the same query with different spacing takes a second entry.
    auto hit = std::find_if(cache_.begin(), cache_.end(), [&](const Cached& c) { return c.sql == sql; });
    if (hit != cache_.end()) {
        // A statement still lent out cannot be lent twice; give a private one instead.
        if (hit->statement.use_count() > 1) {
            auto fresh = prepare(sql);
            if (!fresh) return std::unexpected(fresh.error());
            return Lease(std::make_shared<Statement>(std::move(*fresh)));
        }
        // Moves the hit to the front and shifts the ones before it back: with A, B, C cached, a
        // hit on C gives C, A, B.
        std::rotate(cache_.begin(), hit, hit + 1);
        return Lease(cache_.front().statement);
    }
    // Prepared before anything is evicted, so SQL that fails to compile leaves the cache as it
    // was.
    auto prepared = prepare(sql, SQLITE_PREPARE_PERSISTENT);
    if (!prepared) return std::unexpected(prepared.error());
    // With 16 entries cached, a 17th distinct text drops the last. If that one is on loan, its
    // lease keeps it alive until it is given back.
    if (cache_.size() >= kCacheSize) cache_.pop_back();
    cache_.insert(cache_.begin(), Cached{std::string(sql), std::make_shared<Statement>(std::move(*prepared))});
    return Lease(cache_.front().statement);
}

bool Connection::read_only() const { return sqlite3_db_readonly(db_, "main") == 1; }

std::int64_t Connection::changes() const { return sqlite3_changes64(db_); }

// SQLite switches autocommit off at BEGIN and on again at COMMIT or ROLLBACK, including a rollback
// it performs itself after some errors.
bool Connection::in_transaction() const { return sqlite3_get_autocommit(db_) == 0; }

Error Connection::error() const { return error_of(db_, sqlite3_extended_errcode(db_)); }

ScopedPragma::ScopedPragma(Connection& db, const char* name, std::int64_t value) : db_(db), name_(name) {
    auto st = db_.prepare(std::string("PRAGMA ") + name_);
    if (!st) return;
    auto row = st->step();
    if (!row || !*row) return;
    // Set only once the old value has been read, which is also what tells the destructor there is
    // something to restore.
    before_ = st->integer(0);
    set(value);
}

ScopedPragma::~ScopedPragma() {
    if (before_) set(*before_);
}

void ScopedPragma::set(std::int64_t value) {
    db_.exec_code((std::string("PRAGMA ") + name_ + " = " + std::to_string(value)).c_str());
}

}  // namespace pimo::store::sqlite
