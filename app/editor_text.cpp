/*
 * Finds positions in UTF-8 text for caret moves, deletion and selection, and keeps formatting runs
 * in step with edits. Offsets are bytes, and the functions build on three levels: scalars, then
 * grapheme clusters from ICU, then words made of units of one class. Functions that take a caret
 * position first round it down to a boundary, so an offset inside a character is accepted. When
 * ICU cannot serve, cluster functions work on scalars instead. The rest converts offsets to and
 * from UTF-16, cleans line breaks and rebuilds the marks after a replacement.
 */
#include "app/editor_text.h"

#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utext.h>

#include <algorithm>
#include <climits>
#include <memory>

#include "core/text.h"

namespace pimo::editor {

namespace {

constexpr char32_t line_feed = U'\n';

// Continuation bytes have the top bits 10: 0xA9 gives 0x80 and matches, while the lead byte 0xC3
// gives 0xC0 and does not.
bool is_continuation(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// Decodes through a copy of the offset, because `next_code_point` advances the one it is given.
// `at` must be the start of a scalar inside the text.
char32_t scalar_at(std::string_view text, std::size_t at) {
    std::size_t i = at;
    return text::next_code_point(text, i);
}

// Grapheme cluster boundaries from ICU, read straight from the UTF-8 text.
class Graphemes {
public:
    // The text is read in place, so it must outlive this object. The iterator is shared by the
    // whole thread, so a second live object would turn it to another text: finish with one before
    // making the next. Texts over INT32_MAX bytes are left unserved because ICU's break offsets
    // are 32-bit.
    explicit Graphemes(std::string_view text) {
        if (text.size() > static_cast<std::size_t>(INT32_MAX)) return;
        UBreakIterator* breaks = shared_iterator();
        if (!breaks) return;
        UErrorCode status = U_ZERO_ERROR;
        utext_openUTF8(&utext_, text.data(), static_cast<int64_t>(text.size()), &status);
        if (U_FAILURE(status)) return;
        ubrk_setUText(breaks, &utext_, &status);
        // Set only when every step before it worked, so `ready()` covers an oversized text, a
        // missing iterator and a failed open alike.
        if (U_SUCCESS(status)) breaks_ = breaks;
    }
    // Also runs when the constructor returned early; closing a UText that is merely initialized
    // does nothing.
    ~Graphemes() { utext_close(&utext_); }
    Graphemes(const Graphemes&) = delete;
    Graphemes& operator=(const Graphemes&) = delete;

    // False when ICU cannot serve; the callers then fall back to scalar boundaries.
    bool ready() const { return breaks_ != nullptr; }

    bool is_boundary(std::size_t at) { return ubrk_isBoundary(breaks_, static_cast<int32_t>(at)) != 0; }
    // The result lies strictly before `at`, even when `at` is itself a boundary.
    std::size_t preceding(std::size_t at) {
        const int32_t found = ubrk_preceding(breaks_, static_cast<int32_t>(at));
        return found == UBRK_DONE ? 0 : static_cast<std::size_t>(found);
    }
    std::size_t following(std::size_t at, std::size_t length) {
        const int32_t found = ubrk_following(breaks_, static_cast<int32_t>(at));
        return found == UBRK_DONE ? length : static_cast<std::size_t>(found);
    }

private:
    // Opens one iterator per thread on first use and keeps it until the thread ends, so a caret
    // move does not pay for opening one. A failed open is kept too, as null, and is not tried
    // again.
    static UBreakIterator* shared_iterator() {
        struct Close {
            void operator()(UBreakIterator* breaks) const { ubrk_close(breaks); }
        };
        thread_local std::unique_ptr<UBreakIterator, Close> breaks = [] {
            UErrorCode status = U_ZERO_ERROR;
            UBreakIterator* opened = ubrk_open(UBRK_CHARACTER, "", nullptr, 0, &status);
            return std::unique_ptr<UBreakIterator, Close>(U_SUCCESS(status) ? opened : nullptr);
        }();
        return breaks.get();
    }

    UText utext_ = UTEXT_INITIALIZER;
    UBreakIterator* breaks_ = nullptr;
};

// Scalars that attach to the one before them and take its word class: combining
// marks, the zero-width joiner, emoji modifiers and tags.
bool is_joining(char32_t c) {
    const auto type = static_cast<UCharCategory>(u_charType(static_cast<UChar32>(c)));
    if (type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK || type == U_ENCLOSING_MARK) return true;
    return c == 0x200D || (c >= 0x1F3FB && c <= 0x1F3FF) || (c >= 0xE0020 && c <= 0xE007F);
}

// A combining accent that Backspace removes by itself (variation selectors are
// marks too, but they belong to the emoji or letter they style).
bool is_accent(char32_t c) {
    const bool variation_selector = (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF);
    return !variation_selector && u_charType(static_cast<UChar32>(c)) == U_NON_SPACING_MARK;
}

enum class WordClass { Space, Word, Other };

// White space is tested first, then letters, digits and the underscore, so "foo_bar2" is a single
// word while "+=" is a run of `Other`.
WordClass class_of(char32_t c) {
    if (text::is_white_space(c)) return WordClass::Space;
    if (c == U'_' || text::is_alphanumeric(c)) return WordClass::Word;
    return WordClass::Other;
}

// A base scalar with the joining scalars after it.
struct Unit {
    std::size_t start = 0;
    std::size_t end = 0;
    WordClass word_class = WordClass::Other;
    // A line feed also has the class `Space`; this flag lets the word moves stop at it where they
    // would skip a blank.
    bool line_feed = false;
};

// Reads forward from `at`, which must be below the text's size. For "e" with a two-byte combining
// acute the unit is bytes 0 to 3 with class `Word`. A joining scalar with no base before it at
// `at` gets `Other`, and a line feed takes no marks.
Unit unit_at(std::string_view text, std::size_t at) {
    std::size_t end = at;
    const char32_t c = text::next_code_point(text, end);
    if (c == line_feed) return {at, end, WordClass::Space, true};
    Unit unit{at, end, is_joining(c) ? WordClass::Other : class_of(c), false};
    while (unit.end < text.size()) {
        std::size_t next = unit.end;
        if (!is_joining(text::next_code_point(text, next))) break;
        unit.end = next;
    }
    return unit;
}

// The mirror of `unit_at`: walks back over joining scalars until it meets their base, whose class
// the unit takes. `at` must be above 0. If the walk ends at the text's start or a line break with
// no base found, the class is `Other`.
Unit unit_before(std::string_view text, std::size_t at) {
    std::size_t start = previous_scalar(text, at);
    char32_t c = scalar_at(text, start);
    if (c == line_feed) return {start, at, WordClass::Space, true};
    while (is_joining(c) && start > 0) {
        const std::size_t before = previous_scalar(text, start);
        const char32_t base = scalar_at(text, before);
        if (base == line_feed || base == U'\r') break;  // marks never join a line break
        start = before;
        c = base;
    }
    return {start, at, is_joining(c) ? WordClass::Other : class_of(c), false};
}

// Rounds up to a cluster boundary. For "e" with a two-byte accent, 1 is no boundary, so it goes
// down to 0 and on to 3. An offset past the end comes back unchanged.
std::size_t ceil_char(std::string_view text, std::size_t at) {
    if (is_char_boundary(text, at)) return at;
    return next_char(text, floor_char(text, at));
}

}  // namespace

bool is_scalar_boundary(std::string_view text, std::size_t at) {
    return at == 0 || at >= text.size() || !is_continuation(text[at]);
}

std::size_t floor_scalar(std::string_view text, std::size_t at) {
    at = std::min(at, text.size());
    // A valid sequence has at most three continuation bytes.
    for (int steps = 0; steps < 3 && !is_scalar_boundary(text, at); ++steps) --at;
    return at;
}

// From inside a scalar this gives the start of the scalar before it, not of the one holding `at`:
// in "a€", offset 3 is floored to 1 and the result is 0.
std::size_t previous_scalar(std::string_view text, std::size_t at) {
    at = floor_scalar(text, at);
    return at == 0 ? 0 : floor_scalar(text, at - 1);
}

std::size_t next_scalar(std::string_view text, std::size_t at) {
    at = floor_scalar(text, at);
    if (at >= text.size()) return text.size();
    text::next_code_point(text, at);
    return at;
}

// The cheap tests come first, so ICU is asked only about a scalar boundary inside the text.
bool is_char_boundary(std::string_view text, std::size_t at) {
    if (at == 0 || at >= text.size()) return true;
    if (!is_scalar_boundary(text, at)) return false;
    Graphemes graphemes(text);
    return !graphemes.ready() || graphemes.is_boundary(at);
}

std::size_t floor_char(std::string_view text, std::size_t at) {
    at = floor_scalar(text, at);
    if (at == 0 || at >= text.size()) return at;
    Graphemes graphemes(text);
    if (!graphemes.ready() || graphemes.is_boundary(at)) return at;
    return graphemes.preceding(at);
}

std::size_t previous_char(std::string_view text, std::size_t at) {
    at = floor_scalar(text, at);
    if (at == 0) return 0;
    Graphemes graphemes(text);
    if (!graphemes.ready()) return previous_scalar(text, at);
    return graphemes.preceding(at);
}

std::size_t next_char(std::string_view text, std::size_t at) {
    at = floor_scalar(text, at);
    if (at >= text.size()) return text.size();
    Graphemes graphemes(text);
    if (!graphemes.ready()) return next_scalar(text, at);
    return graphemes.following(at, text.size());
}

// For "e" with a two-byte accent and `at` 3, the cluster starts at 0 and the last scalar at 1, so
// 1 is returned and the "e" stays. An emoji joined from several scalars goes whole, since its last
// scalar is no accent.
std::size_t backspace_start(std::string_view text, std::size_t at) {
    at = floor_scalar(text, at);
    if (at == 0) return 0;
    const std::size_t character = previous_char(text, at);
    const std::size_t scalar = previous_scalar(text, at);
    if (scalar > character && is_accent(scalar_at(text, scalar))) return scalar;
    return character;
}

// Skips blanks, then one run of a single class: in "ab  cd" 0 leads to 2, and 2 leads to 6. A line
// feed right at the start is crossed alone, giving the start of the next line.
std::size_t next_word(std::string_view text, std::size_t at) {
    std::size_t i = floor_char(text, at);
    if (i >= text.size()) return text.size();
    bool skipped = false;
    while (i < text.size()) {
        const Unit unit = unit_at(text, i);
        if (unit.line_feed || unit.word_class != WordClass::Space) break;
        i = unit.end;
        skipped = true;
    }
    if (i >= text.size()) return text.size();
    const Unit first = unit_at(text, i);
    if (!skipped && first.line_feed) return first.end;
    if (first.word_class == WordClass::Space) return i;  // spaces ran into a line feed: stop before it
    while (i < text.size()) {
        const Unit unit = unit_at(text, i);
        if (unit.word_class != first.word_class) break;
        i = unit.end;
    }
    // Units follow `is_joining`, not ICU's cluster rules, so the end of a run is rounded up to a
    // cluster boundary.
    return ceil_char(text, i);
}

// Unlike `next_word`, it goes on after crossing a line feed: in "ab\ncd", 3 leads over the feed to
// 2 and then through the word to 0. When blanks were skipped first, the feed stops it, so in "ab\n
// " 5 leads to 3.
std::size_t previous_word(std::string_view text, std::size_t at) {
    std::size_t i = floor_char(text, at);
    if (i == 0) return 0;
    bool skipped = false;
    while (i > 0) {
        const Unit unit = unit_before(text, i);
        if (unit.line_feed || unit.word_class != WordClass::Space) break;
        i = unit.start;
        skipped = true;
    }
    if (i == 0) return 0;
    if (!skipped && unit_before(text, i).line_feed) {
        i = unit_before(text, i).start;
        if (i == 0) return 0;
    }
    const WordClass word_class = unit_before(text, i).word_class;
    // What is left before `i` is a line feed, or a blank before the feed just crossed; the move
    // ends here.
    if (word_class == WordClass::Space) return i;
    while (i > 0) {
        const Unit unit = unit_before(text, i);
        if (unit.word_class != word_class) break;
        i = unit.start;
    }
    return floor_char(text, i);
}

// Grows both ways from `at` over units of class `Word`. In "foo bar", both 1 and 3 give {0, 3}, as
// a word ending at `at` counts. With no word on either side the range is empty.
Range word_at(std::string_view text, std::size_t at) {
    const std::size_t h = floor_char(text, at);
    std::size_t start = h;
    while (start > 0) {
        const Unit unit = unit_before(text, start);
        if (unit.word_class != WordClass::Word) break;
        start = unit.start;
    }
    std::size_t end = h;
    while (end < text.size()) {
        const Unit unit = unit_at(text, end);
        if (unit.word_class != WordClass::Word) break;
        end = unit.end;
    }
    return {floor_char(text, start), ceil_char(text, end)};
}

std::size_t line_start(std::string_view text, std::size_t at) {
    at = std::min(at, text.size());
    if (at == 0) return 0;
    // The search starts one byte before `at`, so a caret standing on a line feed still belongs to
    // the line which that feed ends: in "ab\ncd", 2 gives 0 and 3 gives 3.
    const std::size_t lf = text.rfind('\n', at - 1);
    return lf == std::string_view::npos ? 0 : lf + 1;
}

std::size_t line_end(std::string_view text, std::size_t at) {
    at = std::min(at, text.size());
    const std::size_t lf = text.find('\n', at);
    return lf == std::string_view::npos ? text.size() : lf;
}

Range line_at(std::string_view text, std::size_t at) { return {line_start(text, at), line_end(text, at)}; }

// A scalar from 0x10000 up counts as two units. An offset between those two rounds up past the
// scalar: for a four-byte emoji, 1 unit gives byte 4. Counts beyond the text give its size.
std::size_t utf16_to_byte(std::string_view text, std::size_t units) {
    std::size_t counted = 0;
    std::size_t i = 0;
    while (i < text.size() && counted < units) {
        counted += text::next_code_point(text, i) >= 0x10000 ? 2 : 1;
    }
    return i;
}

std::size_t byte_to_utf16(std::string_view text, std::size_t offset) {
    return text::utf16_len(text.substr(0, floor_scalar(text, offset)));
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
        // Takes the feed of a CR LF pair together with its CR, so "a\r\nb\rc" becomes "a\nb\nc".
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
    return out;
}

// Replaces byte for byte, so offsets stay valid; a CR LF pair becomes two spaces.
std::string flatten_line_breaks(std::string_view text) {
    std::string out(text);
    std::replace_if(out.begin(), out.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return out;
}

// Rebuilds the marks after `replaced` gave way to `inserted_length` bytes. With marks {0, 5} and
// {5, 9}, replacing {3, 6} by 2 bytes shifts by -1: the pieces {0, 3} and {5, 8} remain, the new
// {3, 5} takes the first mark's format, and merging gives {0, 5} and {5, 8}. `marks` must not be
// empty.
std::vector<Mark> shift_runs(const std::vector<Mark>& marks, Range replaced, std::size_t inserted_length,
                             const model::TextFormat& base) {
    const std::size_t start = replaced.start;
    const std::size_t end = replaced.end;
    const auto delta = static_cast<std::ptrdiff_t>(inserted_length) - static_cast<std::ptrdiff_t>(end - start);
    const auto shifted = [delta](std::size_t offset) {
        return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(offset) + delta);
    };

    // The mark the new text inherits from: the one holding the probe, else the last.
    const std::size_t probe = replaced.empty() && start > 0 ? start - 1 : start;
    // An insertion probes the byte before it, so typing at 5 between {0, 5} and {5, 9} continues
    // the first mark. A replacement probes its own first byte.
    const auto holder = std::find_if(marks.begin(), marks.end(),
                                     [probe](const Mark& m) { return m.start <= probe && probe < m.end; });
    const Mark& source = holder != marks.end() ? *holder : marks.back();

    model::TextFormat format = source.format;
    model::OptText link = source.link;
    // Matters only for pure insertions. Replacing selected link text keeps the link, even from the
    // link's first byte.
    const bool at_edge = start == source.start || start == source.end;
    if (replaced.empty() && at_edge) {
        link.reset();
        if (source.link) {
            // Typing at a link's edge takes the plain text beside it, never the link.
            const auto neighbour = std::find_if(marks.begin(), marks.end(), [&source](const Mark& m) {
                return !m.link && (m.end == source.start || m.start == source.end);
            });
            format = neighbour != marks.end() ? neighbour->format : base;
        }
    }

    std::vector<Mark> result;
    // Room for one mark split in two and for the inserted run.
    result.reserve(marks.size() + 2);
    for (const Mark& m : marks) {
        const std::size_t before_end = std::min(start, m.end);
        if (m.start < before_end) result.push_back({m.start, before_end, m.format, m.link});
        const std::size_t after_start = std::max(m.start, end);
        // The part behind the replaced range moves by `delta`. A mark around an insertion yields
        // both pieces: {0, 6} with 2 bytes put in at 3 gives {0, 3} and {5, 8}.
        if (after_start < m.end) result.push_back({shifted(after_start), shifted(m.end), m.format, m.link});
    }
    if (inserted_length > 0) result.push_back({start, start + inserted_length, std::move(format), std::move(link)});
    // The new run was appended last; sorting puts it between the pieces, as the merge below
    // compares neighbours only.
    std::stable_sort(result.begin(), result.end(), [](const Mark& a, const Mark& b) { return a.start < b.start; });

    std::vector<Mark> merged;
    merged.reserve(result.size());
    for (Mark& m : result) {
        if (!merged.empty()) {
            Mark& kept = merged.back();
            // Joins touching runs of equal format and link, so typing inside one mark ends with
            // one mark again and the list does not grow with each key.
            if (m.start == kept.end && m.format == kept.format && m.link == kept.link) {
                kept.end = m.end;
                continue;
            }
        }
        merged.push_back(std::move(m));
    }
    return merged;
}

}  // namespace pimo::editor
