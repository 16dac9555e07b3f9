// The window's file work: open / import, insert picture or attachment, save a
// copy, and the four exports. Panels are awaited without blocking; reading,
// writing and rasterising run on the thread pool with copies of their inputs, and
// their results come back to the GUI thread only while the workbench exists.
// None of these tasks is ever cancelled, so several may be in flight at once; at
// quit they are waited for before the last save.

#include <QPointer>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "app/workbench/file_work.h"

#include "app/export/files.h"
#include "app/export/picture_file.h"
#include "app/export/png.h"
#include "app/platform/background.h"
#include "app/workbench/batch.h"
#include "app/workbench/templates.h"
#include "app/workbench/workbench.h"
#include "core/blocks.h"
#include "core/interchange.h"
#include "core/limits.h"
#include "core/text.h"
#include "core/timestamp.h"

namespace pimo::workbench {

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::string_view kNoPage = "Select or create a page first.";
constexpr std::string_view kNotUtf8 = "The file is not UTF-8 text.";
constexpr std::string_view kUnsupportedFile =
    "Open a .kestrelia, .json, .md, or .txt file. Notebook files of other programs are not supported.";
constexpr std::string_view kOtherPicture = "Use a PNG, JPEG, or WebP picture.";
constexpr std::string_view kNotAPicture = "The selected file is not a supported picture.";
constexpr std::string_view kPictureTooLarge = "Pictures are limited to 16 megapixels.";
constexpr std::string_view kOpeningBackup = "Opening backup…";
constexpr std::string_view kExportingBackup = "Exporting notebook…";
constexpr std::uint64_t kMaxInsertedPixels = 16'777'216;

using platform::in_background;

// What each panel lists first, by the names this program reads and writes.
const platform::FileTypes kImportTypes{
    {"Notebook backups, text and Markdown", {"kestrelia", "json", "md", "markdown", "txt"}}};
// The kinds `png::sniff` takes, under their usual names.
const platform::FileTypes kPictureTypes{{"Pictures", {"png", "jpg", "jpeg", "webp"}}};
// A save panel keeps a typed name that ends in any extension its type lists, so
// each is one this program reads as the same kind (`import_read`) or, for HTML,
// one a browser opens; the first is the one a name without them gets.
const platform::FileTypes kBackupTypes{{"Notebook backups", {"kestrelia", "json"}}};
const platform::FileTypes kMarkdownTypes{{"Markdown", {"md", "markdown"}}};
const platform::FileTypes kHtmlTypes{{"HTML", {"html", "htm"}}};
const platform::FileTypes kPngTypes{{"PNG pictures", {"png"}}};
// Attachments are any file.
const platform::FileTypes kAnyFile{};

// The title of a page imported from a file: the name without its last extension.
std::string imported_title(const fs::path& path) {
    const fs::path last = path.filename();
    const std::string name = last.string();
    if (name.empty() || name == "." || name == ".." || !text::is_valid_utf8(name)) return limits::clean_title("Imported page");
    const std::size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    return limits::clean_title(stem);
}

// The outcome of writing a file the user chose: "Saved {}", or the error.
void tell_saved(Workbench& workbench, const fs::path& path, const Result<void>& written) {
    Workbench::Batch batch(workbench);
    if (!written) return workbench.error(written.error());
    workbench.tell("Saved " + files::file_name(path).value_or("the file"));
}

// The file the user chose, read or written only when it is none of the notebook's
// own files (the database at `own` and those SQLite keeps beside it).
Result<Bytes> read_chosen(const fs::path& path, std::uint64_t limit, const fs::path& own) {
    if (Result<void> other = files::not_notebook_file(path, own); !other)
        return std::unexpected(std::move(other.error()));
    return files::read_at_most(path, limit);
}

Result<void> write_chosen(const fs::path& path, std::span<const std::uint8_t> bytes, files::Access access,
                          const fs::path& own) {
    if (Result<void> other = files::not_notebook_file(path, own); !other) return other;
    return files::write_file(path, bytes, access);
}

// Puts back the status a long step replaced with its own, unless something else
// has said something since.
void put_back_status(Workbench& workbench, std::string_view own, std::string previous) {
    if (workbench.saving.status == own) workbench.saving.show(previous);
}

}  // namespace

std::string export_file_name(const model::NotePage& page, std::string_view extension) {
    return interchange::file_name(page.title, extension, "Pimo page");
}

std::string backup_file_name(const model::Timestamp& now) { return "Pimo-" + templates::local_date(now) + ".kestrelia"; }

