// The widget tests run without a display, at 96 dots per inch, in the fonts
// installed with the application, so every measured width is reproducible.

#include <gtest/gtest.h>

#include <QApplication>

#include <sqlite3.h>

#include <string_view>

#include "app/export/png.h"
#include "app/text/fonts.h"
#include "app/text/layout.h"

int main(int argc, char** argv) {
    // Run as another process by the tests of what keeps a database's locks: exits
    // 0 when it could begin writing the database at once.
    if (argc == 3 && std::string_view(argv[1]) == "--try-writing") {
        sqlite3* db = nullptr;
        int rc = sqlite3_open_v2(argv[2], &db, SQLITE_OPEN_READWRITE, nullptr);
        if (rc == SQLITE_OK) rc = sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        return rc == SQLITE_OK ? 0 : 1;
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_FONT_DPI", "96");
    QApplication app(argc, argv);
    pimo::theme::install_font_aliases();
    pimo::png::install_renderer_fonts();
    QApplication::setFont(pimo::theme::ui_font(13));
    // Told layout changes are checked against the earlier text, as in debug builds.
    pimo::layout::check_told_text(true);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
