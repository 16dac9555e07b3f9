#include "app/editor/editor_text.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <span>
#include <string>

#include "core/text.h"

namespace pimo::editor {

namespace {

constexpr char32_t line_feed = U'\n';

using text::is_char_boundary;

char32_t char_at(std::string_view text, std::size_t at) {
    std::size_t i = at;
    return text::next_code_point(text, i);
}

enum class WordClass { Space, Word, Other };

WordClass class_of(char32_t c) {
    if (text::is_white_space(c)) return WordClass::Space;
    if (c == U'_' || text::is_alphanumeric(c)) return WordClass::Word;
    return WordClass::Other;
}

// White space that a word move skips; a line feed is where it stops.
bool is_blank(char32_t c) { return c != line_feed && class_of(c) == WordClass::Space; }

bool is_word_char(char32_t c) { return class_of(c) == WordClass::Word; }

// The characters of one word: of the class given and never white space.
auto word_of(WordClass word_class) {
    return [word_class](char32_t c) { return word_class != WordClass::Space && class_of(c) == word_class; };
}

// The offset of the first character at or after `at` that `keep` refuses, or the text length.
template <class Keep>
std::size_t skip_forward(std::string_view text, std::size_t at, Keep keep) {
    while (at < text.size()) {
        std::size_t next = at;
        if (!keep(text::next_code_point(text, next))) break;
        at = next;
    }
    return at;
}

// The offset just after the last character before `at` that `keep` refuses, or 0.
template <class Keep>
std::size_t skip_backward(std::string_view text, std::size_t at, Keep keep) {
    while (at > 0) {
        const std::size_t previous = previous_char(text, at);
        if (!keep(char_at(text, previous))) break;
        at = previous;
    }
    return at;
}

}  // namespace

std::size_t floor_char(std::string_view text, std::size_t at) {
    at = std::min(at, text.size());
    // A valid sequence has at most three continuation bytes.
    for (int steps = 0; steps < 3 && !is_char_boundary(text, at); ++steps) --at;
    return at;
}

std::size_t previous_char(std::string_view text, std::size_t at) {
    at = floor_char(text, at);
    return at == 0 ? 0 : floor_char(text, at - 1);
}

std::size_t next_char(std::string_view text, std::size_t at) {
    at = floor_char(text, at);
    if (at >= text.size()) return text.size();
    text::next_code_point(text, at);
    return at;
}

std::size_t next_word(std::string_view text, std::size_t at) {
    const std::size_t from = floor_char(text, at);
    if (from == text.size()) return from;
    const std::size_t i = skip_forward(text, from, is_blank);
    if (i == text.size()) return i;
    const char32_t c = char_at(text, i);
    if (i == from && c == line_feed) return next_char(text, i);
    // After skipped spaces a line feed is of class space and ends the walk at once.
    return skip_forward(text, i, word_of(class_of(c)));
}

std::size_t previous_word(std::string_view text, std::size_t at) {
    const std::size_t from = floor_char(text, at);
    if (from == 0) return 0;
    std::size_t i = skip_backward(text, from, is_blank);
    if (i == 0) return 0;
    if (i == from && char_at(text, previous_char(text, i)) == line_feed) {
        // At a line start the caret goes on into the line above.
        i = previous_char(text, i);
        if (i == 0) return 0;
    }
    return skip_backward(text, i, word_of(class_of(char_at(text, previous_char(text, i)))));
}

Range word_at(std::string_view text, std::size_t at) {
    const std::size_t h = floor_char(text, at);
    return {skip_backward(text, h, is_word_char), skip_forward(text, h, is_word_char)};
}

namespace {

// Where the writer is, ordered: the selected characters [start, end) and the caret.
struct Held {
    std::size_t start;
    std::size_t end;
    std::size_t caret;

