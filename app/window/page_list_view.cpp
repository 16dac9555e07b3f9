/*
 * Draws the pages of the current section as a scrolling list and turns clicks, keys and grip drags
 * into requests on the shared context. PageListView::sync reads the workbench into one RowLook per
 * visible page, hands these to reused PageRowView widgets, then places them by hand and scrolls to
 * the selected row when the selection has changed. A drag runs from a row's GripView through
 * grip_pressed, grip_moved and grip_released; while it lasts, an event filter on the application
 * watches for whatever should cancel it. The list does not reorder pages itself: it reports the
 * planned and final drop.
 */
#include "app/window/page_list_view.h"

#include <QApplication>
#include <QFocusEvent>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>

#include "app/keys/actions.h"
#include "app/keys/keymap.h"
#include "app/kit/button.h"
#include "app/kit/icons.h"
#include "app/kit/tooltip.h"
#include "app/text/fonts.h"
#include "app/window/frame_layout.h"
#include "app/workbench/workbench.h"
#include "core/outline.h"

namespace pimo::window {

using theme::Button;
using theme::ButtonView;
using workbench::Cmd;

namespace {

constexpr int kBorder = 3;
constexpr int kDisclosure = 22;
// A 16 pixel icon with 2 pixels on either side, 20 in all; GripView paints its icon at x = 2 to
// match.
constexpr int kGrip = 16 + 2 + 2;
constexpr int kListPadding = 4;

// What one row shows.
struct RowLook {
    // Position among the visible pages; it names the row's widgets, for example page-3,
    // disclosure-3 and grip-3.
    std::size_t n = 0;
    std::string page;
    QString title;  // with the favourite star
    QString plain_title;
    int indent = 2;
    bool outline = true;  // outline order: disclosure and grip
    bool has_subpages = false;
    bool expanded = true;
    bool selected = false;
    // Set only on the row that is the current drop target, and empty on the others.
    std::optional<Placement> drop;

    // Lets PageRowView::set tell an unchanged row from one that needs new buttons and a repaint.
    friend bool operator==(const RowLook&, const RowLook&) = default;
};

}  // namespace

// The grip of a row: pressing and dragging it moves the page.
class GripView final : public QWidget {
public:
    GripView(PageListView& list, QWidget* parent) : QWidget(parent), list_(list) {
        setCursor(Qt::OpenHandCursor);
        theme::tooltip(this, "Drag to move the page and its subpages");
    }
    void set(std::size_t row, model::Color color) {
        // The name test matters because PageRowView clears the grip's name while it is not drawn.
        // When the grip comes back with the same row and colour, it must still pass this point to
        // be named again.
        if (row == row_ && color == color_ && !objectName().isEmpty()) return;
        row_ = row;
        color_ = color;
        setObjectName(QString("grip-%1").arg(row));
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        theme::paint_icon(painter, QRectF(2, (height() - 16) / 2.0, 16, 16), "grip", color_);
    }
    void mousePressEvent(QMouseEvent* event) override {
        // The base handler ignores other buttons, so a right press on the grip goes on to the row
        // and can open its menu.
        if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
        // Accepting keeps the press from the row, so grabbing the grip does not also open the
        // page. The grip then receives the moves and the release of this press, even outside its
        // own bounds.
        event->accept();
        list_.grip_pressed(row_, event->globalPosition());
    }
    void mouseMoveEvent(QMouseEvent* event) override {
        event->accept();
        list_.grip_moved(event->globalPosition());
    }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
        event->accept();
        list_.grip_released(event->globalPosition());
    }

private:
    PageListView& list_;
    std::size_t row_ = 0;
    model::Color color_ = 0;
};

class PageRowView final : public Clickable {
public:
    PageRowView(PageListView& list, ViewContext& context, QWidget* parent)
        : Clickable("", parent),
          context_(context),
          disclosure_(new ButtonView(Button("disclosure"), this)),
          grip_(new GripView(list, this)) {
        // The handlers read look_.page when they run, not when they are set up, because sync may
        // give this widget another page later.
        on_click([this, &list](QMouseEvent&) {
            context_.requests.navigate(look_.page);
            list.setFocus(Qt::MouseFocusReason);
        });
        on_right_press([this](QMouseEvent& event) {
            context_.requests.open_menu(context_.workbench.page_menu(look_.page), look_.page,
                                        context_.root_point(event));
        });
    }

