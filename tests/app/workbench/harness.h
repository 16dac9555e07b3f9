#pragma once
// A workbench on a real database in a temporary folder, with a hand-moved
// clock and recording fakes of every platform seam.

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "app/workbench/workbench.h"
#include "store/paths.h"
#include "tests/app/fakes/fake_clipboard.h"
#include "tests/app/fakes/fake_clock.h"
#include "tests/app/fakes/fake_platform.h"
#include "tests/app/fakes/fake_prompter.h"
#include "tests/app/fakes/fake_recognition.h"
#include "tests/app/fakes/fake_update_backend.h"

struct sqlite3;

namespace pimo::testing {

using namespace workbench;

// A fresh folder under the temporary folder, removed with everything in it.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

// The platform of one window.
struct Platform {
    fakes::FakeClock clock;
    fakes::FakePrompter prompter;
    fakes::FakeStderr errors;
    fakes::FakeUserDefaults defaults;
    fakes::FakeWindowInfo window;
    fakes::FakeUrlOpener urls;
    fakes::FakeFilePanels panels;
    FakeClipboard clipboard;
    // Background work runs only when the test says so.
    fakes::FakeUpdateBackend updates;
    fakes::ManualExecutor recognizer;

    // PIMO_DB set to `database`, nothing else in the environment.
    workbench::Services services(const std::filesystem::path& database);
    workbench::Services services(store::Environment environment);
};

// One window's workbench on the database file.
struct Window {
    explicit Window(const std::filesystem::path& database);
    Platform platform;
    std::unique_ptr<Workbench> workbench;
    Workbench& operator*() { return *workbench; }
    Workbench* operator->() { return workbench.get(); }
};

// Writes the workspace into a new database at the path.
void store_workspace(const std::filesystem::path& database, const model::Workspace& workspace);
// The workspace stored at the path, or none.
std::optional<model::Workspace> stored_workspace(const std::filesystem::path& database);
// A small workspace: one notebook, two sections (one in a group), three pages.
model::Workspace small_workspace();
// The file's bytes.
std::string file_bytes(const std::filesystem::path& file);
// A connection of another program on the notebook's file.
class OtherProgram {
public:
    explicit OtherProgram(const std::filesystem::path& database);
    ~OtherProgram();
    OtherProgram(const OtherProgram&) = delete;
    OtherProgram& operator=(const OtherProgram&) = delete;

    // Runs a batch; the SQLite error text, empty on success.
    std::string exec(const std::string& sql);
    // The first column of the first row, or 0 and "" when there is none.
    std::int64_t integer(const std::string& sql);
    std::string text(const std::string& sql);

private:
    sqlite3* db_ = nullptr;
};

// Makes every write of the file fail as a full disk would ("no space"), or,
// with `refuse` false, lets writes through again.
void refuse_writes(const std::filesystem::path& database, bool refuse = true);
// Changes one page's title through the session and records it.
void rename(Workbench& workbench, const std::string& page_id, const std::string& title);

}  // namespace pimo::testing
