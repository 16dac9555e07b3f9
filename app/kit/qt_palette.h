#pragma once
// The active theme for the few widgets Qt draws itself: the menu bar and its
// menus, scroll bars and window prompts. Everything else paints from the
// palette directly.

#include <QPalette>

#include "app/kit/theme.h"

namespace pimo::theme {

// Qt's colour roles filled from a theme: window and text from the chrome, the
// selection from the accent, disabled text from the muted colour.
QPalette qt_palette(const Palette& palette);

}  // namespace pimo::theme
