#pragma once
// Keys as this desktop writes them in texts ("Ctrl+Shift+T"), made from the key
// map's own binding notation, so that tooltips, help, messages, menus and the
// command palette name the same keys the key map binds.

#include <string>
#include <string_view>

namespace pimo::keys {

// The text of a keystroke in the binding notation: "cmd-shift-t" → "Ctrl+Shift+T",
// "cmd--" → "Ctrl+-". Modifiers in the order Ctrl, Alt, Shift, Meta.
std::string text(std::string_view notation);

// The text of the first keystroke the application binds to one of its actions
// ("pimo::Save" → "Ctrl+S"); empty when the action has no key.
std::string text_for(std::string_view action);

}  // namespace pimo::keys