    bool selects() const { return start < end; }
};

// An insertion or a deletion next to segments equal to its own gives the same
// text at several places, each on segment edges: of those, the one that keeps
// the writer's place. Its part lies in `text` (the text after for an insertion,
// before for a deletion) at `part`, and may slide while it stays within [low,
// high); `shift` takes a place of `text` to the text before.
std::size_t keeping_place(std::string_view text, Range part, std::size_t low, std::size_t high, std::ptrdiff_t shift,
                          bool inserts, const Held& held) {
    const std::size_t length = part.length();
    const auto same = [text](std::size_t start, std::size_t end, std::size_t other_start, std::size_t other_end) {
        return end - start == other_end - other_start &&
               text.substr(start, end - start) == text.substr(other_start, other_end - other_start);
    };
    // Right while the segment after the part is its first one; left while the
    // one before it is its last. Every segment edge between is a place.
    std::size_t rightmost = part.start;
    while (rightmost + length < high) {
        const std::size_t segment = text::segment_after(text, rightmost + length);
        if (segment > high || !same(rightmost + length, segment, rightmost, text::segment_after(text, rightmost))) break;
        rightmost = segment - length;
    }
    std::size_t leftmost = rightmost;
    const auto slide_left = [&] {
        // Where the ASCII before the part repeats the part's bytes, every segment
        // edge is a place, the first past that stretch's start too: an edge
        // there depends on the two characters around it alone (ASCII holds no
        // marks), and each segment there is the one a part's length later.
        std::size_t repeats = leftmost;
        while (repeats > low && static_cast<unsigned char>(text[repeats - 1]) < 0x80 &&
               text[repeats - 1] == text[repeats - 1 + length])
            --repeats;
        if (repeats < leftmost) {
            std::size_t edge = repeats + 1;
            while (edge < leftmost && !text::is_segment_edge(text, edge)) ++edge;
            leftmost = edge;
        }
        // Segment by segment from there, where the repeat may end inside one.
        while (leftmost > low) {
            const std::size_t segment = text::segment_before(text, leftmost);
            if (segment < low || !same(segment, leftmost, text::segment_before(text, leftmost + length), leftmost + length))
                break;
            leftmost = segment;
        }
    };

    const auto in_before = [shift](std::size_t place) {
        return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(place) + shift);
    };
    // A deletion that takes the caret or a selected character, or words inserted
    // strictly inside the selection, would lose the writer's place.
    const auto loses_place = [&](std::size_t place) {
        const std::size_t at = in_before(place);
        if (inserts) return held.selects() && held.start < at && at < held.end;
        const bool takes_caret = at < held.caret && held.caret < at + length;
        return takes_caret || (held.selects() && at < held.end && at + length > held.start);
    };
    const auto keeps = [&](std::size_t place) {
        return place >= leftmost && place <= rightmost && text::is_segment_edge(text, place) && !loses_place(place);
    };
    // The text's very end; a slide to the left, which may go over a long run of
    // equal segments, only when that is not taken. Then the text's very start.
    if (rightmost + length == text.size() && !loses_place(rightmost)) return rightmost;
    slide_left();
    if (leftmost == rightmost) return leftmost;
    if (keeps(0)) return 0;
    // Words inserted where the selection starts: the selection moves past them.
    const std::ptrdiff_t selection_start = static_cast<std::ptrdiff_t>(held.start) - shift;
    if (inserts && held.selects() && selection_start >= 0 && keeps(static_cast<std::size_t>(selection_start)))
        return static_cast<std::size_t>(selection_start);
    for (std::size_t place = rightmost; place > leftmost; place = text::segment_before(text, place))
        if (!loses_place(place)) return place;
    return loses_place(leftmost) ? rightmost : leftmost;
}

// More characters than this make a word pasted data, not a word the writer
// retypes: the other copy's changes inside it are taken letter by letter.
constexpr std::size_t kLongWord = 100;

// Whether `at` lies strictly inside a run of word characters of the text that
// is longer than kLongWord characters.
bool inside_long_word(std::string_view text, std::size_t at) {
    if (at == 0 || at >= text.size() || text::is_segment_edge(text, at)) return false;
    const std::size_t start = text::segment_before(text, at);
    const char32_t first = char_at(text, start);
    if (!text::is_word_character(first) || text::stands_alone(first)) return false;
    // Its characters, counted up to one more than a long word's.
    std::size_t characters = 0;
    for (std::size_t i = at; characters <= kLongWord && i > start; ++characters) i = previous_char(text, i);
    for (std::size_t i = at; characters <= kLongWord && i < text.size() && (i == at || !text::is_segment_edge(text, i));
         ++characters)
        i = next_char(text, i);
    return characters > kLongWord;
}

// A match of one segment of white space or punctuation between a replacement
// and an insertion or a deletion is one the diff made between unrelated words
// (the space after a word rewritten and the one after a word typed): the two
// changes and the segment between them are one replaced run. The run may take
// the next such change too.
std::vector<text::Replacement> joined_across_lone_matches(std::string_view before,
                                                         std::span<const text::Replacement> changes) {
    const auto replaces = [](const text::Replacement& change) {
        return !change.inserts_only() && !change.deletes_only();
    };
    std::vector<text::Replacement> joined;
    joined.reserve(changes.size());
    for (const text::Replacement& change : changes) {
        if (!joined.empty()) {
            text::Replacement& last = joined.back();
            const std::size_t between = last.before.end;
            if (replaces(last) != replaces(change) && text::segment_after(before, between) == change.before.start) {
                const text::SegmentKind kind = text::segment_kind(before, between);
                if (kind == text::SegmentKind::Space || kind == text::SegmentKind::Other) {
                    last.before.end = change.before.end;
                    last.after.end = change.after.end;
                    continue;
                }
            }
        }
        joined.push_back(change);
    }
    return joined;
}

// Where the writer's text is found again in `after` from `from` on, ending by
// `to`, starting and ending on segment edges: the first such place, or none.
// The bytes it reads are held to the segment diff's budget, so a long text
// that repeats the writer's costs no more.
std::optional<std::size_t> found_again(std::string_view after, std::string_view writers, std::size_t from,
                                       std::size_t to) {
    const std::size_t most = text::segment_budget().compares;
    std::size_t work = 0;
    for (std::size_t at = from; at + writers.size() <= to && work <= most;) {
        const void* hit = std::memchr(after.data() + at, writers.front(), to - writers.size() + 1 - at);
        if (hit == nullptr) break;
        const auto place = static_cast<std::size_t>(static_cast<const char*>(hit) - after.data());
        const std::string_view there = after.substr(place, writers.size());
        const auto same = static_cast<std::size_t>(std::ranges::mismatch(there, writers).in1 - there.begin());
        work += place - at + same + 1;
        if (same == writers.size() && text::is_segment_edge(after, place) &&
            text::is_segment_edge(after, place + writers.size()))
            return place;
        at = place + 1;
    }
    return std::nullopt;
}

// How many segments `text` holds from the edge `from` to the edge `to`.
std::size_t segments_between(std::string_view text, std::size_t from, std::size_t to) {
    std::size_t count = 0;
    for (std::size_t at = from; at < to; at = text::segment_after(text, at)) ++count;
    return count;
}

// The segments changes delete and insert, as the diff counts its edits.
std::size_t edits_of(std::string_view before, std::string_view after, std::span<const text::Replacement> changes) {
    std::size_t edits = 0;
    for (const text::Replacement& change : changes)
        edits += segments_between(before, change.before.start, change.before.end) +
                 segments_between(after, change.after.start, change.after.end);
    return edits;
}

// The changes from `before` to `after` between the places `from` and `to`
// of both, on segment edges, placed in the whole texts; none past the budget.
std::optional<std::vector<text::Replacement>> changes_in(std::string_view before, std::string_view after,
                                                         text::ByteRange from, text::ByteRange to) {
    const text::Diff diff = text::diff_segments(before.substr(from.start, to.start - from.start),
                                                after.substr(from.end, to.end - from.end), text::segment_budget());
    if (diff.past_budget) return std::nullopt;
    std::vector<text::Replacement> changes = diff.changes;
    for (text::Replacement& change : changes) {
        change.before.start += from.start;
        change.before.end += from.start;
        change.after.start += from.end;
        change.after.end += from.end;
    }
    return changes;
}

// The diff matches the writer's text (its selection, the word holding its
// caret) with the first place the text after holds it; where the other copy
// typed words ending with that text before it (the writer's word typed again
// on the line above, say) that is the other copy's, and the writer's comes a
// little later. So when the same text is found again further on, on segment
// edges and ending by the end of the second change after the writer's text in
// the text after (or as far past the first as it is long), passing no more
// bytes than those two changes insert, and matching it there costs no more
// segments deleted and inserted than the diff's own changes (the texts diffed
// again before it and after it), it is matched there. Whether it was; `work`
// counts the bytes diffed again.
bool slid_to_writers_text(std::string_view before, std::string_view after, std::vector<text::Replacement>& changes,
                          Range writers, std::size_t& work) {
    const auto next = static_cast<std::size_t>(
        std::ranges::find_if(changes, [&](const text::Replacement& change) {
            return writers.end <= change.before.start;
        }) - changes.begin());
    if (next == changes.size() || (next > 0 && changes[next - 1].before.end > writers.start)) return false;
    // The writer's text in the text after, as the diff placed it.
    const std::size_t kept = next > 0 ? writers.start - changes[next - 1].before.end + changes[next - 1].after.end
                                      : writers.start;
    const std::string_view text = before.substr(writers.start, writers.length());
    // It can pass no more text than the other copy typed there, or the
    // diff's own changes cost less.
    std::size_t typed = changes[next].after.length();
    if (next + 1 < changes.size()) typed += changes[next + 1].after.length();
    const std::size_t limit = std::min(
        next + 1 < changes.size() ? changes[next + 1].after.end : changes[next].after.end + text.size(),
        kept + typed + text.size());
    const std::optional<std::size_t> again = found_again(after, text, kept + 1, std::min(after.size(), limit));
    if (!again) return false;
    const std::size_t past = *again + text.size();
    work += before.size() + after.size();
    std::optional<std::vector<text::Replacement>> slid = changes_in(before, after, {0, 0}, {writers.start, *again});
    const auto trailing = changes_in(before, after, {writers.end, past}, {before.size(), after.size()});
    if (!slid || !trailing ||
        edits_of(before, after, *slid) + edits_of(before, after, *trailing) > edits_of(before, after, changes))
        return false;
    slid->insert(slid->end(), trailing->begin(), trailing->end());
    changes = std::move(*slid);
    return true;
}

// A segment of one side of a replaced run, and its kind.
struct Segment {
    Range range;
    text::SegmentKind kind;

