// The start states of the window: what the status says, what is prompted and
// what is written.

#include <gtest/gtest.h>

#include <functional>

#include "core/sample.h"
#include "tests/app/fakes/fake_update_backend.h"
#include "tests/app/workbench/harness.h"

namespace pimo::testing {
namespace {

// The statement goes through a connection apart from the window's. An empty result stands for
// success; a failure is reported, but the calling test goes on.
void sql(const std::filesystem::path& database, const std::string& statement) {
    EXPECT_EQ(OtherProgram(database).exec(statement), "");
}

// One row of the table below. In the rows given, a recovery start goes with an untouched file and
// a normal start with a written one.
struct StartCase {
    const char* name;
    // Prepares the folder; returns the environment's PIMO_DB (or sets up a refused temp folder).
    std::function<void(const std::filesystem::path& folder, const std::filesystem::path& database)> prepare;
    // Decides the status text, whether saving is blocked and whether there is a store, and also
    // the status shown after typing.
    bool recovery;
    const char* detail_start;  // of the warning, with {db} for the database path; empty: no prompt
    bool sample_written;       // the sample is in the file after start
    bool file_untouched;       // the file's bytes are as prepared
};

// Matched as the exact end of the prompt's detail. The leading blank line parts it from the
// reason, which differs from case to case.
const std::string kRecoveryTail =
    "\n\nThe stored notebook has not been replaced. You can work in this recovery session and export a .kestrelia "
    "backup from File.";

// Replaces the first marker only, and 4 is the length of "{db}". With the database
// /t/data/pimo.db, "{db}: " becomes "/t/data/pimo.db: "; text without the marker comes back
// unchanged.
std::string fill(std::string text, const std::string& database) {
    if (auto at = text.find("{db}"); at != std::string::npos) text.replace(at, 4, database);
    return text;
}

class StartStates : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartStates, StatusPromptAndWhatIsWritten) {
    const auto& c = GetParam();
    TempFolder folder;
    // The "data" folder is not created here: a row that needs a file makes the folder itself, and
    // the first-run row leaves both missing.
    const auto database = folder.path() / "data" / "pimo.db";
    c.prepare(folder.path(), database);
    // Read before the window opens, so that it holds the prepared bytes. A missing file gives an
    // empty string.
    const auto before = std::filesystem::exists(database) ? file_bytes(database) : std::string();

    Window window(database);
    auto& workbench = *window;

    EXPECT_EQ(workbench.saving.status, c.recovery ? kRecoveryStatus : kSavedStatus);
    EXPECT_EQ(workbench.saving.blocked, c.recovery);
    EXPECT_EQ((workbench.saving.store() != nullptr), !c.recovery);
    if (std::string(c.detail_start).empty()) {
        EXPECT_EQ(window.platform.prompter.count(), 0u);
    } else {
        // An assertion that stops the test, because the lines below read the last prompt.
        ASSERT_EQ(window.platform.prompter.count(), 1u);
        const auto& prompt = window.platform.prompter.last();
        EXPECT_EQ(prompt.level, platform::PromptLevel::Warning);
        EXPECT_EQ(prompt.title, "Notebook storage could not be opened");
        EXPECT_EQ(prompt.buttons, std::vector<std::string>{"Close"});
        EXPECT_TRUE(prompt.unasked);
        // rfind from position 0 tests for a prefix. Whatever stands between this start and the
        // fixed tail is not checked, but it is printed on failure.
        EXPECT_EQ(prompt.detail.rfind(fill(c.detail_start, database.string()), 0), 0u) << prompt.detail;
        EXPECT_TRUE(prompt.detail.ends_with(kRecoveryTail)) << prompt.detail;
    }
    // Starting leaves nothing to save: the saved baseline equals what the window shows, and no
    // change is pending.
    EXPECT_EQ(workbench.saving.saved, workbench.workspace());
    EXPECT_TRUE(workbench.saving.dirty.empty());
    EXPECT_TRUE(workbench.view_flags.nav_section.has_value());
    EXPECT_EQ(workbench.focus(), platform::Focus::Canvas);

