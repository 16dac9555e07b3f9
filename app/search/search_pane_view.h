#pragma once
// The search pane "search-pane": the search box with the pane's field and the
// close button, the "Search in" and "Content" choices, the two toggles, the
// count line and the result list. It re-reads the pane's state on every
// change; its clicks go to the workbench's search commands.

#include <array>

#include <QPointer>
#include <QWidget>

namespace pimo::editor {
class EditorView;
}
namespace pimo::theme {
class ButtonView;
}
#include "app/kit/theme.h"
#include "app/workbench/requests.h"

namespace pimo::search_pane {

class SearchResultsView;

class SearchPaneView final : public QWidget {
public:
    SearchPaneView(workbench::ViewAccess workbench, QWidget* parent);

    void sync();

    editor::EditorView* field_view() const { return field_; }
    SearchResultsView* results() const { return results_; }
    const QString& count_text() const { return count_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();

    QPointer<const workbench::Workbench> workbench_;
    workbench::SearchRequests& requests_;
    // Around the field, the field's alone: where the search fields' keys are bound.
    QWidget* field_box_;
    editor::EditorView* field_;
    theme::ButtonView* close_;
    std::array<theme::ButtonView*, 4> scopes_{};
    std::array<theme::ButtonView*, 4> filters_{};
    std::array<theme::ButtonView*, 2> flags_{};
    SearchResultsView* results_;
    QString count_;
    // Where the painted labels and the count line go, from the last placing.
    int scope_label_y_ = 0;
    int filter_label_y_ = 0;
    int count_y_ = 0;
    // The colours of the last paint asked for.
    theme::Palette palette_{};
};

}  // namespace pimo::search_pane
