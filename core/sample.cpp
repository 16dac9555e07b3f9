/*
 * Builds a ready-made workspace in memory from fixed text, colours and coordinates. The work nests
 * inwards: block builders fill single notes, page() gathers notes under a title, section() gathers
 * pages, and workspace() puts three sections into one notebook and selects a page. Values are
 * handed up by return and moved into their parent. Positions are absolute and nothing computes a
 * layout, so making one note taller means shifting the notes below it by hand.
 */
#include "core/sample.h"

namespace pimo::sample {

namespace {

using model::BlockKind;
using model::NoteBlock;
using model::NotePage;

constexpr model::Color kInk = 0xFF242424;
constexpr model::Color kPurple = 0xFF7030A0;

// Sets no format, unlike text(), so an entry keeps whatever format a new NoteBlock carries.
NoteBlock todo(std::string text, float x, float y, float width, float height) {
    NoteBlock b;
    b.kind = BlockKind::Checklist;
    b.text = std::move(text);
    b.x = x;
    b.y = y;
    b.width = width;
    b.height = height;
    return b;
}

// Takes both arguments by value so they can be moved in. Other page fields, such as the paper
// style, keep their defaults until the caller changes them on the result.
NotePage page(std::string title, std::vector<NoteBlock> blocks) {
    NotePage p;
    p.title = std::move(title);
    p.blocks = std::move(blocks);
    return p;
}

// Two columns: the left one starts at x 48 and ends at 658 at its widest (48 + 610), clear of the
// right one at 710. The to-dos are 42 high and 52 apart, which leaves a gap of 10.
NotePage welcome_page() {
    return page("Welcome to Pimo",
                {
                    text("A little space for your big ideas.", true, kPurple, 48, 145, 600, 52, 27),
                    text("Capture a thought. Sketch a possibility. Make a plan.\n"
                         "Your notebooks, sections, and pages keep everything together.",
                         false, kInk, 48, 212, 610, 80, 16),
                    text("Make yourself at home", true, kInk, 48, 320, 540, 42, 21),
                    todo("Create a page with the + Add page button", 48, 374, 580, 42),
                    todo("Double-click anywhere on the page to start a note", 48, 426, 580, 42),
                    todo("Try a pen, a highlighter, or a shape on the Draw tab", 48, 478, 580, 42),
                    text("YOUR NOTES, YOUR SPACE", true, kPurple, 710, 164, 350, 40, 12),
                    text("Everything is kept in a SQLite database on this computer.\n"
                         "Export a notebook backup from File to keep a copy you control.",
                         false, kInk, 710, 215, 350, 124, 16),
                    text("A fresh page is a fresh start.", false, 0xFF9863BC, 710, 390, 350, 72, 22),
                });
}

// The table gets no height here because table() derives it: four rows, header included, give 168,
// so it spans y 330 to 498, below the text that ends at 290.
NotePage weekly_planning_page() {
    return page("Weekly planning",
                {
                    text("This week\u2019s focus", true, kInk, 48, 145, 600, 48, 24),
                    text("Build something worth sharing.\nKeep the important things visible.", false, kInk, 48, 210,
                         650, 80, 16),
                    table(
                        {
                            {"Priority", "Owner", "Status"},
                            {"Design review", "Team", "In progress"},
                            {"Prototype", "You", "Ready"},
                            {"Share feedback", "Everyone", "Next"},
                        },
                        330, 680),
                });
}

NotePage quick_notes_page() {
    return page("Quick notes", {text("Things to remember\u2026", false, kInk, 48, 145, 600, 100, 16)});
}

NotePage ideas_page() {
    NotePage p = page("Ideas & inspiration",
                      {
                          text("What could we make possible?", true, kPurple, 48, 145, 630, 60, 26),
                          text("Every great idea starts with a small note.\n"
                               "Draw, write, rearrange, and connect your thoughts.",
                               false, kInk, 48, 235, 640, 100, 16),
                      });
    // page() has no parameter for the paper, so it is set on the finished page before returning
    // it.
    p.paper = model::PaperStyle::Dots;
    return p;
}

NotePage reading_list_page() {
    return page("Reading list", {todo("Add the next book you want to read", 48, 145, 600, 48)});
}

model::NoteSection section(std::string title, model::Color color, std::vector<NotePage> pages) {
    model::NoteSection s;
    s.title = std::move(title);
    s.color = color;
    // A section holds its pages through a pointer-like element, read with -> in workspace(), so
    // each page is moved in singly; the vector can't be handed over whole.
    for (auto& p : pages) s.pages.emplace_back(std::move(p));
    return s;
}

}  // namespace

NoteBlock text(std::string text, bool bold, model::Color color, float x, float y, float width, float height,
               float font_size) {
    NoteBlock b;
    b.kind = BlockKind::Text;
    b.text = std::move(text);
    b.x = x;
    b.y = y;
    b.width = width;
    b.height = height;
    // Starting from a fresh format fixes the fields not listed below at the TextFormat defaults,
    // independent of what a new block carries.
    b.format = model::TextFormat{};
    b.format.mut().font_family = "Segoe UI";
    b.format.mut().font_size = font_size;
    b.format.mut().bold = bold;
    b.format.mut().color = color;
    b.format.mut().highlight = 0;
    b.format.mut().alignment = 0;
    return b;
}

NoteBlock table(const std::vector<std::vector<std::string>>& rows, float y, float width) {
    NoteBlock b;
    b.kind = BlockKind::Table;
    b.x = 48;
    b.y = y;
    b.width = width;
    // An empty list of rows gives a height of 0.
    b.height = 42.0f * static_cast<float>(rows.size());
    // The rows are copied as they come; uneven row lengths are not evened out.
    b.cells = rows;
    return b;
}

model::Workspace workspace() {
    model::Notebook nb;
    nb.title = "My notebook";
    nb.sections.push_back(section("Getting started", 0xFF9063B8,
                                  {welcome_page(), weekly_planning_page(), quick_notes_page()}));
    nb.sections.push_back(section("Projects", 0xFF4B96C8, {ideas_page()}));
    nb.sections.push_back(section("Personal", 0xFF6CAA71, {reading_list_page()}));

    model::Workspace ws;
    ws.schema_version = 1;
    ws.revision = 0;
    // The id must be read before nb is moved into the workspace below. front() needs a first
    // section with at least one page, so the section that should open first has to stay first.
    ws.settings.selected_page_id = nb.sections.front().pages.front()->id;
    ws.settings.zoom = 1.0f;
    ws.notebooks.push_back(std::move(nb));
    return ws;
}

}  // namespace pimo::sample
