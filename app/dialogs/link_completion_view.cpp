/*
 * Keeps a popup list beside the caret in step with the completion held in the workbench's typing
 * state. sync() decides whether it shows, sizes it by the number of choices, lets place() find the
 * spot and lines up one named child per row. paintEvent() and mousePressEvent() then read the same
 * choices again, so all three must share the 4 px padding and the row height. A press sends just
 * the row number to requests_.
 */
#include "app/dialogs/link_completion_view.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <variant>

#include "app/kit/icons.h"
#include "app/text/fonts.h"
#include "app/workbench/workbench.h"

namespace pimo::dialogs {
namespace {

QColor color_of(model::Color argb) { return QColor::fromRgba(argb); }

}  // namespace

LinkCompletionView::LinkCompletionView(workbench::ViewAccess workbench, QWidget* parent)
    : QWidget(parent), workbench_(workbench.state), requests_(workbench.dialogs) {
    setObjectName("link-completion");
    // Presses stay here: the editor under the list must not close it.
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
    hide();
}

void LinkCompletionView::sync() {
    const auto& completion = workbench_.typing.completion;
    // The editor is touched only while editing with a completion open; otherwise the caret stays
    // empty and the list hides below.
    const auto caret = workbench_.typing.editing && completion ? workbench_.typing.editor->caret_bounds() : std::nullopt;
    if (!caret || !parentWidget()) {
        hide();
        return;
    }
    // The caret comes in window coordinates, while the list is positioned inside its parent.
    const QPoint top = parentWidget()->mapFrom(window(), caret->topLeft().toPoint());
    const QPoint bottom = parentWidget()->mapFrom(window(), caret->bottomLeft().toPoint());
    const int rows = static_cast<int>(completion->choices.size());
    // 4 px of padding above and below the rows: three choices need 3 * 40 + 8 = 128 px.
    const QSize size(kWidth, rows * kRowHeight + 8);
    // QRect counts its bottom pixel as inside, hence the 1 taken off here and added back in
    // place(). A caret from 100 to 118 has its bottom at 117, and the list starts at 117 + 1 + 4 =
    // 122.
    setGeometry(QRect(place(size, QRect(top, QPoint(top.x(), bottom.y() - 1)), parentWidget()->size()), size));
    // Row children are only ever added; the surplus is hidden when there are fewer choices, so
    // each keeps its number and name.
    while (static_cast<int>(rows_.size()) < rows) {
        auto* row = new QWidget(this);
        row->setObjectName(QString("link-choice-%1").arg(rows_.size()));
        row->setAttribute(Qt::WA_TransparentForMouseEvents);
        rows_.push_back(row);
    }
    for (int i = 0; i < static_cast<int>(rows_.size()); ++i) {
        rows_[i]->setGeometry(1, 4 + i * kRowHeight, kWidth - 2, kRowHeight);
        rows_[i]->setVisible(i < rows);
    }
    show();
    raise();
    // The choices or the selection may have changed while the size stayed the same, so a repaint
    // is requested each time.
    update();
}

QPoint LinkCompletionView::place(QSize list, QRect caret, QSize room) {
    constexpr int gap = 4;
    const int below = caret.bottom() + 1 + gap;
    const int above = caret.top() - gap - list.height();
    int y = below;
    if (below + list.height() > room.height()) {
        // In a room 300 high, a list of 128 under a caret from 200 to 217 would end at 350, so it
        // goes above, at 200 - 4 - 128 = 68. If above doesn't fit either, it is pushed up to end
        // at the room's edge, and a list taller than the room starts at 0.
        y = above >= 0 ? above : std::max(0, std::min(below, room.height() - list.height()));
    }
    // With a caret at 700 in a room 800 wide, a list of 320 moves left to 480. A room narrower
    // than the list gives 0.
    const int x = std::max(0, std::min(caret.left(), room.width() - list.width()));
    return {x, y};
}

void LinkCompletionView::paintEvent(QPaintEvent*) {
    // A paint can still arrive after the completion has closed, when there are no choices to read.
    if (!workbench_.typing.completion) return;
    const auto& colors = workbench_.palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(color_of(colors.border));
    painter.setBrush(color_of(colors.background));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    const auto& choices = workbench_.typing.completion->choices;
    for (std::size_t i = 0; i < choices.size(); ++i) {
        const QRect row(1, 4 + static_cast<int>(i) * kRowHeight, width() - 2, kRowHeight);
        if (i == workbench_.typing.completion->selected) painter.fillRect(row, color_of(colors.selected));
        QString first;
        QString second;
        std::string_view icon;
        if (const auto* page = std::get_if<workbench::Choice::Page>(&choices[i].value)) {
            first = QString::fromStdString(page->title);
            second = QString::fromStdString(page->path);
            icon = "page";
        } else {
            // std::get throws for any other alternative, so a further kind of choice needs its own
            // branch here.
            const auto& create = std::get<workbench::Choice::Create>(choices[i].value);
            first = QString::fromUtf8("Create page “") + QString::fromStdString(create.title) + QString::fromUtf8("”");
            second = "In this section";
            icon = "add";
        }
        // The 5 px insets leave 30 of the 40 px, just enough for the title line of 16 and the
        // second line of 14.
        const QRect content = row.adjusted(10, 5, -10, -5);
        theme::paint_icon(painter, QRectF(content.left(), content.center().y() - 7, 14, 14), icon, colors.muted);
        const int text_left = content.left() + 14 + 8;
        const int text_width = content.right() - text_left;
        painter.setFont(theme::ui_font(13, QFont::Medium));
        painter.setPen(color_of(colors.text));
        painter.drawText(QRect(text_left, content.top(), text_width, 16), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(painter.font()).elidedText(first, Qt::ElideRight, text_width));
        painter.setFont(theme::ui_font(11));
        painter.setPen(color_of(colors.muted));
        painter.drawText(QRect(text_left, content.top() + 16, text_width, 14), Qt::AlignLeft | Qt::AlignVCenter,
                         QFontMetrics(painter.font()).elidedText(second, Qt::ElideRight, text_width));
    }
}

void LinkCompletionView::mousePressEvent(QMouseEvent* event) {
    // Accepted before any test, so presses on the padding or with other buttons don't travel on to
    // the parent either.
    event->accept();
    if (event->button() != Qt::LeftButton || !workbench_.typing.completion) return;
    const int y = event->position().toPoint().y() - 4;
    // Needed before the division, which rounds towards zero: -3 / 40 would be 0 and pick the first
    // row from the padding above it.
    if (y < 0) return;
    const auto row = static_cast<std::size_t>(y / kRowHeight);
    // Catches the bottom padding: with three choices, y = 124 gives 120 / 40 = 3, one past the
    // last row.
    if (row >= workbench_.typing.completion->choices.size()) return;
    requests_.completion_click(row);
}

}  // namespace pimo::dialogs