    // Repaints only what differs from what the row shows.
    void set(RowLook look) {
        const auto& palette = context_.workbench.palette();
        // An equal look skips the rebuild, but the palette is not part of the look, so the grip
        // still gets its colour. The row's own painting reads the palette each time. The empty
        // name forces the first call through, even if the look equals the default one.
        if (look == look_ && !objectName().isEmpty()) {
            if (look_.outline) grip_->set(look_.n, palette.muted);
            return;
        }
        look_ = std::move(look);
        setObjectName(QString("page-%1").arg(look_.n));
        // Elements not drawn carry no id.
        const bool disclosure = look_.outline && look_.has_subpages;
        disclosure_->setVisible(disclosure);
        if (!disclosure) disclosure_->setObjectName(QString());
        if (disclosure) {
            const bool expanded = look_.expanded;
            const std::string page = look_.page;
            // The handler holds its own copies of the state and page id shown with this button, so
            // a click runs the command that the icon and tooltip announced.
            disclosure_->set(Button(QString("disclosure-%1").arg(look_.n))
                                 .icon(expanded ? "chevron" : "chevron-right")
                                 .tooltip(expanded ? "Collapse subpages" : "Expand subpages")
                                 .width(kDisclosure)
                                 .height(24)
                                 .on_click([this, expanded, page] {
                                     context_.run(expanded ? Cmd::CollapseSubpages : Cmd::ExpandSubpages, page);
                                 }));
        }
        grip_->setVisible(look_.outline);
        if (look_.outline)
            grip_->set(look_.n, palette.muted);
        else
            grip_->setObjectName(QString());
        // Needed here as well as on resize: a new indent moves the disclosure button although the
        // row keeps its size.
        place();
        update();
    }
    const RowLook& look() const { return look_; }

protected:
    void resizeEvent(QResizeEvent* event) override {
        Clickable::resizeEvent(event);
        place();
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const auto& palette = context_.workbench.palette();
        const QRect box = rect();
        std::optional<model::Color> fill;
        // Selection wins over hover and drop, so a selected row keeps its fill while a page is
        // dragged over it.
        if (look_.selected)
            fill = palette.selected;
        else if (look_.drop == Placement::Inside || hovered())
            fill = palette.hover;
        if (fill) painter.fillRect(box, qcolor(*fill));
        painter.fillRect(QRect(0, 0, kBorder, height()), look_.selected ? qcolor(palette.accent) : QColor(0, 0, 0, 0));
        if (look_.drop) {
            const QColor accent = qcolor(palette.accent);
            switch (*look_.drop) {
                case Placement::Before: painter.fillRect(QRect(0, 0, width(), 2), accent); break;
                case Placement::After: painter.fillRect(QRect(0, height() - 2, width(), 2), accent); break;
                case Placement::Inside:
                    painter.setPen(accent);
                    painter.setBrush(Qt::NoBrush);
                    // A one pixel pen draws the right and bottom lines just beyond the rectangle's
                    // size; taking 1 off both keeps them within the row.
                    painter.drawRect(box.adjusted(0, 0, -1, -1));
                    break;
            }
        }
        painter.setFont(theme::ui_font(13));
        painter.setPen(qcolor(palette.text));
        const QRect text = title_box();
        painter.drawText(text, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextSingleLine,
                         painter.fontMetrics().elidedText(look_.title, Qt::ElideRight, text.width()));
    }

private:
    int content_left() const { return kBorder + look_.indent; }
    // The space for the disclosure button is kept even when it is hidden, so titles of one level
    // line up. A row 200 wide with indent 14 has its title from 3 + 14 + 22 + 2 = 41 to 200 - 2 -
    // 20 - 2 = 176, thus 135 wide. Without the outline there is no grip and the right end becomes
    // 196. A very narrow row gets width 0, not a negative one.
    QRect title_box() const {
        const int left = content_left() + kDisclosure + 2;
        const int right = width() - 2 - (look_.outline ? kGrip : 0) - 2;
        return QRect(left, 0, std::max(0, right - left), height());
    }
    void place() {
        disclosure_->move(content_left(), (height() - disclosure_->height()) / 2);
        grip_->setGeometry(width() - 2 - kGrip, 0, kGrip, height());
    }