    bool is_word() const { return kind == text::SegmentKind::Word || kind == text::SegmentKind::Alone; }
};

std::vector<Segment> segments_in(std::string_view text, Range part) {
    std::vector<Segment> segments;
    for (std::size_t at = part.start; at < part.end; at = segments.back().range.end)
        segments.push_back({{at, text::segment_after(text, at)}, text::segment_kind(text, at)});
    return segments;
}

bool same_kinds(std::span<const Segment> a, std::span<const Segment> b) {
    return std::ranges::equal(a, b, {}, &Segment::kind, &Segment::kind);
}

// A word's letters, each folded to one case (as far as one character maps to one).
std::u32string folded(std::string_view word) {
    std::u32string letters;
    for (std::size_t i = 0; i < word.size();) {
        const char32_t c = text::next_code_point(word, i);
        letters.push_back(c < 0x10000 ? text::fold_upper_unit(static_cast<char16_t>(c)) : c);
    }
    return letters;
}

// Whether two words are alike, the one likely the other retyped: the same
// letters but for case; of three letters or more, one letter added, dropped or
// changed, or two neighbours swapped ("100" and "1000", "Teh" and "The"); or
// a word of four letters or more that begins the other ("plan" and
// "planning", but not "the" and "theory").
bool alike(std::string_view a, std::string_view b) {
    const std::u32string x = folded(a);
    const std::u32string y = folded(b);
    const std::u32string& shorter = x.size() <= y.size() ? x : y;
    const std::u32string& longer = x.size() <= y.size() ? y : x;
    if (x == y) return true;
    if (shorter.size() >= 4 && longer.starts_with(shorter)) return true;
    if (longer.size() < 3 || longer.size() - shorter.size() > 1) return false;
    const auto first = static_cast<std::size_t>(std::ranges::mismatch(shorter, longer).in1 - shorter.begin());
    const std::u32string_view rest_short = std::u32string_view(shorter).substr(std::min(first + 1, shorter.size()));
    const std::u32string_view rest_long = std::u32string_view(longer).substr(first + 1);
    if (shorter.size() < longer.size()) return std::u32string_view(shorter).substr(first) == rest_long;
    if (rest_short == rest_long) return true;
    return first + 1 < shorter.size() && shorter[first] == longer[first + 1] && shorter[first + 1] == longer[first] &&
           rest_short.substr(1) == rest_long.substr(1);
}

// A piece of a replaced run taken apart, unless its two sides are the same.
void add_piece(std::string_view before, std::string_view after, Range was, Range is, std::vector<PlacedChange>& pieces,
               std::optional<std::size_t> run_end = std::nullopt) {
    if (before.substr(was.start, was.length()) == after.substr(is.start, is.length())) return;
    pieces.push_back({{was, is}, false, false, run_end});
}

// Two sides of the same kinds, each segment a piece: an edge between them is
// an edge of both texts, and a place on it keeps to it.
void add_segments(std::string_view before, std::string_view after, std::span<const Segment> a,
                  std::span<const Segment> b, std::vector<PlacedChange>& pieces) {
    for (std::size_t i = 0; i < a.size(); ++i) add_piece(before, after, a[i].range, b[i].range, pieces);
}

// A replaced run that holds the writer's place, taken apart where its sides
// tell which edge of one is which of the other: segment by segment when they
// hold the same sequence of segment kinds; else by the words that are alike,
// in order from the run's start and from its end, with the white space or
// punctuation between them, what is left between kept as one piece (a place
// inside it goes to the run's end, as in a run kept whole). A run that pairs
// nothing is kept whole.
void add_paired(std::string_view before, std::string_view after, const text::Replacement& run,
                std::vector<PlacedChange>& pieces) {
    const std::vector<Segment> a = segments_in(before, run.before);
    const std::vector<Segment> b = segments_in(after, run.after);
    if (same_kinds(a, b)) {
        if (a.size() > 1)
            add_segments(before, after, a, b, pieces);
        else
            pieces.push_back({run});
        return;
    }
    std::vector<std::size_t> words_a;
    std::vector<std::size_t> words_b;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (a[i].is_word()) words_a.push_back(i);
    for (std::size_t i = 0; i < b.size(); ++i)
        if (b[i].is_word()) words_b.push_back(i);
    const auto pair = [&](std::size_t i, std::size_t j) {
        const Segment& x = a[i];
        const Segment& y = b[j];
        return x.kind == y.kind && alike(before.substr(x.range.start, x.range.length()),
                                         after.substr(y.range.start, y.range.length()));
    };
    const std::size_t words = std::min(words_a.size(), words_b.size());
    std::size_t from_start = 0;
    while (from_start < words && pair(words_a[from_start], words_b[from_start])) ++from_start;
    std::size_t from_end = 0;
    while (from_start + from_end < words &&
           pair(words_a[words_a.size() - 1 - from_end], words_b[words_b.size() - 1 - from_end]))
        ++from_end;
    if (from_start + from_end == 0) {
        pieces.push_back({run});
        return;
    }
    // The pieces follow each other from the segments `in_a` and `in_b` on.
    std::size_t in_a = 0;
    std::size_t in_b = 0;
    const auto start_a = [&](std::size_t i) { return i < a.size() ? a[i].range.start : run.before.end; };
    const auto start_b = [&](std::size_t i) { return i < b.size() ? b[i].range.start : run.after.end; };
    // The piece up to the segments `to_a` and `to_b`.
    const auto piece_to = [&](std::size_t to_a, std::size_t to_b, std::optional<std::size_t> run_end = std::nullopt) {
        add_piece(before, after, {start_a(in_a), start_a(to_a)}, {start_b(in_b), start_b(to_b)}, pieces, run_end);
        in_a = to_a;
        in_b = to_b;
    };
    for (std::size_t k = 0; k < from_start; ++k) {
        piece_to(words_a[k], words_b[k]);
        piece_to(words_a[k] + 1, words_b[k] + 1);
    }
    const std::size_t paired_a = from_end > 0 ? words_a[words_a.size() - from_end] : a.size();
    const std::size_t paired_b = from_end > 0 ? words_b[words_b.size() - from_end] : b.size();
    const bool all_paired = from_start + from_end == words_a.size() && from_start + from_end == words_b.size();
    const std::span<const Segment> left_a = std::span(a).subspan(in_a, paired_a - in_a);
    const std::span<const Segment> left_b = std::span(b).subspan(in_b, paired_b - in_b);
    if (!all_paired && same_kinds(left_a, left_b)) {
        add_segments(before, after, left_a, left_b, pieces);
        in_a = paired_a;
        in_b = paired_b;
    } else {
        piece_to(paired_a, paired_b, all_paired ? std::nullopt : std::optional(run.after.end));
    }
    for (std::size_t k = from_end; k > 0; --k) {
        const std::size_t word_a = words_a[words_a.size() - k];
        const std::size_t word_b = words_b[words_b.size() - k];
        piece_to(word_a + 1, word_b + 1);
        piece_to(k > 1 ? words_a[words_a.size() - k + 1] : a.size(),
                 k > 1 ? words_b[words_b.size() - k + 1] : b.size());
    }
}

// A place strictly inside a change followed in proportion: as far into the
// replacement as it was into the replaced text, for their lengths, moved back
// to a character boundary; then, strictly inside a segment of the text after,
// on to that segment's end, unless the change is one of letters inside a long
// word: then back before the marks that combine with the letter before, so
// that the writer's next letter never takes the other copy's accent. (A note's
// bytes times another's stay far within 64 bits.)
std::size_t in_proportion(std::string_view after, const PlacedChange& placed, std::size_t at) {
    const text::Replacement& change = placed.change;
    const std::size_t into = (at - change.before.start) * change.after.length() / change.before.length();
    std::size_t place = text::char_boundary_at_or_before(after, change.after.start + into);
    if (placed.letters) {
        while (place > 0 && place < after.size() && text::is_combining(char_at(after, place)))
            place = previous_char(after, place);
    } else if (!text::is_segment_edge(after, place)) {
        place = text::segment_after(after, text::segment_before(after, place));
    }
    return place;
}

}  // namespace

