#pragma once
// Interchange: the texts the program writes and reads outside its database.
// - Page JSON: the text a saved page version keeps its page in, and the way back to a
//   page that passed the page rules.
// - The backup document: the whole workspace as one compact JSON text.
// All of it is pure: no files, no clock beyond the model's defaults, no state.

#include <cstddef>
#include <string>
#include <string_view>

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

// ---- Backup document -------------------------------------------------------------

// A backup may hold at most this many UTF-16 units of JSON text, both ways.
inline constexpr std::size_t max_backup_units = 33'554'432;
// A backup text longer than this many bytes is refused before anything else looks at it.
inline constexpr std::size_t max_backup_bytes = 100'663'296;

// The UTF-16 units of a UTF-8 text, counted from the bytes alone: a byte below 0x80
// or a lead byte up to 0xEF counts 1, a lead byte from 0xF0 counts 2, a continuation
// byte 0. Eight bytes at a time.
std::size_t backup_units(std::string_view text);

// The workspace as a compact backup text, after the whole workspace passed
// validation (whose message is returned unchanged). A text over the unit limit is
// refused: "This workspace exceeds the 32 MiB interchange limit. Remove large
// attachments or old versions first."
Result<std::string> to_json(const model::Workspace& workspace);

// Reads a backup text. In this order: leading U+FEFF characters are skipped (any
// number); more than 96 MiB, nothing but white space, or more than 32 Mi units gives
// "Empty or oversized notebook file (limit: 32 MiB)."; a text that does not read as
// a workspace gives "The file is not valid Kestrelia JSON (<what and where>)."; every
// page (the recycle bin's last) has its connectors normalised and re-routed; the
// workspace is validated; repeated page-version ids are renewed, the first holder
// keeping its id. Nothing partial is returned.
Result<model::Workspace> from_json(std::string_view text);

}  // namespace pimo::interchange