    ViewContext& context_;
    ButtonView* disclosure_;
    GripView* grip_;
    RowLook look_;
};

DragPreview::DragPreview(QString title, const theme::Palette* palette, QWidget* parent)
    : QWidget(parent), title_(std::move(title)) {
    setObjectName("drag-preview");
    // The preview follows the pointer, so it must not take mouse events from the widgets below it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The colours are copied, so the preview does not need the caller's palette after
    // construction. With a null palette, paintEvent uses its built-in colours.
    if (palette) palette_ = *palette;
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 3);
    shadow->setColor(QColor(0, 0, 0, 60));
    setGraphicsEffect(shadow);
    resize(sizeHint());
}

QSize DragPreview::sizeHint() const {
    const QFontMetrics metrics(theme::ui_font(13));
    // The 20 and 12 are the text margins of paintEvent, 10 left and right and 6 above and below;
    // the further 2 leave room for the outline. Both places must change together, and use the same
    // font.
    return {metrics.horizontalAdvance(title_) + 20 + 2, metrics.height() + 12 + 2};
}

void DragPreview::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const model::Color fill = palette_ ? palette_->selected : 0xFFEFE3F7;
    const model::Color edge = palette_ ? palette_->accent : 0xFF803AB3;
    const model::Color ink = palette_ ? palette_->text : 0xFF242424;
    QPainterPath path;
    // The half pixel inset centres the one pixel outline on whole pixels, so antialiasing neither
    // blurs it nor cuts it at the widget's edge.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 4, 4);
    painter.fillPath(path, qcolor(fill));
    painter.setPen(qcolor(edge));
    painter.drawPath(path);
    painter.setFont(theme::ui_font(13));
    painter.setPen(qcolor(ink));
    painter.drawText(rect().adjusted(10, 6, -10, -6), Qt::AlignVCenter | Qt::AlignLeft, title_);
}

PageListView::PageListView(ViewContext& context, QWidget* parent)
    : Band(context, &theme::Palette::background, Band::Edge::Right, parent),
      title_(new TextElement("pages-title", this)),
      sort_(new ButtonView(Button("sort"), this)),
      add_(new ButtonView(Button("add-page"), this)),
      scroll_(bare_scroll(this, false)),
      content_(new QWidget) {
    setObjectName("page-list");
    // Its keys are bound here, but only a click on a row (or F6) brings them:
    // its header and empty part take no input, and leave the keys where they were.
    setFocusPolicy(Qt::NoFocus);
    keymap::set_context(this, "Pages");
    // The key handlers below hold this reference, not a copy, so the requests object must outlive
    // the list.
    auto& requests = context_.requests;
    keymap::on_action(this, actions::PreviousPage, [&requests] {
        requests.step_page(-1);
        return true;
    });
    keymap::on_action(this, actions::NextPage, [&requests] {
        requests.step_page(+1);
        return true;
    });
    keymap::on_action(this, actions::CollapsePage, [&requests] {
        requests.page_left();
        return true;
    });
    keymap::on_action(this, actions::ExpandPage, [&requests] {
        requests.page_right();
        return true;
    });
    // No page id goes with this command or the delete below, unlike a disclosure click, which
    // names the page of its row.
    keymap::on_action(this, actions::RenameSelectedPage, [this] {
        context_.run(Cmd::RenamePage, std::nullopt);
        return true;
    });
    keymap::on_action(this, actions::DeleteSelectedPage, [this] {
        context_.run(Cmd::DeletePage, std::nullopt);
        return true;
    });
    scroll_->setObjectName("pages");
    // A click on a row focuses the list itself, where its keys are bound.
    set_scroll_content(scroll_, content_);
    sync();
}

PageListView::~PageListView() {
    // The filter is installed only while drag_ is set, so a list destroyed in mid-drag has to take
    // itself off the application object here.
    if (drag_) qApp->removeEventFilter(this);
}

