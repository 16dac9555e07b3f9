#pragma once
// The main window as main() wires it, its keys included, over a notebook file:
// offscreen, with the platform's recording fakes and a window manager's rules,
// shown and active with the keys at its root.

#include <filesystem>
#include <memory>

#include <QSize>
#include <QWidget>

#include "app/keys/keymap.h"
#include "app/window/main_window.h"
#include "app/workbench/workbench.h"
#include "tests/app/fakes/window_manager.h"
#include "tests/app/workbench/harness.h"

namespace pimo::window::testing {

struct KeyedWindow {
    KeyedWindow(const std::filesystem::path& database, QSize size);
    ~KeyedWindow();
    KeyedWindow(const KeyedWindow&) = delete;
    KeyedWindow& operator=(const KeyedWindow&) = delete;

    template <class T = QWidget>
    T* find(const char* id) const {
        return window.findChild<T*>(id);
    }

    pimo::testing::Platform platform;
    fakes::WindowManager window_manager;
    MainWindow window;
    std::unique_ptr<Workbench> workbench;
    std::unique_ptr<keymap::KeyDispatcher> keys;
};

}  // namespace pimo::window::testing
