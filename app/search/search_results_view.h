#pragma once
// The result list "search-results": the hits of the last search as rows drawn
// by the list itself, only those in view painted. Hit rows show the page title,
// the location and up to three lines of snippet; under the to-do filters each
// run of a page's to-dos has a header and every to-do its box. A row click
// opens its hit; a box click checks or unchecks the to-do where it is.

#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include <QAbstractScrollArea>
#include <QPointer>

#include "app/search/result_rows.h"

#include "app/kit/theme.h"
#include "app/workbench/requests.h"

namespace pimo::search_pane {

class SearchResultsView final : public QAbstractScrollArea {
public:
    // Room around the rows: none above them.
    static constexpr int kPadding = 12;
    static constexpr int kGap = 6;

    SearchResultsView(workbench::ViewAccess workbench, QWidget* parent);
    ~SearchResultsView() override;

    // Takes the pane's hits and filter; the scroll position stays.
    void sync();

    const std::vector<ResultRow>& rows() const { return rows_; }
    // Where a clickable row ("hit-i", "to-do-i") or a to-do's box ("to-do-check-i")
    // is in the viewport's coordinates; empty for an index not listed.
    QRect row_rect(std::size_t index) const;
    QRect check_rect(std::size_t index) const;
    // The element id under a point of the viewport: "hit-3", "to-do-0", "to-do-check-0", or empty.
    QString id_at(QPoint at) const;
    // The text a row shows: a hit's snippet, or a to-do's text ("Empty to-do" for a blank one).
    QString row_text(std::size_t index) const;
    // The row under the pointer, if any (by its position in `rows()`).
    std::optional<std::size_t> hovered() const { return hovered_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool viewportEvent(QEvent* event) override;

private:
    struct Placed;

    void lay_out() const;
    void update_scroll_range();
    // The row (by its position in `rows_`) at a viewport point.
    std::optional<std::size_t> row_at(QPoint at) const;
    QRect placed_rect(std::size_t row) const;
    QRect box_of(std::size_t row) const;
    void set_hovered(std::optional<std::size_t> row);
    void activate(std::size_t row, QPoint at);

    QPointer<const workbench::Workbench> workbench_;
    workbench::SearchRequests& requests_;
    std::vector<Hit> hits_;
    ContentFilter filter_ = ContentFilter::AllContent;
    // The colours of the last paint asked for.
    theme::Palette palette_{};
    std::vector<ResultRow> rows_;
    // Row places, worked out for one width when first needed.
    mutable std::vector<Placed> placed_;
    mutable int laid_width_ = -1;
    mutable int content_height_ = 0;
    std::optional<std::size_t> hovered_;
    std::optional<std::size_t> pressed_;
};

}  // namespace pimo::search_pane
