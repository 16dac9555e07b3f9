#include "core/text.h"

#include <unicode/uchar.h>
#include <unicode/uscript.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstring>
#include <memory>
#include <optional>

#include "core/limits.h"

namespace pimo::text {

char32_t next_code_point(std::string_view s, std::size_t& i) {
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80) {
        ++i;
        return b0;
    }
    int len;
    char32_t c;
    char32_t min;
    if ((b0 & 0xE0) == 0xC0) {
        len = 2, c = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, c = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, c = b0 & 0x07, min = 0x10000;
    } else {
        ++i;
        return 0xFFFD;
    }
    if (i + static_cast<std::size_t>(len) > s.size()) {
        ++i;
        return 0xFFFD;
    }
    for (int k = 1; k < len; ++k) {
        const auto b = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
        if ((b & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        c = (c << 6) | (b & 0x3F);
    }
    if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
        ++i;
        return 0xFFFD;
    }
    i += static_cast<std::size_t>(len);
    return c;
}

void append_utf8(std::string& out, char32_t c) {
    if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

bool is_valid_utf8(std::string_view s) {
    constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const unsigned char* const end = p + s.size();
    const auto in = [](unsigned char b, unsigned char lo, unsigned char hi) { return b >= lo && b <= hi; };
    while (p < end) {
        // Stored text is mostly ASCII: skip such bytes 32, then 8 at a time.
        while (end - p >= 32) {
            std::uint64_t w[4];
            std::memcpy(w, p, 32);
            if (((w[0] | w[1] | w[2] | w[3]) & kHighBits) != 0) break;
            p += 32;
        }
        while (end - p >= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            if (const std::uint64_t high = w & kHighBits; high != 0) {
                // Straight to the first byte that is not ASCII.
                if constexpr (std::endian::native == std::endian::little) p += std::countr_zero(high) / 8;
                break;
            }
            p += 8;
        }
        if (p == end) break;
        const unsigned char b = *p;
        if (b < 0x80) {
            ++p;
            continue;
        }
        // The well-formed sequences: no overlong forms, no surrogates, nothing past U+10FFFF.
        const std::ptrdiff_t left = end - p;
        const auto tail = [&](std::ptrdiff_t from, std::ptrdiff_t to) {
            for (std::ptrdiff_t k = from; k < to; ++k)
                if (!in(p[k], 0x80, 0xBF)) return false;
            return true;
        };
        if (in(b, 0xC2, 0xDF)) {
            if (left < 2 || !tail(1, 2)) return false;
            p += 2;
        } else if (in(b, 0xE0, 0xEF)) {
            const unsigned char lo = b == 0xE0 ? 0xA0 : 0x80;
            const unsigned char hi = b == 0xED ? 0x9F : 0xBF;
            if (left < 3 || !in(p[1], lo, hi) || !tail(2, 3)) return false;
            p += 3;
        } else if (in(b, 0xF0, 0xF4)) {
            const unsigned char lo = b == 0xF0 ? 0x90 : 0x80;
            const unsigned char hi = b == 0xF4 ? 0x8F : 0xBF;
            if (left < 4 || !in(p[1], lo, hi) || !tail(2, 4)) return false;
            p += 4;
        } else {
            return false;
        }
    }
    return true;
}

std::string repair_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 8);
    std::size_t i = 0;
    while (i < s.size()) {
        const std::size_t before = i;
        const char32_t c = next_code_point(s, i);
        if (c == 0xFFFD && i == before + 1)
            append_utf8(out, 0xFFFD);
        else
            out.append(s.substr(before, i - before));
    }
    return out;
}

std::size_t utf16_len(std::string_view s) {
    // Per byte: 1 unless it is a continuation byte (10xxxxxx), plus 1 for a lead byte
    // of four (1111xxxx). Eight bytes are classified at once, their counts kept in
    // eight byte-wide lanes that are summed before any lane can overflow.
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    constexpr std::uint64_t kLow16 = 0x00FF00FF00FF00FFull;
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    std::size_t units = 0;
    std::size_t i = 0;
    while (n - i >= 8) {
        std::uint64_t lanes = 0;
        // At most 2 per lane and round, so 127 rounds stay below 256.
        const std::size_t rounds = std::min<std::size_t>((n - i) / 8, 127);
        for (std::size_t r = 0; r < rounds; ++r, i += 8) {
            std::uint64_t w;
            std::memcpy(&w, p + i, 8);
            const std::uint64_t continuation = w & ~(w << 1) & kHigh;
            const std::uint64_t lead_of_four = w & (w << 1) & (w << 2) & (w << 3) & kHigh;
            lanes += ((continuation ^ kHigh) >> 7) + (lead_of_four >> 7);
        }
        const std::uint64_t pairs = (lanes & kLow16) + ((lanes >> 8) & kLow16);
        units += static_cast<std::size_t>((pairs * 0x0001000100010001ull) >> 48);
    }
    for (; i < n; ++i) units += ((p[i] & 0xC0) != 0x80) + (p[i] >= 0xF0);
    return units;
}

std::u16string to_utf16(std::string_view s) {
    std::u16string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        char32_t c = next_code_point(s, i);
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

std::string to_utf8(std::u16string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size(); ++i) {
        char16_t u = s[i];
        if (is_high_surrogate(u) && i + 1 < s.size() && is_low_surrogate(s[i + 1])) {
            char32_t c = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            append_utf8(out, c);
            ++i;
        } else {
            append_utf8(out, is_surrogate(u) ? 0xFFFD : u);
        }
    }
    return out;
}

