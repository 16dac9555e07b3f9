/*
 * Joins the four constant tables of binding rows into one list of owned strings and builds the
 * process's shared key map from it. The order of the tables affects the result: KeyMap::resolve
 * searches from the end, so of two rows with the same keystroke and context the later one wins.
 * Reordering the tables can therefore change what a key does.
 */
#include "app/keys/key_bindings.h"

#include <cassert>
#include <cstdio>

#include "app/keys/binding_rows.h"

namespace pimo {

std::vector<keymap::KeyBinding> key_bindings() {
    std::vector<keymap::KeyBinding> bindings;
    const std::span<const keys::BindingRow> rows = keys::application_rows();
    const std::span<const keys::BindingRow> editor_rows = keys::editor_rows();
    const std::span<const keys::BindingRow> search_rows = keys::search_rows();
    const std::span<const keys::BindingRow> file_view_rows = keys::file_view_rows();
    bindings.reserve(rows.size() + editor_rows.size() + search_rows.size() + file_view_rows.size());
    for (const std::span<const keys::BindingRow> table : {rows, editor_rows, search_rows, file_view_rows}) {
        for (const keys::BindingRow& row : table) {
            bindings.push_back({std::string(row.keystroke), std::string(row.action), std::string(row.context)});
        }
    }
    return bindings;
}

const keymap::KeyMap& key_map() {
    // Initialised once, even when several threads call at the same time. The empty map of a failed
    // build is kept too, with no second try.
    static const keymap::KeyMap map = [] {
        Result<keymap::KeyMap> made = keymap::KeyMap::make(key_bindings());
        if (!made) {
            std::fprintf(stderr, "pimo: could not read the key map: %s\n", made.error().message.c_str());
            assert(!"every keystroke of the key map can be read");
            return keymap::KeyMap();
        }
        return *std::move(made);
    }();
    return map;
}

}  // namespace pimo
