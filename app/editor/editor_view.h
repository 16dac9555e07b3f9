#pragma once
// The widget that shows an `Editor` and takes its input. It declares the key
// context "Editor" and handles the editor's actions, lays the text out with the
// shared rich-text layout in every paint (of a one-line look, the stretch of
// its text around what shows), keeps the caret in view in one-line looks,
// paints selection, placeholder, text, calculator answers and caret,
// and is the editor's way in for typing, the pointer and the input method.
//
// After each paint it leaves the layout, the window position of the layout's
// origin and the sideways scroll in the editor, for the editor's own hit tests,
// row moves and bounds queries.

#include <QPointer>
#include <QWidget>

#include <optional>

#include "app/editor/editor.h"

namespace pimo::editor {

class EditorView final : public QWidget {
    Q_OBJECT

public:
    // The view does not own the editor; it shows nothing once the editor is gone.
    explicit EditorView(Editor& editor, QWidget* parent = nullptr);

    Editor* editor() const { return editor_; }
    // The widget whose height is a page for Page Up and Page Down: the area the
    // text is seen through. The parent when none is set (or it has gone).
    void set_page(QWidget* page) { page_ = page; }

    QSize sizeHint() const override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    // What one paint draws, worked out before anything is drawn.
    struct Frame;

    // `dirty` is the part of the view being painted.
    Frame prepare(const QRect& dirty);
    void on_notified();
    // Asks for a paint of what changed since the last paint: the lines an edit
    // changed and the caret, or the whole view.
    void repaint_changes();
    void press(QMouseEvent* event);
    int count_click(const QMouseEvent& event);
    // Page Up and Page Down: the caret moves by the page's height less one line
    // (the caret's), so that the line it leaves stays in sight.
    void move_by_page(bool up, bool extend);
    // The height of a growing look: its text laid out at its width, or at 400.
    std::optional<int> grown_height() const;
    // The editor's kept layout when it is of this width: a key then lays the text
    // out once for the view's height, its owner's placing and its paint.
    std::optional<layout::TextLayout> kept_layout(float width) const;
    QPointF to_window(QPointF local) const;

    // What the last paint showed, where a change can repaint only its lines:
    // wrapped text without a selection or a placeholder.
    struct Shown {
        layout::TextLayout layout;
        QRectF caret;
        QPointF origin;  // of the layout
    };

    QPointer<Editor> editor_;
    QPointer<QWidget> page_;
    std::optional<Shown> shown_;
    bool had_marked_ = false;
    bool in_input_method_event_ = false;
    // The last press, for counting double and triple clicks.
    ulong last_press_time_ = 0;
    QPointF last_press_position_;
    int clicks_ = 0;
};

}  // namespace pimo::editor

namespace pimo {
using editor::EditorView;
}
