#pragma once
// The notice bar under the ribbon: the notice's text, "Undo" while the notice
// can undo, and "Dismiss".

#include <QWidget>

#include "app/window/view_kit.h"

namespace pimo::theme {
class ButtonView;
}

namespace pimo::window {

class NoticeBar final : public Band {
public:
    NoticeBar(ViewContext& context, QWidget* parent);

    // Shown while the workbench holds a notice.
    void sync();

private:
    TextElement* text_;
    theme::ButtonView* undo_;
    theme::ButtonView* dismiss_;
};

}  // namespace pimo::window
