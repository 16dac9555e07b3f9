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

struct OpenRequest {
    std::string title;
    std::filesystem::path folder;
    // File name extensions without the dot, e.g. "kestrelia"; empty: any file.
    std::vector<std::string> extensions;

    friend bool operator==(const OpenRequest&, const OpenRequest&) = default;
};

struct SaveRequest {
    std::filesystem::path folder;
    std::string file_name;  // suggested

    friend bool operator==(const SaveRequest&, const SaveRequest&) = default;
};

class FilePanels {
public:
    virtual ~FilePanels() = default;
    virtual void open_file(OpenRequest request, ChosenPath chosen) = 0;
    virtual void save_file(SaveRequest request, ChosenPath chosen) = 0;
};

}  // namespace pimo::platform
