/*
 * Turns binding notation into display text by splitting off the key, collecting the modifier words
 * and writing them again in a fixed order. It does not validate: an unknown modifier word is
 * dropped silently here, while Keystroke::parse refuses it. Looking up an action's text goes
 * through the same conversion, so both give the same spelling.
 */
#include "app/keys/key_text.h"

#include <array>
#include <cctype>
#include <utility>

#include "app/keys/binding_rows.h"

namespace pimo::keys {

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 15> key_names{{
    {"escape", "Esc"},
    {"enter", "Enter"},
    {"backspace", "Backspace"},
    {"delete", "Delete"},
    {"tab", "Tab"},
    {"space", "Space"},
    {"up", "Up"},
    {"down", "Down"},
    {"left", "Left"},
    {"right", "Right"},
    {"home", "Home"},
    {"end", "End"},
    {"pageup", "Page Up"},
    {"pagedown", "Page Down"},
    {"insert", "Insert"},
}};

// A key without a table entry is upper-cased byte by byte, which leaves symbols such as "="
// unchanged.
std::string key_text(std::string_view key) {
    for (const auto& [name, shown] : key_names) {
        if (name == key) return std::string(shown);
    }
    std::string shown(key);
    // Letters and function keys in capitals: "t" → "T", "f6" → "F6".
    for (char& c : shown) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return shown;
}

}  // namespace

std::string text(std::string_view notation) {
    std::string_view words;
    std::string_view key = notation;
    // Tested before the general split, because the last dash of "cmd--" is the key itself: the
    // words become "cmd" and the key "-".
    if (notation.size() > 1 && notation.ends_with("--")) {
        words = notation.substr(0, notation.size() - 2);
        key = "-";
    } else if (const auto dash = notation.rfind('-'); dash != std::string_view::npos && notation.size() > 1) {
        words = notation.substr(0, dash);
        key = notation.substr(dash + 1);
    }
    // Flags make the order of the words irrelevant: "shift-cmd-t" also gives "Ctrl+Shift+T".
    bool cmd = false, alt = false, shift = false, meta = false;
    while (!words.empty()) {
        const auto dash = words.find('-');
        const std::string_view word = words.substr(0, dash);
        cmd |= word == "cmd";
        alt |= word == "alt";
        shift |= word == "shift";
        meta |= word == "ctrl";
        words = dash == std::string_view::npos ? std::string_view() : words.substr(dash + 1);
    }
    std::string shown;
    if (cmd) shown += "Ctrl+";
    if (alt) shown += "Alt+";
    if (shift) shown += "Shift+";
    if (meta) shown += "Meta+";
    return shown + key_text(key);
}

// The order of the application's rows decides which of an action's several keys is named.
std::string text_for(std::string_view action) {
    for (const BindingRow& row : application_rows()) {
        if (row.action == action) return text(row.keystroke);
    }
    return {};
}

}  // namespace pimo::keys
