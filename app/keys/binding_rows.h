#pragma once
// The application's own key bindings as plain data, in precedence order. The key
// map adds the editor's bindings after them; texts that name a key read them here.

#include <span>
#include <string_view>

namespace pimo::keys {

struct BindingRow {
    std::string_view keystroke;  // binding notation
    std::string_view action;
    std::string_view context;  // empty: anywhere in the window
};

std::span<const BindingRow> application_rows();

}  // namespace pimo::keys
