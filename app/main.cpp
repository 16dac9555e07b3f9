#include <QApplication>
#include <QTextStream>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QTextStream(stdout) << "Pimo: the main window is not built yet; run the tests to see the document core at work.\n";
    return 0;
}
