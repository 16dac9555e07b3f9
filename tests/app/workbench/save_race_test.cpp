// Two and three windows on one notebook file, driven by a seeded random plan:
// edits, saves, background results handed on at random moments, a restore, an
// import, undo, and now and then a window that stops without saving. A window
// also edits a note, a title or a table cell and keeps that edit open while the
// others save and its own saves merge theirs: it types words, pauses, presses
// Undo and Redo, pastes more than the commit takes and takes it back or mends
// it, leaves white space at a title's end or empties it, and types over a word
// of its own it selected (in a cell, often the one at the cell's start); now and
// then the word it types begins with the letters of the word after it, which a
// text diff places inside that word, or it types two words at once, one at the
// text's start and one at its end, which a merge carries as two changes. Where
// another window edits the same text, a window now and then changes words of
// its own in part (a capital, a letter added) or types, before that window's
// selected or last typed word, a word that ends with it, often with a word at
// the text's end in the same step: a diff that matched the other window's word
// inside the new one would put that window's keys inside it. A window about to
// type over a word of its own it selected often meets just that first: another
// window holding the word types such a word before it and saves, and the
// window zooms and waits, so that its save merges them under its selection.
// Meanwhile the others change the edited table's rows and columns (inserted,
// deleted, moved, transposed) and delete what is edited.
//
// Every word typed or stored carries a token unique to its window and step.
// What the test expects is what it sees, never what it predicts from the keys:
// each window's text (its pages, and what its editor holds where it edits,
// unless the commit refused that) is read after every step. A token leaves the
// file only when a move of its own window took it out of that window's text, or
// a window deleted a note, table, page, row or column that held it in the
// deleting window's text; keys typed into an edit never take another window's
// token out of their window's text (checked as they are typed: a later deletion
// would hide the split word from the file); every other token that was in its
// window's text is in the file at the end, on its page or in a copy "(from this
// window)". A token another window deleted so stays free to go though its own
// window brings it back: an Undo there puts back what that window held before,
// no change of its own against the deletion, and the merge keeps the deletion.
// And every page kept twice was told once: the notices count at least as many
// pages kept twice as the file holds copies, and no copy was copied again.
//
// Rows and columns moved and transposed tables are in the plan: the check asks
// only that a token be in the file, so a move needs no mapping of cells, and a
// word written into a cell its writer did not type in shows as the word it
// overwrote missing. Which cell a word ends in is the two-window tests' to check.
//
// What it cannot see: where a token lands, only that it is in the file. Keys a
// merge carries from one word edge to another (past a word, or to the other
// side of words inserted at the caret) land between whole words all the same. A
// word typed into the wrong cell, a caret left inside another window's word
// where the letters it splits are no token's (between "M1s5" and "K0s7E" of
// "M1s5K0s7E"), a selection that takes in another window's words but is never
// typed over, and a title's white space put back in the wrong place all keep
// every token. The plan changes no format, so a merge that writes over another
// window's Bold or font goes unseen; nor does it see a page kept twice that
// need not have been, as long as the copy was told.
//
// PIMO_SAVE_RACE_RUNS multiplies the number of seeds run (for a longer search).

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThreadPool>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/platform/background.h"
#include "core/blocks.h"
#include "core/interchange.h"
#include "core/limits.h"
#include "core/table.h"
#include "core/text.h"
#include "tests/app/workbench/harness.h"
#include "tests/app/workbench/take_up.h"

