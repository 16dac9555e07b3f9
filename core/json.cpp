/*
 * Turns values into JSON text in one growing buffer, and pulls values back out of JSON text in
 * caller-driven steps without building a tree. Writer reserves the worst-case room for an item,
 * writes through a raw cursor, and keeps comma_ to know whether a separator is owed. Reader moves
 * pos_ over the text: value_start() finds the next value, and the read methods check its kind and
 * take it. Containers are walked as begin, then next_key() or next_element() before each item
 * until false, then the matching end call. The first failure sticks in failed_ with its line and
 * column, so later calls return false and callers may check late.
 */
#include "core/json.h"

#include "core/text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace pimo::json {

namespace {

// Multiplying kOnes by a byte value repeats that byte in all eight places, so one subtraction or
// XOR compares eight bytes at once. kHighs keeps the top bit of each byte, where the answer shows
// up.
constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;

// Needs 8 readable bytes at p. The memcpy allows any alignment, and byte order is irrelevant
// because the tests ask whether a matching byte exists, not where it is.
inline std::uint64_t load8(const unsigned char* p) {
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w;
}

// Nonzero when some byte of w is zero / below n (n <= 128). The test is exact about
// whether such a byte exists, which is all the scanners below ask.
inline std::uint64_t has_zero(std::uint64_t w) { return (w - kOnes) & ~w & kHighs; }
// Worked on one byte with n = 0x20: 0x1F - 0x20 borrows to 0xFF, its top bit survives the mask
// with ~w, and the byte is flagged. A borrow may also flag the byte above, but that needs a real
// match below it. Bytes from 0x80 up are cleared by ~w.
inline std::uint64_t has_less(std::uint64_t w, std::uint64_t n) { return (w - kOnes * n) & ~w & kHighs; }

// Bytes a writer must escape: controls, '"' and '\'.
inline bool word_needs_escape(std::uint64_t w) {
    // The XOR turns a byte equal to the quote or backslash into zero, so has_zero finds it.
    return (has_less(w, 0x20) | has_zero(w ^ (kOnes * '"')) | has_zero(w ^ (kOnes * '\\'))) != 0;
}
// Bytes a reader must look at inside a string: those, and every non-ASCII byte.
inline bool word_is_special(std::uint64_t w) { return word_needs_escape(w) || (w & kHighs) != 0; }

// For each byte: 0 when it is written as itself, else the letter after the backslash.
constexpr std::array<char, 256> make_escape_table() {
    // Zero is the default, so 0x7F and every non-ASCII byte are written unchanged. The short forms
    // below overwrite some of the 'u' entries and must come after that loop.
    std::array<char, 256> t{};
    for (int c = 0; c < 0x20; ++c) t[static_cast<std::size_t>(c)] = 'u';
    t['\b'] = 'b';
    t['\t'] = 't';
    t['\n'] = 'n';
    t['\f'] = 'f';
    t['\r'] = 'r';
    t['"'] = '"';
    t['\\'] = '\\';
    return t;
}
constexpr auto kEscape = make_escape_table();

// True for the bytes a string may hold as they are, with no closer look.
constexpr std::array<bool, 256> make_plain_table() {
    // Non-ASCII bytes stay false here, although the writer copies them, because the reader has to
    // validate their UTF-8 first.
    std::array<bool, 256> t{};
    for (int c = 0x20; c < 0x80; ++c) t[static_cast<std::size_t>(c)] = true;
    t['"'] = false;
    t['\\'] = false;
    return t;
}
constexpr auto kPlain = make_plain_table();

inline bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Length of the well-formed UTF-8 sequence starting at p (a non-ASCII lead byte), or
// 0 when it is not one (overlong forms, surrogates and values past U+10FFFF included).
std::size_t utf8_sequence_length(const unsigned char* p, const unsigned char* end) {
    // The lead byte fixes the length, and for some leads a narrower range for the second byte. E0
    // needs A0 or more, or the value would fit in two bytes; ED stops at 9F, just before U+D800;
    // F4 stops at 8F, which ends at U+10FFFF. E2 82 AC passes as 3.
    const unsigned char b0 = p[0];
    const auto avail = static_cast<std::size_t>(end - p);
    auto cont = [&](std::size_t i, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
        // The bound is tested before the byte is read, so a sequence cut off by the end of the
        // text gives 0 instead of reading past it.
        return i < avail && p[i] >= lo && p[i] <= hi;
    };
    if (b0 >= 0xC2 && b0 <= 0xDF) return cont(1) ? 2 : 0;
    if (b0 == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
    if ((b0 >= 0xE1 && b0 <= 0xEC) || b0 == 0xEE || b0 == 0xEF) return cont(1) && cont(2) ? 3 : 0;
    if (b0 == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
    if (b0 == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
    if (b0 >= 0xF1 && b0 <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
    if (b0 == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
    return 0;
}


// Longest text of a float: sign, 17 digits, and "0.0000" or ".0" around them.
constexpr std::size_t kMaxFloatText = 40;

// Writes value as JSON text that reads back as the same number and returns the new end. The caller
// must have kMaxFloatText bytes free at out. The text keeps a point or an exponent, so a float
// never looks like an integer: 3 becomes "3.0".
template <class F>
char* write_shortest(char* out, F value) {
    // JSON has no form for infinities or NaN. A null written here is refused by read_f32 and
    // read_f64, so a reader expecting gaps has to try read_null first.
    if (!std::isfinite(value)) {
        std::memcpy(out, "null", 4);
        return out + 4;
    }
    // Whole numbers below 2^24 (2^53 for doubles) lie at most 1 apart, so no shorter
    // text than their own digits reads back as them: the common coordinates and sizes
    // need no search for digits.
    constexpr F kWholeLimit = sizeof(F) == 4 ? F(16777216.0) : F(9007199254740992.0);
    const F magnitude = std::fabs(value);
    if (magnitude < kWholeLimit && magnitude == std::trunc(magnitude)) {
        // signbit rather than value < 0, so that negative zero keeps its sign and comes out as
        // "-0.0".
        if (std::signbit(value)) *out++ = '-';
        out = std::to_chars(out, out + 20, static_cast<std::uint64_t>(magnitude)).ptr;
        *out++ = '.';
        *out++ = '0';
        return out;
    }
    // The shortest round-trip digits come from to_chars; only the layout is ours.
    char buf[48];
    // Scientific form has a fixed shape, one digit, optional point and more digits, then 'e', a
    // sign and the exponent, so it can be taken apart without searching. 12.345 arrives as
    // "1.2345e+01".
    const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const char* p = buf;
    if (*p == '-') {
        *out++ = '-';
        ++p;
    }
    char digits[24];
    int n = 0;
    // Collects the digits without the point: "1.2345e+01" gives digits 12345, n = 5 and, below, e
    // = 1. The value is then d.ddd times ten to the power e.
    for (; *p != 'e'; ++p) {
        if (*p != '.') digits[n++] = *p;
    }
    ++p;
    // to_chars always writes the exponent's sign, so exactly one byte is stepped over here.
    const bool negative_exponent = *p == '-';
    ++p;
    int e = 0;
    for (; p < res.ptr; ++p) e = e * 10 + (*p - '0');
    if (negative_exponent) e = -e;

    auto put = [&out](const char* s, int count) {
        std::memcpy(out, s, static_cast<std::size_t>(count));
        out += count;
    };
    // Plain layout for 1 up to below 1e16. With digits 12345 and e = 1 the point goes after two
    // digits: "12.345".
    if (e >= 0 && e < 16) {
        const int point = e + 1;  // digits before the decimal point
        // Too few digits to reach the point, so zeros fill the gap: the float 123456792 has
        // shortest digits 12345679 with e = 8, giving "123456790.0", which still reads back as the
        // same float.
        if (n <= point) {
            put(digits, n);
            for (int i = n; i < point; ++i) *out++ = '0';
            put(".0", 2);
        } else {
            put(digits, point);
            *out++ = '.';
            put(digits + point, n - point);
        }
    } else if (e < 0 && e >= -5) {
        // Small values down to 1e-5. For 1.5e-05 the loop writes four zeros between "0." and the
        // digits: "0.000015".
        put("0.", 2);
        for (int i = 1; i < -e; ++i) *out++ = '0';
        put(digits, n);
    } else {
        *out++ = digits[0];
        // A single digit gets no point, so 1e16 is written "1e16" and 1.5e-7 as "1.5e-7".
        if (n > 1) {
            *out++ = '.';
            put(digits + 1, n - 1);
        }
        *out++ = 'e';
        out = std::to_chars(out, out + 8, e).ptr;
    }
    return out;
}

// Writes s escaped (without quotes) to dst, which has room for 6 bytes per input byte.
inline char* write_escaped(char* dst, const unsigned char* p, const unsigned char* end) {
    // Each turn copies whole words while nothing in them needs escaping, then single bytes up to
    // the one that does, writes its escape and goes back to words. Text with few escapes therefore
    // moves eight bytes at a time.
    for (;;) {
        while (end - p >= 8) {
            const std::uint64_t w = load8(p);
            if (word_needs_escape(w)) break;
            std::memcpy(dst, &w, 8);
            dst += 8;
            p += 8;
        }
        while (p < end && kEscape[*p] == 0) *dst++ = static_cast<char>(*p++);
        if (p == end) return dst;
        const char e = kEscape[*p];
        *dst++ = '\\';
        *dst++ = e;
        if (e == 'u') {
            *dst++ = '0';
            *dst++ = '0';
            *dst++ = text::kHexDigits[*p >> 4];
            *dst++ = text::kHexDigits[*p & 15];
        }
        ++p;
    }
}

// A float as found values are named in messages: plain decimal digits, never an
// exponent, with ".0" when there is no point (1.0, 100000000000000000000.0).
std::string plain_float(double v) {
    // Fixed notation of a double runs to 309 digits before the point, or a little over 320 places
    // after it for the tiniest values, so 400 is enough and the result needs no error check.
    char buf[400];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    std::string s(buf, res.ptr);
    if (std::isfinite(v) && s.find('.') == std::string::npos) s += ".0";
    return s;
}

// The decimal order of magnitude of a number's text (the power of ten of its first
// nonzero digit). Only its sign is used: to tell an overflow from an underflow.
long decimal_order(std::string_view s) {
    // Expects text that scan_number has accepted; the exponent part relies on at least one digit
    // being there. For "0.00123e5" there is 1 integer digit and the first nonzero digit has index
    // 3, so the order is 1 - 3 - 1 + 5 = 2, matching 123.
    std::size_t i = 0;
    if (i < s.size() && s[i] == '-') ++i;
    long integer_digits = 0;
    long first_nonzero = -1;  // index among all mantissa digits
    long index = 0;
    bool in_fraction = false;
    for (; i < s.size() && s[i] != 'e' && s[i] != 'E'; ++i) {
        if (s[i] == '.') {
            in_fraction = true;
            continue;
        }
        if (!in_fraction) ++integer_digits;
        if (first_nonzero < 0 && s[i] != '0') first_nonzero = index;
        ++index;
    }
    long exponent = 0;
    if (i < s.size()) {
        ++i;
        bool negative = false;
        if (s[i] == '+' || s[i] == '-') negative = s[i++] == '-';
        for (; i < s.size(); ++i) {
            // Stops growing once past the cap, which keeps the result within 32 bits where long is
            // that small. The sign is all that matters by then.
            if (exponent < 100'000'000) exponent = exponent * 10 + (s[i] - '0');
        }
        if (negative) exponent = -exponent;
    }
    // A zero mantissa has no order. The lowest value makes it count as small, never as an
    // overflow.
    if (first_nonzero < 0) return std::numeric_limits<long>::min();
    return integer_digits - first_nonzero - 1 + exponent;
}

}  // namespace

// A 64-bit value has at most 20 digits, so the conversion cannot run out of room.
void append_uint(std::string& out, std::uint64_t value) {
    char buf[24];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, res.ptr);
}

// ---------------------------------------------------------------------------------
// Writer

Writer::Writer(std::size_t capacity) {
    // grow() works from size(), so the cursor has to point into the empty buffer before the first
    // call.
    cur_ = end_ = buf_.data();
    grow(std::max<std::size_t>(capacity, 16));
}

// Hands over the text and leaves an empty writer that can start another document. The buffer was
// longer than the text, so it is cut to size() first, and the cursors are reset because the move
// takes the storage they pointed into.
std::string Writer::take() {
    buf_.resize(size());
    std::string text = std::move(buf_);
    buf_.clear();
    cur_ = end_ = buf_.data();
    comma_ = false;
    return text;
}

// Makes room for at least n more bytes, doubling so that many small appends stay cheap.
// buf_.size() is the whole room, not the length of the text. Pointers into the old buffer are dead
// afterwards, which is why cur_ and end_ are set again.
void Writer::grow(std::size_t n) {
    const std::size_t used = size();
    const std::size_t capacity = std::max(buf_.size() * 2, used + n);
    // The bytes past `used` are always written before they are read: no need to clear.
    buf_.resize_and_overwrite(capacity, [](char*, std::size_t count) { return count; });
    cur_ = buf_.data() + used;
    end_ = buf_.data() + buf_.size();
}

// Strings up to this length get room for their worst case at once; longer ones are
// written in slices of it, so a long text never needs six times its length of room.
constexpr std::size_t kSlice = 4096;

// Writes only the escaped bytes and leaves quotes and comma_ to the caller. A slice may end inside
// a UTF-8 sequence; that does no harm, since non-ASCII bytes are copied one for one.
void Writer::escaped(std::string_view s) {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
        const auto* slice_end = end - p > static_cast<std::ptrdiff_t>(kSlice) ? p + kSlice : end;
        char* dst = room(static_cast<std::size_t>(slice_end - p) * 6 + 1);
        cur_ = write_escaped(dst, p, slice_end);
        p = slice_end;
    }
}

// Writes the separator, the quoted name and the colon. comma_ ends up false because the value
// comes next and must not be preceded by a comma.
void Writer::key_text(std::string_view name) {
    if (name.size() > kSlice) {
        open('"');  // the separator and the opening quote
        escaped(name);
        char* p = room(2);
        p[0] = '"';
        p[1] = ':';
        cur_ = p + 2;
        comma_ = false;
        return;
    }
    // Six per byte for escapes, plus the comma, two quotes and the colon.
    char* p = room(name.size() * 6 + 4);
    if (comma_) *p++ = ',';
    *p++ = '"';
    const auto* src = reinterpret_cast<const unsigned char*>(name.data());
    p = write_escaped(p, src, src + name.size());
    *p++ = '"';
    *p++ = ':';
    cur_ = p;
    comma_ = false;
}

// Short strings reserve once and are written in a single pass; longer ones go through escaped(),
// which reserves slice by slice.
void Writer::string(std::string_view s) {
    if (s.size() > kSlice) {
        open('"');
        escaped(s);
        close('"');
        return;
    }
    char* p = room(s.size() * 6 + 3);
    if (comma_) *p++ = ',';
    *p++ = '"';
    const auto* src = reinterpret_cast<const unsigned char*>(s.data());
    p = write_escaped(p, src, src + s.size());
    *p++ = '"';
    cur_ = p;
    // The value is complete, so whatever follows in the same container owes a comma first.
    comma_ = true;
}

void Writer::int64(std::int64_t v) {
    // The longest value, -9223372036854775808, has 20 characters; with the comma it fits in 24.
    char* p = room(24);
    if (comma_) *p++ = ',';
    cur_ = std::to_chars(p, p + 21, v).ptr;
    comma_ = true;
}

void Writer::uint64(std::uint64_t v) {
    char* p = room(24);
    if (comma_) *p++ = ',';
    cur_ = std::to_chars(p, p + 21, v).ptr;
    comma_ = true;
}

void Writer::float32(float v) {
    // One more than the longest number, for the comma.
    char* p = room(kMaxFloatText + 1);
    if (comma_) *p++ = ',';
    cur_ = write_shortest(p, v);
    comma_ = true;
}

void Writer::float64(double v) {
    char* p = room(kMaxFloatText + 1);
    if (comma_) *p++ = ',';
    cur_ = write_shortest(p, v);
    comma_ = true;
}


// ---------------------------------------------------------------------------------
// Reader

Reader::Reader(std::string_view text) : text_(text), data_(reinterpret_cast<const unsigned char*>(text.data())) {}

bool Reader::fail_at(std::size_t end_index, std::string_view message) {
    if (failed_) return false;
    failed_ = true;
    // The line holding the byte just before end_index, and how many of its bytes lie
    // before end_index.
    std::size_t line_start = end_index;
    while (line_start > 0 && text_[line_start - 1] != '\n') --line_start;
    std::size_t line = 1;
    // Walks the text from its start, which is affordable because it happens at most once per
    // reader.
    for (std::size_t i = 0; i < line_start; ++i) line += text_[i] == '\n';
    std::string msg(message);
    msg += " at line ";
    append_uint(msg, line);
    msg += " column ";
    append_uint(msg, end_index - line_start);
    error_.message = std::move(msg);
    return false;
}

// At the byte under the cursor, which was looked at but not taken.
bool Reader::fail_peek(std::string_view message) { return fail_at(std::min(pos_ + 1, text_.size()), message); }

bool Reader::fail(std::string_view message) { return fail_here(message); }

void Reader::skip_whitespace() {
    const std::size_t n = text_.size();
    while (pos_ < n) {
        const unsigned char c = data_[pos_];
        if (c != ' ' && c != '\n' && c != '\r' && c != '\t') break;
        ++pos_;
    }
}

// Takes the ':' owed after a key, then whitespace; returns the next byte, -1 at the
// end of the text, or -2 when reading has failed.
int Reader::value_start() {
    // The colon is checked here rather than in next_key(), so a key whose value is never read
    // leaves it unread, and the next next_key() fails on it. The returned byte is not taken, which
    // makes a second call harmless.
    if (failed_) return -2;
    if (pending_colon_) {
        pending_colon_ = false;
        if (pos_ < text_.size() && data_[pos_] <= ' ') skip_whitespace();
        if (pos_ >= text_.size()) {
            fail_peek("EOF while parsing an object");
            return -2;
        }
        if (data_[pos_] != ':') {
            fail_peek("expected `:`");
            return -2;
        }
        ++pos_;
    }
    if (pos_ < text_.size() && data_[pos_] <= ' ') skip_whitespace();
    // End of text is not recorded as a failure here; each caller decides what to report.
    if (pos_ >= text_.size()) return -1;
    return data_[pos_];
}

// Checks the rest of a word whose first letter the caller has taken. What follows the word is not
// looked at: in "nullx" the x is left for the next call to refuse.
bool Reader::literal(std::string_view rest) {
    for (char expected : rest) {
        if (pos_ >= text_.size()) return fail_here("EOF while parsing a value");
        if (data_[pos_++] != static_cast<unsigned char>(expected)) return fail_here("expected ident");
    }
    return true;
}

// Reads exactly four hex digits of either case: "00e9" gives 0x00E9. pos_ never exceeds the text
// size, so the subtraction cannot wrap.
bool Reader::hex4(std::uint32_t& out) {
    if (text_.size() - pos_ < 4) {
        // Moves to the end so that the error is placed where the text stops.
        pos_ = text_.size();
        return fail_here("EOF while parsing a string");
    }
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        const unsigned char c = data_[pos_++];
        std::uint32_t d;
        if (c >= '0' && c <= '9') {
            d = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            d = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            d = c - 'A' + 10;
        } else {
            return fail_here("invalid escape");
        }
        v = v * 16 + d;
    }
    out = v;
    return true;
}

// The cursor stands after the backslash; the decoded text goes to scratch_.
bool Reader::parse_escape() {
    if (pos_ >= text_.size()) return fail_here("EOF while parsing a string");
    const unsigned char c = data_[pos_++];
    switch (c) {
        case '"': scratch_.push_back('"'); return true;
        case '\\': scratch_.push_back('\\'); return true;
        case '/': scratch_.push_back('/'); return true;
        case 'b': scratch_.push_back('\b'); return true;
        case 'f': scratch_.push_back('\f'); return true;
        case 'n': scratch_.push_back('\n'); return true;
        case 'r': scratch_.push_back('\r'); return true;
        case 't': scratch_.push_back('\t'); return true;
        case 'u': break;
        default: return fail_here("invalid escape");
    }
    std::uint32_t unit;
    if (!hex4(unit)) return false;
    // The second half of a surrogate pair cannot come first.
    if (unit >= 0xDC00 && unit <= 0xDFFF) return fail_here("lone leading surrogate in hex escape");
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        for (char expected : {'\\', 'u'}) {
            if (pos_ >= text_.size()) return fail_here("EOF while parsing a string");
            if (data_[pos_++] != static_cast<unsigned char>(expected)) {
                return fail_here("unexpected end of hex escape");
            }
        }
        std::uint32_t low;
        if (!hex4(low)) return false;
        if (low < 0xDC00 || low > 0xDFFF) return fail_here("lone leading surrogate in hex escape");
        unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
    }
    text::append_utf8(scratch_, unit);
    return true;
}

// The cursor stands after the opening quote.
bool Reader::parse_string(std::string_view& out) {
    const std::size_t n = text_.size();
    const unsigned char* end = data_ + n;
    const std::size_t start = pos_;
    std::size_t run = pos_;
    bool copied = false;  // the text had escapes and is being built in scratch_
    for (;;) {
        while (n - pos_ >= 8 && !word_is_special(load8(data_ + pos_))) pos_ += 8;
        while (pos_ < n && kPlain[data_[pos_]]) ++pos_;
        if (pos_ >= n) return fail_here("EOF while parsing a string");
        const unsigned char c = data_[pos_];
        if (c == '"') {
            if (copied) {
                scratch_.append(text_.data() + run, pos_ - run);
                out = scratch_;
            } else {
                out = text_.substr(start, pos_ - start);
            }
            ++pos_;
            return true;
        }
        if (c >= 0x80) {
            const std::size_t len = utf8_sequence_length(data_ + pos_, end);
            if (len == 0) return fail_peek("invalid unicode code point");
            // The sequence stays part of the current run and is copied with it later, if copying
            // is needed at all.
            pos_ += len;
            continue;
        }
        if (c == '\\') {
            // The first escape moves everything read so far into scratch_; later ones add just the
            // run since the previous escape. For ab\ncd that is "ab", then the newline, then "cd"
            // at the closing quote.
            if (!copied) {
                scratch_.assign(text_.data() + start, pos_ - start);
                copied = true;
            } else {
                scratch_.append(text_.data() + run, pos_ - run);
            }
            ++pos_;
            if (!parse_escape()) return false;
            run = pos_;
            continue;
        }
        ++pos_;
        return fail_here("control character (\\u0000-\\u001F) found while parsing a string");
    }
}

// The cursor stands on '-' or a digit.
bool Reader::scan_number(Number& num) {
    // Checks the JSON number grammar and records what the typed readers need: the text range,
    // sign, magnitude and whether it is an integer. It does not judge the range of the target
    // type.
    const std::size_t n = text_.size();
    num = Number{};
    num.begin = pos_;
    if (data_[pos_] == '-') {
        num.negative = true;
        ++pos_;
    }
    if (pos_ >= n) return fail_here("EOF while parsing a value");
    const unsigned char first = data_[pos_++];
    bool overflow = false;
    if (first == '0') {
        // A leading zero must stand alone: "0" and "0.5" pass, "01" does not.
        if (pos_ < n && is_digit(data_[pos_])) return fail_peek("invalid number");
    } else if (first >= '1' && first <= '9') {
        std::uint64_t m = first - '0';
        while (pos_ < n && is_digit(data_[pos_])) {
            const unsigned d = data_[pos_] - '0';
            // Tests before multiplying, as m * 10 + d fits exactly when m <= (max - d) / 10. After
            // an overflow m has wrapped and is meaningless; the flag makes num non-integral, so
            // readers go back to the text.
            if (m > (std::numeric_limits<std::uint64_t>::max() - d) / 10) overflow = true;
            m = m * 10 + d;
            ++pos_;
        }
        num.magnitude = m;
    } else {
        return fail_here("invalid number");
    }
    bool fractional = false;
    if (pos_ < n && data_[pos_] == '.') {
        ++pos_;
        const std::size_t start = pos_;
        constexpr std::uint64_t kExactInFloat = 1u << 24;
        std::uint64_t digits = num.magnitude;
        // Gathers the digits on both sides of the point as one integer for read_f32: "12.5" gives
        // digits 125 and scale 1. It holds while digits stay below 2^24 and there are at most 10
        // decimals, so that both the integer and the power of ten are exact floats.
        bool short_fraction = !overflow && digits < kExactInFloat;
        while (pos_ < n && is_digit(data_[pos_])) {
            if (short_fraction) {
                digits = digits * 10 + (data_[pos_] - '0');
                short_fraction = digits < kExactInFloat && pos_ - start < 10;
            }
            ++pos_;
        }
        if (pos_ == start) return fail_peek(pos_ < n ? "invalid number" : "EOF while parsing a value");
        fractional = true;
        num.short_fraction = short_fraction;
        num.digits = static_cast<std::uint32_t>(digits);
        num.scale = static_cast<int>(pos_ - start);
    }
    if (pos_ < n && (data_[pos_] == 'e' || data_[pos_] == 'E')) {
        ++pos_;
        if (pos_ < n && (data_[pos_] == '+' || data_[pos_] == '-')) ++pos_;
        if (pos_ >= n) return fail_here("EOF while parsing a value");
        if (!is_digit(data_[pos_++])) return fail_here("invalid number");
        while (pos_ < n && is_digit(data_[pos_])) ++pos_;
        fractional = true;
        // digits and scale leave out the exponent, so the short way would give a wrong value.
        num.short_fraction = false;
    }
    num.end = pos_;
    // "1.0" and "1e3" are not integers here, whatever their value. A negative one may reach 2^63,
    // the magnitude of the lowest 64-bit integer; anything beyond is treated as a float.
    num.integral = !fractional && !overflow && (!num.negative || num.magnitude <= (1ull << 63));
    return true;
}

// from_chars leaves v alone when the number is out of range and does not say in which direction.
// decimal_order decides: "1e400" is an error, while "1e-400" becomes a zero with the sign kept.
bool Reader::to_double(const Number& num, double& out) {
    const char* b = text_.data() + num.begin;
    const char* e = text_.data() + num.end;
    double v = 0;
    const auto res = std::from_chars(b, e, v);
    if (res.ec == std::errc::result_out_of_range) {
        if (decimal_order(std::string_view(b, static_cast<std::size_t>(e - b))) > 0) {
            return fail_here("number out of range");
        }
        v = num.negative ? -0.0 : 0.0;
    }
    out = v;
    return true;
}

// Names the next value for a type error. Scalars are read in full, so a syntax error inside one is
// reported instead of the type error. Brackets are left in place and flagged through container.
bool Reader::describe_next(std::string& found, bool& container) {
    container = false;
    const int c = value_start();
    if (c == -2) return false;
    if (c == -1) return fail_peek("EOF while parsing a value");
    switch (c) {
        case 'n':
            ++pos_;
            if (!literal("ull")) return false;
            found = "null";
            return true;
        case 't':
            ++pos_;
            if (!literal("rue")) return false;
            found = "boolean `true`";
            return true;
        case 'f':
            ++pos_;
            if (!literal("alse")) return false;
            found = "boolean `false`";
            return true;
        case '"': {
            ++pos_;
            std::string_view s;
            if (!parse_string(s)) return false;
            found = "string " + text::quoted(s);
            return true;
        }
        case '[':
            found = "sequence";
            container = true;
            return true;
        case '{':
            found = "map";
            container = true;
            return true;
        default: break;
    }
    if (c != '-' && !is_digit(static_cast<unsigned char>(c))) return fail_peek("expected value");
    Number num;
    if (!scan_number(num)) return false;
    if (num.integral) {
        found = "integer `";
        if (num.negative && num.magnitude != 0) found.push_back('-');
        append_uint(found, num.magnitude);
        found.push_back('`');
        return true;
    }
    double v;
    if (!to_double(num, v)) return false;
    found = "floating point `" + plain_float(v) + "`";
    return true;
}

// Always returns false, with either the mismatch or the syntax error found while naming the value.
bool Reader::fail_type(std::string_view expected) {
    std::string found;
    bool container;
    if (!describe_next(found, container)) return false;
    std::string msg = "invalid type: ";
    msg += found;
    msg += ", expected ";
    msg += expected;
    // An array or object is named at its opening bracket, which is left unread.
    return container ? fail_peek(msg) : fail_here(msg);
}

// Judges by the first byte alone and leaves the value unread, so a word starting with 't' counts
// as Bool until read_bool checks it. A colon owed after a key is taken, and the read that follows
// copes with that.
bool Reader::peek(Type& type) {
    const int c = value_start();
    if (c == -2) return false;
    if (c == -1) return fail_peek("EOF while parsing a value");
    switch (c) {
        case 'n': type = Type::Null; return true;
        case 't':
        case 'f': type = Type::Bool; return true;
        case '"': type = Type::String; return true;
        case '[': type = Type::Array; return true;
        case '{': type = Type::Object; return true;
        default: break;
    }
    if (c == '-' || is_digit(static_cast<unsigned char>(c))) {
        type = Type::Number;
        return true;
    }
    return fail_peek("expected value");
}

bool Reader::enter() {
    // Fails on the level that brings the count to zero, so a count of n permits n - 1 open
    // containers. The end calls give the level back.
    if (--remaining_depth_ == 0) return fail_peek("recursion limit exceeded");
    ++pos_;
    first_ = true;
    return true;
}

// expected is the caller's wording for what should have stood here and goes into the message after
// "expected".
bool Reader::begin_object(std::string_view expected) {
    const int c = value_start();
    if (c == '{') return enter();
    if (c == -2) return false;
    if (c == -1) return fail_peek("EOF while parsing a value");
    return fail_type(expected);
}

bool Reader::begin_array(std::string_view expected) {
    const int c = value_start();
    if (c == '[') return enter();
    if (c == -2) return false;
    if (c == -1) return fail_peek("EOF while parsing a value");
    return fail_type(expected);
}

// Returns false both at the closing brace and on failure; end_object() tells the two apart. The
// brace is left for it to take. After true, the value must be read or skipped before the next
// call.
bool Reader::next_key(std::string_view& key) {
    if (failed_) return false;
    if (pos_ < text_.size() && data_[pos_] <= ' ') skip_whitespace();
    if (pos_ >= text_.size()) return fail_peek("EOF while parsing an object");
    unsigned char c = data_[pos_];
    if (c == '}') return false;
    // No comma is owed before the first key; from then on one is required, and a brace right after
    // it is refused.
    if (!first_) {
        if (c != ',') return fail_peek("expected `,` or `}`");
        ++pos_;
        if (pos_ < text_.size() && data_[pos_] <= ' ') skip_whitespace();
        if (pos_ >= text_.size()) return fail_peek("EOF while parsing a value");
        c = data_[pos_];
        if (c == '}') return fail_peek("trailing comma");
    }
    if (c != '"') return fail_peek("key must be a string");
    ++pos_;
    if (!parse_string(key)) return false;
    first_ = false;
    pending_colon_ = true;
    return true;
}

// Call it once next_key() has returned false. If a caller stops earlier with members still unread,
// the byte found is not a brace and reading fails.
bool Reader::end_object() {
    if (failed_) return false;
    if (pos_ < text_.size() && data_[pos_] <= ' ') skip_whitespace();
    if (pos_ >= text_.size()) return fail_peek("EOF while parsing an object");
    const unsigned char c = data_[pos_];
    if (c == '}') {
        ++pos_;
        ++remaining_depth_;
        // The closed object is itself an item of its parent. Without this, an empty object would
        // leave first_ true, and in [{},2] the comma would be taken for the start of a value.
        first_ = false;
        return true;
    }
    return fail_peek(c == ',' ? "trailing comma" : "trailing characters");
}

// Returns true when another element should follow, without looking at it; the read that comes next
// reports a bad one. As with next_key(), false means the end or a failure, and end_array() tells
// which.
bool Reader::next_element() {
    if (failed_) return false;
    if (pos_ < text_.size() && data_[pos_] <= ' ') skip_whitespace();
    if (pos_ >= text_.size()) return fail_peek("EOF while parsing a list");
    const unsigned char c = data_[pos_];
    if (c == ']') return false;
    if (!first_) {
        if (c != ',') return fail_peek("expected `,` or `]`");
        ++pos_;
        if (pos_ < text_.size() && data_[pos_] <= ' ') skip_whitespace();
        if (pos_ >= text_.size()) return fail_peek("EOF while parsing a value");
        if (data_[pos_] == ']') return fail_peek("trailing comma");
    }
    first_ = false;
    return true;
}

bool Reader::end_array() {
    if (failed_) return false;
    if (pos_ < text_.size() && data_[pos_] <= ' ') skip_whitespace();
    if (pos_ >= text_.size()) return fail_peek("EOF while parsing a list");
    const unsigned char c = data_[pos_];
    if (c == ']') {
        ++pos_;
        ++remaining_depth_;
        first_ = false;
        return true;
    }
    // Reached when a caller wants a fixed number of elements. Taking the comma first separates
    // "[1,2,]", a trailing comma, from "[1,2,3]" read as a pair, which has one element too many.
    if (c == ',') {
        ++pos_;
        if (pos_ < text_.size() && data_[pos_] <= ' ') skip_whitespace();
        if (pos_ < text_.size() && data_[pos_] == ']') return fail_peek("trailing comma");
    }
    return fail_peek("trailing characters");
}

// Succeeds whether or not null is there; was_null gives the answer. Anything else stays unread, as
// does the end of the text, which the next read reports. That allows read_null followed by a typed
// read for optional values.
bool Reader::read_null(bool& was_null) {
    was_null = false;
    const int c = value_start();
    if (c == -2) return false;
    if (c != 'n') return true;
    ++pos_;
    if (!literal("ull")) return false;
    was_null = true;
    return true;
}

// out may already be set when the rest of the word turns out wrong, so it counts only when the
// result is true.
bool Reader::read_bool(bool& out) {
    const int c = value_start();
    if (c == 't') {
        ++pos_;
        out = true;
        return literal("rue");
    }
    if (c == 'f') {
        ++pos_;
        out = false;
        return literal("alse");
    }
    if (c == -2) return false;
    if (c == -1) return fail_peek("EOF while parsing a value");
    return fail_type("a boolean");
}

// The view has the short life described at parse_string; read_string() makes a copy that outlasts
// further reads.
bool Reader::read_string_view(std::string_view& out) {
    const int c = value_start();
    if (c == '"') {
        ++pos_;
        return parse_string(out);
    }
    if (c == -2) return false;
    if (c == -1) return fail_peek("EOF while parsing a value");
    return fail_type("a string");
}

bool Reader::read_string(std::string& out) {
    std::string_view v;
    if (!read_string_view(v)) return false;
    out.assign(v.data(), v.size());
    return true;
}

// Reads an integer and checks it against min and max before any narrowing. min is signed and max
// unsigned so that one method covers both i64 and u64. Fractions and exponents are refused as
// floats, even "1.0".
bool Reader::read_integer(std::string_view expected, std::int64_t min, std::uint64_t max, Number& num) {
    const int c = value_start();
    if (c == -2) return false;
    if (c == -1) return fail_peek("EOF while parsing a value");
    if (c != '-' && !is_digit(static_cast<unsigned char>(c))) return fail_type(expected);
    if (!scan_number(num)) return false;
    std::string msg;
    if (!num.integral) {
        double v;
        if (!to_double(num, v)) return false;
        msg = "invalid type: floating point `" + plain_float(v) + "`, expected ";
    } else if (num.negative && num.magnitude != 0) {
        // Negating in unsigned arithmetic avoids the overflow that -min would have for the lowest
        // i64: the limit comes out as 2^63. For unsigned types it is 0, so "-5" is refused, while
        // "-0" goes to the other branch and passes as 0.
        const std::uint64_t limit = min < 0 ? 0 - static_cast<std::uint64_t>(min) : 0;
        if (num.magnitude <= limit) return true;
        msg = "invalid value: integer `-";
        append_uint(msg, num.magnitude);
        msg += "`, expected ";
    } else {
        if (num.magnitude <= max) return true;
        msg = "invalid value: integer `";
        append_uint(msg, num.magnitude);
        msg += "`, expected ";
    }
    msg += expected;
    return fail_here(msg);
}

namespace {
// Subtracting from zero in unsigned arithmetic wraps to the right bit pattern, even for magnitude
// 2^63, which has no positive signed counterpart.
inline std::int64_t signed_value(std::uint64_t magnitude, bool negative) {
    return negative ? static_cast<std::int64_t>(0 - magnitude) : static_cast<std::int64_t>(magnitude);
}
}  // namespace

bool Reader::read_i32(std::int32_t& out) {
    Number num;
    if (!read_integer("i32", std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), num))
        return false;
    // The range was checked, so the cast loses nothing.
    out = static_cast<std::int32_t>(signed_value(num.magnitude, num.negative));
    return true;
}

