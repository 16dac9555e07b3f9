#pragma once
// The files embedded in the program: the sixty line icons, addressed as
// "icons/{name}.svg". Each is an SVG mask drawn in a colour by `theme::icon`.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pimo::assets {

// The icon names in table order.
inline constexpr std::array<std::string_view, 60> icon_names{
    "book",       "page",          "add",          "menu",        "search",     "save",      "undo",
    "redo",       "clipboard",     "copy",         "cut",         "pen",        "highlighter", "eraser",
    "select",     "text",          "rectangle",    "ellipse",     "line",       "link",      "image",
    "table",      "attachment",    "settings",     "grip",        "chevron-right", "chevron", "chevron-up",
    "close",      "tag",           "star",         "check",       "bullets",    "numbered",  "align-left",
    "align-center", "align-right", "download",     "upload",      "history",    "trash",     "grid",
    "ruled",      "fullscreen",    "folder",       "color",       "calendar",   "indent",    "outdent",
    "zoom-in",    "zoom-out",      "question",     "symbol",      "moon",       "bold",      "italic",
    "underline",  "strike",        "font-up",      "font-down",
};

// The asset path of an icon: "icons/{name}.svg".
std::string icon_path(std::string_view name);

// The embedded files as an asset source.
class Assets {
public:
    // The bytes of the file at exactly this path, borrowed for the life of the
    // program; none when no file has that path.
    static std::optional<std::string_view> load(std::string_view path);

    // The paths that start with the prefix, in table order.
    static std::vector<std::string_view> list(std::string_view prefix);
};

}  // namespace pimo::assets
