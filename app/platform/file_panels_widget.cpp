#include "app/platform/file_panels_widget.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMimeDatabase>

#include <memory>
#include <utility>

#include "app/platform/modal_keys_widget.h"

namespace pimo::platform {
namespace {

namespace fs = std::filesystem;

QString qt(const std::string& text) { return QString::fromStdString(text); }

bool is_folder(const fs::path& path) {
    std::error_code ec;
    return !path.empty() && fs::is_directory(path, ec);
}

// Tells a file's icon and type by its name alone. A panel's list reads its
// folder again whenever something in it changes, and by default opens each file
// to tell its type. In the notebook's own folder that would open and close the
// database and its log: closing any handle on a file drops every lock the whole
// process holds on it, SQLite's included, and another running copy could then
// save in the middle of this one's save.
class NamesOnly final : public QFileIconProvider {
public:
    QIcon icon(const QFileInfo& info) const override {
        return QFileIconProvider::icon(info.isDir() ? QAbstractFileIconProvider::Folder : QAbstractFileIconProvider::File);
    }
    QString type(const QFileInfo& info) const override {
        if (info.isDir()) return QFileIconProvider::type(info);
        return QMimeDatabase().mimeTypeForFile(info, QMimeDatabase::MatchExtension).comment();
    }
};

// The name box's list of completions is a window of its own: a panel closed while
// it shows, by Enter in it among others, would leave it over the page, since a
// kept panel is hidden rather than destroyed.
void close_completions_with(QFileDialog& panel) {
    for (QCompleter* completer : panel.findChildren<QCompleter*>())
        QObject::connect(&panel, &QFileDialog::finished, completer->popup(), &QWidget::hide);
}

// The extensions of a panel's file type: "png" and "jpg" of "Pictures (*.png
// *.jpg)", in its order; none for all files.
QStringList type_extensions(const QString& filter) {
    const qsizetype open = filter.lastIndexOf('(');
    const qsizetype close = filter.lastIndexOf(')');
    if (open < 0 || close < open) return {};
    QStringList extensions;
    for (const QString& pattern : filter.mid(open + 1, close - open - 1).split(' ', Qt::SkipEmptyParts)) {
        if (!pattern.startsWith("*.") || pattern.indexOf('*', 1) >= 0) return {};
        extensions.append(pattern.mid(2));
    }
    return extensions;
}

// The extension a save panel puts on a name: its type's first.
QString type_extension(const QString& filter) {
    const QStringList extensions = type_extensions(filter);
    return extensions.isEmpty() ? QString() : extensions.front();
}

// The name box's text as the save panel takes it: a name that does not end in an
// extension its type lists, in any case, gets the type's first, so that the file
// saved is one the program opens again and a viewer knows. A dot of the name's
// own ("week.51", "v1.2.final") names no type. A name ending in dots names none
// either: "nightly." would be saved as "nightly..kestrelia", so its dots go before
// the type's extension is added ("a.b." gives "a.b.kestrelia"), unless what is
// left already ends in one the type lists. A name of dots only is left as typed,
// and so is a folder named, to be gone into. An extension is one only after
// something: ".json" alone names a hidden file, as the import reads it. An open
// panel takes a name as typed, whatever its type lists: "week" beside
// "week.kestrelia" is the file "week", and a name of no file is told so rather
// than taken for a file of a longer name.
QString with_type_extension(const QFileDialog& panel, const QString& typed) {
    if (panel.acceptMode() != QFileDialog::AcceptSave) return typed;
    const QStringList extensions = type_extensions(panel.selectedNameFilter());
    const QString name = typed.section('/', -1);
    qsizetype dots = 0;
    while (dots < name.size() && name[name.size() - 1 - dots] == '.') ++dots;
    if (extensions.isEmpty() || name.isEmpty() || dots == name.size()) return typed;
    // The panel reads "~" as the home folder.
    const QString path = typed == "~" || typed.startsWith("~/") ? QDir::homePath() + typed.mid(1) : typed;
    if (QFileInfo(panel.directory().absoluteFilePath(path)).isDir()) return typed;
    const QString kept = typed.chopped(dots);
    const QString kept_name = name.chopped(dots);
    for (const QString& extension : extensions) {
        if (kept_name.size() > extension.size() + 1 && kept_name.endsWith('.' + extension, Qt::CaseInsensitive))
            return kept;
    }
    return kept + '.' + extensions.front();
}

// A save panel that puts the type's extension on the typed name before it takes
// the name: what it answers, and the question whether to replace a file, name the
// file that will be written.
class SavePanel final : public QFileDialog {
public:
    using QFileDialog::QFileDialog;

