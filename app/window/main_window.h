#pragma once
// The main window: a QMainWindow with its menu bar inside the window and the
// root element "workbench", which shows the window's state. The views of the
// frame fill the root as they arrive.

#include <QMainWindow>

#include <optional>

#include "app/kit/theme.h"
#include "app/platform/window_info.h"
#include "app/workbench/workbench.h"

namespace pimo::dialogs {
class ModalOverlay;
}

namespace pimo::window {

class RootWidget;

class MainWindow final : public QMainWindow, public platform::WindowInfo {
public:
    static constexpr int kWidth = 1360;
    static constexpr int kHeight = 880;
    static constexpr int kMinWidth = 720;
    static constexpr int kMinHeight = 480;

    MainWindow();
    ~MainWindow() override;

    // Takes the workbench as its root's state; the workbench must outlive the window's use of it.
    void attach(Workbench& workbench);
    // Centres the window on the primary screen at its opening size.
    void place();

    RootWidget* root() const { return root_; }

    // platform::WindowInfo
    float width() const override;
    bool has_focus(platform::Focus place) const override;

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void focus(platform::Focus place);
    // The place the widget is, when it is one of the places the workbench gives
    // the keys to.
    std::optional<platform::Focus> place_of(const QWidget* widget) const;
    QWidget* title_search_field() const;
    // Gives the widgets Qt draws itself (menu bar and menus, scroll bars,
    // prompts) the workbench's palette when it differs from the one they have.
    void follow_theme();

    RootWidget* root_;
    dialogs::ModalOverlay* modal_ = nullptr;
    Workbench* workbench_ = nullptr;
    std::optional<theme::Palette> themed_;
    QMetaObject::Connection focus_watch_;
};

}  // namespace pimo::window
