// The command palette: its entries, ranking, opening, highlight, accepting,
// recent targets and link mode; and the notice bar's Undo.

#include <gtest/gtest.h>

#include <set>

#include "app/workbench/command_palette.h"
#include "app/workbench/ribbon.h"
#include "core/links.h"
#include "core/rich_text.h"
#include "tests/app/workbench/notebook_fixture.h"

namespace pimo::testing {
namespace {

using namespace command_palette;
using namespace std::chrono_literals;

// Checks the palette from its list of entries to the action a chosen row performs. Entries are
// built from the ribbon, fixed commands, templates, themes and the workspace; rank turns a query
// and the recent targets into rows that refer to entries by index, and the open palette keeps a
// highlight into those rows. The fixture tests type into the query field or emit its editor
// events, then look at the modal, the session and the remembered targets. The last group covers
// the notice bar, whose Undo works only while the document is still as it was when the notice
// appeared.
Entry entry(std::string title, std::string detail, Target target) {
    std::string crumb = detail + " › " + title;
    return Entry{std::move(title), std::move(detail), std::move(target), std::move(crumb)};
}

Target page_target(std::string id) { return Target{Target::Page{std::move(id)}}; }
Target command(workbench::Cmd code) { return Target{Target::Cmd{code}}; }

TEST(PaletteEntries, CommandsOnceThenFixedTemplatesThemesAndTheWorkspace) {
    NotebookIds ids;
    Session session(editing_workspace(ids));
    const auto list = entries(session);
    // The first ribbon button of each command, labelled and placed by its tab and group.
    const auto tabs = ribbon::tabs();
    ASSERT_EQ(list.front().title, tabs[0].groups[0].items[0].label);
    EXPECT_EQ(list.front().detail, std::string(tabs[0].name) + " › " + std::string(tabs[0].groups[0].name));
    std::set<std::uint8_t> commands;
    std::size_t first_fixed = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        const auto* cmd = std::get_if<Target::Cmd>(&list[i].target.value);
        if (!cmd) continue;
        // The insert reports false for a code already in the set, so a command offered both by the
        // ribbon and by the fixed list fails here with its title.
        EXPECT_TRUE(commands.insert(code_of(cmd->code)).second) << list[i].title;
        if (list[i].title == "Save" && list[i].detail == "File") first_fixed = i;
    }
    // Zero means that Save was not found, as index 0 is taken by the first ribbon button. The
    // offsets below would then be meaningless.
    ASSERT_GT(first_fixed, 0u);
    // Offsets count from Save: commands fill 0 to 15, templates 16 to 19, themes 20 to 31, and the
    // workspace starts at 32. Adding an entry to one of these blocks shifts all the numbers after
    // it.
    EXPECT_EQ(list[first_fixed + 15].title, "Delete section");
    EXPECT_EQ(list[first_fixed + 16].title, "Blank page");
    EXPECT_EQ(list[first_fixed + 16].detail, "New page from template");
    EXPECT_EQ(list[first_fixed + 20].title, "Theme: " + std::string(theme::PALETTES[0].name));
    EXPECT_EQ(list[first_fixed + 20].detail, "View › Theme");
    const auto& section = list[first_fixed + 32];
    EXPECT_EQ(section.title, "Work");
    EXPECT_EQ(section.detail, "Book");
    EXPECT_EQ(list[first_fixed + 33].title, "Alpha");
    EXPECT_EQ(list[first_fixed + 33].detail, "Book › Work");
    EXPECT_EQ(list[first_fixed + 33].breadcrumb, "Book › Work › Alpha");
    EXPECT_EQ(list.back().title, "Empty");
}

TEST(PaletteEntries, GroupPathsUseTheBreadcrumbSeparator) {
    model::Workspace workspace;
    model::Notebook book;
    book.title = "A / B";
    model::SectionGroup group;
    group.title = "G";
    model::NoteSection section;
    section.group_id = group.id;
    section.title = "S";
    book.section_groups = {group};
    book.sections = {section};
    workspace.notebooks = {book};
    Session session(workspace);
    const auto list = entries(session);
    // The slash in the notebook's own title also turns into the separator, so "A / B" with group G
    // reads as three steps.
    EXPECT_EQ(list.back().detail, "A › B › G");
}

TEST(PaletteRank, BlankListsRecentThenPagesThenTheRest) {
    const std::vector<Entry> list{entry("Bold", "Home › Font", command(Cmd::Bold)),
                                  entry("Work", "Book", Target{Target::Section{"s"}}),
                                  entry("Alpha", "Book › Work", page_target("a")),
                                  entry("Beta", "Book › Work", page_target("b"))};
    // The middle target matches no entry, like a page that has since been deleted, and must be
    // skipped without leaving a gap.
    const std::vector<Target> recent{page_target("b"), page_target("gone"), command(Cmd::Bold)};
    const auto rows = rank(list, "  ", recent, 60);
    std::vector<std::size_t> order;
    for (const auto& row : rows) {
        order.push_back(row.entry);
        EXPECT_TRUE(row.positions.empty());
    }
    // Beta and Bold come first in the order of the recent list, then Alpha as the remaining page,
    // then the Work section. Entries already listed as recent are not repeated.
    EXPECT_EQ(order, (std::vector<std::size_t>{3, 0, 2, 1}));
    EXPECT_EQ(rank(list, "", recent, 2).size(), 2u);
}

TEST(PaletteRank, TitleMatchesGainAndTiesKeepEntryOrder) {
    const std::vector<Entry> list{entry("Save", "File", command(Cmd::Save)),
                                  entry("Gamma", "Book › Work", page_target("g")),
                                  entry("Gamma", "Book › Work", page_target("h"))};
    // Found only through the breadcrumb: nothing highlighted.
    const auto crumb = rank(list, "file save", {}, 60);
    ASSERT_FALSE(crumb.empty());
    EXPECT_EQ(crumb[0].entry, 0u);
    EXPECT_TRUE(crumb[0].positions.empty());
    // Title matches are highlighted; equal rows keep their order, a recent one moves up.
    const auto ties = rank(list, "gam", {}, 60);
    ASSERT_EQ(ties.size(), 2u);
    EXPECT_EQ(ties[0].entry, 1u);
    EXPECT_EQ(ties[0].positions, (std::vector<std::size_t>{0, 1, 2}));
    // Both Gamma rows match equally well, so being recent is enough to lift entry 2 over entry 1.
    const std::vector<Target> recent{page_target("h")};
    EXPECT_EQ(rank(list, "gam", recent, 60)[0].entry, 2u);
    EXPECT_TRUE(rank(list, "xyz", {}, 60).empty());
}

TEST(PaletteRank, PreparedEntriesRankAsTheEntriesDo) {
    NotebookIds ids;
    Session session(editing_workspace(ids));
    std::vector<Entry> list = entries(session);
    // Two entries with the same title and detail, kept apart by another one, make the comparison
    // cover ties as well.
    list.push_back(entry("Gamma", "Book › Work", page_target("g")));
    list.push_back(entry("Ärger über Gämse", "Book › Wörk", page_target("u")));
    list.push_back(entry("Gamma", "Book › Work", page_target("h")));
    const PreparedEntries prepared = prepare(list);
    const std::vector<Target> recent{page_target("h"), command(Cmd::Save)};
    // The queries range over blank, accented, upper-case, multi-word and unmatched text, and the
    // small limit checks that both forms of rank also cut the list at the same row.
    for (const char* query : {"", "  ", "gam", "g", "file save", "ärg", "agse", "BOOK work", "zzz", "e"}) {
        for (const std::size_t limit : {std::size_t{3}, kShownRows}) {
            EXPECT_EQ(rank(prepared, query, recent, limit), rank(list, query, recent, limit)) << query << ' ' << limit;
            EXPECT_EQ(rank(prepared, query, {}, limit), rank(list, query, {}, limit)) << query << ' ' << limit;
        }
    }
}

TEST(PaletteRank, HighlightsMergeByteRangesOfMultiByteTitles) {
    using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;
    // Positions count characters while ranges are half-open byte offsets. É takes two bytes and t
    // one, so characters 0 and 1 merge into bytes 0 to 3.
    EXPECT_EQ(highlight_ranges("Éte", std::vector<std::size_t>{0, 1}), (Ranges{{0, 3}}));
    // The emoji takes four bytes: it begins at byte 1, b follows at byte 5, and the merged range
    // ends at 6.
    EXPECT_EQ(highlight_ranges("a😀b", std::vector<std::size_t>{1, 2}), (Ranges{{1, 6}}));
    // Positions 0 and 2 do not touch and stay separate, and position 9 lies beyond the title and
    // is dropped.
    EXPECT_EQ(highlight_ranges("abc", std::vector<std::size_t>{0, 2, 9}), (Ranges{{0, 1}, {2, 3}}));
    EXPECT_EQ(kind_label(command(Cmd::Bold)), "Command");
    EXPECT_EQ(kind_label(Target{Target::Theme{"x"}}), "Theme");
}

class Palette : public NotebookTest {
protected:
    // Valid only while the palette is the open dialog. Accepting or cancelling removes the modal,
    // so the reference must be fetched anew after each opening.
    CommandPalette& palette() { return bench().overlays.modal->kind.get_if<dialogs::Kind::CommandPalette>()->palette; }
    void query(std::string text) { palette().query->edit({0, palette().query->text().size()}, text, false); }
    // Goes through two indexes: the highlight picks a row, and the row names its entry. It needs
    // at least one row.
    const Entry& highlighted() { return palette().entries[palette().rows[palette().highlighted].entry]; }
};

TEST_F(Palette, OpensWithItsTitlePlaceholderAndPagesFirst) {
    // An open context menu is planted first to show that opening the palette closes it.
    bench().overlays.menu = ContextMenu{};
    bench().open_palette(false);
    ASSERT_TRUE(bench().overlays.modal);
    EXPECT_FALSE(bench().overlays.menu);
    EXPECT_EQ(bench().overlays.modal->title, "Go to anything");
    EXPECT_EQ(bench().overlays.modal->kind.accept_label(), "Open");
    EXPECT_EQ(palette().query->placeholder(), "Type a command, page or section");
    EXPECT_TRUE(palette().query->list_navigation());
    EXPECT_EQ(palette().rows.size(), 60u);
    // Nothing is recent yet and the query is blank, so the first page leads even though commands
    // come first among the entries.
    EXPECT_EQ(highlighted().title, "Alpha");
    EXPECT_EQ(bench().focus(), platform::Focus::Field);

    bench().open_palette(true);  // refused over an open dialog
    EXPECT_EQ(bench().overlays.modal->title, "Go to anything");
}

TEST_F(Palette, TypingRanksAgainAndMovesStayInside) {
    bench().open_palette(false);
    query("delta");
    EXPECT_EQ(highlighted().title, "Delta");
    const auto step = [this](int delta) {
        emit palette().query->emitted(editor::EditorEvent{editor::EditorEvent::ListMove{delta}});
        return palette().highlighted;
    };
    EXPECT_EQ(step(-1), 0u);
    const std::size_t last = palette().rows.size() - 1;
    // From row 0, last steps reach the end, and the two extra ones must neither wrap round nor run
    // past it.
    for (std::size_t i = 0; i < last + 2; ++i) step(1);
    EXPECT_EQ(palette().highlighted, last);
    query("qqqqqqq");
    EXPECT_TRUE(palette().rows.empty());
    // With no rows there is no last index to stop at, so the highlight has to stay at 0.
    step(1);
    EXPECT_EQ(palette().highlighted, 0u);
    bench().accept_modal();  // no rows: only closes
    EXPECT_FALSE(bench().overlays.modal);
    EXPECT_TRUE(bench().finding.recent_targets.empty());
}

TEST_F(Palette, AcceptingActsAndRemembersTargets) {
    bench().open_palette(false);
    query("gamma");
    emit palette().query->emitted(editor::EditorEvent{editor::EditorEvent::Submit{}});
    EXPECT_FALSE(bench().overlays.modal);
    EXPECT_EQ(*bench().session.selected_page_id(), ids.gamma);
    EXPECT_EQ(bench().finding.recent_targets, (std::vector<Target>{page_target(ids.gamma)}));

    bench().open_palette(false);
    query("Empty");
    // Passing false only highlights the row, so the dialog stays open; passing true accepts it.
    bench().palette_row(0, false);
    ASSERT_TRUE(bench().overlays.modal);
    bench().palette_row(0, true);
    EXPECT_EQ(bench().view_flags.nav_section, ids.empty);
    EXPECT_EQ(bench().finding.recent_targets.size(), 2u);

    // Choosing again moves a target to the front once; a ninth pushes the oldest out.
    bench().open_palette(false);
    // The blank query lists recent targets first, and the section chosen last leads them.
    EXPECT_EQ(std::get<Target::Section>(highlighted().target.value).id, ids.empty);
    bench().cancel_modal();
    // Gamma, Empty and nine themes make eleven different targets, of which the newest eight are
    // kept.
    for (std::size_t i = 0; i < 9; ++i) {
        bench().open_palette(false);
        query("Theme: " + std::string(theme::PALETTES[i].name));
        // The theme's own row is the best match of its full name.
        for (std::size_t r = 0; r < palette().rows.size(); ++r)
            if (palette().entries[palette().rows[r].entry].title == "Theme: " + std::string(theme::PALETTES[i].name))
                palette().highlighted = r;
        bench().accept_modal();
    }
    ASSERT_EQ(bench().finding.recent_targets.size(), 8u);
    EXPECT_EQ(bench().finding.recent_targets.front(), (Target{Target::Theme{theme::PALETTES[8].id}}));
    EXPECT_EQ(theme::Palette::for_settings(bench().workspace().settings).id, theme::PALETTES[8].id);
}

TEST_F(Palette, LinkModeListsPagesAndLinksWithoutRemembering) {
    bench().begin_edit(ids.text);
    // The five units are the whole text, "hello", which is why every run of the note is expected
    // to carry the link at the end.
    editor().select_utf16(0, 5);
    bench().run(Cmd::InsertPageLink);
    ASSERT_TRUE(bench().overlays.modal);
    // The edit has to stay open beneath the dialog, since the link is applied to its selection.
    EXPECT_TRUE(bench().typing.editing);
    EXPECT_EQ(bench().overlays.modal->title, "Link to page");
    EXPECT_EQ(bench().overlays.modal->kind.accept_label(), "Link");
    EXPECT_EQ(palette().query->placeholder(), "Find the page to link to");
    for (const auto& row : palette().rows)
        EXPECT_EQ(kind_label(palette().entries[row.entry].target), "Page");
    query("beta");
    bench().accept_modal();
    EXPECT_TRUE(bench().finding.recent_targets.empty());
    for (const auto& run : rich_text::runs(note(ids.text))) EXPECT_EQ(run.link, links::page_link(ids.beta));
}

TEST_F(Palette, EscapeClosesWithoutActing) {
    bench().open_palette(false);
    emit palette().query->emitted(editor::EditorEvent{editor::EditorEvent::Cancel{}});
    EXPECT_FALSE(bench().overlays.modal);
    EXPECT_EQ(bench().focus(), platform::Focus::Root);
    EXPECT_EQ(*bench().session.selected_page_id(), ids.alpha);
}

class NoticeUndo : public NotebookTest {};

TEST_F(NoticeUndo, UndoesWhileTheDocumentIsAsTheNoticeFoundIt) {
    rename(bench(), ids.alpha, "Changed");
    // The notice is shown after the rename and nothing follows it, so its Undo takes back exactly
    // that rename.
    bench().show_notice("Replaced 1", true);
    bench().notice_undo();
    EXPECT_FALSE(bench().overlays.notice);
    EXPECT_EQ(page(ids.alpha).title, "Alpha");
}

TEST_F(NoticeUndo, NewerEditsOrAnEmptyHistoryKeepTheDocument) {
    const std::string changed = "The document has changed. Use the regular Undo command to review newer edits first.";
    bench().show_notice("Merged", true);  // nothing to undo yet
    bench().notice_undo();
    ASSERT_TRUE(bench().overlays.notice);
    EXPECT_EQ(bench().overlays.notice->text, changed);
    EXPECT_FALSE(bench().overlays.notice->undoable);

    rename(bench(), ids.alpha, "One");
    bench().show_notice("Replaced 1", true);
    // This rename is newer than the notice. A plain undo would revert it instead of the change the
    // notice speaks of, so the Undo is refused and the notice's text replaced.
    rename(bench(), ids.alpha, "Two");
    bench().notice_undo();
    EXPECT_EQ(bench().overlays.notice->text, changed);
    EXPECT_EQ(page(ids.alpha).title, "Two");
}

TEST_F(NoticeUndo, TypingNotYetCommittedCountsAsANewerEdit) {
    rename(bench(), ids.alpha, "One");
    bench().show_notice("Replaced 1", true);
    bench().begin_edit(ids.text);
    type("!");  // not committed: the timer is still running
    // The pending text is committed first and so becomes an edit newer than the notice. The title
    // stays One, the typed text is kept, and the notice can no longer undo.
    bench().notice_undo();
    EXPECT_EQ(page(ids.alpha).title, "One");
    EXPECT_EQ(note(ids.text).text, "hello!");
    ASSERT_TRUE(bench().overlays.notice);
    EXPECT_FALSE(bench().overlays.notice->undoable);
}

TEST_F(NoticeUndo, AFailedCommitStopsIt) {
    rename(bench(), ids.alpha, "One");
    bench().show_notice("Replaced 1", true);
    bench().begin_edit(ids.text);
    type("!");
    // Removes the block under the open editor, so the pending text has nowhere to go and the
    // commit fails.
    ASSERT_TRUE(bench().session.delete_block(ids.alpha, ids.text));
    bench().notice_undo();
    EXPECT_EQ(window->platform.prompter.last().detail, "Resolve the current text edit before continuing.");
    // The notice keeps its own text because the undo stopped before the document was compared with
    // it.
    EXPECT_EQ(bench().overlays.notice->text, "Replaced 1");
}

}  // namespace
}  // namespace pimo::testing
