/*
 * Pins the key labels a user reads. text() turns a notation such as cmd-s into Ctrl+S, and
 * text_for() gives the label for an action. The first test fixes the spelling with literal pairs,
 * while the second checks text_for() against a few literals and then against key_map(), so a label
 * cannot drift from the key that is bound.
 */
#include "app/keys/key_text.h"

#include <gtest/gtest.h>

#include "app/keys/actions.h"
#include "app/keys/binding_rows.h"
#include "app/keys/key_bindings.h"
#include "app/keys/keymap.h"

namespace pimo::keys {
namespace {

// In the second test the notation field carries an action name, not a keystroke.
struct TextCase {
    const char* notation;
    const char* text;
};

TEST(KeyText, KeysAreWrittenAsThisDesktopWritesThem) {
    // Here cmd is written as Ctrl and ctrl as Meta. A hyphen after the last separator is the key
    // itself, so cmd-- gives Ctrl+- and a lone - stays as it is.
    const TextCase cases[] = {
        {"cmd-shift-t", "Ctrl+Shift+T"},
        {"cmd-s", "Ctrl+S"},
        {"cmd-alt-shift-n", "Ctrl+Alt+Shift+N"},
        {"cmd-alt-f", "Ctrl+Alt+F"},
        {"alt-shift-left", "Alt+Shift+Left"},
        {"ctrl-a", "Meta+A"},
        {"cmd--", "Ctrl+-"},
        {"cmd-=", "Ctrl+="},
        {"cmd-+", "Ctrl++"},
        {"cmd-/", "Ctrl+/"},
        {"cmd-0", "Ctrl+0"},
        {"-", "-"},
        {"f6", "F6"},
        {"f12", "F12"},
        {"escape", "Esc"},
        {"enter", "Enter"},
        {"shift-enter", "Shift+Enter"},
        {"cmd-backspace", "Ctrl+Backspace"},
        {"cmd-delete", "Ctrl+Delete"},
        {"shift-tab", "Shift+Tab"},
        {"cmd-shift-home", "Ctrl+Shift+Home"},
        {"pagedown", "Page Down"},
        {"space", "Space"},
    };
    for (const TextCase& c : cases) EXPECT_EQ(text(c.notation), c.text) << c.notation;
}

TEST(KeyText, AnActionsTextIsItsFirstKeyInTheKeyMap) {
    // ExportMarkdown is expected to have no key, and its label is then an empty string.
    const TextCase cases[] = {
        {actions::Save.data(), "Ctrl+S"},
        {actions::Undo.data(), "Ctrl+Z"},
        {actions::Redo.data(), "Ctrl+Shift+Z"},
        {actions::NewPage.data(), "Ctrl+N"},
        {actions::NewSubpage.data(), "Ctrl+Alt+Shift+N"},
        {actions::ShowToDos.data(), "Ctrl+Shift+T"},
        {actions::ZoomReset.data(), "Ctrl+0"},
        {actions::FocusPages.data(), "F6"},
        {actions::ExportMarkdown.data(), ""},
    };
    for (const TextCase& c : cases) EXPECT_EQ(text_for(c.notation), c.text) << c.notation;
    // Every bound action: the same text the menus and the palette read from the key map.
    for (const BindingRow& row : application_rows()) {
        const std::vector<keymap::Keystroke> bound = key_map().keystrokes_for(row.action);
        // front() below needs a non-empty list.
        ASSERT_FALSE(bound.empty()) << row.action;
        EXPECT_EQ(text_for(row.action), text(bound.front().notation())) << row.action;
    }
}

}  // namespace
}  // namespace pimo::keys
