/*
 * Holds the names that key bindings and listeners refer to, as compile-time string views over
 * literals, so tables built from them can be constants too and own nothing. The names are grouped
 * by who handles them, and the array at the end gathers all the groups. A new action needs its
 * constant, an entry in that array and a larger array size: too many entries do not compile, while
 * too few leave empty names at the end. The key tables in binding_rows.cpp pair these names with
 * keystrokes, and several names there share one keystroke in different contexts.
 */
#pragma once
// The application's named actions. An action carries no data: its registered name
// is all of it, and the key map, the menu bar and the widgets that listen for it
// meet on that name.

#include <array>
#include <string_view>

namespace pimo::actions {

// Run the command of the same name through the workbench's gate.
inline constexpr std::string_view ShowFile = "pimo::ShowFile";
inline constexpr std::string_view Save = "pimo::Save";
inline constexpr std::string_view ExportBackup = "pimo::ExportBackup";
// This and the HTML and PNG exports have no row in the application's key table; only ExportBackup
// has a keystroke, cmd-shift-e.
inline constexpr std::string_view ExportMarkdown = "pimo::ExportMarkdown";
inline constexpr std::string_view ExportHtml = "pimo::ExportHtml";
inline constexpr std::string_view ExportPng = "pimo::ExportPng";
inline constexpr std::string_view Import = "pimo::Import";
inline constexpr std::string_view NewNotebook = "pimo::NewNotebook";
inline constexpr std::string_view About = "pimo::About";
inline constexpr std::string_view CheckForUpdates = "pimo::CheckForUpdates";
inline constexpr std::string_view Help = "pimo::Help";
// Its keystroke, cmd-z, is bound a second time for the search fields, where it runs search_undo
// instead.
inline constexpr std::string_view Undo = "pimo::Undo";
// Bound to both cmd-shift-z and cmd-y, so the search fields' table has to take over two keystrokes
// for it.
inline constexpr std::string_view Redo = "pimo::Redo";
inline constexpr std::string_view ShowTimeline = "pimo::ShowTimeline";
// Cut, copy and paste of notes are bound in the Surface context alone; the same three keystrokes
// run the editor's own actions in the editor's context.
inline constexpr std::string_view PasteNote = "pimo::PasteNote";
inline constexpr std::string_view CutNote = "pimo::CutNote";
inline constexpr std::string_view CopyNote = "pimo::CopyNote";
// The keystrokes of the four text styles do nothing in the search fields, where search_bindings
// maps them to no action.
inline constexpr std::string_view Bold = "pimo::Bold";
inline constexpr std::string_view Italic = "pimo::Italic";
inline constexpr std::string_view Underline = "pimo::Underline";
inline constexpr std::string_view Strikethrough = "pimo::Strikethrough";
inline constexpr std::string_view ShowToDos = "pimo::ShowToDos";
inline constexpr std::string_view Find = "pimo::Find";
inline constexpr std::string_view Replace = "pimo::Replace";
inline constexpr std::string_view NewText = "pimo::NewText";
// Has two keystrokes, cmd-n and cmd-alt-n.
inline constexpr std::string_view NewPage = "pimo::NewPage";
inline constexpr std::string_view NewSubpage = "pimo::NewSubpage";
inline constexpr std::string_view NewSection = "pimo::NewSection";
inline constexpr std::string_view NewSectionGroup = "pimo::NewSectionGroup";
inline constexpr std::string_view InsertTable = "pimo::InsertTable";
inline constexpr std::string_view InsertImage = "pimo::InsertImage";
inline constexpr std::string_view InsertAttachment = "pimo::InsertAttachment";
inline constexpr std::string_view InsertLink = "pimo::InsertLink";
inline constexpr std::string_view InsertPageLink = "pimo::InsertPageLink";
inline constexpr std::string_view InsertDate = "pimo::InsertDate";
inline constexpr std::string_view InsertTime = "pimo::InsertTime";
inline constexpr std::string_view InsertDivider = "pimo::InsertDivider";
inline constexpr std::string_view ToggleFullPage = "pimo::ToggleFullPage";
inline constexpr std::string_view ToggleTabs = "pimo::ToggleTabs";
inline constexpr std::string_view ToggleDarkMode = "pimo::ToggleDarkMode";
inline constexpr std::string_view ChooseTheme = "pimo::ChooseTheme";
inline constexpr std::string_view ZoomOut = "pimo::ZoomOut";
// Bound to cmd-= as well as cmd-+, two separate rows with the same effect.
inline constexpr std::string_view ZoomIn = "pimo::ZoomIn";
inline constexpr std::string_view ZoomReset = "pimo::ZoomReset";
inline constexpr std::string_view FitWidth = "pimo::FitWidth";
inline constexpr std::string_view ToggleNavigation = "pimo::ToggleNavigation";
inline constexpr std::string_view FocusPages = "pimo::FocusPages";

// Handled by the window root.
inline constexpr std::string_view Quit = "pimo::Quit";
inline constexpr std::string_view CommandPalette = "pimo::CommandPalette";
// Escape reaches this action in the Workbench context; in the Surface, Modal and editor contexts
// the same key is bound to Deselect, ModalCancel and the editor's own escape.
inline constexpr std::string_view Dismiss = "pimo::Dismiss";

// Handled by the page surface.
inline constexpr std::string_view DeleteSelection = "pimo::DeleteSelection";
// Enter on the page surface; the same key confirms in a dialog and breaks the line in the editor.
inline constexpr std::string_view EditSelection = "pimo::EditSelection";
inline constexpr std::string_view Deselect = "pimo::Deselect";

// Handled by the page list.
inline constexpr std::string_view PreviousPage = "pimo::PreviousPage";
inline constexpr std::string_view NextPage = "pimo::NextPage";
// Left and right are bound here for the page list and again for the timeline, told apart by
// context alone.
inline constexpr std::string_view CollapsePage = "pimo::CollapsePage";
inline constexpr std::string_view ExpandPage = "pimo::ExpandPage";
inline constexpr std::string_view RenameSelectedPage = "pimo::RenameSelectedPage";
// Backspace and delete both lead here in the Pages context, but to DeleteSelection in the Surface
// context, so focus decides what is deleted.
inline constexpr std::string_view DeleteSelectedPage = "pimo::DeleteSelectedPage";

// Handled by the open dialog.
inline constexpr std::string_view ModalUp = "pimo::ModalUp";
inline constexpr std::string_view ModalDown = "pimo::ModalDown";
inline constexpr std::string_view ModalConfirm = "pimo::ModalConfirm";
inline constexpr std::string_view ModalCancel = "pimo::ModalCancel";

// Handled by the timeline bar.
inline constexpr std::string_view TimelineBack = "pimo::TimelineBack";
inline constexpr std::string_view TimelineForward = "pimo::TimelineForward";

// Every application action, each once.
inline constexpr std::array<std::string_view, 65> all{
    ShowFile,        Save,           ExportBackup,     ExportMarkdown,  ExportHtml,     ExportPng,
    Import,          NewNotebook,    About,            CheckForUpdates, Help,           Undo,
    Redo,            ShowTimeline,   PasteNote,        CutNote,         CopyNote,       Bold,
    Italic,          Underline,      Strikethrough,    ShowToDos,       Find,           Replace,
    NewText,         NewPage,        NewSubpage,       NewSection,      NewSectionGroup, InsertTable,
    InsertImage,     InsertAttachment, InsertLink,     InsertPageLink,  InsertDate,     InsertTime,
    InsertDivider,   ToggleFullPage, ToggleTabs,       ToggleDarkMode,  ChooseTheme,    ZoomOut,
    ZoomIn,          ZoomReset,      FitWidth,         ToggleNavigation, FocusPages,    Quit,
    CommandPalette,  Dismiss,        DeleteSelection,  EditSelection,   Deselect,       PreviousPage,
    NextPage,        CollapsePage,   ExpandPage,       RenameSelectedPage, DeleteSelectedPage, ModalUp,
    ModalDown,       ModalConfirm,   ModalCancel,      TimelineBack,    TimelineForward,
};

}  // namespace pimo::actions
