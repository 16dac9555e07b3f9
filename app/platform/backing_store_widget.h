#pragma once
// On X with shared memory, the window's pixels are handed to the X server by
// reference: a paint that overlaps what was last handed over first waits for a
// round trip to the server, so as not to overwrite pixels it may still be
// reading. Typing repaints the caret's line every key, so every key would wait
// for one, and a round trip takes a millisecond or more whenever the server, or
// the processor it sleeps on, is slow to wake.
//
// `release_shown_pixels` makes that round trip just after a paint has been
// handed over, while the window waits for the user, so that the next key's paint
// need not. Elsewhere than on X it does nothing.

#include <QRect>

class QWidget;

namespace pimo::platform {

// `painted` is a part of `widget` (in its own coordinates) that its last paint drew.
void release_shown_pixels(QWidget& widget, const QRect& painted);

}  // namespace pimo::platform