std::vector<PlacedChange> placed_changes(std::string_view before, std::string_view after, Selection writer) {
    const text::Diff diff = text::diff_segments(before, after, text::segment_budget());
    std::vector<PlacedChange> placed;
    if (diff.past_budget) {
        for (const text::Replacement& change : diff.changes) placed.push_back({change, false, true});
        return placed;
    }
    std::vector<text::Replacement> changes = diff.changes;
    const Held held{std::min(writer.anchor, writer.head), std::max(writer.anchor, writer.head), writer.head};
    // The writer's text: what it selected, or the word the caret is in or
    // touches (the one after it first, as a caret at an insertion keeps to it).
    std::optional<Range> writers;
    if (held.selects()) {
        writers = Range{held.start, held.end};
    } else if (!before.empty()) {
        const std::size_t caret = held.caret;
        const auto word_from = [&](std::size_t start) -> std::optional<Range> {
            if (start >= before.size() || text::segment_kind(before, start) != text::SegmentKind::Word)
                return std::nullopt;
            return Range{start, text::segment_after(before, start)};
        };
        if (!text::is_segment_edge(before, caret))
            writers = word_from(text::segment_before(before, caret));
        else if (!(writers = word_from(caret)) && caret > 0)
            writers = word_from(text::segment_before(before, caret));
    }
    // Matched with the last place it can be, one step at a time: the other
    // copy's words may repeat the writer's text more than once. The texts
    // diffed again are held to the diff's budget in bytes.
    if (writers)
        for (std::size_t work = 0; work <= text::segment_budget().compares;)
            if (!slid_to_writers_text(before, after, changes, *writers, work)) break;
    changes = joined_across_lone_matches(before, changes);
    for (std::size_t i = 0; i < changes.size(); ++i) {
        text::Replacement& change = changes[i];
        if (!change.inserts_only() && !change.deletes_only()) continue;
        const bool inserts = change.inserts_only();
        const std::string_view text = inserts ? after : before;
        const auto side = [inserts](const text::Replacement& c) { return inserts ? c.after : c.before; };
        // The changes stay apart: at least a segment between each and the next.
        const std::size_t low = i > 0 ? side(changes[i - 1]).end + 1 : 0;
        const std::size_t high = i + 1 < changes.size() ? side(changes[i + 1]).start - 1 : text.size();
        const std::ptrdiff_t shift = static_cast<std::ptrdiff_t>(change.before.start) -
                                     static_cast<std::ptrdiff_t>(side(change).start);
        const std::size_t place = keeping_place(text, side(change), low, high, shift, inserts, held);
        const std::ptrdiff_t by = static_cast<std::ptrdiff_t>(place) - static_cast<std::ptrdiff_t>(side(change).start);
        for (Range* range : {&change.before, &change.after}) {
            range->start = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(range->start) + by);
            range->end = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(range->end) + by);
        }
    }
    // Whether a replacement holds the caret or an end of the selection inside
    // it or on its ends (strictly inside, and inside a long word, when `long_word`).
    const auto holds = [&](const text::Replacement& change, bool long_word) {
        const auto inside = [&](std::size_t at) {
            if (long_word) return change.before.start < at && at < change.before.end && inside_long_word(before, at);
            return change.before.start <= at && at <= change.before.end;
        };
        return !change.inserts_only() && !change.deletes_only() && (inside(writer.anchor) || inside(writer.head));
    };
    // Only a place inside a run or on its ends can tell its pieces from the whole.
    std::vector<PlacedChange> paired;
    paired.reserve(changes.size());
    for (std::size_t i = 0; i < changes.size(); ++i) {
        if (!holds(changes[i], false))
            paired.push_back({changes[i]});
        else
            add_paired(before, after, changes[i], paired);
    }
    // A word replaced whole that holds the caret or an end of the selection
    // deep inside it, pasted data without spaces, is taken letter by letter:
    // the writer's place stays near where it was, and a selection whose letters
    // did not change stays unless a change of letters touches it.
    placed.reserve(paired.size());
    for (const PlacedChange& piece : paired) {
        const text::Replacement& change = piece.change;
        if (!holds(change, true)) {
            placed.push_back(piece);
            continue;
        }
        const text::Diff letters =
            text::diff_code_points(before.substr(change.before.start, change.before.length()),
                                   after.substr(change.after.start, change.after.length()), text::code_point_budget());
        for (text::Replacement inner : letters.changes) {
            for (auto [range, by] : {std::pair{&inner.before, change.before.start}, std::pair{&inner.after, change.after.start}}) {
                range->start += by;
                range->end += by;
            }
            placed.push_back({inner, true, letters.past_budget});
        }
    }
    return placed;
}

