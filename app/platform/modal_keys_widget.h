#pragma once
// A box that blocks its window (a prompt, a file panel) holds the keys while it
// is open. Under a window manager a click on the blocked window makes that
// window the active one, and the keys would go to it and act on nothing; the
// box takes the activation back once the window's has been handled. Of several
// boxes open over one window, the one shown last takes it: the writer looks at
// the newest, and the keys go where the writer looks.

#include <QWidget>

namespace pimo::platform {

// For as long as `box` lives: whenever `window` becomes active while `box` is
// the newest of the boxes shown over it, `box` is activated again, once, queued
// after that activation.
void hold_keys_over(QWidget& box, QWidget& window);

}  // namespace pimo::platform
