/*
 * Shows the search hits as a scrolling list of painted rows, with no widget per row. sync() copies
 * the hits and the filter and rebuilds the rows; lay_out() then gives each row a top and height in
 * content coordinates, cached for one viewport width. Painting, hit testing and the rectangle
 * queries all read that cache and subtract the scroll position. A click is a press and a release
 * on the same row, and activate() turns it into a request to the workbench.
 */
#include "app/search/search_results_view.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include <QCursor>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QTextLayout>

#include "app/kit/icons.h"
#include "app/search/search_pane.h"
#include "app/text/fonts.h"
#include "app/workbench/workbench.h"

namespace pimo::search_pane {

namespace {

constexpr int kMaxLines = 3;
constexpr int kHitPadding = 10;
constexpr int kHitGap = 4;
constexpr int kToDoPaddingY = 5;
constexpr int kToDoPaddingX = 8;
constexpr int kToDoGap = 8;
constexpr int kBox = 16;
constexpr int kBoxMargin = 1;
constexpr int kCheck = 12;
constexpr int kFirstHeaderTop = 2;
constexpr int kHeaderTop = 10;
constexpr double kRowRadius = 3;

QColor qcolor(model::Color argb) { return QColor::fromRgba(argb); }

int line_height(const QFont& font) { return static_cast<int>(std::ceil(QFontMetricsF(font).height())); }

QTextOption wrapping() {
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    return option;
}

// Lays the text out in lines of the width, stopping after the most shown; the
// number of lines laid out.
int lay_lines(QTextLayout& layout, int width) {
    // Counting and drawing both go through here with the same wrap mode, so the lines drawn agree
    // with the height reserved for them.
    layout.setTextOption(wrapping());
    layout.beginLayout();
    int lines = 0;
    qreal y = 0;
    while (lines < kMaxLines) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(std::max(1, width));
        line.setPosition(QPointF(0, y));
        y += line.height();
        ++lines;
    }
    layout.endLayout();
    // Even a text that yields no line counts as one, so its row keeps the height of a line.
    return std::max(1, lines);
}

// The advance of a text summed from per-character advances, kept for the
// ASCII range: shaping every snippet of a full list costs far more, and only
// the number of lines is wanted here.
class Advances {
public:
    explicit Advances(const QFont& font) : metrics_(font) {
        // The table is filled once per font, so measuring ASCII text is a lookup per character;
        // other characters are measured each time they occur.
        for (int c = 0; c < 128; ++c) ascii_[c] = metrics_.horizontalAdvance(QChar(c));
        space_ = ascii_[' '];
    }
    qreal of(const QString& text) const {
        qreal sum = 0;
        for (const QChar c : text) sum += c.unicode() < 128 ? ascii_[c.unicode()] : metrics_.horizontalAdvance(c);
        return sum;
    }
    qreal space() const { return space_; }

private:
    QFontMetricsF metrics_;
    std::array<qreal, 128> ascii_{};
    qreal space_ = 0;
};

// Members are initialised in order, so each font must stand above the advances measured from it.
struct Fonts {
    QFont title = theme::ui_font(14, 600);
    QFont location = theme::ui_font(10);
    QFont snippet = theme::ui_font(12);
    QFont header = theme::ui_font(13, 600);
    QFont to_do = theme::ui_font(13);

    Advances snippet_advances{snippet};
    Advances to_do_advances{to_do};

    static const Fonts& get() {
        // Built at the first call and kept, so the advance tables are not measured again for each
        // layout.
        static const Fonts fonts;
        return fonts;
    }
};

int count_lines(const QString& text, const QFont& font, const Advances& advances, int width) {
    // The sum leaves kerning out, so each sure case keeps a margin; only the
    // texts near a line count's edge are laid out. Whatever fits one line, and
    // whatever needs more than the lines shown even with a space lost at every
    // break, is settled without it.
    const qreal advance = advances.of(text);
    // With width 200 and a space of 4, an advance of 180 has margin 9 + 8 = 17, and 197 fits one
    // line. An advance of 800 has margin 48, and 752 exceeds 3 * 208 = 624, so three lines are
    // certain. An advance of 400 meets neither test and is laid out.
    const qreal margin = 0.05 * advance + 2 * advances.space();
    if (advance + margin <= width) return 1;
    if (advance - margin > kMaxLines * (width + 2 * advances.space())) return kMaxLines;
    QTextLayout layout(text, font);
    return lay_lines(layout, width);
}

void draw_lines(QPainter& painter, const QString& text, const QFont& font, QPoint at, int width) {
    QTextLayout layout(text, font);
    lay_lines(layout, width);
    layout.draw(&painter, at);
}

QString elided(const QString& text, const QFont& font, int width) {
    return QFontMetrics(font).elidedText(text, Qt::ElideRight, std::max(0, width));
}

}  // namespace

