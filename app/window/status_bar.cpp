/*
 * Fills a strip with a status text on the left and the zoom and full-page controls on the right.
 * The constructor sets the layout and ends with sync(), which reads the workbench and refills the
 * parts. Clicks send commands through context_.run, and their effect shows at the next sync().
 */
#include "app/window/status_bar.h"

#include <QHBoxLayout>
#include <QPainter>

#include "app/keys/actions.h"
#include "app/kit/button.h"
#include "app/text/fonts.h"
#include "app/window/frame_layout.h"
#include "app/workbench/workbench.h"

namespace pimo::window {

using theme::Button;
using theme::ButtonView;
using workbench::Cmd;

// Repaints only on a real change, so sync() can pass the same values again at no cost in drawing.
void ZoomReadout::set(QString text, model::Color color) {
    if (text == text_ && color == color_) return;
    text_ = std::move(text);
    color_ = color;
    update();
}

void ZoomReadout::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(theme::ui_font(11));
    painter.setPen(qcolor(color_));
    painter.drawText(rect(), Qt::AlignCenter, text_);
}

StatusBar::StatusBar(ViewContext& context, QWidget* parent)
    : Band(context, &theme::Palette::panel, Band::Edge::Top, parent),
      text_(new TextElement("status-text", this)),
      zoom_out_(new ButtonView(Button("status-zoom-out"), this)),
      zoom_(new ZoomReadout("status-zoom", this)),
      zoom_in_(new ButtonView(Button("status-zoom-in"), this)),
      full_(new ButtonView(Button("status-full"), this)) {
    setObjectName("status-bar");
    setFixedHeight(kStatusHeight + kStatusBorder);
    auto* row = new QHBoxLayout(this);
    // The top margin keeps the row clear of the border, for which the fixed height includes the
    // same kStatusBorder.
    row->setContentsMargins(0, kStatusBorder, 8, 0);
    row->setSpacing(0);
    text_->set_padding(12);
    // Ignored keeps a long status text from forcing the window wider; the stretch of 1 below gives
    // it the room the controls leave.
    text_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    // The fixed width keeps the zoom buttons in place when the readout's text changes length.
    zoom_->setFixedSize(46, kStatusHeight);
    zoom_->set_tip(keyed_tip("Reset to 100%", actions::ZoomReset));
    zoom_->on_click([this](QMouseEvent&) { context_.run(Cmd::ZoomReset, std::nullopt); });
    row->addWidget(text_, 1);
    row->addWidget(zoom_out_, 0, Qt::AlignVCenter);
    row->addWidget(zoom_, 0, Qt::AlignVCenter);
    row->addWidget(zoom_in_, 0, Qt::AlignVCenter);
    row->addWidget(full_, 0, Qt::AlignVCenter);
    sync();
}

void StatusBar::sync() {
    const auto& workbench = context_.workbench;
    const auto& palette = workbench.palette();
    // cmd is copied into the returned handler, which outlives this call.
    auto command = [this](Cmd cmd) { return [this, cmd] { context_.run(cmd, std::nullopt); }; };
    // Stays null when no page is selected, and status_text() is called with it all the same.
    const model::NotePage* page = nullptr;
    if (const auto id = workbench.session.selected_page_id()) page = workbench.session.page(*id);
    text_->set(qtext(status_text(workbench.saving.status, page, workbench.surface.tool, workbench.surface.selected)), 11,
               palette.muted);
    zoom_out_->set(Button("status-zoom-out").label("−").tooltip(keyed_tip("Zoom out", actions::ZoomOut)).height(24)
                       .on_click(command(Cmd::ZoomOut)));
    zoom_->set(qtext(zoom_text(workbench.surface.zoom)), palette.text);
    zoom_in_->set(Button("status-zoom-in").label("+").tooltip(keyed_tip("Zoom in", actions::ZoomIn)).height(24).on_click(command(Cmd::ZoomIn)));
    full_->set(Button("status-full").icon("fullscreen").tooltip("Full page view").height(24)
                   .on_click(command(Cmd::ToggleFullPage)));
}

}  // namespace pimo::window
