/*
 * Draws the timeline bar and turns presses, drags, keys and button clicks into requests to the
 * workbench, whose state it only reads. sync matches the segment widgets to the moments, colours
 * them, sizes the bar and calls lay_out, which places the buttons, the track and its segments.
 * paintEvent draws the texts and the legend around those children, using the position lay_out gave
 * the restore button. The track looks at the same segment vector that sync grows and shrinks, so a
 * hit gives an index into the moments as of the last sync.
 */
#include "app/timeline/timeline_bar_view.h"

#include <QGraphicsDropShadowEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>

#include "app/keys/actions.h"
#include "app/keys/keymap.h"
#include "app/kit/button.h"
#include "app/text/fonts.h"
#include "app/timeline/bar_text.h"

namespace pimo::timeline {

namespace {

// Holds both title lines: the first covers 0 to 18, the second 19 to 36.
constexpr int kHeaderHeight = 36;
constexpr int kFooterHeight = 16;
constexpr int kGap = 8;

// fromRgba keeps the alpha byte, which the QColor constructor taking a QRgb ignores.
QColor color_of(model::Color argb) { return QColor::fromRgba(argb); }

// One moment's mark on the track; the track takes the pointer for all of them.
class Segment final : public QWidget {
public:
    Segment(std::size_t index, QWidget* parent) : QWidget(parent) {
        // The number stays equal to the position because sync adds and removes segments only at
        // the end.
        setObjectName(QString("moment-%1").arg(index));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setCursor(Qt::PointingHandCursor);
    }
    // Set by sync, which must call update afterwards, as writing the field repaints nothing.
    model::Color fill = 0;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(color_of(fill));
        painter.drawRoundedRect(rect(), 2, 2);
    }
};

// The row of segments: a press chooses the segment under it, a drag with the
// button held scrubs through the segments it passes. Qt's implicit grab keeps
// the drag's moves here even when they leave the track.
class Track final : public QWidget {
public:
    Track(workbench::TimelineRequests& requests, QWidget* parent) : QWidget(parent), requests_(requests) {
        setObjectName("timeline-track");
        setCursor(Qt::PointingHandCursor);
    }
    // Points at the bar's own vector; segment_at treats null as having no segments.
    std::vector<QWidget*>* segments = nullptr;

protected:
    void mousePressEvent(QMouseEvent* event) override {
        event->accept();
        if (event->button() != Qt::LeftButton) return;
        if (auto index = segment_at(event->position().x())) requests_.timeline_press(*index);
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        event->accept();
        // A move event reports no button of its own, so the held buttons are tested instead.
        if (!(event->buttons() & Qt::LeftButton)) return;
        if (auto index = segment_at(event->position().x())) requests_.timeline_drag(*index);
    }

private:
    // Only x counts, so a drag above or below the track still scrubs; a position in a gap or past
    // the ends gives nothing.
    std::optional<std::size_t> segment_at(double x) const {
        for (std::size_t i = 0; segments && i < segments->size(); ++i) {
            const QRect r = (*segments)[i]->geometry();
            // QRect::right() is left + width - 1 and would lose fractions: with left 0 and width
            // 23, x = 22.6 is inside, yet right() is 22.
            if (x >= r.left() && x < r.left() + r.width()) return i;
        }
        return std::nullopt;
    }
    workbench::TimelineRequests& requests_;
};

}  // namespace

TimelineBarView::TimelineBarView(workbench::ViewAccess workbench, QWidget* parent)
    : QWidget(parent), workbench_(workbench.state), requests_(workbench.timeline) {
    setObjectName("timeline");
    setFocusPolicy(Qt::StrongFocus);
    keymap::set_context(this, "Timeline");
    keymap::on_action(this, actions::TimelineBack, [this] {
        requests_.timeline_back();
        return true;
    });
    keymap::on_action(this, actions::TimelineForward, [this] {
        requests_.timeline_forward();
        return true;
    });
    // Both buttons start with just an id; sync gives them label, palette and click handler.
    restore_ = new theme::ButtonView(theme::Button("timeline-restore"), this);
    close_ = new theme::ButtonView(theme::Button("timeline-close"), this);
    auto* track = new Track(requests_, this);
    track->segments = &segments_;
    track_ = track;
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(28);
    shadow->setOffset(0, 6);
    shadow->setColor(QColor(0, 0, 0, 70));
    setGraphicsEffect(shadow);
    // Stays hidden until sync finds a timeline with moments.
    hide();
}

