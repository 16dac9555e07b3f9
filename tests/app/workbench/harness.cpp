/*
 * Builds the surroundings a workbench test runs in: a throwaway folder, fakes bundled into the
 * services a workbench takes, and helpers that reach the database file from outside it. A Window
 * constructs its Platform first and makes the workbench from the services that platform hands out.
 * Some helpers read and write whole workspaces through the Store, while OtherProgram speaks to
 * SQLite directly and so can inspect or disturb a file that a workbench has open.
 */
#include "tests/app/workbench/harness.h"

#include <sqlite3.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

#include "core/sample.h"
#include "store/store.h"
#include "tests/app/workbench/take_up.h"

namespace pimo::testing {

TempFolder::TempFolder() {
    // The process id keeps test programs running at the same time apart, and the random number
    // keeps the folders of one process apart. The name alone has to be unique, because
    // create_directories accepts a folder that already exists.
    std::random_device random;
    path_ = std::filesystem::temp_directory_path() /
            ("pimo-workbench-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
    std::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
    std::error_code ignored;
    // A test may have taken away the folder's write permission, and then its entries could not be
    // deleted, so the owner's rights come back first. The error_code overloads keep the destructor
    // from throwing.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path_, ignored);
}

workbench::Services Platform::services(const std::filesystem::path& database) {
    store::Environment environment;
    // The lambda holds its own copy of the path, so it still works when the caller's path is gone.
    // Names other than PIMO_DB read as unset, which keeps the variables of the machine running the
    // tests out.
    environment.variable = [database](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "PIMO_DB") return database.string();
        return std::nullopt;
    };
    environment.account_home = [] { return std::optional<std::string>(); };
    return services(std::move(environment));
}

workbench::Services Platform::services(store::Environment environment) {
    // The fakes are passed by position, so their order must follow the members of Services. The
    // two pointers set below lead into this Platform, which therefore has to outlive whatever uses
    // the services.
    workbench::Services services{clock, prompter, errors, defaults, window, urls, panels, clipboard, std::move(environment)};
    services.update_backend = &updates;
    services.recognition_executor = &recognizer;
    return services;
}

// The header declares platform before workbench, so the fakes exist when services() is called here
// and are destroyed after the workbench.
Window::Window(const std::filesystem::path& database)
    : workbench(std::make_unique<Workbench>(platform.services(database))) {}

void store_workspace(const std::filesystem::path& database, const model::Workspace& workspace) {
    auto store = Store::open(database);
    // A failed ASSERT leaves only this helper; the calling test carries on unless it checks for
    // the failure itself.
    ASSERT_TRUE(store) << store.error().to_string();
    Dirty everything;
    everything.organisation = true;
    everything.full = true;
    auto saved = store->save(workspace, everything);
    ASSERT_TRUE(saved) << saved.error().to_string();
}

std::optional<model::Workspace> stored_workspace(const std::filesystem::path& database) {
    auto store = Store::open(database);
    if (!store) return std::nullopt;
    auto loaded = store->load();
    // The result has two layers, an error or an optional workspace. Both the error and the empty
    // optional become nullopt, so a caller cannot tell them apart.
    if (!loaded || !*loaded) return std::nullopt;
    return std::move(**loaded);
}

model::Workspace small_workspace() {
    auto workspace = sample::workspace();
    workspace.settings.selected_page_id = workspace.notebooks.at(0).sections.at(0).pages.at(0)->id;
    return workspace;
}

std::string file_bytes(const std::filesystem::path& file) {
    // Binary mode keeps line endings as they are on disk. A file that cannot be opened gives an
    // empty string, just as an empty file does.
    std::ifstream in(file, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

OtherProgram::OtherProgram(const std::filesystem::path& database) {
    EXPECT_EQ(sqlite3_open(database.c_str(), &db_), SQLITE_OK);
}

OtherProgram::~OtherProgram() { sqlite3_close(db_); }

std::string OtherProgram::exec(const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &error) == SQLITE_OK) return {};
    // SQLite allocates the message, so it is copied before it is freed. The batch stops at the
    // first statement that fails.
    std::string text = error ? error : "error";
    sqlite3_free(error);
    return text;
}

std::int64_t OtherProgram::integer(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    std::int64_t value = 0;
    // Only the first statement of the text is compiled. Finalizing is harmless when preparing
    // failed, since the statement is then still null.
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        value = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    return value;
}

std::string OtherProgram::text(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    std::string value;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        // An SQL NULL comes back as a null pointer, from which no string may be built. The text is
        // copied here because the pointer dies with the statement.
        if (const unsigned char* text = sqlite3_column_text(statement, 0)) value = reinterpret_cast<const char*>(text);
    }
    sqlite3_finalize(statement);
    return value;
}

void refuse_writes(const std::filesystem::path& database, bool refuse) {
    // The triggers are stored in the file, so they also stop connections that are already open.
    // ABORT fails the statement that touches meta and gives "no space" as its error. Asking for
    // the same state twice fails the expectation below, because the triggers then already exist or
    // are already gone.
    const char* sql = refuse ? "CREATE TRIGGER refuse BEFORE UPDATE ON meta BEGIN SELECT RAISE(ABORT, 'no space'); END;"
                               "CREATE TRIGGER refuse_new BEFORE INSERT ON meta BEGIN SELECT RAISE(ABORT, 'no space'); END;"
                             : "DROP TRIGGER refuse; DROP TRIGGER refuse_new;";
    EXPECT_EQ(OtherProgram(database).exec(sql), "");
}

void rename(Workbench& workbench, const std::string& page_id, const std::string& title) {
    auto renamed = workbench.session.rename_page(page_id, title);
    ASSERT_TRUE(renamed) << renamed.error().message;
    pimo::testing::take_up_changes(workbench);
}

}  // namespace pimo::testing
