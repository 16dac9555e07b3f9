// The backlinks memo and the tag finder on a real database.

#include <gtest/gtest.h>

#include <functional>

#include "app/search/backlinks.h"
#include "app/workbench/modal.h"
#include "tests/app/workbench/notebook_fixture.h"

namespace pimo::testing {
namespace {

// The to-do state comes from the block's kind; checked is set separately and picks between the
// open and the ticked box in the cases below.
model::NoteBlock tag_note(std::string text, std::vector<std::string> tags = {}, bool to_do = false, bool checked = false) {
    model::NoteBlock block;
    block.text = std::move(text);
    block.tags = std::move(tags);
    if (to_do) block.kind = model::BlockKind::Checklist;
    block.checked = checked;
    return block;
}

// Built from the page outwards, because each level is copied into its parent: a change to the page
// after that copy would not reach the workspace.
model::Workspace one_page(std::vector<model::NoteBlock> blocks) {
    model::Workspace workspace;
    model::Notebook book;
    model::NoteSection section;
    model::NotePage page;
    page.title = "Plans";
    page.blocks = std::move(blocks);
    section.pages = {page};
    book.sections = {section};
    workspace.notebooks = {book};
    return workspace;
}

// The limit counts characters, not bytes. The emoji takes four bytes in UTF-8, so seventy of them
// are 280 bytes, and a cut at 70 bytes would split one. The glyph and its two spaces come on top
// of the seventy. A to-do's box takes precedence over a tag's glyph, and a line break in the text
// is kept.
TEST(TagRows, GlyphAndTheFirstSeventyCharacters) {
    const std::string hundred(100, 'a');
    std::string astral;
    for (int i = 0; i < 80; ++i) astral += "😀";
    std::string seventy_astral;
    for (int i = 0; i < 70; ++i) seventy_astral += "😀";
    struct Case {
        model::NoteBlock block;
        std::optional<std::string> title;
    };
    const Case cases[] = {
        {tag_note("plain"), std::nullopt},
        {tag_note("star", {"Important"}), "★  star"},
        {tag_note("open", {}, true), "☐  open"},
        {tag_note("done", {}, true, true), "☑  done"},
        {tag_note("tagged to-do", {"Question"}, true), "☐  tagged to-do"},
        {tag_note("two\nlines", {"Important"}), "★  two\nlines"},
        {tag_note(hundred, {"Important"}), "★  " + std::string(70, 'a')},
        {tag_note(astral, {"Important"}), "★  " + seventy_astral},
        {tag_note("", {"Important"}), "★  "},
    };
    for (const Case& c : cases) {
        // The block is copied into the page with its id, so the row's block_id can be compared
        // with the case's own block.
        const auto rows = search_pane::tag_rows(one_page({c.block}));
        if (!c.title) {
            EXPECT_TRUE(rows.empty()) << c.block.text;
            continue;
        }
        ASSERT_EQ(rows.size(), 1u) << c.block.text;
        EXPECT_EQ(rows[0].title, *c.title);
        EXPECT_EQ(rows[0].detail, "Plans");
        EXPECT_EQ(rows[0].block_id, c.block.id);
    }
}

TEST(TagRows, MoreItemCountsThoseNotShown) {
    // Three backlinks fit without a further item; with five, the remaining two are announced as
    // "+2".
    EXPECT_EQ(search_pane::more_backlinks(3), std::nullopt);
    EXPECT_EQ(search_pane::more_backlinks(5), "+2");
}

class Finders : public NotebookTest {};

TEST_F(Finders, BacklinksRecomputeOncePerRevisionAndPage) {
    // A reference to the bench's own memo, whose computations counter tells a fresh walk from a
    // kept answer.
    auto& memo = bench().finding.backlinks;
    EXPECT_TRUE(bench().current_backlinks().empty());
    // The baseline is taken after the first call, so whatever was computed up to here doesn't
    // matter, only the differences.
    const auto first = memo.computations;
    for (int i = 0; i < 5; ++i) bench().current_backlinks();
    EXPECT_EQ(memo.computations, first);

    // A link from another page shows after the change, without a new selection.
    ASSERT_TRUE(bench().session.edit_page(ids.gamma, "link", true, [&](model::NotePage& page) -> Result<void> {
        model::NoteBlock linking;
        linking.text = "see alpha";
        // The mark covers the three characters of "see" and carries the link; the words themselves
        // play no part in finding it.
        linking.marks.push_back(model::TextMark{0, 3, model::TextFormat{}, links::page_link(ids.alpha)});
        page.blocks.push_back(linking);
        return {};
    }));
    const auto& pages = bench().current_backlinks();
    // The edit changed the workspace while the page stayed the same, which costs exactly one
    // computation. The repeated call below costs none.
    EXPECT_EQ(memo.computations, first + 1);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].page_id, ids.gamma);
    bench().current_backlinks();
    EXPECT_EQ(memo.computations, first + 1);