namespace pimo::testing {
namespace {

using namespace std::chrono_literals;

// --- Tokens ----------------------------------------------------------------------

// A token is its window's letter, the window's number, "s", the step and "E":
// "K0s12E". Each window's tokens begin with a letter of their own, so that a word
// one window types just before another's is told apart by a text diff at its
// first character. A token changed in part is another token: its "s" made a
// capital ("K0S12E"), or small letters added before its "E" ("K0s12aE"). A word
// that ends with another window's token is one token too: the window's letter,
// number, "s", the step and "e", then that token ("K0s12eM1s5E"), the first
// window's.
constexpr std::string_view kLetters = "KMV";

std::string token(std::size_t who, int step) {
    return std::string(1, kLetters[who]) + std::to_string(who) + "s" + std::to_string(step) + "E";
}

std::string ending_with(std::size_t who, int step, const std::string& word) {
    return std::string(1, kLetters[who]) + std::to_string(who) + "s" + std::to_string(step) + "e" + word;
}

// The second word a window types in one step takes the step's number past this.
constexpr int kSecondWord = 100'000;

std::size_t owner_of(const std::string& token) { return static_cast<std::size_t>(token[1] - '0'); }

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_small(char c) { return c >= 'a' && c <= 'z'; }

// The end of the token that begins at `i`, if one does; `simple`: none that
// ends with another's.
std::optional<std::size_t> token_end(std::string_view text, std::size_t i, bool simple = false) {
    if (i + 4 >= text.size() || kLetters.find(text[i]) == std::string_view::npos || !is_digit(text[i + 1])) return std::nullopt;
    std::size_t at = i + 1;
    while (at < text.size() && is_digit(text[at])) ++at;
    if (at >= text.size() || (text[at] != 's' && text[at] != 'S')) return std::nullopt;
    const std::size_t step = ++at;
    while (at < text.size() && is_digit(text[at])) ++at;
    if (at == step) return std::nullopt;
    const std::size_t letters = at;
    while (at < text.size() && is_small(text[at])) ++at;
    if (at < text.size() && text[at] == 'E') return at + 1;
    if (simple || at == letters || text[at - 1] != 'e') return std::nullopt;
    return token_end(text, at, true);
}

// Where each token of the text is: its start and its end.
std::vector<std::pair<std::size_t, std::size_t>> token_places(std::string_view text) {
    std::vector<std::pair<std::size_t, std::size_t>> places;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto end = token_end(text, i);
        if (!end) continue;
        places.emplace_back(i, *end);
        i = *end - 1;
    }
    return places;
}

// Whether the token is one a window typed as it is, not one that ends with another's.
bool is_simple(std::string_view token) { return token_end(token, 0, true) == token.size(); }

std::set<std::string> tokens_in(std::string_view text) {
    std::set<std::string> tokens;
    for (const auto& [start, end] : token_places(text)) tokens.emplace(text.substr(start, end - start));
    return tokens;
}

// --- The file --------------------------------------------------------------------

// Every title, note text and cell of a page.
void add_page_text(std::string& text, const model::NotePage& page) {
    text += page.title + "\n";
    for (const auto& block : page.blocks) {
        text += block.text + "\n";
        for (const auto& row : block.cells)
            for (const auto& cell : row) text += cell + "\n";
    }
}

// The text of the stored workspace, the recycle bin's included.
std::string stored_text(const std::filesystem::path& database) {
    const auto stored = stored_workspace(database);
    if (!stored) return {};
    std::string text;
    for (const auto& notebook : stored->notebooks)
        for (const auto& section : notebook.sections)
            for (const auto& page : section.pages) add_page_text(text, *page);
    for (const auto& entry : stored->trash) add_page_text(text, *entry.page);
    return text;
}

constexpr std::string_view kCopySuffix = " (from this window)";

// The stored pages that are a window's copies of a page kept twice: id and title.
std::map<std::string, std::string> stored_copies(const std::filesystem::path& database) {
    std::map<std::string, std::string> titles;
    const auto stored = stored_workspace(database);
    if (!stored) return titles;
    const auto add = [&titles](const model::NotePage& page) {
        if (page.title.find(kCopySuffix) != std::string::npos) titles.emplace(page.id, page.title);
    };
    for (const auto& notebook : stored->notebooks)
        for (const auto& section : notebook.sections)
            for (const auto& page : section.pages) add(*page);
    for (const auto& entry : stored->trash) add(*entry.page);
    return titles;
}

// The pages a notice says were kept twice.
std::uint64_t kept_twice(const std::string& notice) {
    constexpr std::string_view kKept = " changed in both, kept twice";
    const std::size_t end = notice.find(kKept);
    if (end == std::string::npos) return 0;
    const std::size_t start = notice.rfind(", ", end);
    if (start == std::string::npos) return 0;
    return std::stoull(notice.substr(start + 2, end - start - 2));
}

// --- A window's text ---------------------------------------------------------------

bool is_text_note(const model::NoteBlock& block) {
    return block.kind == model::BlockKind::Text || block.kind == model::BlockKind::Heading ||
           block.kind == model::BlockKind::Checklist;
}

// What the window shows on its pages (the recycle bin is out of sight): the text
// under edit as the editor holds it, unless the commit refused it, which then is
// nowhere but the editor and never in the file.
std::string shown_text(const Workbench& bench) {
    const auto& editing = bench.typing.editing;
    const bool live = editing && !editing->refused;
    const std::string& typed = bench.typing.editor->text();
    std::string text;
    for (const auto& notebook : bench.workspace().notebooks)
        for (const auto& section : notebook.sections)
            for (const auto& ref : section.pages) {
                const model::NotePage& page = *ref;
                if (!live || editing->page != page.id) {
                    add_page_text(text, page);
                    continue;
                }
                const auto& target = editing->target;
                text += (target.is<surface::Target::Title>() ? typed : page.title) + "\n";
                const auto* note = target.get_if<surface::Target::Note>();
                const auto* cell = target.get_if<surface::Target::Cell>();
                for (const auto& block : page.blocks) {
                    text += (note && note->id == block.id ? typed : block.text) + "\n";
                    for (std::size_t r = 0; r < block.cells.size(); ++r)
                        for (std::size_t c = 0; c < block.cells[r].size(); ++c) {
                            const bool edited = cell && cell->table == block.id && cell->row == r && cell->column == c;
                            text += (edited ? typed : block.cells[r][c]) + "\n";
                        }
                }
            }
    return text;
}

// The pages a move may begin on. A page kept twice has its copy "(from this
// window)", where the window whose edit followed it goes on typing; the copy is
// no one else's to change, so that a copy kept twice again shows a merge that
// failed to carry the window's later changes into its copy.
std::vector<std::string> live_pages(const Workbench& bench) {
    std::vector<std::string> pages;
    for (const auto& notebook : bench.workspace().notebooks)
        for (const auto& section : notebook.sections)
            for (const auto& page : section.pages)
                if (page->title.find(kCopySuffix) == std::string::npos) pages.push_back(page->id);
    return pages;
}

std::string short_title(const model::NotePage* page) {
    if (!page) return "(a page gone)";
    std::string title = page->title.substr(0, text::char_boundary_at_or_before(page->title, 28));
    return "\"" + title + (title.size() < page->title.size() ? "…" : "") + "\"";
}

// What an edit is on, for the story of a token.
std::string edited_place(const Workbench& bench) {
    const auto& editing = *bench.typing.editing;
    const auto* page = bench.session.page(editing.page);
    std::string place;
    if (editing.target.is<surface::Target::Title>()) {
        place = "the title";
    } else if (const auto* note = editing.target.get_if<surface::Target::Note>()) {
        place = "note " + note->id.substr(0, 6);
    } else if (const auto* cell = editing.target.get_if<surface::Target::Cell>()) {
        place = "cell " + std::to_string(cell->row) + "," + std::to_string(cell->column) + " of table " +
                cell->table.substr(0, 6);
    }
    return place + " on " + short_title(page) + (editing.refused ? " (refused)" : "");
}

// --- The run ---------------------------------------------------------------------

// One window of the run and what it must find in the file at the end.
struct Copy {
    std::unique_ptr<Window> window;
    // The notices it showed, each once.
    std::vector<std::string> notices;
    // Whether a merge was running, or installed and not yet told, after the last
    // step, and the copies the file held when it began.
    bool merging = false;
    std::map<std::string, std::string> copies_before_merge;
    // Pages this window made, which it renames and deletes, in the order it made
    // them (their ids are random).
    std::vector<std::string> own;
    // Tokens of this window's that the file must hold.
    std::set<std::string> expected;
    // Every window's tokens in this window's text after the last step.
    std::set<std::string> shown;
    // The editor's selection is one of this window's tokens, chosen to be typed over.
    bool selected_own = false;
    // The token this window typed last in an edit.
    std::string last_typed;
    // The last zoom key was Zoom In: the next is Zoom Out.
    bool zoomed_in = false;
    // Its edit's commit refused what it typed, after the last step.
    bool refused = false;
};

// What a move may take out of its window's text: nothing (a pause, a save, an
// insertion), this window's own words (Undo, a rename), only its own words
// through keys typed into its edit, which never take another window's, or
// whatever the note, table, page, row or column it deletes held.
enum class Takes { Nothing, Own, Keys, Everything };

struct Case {
    const char* name;
    std::size_t copies;
    std::uint32_t seed;
    int steps;
    bool stops;  // a window may stop without saving
};

// Units of a paste the commit refuses: a note over 2 MiB, a cell over 100,000 characters.
constexpr std::size_t kNoteUnits = 2'097'153;
constexpr std::size_t kCellUnits = 100'001;
constexpr char kFiller = '~';
// What mending leaves of a refused paste.
constexpr std::size_t kMendedFiller = 10;

class SaveRace {
public:
    SaveRace(const Case& c, const std::filesystem::path& database) : case_(c), database_(database), random_(c.seed) {
        store_workspace(database_, workspace());
        const auto stored = stored_workspace(database_);
        for (const auto& section : stored->notebooks.at(0).sections) sections_.push_back(section.id);
        for (std::size_t i = 0; i < c.copies; ++i) {
            copies_.emplace_back();
            Copy& copy = copies_.back();
            copy.window = std::make_unique<Window>(database_);
            (*copy.window)->typing.editor->set_clipboard(copy.window->platform.clipboard);
        }
        for (Copy& copy : copies_) record_notices(copy);
        look(std::nullopt, Takes::Nothing, "the start");
    }

    void run() {
        for (step_ = 0; step_ < case_.steps; ++step_) {
            const std::size_t who = pick(copies_.size());
            if (copies_[who].window) move(who);
            // The work a step started ends before the next step, so that a seed
            // plays the same every time; its results still wait to be handed on.
            QThreadPool::globalInstance()->waitForDone();
            happen();
            QThreadPool::globalInstance()->waitForDone();
            watch_merges();
        }
        finish();
        check();
    }

private:
    // The sample notebook with a second table, on "Quick notes", for edits and
    // table changes to meet on more than one page.
    static model::Workspace workspace() {
        model::Workspace workspace = small_workspace();
        for (auto& section : workspace.notebooks.at(0).sections)
            for (auto& page : section.pages)
                if (page->title == "Quick notes") {
                    model::NoteBlock table;
                    table.kind = model::BlockKind::Table;
                    table.cells = {{"one", "two", "three"}, {"four", "five", "six"}, {"seven", "eight", "nine"}};
                    table.x = 48.0f;
                    table.y = 320.0f;
                    table.width = 420.0f;
                    table.height = 3 * table::row_height;
                    page.mut().blocks.push_back(table);
                }
        return workspace;
    }

