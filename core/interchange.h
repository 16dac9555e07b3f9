#pragma once
// Page JSON: the text a saved page version keeps its page in, and the way back to a
// page that passed the page rules.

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

}  // namespace pimo::interchange
