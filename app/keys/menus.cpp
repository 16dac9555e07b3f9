/*
 * Builds the whole menu bar as a plain value, each item pairing a label with the name of the
 * action it sends. Nothing here runs an action or knows whether it is available or switched on; an
 * item carries only its two texts, so shortcuts and check marks have to come from elsewhere. Order
 * in the lists is order on screen.
 */
#include "app/keys/menus.h"

#include "app/keys/actions.h"

namespace pimo::menus {

namespace {

// Both texts are empty, and the empty action is what Item::separator tests. An item given a label
// but an empty action would count as a separator too.
constexpr Item separator{};

}  // namespace

// Each call builds new vectors, so a caller may change its copy without affecting others. The
// items hold views, not strings, so the text behind a label or action must outlive them; literals
// do.
std::vector<Menu> menus() {
    using namespace actions;
    // An action may stand in more than one menu, as Help does in the first and the last, so a
    // search by action can find several items. Select All names the editor's own action, which is
    // reached only when the dispatch starts in a widget that handles it or inside one.
    return {
        {"Pimo",
         {
             {"About Pimo", About},
             {"Check for Updates…", CheckForUpdates},
             {"Get Started", Help},
             separator,
             {"Quit Pimo", Quit},
         }},
        {"File",
         {
             {"New Page", NewPage},
             {"New Subpage", NewSubpage},
             {"New Section…", NewSection},
             {"New Section Group…", NewSectionGroup},
             {"New Notebook…", NewNotebook},
             separator,
             {"Open / Import…", Import},
             {"Save", Save},
             separator,
             {"Export Notebook Backup…", ExportBackup},
             {"Export Page as Markdown…", ExportMarkdown},
             {"Export Page as HTML…", ExportHtml},
             {"Export Page as PNG…", ExportPng},
             separator,
             {"Show File View", ShowFile},
         }},
        {"Edit",
         {
             {"Undo", Undo},
             {"Redo", Redo},
             separator,
             {"Cut", CutNote},
             {"Copy", CopyNote},
             {"Paste", PasteNote},
             {"Select All", "editor::SelectAll"},
             separator,
             {"Find…", Find},
             {"Replace…", Replace},
         }},
        {"Insert",
         {
             {"Text Box", NewText},
             {"Table…", InsertTable},
             {"Picture…", InsertImage},
             {"File Attachment…", InsertAttachment},
             {"Link…", InsertLink},
             {"Page Link…", InsertPageLink},
             separator,
             {"Date", InsertDate},
             {"Time", InsertTime},
             {"Divider", InsertDivider},
         }},
        {"Format",
         {
             {"Bold", Bold},
             {"Italic", Italic},
             {"Underline", Underline},
             {"Strikethrough", Strikethrough},
         }},
        {"View",
         {
             {"Dark Mode", ToggleDarkMode},
             {"Theme…", ChooseTheme},
             {"Section Tabs", ToggleTabs},
             {"Full Page", ToggleFullPage},
             {"Show Notebooks", ToggleNavigation},
             separator,
             {"Zoom In", ZoomIn},
             {"Zoom Out", ZoomOut},
             {"Actual Size", ZoomReset},
             {"Page Width", FitWidth},
             separator,
             {"Command Palette…", CommandPalette},
             {"All To-Dos", ShowToDos},
             {"Page Timeline", ShowTimeline},
             {"Go to Pages", FocusPages},
         }},
        {"Help",
         {
             {"Get Started", Help},
         }},
    };
}

}  // namespace pimo::menus