void TimelineBarView::sync() {
    const auto& timeline = workbench_.timeline;
    if (!timeline || timeline->moments.empty()) {
        hide();
        return;
    }
    const auto& palette = workbench_.palette();
    // Restoring needs a loaded page, so the button is disabled for Now and for a moment that
    // couldn't be read.
    restore_->set(theme::Button("timeline-restore")
                      .label("Restore this version")
                      .palette(palette)
                      .disabled(!timeline->shown)
                      .on_click([this] { requests_.restore_from_timeline(); }));
    close_->set(theme::Button("timeline-close").label("Close").palette(palette).on_click([this] {
        requests_.close_timeline();
    }));
    const std::size_t count = timeline->moments.size();
    while (segments_.size() > count) {
        // Deleting a child widget also takes it out of the track, so only the vector entry is left
        // to remove.
        delete segments_.back();
        segments_.pop_back();
    }
    while (segments_.size() < count) {
        auto* segment = new Segment(segments_.size(), track_);
        // A child created under a parent that is already visible stays hidden until it is shown.
        segment->show();
        segments_.push_back(segment);
    }
    for (std::size_t i = 0; i < count; ++i) {
        // The cast relies on the loop above being the only place that fills the vector, with
        // Segment objects.
        auto* segment = static_cast<Segment*>(segments_[i]);
        // The current moment takes the accent colour whether or not it has a label.
        segment->fill = i == timeline->index            ? palette.accent
                        : timeline->moments[i].label ? palette.muted
                                                         : palette.border;
        segment->update();
    }
    const QWidget* surface = parentWidget();
    // Adds up to 24 + 36 + 8 + 22 + 8 + 16 = 114. On a surface of 800 by 600 the bar then sits at
    // x 16, y 470 and is 768 wide.
    const int height = 2 * kPadding + kHeaderHeight + kGap + kTrackHeight + kGap + kFooterHeight;
    setGeometry(kInset, surface->height() - kInset - height, std::max(surface->width() - 2 * kInset, 1), height);
    // Needed even when the size is unchanged and no resize event comes, since the number of
    // segments or a button's size hint may have changed.
    lay_out();
    show();
    raise();
    update();
}

void TimelineBarView::lay_out() {
    const QSize close = close_->sizeHint(), restore = restore_->sizeHint();
    const int right = width() - kPadding;
    close_->setGeometry(right - close.width(), kPadding + (kHeaderHeight - close.height()) / 2, close.width(),
                        close.height());
    // Depends on the close button having been placed just before: this one ends 10 to its left.
    restore_->setGeometry(close_->x() - 10 - restore.width(), kPadding + (kHeaderHeight - restore.height()) / 2,
                          restore.width(), restore.height());
    const int track_top = kPadding + kHeaderHeight + kGap;
    track_->setGeometry(kPadding, track_top, width() - 2 * kPadding, kTrackHeight);
    // Equal shares of the track with a gap of 2 between them.
    const int n = int(segments_.size());
    // Before the first sync there are no segments, and the share below would divide by zero.
    if (n == 0) return;
    const double share = (track_->width() - 2.0 * (n - 1)) / n;
    for (int i = 0; i < n; ++i) {
        // Both edges are rounded from the exact position, so errors don't add up. With a track of
        // 744 and 5 segments the share is 147.2: the second covers 149 to 296, the third starts at
        // 298 and the last ends at 744.
        const int left = int(i * (share + 2.0) + 0.5), next = int(i * (share + 2.0) + share + 0.5);
        // With very many moments the share can fall to zero or below; a segment still gets a width
        // of 1.
        segments_[std::size_t(i)]->setGeometry(left, 0, std::max(next - left, 1), kTrackHeight);
    }
}