    // A notice is shown within an operation, and the views re-read it at its end.
    static void record_notices(Copy& copy) {
        Workbench& bench = **copy.window;
        QObject::connect(&bench, &Workbench::changed, [&copy, &bench, shown = std::optional<Notice>()](unsigned) mutable {
            if (!bench.overlays.notice || bench.overlays.notice == shown) return;
            shown = bench.overlays.notice;
            copy.notices.push_back(shown->text);
        });
    }

    // The pages kept twice that the notices of every window told.
    std::uint64_t told_kept_twice() const {
        std::uint64_t told = 0;
        for (const Copy& copy : copies_)
            for (const auto& notice : copy.notices) told += kept_twice(notice);
        return told;
    }

    // A merge that begins may end, after rounds, in a write its window never tells
    // if the window stops, before or after it is installed, until a save writes
    // it: what the file held before is not that merge's.
    void watch_merges() {
        for (Copy& copy : copies_) {
            if (!copy.window) continue;
            const auto& saving = (*copy.window)->saving;
            const bool merging = saving.merging() || saving.merge_untold();
            if (merging && !copy.merging) copy.copies_before_merge = stored_copies(database_);
            copy.merging = merging;
        }
    }

    std::size_t pick(std::size_t count) { return std::uniform_int_distribution<std::size_t>(0, count - 1)(random_); }
    bool chance(double p) { return std::bernoulli_distribution(p)(random_); }
    template <class T>
    const T& one_of(const std::vector<T>& items) {
        return items[pick(items.size())];
    }

    // --- What is seen --------------------------------------------------------------

    // Each window's text is read again after `what`, a move of `mover`'s or
    // something that happened to the windows, and the story of every token that
    // came or went is told. A move's window keeps the tokens of its own that came
    // into its text; it gives up those of its own that left it, and, when it
    // deletes, every token that left it. A commit that refuses what the window
    // typed, or takes it at last, is that window's typing too, though it comes
    // with a later pause or save: its words typed since the last commit leave
    // the text, or come into it, with the typing they are in.
    void look(std::optional<std::size_t> mover, Takes takes, const std::string& what) {
        for (std::size_t who = 0; who < copies_.size(); ++who) {
            Copy& copy = copies_[who];
            if (!copy.window) continue;
            std::set<std::string> now = tokens_in(shown_text(**copy.window));
            const auto& editing = (*copy.window)->typing.editing;
            const bool refused = editing && editing->refused;
            const bool committed = refused != std::exchange(copy.refused, refused);
            const bool moved = mover == who;
            for (const auto& gone : copy.shown) {
                if (now.contains(gone)) continue;
                const bool own = takes == Takes::Own || takes == Takes::Keys;
                const bool taken = (moved && (takes == Takes::Everything || (own && owner_of(gone) == who))) ||
                                   (committed && owner_of(gone) == who);
                // Keys that take another window's word split it, where a merge left the
                // caret or the selection inside it; a later deletion of that word would
                // hide it from the check at the end.
                if (moved && takes == Takes::Keys && owner_of(gone) != who) {
                    std::string story;
                    for (const auto& line : story_[gone]) story += "\n  " + line;
                    ADD_FAILURE() << case_.name << ", seed " << case_.seed << ": window " << who << "'s keys (" << what
                                  << ") took window " << owner_of(gone) << "'s " << gone << " from its text:" << story;
                }
                tell(gone, what + ": gone from window " + std::to_string(who) + (taken ? ", taken away" : ""));
                if (taken) copies_[owner_of(gone)].expected.erase(gone);
                if (taken && owner_of(gone) != who) deleted_elsewhere_.insert(gone);
            }
            for (const auto& came : now) {
                if (copy.shown.contains(came)) continue;
                tell(came, what + ": in window " + std::to_string(who));
                if ((moved || committed) && owner_of(came) == who && !deleted_elsewhere_.contains(came))
                    copy.expected.insert(came);
            }
            copy.shown = std::move(now);
        }
    }

    void tell(const std::string& token, std::string line) {
        story_[token].push_back("step " + std::to_string(step_) + ", " + std::move(line));
    }

    // A move of a window's: done, taken up as the end of the window's operation
    // would, and looked at.
    void act(std::size_t who, Takes takes, const std::string& what, const std::function<void()>& action) {
        action();
        if (copies_[who].window) take_up_changes(**copies_[who].window);
        look(who, takes, "window " + std::to_string(who) + " " + what);
    }

    // --- Moves -------------------------------------------------------------------

    void move(std::size_t who) {
        Workbench& bench = **copies_[who].window;
        if (bench.typing.editing) {
            edit_move(who);
            return;
        }
        copies_[who].selected_own = false;
        const int roll = static_cast<int>(pick(100));
        if (live_pages(bench).empty()) {
            session_move(who);
        } else if (roll < 40) {
            begin_edit(who);
        } else if (roll < 55) {
            table_move(who);
        } else if (roll < 63) {
            delete_move(who);
        } else {
            session_move(who);
        }
    }

    // Where another window edits, and whether its commit refused what it typed.
    struct Edited {
        std::string page;
        surface::Target target;
        bool refused = false;

        // The note or table edited, none for a title.
        std::optional<std::string> note() const {
            if (const auto* n = target.get_if<surface::Target::Note>()) return n->id;
            if (const auto* c = target.get_if<surface::Target::Cell>()) return c->table;
            return std::nullopt;
        }
    };

    // A page of the window's to act on and, as often as not, what another window
    // edits there; most often what another window's commit refused, which is
    // where a merge under the edit matters most.
    std::pair<std::string, std::optional<Edited>> choose_page(std::size_t who) {
        Workbench& bench = **copies_[who].window;
        const auto pages = live_pages(bench);
        std::vector<Edited> edited, refused;
        for (std::size_t other = 0; other < copies_.size(); ++other) {
            if (other == who || !copies_[other].window) continue;
            const auto& editing = (*copies_[other].window)->typing.editing;
            if (!editing || std::find(pages.begin(), pages.end(), editing->page) == pages.end()) continue;
            edited.push_back(Edited{editing->page, editing->target, editing->refused.has_value()});
            if (editing->refused) refused.push_back(edited.back());
        }
        for (const auto* among : {&refused, &edited}) {
            if (among->empty() || !chance(among == &refused ? 0.8 : 0.6)) continue;
            const Edited& chosen = one_of(*among);
            return {chosen.page, chosen};
        }
        return {one_of(pages), std::nullopt};
    }

    void begin_edit(std::size_t who) {
        Workbench& bench = **copies_[who].window;
        const auto [page_id, edited] = choose_page(who);
        const model::NotePage* page = bench.session.page(page_id);
        std::vector<std::string> notes, tables;
        for (const auto& block : page->blocks) {
            if (is_text_note(block)) notes.push_back(block.id);
            if (block.kind == model::BlockKind::Table && !block.cells.empty()) tables.push_back(block.id);
        }
        const auto begin_cell = [&](const model::NoteBlock& table) {
            const std::size_t row = pick(table.cells.size());
            bench.begin_edit_cell(table.id, row, pick(std::max<std::size_t>(1, table.cells[row].size())));
        };
        const int roll = static_cast<int>(pick(100));
        act(who, Takes::Nothing, "begins to edit", [&] {
            if (!bench.navigate(page_id)) return;
            // What the other window edits, the same title, note or cell, or
            // another cell of its table.
            if (edited && chance(0.75)) {
                const auto* cell = edited->target.get_if<surface::Target::Cell>();
                const auto* note = edited->note() ? model::find_block(*page, *edited->note()) : nullptr;
                if (edited->target.is<surface::Target::Title>()) {
                    bench.begin_edit_title();
                    return;
                }
                if (cell && note && chance(0.8)) return bench.begin_edit_cell(cell->table, cell->row, cell->column);
                if (cell && note) return begin_cell(*note);
                if (note) return bench.begin_edit(note->id);
            }
            if (roll < 30 || (notes.empty() && tables.empty())) {
                bench.begin_edit_title();
            } else if ((roll < 65 && !notes.empty()) || tables.empty()) {
                bench.begin_edit(one_of(notes));
            } else {
                begin_cell(*model::find_block(*page, one_of(tables)));
            }
        });
        if (bench.typing.editing) tell_edit(who, "the edit is on " + edited_place(bench));
    }

