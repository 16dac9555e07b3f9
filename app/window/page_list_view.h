#pragma once
// The page list "page-list": the section's title with the order switch and
// "Add page", and a row per page as the outline or the recent order shows
// them. A page is moved by dragging its grip onto another row; the drag stays
// inside the list and shows a floating preview of the page's title.

#include <optional>
#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "app/window/view_kit.h"
#include "app/workbench/panes.h"

class QScrollArea;

namespace pimo::theme {
class ButtonView;
}

namespace pimo::window {

class PageRowView;
class DragPreview;

class PageListView final : public Band {
public:
    static constexpr int kRowHeight = 36;

    PageListView(ViewContext& context, QWidget* parent);
    ~PageListView() override;

    void sync();

    // The page drag, fed by a row's grip.
    void grip_pressed(std::size_t row, QPointF global);
    void grip_moved(QPointF global);
    void grip_released(QPointF global);
    // Ends a drag without a drop: Escape, focus or window lost.
    void cancel_drag();
    bool dragging() const { return drag_.has_value(); }
    const DragPreview* preview() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place_rows();
    // Scrolls the selected page's row into view, once the list has room to show it.
    void reveal_current();
    // The row under a global point, with the pointer's fraction of its height.
    std::optional<std::pair<std::size_t, double>> row_at(QPointF global) const;
    void end_drag();

    TextElement* title_;
    theme::ButtonView* sort_;
    theme::ButtonView* add_;
    QScrollArea* scroll_;
    QWidget* content_;
    std::vector<PageRowView*> rows_;
    std::vector<workbench::PageRow> shown_;
    // The selected page and its row as last shown, and whether that row is still
    // to be brought into view.
    std::optional<std::pair<std::string, std::size_t>> current_;
    bool reveal_ = false;

    struct Press {
        std::size_t row;
        QPointF start;
        panes::DraggedPage page;
    };
    std::optional<Press> press_;
    std::optional<panes::DraggedPage> drag_;
    QPointer<DragPreview> preview_;
};

// The floating title of the page being dragged.
class DragPreview final : public QWidget {
public:
    DragPreview(QString title, const theme::Palette* palette, QWidget* parent);
    const QString& title() const { return title_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString title_;
    std::optional<theme::Palette> palette_;
};

}  // namespace pimo::window
