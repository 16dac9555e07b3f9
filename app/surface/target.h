#pragma once
// What the shared editor is editing on the page: the page's title, a text note,
// or one cell of a table note.

#include <cstddef>
#include <string>
#include <variant>

namespace pimo::surface {

struct Target {
    struct Title {
        friend bool operator==(const Title&, const Title&) = default;
    };
    // A note of kind Text, Heading or Checklist.
    struct Note {
        std::string id;
        friend bool operator==(const Note&, const Note&) = default;
    };
    struct Cell {
        std::string table;  // id of the table note
        std::size_t row = 0;
        std::size_t column = 0;
        friend bool operator==(const Cell&, const Cell&) = default;
    };

    std::variant<Title, Note, Cell> value;

    template <class T>
    bool is() const {
        return std::holds_alternative<T>(value);
    }
    template <class T>
    const T* get_if() const {
        return std::get_if<T>(&value);
    }
    // The id of the note the target lies in, a text note or a cell's table; none
    // for the title.
    const std::string* note_id() const {
        if (const auto* note = get_if<Note>()) return &note->id;
        if (const auto* cell = get_if<Cell>()) return &cell->table;
        return nullptr;
    }

    friend bool operator==(const Target&, const Target&) = default;
};

}  // namespace pimo::surface
