#pragma once
// The small search box of the title bar: a magnifier and the title-bar field,
// whose text feeds the search pane's own field.

#include <QWidget>

namespace pimo::editor {
class EditorView;
}
namespace pimo::workbench {
class Workbench;
}

namespace pimo::search_pane {

class TitleSearchView final : public QWidget {
public:
    static constexpr int kWidth = 240;
    static constexpr int kHeight = 28;

    TitleSearchView(const workbench::Workbench& workbench, QWidget* parent);

    editor::EditorView* field_view() const { return field_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    editor::EditorView* field_;
};

}  // namespace pimo::search_pane
