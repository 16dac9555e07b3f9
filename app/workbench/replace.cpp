// The replace dialog: opening it from the search settings, its scope and option
// buttons, and replacing every match across the chosen scope as one undo step.

#include "app/workbench/replace.h"

#include <cstdio>

#include "app/workbench/batch.h"
#include "app/workbench/workbench.h"

namespace pimo::workbench {

std::string replace_notice(const ReplaceCounts& counts) {
    char text[160];
    // The buffer holds the longest report: 78 fixed characters and three 64-bit counts of at most
    // 20 digits make 138, plus the terminator.
    std::snprintf(text, sizeof text,
                  "Replace complete: %zu matches; updated %zu text containers or table cells on %zu pages.",
                  counts.matches, counts.places, counts.pages);
    return text;
}

void Workbench::replace_dialog() {
    Batch batch(*this);
    // The find field starts with the text of the search's title field, or empty when that field
    // does not exist; the scope and both flags start from the search settings too.
    auto find = field(finding.search.title_field ? finding.search.title_field->text() : std::string());
    auto replace = field(std::string());
    // Fetched before the fields are moved into the dialog, as `find` is empty afterwards; the same
    // goes for the two watches below.
    auto* focused = find.get();
    std::vector<dialogs::Subscription> watching;
    watching.push_back(watch(*find));
    watching.push_back(watch(*replace));
    open_modal("Replace text",
               dialogs::Kind{dialogs::Kind::ReplaceText{std::move(find), std::move(replace), finding.search.scope,
                                                        finding.search.match_case, finding.search.whole_words}},
               std::move(watching), focused);
}

void Workbench::set_replace_scope(SearchScope scope) {
    Batch batch(*this);
    auto* dialog = overlays.modal ? overlays.modal->kind.get_if<dialogs::Kind::ReplaceText>() : nullptr;
    if (!dialog) return;
    dialog->scope = scope;
    repaint(area::Notices);
}

void Workbench::toggle_replace_flag(std::size_t index) {
    Batch batch(*this);
    auto* dialog = overlays.modal ? overlays.modal->kind.get_if<dialogs::Kind::ReplaceText>() : nullptr;
    if (!dialog) return;
    // Index 0 is match case; every other index toggles whole words.
    bool& flag = index == 0 ? dialog->match_case : dialog->whole_words;
    flag = !flag;
    repaint(area::Notices);
}

Result<void> Workbench::accept_replace(dialogs::Kind::ReplaceText& dialog) {
    // The filter is fixed to AllContent, so a content filter chosen in the search pane does not
    // narrow the replacement.
    const Query query = search_query(dialog.find->text(), dialog.scope, ContentFilter::AllContent, dialog.match_case,
                                     dialog.whole_words);
    auto counts = session.replace_all(query, dialog.replace->text(),
                                      [](const model::NoteBlock& note) { return surface::measure_height(note); });
    if (!counts) return std::unexpected(counts.error());
    // The second argument is true only if at least one place changed, so a run without matches
    // still reports its zeros but offers nothing to undo.
    show_notice(replace_notice(*counts), counts->places != 0);
    return {};
}

}  // namespace pimo::workbench
