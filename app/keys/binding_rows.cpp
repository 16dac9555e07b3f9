#include "app/keys/binding_rows.h"

#include "app/keys/actions.h"

namespace pimo::keys {

namespace {

// The key contexts widgets declare (the editor declares its own).
constexpr std::string_view workbench = "Workbench";
constexpr std::string_view pages = "Pages";
constexpr std::string_view surface = "Surface";
constexpr std::string_view timeline = "Timeline";
constexpr std::string_view modal = "Modal";
constexpr std::string_view anywhere = "";

// No keystroke without a context is also bound in a context, so the bindings that
// apply anywhere never compete with the ones that depend on focus.
constexpr BindingRow rows[] = {
    {"cmd-q", actions::Quit, anywhere},
    {"cmd-s", actions::Save, anywhere},
    {"cmd-o", actions::Import, anywhere},
    {"cmd-shift-e", actions::ExportBackup, anywhere},
    {"cmd-f", actions::Find, anywhere},
    {"cmd-alt-f", actions::Replace, anywhere},
    {"cmd-z", actions::Undo, anywhere},
    {"cmd-shift-z", actions::Redo, anywhere},
    {"cmd-y", actions::Redo, anywhere},
    {"cmd-b", actions::Bold, anywhere},
    {"cmd-i", actions::Italic, anywhere},
    {"cmd-u", actions::Underline, anywhere},
    {"cmd-shift-x", actions::Strikethrough, anywhere},
    {"cmd-n", actions::NewPage, anywhere},
    {"cmd-alt-n", actions::NewPage, anywhere},
    {"cmd-alt-shift-n", actions::NewSubpage, anywhere},
    {"cmd-alt-g", actions::NewSectionGroup, anywhere},
    {"cmd-shift-n", actions::NewNotebook, anywhere},
    {"cmd-k", actions::InsertLink, anywhere},
    {"cmd-shift-k", actions::InsertPageLink, anywhere},
    {"cmd-p", actions::CommandPalette, anywhere},
    {"cmd-shift-t", actions::ShowToDos, anywhere},
    {"cmd-shift-h", actions::ShowTimeline, anywhere},
    {"left", actions::TimelineBack, timeline},
    {"right", actions::TimelineForward, timeline},
    {"f6", actions::FocusPages, anywhere},
    {"cmd-=", actions::ZoomIn, anywhere},
    {"cmd-+", actions::ZoomIn, anywhere},
    {"cmd--", actions::ZoomOut, anywhere},
    {"cmd-0", actions::ZoomReset, anywhere},
    {"cmd-shift-f", actions::ToggleFullPage, anywhere},
    {"cmd-alt-s", actions::ToggleNavigation, anywhere},
    {"cmd-/", actions::Help, anywhere},
    {"escape", actions::Dismiss, workbench},
    {"backspace", actions::DeleteSelection, surface},
    {"delete", actions::DeleteSelection, surface},
    {"enter", actions::EditSelection, surface},
    {"escape", actions::Deselect, surface},
    {"cmd-c", actions::CopyNote, surface},
    {"cmd-x", actions::CutNote, surface},
    {"cmd-v", actions::PasteNote, surface},
    {"up", actions::PreviousPage, pages},
    {"down", actions::NextPage, pages},
    {"left", actions::CollapsePage, pages},
    {"right", actions::ExpandPage, pages},
    {"f2", actions::RenameSelectedPage, pages},
    {"backspace", actions::DeleteSelectedPage, pages},
    {"delete", actions::DeleteSelectedPage, pages},
    {"up", actions::ModalUp, modal},
    {"down", actions::ModalDown, modal},
    {"enter", actions::ModalConfirm, modal},
    {"escape", actions::ModalCancel, modal},
};

}  // namespace

std::span<const BindingRow> application_rows() { return rows; }

}  // namespace pimo::keys
