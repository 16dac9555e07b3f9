#pragma once
// The system's open and save panels. Both return at once; the chosen path, or
// none when the user cancelled, arrives through the callback.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pimo::platform {

using ChosenPath = std::function<void(std::optional<std::filesystem::path>)>;

// A kind of file a panel lists, told by the name's extension: "Pictures" with
// "png", "jpg", ...
struct FileType {
    std::string name;
    std::vector<std::string> extensions;  // without the dot

    friend bool operator==(const FileType&, const FileType&) = default;
};

// The kinds of file a panel offers, the first one listed when it opens. Every
// panel offers all files after them, so a file of another name can still be
// chosen; with none, it lists all files only.
using FileTypes = std::vector<FileType>;

struct OpenRequest {
    std::string title;
    std::filesystem::path folder;
    FileTypes types = {};

    friend bool operator==(const OpenRequest&, const OpenRequest&) = default;
};

struct SaveRequest {
    std::filesystem::path folder;
    std::string file_name;  // suggested
    FileTypes types = {};

    friend bool operator==(const SaveRequest&, const SaveRequest&) = default;
};

class FilePanels {
public:
    virtual ~FilePanels() = default;
    virtual void open_file(OpenRequest request, ChosenPath chosen) = 0;
    virtual void save_file(SaveRequest request, ChosenPath chosen) = 0;
};

}  // namespace pimo::platform
