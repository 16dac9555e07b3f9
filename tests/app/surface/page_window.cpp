/*
 * Builds notes and pages for tests, stores the pages in a database inside a temporary folder and
 * opens a test window on that database.
 */
#include "tests/app/surface/page_window.h"

#include "tests/app/surface/support.h"

namespace pimo::surface::test {

PageWindow::PageWindow(std::vector<model::NoteBlock> notes, std::vector<model::InkStroke> ink,
                       std::vector<model::NotePage> others) {
    model::NotePage page;
    page.blocks = std::move(notes);
    page.ink = std::move(ink);
    const auto database = folder.path() / "pimo.db";
    // The database must be written before the window is created on it in the next step.
    testing::store_workspace(database, session_with(std::move(page), std::move(others)).workspace());
    window = std::make_unique<testing::Window>(database);
    bench().surface.bounds = {0, 0, 800, 600};
}

model::NoteBlock note_at(float x, float y, float width, float height, model::BlockKind kind) {
    model::NoteBlock b;
    b.kind = kind;
    b.x = x;
    b.y = y;
    b.width = width;
    b.height = height;
    return b;
}

model::NoteBlock table_of(std::vector<std::vector<std::string>> cells, float x, float y) {
    model::NoteBlock b;
    b.kind = model::BlockKind::Table;
    b.x = x;
    b.y = y;
    b.width = 540;
    // Each row counts 42 units, so three rows give 126, and a table without rows still gets 42.
    // The size is read before the cells are moved away.
    b.height = std::max(42.0f, 42.0f * static_cast<float>(cells.size()));
    b.cells = std::move(cells);
    return b;
}

std::vector<std::vector<std::string>> blank_rows(std::size_t rows, std::size_t cols) {
    return std::vector<std::vector<std::string>>(rows, std::vector<std::string>(cols));
}

}  // namespace pimo::surface::test