    // A line in the story of every token the window's edit holds.
    void tell_edit(std::size_t who, const std::string& what) {
        const Workbench& bench = **copies_[who].window;
        for (const auto& held : tokens_in(bench.typing.editor->text()))
            tell(held, "window " + std::to_string(who) + ": " + what);
    }

    // Where the caret goes before typing: the end, the start, or before or after
    // one of the words in the text, most often the start of another window's,
    // where a word it selected may begin.
    void place_caret(std::size_t who, editor::Editor& editor) {
        const std::string& text = editor.text();
        const auto places = token_places(text);
        std::vector<std::size_t> others;
        for (const auto& [start, end] : places)
            if (owner_of(text.substr(start, end - start)) != who) others.push_back(start);
        // A cell is often typed into at its start, for a word there to be selected.
        const bool cell = (*copies_[who].window)->typing.editing->target.is<surface::Target::Cell>();
        const int roll = static_cast<int>(pick(100));
        std::size_t at = text.size();
        if (roll < (cell ? 30 : 15)) {
            at = 0;
        } else if (roll < 40 && !others.empty()) {
            at = one_of(others);
        } else if (roll < 65 && !places.empty()) {
            const auto& [start, end] = one_of(places);
            at = chance(0.5) ? start : end;
        }
        const std::size_t units = text::utf16_offset(text, at);
        editor.select_utf16(units, units);
    }

    // The letters of the token that begins at the caret, short of its last, so
    // that they are no token of their own; none when no token begins there.
    static std::optional<std::string> echo_of_word_after(const editor::Editor& editor) {
        const std::string& text = editor.text();
        const std::size_t caret = editor.head();
        for (const auto& [start, end] : token_places(text))
            if (start == caret) return text.substr(start, end - start - 1);
        return std::nullopt;
    }

    // Keys one at a time, as typed.
    static void type(editor::Editor& editor, std::string_view keys) {
        for (const char key : keys) editor.edit(editor.selection(), std::string_view(&key, 1), true);
    }

    enum class EditKey { Type, Pause, Undo, Redo, Paste, Mend, WhiteSpace, Select, Save, Escape, InPart, EndingWith };

    // Whether another window edits what the window edits, and its commit refused that.
    bool refused_elsewhere(std::size_t who) const {
        const auto& editing = (*copies_[who].window)->typing.editing;
        for (std::size_t other = 0; other < copies_.size(); ++other) {
            if (other == who || !copies_[other].window) continue;
            const auto& theirs = (*copies_[other].window)->typing.editing;
            if (theirs && theirs->refused && theirs->page == editing->page && theirs->target == editing->target) return true;
        }
        return false;
    }

    // How often each move is made in an edit; while the commit refuses the text,
    // the window more often saves something else (its merges then meet the
    // refused text) or takes the paste back; a word of its own it selected is
    // more often typed over; a word another window editing the same text
    // selected is more often met with one that ends with it, and a word of its
    // own that such a window holds too is more often selected.
    EditKey edit_key(bool refused, bool title, bool selected_own, bool where_refused, bool selected_here,
                     bool shares_own) {
        if (selected_own && chance(0.4)) return EditKey::Type;
        // Or saved, so that a merge of the others' words meets the selection.
        if (selected_own && chance(0.3)) return EditKey::Save;
        // A word typed where another window's commit refused the text, and the
        // writer goes: the other window's take-back must not write over it.
        if (where_refused && chance(0.3)) return EditKey::Escape;
        if (selected_here && !refused && chance(0.5)) return EditKey::EndingWith;
        if (shares_own && !refused && chance(0.3)) return EditKey::Select;
        static const std::vector<std::pair<EditKey, double>> kOpen = {
            {EditKey::Type, 24}, {EditKey::Pause, 12}, {EditKey::Undo, 8},  {EditKey::Redo, 4},   {EditKey::Paste, 9},
            {EditKey::WhiteSpace, 6}, {EditKey::Select, 8}, {EditKey::Save, 14}, {EditKey::Escape, 16},
            {EditKey::InPart, 6}, {EditKey::EndingWith, 8}};
        static const std::vector<std::pair<EditKey, double>> kRefused = {
            {EditKey::Type, 14}, {EditKey::Pause, 10}, {EditKey::Undo, 9}, {EditKey::Redo, 4},   {EditKey::Mend, 6},
            {EditKey::Select, 3}, {EditKey::Save, 30},  {EditKey::Escape, 6}};
        std::vector<std::pair<EditKey, double>> keys = refused ? kRefused : kOpen;
        std::erase_if(keys, [title](const auto& key) {
            return (key.first == EditKey::Paste && title) || (key.first == EditKey::WhiteSpace && !title);
        });
        std::vector<double> weights;
        for (const auto& key : keys) weights.push_back(key.second);
        return keys[std::discrete_distribution<std::size_t>(weights.begin(), weights.end())(random_)].first;
    }

    void edit_move(std::size_t who) {
        Copy& copy = copies_[who];
        Workbench& bench = **copy.window;
        editor::Editor& editor = *bench.typing.editor;
        const std::string place = edited_place(bench);
        // Only a pause, a save and a zoom leave a selection as it was.
        const bool selected_own = std::exchange(copy.selected_own, false);
        switch (edit_key(bench.typing.editing->refused.has_value(), bench.typing.editing->target.is<surface::Target::Title>(),
                         selected_own, refused_elsewhere(who), selected_elsewhere(who), own_word_held_elsewhere(who))) {
            case EditKey::Type: type_word(who, selected_own); break;
            case EditKey::InPart: change_in_part(who); break;
            case EditKey::EndingWith: type_ending_with(who); break;
            case EditKey::Pause: {
                const auto pause = std::chrono::milliseconds(100 + pick(1500));
                act(who, Takes::Nothing, "pauses " + std::to_string(pause.count()) + " ms in " + place,
                    [&] { copy.window->platform.clock.advance(pause); });
                copy.selected_own = selected_own;
                break;
            }
            case EditKey::Undo:
                act(who, Takes::Own, "presses Ctrl+Z in " + place, [&] { bench.run(Cmd::Undo); });
                break;
            case EditKey::Redo:
                act(who, Takes::Own, "presses Ctrl+Shift+Z in " + place, [&] { bench.run(Cmd::Redo); });
                break;
            case EditKey::Paste: paste_refused(who); break;
            case EditKey::Mend: mend(who); break;
            case EditKey::WhiteSpace: title_white_space(who); break;
            case EditKey::Select: select_own(who); break;
            case EditKey::Save:
                save_in_edit(who);
                copy.selected_own = selected_own;
                break;
            case EditKey::Escape:
                act(who, Takes::Nothing, "presses Escape in " + place, [&] { editor.escape(); });
                break;
        }
        if (copy.selected_own && !bench.typing.editing) copy.selected_own = false;
    }