// A row's place in the whole content, before scrolling. The line count stays 1 for headers, whose
// height does not use it.
struct SearchResultsView::Placed {
    int top = 0;
    int height = 0;
    int lines = 1;
};

SearchResultsView::SearchResultsView(workbench::ViewAccess workbench, QWidget* parent)
    : QAbstractScrollArea(parent), workbench_(&workbench.state), requests_(workbench.search) {
    setObjectName("search-results");
    // The keyboard does not move through the rows: a press on the list, a row
    // or its blank part leaves the keys where they were, and Tab passes it by.
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalScrollBar()->setSingleStep(20);
    // Without tracking, move events would come only while a button is held, and hovering would not
    // show.
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
}

// Defaulted here and not in the class, because destroying the placed rows needs the complete
// Placed type.
SearchResultsView::~SearchResultsView() = default;

void SearchResultsView::sync() {
    if (!workbench_) return;
    const auto& pane = workbench_->finding.search;
    // The list shows the hits in the palette's colours: it repaints when one of
    // them changes, not on every key in a search field.
    const bool changed = pane.hits != hits_ || pane.filter != filter_;
    if (changed) {
        hits_ = pane.hits;
        filter_ = pane.filter;
        rows_ = result_rows(hits_, filter_);
        // The viewport's width may be the same as before, so the cached width is made impossible
        // to force a new layout. The pressed and hovered rows are positions in the old list and
        // would point at other rows, or past the end, in the new one.
        laid_width_ = -1;
        pressed_.reset();
        hovered_.reset();
        update_scroll_range();
    }
    // A change of palette alone repaints without a new layout, as colours do not affect any
    // height.
    if (changed || workbench_->palette() != palette_) {
        palette_ = workbench_->palette();
        viewport()->update();
    }
}

// Does nothing while the viewport keeps its width, so callers can call it before each read of
// placed_. It is the only place that fills placed_, one entry per row in the same order, with tops
// that never decrease; the binary searches below depend on that.
void SearchResultsView::lay_out() const {
    const int width = viewport()->width();
    if (width == laid_width_) return;
    laid_width_ = width;
    const Fonts& fonts = Fonts::get();
    const int inner = std::max(1, width - 2 * kPadding);
    const int title = line_height(fonts.title);
    const int location = line_height(fonts.location);
    const int snippet = line_height(fonts.snippet);
    const int header = line_height(fonts.header);
    const int to_do = line_height(fonts.to_do);
    placed_.assign(rows_.size(), Placed{});
    int y = 0;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const ResultRow& row = rows_[i];
        const Hit& hit = hits_[row.hit];
        Placed& place = placed_[i];
        if (i > 0) y += kGap;
        place.top = y;
        switch (row.kind) {
            case ResultRow::Kind::Hit:
                place.lines = count_lines(QString::fromStdString(hit.snippet), fonts.snippet, fonts.snippet_advances,
                                          inner - 2 * kHitPadding);
                // With line heights of 19, 14 and 16 for title, location and snippet, a snippet of
                // two lines gives 20 + 19 + 4 + 14 + 4 + 32 = 93.
                place.height = 2 * kHitPadding + title + kHitGap + location + kHitGap + place.lines * snippet;
                break;
            case ResultRow::Kind::Header:
                place.height = (row.first ? kFirstHeaderTop : kHeaderTop) + header + location;
                break;
            case ResultRow::Kind::ToDo: {
                // An inner width of 280 leaves 280 - 16 - 16 - 8 = 240 for the text. Painting must
                // arrive at the same width, or the text would wrap into a different number of
                // lines than the row has room for.
                const int text_width = inner - 2 * kToDoPaddingX - kBox - kToDoGap;
                place.lines = count_lines(QString::fromStdString(to_do_text(hit)), fonts.to_do, fonts.to_do_advances, text_width);
                // The box with its margin is 17 high, so a smaller line of text does not make the
                // row shorter than its box.
                place.height = 2 * kToDoPaddingY + std::max(kBoxMargin + kBox, place.lines * to_do);
                break;
            }
        }
        y += place.height;
    }
    content_height_ = rows_.empty() ? 0 : y + kPadding;
}

