// The window's file work on a real session, with recording panels and prompts:
// import dispatch, backup restore, inserting pictures and attachments, the
// exports and their suggested names, and saves that fail.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QThreadPool>

#include <sys/stat.h>

#include <unistd.h>

#include <cctype>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "app/workbench/file_work.h"
#include "app/export/files.h"
#include "app/export/png.h"
#include "app/platform/background.h"
#include "core/interchange.h"
#include "tests/app/export/oriented_jpeg.h"
#include "tests/app/workbench/harness.h"
#include "tests/app/workbench/take_up.h"

namespace pimo::testing {
namespace {

namespace fs = std::filesystem;

void write_bytes(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string png_bytes(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(qRgb(10, 20, 30));
    QByteArray bytes;
    QBuffer device(&bytes);
    device.open(QIODevice::WriteOnly);
    image.save(&device, "PNG");
    return bytes.toStdString();
}

// The signature and header of a PNG of this size, without pixels.
std::string png_header(std::uint32_t width, std::uint32_t height) {
    std::string bytes("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR", 16);
    for (std::uint32_t v : {width, height})
        for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((v >> shift) & 0xFF);
    bytes += std::string("\x08\x06\0\0\0", 5);
    return bytes;
}

// ASCII `text` in UTF-16 of either byte order, without a byte-order mark.
std::string utf16(std::string_view text, bool little_endian) {
    std::string bytes;
    for (const char c : text) {
        bytes += little_endian ? std::string{c, '\0'} : std::string{'\0', c};
    }
    return bytes;
}

std::size_t page_count(const model::Workspace& workspace) {
    std::size_t n = 0;
    for (const auto& notebook : workspace.notebooks)
        for (const auto& section : notebook.sections) n += section.pages.size();
    return n;
}

class FileWork : public ::testing::Test {
protected:
    // Lets the background work finish and its results arrive.
    void settle() {
        for (int round = 0; round < 50; ++round) {
            QThreadPool::globalInstance()->waitForDone();
            QCoreApplication::processEvents();
        }
    }
    // Chooses `path` in the panel the command opened, and waits for the outcome.
    void choose(std::optional<fs::path> path) {
        window.platform.panels.choose(std::move(path));
        settle();
    }
    // The detail of the last error shown, or empty.
    std::string last_error() const {
        const auto& shown = window.platform.prompter.shown;
        for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
            if (it->prompt.title == "Could not complete the action") return it->prompt.detail;
        }
        return {};
    }
    std::size_t error_count() const {
        std::size_t n = 0;
        for (const auto& s : window.platform.prompter.shown) n += s.prompt.title == "Could not complete the action";
        return n;
    }
    const model::NotePage& selected() { return *window->session.selected_page(); }

    TempFolder folder;
    fs::path database = [this] {
        store_workspace(folder.path() / "pimo.db", small_workspace());
        return folder.path() / "pimo.db";
    }();
    Window window{database};
};

TEST_F(FileWork, ImportsTextPagesTitledByTheirStem) {
    struct Case {
        const char* name;
        const char* title;
        std::string bytes;
        std::vector<std::string> notes;
    };
    const std::string text = "Some text\n\n- [ ] a to-do\n";
    const std::string mark = "\xEF\xBB\xBF";
    const Case cases[] = {
        {"Notes.MD", "Notes", text, {"Some text", "a to-do"}},
        {"a.b.md", "a.b", text, {"Some text", "a to-do"}},
        // Control characters other than NUL are text.
        {"controls.txt", "controls", "Columns\tapart\n\fA new sheet\b\n", {"Columns\tapart\n\fA new sheet\b"}},
        // An editor's byte-order marks are no text: the heading after them titles the
        // page. One further on is kept.
        {"bomhead.md", "Trip", mark + "# Trip\nDay one went well\n", {"Day one went well"}},
        {"twice.txt", "twice", mark + mark + "Plain words\n", {"Plain words"}},
        {"inside.txt", "inside", "Left" + mark + "right", {"Left" + mark + "right"}},
        // A classic Mac ends its lines with carriage returns alone.
        {"classic.md", "Trip", "# Trip\r\rDay one\rDay two\r\r- [ ] pack\r", {"Day one\nDay two", "pack"}},
    };
    for (const Case& c : cases) {
        const fs::path file = folder.path() / c.name;
        write_bytes(file, c.bytes);
        const std::size_t pages = page_count(window->workspace());
        window->run(Cmd::Import);
        ASSERT_EQ(window.platform.panels.opens.size(), 1u);
        choose(file);
        window.platform.panels.opens.clear();
        EXPECT_EQ(last_error(), "") << c.name;
        EXPECT_EQ(page_count(window->workspace()), pages + 1) << c.name;
        EXPECT_EQ(selected().title, c.title) << c.name;
        std::vector<std::string> notes;
        for (const auto& note : selected().blocks) {
            notes.push_back(note.text);
            EXPECT_GE(note.height, 40.0f) << c.name;
        }
        EXPECT_EQ(notes, c.notes) << c.name;
        ASSERT_TRUE(window->session.undo_entries().size() > 0);
        EXPECT_EQ(window->session.undo_entries().back().label, "Import text page");
    }
}

// Words to the given length.
std::string words(std::size_t length) {
    std::string text;
    while (text.size() < length) text += "stack of many words ";
    text.resize(length);
    return text;
}

// An imported note the layout needs more room for than its estimate pushes the
// notes below it down, so that none overlaps the next; a file whose notes fit
// their estimates keeps the positions the text import gave them.
TEST_F(FileWork, ImportedNotesAreStackedAtTheirFittedHeights) {
    struct Case {
        const char* name;
        std::string text;
        bool outgrows;  // a note's fitted height is above its estimate
    };
    const Case cases[] = {
        {"a long heading", "# " + words(800) + "\n\nBody after the long heading.\n\n# Second heading\n\nbody two\n",
         true},
        {"a long second-level heading in the middle", "Before\n\n## " + words(400) + "\nAfter\n", true},
        {"notes that fit their estimates", "One\n\nTwo lines\nof text\n\n- [ ] to do\n", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = folder.path() / "stack.md";
        write_bytes(file, c.text);
        const Result<model::NotePage> estimated = interchange::import_text(c.text, "stack");
        ASSERT_TRUE(estimated);
        window->run(Cmd::Import);
        choose(file);
        ASSERT_EQ(last_error(), "");
        const std::vector<model::NoteBlock>& notes = selected().blocks;
        ASSERT_EQ(notes.size(), estimated->blocks.size());
        ASSERT_GE(notes.size(), 2u);
        EXPECT_EQ(notes.front().y, 145.0f);
        bool outgrown = false;
        for (std::size_t i = 0; i < notes.size(); ++i) {
            outgrown = outgrown || notes[i].height > estimated->blocks[i].height;
            if (i + 1 < notes.size()) {
                EXPECT_EQ(notes[i + 1].y, notes[i].y + notes[i].height + 18.0f) << i;
            }
            if (!c.outgrows) {
                EXPECT_EQ(notes[i].y, estimated->blocks[i].y) << i;
            }
        }
        EXPECT_EQ(outgrown, c.outgrows);
    }
}

// Stacked at their fitted heights, the notes of a file that the estimates let
// through may pass the page's extent: the file is refused, and nothing is added.
TEST_F(FileWork, ImportedNotesPastThePageExtentAreRefused) {
    std::string text;
    for (int heading = 0; heading < 60; ++heading) text += "## " + words(3000) + "\n";
    ASSERT_TRUE(interchange::import_text(text, "tall"));
    const fs::path file = folder.path() / "tall.md";
    write_bytes(file, text);
    const model::Workspace before = window->workspace();
    const std::size_t entries = window->session.undo_entries().size();
    window->run(Cmd::Import);
    choose(file);
    EXPECT_EQ(last_error(), "Imported text exceeds the supported page extent.");
    EXPECT_EQ(window->workspace(), before);
    EXPECT_EQ(window->session.undo_entries().size(), entries);
}

TEST_F(FileWork, TextTypedWhileAnImportIsReadIsKeptWhenThePageArrives) {
    const fs::path file = folder.path() / "Arrived.md";
    write_bytes(file, "Imported text\n");
    const std::string typed_on = selected().id;
    window->run(Cmd::Import);
    // The bytes are read in the background; meanwhile a title is retyped and not yet committed.
    window.platform.panels.choose(file);
    window->begin_edit_title();
    ASSERT_TRUE(window->typing.editing);
    window->typing.editor->edit(window->typing.editor->selection(), "Typed meanwhile", true);
    settle();
    EXPECT_EQ(last_error(), "");
    EXPECT_EQ(selected().title, "Arrived");
    EXPECT_EQ(window->session.page(typed_on)->title, "Typed meanwhile");
}

TEST_F(FileWork, ImportDispatchRefusals) {
    struct Case {
        std::string_view name;
        std::string bytes;
        std::string_view error;
    };
    const std::string unsupported =
        "Open a .kestrelia, .json, .md, or .txt file. Notebook files of other programs are not supported.";
    const std::string no_schema =
        "The file is not valid Kestrelia JSON (missing field `schemaVersion` of struct Workspace at line 1 column 1).";
    const Case cases[] = {
        {".md", "text", unsupported},
        {"notes.dat", "\xff\xfe", "The file is not UTF-8 text."},
        {"records.dat", "plain", unsupported},
        {"picture.png", png_bytes(2, 2), "The file is not UTF-8 text."},
        {"readme", "plain", unsupported},
        {"bad.kestrelia", "{\"notebooks\": \"\xff\"}", "The file is not UTF-8 text."},
        // UTF-16 without a byte-order mark: valid UTF-8 with a NUL beside each letter.
        {"le.txt", utf16("Two\nlines", true), "The file is not UTF-8 text."},
        {"be.txt", utf16("Two\nlines", false), "The file is not UTF-8 text."},
        {"le.md", utf16("# Title", true), "The file is not UTF-8 text."},
        {"be.md", utf16("# Title", false), "The file is not UTF-8 text."},
        // A JSON file that is no backup is refused before anything is asked.
        {"other.json", "{\"name\": \"demo\", \"version\": \"1.0.0\", \"main\": \"index.js\", \"dependencies\": {}}",
         no_schema},
        // Nor one that shares a key with the workspace.
        {".eslintrc.json",
         R"({"root": true, "env": {"browser": true}, "settings": {"react": {"version": "detect"}}, "rules": {}})",
         no_schema},
    };
    const model::Workspace before = window->workspace();
    for (const Case& c : cases) {
        const fs::path file = folder.path() / c.name;
        write_bytes(file, c.bytes);
        const std::size_t shown = window.platform.prompter.shown.size();
        window->run(Cmd::Import);
        choose(file);
        // The error is the one prompt: no confirmation comes with it or instead of it.
        ASSERT_EQ(window.platform.prompter.shown.size(), shown + 1) << c.name;
        EXPECT_EQ(window.platform.prompter.last().title, "Could not complete the action") << c.name;
        EXPECT_EQ(last_error(), c.error) << c.name;
    }
    EXPECT_EQ(window->workspace(), before);
    // A cancelled panel shows nothing.
    const std::size_t errors = error_count();
    window->run(Cmd::Import);
    window.platform.panels.choose(std::nullopt);
    settle();
    EXPECT_EQ(error_count(), errors);
}

TEST_F(FileWork, BackupRestoreAsksAndCanBeUndone) {
    model::Workspace other = small_workspace();
    other.notebooks.at(0).title = "Restored notebook";
    const fs::path file = folder.path() / "old.kestrelia";
    write_bytes(file, *interchange::to_json(other));
    const std::string before = window->workspace().notebooks.at(0).title;

    window->run(Cmd::Import);
    choose(file);
    ASSERT_EQ(window.platform.prompter.last().title, "Open this notebook backup?");
    EXPECT_EQ(window.platform.prompter.last().buttons, (std::vector<std::string>{"Open backup", "Cancel"}));
    window.platform.prompter.answer(1);
    EXPECT_EQ(window->workspace().notebooks.at(0).title, before);

    window->run(Cmd::Import);
    choose(file);
    // The window's zoom and section choice follow the restored session.
    window->surface.zoom = 0.5f;
    window->view_flags.nav_section = window->workspace().notebooks.at(0).sections.at(1).id;
    window.platform.prompter.answer(0);
    EXPECT_EQ(window->workspace().notebooks.at(0).title, "Restored notebook");
    EXPECT_FLOAT_EQ(window->surface.zoom, window->workspace().settings.zoom);
    EXPECT_EQ(window->view_flags.nav_section, window->current_section_id());
    EXPECT_EQ(window->view_flags.nav_section, window->workspace().notebooks.at(0).sections.at(0).id);
    ASSERT_TRUE(window->session.undo());
    EXPECT_EQ(window->workspace().notebooks.at(0).title, before);
}

TEST_F(FileWork, InsertsPicturesByTheirLeadingBytes) {
    struct Case {
        std::string_view name;
        std::string bytes;
        std::string_view error;
        float width = 0;
        float height = 0;
        std::string_view media_type = "image/png";
    };
    const std::vector<std::uint8_t> turned = testing::tagged_jpeg(QImage(30'000, 100, QImage::Format_RGB32), 6);
    const Case cases[] = {
        {"photo.dat", png_bytes(300, 200), "", 300, 200},
        {"tiny.png", png_bytes(1, 1), "", 24, 12},
        {"square.png", png_header(4096, 4096), "", 720, 720},
        // A tall picture keeps its proportions down to a note's greatest height,
        // which it never passes though the scale rounds up.
        {"tall.png", png_header(100, 30'000), "", 66.666672f, 20'000},
        {"rounds up.png", png_header(100, 32'988), "", 60.628109f, 20'000},
        {"turned.jpg", std::string(turned.begin(), turned.end()), "", 66.666672f, 20'000, "image/jpeg"},
        {"as tall as a note.png", png_header(100, 20'000), "", 100, 20'000},
        {"thread.png", png_header(1, 16'000'000), "", 24, 20'000},
        {"wide.png", png_header(4097, 4096), "Pictures are limited to 16 megapixels."},
        {"too many pixels.png", png_header(1440, 41'000), "Pictures are limited to 16 megapixels."},
        {"empty.png", png_header(0, 10), "Pictures are limited to 16 megapixels."},
        {"anim.png", "GIF89a\x01\x00\x01\x00", "Use a PNG, JPEG, or WebP picture."},
        {"text.png", "hello", "The selected file is not a supported picture."},
        {"cut.png", "\x89PNG\r\n\x1A\n", "The selected file is not a supported picture."},
    };
    for (const Case& c : cases) {
        const fs::path file = folder.path() / c.name;
        write_bytes(file, c.bytes);
        const std::size_t notes = selected().blocks.size();
        const std::size_t errors = error_count();
        window->run(Cmd::InsertImage);
        choose(file);
        if (!c.error.empty()) {
            EXPECT_EQ(error_count(), errors + 1) << c.name;
            EXPECT_EQ(last_error(), c.error) << c.name;
            EXPECT_EQ(selected().blocks.size(), notes) << c.name;
            continue;
        }
        ASSERT_EQ(selected().blocks.size(), notes + 1) << c.name << ": " << last_error();
        const model::NoteBlock& note = selected().blocks.back();
        EXPECT_EQ(note.kind, model::BlockKind::Image);
        EXPECT_EQ(note.media_type, c.media_type) << c.name;
        EXPECT_EQ(note.file_name, c.name);
        EXPECT_FLOAT_EQ(note.width, c.width) << c.name;
        EXPECT_FLOAT_EQ(note.height, c.height) << c.name;
        EXPECT_EQ(note.data.size(), c.bytes.size());
        EXPECT_EQ(window->surface.selected, note.id);
    }
}

TEST_F(FileWork, APictureTurnedByItsOrientationTagIsSizedUpright) {
    const fs::path file = folder.path() / "portrait.jpg";
    const std::vector<std::uint8_t> jpeg = testing::oriented_jpeg(6);
    write_bytes(file, std::string(jpeg.begin(), jpeg.end()));
    window->run(Cmd::InsertImage);
    choose(file);
    ASSERT_EQ(last_error(), "");
    const model::NoteBlock& note = selected().blocks.back();
    EXPECT_EQ(note.media_type, "image/jpeg");
    EXPECT_FLOAT_EQ(note.width, 32.0f);
    EXPECT_FLOAT_EQ(note.height, 64.0f);
    EXPECT_EQ(note.data.size(), jpeg.size()) << "stored as it came";
}

TEST_F(FileWork, InsertsAttachmentsOnThePageSelectedWhenTheBytesArrive) {
    const fs::path file = folder.path() / "Report.PDF";
    write_bytes(file, "%PDF-1.4");
    const std::string first = selected().id;
    window->run(Cmd::InsertAttachment);
    const auto& pages = window->workspace().notebooks.at(0).sections.at(0).pages;
    const std::string second = pages.at(1)->id;
    ASSERT_NE(first, second);
    ASSERT_TRUE(window->session.select_page(second));
    choose(file);
    EXPECT_EQ(selected().id, second);
    const model::NoteBlock& note = selected().blocks.back();
    EXPECT_EQ(note.kind, model::BlockKind::Attachment);
    EXPECT_EQ(note.media_type, "application/pdf");
    EXPECT_EQ(note.file_name, "Report.PDF");
    EXPECT_FLOAT_EQ(note.width, 420.0f);
    EXPECT_FLOAT_EQ(note.height, 72.0f);
    EXPECT_FLOAT_EQ(note.x, 48.0f);

    // Too large: refused with the insert limit.
    const fs::path big = folder.path() / "big.bin";
    write_bytes(big, std::string(files::kInsertLimit + 1, 'x'));
    window->run(Cmd::InsertAttachment);
    choose(big);
    EXPECT_EQ(last_error(), "Files are limited to 16 MiB here.");
}

TEST_F(FileWork, OpenPanelsStartInTheUsersFolderOfTheirKind) {
    const std::pair<Cmd, fs::path> cases[] = {
        {Cmd::Import, files::documents()},
        {Cmd::InsertImage, files::pictures()},
        {Cmd::InsertAttachment, files::documents()},
    };
    for (const auto& [command, folder] : cases) {
        window->run(command);
        ASSERT_EQ(window.platform.panels.opens.size(), 1u);
        EXPECT_EQ(window.platform.panels.opens.back().folder, folder);
        EXPECT_TRUE(fs::is_directory(folder)) << folder;
        choose(std::nullopt);
        window.platform.panels.opens.clear();
    }
}

// Each panel lists first the files its command reads or writes, by their names;
// a save panel's suggested name is one of them.
TEST_F(FileWork, EachPanelNamesTheFilesOfItsCommand) {
    model::NoteBlock attachment;
    attachment.kind = model::BlockKind::Attachment;
    attachment.file_name = "report.pdf";
    attachment.data = model::Data(model::Data::Buffer{1, 2, 3});
    const std::string attachment_id = attachment.id;
    ASSERT_TRUE(window->session.add_block(selected().id, attachment));
    pimo::testing::take_up_changes(*window);

    using platform::FileTypes;
    struct Case {
        Cmd command;
        bool save;
        FileTypes types;  // none: all files only
    };
    const Case cases[] = {
        {Cmd::Import, false,
         FileTypes{{"Notebook backups, text and Markdown", {"kestrelia", "json", "md", "markdown", "txt"}}}},
        {Cmd::InsertImage, false, FileTypes{{"Pictures", {"png", "jpg", "jpeg", "webp"}}}},
        {Cmd::InsertAttachment, false, FileTypes{}},
        {Cmd::ExportBackup, true, FileTypes{{"Notebook backups", {"kestrelia", "json"}}}},
        {Cmd::ExportMarkdown, true, FileTypes{{"Markdown", {"md", "markdown"}}}},
        {Cmd::ExportHtml, true, FileTypes{{"HTML", {"html", "htm"}}}},
        {Cmd::ExportPng, true, FileTypes{{"PNG pictures", {"png"}}}},
        {Cmd::SaveCopy, true, FileTypes{}},
    };
    auto& panels = window.platform.panels;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "command " << static_cast<int>(c.command));
        panels.opens.clear();
        panels.saves.clear();
        window->run(c.command, attachment_id);
        settle();  // the picture is made before its panel opens
        ASSERT_EQ(panels.pending.size(), 1u);
        if (c.save) {
            ASSERT_EQ(panels.saves.size(), 1u);
            const platform::SaveRequest& request = panels.saves.back();
            EXPECT_EQ(request.types, c.types);
            if (!c.types.empty()) {
                EXPECT_EQ(files::extension(request.file_name), c.types.front().extensions.front()) << request.file_name;
            }
        } else {
            ASSERT_EQ(panels.opens.size(), 1u);
            EXPECT_EQ(panels.opens.back().types, c.types);
        }
        choose(std::nullopt);
    }
}

// A save panel keeps a typed name that ends, in any case, in any extension its
// type lists: each such file an export writes, Open / Import reads back as the
// kind it was written as.
TEST_F(FileWork, EveryNameAnExportsTypeKeepsOpensBack) {
    struct Case {
        Cmd command;
        const char* opened;  // the backup's question, or none: a page is imported
    };
    const Case cases[] = {
        {Cmd::ExportBackup, "Open this notebook backup?"},
        {Cmd::ExportMarkdown, nullptr},
    };
    auto& panels = window.platform.panels;
    for (const Case& c : cases) {
        panels.saves.clear();
        window->run(c.command);
        ASSERT_EQ(panels.saves.size(), 1u);
        const platform::FileTypes types = panels.saves.back().types;
        choose(std::nullopt);
        ASSERT_EQ(types.size(), 1u);
        for (const std::string& extension : types.front().extensions) {
            std::string upper = extension;
            for (char& letter : upper) letter = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
            for (const std::string& name : {"week.51." + extension, "WEEK.52." + upper}) {
                SCOPED_TRACE(name);
                const fs::path file = folder.path() / name;
                window->run(c.command);
                choose(file);
                ASSERT_TRUE(fs::exists(file));
                const std::size_t pages = page_count(window->workspace());
                const std::size_t shown = window.platform.prompter.shown.size();
                window->run(Cmd::Import);
                choose(file);
                EXPECT_EQ(last_error(), "");
                if (c.opened) {
                    ASSERT_EQ(window.platform.prompter.shown.size(), shown + 1);
                    EXPECT_EQ(window.platform.prompter.last().title, c.opened);
                    window.platform.prompter.answer(1);
                } else {
                    EXPECT_EQ(page_count(window->workspace()), pages + 1);
                }
            }
        }
    }
}

TEST_F(FileWork, AnInsertedNoteBelowTheViewIsScrolledIntoIt) {
    // A canvas showing 800 × 400 points of the page from its top.
    window->surface.bounds = {0.0f, 100.0f, 800.0f, 400.0f};
    window->surface.zoom = 1.0f;
    window->surface.scroll = {};
    const fs::path file = folder.path() / "notes.txt";
    write_bytes(file, "x");
    const fs::path picture = folder.path() / "tall.png";
    write_bytes(picture, png_header(300, 600));
    bool scrolled = false;
    for (int i = 0; i < 12; ++i) {
        const bool attachment = i % 3 != 2;
        window->run(attachment ? Cmd::InsertAttachment : Cmd::InsertImage);
        choose(attachment ? file : picture);
        const model::NoteBlock& note = selected().blocks.back();
        ASSERT_EQ(window->surface.selected, note.id) << last_error();
        const auto scroll = window->surface.scroll;
        scrolled |= scroll.y > 0.0f;
        EXPECT_GE(note.y, scroll.y) << i;
        EXPECT_FLOAT_EQ(scroll.x, 0.0f) << i;
        // A note taller than the view shows its top; any other shows whole.
        if (note.height <= 400.0f - 32.0f) {
            EXPECT_LE(note.y + note.height, scroll.y + 400.0f) << i;
        }
    }
    EXPECT_TRUE(scrolled);
}
// The backup is read and checked off the window's thread; what the window then
// holds is what the session's own replacement gives, and what is stored.
TEST_F(FileWork, ABackupReadInTheBackgroundReplacesTheWorkspaceAsTheSessionWould) {
    model::Workspace other = small_workspace();
    other.notebooks.at(0).title = "Restored notebook";
    other.notebooks.at(0).sections.at(0).pages.at(1).mut().title = "Restored page";
    other.settings.selected_page_id = other.notebooks.at(0).sections.at(1).pages.at(0)->id;
    other.settings.zoom = 1.5f;
    const std::string text = *interchange::to_json(other);
    const fs::path file = folder.path() / "old.kestrelia";
    write_bytes(file, text);
    Session expected(window->workspace());
    ASSERT_TRUE(expected.replace(*interchange::from_json(text)));

    const std::string status = window->saving.status;
    window->run(Cmd::Import);
    choose(file);
    EXPECT_EQ(window->saving.status, status);
    ASSERT_EQ(window.platform.prompter.last().title, "Open this notebook backup?");
    window.platform.prompter.answer(0);
    EXPECT_EQ(last_error(), "");
    // Every page is written again, apart from the window's thread.
    EXPECT_EQ(window->saving.status, kSavingStatus);
    settle();
    EXPECT_EQ(window->saving.status, kSavedStatus);
    for (const model::Workspace& workspace : {window->workspace(), *stored_workspace(database)}) {
        EXPECT_EQ(workspace.notebooks, expected.workspace().notebooks);
        EXPECT_EQ(workspace.trash, expected.workspace().trash);
        EXPECT_EQ(workspace.settings, expected.workspace().settings);
    }
    EXPECT_EQ(window->workspace().revision, expected.workspace().revision);
    ASSERT_FALSE(window->session.undo_entries().empty());
    EXPECT_EQ(window->session.undo_entries().back().label, "Import notebook");
}

// The backup is written from the workspace as it was when it was asked for; the
// window's changes meanwhile, even while the file is written, are not in it.
TEST_F(FileWork, ABackupHoldsTheWorkspaceAsItWasWhenAskedFor) {
    const std::string expected = *interchange::to_json(window->workspace());
    const std::string id = selected().id;
    window->run(Cmd::ExportBackup);
    rename(*window, id, "Renamed before the file was chosen");
    const fs::path backup = folder.path() / "all.kestrelia";
    window.platform.panels.choose(backup);
    EXPECT_EQ(window->saving.status, "Exporting notebook…");
    rename(*window, id, "Renamed while it was written");
    settle();
    EXPECT_EQ(file_bytes(backup), expected);
    EXPECT_EQ(window->saving.status, "Saved all.kestrelia");

    // A write that fails says so, and the status is what it was.
    window->saving.show("Saved on this computer");
    const fs::path nowhere = folder.path() / "missing" / "all.kestrelia";
    window->run(Cmd::ExportBackup);
    choose(nowhere);
    EXPECT_EQ(last_error(), nowhere.string() + ": No such file or directory");
    EXPECT_EQ(window->saving.status, "Saved on this computer");
}

TEST_F(FileWork, ExportsWithSuggestedNamesAndSavedStatus) {
    ASSERT_TRUE(window->session.rename_page(selected().id, "a/b: c?"));
    pimo::testing::take_up_changes(*window);
    auto& saves = window.platform.panels.saves;
    window->run(Cmd::ExportMarkdown);
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves.back().file_name, "a_b_ c_.md");
    EXPECT_EQ(saves.back().folder, files::documents());
    const fs::path markdown = folder.path() / "page.md";
    choose(markdown);
    EXPECT_EQ(file_bytes(markdown), interchange::markdown(selected()));
    EXPECT_EQ(window->saving.status, "Saved page.md");

    window->run(Cmd::ExportHtml);
    EXPECT_EQ(saves.back().file_name, "a_b_ c_.html");
    window.platform.panels.choose(std::nullopt);

    window->run(Cmd::ExportBackup);
    EXPECT_EQ(saves.back().file_name.rfind("Pimo-", 0), 0u);
    EXPECT_EQ(saves.back().file_name.size(), std::string("Pimo-2026-01-01.kestrelia").size());
    const fs::path backup = folder.path() / "all.kestrelia";
    choose(backup);
    EXPECT_TRUE(interchange::from_json(file_bytes(backup)));

    window->run(Cmd::ExportPng);
    EXPECT_EQ(window->saving.status, "Exporting picture…");
    settle();
    ASSERT_EQ(saves.back().file_name, "a_b_ c_.png");
    const fs::path picture = folder.path() / "page.png";
    choose(picture);
    QImage image;
    ASSERT_TRUE(image.load(QString::fromStdString(picture.string()), "PNG"));
    EXPECT_GE(image.width(), 1100);
    EXPECT_EQ(window->saving.status, "Saved page.png");

    ASSERT_TRUE(window->session.rename_page(selected().id, "..."));
    pimo::testing::take_up_changes(*window);
    window->run(Cmd::ExportMarkdown);
    EXPECT_EQ(saves.back().file_name, "Pimo page.md");
}

// A picture export that ends without a file (the panel cancelled, the page not
// rasterised, the file not written) leaves no "Exporting picture…" behind: the
// status it replaced comes back, unless another has been shown since (a change
// made meanwhile says "Saving…"). A cancel shows nothing else; a failure its error.
TEST_F(FileWork, APictureExportEndingWithoutAFilePutsTheStatusBack) {
    enum class Ending { Cancelled, NotRasterised, NotWritten };
    struct Case {
        const char* name;
        Ending ending;
        bool changed_meanwhile;
    };
    const Case cases[] = {
        {"panel cancelled", Ending::Cancelled, false},
        {"not rasterised", Ending::NotRasterised, false},
        {"not written", Ending::NotWritten, false},
        {"panel cancelled after a change", Ending::Cancelled, true},
        {"not rasterised after a change", Ending::NotRasterised, true},
        {"not written after a change", Ending::NotWritten, true},
    };
    const fs::path nowhere = folder.path() / "missing" / "page.png";
    const std::string rasterising_failed(png::kNoBuffer);
    int changes = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window->save_now();
        ASSERT_EQ(window->saving.status, kSavedStatus);
        const std::size_t prompts = window.platform.prompter.count();
        const std::size_t panels = window.platform.panels.saves.size();
        const auto change_meanwhile = [&] {
            if (!c.changed_meanwhile) return;
            rename(*window, selected().id, "Changed " + std::to_string(++changes));
            ASSERT_EQ(window->saving.status, kSavingStatus);
        };

        if (c.ending == Ending::NotRasterised) {
            // No page makes the renderer fail short of memory running out: the
            // step that takes the rasteriser's result back is given its error.
            window->tell(std::string(kExportingPicture));
            ASSERT_NO_FATAL_FAILURE(change_meanwhile());
            picture_made(*window, "page.png", std::string(kSavedStatus), std::unexpected(rasterising_failed));
            EXPECT_EQ(window.platform.panels.saves.size(), panels);
        } else {
            window->run(Cmd::ExportPng);
            EXPECT_EQ(window->saving.status, kExportingPicture);
            settle();
            ASSERT_EQ(window.platform.panels.saves.size(), panels + 1);  // the picture is made
            EXPECT_EQ(window->saving.status, kExportingPicture);
            ASSERT_NO_FATAL_FAILURE(change_meanwhile());
            choose(c.ending == Ending::Cancelled ? std::nullopt : std::optional(nowhere));
        }

        EXPECT_EQ(window->saving.status, c.changed_meanwhile ? kSavingStatus : kSavedStatus);
        switch (c.ending) {
        case Ending::Cancelled: EXPECT_EQ(window.platform.prompter.count(), prompts); break;
        case Ending::NotRasterised:
            EXPECT_EQ(window.platform.prompter.count(), prompts + 1);
            EXPECT_EQ(last_error(), rasterising_failed);
            break;
        case Ending::NotWritten:
            EXPECT_EQ(window.platform.prompter.count(), prompts + 1);
            EXPECT_EQ(last_error(), nowhere.string() + ": No such file or directory");
            break;
        }
        EXPECT_FALSE(fs::exists(nowhere));
    }
}

mode_t permissions(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

TEST_F(FileWork, ABackupIsPrivateOtherExportsKeepTheUmask) {
    const mode_t umask_before = ::umask(022);
    window->run(Cmd::ExportBackup);
    const fs::path backup = folder.path() / "all.kestrelia";
    choose(backup);
    EXPECT_EQ(permissions(backup), 0600u);

    // An older backup that others could read does not pass that on.
    const fs::path shared = folder.path() / "shared.kestrelia";
    write_bytes(shared, "old");
    ASSERT_EQ(permissions(shared), 0644u);
    window->run(Cmd::ExportBackup);
    choose(shared);
    EXPECT_TRUE(interchange::from_json(file_bytes(shared)));
    EXPECT_EQ(permissions(shared), 0600u);

    window->run(Cmd::ExportMarkdown);
    const fs::path markdown = folder.path() / "page.md";
    choose(markdown);
    EXPECT_EQ(permissions(markdown), 0644u);
    ::umask(umask_before);
}

TEST_F(FileWork, FailedSaveShowsThePathChosenAndKeepsTheStatus) {
    window->saving.show("Saved on this computer");
    const fs::path nowhere = folder.path() / "missing" / "page.md";
    window->run(Cmd::ExportMarkdown);
    choose(nowhere);
    EXPECT_EQ(last_error(), nowhere.string() + ": No such file or directory");
    EXPECT_EQ(window->saving.status, "Saved on this computer");
}

TEST_F(FileWork, SeveralSavesInFlightAndResultsAfterTheWindowAreDropped) {
    window->run(Cmd::ExportMarkdown);
    window->run(Cmd::ExportHtml);
    const fs::path first = folder.path() / "one.md";
    const fs::path second = folder.path() / "two.html";
    window.platform.panels.choose(first);
    window.platform.panels.choose(second);
    settle();
    EXPECT_TRUE(fs::exists(first));
    EXPECT_TRUE(fs::exists(second));

    // The picture is still being made when the window goes: its result is dropped.
    window->run(Cmd::ExportPng);
    window.workbench.reset();
    settle();
    EXPECT_TRUE(window.platform.panels.pending.empty());
}

TEST_F(FileWork, AtQuitTheWorkInFlightFinishesAndItsResultArrives) {
    auto& saves = window.platform.panels.saves;
    window->run(Cmd::ExportMarkdown);
    const fs::path markdown = folder.path() / "page.md";
    window.platform.panels.choose(markdown);
    // Only the quit's wait runs here, no event loop.
    platform::finish_background_work();
    EXPECT_EQ(file_bytes(markdown), interchange::markdown(selected()));
    EXPECT_EQ(window->saving.status, "Saved page.md");

    // A picture still being made reaches its save panel.
    window->run(Cmd::ExportPng);
    platform::finish_background_work();
    ASSERT_EQ(saves.size(), 2u);
    EXPECT_EQ(saves.back().file_name, export_file_name(selected(), ".png"));
}

TEST_F(FileWork, SaveCopyUsesACleanedStoredName) {
    model::NoteBlock note;
    note.kind = model::BlockKind::Attachment;
    note.file_name = "../../etc/passwd";
    note.data = model::Data(model::Data::Buffer{1, 2, 3});
    const std::string id = note.id;
    ASSERT_TRUE(window->session.add_block(selected().id, note));
    pimo::testing::take_up_changes(*window);
    window->run(Cmd::SaveCopy, id);
    auto& saves = window.platform.panels.saves;
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves.back().folder, files::downloads());
    EXPECT_EQ(saves.back().file_name.find('/'), std::string::npos) << saves.back().file_name;
    const fs::path copy = folder.path() / "copy.bin";
    choose(copy);
    EXPECT_EQ(file_bytes(copy), std::string("\1\2\3", 3));
    // Without a target, or for a note without bytes, nothing opens.
    window->run(Cmd::SaveCopy);
    EXPECT_EQ(saves.size(), 1u);
}

// The record locks this process holds, as the kernel lists them. A set: the list
// is read while other processes lock and unlock, and a line may then come twice.
std::set<std::string> held_locks() {
    std::ifstream listed("/proc/locks");
    const std::string pid = " " + std::to_string(::getpid()) + " ";
    std::set<std::string> held;
    for (std::string line; std::getline(listed, line);) {
        // Each line starts with its place in the list, which changes as others lock.
        if (const std::size_t at = line.find(pid); at != std::string::npos) held.insert(line.substr(line.find(':')));
    }
    return held;
}

ino_t inode(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// The notebook's database and the files SQLite keeps beside it, chosen in a
// panel, are refused before anything opens them: closing another handle on one
// of them would drop the process's locks, and a write would replace the notebook
// under the open connection.
TEST_F(FileWork, TheNotebooksOwnFilesAreNeitherReadNorWritten) {
    model::NoteBlock attachment;
    attachment.kind = model::BlockKind::Attachment;
    attachment.file_name = "pimo.db";
    attachment.data = model::Data(model::Data::Buffer{1, 2, 3});
    const std::string attachment_id = attachment.id;
    ASSERT_TRUE(window->session.add_block(selected().id, attachment));
    pimo::testing::take_up_changes(*window);
    window->save_now();
    const fs::path wal = fs::path(database) += "-wal";
    const fs::path shm = fs::path(database) += "-shm";
    const fs::path journal = fs::path(database) += "-journal";
    ASSERT_TRUE(fs::exists(wal) && fs::exists(shm));
    ASSERT_FALSE(fs::exists(journal));
    const std::set<std::string> locks = held_locks();
    ASSERT_FALSE(locks.empty()) << "the open database holds locks";
    const ino_t inodes[] = {inode(database), inode(wal), inode(shm)};

    const Cmd commands[] = {Cmd::Import,       Cmd::InsertImage,    Cmd::InsertAttachment, Cmd::ExportBackup,
                            Cmd::ExportMarkdown, Cmd::ExportHtml, Cmd::ExportPng,        Cmd::SaveCopy};
    const fs::path linked = folder.path() / "linked.db";
    fs::create_symlink(database, linked);
    for (const Cmd command : commands) {
        for (const fs::path& chosen : {database, wal, shm, journal, linked}) {
            SCOPED_TRACE(::testing::Message() << "command " << static_cast<int>(command) << ", " << chosen);
            const std::size_t errors = error_count();
            const std::size_t blocks = selected().blocks.size();
            const std::size_t pages = page_count(window->workspace());
            window->run(command, attachment_id);
            settle();  // the picture is made before its panel opens
            ASSERT_EQ(window.platform.panels.pending.size(), 1u);
            choose(chosen);
            EXPECT_EQ(error_count(), errors + 1);
            EXPECT_EQ(last_error(), chosen.string() + ": This is the open notebook's own file.");
            EXPECT_EQ(held_locks(), locks);
            EXPECT_EQ(inode(database), inodes[0]);
            EXPECT_EQ(inode(wal), inodes[1]);
            EXPECT_EQ(inode(shm), inodes[2]);
            EXPECT_FALSE(fs::exists(journal));
            EXPECT_EQ(selected().blocks.size(), blocks);
            EXPECT_EQ(page_count(window->workspace()), pages);
        }
    }
    // The notebook saves on as before.
    rename(*window, selected().id, "Still saved");
    window->save_now();
    EXPECT_EQ(window->saving.status, "Saved on this computer");
    const auto stored = stored_workspace(database);
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->notebooks.at(0).sections.at(0).pages.at(0)->title, "Still saved");
}

TEST(FileWorkWithoutPages, ExportAndInsertNeedASelectedPage) {
    TempFolder folder;
    model::Workspace empty = small_workspace();
    empty.notebooks.clear();
    empty.settings.selected_page_id.reset();
    store_workspace(folder.path() / "pimo.db", empty);
    Window window(folder.path() / "pimo.db");
    ASSERT_EQ(window->session.selected_page(), nullptr);
    window->run(Cmd::ExportPng);
    const auto& shown = window.platform.prompter.shown;
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown.back().prompt.detail, "Select a page to export.");
    window->run(Cmd::InsertImage);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown.back().prompt.detail, "Select or create a page first.");
    EXPECT_TRUE(window.platform.panels.opens.empty());
    EXPECT_EQ(attachment_file_name(""), "attachment");
}

TEST(FileWorkWithoutPages, PageExportsNeedASelectedPage) {
    TempFolder folder;
    const auto database = folder.path() / "empty.db";
    store_workspace(database, model::Workspace{});
    Window empty(database);
    for (const Cmd export_command : {Cmd::ExportMarkdown, Cmd::ExportHtml, Cmd::ExportPng}) {
        empty->run(export_command, std::string("anything"));
        EXPECT_EQ(empty.platform.prompter.last().detail, "Select a page to export.") << int(code_of(export_command));
        EXPECT_EQ(empty->saving.status, kSavedStatus);
    }
    EXPECT_TRUE(empty.platform.panels.saves.empty());
}

TEST(ExportNames, ABackupIsNamedByTheLocalDate) {
    struct Case {
        std::int64_t utc_seconds;
        std::int32_t offset;
        const char* name;
    };
    const Case cases[] = {
        {1'700'000'000, 0, "Pimo-2023-11-14.kestrelia"},         // 22:13 UTC
        {1'700'000'000, 2 * 3600, "Pimo-2023-11-15.kestrelia"},  // past midnight east of UTC
        {1'700'000'000 + 3 * 3600, -5 * 3600, "Pimo-2023-11-14.kestrelia"},
        {951'782'400, 0, "Pimo-2000-02-29.kestrelia"},
    };
    for (const Case& c : cases) {
        model::Timestamp now;
        now.utc_seconds = c.utc_seconds;
        now.offset_seconds = c.offset;
        EXPECT_EQ(backup_file_name(now), c.name) << c.utc_seconds;
    }
}

TEST_F(FileWork, ABackupIsNamedByTheWorkbenchClock) {
    window->run(Cmd::ExportBackup);
    ASSERT_EQ(window.platform.panels.saves.size(), 1u);
    // The fake clock's day, not today's.
    EXPECT_EQ(window.platform.panels.saves.back().file_name, "Pimo-2027-01-15.kestrelia");
}

TEST(ExportNames, APageNameIsItsSafeTitleElsePimoPage) {
    struct Case {
        std::string title;
        std::string name;
    };
    const Case cases[] = {
        {"Meeting notes", "Meeting notes.md"},
        {"a/b: c?", "a_b_ c_.md"},
        {"", "Pimo page.md"},
        {"...", "Pimo page.md"},
        {"  ", "Pimo page.md"},
    };
    model::NotePage page;
    for (const Case& c : cases) {
        page.title = c.title;
        EXPECT_EQ(export_file_name(page, ".md"), c.name) << c.title;
    }
    // However long the title, the name with its extension fits a file system's 255 bytes.
    page.title = std::string(400, 'x');
    const std::string name = export_file_name(page, ".html");
    EXPECT_EQ(name.size(), 255u);
    EXPECT_TRUE(name.ends_with(".html"));
}

}  // namespace
}  // namespace pimo::testing
