#pragma once
// Text helpers shared by the core: UTF-8 <-> UTF-16 offsets and counts, and the
// Unicode properties the matching and layout rules are written against.
//
// Text is UTF-8 everywhere; stored positions count UTF-16 code units.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pimo::text {

// A hash for maps keyed by strings that can be looked up with a string_view, so a
// look-up never builds a string.
struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
};

template <class Value>
using Map = std::unordered_map<std::string, Value, Hash, std::equal_to<>>;

// A range of UTF-8 bytes [start, end); start <= end once it has been ordered.
struct ByteRange {
    std::size_t start = 0;
    std::size_t end = 0;

    bool empty() const { return start == end; }
    std::size_t length() const { return end - start; }
    static ByteRange caret(std::size_t at) { return {at, at}; }

    friend bool operator==(const ByteRange&, const ByteRange&) = default;
};

// Decodes the code point starting at byte i and advances i past it. Invalid or
// truncated sequences decode as U+FFFD and advance by one byte.
char32_t next_code_point(std::string_view s, std::size_t& i);

// Appends the UTF-8 encoding of a scalar value (surrogates become U+FFFD).
void append_utf8(std::string& out, char32_t c);

bool is_valid_utf8(std::string_view s);

// The text with each invalid byte (as next_code_point reads it) replaced by U+FFFD.
// Valid text comes back unchanged.
std::string repair_utf8(std::string_view s);

// Character boundaries of UTF-8 text. A byte offset is a boundary when it is at
// either end of the text (or beyond it) or at a byte that starts a character.
inline bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }
inline bool is_char_boundary(std::string_view s, std::size_t at) {
    return at == 0 || at >= s.size() || !is_continuation(s[at]);
}
// The boundary at or before the byte offset: the start of the character it falls in.
inline std::size_t char_boundary_at_or_before(std::string_view s, std::size_t at) {
    while (!is_char_boundary(s, at)) --at;
    return at;
}

// Number of UTF-16 code units the text takes.
std::size_t utf16_len(std::string_view s);

std::u16string to_utf16(std::string_view s);
// Unpaired surrogates decode as U+FFFD.
std::string to_utf8(std::u16string_view s);

// The UTF-16 offset of a UTF-8 byte offset (clamped to the text).
std::size_t utf16_offset(std::string_view s, std::size_t byte_offset);
// The UTF-8 byte offset of a UTF-16 offset, clamped to the text; an offset inside a
// character (between surrogates) rounds down to that character's start.
std::size_t utf8_offset(std::string_view s, std::size_t utf16_offset);

// The bytes of the longest start of the text that takes at most `units` UTF-16
// units, taken code point by code point: a character that would pass the limit
// is left out whole. Units are counted from the bytes as `utf16_len` counts them,
// malformed text included.
std::size_t prefix_within_utf16(std::string_view s, std::size_t units);

// Number of Unicode scalar values.
std::size_t char_count(std::string_view s);

// How a text changed as a whole: the part from `head` to `before_end` became the
// part from `head` to `after_end`, the text around it kept. Each is a character
// boundary of its text.
struct TextChange {
    std::size_t head = 0;
    std::size_t before_end = 0;
    std::size_t after_end = 0;

    // A place in the text before the change, in the text after it: before the
    // changed part it stays, after it it moves with the text, inside it it goes to
    // the end of the change.
    std::size_t map(std::size_t at) const {
        if (at <= head) return at;
        if (at >= before_end) return at - before_end + after_end;
        return after_end;
    }
};

// The change from `before` to `after`: the longest common start and end, short of
// overlapping, kept on character boundaries.
TextChange change_between(std::string_view before, std::string_view after);

// One of the changes between two texts: the part `before` of the text before
// became the part `after` of the text after. Either part may be empty (an
// insertion, a deletion), not both.
struct Replacement {
    ByteRange before;
    ByteRange after;

    bool inserts_only() const { return before.empty(); }
    bool deletes_only() const { return after.empty(); }

    friend bool operator==(const Replacement&, const Replacement&) = default;
};

// The work a diff may do before it gives up: the elements (characters,
// segments) it deletes and inserts, its edit distance; and the work of its
// walk: for a diff over code points the pairs of characters it compares, for
// a diff over segments the bytes it reads (a step over a segment that
// segment's bytes, a run of equal segments the bytes compared).
struct DiffBudget {
    std::size_t edits = 0;
    std::size_t compares = 0;
};

// The budgets of the limits module, for a diff over code points and for one
// over segments.
DiffBudget code_point_budget();
DiffBudget segment_budget();

// The changes a diff finds, and whether it gave up at its budget: its changes
// are then the one from the first difference to the last.
struct Diff {
    std::vector<Replacement> changes;
    bool past_budget = false;
};

