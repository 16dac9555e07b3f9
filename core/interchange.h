#pragma once
// Interchange: the texts the program writes and reads outside its database.
// - Page JSON: the text a saved page version keeps its page in, and the way back to a
//   page that passed the page rules.
// - The backup document: the whole workspace as one compact JSON text.
// - Markdown and HTML export of one page.
// - Import of a plain or Markdown text as a new page, and file names made from titles.
// All of it is pure: no files, no clock beyond the model's defaults, no state.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/model.h"

namespace pimo::interchange {

// The page in its JSON form (core/model_json.h), compact, every key in order, its
// versions as it holds them. A caller saving a version passes a copy whose versions
// are emptied, so versions never nest.
std::string page_json(const model::NotePage& page);

// Reads page JSON and checks the page on its own (validate::page). A text that does not
// read as a page, for whatever reason, gives "Invalid page version."; a page that
// reads but breaks a page rule gives that rule's message. The page comes back as the
// text gives it: missing keys take the page defaults (a fresh id, the time of
// reading), unknown keys are skipped, and connectors are not re-routed.
Result<model::NotePage> read_page(std::string_view text);

// The text after every leading U+FEFF. Editors write one in front of a UTF-8 file;
// it is a mark of the file, not text: the backup reader and the text import skip it.
// One anywhere else is kept.
std::string_view without_byte_order_marks(std::string_view text);

// ---- Backup document -------------------------------------------------------------

// A backup may hold at most this many UTF-16 units of JSON text, both ways.
inline constexpr std::size_t max_backup_units = 33'554'432;
// A backup text longer than this many bytes is refused before anything else looks at it.
inline constexpr std::size_t max_backup_bytes = 100'663'296;

// The UTF-16 units of a UTF-8 text, counted from the bytes alone (as
// `text::utf16_len` counts them): a byte below 0x80 or a lead byte up to 0xEF
// counts 1, a lead byte from 0xF0 counts 2, a continuation byte 0.
std::size_t backup_units(std::string_view text);

// The workspace as a compact backup text, after the whole workspace passed
// validation (whose message is returned unchanged). A text over the unit limit is
// refused: "This workspace exceeds the 32 MiB interchange limit. Remove large
// attachments or old versions first."
Result<std::string> to_json(const model::Workspace& workspace);

// Reads a backup text. In this order: leading U+FEFF characters are skipped (any
// number); more than 96 MiB, nothing but white space, or more than 32 Mi units gives
// "Empty or oversized notebook file (limit: 32 MiB)."; a text that does not read as
// a workspace document (a top-level array, or an object with keys but no
// "schemaVersion", included) gives "The file is not valid Kestrelia JSON (<what and
// where>)."; every page (the recycle bin's last) has its connectors normalised and
// re-routed; the workspace is validated; repeated page-version ids are renewed, the
// first holder keeping its id. Nothing partial is returned.
Result<model::Workspace> from_json(std::string_view text);

// ---- Markdown export -------------------------------------------------------------

// The notes in the order the exports write them: by y, then x, both compared by the
// floats' total order (-0 before +0); notes at the same place keep their stored order.
std::vector<const model::NoteBlock*> reading_order(const std::vector<model::NoteBlock>& blocks);

// A backslash before each of \ ` * _ [ ] < > # | ~ & ; nothing else changes.
std::string md_escape(std::string_view text);

// The text of a text, heading or to-do note with its bold, italic, strike-through
// and safe links as inline Markdown, and guards so no line starts a list or rule.
std::string markdown_text(const model::NoteBlock& block);

// The page as Markdown: title, notes in reading order, tags, and a closing line
// counting the ink strokes left behind. Cannot fail.
std::string markdown(const model::NotePage& page);

// ---- HTML export -----------------------------------------------------------------

// " & ' < > as &quot; &amp; &#39; &lt; &gt;; nothing else changes.
std::string escape(std::string_view text);

// The page as one self-contained HTML document (inline style sheet, pictures as data
// addresses), notes in reading order. Cannot fail.
std::string html(const model::NotePage& page);

// ---- Text import and file names --------------------------------------------------

// A new page made from a text: "# " and "## " lines become headings (a "# " chunk
// before the first note titles the page), "- [ ] " / "- [x] " paragraphs to-dos,
// every other paragraph a text note; notes are stacked from y 145 with estimated
// heights. "Text import exceeds 2 MiB characters." over 2,097,152 UTF-16 units;
// "Imported text exceeds the supported page extent." when the stack passes y 95,000.
Result<model::NotePage> import_text(std::string_view text, std::string_view title);

// Stacks the notes of an imported text again, in order, from y 145 with the gap of
// `import_text`, each at its own height now that it may no longer be the estimate,
// so that none overlaps the next. "Imported text exceeds the supported page
// extent." when the stack passes y 95,000; the notes are then left part-way.
Result<void> restack_imported_notes(std::vector<model::NoteBlock>& notes);

// The title with the characters that file systems or shells trip over (the nine of
// < > : " / \ | ? * and the controls) made "_", trimmed, trailing points removed. Empty when nothing
// but points and white space would be left.
std::string safe_file_name(std::string_view title);

// A file name that every Linux file system takes: `safe_file_name` of the name, cut
// at a character boundary so that it and the extension (".md", or empty) fit in 255
// bytes, trailing points removed again; when nothing is left, the fallback. The
// extension and the fallback are the caller's own text.
std::string file_name(std::string_view name, std::string_view extension, std::string_view fallback);

}  // namespace pimo::interchange
