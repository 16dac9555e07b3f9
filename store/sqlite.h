#pragma once
// A thin RAII layer over the SQLite C API: a connection that owns its handle and a
// small least-recently-used cache of prepared statements, and statements that bind
// every value with its explicit length and read columns without conversions.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "store/error.h"

struct sqlite3;
struct sqlite3_stmt;

namespace pimo::store::sqlite {

// The storage class of a column value.
enum class Type { Integer, Real, Text, Blob, Null };

// Names a storage class in error messages ("integer", "text", ...).
const char* type_name(Type type);

class Statement;
// The message for a column of the current row whose value is of another storage
// class than `wanted` (a storage class name, or a list of them).
std::string type_mismatch(const Statement& st, int column, const char* wanted);

class Statement {
public:
    Statement() = default;
    Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    ~Statement();

    // Parameters count from 1. Text and blobs are bound without a copy: the bytes
    // must stay alive until the statement is reset, which is why temporaries are refused.
    // A failed bind is reported by the next step().
    void bind(int index, std::int64_t value);
    void bind(int index, std::int32_t value) { bind(index, std::int64_t{value}); }
    void bind(int index, std::uint32_t value) { bind(index, std::int64_t{value}); }
    void bind(int index, bool value) { bind(index, std::int64_t{value ? 1 : 0}); }
    void bind(int index, double value);
    void bind(int index, float value) { bind(index, static_cast<double>(value)); }
    void bind(int index, const char* text) { bind(index, std::string_view(text)); }
    void bind(int index, std::string_view text);
    void bind(int index, const std::string& text) { bind(index, std::string_view(text)); }
    void bind(int index, std::string&&) = delete;
    void bind(int index, const std::optional<std::string>& text);
    void bind(int index, const std::optional<std::string>&&) = delete;
    void bind(int index, std::optional<std::string_view> text);
    void bind(int index, std::span<const std::uint8_t> bytes) { bind_blob(index, bytes); }
    void bind(int index, std::nullopt_t) { bind_null(index); }
    void bind_blob(int index, std::span<const std::uint8_t> bytes);
    void bind_null(int index);
    // Binds the values to the parameters 1, 2, ... in their order.
    template <class... Values>
    void bind_all(const Values&... values) {
        int index = 0;
        (bind(++index, values), ...);
    }

    // Runs one step: true when a row is ready, false when the statement is done.
    Result<bool> step();
    // Steps until the statement is done, ignoring any rows.
    Result<void> run();
    // Steps through every row, handing the statement to `on_row` for each. An
    // `on_row` that returns a Result stops the walk with its first error.
    template <class OnRow>
    Result<void> each_row(OnRow&& on_row) {
        for (;;) {
            auto row = step();
            if (!row) return std::unexpected(row.error());
            if (!*row) return {};
            if constexpr (std::is_void_v<std::invoke_result_t<OnRow&, const Statement&>>) {
                on_row(std::as_const(*this));
            } else {
                if (auto done = on_row(std::as_const(*this)); !done) return std::unexpected(done.error());
            }
        }
    }
    // Runs the statement once for each of the values, bound as its one parameter,
    // stopping at the first failure.
    template <class Values>
    Result<void> run_each(const Values& values) {
        for (const auto& value : values) {
            bind(1, value);
            auto done = run();
            reset();
            if (!done) return done;
        }
        return {};
    }
    // The raw SQLite result code of one step (for callers that react to SQLITE_BUSY).
    int step_code();

    // Makes the statement ready to run again with no values bound.
    void reset();

    int column_count() const;
    Type type(int column) const;
    const char* column_name(int column) const;
    std::int64_t integer(int column) const;
    double real(int column) const;
    // Valid until the next step or reset.
    std::string_view text(int column) const;
    std::span<const std::uint8_t> blob(int column) const;

    sqlite3_stmt* handle() const { return stmt_; }

private:
    void note_bind(int code);

    sqlite3* db_ = nullptr;
    sqlite3_stmt* stmt_ = nullptr;
    int bind_error_ = 0;
};

// A statement borrowed from the connection's cache; it is reset when given back.
class Lease {
public:
    explicit Lease(std::shared_ptr<Statement> statement) : statement_(std::move(statement)) {}
    Lease(Lease&&) noexcept = default;
    Lease& operator=(Lease&&) noexcept = default;
    ~Lease();

    Statement* operator->() const { return statement_.get(); }
    Statement& operator*() const { return *statement_; }

private:
    std::shared_ptr<Statement> statement_;
};

class Connection {
public:
    static constexpr std::size_t kCacheSize = 16;

    // Opens the file at `path` with the given sqlite3_open_v2 flags. The path is
    // passed on exactly as given: whether it is read as a URI depends on the flags.
    static Result<Connection> open(const std::string& path, int flags);

    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    void set_busy_timeout(std::chrono::milliseconds timeout);

    // Runs a batch of statements separated by semicolons; no values are bound.
    Result<void> exec(const char* sql);
    // Same, giving back the raw SQLite result code (SQLITE_OK on success).
    int exec_code(const char* sql);

    // A statement prepared for one use.
    Result<Statement> prepare(std::string_view sql);
    // A statement from the cache, prepared on first use; the least recently used
    // one is dropped when the cache is full.
    Result<Lease> cached(std::string_view sql);
    // Runs the cached statement once with the values bound to its parameters in order.
    template <class... Values>
    Result<void> run(std::string_view sql, const Values&... values) {
        auto st = cached(sql);
        if (!st) return std::unexpected(st.error());
        (*st)->bind_all(values...);
        return (*st)->run();
    }

    // True when SQLite could only open the main database for reading.
    bool read_only() const;

    // Rows changed by the last INSERT, UPDATE or DELETE that ran to completion.
    std::int64_t changes() const;
    bool in_transaction() const;

    // The connection's current error text as a store error.
    Error error() const;

    sqlite3* handle() const { return db_; }

private:
    struct Cached {
        std::string sql;
        std::shared_ptr<Statement> statement;
    };

    explicit Connection(sqlite3* db) : db_(db) {}
    Result<Statement> prepare(std::string_view sql, unsigned flags);
    void close();

    sqlite3* db_ = nullptr;
    std::vector<Cached> cache_;  // most recently used first
};

// A numeric setting of the connection changed for as long as this lives, then put
// back as it was. Nothing changes when the setting cannot be read. The name and
// value are this program's own, never text from elsewhere.
class ScopedPragma {
public:
    ScopedPragma(Connection& db, const char* name, std::int64_t value);
    ~ScopedPragma();
    ScopedPragma(const ScopedPragma&) = delete;
    ScopedPragma& operator=(const ScopedPragma&) = delete;

private:
    void set(std::int64_t value);

    Connection& db_;
    const char* name_;
    std::optional<std::int64_t> before_;
};

}  // namespace pimo::store::sqlite
