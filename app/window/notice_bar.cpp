/*
 * Shows the workbench's current notice as a band with text and two buttons, and hides the band
 * when there is none. The constructor builds a fixed row and calls sync, which reads the notice
 * afresh; clicks send requests and change no widget here.
 */
#include "app/window/notice_bar.h"

#include <QHBoxLayout>
#include <QPainter>

#include "app/kit/button.h"
#include "app/workbench/workbench.h"

namespace pimo::window {

using theme::Button;
using theme::ButtonView;

NoticeBar::NoticeBar(ViewContext& context, QWidget* parent)
    : Band(context, &theme::Palette::selected, Band::Edge::None, parent),
      text_(new TextElement("notice-text", this)),
      undo_(new ButtonView(Button("notice-undo"), this)),
      dismiss_(new ButtonView(Button("notice-dismiss"), this)) {
    setObjectName("notice-bar");
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 6, 12, 6);
    row->setSpacing(12);
    // Ignored lets the text shrink below its natural width, so a long notice cannot force the band
    // wider; stretch 1 gives it the space the buttons leave.
    text_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(text_, 1);
    row->addWidget(undo_);
    row->addWidget(dismiss_);
    sync();
}

void NoticeBar::sync() {
    const auto& workbench = context_.workbench;
    setVisible(workbench.overlays.notice.has_value());
    // The notice is dereferenced below, so an empty one must leave here.
    if (!workbench.overlays.notice) return;
    const auto& palette = workbench.palette();
    text_->set(qtext(workbench.overlays.notice->text), 13, palette.text);
    undo_->setVisible(workbench.overlays.notice->undoable);
    undo_->set(Button("notice-undo").label("Undo").icon("undo").height(28).on_click([this] {
        context_.requests.notice_undo();
    }));
    dismiss_->set(Button("notice-dismiss").label("Dismiss").height(28).on_click([this] {
        context_.requests.dismiss_notice();
    }));
}

}  // namespace pimo::window