Selection follow_changes(std::string_view before, std::string_view after, std::span<const PlacedChange> placed,
                         Selection writer) {
    std::vector<text::Replacement> changes;
    changes.reserve(placed.size());
    for (const PlacedChange& change : placed) changes.push_back(change.change);
    const auto map = [&](std::size_t at, bool past_insertion) {
        const auto holder = std::partition_point(placed.begin(), placed.end(), [at](const PlacedChange& change) {
            return change.change.before.end <= at;
        });
        if (holder != placed.end() && holder->change.before.start < at) {
            if (holder->in_proportion) return in_proportion(after, *holder, at);
            if (holder->run_end) return *holder->run_end;
        }
        return text::map_through(changes, at, past_insertion);
    };
    const std::size_t start = std::min(writer.anchor, writer.head);
    const std::size_t end = std::max(writer.anchor, writer.head);
    if (start == end) {
        // At the place of an insertion the caret keeps to the word it touches:
        // after the new words when a word begins at the caret, before them otherwise.
        const bool past = start < before.size() && [c = char_at(before, start)] {
            return text::is_word_character(c) || text::stands_alone(c);
        }();
        const std::size_t caret = map(start, past);
        return {caret, caret};
    }
    // Words inserted where the selection starts stay before it, as those at its end stay after.
    const std::size_t new_start = map(start, true);
    const std::size_t new_end = map(end, false);
    // A change of letters inside a long word that touches an end of the
    // selection may have matched the selected letters with the other copy's.
    const bool touched = std::any_of(placed.begin(), placed.end(), [&](const PlacedChange& placed_change) {
        const Range& was = placed_change.change.before;
        const auto touches = [&was](std::size_t at) { return was.start <= at && at <= was.end; };
        return (was.start < end && was.end > start) || (placed_change.letters && (touches(start) || touches(end)));
    });
    if (touched || new_end < new_start || after.substr(new_start, new_end - new_start) != before.substr(start, end - start))
        return {new_end, new_end};
    return writer.anchor < writer.head ? Selection{new_start, new_end} : Selection{new_end, new_start};
}

