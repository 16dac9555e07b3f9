#pragma once
// The window's root element "workbench" (key context "Workbench"). Until the
// frame's views fill it, it shows the save status on the palette's background.

#include <QWidget>

#include "app/workbench/workbench.h"

namespace pimo::window {

class RootWidget final : public QWidget {
public:
    explicit RootWidget(QWidget* parent = nullptr);

    void attach(Workbench& workbench);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Workbench* workbench_ = nullptr;
};

}  // namespace pimo::window
