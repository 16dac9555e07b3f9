#pragma once
// The workspace a first run starts with, and the two note builders it shares with
// the page templates.

#include <string>
#include <vector>

#include "core/model.h"

namespace pimo::sample {

// One notebook with three sections and five pages whose notes explain the
// application; every record has a fresh id and every page the current time.
model::Workspace workspace();

// A text container in "Segoe UI" with the given look and geometry.
model::NoteBlock text(std::string text, bool bold, model::Color color, float x, float y, float width, float height,
                      float font_size);

// A table container at x 48, 42 units high per row.
model::NoteBlock table(const std::vector<std::vector<std::string>>& rows, float y, float width);

}  // namespace pimo::sample
