// What the window repaints after a change: a key in a note repaints the page and
// nothing else, and the views that re-read only the areas a change names are
// never left showing something a full re-read would change.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <algorithm>
#include <tuple>
#include <set>

#include "app/keys/key_bindings.h"
#include "app/keys/keymap.h"
#include "tests/app/window/frame_support.h"

namespace pimo::window {
namespace {

using testing::Frame;
using testing::PageSpec;
using testing::workspace_with;
using workbench::Cmd;

// Records every widget of the window that paints.
class PaintRecorder final : public QObject {
public:
    // A filter on the application sees the events of every object before they are delivered, so no
    // widget needs its own hook, including widgets created later. The destructor takes it off
    // again.
    explicit PaintRecorder(QWidget& window) : window_(window) { qApp->installEventFilter(this); }
    ~PaintRecorder() override { qApp->removeEventFilter(this); }

    // Hands over what was painted and leaves the set empty, so each call covers only the time
    // since the one before.
    std::set<QWidget*> take() { return std::exchange(painted_, {}); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            auto* widget = qobject_cast<QWidget*>(watched);
            // Widgets of other top-level windows are left out. The set keeps a widget once however
            // often it paints.
            if (widget && widget->window() == &window_) painted_.insert(widget);
        }
        // Returning false lets the event go on to its widget; true would swallow the paint.
        return false;
    }

private:
    QWidget& window_;
    std::set<QWidget*> painted_;
};

// The path of object names from the root down to the widget, for messages.
std::string path_of(const QWidget* widget) {
    std::string path;
    for (; widget; widget = widget->parentWidget()) {
        // Widgets without a name show their class name, so each step of the path says something.
        const std::string name = widget->objectName().isEmpty() ? widget->metaObject()->className()
                                                                : widget->objectName().toStdString();
        path = path.empty() ? name : name + "/" + path;
    }
    return path;
}

// isAncestorOf is false for the widget itself, so the area has to be compared separately.
bool inside(const QWidget* widget, const QWidget* area) { return widget == area || area->isAncestorOf(widget); }

model::Workspace notes_workspace() {
    auto workspace = workspace_with({{"Ideas", {{"First"}, {"Second", 1}, {"Third"}}}, {"Plans", {{"Later"}}}});
    // The first page gets a long note and a second one further down, and is selected at the end so
    // that Typing finds the long note as blocks[0].
    auto& first = workspace.notebooks[0].sections[0].pages[0];
    model::NoteBlock note;
    for (int i = 0; i < 40; ++i) note.text += "A line of text that the note holds, number " + std::to_string(i) + ".\n";
    note.height = 400.0f;
    first.mut().blocks.push_back(note);
    model::NoteBlock other;
    other.text = "Another note";
    other.y = 500.0f;
    first.mut().blocks.push_back(other);
    workspace.settings.selected_page_id = first->id;
    return workspace;
}

// The window with the key map installed, as the program runs it, and the first
// note being edited with the keyboard in it.
struct Typing {
    // The frame is built before the dispatcher. On the way out the filter comes off first, in the
    // destructor's body, while both members still exist.
    Typing() : frame(notes_workspace(), {1360, 880}, false), keys(key_map()) {
        qApp->installEventFilter(&keys);
        // Keyboard focus needs an active window. Without one, focusWidget() would be null and type
        // would have nowhere to send its keys.
        EXPECT_TRUE(QTest::qWaitForWindowActive(&frame.window()));
        workbench().begin_edit(workbench().session.selected_page()->blocks[0].id);
        frame.settle();
    }
    ~Typing() { qApp->removeEventFilter(&keys); }

    Workbench& workbench() { return frame.workbench(); }
    void type(const char* text) {
        // The keys go to whatever has the focus at that moment, so the same helper types into a
        // note or a page title, depending on what is being edited.
        QWidget* focused = QApplication::focusWidget();
        ASSERT_TRUE(focused);
        QTest::keyClicks(focused, text);
        frame.settle();
    }

    Frame frame;
    keymap::KeyDispatcher keys;
};

TEST(Repaint, AKeyInANoteRepaintsOnlyThePageAndTheStatusTextWhenItChanges) {
    Typing typing;
    ASSERT_TRUE(typing.workbench().typing.editing);
    QWidget* surface = typing.frame.find("surface");
    QWidget* status = typing.frame.find("status-bar");
    ASSERT_TRUE(surface && status);
    // Created only after the window has settled with the note open, so the first full paint is not
    // counted.
    PaintRecorder recorder(typing.frame.window());

    // The first key shows "Editing…" in the status bar, which repaints too.
    typing.type("x");
    ASSERT_EQ(typing.workbench().saving.status, "Editing…");
    for (QWidget* widget : recorder.take())
        EXPECT_TRUE(inside(widget, surface) || inside(widget, status)) << path_of(widget);

    // Later keys change only the note.
    for (const char* key : {"a", "b", " ", "c"}) {
        typing.type(key);
        const auto painted = recorder.take();
        // Without this, a key that painted nothing at all would pass, as the loop below would have
        // nothing to check.
        EXPECT_FALSE(painted.empty()) << "the note did not repaint";
        for (QWidget* widget : painted) EXPECT_TRUE(inside(widget, surface)) << key << ": " << path_of(widget);
    }
    // A new line grows the note's box, still inside the page.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    typing.frame.settle();
    for (QWidget* widget : recorder.take()) EXPECT_TRUE(inside(widget, surface)) << path_of(widget);
    // The text holds every key in the order typed: x, a, b, a space, c and the new line. This
    // shows that the repaints were caused by edits that really arrived.
    EXPECT_NE(typing.workbench().typing.editor->text().find("xab c\n"), std::string::npos);
}

// Every visible element's place and the picture of the whole window.
struct Shown {
    QImage picture;
    std::vector<std::pair<std::string, QRect>> places;