    // A word of the window's own typed into its edit: over the token it
    // selected, or where the caret is (as a merge left it), or at a place of
    // `place_caret`'s.
    void type_word(std::size_t who, bool selected_own) {
        Copy& copy = copies_[who];
        Workbench& bench = **copy.window;
        editor::Editor& editor = *bench.typing.editor;
        const std::string place = edited_place(bench);
        const std::string word = token(who, step_);
        bool over = selected_own && !editor.selection().empty();
        // A merge never comes in under typing its commit refused.
        if (over && !bench.typing.editing->refused && chance(0.6)) {
            meet_selection(who);
            over = !editor.selection().empty();
        }
        if (!over && editor.selection().empty() && chance(0.35)) {
            act(who, Takes::Keys, "types \" " + word + "\" where its caret is in " + place, [&] { type(editor, " " + word); });
            copy.last_typed = word;
            return;
        }
        if (!over) place_caret(who, editor);
        std::string keys = chance(0.5) ? " " + word : word + " ";
        // Now and then the word begins with the letters of the word after
        // it, which a text diff places inside that word.
        if (const auto echo = echo_of_word_after(editor); !over && echo && chance(0.4)) keys = *echo + word + " ";
        // Now and then a word at the text's start and one at its end, two
        // changes one commit and one save carry to the others together.
        if (!over && chance(0.2)) {
            const std::string last = token(who, kSecondWord + step_);
            act(who, Takes::Keys, "types \"" + word + " \" at the start and \" " + last + "\" at the end of " + place, [&] {
                editor.select_utf16(0, 0);
                type(editor, word + " ");
                editor.doc_end();
                type(editor, " " + last);
            });
            copy.last_typed = last;
            return;
        }
        act(who, Takes::Keys, "types \"" + keys + (over ? "\" over its selection in " : "\" into ") + place,
            [&] { type(editor, keys); });
        copy.last_typed = word;
    }

    // Before the window types over the word of its own it selected, another
    // window editing the same text that holds that word types before it one
    // that ends with it ("other" before "the") and a word at the text's end, and
    // saves; the window zooms and waits, so that its save merges both under its
    // selection. Nothing when no other window holds the word.
    void meet_selection(std::size_t who) {
        Copy& copy = copies_[who];
        Workbench& bench = **copy.window;
        const editor::Range selected = bench.typing.editor->selection();
        const std::string word = bench.typing.editor->text().substr(selected.start, selected.length());
        const auto& editing = *bench.typing.editing;
        for (std::size_t other = 0; other < copies_.size(); ++other) {
            if (other == who || !copies_[other].window) continue;
            Workbench& theirs = **copies_[other].window;
            if (!theirs.typing.editing || theirs.typing.editing->refused || theirs.typing.editing->page != editing.page ||
                theirs.typing.editing->target != editing.target)
                continue;
            editor::Editor& editor = *theirs.typing.editor;
            const std::string& text = editor.text();
            std::optional<std::size_t> at;
            for (const auto& [start, end] : token_places(text))
                if (text.compare(start, end - start, word) == 0) at = start;
            if (!at) continue;
            const std::string ending = ending_with(other, step_, word) + " ";
            const std::string last = token(other, kSecondWord + step_);
            act(other, Takes::Keys,
                "types \"" + ending + "\" before " + word + " and \" " + last + "\" at the end in " + edited_place(theirs), [&] {
                    const std::size_t units = text::utf16_offset(text, *at);
                    editor.select_utf16(units, units);
                    type(editor, ending);
                    editor.doc_end();
                    type(editor, " " + last);
                });
            copies_[other].last_typed = last;
            act(other, Takes::Nothing, "presses Ctrl+S in " + edited_place(theirs), [&] { theirs.run(Cmd::Save); });
            hand_on_results();
            const Cmd zoom = zoom_key(copy);
            act(who, Takes::Nothing, "zooms and waits for its save in " + edited_place(bench), [&] {
                bench.run(zoom);
                copy.window->platform.clock.advance(700ms);
            });
            // The save meets the other's and merges in the background; the merge
            // is installed, and its own save written, in turn.
            hand_on_results();
            hand_on_results();
            return;
        }
    }

    // The work started ends and its results reach the windows.
    void hand_on_results() {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
        look(std::nullopt, Takes::Nothing, "results reach the windows");
    }

    // Zoom In, or Zoom Out after a Zoom In.
    static Cmd zoom_key(Copy& copy) {
        copy.zoomed_in = !copy.zoomed_in;
        return copy.zoomed_in ? Cmd::ZoomIn : Cmd::ZoomOut;
    }

    // Whether another window editing the same text holds the word there.
    bool held_elsewhere(std::size_t who, const std::string& word) const {
        const auto& editing = (*copies_[who].window)->typing.editing;
        for (std::size_t other = 0; other < copies_.size(); ++other) {
            if (other == who || !copies_[other].window) continue;
            const Workbench& theirs = **copies_[other].window;
            if (theirs.typing.editing && theirs.typing.editing->page == editing->page &&
                theirs.typing.editing->target == editing->target && theirs.typing.editor->text().find(word) != std::string::npos)
                return true;
        }
        return false;
    }

    // Whether another window editing the same text holds a token of this
    // window's own.
    bool own_word_held_elsewhere(std::size_t who) const {
        const std::string& text = (*copies_[who].window)->typing.editor->text();
        for (const auto& [start, end] : token_places(text)) {
            const std::string word = text.substr(start, end - start);
            if (owner_of(word) == who && is_simple(word) && held_elsewhere(who, word)) return true;
        }
        return false;
    }

    // Whether another window editing the same text has a token of its own
    // selected, to type over.
    bool selected_elsewhere(std::size_t who) const {
        const auto& editing = (*copies_[who].window)->typing.editing;
        for (std::size_t other = 0; other < copies_.size(); ++other) {
            if (other == who || !copies_[other].window || !copies_[other].selected_own) continue;
            const auto& theirs = (*copies_[other].window)->typing.editing;
            if (theirs && theirs->page == editing->page && theirs->target == editing->target) return true;
        }
        return false;
    }

    // The words of the other windows that edit the same text: the token each
    // selected, or else the one it typed last while its text holds it, or else
    // the one its caret touches.
    std::vector<std::string> words_of_others_here(std::size_t who) const {
        const auto& editing = *(*copies_[who].window)->typing.editing;
        std::vector<std::string> words;
        for (std::size_t other = 0; other < copies_.size(); ++other) {
            if (other == who || !copies_[other].window) continue;
            const Workbench& theirs = **copies_[other].window;
            if (!theirs.typing.editing || theirs.typing.editing->page != editing.page ||
                theirs.typing.editing->target != editing.target)
                continue;
            const std::string& text = theirs.typing.editor->text();
            const editor::Range selected = theirs.typing.editor->selection();
            const std::string word = text.substr(selected.start, selected.length());
            const std::string& last = copies_[other].last_typed;
            if (!selected.empty() && is_simple(word) && owner_of(word) == other) {
                words.push_back(word);
            } else if (!last.empty() && text.find(last) != std::string::npos) {
                words.push_back(last);
            } else {
                for (const auto& [start, end] : token_places(text)) {
                    const std::string touched = text.substr(start, end - start);
                    if ((start == selected.start || end == selected.start) && is_simple(touched) && owner_of(touched) == other)
                        words.push_back(touched);
                }
            }
        }
        return words;
    }