    // Changing page costs a computation as well: one for delta and one more on returning to alpha,
    // which makes first + 3. The memo doesn't keep alpha's earlier answer, though nothing was
    // edited in between.
    bench().navigate(ids.delta);
    EXPECT_TRUE(bench().current_backlinks().empty());
    bench().current_backlinks();
    bench().navigate(ids.alpha);
    EXPECT_EQ(bench().current_backlinks().size(), 1u);
    EXPECT_EQ(memo.computations, first + 3);
}

model::NoteBlock linking(std::initializer_list<std::string> pages) {
    model::NoteBlock block;
    block.text = "see also";
    std::int32_t at = 0;
    // Each target gets its own one-character mark, at 0, 1, 2 and so on, so marks don't overlap.
    // The text has eight characters, room for eight targets.
    for (const std::string& page : pages) block.marks.push_back(model::TextMark{at++, 1, model::TextFormat{}, links::page_link(page)});
    return block;
}

// The memo keeps each page's targets between walks; after every kind of change
// it must still give what a full walk of the workspace gives, rows and order.
TEST_F(Finders, BacklinksAfterEditsMatchAFullWalk) {
    auto& session = bench().session;
    const auto add_links = [&](std::string page, std::initializer_list<std::string> targets) {
        // The block is built now and captured by value. The step runs later, when the array behind
        // the initializer_list is gone.
        return [&session, page, block = linking(targets)] {
            return session.edit_page(page, "link", true, [&](model::NotePage& p) -> Result<void> {
                p.blocks.push_back(block);
                return {};
            });
        };
    };
    const auto drop_links = [&](std::string page) {
        return [&session, page] {
            return session.edit_page(page, "unlink", true, [](model::NotePage& p) -> Result<void> {
                // Clears every mark in the page, not just the links to one target.
                for (auto& block : p.blocks) block.marks.clear();
                return {};
            });
        };
    };
    struct Step {
        std::string name;
        std::function<Result<void>()> apply;
        std::vector<std::string> linking_alpha;  // titles, in order
    };
    // The steps build on each other, so their order matters. A page linking to itself is not among
    // its own backlinks. Moving "Later" to the front of another section puts it before "Beta", as
    // rows follow workspace order. The first undo takes back the restore and the second the
    // deletion, so the row goes and returns; the two redos repeat that.
    const Step steps[] = {
        {"link added", add_links(ids.gamma, {ids.alpha}), {"Gamma"}},
        {"links to two pages", add_links(ids.beta, {ids.alpha, ids.delta}), {"Beta", "Gamma"}},
        {"link to itself", add_links(ids.alpha, {ids.alpha, ids.gamma}), {"Beta", "Gamma"}},
        {"page renamed", [&] { return session.rename_page(ids.gamma, "Later"); }, {"Beta", "Later"}},
        {"page moved", [&] { return session.move_page(ids.gamma, ids.work, 0); }, {"Later", "Beta"}},
        {"link removed", drop_links(ids.beta), {"Later"}},
        {"page deleted",
         [&]() -> Result<void> {
             // delete_page returns a value on success, so the outcome is reduced to a Result<void>
             // that fits the step, with its error kept.
             if (auto deleted = session.delete_page(ids.gamma); !deleted) return std::unexpected(deleted.error());
             return {};
         },
         {}},
        {"page restored", [&] { return session.restore_page(ids.gamma, std::nullopt); }, {"Later"}},
        {"undo", [&] { return session.undo(); }, {}},
        {"undo again", [&] { return session.undo(); }, {"Later"}},
        {"redo", [&] { return session.redo(); }, {}},
        {"redo again", [&] { return session.redo(); }, {"Later"}},
        {"link added again", add_links(ids.delta, {ids.alpha}), {"Delta", "Later"}},
        {"page duplicated", [&]() -> Result<void> {
             if (auto copy = session.duplicate_page(ids.delta); !copy) return std::unexpected(copy.error());
             return {};
         }, {}},
    };
    // One memo serves all the steps, so a target left over from an earlier state would show up as
    // a difference. A new memo per step would have nothing stale to get wrong.
    links::Backlinks memo;
    const std::vector<std::string> targets = {ids.alpha, ids.beta, ids.gamma, ids.delta};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_TRUE(step.apply());
        const model::Workspace& workspace = session.workspace();
        // Asking for four pages in turn also makes the memo switch target within one state of the
        // workspace, including gamma while it is deleted.
        for (const std::string& target : targets) {
            const auto walked = links::backlinks(workspace, target);
            EXPECT_EQ(memo.current(workspace, target), walked) << target;
            // The expected titles are written out for alpha alone; the other targets are compared
            // with the full walk.
            if (target != ids.alpha) continue;
            std::vector<std::string> titles;
            for (const auto& row : walked) titles.push_back(row.page_title);
            // The copy's title is not spelled out here, so that step checks the number instead:
            // Delta, its copy and Later.
            if (step.name != "page duplicated") EXPECT_EQ(titles, step.linking_alpha);
            else EXPECT_EQ(titles.size(), 3u);  // the copy links too
        }
    }
}

