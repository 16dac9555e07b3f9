#pragma once
// The system's open and save panels as window-modal file dialogs opened with `open()`.

#include <QPointer>
#include <QWidget>

#include <filesystem>

#include "app/platform/file_panels.h"

class QFileDialog;

namespace pimo::platform {

class QtFilePanels final : public FilePanels {
public:
    void open_file(OpenRequest request, ChosenPath chosen) override;
    void save_file(SaveRequest request, ChosenPath chosen) override;
    void set_window(QWidget* window) { window_ = window; }

    // The folder the next panel starts in when asked for `folder`: the folder of
    // the last file chosen in this session while it still exists, else `folder`
    // when it exists, else the home folder.
    std::filesystem::path start_folder(const std::filesystem::path& folder) const;

private:
    // Shows the panel without blocking; its answer reaches `chosen` once.
    void show_panel(QFileDialog* dialog, ChosenPath chosen);
    // Hands the chosen path on and remembers its folder.
    void chose(const ChosenPath& chosen, std::optional<std::filesystem::path> path);

    QPointer<QWidget> window_;
    std::filesystem::path last_folder_;
};

}  // namespace pimo::platform
