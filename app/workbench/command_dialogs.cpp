/*
 * Opens the workbench's small dialogs and holds what happens when they are answered. Each function
 * passes the workbench a title, a starting value or choices, and in most cases a callback that
 * gets the workbench back as self together with the answer. Callbacks for a page capture a copy of
 * its id, not the page pointer, and edit through the session; the ink settings are written
 * straight to the surface and repainted. Page statistics are counted here by joining the page's
 * texts into one string.
 */
#include "app/workbench/command_dialogs.h"

#include <cstdio>

#include "app/workbench/batch.h"
#include "app/workbench/numbers.h"
#include "app/workbench/workbench.h"
#include "core/text.h"

namespace pimo::workbench {
namespace {

// Starting colour for the page colour dialog when the page id is not found.
constexpr model::Color kPlainPaper = 0xFFFFFFFF;

// Words and characters of one text: runs between white space, and code points up
// to the last one that is not white space.
void count_text(std::string_view text, PageStatistics& into) {
    // A word is counted at its first character, when a character that is not white space follows
    // white space or the start.
    bool in_word = false;
    std::size_t characters = 0;
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = text::next_code_point(text, i);
        ++characters;
        const bool space = text::is_white_space(c);
        if (!space) {
            if (!in_word) ++into.words;
            // Takes over the running count only at visible characters, so trailing white space is
            // left out while leading and inner white space counts: "a b  " gives 3 characters and
            // 2 words.
            into.characters = characters;
        }
        in_word = !space;
    }
}

}  // namespace

Result<float> read_thickness(std::string_view typed) {
    const auto value = read_number(typed);
    // Both limits are themselves allowed. Text that is not a number gets the same message as a
    // number out of range.
    if (!value || *value < kMinPenThickness || *value > kMaxPenThickness)
        return fail("Enter a thickness between 0.5 and 30.");
    return *value;
}

PageStatistics page_statistics(const model::NotePage& page) {
    // The spaces added between notes and cells keep neighbouring words apart, but they count as
    // characters when visible text follows. Two notes "ab" and "c" without cells become "ab  c  ",
    // which gives 2 words and 5 characters.
    std::string gathered;
    for (const auto& note : page.blocks) {
        gathered += note.text;
        gathered += ' ';
        // Marks the first cell of the whole table, not of each row, so cells are also separated
        // where one row ends and the next begins.
        bool first = true;
        for (const auto& row : note.cells) {
            for (const auto& cell : row) {
                if (!first) gathered += ' ';
                gathered += cell;
                first = false;
            }
        }
        gathered += ' ';
    }
    PageStatistics statistics;
    count_text(gathered, statistics);
    statistics.notes = page.blocks.size();
    statistics.strokes = page.ink.size();
    return statistics;
}

std::string statistics_text(const PageStatistics& s) {
    // Large enough for any counts: four 64-bit numbers of up to 20 digits take 80 characters, the
    // fixed text 59 and the end mark 1, 140 in all.
    char text[160];
    std::snprintf(text, sizeof text, "%zu words\n%zu characters\n%zu note containers\n%zu ink strokes and shapes",
                  s.words, s.characters, s.notes, s.strokes);
    return text;
}

void ink_color_dialog(Workbench& workbench) {
    workbench.color_dialog("Ink color", workbench.surface.ink_color,
                           [](Workbench& self, model::Color color) -> Result<void> {
                               self.surface.ink_color = color;
                               // The ink colour is set directly on the surface, not through a
                               // session edit, so the repaint is asked for here.
                               self.repaint(area::Page | area::Look);
                               return {};
                           });
}

void page_color_dialog(Workbench& workbench, const std::string& page_id) {
    const model::NotePage* page = workbench.session.page(page_id);
    workbench.color_dialog("Page color", page ? page->paper_color : kPlainPaper,
                           [page_id](Workbench& self, model::Color color) -> Result<void> {
                               return self.session.edit_page(page_id, "Page color", false,
                                                             [color](model::NotePage& edited) -> Result<void> {
                                                                 edited.paper_color = color;
                                                                 return {};
                                                             });
                           });
}

void pen_thickness_dialog(Workbench& workbench) {
    workbench.prompt("Pen thickness", number_text(workbench.surface.ink_width), std::string("0.5 to 30 points"),
                     [](Workbench& self, std::string typed) -> Result<void> {
                         auto width = read_thickness(typed);
                         // A rejected value leaves the pen as it was, and the error goes back to
                         // the prompt.
                         if (!width) return std::unexpected(width.error());
                         self.surface.ink_width = *width;
                         self.repaint(area::Page | area::Look);
                         return {};
                     });
}

void rename_page_dialog(Workbench& workbench, const std::string& page_id) {
    const model::NotePage* page = workbench.session.page(page_id);
    // The prompt starts with the current title, or empty when the page is not found.
    workbench.prompt("Rename page", page ? page->title : std::string(), std::nullopt,
                     [page_id](Workbench& self, std::string typed) -> Result<void> {
                         return self.session.rename_page(page_id, typed);
                     });
}

void insert_symbol_dialog(Workbench& workbench) {
    workbench.prompt("Insert symbol", "✓", std::string("Examples: ✓ → ★ © Ω π ∑ ± ∞"),
                     [](Workbench& self, std::string typed) -> Result<void> {
                         return self.insert_text(typed);
                     });
}

void template_chooser(Workbench& workbench) {
    std::vector<dialogs::ChooseItem> rows;
    // The position in this list is the index handed to apply_template, so reordering or inserting
    // titles changes which template a choice creates.
    for (const char* title : {"Blank page", "Meeting notes", "Project checklist", "Ideas and sketches"})
        rows.push_back({title, std::nullopt, {}});
    workbench.choose("Create a page from a template", "Create", std::move(rows),
                     [](Workbench& self, std::size_t index) -> Result<void> {
                         return self.apply_template(index);
                     });
}

void clear_ink_dialog(Workbench& workbench, const std::string& page_id) {
    workbench.confirm("Clear ink?", "Remove all ink and shapes from this page? You can undo this action.", "Clear ink",
                      [page_id](Workbench& self) {
                          auto cleared = self.session.edit_page(page_id, "Clear ink", false,
                                                                [](model::NotePage& page) -> Result<void> {
                                                                    page.ink.clear();
                                                                    return {};
                                                                });
                          // This callback returns nothing, unlike those of the prompts, so a
                          // failed edit has to be reported here.
                          if (!cleared) self.error(cleared.error());
                      });
}

void show_page_statistics(Workbench& workbench, const model::NotePage& page) {
    // The counts are taken once, when the message opens; page is not kept afterwards.
    workbench.message("Page statistics", statistics_text(page_statistics(page)));
}

}  // namespace pimo::workbench
