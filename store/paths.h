#pragma once
// Where the notebook database lives, and making its folder and file private.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "store/error.h"

namespace pimo::store {

// What the database path depends on; `process()` reads the real environment.
struct Environment {
    std::function<std::optional<std::string>(const char* name)> variable;
    // The home folder of the user's account, when there is one.
    std::function<std::optional<std::string>()> account_home;

    static Environment process();
};

// PIMO_DB when set (used as given); else $XDG_DATA_HOME/Pimo/pimo.db, else
// ~/.local/share/Pimo/pimo.db. Without a home folder the database goes into a
// private folder of this user under the temporary folder, which is created (0700)
// here and refused when it exists but is not ours alone.
Result<std::filesystem::path> database_path(const Environment& environment = Environment::process());

// Creates the folder and every missing ancestor, each new one readable by its owner only.
Result<void> make_folders(const std::filesystem::path& folder);

// Creates the database file readable by its owner only, unless it exists already;
// true when this call created it. A link to a missing file has its target made
// so; an existing file keeps its mode.
Result<bool> make_private_file(const std::filesystem::path& file);

// The path as SQLite must see it to read it as a plain file name even where URI
// names are on: a relative path gets a leading "./", so "file:..." stays a file.
std::string plain_path(const std::filesystem::path& path);

}  // namespace pimo::store