    // Typing in a recovery session changes the window, never the file.
    rename(workbench, *workbench.session.selected_page_id(), "Changed here");
    EXPECT_EQ(workbench.saving.status, c.recovery ? kRecoveryStatus : kSavingStatus);
    // Gives a delayed save time to run; the quit save then covers the other way to the file. The
    // comparison below comes after both.
    window.platform.clock.advance(std::chrono::seconds(1));
    workbench.save_on_quit();

    if (c.file_untouched) {
        EXPECT_EQ(file_bytes(database), before);
    }
    if (c.sample_written) {
        // Ends the workbench before its file is read back. The reference taken above dangles from
        // here on, so only window.platform may still be used.
        window.workbench.reset();
        const auto stored = stored_workspace(database);
        ASSERT_TRUE(stored);
        // Only the number of notebooks is compared. The "normal" row stores small_workspace(), so
        // it passes only while that has as many notebooks as the sample.
        EXPECT_EQ(stored->notebooks.size(), sample::workspace().notebooks.size());
    }
    EXPECT_TRUE(window.platform.errors.lines.empty());
}

const StartCase kStartCases[] = {
    {"normal",
     [](const auto&, const auto& database) {
         std::filesystem::create_directories(database.parent_path());
         store_workspace(database, small_workspace());
     },
     false, "", true, false},
    {"first_run_in_missing_folders", [](const auto&, const auto&) {}, false, "", true, false},
    {"empty_file",
     [](const auto&, const auto& database) {
         std::filesystem::create_directories(database.parent_path());
         // Opening the stream is enough to create a file of zero bytes, which SQLite takes as a
         // new, empty database.
         std::ofstream(database).flush();
     },
     false, "", true, false},
    {"not_a_database",
     [](const auto&, const auto& database) {
         std::filesystem::create_directories(database.parent_path());
         // These bytes lack the header that a SQLite file begins with, so opening it as a database
         // fails.
         std::ofstream(database) << std::string(4096, 'x');
     },
     true, "{db}: ", false, true},
    {"invalid_stored_workspace",
     [](const auto&, const auto& database) {
         std::filesystem::create_directories(database.parent_path());
         store_workspace(database, small_workspace());
         // The file stays a readable database; it is the workspace loaded from it that is refused.
         // Without a WHERE clause, the change reaches every page.
         sql(database, "UPDATE pages SET level = 9");
     },
     true, "The stored notebook is invalid: ", false, true},
    {"newer_schema",
     [](const auto&, const auto& database) {
         std::filesystem::create_directories(database.parent_path());
         store_workspace(database, small_workspace());
         // user_version is a number SQLite keeps for the application. 99 has to stay above the
         // schema version this program writes.
         sql(database, "PRAGMA user_version = 99");
     },
     true, "{db}: This database was written by a newer Pimo.", false, true},
};

// The row's name becomes the end of the test's name, so names must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Workbench, StartStates, ::testing::ValuesIn(kStartCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Startup, RefusedPrivateTempFolderIsARecoverySession) {
    TempFolder folder;
    const auto elsewhere = folder.path() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    // The link takes the place of the per-user folder, whose name ends in the effective user id,
    // and leads to a directory outside it.
    std::filesystem::create_directory_symlink(elsewhere, folder.path() / ("pimo-" + std::to_string(::geteuid())));
    Platform platform;
    store::Environment environment;
    const auto temp = folder.path().string();
    // Answers for TMPDIR alone, so the real environment of whoever runs the test has no influence.
    environment.variable = [temp](const char* name) -> std::optional<std::string> {
        if (std::string_view(name) == "TMPDIR") return temp;
        return std::nullopt;
    };
    environment.account_home = [] { return std::optional<std::string>(); };
    Workbench workbench(platform.services(environment));

    EXPECT_FALSE(workbench.saving.store());
    EXPECT_EQ(workbench.saving.status, kRecoveryStatus);
    ASSERT_EQ(platform.prompter.count(), 1u);
    EXPECT_NE(platform.prompter.last().detail.find("is not private to this user"), std::string::npos);
    // Nothing was written through the link.
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
}

