#include <QApplication>
#include <QTextStream>

#include "app/text/fonts.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    pimo::theme::install_font_aliases();
    QApplication::setFont(pimo::theme::ui_font(13));
    QTextStream(stdout) << "Pimo: the main window is not built yet; run the tests to see the document core at work.\n";
    return 0;
}
