#pragma once
// How commands reach the workbench: the named actions bound to commands, the
// commands that keep the text edit open, and the families `run` routes apart.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "app/workbench/records.h"
#include "core/model.h"

namespace pimo {
class Session;
}

namespace pimo::workbench {

// One named action that runs a command of the same name with no target.
struct CommandAction {
    Cmd command;
    std::string_view action;
};

// The actions the window root listens for, in the order it registers them.
extern const std::array<CommandAction, 47> command_actions;

// The action that runs the command, whose key binding the palette shows beside
// it; none for a command without one (every code above FocusPages among them).
std::optional<std::string_view> action_for(Cmd command);

// Whether `Workbench::run` leaves the current text edit open for the command:
// saving, formatting the selection, searching, inserting at the caret and zooming
// act on or around the live edit. Clearing formats, to-dos and dividers end it.
constexpr bool preserves_edit(Cmd command) {
    // Bit n of the first mask is code n (0..63); bit n of the second is code 65 + n.
    constexpr std::uint64_t low = 0xF80030FF7FC00002;
    constexpr std::uint64_t high = 0x1E000001;
    const unsigned code = code_of(command);
    if (code < 64) return (low >> code) & 1u;
    if (code >= 65 && code < 65 + 64) return (high >> (code - 65)) & 1u;
    return false;
}

// The drawing-tool commands, which `run_inner` carries out itself.
constexpr bool is_tool(Cmd command) { return command >= Cmd::ToolSelect && command <= Cmd::ToolConnect; }

// The notebook, section, section-group and page structure commands.
constexpr bool is_structure(Cmd command) {
    return command == Cmd::NewNotebook || command == Cmd::NewSubpage || command == Cmd::NewSection ||
           command == Cmd::NewSectionGroup || command > Cmd::Transpose;
}

// The page a command acts on: the target when it names a live page, else the
// selected page. A note, a section or a deleted page's id leaves it at the selection.
model::OptText acting_page(const Session& session, const model::OptText& target);

// The ink each pen starts with. Choosing the other pen while the ink is still
// the first one's default switches to the other's default; a colour the user
// picked stays.
inline constexpr model::Color pen_ink = 0xFF673AB7;
inline constexpr model::Color highlighter_ink = 0xFFFFD94A;

// Applies a tool command to the current tool and ink colour.
constexpr void choose_tool(Cmd command, model::DrawingTool& tool, model::Color& ink) {
    tool = static_cast<model::DrawingTool>(code_of(command) - code_of(Cmd::ToolSelect));
    if (command == Cmd::ToolPen && ink == highlighter_ink) ink = pen_ink;
    if (command == Cmd::ToolHighlighter && ink == pen_ink) ink = highlighter_ink;
}

}  // namespace pimo::workbench
