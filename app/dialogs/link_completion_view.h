#pragma once
// The "[[" page-link completion under the caret ("link-completion"): one row per
// choice ("link-choice", i), a page's title and path or the row that creates a
// page. The window places it over its body and calls `sync` after every change.

#include <QWidget>

#include <vector>

#include "app/workbench/requests.h"

namespace pimo::dialogs {

class LinkCompletionView final : public QWidget {
public:
    LinkCompletionView(workbench::ViewAccess workbench, QWidget* parent);

    // Shown while a completion is open and the shared editor knows its caret,
    // 4 points below the caret (the caret's window rectangle mapped into the parent).
    void sync();

    // Where a list of this size stands in a parent of the size `room`, for a caret
    // rectangle in the parent's coordinates: 4 points below the caret when it fits
    // there, else 4 points above it; moved left to stay inside the right edge; kept
    // inside the parent when it fits neither below nor above.
    static QPoint place(QSize list, QRect caret, QSize room);

    static constexpr int kWidth = 320;
    static constexpr int kRowHeight = 40;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    const workbench::Workbench& workbench_;
    workbench::DialogRequests& requests_;
    // One empty child per row, named ("link-choice", i), so each row can be found
    // like any other element; the list itself paints the rows and takes their presses.
    std::vector<QWidget*> rows_;
};

}  // namespace pimo::dialogs
