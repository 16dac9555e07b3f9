/*
 * Sets up the two search fields and computes the small values the pane's views show: the field
 * looks, the count line and the pane's width. The constructor gives the fields fixed starting
 * colours. restyle() later replaces them with the palette's through the same field_look(), so the
 * font sizes and insets stay equal.
 */
#include "app/search/search_pane.h"

#include <algorithm>
#include <cstdio>

namespace pimo::search_pane {

// A line is taken as 1.45 times the font size and what is left of 30 is halved: size 14 gives (30
// - 20.3) / 2 = 4.85, size 12 gives 6.3.
float extra_height(float font_size) {
    // Computed in single precision: the fields' looks compare equal only then.
    return (30.0f - 1.45f * font_size) / 2.0f;
}

editor::EditorLook field_look(float font_size, model::Color text, model::Color placeholder) {
    editor::EditorLook look;
    look.format.font_family = "Segoe UI";
    look.format.font_size = font_size;
    look.format.color = text;
    look.placeholder_color = placeholder;
    look.zoom = 1.0f;
    look.inset_x = 8.0f;
    look.inset_y = extra_height(font_size);
    look.todo = false;
    look.checked = false;
    look.wrap = false;
    look.grow = false;
    return look;
}

SearchPane::SearchPane(platform::Clock& clock)
    : pending(clock),
      field(std::make_unique<editor::Editor>(editor::EditorMode::Field,
                                             field_look(14.0f, 0xFF242424, 0xFF707070))),
      title_field(std::make_unique<editor::Editor>(editor::EditorMode::Field,
                                                   field_look(12.0f, 0xFF4A285D, 0xFF8C6FA0))) {
    field->set_placeholder(std::string(kFieldPlaceholder));
    title_field->set_placeholder(std::string(kTitlePlaceholder));
}

void SearchPane::restyle(const theme::Palette& palette) {
    field->set_look(field_look(14.0f, palette.slot(2), palette.slot(3)));
    title_field->set_look(field_look(12.0f, palette.slot(15), palette.slot(16)));
}

bool to_do_filter(ContentFilter filter) {
    return filter == ContentFilter::OpenToDos || filter == ContentFilter::CompletedToDos;
}

std::string count_line(ContentFilter filter, std::size_t hits) {
    char buffer[64];
    if (!to_do_filter(filter)) {
        // Beyond the listed rows only a lower bound is shown: 200 hits read "200 results", 201
        // read "200+ results".
        if (hits > kMaxRows) return "200+ results";
        std::snprintf(buffer, sizeof buffer, "%zu results", hits);
        return buffer;
    }
    const char* word = filter == ContentFilter::OpenToDos ? "open" : "completed";
    if (hits > kMaxRows) {
        std::snprintf(buffer, sizeof buffer, "200+ %s to-dos", word);
    } else if (hits == 1) {
        std::snprintf(buffer, sizeof buffer, "1 %s to-do", word);
    } else {
        std::snprintf(buffer, sizeof buffer, "%zu %s to-dos", hits, word);
    }
    return buffer;
}

// A window 900 wide gives 270; 600 would give 180 and is raised to 200, and 1200 would give 360
// and is held at 310.
float pane_width(float window_width) { return std::clamp(window_width * 0.3f, 200.0f, 310.0f); }

}  // namespace pimo::search_pane
