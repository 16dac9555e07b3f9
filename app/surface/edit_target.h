#pragma once
// What painting needs to know of the text edit in progress: the shared editor
// shows the edited title, note or cell, so the page leaves it out.

#include <cstddef>
#include <string_view>

#include "app/surface/target.h"

namespace pimo::surface {

inline bool editing_title(const Target* editing) {
    return editing && std::holds_alternative<Target::Title>(editing->value);
}

inline bool editing_note(const Target* editing, std::string_view id) {
    if (!editing) return false;
    const auto* note = std::get_if<Target::Note>(&editing->value);
    return note && note->id == id;
}

inline bool editing_cell(const Target* editing, std::string_view id, std::size_t row, std::size_t column) {
    if (!editing) return false;
    const auto* cell = std::get_if<Target::Cell>(&editing->value);
    return cell && cell->table == id && cell->row == row && cell->column == column;
}

}  // namespace pimo::surface
