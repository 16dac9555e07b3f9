#pragma once
// The application's key bindings: what each keystroke does in which key context.

#include <vector>

#include "app/keys/keymap.h"

namespace pimo {

// The application's bindings in precedence order, followed by the editor's own,
// the search fields' own and the File view's.
std::vector<keymap::KeyBinding> key_bindings();

// The key map of `key_bindings`, built on first use and kept for the life of the
// process. An unreadable keystroke is a defect of the table: debug builds stop
// on it; release builds report it on standard error and bind nothing.
const keymap::KeyMap& key_map();

}  // namespace pimo
