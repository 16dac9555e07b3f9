/*
 * Shows the editors of the open table dialog, either as a scrollable grid of cells or as one large
 * text field when the table has an area. sync() collects the editors from the workbench and
 * recreates the views only if that list has changed; lay_out() then places them in the same order.
 * shown_ and views_ run in parallel, one view per editor. The buttons only send requests, so a new
 * row or column appears with the next sync().
 */
#include "app/dialogs/table_dialog_view.h"

#include <QPainter>
#include <QScrollArea>

#include <algorithm>

#include "app/editor/editor_view.h"
#include "app/kit/button.h"
#include "app/text/fonts.h"

namespace pimo::dialogs {

namespace {

constexpr int kButtonRow = 36;
constexpr int kNoteHeight = 22;
constexpr int kHintHeight = 24;
constexpr const char* kLargeNote = "Large table — tab-separated cells, one row per line";
constexpr const char* kHint = "The first row is the header. Changes are applied together when you choose Save.";

QColor color_of(model::Color argb) { return QColor::fromRgba(argb); }

// The grid's ground: one box per cell, the fields inside them.
class GridGround final : public QWidget {
public:
    explicit GridGround(const workbench::Workbench& workbench) : workbench_(workbench) { setObjectName("table-grid"); }

protected:
    void paintEvent(QPaintEvent*) override {
        const auto& palette = workbench_.palette();
        QPainter painter(this);
        painter.fillRect(rect(), color_of(palette.background));
        painter.setPen(color_of(palette.border));
        const int w = TableDialogView::kCellWidth, h = TableDialogView::kCellHeight;
        // drawRect() covers one pixel more than the size it is given, so w - 1 by h - 1 fills
        // exactly one cell.
        for (int x = 0; x < width(); x += w)
            for (int y = 0; y < height(); y += h) painter.drawRect(x, y, w - 1, h - 1);
    }

private:
    const workbench::Workbench& workbench_;
};

}  // namespace

TableDialogView::TableDialogView(const workbench::Workbench& workbench, workbench::DialogRequests& requests, QWidget* parent)
    : QWidget(parent), workbench_(workbench), requests_(requests) {
    setObjectName("table-dialog");
    struct Spec {
        const char* id;
        const char* label;
        int rows, columns;
    };
    for (const Spec spec : {Spec{"t-add-row", "Add row", 1, 0}, Spec{"t-add-col", "Add column", 0, 1},
                            Spec{"t-del-row", "Remove row", -1, 0}, Spec{"t-del-col", "Remove column", 0, -1}}) {
        // The two numbers are changes, not sizes: "Remove row" sends -1 and 0.
        auto* view = new theme::ButtonView(theme::Button(spec.id).label(spec.label).on_click([this, spec] {
            requests_.resize_table(spec.rows, spec.columns);
        }),
                                           this);
        buttons_.push_back(view);
    }
    scroll_ = new QScrollArea(this);
    // The dialog's field keeps the keyboard when the grid is clicked.
    scroll_->setFocusPolicy(Qt::NoFocus);
    scroll_->setFrameShape(QFrame::NoFrame);
    // The panel shows through around a small grid.
    scroll_->viewport()->setAutoFillBackground(false);
    // The grid keeps the size that lay_out() gives it, and the area scrolls when that is larger
    // than the viewport.
    scroll_->setWidgetResizable(false);
    grid_ = new GridGround(workbench_);
    scroll_->setWidget(grid_);
    sync();
}

const Kind::Table* TableDialogView::dialog() const {
    return workbench_.overlays.modal ? workbench_.overlays.modal->kind.get_if<Kind::Table>() : nullptr;
}

// Compares addresses only; null if the editor has no view yet.
editor::EditorView* TableDialogView::view_of(const editor::Editor* field) const {
    for (std::size_t i = 0; i < shown_.size(); ++i)
        if (shown_[i] == field) return views_[i];
    return nullptr;
}

void TableDialogView::sync() {
    const Kind::Table* table = dialog();
    std::vector<const editor::Editor*> fields;
    if (table) {
        // The area goes first, which is why its view is views_.front() further down.
        if (table->area) fields.push_back(table->area.get());
        for (const auto& row : table->grid)
            for (const auto& field : row) fields.push_back(field.get());
    }
    // Pointers are compared, not text: typing in a cell keeps the views, while an added, removed
    // or reordered editor replaces all of them.
    if (fields != shown_) {
        for (auto* view : views_) delete view;
        views_.clear();
        shown_ = fields;
        // Cells are children of the grid, so they scroll with it; the area's view sits directly on
        // this widget, because the scroll area is hidden then.
        QWidget* host = table && table->area ? static_cast<QWidget*>(this) : grid_;
        for (const auto* field : shown_) {
            auto* view = new editor::EditorView(*const_cast<editor::Editor*>(field), host);
            view->show();
            views_.push_back(view);
        }
        if (table && table->area) views_.front()->setObjectName("table-area");
    }
    const bool large = table && table->area;
    grid_->setVisible(!large);
    scroll_->setVisible(!large);
    // With an area there are no separate cells shown, so the row and column buttons are switched
    // off.
    for (auto* button : buttons_) button->setEnabled(!large);
    // The panel's layout keeps the size hint it last read until told that it changed.
    updateGeometry();
    lay_out();
    update();
}

QSize TableDialogView::sizeHint() const {
    const Kind::Table* table = dialog();
    // Assumed when there is no table or its grid is empty. The column count otherwise comes from
    // the first row.
    int cols = 3, rows = 3;
    if (table && !table->grid.empty()) {
        rows = int(table->grid.size());
        cols = int(table->grid.front().size());
    }
    // The width stops at 776, which equals the table panel's 820 less its padding of 22 on both
    // sides; beyond either limit the grid scrolls.
    const int grid_w = std::min(cols * kCellWidth, 776), grid_h = std::min(rows * kCellHeight + 2, kGridHeight);
    // Adds up the same strips that lay_out() hands out, so a change there has to be made here too.
    // With an area that is 36 + 8 + 22 + 24 = 90 plus kAreaHeight.
    return {std::max(grid_w, 520), kButtonRow + 8 + (table && table->area ? kNoteHeight + kAreaHeight : grid_h) + kHintHeight};
}

void TableDialogView::lay_out() {
    int x = 0;
    for (auto* button : buttons_) {
        const QSize size = button->sizeHint();
        button->setGeometry(x, (kButtonRow - size.height()) / 2, size.width(), size.height());
        x += size.width() + 6;
    }
    const int top = kButtonRow + 8, bottom = height() - kHintHeight;
    const Kind::Table* table = dialog();
    if (table && table->area && !views_.empty()) {
        views_.front()->setGeometry(0, top + kNoteHeight, width(), std::max(bottom - top - kNoteHeight, 40));
        return;
    }
    // At least one cell stays visible however low the dialog gets.
    scroll_->setGeometry(0, top, width(), std::max(bottom - top, kCellHeight));
    if (!table) return;
    std::size_t i = 0;
    int rows = 0, cols = 0;
    for (const auto& row : table->grid) {
        int c = 0;
        // i runs on across the rows, matching the order in which sync() collected the cells. Its
        // limit matters when a resize arrives after the grid has grown but before sync() has made
        // the new views. The offset of 1 and the 3 taken off leave the painted box visible around
        // the field.
        for (std::size_t k = 0; k < row.size() && i < views_.size(); ++k, ++c, ++i)
            views_[i]->setGeometry(c * kCellWidth + 1, rows * kCellHeight + 1, kCellWidth - 3, kCellHeight - 3);
        cols = std::max(cols, c);
        ++rows;
    }
    // Rows may differ in length, so the widest one sets the grid's width.
    grid_->resize(cols * kCellWidth, rows * kCellHeight);
}

void TableDialogView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    lay_out();
}

void TableDialogView::paintEvent(QPaintEvent*) {
    const auto& palette = workbench_.palette();
    QPainter painter(this);
    painter.setFont(theme::ui_font(12));
    const Kind::Table* table = dialog();
    const int top = kButtonRow + 8;
    if (table && table->area) {
        painter.setPen(color_of(palette.text));
        painter.drawText(QRect(0, top, width(), kNoteHeight), Qt::AlignLeft | Qt::AlignVCenter, kLargeNote);
    }
    painter.setPen(color_of(palette.muted));
    painter.drawText(QRect(0, height() - kHintHeight, width(), kHintHeight), Qt::AlignLeft | Qt::AlignVCenter, kHint);
}

}  // namespace pimo::dialogs