std::size_t utf16_offset(std::string_view s, std::size_t byte_offset) {
    if (byte_offset > s.size()) byte_offset = s.size();
    return utf16_len(s.substr(0, byte_offset));
}

std::size_t prefix_within_utf16(std::string_view s, std::size_t units) {
    std::size_t taken = 0, i = 0, keep = 0;
    while (i < s.size()) {
        const std::size_t start = i;
        next_code_point(s, i);
        taken += utf16_len(s.substr(start, i - start));
        if (taken > units) break;
        keep = i;
    }
    return keep;
}

TextChange change_between(std::string_view before, std::string_view after) {
    const std::size_t common = std::min(before.size(), after.size());
    std::size_t head = 0;
    while (head < common && before[head] == after[head]) ++head;
    while (head > 0 && !(is_char_boundary(before, head) && is_char_boundary(after, head))) --head;
    std::size_t tail = 0;
    while (head + tail < common && before[before.size() - 1 - tail] == after[after.size() - 1 - tail]) ++tail;
    // The common end is the same bytes in both: a boundary in one is one in the other.
    while (tail > 0 && !is_char_boundary(before, before.size() - tail)) --tail;
    return TextChange{head, before.size() - tail, after.size() - tail};
}

namespace {

std::vector<char32_t> code_points(std::string_view s) {
    std::vector<char32_t> points;
    points.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) points.push_back(next_code_point(s, i));
    return points;
}

bool is_ascii(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The byte offsets of code point indices of a text, asked in order.
class Offsets {
public:
    Offsets(std::string_view text, bool ascii) : text_(text), ascii_(ascii) {}
    std::size_t operator()(std::size_t index) {
        if (ascii_) return index;
        for (; index_ < index; ++index_) next_code_point(text_, byte_);
        return byte_;
    }

private:
    std::string_view text_;
    bool ascii_;
    std::size_t index_ = 0;
    std::size_t byte_ = 0;
};

// One step of an edit path: the element (code point, segment) at `x` of the
// old text deleted, or the one at `y` of the new inserted there.
struct Step {
    std::size_t x;
    std::size_t y;
    bool deletes;
};

// Myers' walk over two sequences of elements in spans: a place is a pair of indices.
template <class Char>
class ElementWalk {
public:
    struct Place {
        std::int32_t x;
        std::int32_t y;
    };

    ElementWalk(std::span<const Char> a, std::span<const Char> b)
        : a_(a), b_(b), n_(static_cast<std::int32_t>(a.size())), m_(static_cast<std::int32_t>(b.size())) {}

    std::size_t elements() const { return a_.size() + b_.size(); }
    Place start() const { return {0, 0}; }
    // A step costs nothing beyond the snake after it.
    Place after_deleting(Place p, std::size_t&) const { return {p.x + 1, p.y}; }
    Place after_inserting(Place p, std::size_t&) const { return {p.x, p.y + 1}; }
    // Past the elements equal in both; the pairs compared.
    std::size_t snake(Place& p) const {
        const std::int32_t from = p.x;
        while (p.x < n_ && p.y < m_ && a_[static_cast<std::size_t>(p.x)] == b_[static_cast<std::size_t>(p.y)]) ++p.x, ++p.y;
        return static_cast<std::size_t>(p.x - from) + 1;
    }
    bool done(Place p) const { return p.x >= n_ && p.y >= m_; }

private:
    std::span<const Char> a_;
    std::span<const Char> b_;
    std::int32_t n_;
    std::int32_t m_;
};

// The shortest edit path from one sequence to another as `walk` goes over them
// (Myers' greedy algorithm, forward), its steps in order, or none when it
// passes the budget: the work of its steps and snakes, as the walk counts it,
// is held to the budget's compares after each diagonal, so that a round of
// long snakes cannot run far past it. The furthest point reached on each
// diagonal is kept for every round, for the walk back: the rounds are bounded
// by the budget's edits, so this takes at most about edits² / 2 entries.
// (Sequences are shorter than 2³¹ elements.)
template <class Walk>
std::optional<std::vector<Step>> shortest_edit(const Walk& walk, DiffBudget budget) {
    using Place = typename Walk::Place;
    const auto most = static_cast<std::int32_t>(std::min(walk.elements(), budget.edits));
    // Round d's reach on diagonals -d, -d+2, ..., d is trace[d * (d + 1) / 2 ...].
    // Only the rounds run are written, so only their pages are touched.
    const auto trace =
        std::make_unique_for_overwrite<std::int32_t[]>(static_cast<std::size_t>(most + 1) * static_cast<std::size_t>(most + 2) / 2);
    const auto round_of = [&trace](std::int32_t d) {
        return trace.get() + static_cast<std::size_t>(d) * static_cast<std::size_t>(d + 1) / 2;
    };
    // The places of the last round and of this one, by diagonal.
    std::vector<Place> last_places;
    std::vector<Place> places;
    std::size_t compares = 0;
    for (std::int32_t d = 0; d <= most; ++d) {
        const std::int32_t* last = d > 0 ? round_of(d - 1) : nullptr;
        std::int32_t* reach = round_of(d);
        places.resize(static_cast<std::size_t>(d) + 1);
        // Diagonal k of round d is reach[(k + d) / 2]; of round d - 1, last[(k + d - 1) / 2].
        for (std::int32_t i = 0, k = -d; k <= d; ++i, k += 2) {
            const auto at = static_cast<std::size_t>(i);
            Place place = walk.start();
            if (d > 0)
                place = (k == -d || (k != d && last[i - 1] < last[i]))
                            ? walk.after_inserting(last_places[at], compares)
                            : walk.after_deleting(last_places[at - 1], compares);
            compares += walk.snake(place);
            reach[i] = place.x;
            places[at] = place;
            if (!walk.done(place)) {
                if (compares > budget.compares) return std::nullopt;
                continue;
            }
            // The end is reached: walk back round by round to the start.
            std::vector<Step> steps(static_cast<std::size_t>(d));
            for (std::int32_t e = d; e > 0; --e) {
                const std::int32_t* before = round_of(e - 1);
                const std::int32_t j = (k + e) / 2;
                const bool down = k == -e || (k != e && before[j - 1] < before[j]);
                const std::int32_t previous = down ? k + 1 : k - 1;
                const std::int32_t px = before[(previous + e - 1) / 2];
                steps[static_cast<std::size_t>(e - 1)] =
                    Step{static_cast<std::size_t>(px), static_cast<std::size_t>(px - previous), !down};
                k = previous;
            }
            return steps;
        }
        std::swap(places, last_places);
    }
    return std::nullopt;
}

}  // namespace

