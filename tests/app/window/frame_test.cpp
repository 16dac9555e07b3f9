// The window frame on the real widgets: its bands at several widths, its
// element ids, the title and status bars, and pictures of a few states.

#include <gtest/gtest.h>

#include <QTest>

#include "app/kit/button.h"
#include "app/window/body_view.h"
#include "app/window/frame_layout.h"
#include "app/window/status_bar.h"
#include "app/window/view_kit.h"
#include "tests/app/window/frame_support.h"

namespace pimo::window {
namespace {

using testing::Frame;
using testing::PageSpec;
using testing::workspace_with;

model::Workspace three_pages() {
    return workspace_with({{"Ideas", {{"First"}, {"Second", 1}, {"Third"}}}, {"Plans", {}}});
}

// Pictures of the main states in a light, a dark and a themed palette, for a
// person to look at; the geometry is asserted by the other tests.
TEST(Frame, Snapshots) {
    for (const char* theme : {"pimo-light", "pimo-dark", "nord"}) {
        auto workspace = three_pages();
        workspace.settings.horizontal_tabs = true;
        Frame frame(workspace);
        auto& workbench = frame.workbench();
        workbench.set_theme(*theme::find_palette(theme));
        workbench.show_notice("Merged changes from another Pimo.", true);
        frame.settle();
        const std::string name(theme);
        frame.snapshot(name + "-normal");
        frame.resize({760, 640});
        frame.snapshot(name + "-narrow");
        frame.resize({1360, 880});
        workbench.open_menu(workbench.page_menu(frame.page_id(0, 0)), frame.page_id(0, 0), {1300, 600});
        frame.snapshot(name + "-menu");
        workbench.close_menu();
        workbench.full_page = true;
        workbench.repaint();
        frame.snapshot(name + "-full-page");
        workbench.full_page = false;
        workbench.session.set_view([&] {
            auto settings = workbench.workspace().settings;
            settings.ribbon_collapsed = true;
            return settings;
        }());
        workbench.select_ribbon_tab(2);
        frame.snapshot(name + "-ribbon-collapsed");
        workbench.show_file_view = true;
        workbench.repaint();
        frame.snapshot(name + "-file-view");
    }
}

}  // namespace
}  // namespace pimo::window
