/*
 * Lays out the window's top row and keeps it in step with the workbench. The constructor builds
 * the child widgets once and ends with sync(), which rereads the palette and the selected page and
 * gives the buttons, mark and texts their look and click handlers; later calls refresh the same
 * widgets. Button clicks go out through the context's run function. The two drag areas beside the
 * title work on their own, turning mouse events into a system window move or a maximize and
 * restore.
 */
#include "app/window/title_bar.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include "app/keys/actions.h"
#include "app/kit/button.h"
#include "app/search/title_search_view.h"
#include "app/window/frame_layout.h"
#include "app/workbench/workbench.h"

namespace pimo::window {

using theme::Button;
using theme::ButtonView;
using workbench::Cmd;

namespace {

// Room on either side of the search box.
constexpr int kSearchMargin = 10;

}  // namespace

DragArea::DragArea(QString id, QWidget* parent) : QWidget(parent) {
    setObjectName(id);
    // The expanding policy below fills what the row has left over; in a narrow window 20 pixels
    // still remain to grab.
    setMinimumWidth(20);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

void DragArea::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // Accepting the press makes this widget the receiver of the moves and the release that follow.
    // Other buttons go to QWidget, which leaves them to the parent.
    event->accept();
    pressed_at_ = event->globalPosition();
}

void DragArea::mouseMoveEvent(QMouseEvent* event) {
    if (!pressed_at_ || !(event->buttons() & Qt::LeftButton)) return QWidget::mouseMoveEvent(event);
    event->accept();
    // The distance is |dx| + |dy|. With a drag distance of 10, going from (100, 50) to (104, 53)
    // gives 7 and does nothing; reaching (107, 54) gives 11 and starts the move.
    if ((event->globalPosition() - *pressed_at_).manhattanLength() < QApplication::startDragDistance()) return;
    // Cleared before the move is handed over, so that further mouse moves cannot start a second
    // one, even if the release never arrives here.
    pressed_at_.reset();
    if (auto* handle = window()->windowHandle()) handle->startSystemMove();
}

void DragArea::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    event->accept();
    pressed_at_.reset();
}

// Qt sends this in place of the second press, so pressed_at_ stays empty and dragging on after a
// double click moves nothing.
void DragArea::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
    event->accept();
    QWidget* top = window();
    if (top->isMaximized())
        top->showNormal();
    else
        top->showMaximized();
}

TitleBar::TitleBar(ViewContext& context, QWidget* parent)
    : Band(context, &theme::Palette::bar, Band::Edge::None, parent),
      navigation_(new ButtonView(Button("toggle-navigation"), this)),
      mark_(new IconElement("app-mark", this)),
      name_(new TextElement("app-name", this)),
      undo_(new ButtonView(Button("undo"), this)),
      redo_(new ButtonView(Button("redo"), this)),
      save_(new ButtonView(Button("save"), this)),
      title_(new TextElement("page-title", this)),
      search_(new QWidget(this)),
      export_(new ButtonView(Button("export"), this)) {
    setObjectName("title-bar");
    setFixedHeight(kTitleHeight);
    search_->setObjectName("search-slot");
    search_box_ = new search_pane::TitleSearchView(context.workbench, search_);
    // The margins are added outside the box, so it keeps its full kWidth.
    search_->setFixedWidth(search_pane::TitleSearchView::kWidth + 2 * kSearchMargin);
    auto* slot = new QHBoxLayout(search_);
    slot->setContentsMargins(kSearchMargin, 0, kSearchMargin, 0);
    slot->addWidget(search_box_, 0, Qt::AlignVCenter);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(kTitleInset, 0, 0, 0);
    row->setSpacing(0);
    auto* gap = new QWidget(this);
    gap->setObjectName("title-gap");
    gap->setFixedWidth(8);
    row->addWidget(navigation_, 0, Qt::AlignVCenter);
    row->addWidget(mark_, 0, Qt::AlignVCenter);
    row->addWidget(name_, 0, Qt::AlignVCenter);
    row->addWidget(gap);
    row->addWidget(undo_, 0, Qt::AlignVCenter);
    row->addWidget(redo_, 0, Qt::AlignVCenter);
    row->addWidget(save_, 0, Qt::AlignVCenter);
    // Both areas have stretch 1 and the title has 0, so the areas share the spare width and the
    // title sits between them.
    row->addWidget(new DragArea("title-drag-start", this), 1);
    row->addWidget(title_, 0);
    row->addWidget(new DragArea("title-drag-end", this), 1);
    row->addWidget(search_, 0);
    row->addWidget(export_, 0, Qt::AlignVCenter);
    title_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
    title_->set_alignment(Qt::AlignCenter);
    // Must come last: it uses the children made above.
    sync();
}

void TitleBar::sync() {
    const auto& workbench = context_.workbench;
    const auto bar = workbench.palette().for_bar();
    // The returned handler holds its own copy of cmd, as it runs long after this call has ended.
    auto command = [this](Cmd cmd) { return [this, cmd] { context_.run(cmd, std::nullopt); }; };
    navigation_->set(Button("toggle-navigation").icon("menu").tooltip("Show or hide notebooks").height(30).palette(bar)
                         .on_click(command(Cmd::ToggleNavigation)));
    mark_->set("book", bar.text, 22);
    name_->set("Pimo", 14, bar.text, 600);
    undo_->set(Button("undo").icon("undo").tooltip(keyed_tip("Undo", actions::Undo)).height(30).palette(bar).on_click(command(Cmd::Undo)));
    redo_->set(Button("redo").icon("redo").tooltip(keyed_tip("Redo", actions::Redo)).height(30).palette(bar).on_click(command(Cmd::Redo)));
    save_->set(Button("save").icon("save").tooltip(keyed_tip("Save", actions::Save)).height(30).palette(bar).on_click(command(Cmd::Save)));
    export_->set(Button("export").label("Export").icon("download").tooltip("Export a notebook backup").height(30)
                     .palette(bar).on_click(command(Cmd::ExportBackup)));
    const model::NotePage* page = nullptr;
    // With no page selected, page stays null and title_text chooses the text for that case.
    if (const auto id = workbench.session.selected_page_id()) page = workbench.session.page(*id);
    title_->set(qtext(title_text(page)), 12, bar.text);
    // A short title takes just its own width, leaving the rest to the drag areas; one wider than
    // kPageTitleMax is cut with an ellipsis.
    title_->setFixedWidth(std::min(kPageTitleMax, title_->natural_width()));
    search_->setVisible(width() >= kSearchFieldMinWidth);
}

void TitleBar::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Repeated from sync(), because a resize alone does not run it.
    search_->setVisible(width() >= kSearchFieldMinWidth);
}

}  // namespace pimo::window
