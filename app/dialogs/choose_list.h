#pragma once
// The chooser's row list ("choose-list"): at most 420 px high, scrolled with the
// wheel or by dragging its thumb. It paints only the rows in view, so a chooser
// of thousands of rows costs what a dozen cost, and answers which row lies
// where. The rows in view also carry an empty element each, ("choice", i), so
// they can be found by id like any other element; they paint nothing and pass
// the pointer on to the list.

#include <QFontMetrics>
#include <QWidget>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "app/workbench/requests.h"
#include "app/workbench/workbench.h"

namespace pimo::dialogs {

// A row's title as drawn: one line, its line breaks shown as spaces, cut with
// an ellipsis where it does not fit the width.
QString row_title(const std::string& title, const QFontMetrics& metrics, int width);

class ChooseList final : public QWidget {
public:
    static constexpr int kMaxHeight = 420;
    static constexpr int kThumbWidth = 6;

    ChooseList(const workbench::Workbench& workbench, workbench::DialogRequests& requests, QWidget* parent);

    // Re-reads the chooser's rows, keeping the scroll where it can.
    void sync();

    QSize sizeHint() const override;
    int row_height() const { return row_height_; }
    // The row's rectangle in this widget at the current scroll; empty when out of view.
    QRect row_rect(std::size_t row) const;
    std::optional<std::size_t> row_at(QPoint point) const;
    int scroll() const { return scroll_; }
    int max_scroll() const;
    void set_scroll(int offset);
    // How many rows the last paint drew.
    std::size_t painted_rows() const { return painted_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    const Kind::Choose* chooser() const;
    std::size_t row_count() const;
    QRect thumb() const;
    void place_markers();
    void click(QMouseEvent* event, bool twice);

    const workbench::Workbench& workbench_;
    workbench::DialogRequests& requests_;
    int row_height_;
    int scroll_ = 0;
    std::optional<std::size_t> hovered_;
    std::optional<int> drag_from_;  // thumb drag: pointer y minus the thumb's top
    std::size_t painted_ = 0;
    std::vector<QWidget*> markers_;
};

}  // namespace pimo::dialogs
