#include "app/platform/file_panels_widget.h"

#include <QFileDialog>

#include <memory>

namespace pimo::platform {
namespace {

QString qt(const std::string& text) { return QString::fromStdString(text); }

}  // namespace

void QtFilePanels::open_file(OpenRequest request, ChosenPath chosen) {
    auto* dialog = new QFileDialog(window_, qt(request.title), QString::fromStdString(request.folder.string()));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setFileMode(QFileDialog::ExistingFile);
    if (!request.extensions.empty()) {
        QString filter;
        for (const auto& extension : request.extensions) filter += "*." + qt(extension) + " ";
        dialog->setNameFilter(filter.trimmed());
    }
    auto callback = std::make_shared<ChosenPath>(std::move(chosen));
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, callback](int result) {
        const auto files = dialog->selectedFiles();
        if (result == QDialog::Accepted && !files.isEmpty())
            (*callback)(std::filesystem::path(files.front().toStdString()));
        else
            (*callback)(std::nullopt);
    });
    dialog->open();
}

void QtFilePanels::save_file(SaveRequest request, ChosenPath chosen) {
    auto* dialog = new QFileDialog(window_, QString(), QString::fromStdString((request.folder / request.file_name).string()));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    auto callback = std::make_shared<ChosenPath>(std::move(chosen));
    QObject::connect(dialog, &QFileDialog::finished, dialog, [dialog, callback](int result) {
        const auto files = dialog->selectedFiles();
        if (result == QDialog::Accepted && !files.isEmpty())
            (*callback)(std::filesystem::path(files.front().toStdString()));
        else
            (*callback)(std::nullopt);
    });
    dialog->open();
}

}  // namespace pimo::platform
