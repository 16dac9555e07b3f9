#pragma once
// Our own JSON reader and writer: a compact writer that fills one growing buffer, and a
// pull reader that hands values straight to the code that maps them into records,
// with no document tree in between.
//
// Reader errors read "<message> at line L column C". Lines count from 1. Columns
// count bytes of that line up to and including the byte where reading stopped, so the
// first byte of a line is column 1; at the end of the text the last byte is named, and
// the empty text gives column 0. A value that reads but has the wrong type or range is
// reported at its last byte, an array or object of the wrong type at its opening bracket.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "core/error.h"

namespace pimo::json {

// Appends the decimal digits of `value` (messages are built with it).
void append_uint(std::string& out, std::uint64_t value);

// A compact writer: no whitespace, keys in the order they are written. It places the
// commas; the caller keeps objects and arrays balanced and writes a key before every
// value inside an object. It writes straight into its own buffer, checking the room
// once per token.
class Writer {
public:
    explicit Writer(std::size_t capacity = 256);
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // The text written so far; the writer starts over empty.
    std::string take();
    std::size_t size() const { return static_cast<std::size_t>(cur_ - buf_.data()); }

    void begin_object() { open('{'); }
    void end_object() { close('}'); }
    void begin_array() { open('['); }
    void end_array() { close(']'); }

    // A key written in the program's source. Checked when the program is built to
    // need no escapes, so it is copied as it is.
    class Name {
    public:
        template <std::size_t N>
        consteval Name(const char (&text)[N]) : text_(text, N - 1) {  // NOLINT: implicit by design
            for (char c : text_) {
                if (static_cast<unsigned char>(c) < 0x20 || c == '"' || c == '\\') throw "key needs escaping";
            }
        }
        constexpr std::string_view text() const { return text_; }

    private:
        std::string_view text_;
    };

    // Inlined so that the key's length is known where it is copied.
    [[gnu::always_inline]] void key(Name name) {
        const std::string_view k = name.text();
        char* p = room(k.size() + 4);
        if (comma_) *p++ = ',';
        *p++ = '"';
        std::memcpy(p, k.data(), k.size());
        p += k.size();
        *p++ = '"';
        *p++ = ':';
        cur_ = p;
        comma_ = false;
    }
    // Any key, escaped as strings are.
    void key_text(std::string_view name);

    void null() { literal("null", 4); }
    void boolean(bool b) { b ? literal("true", 4) : literal("false", 5); }
    void int64(std::int64_t v);
    void uint64(std::uint64_t v);
    // The fewest significant digits that read back as the same float. Magnitudes from
    // 1e-5 up to (not including) 1e16 in plain decimal with at least one digit after
    // the point ("48.0", "0.1", "0.00001"); smaller and larger ones as digits and an
    // exponent without "+" or leading zeros ("1e-6", "3.4028235e38", "1e-45"). NaN and
    // infinities are written as null.
    void float32(float v);
    void float64(double v);
    // Quotes, a backslash before `"` and `\`, \b \t \n \f \r for those controls,
    // \u00xx (lowercase hex) for the other bytes below 0x20, and every other byte as it
    // is ("/" and all UTF-8 sequences included).
    void string(std::string_view s);

    // Writes the separator and returns room for exactly `n` bytes, which the caller
    // fills with one well-formed JSON value.
    char* raw_value(std::size_t n) {
        char* p = room(n + 1);
        if (comma_) *p++ = ',';
        comma_ = true;
        cur_ = p + n;
        return p;
    }

private:
    char* room(std::size_t n) {
        if (static_cast<std::size_t>(end_ - cur_) < n) grow(n);
        return cur_;
    }
    void grow(std::size_t n);
    void open(char bracket) {
        char* p = room(2);
        if (comma_) *p++ = ',';
        *p++ = bracket;
        cur_ = p;
        comma_ = false;
    }
    void close(char bracket) {
        *room(1) = bracket;
        ++cur_;
        comma_ = true;
    }
    void literal(const char* text, std::size_t n) { std::memcpy(raw_value(n), text, n); }
    void escaped(std::string_view s);

