// Formatting the text of one note: which note, which range of its text, and one
// undoable page edit per command, after which the shared editor is brought back
// in step with the stored note.

#include <algorithm>
#include <charconv>

#include "app/workbench/batch.h"
#include "app/workbench/numbers.h"
#include "app/workbench/workbench.h"
#include "core/links.h"
#include "core/rich_text.h"
#include "core/text.h"

namespace pimo::workbench {
namespace {

constexpr model::Color kLinkColor = 0xFF2868B2;

// A start and a length in UTF-16 units; a length of 0 is the whole note.
struct FormatRange {
    std::size_t start = 0;
    std::size_t length = 0;
};

// The shortest text that reads back as the same size, without ".0" when whole.
std::string size_text(float size) {
    char buffer[32];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, size);
    // to_chars writes no terminating NUL, so the string ends at `written.ptr`. The buffer holds
    // the shortest form of any float: 11.0f gives "11", 10.5f gives "10.5".
    return std::string(buffer, written.ptr);
}

}  // namespace

// Typed text goes into the session first, because the ranges worked out later from the editor must
// fit the stored note. With no note selected a new one is made, so a format command can start from
// an empty page. The note is returned by value, so callers hold no pointer into a page that their
// own edit then changes.
Result<model::NoteBlock> Workbench::text_block_for_format() {
    Batch batch(*this);
    if (!flush_text()) return std::unexpected(Error{"Resolve the current text edit first."});
    const auto* note = selected_block();
    if (!note) {
        if (auto inserted = new_text(std::nullopt); !inserted) return std::unexpected(inserted.error());
        note = selected_block();
        if (!note) return std::unexpected(Error{"Select a note first."});
    }
    if (note->kind == model::BlockKind::Table)
        return std::unexpected(Error{"Table cells use plain text. Select a text note for formatting."});
    return *note;
}

namespace {

// The editor's selection in UTF-16 units when it edits this note; else the whole note.
FormatRange range_for(const std::optional<Editing>& editing, const editor::Editor& editor, std::string_view note_id) {
    // The editor's selection counts only for the note being edited; otherwise the default range,
    // start 0 and length 0, covers the whole note.
    if (!editing) return {};
    const auto* note = editing->target.get_if<surface::Target::Note>();
    if (!note || note->id != note_id) return {};
    const std::string& text = editor.text();
    const auto selection = editor.selection();
    // The editor counts in UTF-8 bytes, the formatting in UTF-16 units. Each end is held within
    // the text and moved back to the start of a character before it is converted. In "éab", bytes
    // 2 to 4 become units 1 to 3, so the range is {1, 2}.
    const std::size_t start = text::char_boundary_at_or_before(text, std::min(selection.start, text.size()));
    const std::size_t end = text::char_boundary_at_or_before(text, std::min(selection.end, text.size()));
    const std::size_t first = text::utf16_offset(text, start);
    const std::size_t last = text::utf16_offset(text, end);
    // A bare caret gives length 0 as well, so a command without a selection formats the whole note
    // being edited.
    return {first, last > first ? last - first : 0};
}

}  // namespace

// Applies `edit`, and `link` when given, to the selected range. The range is worked out only after
// text_block_for_format, which may store typed text or make the note.
Result<void> Workbench::format(model::OptText link, const std::function<void(model::TextFormat&)>& edit) {
    Batch batch(*this);
    auto chosen = text_block_for_format();
    if (!chosen) return std::unexpected(chosen.error());
    const FormatRange range = range_for(typing.editing, *typing.editor, chosen->id);
    const auto page = session.selected_page_id();
    if (!page) return std::unexpected(Error{"Select or create a page first."});
    const std::string id = chosen->id;
    // The box and the revision are read before the edit, since the calls after it need the state
    // it started from.
    const std::optional<model::Rect> box = note_box(id);
    const std::int64_t revision = workspace().revision;
    auto done = session.edit_page(*page, "Format text", false, [&](model::NotePage& copy) -> Result<void> {
        for (auto& block : copy.blocks) {
            if (block.id != id) continue;
            if (auto applied = rich_text::apply(block, range.start, range.length, edit, link); !applied) return applied;
            // A new font or size can change the room the text needs, so the height is refitted
            // within the same page edit.
            block.height = surface::fitted_height(block, block.height);
            return {};
        }
        return std::unexpected(Error{"The note no longer exists."});
    }, command_recording());
    if (!done) return done;
    keep_command_as_step(id, revision);
    keep_formatted_note_in_view(id, box);
    repaint(area::Page);
    return {};
}

