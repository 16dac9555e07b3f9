#include "app/platform/file_panels_widget.h"

#include <QDir>
#include <QFileDialog>

#include <memory>

namespace pimo::platform {
namespace {

namespace fs = std::filesystem;

QString qt(const std::string& text) { return QString::fromStdString(text); }

bool is_folder(const fs::path& path) {
    std::error_code ec;
    return !path.empty() && fs::is_directory(path, ec);
}

}  // namespace

fs::path QtFilePanels::start_folder(const fs::path& folder) const {
    if (is_folder(last_folder_)) return last_folder_;
    if (is_folder(folder)) return folder;
    // A missing folder would be taken for a file name in the panel's name box.
    return fs::path(QDir::homePath().toStdString());
}

void QtFilePanels::chose(const ChosenPath& chosen, std::optional<fs::path> path) {
    if (path && is_folder(path->parent_path())) last_folder_ = path->parent_path();
    chosen(std::move(path));
}

void QtFilePanels::show_panel(QFileDialog* dialog, ChosenPath chosen) {
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    auto callback = std::make_shared<ChosenPath>(std::move(chosen));
    QObject::connect(dialog, &QFileDialog::finished, dialog, [this, dialog, callback](int result) {
        const auto files = dialog->selectedFiles();
        if (result == QDialog::Accepted && !files.isEmpty())
            chose(*callback, fs::path(files.front().toStdString()));
        else
            (*callback)(std::nullopt);
    });
    dialog->open();
}

void QtFilePanels::open_file(OpenRequest request, ChosenPath chosen) {
    auto* dialog = new QFileDialog(window_, qt(request.title), QString::fromStdString(start_folder(request.folder).string()));
    dialog->setFileMode(QFileDialog::ExistingFile);
    if (!request.extensions.empty()) {
        QString filter;
        for (const auto& extension : request.extensions) filter += "*." + qt(extension) + " ";
        dialog->setNameFilter(filter.trimmed());
    }
    show_panel(dialog, std::move(chosen));
}

void QtFilePanels::save_file(SaveRequest request, ChosenPath chosen) {
    const fs::path suggested = start_folder(request.folder) / request.file_name;
    auto* dialog = new QFileDialog(window_, QString(), QString::fromStdString(suggested.string()));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    show_panel(dialog, std::move(chosen));
}

}  // namespace pimo::platform
