/*
 * Carries out the commands that insert, format, tag, copy and paste notes. note_command first
 * looks the command up in two tables, one of formats that switch on and off and one of fixed
 * changes, and passes the matching functions to the workbench. The remaining commands go through a
 * switch that calls the workbench directly or a helper here. No state is kept between calls: what
 * is selected and edited belongs to the workbench. A command that isn't handled gives an empty
 * optional, which is different from a handled command that failed.
 */
#include "app/workbench/note_commands.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "app/keys/actions.h"
#include "app/keys/key_text.h"
#include "app/workbench/workbench.h"

namespace pimo::workbench {
namespace {

// A highlight of 0 means none, which is why the Highlight toggle tests against 0 and stores 0 when
// switched off.
constexpr model::Color kHighlight = 0xFFFFE77A;
// GrowFont and ShrinkFont move by this step and stop at the two limits below: 143 grows to 144 and
// stays there, and 7 shrinks to 6.
constexpr float kSizeStep = 2.0f;
constexpr float kLargestSize = 144.0f;
constexpr float kSmallestSize = 6.0f;

using Test = bool (*)(const model::TextFormat&);
using Set = void (*)(model::TextFormat&, bool);

// A format that can be on or off: test reads the state and set writes it. Both are plain function
// pointers, so the lambdas in the table can't capture anything.
struct Toggle {
    Cmd command;
    Test test;
    Set set;
};

// Found by command, so the order of the rows has no effect. Keep the array size equal to the
// number of rows: a size too large would add rows with null functions.
constexpr std::array<Toggle, 7> kToggles{{
    {Cmd::Bold, [](const model::TextFormat& f) { return f.bold; }, [](model::TextFormat& f, bool on) { f.bold = on; }},
    {Cmd::Italic, [](const model::TextFormat& f) { return f.italic; },
     [](model::TextFormat& f, bool on) { f.italic = on; }},
    {Cmd::Underline, [](const model::TextFormat& f) { return f.underline; },
     [](model::TextFormat& f, bool on) { f.underline = on; }},
    {Cmd::Strikethrough, [](const model::TextFormat& f) { return f.strike; },
     [](model::TextFormat& f, bool on) { f.strike = on; }},
    {Cmd::Highlight, [](const model::TextFormat& f) { return f.highlight != 0; },
     [](model::TextFormat& f, bool on) { f.highlight = on ? kHighlight : 0; }},
    {Cmd::Bullets, [](const model::TextFormat& f) { return f.bullets; },
     [](model::TextFormat& f, bool on) {
         f.bullets = on;
         // Bullets and numbering exclude each other, so each one clears the other whenever it is
         // set. Choosing Bullets on a numbered paragraph replaces the numbers.
         f.numbered = false;
     }},
    {Cmd::Numbering, [](const model::TextFormat& f) { return f.numbered; },
     [](model::TextFormat& f, bool on) {
         f.numbered = on;
         f.bullets = false;
     }},
}};

using Change = void (*)(model::TextFormat&);

// A change without an off state: applying Heading1 twice gives the same result as once, and
// NormalText is the way back.
struct Setter {
    Cmd command;
    Change change;
};

constexpr std::array<Setter, 8> kSetters{{
    {Cmd::GrowFont, [](model::TextFormat& f) { f.font_size = std::min(f.font_size + kSizeStep, kLargestSize); }},
    {Cmd::ShrinkFont, [](model::TextFormat& f) { f.font_size = std::max(f.font_size - kSizeStep, kSmallestSize); }},
    {Cmd::AlignLeft, [](model::TextFormat& f) { f.alignment = 0; }},
    {Cmd::AlignCenter, [](model::TextFormat& f) { f.alignment = 1; }},
    {Cmd::AlignRight, [](model::TextFormat& f) { f.alignment = 2; }},
    {Cmd::Heading1,
     [](model::TextFormat& f) {
         f.font_size = 26.0f;
         f.color = 0xFF7030A0;
         f.bold = true;
     }},
    {Cmd::Heading2,
     [](model::TextFormat& f) {
         f.font_size = 21.0f;
         f.color = 0xFF444444;
         f.bold = true;
     }},
    {Cmd::NormalText,
     [](model::TextFormat& f) {
         f.font_size = 16.0f;
         f.color = 0xFF242424;
         f.bold = false;
         // Normal text clears italic, which the headings leave as it was. Underline,
         // strikethrough, highlight and alignment are kept by all three styles.
         f.italic = false;
     }},
}};

bool is_text_kind(model::BlockKind kind) {
    return kind == model::BlockKind::Text || kind == model::BlockKind::Heading || kind == model::BlockKind::Checklist;
}

// With nothing selected, inserts a new checklist note; with a text note selected, switches it
// between checklist and text. Other kinds, such as a divider, are refused with an error.
Result<void> toggle_to_do(Workbench& workbench) {
    const auto* note = workbench.selected_block();
    if (!note) {
        model::NoteBlock task;
        task.text = "New task";
        task.kind = model::BlockKind::Checklist;
        task.height = 48.0f;
        return workbench.insert_block(std::move(task), true);
    }
    if (!is_text_kind(note->kind)) return std::unexpected(Error{"Select a text note to toggle a to-do tag."});
    return workbench.edit_selected("To-do tag", [](model::NoteBlock& block) {
        // The earlier kind isn't remembered: a heading becomes a checklist, and toggling again
        // makes it plain text, not a heading.
        block.kind = block.kind == model::BlockKind::Checklist ? model::BlockKind::Text : model::BlockKind::Checklist;
    });
}

// Tells three outcomes apart: an error is passed on, true means a note was pasted, and false means
// there was none to paste. The last shows a hint and still counts as success, so the caller has no
// error to report on top of it.
Result<void> paste_note(Workbench& workbench) {
    auto pasted = workbench.paste_selected();
    if (!pasted) return std::unexpected(pasted.error());
    if (!*pasted)
        workbench.message("Paste a note container",
                          "Copy a note container with Home → Copy, then paste it here. Inside a text container, " +
                              keys::text_for(actions::PasteNote) + " pastes text from other applications.");
    return {};
}

Result<void> insert_divider(Workbench& workbench) {
    model::NoteBlock divider;
    divider.kind = model::BlockKind::Divider;
    divider.width = 640.0f;
    divider.height = 24.0f;
    // Placed at the position the workbench gives for the next note, since a divider has no caret
    // or selection to follow here.
    divider.y = workbench.next_y();
    return workbench.insert_block(std::move(divider), false);
}

}  // namespace

// Writes the date, the time or both in the timestamp's own offset, as in "weekday, month day, year
// HH:MM". With both flags false the text is empty.
std::string date_text(const model::Timestamp& at, bool date, bool time) {
    const std::int64_t days = model::timestamp::local_day(at);
    // Seconds since local midnight. For 82800 UTC seconds and an offset of 7200 the sum is 90000,
    // which is local day 1, leaving 3600, so the time reads 01:00.
    const std::int64_t seconds = at.utc_seconds + at.offset_seconds - days * 86400;
    std::int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    model::timestamp::civil_from_days(days, year, month, day);
    char buffer[96];
    std::string text;
    if (date) {
        // The %s conversions read up to a zero byte, so the weekday and month names must be
        // zero-terminated. snprintf cuts off text that would overrun the buffer.
        std::snprintf(buffer, sizeof buffer, "%s, %s %u, %lld", model::timestamp::weekday_name(days).data(),
                      model::timestamp::month_name(month).data(), day, static_cast<long long>(year));
        text = buffer;
    }
    if (time) {
        // Leftover seconds are dropped, not rounded: 86399 gives 23:59 and can't turn into 24:00.
        std::snprintf(buffer, sizeof buffer, "%02d:%02d", static_cast<int>(seconds / 3600),
                      static_cast<int>(seconds % 3600 / 60));
        if (!text.empty()) text += ' ';
        text += buffer;
    }
    return text;
}

// An empty optional tells the caller that the command isn't one of these. Any Result inside it,
// even an error, means the command was dealt with here.
std::optional<Result<void>> note_command(Workbench& workbench, Cmd command, const model::OptText&,
                                         const model::OptText&) {
    for (const Toggle& toggle : kToggles)
        if (toggle.command == command) return workbench.toggle_format(toggle.test, toggle.set);
    for (const Setter& setter : kSetters)
        if (setter.command == command) return workbench.format(std::nullopt, setter.change);
    switch (command) {
        case Cmd::PasteNote:
            return paste_note(workbench);
        case Cmd::CutNote:
            return workbench.copy_selected(true);
        case Cmd::CopyNote:
            return workbench.copy_selected(false);
        case Cmd::DeleteNote:
            return workbench.delete_selected();
        case Cmd::ChooseFont: {
            const auto* note = workbench.selected_block();
            // The dialog starts from the selected note's format, or from the default format when
            // nothing is selected.
            workbench.font_dialog(note ? note->format.get() : model::TextFormat{});
            // Success here only means that the dialog was opened; the formatting happens when it
            // is accepted.
            return Result<void>{};
        }
        case Cmd::FontColor:
            workbench.font_color_dialog();
            return Result<void>{};
        case Cmd::ClearFormat:
            return workbench.edit_selected("Clear formatting", [](model::NoteBlock& block) {
                // The format of the whole note and its marks are held separately, so both are
                // reset; clearing one would leave the other in place.
                block.format = model::TextFormat{};
                block.marks.clear();
            });
        case Cmd::ToggleToDo:
            return toggle_to_do(workbench);
        case Cmd::TagImportant:
            return workbench.toggle_tag("Important");
        case Cmd::TagQuestion:
            return workbench.toggle_tag("Question");
        case Cmd::NewText:
            workbench.set_tool();
            return workbench.new_text(std::nullopt);
        case Cmd::InsertLink:
            workbench.hyperlink_dialog();
            return Result<void>{};
        case Cmd::InsertPageLink:
            workbench.open_palette(true);
            return Result<void>{};
        case Cmd::InsertDate:
            // The clock is read when the command runs and the result goes in as ordinary text, so
            // it doesn't change later.
            return workbench.insert_text(date_text(workbench.clock().wall(), true, false));
        case Cmd::InsertTime:
            return workbench.insert_text(date_text(workbench.clock().wall(), false, true));
        case Cmd::InsertDateTime:
            return workbench.insert_text(date_text(workbench.clock().wall(), true, true));
        case Cmd::InsertDivider:
            return insert_divider(workbench);
        default:
            return std::nullopt;
    }
}

}  // namespace pimo::workbench
