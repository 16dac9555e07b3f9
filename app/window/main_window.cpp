#include "app/window/main_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QMenuBar>
#include <QPointer>
#include <QScreen>

#include "app/dialogs/modal_overlay.h"
#include "app/editor/editor_view.h"
#include "app/kit/qt_palette.h"
#include "app/search/search_pane_view.h"
#include "app/search/title_search_view.h"
#include "app/surface/surface_widget.h"
#include "app/window/body_view.h"
#include "app/window/file_view.h"
#include "app/window/page_list_view.h"
#include "app/window/root_widget.h"
#include "app/window/title_bar.h"

namespace pimo::window {

MainWindow::MainWindow() : root_(new RootWidget(this)) {
    setWindowTitle("Pimo");
    setMinimumSize(kMinWidth, kMinHeight);
    menuBar()->setNativeMenuBar(false);
    setCentralWidget(root_);
}

// The views are deleted after this, while the window still receives signals:
// the focus their deletion moves is not watched.
MainWindow::~MainWindow() { disconnect(focus_watch_); }

void MainWindow::attach(Workbench& workbench) {
    workbench_ = &workbench;
    root_->attach(workbench);
    modal_ = new dialogs::ModalOverlay(workbench, root_);
    connect(&workbench, &Workbench::changed, modal_, [this](unsigned) { modal_->sync(); });
    connect(&workbench, &Workbench::changed, this, [this](unsigned) { follow_theme(); });
    follow_theme();
    connect(&workbench, &Workbench::focus_requested, this, [this](platform::Focus place) { focus(place); });
    // A click into a search field takes the keys without the workbench: it learns
    // where they were, to give them back there when the field lets them go.
    focus_watch_ = connect(qApp, &QApplication::focusChanged, this,
                           [this, bench = QPointer<Workbench>(&workbench)](QWidget* old, QWidget* now) {
                               if (!bench) return;
                               const auto entered = place_of(now);
                               if (entered == platform::Focus::Search || entered == platform::Focus::TitleSearch)
                                   bench->search_field_entered(place_of(old));
                           });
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
    return place_of(QApplication::focusWidget()) == place;
}

QWidget* MainWindow::title_search_field() const {
    auto* box = root_->title_bar() ? root_->title_bar()->search_box() : nullptr;
    return box ? box->field_view() : nullptr;
}

std::optional<platform::Focus> MainWindow::place_of(const QWidget* widget) const {
    using platform::Focus;
    if (!widget || widget->window() != this) return std::nullopt;
    if (widget == root_) return Focus::Root;
    if (modal_ && widget == modal_->panel()) return Focus::Modal;
    if (modal_ && modal_->field_view() && widget == modal_->field_view()) return Focus::Field;
    if (widget == title_search_field()) return Focus::TitleSearch;
    if (root_->file_view()->isAncestorOf(widget) || widget == root_->file_view()) return Focus::FileView;
    if (const auto* body = root_->body()) {
        for (const Focus place : {Focus::Canvas, Focus::Editor, Focus::Timeline})
            if (widget == body->surface()->focus_target(place)) return place;
        if (widget == body->page_list()) return Focus::PageList;
        if (widget == body->search_pane()->field_view()) return Focus::Search;
    }
    return std::nullopt;  // the other places have no view here
}

void MainWindow::focus(platform::Focus place) {
    QWidget* target = root_;
    if (auto* body = root_->body()) {
        // The surface's places: the surface itself, its editor or its timeline bar.
        if (QWidget* surface_place = body->surface()->focus_target(place)) target = surface_place;
        if (place == platform::Focus::PageList) {
            // The list may show again in the same command that gives it the keys
            // (from full page view); a list still hidden cannot take them, and the
            // root keeps them then.
            body->place();
            if (body->page_list()->isVisible()) target = body->page_list();
        }
        if (place == platform::Focus::Search && workbench_ && workbench_->view_flags.show_search) {
            // The pane may open in the same command that focuses it.
            body->place();
            target = body->search_pane()->field_view();
        }
    }
    if (place == platform::Focus::TitleSearch && title_search_field()) target = title_search_field();
    if (place == platform::Focus::FileView && workbench_ && workbench_->view_flags.show_file_view) {
        // The view may show in the same command that gives it the keys.
        root_->file_view()->sync();
        target = root_->file_view();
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
