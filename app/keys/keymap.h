#pragma once
// The window's key map: keystrokes written in the binding notation, key contexts
// declared by widgets, named actions handled by widgets, and the dispatcher that
// joins them.
//
// A key press is turned into a keystroke, matched against the bindings whose key
// context is declared on the path from the focused widget to its window (the
// innermost context wins, bindings without a context come last), and the bound
// action travels from the focused widget outwards until a handler takes it. A
// handler may decline, and the action then goes on to the widgets around it. A
// binding to no action (an empty name) makes the keystroke do nothing where its
// context is declared, though a binding further out has it.
//
// Binding notation: modifier words joined to the key by "-" ("cmd-shift-z",
// "cmd--" for the minus key). On this platform "cmd" is Control, "alt" is Alt,
// "shift" is Shift and "ctrl" is Meta.

#include <QKeySequence>
#include <QObject>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

class QKeyEvent;
class QWidget;

namespace pimo::keymap {

struct Keystroke {
    int key = 0;  // a Qt::Key
    Qt::KeyboardModifiers modifiers;

    // Reads a keystroke in the binding notation; none when the text is not one.
    static std::optional<Keystroke> parse(std::string_view notation);
    // The keystroke of a key press; none for a press of a modifier key alone.
    static std::optional<Keystroke> from_event(const QKeyEvent& event);

    // The binding notation, modifiers in the order cmd, ctrl, alt, shift.
    std::string notation() const;
    // The same keystroke as the platform writes it (shown beside menu items).
    QKeySequence key_sequence() const;

    friend bool operator==(const Keystroke&, const Keystroke&) = default;
};

struct KeyBinding {
    std::string keystroke;  // binding notation
    std::string action;     // the action's registered name, "pimo::Undo", "editor::Left"; empty: none
    std::string context;    // the key context it applies in; empty: anywhere in the window

    friend bool operator==(const KeyBinding&, const KeyBinding&) = default;
};

class KeyMap {
public:
    KeyMap() = default;

    // Refuses the list when one of its keystrokes cannot be read.
    static Result<KeyMap> make(std::vector<KeyBinding> bindings);

    // The action bound to the keystroke for a focus at `focus`: the binding of the
    // context declared nearest to it, else a binding without a context. Of two
    // bindings of one keystroke in the same context the later one counts.
    std::optional<std::string> resolve(const QWidget* focus, const Keystroke& keystroke) const;

    // The keystrokes bound to an action, in binding order.
    std::vector<Keystroke> keystrokes_for(std::string_view action) const;

    const std::vector<KeyBinding>& bindings() const { return bindings_; }

private:
    struct Entry {
        Keystroke keystroke;
        std::size_t binding;
    };

    std::vector<KeyBinding> bindings_;
    std::vector<Entry> entries_;
};

// Handles one named action; returns false to decline, letting the action travel on.
using ActionHandler = std::function<bool()>;

// Declares the key context of a widget (one per widget; an empty name removes it).
void set_context(QWidget* widget, std::string_view context);
// The key context a widget declares, or an empty string.
std::string context_of(const QWidget* widget);

// Makes the widget listen for an action; a second handler for the same action
// replaces the first.
void on_action(QWidget* widget, std::string_view action, ActionHandler handler);

// Sends an action from a widget outwards through its parents to its window; true
// when a handler took it. Menu items dispatch through here from the focused widget.
bool dispatch(QWidget* from, std::string_view action);

// The application event filter that turns key presses into actions. Install one
// per application: QApplication::installEventFilter.
class KeyDispatcher final : public QObject {
public:
    explicit KeyDispatcher(KeyMap map, QObject* parent = nullptr);

    const KeyMap& key_map() const { return map_; }

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    KeyMap map_;
};

}  // namespace pimo::keymap