void TimelineBarView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    lay_out();
}

void TimelineBarView::paintEvent(QPaintEvent*) {
    const auto& timeline = workbench_.timeline;
    if (!timeline || timeline->moments.empty()) return;
    const auto& palette = workbench_.palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(color_of(palette.border), 1));
    painter.setBrush(color_of(palette.background));
    // The half-pixel inset puts the 1-wide border on whole pixels and inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);

    // The empty list has already returned, so the subtraction can't wrap.
    const std::size_t index = std::min(timeline->index, timeline->moments.size() - 1);
    const Moment& moment = timeline->moments[index];
    const bool now = std::holds_alternative<MomentKind::Now>(moment.kind.value);
    // Ends 10 before the restore button and shrinks to zero width on a narrow bar; longer texts
    // are elided to fit.
    const QRect title(kPadding, kPadding, std::max(restore_->x() - 10 - kPadding, 0), kHeaderHeight);
    QFont heading = theme::ui_font(13, 600);
    painter.setFont(heading);
    painter.setPen(color_of(palette.text));
    // The offset is taken at the moment's own instant, so one from before a clock change shows the
    // time in force then.
    const QString when = QString::fromStdString(moment_time(moment.time, local_offset(moment.time)));
    painter.drawText(QRect(title.x(), title.y(), title.width(), 18), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(heading).elidedText(when, Qt::ElideRight, title.width()));
    const QFont small = theme::ui_font(12);
    painter.setFont(small);
    painter.setPen(color_of(palette.muted));
    // Now and an unreadable moment have no shown page, which leaves the difference part empty.
    const std::string second = moment_label(now, timeline->unreadable, moment.label) +
                               difference_summary(timeline->shown ? &*timeline->shown : nullptr,
                                                  workbench_.session.selected_page());
    painter.drawText(QRect(title.x(), title.y() + 19, title.width(), 17), Qt::AlignLeft | Qt::AlignVCenter,
                     QFontMetrics(small).elidedText(QString::fromStdString(second), Qt::ElideRight, title.width()));

    // The legend of the outlines, then the key hint at the right.
    const QFont footer = theme::ui_font(11);
    painter.setFont(footer);
    const QFontMetrics metrics(footer);
    const int top = height() - kPadding - kFooterHeight;
    int x = kPadding;
    for (const LegendEntry& entry : legend_entries) {
        // The pen is 2 wide and centred on the edge, so a square of 7 covers the 9 by which x then
        // advances, before a gap of 4.
        const QRectF square(x + 1, top + (kFooterHeight - 9) / 2.0 + 1, 7, 7);
        painter.setPen(QPen(color_of(entry.color), 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(square, 2, 2);
        x += 9 + 4;
        const QString label = QString::fromUtf8(entry.label.data(), int(entry.label.size()));
        painter.setPen(color_of(palette.muted));
        painter.drawText(QRect(x, top, metrics.horizontalAdvance(label) + 1, kFooterHeight), Qt::AlignLeft | Qt::AlignVCenter,
                         label);
        x += metrics.horizontalAdvance(label) + 14;
    }
    // Uses the footer font and the muted pen that the last legend label left set.
    painter.drawText(QRect(kPadding, top, width() - 2 * kPadding, kFooterHeight), Qt::AlignRight | Qt::AlignVCenter,
                     QString::fromUtf8(legend_hint.data(), int(legend_hint.size())));
}

// Keeps a press on an empty part of the bar from passing on to the page surface beneath.
void TimelineBarView::mousePressEvent(QMouseEvent* event) { event->accept(); }

}  // namespace pimo::timeline
