#pragma once
// Finding a note on a page, and a page in a workspace, by its id.

#include <string_view>

#include "core/model.h"

namespace pimo::model {

// The note with that id on the page, or none.
NoteBlock* find_block(NotePage& page, std::string_view id);
const NoteBlock* find_block(const NotePage& page, std::string_view id);

// Where a page is looked for: in the sections, or in the recycle bin as well.
enum class PagesIn { Sections, SectionsAndTrash };

// The handle of the page with that id, the sections searched before the recycle
// bin; or none.
PageRef* find_page(Workspace& workspace, std::string_view id, PagesIn where);
const PageRef* find_page(const Workspace& workspace, std::string_view id, PagesIn where);

}  // namespace pimo::model
