// The widget tests run without a display, at 96 dots per inch, in the fonts
// installed with the application, so every measured width is reproducible.

#include <gtest/gtest.h>

#include <QApplication>

#include "app/text/fonts.h"
#include "app/text/layout.h"

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_FONT_DPI", "96");
    QApplication app(argc, argv);
    pimo::theme::install_font_aliases();
    QApplication::setFont(pimo::theme::ui_font(13));
    // Told layout changes are checked against the earlier text, as in debug builds.
    pimo::layout::check_told_text(true);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
