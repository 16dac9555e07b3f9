#pragma once
// The search pane's state: the current hits, the one pending debounced search,
// the pane's two fields and its choices. Nothing of it is stored; it lives as
// long as the window.

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "app/editor/editor.h"
#include "app/kit/theme.h"
#include "app/platform/task_slot.h"
#include "core/search.h"

namespace pimo::search_pane {

inline constexpr std::string_view kFieldPlaceholder = "Search all notebooks";
inline constexpr std::string_view kTitlePlaceholder = "Search notebooks";
inline constexpr std::string_view kCloseTooltip = "Close search (Esc)";
inline constexpr std::string_view kScopeLabel = "Search in";
inline constexpr std::string_view kFilterLabel = "Content";
inline constexpr std::string_view kPictureLabel = "Picture";
inline constexpr std::string_view kHandwritingLabel = "Handwriting";
inline constexpr std::string_view kEmptyToDo = "Empty to-do";
// The scope and filter buttons, in value order.
inline constexpr std::string_view kScopeLabels[] = {"All notebooks", "This notebook", "This section", "This page"};
inline constexpr std::string_view kFilterLabels[] = {"All content", "Tags only", "Open to-dos", "Completed to-dos"};
inline constexpr std::string_view kFlagLabels[] = {"Match case", "Whole words"};
// One more than the rows listed, so a full list says there are more.
inline constexpr std::size_t kHitLimit = 201;
inline constexpr std::size_t kMaxRows = 200;
// The scope a request searches when the chosen one has nothing to name.
inline constexpr std::string_view kMissingScope = "missing-scope";

struct SearchPane {
    explicit SearchPane(platform::Clock& clock);

    std::vector<Hit> hits;
    platform::TaskSlot pending;
    // What is searched; the title-bar field only feeds it.
    std::unique_ptr<editor::Editor> field;
    std::unique_ptr<editor::Editor> title_field;
    bool match_case = false;
    bool whole_words = false;
    SearchScope scope = SearchScope::AllNotebooks;
    ContentFilter filter = ContentFilter::AllContent;

    // Sets both fields' looks from the palette's colours (2 and 3 for the pane's
    // field, 15 and 16 for the title bar's); an unchanged look repaints nothing.
    void restyle(const theme::Palette& palette);
};

// Extra height of a field of this font size, so the line sits in a 30 px box.
float extra_height(float font_size);
editor::EditorLook field_look(float font_size, model::Color text, model::Color placeholder);

// The count line above the list.
std::string count_line(ContentFilter filter, std::size_t hits);
bool to_do_filter(ContentFilter filter);
// The pane's width in a window of this width.
float pane_width(float window_width);

}  // namespace pimo::search_pane
