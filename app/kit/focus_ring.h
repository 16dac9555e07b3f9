#pragma once
// The focus chain of an overlay drawn inside the window (a dialog, the palette,
// the File view): Tab and Shift+Tab go round the parts inside it that take the
// keys and never reach what it covers.

class QWidget;

namespace pimo::focus_ring {

// Moves the keys to the next (or previous) part inside `holder` that takes Tab,
// in the window's focus order, wrapping at the ends; from anywhere else (the
// holder's own ground), to the first (the last). With no such part,
// or with one that already holds the keys, nothing moves. Always true: the
// step is taken here, whatever lies around the holder.
bool step(const QWidget& holder, bool next);

}  // namespace pimo::focus_ring