std::string attachment_file_name(std::string_view stored) {
    return interchange::file_name(stored, "", "attachment");
}

Result<void> run_file_command(Workbench& workbench, Cmd command, const model::OptText& target) {
    switch (command) {
    case Cmd::ExportBackup: return workbench.export_backup();
    case Cmd::ExportMarkdown:
    case Cmd::ExportHtml:
    case Cmd::ExportPng: return workbench.export_page(command);
    case Cmd::Import: workbench.import(); return {};
    case Cmd::InsertImage: workbench.insert_file(true); return {};
    case Cmd::InsertAttachment: workbench.insert_file(false); return {};
    case Cmd::SaveCopy:
        if (target) workbench.save_attachment(*target);
        return {};
    default: return {};
    }
}

bool is_file_command(Cmd command) {
    switch (command) {
    case Cmd::ExportBackup:
    case Cmd::ExportMarkdown:
    case Cmd::ExportHtml:
    case Cmd::ExportPng:
    case Cmd::Import:
    case Cmd::InsertImage:
    case Cmd::InsertAttachment:
    case Cmd::SaveCopy: return true;
    default: return false;
    }
}

void Workbench::open_file(fs::path folder, platform::FileTypes types, std::uint64_t limit, FileRead done) {
    services_.panels.open_file(
        {"", std::move(folder), std::move(types)},
        [self = QPointer<Workbench>(this), limit, done = std::move(done)](std::optional<fs::path> chosen) {
            if (!self || !chosen || chosen->empty()) return;
            const fs::path path = *chosen;
            in_background(
                *self,
                [path, limit, own = self->saving.path()] { return read_chosen(path, limit, own); },
                [path, done](Workbench& workbench, Result<Bytes> read) {
                    Batch batch(workbench);
                    done(workbench, std::move(read), path);
                });
        });
}

void Workbench::save_file(fs::path folder, std::string file_name, platform::FileTypes types,
                          std::shared_ptr<const Bytes> bytes, bool private_file, Unwritten unwritten) {
    const files::Access access = private_file ? files::Access::Private : files::Access::Shared;
    services_.panels.save_file(
        {std::move(folder), std::move(file_name), std::move(types)},
        [self = QPointer<Workbench>(this), bytes, access, unwritten](std::optional<fs::path> chosen) {
            if (!self) return;
            if (!chosen || chosen->empty()) {
                // A cancelled panel stops silently.
                Batch batch(*self);
                if (unwritten) unwritten(*self);
                return;
            }
            const fs::path path = *chosen;
            in_background(
                *self,
                [path, bytes, access, own = self->saving.path()] { return write_chosen(path, *bytes, access, own); },
                [path, unwritten](Workbench& workbench, Result<void> written) {
                    Batch batch(workbench);
                    if (!written && unwritten) unwritten(workbench);
                    tell_saved(workbench, path, written);
                });
        });
}

void Workbench::import() {
    open_file(files::documents(), kImportTypes, files::kImportLimit,
              [](Workbench& workbench, Result<Bytes> read, const fs::path& path) {
                  workbench.import_read(std::move(read), path);
              });
}

void Workbench::import_read(Result<Bytes> read, const fs::path& path) {
    if (!read) return error(read.error());
    const std::string extension = files::extension(path.filename().string());
    if (extension == "kestrelia" || extension == "json") return restore_backup(std::move(*read));
    const std::string_view text(reinterpret_cast<const char*>(read->data()), read->size());
    const bool text_page = extension == "md" || extension == "markdown" || extension == "txt";
    // UTF-16 without a byte-order mark passes as UTF-8, a NUL beside each ASCII
    // character; a text file has no other use for a NUL.
    if (!text::is_valid_utf8(text) || (text_page && text.find('\0') != std::string_view::npos))
        return error(kNotUtf8);
    if (text_page) return import_text_page(interchange::without_byte_order_marks(text), path);
    error(kUnsupportedFile);
}

void Workbench::restore_backup(Bytes bytes) {
    // A backup may hold a hundred megabytes: reading it as a workspace and checking
    // every page happen off the window's thread, and only the replacement itself,
    // once confirmed, on it.
    std::string previous = saving.status;
    tell(std::string(kOpeningBackup));
    auto held = std::make_shared<Bytes>(std::move(bytes));
    in_background(
        *this,
        [held]() -> Result<session::Replacement> {
            // The bytes go with this step rather than with the task.
            const Bytes bytes = std::move(*held);
            const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
            if (!text::is_valid_utf8(text)) return fail(std::string(kNotUtf8));
            Result<model::Workspace> read = interchange::from_json(text);
            if (!read) return std::unexpected(std::move(read.error()));
            return session::prepare_replacement(std::move(*read));
        },
        [previous = std::move(previous)](Workbench& workbench, Result<session::Replacement> prepared) {
            Batch batch(workbench);
            put_back_status(workbench, kOpeningBackup, previous);
            if (!prepared) return workbench.error(prepared.error());
            workbench.confirm_restore(std::make_shared<session::Replacement>(std::move(*prepared)));
        });
}

