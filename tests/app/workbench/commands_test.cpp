/*
 * Checks the tables and rules that classify commands by their numeric code, and the effect of tool
 * commands on the pen. The family tests run a predicate over each code below cmd_count and compare
 * the complete resulting set, so a code that joins or leaves a family by accident fails. The
 * action test walks the same codes and checks that commands and key actions pair up one to one.
 * The last test calls choose_tool directly with a tool and an ink, without needing a window.
 */
#include "app/workbench/commands.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "app/keys/actions.h"

namespace pimo::workbench {
namespace {

// Collects the codes a predicate accepts. It takes a plain function pointer, so the lambdas passed
// to it must not capture anything. Each code below cmd_count has to map to a command, because the
// result of cmd_from is dereferenced unchecked.
std::set<int> codes_where(bool (*predicate)(Cmd)) {
    std::set<int> codes;
    for (std::size_t code = 0; code < cmd_count; ++code) {
        if (predicate(*cmd_from(code))) codes.insert(int(code));
    }
    return codes;
}

TEST(Commands, TheEditPreservingSetHoldsExactlyTheseThirtyCodes) {
    const std::set<int> expected{1,  22, 23, 24, 25, 26, 27, 28, 29, 30, 32, 33, 34, 35, 36,
                                 37, 38, 39, 44, 45, 59, 60, 61, 62, 63, 65, 90, 91, 92, 93};
    EXPECT_EQ(codes_where([](Cmd c) { return preserves_edit(c); }), expected);
}

TEST(Commands, StructureAndToolCommandsAreTheirOwnFamilies) {
    // Four scattered codes plus the unbroken run from 109 to 132, which is 24 more, so 28 in all.
    std::set<int> structure{7, 49, 51, 52};
    for (int code = 109; code <= 132; ++code) structure.insert(code);
    EXPECT_EQ(codes_where([](Cmd c) { return is_structure(c); }), structure);
    EXPECT_EQ(codes_where([](Cmd c) { return is_tool(c); }), (std::set<int>{66, 67, 68, 69, 70, 71, 72, 73, 74}));
}

TEST(Commands, FortySevenCommandsHaveAnActionAndNoneAboveFocusPages) {
    std::set<std::string_view> bound;
    std::set<int> with_action;
    for (std::size_t code = 0; code < cmd_count; ++code) {
        const Cmd command = *cmd_from(code);
        if (const auto action = action_for(command)) {
            with_action.insert(int(code));
            bound.insert(*action);
            EXPECT_LE(code, 96u);
        }
    }
    // Equal sizes of the two sets show that no two commands share an action: a shared one would
    // leave bound with fewer than 47 names.
    EXPECT_EQ(with_action.size(), 47u);
    EXPECT_EQ(bound.size(), 47u);
    for (const int without : {13, 14, 21, 50, 54, 57, 58, 63, 65, 66, 94, 97, 108, 109, 132}) {
        EXPECT_FALSE(with_action.contains(without)) << without;
    }
    EXPECT_EQ(action_for(Cmd::NewNotebook), "pimo::NewNotebook");
    EXPECT_EQ(action_for(Cmd::ShowFile), "pimo::ShowFile");
    EXPECT_EQ(action_for(Cmd::FocusPages), "pimo::FocusPages");
    // The actions the root binds are the application's, less the eighteen that the
    // root's own handlers, the page list, the surface, the dialog and the timeline take.
    const std::set<std::string_view> elsewhere{
        actions::Quit,         actions::CommandPalette, actions::Dismiss,      actions::DeleteSelection,
        actions::EditSelection, actions::Deselect,     actions::PreviousPage, actions::NextPage,
        actions::CollapsePage, actions::ExpandPage,     actions::RenameSelectedPage,
        actions::DeleteSelectedPage, actions::ModalUp, actions::ModalDown,    actions::ModalConfirm,
        actions::ModalCancel,  actions::TimelineBack,   actions::TimelineForward};
    std::set<std::string_view> rest(actions::all.begin(), actions::all.end());
    for (const std::string_view name : elsewhere) rest.erase(name);
    // Comparing whole sets catches both an action that no command carries and a command bound to
    // an action handled elsewhere. A new action must therefore get a command or join the list
    // above.
    EXPECT_EQ(bound, rest);
    // Pins the first and last entries of the table, and with them its order at the ends.
    EXPECT_EQ(command_actions.front().action, actions::About);
    EXPECT_EQ(command_actions.back().action, actions::InsertDivider);
}

struct ToolCase {
    Cmd command;
    model::Color ink_before;
    model::DrawingTool tool;
    model::Color ink_after;
};

TEST(Commands, ChoosingAPenSwapsOnlyTheOtherPensDefaultInk) {
    using model::DrawingTool;
    constexpr model::Color custom = 0xFF102030;
    // The ink changes only when it is still the default of the other pen. Choosing the pen with
    // highlighter_ink gives pen_ink, while the custom 0xFF102030 survives both pens. Tools other
    // than the two pens leave the ink alone, even when it is highlighter_ink.
    const ToolCase cases[] = {
        {Cmd::ToolPen, highlighter_ink, DrawingTool::Pen, pen_ink},
        {Cmd::ToolHighlighter, pen_ink, DrawingTool::Highlighter, highlighter_ink},
        {Cmd::ToolPen, pen_ink, DrawingTool::Pen, pen_ink},
        {Cmd::ToolHighlighter, highlighter_ink, DrawingTool::Highlighter, highlighter_ink},
        {Cmd::ToolPen, custom, DrawingTool::Pen, custom},
        {Cmd::ToolHighlighter, custom, DrawingTool::Highlighter, custom},
        {Cmd::ToolEraser, highlighter_ink, DrawingTool::Eraser, highlighter_ink},
        {Cmd::ToolSelect, pen_ink, DrawingTool::Select, pen_ink},
        {Cmd::ToolType, pen_ink, DrawingTool::Type, pen_ink},
        {Cmd::ToolRectangle, pen_ink, DrawingTool::Rectangle, pen_ink},
        {Cmd::ToolEllipse, pen_ink, DrawingTool::Ellipse, pen_ink},
        {Cmd::ToolLine, pen_ink, DrawingTool::Line, pen_ink},
        {Cmd::ToolConnect, highlighter_ink, DrawingTool::Connect, highlighter_ink},
    };
    for (const ToolCase& c : cases) {
        DrawingTool tool = DrawingTool::Select;
        // A fresh copy for each case, because choose_tool changes the tool and the ink in place.
        model::Color ink = c.ink_before;
        choose_tool(c.command, tool, ink);
        EXPECT_EQ(tool, c.tool) << int(c.command);
        EXPECT_EQ(ink, c.ink_after) << int(c.command);
    }
}

}  // namespace
}  // namespace pimo::workbench
