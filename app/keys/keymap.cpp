/*
 * Matches key presses to named actions and carries each action to a widget that handles it.
 * Bindings and events are both reduced to the same normal form of Keystroke, so a plain equality
 * test joins them; a change to how one side is normalised must be made on the other too. Contexts
 * and handlers hang on the widgets themselves, and both resolve and dispatch walk the parent chain
 * from the starting widget up to its window. The event filter runs these in turn: keystroke,
 * action, handler.
 */
#include "app/keys/keymap.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <array>
#include <map>
#include <utility>

namespace pimo::keymap {

namespace {

struct NamedKey {
    std::string_view name;
    int key;
};

// Read in both directions, by key_from_name and name_of_key, so each name and each key may stand
// here only once.
constexpr std::array<NamedKey, 24> named_keys{{
    {"escape", Qt::Key_Escape},   {"enter", Qt::Key_Return},     {"backspace", Qt::Key_Backspace},
    {"delete", Qt::Key_Delete},   {"tab", Qt::Key_Tab},          {"space", Qt::Key_Space},
    {"up", Qt::Key_Up},           {"down", Qt::Key_Down},        {"left", Qt::Key_Left},
    {"right", Qt::Key_Right},     {"home", Qt::Key_Home},        {"end", Qt::Key_End},
    {"pageup", Qt::Key_PageUp},   {"pagedown", Qt::Key_PageDown}, {"insert", Qt::Key_Insert},
    {"f1", Qt::Key_F1},           {"f2", Qt::Key_F2},            {"f3", Qt::Key_F3},
    {"f4", Qt::Key_F4},           {"f5", Qt::Key_F5},            {"f6", Qt::Key_F6},
    {"f7", Qt::Key_F7},           {"f8", Qt::Key_F8},            {"f9", Qt::Key_F9},
}};

// Other modifier bits, such as the one Qt sets for the keypad, are masked out of events; left in,
// they would make a keypad "5" differ from the "5" of a binding.
constexpr Qt::KeyboardModifiers bindable_modifiers =
    Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;

// A printable ASCII symbol other than a letter or a digit. Its key already says
// whether Shift was needed to type it ("+" is Shift and "=" on many keyboards),
// so Shift is not part of such a keystroke.
bool is_symbol_key(int key) {
    // Digits are left out, so they keep Shift. Lower-case codes would pass as symbols, so callers
    // must hand in letters as Qt::Key_A to Qt::Key_Z.
    return key > Qt::Key_Space && key < 0x7F && !(key >= Qt::Key_0 && key <= Qt::Key_9) &&
           !(key >= Qt::Key_A && key <= Qt::Key_Z);
}

// Letters are accepted in lower case only: "t" gives Qt::Key_A + 19, which is Qt::Key_T, and "T"
// gives none. Symbols and digits map to their ASCII code, which is also their Qt key value. The
// space character is refused, as its key is written "space".
std::optional<int> key_from_name(std::string_view name) {
    if (name.size() == 1) {
        const auto c = static_cast<unsigned char>(name[0]);
        if (c >= 'a' && c <= 'z') return Qt::Key_A + (c - 'a');
        if (c > 0x20 && c < 0x7F && !(c >= 'A' && c <= 'Z')) return static_cast<int>(c);
        return std::nullopt;
    }
    for (const NamedKey& named : named_keys) {
        if (named.name == name) return named.key;
    }
    if (name == "f10") return Qt::Key_F10;
    if (name == "f11") return Qt::Key_F11;
    if (name == "f12") return Qt::Key_F12;
    return std::nullopt;
}

// The reverse of key_from_name. A key with no notation gives "unknown", which parse does not
// accept.
std::string name_of_key(int key) {
    for (const NamedKey& named : named_keys) {
        if (named.key == key) return std::string(named.name);
    }
    if (key == Qt::Key_F10) return "f10";
    if (key == Qt::Key_F11) return "f11";
    if (key == Qt::Key_F12) return "f12";
    if (key >= Qt::Key_A && key <= Qt::Key_Z) return std::string(1, static_cast<char>('a' + (key - Qt::Key_A)));
    if (key > 0x20 && key < 0x7F) return std::string(1, static_cast<char>(key));
    return "unknown";
}

std::optional<Qt::KeyboardModifier> modifier_from_word(std::string_view word) {
    if (word == "cmd") return Qt::ControlModifier;
    if (word == "ctrl") return Qt::MetaModifier;
    if (word == "alt") return Qt::AltModifier;
    if (word == "shift") return Qt::ShiftModifier;
    return std::nullopt;
}

// What a widget declares: its key context and the actions it listens for. Kept
// as a child object, so it goes away with the widget.
class Listeners final : public QObject {
public:
    explicit Listeners(QWidget* widget) : QObject(widget) {}

