#include "app/window/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>

#include "app/window/root_widget.h"

namespace pimo::window {

MainWindow::MainWindow() : root_(new RootWidget(this)) {
    setWindowTitle("Pimo");
    setMinimumSize(kMinWidth, kMinHeight);
    menuBar()->setNativeMenuBar(false);
    setCentralWidget(root_);
}

MainWindow::~MainWindow() = default;

void MainWindow::attach(Workbench& workbench) {
    workbench_ = &workbench;
    root_->attach(workbench);
    connect(&workbench, &Workbench::focus_requested, this, [this](platform::Focus place) { focus(place); });
    connect(&workbench, &Workbench::close_requested, this, [this] { close(); });
    focus(workbench.focus());
}

void MainWindow::place() {
    resize(kWidth, kHeight);
    if (const auto* screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(0, 0), QSize(kWidth, kHeight));
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

float MainWindow::width() const { return static_cast<float>(QMainWindow::width()); }

bool MainWindow::has_focus(platform::Focus place) const {
    const auto* focused = QApplication::focusWidget();
    if (!focused || focused->window() != this) return false;
    // Only the root exists until the frame's views arrive.
    return place == platform::Focus::Root && focused == root_;
}

void MainWindow::focus(platform::Focus) {
    // Every place falls back to the root until its view exists.
    root_->setFocus(Qt::OtherFocusReason);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (!workbench_ || workbench_->should_close()) {
        if (workbench_) workbench_->window_closed();
        event->accept();
    } else {
        event->ignore();
    }
}

void MainWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange && workbench_) workbench_->window_activation_changed(isActiveWindow());
    QMainWindow::changeEvent(event);
}

}  // namespace pimo::window
