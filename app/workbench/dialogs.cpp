// The dialog core: opening, accepting, cancelling and steering the one
// in-window dialog, and the warning-level confirmation prompt.

#include <QPointer>

#include <algorithm>
#include <cstdio>

#include "app/workbench/batch.h"
#include "app/workbench/workbench.h"
#include "core/text.h"

namespace pimo::dialogs {

// The caption of the accept button. A chooser brings its own, and kinds not named here, the text
// prompt among them, get "OK".
std::string Kind::accept_label() const {
    if (const auto* chooser = std::get_if<Choose>(&value)) return chooser->label;
    if (std::holds_alternative<Color>(value) || std::holds_alternative<Font>(value)) return "Apply";
    if (std::holds_alternative<Table>(value)) return "Save";
    if (std::holds_alternative<ReplaceText>(value)) return "Replace all";
    if (const auto* palette = std::get_if<CommandPalette>(&value)) return palette->palette.link_mode ? "Link" : "Open";
    return "OK";
}

std::string color_text(model::Color color) {
    // Room for "#", six digits and the terminating zero. The mask drops the alpha byte, so
    // 0xFF673AB7 becomes "#673AB7" and can never need a longer buffer.
    char text[8];
    std::snprintf(text, sizeof text, "#%06X", static_cast<unsigned>(color & 0xFFFFFFu));
    return text;
}

// Reads "#803AB3", "803ab3" or "##803AB3" as 0xFF803AB3: the leading signs are optional and the
// result is fully opaque. Short forms such as "#FFF" fail on length, and so does a space between
// the sign and the digits, since trimming comes first.
Result<model::Color> parse_color(std::string_view text) {
    // A colour copied from a web page or a document often brings a no-break or
    // other Unicode space with it.
    text = text::trim(text);
    while (!text.empty() && text.front() == '#') text.remove_prefix(1);
    model::Color value = 0;
    bool valid = text.size() == 6;
    for (char c : text) {
        if (!valid) break;
        int digit = -1;
        if (c >= '0' && c <= '9') digit = c - '0';
        if (c >= 'a' && c <= 'f') digit = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') digit = c - 'A' + 10;
        valid = digit >= 0;
        // Each digit shifts the earlier ones up by four bits. After a bad character the value is
        // meaningless, but the check below the loop keeps it from being returned.
        value = value << 4 | static_cast<model::Color>(digit);
    }
    if (!valid) return fail("Use a six-digit hexadecimal color, for example #803AB3.");
    return 0xFF000000u | value;
}

}  // namespace pimo::dialogs

