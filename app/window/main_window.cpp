#include "app/window/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenuBar>
#include <QScreen>

#include "app/dialogs/modal_overlay.h"
#include "app/editor/editor_view.h"
#include "app/kit/qt_palette.h"
#include "app/search/search_pane_view.h"
#include "app/surface/surface_widget.h"
#include "app/window/body_view.h"
#include "app/window/page_list_view.h"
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
    modal_ = new dialogs::ModalOverlay(workbench, root_);
    connect(&workbench, &Workbench::changed, modal_, [this](unsigned) { modal_->sync(); });
    connect(&workbench, &Workbench::changed, this, [this](unsigned) { follow_theme(); });
    follow_theme();
    connect(&workbench, &Workbench::focus_requested, this, [this](platform::Focus place) { focus(place); });
    connect(&workbench, &Workbench::close_requested, this, [this] { close(); });
    focus(workbench.focus());
}

void MainWindow::follow_theme() {
    if (!workbench_ || themed_ == workbench_->palette()) return;
    themed_ = workbench_->palette();
    QApplication::setPalette(theme::qt_palette(*themed_));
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
    switch (place) {
        case platform::Focus::Root: return focused == root_;
        case platform::Focus::Modal: return modal_ && focused == modal_->panel();
        case platform::Focus::Field: return modal_ && modal_->field_view() && focused == modal_->field_view();
        case platform::Focus::Canvas:
        case platform::Focus::Editor:
        case platform::Focus::Timeline:
            return root_->body() && focused == root_->body()->surface()->focus_target(place);
        case platform::Focus::PageList: return root_->body() && focused == root_->body()->page_list();
        case platform::Focus::Search: return root_->body() && focused == root_->body()->search_pane()->field_view();
        default: return false;  // the other places have no view here
    }
}

void MainWindow::focus(platform::Focus place) {
    QWidget* target = root_;
    if (auto* body = root_->body()) {
        // The surface's places: the surface itself, its editor or its timeline bar.
        if (QWidget* surface_place = body->surface()->focus_target(place)) target = surface_place;
        // A hidden page list cannot take the focus; the root keeps it then.
        if (place == platform::Focus::PageList && body->page_list()->isVisible()) target = body->page_list();
        if (place == platform::Focus::Search && workbench_ && workbench_->view_flags.show_search) {
            // The pane may open in the same command that focuses it.
            body->place();
            target = body->search_pane()->field_view();
        }
    }
    if (modal_) {
        modal_->sync();
        if (place == platform::Focus::Modal && modal_->isVisible()) target = modal_->panel();
        if (place == platform::Focus::Field && modal_->field_view()) target = modal_->field_view();
    }
    // The places without a view here fall back to the root.
    target->setFocus(Qt::OtherFocusReason);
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