void Workbench::confirm_restore(std::shared_ptr<session::Replacement> replacement) {
    confirm("Open this notebook backup?",
            "Replace the current workspace with the selected .kestrelia backup? Export your current workspace "
            "first to keep a separate copy. You can undo the import in this session.",
            "Open backup", [replacement](Workbench& workbench) {
                if (Result<void> replaced = workbench.session.replace(std::move(*replacement)); !replaced)
                    return workbench.error(replaced.error());
                workbench.view_flags.nav_section.reset();
                workbench.surface.zoom = surface::stored_zoom(workbench.workspace().settings.zoom);
                workbench.apply_theme();
                workbench.surface.show_page(workbench.session, std::nullopt);
                workbench.reveal_selection();
                workbench.save_now();
                workbench.repaint();
            });
}

void Workbench::import_text_page(std::string_view text, const fs::path& path) {
    Result<model::NotePage> made = interchange::import_text(text, imported_title(path));
    if (!made) return error(made.error());
    for (model::NoteBlock& note : made->blocks)
        note.height = std::min(std::max(note.height, surface::measure_height(note)),
                               limits::max_imported_note_height);
    // The stack was laid out from estimated heights: a note the layout needs more
    // room for would run into the notes below it.
    if (Result<void> stacked = interchange::restack_imported_notes(made->blocks); !stacked)
        return error(stacked.error());
    // An edit may have begun while the file was read: its typed text goes into the
    // session before the new page takes the selection, which drops the edit.
    flush_text();
    std::optional<std::string> section = current_section_id();
    if (!section) {
        if (Result<std::string> added = session.add_notebook("Imported notes"); !added) return error(added.error());
        section = current_section_id();
        if (!section) return error(std::string_view("Create a section first."));
    }
    Result<std::string> inserted = session.insert_page(*section, "Import text page", std::move(*made));
    if (!inserted) return error(inserted.error());
    navigate(*inserted);
}

void Workbench::insert_file(bool picture) {
    if (!session.selected_page()) return error(kNoPage);
    const fs::path folder = picture ? files::pictures() : files::documents();
    open_file(folder, picture ? kPictureTypes : kAnyFile, files::kInsertLimit,
              [picture, panel_left = keys_now()](Workbench& workbench, Result<Bytes> read, const fs::path& path) {
                  workbench.insert_read(picture, std::move(read), path, panel_left);
              });
}

void Workbench::insert_read(bool picture, Result<Bytes> read, const fs::path& path,
                            const std::optional<KeysBefore>& panel_left) {
    if (!read) return error(read.error());
    model::NoteBlock note;
    note.kind = picture ? model::BlockKind::Image : model::BlockKind::Attachment;
    note.x = 48.0f;
    note.width = 420.0f;
    note.height = 72.0f;
    note.file_name = files::file_name(path).value_or("attachment");
    if (picture) {
        const png::PictureKind kind = png::sniff(*read);
        if (kind == png::PictureKind::Other) return error(kOtherPicture);
        if (kind == png::PictureKind::Unknown) return error(kNotAPicture);
        const std::optional<png::PixelSize> size = png::header_size(*read, kind);
        if (!size) return error(kNotAPicture);
        if (size->width == 0 || size->height == 0 || std::uint64_t{size->width} * size->height > kMaxInsertedPixels)
            return error(kPictureTooLarge);
        note.media_type = std::string(png::media_type(kind));
        // Sized as the picture is shown, upright by its orientation tag, and scaled
        // in proportion to fit the page's width and a note's greatest height.
        const png::PixelSize shown = png::upright_size(*read, kind, *size);
        const float width = static_cast<float>(shown.width);
        const float height = static_cast<float>(shown.height);
        const float scale = std::min({720.0f / width, limits::max_note_side / height, 1.0f});
        note.width = std::max(width * scale, 24.0f);
        // The product can round to just above the greatest height, which a note may not pass.
        note.height = std::min(std::max(height * scale, 12.0f), limits::max_note_side);
    } else {
        note.media_type = std::string(files::attachment_media_type(note.file_name.str()));
    }
    note.data = model::Data(std::move(*read));
    // Placed on the page selected now, which may not be the one selected when the panel opened.
    note.y = next_y();
    // The file is read in the background: a field, a list or an edit the writer
    // went to meanwhile keeps the keys.
    const bool keys_unmoved = panel_left && keys_now() == panel_left;
    if (Result<void> inserted = insert_block(std::move(note), false); !inserted) return error(inserted.error());
    if (!keys_unmoved) keys_to_inserted_.reset();
}