// Content 500 high in a viewport of 300 gives the range 0 to 200, and content that fits gives 0 to
// 0, which hides the bar. Showing or hiding the bar changes the viewport's width, so a resize can
// follow and lay the rows out again.
void SearchResultsView::update_scroll_range() {
    lay_out();
    const int page = viewport()->height();
    verticalScrollBar()->setPageStep(page);
    verticalScrollBar()->setRange(0, std::max(0, content_height_ - page));
}

void SearchResultsView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    update_scroll_range();
}

void SearchResultsView::scrollContentsBy(int, int) {
    // Scrolling moves the rows under a resting mouse without a move event, so the hovered row is
    // looked up again from the cursor's position.
    set_hovered(row_at(viewport()->mapFromGlobal(QCursor::pos())));
    viewport()->update();
}

// Converts a row's content position to viewport coordinates. The row is a position in rows_ and
// must be in range; it is not the index among the clickable rows.
QRect SearchResultsView::placed_rect(std::size_t row) const {
    lay_out();
    const Placed& place = placed_[row];
    return {kPadding, place.top - verticalScrollBar()->value(), std::max(0, viewport()->width() - 2 * kPadding),
            place.height};
}

QRect SearchResultsView::box_of(std::size_t row) const {
    const QRect r = placed_rect(row);
    return {r.left() + kToDoPaddingX, r.top() + kToDoPaddingY + kBoxMargin, kBox, kBox};
}

std::optional<std::size_t> SearchResultsView::row_at(QPoint at) const {
    if (rows_.empty() || !viewport()->rect().contains(at)) return std::nullopt;
    lay_out();
    const int y = at.y() + verticalScrollBar()->value();
    // Finds the first row that starts below y; the one before it is the only row that can contain
    // the point. With tops 0, 50 and 100 and heights of 40, y = 45 picks the first row.
    auto after = std::upper_bound(placed_.begin(), placed_.end(), y,
                                  [](int value, const Placed& place) { return value < place.top; });
    if (after == placed_.begin()) return std::nullopt;
    const auto row = static_cast<std::size_t>(std::distance(placed_.begin(), after) - 1);
    // In that example the first row ends before 45, so the point lies in the gap and gives
    // nothing. Headers are refused here too, which keeps them from being hovered, pressed or
    // opened.
    if (!placed_rect(row).contains(at) || rows_[row].kind == ResultRow::Kind::Header) return std::nullopt;
    return row;
}

// Looks a row up by its index among the clickable rows. In header, to-do, to-do, header, to-do,
// index 2 is the fifth row. An index that no row has gives an empty rectangle.
QRect SearchResultsView::row_rect(std::size_t index) const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].kind != ResultRow::Kind::Header && rows_[i].index == index) return placed_rect(i);
    return {};
}

QRect SearchResultsView::check_rect(std::size_t index) const {
    for (std::size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].kind == ResultRow::Kind::ToDo && rows_[i].index == index) return box_of(i);
    return {};
}

QString SearchResultsView::id_at(QPoint at) const {
    const auto row = row_at(at);
    if (!row) return {};
    const ResultRow& r = rows_[*row];
    if (r.kind == ResultRow::Kind::Hit) return QString("hit-%1").arg(r.index);
    // The box lies inside the row, so it has to be tested before the row's own id is given.
    if (box_of(*row).contains(at)) return QString("to-do-check-%1").arg(r.index);
    return QString("to-do-%1").arg(r.index);
}