DiffBudget code_point_budget() { return {limits::max_diff_edits, limits::max_diff_compares}; }
DiffBudget segment_budget() { return {limits::max_diff_edits, limits::max_diff_bytes}; }

Diff diff_code_points(std::string_view before, std::string_view after, DiffBudget budget) {
    const TextChange span = change_between(before, after);
    if (span.before_end == span.head && span.after_end == span.head) return {};
    const Replacement whole{{span.head, span.before_end}, {span.head, span.after_end}};
    if (whole.before.empty() || whole.after.empty()) return {{whole}};

    const std::string_view a = before.substr(span.head, span.before_end - span.head);
    const std::string_view b = after.substr(span.head, span.after_end - span.head);
    // Text in ASCII is its own code points.
    const bool ascii = is_ascii(a) && is_ascii(b);
    const auto steps = ascii ? shortest_edit(ElementWalk<char>(std::span(a), std::span(b)), budget)
                             : shortest_edit(ElementWalk<char32_t>(code_points(a), code_points(b)), budget);
    if (!steps) return {{whole}, true};
    std::vector<Replacement> changes;
    Offsets in_a(a, ascii);
    Offsets in_b(b, ascii);
    // Steps that follow on from each other are one change.
    std::size_t x = 0;
    std::size_t y = 0;
    for (const Step& step : *steps) {
        const bool goes_on = !changes.empty() && step.x == x && step.y == y;
        if (!goes_on) changes.push_back({ByteRange::caret(span.head + in_a(step.x)), ByteRange::caret(span.head + in_b(step.y))});
        x = step.x + (step.deletes ? 1 : 0);
        y = step.y + (step.deletes ? 0 : 1);
        changes.back().before.end = span.head + in_a(x);
        changes.back().after.end = span.head + in_b(y);
    }
    return {std::move(changes)};
}

std::vector<Replacement> changes_between(std::string_view before, std::string_view after, DiffBudget budget) {
    return diff_code_points(before, after, budget).changes;
}

std::vector<Replacement> changes_between(std::string_view before, std::string_view after) {
    return changes_between(before, after, code_point_budget());
}

std::size_t map_through(std::span<const Replacement> changes, std::size_t at, bool past_insertion) {
    std::size_t moved_from = 0;
    std::size_t moved_to = 0;
    for (const Replacement& change : changes) {
        if (at < change.before.start) break;
        if (at == change.before.start && !(past_insertion && change.inserts_only())) break;
        if (at < change.before.end) return change.after.end;
        moved_from = change.before.end;
        moved_to = change.after.end;
    }
    return at - moved_from + moved_to;
}

std::size_t utf8_offset(std::string_view s, std::size_t units) {
    std::size_t i = 0;
    std::size_t u = 0;
    while (i < s.size()) {
        std::size_t start = i;
        char32_t c = next_code_point(s, i);
        std::size_t w = c >= 0x10000 ? 2 : 1;
        if (u + w > units) return start;
        u += w;
    }
    return s.size();
}

std::size_t char_count(std::string_view s) {
    std::size_t n = 0;
    std::size_t i = 0;
    while (i < s.size()) {
        next_code_point(s, i);
        ++n;
    }
    return n;
}