void Workbench::save_attachment(const std::string& note_id) {
    const model::NotePage* page = session.selected_page();
    if (!page) return;
    const model::NoteBlock* note = model::find_block(*page, note_id);
    if (!note || !note->data) return;
    // The stored name comes from the document: cleaned before it names a file.
    save_file(files::downloads(), attachment_file_name(note->file_name.str()), kAnyFile, note->data.buffer());
}

Result<void> Workbench::export_backup() {
    // The workspace as it is now. The copy shares the pages, and the window's later
    // changes copy the pages they change instead of changing these, so the copy
    // stays as it is while the background reads it.
    auto exported = std::make_shared<const model::Workspace>(workspace());
    // Named by the workbench's clock, as every other time it shows.
    services_.panels.save_file(
        {files::documents(), backup_file_name(services_.clock.wall()), kBackupTypes},
        [self = QPointer<Workbench>(this), exported](std::optional<fs::path> chosen) {
            if (!self || !chosen || chosen->empty()) return;
            const fs::path path = *chosen;
            Batch batch(*self);
            std::string previous = self->saving.status;
            self->tell(std::string(kExportingBackup));
            in_background(
                *self,
                [exported, path, own = self->saving.path()]() -> Result<void> {
                    // The text is written as made, without a second copy of it.
                    Result<std::string> json = interchange::to_json(*exported);
                    if (!json) return std::unexpected(std::move(json.error()));
                    const std::span bytes(reinterpret_cast<const std::uint8_t*>(json->data()), json->size());
                    return write_chosen(path, bytes, files::Access::Private, own);
                },
                [path, previous = std::move(previous)](Workbench& workbench, Result<void> written) {
                    Batch batch(workbench);
                    put_back_status(workbench, kExportingBackup, previous);
                    tell_saved(workbench, path, written);
                });
        });
    return {};
}

Result<void> Workbench::export_page(Cmd command) {
    const model::NotePage* selected = session.selected_page();
    if (!selected) return fail("Select a page to export.");
    const model::NotePage page = *selected;
    if (command == Cmd::ExportMarkdown) {
        const std::string text = interchange::markdown(page);
        save_file(files::documents(), export_file_name(page, ".md"), kMarkdownTypes,
                  std::make_shared<const Bytes>(text.begin(), text.end()));
        return {};
    }
    if (command == Cmd::ExportHtml) {
        const std::string text = interchange::html(page);
        save_file(files::documents(), export_file_name(page, ".html"), kHtmlTypes,
                  std::make_shared<const Bytes>(text.begin(), text.end()));
        return {};
    }
    // The pictures the window has decoded are not decoded again.
    Result<png::Export> prepared = png::prepare(page, [this](const model::NoteBlock& note) {
        const std::shared_ptr<const surface::Picture> shown = surface.images.decoded(note);
        return shown ? shown->full() : QImage();
    });
    if (!prepared) return std::unexpected(prepared.error());
    std::string previous = saving.status;
    tell(std::string(kExportingPicture));
    auto work = std::make_shared<png::Export>(std::move(*prepared));
    in_background(
        *this, [work] { return std::move(*work).rasterize(); },
        [name = export_file_name(page, ".png"), previous = std::move(previous)](
            Workbench& workbench, std::expected<Bytes, std::string> made) {
            picture_made(workbench, name, previous, std::move(made));
        });
    return {};
}

void picture_made(Workbench& workbench, std::string file_name, std::string previous,
                  std::expected<Bytes, std::string> made) {
    Workbench::Batch batch(workbench);
    if (!made) {
        put_back_status(workbench, kExportingPicture, previous);
        return workbench.error(std::string_view(made.error()));
    }
    workbench.save_file(files::documents(), std::move(file_name), kPngTypes,
                        std::make_shared<const Bytes>(std::move(*made)), false,
                        [previous = std::move(previous)](Workbench& unwritten) {
                            put_back_status(unwritten, kExportingPicture, previous);
                        });
}

}  // namespace pimo::workbench