    // Before another window's word in the same text, a word of this window's that
    // ends with it, "other" before "the"; often with a word at the text's end,
    // two changes that one save carries. Without such a word, a word typed.
    void type_ending_with(std::size_t who) {
        Copy& copy = copies_[who];
        Workbench& bench = **copy.window;
        editor::Editor& editor = *bench.typing.editor;
        const auto words = words_of_others_here(who);
        const std::string& text = editor.text();
        std::optional<std::pair<std::size_t, std::string>> found;
        if (!words.empty()) {
            const std::string& word = one_of(words);
            for (const auto& [start, end] : token_places(text))
                if (text.compare(start, end - start, word) == 0) found = {start, word};
        }
        if (!found) return type_word(who, false);
        const std::string ending = ending_with(who, step_, found->second) + " ";
        const bool also_at_end = chance(0.7);
        const std::string last = token(who, kSecondWord + step_);
        act(who, Takes::Keys,
            "types \"" + ending + "\" before " + found->second + (also_at_end ? " and \" " + last + "\" at the end" : "") +
                " in " + edited_place(bench),
            [&] {
                const std::size_t units = text::utf16_offset(text, found->first);
                editor.select_utf16(units, units);
                type(editor, ending);
                if (!also_at_end) return;
                editor.doc_end();
                type(editor, " " + last);
            });
        copy.last_typed = also_at_end ? last : ending_with(who, step_, found->second);
        // Often saved at once, so that the other window's merge meets it.
        if (chance(0.5)) save_in_edit(who);
    }

    // One or two tokens of the window's own in its edit changed in part, as a
    // writer mends a word: the "s" made a capital, or a small letter added
    // before the "E". Most often one on each side of the word another window
    // editing the same text is at, where its caret is. Without such a token, a
    // word typed.
    void change_in_part(std::size_t who) {
        Workbench& bench = **copies_[who].window;
        editor::Editor& editor = *bench.typing.editor;
        const std::string& text = editor.text();
        std::vector<std::pair<std::size_t, std::size_t>> own;
        for (const auto& [start, end] : token_places(text)) {
            const std::string word = text.substr(start, end - start);
            if (owner_of(word) == who && is_simple(word)) own.emplace_back(start, end);
        }
        if (own.empty()) return type_word(who, false);
        std::vector<std::pair<std::size_t, std::size_t>> chosen = {one_of(own)};
        std::optional<std::size_t> theirs;
        if (const auto words = words_of_others_here(who); !words.empty()) {
            const std::size_t at = text.find(one_of(words));
            if (at != std::string::npos) theirs = at;
        }
        const auto before = std::find_if(own.rbegin(), own.rend(), [&](const auto& place) { return theirs && place.second <= *theirs; });
        const auto after = std::find_if(own.begin(), own.end(), [&](const auto& place) { return theirs && place.first > *theirs; });
        if (before != own.rend() && after != own.end() && chance(0.8)) {
            chosen = {*before, *after};
        } else if (own.size() > 1 && chance(0.5)) {
            const auto second = one_of(own);
            if (second != chosen.front()) chosen.push_back(second);
        }
        // From the last, so that the first keeps its place.
        std::sort(chosen.begin(), chosen.end(), std::greater<>());
        std::string words;
        for (const auto& [start, end] : chosen) words += (words.empty() ? "" : " and ") + text.substr(start, end - start);
        act(who, Takes::Keys, "changes " + words + " in part in " + edited_place(bench), [&] {
            for (const auto& [start, end] : chosen) {
                const std::string& now = editor.text();
                const std::size_t s = now.find_first_of("sS", start + 2);
                if (now[s] == 's' && chance(0.5)) {
                    editor.select_utf16(text::utf16_offset(now, s), text::utf16_offset(now, s + 1));
                    type(editor, "S");
                } else {
                    const std::size_t units = text::utf16_offset(now, end - 1);
                    editor.select_utf16(units, units);
                    type(editor, std::string(1, static_cast<char>('a' + pick(26))));
                }
            }
        });
        if (chance(0.5)) save_in_edit(who);
    }

    // A paste at the end of the text that makes it longer than the commit takes;
    // the writer waits for the commit, which refuses it.
    void paste_refused(std::size_t who) {
        Copy& copy = copies_[who];
        Workbench& bench = **copy.window;
        editor::Editor& editor = *bench.typing.editor;
        const bool note = bench.typing.editing->target.is<surface::Target::Note>();
        const std::size_t units = text::utf16_len(editor.text());
        const std::size_t limit = note ? kNoteUnits : kCellUnits;
        copy.window->platform.clipboard.contents = std::string(units < limit ? limit - units : 1, kFiller);
        act(who, Takes::Own, "pastes more than the commit takes into " + edited_place(bench), [&] {
            editor.doc_end();
            editor.paste();
            copy.window->platform.clock.advance(450ms);
        });
        copy.window->platform.clipboard.contents.reset();
        tell_edit(who, "its edit is now on " + edited_place(bench));
    }

    // The refused paste shortened to a few characters, and the text committed.
    void mend(std::size_t who) {
        Workbench& bench = **copies_[who].window;
        editor::Editor& editor = *bench.typing.editor;
        const std::string& text = editor.text();
        const std::size_t start = text.find(std::string(1000, kFiller));
        if (start == std::string::npos) return;
        std::size_t end = start;
        while (end < text.size() && text[end] == kFiller) ++end;
        act(who, Takes::Own, "mends the paste in " + edited_place(bench), [&] {
            editor.select_utf16(text::utf16_offset(text, start + kMendedFiller), text::utf16_offset(text, end));
            editor.backspace();
            copies_[who].window->platform.clock.advance(450ms);
        });
    }

    // White space typed at the title's end, which its commit trims; or the title
    // emptied, when it holds no other window's words (always when it is
    // "Untitled", whose commit then stores nothing new), and often saved at once.
    void title_white_space(std::size_t who) {
        Workbench& bench = **copies_[who].window;
        editor::Editor& editor = *bench.typing.editor;
        const auto held = tokens_in(editor.text());
        const bool others = std::any_of(held.begin(), held.end(), [who](const auto& t) { return owner_of(t) != who; });
        if (!others && (chance(0.5) || limits::clean_title(editor.text()) == "Untitled")) {
            act(who, Takes::Own, "empties " + edited_place(bench), [&] {
                editor.select_all();
                editor.backspace();
            });
        } else {
            act(who, Takes::Nothing, "types spaces at the end of " + edited_place(bench), [&] {
                editor.doc_end();
                type(editor, chance(0.5) ? " " : "  ");
            });
        }
        if (chance(0.5)) save_in_edit(who);
    }

    // One of the window's own words in the editor selected, either way round, to
    // be typed over by a later move. In a cell, as often as not the one that
    // begins the cell's text: a cell edit a merge left on another cell would
    // select from that cell's start, and typing over it would take the words
    // there.
    void select_own(std::size_t who) {
        Copy& copy = copies_[who];
        Workbench& bench = **copy.window;
        editor::Editor& editor = *bench.typing.editor;
        const std::string& text = editor.text();
        std::vector<std::pair<std::size_t, std::size_t>> own;
        for (const auto& [start, end] : token_places(text))
            if (owner_of(text.substr(start, end - start)) == who) own.emplace_back(start, end);
        if (own.empty()) return;
        // Most often one another window editing the same text holds too, where
        // that window's words may meet it.
        std::vector<std::pair<std::size_t, std::size_t>> shared;
        for (const auto& [start, end] : own)
            if (held_elsewhere(who, text.substr(start, end - start))) shared.emplace_back(start, end);
        if (!shared.empty() && chance(0.7)) own = shared;
        if (bench.typing.editing->target.is<surface::Target::Cell>() && own.front().first == 0 && chance(0.5))
            own.resize(1);
        const auto [start, end] = one_of(own);
        const std::string word = text.substr(start, end - start);
        act(who, Takes::Nothing, "selects " + word + " in " + edited_place(bench), [&] {
            const std::size_t from = text::utf16_offset(text, start);
            const std::size_t to = text::utf16_offset(text, end);
            if (chance(0.5))
                editor.select_utf16_from(from, to);
            else
                editor.select_utf16_from(to, from);
        });
        // Often saved at once, so that the merge meets the selection.
        if (chance(0.5)) save_in_edit(who);
        copy.selected_own = true;
    }