Result<void> Workbench::toggle_format(const std::function<bool(const model::TextFormat&)>& test,
                                      const std::function<void(model::TextFormat&, bool)>& set) {
    Batch batch(*this);
    auto chosen = text_block_for_format();
    if (!chosen) return std::unexpected(chosen.error());
    const FormatRange range = range_for(typing.editing, *typing.editor, chosen->id);
    // The format is turned off only when the whole range has it. With "ab" bold and "cd" plain,
    // the first toggle makes all four bold and the second clears them.
    const bool all = rich_text::all_have(*chosen, range.start, range.length, test);
    return format(std::nullopt, [&](model::TextFormat& format) { set(format, !all); });
}

// Changes the selected note as a whole, of whatever kind. Unlike format, it makes no note, and
// reports success without doing anything when the text cannot be flushed or no page or note is
// selected.
Result<void> Workbench::edit_selected(std::string label, const std::function<void(model::NoteBlock&)>& edit) {
    Batch batch(*this);
    if (!flush_text()) return {};
    const auto page = session.selected_page_id();
    if (!page || !surface.selected) return {};
    const std::string id = *surface.selected;
    const std::optional<model::Rect> box = note_box(id);
    const std::int64_t revision = workspace().revision;
    auto done = session.edit_page(*page, std::move(label), false, [&](model::NotePage& copy) -> Result<void> {
        for (auto& block : copy.blocks) {
            if (block.id != id) continue;
            edit(block);
            block.height = surface::fitted_height(block, block.height);
            return {};
        }
        return {};
    }, command_recording());
    if (!done) return done;
    keep_command_as_step(id, revision);
    keep_formatted_note_in_view(id, box);
    repaint(area::Page);
    return {};
}

// --- Dialogs ---------------------------------------------------------------------

void Workbench::font_dialog(model::TextFormat format) {
    Batch batch(*this);
    // Row 0 stands for a family that is not in the list, so the search starts at row 1.
    std::size_t row = 0;
    for (std::size_t i = 1; i < dialogs::font_families.size(); ++i)
        if (format.font_family == dialogs::font_families[i].family) row = i;
    auto size = field(size_text(format.font_size));
    // The pointer is taken before the field's ownership moves into the dialog; the field itself
    // stays where it is, so `raw` still names it.
    auto* raw = size.get();
    std::vector<dialogs::Subscription> watching;
    watching.push_back(watch(*raw));
    open_modal("Font", dialogs::Kind{dialogs::Kind::Font{std::move(size), row}}, std::move(watching), raw);
}

void Workbench::choose_font_family(std::size_t row) {
    Batch batch(*this);
    // Only the open Font dialog takes the choice; the note changes in accept_font.
    auto* font = overlays.modal ? overlays.modal->kind.get_if<dialogs::Kind::Font>() : nullptr;
    if (!font || row >= dialogs::font_families.size()) return;
    font->family = row;
    repaint(area::Notices);
}

Result<void> Workbench::accept_font(std::size_t family, std::string_view size) {
    const std::optional<float> value = read_number(size);
    // Both limits are allowed: 6 and 144 pass, 5.5 is refused before any note is touched or made.
    if (!value || *value < 6.0f || *value > 144.0f) return std::unexpected(Error{"Font size must be between 6 and 144."});
    const std::string name(dialogs::font_families[std::min(family, dialogs::font_families.size() - 1)].family);
    const float points = *value;
    return format(std::nullopt, [&](model::TextFormat& format) {
        format.font_family = name;
        format.font_size = points;
    });
}

void Workbench::font_color_dialog() {
    const auto* note = selected_block();
    color_dialog("Font color", note ? note->format->color : 0xFF242424,
                 [](Workbench& workbench, model::Color color) -> Result<void> {
                     // The note is looked up when the color is applied, not when the dialog opens.
                     return workbench.format(std::nullopt, [color](model::TextFormat& format) { format.color = color; });
                 });
}

void Workbench::hyperlink_dialog() {
    prompt("Insert hyperlink", "https://", std::string("Web address or mailto: address"),
           [](Workbench& workbench, std::string text) { return workbench.insert_hyperlink(text); });
}

Result<void> Workbench::insert_hyperlink(const std::string& address) {
    Batch batch(*this);
    // Checked first, so a refused address leaves no new note behind.
    if (!interchange::safe_link(address)) return std::unexpected(Error{"Use an absolute https:, http:, or mailto: link."});
    if (!selected_block()) {
        if (auto inserted = new_text(std::nullopt); !inserted) return inserted;
    }
    const auto* note = selected_block();
    const bool empty = (typing.editing && typing.editor->text().empty()) || (note && note->text.empty());
    // A link needs text to carry it, so in an empty note the address itself becomes the text. It
    // is flushed and then selected, so the range format works out covers it. In a note being
    // edited that reads "see here", with "here" selected, the range is {4, 4} and the text stays
    // as it is.
    if (empty) {
        if (auto inserted = insert_text(address); !inserted) return inserted;
        flush_text();
        typing.editor->select_all();
    }
    return format(address, [](model::TextFormat& format) {
        format.underline = true;
        format.color = kLinkColor;
    });
}

}  // namespace pimo::workbench