    std::string buf_;  // its size is the capacity; the text ends at cur_
    char* cur_;
    char* end_;
    bool comma_ = false;
};

enum class Type : std::uint8_t { Null, Bool, Number, String, Array, Object };

// A pull reader over one JSON text held by the caller.
//
// Every reading call returns true on success. On the first failure the reader keeps
// the error (message and position) and every later call returns false, so callers
// just stop and hand `error()` on. Arrays and objects may be nested 127 deep; the
// 128th level fails with "recursion limit exceeded" before anything of it is read,
// whether the value is mapped or skipped. Strings must be valid UTF-8 and their \u
// escapes valid scalar values.
//
// The value-reading calls (`peek`, `read_*`, `begin_*`, `skip_value`) expect the next
// token to be a value: at the top, after `next_element`, or after `next_key`.
class Reader {
public:
    static constexpr int depth_limit = 128;

    explicit Reader(std::string_view text);

    bool ok() const { return !failed_; }
    // The failure: message, " at line ", line, " column ", column.
    const Error& error() const { return error_; }

    // The type of the next value, without reading it.
    bool peek(Type& type);

    // An object; another value fails with "invalid type: {}, expected <expected>".
    bool begin_object(std::string_view expected = "a map");
    // True with the next key, or false at the closing brace (left for `end_object`) or
    // on failure. The key stays valid until the next call. Its value must be read or
    // skipped next.
    bool next_key(std::string_view& key);
    // The closing brace; anything else fails ("trailing comma", "trailing characters").
    bool end_object();

    bool begin_array(std::string_view expected = "a sequence");
    // True when an element follows (read it next), false at the closing bracket (left
    // for `end_array`) or on failure.
    bool next_element();
    // The closing bracket; a further element fails with "trailing characters", which
    // is how a record read from a too-long array is refused.
    bool end_array();

    // Consumes a null when one comes next and says so; otherwise reads nothing.
    bool read_null(bool& was_null);
    bool read_bool(bool& out);
    bool read_string(std::string& out);
    // The string's text, pointing into the input or, when it had escapes, into the
    // reader's scratch buffer; valid until the next call.
    bool read_string_view(std::string_view& out);
    bool read_i32(std::int32_t& out);
    bool read_i64(std::int64_t& out);
    bool read_u8(std::uint8_t& out);
    bool read_u32(std::uint32_t& out);
    bool read_u64(std::uint64_t& out);
    // Any number, rounded once to the nearest 32-bit float; beyond the 32-bit range it
    // becomes an infinity. Beyond the 64-bit range it fails with "number out of range".
    bool read_f32(float& out);
    bool read_f64(double& out);

    // Reads over the next value, which must be well-formed. Its numbers are not
    // converted, so their magnitude is not checked.
    bool skip_value();

    // Only whitespace may follow the value just read ("trailing characters").
    bool finish();

    // Fails with `message` placed where reading stands: right after the last value or
    // key read. Always returns false.
    bool fail(std::string_view message);

    // "invalid type: <what the next value is>, expected <expected>", after reading
    // over that value. Always returns false.
    bool fail_type(std::string_view expected);

private:
    struct Number {
        std::size_t begin = 0;
        std::size_t end = 0;
        std::uint64_t magnitude = 0;
        bool negative = false;
        bool integral = true;  // no fraction, no exponent, and fits 64 bits
        // A fraction whose digits, point removed, make a number below 2^24 with at most
        // ten of them after the point: `digits` / 10^`scale` is then one exact division
        // of two floats, rounded once.
        bool short_fraction = false;
        std::uint32_t digits = 0;
        int scale = 0;
    };

    int value_start();
    void skip_whitespace();
    bool literal(std::string_view rest);
    bool parse_string(std::string_view& out);
    bool parse_escape();
    bool hex4(std::uint32_t& out);
    bool scan_number(Number& n);
    bool to_double(const Number& n, double& out);
    bool read_integer(std::string_view expected, std::int64_t min, std::uint64_t max, Number& n);
    bool enter();
    bool describe_next(std::string& found, bool& container);

    bool fail_at(std::size_t end_index, std::string_view message);
    bool fail_peek(std::string_view message);
    bool fail_here(std::string_view message) { return fail_at(pos_, message); }

    std::string_view text_;
    const unsigned char* data_;
    std::size_t pos_ = 0;
    int remaining_depth_ = depth_limit;
    bool first_ = false;          // no element or key read yet in the open container
    bool pending_colon_ = false;  // a key was read and its ':' not yet
    bool failed_ = false;
    Error error_;
    std::string scratch_;
};


}  // namespace pimo::json
