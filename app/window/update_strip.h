#pragma once
// The update strip: the self-update's state in one line and its next steps.

#include <vector>

#include <QWidget>

#include "app/update/status.h"
#include "app/window/view_kit.h"

class QHBoxLayout;

namespace pimo::theme {
class ButtonView;
}

namespace pimo::window {

class UpdateStrip final : public Band {
public:
    UpdateStrip(ViewContext& context, QWidget* parent);

    // Shown while the update state's strip flag is set.
    void sync();

private:
    QHBoxLayout* row_;
    IconElement* icon_;
    TextElement* text_;
    std::vector<theme::ButtonView*> buttons_;
    std::vector<update::Button> shown_buttons_;
};

}  // namespace pimo::window
