#pragma once
// Finding a note on a page by its id.

#include <string_view>

#include "core/model.h"

namespace pimo::model {

// The note with that id on the page, or none.
NoteBlock* find_block(NotePage& page, std::string_view id);
const NoteBlock* find_block(const NotePage& page, std::string_view id);

}  // namespace pimo::model
