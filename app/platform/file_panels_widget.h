#pragma once
// The system's open and save panels as window-modal file dialogs opened with `open()`.

#include <QPointer>
#include <QWidget>

#include "app/platform/file_panels.h"

namespace pimo::platform {

class QtFilePanels final : public FilePanels {
public:
    void open_file(OpenRequest request, ChosenPath chosen) override;
    void save_file(SaveRequest request, ChosenPath chosen) override;
    void set_window(QWidget* window) { window_ = window; }

private:
    QPointer<QWidget> window_;
};

}  // namespace pimo::platform