TEST(Startup, StoredZoomIsClampedForDisplayButNotRewritten) {
    TempFolder folder;
    const auto database = folder.path() / "pimo.db";
    auto workspace = small_workspace();
    workspace.settings.zoom = 4.0f;
    store_workspace(database, workspace);
    Window window(database);
    // The limit applies to the surface only: 4.0 is shown as 2.5, while the workspace keeps 4.0
    // and nothing becomes dirty. Both numbers are exact as floats, so plain equality works.
    EXPECT_EQ(window->surface.zoom, 2.5f);
    EXPECT_EQ(window->workspace().settings.zoom, 4.0f);
    EXPECT_TRUE(window->saving.dirty.empty());
}

// The welcome page's wording is part of the sample only: a workspace stored with
// an older wording opens as stored and is not rewritten; a first start writes
// the current one.
TEST(Startup, TheSampleWordingReachesNewWorkspacesOnly) {
    const std::string older = "Everything is kept in a SQLite database on this Mac.";
    TempFolder folder;
    const auto stored = folder.path() / "stored.db";
    auto workspace = sample::workspace();
    auto& page = workspace.notebooks.at(0).sections.at(0).pages.at(0);
    bool replaced = false;
    for (model::NoteBlock& block : page.mut().blocks) {
        if (const auto at = block.text.find("Everything is kept in"); at != std::string::npos) {
            block.text = older + "\nExport a notebook backup from File to keep a copy you control.";
            replaced = true;
        }
    }
    // Stops here if the sample no longer contains the phrase, since the stored file would then
    // carry no older wording to look for.
    ASSERT_TRUE(replaced);
    store_workspace(stored, workspace);
    const auto texts = [](const model::Workspace& shown) {
        std::string all;
        for (const model::NoteBlock& block : shown.notebooks.at(0).sections.at(0).pages.at(0)->blocks)
            all += block.text + "\n";
        return all;
    };
    {
        Window window(stored);
        EXPECT_NE(texts(window->workspace()).find(older), std::string::npos);
        EXPECT_TRUE(window->saving.dirty.empty());
    }
    Window fresh(folder.path() / "new.db");
    const std::string shown = texts(fresh->workspace());
    EXPECT_EQ(shown.find("on this Mac"), std::string::npos);
    EXPECT_NE(shown.find("Everything is kept in a SQLite database on this computer."), std::string::npos);
}

TEST(Startup, UpdateChecksFollowTheUserDefault) {
    TempFolder folder;
    const auto database = folder.path() / "pimo.db";
    {
        Platform platform;
        fakes::FakeUpdateBackend backend;
        auto services = platform.services(database);
        // The services hold a plain pointer, so the backend is declared before the workbench and
        // outlives it.
        services.update_backend = &backend;
        Workbench workbench(services);
        platform.clock.advance(std::chrono::hours(48));
        EXPECT_TRUE(backend.feeds.empty());
        EXPECT_FALSE(workbench.updates().schedule);
    }
    Platform platform;
    fakes::FakeUpdateBackend backend;
    // Set before the workbench is built, because the schedule is expected to exist right after
    // construction.
    platform.defaults.values[update::kAutomaticKey] = true;
    auto services = platform.services(database);
    services.update_backend = &backend;
    Workbench workbench(services);
    ASSERT_TRUE(workbench.updates().schedule);
    // The first check is due 30 seconds after the start: none at 29, one a second later.
    platform.clock.advance(std::chrono::seconds(29));
    EXPECT_TRUE(backend.feeds.empty());
    platform.clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(backend.feeds.size(), 1u);
    // A failed check does not bring the next one forward. The clock stands still during this call,
    // so the second check comes exactly 24 hours after the first.
    backend.finish_check(std::unexpected(Error{"offline"}));
    platform.clock.advance(std::chrono::hours(24) - std::chrono::seconds(1));
    EXPECT_EQ(backend.feeds.size(), 1u);
    platform.clock.advance(std::chrono::seconds(1));
    EXPECT_EQ(backend.feeds.size(), 2u);
}

}  // namespace
}  // namespace pimo::testing