    // Equality covers both members: the picture catches stale contents, and the places catch a
    // widget that moved or changed size without a visible difference.
    friend bool operator==(const Shown&, const Shown&) = default;
};

Shown shown(QWidget& root) {
    Shown seen;
    seen.picture = root.grab().toImage();
    for (QWidget* widget : root.findChildren<QWidget*>()) {
        // Hidden widgets are skipped, since their geometry may be out of date without anyone
        // seeing it.
        if (!widget->isVisible()) continue;
        seen.places.emplace_back(path_of(widget), QRect(widget->mapTo(&root, QPoint(0, 0)), widget->size()));
    }
    // Sorted so that the order of children does not count. Siblings may share the same path, so
    // the rectangle breaks the tie; QRect has no ordering of its own, hence the tuple.
    std::sort(seen.places.begin(), seen.places.end(), [](const auto& a, const auto& b) {
        const auto key = [](const auto& p) {
            return std::make_tuple(p.first, p.second.x(), p.second.y(), p.second.width(), p.second.height());
        };
        return key(a) < key(b);
    });
    return seen;
}

// After each step of a session, re-reading every area changes nothing the window
// shows: no view was left behind by a change that named fewer areas.
TEST(Repaint, NoViewIsLeftStaleByTheAreasAChangeNames) {
    Typing typing;
    auto& frame = typing.frame;
    auto& workbench = typing.workbench();
    // The ids are copied up front because later steps rename pages, change sections and add a
    // page.
    const std::string first_page = frame.page_id(0, 0);
    const std::string second_page = frame.page_id(0, 1);
    const std::string plans = workbench.workspace().notebooks[0].sections[1].id;
    const std::string ideas = workbench.workspace().notebooks[0].sections[0].id;
    const std::string notebook = workbench.workspace().notebooks[0].id;

    // The steps form one session, each starting from what the last one left. Typing a title needs
    // the title edit before it, and "[[Sec" followed by "o" narrows the links towards the page
    // Second. Moving or removing a step can change what the later ones cover.
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"type", [&] { typing.type("hello"); }},
        {"open the link list", [&] { typing.type(" [[Sec"); }},
        {"narrow the link list", [&] { typing.type("o"); }},
        {"close the link list", [&] { typing.type("]] "); }},
        {"commit the text", [&] { workbench.flush_text(); }},
        {"status of its own", [&] { workbench.tell("Told"); }},
        {"save", [&] { workbench.save_now(); }},
        {"end the edit", [&] { workbench.end_editing(); }},
        {"next page", [&] { workbench.step_page(+1); }},
        {"page left", [&] { workbench.page_left(); }},
        {"open a page", [&] { workbench.navigate(first_page); }},
        {"edit the title", [&] { workbench.begin_edit_title(); }},
        {"type a title", [&] { typing.type("Renamed"); }},
        {"end the title", [&] { workbench.end_editing(); }},
        {"other section", [&] { workbench.select_section(plans); }},
        {"back", [&] { workbench.select_section(ideas); }},
        {"fold the notebook", [&] { workbench.toggle_notebook(notebook); }},
        {"unfold it", [&] { workbench.toggle_notebook(notebook); }},
        {"open a menu", [&] { workbench.open_menu(workbench.page_menu(second_page), second_page, {200, 300}); }},
        {"close it", [&] { workbench.close_menu(); }},
        {"plan a drop", [&] { workbench.plan_drop(second_page, first_page, Placement::Before); }},
        {"clear it", [&] { workbench.clear_drop_target(); }},
        {"ribbon tab", [&] { workbench.select_ribbon_tab(2); }},
        {"ribbon tab back", [&] { workbench.select_ribbon_tab(0); }},
        {"notice", [&] { workbench.show_notice("Something happened", true); }},
        {"dismiss", [&] { workbench.dismiss_notice(); }},
        {"zoom", [&] { workbench.set_zoom(1.25f); }},
        {"search", [&] { workbench.run(Cmd::Find); }},
        {"full page", [&] { workbench.run(Cmd::ToggleFullPage); }},
        {"full page off", [&] { workbench.run(Cmd::ToggleFullPage); }},
        {"dark", [&] { workbench.toggle_dark(); }},
        {"new page", [&] { workbench.run(Cmd::NewPage); }},
        {"undo", [&] { workbench.run(Cmd::Undo); }},
    };
    for (const auto& [name, step] : steps) {
        step();
        frame.settle();
        // The picture is taken before the full repaint, while the window shows only what the
        // step's own areas brought up to date. If re-reading everything then changes a pixel or a
        // place, some view needed an area the change did not name.
        const Shown after_step = shown(frame.root());
        workbench.repaint(workbench::area::All);
        frame.settle();
        // Compared inside EXPECT_TRUE, so a failure names the step and does not try to print two
        // pictures.
        EXPECT_TRUE(shown(frame.root()) == after_step) << "stale after: " << name;
    }
}

}  // namespace
}  // namespace pimo::window
