/*
 * Checks the ribbon's fixed table of tabs, groups and buttons against what the rest of the program
 * relies on: its size and order, loadable icons, tooltips, and which commands appear where. The
 * tests walk the result of tabs() in table order, either nested or flattened by buttons(), and
 * share no state, so they can run in any order. The totals are exact: adding or removing a button
 * means changing the expected numbers here, in more than one test.
 */
#include "app/workbench/ribbon.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/kit/assets.h"

namespace pimo::ribbon {
namespace {

using workbench::Cmd;

// Flattens the table into copies, ordered by tab, then group, then button. A command that stands
// on two buttons appears twice.
std::vector<Command> buttons() {
    std::vector<Command> all;
    for (const Tab& tab : tabs()) {
        for (const Group& group : tab.groups) all.insert(all.end(), group.items.begin(), group.items.end());
    }
    return all;
}

TEST(Ribbon, EightTabsOfThirtyOneGroupsAndOneHundredAndThreeButtons) {
    const std::vector<Tab> table = tabs();
    std::vector<std::string_view> names;
    std::size_t groups = 0;
    for (const Tab& tab : table) {
        names.push_back(tab.name);
        groups += tab.groups.size();
        // An empty group would not show in the totals, so each one is checked on its own and named
        // on failure.
        for (const Group& group : tab.groups) EXPECT_FALSE(group.items.empty()) << tab.name << " › " << group.name;
    }
    EXPECT_EQ(names, (std::vector<std::string_view>{"Home", "Insert", "Draw", "History", "Review", "View", "Table",
                                                    "Help"}));
    EXPECT_EQ(groups, 31u);
    EXPECT_EQ(buttons().size(), 103u);
    ASSERT_EQ(table.back().groups.size(), 1u);
    EXPECT_EQ(table.back().groups.front().name, "Pimo");
}

TEST(Ribbon, EveryIconIsEmbeddedOrAGlyph) {
    std::set<std::string_view> glyphs;
    for (const Command& button : buttons()) {
        if (const auto glyph = button.glyph()) {
            glyphs.insert(*glyph);
            EXPECT_EQ(button.command, Cmd::ZoomReset);
            // A button with a glyph draws text in place of an icon, so there is no file to load
            // for it.
            continue;
        }
        EXPECT_TRUE(assets::Assets::load(assets::icon_path(button.icon))) << button.label << ": " << button.icon;
    }
    // Comparing the whole set also fails when no button has a glyph, which the check inside the
    // loop would miss.
    EXPECT_EQ(glyphs, std::set<std::string_view>{"1:1"});
}

TEST(Ribbon, FiveButtonsHaveTheirOwnTooltipTheRestShowTheirLabel) {
    int tipped = 0;
    for (const Command& button : buttons()) {
        if (button.tip) {
            ++tipped;
            EXPECT_EQ(button.tooltip(), *button.tip);
        } else {
            EXPECT_EQ(button.tooltip(), button.label);
        }
    }
    EXPECT_EQ(tipped, 5);
    // The first button of the first group of the first tab; moving Paste within the table breaks
    // this lookup.
    const Command paste = tabs().front().groups.front().items.front();
    EXPECT_EQ(paste.command, Cmd::PasteNote);
    EXPECT_FALSE(paste.small);
    EXPECT_EQ(paste.tooltip(), "Paste a copied note container (Ctrl+V inside text pastes text)");
}

// The palette offers each command once, from its first button in table order.
TEST(Ribbon, AWalkInOrderMeetsSharedCommandsOnTheirFirstButton) {
    std::set<Cmd> seen;
    std::vector<std::string> first_of_shared;
    for (const Tab& tab : tabs()) {
        for (const Group& group : tab.groups) {
            for (const Command& button : group.items) {
                const bool shared = button.command == Cmd::Undo || button.command == Cmd::NewText ||
                                    button.command == Cmd::Find;
                // The insertion must stand first. With the operands swapped, commands that are not
                // shared would never enter the set, and the count of distinct commands below would
                // be wrong.
                if (seen.insert(button.command).second && shared) {
                    first_of_shared.push_back(std::string(tab.name) + " › " + std::string(group.name) + ": " +
                                              std::string(button.label));
                }
            }
        }
    }
    EXPECT_EQ(first_of_shared, (std::vector<std::string>{"Home › Editing: Find", "Home › Editing: Text container",
                                                         "Draw › Edit: Undo"}));
    // 103 buttons less 6 repeats leaves 97 distinct commands.
    EXPECT_EQ(seen.size(), 103u - 6u);  // Undo, Redo, Find, Replace, FindTags and NewText stand twice
    // Nothing that has no place on the ribbon stands on it.
    for (const Cmd absent : {Cmd::ShowFile, Cmd::Save, Cmd::EditTable, Cmd::RenameNotebook, Cmd::PromotePage}) {
        EXPECT_FALSE(seen.contains(absent)) << int(absent);
    }
}

TEST(Ribbon, TheDrawTabCarriesEveryToolAndNoOtherTabDoes) {
    std::set<int> tools_on_draw;
    for (const Tab& tab : tabs()) {
        for (const Group& group : tab.groups) {
            for (const Command& button : group.items) {
                const int code = int(button.command);
                // Tools are recognised by their numeric range, so this relies on the tool commands
                // standing together in the enum. A command inserted between the two ends would be
                // taken for a tool.
                if (code < int(Cmd::ToolSelect) || code > int(Cmd::ToolConnect)) continue;
                EXPECT_EQ(tab.name, "Draw") << button.label;
                tools_on_draw.insert(code);
            }
        }
    }
    // A set, so the nine are distinct tools; one shown twice on the tab would count once.
    EXPECT_EQ(tools_on_draw.size(), 9u);
}

}  // namespace
}  // namespace pimo::ribbon
