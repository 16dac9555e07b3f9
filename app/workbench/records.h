#pragma once
// The small value records the window's state holds and its parts share: the
// command code, the notice bar's content, the context menu, the edit in
// progress, the content under edit, the page-link completion and the command
// palette's targets. They carry no behaviour of their own.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "app/surface/target.h"
#include "core/model.h"

namespace pimo::workbench {

// The one-byte command code carried by ribbon items, menus, the palette, keys
// and context menus. Codes are stable: 0..132 without gaps.
enum class Cmd : std::uint8_t {
    ShowFile = 0,
    Save = 1,
    ExportBackup = 2,
    ExportMarkdown = 3,
    ExportHtml = 4,
    ExportPng = 5,
    Import = 6,
    NewNotebook = 7,
    About = 8,
    CheckForUpdates = 9,
    Help = 10,
    Undo = 11,
    Redo = 12,
    SaveVersion = 13,
    ShowVersions = 14,
    ShowTimeline = 15,
    ShowRecycleBin = 16,
    ToggleRecentEdits = 17,
    PasteNote = 18,
    CutNote = 19,
    CopyNote = 20,
    DeleteNote = 21,
    ChooseFont = 22,
    Bold = 23,
    Italic = 24,
    Underline = 25,
    Strikethrough = 26,
    GrowFont = 27,
    ShrinkFont = 28,
    FontColor = 29,
    Highlight = 30,
    ClearFormat = 31,
    Bullets = 32,
    Numbering = 33,
    AlignLeft = 34,
    AlignCenter = 35,
    AlignRight = 36,
    Heading1 = 37,
    Heading2 = 38,
    NormalText = 39,
    ToggleToDo = 40,
    TagImportant = 41,
    TagQuestion = 42,
    FindTags = 43,
    ShowToDos = 44,
    Find = 45,
    Replace = 46,
    NewText = 47,
    NewPage = 48,
    NewSubpage = 49,
    NewFromTemplate = 50,
    NewSection = 51,
    NewSectionGroup = 52,
    InsertTable = 53,
    EditTable = 54,
    InsertImage = 55,
    InsertAttachment = 56,
    SaveCopy = 57,
    CopyPictureText = 58,
    InsertLink = 59,
    InsertPageLink = 60,
    InsertDate = 61,
    InsertTime = 62,
    InsertDateTime = 63,
    InsertDivider = 64,
    InsertSymbol = 65,
    ToolSelect = 66,
    ToolType = 67,
    ToolPen = 68,
    ToolHighlighter = 69,
    ToolEraser = 70,
    ToolRectangle = 71,
    ToolEllipse = 72,
    ToolLine = 73,
    ToolConnect = 74,
    InkColor = 75,
    PenThickness = 76,
    ClearInk = 77,
    WordCount = 78,
    ToggleFavorite = 79,
    RenamePage = 80,
    ToggleFullPage = 81,
    ToggleTabs = 82,
    ToggleDarkMode = 83,
    ChooseTheme = 84,
    PaperPlain = 85,
    PaperRuled = 86,
    PaperGrid = 87,
    PaperDots = 88,
    PageColor = 89,
    ZoomOut = 90,
    ZoomIn = 91,
    ZoomReset = 92,
    FitWidth = 93,
    ToggleRibbon = 94,
    ToggleNavigation = 95,
    FocusPages = 96,
    EditCell = 97,
    ClearCell = 98,
    EditWholeTable = 99,
    InsertRowAbove = 100,
    InsertRowBelow = 101,
    DeleteRow = 102,
    InsertColumnLeft = 103,
    InsertColumnRight = 104,
    DeleteColumn = 105,
    CopyTable = 106,
    PasteCells = 107,
    Transpose = 108,
    RenameNotebook = 109,
    DeleteNotebook = 110,
    RenameSection = 111,
    SectionColor = 112,
    MoveSection = 113,
    MoveSectionUp = 114,
    MoveSectionDown = 115,
    DeleteSection = 116,
    RenameSectionGroup = 117,
    CollapseSectionGroup = 118,
    ExpandSectionGroup = 119,
    MoveSectionGroup = 120,
    MoveSectionGroupUp = 121,
    MoveSectionGroupDown = 122,
    UngroupSections = 123,
    DuplicatePage = 124,
    DeletePage = 125,
    MovePageToSection = 126,
    CollapseSubpages = 127,
    ExpandSubpages = 128,
    MovePageUp = 129,
    MovePageDown = 130,
    MakeSubpage = 131,
    PromotePage = 132,
};

inline constexpr std::size_t cmd_count = 133;

// The code of a number 0..132, or none.
constexpr std::optional<Cmd> cmd_from(std::size_t code) {
    if (code >= cmd_count) return std::nullopt;
    return static_cast<Cmd>(code);
}
constexpr std::uint8_t code_of(Cmd cmd) { return static_cast<std::uint8_t>(cmd); }

// The notice bar's content. Its "Undo" acts only while the workspace still has
// the revision the notice was shown at.
struct Notice {
    std::string text;
    std::int64_t revision = 0;
    bool undoable = false;

    friend bool operator==(const Notice&, const Notice&) = default;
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

namespace pimo {
using workbench::Cmd;
}  // namespace pimo