QString SearchResultsView::row_text(std::size_t index) const {
    for (const ResultRow& row : rows_) {
        if (row.kind == ResultRow::Kind::Header || row.index != index) continue;
        const Hit& hit = hits_[row.hit];
        return QString::fromStdString(row.kind == ResultRow::Kind::ToDo ? to_do_text(hit) : hit.snippet);
    }
    return {};
}

void SearchResultsView::set_hovered(std::optional<std::size_t> row) {
    // The cursor is set on each call, but the list is repainted only when the hovered row changes,
    // so moving within one row costs no paint.
    viewport()->setCursor(row ? Qt::PointingHandCursor : Qt::ArrowCursor);
    if (row == hovered_) return;
    hovered_ = row;
    viewport()->update();
}

void SearchResultsView::mouseMoveEvent(QMouseEvent* event) {
    set_hovered(row_at(event->position().toPoint()));
    QAbstractScrollArea::mouseMoveEvent(event);
}

void SearchResultsView::leaveEvent(QEvent* event) {
    set_hovered(std::nullopt);
    QAbstractScrollArea::leaveEvent(event);
}

bool SearchResultsView::viewportEvent(QEvent* event) {
    // The viewport is a child widget: moving from it onto the scroll bar leaves the viewport but
    // not the list, so leaveEvent() alone would keep the row highlighted.
    if (event->type() == QEvent::Leave) set_hovered(std::nullopt);
    return QAbstractScrollArea::viewportEvent(event);
}

void SearchResultsView::mousePressEvent(QMouseEvent* event) {
    // Cleared before the button is looked at, so pressing another button during a left press
    // cancels the click.
    pressed_.reset();
    if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
    pressed_ = row_at(event->position().toPoint());
    event->accept();
}

void SearchResultsView::mouseReleaseEvent(QMouseEvent* event) {
    // The pressed row is taken and cleared in one step, before activate() can cause the rows to be
    // replaced.
    const auto pressed = std::exchange(pressed_, std::nullopt);
    if (event->button() != Qt::LeftButton || !pressed) return QAbstractScrollArea::mouseReleaseEvent(event);
    event->accept();
    const QPoint at = event->position().toPoint();
    // Releasing on another row, a gap or a header does nothing. A sync() with new hits between
    // press and release also cancels the click, since it clears the pressed row.
    if (row_at(at) == pressed) activate(*pressed, at);
}

void SearchResultsView::activate(std::size_t row, QPoint at) {
    if (!workbench_) return;
    const ResultRow& r = rows_[row];
    // The handlers replace the hits, and so these rows: they get copies.
    Hit hit = hits_[r.hit];
    // Only a to-do row has a box; a click elsewhere in it opens the hit like any other row.
    if (r.kind == ResultRow::Kind::ToDo && box_of(row).contains(at)) {
        // The box shows the filter's state; a click asks for the other one.
        const bool check = filter_ == ContentFilter::OpenToDos;
        requests_.check_to_do(hit.page_id, hit.block_id.value_or(std::string()), check);
        return;
    }
    requests_.open_hit(std::move(hit));
}

