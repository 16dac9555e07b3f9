#pragma once
// What the window's state needs to know of the window it lives in.

namespace pimo::platform {

// The places the window's state gives keyboard focus to.
enum class Focus {
    Root,         // the window's root
    Canvas,       // the page canvas
    PageList,     // the page list column
    Modal,        // the open dialog's panel
    Field,        // the open dialog's field editor
    Editor,       // the shared note editor
    Timeline,     // the timeline bar
    Search,       // the search pane's field
    TitleSearch,  // the title bar's search field
    FileView,     // the File view, while it covers the window
};

class WindowInfo {
public:
    virtual ~WindowInfo() = default;
    // The window's width in points.
    virtual float width() const = 0;
    // Whether the place holds the window's keyboard focus.
    virtual bool has_focus(Focus place) const = 0;
};

}  // namespace pimo::platform
