#pragma once
// The text rules of the editor, free of any window: character and word
// boundaries, logical lines, UTF-16 conversions, line-break clean-up and the
// upkeep of formatting marks across an edit.
//
// Offsets are UTF-8 byte offsets into the text. A character is one Unicode
// scalar value, so a letter and its combining accent are two characters for the
// caret and for deletion.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/model.h"
#include "core/rich_text.h"
#include "core/text.h"

namespace pimo::editor {

// A byte range; start <= end once it has been through `ordered`.
using Range = pimo::text::ByteRange;

// One formatting mark of the editor: a byte range with a complete format and an
// optional link target, the form in which the layout takes runs.
using Mark = rich_text::ByteRun;

// The offset limited to the text and moved back to a character boundary.
std::size_t floor_char(std::string_view text, std::size_t at);
// The start of the character that ends at the offset; 0 stays.
std::size_t previous_char(std::string_view text, std::size_t at);
// The end of the character that starts at the offset; the text length stays.
std::size_t next_char(std::string_view text, std::size_t at);

// Word moves over three classes of characters: white space, word characters
// (letters, numbers, the underscore) and everything else. A run of word or of
// other characters is one word; spaces are skipped, and a line feed stops the
// caret (a move that starts at it steps over it).
std::size_t next_word(std::string_view text, std::size_t at);
std::size_t previous_word(std::string_view text, std::size_t at);
// The word a double click selects: the run of word characters around the offset.
Range word_at(std::string_view text, std::size_t at);

// The writer's place in a text: the selection's fixed end and the caret.
struct Selection {
    std::size_t anchor = 0;
    std::size_t head = 0;

    friend bool operator==(const Selection&, const Selection&) = default;
};

// One of the changes `placed_changes` finds, and how the writer's place
// follows it beyond what its two ranges say.
struct PlacedChange {
    text::Replacement change;
    // A change of letters inside a long word: a selection it touches at either
    // end ends.
    bool letters = false;
    // The one change of a diff past its budget: a place strictly inside it
    // keeps its place in proportion, as far into the replacement as it was
    // into the replaced text, moved back to a character boundary and, unless
    // it is a change of letters, on to the end of the segment of the text after
    // it then lies strictly inside; a change of letters moves it back before
    // the marks that combine with the letter before it.
    bool in_proportion = false;
    // A piece of a replaced run taken apart by its alike words that pairs
    // nothing: a place strictly inside it goes to this place of the text
    // after, the run's end, as in a run kept whole.
    std::optional<std::size_t> run_end = std::nullopt;

