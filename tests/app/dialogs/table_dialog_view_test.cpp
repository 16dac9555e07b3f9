// The table dialog's body, offscreen: the grid follows the dialog's fields,
// the buttons resize it, and a large table shows its text area instead.

#include "app/dialogs/table_dialog_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QTest>

#include "app/editor/editor_view.h"
#include "tests/app/surface/page_window.h"

using namespace pimo;
using pimo::surface::test::blank_rows;
using pimo::surface::test::PageWindow;
using pimo::surface::test::table_of;

namespace {

// The search goes through all descendants, and each cell of the grid has one editor, so the result
// is rows times columns.
int field_views(const QWidget& parent) {
    return int(parent.findChildren<editor::EditorView*>().size());
}

// The widget is drawn on every run, so a failed grab is noticed even when no snapshot folder is
// set; only the saving depends on the variable.
void keep(QWidget& widget, const char* name) {
    const QByteArray folder = qgetenv("PIMO_SNAPSHOT_DIR");
    QApplication::processEvents();
    const QImage image = widget.grab().toImage();
    EXPECT_FALSE(image.isNull());
    if (folder.isEmpty()) return;
    QDir().mkpath(QString::fromUtf8(folder));
    image.save(QString::fromUtf8(folder) + "/" + name + ".png");
}

}  // namespace

// The view stands alone here, so the test itself connects the workbench's change signal to sync();
// without that the clicks would alter the cells but not the grid. The counts are 3 × 3 = 9, then 3
// × 4 = 12 with a column more, then 2 × 4 = 8 with a row less.
TEST(TableDialogView, TheGridFollowsTheButtons) {
    PageWindow w({});
    w.bench().table_dialog(std::nullopt);
    dialogs::TableDialogView view(w.bench(), w.bench(), nullptr);
    QObject::connect(&w.bench(), &Workbench::changed, &view, [&view](unsigned) { view.sync(); });
    view.resize(560, 260);
    view.show();
    auto* grid = view.findChild<QWidget*>("table-grid");
    ASSERT_TRUE(grid);
    EXPECT_EQ(field_views(*grid), 9);
    for (const char* id : {"t-add-row", "t-add-col", "t-del-row", "t-del-col"}) EXPECT_TRUE(view.findChild<QWidget*>(id)) << id;
    keep(view, "table-dialog-insert");

    QTest::mouseClick(view.findChild<QWidget*>("t-add-col"), Qt::LeftButton);
    EXPECT_EQ(field_views(*grid), 12);
    QTest::mouseClick(view.findChild<QWidget*>("t-del-row"), Qt::LeftButton);
    EXPECT_EQ(field_views(*grid), 8);
    EXPECT_EQ(w.bench().table_cells().size(), 2u);
}

// Thirty rows of 20 columns make 600 cells. The grid widget still exists for such a table, so the
// test asks whether it is visible, not whether it is there.
TEST(TableDialogView, ALargeTableShowsItsTextArea) {
    PageWindow w({table_of(blank_rows(30, 20))});
    w.bench().table_dialog(w.note(0).id);
    dialogs::TableDialogView view(w.bench(), w.bench(), nullptr);
    view.resize(560, 360);
    view.show();
    EXPECT_TRUE(view.findChild<QWidget*>("table-area"));
    EXPECT_FALSE(view.findChild<QWidget*>("table-grid")->isVisible());
    keep(view, "table-dialog-area");
}
