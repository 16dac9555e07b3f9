// The backlinks memo and the tag finder on a real database.

#include <gtest/gtest.h>

#include "app/search/backlinks.h"
#include "app/workbench/modal.h"
#include "tests/app/workbench/notebook_fixture.h"

namespace pimo::testing {
namespace {

model::NoteBlock tag_note(std::string text, std::vector<std::string> tags = {}, bool to_do = false, bool checked = false) {
    model::NoteBlock block;
    block.text = std::move(text);
    block.tags = std::move(tags);
    if (to_do) block.kind = model::BlockKind::Checklist;
    block.checked = checked;
    return block;
}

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
    EXPECT_EQ(search_pane::more_backlinks(3), std::nullopt);
    EXPECT_EQ(search_pane::more_backlinks(5), "+2");
}

class Finders : public NotebookTest {};

TEST_F(Finders, BacklinksRecomputeOncePerRevisionAndPage) {
    auto& memo = bench().backlinks;
    EXPECT_TRUE(bench().current_backlinks().empty());
    const auto first = memo.computations;
    for (int i = 0; i < 5; ++i) bench().current_backlinks();
    EXPECT_EQ(memo.computations, first);

    // A link from another page shows after the change, without a new selection.
    ASSERT_TRUE(bench().session.edit_page(ids.gamma, "link", true, [&](model::NotePage& page) -> Result<void> {
        model::NoteBlock linking;
        linking.text = "see alpha";
        linking.marks.push_back(model::TextMark{0, 3, model::TextFormat{}, links::page_link(ids.alpha)});
        page.blocks.push_back(linking);
        return {};
    }));
    const auto& pages = bench().current_backlinks();
    EXPECT_EQ(memo.computations, first + 1);
    ASSERT_EQ(pages.size(), 1u);
    EXPECT_EQ(pages[0].page_id, ids.gamma);
    bench().current_backlinks();
    EXPECT_EQ(memo.computations, first + 1);

    bench().navigate(ids.delta);
    EXPECT_TRUE(bench().current_backlinks().empty());
    bench().current_backlinks();
    bench().navigate(ids.alpha);
    EXPECT_EQ(bench().current_backlinks().size(), 1u);
    EXPECT_EQ(memo.computations, first + 3);
}

TEST_F(Finders, FindTagsPromptsWhenThereIsNothing) {
    const auto prompts = window->platform.prompter.count();
    bench().run(Cmd::FindTags);
    ASSERT_EQ(window->platform.prompter.count(), prompts + 1);
    const auto& prompt = window->platform.prompter.last();
    EXPECT_EQ(prompt.title, "Find tags");
    EXPECT_EQ(prompt.buttons, std::vector<std::string>{"Close"});
    EXPECT_EQ(prompt.detail,
              "No tags or to-do items yet. Select a note and choose To Do Tag, Important, or Question on Home.");
    EXPECT_FALSE(bench().modal);
}

TEST_F(Finders, FindTagsOpensTheChosenNote) {
    ASSERT_TRUE(bench().session.edit_page(ids.gamma, "tag", true, [&](model::NotePage& page) -> Result<void> {
        page.blocks.push_back(tag_note("call back", {"Important"}));
        return {};
    }));
    const std::string tagged = bench().session.page(ids.gamma)->blocks.back().id;
    bench().run(Cmd::FindTags);
    ASSERT_TRUE(bench().modal);
    EXPECT_EQ(bench().modal->title, "Tagged notes and to-do items");
    bench().accept_modal();
    EXPECT_EQ(bench().session.selected_page_id(), ids.gamma);
    EXPECT_EQ(bench().surface.selected, tagged);
}

}  // namespace
}  // namespace pimo::testing