namespace {

enum : std::uint8_t {
    kWhite = 1,
    kAlpha = 2,
    kNumeric = 4,
    kLower = 8,
    kUpper = 16,
    kControl = 32,
    kCombining = 64,
    kAlone = 128,
};

std::uint8_t icu_flags(char32_t c) {
    const auto cp = static_cast<UChar32>(c);
    std::uint8_t f = 0;
    if (u_hasBinaryProperty(cp, UCHAR_WHITE_SPACE)) f |= kWhite;
    if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) f |= kAlpha;
    const auto cat = u_charType(cp);
    if (cat == U_DECIMAL_DIGIT_NUMBER || cat == U_LETTER_NUMBER || cat == U_OTHER_NUMBER) f |= kNumeric;
    if (u_hasBinaryProperty(cp, UCHAR_LOWERCASE)) f |= kLower;
    if (u_hasBinaryProperty(cp, UCHAR_UPPERCASE)) f |= kUpper;
    if (cat == U_CONTROL_CHAR) f |= kControl;
    const auto cluster = u_getIntPropertyValue(cp, UCHAR_GRAPHEME_CLUSTER_BREAK);
    if (cluster == U_GCB_EXTEND || cluster == U_GCB_SPACING_MARK || cluster == U_GCB_ZWJ) f |= kCombining;
    UErrorCode status = U_ZERO_ERROR;
    const UScriptCode script = uscript_getScript(cp, &status);
    const auto line_break = u_getIntPropertyValue(cp, UCHAR_LINE_BREAK);
    if ((U_SUCCESS(status) && uscript_breaksBetweenLetters(script)) || line_break == U_LB_IDEOGRAPHIC ||
        line_break == U_LB_CONDITIONAL_JAPANESE_STARTER || line_break == U_LB_COMPLEX_CONTEXT)
        f |= kAlone;
    return f;
}

// What a character is to the segments (see is_segment_edge): a mark joins the
// segment before it, whatever the mark's other properties.
enum class Kind : std::uint8_t { Space, Word, Alone, Other, Mark };

Kind kind_from(std::uint8_t f, char32_t c) {
    if (f & kCombining) return Kind::Mark;
    if (f & kWhite) return Kind::Space;
    if (f & kAlone) return Kind::Alone;
    if ((f & (kAlpha | kNumeric)) || c == U'_') return Kind::Word;
    return Kind::Other;
}

std::u32string map_full(char32_t c, bool upper) {
    UChar src[2];
    int32_t src_len = 0;
    UBool err = false;
    U16_APPEND(src, src_len, 2, static_cast<UChar32>(c), err);
    if (err) return std::u32string(1, c);
    UChar dst[16];
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = upper ? u_strToUpper(dst, 16, src, src_len, "", &status)
                      : u_strToLower(dst, 16, src, src_len, "", &status);
    if (U_FAILURE(status)) return std::u32string(1, c);
    std::u32string out;
    for (int32_t i = 0; i < n;) {
        UChar32 cp;
        U16_NEXT(dst, i, n, cp);
        out.push_back(static_cast<char32_t>(cp));
    }
    return out;
}

struct BmpTables {
    std::array<std::uint8_t, 0x10000> flags{};
    std::array<Kind, 0x10000> kinds{};
    std::array<char16_t, 0x10000> upper{};
    BmpTables() {
        for (char32_t c = 0; c < 0x10000; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF) {
                upper[c] = static_cast<char16_t>(c);
                kinds[c] = Kind::Other;
                continue;
            }
            flags[c] = icu_flags(c);
            kinds[c] = kind_from(flags[c], c);
            std::u32string up = map_full(c, true);
            upper[c] = up.size() == 1 && up[0] < 0x10000 ? static_cast<char16_t>(up[0]) : static_cast<char16_t>(c);
        }
    }
};

const BmpTables& tables() {
    static const auto t = std::make_unique<BmpTables>();
    return *t;
}

// The flags of the characters beyond the first plane (emoji, rarer ideographs,
// historic scripts), looked up through ICU a block of 256 at a time on the
// first visit to the block and kept: a text of emoji asks for a few blocks
// again and again. Blocks are filled by whichever thread comes first.
class SupplementaryFlags {
public:
    SupplementaryFlags() = default;
    SupplementaryFlags(const SupplementaryFlags&) = delete;
    SupplementaryFlags& operator=(const SupplementaryFlags&) = delete;
    ~SupplementaryFlags() {
        for (std::atomic<const Block*>& block : blocks_) delete block.load(std::memory_order_relaxed);
    }

    // For a character from U+10000 to U+10FFFF.
    std::uint8_t operator()(char32_t c) {
        const std::size_t index = (c - 0x10000) >> 8;
        const Block* block = blocks_[index].load(std::memory_order_acquire);
        if (block == nullptr) block = fill(index);
        return (*block)[c & 0xFF];
    }

private:
    using Block = std::array<std::uint8_t, 256>;

    const Block* fill(std::size_t index) {
        auto made = std::make_unique<Block>();
        const char32_t first = 0x10000 + static_cast<char32_t>(index << 8);
        for (char32_t i = 0; i < 256; ++i) (*made)[i] = icu_flags(first + i);
        const Block* there = nullptr;
        if (blocks_[index].compare_exchange_strong(there, made.get(), std::memory_order_acq_rel)) return made.release();
        return there;
    }

    std::array<std::atomic<const Block*>, 0x1000> blocks_{};
};

std::uint8_t flags_of(char32_t c) {
    if (c < 0x10000) return tables().flags[c];
    if (c > 0x10FFFF) return 0;
    static SupplementaryFlags supplementary;
    return supplementary(c);
}

// --- Segments ---------------------------------------------------------------------

constexpr std::uint64_t kLowBits = 0x0101010101010101ull;
constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

// Of eight bytes of ASCII, the word characters and the white space, each as
// the high bit of its byte: what the kinds table says of them, reckoned in one go.
struct AsciiKinds {
    std::uint64_t words;
    std::uint64_t spaces;
};

