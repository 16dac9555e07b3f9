#pragma once
// The small value records the window's state holds and its parts share: the
// notice bar's content, the context menu, the edit in progress, the content
// under edit, the page-link completion and the command palette's targets. They carry no behaviour of their own.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/keys/cmd.h"
#include "app/platform/window_info.h"
#include "app/surface/target.h"
#include "core/model.h"

namespace pimo::workbench {

using pimo::Cmd;
using pimo::cmd_count;
using pimo::cmd_from;
using pimo::code_of;

// The notice bar's content. Its "Undo" acts only while the workspace still has
// the revision the notice was shown at.
struct Notice {
    std::string text;
    std::int64_t revision = 0;
    bool undoable = false;

    friend bool operator==(const Notice&, const Notice&) = default;
};

// What held the keys when a part that takes them for a while opened (a dialog,
// the palette, the search fields, a context menu, the File view, the timeline):
// they go back there when it closes, while it is still there.
struct KeysBefore {
    // The edit, the page surface, a search field, the page list, the timeline or
    // the root.
    platform::Focus place = platform::Focus::Root;
    // The page shown then: the surface's keys act on its selected note or table.
    model::OptText page;
    // Whether a text edit was open then: one opened since moved the writer to it.
    bool editing = false;

    friend bool operator==(const KeysBefore&, const KeysBefore&) = default;
};

// A point in window coordinates.
struct Point {
    float x = 0.0f;
    float y = 0.0f;

    friend bool operator==(const Point&, const Point&) = default;
};

// The one open context menu.
struct ContextMenu {
    struct Item {
        Cmd cmd = Cmd::ShowFile;
        std::string label;
        friend bool operator==(const Item&, const Item&) = default;
    };
    // Rows in display order; none draws a separator line.
    std::vector<std::optional<Item>> items;
    // The note, page, section, section group or notebook the rows act on.
    model::OptText target;
    // The menu's top-left corner.
    Point position;

    friend bool operator==(const ContextMenu&, const ContextMenu&) = default;
};

// The edit in progress in the shared editor.
struct Editing {
    std::string page;  // id of the page holding the target
    // The text last loaded into the editor for this target or last written from
    // it; a commit writes only when the editor's text differs.
    std::string committed;
    surface::Target target;
    // The message of the last commit, when it refused the text.
    std::optional<std::string> refused{};

    friend bool operator==(const Editing&, const Editing&) = default;
};

// The stored content under edit, kept only to tell whether something else (a
// merge) changed it. A note's content is everything its text edit can commit:
// text, base format, marks and table cells, so a needless end of an edit costs
// at most one commit.
struct EditedContent {
    struct Title {
        std::string title;
        friend bool operator==(const Title&, const Title&) = default;
    };
    struct Note {
        std::string text;
        model::TextFormat format;
        std::vector<model::TextMark> marks;
        std::vector<std::vector<std::string>> cells;
        friend bool operator==(const Note&, const Note&) = default;
    };

    std::variant<Title, Note> value;

    friend bool operator==(const EditedContent&, const EditedContent&) = default;
};

// One row of the page-link completion.
struct Choice {
    // An existing page, with the place it lives in: the notebook title, the
    // section groups' titles and the section title joined by " › ".
    struct Page {
        std::string id;
        std::string title;
        std::string path;
        friend bool operator==(const Page&, const Page&) = default;
    };
    // The row that creates a page titled by the trimmed query.
    struct Create {
        std::string title;
        friend bool operator==(const Create&, const Create&) = default;
    };

    std::variant<Page, Create> value;

    friend bool operator==(const Choice&, const Choice&) = default;
};

// One row of the page list as it is shown.
struct PageRow {
    std::string page;
    std::int32_t level = 0;  // the indent; 0 in recent-edit order
    bool has_subpages = false;

    friend bool operator==(const PageRow&, const PageRow&) = default;
};

// The open "[[" completion. Never kept without rows.
struct Completion {
    std::vector<Choice> choices;  // at most 8 pages and one create row
    std::size_t start = 0;        // UTF-8 offset of the "[[" in the editor's text
    std::size_t selected = 0;     // 0 whenever the rows are rebuilt

    friend bool operator==(const Completion&, const Completion&) = default;
};

}  // namespace pimo::workbench

namespace pimo::command_palette {

// What a palette row runs or opens; compared by variant and payload.
struct Target {
    struct Cmd {
        workbench::Cmd code = workbench::Cmd::ShowFile;
        friend bool operator==(const Cmd&, const Cmd&) = default;
    };
    struct Page {
        std::string id;
        friend bool operator==(const Page&, const Page&) = default;
    };
    struct Section {
        std::string id;
        friend bool operator==(const Section&, const Section&) = default;
    };
    struct Template {
        std::size_t index = 0;  // 0..3
        friend bool operator==(const Template&, const Template&) = default;
    };
    struct Theme {
        std::string_view id;  // a built-in theme's static id
        friend bool operator==(const Theme&, const Theme&) = default;
    };

    std::variant<Cmd, Page, Section, Template, Theme> value;

    friend bool operator==(const Target&, const Target&) = default;
};

}  // namespace pimo::command_palette

