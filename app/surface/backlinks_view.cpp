/*
 * Lays out one right-aligned line of page links and keeps it in step with the workbench. sync() is
 * the entry point: it reads the rows from the source, has rebuild() remake the labels when rows,
 * zoom or colours differ from the kept copies, then places the labels and the lead text. The view
 * paints the lead text itself, while each link is a child widget that runs its own callback when
 * clicked.
 */
#include "app/surface/backlinks_view.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <functional>

#include "app/surface/overlays.h"
#include "app/text/fonts.h"

namespace pimo::surface {

namespace {

QColor color_of(model::Color argb) { return QColor::fromRgba(argb); }

// One link of the line: its text cut with an ellipsis to the room it gets,
// underlined while the pointer is over it.
class LinkLabel final : public QWidget {
public:
    LinkLabel(QString id, QString text, std::function<void()> clicked, QWidget* parent)
        : QWidget(parent), text_(std::move(text)), clicked_(std::move(clicked)) {
        setObjectName(id);
        setCursor(Qt::PointingHandCursor);
        // Makes Qt send the hover events that event() turns into repaints, so the underline
        // follows the pointer.
        setAttribute(Qt::WA_Hover);
    }
    model::Color color = 0;
    QString shown() const { return fontMetrics().elidedText(text_, Qt::ElideRight, width()); }
    // Rounded up with a pixel to spare, so that rounding does not cut a text that would fit.
    int natural_width() const { return int(std::ceil(QFontMetricsF(font()).horizontalAdvance(text_))) + 1; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        QFont font = this->font();
        font.setUnderline(underMouse());
        painter.setFont(font);
        painter.setPen(color_of(color));
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, QFontMetrics(font).elidedText(text_, Qt::ElideRight, width()));
    }
    bool event(QEvent* e) override {
        if (e->type() == QEvent::HoverEnter || e->type() == QEvent::HoverLeave) update();
        return QWidget::event(e);
    }
    // Accepting the press keeps it from the parent and brings the matching release to this label.
    void mousePressEvent(QMouseEvent* e) override { e->accept(); }
    void mouseReleaseEvent(QMouseEvent* e) override {
        e->accept();
        // A press dragged off the label and let go elsewhere does nothing.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint()) && clicked_) clicked_();
    }

private:
    QString text_;
    std::function<void()> clicked_;
};

}  // namespace

BacklinksView::BacklinksView(workbench::ViewAccess workbench, BacklinkRows& rows, QWidget* parent)
    : QWidget(parent), workbench_(workbench.state), commands_(workbench.frame), requests_(workbench.surface), source_(rows) {
    setObjectName("backlinks");
    hide();
}

void BacklinksView::sync() {
    auto rows = source_.current_backlinks();
    // A page shown by the timeline goes before the selected one, so the colours suit that page's
    // paper; with neither, white paper is assumed.
    const model::NotePage* page = workbench_.timeline && workbench_.timeline->shown ? &*workbench_.timeline->shown
                                                                                    : workbench_.session.selected_page();
    const theme::Sheet sheet = workbench_.palette().sheet(page ? page->paper_color : 0xFFFFFFFF);
    if (rows.empty()) {
        // With the kept rows cleared, the next non-empty answer differs from them and the labels
        // are rebuilt.
        rows_.clear();
        hide();
        return;
    }
    const float zoom = workbench_.surface.zoom;
    // A scroll alone does not count here: it changes just the geometry, which is set below in
    // either case.
    if (rows != rows_ || zoom != zoom_ || sheet.muted != muted_ || sheet.link != link_) {
        rows_ = std::move(rows);
        zoom_ = zoom;
        muted_ = sheet.muted;
        link_ = sheet.link;
        rebuild();
    }
    const model::Rect at = to_element(backlinks_place, workbench_.surface);
    QFont font = theme::ui_font(12.0 * zoom_);
    const int height = int(std::ceil(QFontMetricsF(font).height())) + 2;
    setGeometry(int(std::lround(at.x)), int(std::lround(at.y)), std::max(int(std::lround(at.width)), 1), height);

    // Packed at the right end: "Linked from" and "+N" keep their width, the links share what is left.
    const int gap = int(std::lround(4.0f * zoom_));
    const auto children = findChildren<LinkLabel*>(QString(), Qt::FindDirectChildrenOnly);
    LinkLabel* more = findChild<LinkLabel*>("backlinks-more", Qt::FindDirectChildrenOnly);
    const int lead = int(std::ceil(QFontMetricsF(font).horizontalAdvance("Linked from"))) + 1;
    int fixed = lead + (more ? more->natural_width() + gap : 0);
    std::vector<LinkLabel*> links;
    int wanted = 0;
    for (auto* child : children) {
        if (child == more) continue;
        links.push_back(child);
        wanted += child->natural_width() + gap;
    }
    const int room = std::max(0, width() - fixed);
    // With width 300, lead 60, gap 4, no "+N" and links of 50 and 70, wanted is 54 + 74 = 128 and
    // room is 240, so the line starts at 300 - 188 = 112 and the last link ends at 300.
    int x = std::max(0, width() - (fixed + std::min(wanted, room)));
    text_left_ = x;
    x += lead + gap;
    const int share = links.empty() ? 0 : room / int(links.size());
    for (auto* link : links) {
        // When the links do not fit, they get equal widths whatever their text: a room of 120 for
        // three links gives shares of 40, so 36 each after a gap of 4.
        const int w = wanted <= room ? link->natural_width() : std::max(0, share - gap);
        link->setGeometry(x, 0, w, height);
        x += w + gap;
    }
    if (more) more->setGeometry(x, 0, more->natural_width(), height);
    show();
    raise();
    update();
}

void BacklinksView::rebuild() {
    // Deleted at once rather than later, because sync() searches the children right after this and
    // must find just the new labels.
    for (auto* child : findChildren<LinkLabel*>(QString(), Qt::FindDirectChildrenOnly)) delete child;
    const QFont font = theme::ui_font(12.0 * zoom_);
    setFont(font);
    const std::size_t shown = std::min<std::size_t>(rows_.size(), 3);
    for (std::size_t i = 0; i < shown; ++i) {
        // The callback keeps its own copy of the id, since rows_ is replaced by later syncs.
        const std::string page = rows_[i].page_id;
        auto* label = new LinkLabel(QString("backlink-%1").arg(i), QString::fromStdString(rows_[i].page_title),
                                    [this, page] { commands_.navigate(page); }, this);
        label->color = link_;
        label->setFont(font);
        // Needed because a child added to an already visible widget stays hidden until shown.
        label->show();
    }
    if (rows_.size() > 3) {
        // The chooser gets the whole list as it is at the click, including the three already
        // shown; 7 rows give "+4".
        auto* more = new LinkLabel("backlinks-more", QString("+%1").arg(rows_.size() - 3), [this] { requests_.choose_backlink(rows_); }, this);
        more->color = link_;
        more->setFont(font);
        more->show();
    }
}

void BacklinksView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(color_of(muted_));
    painter.drawText(QRect(text_left_, 0, width() - text_left_, height()), Qt::AlignLeft | Qt::AlignVCenter,
                     "Linked from");
}

void BacklinksView::mousePressEvent(QMouseEvent* event) { event->accept(); }

}  // namespace pimo::surface
