/*
 * Draws the workbench's open dialog and turns the actions and presses it receives into workbench
 * calls. The state stays in workbench_.modal: sync() reads it, shows or hides the widget and keeps
 * one editor view on the dialog's field. Painting and hit testing both start from panel_rect() and
 * repeat the same offsets, so a change to one needs the same change in the other. A handler
 * changes only the workbench, and a following sync() brings the result to the screen.
 */
#include "app/window/modal_panel.h"

#include <QMouseEvent>
#include <QPainter>

#include "app/dialogs/palette_rows.h"
#include "app/editor/editor_view.h"
#include "app/keys/keymap.h"
#include "app/text/fonts.h"

namespace pimo::window {
namespace {

constexpr int kPanelWidth = 420;
constexpr int kRowHeight = 32;

QColor color_of(model::Color argb) { return QColor::fromRgba(argb); }

// The dialog keeps its editor; the caller only borrows the pointer while that dialog is open. A
// kind without a text field, such as Choose, gives null.
editor::Editor* field_of(dialogs::Modal& modal) {
    if (auto* prompt = modal.kind.get_if<dialogs::Kind::Prompt>()) return prompt->field.get();
    if (auto* color = modal.kind.get_if<dialogs::Kind::Color>()) return color->field.get();
    if (auto* font = modal.kind.get_if<dialogs::Kind::Font>()) return font->size.get();
    if (auto* palette = modal.kind.get_if<dialogs::Kind::CommandPalette>()) return palette->palette.query.get();
    return nullptr;
}

}  // namespace

ModalPanel::ModalPanel(Workbench& workbench, QWidget* parent) : QWidget(parent), workbench_(workbench) {
    setObjectName("modal");
    setFocusPolicy(Qt::StrongFocus);
    keymap::set_context(this, "Modal");
    keymap::on_action(this, "pimo::ModalUp", [this] {
        workbench_.choose_step(-1);
        return true;
    });
    keymap::on_action(this, "pimo::ModalDown", [this] {
        workbench_.choose_step(+1);
        return true;
    });
    keymap::on_action(this, "pimo::ModalConfirm", [this] {
        workbench_.accept_modal();
        return true;
    });
    keymap::on_action(this, "pimo::ModalCancel", [this] {
        workbench_.cancel_modal();
        return true;
    });
    // A child not hidden explicitly would appear together with its parent, even with no dialog
    // open.
    hide();
}

QWidget* ModalPanel::field_view() const { return view_; }

void ModalPanel::sync() {
    if (!workbench_.modal) {
        // The view works on the dialog's editor, so it goes when the dialog does. viewed_ is
        // cleared with it: a later editor at the same address would otherwise compare equal and
        // get no view.
        delete view_;
        view_ = nullptr;
        viewed_ = nullptr;
        hide();
        return;
    }
    // Comes before the view is placed, because panel_rect() centres the panel in this widget's own
    // size. The parent must not be null.
    setGeometry(parentWidget()->rect());
    auto* field = field_of(*workbench_.modal);
    // Compared by address, so repeated syncs of one dialog keep the same view and what it holds.
    if (field != viewed_) {
        delete view_;
        view_ = nullptr;
        viewed_ = field;
        if (field) {
            view_ = new editor::EditorView(*field, this);
            view_->setObjectName("modal-field");
            view_->show();
        }
    }
    // Placed on each sync, since the panel moves when the parent's size or the number of rows
    // changes.
    if (view_) view_->setGeometry(panel_rect().left() + 16, panel_rect().top() + 44, kPanelWidth - 32, 32);
    show();
    raise();
    update();
}

// The query field ends at 44 + 32 = 76, so the list starts 8 below it; the last 56 are left for
// the buttons. panel_rect() adds 144 to the list's height and 140 come off here, which leaves the
// list 4 to spare.
QRect ModalPanel::palette_list() const {
    const QRect panel = panel_rect();
    return {panel.left() + 16, panel.top() + 84, panel.width() - 32, panel.height() - 84 - 56};
}

// The height is 48 for the title, the rows, and 56 for the buttons. Five choices give 48 + 160 +
// 56 = 264; in a widget 880 high the top is then (880 - 264) / 3 = 205. In a low widget the top
// stops at 40. Kinds without a list count as one row, which is where the field goes.
QRect ModalPanel::panel_rect() const {
    int rows = 1;
    if (workbench_.modal)
        if (const auto* chooser = workbench_.modal->kind.get_if<dialogs::Kind::Choose>())
            rows = static_cast<int>(std::min<std::size_t>(chooser->rows.size(), 12));
    int height = 48 + rows * kRowHeight + 56;
    if (workbench_.modal)
        if (const auto* open = workbench_.modal->kind.get_if<dialogs::Kind::CommandPalette>())
            height = 48 + 40 + dialogs::palette_list_height(open->palette) + 56;
    return {(width() - kPanelWidth) / 2, std::max(40, (this->height() - height) / 3), kPanelWidth, height};
}

void ModalPanel::paintEvent(QPaintEvent*) {
    if (!workbench_.modal) return;
    const auto& palette = workbench_.palette();
    const auto& modal = *workbench_.modal;
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 90));
    const QRect panel = panel_rect();
    painter.setPen(color_of(palette.border));
    painter.setBrush(color_of(palette.background));
    painter.drawRoundedRect(panel, 8, 8);

    painter.setFont(theme::ui_font(15));
    painter.setPen(color_of(palette.text));
    painter.drawText(panel.adjusted(16, 12, -16, 0), Qt::AlignLeft | Qt::AlignTop, QString::fromStdString(modal.title));

    painter.setFont(theme::ui_font(13));
    if (const auto* chooser = modal.kind.get_if<dialogs::Kind::Choose>()) {
        int y = panel.top() + 48;
        // The limit of 12 is the one panel_rect() sizes the panel for.
        for (std::size_t i = 0; i < chooser->rows.size() && i < 12; ++i, y += kRowHeight) {
            const QRect row(panel.left() + 8, y, panel.width() - 16, kRowHeight);
            if (i == chooser->selected) painter.fillRect(row, color_of(palette.selected));
            // x moves 14 for each swatch, and the title starts 4 after it: 12 from the row's left
            // with no swatch, 40 with two.
            int x = row.left() + 8;
            for (auto swatch : chooser->rows[i].swatches) {
                painter.fillRect(QRect(x, row.center().y() - 6, 12, 12), color_of(swatch));
                x += 14;
            }
            painter.setPen(color_of(palette.text));
            painter.drawText(row.adjusted(x - row.left() + 4, 0, -8, 0), Qt::AlignVCenter | Qt::AlignLeft,
                             QString::fromStdString(chooser->rows[i].title));
            if (chooser->rows[i].detail) {
                painter.setPen(color_of(palette.muted));
                painter.drawText(row.adjusted(0, 0, -8, 0), Qt::AlignVCenter | Qt::AlignRight,
                                 QString::fromStdString(*chooser->rows[i].detail));
            }
        }
    } else if (const auto* open = modal.kind.get_if<dialogs::Kind::CommandPalette>()) {
        dialogs::paint_palette_rows(painter, open->palette, palette, palette_list());
    } else if (const auto* prompt = modal.kind.get_if<dialogs::Kind::Prompt>(); prompt && prompt->hint) {
        painter.setPen(color_of(palette.muted));
        painter.drawText(panel.adjusted(16, 84, -16, 0), Qt::AlignLeft | Qt::AlignTop,
                         QString::fromStdString(*prompt->hint));
    }
    // press() builds this same strip again to find the buttons.
    const QRect buttons(panel.left() + 16, panel.bottom() - 44, panel.width() - 32, 32);
    painter.setPen(color_of(palette.muted));
    painter.drawText(buttons, Qt::AlignVCenter | Qt::AlignLeft, "Cancel");
    painter.setPen(color_of(palette.accent));
    painter.drawText(buttons, Qt::AlignVCenter | Qt::AlignRight, QString::fromStdString(modal.kind.accept_label()));
}

