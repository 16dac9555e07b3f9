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
    search.pending.start(kSearchDelay, [self] {
        if (self) self->update_search();
    });
}

void Workbench::update_search() {
    if (!show_search) return;
    Batch batch(*this);
    const Query query = search_query(search.field->text(), search.scope, search.filter, search.match_case,
                                     search.whole_words);
    search.hits = session.search_including(query, recognized_text());
    repaint(area::Search);
}

void Workbench::search_field_event(const editor::EditorEvent& event) {
    if (event.is<editor::EditorEvent::Changed>()) {
        schedule_search();
    } else if (event.is<editor::EditorEvent::Submit>()) {
        if (!search.hits.empty()) open_hit(search.hits.front());
    } else if (event.is<editor::EditorEvent::Cancel>()) {
        dismiss();
    }
}

void Workbench::title_field_event(const editor::EditorEvent& event) {
    Batch batch(*this);
    if (event.is<editor::EditorEvent::Changed>()) {
        std::string text = search.title_field->text();
        // Emptying the field leaves the pane as it was.
        if (!text.empty()) show_search = true;
        search.field->set_text(std::move(text));
        schedule_search();
        repaint(area::Search | area::Look);
    } else if (event.is<editor::EditorEvent::Submit>()) {
        show_search = true;
        focus_search_field();
        repaint(area::Search | area::Look);
    } else if (event.is<editor::EditorEvent::Cancel>()) {
        search.title_field->set_text(std::string());
        dismiss();
    }
}

void Workbench::focus_search_field() {
    search.field->select_all();
    focus_on(platform::Focus::Search);
}

void Workbench::set_search_scope(SearchScope scope) {
    Batch batch(*this);
    search.scope = scope;
    schedule_search();
    repaint(area::Search);
}

void Workbench::set_search_filter(ContentFilter filter) {
    Batch batch(*this);
    search.filter = filter;
    schedule_search();
    repaint(area::Search);
}

void Workbench::toggle_search_flag(std::size_t index) {
    Batch batch(*this);
    if (index == 0) {
        search.match_case = !search.match_case;
    } else {
        search.whole_words = !search.whole_words;
    }
    schedule_search();
    repaint(area::Search);
}

void Workbench::close_search() {
    // The typed text, the list and any pending search stay for the next opening.
    Batch batch(*this);
    show_search = false;
    focus_on(platform::Focus::Root);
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
    if (editing && hit.start) {
        const surface::Target& target = editing->target;
        bool place = false;
        if (!hit.block_id) {
            place = target.is<surface::Target::Title>();
        } else if (const auto* note = target.get_if<surface::Target::Note>()) {
            place = !hit.cell && note->id == *hit.block_id;
        } else if (const auto* cell = target.get_if<surface::Target::Cell>()) {
            place = hit.cell && cell->table == *hit.block_id && cell->row == hit.cell->first &&
                    cell->column == hit.cell->second;
        }
        if (place) editor->select_utf16(*hit.start, *hit.start + hit.length);
    }
    repaint(area::Page | area::Search);
}

}  // namespace pimo::workbench
