#pragma once
// The small dialogs some commands ask through before they change anything (ink
// colour, page colour, pen thickness, page name, a symbol to insert, a template,
// whether to clear the ink) and the page statistics message.

#include <cstddef>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/model.h"

namespace pimo::workbench {

class Workbench;

inline constexpr float kMinPenThickness = 0.5f;
inline constexpr float kMaxPenThickness = 30.0f;

// What a typed pen thickness sets, or "Enter a thickness between 0.5 and 30.".
Result<float> read_thickness(std::string_view typed);

struct PageStatistics {
    std::size_t words = 0;
    std::size_t characters = 0;
    std::size_t notes = 0;
    std::size_t strokes = 0;

    friend bool operator==(const PageStatistics&, const PageStatistics&) = default;
};

// Counts over one text of the page's notes in page order: each note's text and its
// table cells, each followed by a space, so words never run across two notes.
PageStatistics page_statistics(const model::NotePage& page);
// The four lines of the statistics message.
std::string statistics_text(const PageStatistics& statistics);

// The dialogs. A dialog about a page keeps the page's id and looks the page up only
// when it is answered, so a page gone by then fails with the session's own error.
void ink_color_dialog(Workbench& workbench);
void page_color_dialog(Workbench& workbench, const std::string& page_id);
void pen_thickness_dialog(Workbench& workbench);
void rename_page_dialog(Workbench& workbench, const std::string& page_id);
void insert_symbol_dialog(Workbench& workbench);
void template_chooser(Workbench& workbench);
// Asks "Clear ink?" and returns at once; the answer arrives later through the prompt.
void clear_ink_dialog(Workbench& workbench, const std::string& page_id);
void show_page_statistics(Workbench& workbench, const model::NotePage& page);

}  // namespace pimo::workbench