    std::string context;
    // The transparent comparison lets dispatch look up a string_view without building a string.
    std::map<std::string, ActionHandler, std::less<>> handlers;
};

constexpr const char* listeners_property = "pimo_key_listeners";

// A widget without the property yields an empty QVariant and so a null pointer. The static_cast
// checks nothing, so ensure_listeners must stay the only writer of this property.
Listeners* listeners_of(const QWidget* widget) {
    return static_cast<Listeners*>(qvariant_cast<QObject*>(widget->property(listeners_property)));
}

// Creates the record on first use; the widget owns it as its QObject parent, and the property
// holds only a plain pointer to it.
Listeners& ensure_listeners(QWidget* widget) {
    if (Listeners* existing = listeners_of(widget)) return *existing;
    auto* created = new Listeners(widget);
    widget->setProperty(listeners_property, QVariant::fromValue(static_cast<QObject*>(created)));
    return *created;
}

}  // namespace

// Splits at the last dash, then reads the modifier words from the left: "cmd-shift-z" gives the
// key "z" and the words "cmd" and "shift".
std::optional<Keystroke> Keystroke::parse(std::string_view notation) {
    if (notation.empty()) return std::nullopt;
    std::string_view key_name;
    std::string_view words;
    // A lone minus needs its own case, since splitting at its dash would leave an empty key name.
    if (notation == "-") {
        key_name = notation;
    } else if (notation.ends_with("--")) {
        key_name = "-";
        words = notation.substr(0, notation.size() - 2);
    } else if (const auto dash = notation.rfind('-'); dash == std::string_view::npos) {
        key_name = notation;
    } else {
        key_name = notation.substr(dash + 1);
        words = notation.substr(0, dash);
    }
    const std::optional<int> key = key_from_name(key_name);
    if (!key) return std::nullopt;
    Keystroke keystroke{*key, {}};
    while (!words.empty()) {
        const auto dash = words.find('-');
        const std::string_view word = words.substr(0, dash);
        const std::optional<Qt::KeyboardModifier> modifier = modifier_from_word(word);
        // An unknown word or a repeated one, as in "cmd-cmd-s", spoils the whole keystroke.
        if (!modifier || keystroke.modifiers.testFlag(*modifier)) return std::nullopt;
        keystroke.modifiers |= *modifier;
        words = dash == std::string_view::npos ? std::string_view() : words.substr(dash + 1);
        // Catches a dash left over after the last word: "cmd---" has the key "-" and the words
        // "cmd-", which end in nothing.
        if (dash != std::string_view::npos && words.empty()) return std::nullopt;
    }
    // from_event removes Shift from symbols, so a binding such as "shift-=" could never match; it
    // is refused rather than left dead.
    if (is_symbol_key(keystroke.key) && keystroke.modifiers.testFlag(Qt::ShiftModifier)) return std::nullopt;
    return keystroke;
}

std::optional<Keystroke> Keystroke::from_event(const QKeyEvent& event) {
    int key = event.key();
    Qt::KeyboardModifiers modifiers = event.modifiers() & bindable_modifiers;
    switch (key) {
        case Qt::Key_Shift:
        case Qt::Key_Control:
        case Qt::Key_Meta:
        case Qt::Key_Alt:
        case Qt::Key_AltGr:
        case Qt::Key_Super_L:
        case Qt::Key_Super_R:
        case Qt::Key_Hyper_L:
        case Qt::Key_Hyper_R:
        case Qt::Key_CapsLock:
        case Qt::Key_NumLock:
        case Qt::Key_unknown:
        case 0:
            return std::nullopt;
        case Qt::Key_Backtab:  // Shift-Tab arrives as its own key
            key = Qt::Key_Tab;
            modifiers |= Qt::ShiftModifier;
            break;
        case Qt::Key_Enter:  // the keypad's Enter
            key = Qt::Key_Return;
            break;
        default:
            break;
    }
    // Must come before the symbol test, which would take a lower-case code for a symbol and drop
    // its Shift. For example 0x74 becomes 0x54, Qt::Key_T.
    if (key >= 'a' && key <= 'z') key -= 'a' - 'A';
    // Control, Shift and "=" arriving as Qt::Key_Plus thus equals the binding "cmd-+".
    if (is_symbol_key(key)) modifiers &= ~Qt::KeyboardModifiers(Qt::ShiftModifier);
    return Keystroke{key, modifiers};
}

// Gives one spelling per keystroke whatever order was parsed: "shift-cmd-z" comes back as
// "cmd-shift-z".
std::string Keystroke::notation() const {
    std::string text;
    if (modifiers.testFlag(Qt::ControlModifier)) text += "cmd-";
    if (modifiers.testFlag(Qt::MetaModifier)) text += "ctrl-";
    if (modifiers.testFlag(Qt::AltModifier)) text += "alt-";
    if (modifiers.testFlag(Qt::ShiftModifier)) text += "shift-";
    return text + name_of_key(key);
}

QKeySequence Keystroke::key_sequence() const { return QKeySequence(QKeyCombination(modifiers, Qt::Key(key))); }

Result<KeyMap> KeyMap::make(std::vector<KeyBinding> bindings) {
    KeyMap map;
    map.entries_.reserve(bindings.size());
    for (std::size_t i = 0; i < bindings.size(); ++i) {
        const std::optional<Keystroke> keystroke = Keystroke::parse(bindings[i].keystroke);
        if (!keystroke) return fail("The key binding \"" + bindings[i].keystroke + "\" cannot be read.");
        // Entries refer to bindings by index, not by pointer, so they stay valid when the list is
        // moved in below and when the map itself is copied or moved.
        map.entries_.push_back({*keystroke, i});
    }
    map.bindings_ = std::move(bindings);
    return map;
}

// An empty string in the result means the key is bound to nothing and must be stopped; nullopt
// means no binding applies and the key goes on as usual. Callers must keep the two apart.
std::optional<std::string> KeyMap::resolve(const QWidget* focus, const Keystroke& keystroke) const {
    // The latest binding for the keystroke in a context (empty: no context).
    const auto bound_in = [&](std::string_view context) -> const KeyBinding* {
        // Searched from the end, so that a later binding overrides an earlier one.
        for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
            const KeyBinding& binding = bindings_[it->binding];
            if (it->keystroke == keystroke && binding.context == context) return &binding;
        }
        return nullptr;
    };
    for (const QWidget* widget = focus; widget; widget = widget->parentWidget()) {
        const Listeners* listeners = listeners_of(widget);
        if (listeners && !listeners->context.empty()) {
            if (const KeyBinding* binding = bound_in(listeners->context)) return binding->action;
        }
        // parentWidget of a dialog leads to the window that owns it; stopping here keeps that
        // window's contexts out of the dialog's keys.
        if (widget->isWindow()) break;
    }
    if (const KeyBinding* binding = bound_in("")) return binding->action;
    return std::nullopt;
}

