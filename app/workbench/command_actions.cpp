/*
 * Maps workbench commands to the names of their key actions. The table pairs the two, and
 * action_for searches it from the top, answering with nullopt when it has no action to give.
 */
#include "app/workbench/commands.h"

#include "app/keys/actions.h"

namespace pimo::workbench {

// The array size is written out, so a new row needs the count raised as well: too many rows fail
// to compile, while too few leave value-initialized rows at the end. Each command appears once, so
// the order of the rows does not affect the search.
const std::array<CommandAction, 47> command_actions{{
    {Cmd::About, actions::About},
    {Cmd::Help, actions::Help},
    {Cmd::ShowFile, actions::ShowFile},
    {Cmd::NewNotebook, actions::NewNotebook},
    {Cmd::NewPage, actions::NewPage},
    {Cmd::NewSubpage, actions::NewSubpage},
    {Cmd::NewSection, actions::NewSection},
    {Cmd::NewSectionGroup, actions::NewSectionGroup},
    {Cmd::Save, actions::Save},
    {Cmd::Import, actions::Import},
    {Cmd::ExportBackup, actions::ExportBackup},
    {Cmd::ExportMarkdown, actions::ExportMarkdown},
    {Cmd::ExportHtml, actions::ExportHtml},
    {Cmd::ExportPng, actions::ExportPng},
    {Cmd::Undo, actions::Undo},
    {Cmd::Redo, actions::Redo},
    {Cmd::CutNote, actions::CutNote},
    {Cmd::CopyNote, actions::CopyNote},
    {Cmd::PasteNote, actions::PasteNote},
    {Cmd::Find, actions::Find},
    {Cmd::ShowToDos, actions::ShowToDos},
    {Cmd::Replace, actions::Replace},
    {Cmd::Bold, actions::Bold},
    {Cmd::Italic, actions::Italic},
    {Cmd::Underline, actions::Underline},
    {Cmd::Strikethrough, actions::Strikethrough},
    {Cmd::FocusPages, actions::FocusPages},
    {Cmd::ToggleDarkMode, actions::ToggleDarkMode},
    {Cmd::ChooseTheme, actions::ChooseTheme},
    {Cmd::CheckForUpdates, actions::CheckForUpdates},
    {Cmd::ToggleNavigation, actions::ToggleNavigation},
    {Cmd::ToggleFullPage, actions::ToggleFullPage},
    {Cmd::ToggleTabs, actions::ToggleTabs},
    {Cmd::ZoomIn, actions::ZoomIn},
    {Cmd::ZoomOut, actions::ZoomOut},
    {Cmd::ZoomReset, actions::ZoomReset},
    {Cmd::FitWidth, actions::FitWidth},
    {Cmd::NewText, actions::NewText},
    {Cmd::InsertTable, actions::InsertTable},
    {Cmd::InsertImage, actions::InsertImage},
    {Cmd::InsertAttachment, actions::InsertAttachment},
    {Cmd::InsertLink, actions::InsertLink},
    {Cmd::InsertPageLink, actions::InsertPageLink},
    {Cmd::ShowTimeline, actions::ShowTimeline},
    {Cmd::InsertDate, actions::InsertDate},
    {Cmd::InsertTime, actions::InsertTime},
    {Cmd::InsertDivider, actions::InsertDivider},
}};

std::optional<std::string_view> action_for(Cmd command) {
    // This compares enumerator values, so the declaration order of Cmd matters, not the order of
    // the table: a command declared after FocusPages gets nullopt without a search.
    if (command > Cmd::FocusPages) return std::nullopt;
    for (const CommandAction& row : command_actions) {
        if (row.command == command) return row.action;
    }
    // Reached by a command that passes the check above but has no row.
    return std::nullopt;
}

}  // namespace pimo::workbench