    void accept() override {
        if (auto* box = findChild<QLineEdit*>("fileNameEdit")) {
            const QString named = with_type_extension(*this, box->text());
            if (named != box->text()) box->setText(named);
        }
        QFileDialog::accept();
    }
};

// The type the writer picks gives its extension to the names typed after it; all
// files gives none.
void extension_follows_the_type(QFileDialog& panel) {
    QObject::connect(&panel, &QFileDialog::filterSelected, &panel,
                     [&panel](const QString& filter) { panel.setDefaultSuffix(type_extension(filter)); });
}

// As a name is typed the panel selects in its list the file the name box names
// and unselects what it named before, but misses some: a path typed key by key
// can leave a folder on its way selected, the one the panel shows above all.
// Enter takes the files selected before the name typed, and with that folder
// among them went into it instead of opening the file. After each key only the
// file named stays selected, by the name the panel will take (a save panel's with
// its type's extension, an open panel's as typed); a name naming none selects
// nothing, and Enter takes the name itself.
void select_only_the_named_file(QFileDialog& panel) {
    auto* box = panel.findChild<QLineEdit*>("fileNameEdit");
    auto* list = panel.findChild<QAbstractItemView*>("listView");
    auto* files = qobject_cast<QFileSystemModel*>(list ? list->model() : nullptr);
    if (!box || !files) return;
    // Runs after the panel's own handling of the change, connected as it was built.
    QObject::connect(box, &QLineEdit::textChanged, &panel, [&panel, box, list, files](const QString& text) {
        // Not typed: a file clicked in the list, or the box emptied or filled for a request.
        if (!box->hasFocus()) return;
        const QModelIndex named = text.isEmpty() ? QModelIndex()
                                                 : files->index(panel.directory().absoluteFilePath(
                                                       with_type_extension(panel, text)));
        if (named.isValid())
            list->selectionModel()->select(named, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        else
            list->selectionModel()->clearSelection();
    });
}

// "Pictures (*.png *.jpg)" for each type, then all files.
QStringList name_filters(const FileTypes& types) {
    QStringList filters;
    for (const FileType& type : types) {
        QStringList patterns;
        for (const std::string& extension : type.extensions) patterns.append("*." + qt(extension));
        filters.append(qt(type.name) + " (" + patterns.join(' ') + ")");
    }
    filters.append("All files (*)");
    return filters;
}

// Lists the first type's files, whatever the kept panel was left on.
void offer(QFileDialog& panel, const FileTypes& types) {
    const QStringList filters = name_filters(types);
    if (panel.nameFilters() != filters) panel.setNameFilters(filters);
    panel.selectNameFilter(filters.front());
}

QFileDialog* new_panel(QWidget* window, bool save) {
    // Kept for the program's life: the panels hold it to the end.
    static auto* const names = new NamesOnly;
    auto* panel = save ? new SavePanel(window) : new QFileDialog(window);
    // The platform's own panel (GTK's, under a GNOME-like desktop) would not ask the
    // provider: its threads open every file it lists to tell its type.
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setIconProvider(names);
    if (save) {
        panel->setAcceptMode(QFileDialog::AcceptSave);
        extension_follows_the_type(*panel);
    }
    close_completions_with(*panel);
    if (window) hold_keys_over(*panel, *window);
    select_only_the_named_file(*panel);
    return panel;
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

void QtFilePanels::answer(const QFileDialog& dialog, int result, const ChosenPath& chosen) {
    const auto files = dialog.selectedFiles();
    if (result == QDialog::Accepted && !files.isEmpty())
        chose(chosen, fs::path(files.front().toStdString()));
    else
        chosen(std::nullopt);
}

void QtFilePanels::prepare() {
    (void)panel_for(open_, false);
    (void)panel_for(save_, true);
}

QFileDialog* QtFilePanels::panel_for(Kept& kept, bool save) {
    if (kept.dialog && kept.dialog->isVisible()) {
        auto* fresh = new_panel(window_, save);
        fresh->setAttribute(Qt::WA_DeleteOnClose);
        return fresh;
    }
    if (!kept.dialog) {
        kept.dialog = new_panel(window_, save);
        kept.chosen = std::make_shared<ChosenPath>();
        // Answers the request the panel is open for, once.
        QObject::connect(kept.dialog, &QFileDialog::finished, kept.dialog,
                         [this, dialog = kept.dialog.data(), chosen = kept.chosen](int result) {
                             if (ChosenPath waiting = std::exchange(*chosen, nullptr)) answer(*dialog, result, waiting);
                         });
    }
    return kept.dialog;
}

void QtFilePanels::show_panel(Kept& kept, QFileDialog* dialog, ChosenPath chosen) {
    if (dialog == kept.dialog) {
        *kept.chosen = std::move(chosen);
    } else {
        auto callback = std::make_shared<ChosenPath>(std::move(chosen));
        QObject::connect(dialog, &QFileDialog::finished, dialog,
                         [this, dialog, callback](int result) { answer(*dialog, result, *callback); });
    }
    dialog->open();
}

void QtFilePanels::open_file(OpenRequest request, ChosenPath chosen) {
    QFileDialog* dialog = panel_for(open_, false);
    dialog->setWindowTitle(request.title.empty() ? QString("Open") : qt(request.title));
    dialog->setFileMode(QFileDialog::ExistingFile);
    offer(*dialog, request.types);
    dialog->setDirectory(QString::fromStdString(start_folder(request.folder).string()));
    // Selecting no file leaves the name chosen last in the name box, where a name
    // typed after it would join it; with the list's selection left behind, a name
    // typed into the cleared box would not be taken by Enter. The selection goes
    // after the name: an empty name box names the folder shown, and the panel
    // selects it.
    if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit")) name->clear();
    for (auto* list : dialog->findChildren<QAbstractItemView*>()) list->clearSelection();
    show_panel(open_, dialog, std::move(chosen));
}

void QtFilePanels::save_file(SaveRequest request, ChosenPath chosen) {
    QFileDialog* dialog = panel_for(save_, true);
    dialog->setWindowTitle("Save As");
    // Before the name: a save panel changing its type puts the type's extension on
    // the name in its name box.
    offer(*dialog, request.types);
    // Set for every request: the kept panel may come from one of another type, or
    // of none (a copy of an attachment keeps "Makefile" as typed).
    dialog->setDefaultSuffix(type_extension(dialog->selectedNameFilter()));
    dialog->setDirectory(QString::fromStdString(start_folder(request.folder).string()));
    dialog->selectFile(qt(request.file_name));
    show_panel(save_, dialog, std::move(chosen));
}

}  // namespace pimo::platform