Selection follow_merge(std::string_view before, std::string_view after, Selection writer, std::size_t lead,
                       std::size_t trail) {
    const std::string_view core_before = before.substr(lead, before.size() - lead - trail);
    const std::string_view core_after = after.substr(lead, after.size() - lead - trail);
    const auto in_core = [&](std::size_t at) { return std::clamp(at, lead, lead + core_before.size()) - lead; };
    std::vector<PlacedChange> changes =
        placed_changes(core_before, core_after, Selection{in_core(writer.anchor), in_core(writer.head)});
    for (PlacedChange& placed : changes) {
        for (Range* range : {&placed.change.before, &placed.change.after}) {
            range->start += lead;
            range->end += lead;
        }
        if (placed.run_end) *placed.run_end += lead;
    }
    return follow_changes(before, after, changes, writer);
}

std::size_t line_start(std::string_view text, std::size_t at) {
    at = std::min(at, text.size());
    if (at == 0) return 0;
    const std::size_t lf = text.rfind('\n', at - 1);
    return lf == std::string_view::npos ? 0 : lf + 1;
}

std::size_t line_end(std::string_view text, std::size_t at) {
    at = std::min(at, text.size());
    const std::size_t lf = text.find('\n', at);
    return lf == std::string_view::npos ? text.size() : lf;
}

