#pragma once
// Limits of the document that several parts of the core and the store apply, each
// defined once here.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/model.h"

namespace pimo::limits {

// The bytes of one attachment.
inline constexpr std::size_t max_attachment_bytes = 16 * 1024 * 1024;
// The pages the recycle bin holds.
inline constexpr std::size_t max_trash_entries = 2000;
// The UTF-16 units of a title.
inline constexpr std::size_t max_title_units = 500;
// A table's rows and columns, and the UTF-16 units of one cell.
inline constexpr std::size_t max_table_rows = 500;
inline constexpr std::size_t max_table_columns = 50;
inline constexpr std::size_t max_cell_units = 100'000;
// The UTF-16 units of a note's text, and of a text taken in whole: an imported
// file, a table pasted from the clipboard.
inline constexpr std::size_t max_text_units = 2'097'152;
// The work a text diff does at most before it takes the text's changes as one
// span (see text::changes_between, text::diff_segments): the characters or
// segments deleted and inserted, and the characters compared or, for a diff
// over segments, the bytes read, which bound its memory and its time on a
// 2 MiB note. Three runs of equal words over a 2 MiB note fit in the bytes.
inline constexpr std::size_t max_diff_edits = 1'000;
inline constexpr std::size_t max_diff_compares = 4'194'304;
inline constexpr std::size_t max_diff_bytes = 8'388'608;
// The marks of one note.
inline constexpr std::size_t max_marks = 10'000;
// The points of one ink stroke, and how far from the page's origin a point or
// a note may lie.
inline constexpr std::size_t max_stroke_points = 100'000;
inline constexpr float max_coordinate = 100'000.0f;
// A note's width and its height.
inline constexpr float max_note_side = 20'000.0f;
// The height a note made from imported text is given at most.
inline constexpr float max_imported_note_height = 19'000.0f;

// Makes the recycle bin hold at most max_trash_entries by removing for good the
// entries deleted longest ago (by instant; on equal times the one earlier in the
// list), chosen among all but the last `newest` entries, which always stay; the
// others keep their order. Returns how many entries were removed.
std::size_t trim_trash(std::vector<model::DeletedPage>& trash, std::size_t newest = 0);

// Trims white space, gives "Untitled" for nothing, and keeps at most
// max_title_units UTF-16 units without splitting a character.
std::string clean_title(std::string_view title);

}  // namespace pimo::limits