// Qt sends a double click in place of the second press, so a double click on a row arrives first
// with twice false and then with twice true.
void ModalPanel::mouseDoubleClickEvent(QMouseEvent* event) { press(event, true); }

void ModalPanel::mousePressEvent(QMouseEvent* event) { press(event, false); }

void ModalPanel::press(QMouseEvent* event, bool twice) {
    // The backdrop stops presses: nothing beneath is reached and the dialog stays.
    event->accept();
    if (!workbench_.modal) return;
    const auto* chooser = workbench_.modal->kind.get_if<dialogs::Kind::Choose>();
    const QRect panel = panel_rect();
    const QPoint at = event->position().toPoint();
    // The palette's rows are tried first; a press that hits none of them can still reach the
    // buttons.
    if (const auto* open = workbench_.modal->kind.get_if<dialogs::Kind::CommandPalette>()) {
        if (const auto row = dialogs::palette_row_at(open->palette, palette_list(), at)) {
            workbench_.palette_row(*row, twice);
            return;
        }
    }
    // The lower bound on y matters because division rounds toward zero: a press on the title, 20
    // above the rows, would give -20 / 32 = 0 and choose the first row. A press 115 below the
    // panel's top gives (115 - 48) / 32 = 2, the third row.
    if (chooser && at.x() >= panel.left() && at.x() < panel.right() && at.y() >= panel.top() + 48) {
        const auto row = static_cast<std::size_t>((at.y() - panel.top() - 48) / kRowHeight);
        if (row < chooser->rows.size()) {
            workbench_.choose_row(row, twice);
            return;
        }
    }
    const QRect buttons(panel.left() + 16, panel.bottom() - 44, panel.width() - 32, 32);
    if (!buttons.contains(at)) return;
    // Each half of the strip acts as a button, not just the words drawn at its ends.
    if (at.x() < buttons.center().x())
        workbench_.cancel_modal();
    else
        workbench_.accept_modal();
}

}  // namespace pimo::window