[[gnu::always_inline]] inline AsciiKinds ascii_kinds(std::uint64_t bytes) {
    // Each byte is below 0x80, so no sum below carries into the next byte.
    const auto at_least = [](std::uint64_t x, std::uint64_t low) { return (x + (0x80 - low) * kLowBits) & kHighBits; };
    const auto above = [](std::uint64_t x, std::uint64_t high) { return (x + (0x7F - high) * kLowBits) & kHighBits; };
    const auto within = [&](std::uint64_t x, std::uint64_t low, std::uint64_t high) {
        return at_least(x, low) & ~above(x, high);
    };
    const auto equal = [](std::uint64_t x, std::uint64_t c) { return ~((x ^ (c * kLowBits)) + 0x7F * kLowBits) & kHighBits; };
    const std::uint64_t words = within(bytes, '0', '9') | within(bytes | (0x20 * kLowBits), 'a', 'z') | equal(bytes, '_');
    const std::uint64_t spaces = equal(bytes, ' ') | within(bytes, '\t', '\r');
    return {words, spaces};
}

// Reads the kinds of a text's characters through the tables.
class Kinds {
public:
    explicit Kinds(std::string_view text) : text_(text), kinds_(tables().kinds) {}

    // The kind of the character at `i`, a character boundary inside the text,
    // and `i` moved past it.
    [[gnu::always_inline]] Kind next(std::size_t& i) const {
        const auto byte = static_cast<unsigned char>(text_[i]);
        if (byte < 0x80) {
            ++i;
            return kinds_[byte];
        }
        // Letters of two bytes (Latin, Greek, Cyrillic, Hebrew, Arabic) and of
        // three (ideographs, kana, Indic scripts) read here; the rest apart.
        if (byte >= 0xC2 && byte <= 0xDF && i + 1 < text_.size() && is_continuation(text_[i + 1])) {
            const auto c = static_cast<char32_t>(((byte & 0x1F) << 6) | (static_cast<unsigned char>(text_[i + 1]) & 0x3F));
            i += 2;
            return kinds_[c];
        }
        if ((byte & 0xF0) == 0xE0 && i + 2 < text_.size() && is_continuation(text_[i + 1]) && is_continuation(text_[i + 2])) {
            const auto c = static_cast<char32_t>(((byte & 0x0F) << 12) | ((static_cast<unsigned char>(text_[i + 1]) & 0x3F) << 6) |
                                                 (static_cast<unsigned char>(text_[i + 2]) & 0x3F));
            if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) {
                i += 3;
                return kinds_[c];
            }
        }
        return next_beyond(i);
    }
    // Emoji and the rarer ideographs, through the blocks kept of them; the
    // rest as the decoder reads them.
    [[gnu::noinline]] Kind next_beyond(std::size_t& i) const {
        const auto byte = static_cast<unsigned char>(text_[i]);
        if (byte >= 0xF0 && byte <= 0xF4 && i + 3 < text_.size() && is_continuation(text_[i + 1]) &&
            is_continuation(text_[i + 2]) && is_continuation(text_[i + 3])) {
            const auto c = static_cast<char32_t>(
                ((byte & 0x07) << 18) | ((static_cast<unsigned char>(text_[i + 1]) & 0x3F) << 12) |
                ((static_cast<unsigned char>(text_[i + 2]) & 0x3F) << 6) | (static_cast<unsigned char>(text_[i + 3]) & 0x3F));
            if (c >= 0x10000 && c <= 0x10FFFF) {
                i += 4;
                return kind_from(flags_of(c), c);
            }
        }
        return of(next_code_point(text_, i));
    }
    [[gnu::always_inline]] Kind at(std::size_t i) const { return next(i); }
    // The start of the character before `i` (> 0).
    [[gnu::always_inline]] std::size_t before(std::size_t i) const {
        if (static_cast<unsigned char>(text_[i - 1]) < 0x80) return i - 1;
        // A letter of two bytes, read at once.
        if (i >= 2 && is_continuation(text_[i - 1]) && (static_cast<unsigned char>(text_[i - 2]) & 0xE0) == 0xC0)
            return i - 2;
        return char_boundary_at_or_before(text_, i - 1);
    }
    Kind of(char32_t c) const {
        if (c < 0x10000) return kinds_[c];
        if (c > 0x10FFFF) return Kind::Other;
        return kind_from(flags_of(c), c);
    }

    // What the segment holding the character that starts at `i` is: a mark
    // belongs to the character before it, and marks after white space or at the
    // text's start are a segment of other characters.
    Kind base(std::size_t i) const {
        for (;;) {
            const Kind kind = at(i);
            if (kind != Kind::Mark) return kind;
            if (i == 0) return Kind::Other;
            i = before(i);
            if (at(i) == Kind::Space) return Kind::Other;
        }
    }

    // The end of the segment of kind `base` that goes on at `i`.
    std::size_t run_end(std::size_t i, Kind base) const {
        const std::size_t size = text_.size();
        if (base == Kind::Word || base == Kind::Space) i = ascii_run_end(i, base);
        while (i < size) {
            std::size_t next_i = i;
            const Kind kind = next(next_i);
            const bool goes_on = base == Kind::Space  ? kind == Kind::Space
                                 : base == Kind::Word ? kind == Kind::Word || kind == Kind::Mark
                                                      : kind == Kind::Mark;
            if (!goes_on) break;
            i = next_i;
        }
        return i;
    }

    bool edge(std::size_t at_) const {
        if (at_ == 0 || at_ >= text_.size()) return true;
        if (is_continuation(text_[at_])) return false;
        const Kind kind = at(at_);
        if (kind == Kind::Alone || kind == Kind::Other) return true;
        const std::size_t previous = before(at_);
        if (kind == Kind::Mark) return at(previous) == Kind::Space;
        return base(previous) != kind;
    }

    // Past the word characters or the white space in ASCII from `i`, eight bytes at a time.
    std::size_t ascii_run_end(std::size_t i, Kind base) const {
        for (std::uint64_t bytes; text_.size() - i >= 8; i += 8) {
            std::memcpy(&bytes, text_.data() + i, 8);
            if ((bytes & kHighBits) != 0) break;
            const AsciiKinds kinds = ascii_kinds(bytes);
            const std::uint64_t others = ~(base == Kind::Word ? kinds.words : kinds.spaces) & kHighBits;
            if (others == 0) continue;
            if constexpr (std::endian::native == std::endian::little) i += static_cast<std::size_t>(std::countr_zero(others)) / 8;
            break;
        }
        return i;
    }

    // The end of the segment that begins at the edge `start`.
    std::size_t segment_end(std::size_t start) const {
        const Kind kind = next(start);
        return run_end(start, kind == Kind::Mark ? Kind::Other : kind);
    }

    // The start of the segment that holds the character before `end` (> 0).
    std::size_t segment_start(std::size_t end) const {
        std::size_t start = before(end);
        Kind kind = at(start);
        while (kind == Kind::Mark) {
            if (start == 0) return 0;
            const std::size_t previous = before(start);
            kind = at(previous);
            if (kind == Kind::Space) return start;
            start = previous;
        }
        if (kind == Kind::Alone || kind == Kind::Other) return start;
        if (kind == Kind::Space) {
            while (start > 0 && at(before(start)) == Kind::Space) start = before(start);
            return start;
        }
        // Back over word characters, and over marks that follow a word character.
        while (start > 0) {
            for (std::uint64_t bytes; start >= 8; start -= 8) {
                std::memcpy(&bytes, text_.data() + start - 8, 8);
                if ((bytes & kHighBits) != 0 || ascii_kinds(bytes).words != kHighBits) break;
            }
            if (start == 0) break;
            if (const auto byte = static_cast<unsigned char>(text_[start - 1]); byte < 0x80) {
                if (kinds_[byte] != Kind::Word) break;
                --start;
                continue;
            }
            const std::size_t previous = before(start);
            const Kind back = at(previous);
            if (back == Kind::Word) {
                start = previous;
                continue;
            }
            if (back != Kind::Mark) break;
            std::size_t marks = previous;
            while (marks > 0 && at(before(marks)) == Kind::Mark) marks = before(marks);
            if (marks == 0 || at(before(marks)) != Kind::Word) break;
            start = before(marks);
        }
        return start;
    }

    // From the edge `from` over at most `most` segments and short of `to`: where
    // that ends (an edge, or `to`) and the segments passed.
    std::pair<std::size_t, std::size_t> over(std::size_t from, std::size_t to, std::size_t most) const {
        std::size_t passed = 0;
        // The kind of the segment the last character is in; a mark for none yet.
        Kind run = Kind::Mark;
        for (std::size_t i = from; i < to;) {
            // Eight bytes of ASCII at once, unless the segment to stop at begins among them.
            if (std::uint64_t bytes; to - i >= 8 && (std::memcpy(&bytes, text_.data() + i, 8), (bytes & kHighBits) == 0)) {
                const AsciiKinds kinds = ascii_kinds(bytes);
                const std::uint64_t words_before = (kinds.words << 8) | (run == Kind::Word ? 0x80u : 0u);
                const std::uint64_t spaces_before = (kinds.spaces << 8) | (run == Kind::Space ? 0x80u : 0u);
                const std::uint64_t others = ~(kinds.words | kinds.spaces) & kHighBits;
                // One high bit per byte that begins a segment, summed by a multiplication.
                const std::uint64_t begins = ((kinds.words ^ words_before) | (kinds.spaces ^ spaces_before) | others) >> 7;
                const auto starts = static_cast<std::size_t>((begins * kLowBits) >> 56);
                if (passed + starts <= most) {
                    passed += starts;
                    run = (kinds.words >> 63) ? Kind::Word : (kinds.spaces >> 63) ? Kind::Space : Kind::Other;
                    i += 8;
                    continue;
                }
            }
            const std::size_t start = i;
            const Kind kind = next(i);
            bool starts = true;
            if (kind == Kind::Mark) {
                starts = run == Kind::Mark || run == Kind::Space;
                if (starts) run = Kind::Other;
            } else if (kind == Kind::Space || kind == Kind::Word) {
                starts = run != kind;
                run = kind;
            } else {
                run = Kind::Other;
            }
            if (starts) {
                if (passed == most) return {start, passed};
                ++passed;
            }
        }
        return {to, passed};
    }

