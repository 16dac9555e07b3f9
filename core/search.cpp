/*
 * Finds, replaces and excerpts text by UTF-16 position. find() and find_first() convert their
 * UTF-8 input and leave the matching to find_units(), which scans for equal units and then tests
 * each candidate's edges for split surrogate pairs and, on request, neighbouring word characters.
 * The resulting positions feed replace_plain(), which must be given the same text they were found
 * in, and snippet(). No state is kept between calls, so each call converts its text again.
 */
#include "core/search.h"

#include <algorithm>
#include <cassert>

#include "core/text.h"

namespace pimo::search {

namespace {

constexpr std::size_t kSnippetLead = 30;
// Includes the lead: a hit at unit 50 gives the excerpt 20 to 160, so 110 units remain from the
// hit's start onwards.
constexpr std::size_t kSnippetLength = 140;
constexpr std::string_view kEllipsis = "\u2026";

struct Range {
    char32_t first;
    char32_t last;
};

// Combining marks and connector punctuation that belong to a word even though
// they are neither alphabetic nor numeric.
constexpr Range kExtraWordRanges[] = {
    {0x005F, 0x005F}, {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x0610, 0x061A},
    {0x064B, 0x065F}, {0x0900, 0x0903}, {0x093A, 0x094F}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},
    {0x203F, 0x2040}, {0x2054, 0x2054}, {0x20D0, 0x20FF}, {0xFE20, 0xFE2F}, {0xFE33, 0xFE34},
    {0xFE4D, 0xFE4F}, {0xFF3F, 0xFF3F},
};

bool is_word_char(char32_t c) {
    if (text::is_alphanumeric(c)) return true;
    return std::any_of(std::begin(kExtraWordRanges), std::end(kExtraWordRanges),
                       [c](const Range& r) { return c >= r.first && c <= r.last; });
}

// True when position p lies between the two units of a surrogate pair.
bool splits_pair(std::u16string_view units, std::size_t p) {
    // The bounds tests come first because both neighbours of p are read; the start and the end of
    // the text therefore never count as a split.
    return p > 0 && p < units.size() && text::is_high_surrogate(units[p - 1]) &&
           text::is_low_surrogate(units[p]);
}

// The word test for the character that ends just before p.
bool word_before(std::u16string_view units, std::size_t p) {
    // Nothing precedes the first unit, so a match at the start of the text passes the whole-word
    // test on this side.
    if (p == 0) return false;
    if (p >= 2 && text::is_high_surrogate(units[p - 2]) && text::is_low_surrogate(units[p - 1]))
        return word_at(units, p - 2);
    return word_at(units, p - 1);
}

}  // namespace

bool word_at(std::u16string_view units, std::size_t index) {
    if (index >= units.size()) return false;
    const char16_t u = units[index];
    // The second half of a pair is not the start of a character, so callers must pass the index of
    // the first half, as word_before() does by stepping back two units.
    if (text::is_low_surrogate(u)) return false;
    if (text::is_high_surrogate(u)) {
        if (index + 1 >= units.size() || !text::is_low_surrogate(units[index + 1])) return false;
        // For example, D835 DC00 gives 0x10000 + (0x35 << 10) + 0 = 0x1D400.
        const char32_t c = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (units[index + 1] - 0xDC00);
        return is_word_char(c);
    }
    return is_word_char(u);
}