// Rebuilds what the list shows from the workbench and may be called at any time. Without a current
// section the title falls back to "Pages", adding is disabled and the rows are removed. Rows are
// matched to pages by position, not identity, so a widget can show a different page after each
// call.
void PageListView::sync() {
    const auto& workbench = context_.workbench;
    const auto& palette = workbench.palette();
    const auto section_id = workbench.current_section_id();
    const model::NoteSection* section = section_id ? workbench.session.section(*section_id) : nullptr;
    title_->set(section ? qtext(section->title) : QString("Pages"), 13, palette.text, 600);
    sort_->set(Button("sort").label(workbench.view_flags.recent_order ? "Recent" : "Order").tooltip("Toggle recent page order")
                   .height(24).selected(workbench.view_flags.recent_order)
                   .on_click([this] { context_.run(Cmd::ToggleRecentEdits, std::nullopt); }));
    Button add("add-page");
    add.label("Add page").tooltip(keyed_tip("Add page", actions::NewPage)).icon("add").height(34).full_width().disabled(!section);
    // The section id is copied into the handler; the section pointer is good only for this call.
    if (section) add.on_click([this, id = section->id] { context_.run(Cmd::NewPage, id); });
    add_->set(std::move(add));

    std::vector<RowLook> looks;
    if (section) {
        shown_ = workbench.visible_pages();
        const auto& pages = section->pages;
        const auto entries = outline::build(pages);
        const auto selected = workbench.session.selected_page_id();
        std::optional<std::size_t> selected_index;
        // Maps page ids to their positions in the section, so each visible page is found without a
        // scan. The keys are views into the pages' own ids and must not outlive this call. With
        // duplicate ids the first page wins, as it does for selected_index.
        std::unordered_map<std::string_view, std::size_t> index_of;
        index_of.reserve(pages.size());
        for (std::size_t i = 0; i < pages.size(); ++i) {
            index_of.try_emplace(pages[i]->id, i);
            if (selected && !selected_index && pages[i]->id == *selected) selected_index = i;
        }
        looks.reserve(shown_.size());
        for (std::size_t n = 0; n < shown_.size(); ++n) {
            const auto found = index_of.find(shown_[n].page);
            // A visible entry with no page in this section gets no row.
            if (found == index_of.end()) continue;
            const auto& page = *pages[found->second];
            const auto& entry = entries[found->second];
            RowLook look;
            look.n = n;
            look.page = page.id;
            look.plain_title = qtext(page.title);
            look.title = page.is_favorite ? "★  " + look.plain_title : look.plain_title;
            look.outline = !workbench.view_flags.recent_order;
            // In outline order each level adds 12 pixels: level 0 gives 2, level 2 gives 26.
            // Recent order is flat, so the indent stays 2.
            look.indent = workbench.view_flags.recent_order ? 2 : 12 * shown_[n].level + 2;
            look.has_subpages = shown_[n].has_subpages;
            // A collapsed page is drawn open while the selection lies within its range. With index
            // 2 and end 5, a selected page at 3 or 4 opens it; one at 2, the page itself, or at 5
            // does not.
            look.expanded = !page.is_collapsed ||
                            (selected_index && *selected_index > entry.index && *selected_index < entry.end);
            look.selected = selected && *selected == page.id;
            if (workbench.overlays.drop_target && workbench.overlays.drop_target->first == page.id)
                look.drop = workbench.overlays.drop_target->second;
            looks.push_back(std::move(look));
        }
    } else {
        shown_.clear();
    }

    while (rows_.size() > looks.size()) {
        // Deletion waits for the event loop, so a row whose own handler led to this call stays
        // alive until that handler returns. Hiding it first takes it off the screen at once.
        rows_.back()->hide();
        rows_.back()->deleteLater();
        rows_.pop_back();
    }
    while (rows_.size() < looks.size()) {
        auto* row = new PageRowView(*this, context_, content_);
        // A child added to a parent that is already visible stays hidden until it is shown
        // explicitly.
        row->show();
        rows_.push_back(row);
    }
    // Wherever the selection comes from (the list's keys, a new page, a page
    // opened elsewhere), its row is brought into view.
    std::optional<std::pair<std::string, std::size_t>> current;
    for (std::size_t i = 0; i < looks.size(); ++i) {
        // The id must be copied before the next line moves the look away.
        if (looks[i].selected) current.emplace(looks[i].page, i);
        rows_[i]->set(std::move(looks[i]));
    }
    // Compares both page id and position, so moving the selected page reveals it as well. When
    // neither has changed, the scroll position is left alone, and a sync for some other reason
    // does not pull the list back from where the user scrolled.
    if (current != current_) {
        current_ = std::move(current);
        reveal_ = current_.has_value();
    }
    place_rows();
}

