#pragma once
// A workbench on a real database whose selected page holds the given notes,
// followed by the other pages, with the canvas at the window's top-left corner,
// 800 × 600, zoom 1: window points and page points are then the same.

#include <memory>
#include <string>
#include <vector>

#include "tests/app/workbench/harness.h"

namespace pimo::surface::test {

struct PageWindow {
    explicit PageWindow(std::vector<model::NoteBlock> notes, std::vector<model::InkStroke> ink = {},
                        std::vector<model::NotePage> others = {});

    testing::TempFolder folder;
    std::unique_ptr<testing::Window> window;

    Workbench& bench() { return **window; }
    const model::NotePage& page() { return *bench().session.selected_page(); }
    const model::NoteBlock& note(std::size_t i) { return page().blocks.at(i); }
    std::size_t undo_count() { return bench().session.undo_entries().size(); }
    std::string last_label() { return bench().session.undo_entries().back().label; }
    testing::Platform& platform() { return window->platform; }
};

model::NoteBlock note_at(float x, float y, float width = 200.0f, float height = 100.0f,
                         model::BlockKind kind = model::BlockKind::Text);
model::NoteBlock table_of(std::vector<std::vector<std::string>> cells, float x = 48.0f, float y = 200.0f);
// Rows of empty cells.
std::vector<std::vector<std::string>> blank_rows(std::size_t rows, std::size_t cols);

}  // namespace pimo::surface::test
