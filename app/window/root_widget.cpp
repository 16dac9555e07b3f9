#include "app/window/root_widget.h"

#include <QPainter>

#include "app/keys/keymap.h"
#include "app/text/fonts.h"

namespace pimo::window {
namespace {

QColor color_of(model::Color argb) { return QColor::fromRgba(argb); }

}  // namespace

RootWidget::RootWidget(QWidget* parent) : QWidget(parent) {
    setObjectName("workbench");
    setFocusPolicy(Qt::StrongFocus);
    keymap::set_context(this, "Workbench");
}

void RootWidget::attach(Workbench& workbench) {
    workbench_ = &workbench;
    connect(&workbench, &Workbench::changed, this, [this](unsigned) { update(); });
    update();
}

void RootWidget::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const auto& palette = workbench_ ? workbench_->palette() : theme::current();
    painter.fillRect(rect(), color_of(palette.background));
    if (!workbench_) return;
    // The status bar's place: 28 points along the bottom edge.
    const QRect bar(0, height() - 28, width(), 28);
    painter.fillRect(bar, color_of(palette.panel));
    painter.setPen(color_of(palette.border));
    painter.drawLine(bar.topLeft(), bar.topRight());
    painter.setFont(theme::ui_font(12));
    painter.setPen(color_of(palette.muted));
    painter.drawText(bar.adjusted(12, 0, -12, 0), Qt::AlignVCenter | Qt::AlignLeft,
                     QString::fromStdString(workbench_->status));
}

}  // namespace pimo::window