void PageListView::place_rows() {
    // Header: 12 top, 10 right, 6 bottom, 10 left, 4 between its two rows.
    const int inner = width() - 1;
    const QSize sort = sort_->sizeHint();
    const int header_row = std::max(sort.height(), title_->sizeHint().height());
    title_->setGeometry(10, 12, std::max(0, inner - 20 - sort.width()), header_row);
    sort_->setGeometry(inner - 10 - sort.width(), 12 + (header_row - sort.height()) / 2, sort.width(), sort.height());
    add_->setGeometry(10, 12 + header_row + 4, std::max(0, inner - 20), add_->sizeHint().height());
    // The sum repeats the offsets used above. With a header row of 24 and a button of 34, the
    // scroll area starts at 12 + 24 + 4 + 34 + 6 = 80.
    const int top = 12 + header_row + 4 + add_->sizeHint().height() + 6;
    scroll_->setGeometry(0, top, inner, std::max(0, height() - top));
    const int viewport = std::max(0, inner - (scroll_->verticalScrollBar()->isVisible()
                                                  ? scroll_->verticalScrollBar()->width()
                                                  : 0));
    const int row_width = std::max(0, viewport - 2 * kListPadding);
    for (std::size_t i = 0; i < rows_.size(); ++i)
        rows_[i]->setGeometry(kListPadding, static_cast<int>(i) * kRowHeight, row_width, kRowHeight);
    // The content must have its new height before the reveal below, since the scroll bar's range
    // follows it and setValue is clamped to that range.
    content_->resize(viewport, static_cast<int>(rows_.size()) * kRowHeight);
    if (reveal_) reveal_current();
}

// Scrolls as little as possible to bring the current row fully into view, and not at all if it is
// there already. While the list is hidden or has no height it returns with reveal_ still set, so a
// later place_rows tries again.
void PageListView::reveal_current() {
    const int view = scroll_->viewport()->height();
    if (!current_ || !isVisible() || view <= 0) return;
    reveal_ = false;
    QScrollBar* bar = scroll_->verticalScrollBar();
    const int top = static_cast<int>(current_->second) * kRowHeight;
    if (top < bar->value()) {
        bar->setValue(top);
    } else if (top + kRowHeight > bar->value() + view) {
        // Puts the row's bottom at the bottom of the view. If rows were 30 high, row 10 in a view
        // of 200 would give 300 + 30 - 200 = 130.
        bar->setValue(top + kRowHeight - view);
    }
}

void PageListView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place_rows();
}

void PageListView::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // The keys act on the selected row: the writer sees which one.
    reveal_ = current_.has_value();
    reveal_current();
}

// Returns the row under a global point and how far down it lies, from 0 at the top to 1 at the
// bottom. On the line shared by two rows the upper one matches first, with 1.
std::optional<std::pair<std::size_t, double>> PageListView::row_at(QPointF global) const {
    const QPointF local = content_->mapFromGlobal(global);
    const QPointF in_list = mapFromGlobal(global);
    if (!rect().contains(in_list.toPoint())) return std::nullopt;
    // Rows scrolled out of view still have positions under the header, so a point there has to be
    // refused before the rows are tested.
    if (!scroll_->geometry().contains(in_list.toPoint())) return std::nullopt;
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const QRect box = rows_[i]->geometry();
        // Edges count as inside the row.
        if (local.x() >= box.left() && local.x() <= box.left() + box.width() && local.y() >= box.top() &&
            local.y() <= box.top() + box.height())
            return std::make_pair(i, (local.y() - box.top()) / box.height());
    }
    return std::nullopt;
}