Range line_at(std::string_view text, std::size_t at) { return {line_start(text, at), line_end(text, at)}; }

std::size_t utf16_to_byte(std::string_view text, std::size_t units) {
    std::size_t counted = 0;
    std::size_t i = 0;
    while (i < text.size() && counted < units) {
        counted += text::next_code_point(text, i) >= 0x10000 ? 2 : 1;
    }
    return i;
}

std::size_t byte_to_utf16(std::string_view text, std::size_t offset) {
    return text::utf16_len(text.substr(0, floor_char(text, offset)));
}

std::string flatten_line_breaks(std::string_view text) {
    std::string out(text);
    std::replace_if(out.begin(), out.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return out;
}

std::size_t count_line_breaks(std::string_view text) {
    std::size_t n = 0;
    for (const char c : text) n += (c == '\r') | (c == '\n');
    return n;
}

namespace {

std::size_t moved_by(std::size_t offset, std::ptrdiff_t delta) {
    return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(offset) + delta);
}

bool same_look(const Mark& a, const Mark& b) { return a.format == b.format && a.link == b.link; }

// The format and link the inserted text takes from `source`, the mark at the
// edit; `neighbour` finds an unlinked mark touching a link.
struct Inherited {
    model::TextFormat format;
    model::OptText link;
};

template <class Neighbour>
Inherited inherit(const Mark& source, Range replaced, const model::TextFormat& base, Neighbour neighbour) {
    Inherited inherited{source.format, source.link};
    const bool at_edge = replaced.start == source.start || replaced.start == source.end;
    if (replaced.empty() && at_edge) {
        inherited.link.reset();
        if (source.link) {
            // Typing at a link's edge takes the plain text beside it, never the link.
            const Mark* plain = neighbour();
            inherited.format = plain ? plain->format : base;
        }
    }
    return inherited;
}

// The offset whose mark the new text inherits from.
std::size_t probe_of(Range replaced) {
    return replaced.empty() && replaced.start > 0 ? replaced.start - 1 : replaced.start;
}

// The marks cut around the replaced range and shifted, the inserted text's mark
// added, in order, and touching marks of equal look merged.
std::vector<Mark> rebuild(std::span<const Mark> marks, Range replaced, std::size_t inserted_length,
                          Inherited inherited) {
    const std::size_t start = replaced.start;
    const std::size_t end = replaced.end;
    const auto delta = static_cast<std::ptrdiff_t>(inserted_length) - static_cast<std::ptrdiff_t>(end - start);

    std::vector<Mark> result;
    result.reserve(marks.size() + 2);
    for (const Mark& m : marks) {
        const std::size_t before_end = std::min(start, m.end);
        if (m.start < before_end) result.push_back({m.start, before_end, m.format, m.link});
        const std::size_t after_start = std::max(m.start, end);
        if (after_start < m.end) result.push_back({moved_by(after_start, delta), moved_by(m.end, delta), m.format, m.link});
    }
    if (inserted_length > 0) {
        result.push_back({start, start + inserted_length, std::move(inherited.format), std::move(inherited.link)});
    }
    std::stable_sort(result.begin(), result.end(), [](const Mark& a, const Mark& b) { return a.start < b.start; });

    std::vector<Mark> merged;
    merged.reserve(result.size());
    for (Mark& m : result) {
        if (!merged.empty()) {
            Mark& kept = merged.back();
            if (m.start == kept.end && same_look(m, kept)) {
                kept.end = m.end;
                continue;
            }
        }
        merged.push_back(std::move(m));
    }
    return merged;
}

}  // namespace