    // A key that saves while the edit stays open: Ctrl+S, or a zoom key, which
    // changes the workspace's settings and so is saved soon.
    void save_in_edit(std::size_t who) {
        Copy& copy = copies_[who];
        Workbench& bench = **copy.window;
        const std::string place = edited_place(bench);
        if (chance(0.5)) {
            act(who, Takes::Nothing, "presses Ctrl+S in " + place, [&] { bench.run(Cmd::Save); });
            return;
        }
        const Cmd zoom = zoom_key(copy);
        act(who, Takes::Nothing, std::string(zoom == Cmd::ZoomIn ? "zooms in" : "zooms out") + " in " + place,
            [&] { bench.run(zoom); });
    }

    // A change of a table's rows and columns, most often the table another window edits.
    void table_move(std::size_t who) {
        Workbench& bench = **copies_[who].window;
        const auto [page_id, edited] = choose_page(who);
        const model::NotePage* page = bench.session.page(page_id);
        const model::NoteBlock* table = edited && edited->note() ? model::find_block(*page, *edited->note()) : nullptr;
        if (!table || table->kind != model::BlockKind::Table) {
            table = nullptr;
            for (const auto& block : page->blocks)
                if (block.kind == model::BlockKind::Table && !block.cells.empty()) table = &block;
        }
        if (!table) return session_move(who);
        const std::string table_id = table->id;
        const std::size_t rows = table->cells.size();
        std::size_t columns = 0;
        for (const auto& row : table->cells) columns = std::max(columns, row.size());
        if (columns == 0) return;
        struct Change {
            const char* what;
            Takes takes;
            std::function<Result<void>(model::NoteBlock&)> change;
        };
        const std::size_t r = pick(rows);
        const std::size_t c = pick(std::max<std::size_t>(1, columns));
        const std::size_t to_r = pick(rows);
        const std::size_t to_c = pick(std::max<std::size_t>(1, columns));
        const auto pad = [columns](model::NoteBlock& t) {
            for (auto& row : t.cells) row.resize(columns);
        };
        std::vector<Change> changes = {
            {"moves a row of", Takes::Nothing,
             [=](model::NoteBlock& t) -> Result<void> {
                 auto row = std::move(t.cells[r]);
                 t.cells.erase(t.cells.begin() + static_cast<std::ptrdiff_t>(r));
                 t.cells.insert(t.cells.begin() + static_cast<std::ptrdiff_t>(to_r), std::move(row));
                 return {};
             }},
            {"moves a column of", Takes::Nothing,
             [=](model::NoteBlock& t) -> Result<void> {
                 pad(t);
                 for (auto& row : t.cells) {
                     auto cell = std::move(row[c]);
                     row.erase(row.begin() + static_cast<std::ptrdiff_t>(c));
                     row.insert(row.begin() + static_cast<std::ptrdiff_t>(to_c), std::move(cell));
                 }
                 return {};
             }},
            {"transposes", Takes::Nothing, [](model::NoteBlock& t) { return table::transpose(t); }},
            {"deletes a row of", Takes::Everything, [=](model::NoteBlock& t) { return table::delete_row(t, r); }},
            {"deletes a column of", Takes::Everything, [=](model::NoteBlock& t) { return table::delete_column(t, c); }},
        };
        const std::size_t new_r = pick(rows + 1);
        const std::size_t new_c = pick(columns + 1);
        if (rows < 8)
            changes.push_back({"inserts a row into", Takes::Nothing,
                               [=](model::NoteBlock& t) { return table::insert_row(t, new_r); }});
        if (columns < 6)
            changes.push_back({"inserts a column into", Takes::Nothing,
                               [=](model::NoteBlock& t) { return table::insert_column(t, new_c); }});
        const Change& chosen = one_of(changes);
        act(who, chosen.takes, std::string(chosen.what) + " table " + table_id.substr(0, 6) + " on " + short_title(page),
            [&] {
                (void)bench.session.edit_page(page_id, "Edit table", false, [&](model::NotePage& p) -> Result<void> {
                    auto* t = model::find_block(p, table_id);
                    if (!t) return std::unexpected(Error{"no table"});
                    return chosen.change(*t);
                });
            });
    }

    // What another window edits deleted, its note or table or its page, or any note.
    void delete_move(std::size_t who) {
        Copy& copy = copies_[who];
        Workbench& bench = **copy.window;
        const auto [page_id, edited] = choose_page(who);
        const model::NotePage* page = bench.session.page(page_id);
        std::optional<std::string> note = edited ? edited->note() : std::nullopt;
        if (!note && !page->blocks.empty() && chance(0.7)) note = one_of(page->blocks).id;
        if (note && model::find_block(*page, *note)) {
            act(who, Takes::Everything, "deletes note " + note->substr(0, 6) + " on " + short_title(page),
                [&] { (void)bench.session.delete_block(page_id, *note); });
            return;
        }
        act(who, Takes::Everything, "deletes the page " + short_title(page), [&] {
            if (bench.session.delete_page(page_id)) std::erase(copy.own, page_id);
        });
    }

    // A change through the workbench's session, as before edits were in the plan:
    // a note, a page, a rename, a deletion, a restore, an import, and an Undo.
    void session_move(std::size_t who) {
        Copy& copy = copies_[who];
        Workbench& bench = **copy.window;
        const std::string word = token(who, step_);
        const int roll = static_cast<int>(pick(100));
        const auto pages = live_pages(bench);
        if (roll < 30 && !pages.empty()) {
            const std::string page = one_of(pages);
            act(who, Takes::Nothing, "adds a note " + word + " to " + short_title(bench.session.page(page)), [&] {
                model::NoteBlock block;
                block.text = word;
                (void)bench.session.add_block(page, std::move(block));
            });
        } else if (roll < 55 || copy.own.empty()) {
            act(who, Takes::Nothing, "makes a page " + word, [&] {
                if (auto page = bench.session.append_page(one_of(sections_), word, chance(0.5))) copy.own.push_back(*page);
            });
        } else if (roll < 72) {
            const std::string page = one_of(copy.own);
            if (!bench.session.page(page)) return void(std::erase(copy.own, page));
            // A title that holds another window's words is the other window's too.
            const auto held = tokens_in(bench.session.page(page)->title);
            if (std::any_of(held.begin(), held.end(), [who](const auto& t) { return owner_of(t) != who; })) return;
            act(who, Takes::Own, "renames " + short_title(bench.session.page(page)) + " " + word,
                [&] { (void)bench.session.rename_page(page, word); });
        } else if (roll < 80) {
            const std::string page = one_of(copy.own);
            std::erase(copy.own, page);
            if (!bench.session.page(page)) return;
            act(who, Takes::Everything, "deletes its page " + short_title(bench.session.page(page)),
                [&] { (void)bench.session.delete_page(page); });
        } else if (roll < 87) {
            // A backup opened: what the window has, and one page more.
            act(who, Takes::Nothing, "opens a backup with a page " + word, [&] {
                Session backup(bench.workspace());
                auto page = backup.append_page(one_of(sections_), word, false);
                if (!page || !bench.session.replace(backup.workspace())) return;
                copy.own.push_back(*page);
                take_up_changes(bench);
                bench.save_now();
            });
        } else if (roll < 93) {
            act(who, Takes::Nothing, "imports a page " + word, [&] {
                auto page = interchange::import_text("imported " + word, "Imported");
                if (!page) return;
                const std::string id = page->id;
                if (bench.session.insert_page(one_of(sections_), "Import", std::move(*page))) copy.own.push_back(id);
            });
        } else {
            act(who, Takes::Own, "presses Ctrl+Z", [&] { bench.run(Cmd::Undo); });
        }
    }