void PageListView::grip_pressed(std::size_t row, QPointF global) {
    if (row >= rows_.size()) return;
    const auto& look = rows_[row]->look();
    // Records the press but starts no drag yet. Title and id are copied because a sync during the
    // drag may give the row to another page or remove it.
    press_ = Press{row, global, panes::DraggedPage{look.plain_title.toStdString(), look.page}};
}

void PageListView::grip_moved(QPointF global) {
    if (!press_) return;
    if (!drag_) {
        // Small movements remain a press. With a start distance of 10, a move of 6 across and 3
        // down counts as 9 and does nothing.
        if ((global - press_->start).manhattanLength() < QApplication::startDragDistance()) return;
        drag_ = press_->page;
        preview_ = new DragPreview(qtext(drag_->title), &context_.workbench.palette(),
                                   context_.root ? context_.root : window());
        preview_->show();
        preview_->raise();
        // Installed on the application, because keys and window events during a drag may go to
        // other widgets than this one. end_drag has to undo it.
        qApp->installEventFilter(this);
    }
    // The offset holds the preview below and to the right of the pointer, so the row being aimed
    // at stays readable.
    if (preview_) preview_->move(preview_->parentWidget()->mapFromGlobal(global.toPoint()) + QPoint(12, 8));
    // The plan is renewed on every move, as the position within a row decides the placement.
    // Leaving the rows withdraws it, so no stale mark remains.
    if (const auto hit = row_at(global))
        context_.requests.plan_drop(drag_->page, rows_[hit->first]->look().page, placement_at(hit->second));
    else
        context_.requests.clear_drop_target();
}

void PageListView::grip_released(QPointF global) {
    // A press that never became a drag ends without any request.
    if (!drag_) {
        press_.reset();
        return;
    }
    // The dragged id and the target are copied out first, since end_drag clears drag_. The drag
    // state is gone before the request is sent, so anything that request triggers finds no drag in
    // progress.
    const std::string dragged = drag_->page;
    const auto hit = row_at(global);
    const std::optional<std::string> target =
        hit ? std::optional<std::string>(rows_[hit->first]->look().page) : std::nullopt;
    end_drag();
    if (target)
        context_.requests.drop_on(dragged, *target);
    else
        context_.requests.clear_drop_target();
}

void PageListView::cancel_drag() {
    // Has to be read before end_drag resets it; without a drag there is no drop target to clear.
    const bool was = drag_.has_value();
    end_drag();
    if (was) context_.requests.clear_drop_target();
}

// Shared end of dropped and cancelled drags. It may be called with no drag running, and it tells
// the workbench nothing: the callers send the request that fits.
void PageListView::end_drag() {
    if (drag_) qApp->removeEventFilter(this);
    drag_.reset();
    press_.reset();
    if (preview_) {
        preview_->hide();
        preview_->deleteLater();
    }
}

const DragPreview* PageListView::preview() const { return preview_; }

bool PageListView::eventFilter(QObject* watched, QEvent* event) {
    if (!drag_) return false;
    switch (event->type()) {
        case QEvent::KeyPress:
            if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
                cancel_drag();
                // Escape is consumed, so it ends the drag and does nothing else. The other cases
                // return false and let their event travel on.
                return true;
            }
            return false;
        case QEvent::WindowDeactivate:
            if (watched == window()) cancel_drag();
            return false;
        case QEvent::FocusOut:
            // Only focus lost because the window became inactive cancels; focus moving between
            // widgets leaves the drag running.
            if (static_cast<QFocusEvent*>(event)->reason() == Qt::ActiveWindowFocusReason) cancel_drag();
            return false;
        case QEvent::ApplicationDeactivate: cancel_drag(); return false;
        // Qt hands a release to the native window object before the widget, and the filter sees
        // both. The widget cast skips the first, and the GripView test lets the grip finish the
        // drop itself; without them a normal drop would be cancelled here.
        case QEvent::MouseButtonRelease:
            // A release the grip did not get (the row went away under it).
            if (auto* widget = qobject_cast<QWidget*>(watched);
                widget && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
                !dynamic_cast<GripView*>(widget))
                cancel_drag();
            return false;
        default: return false;
    }
}

}  // namespace pimo::window