bool Reader::read_i64(std::int64_t& out) {
    Number num;
    if (!read_integer("i64", std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(), num))
        return false;
    out = signed_value(num.magnitude, num.negative);
    return true;
}

bool Reader::read_u8(std::uint8_t& out) {
    Number num;
    if (!read_integer("u8", 0, std::numeric_limits<std::uint8_t>::max(), num)) return false;
    // The sign can be ignored: with min at 0, the one negative form that gets here is "-0".
    out = static_cast<std::uint8_t>(num.magnitude);
    return true;
}

bool Reader::read_u32(std::uint32_t& out) {
    Number num;
    if (!read_integer("u32", 0, std::numeric_limits<std::uint32_t>::max(), num)) return false;
    out = static_cast<std::uint32_t>(num.magnitude);
    return true;
}

bool Reader::read_u64(std::uint64_t& out) {
    Number num;
    if (!read_integer("u64", 0, std::numeric_limits<std::uint64_t>::max(), num)) return false;
    out = num.magnitude;
    return true;
}

// Takes the cheapest exact way: integers convert directly, short fractions need one division, and
// the rest is parsed from the text.
bool Reader::read_f32(float& out) {
    const int c = value_start();
    if (c == -2) return false;
    if (c == -1) return fail_peek("EOF while parsing a value");
    if (c != '-' && !is_digit(static_cast<unsigned char>(c))) return fail_type("f32");
    Number num;
    if (!scan_number(num)) return false;
    if (num.integral) {
        const float m = static_cast<float>(num.magnitude);
        // Negating the float rather than the integer keeps the sign of "-0".
        out = num.negative ? -m : m;
        return true;
    }
    if (num.short_fraction) {
        static constexpr float kPowers[] = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f, 1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
        // Both operands are exact floats, so the division rounds once and gives the nearest float:
        // 125 / 10 for "12.5".
        const float v = static_cast<float>(num.digits) / kPowers[num.scale];
        out = num.negative ? -v : v;
        return true;
    }
    const char* b = text_.data() + num.begin;
    const char* e = text_.data() + num.end;
    float v = 0;
    // Parsed straight to float, since going through double would round twice and could miss the
    // nearest float.
    const auto res = std::from_chars(b, e, v);
    if (res.ec == std::errc::result_out_of_range) {
        // Past the 32-bit range: an infinity, unless it is past the 64-bit range too.
        double wide;
        if (!to_double(num, wide)) return false;
        // "1e39" becomes infinity and "1e-50" becomes zero, each with its sign; "1e400" has
        // already failed in to_double.
        const bool overflow = decimal_order(std::string_view(b, static_cast<std::size_t>(e - b))) > 0;
        const float magnitude = overflow ? std::numeric_limits<float>::infinity() : 0.0f;
        v = num.negative ? -magnitude : magnitude;
    }
    out = v;
    return true;
}