    // Time passes for one window, results arrive, or a window stops. The work
    // started before has ended (see `run`).
    void happen() {
        const int roll = static_cast<int>(pick(100));
        if (roll < 40) {
            const std::size_t who = pick(copies_.size());
            Copy& copy = copies_[who];
            if (!copy.window) return;
            const auto pause = std::chrono::milliseconds(pick(900));
            copy.window->platform.clock.advance(pause);
            look(who, Takes::Nothing, "window " + std::to_string(who) + "'s time passes " + std::to_string(pause.count()) + " ms");
        } else if (roll < 80) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
            look(std::nullopt, Takes::Nothing, "results reach the windows");
        } else if (roll < 82 && case_.stops && !stopped_) {
            stop(pick(copies_.size()));
        }
    }

    // The window ends without its quit: it is held only to what it had saved.
    void stop(std::size_t who) {
        Copy& copy = copies_[who];
        if (!copy.window) return;
        watch_merges();
        copy.window.reset();
        stopped_ = true;
        // Work it started may still write: what it wrote by the end is read then.
        QThreadPool::globalInstance()->waitForDone();
        // A merge it wrote is never told: the copies the file gained since its merge
        // began may be its own.
        if (copy.merging) {
            for (const auto& [id, title] : stored_copies(database_)) untold_ += !copy.copies_before_merge.contains(id);
        }
        const std::string text = stored_text(database_);
        for (const auto& held : copy.expected)
            if (text.find(held) == std::string::npos) tell(held, "window " + std::to_string(who) + " stops unsaved");
        std::erase_if(copy.expected, [&text](const std::string& token) { return text.find(token) == std::string::npos; });
        copy.shown.clear();
        copy.own.clear();
        look(std::nullopt, Takes::Nothing, "window " + std::to_string(who) + " stops");
    }

    // Every window ends its edit (a refused paste taken back first), then saves
    // what it has, merging what the others saved, until all is saved.
    void finish() {
        ++step_;
        for (std::size_t who = 0; who < copies_.size(); ++who) {
            for (int key = 0; key < 12 && copies_[who].window && (**copies_[who].window).typing.editing; ++key) {
                Workbench& bench = **copies_[who].window;
                if (bench.typing.editing->refused && key % 2 == 1)
                    mend(who);
                else if (bench.typing.editing->refused)
                    act(who, Takes::Own, "presses Ctrl+Z at the end in " + edited_place(bench), [&] { bench.run(Cmd::Undo); });
                else
                    act(who, Takes::Nothing, "presses Escape at the end in " + edited_place(bench),
                        [&] { bench.typing.editor->escape(); });
            }
        }
        for (int round = 0; round < 8; ++round) {
            for (Copy& copy : copies_) {
                if (!copy.window) continue;
                platform::finish_background_work();
                copy.window->platform.clock.advance(700ms);
                platform::finish_background_work();
            }
            look(std::nullopt, Takes::Nothing, "the windows save at the end");
        }
    }

    void check() {
        const std::string text = stored_text(database_);
        EXPECT_EQ(OtherProgram(database_).text("PRAGMA integrity_check"), "ok");
        for (std::size_t who = 0; who < copies_.size(); ++who) {
            SCOPED_TRACE("window " + std::to_string(who));
            Copy& copy = copies_[who];
            if (copy.window) {
                Workbench& bench = **copy.window;
                EXPECT_FALSE(bench.typing.editing);
                EXPECT_FALSE(bench.saving.blocked) << bench.saving.status;
                EXPECT_TRUE(bench.saving.dirty.empty()) << bench.saving.status;
                for (const auto& line : copy.window->platform.errors.lines) ADD_FAILURE() << line;
                EXPECT_EQ(copy.window->platform.prompter.count(), 0u);
            }
            for (const auto& held : copy.expected) {
                if (text.find(held) != std::string::npos) continue;
                std::string story;
                for (const auto& line : story_[held]) story += "\n  " + line;
                ADD_FAILURE() << case_.name << ", seed " << case_.seed << ": window " << who << "'s " << held
                              << " is not in the file. What happened to it:" << story;
            }
        }
        const auto copies = stored_copies(database_);
        EXPECT_GE(told_kept_twice() + untold_, copies.size()) << "pages kept twice and never told";
        for (const auto& [id, title] : copies) {
            const std::size_t first = title.find(kCopySuffix);
            std::string story;
            for (const auto& held : tokens_in(title))
                for (const auto& line : story_[held]) story += "\n  " + held + ": " + line;
            EXPECT_EQ(title.find(kCopySuffix, first + 1), std::string::npos) << title << story;
        }
    }

    Case case_;
    std::filesystem::path database_;
    std::mt19937 random_;
    std::vector<std::string> sections_;
    std::vector<Copy> copies_;
    bool stopped_ = false;
    // Copies the stopped window may have written and never told.
    std::uint64_t untold_ = 0;
    int step_ = 0;
    // Tokens a window other than their own took away with what it deleted.
    std::set<std::string> deleted_elsewhere_;
    // Per token, each time it came into a window's text or left it, and why.
    std::map<std::string, std::vector<std::string>> story_;
};

int runs() {
    const char* wanted = std::getenv("PIMO_SAVE_RACE_RUNS");
    const int runs = wanted ? std::atoi(wanted) : 1;
    return runs > 0 ? runs : 1;
}

TEST(SaveRace, EveryTokenAWindowKeptIsInTheFile) {
    const Case cases[] = {
        {"two windows", 2, 11, 160, false},
        {"two windows, one stops", 2, 23, 160, true},
        {"three windows", 3, 37, 200, false},
        {"three windows, one stops", 3, 41, 200, true},
        {"three windows, another plan", 3, 7956, 200, false},
        {"three windows, one stops, another plan", 3, 538533, 200, true},
        // Plans a longer search found, in each of which a window's take-back or
        // mending of a paste its commit refused wrote over another window's words.
        {"two windows, a third plan", 2, 102958, 160, false},
        {"three windows, one stops, a third plan", 3, 15879, 200, true},
        {"three windows, one stops, a fourth plan", 3, 609804, 200, true},
    };
    for (int run = 0; run < runs(); ++run) {
        for (const Case& c : cases) {
            Case seeded = c;
            seeded.seed += static_cast<std::uint32_t>(run) * 7919u;
            SCOPED_TRACE(std::string(c.name) + ", seed " + std::to_string(seeded.seed));
            TempFolder folder;
            SaveRace(seeded, folder.path() / "pimo.db").run();
            if (::testing::Test::HasFailure()) return;
        }
    }
}

}  // namespace
}  // namespace pimo::testing