private:
    std::string_view text_;
    const std::array<Kind, 0x10000>& kinds_;
};

// Myers' walk over the segments of two texts, read where the walk goes: a
// place is a pair of segment indices and the byte offsets where those segments
// start (past a text's end, its size and one more for each segment beyond).
// Two segments are equal when their bytes are: a run of equal bytes from two
// places is as many equal segments as it holds up to its last edge in both.
class SegmentWalk {
public:
    struct Place {
        std::int32_t x;
        std::int32_t y;
        std::size_t in_a;
        std::size_t in_b;
    };

    SegmentWalk(std::string_view a, std::string_view b) : a_(a), b_(b), kinds_a_(a), kinds_b_(b) {}

    // Each segment holds a byte at least.
    std::size_t elements() const { return a_.size() + b_.size(); }
    Place start() const { return {0, 0, 0, 0}; }
    // A step is charged the bytes of the segment it passes, the first time.
    Place after_deleting(Place p, std::size_t& work) const {
        ++p.x;
        p.in_a = ends_a_.after(kinds_a_, a_.size(), p.in_a, work);
        return p;
    }
    Place after_inserting(Place p, std::size_t& work) const {
        ++p.y;
        p.in_b = ends_b_.after(kinds_b_, b_.size(), p.in_b, work);
        return p;
    }
    // A snake is charged the bytes it compares, one more for the place, and
    // the first segments' bytes the first time they are read: the walk back to
    // the last edge and the count of the segments passed go over the compared
    // bytes again, no further.
    std::size_t snake(Place& p) const {
        if (p.in_a >= a_.size() || p.in_b >= b_.size()) return 1;
        const std::size_t compared = common_start(a_.substr(p.in_a), b_.substr(p.in_b));
        std::size_t work = compared + 1;
        if (compared == 0) return work;
        // No segment is passed unless the first two are as long and the run
        // holds them: their ends are what the steps from here read anyway, and
        // a long word that differs in its last letters is not walked back over.
        const std::size_t first = ends_a_.after(kinds_a_, a_.size(), p.in_a, work) - p.in_a;
        if (compared < first || ends_b_.after(kinds_b_, b_.size(), p.in_b, work) - p.in_b != first) return work;
        std::size_t same = compared;
        while (!(is_char_boundary(a_, p.in_a + same) && is_char_boundary(b_, p.in_b + same))) --same;
        // Up to the last edge of both; before its end the run's edges are the same in both.
        if (!kinds_a_.edge(p.in_a + same) || !kinds_b_.edge(p.in_b + same))
            same = kinds_a_.segment_start(p.in_a + same) - p.in_a;
        const std::size_t segments = kinds_a_.over(p.in_a, p.in_a + same, same).second;
        p.x += static_cast<std::int32_t>(segments);
        p.y += static_cast<std::int32_t>(segments);
        p.in_a += same;
        p.in_b += same;
        return work;
    }
    bool done(Place p) const { return p.in_a >= a_.size() && p.in_b >= b_.size(); }

private:
    // The length of the common start of two texts, eight bytes at a time.
    static std::size_t common_start(std::string_view a, std::string_view b) {
        const std::size_t size = std::min(a.size(), b.size());
        std::size_t i = 0;
        for (; i + 8 <= size; i += 8) {
            std::uint64_t x;
            std::uint64_t y;
            std::memcpy(&x, a.data() + i, 8);
            std::memcpy(&y, b.data() + i, 8);
            if (x != y) {
                if constexpr (std::endian::native == std::endian::little) return i + std::countr_zero(x ^ y) / 8;
                break;
            }
        }
        while (i < size && a[i] == b[i]) ++i;
        return i;
    }

