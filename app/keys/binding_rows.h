#pragma once
// The key bindings as plain data: the application's own in precedence order, then
// the text fields' editor actions by name. The key map puts the editor's after the
// application's; texts that name a key read them here. Only names: what an action
// does is bound by the widget that handles it (the editor binds its own).

#include <span>
#include <string_view>

namespace pimo::keys {

struct BindingRow {
    std::string_view keystroke;  // binding notation
    std::string_view action;
    std::string_view context;  // empty: anywhere in the window
};

std::span<const BindingRow> application_rows();

// The key context every editor view declares.
inline constexpr std::string_view editor_context = "Editor";

// The editor's bindings, all in `editor_context`, an action bound to several keys
// once per key: the keys text fields on this desktop use.
std::span<const BindingRow> editor_rows();

}  // namespace pimo::keys