TEST_F(Finders, FindTagsPromptsWhenThereIsNothing) {
    // Counted beforehand so that the check is for exactly one new prompt, whatever was shown
    // during set-up.
    const auto prompts = window->platform.prompter.count();
    bench().run(Cmd::FindTags);
    ASSERT_EQ(window->platform.prompter.count(), prompts + 1);
    const auto& prompt = window->platform.prompter.last();
    EXPECT_EQ(prompt.title, "Find tags");
    EXPECT_EQ(prompt.buttons, std::vector<std::string>{"Close"});
    EXPECT_EQ(prompt.detail,
              "No tags or to-do items yet. Select a note and choose To Do Tag, Important, or Question on Home.");
    EXPECT_FALSE(bench().overlays.modal);
}

TEST_F(Finders, FindTagsOpensTheChosenNote) {
    ASSERT_TRUE(bench().session.edit_page(ids.gamma, "tag", true, [&](model::NotePage& page) -> Result<void> {
        page.blocks.push_back(tag_note("call back", {"Important"}));
        return {};
    }));
    // The id is read back from the session after the edit, so it is the one the stored block
    // really has.
    const std::string tagged = bench().session.page(ids.gamma)->blocks.back().id;
    bench().run(Cmd::FindTags);
    ASSERT_TRUE(bench().overlays.modal);
    EXPECT_EQ(bench().overlays.modal->title, "Tagged notes and to-do items");
    // Accepts without choosing a row first. The note tagged above is the one expected, since the
    // fixture starts without tags or to-do items, as the test before shows.
    bench().accept_modal();
    EXPECT_EQ(bench().session.selected_page_id(), ids.gamma);
    // Going to the page is not enough: the tagged block itself must end up selected.
    EXPECT_EQ(bench().surface.selected, tagged);
}

}  // namespace
}  // namespace pimo::testing