bool Reader::read_f64(double& out) {
    const int c = value_start();
    if (c == -2) return false;
    if (c == -1) return fail_peek("EOF while parsing a value");
    if (c != '-' && !is_digit(static_cast<unsigned char>(c))) return fail_type("f64");
    Number num;
    if (!scan_number(num)) return false;
    if (num.integral) {
        const double m = static_cast<double>(num.magnitude);
        out = num.negative ? -m : m;
        return true;
    }
    return to_double(num, out);
}

// Passes over one value of any shape, checking its syntax on the way. Number ranges are not
// checked, so "1e400" can be skipped though read_f64 would refuse it. A loop with an explicit
// stack keeps call depth flat however deep the text nests.
bool Reader::skip_value() {
    // One flag per open container, to know which pair of calls closes it. enter() limits the
    // nesting and so bounds top.
    bool is_object[depth_limit];
    int top = 0;
    for (;;) {
        const int c = value_start();
        if (c == -2) return false;
        if (c == -1) return fail_peek("EOF while parsing a value");
        switch (c) {
            case '{':
            case '[':
                if (!enter()) return false;
                is_object[top++] = c == '{';
                break;
            case 'n':
                ++pos_;
                if (!literal("ull")) return false;
                break;
            case 't':
                ++pos_;
                if (!literal("rue")) return false;
                break;
            case 'f':
                ++pos_;
                if (!literal("alse")) return false;
                break;
            case '"': {
                ++pos_;
                std::string_view ignored;
                if (!parse_string(ignored)) return false;
                break;
            }
            default: {
                if (c != '-' && !is_digit(static_cast<unsigned char>(c))) return fail_peek("expected value");
                Number ignored;
                if (!scan_number(ignored)) return false;
            }
        }
        // Close what has ended, up to the next value to read.
        for (;;) {
            if (top == 0) return true;
            // For {"a":[1]}: next_key finds "a" and the outer loop opens the array; after 1,
            // next_element is false, end_array closes it, next_key is false, end_object closes the
            // object, and top is 0. An empty container closes right after it opens.
            if (is_object[top - 1]) {
                std::string_view key;
                if (next_key(key)) break;
                // A false from next_key() may also be a failure, and then end_object() returns
                // false too.
                if (!end_object()) return false;
            } else {
                if (next_element()) break;
                if (!end_array()) return false;
            }
            --top;
        }
    }
}

// Call it after the last value: until then nothing notices text left over behind a complete
// document. Trailing whitespace is accepted.
bool Reader::finish() {
    if (failed_) return false;
    if (pos_ < text_.size() && data_[pos_] <= ' ') skip_whitespace();
    if (pos_ < text_.size()) return fail_peek("trailing characters");
    return true;
}

}  // namespace pimo::json
