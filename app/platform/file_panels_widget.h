#pragma once
// The system's open and save panels as window-modal file dialogs opened with `open()`.
// Building a panel takes the window's thread a tenth of a second or more, so each
// of the two is built once, ahead of its first use by `prepare` (after the window
// shows), and opened again for every later request. A save panel puts the chosen
// type's extension on a typed name that ends in none of those the type lists.

#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <memory>

#include "app/platform/file_panels.h"

class QFileDialog;

namespace pimo::platform {

class QtFilePanels final : public FilePanels {
public:
    void open_file(OpenRequest request, ChosenPath chosen) override;
    void save_file(SaveRequest request, ChosenPath chosen) override;
    void set_window(QWidget* window) { window_ = window; }
    // Builds both panels, hidden, over the window.
    void prepare();

    // The folder the next panel starts in when asked for `folder`: the folder of
    // the last file chosen in this session while it still exists, else `folder`
    // when it exists, else the home folder.
    std::filesystem::path start_folder(const std::filesystem::path& folder) const;

private:
    // One kept panel and the callback of the request it is open for.
    struct Kept {
        QPointer<QFileDialog> dialog;
        std::shared_ptr<ChosenPath> chosen;
    };
    // The kept panel, built now when it is not yet; a fresh one that goes when it
    // closes while the kept one is open (a request cannot take it over).
    QFileDialog* panel_for(Kept& kept, bool save);
    // Shows the panel without blocking; its answer reaches `chosen` once.
    void show_panel(Kept& kept, QFileDialog* dialog, ChosenPath chosen);
    // Hands the panel's answer on: the chosen path, or none when it was cancelled.
    void answer(const QFileDialog& dialog, int result, const ChosenPath& chosen);
    // Hands the chosen path on and remembers its folder.
    void chose(const ChosenPath& chosen, std::optional<std::filesystem::path> path);

    QPointer<QWidget> window_;
    std::filesystem::path last_folder_;
    Kept open_;
    Kept save_;
};

}  // namespace pimo::platform