    // The ends of the segments steps passed, by their starts: the walk steps
    // from the same places round after round, and a long segment is read once.
    class Ends {
    public:
        std::size_t after(const Kinds& kinds, std::size_t size, std::size_t start, std::size_t& work) {
            if (start >= size) return start + 1;
            Slot& slot = slots_[(start * 0x9E3779B97F4A7C15ull) >> (64 - kBits)];
            if (slot.start != start + 1) {
                slot = {start + 1, kinds.segment_end(start)};
                work += slot.end - start;
            }
            return slot.end;
        }

    private:
        static constexpr int kBits = 12;
        // `start` is one more than the segment's start, so that none is an empty slot.
        struct Slot {
            std::size_t start = 0;
            std::size_t end = 0;
        };
        std::vector<Slot> slots_ = std::vector<Slot>(std::size_t{1} << kBits);
    };

    std::string_view a_;
    std::string_view b_;
    Kinds kinds_a_;
    Kinds kinds_b_;
    mutable Ends ends_a_;
    mutable Ends ends_b_;
};

// The byte offsets of segment indices of a text, asked in order.
class SegmentOffsets {
public:
    explicit SegmentOffsets(std::string_view text) : text_(text), kinds_(text) {}
    std::size_t operator()(std::size_t index) {
        if (index > index_) {
            byte_ = kinds_.over(byte_, text_.size(), index - index_).first;
            index_ = index;
        }
        return byte_;
    }

private:
    std::string_view text_;
    Kinds kinds_;
    std::size_t index_ = 0;
    std::size_t byte_ = 0;
};
}  // namespace

bool is_word_character(char32_t c) { return c == U'_' || is_alphanumeric(c); }
bool stands_alone(char32_t c) { return flags_of(c) & kAlone; }
bool is_combining(char32_t c) { return flags_of(c) & kCombining; }

bool is_segment_edge(std::string_view text, std::size_t at) { return Kinds(text).edge(at); }

std::size_t segment_before(std::string_view text, std::size_t end) { return Kinds(text).segment_start(end); }

