/*
 * Shows the rows of the open chooser as a scrolling, clickable list and keeps no copy of them:
 * painting, sizing and hit testing each look the chooser up again. The offset scroll_ ties the
 * geometry together, since row_rect() turns a row into pixels with it and row_at() turns pixels
 * back into a row, so the two must agree on the 1 px frame and the row height. Pointer input
 * either moves scroll_ or hands a row number to requests_; the selection itself is read back from
 * the chooser. After the rows change, sync() has to run so that height, scroll and markers fit
 * them again.
 */
#include "app/dialogs/choose_list.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <limits>

#include "app/dialogs/dialog_parts.h"
#include "app/text/fonts.h"

namespace pimo::dialogs {

namespace {

constexpr int kPadY = 7;
constexpr int kPadX = 10;
constexpr int kGap = 10;
constexpr int kSwatch = 14;
constexpr int kSwatchGap = 2;
constexpr double kTitleSize = 14;
constexpr double kDetailSize = 11;

QString text_of(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

QString row_title(const std::string& title, const QFontMetrics& metrics, int width) {
    QString line = text_of(title);
    // The pair goes first so that it becomes one space: "a\r\nb" gives "a b", where the loop below
    // alone would leave two spaces.
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    for (QChar& c : line) {
        const char16_t u = c.unicode();
        if (u == u'\n' || u == u'\r' || u == u'\v' || u == u'\f' || u == 0x85 || u == 0x2028 || u == 0x2029)
            c = QLatin1Char(' ');
    }
    // Swatches and a long detail can use up the whole row and leave a negative width, which counts
    // as 0 here.
    return metrics.elidedText(line, Qt::ElideRight, std::max(width, 0));
}

// The row height is fixed here from the title font, so a font 17 px high gives rows of 17 + 14 =
// 31 px. The padding also keeps it above zero, which the divisions by row_height_ rely on.
ChooseList::ChooseList(const workbench::Workbench& workbench, workbench::DialogRequests& requests, QWidget* parent)
    : QWidget(parent), workbench_(workbench), requests_(requests),
      row_height_(QFontMetrics(theme::ui_font(kTitleSize)).height() + 2 * kPadY) {
    setObjectName("choose-list");
    // Without tracking, moves would arrive only while a button is down and no row could light up
    // under the pointer.
    setMouseTracking(true);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Qt no longer clears the background before a paint, so paintEvent() must fill the whole
    // exposed area itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// Null when no modal is open or the open one is of another kind. The pointer leads into the
// workbench's modal, so it is fetched for each use and not stored.
const Kind::Choose* ChooseList::chooser() const {
    return workbench_.overlays.modal ? workbench_.overlays.modal->kind.get_if<Kind::Choose>() : nullptr;
}

std::size_t ChooseList::row_count() const {
    const auto* open = chooser();
    return open ? open->rows.size() : 0;
}

QSize ChooseList::sizeHint() const {
    // The 2 extra pixels are the frame's top and bottom lines. With 31 px rows, 3 rows ask for 95
    // px, while 20 rows come to 622 and are capped at 420.
    const auto content = static_cast<long long>(row_count()) * row_height_ + 2;
    return {300, static_cast<int>(std::min<long long>(content, kMaxHeight))};
}

// Measures against the height the widget has now, not the cap: 622 px of content in 420 px can
// scroll by 202, and content that fits gives 0.
int ChooseList::max_scroll() const {
    const auto content = static_cast<long long>(row_count()) * row_height_ + 2;
    return static_cast<int>(std::max<long long>(0, content - height()));
}

void ChooseList::sync() {
    // The height comes first because max_scroll() reads it; the scroll is then clamped to the new
    // range, and the markers are placed from the clamped scroll.
    setFixedHeight(sizeHint().height());
    scroll_ = std::clamp(scroll_, 0, max_scroll());
    place_markers();
    update();
}

void ChooseList::set_scroll(int offset) {
    offset = std::clamp(offset, 0, max_scroll());
    if (offset == scroll_) return;
    scroll_ = offset;
    place_markers();
    update();
}

// A row partly in view keeps its full rectangle, reaching past the frame. With 31 px rows and a
// scroll of 40, row 1 starts at 1 + 31 - 40 = -8 and counts as in view, while row 0 ends at -9 and
// comes back empty.
QRect ChooseList::row_rect(std::size_t row) const {
    if (row >= row_count()) return {};
    const long long top = 1 + static_cast<long long>(row) * row_height_ - scroll_;
    const QRect rect(1, static_cast<int>(top), width() - 2, row_height_);
    const QRect inside = this->rect().adjusted(1, 1, -1, -1);
    return rect.intersects(inside) ? rect : QRect();
}

std::optional<std::size_t> ChooseList::row_at(QPoint point) const {
    if (!rect().adjusted(1, 1, -1, -1).contains(point)) return std::nullopt;
    // Undoes the sum in row_rect(): at a scroll of 40, y = 1 gives 40 / 31 = row 1, the row drawn
    // at the top edge.
    const long long offset = static_cast<long long>(point.y()) - 1 + scroll_;
    if (offset < 0) return std::nullopt;
    const auto row = static_cast<std::size_t>(offset / row_height_);
    if (row >= row_count()) return std::nullopt;
    return row;
}

// An empty result means there is nothing to scroll, and callers test for that. For 622 px of
// content in 420 px, the track is 416, the thumb 416 * 420 / 622 = 280 and its travel 136; at a
// scroll of 101 out of 202 its top is 2 + 68 = 70.
QRect ChooseList::thumb() const {
    const int content = static_cast<int>(std::min<long long>(
        static_cast<long long>(row_count()) * row_height_ + 2, std::numeric_limits<int>::max()));
    if (content <= height() || height() <= 4) return {};
    const int track = height() - 4;
    // The minimum of 24 px keeps the thumb large enough to grab when there are thousands of rows.
    const int length = std::max(24, static_cast<int>(static_cast<long long>(track) * height() / content));
    const int travel = track - length;
    const int top = 2 + (max_scroll() ? static_cast<int>(static_cast<long long>(travel) * scroll_ / max_scroll()) : 0);
    return {width() - kThumbWidth - 2, top, kThumbWidth, length};
}

void ChooseList::place_markers() {
    // One marker per row in view, reused as the list scrolls.
    std::size_t used = 0;
    if (row_count() > 0 && height() > 0) {
        // Starts at the first row that reaches into view. An earlier one would have an empty
        // rectangle and end the loop before a marker was placed.
        const std::size_t first = static_cast<std::size_t>(scroll_ / row_height_);
        for (std::size_t row = first; row < row_count(); ++row) {
            const QRect rect = row_rect(row);
            if (rect.isEmpty()) break;
            if (used == markers_.size()) {
                // Markers are children of the list, so Qt deletes them with it; the vector only
                // remembers them for reuse.
                auto* marker = new QWidget(this);
                marker->setMouseTracking(false);
                markers_.push_back(marker);
            }
            QWidget* marker = markers_[used++];
            // The name follows the row and not the widget: after scrolling, the same marker may
            // stand for another row.
            marker->setObjectName(QStringLiteral("choice-%1").arg(row));
            marker->setGeometry(rect);
            marker->show();
        }
    }
    for (std::size_t i = used; i < markers_.size(); ++i) {
        markers_[i]->hide();
        // A spare marker loses its name, so a search by id can't find a row that is out of view.
        markers_[i]->setObjectName(QString());
    }
}

void ChooseList::paintEvent(QPaintEvent* event) {
    const auto& palette = workbench_.palette();
    QPainter painter(this);
    painter.fillRect(event->rect(), color_of(palette.background));
    painted_ = 0;
    const auto* open = chooser();
    if (open && !open->rows.empty()) {
        const QFont title_font = theme::ui_font(kTitleSize);
        const QFont detail_font = theme::ui_font(kDetailSize);
        const QFontMetrics title_metrics(title_font);
        const QFontMetrics detail_metrics(detail_font);
        // Rows cut off at the top or bottom must not paint over the frame line.
        painter.setClipRect(rect().adjusted(1, 1, -1, -1));
        const QRect dirty = event->rect();
        const long long first = std::max<long long>(0, (static_cast<long long>(dirty.top()) - 1 + scroll_) / row_height_);
        for (auto row = static_cast<std::size_t>(first); row < open->rows.size(); ++row) {
            const QRect box = row_rect(row);
            if (box.isEmpty() || box.top() > dirty.bottom()) break;
            ++painted_;
            const ChooseItem& item = open->rows[row];
            // The selected row keeps its own colour even under the pointer.
            if (row == open->selected)
                painter.fillRect(box, color_of(palette.selected));
            else if (hovered_ == row)
                painter.fillRect(box, color_of(palette.hover));
            QRect content = box.adjusted(kPadX, kPadY, -kPadX, -kPadY);
            if (!item.swatches.empty()) {
                painter.setRenderHint(QPainter::Antialiasing);
                int x = content.left();
                const int y = content.center().y() - kSwatch / 2;
                for (auto color : item.swatches) {
                    painter.setPen(QPen(color_of(palette.border), 1));
                    painter.setBrush(color_of(color));
                    painter.drawRoundedRect(QRectF(x + 0.5, y + 0.5, kSwatch - 1, kSwatch - 1), 3, 3);
                    x += kSwatch + kSwatchGap;
                }
                painter.setRenderHint(QPainter::Antialiasing, false);
                // Takes back the gap after the last swatch before adding the wider one: three
                // swatches from x = 11 end at 59, and the title starts at 59 - 2 + 10 = 67.
                content.setLeft(x - kSwatchGap + kGap);
            }
            // The detail is drawn before the title because its width decides how much room the
            // title has left.
            if (item.detail) {
                const QString detail = text_of(*item.detail);
                const int width = detail_metrics.horizontalAdvance(detail);
                painter.setFont(detail_font);
                painter.setPen(color_of(palette.muted));
                painter.drawText(QRect(content.right() - width, content.top(), width + 1, content.height()),
                                 Qt::AlignRight | Qt::AlignVCenter, detail);
                content.setRight(content.right() - width - kGap);
            }
            painter.setFont(title_font);
            painter.setPen(color_of(palette.text));
            painter.drawText(content, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                             row_title(item.title, title_metrics, content.width()));
        }
        // The thumb lies over the rows, and the frame is painted last, over both.
        painter.setClipping(false);
        if (const QRect bar = thumb(); !bar.isEmpty()) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(color_of(palette.border));
            painter.drawRoundedRect(QRectF(bar), kThumbWidth / 2.0, kThumbWidth / 2.0);
            painter.setRenderHint(QPainter::Antialiasing, false);
        }
    }
    paint_list_frame(painter, rect(), palette);
}

void ChooseList::click(QMouseEvent* event, bool twice) {
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    const QPoint at = event->position().toPoint();
    // The strip at the right edge belongs to the thumb, not to the rows: in a list 300 px wide,
    // every press from x = 290 on scrolls.
    if (const QRect bar = thumb(); !bar.isEmpty() && at.x() >= bar.left() - 2) {
        // A press on the thumb keeps its distance from the thumb's top, so the thumb doesn't jump.
        // A press elsewhere in the strip uses half the thumb's height, which centres the thumb on
        // the pointer as far as the track allows.
        drag_from_ = bar.contains(at) ? at.y() - bar.top() : bar.height() / 2;
        // Runs the drag step at once, so a press beside the thumb scrolls without waiting for a
        // move.
        mouseMoveEvent(event);
        return;
    }
    // A click the program made up rather than the pointer (a key standing in
    // for it) only selects.
    const bool from_pointer = event->source() != Qt::MouseEventSynthesizedByApplication;
    if (const auto row = row_at(at)) requests_.choose_row(*row, twice && from_pointer);
}

void ChooseList::mousePressEvent(QMouseEvent* event) { click(event, false); }

// Qt reports the first press of a double click as an ordinary press, so the row has already been
// chosen with false when this passes true.
void ChooseList::mouseDoubleClickEvent(QMouseEvent* event) { click(event, true); }

void ChooseList::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    const QPoint at = event->position().toPoint();
    // A drag reverses the sum in thumb(): with 136 px of travel and a maximum scroll of 202, a
    // thumb top at 70 gives 68 * 202 / 136 = 101. Positions beyond the track are clamped by
    // set_scroll(), and hovering stands still until the release.
    if (drag_from_) {
        const QRect bar = thumb();
        const int travel = height() - 4 - bar.height();
        if (travel > 0)
            set_scroll(static_cast<int>(static_cast<long long>(at.y() - *drag_from_ - 2) * max_scroll() / travel));
        return;
    }
    const auto row = row_at(at);
    if (row == hovered_) return;
    // The old row's rectangle is taken before hovered_ changes, so just the two affected rows are
    // repainted.
    const QRect before = hovered_ ? row_rect(*hovered_) : QRect();
    hovered_ = row;
    if (!before.isEmpty()) update(before);
    if (row) update(row_rect(*row));
}

void ChooseList::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    drag_from_.reset();
}

void ChooseList::leaveEvent(QEvent*) {
    if (!hovered_) return;
    const QRect before = row_rect(*hovered_);
    hovered_.reset();
    if (!before.isEmpty()) update(before);
}

void ChooseList::wheelEvent(QWheelEvent* event) {
    event->accept();
    const int pixels = event->pixelDelta().y();
    // Pixel deltas are used as they are. Otherwise one wheel notch of 120 moves three rows, 93 px
    // at 31 px each; multiplying before dividing lets smaller turns count too, 15 giving 11 px.
    const int steps = pixels != 0 ? pixels : event->angleDelta().y() * row_height_ * 3 / 120;
    set_scroll(scroll_ - steps);
    // The rows have moved under a pointer that stood still, so the hovered row is worked out
    // again.
    hovered_ = row_at(event->position().toPoint());
}

// A new height changes how far the list can scroll, and a new width changes the markers'
// rectangles.
void ChooseList::resizeEvent(QResizeEvent*) {
    scroll_ = std::clamp(scroll_, 0, max_scroll());
    place_markers();
}

}  // namespace pimo::dialogs
