#pragma once
// The context menu "context-menu": a panel of command rows and separators at
// the place it was opened, kept inside the window. Presses on it stop there.

#include <vector>

#include <QWidget>

#include "app/window/view_kit.h"

namespace pimo::window {

class ContextMenuView final : public QWidget {
public:
    static constexpr int kMinWidth = 200;
    static constexpr int kRowHeight = 28;

    ContextMenuView(ViewContext& context, QWidget* parent);

    // Shown while the workbench holds a menu.
    void sync();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void choose(std::size_t row);

    ViewContext& context_;
    std::vector<QWidget*> rows_;
};

}  // namespace pimo::window
