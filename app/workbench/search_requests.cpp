// Search requests: the two fields' events, the debounce, running a search with
// the recognised texts joined in, the pane's controls, and opening a hit.

#include <QPointer>

#include "app/search/search_pane.h"
#include "app/workbench/batch.h"
#include "app/workbench/workbench.h"

namespace pimo::workbench {

RecognizedText Workbench::recognized_text() const {
    // Whatever the digest: a changed picture keeps its old text until it is read again.
    const ocr::Recognition* texts = recognition_.get();
    return [texts](std::string_view key) -> std::optional<std::string> {
        if (!texts) return std::nullopt;
        return texts->text(key);
    };
}

void Workbench::schedule_search() {
    QPointer<Workbench> self(this);
    finding.search.pending.start(kSearchDelay, [self] {
        if (self) self->update_search();
    });
}

void Workbench::update_search() {
    if (!view_flags.show_search) return;
    Batch batch(*this);
    const Query query = search_query(finding.search.field->text(), finding.search.scope, finding.search.filter, finding.search.match_case,
                                     finding.search.whole_words);
    finding.search.hits = session.search_including(query, recognized_text());
    repaint(area::Search);
}

void Workbench::search_field_event(const editor::EditorEvent& event) {
    if (event.is<editor::EditorEvent::Changed>()) {
        schedule_search();
    } else if (event.is<editor::EditorEvent::Submit>()) {
        if (!finding.search.hits.empty()) open_hit(finding.search.hits.front());
    } else if (event.is<editor::EditorEvent::Cancel>()) {
        dismiss();
    }
}

void Workbench::title_field_event(const editor::EditorEvent& event) {
    Batch batch(*this);
    if (event.is<editor::EditorEvent::Changed>()) {
        // Emptying the field leaves the pane as it was.
        const bool shown = view_flags.show_search;
        if (!finding.search.title_field->text().empty()) view_flags.show_search = true;
        finding.search.field->copy_text_from(*finding.search.title_field);
        schedule_search();
        // The pane opening lays the window out anew; a key while it is open
        // changes the search alone, not the rest of the window.
        repaint(view_flags.show_search != shown ? area::Search | area::Look : area::Search);
    } else if (event.is<editor::EditorEvent::Submit>()) {
        view_flags.show_search = true;
        focus_search_field();
        repaint(area::Search | area::Look);
    } else if (event.is<editor::EditorEvent::Cancel>()) {
        finding.search.title_field->set_text(std::string());
        dismiss();
        // Escape leaves the field, whether or not the pane was open for it to close.
        give_keys_back(keys_before_search_);
    }
}

void Workbench::focus_search_field() {
    search_takes_keys();
    finding.search.field->select_all();
    focus_on(platform::Focus::Search);
}

void Workbench::set_search_scope(SearchScope scope) {
    Batch batch(*this);
    finding.search.scope = scope;
    schedule_search();
    repaint(area::Search);
}

void Workbench::set_search_filter(ContentFilter filter) {
    Batch batch(*this);
    finding.search.filter = filter;
    schedule_search();
    repaint(area::Search);
}

void Workbench::toggle_search_flag(std::size_t index) {
    Batch batch(*this);
    if (index == 0) {
        finding.search.match_case = !finding.search.match_case;
    } else {
        finding.search.whole_words = !finding.search.whole_words;
    }
    schedule_search();
    repaint(area::Search);
}

void Workbench::close_search() {
    // The typed text, the list and any pending search stay for the next opening.
    // As Escape does, closing gives the keys back to what held them before.
    Batch batch(*this);
    view_flags.show_search = false;
    give_keys_back(keys_before_search_);
    repaint(area::Search | area::Look);
}

void Workbench::open_hit(Hit hit) {
    Batch batch(*this);
    navigate(hit.page_id, hit.block_id);
    if (session.selected_page_id() != hit.page_id) return;
    if (hit.block_id && hit.cell) {
        begin_edit_cell(*hit.block_id, hit.cell->first, hit.cell->second);
    } else if (hit.block_id && hit.start) {
        begin_edit(*hit.block_id);
    } else if (!hit.block_id && hit.start) {
        begin_edit_title();
    }
    if (typing.editing && hit.start) {
        const surface::Target& target = typing.editing->target;
        bool place = false;
        if (!hit.block_id) {
            place = target.is<surface::Target::Title>();
        } else if (const auto* note = target.get_if<surface::Target::Note>()) {
            place = !hit.cell && note->id == *hit.block_id;
        } else if (const auto* cell = target.get_if<surface::Target::Cell>()) {
            place = hit.cell && cell->table == *hit.block_id && cell->row == hit.cell->first &&
                    cell->column == hit.cell->second;
        }
        if (place) typing.editor->select_utf16(*hit.start, *hit.start + hit.length);
    }
    repaint(area::Page | area::Search);
}

}  // namespace pimo::workbench