namespace pimo::workbench {

// The editor has no parent object, so the returned pointer is its sole owner until `retire` hands
// it to the event loop.
std::unique_ptr<editor::Editor> Workbench::field(std::string text) const {
    auto editor = std::make_unique<editor::Editor>(editor::EditorMode::Field, field_look());
    editor->set_text(std::move(text));
    return editor;
}

// Makes this the one open dialog, replacing any other without running that one's callback. `field`
// is the editor that gets the keys, with its text selected so that typing replaces it; it must be
// owned by `kind`. With null the dialog itself takes the keys.
void Workbench::open_modal(std::string title, dialogs::Kind kind, std::vector<dialogs::Subscription> subscriptions,
                           editor::Editor* field) {
    Batch batch(*this);
    // A dialog that replaces another, or that another's answer opens, finds the
    // keys with that one: the way back stays as the first one noted it.
    if (const auto now = keys_now()) keys_before_dialog_ = *now;
    if (field) {
        field->select_all();
        focus_on(platform::Focus::Field);
    } else {
        focus_on(platform::Focus::Modal);
    }
    // Uses `discard_modal` and not `close_modal`, which would give the keys back and take them
    // from the dialog being opened.
    discard_modal();
    // Shared by all workbenches and counted up before use, so each dialog opened gets a number of
    // its own, starting at 1.
    static std::uint64_t handles = 0;
    overlays.modal.emplace(dialogs::Modal{std::move(title), std::move(subscriptions), std::move(kind), ++handles});
    repaint(area::Notices);
}

void Workbench::prompt(std::string title, std::string text, std::optional<std::string> hint,
                       dialogs::TextCallback callback) {
    auto editor = field(std::move(text));
    // Taken before the editor is moved into the dialog. Moving the owning pointer leaves the
    // editor where it is, so both `watch` and `open_modal` can use this address.
    auto* raw = editor.get();
    std::vector<dialogs::Subscription> watching;
    watching.push_back(watch(*raw));
    open_modal(std::move(title), dialogs::Kind{dialogs::Kind::Prompt{std::move(hint), std::move(editor), std::move(callback)}},
               std::move(watching), raw);
}

void Workbench::choose(std::string title, std::string label, std::vector<dialogs::ChooseItem> rows,
                       dialogs::IndexCallback callback) {
    // With nothing to choose from, no dialog opens and the callback is never called.
    if (rows.empty()) return;
    open_modal(std::move(title),
               dialogs::Kind{dialogs::Kind::Choose{std::move(label), std::move(rows), 0, std::move(callback)}}, {},
               nullptr);
}

// The field starts with the current colour as text. Alpha is lost on that way, so the callback
// receives an opaque colour even when a translucent one was passed in.
void Workbench::color_dialog(std::string title, model::Color color, dialogs::ColorCallback callback) {
    auto editor = field(dialogs::color_text(color));
    auto* raw = editor.get();
    std::vector<dialogs::Subscription> watching;
    watching.push_back(watch(*raw));
    open_modal(std::move(title), dialogs::Kind{dialogs::Kind::Color{std::move(editor), std::move(callback)}},
               std::move(watching), raw);
}

// Lets Enter-like and Escape-like events from a field answer the dialog it belongs to. The second
// test still reads the event after `accept_modal` has run, one reason why `retire` must not
// destroy the sending editor at once.
dialogs::Subscription Workbench::watch(editor::Editor& field) {
    return dialogs::Subscription(
        connect(&field, &editor::Editor::emitted, this, [this](const editor::EditorEvent& event) {
            if (event.is<editor::EditorEvent::Submit>()) accept_modal();
            if (event.is<editor::EditorEvent::Cancel>()) cancel_modal();
        }));
}

// Asks through the platform's prompter and not through `overlays.modal`, so an open dialog stays
// as it is. The call returns without an answer, and `accepted` runs later, if at all.
void Workbench::confirm(std::string title, std::string detail, std::string accept,
                        std::function<void(Workbench&)> accepted) {
    services_.prompter.show({platform::PromptLevel::Warning, std::move(title), std::move(detail),
                             {std::move(accept), "Cancel"}},
                            [self = QPointer<Workbench>(this), accepted = std::move(accepted)](
                                std::optional<std::size_t> answer) {
                                // The accept button is answer 0. "Cancel" and a prompt dismissed
                                // without an answer both end here, as does an answer that arrives
                                // after the workbench is gone, when the `QPointer` has become
                                // null.
                                if (!self || answer != 0u) return;
                                Batch batch(*self);
                                accepted(*self);
                            });
}

void Workbench::accept_modal() {
    if (!overlays.modal) return;
    Batch batch(*this);
    // The palette is passed on while it is still open; the other kinds are taken out of the
    // overlays before their action runs.
    if (overlays.modal->kind.get_if<dialogs::Kind::CommandPalette>()) {
        accept_palette();
        return;
    }
    // Taken out first so that the callback can open a dialog of its own. Were the old one still in
    // place, `open_modal` would retire it while its fields are being read here.
    auto taken = std::move(*overlays.modal);
    overlays.modal.reset();
    Result<void> outcome;
    if (auto* prompt = taken.kind.get_if<dialogs::Kind::Prompt>()) {
        auto callback = std::exchange(prompt->callback, {});
        if (callback) outcome = callback(*this, prompt->field->text());
    } else if (auto* chooser = taken.kind.get_if<dialogs::Kind::Choose>()) {
        auto callback = std::exchange(chooser->callback, {});
        if (callback) outcome = callback(*this, chooser->selected);
    } else if (auto* color = taken.kind.get_if<dialogs::Kind::Color>()) {
        auto callback = std::exchange(color->callback, {});
        // Parsed before the callback is looked at, so bad text is reported and the callback is not
        // run. The dialog closes all the same.
        auto parsed = dialogs::parse_color(color->field->text());
        if (!parsed)
            outcome = std::unexpected(parsed.error());
        else if (callback)
            outcome = callback(*this, *parsed);
    } else if (auto* font = taken.kind.get_if<dialogs::Kind::Font>()) {
        outcome = accept_font(font->family, font->size->text());
    } else if (auto* table = taken.kind.get_if<dialogs::Kind::Table>()) {
        outcome = accept_table(*table);
    } else if (auto* replace = taken.kind.get_if<dialogs::Kind::ReplaceText>()) {
        // Nothing to find yet: the dialog stays as it was, without a message.
        if (replace->find->text().empty()) {
            // Moved back whole, with its handle, fields and subscriptions, and returned before
            // `retire`, so it goes on as the same dialog.
            overlays.modal.emplace(std::move(taken));
            return;
        }
        outcome = accept_replace(*replace);
    }
    retire(std::move(taken));
    // A dialog the action opened keeps the focus its opener gave it.
    if (!overlays.modal) give_keys_back(keys_before_dialog_);
    // Reported once the dialog is gone and the keys are back, whichever kind of dialog failed.
    if (!outcome) error(outcome.error());
    save_if_pending();
    repaint(area::Notices);
}

void Workbench::cancel_modal() {
    Batch batch(*this);
    close_modal(true);
}

// Closes the dialog without running its callback. `restart_save` says whether a pending save
// should be taken up again now.
void Workbench::close_modal(bool restart_save) {
    // Noted before the dialog is discarded. When none was open, `keys_before_dialog_` may be left
    // from an earlier one, so the keys go to the root instead.
    const bool was_open = overlays.modal.has_value();
    discard_modal();
    if (was_open)
        give_keys_back(keys_before_dialog_);
    else
        focus_on(platform::Focus::Root);
    if (restart_save) save_if_pending();
    repaint(area::Notices);
}

void Workbench::discard_modal() {
    if (!overlays.modal) return;
    auto taken = std::move(*overlays.modal);
    // Emptied before the old dialog is retired, so the overlay never holds a dialog whose fields
    // have been released.
    overlays.modal.reset();
    retire(std::move(taken));
}

// Takes a dialog apart once it has left the overlays. Each kind that owns editors needs a branch
// here: an editor left in its `unique_ptr` would be destroyed together with the dialog, perhaps in
// the middle of its own signal.
void Workbench::retire(dialogs::Modal&& dialog) {
    // A field may be the sender of the event being handled: it goes once control
    // is back in the event loop.
    dialog.subscriptions.clear();
    // Gives up ownership before scheduling the deletion, so the editor is not deleted a second
    // time by its pointer. Null fields are skipped.
    const auto later = [](std::unique_ptr<editor::Editor>& field) {
        if (field) field.release()->deleteLater();
    };
    if (auto* prompt = dialog.kind.get_if<dialogs::Kind::Prompt>()) later(prompt->field);
    if (auto* color = dialog.kind.get_if<dialogs::Kind::Color>()) later(color->field);
    if (auto* font = dialog.kind.get_if<dialogs::Kind::Font>()) later(font->size);
    if (auto* replace = dialog.kind.get_if<dialogs::Kind::ReplaceText>()) {
        later(replace->find);
        later(replace->replace);
    }
    if (auto* palette = dialog.kind.get_if<dialogs::Kind::CommandPalette>()) later(palette->palette.query);
    if (auto* table = dialog.kind.get_if<dialogs::Kind::Table>()) {
        for (auto& row : table->grid)
            for (auto& cell : row) later(cell);
        later(table->area);
    }
}

void Workbench::choose_step(int delta) {
    Batch batch(*this);
    if (!overlays.modal) return;
    if (auto* palette = overlays.modal->kind.get_if<dialogs::Kind::CommandPalette>()) {
        palette_step(palette->palette, delta);
        return;
    }
    auto* chooser = overlays.modal->kind.get_if<dialogs::Kind::Choose>();
    if (!chooser || chooser->rows.empty()) return;
    const auto last = static_cast<long long>(chooser->rows.size()) - 1;
    // Stops at both ends and does not wrap: with five rows and row 1 selected, a step of -3 gives
    // 0 and a step of 10 gives 4. The sum is signed because an unsigned one would turn -2 into a
    // huge index and land on the last row.
    chooser->selected = static_cast<std::size_t>(std::clamp(static_cast<long long>(chooser->selected) + delta, 0LL, last));
    repaint(area::Notices);
}

// Writes the swatch into the field as text, so it is read by `parse_color` on accepting just like
// a typed colour. Nothing is applied yet.
void Workbench::choose_swatch(model::Color color) {
    Batch batch(*this);
    auto* dialog = overlays.modal ? overlays.modal->kind.get_if<dialogs::Kind::Color>() : nullptr;
    if (!dialog) return;
    dialog->field->set_text(dialogs::color_text(color));
    repaint(area::Notices);
}

void Workbench::choose_row(std::size_t row, bool accept) {
    Batch batch(*this);
    if (!overlays.modal) return;
    auto* chooser = overlays.modal->kind.get_if<dialogs::Kind::Choose>();
    if (!chooser || row >= chooser->rows.size()) return;
    // Set before accepting, because `accept_modal` passes the selected index to the callback.
    chooser->selected = row;
    repaint(area::Notices);
    // Has to come last: accepting moves the dialog away, and `chooser` no longer points at a live
    // one afterwards.
    if (accept) accept_modal();
}

}  // namespace pimo::workbench