std::vector<Mark> shift_runs(const std::vector<Mark>& marks, Range replaced, std::size_t inserted_length,
                             const model::TextFormat& base) {
    // The mark the new text inherits from: the one holding the probe, else the last.
    const std::size_t probe = probe_of(replaced);
    const auto holder = std::find_if(marks.begin(), marks.end(),
                                     [probe](const Mark& m) { return m.start <= probe && probe < m.end; });
    const Mark& source = holder != marks.end() ? *holder : marks.back();
    Inherited inherited = inherit(source, replaced, base, [&]() -> const Mark* {
        const auto plain = std::find_if(marks.begin(), marks.end(), [&source](const Mark& m) {
            return !m.link && (m.end == source.start || m.start == source.end);
        });
        return plain != marks.end() ? &*plain : nullptr;
    });
    return rebuild(marks, replaced, inserted_length, std::move(inherited));
}

bool marks_in_order(const std::vector<Mark>& marks) {
    for (std::size_t i = 0; i < marks.size(); ++i) {
        const Mark& m = marks[i];
        if (m.start >= m.end) return false;
        if (i == 0) continue;
        const Mark& before = marks[i - 1];
        if (before.end > m.start || (before.end == m.start && same_look(before, m))) return false;
    }
    return true;
}

MarksSplice splice_runs(const std::vector<Mark>& marks, Range replaced, std::size_t inserted_length,
                        const model::TextFormat& base) {
    // In marks in order the one holding the probe is found by its end, and the
    // neighbours of a mark are the marks beside it in the list.
    const std::size_t probe = probe_of(replaced);
    const auto after_probe =
        std::partition_point(marks.begin(), marks.end(), [probe](const Mark& m) { return m.end <= probe; });
    const bool holds = after_probe != marks.end() && after_probe->start <= probe;
    const std::size_t s = holds ? static_cast<std::size_t>(after_probe - marks.begin()) : marks.size() - 1;
    const Mark& source = marks[s];
    Inherited inherited = inherit(source, replaced, base, [&]() -> const Mark* {
        if (s > 0 && !marks[s - 1].link && marks[s - 1].end == source.start) return &marks[s - 1];
        if (s + 1 < marks.size() && !marks[s + 1].link && marks[s + 1].start == source.end) return &marks[s + 1];
        return nullptr;
    });

    // Only marks that reach the replaced range or touch it can be cut or merged;
    // the others stay, those after it moved.
    const auto first = std::partition_point(marks.begin(), marks.end(),
                                            [&](const Mark& m) { return m.end < replaced.start; });
    const auto last = std::partition_point(first, marks.end(), [&](const Mark& m) { return m.start <= replaced.end; });
    MarksSplice splice;
    splice.first = static_cast<std::size_t>(first - marks.begin());
    splice.count = static_cast<std::size_t>(last - first);
    splice.marks = rebuild(std::span<const Mark>(first, last), replaced, inserted_length, std::move(inherited));

    // Marks the edit left as they were (those after it moved) are not replaced.
    const auto delta = static_cast<std::ptrdiff_t>(inserted_length) - static_cast<std::ptrdiff_t>(replaced.length());
    std::size_t front = 0;
    while (front < splice.count && front < splice.marks.size() && splice.marks[front] == marks[splice.first + front]) {
        ++front;
    }
    std::size_t back = 0;
    while (front + back < splice.count && front + back < splice.marks.size()) {
        const Mark& was = marks[splice.first + splice.count - 1 - back];
        const Mark& now = splice.marks[splice.marks.size() - 1 - back];
        if (!(moved_by(was.start, delta) == now.start && moved_by(was.end, delta) == now.end && same_look(was, now))) break;
        ++back;
    }
    splice.marks.erase(splice.marks.end() - static_cast<std::ptrdiff_t>(back), splice.marks.end());
    splice.marks.erase(splice.marks.begin(), splice.marks.begin() + static_cast<std::ptrdiff_t>(front));
    splice.first += front;
    splice.count -= front + back;
    return splice;
}

void apply_splice(std::vector<Mark>& marks, MarksSplice splice, std::ptrdiff_t delta) {
    const auto first = static_cast<std::ptrdiff_t>(splice.first);
    const auto last = static_cast<std::ptrdiff_t>(splice.first + splice.count);
    if (delta != 0) {
        for (auto it = marks.begin() + last; it != marks.end(); ++it) {
            it->start = moved_by(it->start, delta);
            it->end = moved_by(it->end, delta);
        }
    }
    const auto kept = static_cast<std::ptrdiff_t>(std::min(splice.count, splice.marks.size()));
    std::move(splice.marks.begin(), splice.marks.begin() + kept, marks.begin() + first);
    if (splice.count > splice.marks.size()) {
        marks.erase(marks.begin() + first + kept, marks.begin() + last);
    } else {
        marks.insert(marks.begin() + last, std::make_move_iterator(splice.marks.begin() + kept),
                     std::make_move_iterator(splice.marks.end()));
    }
}

}  // namespace pimo::editor
