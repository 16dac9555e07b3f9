#pragma once
// The timeline bar "timeline" (key context "Timeline") along the bottom of the
// page surface while a timeline is open: when the shown moment was taken, what
// it is and how it differs from now, "Restore this version" and "Close", the
// track of moments to press or scrub, the legend of the change outlines and the
// key hint. Left and right step through the moments.

#include <QWidget>

#include <vector>

#include "app/workbench/requests.h"
#include "app/workbench/workbench.h"

namespace pimo::theme {
class ButtonView;
}

namespace pimo::timeline {

class TimelineBarView final : public QWidget {
public:
    static constexpr int kInset = 16;  // from the surface's left, right and bottom edges
    static constexpr int kPadding = 12;
    static constexpr int kTrackHeight = 22;

    TimelineBarView(workbench::ViewAccess workbench, QWidget* parent);

    // Follows the workbench's timeline: shown while one is open, placed along the parent's bottom.
    void sync();
    // The track of moments, which takes the presses and drags over its segments.
    QWidget* track() const { return track_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void lay_out();

    const workbench::Workbench& workbench_;
    workbench::TimelineRequests& requests_;
    theme::ButtonView* restore_ = nullptr;
    theme::ButtonView* close_ = nullptr;
    QWidget* track_ = nullptr;
    std::vector<QWidget*> segments_;
};

}  // namespace pimo::timeline
