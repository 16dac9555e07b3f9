/*
 * Builds the ribbon's content as plain data, with no drawing or command handling here. One builder
 * function per tab returns nested braces of groups and buttons, large() and small() fill in the
 * individual buttons, and keyed() writes tooltips that mention a key. tabs() calls the builders in
 * turn and returns the results by value, so nothing is shared or kept between calls. The builders
 * depend on no state of the window: the same buttons come back whatever is selected or open, and a
 * button carries a command value rather than a handler.
 */
#include "app/workbench/ribbon.h"

#include "app/keys/actions.h"
#include "app/keys/key_text.h"

namespace pimo::ribbon {

namespace {

using workbench::Cmd;

// A tooltip naming the key of an action, as the key map binds it.
std::string keyed(std::string_view before, std::string_view action, std::string_view after = {}) {
    // The views are turned into strings first because std::string has no operator+ for a
    // string_view before C++26. The result owns its text, which the tip needs since it outlives
    // this call. With a key text of "Ctrl+1", the parts "Open to-dos in every notebook (" and ")"
    // give "Open to-dos in every notebook (Ctrl+1)"; the caller supplies both brackets.
    return std::string(before) + keys::text_for(action) + std::string(after);
}

// The label and icon are kept as views, so they must outlive the button: pass string literals, not
// a string built on the spot. Only the tip is owned, so only the tip may be composed at run time.
Command large(std::string_view label, std::string_view icon, Cmd command,
              std::optional<std::string> tip = std::nullopt) {
    // Filled by position in the order Command declares its fields, with the tip first although it
    // is the last parameter here. Label and icon have the same type, so swapping them would still
    // compile and show the wrong text. The final false is the `small` flag.
    return {std::move(tip), label, icon, command, false};
}

// The same lifetime rule as for large() applies. Without a tip the optional stays empty and
// tooltip() falls back to the label, which differs from passing an empty string: that would count
// as a tip and show nothing.
Command small(std::string_view label, std::string_view icon, Cmd command,
              std::optional<std::string> tip = std::nullopt) {
    // True marks the button as compact, to be stacked with its compact neighbours, so its place
    // within the group also decides which buttons it shares a column with.
    return {std::move(tip), label, icon, command, true};
}

// Several commands here appear again on other tabs, such as Undo's neighbours in editing: Find,
// Replace and Find Tags return under Review, and NewText is "Text container" here but "Text Box"
// under Insert. A change to one label does not reach the other.
Tab home() {
    // The outer braces hold the tab's name and its list of groups, and each group again holds a
    // name and a list of buttons. The lists pass through initializer lists, whose elements are
    // copied into the vectors, tips included.
    return {"Home",
            {
                {"Clipboard",
                 {
                     large("Paste", "clipboard", Cmd::PasteNote,
                           keyed("Paste a copied note container (", actions::PasteNote, " inside text pastes text)")),
                     small("Cut", "cut", Cmd::CutNote),
                     small("Copy", "copy", Cmd::CopyNote),
                     small("Delete", "trash", Cmd::DeleteNote),
                 }},
                {"Basic Text",
                 {
                     small("Font & size", "text", Cmd::ChooseFont),
                     small("Bold", "bold", Cmd::Bold),
                     small("Italic", "italic", Cmd::Italic),
                     small("Grow font", "font-up", Cmd::GrowFont),
                     small("Underline", "underline", Cmd::Underline),
                     small("Strikethrough", "strike", Cmd::Strikethrough),
                     small("Shrink font", "font-down", Cmd::ShrinkFont),
                     small("Font color", "color", Cmd::FontColor),
                     small("Highlight", "highlighter", Cmd::Highlight),
                 }},
                {"Paragraph",
                 {
                     small("Bullets", "bullets", Cmd::Bullets),
                     small("Numbering", "numbered", Cmd::Numbering),
                     small("Clear format", "eraser", Cmd::ClearFormat),
                     small("Align left", "align-left", Cmd::AlignLeft),
                     small("Center", "align-center", Cmd::AlignCenter),
                     small("Align right", "align-right", Cmd::AlignRight),
                 }},
                {"Styles",
                 {
                     small("Heading 1", "text", Cmd::Heading1),
                     small("Heading 2", "text", Cmd::Heading2),
                     small("Normal", "text", Cmd::NormalText),
                 }},
                {"Tags",
                 {
                     large("To Do Tag", "check", Cmd::ToggleToDo),
                     small("Important", "star", Cmd::TagImportant),
                     small("Question", "question", Cmd::TagQuestion),
                     small("Find Tags", "tag", Cmd::FindTags),
                     small("All To-Dos", "check", Cmd::ShowToDos, keyed("Open to-dos in every notebook (", actions::ShowToDos, ")")),
                 }},
                {"Editing",
                 {
                     large("Find", "search", Cmd::Find),
                     small("Replace", "redo", Cmd::Replace),
                     small("Text container", "add", Cmd::NewText),
                 }},
            }};
}

// The page link's tip puts its key in the middle of a bracket: the text before opens it, and the
// text after, ", or type [[)", closes it. Keep the two halves paired when rewording.
Tab insert() {
    // A group of one button, like Tables, still needs the inner braces, since its items are a
    // vector and a lone Command does not convert to one.
    return {"Insert",
            {
                {"Notes",
                 {
                     large("New Page", "page", Cmd::NewPage),
                     large("Text Box", "text", Cmd::NewText),
                     large("Templates", "folder", Cmd::NewFromTemplate),
                 }},
                {"Organization",
                 {
                     small("Section", "folder", Cmd::NewSection),
                     small("Section Group", "folder", Cmd::NewSectionGroup),
                     small("Subpage", "indent", Cmd::NewSubpage),
                 }},
                {"Tables", {large("Table", "table", Cmd::InsertTable)}},
                {"Files",
                 {
                     large("Pictures", "image", Cmd::InsertImage),
                     large("File Attachment", "attachment", Cmd::InsertAttachment),
                 }},
                {"Links",
                 {
                     large("Link", "link", Cmd::InsertLink),
                     large("Page Link", "page", Cmd::InsertPageLink, keyed("Link to another page (", actions::InsertPageLink, ", or type [[)")),
                 }},
                {"Time Stamp",
                 {
                     small("Date", "calendar", Cmd::InsertDate),
                     small("Time", "history", Cmd::InsertTime),
                     small("Date & Time", "calendar", Cmd::InsertDateTime),
                 }},
                {"More",
                 {
                     large("Divider", "line", Cmd::InsertDivider),
                     large("Symbols", "symbol", Cmd::InsertSymbol),
                 }},
            }};
}

// Connect's tip is a plain literal and names no key, so it does not go through keyed(). Undo and
// Redo carry the same command values as the pair under History.
Tab draw() {
    return {"Draw",
            {
                {"Tools",
                 {
                     large("Select", "select", Cmd::ToolSelect),
                     large("Type", "text", Cmd::ToolType),
                     large("Eraser", "eraser", Cmd::ToolEraser),
                 }},
                {"Pens",
                 {
                     large("Pen", "pen", Cmd::ToolPen),
                     large("Highlighter", "highlighter", Cmd::ToolHighlighter),
                     large("Color", "color", Cmd::InkColor),
                     large("Thickness", "line", Cmd::PenThickness),
                 }},
                {"Shapes",
                 {
                     large("Rectangle", "rectangle", Cmd::ToolRectangle),
                     large("Ellipse", "ellipse", Cmd::ToolEllipse),
                     large("Line", "line", Cmd::ToolLine),
                     large("Connect", "link", Cmd::ToolConnect, "Drag from one note to another to connect them"),
                 }},
                {"Edit",
                 {
                     large("Undo", "undo", Cmd::Undo),
                     large("Redo", "redo", Cmd::Redo),
                     large("Clear Ink", "trash", Cmd::ClearInk),
                 }},
            }};
}

// Three buttons here share the "history" icon, so the icon does not identify a button; the label
// and the command tell them apart.
Tab history() {
    return {"History",
            {
                {"Changes",
                 {
                     large("Undo", "undo", Cmd::Undo),
                     large("Redo", "redo", Cmd::Redo),
                 }},
                {"Page Versions",
                 {
                     large("Save Version", "save", Cmd::SaveVersion),
                     large("Page Versions", "history", Cmd::ShowVersions),
                     large("Timeline", "history", Cmd::ShowTimeline, keyed("Scrub back through this page's history (", actions::ShowTimeline, ")")),
                 }},
                {"Notebooks",
                 {
                     large("Recent Edits", "history", Cmd::ToggleRecentEdits),
                     large("Recycle Bin", "trash", Cmd::ShowRecycleBin),
                 }},
            }};
}

// Cmd::Find is labelled "Search" here and "Find" under Home, and Replace and Find Tags are large
// here but small there. A lookup from command to button therefore has more than one answer, and
// comparing two such buttons with == gives false, because the label and size count too.
Tab review() {
    return {"Review",
            {
                {"Find",
                 {
                     large("Search", "search", Cmd::Find),
                     large("Replace", "redo", Cmd::Replace),
                     large("Find Tags", "tag", Cmd::FindTags),
                 }},
                {"Page",
                 {
                     large("Word Count", "text", Cmd::WordCount),
                     large("Favorite", "star", Cmd::ToggleFavorite),
                     large("Rename", "page", Cmd::RenamePage),
                 }},
            }};
}

// The toggles have fixed labels and no on or off state in the table, so "Dark Mode" reads the same
// whichever mode is active.
Tab view() {
    // The zoom reset button has no icon: its "#1:1" makes glyph() drop the "#" and return "1:1" as
    // the text to show.
    return {"View",
            {
                {"Views",
                 {
                     large("Full Page", "fullscreen", Cmd::ToggleFullPage),
                     large("Tabs Layout", "folder", Cmd::ToggleTabs),
                     large("Dark Mode", "moon", Cmd::ToggleDarkMode),
                     large("Theme", "color", Cmd::ChooseTheme),
                 }},
                {"Page Setup",
                 {
                     small("Plain", "page", Cmd::PaperPlain),
                     small("Rule Lines", "ruled", Cmd::PaperRuled),
                     small("Grid Lines", "grid", Cmd::PaperGrid),
                     small("Dot Grid", "grid", Cmd::PaperDots),
                     small("Page Color", "color", Cmd::PageColor),
                 }},
                {"Zoom",
                 {
                     large("Zoom Out", "zoom-out", Cmd::ZoomOut),
                     large("Zoom In", "zoom-in", Cmd::ZoomIn),
                     large("100%", "#1:1", Cmd::ZoomReset),
                     large("Page Width", "fullscreen", Cmd::FitWidth),
                 }},
                {"Window",
                 {
                     large("Ribbon", "chevron-up", Cmd::ToggleRibbon),
                     large("Navigation", "menu", Cmd::ToggleNavigation),
                 }},
            }};
}

// This tab is part of the result whether or not a table is being edited. Labels such as "Insert
// Above" and "Insert Left" do not say what they insert; the group names Rows and Columns do, so
// moving a button between groups changes how it reads.
Tab table() {
    return {"Table",
            {
                {"Cells",
                 {
                     large("Edit Cell", "text", Cmd::EditCell),
                     large("Clear Cell", "eraser", Cmd::ClearCell),
                     large("Whole Table", "table", Cmd::EditWholeTable),
                 }},
                {"Rows",
                 {
                     small("Insert Above", "add", Cmd::InsertRowAbove),
                     small("Insert Below", "add", Cmd::InsertRowBelow),
                     small("Delete Row", "trash", Cmd::DeleteRow),
                 }},
                {"Columns",
                 {
                     small("Insert Left", "add", Cmd::InsertColumnLeft),
                     small("Insert Right", "add", Cmd::InsertColumnRight),
                     small("Delete Column", "trash", Cmd::DeleteColumn),
                 }},
                {"Data",
                 {
                     large("Copy Table", "copy", Cmd::CopyTable),
                     large("Paste Cells", "clipboard", Cmd::PasteCells),
                     large("Transpose", "table", Cmd::Transpose),
                 }},
            }};
}

// A single group still sits in a list of its own, hence the extra pair of braces around it.
Tab help() {
    return {"Help",
            {
                {"Pimo",
                 {
                     large("Get Started", "book", Cmd::Help),
                     large("About", "question", Cmd::About),
                     large("Back Up", "download", Cmd::ExportBackup),
                 }},
            }};
}

}  // namespace

// The position here is the tab's index: home() is 0, table() is 6 and help() is 7, so a tab added
// in front shifts those after it, while one added at the end leaves the others alone. Each call
// repeats the key lookups and copies the tabs into the vector, so keep the result rather than
// calling in a loop. A tooltip() view of a button with its own tip is valid only as long as that
// button lives.
std::vector<Tab> tabs() { return {home(), insert(), draw(), history(), review(), view(), table(), help()}; }

}  // namespace pimo::ribbon