std::vector<Match> find_units(std::u16string_view text, std::u16string_view needle, bool match_case,
                              bool whole_word, std::size_t limit) {
    std::vector<Match> out;
    const std::size_t n = text.size();
    const std::size_t m = needle.size();
    if (m == 0 || m > n || limit == 0) return out;

    // The needle is folded once up front, while text units are folded only as they are compared,
    // which avoids a folded copy of the text.
    std::u16string folded(needle);
    if (!match_case)
        for (char16_t& u : folded) u = text::fold_upper_unit(u);
    const auto unit_at = [&](std::size_t i) { return match_case ? text[i] : text::fold_upper_unit(text[i]); };

    std::size_t h = 0;
    while (out.size() < limit && h + m <= n) {
        std::size_t p = h;
        bool found = false;
        // The bound keeps p + k inside the text for every k below m: with n = 5 and m = 2, the
        // last p tried is 3.
        for (; p + m <= n; ++p) {
            if (unit_at(p) != folded[0]) continue;
            std::size_t k = 1;
            while (k < m && unit_at(p + k) == folded[k]) ++k;
            if (k == m) {
                found = true;
                break;
            }
        }
        if (!found) break;
        const bool rejected = splits_pair(text, p) || splits_pair(text, p + m) ||
                              (whole_word && (word_before(text, p) || word_at(text, p + m)));
        if (rejected) {
            // Moves on by one unit only, since a valid match may overlap the refused one.
            // Searching "ba a a" for the whole word "a a" refuses position 1, after the b, and
            // accepts 3; skipping the needle's length would miss it.
            h = p + 1;
        } else {
            out.push_back({p, m});
            // Resuming after the match keeps results apart: "aa" in "aaaa" is found at 0 and 2,
            // not at 1.
            h = p + m;
        }
    }
    return out;
}

std::vector<Match> find(std::string_view text, std::string_view needle, bool match_case, bool whole_word) {
    if (needle.empty()) return {};
    return find_units(text::to_utf16(text), text::to_utf16(needle), match_case, whole_word, no_limit);
}

std::optional<Match> find_first(std::string_view text, std::string_view needle, bool match_case,
                                bool whole_word) {
    if (needle.empty()) return std::nullopt;
    // A limit of 1 ends the scan at the first accepted match.
    auto found = find_units(text::to_utf16(text), text::to_utf16(needle), match_case, whole_word, 1);
    if (found.empty()) return std::nullopt;
    return found.front();
}

std::string replace_plain(std::string_view text, std::span<const Match> matches, std::string_view replacement) {
    const std::u16string units = text::to_utf16(text);
    const std::u16string with = text::to_utf16(replacement);
    std::u16string out;
    out.reserve(units.size());
    // Units before this index are already copied or replaced. Each match copies the gap up to its
    // start, then the replacement, and moves the index past its own end.
    std::size_t copied = 0;
    for (const Match& m : matches) {
        // The start is checked against the size before the subtraction, which would otherwise
        // wrap; comparing the length with what remains also avoids an overflowing start + length.
        const bool inside = m.start >= copied && m.start <= units.size() && m.length <= units.size() - m.start;
        assert(inside && "matches must lie inside the text, ascend and not overlap");
        if (!inside) continue;
        out.append(units, copied, m.start - copied);
        out.append(with);
        copied = m.start + m.length;
    }
    out.append(units, copied);
    return text::to_utf8(out);
}

std::string snippet(std::string_view text, std::optional<std::size_t> start) {
    const std::u16string units = text::to_utf16(text);
    const std::size_t n = units.size();
    // A start past the end (a stale hit) reads as the end, so the excerpt never
    // begins beyond the text.
    const std::size_t from = start ? std::min(*start, n) : 0;
    std::size_t begin = from >= kSnippetLead ? from - kSnippetLead : 0;
    // Stepping back takes in the whole character at the front, whereas at the end the same step
    // leaves the cut character out, so the excerpt never exceeds its length.
    if (splits_pair(units, begin)) --begin;
    std::size_t end = n;
    if (begin + kSnippetLength < n) {
        end = begin + kSnippetLength;
        if (splits_pair(units, end)) --end;
    }
    std::string body = text::to_utf8(std::u16string_view(units).substr(begin, end - begin));
    // Replacing bytes is sound here because in UTF-8 a line feed byte never occurs inside a longer
    // character.
    std::replace(body.begin(), body.end(), '\n', ' ');

    std::string out;
    if (begin > 0) out += kEllipsis;
    out += body;
    if (end < n) out += kEllipsis;
    return out;
}

}  // namespace pimo::search