std::size_t segment_after(std::string_view text, std::size_t start) { return Kinds(text).segment_end(start); }

SegmentKind segment_kind(std::string_view text, std::size_t start) {
    switch (Kinds(text).base(start)) {
        case Kind::Word: return SegmentKind::Word;
        case Kind::Space: return SegmentKind::Space;
        case Kind::Alone: return SegmentKind::Alone;
        default: return SegmentKind::Other;
    }
}

Diff diff_segments(std::string_view before, std::string_view after, DiffBudget budget) {
    const Kinds in_before(before);
    const Kinds in_after(after);
    const std::size_t common = std::min(before.size(), after.size());
    // The common start, back to the start of the segment the first difference is in.
    const std::size_t head_bytes =
        static_cast<std::size_t>(std::mismatch(before.begin(), before.begin() + static_cast<std::ptrdiff_t>(common), after.begin()).first -
                                 before.begin());
    if (head_bytes == before.size() && head_bytes == after.size()) return {};
    std::size_t head = head_bytes;
    while (head > 0 && !(is_char_boundary(before, head) && is_char_boundary(after, head))) --head;
    // What lies before `head` is the same in both, and so are the segment edges there.
    if (!in_before.edge(head) || !in_after.edge(head)) head = in_before.segment_start(head);

    // The common end, on to the end of the segment the last difference is in.
    std::size_t tail = 0;
    while (head + tail < common && before[before.size() - 1 - tail] == after[after.size() - 1 - tail]) ++tail;
    while (tail > 0 && !is_char_boundary(before, before.size() - tail)) --tail;
    while (tail > 0) {
        const std::size_t in_a = before.size() - tail;
        const std::size_t in_b = after.size() - tail;
        const bool edge_a = in_before.edge(in_a);
        const bool edge_b = in_after.edge(in_b);
        if (edge_a && edge_b) break;
        // On to the end of the segment that goes on at either place.
        std::size_t step = 0;
        if (!edge_a) step = in_before.run_end(in_a, in_before.base(in_before.before(in_a))) - in_a;
        if (!edge_b) step = std::max(step, in_after.run_end(in_b, in_after.base(in_after.before(in_b))) - in_b);
        tail -= std::min(step, tail);
    }

    const Replacement whole{{head, before.size() - tail}, {head, after.size() - tail}};
    if (whole.before.empty() || whole.after.empty()) return {{whole}};
    const std::string_view a = before.substr(head, whole.before.length());
    const std::string_view b = after.substr(head, whole.after.length());
    const auto steps = shortest_edit(SegmentWalk(a, b), budget);
    if (!steps) return {{whole}, true};
    std::vector<Replacement> changes;
    SegmentOffsets in_a(a);
    SegmentOffsets in_b(b);
    // Steps that follow on from each other are one change.
    std::size_t x = 0;
    std::size_t y = 0;
    for (const Step& step : *steps) {
        const bool goes_on = !changes.empty() && step.x == x && step.y == y;
        if (!goes_on) changes.push_back({ByteRange::caret(head + in_a(step.x)), ByteRange::caret(head + in_b(step.y))});
        x = step.x + (step.deletes ? 1 : 0);
        y = step.y + (step.deletes ? 0 : 1);
        changes.back().before.end = head + in_a(x);
        changes.back().after.end = head + in_b(y);
    }
    return {std::move(changes)};
}

std::vector<Replacement> segment_changes_between(std::string_view before, std::string_view after, DiffBudget budget) {
    return diff_segments(before, after, budget).changes;
}

std::vector<Replacement> segment_changes_between(std::string_view before, std::string_view after) {
    return segment_changes_between(before, after, segment_budget());
}

bool is_white_space(char32_t c) { return flags_of(c) & kWhite; }
bool is_alphabetic(char32_t c) { return flags_of(c) & kAlpha; }
bool is_numeric(char32_t c) { return flags_of(c) & kNumeric; }
bool is_lowercase(char32_t c) { return flags_of(c) & kLower; }
bool is_uppercase(char32_t c) { return flags_of(c) & kUpper; }
bool is_control(char32_t c) { return flags_of(c) & kControl; }

std::u32string to_upper_full(char32_t c) { return map_full(c, true); }
std::u32string to_lower_full(char32_t c) { return map_full(c, false); }

char16_t fold_upper_unit(char16_t u) { return tables().upper[u]; }

std::string quoted(std::string_view s) {
    std::string out;
    out.reserve(s.size() + 2);
    out.push_back('"');
    for (unsigned char c : s) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += "\\u00";
                    out.push_back(kHexDigits[c >> 4]);
                    out.push_back(kHexDigits[c & 15]);
                } else {
                    out.push_back(static_cast<char>(c));
                }
        }
    }
    out.push_back('"');
    return out;
}

std::string_view trim(std::string_view s) {
    std::size_t begin = 0;
    while (begin < s.size()) {
        std::size_t i = begin;
        char32_t c = next_code_point(s, i);
        if (!is_white_space(c)) break;
        begin = i;
    }
    std::size_t end = s.size();
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
        std::size_t i = start;
        char32_t c = next_code_point(s, i);
        if (!is_white_space(c)) break;
        end = start;
    }
    return s.substr(begin, end - begin);
}

std::string normalize_line_breaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out.push_back(text[i]);
            continue;
        }
        out.push_back('\n');
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
    return out;
}

}  // namespace pimo::text