// The changes from `before` to `after`, in order, apart and on character
// boundaries: past the common start and end, the fewest characters deleted and
// inserted (Myers' greedy diff over code points), a deletion and an insertion
// that touch being one replacement. A diff that would pass `budget` gives the
// one change `change_between` finds instead. Equal texts give none.
Diff diff_code_points(std::string_view before, std::string_view after, DiffBudget budget);
std::vector<Replacement> changes_between(std::string_view before, std::string_view after, DiffBudget budget);
// Within the code point budget.
std::vector<Replacement> changes_between(std::string_view before, std::string_view after);

// A place in the text before `changes`, in the text after them: it moves with
// the text around it, and inside a change it goes to that change's end. A place
// where words were inserted stays before them, unless `past_insertion`.
std::size_t map_through(std::span<const Replacement> changes, std::size_t at, bool past_insertion = false);

// Segments: the units of a diff over words. A text is cut into runs of word
// characters (letters, numbers, the underscore) with the marks that combine
// with them; characters of a script written without spaces (ideographs, kana,
// Thai, ...), each alone with its marks; runs of white space; and every other
// character alone with its marks. A mark after white space or at the text's
// start is a segment of its own with the marks after it.
bool is_word_character(char32_t c);  // alphanumeric or the underscore
// A character that is a segment by itself: of a script whose words are written
// without spaces between them, or one that breaks lines like an ideograph
// (Line_Break ID, CJ or SA).
bool stands_alone(char32_t c);
// A character that joins the segment before it: a combining mark, a joiner or
// an emoji modifier (Grapheme_Cluster_Break Extend, SpacingMark or ZWJ).
bool is_combining(char32_t c);

// Whether a byte offset is a segment edge: the text's start or end, or a
// character boundary between two segments.
bool is_segment_edge(std::string_view text, std::size_t at);
// The start of the segment that ends at the edge `end` (> 0), and the end of
// the one that begins at the edge `start` (< the text's size).
std::size_t segment_before(std::string_view text, std::size_t end);
std::size_t segment_after(std::string_view text, std::size_t start);
// What the segment that begins at the edge `start` (< the text's size) is: a
// word, white space, a character standing alone, or any other (punctuation,
// symbols, marks after white space).
enum class SegmentKind : std::uint8_t { Word, Space, Alone, Other };
SegmentKind segment_kind(std::string_view text, std::size_t start);

// The changes from `before` to `after` over segments: the common start and end
// taken off, each shortened to a segment edge of both texts, the fewest
// segments deleted and inserted between them (Myers' diff over the segments,
// two segments equal when their bytes are; the texts are read only where the
// diff goes), a deletion and an insertion that touch being one replacement. Every change begins and ends on segment edges of both
// texts, so it never splits a segment that did not change, and a segment
// changed in part is replaced whole. A diff that would pass `budget` (its
// edits counted in segments, its walk in bytes) gives one change from the first
// differing segment to the last. Equal texts give none.
Diff diff_segments(std::string_view before, std::string_view after, DiffBudget budget);
std::vector<Replacement> segment_changes_between(std::string_view before, std::string_view after, DiffBudget budget);
// Within the segment budget.
std::vector<Replacement> segment_changes_between(std::string_view before, std::string_view after);

inline bool is_high_surrogate(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool is_low_surrogate(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }
inline bool is_surrogate(char16_t u) { return u >= 0xD800 && u <= 0xDFFF; }

// Unicode properties (backed by ICU: the Basic Multilingual Plane folded into a table once,
// the other planes a block of 256 characters at a time as they are met).
bool is_white_space(char32_t c);   // White_Space
bool is_alphabetic(char32_t c);    // Alphabetic
bool is_numeric(char32_t c);       // general category N (Nd, Nl, No)
inline bool is_alphanumeric(char32_t c) { return is_alphabetic(c) || is_numeric(c); }
bool is_lowercase(char32_t c);     // Lowercase
bool is_uppercase(char32_t c);     // Uppercase
bool is_control(char32_t c);       // general category Cc

// The full uppercase / lowercase mapping of one character (may be several characters).
std::u32string to_upper_full(char32_t c);
std::u32string to_lower_full(char32_t c);

// The uppercase mapping of a BMP unit when it is one BMP character, else the unit
// itself; surrogates map to themselves. Used to fold text for case-insensitive matching.
char16_t fold_upper_unit(char16_t u);

// The text in double quotes, with backslash escapes for quotes, backslashes and
// control characters, as error messages show a value.
std::string quoted(std::string_view s);

// Trims Unicode White_Space from both ends.
std::string_view trim(std::string_view s);

// Carriage return and line feed pairs and lone carriage returns become line feeds:
// every way a text from elsewhere ends its lines reads as one.
std::string normalize_line_breaks(std::string_view text);

// Lowercase hexadecimal digits by value, for the ids, digests and escapes written as hex.
inline constexpr char kHexDigits[] = "0123456789abcdef";

}  // namespace pimo::text