    friend bool operator==(const PlacedChange&, const PlacedChange&) = default;
};

// The changes from `before` to `after` over segments (text::diff_segments),
// in order, each placed to keep the writer's place. A change begins and ends
// on segment edges of both texts, so it never splits a word the other copy did
// not change, and a word it changed in part is one replaced word.
// - A match of one segment of white space or punctuation between a
//   replacement and an insertion or a deletion is not kept: the two changes
//   and the segment are one replaced run.
// - An insertion or a deletion next to segments equal to its own gives the
//   same text at several places, of which a diff takes any; of those, leaving
//   out a deletion that takes the caret or a selected character, and words
//   inserted strictly inside the selection: one at the text's very end, else
//   its very start; else, for words inserted, one where the selection starts;
//   else the rightmost.
// - The writer's text (its selection, or the word the caret is in or
//   touches) is matched with the last place it can be without costing more
//   segments deleted and inserted, as far as a little past the change after
//   it: the diff matches it with the first, and where the other copy typed
//   words ending with that text before it (the writer's word typed again on
//   the line above, say), the first is the other copy's. The writer keeps to
//   its own words, so its keys never replace the other copy's.
// - A replaced run that holds the caret or an end of the selection inside it
//   or on its ends and whose two sides hold the same sequence of segment kinds
//   (text::SegmentKind) is taken segment by segment: each segment that differs
//   is a replacement of its own, touching the next, so an edge inside the run
//   maps to the matching edge.
// - Another such run is taken apart by its alike words: the same letters but
//   for case; of three letters or more, one letter added, dropped or changed,
//   or two neighbours swapped; or a word of four letters or more that begins
//   the other. They pair in order from the run's start and from its end, as
//   far as they go, each word a piece of its own; the white space or
//   punctuation between two paired words (or a paired word and the run's
//   edge) pairs with the other side's there, whatever its kind. What is left
//   between is one piece (segment by segment when its sides hold the same
//   kinds), a place strictly inside it going to the run's end.
// - A word of more than a hundred characters (pasted data without spaces)
//   replaced whole that holds the caret or an end of the selection strictly
//   inside it gives way to the changes of its letters (text::diff_code_points).
// Past the diff's budget the one change is followed in proportion.
std::vector<PlacedChange> placed_changes(std::string_view before, std::string_view after, Selection writer);

// The writer's place carried through `changes` from `before` to `after`: each
// end moves with the text around it; at the start of a replaced run it goes to
// the start of the replacement, inside it or at its end to the replacement's
// end (in proportion inside a change so marked, to the run's end inside a
// piece so marked). The caret stays the caret.
// At the place of an insertion the caret goes after the new words when the
// character after it in `before` is a word character or one that stands alone
// (it keeps to the word it touches), before them otherwise and at the text's
// end. Words inserted where the selection starts stay before it, and at the
// selection's end, after it. A selection stays only while no change lies
// inside it or across either of its ends, no change of letters touches either
// end, and it holds exactly the characters the writer selected; otherwise it
// ends, the caret at its mapped end, so that typing replaces nothing the
// writer did not select.
Selection follow_changes(std::string_view before, std::string_view after, std::span<const PlacedChange> changes,
                         Selection writer);

// `follow_changes` through the changes `placed_changes` finds, between the
// parts of the texts inside `lead` and `trail` bytes kept at their ends.
Selection follow_merge(std::string_view before, std::string_view after, Selection writer, std::size_t lead = 0,
                       std::size_t trail = 0);

// Logical lines (stretches between line feeds).
std::size_t line_start(std::string_view text, std::size_t at);  // after the last LF before the offset
std::size_t line_end(std::string_view text, std::size_t at);    // the first LF at or after it
Range line_at(std::string_view text, std::size_t at);          // the line without its LF

// UTF-16 positions. `utf16_to_byte` answers the first character boundary with at
// least `units` code units before it (the text length when there is none);
// `byte_to_utf16` counts the units before the offset, limited to the text and
// moved back to a character boundary.
std::size_t utf16_to_byte(std::string_view text, std::size_t units);
std::size_t byte_to_utf16(std::string_view text, std::size_t offset);

// Every CR and every LF becomes one space (one-line editors).
std::string flatten_line_breaks(std::string_view text);
// How many CR and LF bytes the text holds.
std::size_t count_line_breaks(std::string_view text);

// The marks after the byte range `replaced` is replaced with `inserted_length`
// bytes: marks are cut around the range and shifted, the new text gets a mark
// whose format and link it inherits from the mark at the edit (never the link
// when typing at a link's edge; `base` where nothing is inherited), and touching
// marks of equal format and link are merged. `marks` must not be empty.
std::vector<Mark> shift_runs(const std::vector<Mark>& marks, Range replaced, std::size_t inserted_length,
                             const model::TextFormat& base);

// Whether the marks are as `shift_runs` leaves them: each holds at least one
// byte, they follow each other without overlap, and no two that touch have the
// same format and link. Only such marks can be kept up by `splice_runs`.
bool marks_in_order(const std::vector<Mark>& marks);

// What an edit does to marks in order, as `shift_runs` would: the marks at
// [first, first + count) give way to `marks`, and those after them move by the
// change in length. Costs what the edit touches, not what the text holds.
struct MarksSplice {
    std::size_t first = 0;
    std::size_t count = 0;
    std::vector<Mark> marks;
};
MarksSplice splice_runs(const std::vector<Mark>& marks, Range replaced, std::size_t inserted_length,
                        const model::TextFormat& base);
// Makes the splice in place; `delta` is the inserted length minus the replaced one.
void apply_splice(std::vector<Mark>& marks, MarksSplice splice, std::ptrdiff_t delta);

}  // namespace pimo::editor
