#pragma once
// Formatting of a note's text. A container stores its text, a base format and
// marks that may overlap; everything that shows, edits or exports the text wants
// flat runs instead: non-overlapping, covering the text once, each with one
// complete format and an optional link. This module converts between the two and
// holds the text operations that rebuild the marks.
//
// Positions count UTF-16 code units unless they are named bytes. Every function
// that changes a container leaves it exactly as it was when it fails.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/model.h"

namespace pimo::rich_text {

// One stretch of text with one format and link.
struct Run {
    model::TextFormat format;
    model::OptText link;
    std::uint32_t start = 0;
    std::uint32_t length = 0;

    // The end, computed wide so that start + length never wraps.
    std::uint64_t end() const { return std::uint64_t{start} + length; }

    friend bool operator==(const Run&, const Run&) = default;
};

// The text editor's form of a run: a UTF-8 byte range [start, end).
struct ByteRun {
    std::size_t start = 0;
    std::size_t end = 0;
    model::TextFormat format;
    model::OptText link;

    friend bool operator==(const ByteRun&, const ByteRun&) = default;
};

using FormatChange = std::function<void(model::TextFormat&)>;
using FormatTest = std::function<bool(const model::TextFormat&)>;

// The container's runs: where marks overlap, the one latest in the list wins whole.
std::vector<Run> runs(const model::NoteBlock& block);

// The runs with byte ranges, in text order, none empty. A run's ends inside a
// character's two UTF-16 units move to the character's end.
std::vector<ByteRun> byte_runs(const model::NoteBlock& block);

// Whether the container's byte runs are these, compared without building them.
bool holds_runs(const model::NoteBlock& block, std::span<const ByteRun> styled);

// Adds a run at the end, joining it to the last one when they touch and carry the
// same format and link; an empty run is dropped.
void append(std::vector<Run>& runs, Run run);

// The marks that reproduce the runs over the base format: every run with a link
// or a format other than the base.
Result<std::vector<model::TextMark>> to_marks(std::span<const Run> runs, const model::TextFormat& base);

// Success when [start, start + length) lies inside the units and splits no
// surrogate pair.
Result<void> check_range(std::u16string_view units, std::size_t start, std::size_t length);

// Commits the editor's text and byte-range formatting into the container.
// Where ranges overlap, the one that starts first keeps its whole stretch.
Result<void> replace_styled(model::NoteBlock& block, std::string_view text, std::span<const ByteRun> styled);

// Replaces every match of `find`, keeping the formatting around each match; the
// replacement takes the format of the text it replaces. Gives the match count.
Result<std::size_t> replace_all(model::NoteBlock& block, std::string_view find, std::string_view replacement,
                                bool match_case, bool whole_word);

// Applies a format change (and the link, when one is given) to [start, start +
// length); a length of 0 means the whole text and changes the base format too.
Result<void> apply(model::NoteBlock& block, std::size_t start, std::size_t length, const FormatChange& change,
                   const model::OptText& link);

// True when every run over the range passes the test (a length of 0 means the
// whole text); a range that holds no character asks the base format.
bool all_have(const model::NoteBlock& block, std::size_t start, std::size_t length, const FormatTest& test);

}  // namespace pimo::rich_text
