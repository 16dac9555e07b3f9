#pragma once
// The open dialog over the whole window: a dimmed backdrop ("modal-backdrop")
// that stops every press, wheel turn and hover meant for the window beneath,
// and centred on it the panel ("modal", key context "Modal") with the title,
// the body of the dialog's kind and the row of "Cancel" and the accept button.
// It draws the workbench's dialog and hands every click to the workbench; it
// keeps no dialog state of its own beyond the scroll of a long list.

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <vector>

#include "app/workbench/requests.h"
#include "app/workbench/workbench.h"

namespace pimo::editor {
class EditorView;
}
namespace pimo::theme {
class ButtonView;
}

namespace pimo::dialogs {

class ChooseList;
class TableDialogView;
class FontRow;
class AcceptButton;

class ModalOverlay final : public QWidget {
public:
    ModalOverlay(workbench::ViewAccess workbench, QWidget* parent);
    ~ModalOverlay() override;

    // Follows the workbench's dialog: shown while one is open, rebuilt when a new
    // one opens, brought up to date when the open one changes.
    void sync();

    QWidget* panel() const;
    // The view of the field that takes the focus when the dialog opens, or none.
    QWidget* field_view() const;
    // The chooser's list, while a chooser is open.
    ChooseList* choose_list() const;

    // The panel's width for a kind of dialog, before the window narrows it.
    static int panel_width(const Kind& kind);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    // Tab goes round the dialog's fields: what the backdrop covers takes no keys.
    bool focusNextPrevChild(bool next) override;

private:
    class Panel;
    struct Body;

    void rebuild(const Modal& modal);
    void refresh(const Modal& modal);
    void place();

    const workbench::Workbench& workbench_;
    workbench::DialogRequests& requests_;
    Panel* panel_;
    QWidget* content_ = nullptr;
    std::unique_ptr<Body> body_;
    std::uint64_t shown_ = 0;
};

}  // namespace pimo::dialogs
