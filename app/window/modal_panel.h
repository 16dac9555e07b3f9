#pragma once
// The open dialog as a plain overlay over the window's root: a dimmed
// backdrop and a panel with the title, the field or the rows, and the two
// buttons' labels. It declares the key context "Modal" and handles the four
// dialog actions. The dialogs' own drawing replaces this panel's painting.

#include <QWidget>

#include "app/workbench/workbench.h"

namespace pimo::editor {
class EditorView;
}

namespace pimo::window {

class ModalPanel final : public QWidget {
public:
    ModalPanel(Workbench& workbench, QWidget* parent);

    // Follows the workbench's dialog: shown while one is open, with a view on its field.
    void sync();
    QWidget* field_view() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void press(QMouseEvent* event, bool twice);
    QRect panel_rect() const;
    // Where the command palette's rows go, below its query field.
    QRect palette_list() const;

    Workbench& workbench_;
    editor::EditorView* view_ = nullptr;
    const editor::Editor* viewed_ = nullptr;
};

}  // namespace pimo::window
