#pragma once
// The one geometry of a text, heading or to-do note's text: its height is
// measured with it, and it is painted, hit tested and exported with it.

#include <span>

#include "app/text/layout.h"
#include "core/model.h"
#include "core/rich_text.h"

namespace pimo::surface {

// The note's text inset on the left and at the top, unzoomed.
inline constexpr float note_inset = 12.0f;

// The note's text laid out at `zoom` with its formatting runs `runs`, which the
// result refers to and which must outlive it. Ink and the struck-through look of
// a done to-do are the painter's to add.
layout::LayoutParams note_layout(const model::NoteBlock& note, std::span<const rich_text::ByteRun> runs,
                                 float zoom = 1.0f);

}  // namespace pimo::surface
