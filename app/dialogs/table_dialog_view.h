#pragma once
// The body of the table dialog: the four resize buttons, then the grid of one
// field per cell ("table-grid") or, for a large table, the note and the
// tab-separated text area, then the hint. It draws the dialog's state and
// hands the buttons to the workbench; the title and the Cancel and Save
// buttons belong to the dialog's frame.

#include <QWidget>

#include <vector>

#include "app/workbench/requests.h"
#include "app/workbench/workbench.h"

class QScrollArea;

namespace pimo::editor {
class EditorView;
}

namespace pimo::dialogs {

class TableDialogView final : public QWidget {
public:
    static constexpr int kCellWidth = 150;
    static constexpr int kCellHeight = 34;
    static constexpr int kGridHeight = 420;  // the grid scrolls past this
    static constexpr int kAreaHeight = 360;

    TableDialogView(const workbench::Workbench& workbench, workbench::DialogRequests& requests, QWidget* parent);

    // Follows the open table dialog: a view per field, rebuilt when the grid changes.
    void sync();
    QSize sizeHint() const override;
    // The view showing a field, or none.
    editor::EditorView* view_of(const editor::Editor* field) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void lay_out();
    const Kind::Table* dialog() const;

    const workbench::Workbench& workbench_;
    workbench::DialogRequests& requests_;
    std::vector<QWidget*> buttons_;
    QScrollArea* scroll_ = nullptr;
    QWidget* grid_ = nullptr;
    std::vector<const editor::Editor*> shown_;
    std::vector<editor::EditorView*> views_;
};

}  // namespace pimo::dialogs
