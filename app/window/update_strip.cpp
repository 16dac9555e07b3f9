/*
 * Shows the update state as an icon, a line of text and a row of buttons. sync() reads the state
 * from the workbench, hides the strip when its flag is off, and otherwise refreshes the contents.
 * The button widgets are rebuilt only when the wanted list differs from the one last shown, and a
 * click is sent on as a press_update request.
 */
#include "app/window/update_strip.h"

#include <QHBoxLayout>
#include <QPainter>

#include "app/kit/button.h"
#include "app/workbench/workbench.h"

namespace pimo::window {

using theme::Button;
using theme::ButtonView;

UpdateStrip::UpdateStrip(ViewContext& context, QWidget* parent)
    : Band(context, &theme::Palette::selected, Band::Edge::None, parent),
      row_(new QHBoxLayout(this)),
      icon_(new IconElement("update-icon", this)),
      text_(new TextElement("update-text", this)) {
    setObjectName("update-strip");
    row_->setContentsMargins(12, 6, 12, 6);
    row_->setSpacing(12);
    // The text's own width is ignored, so a long status is cut with an ellipsis instead of forcing
    // the window wider.
    text_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    text_->setMinimumWidth(0);
    row_->addWidget(icon_);
    row_->addWidget(text_, 1);
    sync();
}

void UpdateStrip::sync() {
    const auto& workbench = context_.workbench;
    const update::Updates& updates = workbench.updates();
    setVisible(updates.strip);
    // While hidden, the old buttons and shown_buttons_ are kept together, so the comparison below
    // still holds at the next showing.
    if (!updates.strip) return;
    const auto& palette = workbench.palette();
    icon_->set("download", palette.accent, 16);
    text_->set(qtext(update::strip_text(updates.status)), 13, palette.text);
    const auto wanted = update::strip_buttons(updates.status);
    if (wanted != shown_buttons_) {
        for (auto* view : buttons_) {
            view->hide();
            // Deletion waits for the event loop, since this sync may have been set off by a click
            // on that very button. Hiding it first takes it out of the row at once.
            view->deleteLater();
        }
        buttons_.clear();
        for (const auto& button : wanted) {
            auto* view = new ButtonView(Button(qtext(button.id)), this);
            row_->addWidget(view);
            buttons_.push_back(view);
        }
        shown_buttons_ = wanted;
    }
    // buttons_ matches wanted index by index here, whether it was just rebuilt or kept.
    for (std::size_t i = 0; i < wanted.size(); ++i) {
        Button description(qtext(wanted[i].id));
        description.label(qtext(wanted[i].label)).height(28);
        if (wanted[i].action == update::Action::Install || wanted[i].action == update::Action::Relaunch)
            description.color(palette.accent);
        description.on_click([this, action = wanted[i].action] { context_.requests.press_update(action); });
        buttons_[i]->set(std::move(description));
    }
}

}  // namespace pimo::window
