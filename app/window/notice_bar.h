#pragma once
// The notice bar under the ribbon: the notice's text, "Undo" while the notice
// can undo, and "Dismiss".

#include <QWidget>

#include "app/window/view_kit.h"

namespace pimo::theme {
class ButtonView;
}

namespace pimo::window {

class NoticeBar final : public QWidget {
public:
    NoticeBar(ViewContext& context, QWidget* parent);

    // Shown while the workbench holds a notice.
    void sync();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ViewContext& context_;
    TextElement* text_;
    theme::ButtonView* undo_;
    theme::ButtonView* dismiss_;
};

}  // namespace pimo::window