// Also lists keystrokes that resolve would give to a later binding, as overriding is not
// considered here.
std::vector<Keystroke> KeyMap::keystrokes_for(std::string_view action) const {
    std::vector<Keystroke> found;
    for (const Entry& entry : entries_) {
        if (bindings_[entry.binding].action == action) found.push_back(entry.keystroke);
    }
    return found;
}

void set_context(QWidget* widget, std::string_view context) { ensure_listeners(widget).context = context; }

std::string context_of(const QWidget* widget) {
    const Listeners* listeners = listeners_of(widget);
    return listeners ? listeners->context : std::string();
}

void on_action(QWidget* widget, std::string_view action, ActionHandler handler) {
    ensure_listeners(widget).handlers.insert_or_assign(std::string(action), std::move(handler));
}

bool dispatch(QWidget* from, std::string_view action) {
    // A handler may destroy the widget it is called for; the QPointer then turns null instead of
    // dangling.
    for (QPointer<QWidget> widget = from; widget; widget = widget->parentWidget()) {
        if (Listeners* listeners = listeners_of(widget)) {
            const auto found = listeners->handlers.find(action);
            if (found != listeners->handlers.end()) {
                // A copy: the handler may replace itself or close its widget.
                const ActionHandler handler = found->second;
                if (handler()) return true;
                // Declined, but the widget is gone and with it the way to its parents, so the walk
                // ends as not handled.
                if (!widget) return false;
            }
        }
        if (widget->isWindow()) break;
    }
    return false;
}

KeyDispatcher::KeyDispatcher(KeyMap map, QObject* parent) : QObject(parent), map_(std::move(map)) {}

// Returning false lets Qt deliver the key press normally, which is how a key with no binding, or
// one whose handlers all decline, still reaches the widget as ordinary input.
bool KeyDispatcher::eventFilter(QObject* watched, QEvent* event) {
    // A filter on the application also sees events of objects that are not widgets, so the type
    // test must come before the cast.
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    auto* receiver = static_cast<QWidget*>(watched);
    // An unaccepted key press travels on to the receiver's parents and passes this
    // filter again; only its first receiver resolves it.
    const QWidget* focus = QApplication::focusWidget();
    if (focus && receiver != focus && receiver->isAncestorOf(focus)) return false;
    const std::optional<Keystroke> keystroke = Keystroke::from_event(static_cast<const QKeyEvent&>(*event));
    if (!keystroke) return false;
    const std::optional<std::string> action = map_.resolve(receiver, *keystroke);
    if (!action) return false;
    // Bound to no action: the key stops here, reaching neither the widget nor the
    // window's binding of the same keystroke.
    if (!action->empty() && !dispatch(receiver, *action)) return false;
    // Filtering alone is not enough: Qt offers a key press that is not accepted to the parent
    // widget next.
    event->accept();
    return true;
}

}  // namespace pimo::keymap
