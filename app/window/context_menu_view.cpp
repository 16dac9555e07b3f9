/*
 * Mirrors the workbench's open menu as a panel of child widgets. `sync` discards the old rows,
 * builds a widget for each menu item, measures them and places the panel within its parent;
 * without a menu it hides. A click on a command row goes to `choose`, which looks the item up
 * again by its index, closes the menu and runs the command.
 */
#include "app/window/context_menu_view.h"

#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "app/text/fonts.h"
#include "app/window/frame_layout.h"
#include "app/workbench/workbench.h"

namespace pimo::window {

namespace {

constexpr int kPadding = 6;
// The 1-point line with 4 points above and below it; `MenuSeparator` paints the line at y 4 to
// match.
constexpr int kSeparatorHeight = 1 + 4 + 4;

class MenuRow final : public Clickable {
public:
    MenuRow(const workbench::Workbench& workbench, QWidget* parent) : Clickable("", parent), workbench_(workbench) {}
    void set(std::size_t n, QString label) {
        setObjectName(QString("menu-item-%1").arg(n));
        label_ = std::move(label);
        update();
    }
    // Measures with the font and the 14-point side margins that `paintEvent` draws with. If they
    // differed, the widest label could be cut off.
    int natural_width() const {
        return QFontMetrics(theme::ui_font(13)).horizontalAdvance(label_) + 2 * 14;
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const auto& palette = workbench_.palette();
        if (hovered()) painter.fillRect(rect(), qcolor(palette.hover));
        painter.setFont(theme::ui_font(13));
        painter.setPen(qcolor(palette.text));
        painter.drawText(rect().adjusted(14, 0, -14, 0), Qt::AlignVCenter | Qt::AlignLeft, label_);
    }

private:
    const workbench::Workbench& workbench_;
    QString label_;
};

class MenuSeparator final : public QWidget {
public:
    MenuSeparator(const workbench::Workbench& workbench, QWidget* parent) : QWidget(parent), workbench_(workbench) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRect(0, 4, width(), 1), qcolor(workbench_.palette().border));
    }

private:
    const workbench::Workbench& workbench_;
};

}  // namespace

ContextMenuView::ContextMenuView(ViewContext& context, QWidget* parent) : QWidget(parent), context_(context) {
    setObjectName("context-menu");
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(28);
    shadow->setOffset(0, 8);
    shadow->setColor(QColor(0, 0, 0, 70));
    setGraphicsEffect(shadow);
    hide();
}

void ContextMenuView::sync() {
    const auto& workbench = context_.workbench;
    for (auto* row : rows_) {
        row->hide();
        // The event loop deletes the row later, so a row whose click led here is not destroyed
        // while its handler still runs.
        row->deleteLater();
    }
    rows_.clear();
    if (!workbench.overlays.menu) {
        hide();
        return;
    }
    const auto& menu = *workbench.overlays.menu;
    int width = kMinWidth;
    // The extra 2 is the border, 1 point at each edge. A command, a separator and a command give
    // 14 + 28 + 9 + 28 = 79.
    int height = 2 * kPadding + 2;
    for (std::size_t n = 0; n < menu.items.size(); ++n) {
        // An empty item is a separator. It still uses up an index, so `n` remains the position in
        // `menu.items` that `choose` expects.
        if (!menu.items[n]) {
            rows_.push_back(new MenuSeparator(workbench, this));
            height += kSeparatorHeight;
            continue;
        }
        auto* row = new MenuRow(workbench, this);
        row->set(n, qtext(menu.items[n]->label));
        row->on_click([this, n](QMouseEvent&) { choose(n); });
        width = std::max(width, row->natural_width() + 2);
        rows_.push_back(row);
        height += kRowHeight;
    }
    int y = 1 + kPadding;
    // A second pass, because the rows share the final width, which is known only after the widest
    // label has been measured.
    for (auto* row : rows_) {
        const int h = dynamic_cast<MenuRow*>(row) ? kRowHeight : kSeparatorHeight;
        row->setGeometry(1, y, width - 2, h);
        row->show();
        y += h;
    }
    // The panel stays inside the root.
    const QSize room = parentWidget() ? parentWidget()->size() : QSize(width, height);
    const QPoint asked(static_cast<int>(menu.position.x), static_cast<int>(menu.position.y));
    const QPoint at = place_menu(QSize(width, height), asked, room);
    setGeometry(at.x(), at.y(), width, height);
    show();
    raise();
    update();
}

void ContextMenuView::choose(std::size_t row) {
    const auto& workbench = context_.workbench;
    // The row holds just an index, so the menu is checked again at the click: it may be gone or
    // shorter, and a separator has no command to run.
    if (!workbench.overlays.menu || row >= workbench.overlays.menu->items.size() || !workbench.overlays.menu->items[row]) return;
    // The target travels with the command: it acts on what the menu was opened for.
    const workbench::Cmd command = workbench.overlays.menu->items[row]->cmd;
    model::OptText target = workbench.overlays.menu->target;
    // Closed only after the command and target have been copied out, since both are read from the
    // menu itself.
    context_.requests.close_menu();
    context_.run(command, std::move(target));
}

void ContextMenuView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto& palette = context_.workbench.palette();
    const QRectF panel = rect();
    QPainterPath path;
    // The half-point inset centres the 1-point outline on whole pixels and keeps it inside the
    // widget.
    path.addRoundedRect(panel.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter.fillPath(path, qcolor(palette.background));
    painter.setPen(qcolor(palette.border));
    painter.drawPath(path);
}

void ContextMenuView::mousePressEvent(QMouseEvent* event) {
    // Left and right presses on the panel stop here: nothing beneath gets them.
    event->accept();
}

}  // namespace pimo::window
