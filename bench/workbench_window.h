#pragma once
// A headless window's workbench on a database file, with recording fakes for the
// platform, and a scratch folder for the database copies the benchmarks change.

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/workbench/workbench.h"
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

struct Window {
    explicit Window(const std::filesystem::path& database) {
        store::Environment environment;
        environment.variable = [database](const char* name) -> std::optional<std::string> {
            if (std::string_view(name) == "PIMO_DB") return database.string();
            return std::nullopt;
        };
        environment.account_home = [] { return std::optional<std::string>(); };
        workbench = std::make_unique<Workbench>(
            workbench::Services{clock, prompter, errors, defaults, window, urls, panels, clipboard, std::move(environment)});
    }
    fakes::FakeClock clock;
    fakes::FakePrompter prompter;
    fakes::FakeStderr errors;
    fakes::FakeUserDefaults defaults;
    fakes::FakeWindowInfo window;
    fakes::FakeUrlOpener urls;
    fakes::FakeFilePanels panels;
    testing::FakeClipboard clipboard;
    std::unique_ptr<Workbench> workbench;
    Workbench* operator->() { return workbench.get(); }
};

}  // namespace pimo::bench