void SearchResultsView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    // The workbench may already be gone while the widget still paints, so the current theme's
    // colours serve then.
    const theme::Palette& palette = workbench_ ? workbench_->palette() : theme::current();
    painter.fillRect(event->rect(), qcolor(palette.panel));
    if (rows_.empty()) return;
    lay_out();
    painter.setRenderHint(QPainter::Antialiasing);
    const Fonts& fonts = Fonts::get();
    const int scroll = verticalScrollBar()->value();
    const int bottom = scroll + viewport()->height();
    const bool completed = filter_ == ContentFilter::CompletedToDos;
    // Starts at the last row whose top is at or above the scroll position, as it may still be
    // partly visible. With tops 0, 98 and 196, a scroll of 120 and a height of 60, that is the
    // second row, and the loop ends before the third because 196 is not below 180.
    auto first = std::upper_bound(placed_.begin(), placed_.end(), scroll,
                                  [](int value, const Placed& place) { return value < place.top; });
    std::size_t i = first == placed_.begin() ? 0 : static_cast<std::size_t>(std::distance(placed_.begin(), first) - 1);
    for (; i < rows_.size() && placed_[i].top < bottom; ++i) {
        const ResultRow& row = rows_[i];
        const Hit& hit = hits_[row.hit];
        const QRect r = placed_rect(i);
        // An empty hovered_ compares unequal to any row, so no extra test is needed.
        if (hovered_ == i) {
            QPainterPath back;
            back.addRoundedRect(QRectF(r), kRowRadius, kRowRadius);
            painter.fillPath(back, qcolor(palette.hover));
        }
        switch (row.kind) {
            case ResultRow::Kind::Hit: {
                // Leaves the snippet the same width that lay_out() counted its lines with, the row
                // less 10 on each side.
                const QRect inner = r.adjusted(kHitPadding, kHitPadding, -kHitPadding, -kHitPadding);
                int y = inner.top();
                const int title = line_height(fonts.title);
                const int location = line_height(fonts.location);
                painter.setFont(fonts.title);
                painter.setPen(qcolor(palette.text));
                painter.drawText(QRect(inner.left(), y, inner.width(), title), Qt::AlignLeft | Qt::AlignVCenter,
                                 elided(QString::fromStdString(hit.page_title), fonts.title, inner.width()));
                y += title + kHitGap;
                painter.setFont(fonts.location);
                painter.setPen(qcolor(palette.muted));
                painter.drawText(QRect(inner.left(), y, inner.width(), location), Qt::AlignLeft | Qt::AlignVCenter,
                                 elided(QString::fromStdString(hit.location), fonts.location, inner.width()));
                y += location + kHitGap;
                draw_lines(painter, QString::fromStdString(hit.snippet), fonts.snippet, QPoint(inner.left(), y),
                           inner.width());
                break;
            }
            case ResultRow::Kind::Header: {
                // The space above a header is part of its row's height, so it is added to the
                // row's top here instead of being a gap between rows.
                const int top = r.top() + (row.first ? kFirstHeaderTop : kHeaderTop);
                const int header = line_height(fonts.header);
                painter.setFont(fonts.header);
                painter.setPen(qcolor(palette.text));
                painter.drawText(QRect(r.left(), top, r.width(), header), Qt::AlignLeft | Qt::AlignVCenter,
                                 elided(QString::fromStdString(hit.page_title), fonts.header, r.width()));
                painter.setFont(fonts.location);
                painter.setPen(qcolor(palette.muted));
                painter.drawText(QRect(r.left(), top + header, r.width(), line_height(fonts.location)),
                                 Qt::AlignLeft | Qt::AlignVCenter,
                                 elided(QString::fromStdString(hit.location), fonts.location, r.width()));
                break;
            }
            case ResultRow::Kind::ToDo: {
                // The half-pixel inset keeps the one-pixel outline sharp and inside the box that
                // answers clicks.
                const QRectF box = QRectF(box_of(i)).adjusted(0.5, 0.5, -0.5, -0.5);
                QPainterPath outline;
                outline.addRoundedRect(box, kRowRadius, kRowRadius);
                if (completed) {
                    painter.fillPath(outline, qcolor(palette.accent));
                    painter.setPen(QPen(qcolor(palette.accent), 1));
                    painter.drawPath(outline);
                    const QRectF mark(box.center().x() - kCheck / 2.0, box.center().y() - kCheck / 2.0, kCheck, kCheck);
                    theme::paint_icon(painter, mark, "check", palette.on_accent);
                } else {
                    painter.setPen(QPen(qcolor(palette.muted), 1));
                    painter.drawPath(outline);
                }
                // A blank snippet is drawn as the replacement text in the muted colour, to tell it
                // from words the user wrote.
                const bool empty = blank(hit.snippet);
                // A copy, because the shared fonts are const and the strike-out must not reach
                // other rows.
                QFont font = fonts.to_do;
                font.setStrikeOut(completed);
                painter.setPen(qcolor(completed || empty ? palette.muted : palette.text));
                // Left and width repeat the sums of lay_out(): a row 280 wide again leaves 240 for
                // the text.
                const int left = r.left() + kToDoPaddingX + kBox + kToDoGap;
                draw_lines(painter, QString::fromStdString(to_do_text(hit)), font, QPoint(left, r.top() + kToDoPaddingY),
                           r.right() + 1 - kToDoPaddingX - left);
                break;
            }
        }
    }
}

}  // namespace pimo::search_pane
