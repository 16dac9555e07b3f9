#pragma once
// Files the user chooses: reading one with a size cap, writing one so that a
// failure never leaves it half written, the standard folders, and the rules that
// read a file's name (extension, media type, the name shown).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace pimo::files {

// Open / Import reads at most this much.
inline constexpr std::uint64_t kImportLimit = 100'663'296;
// Insert picture and insert attachment read at most this much.
inline constexpr std::uint64_t kInsertLimit = 16'777'216;

// The file's bytes: "{path}: {reason}" when it cannot be opened or read (only
// regular files are read), "Files are limited to {} MiB here." when it holds
// more than `limit` bytes.
Result<std::vector<std::uint8_t>> read_at_most(const std::filesystem::path& path, std::uint64_t limit);

// Refuses a chosen file that is the open notebook's database at `database` or one
// of the files SQLite keeps beside it (its -wal, -shm and -journal): "{path}: This
// is the open notebook's own file." Only SQLite may open those: its locks belong to
// the process, and closing any other handle on one of them drops them all; writing
// one would replace the notebook under the open connection. The same file is found
// by its device and inode, also through a link; a name that does not exist yet by
// the name it leads to. Nothing is opened to tell.
Result<void> not_notebook_file(const std::filesystem::path& path, const std::filesystem::path& database);

// The folders the file panels start in: the user's folder of that kind as the
// desktop names it (XDG user folders) when it exists, else the home folder, else
// the temporary folder. Never a folder that does not exist: a panel shown a
// missing folder takes its last name for a file name.
std::filesystem::path documents();
std::filesystem::path pictures();
std::filesystem::path downloads();

// The steps of a write that tests replace to make one fail.
struct WriteSteps {
    // Makes the written bytes durable; returns 0 or an errno value.
    std::function<int(int fd)> sync;
};

// Who may read a written file.
enum class Access : unsigned char {
    Shared,   // a new file is 0666 less the umask, like any other
    Private,  // only its owner (a backup holds the whole notebook, as the database does)
};

// Writes the bytes to a new file beside the target, makes them durable and
// renames it over the target, which keeps its permissions (a private file loses
// those of its group and others); a symbolic link is followed and its destination
// replaced. On failure the target is as it was, the temporary file is gone, and
// the error reads "{path}: {reason}" with `path` as given.
Result<void> write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                        Access access = Access::Shared);
Result<void> write_file(const std::filesystem::path& path, std::span<const std::uint8_t> bytes,
                        const WriteSteps& steps, Access access = Access::Shared);

// The last path component when it is a normal, valid UTF-8 name.
std::optional<std::string> file_name(const std::filesystem::path& path);

// The text after the last "." of the name, ASCII lower-cased; empty when the name
// has no ".", when its last "." is its first character, or when it is not UTF-8.
std::string extension(std::string_view name);

// The media type an attachment gets from its name's extension.
std::string_view attachment_media_type(std::string_view name);

}  // namespace pimo::files
