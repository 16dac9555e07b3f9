/*
 * Arranges the window body's panes side by side as child widgets and carries workbench changes
 * into them. `sync` refreshes the panes that the changed areas concern and calls `place`, which
 * turns the current width and view flags into geometry; a resize runs `place` alone. The surface
 * reads the backlinks object owned here, which is why the destructor has to release the two in a
 * fixed order.
 */
#include "app/window/body_view.h"

#include <QPainter>

#include "app/search/search_pane_view.h"
#include "app/surface/surface_widget.h"
#include "app/window/frame_layout.h"
#include "app/window/navigator_view.h"
#include "app/window/page_list_view.h"
#include "app/workbench/backlink_rows.h"
#include "app/workbench/workbench.h"

namespace pimo::window {

BodyView::BodyView(ViewContext& context, workbench::ViewAccess access, QWidget* parent)
    : Band(context, &theme::Palette::panel, Band::Edge::None, parent),
      navigator_(new NavigatorView(context, this)),
      pages_(new PageListView(context, this)),
      backlinks_(std::make_unique<workbench::WorkbenchBacklinks>(context.workbench)),
      surface_(new surface::SurfaceWidget(access, *backlinks_, this)),
      search_(new search_pane::SearchPaneView(access, this)) {
    setObjectName("body");
    setMinimumHeight(0);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

// The surface is a child, deleted by QWidget's destructor after the backlinks
// it reads are gone; it goes first here.
BodyView::~BodyView() { delete surface_; }

void BodyView::sync(unsigned areas) {
    using namespace workbench;
    const auto& workbench = context_.workbench;
    if (areas & (area::Navigation | area::Look)) {
        navigator_->sync();
        pages_->sync();
    }
    // Runs whichever areas changed, because the view flags it reads decide which columns are
    // shown.
    place();
    if (workbench.view_flags.show_search && (areas & (area::Search | area::Look))) search_->sync();
}

void BodyView::place() {
    const auto& workbench = context_.workbench;
    const int w = width();
    const BodyColumns columns = body_columns(w, workbench.view_flags.full_page, workbench.view_flags.show_navigation, workbench.view_flags.show_search);
    int x = 0;
    navigator_->setVisible(columns.navigator);
    if (columns.navigator) {
        navigator_->setGeometry(x, 0, columns.navigator_width, height());
        x += columns.navigator_width;
    }
    pages_->setVisible(columns.page_list);
    if (columns.page_list) {
        pages_->setGeometry(x, 0, columns.page_list_width, height());
        x += columns.page_list_width;
    }
    // A closed search pane counts as width 0, so the surface takes its room. At width 1000 with
    // everything open, the columns take 204 and 206 and the search pane 300, which leaves the
    // surface 290.
    const int search = columns.search_width.value_or(0);
    // Read before `setVisible` changes it. `isHidden` tells the pane's own state even while the
    // window is not on screen.
    const bool was_shown = !search_->isHidden();
    search_->setVisible(columns.search_width.has_value());
    // What changed while the pane was closed shows when it opens.
    if (search && !was_shown) search_->sync();
    surface_->setGeometry(x, 0, std::max(0, w - x - search), height());
    if (search) search_->setGeometry(w - search, 0, search, height());
}

void BodyView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

}  // namespace pimo::window
