#pragma once
// The window body: the navigator, the page list, the page surface and, while
// open, the search pane, side by side in widths that follow the
// window's width.

#include <QWidget>

#include <memory>

#include "app/window/view_kit.h"

namespace pimo::search_pane {
class SearchPaneView;
}

namespace pimo::surface {
class SurfaceWidget;
}  // namespace pimo::surface

namespace pimo::workbench {
class WorkbenchBacklinks;
struct ViewAccess;
}  // namespace pimo::workbench

namespace pimo::window {

class NavigatorView;
class PageListView;

class BodyView final : public Band {
public:
    BodyView(ViewContext& context, workbench::ViewAccess access, QWidget* parent);
    ~BodyView() override;

    void sync(unsigned areas);
    // Lays the columns out for a root `root_width` points wide.
    void place();

    NavigatorView* navigator() const { return navigator_; }
    PageListView* page_list() const { return pages_; }
    surface::SurfaceWidget* surface() const { return surface_; }
    search_pane::SearchPaneView* search_pane() const { return search_; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    NavigatorView* navigator_;
    PageListView* pages_;
    // Declared before the surface, which reads it until it goes.
    std::unique_ptr<workbench::WorkbenchBacklinks> backlinks_;
    surface::SurfaceWidget* surface_;
    search_pane::SearchPaneView* search_;
};

}  // namespace pimo::window
