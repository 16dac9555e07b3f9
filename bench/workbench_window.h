#pragma once
// A headless window's workbench on a database file, with recording fakes for the
// platform, and a scratch folder for the database copies the benchmarks change.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <QApplication>

#include "app/recognition/worker.h"
#include "app/window/main_window.h"
#include "app/workbench/workbench.h"
#include "store/store.h"
#include "tests/app/fakes/fake_clipboard.h"
#include "tests/app/fakes/fake_clock.h"
#include "tests/app/fakes/fake_platform.h"
#include "tests/app/fakes/fake_prompter.h"

namespace pimo::bench {

// One private folder per run, made on first use; the program removes it at its end.
inline std::filesystem::path folder() {
    static const std::filesystem::path path = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "pimo-bench-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        return std::filesystem::path(pattern);
    }();
    return path;
}

inline std::filesystem::path copy_of(const std::filesystem::path& database, const std::string& name) {
    const auto path = folder() / name;
    std::filesystem::copy_file(database, path, std::filesystem::copy_options::overwrite_existing);
    return path;
}

// Writes the workspace into a new database at the path, as a first save does.
inline void store_workspace(const std::filesystem::path& database, const model::Workspace& workspace) {
    auto store = Store::open(database);
    Dirty everything;
    everything.organisation = everything.full = true;
    if (!store || !store->save(workspace, everything)) std::abort();
}

// Reads every picture at once as holding one word: recognition runs as it does in
// the window, on its own thread, without the engine's seconds of work per picture.
class QuickReading final : public ocr::Recogniser {
public:
    ocr::ReadResult read_text(std::span<const std::uint8_t>) override { return std::string("text"); }
};

// The recording fakes of the platform, apart from the window's own facts.
struct Platform {
    fakes::FakeClock clock;
    fakes::FakePrompter prompter;
    fakes::FakeStderr errors;
    fakes::FakeUserDefaults defaults;
    fakes::FakeUrlOpener urls;
    fakes::FakeFilePanels panels;
    testing::FakeClipboard clipboard;
    ocr::Worker reading{std::make_unique<QuickReading>()};

    // The services of a window with these facts over the database (PIMO_DB, nothing else).
    workbench::Services services(platform::WindowInfo& window, const std::filesystem::path& database) {
        store::Environment environment;
        environment.variable = [database](const char* name) -> std::optional<std::string> {
            if (std::string_view(name) == "PIMO_DB") return database.string();
            return std::nullopt;
        };
        environment.account_home = [] { return std::optional<std::string>(); };
        workbench::Services services{clock, prompter, errors, defaults, window, urls, panels, clipboard,
                                     std::move(environment)};
        services.recognition_executor = &reading;
        return services;
    }
};

// A workbench without widgets.
struct Window : Platform {
    explicit Window(const std::filesystem::path& database)
        : workbench(std::make_unique<Workbench>(services(window, database))) {}
    fakes::FakeWindowInfo window;
    std::unique_ptr<Workbench> workbench;
    Workbench* operator->() { return workbench.get(); }
};

// The real main window over a new database holding the workspace, shown offscreen.
struct ShownWindow : Platform {
    ShownWindow(const model::Workspace& workspace, const std::string& name) {
        const auto database = folder() / name;
        store_workspace(database, workspace);
        workbench = std::make_unique<Workbench>(services(window, database));
        window.attach(*workbench);
        window.resize(1360, 880);
        window.show();
        QApplication::processEvents();
    }
    window::MainWindow window;
    std::unique_ptr<Workbench> workbench;
};

}  // namespace pimo::bench
