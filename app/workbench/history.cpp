// Page versions and the recycle bin: their choosers, the restore confirmation
// and putting a deleted page back.

#include "app/workbench/history.h"

#include <algorithm>
#include <cstdio>
#include <numeric>

#include "app/workbench/batch.h"
#include "app/workbench/workbench.h"

namespace pimo::workbench {

namespace history {

// The day number comes from the time shifted by its stored offset, and the clock is what remains
// of that shifted time once the whole days are taken off. No call here asks the machine for its
// zone, so a stored time reads the same everywhere.
std::string minutes(const model::Timestamp& time) {
    const std::int64_t days = model::timestamp::local_day(time);
    // The offset has to be added before the days are subtracted, since the day is a local one.
    // With utc_seconds 84'600 and offset_seconds 3'600 the local day is 1, and 88'200 - 86'400
    // leaves 1'800, printed as 00:30 of the next day.
    const std::int64_t seconds = time.utc_seconds + time.offset_seconds - days * 86'400;
    std::int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    model::timestamp::civil_from_days(days, year, month, day);
    char text[40];
    // Both divisions drop the remainder, so 1'859 seconds still reads 00:30. A year too long for
    // the buffer is cut short by snprintf, not written past its end.
    std::snprintf(text, sizeof text, "%04lld-%02u-%02u %02lld:%02lld", static_cast<long long>(year), month, day,
                  static_cast<long long>(seconds / 3600), static_cast<long long>(seconds / 60 % 60));
    return text;
}

// Row i stands for versions[i]. The chooser answers with a row index, so reordering or skipping
// rows here would make `versions` restore another version than the one picked.
std::vector<dialogs::ChooseItem> version_rows(const model::NotePage& page) {
    std::vector<dialogs::ChooseItem> rows;
    rows.reserve(page.versions.size());
    for (const auto& version : page.versions)
        rows.push_back(dialogs::ChooseItem{version.description, minutes(version.created), {}});
    return rows;
}

BinRows recycle_rows(const model::Workspace& workspace) {
    const auto& trash = workspace.trash;
    // Positions are sorted instead of the entries, because the workspace is read-only here and the
    // bin keeps its own order.
    std::vector<std::size_t> order(trash.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // The operands are swapped to put the later deletion first. Deletions at 10:00, 12:00 and
    // 12:00 give the order 1, 2, 0.
    std::stable_sort(order.begin(), order.end(),
                     [&trash](std::size_t a, std::size_t b) { return trash[b].deleted < trash[a].deleted; });
    BinRows out;
    out.rows.reserve(order.size());
    out.pages.reserve(order.size());
    // Both lists grow in the same pass, so pages[n] is always the id behind rows[n].
    for (const std::size_t i : order) {
        out.rows.push_back(dialogs::ChooseItem{trash[i].page->title, "Deleted " + minutes(trash[i].deleted), {}});
        out.pages.push_back(trash[i].page->id);
    }
    return out;
}

}  // namespace history

// Runs in three steps: the chooser gives a row, the row gives a version id, and the confirmation
// hands that id to `restore_version_by_id`. No page named, or one that is gone, ends quietly.
void Workbench::versions(const model::OptText& page_id) {
    if (!page_id) return;
    const auto* page = session.page(*page_id);
    if (!page) return;
    if (page->versions.empty()) {
        message("Page versions",
                "No saved versions yet. Choose History → Save Version to create a named recovery point. Undo and "
                "redo are available independently.");
        return;
    }
    // The confirmation names the version by id, not by its place: the list may
    // change while the prompt waits (a merge, or a 21st version dropping the oldest).
    std::vector<std::string> ids;
    // Same order as `version_rows`, so one index fits both lists.
    for (const auto& version : page->versions) ids.push_back(version.id);
    open_modal("Restore page version",
               dialogs::Kind{dialogs::Kind::Choose{
                   "Restore", history::version_rows(*page), 0,
                   [page = *page_id, ids = std::move(ids)](Workbench& self, std::size_t index) -> Result<void> {
                       if (index >= ids.size()) return {};
                       self.confirm("Restore this version?",
                                    "Replace the current page content with the selected snapshot? The restoration "
                                    "can be undone.",
                                    "Restore", [page, version = ids[index]](Workbench& w) {
                                        // The confirmation's callback returns nothing, so a failed
                                        // restore is shown here instead of being passed up as a
                                        // result.
                                        if (Result<void> done = w.restore_version_by_id(page, version); !done)
                                            w.error(done.error());
                                    });
                       return {};
                   }}},
               {}, nullptr);
}

// Looks up page and version afresh, so either one having gone in the meantime gives an error and
// changes nothing.
Result<void> Workbench::restore_version_by_id(const std::string& page_id, const std::string& version_id) {
    const auto* page = session.page(page_id);
    if (!page) return std::unexpected(Error{"Page not found."});
    const auto& versions = page->versions;
    const auto found = std::find_if(versions.begin(), versions.end(),
                                    [&](const model::PageVersion& v) { return v.id == version_id; });
    if (found == versions.end()) return std::unexpected(Error{"That version no longer exists."});
    // The session takes a position, worked out only now from the id. A version picked at index 3
    // is found at 2 once the oldest has been dropped.
    if (auto restored = session.restore_version(page_id, static_cast<std::size_t>(found - versions.begin()));
        !restored)
        return restored;
    // Only the page on show needs its surface set up again for the replaced content; restoring
    // another page leaves the view where it is.
    if (session.selected_page_id() == page_id) surface.show_page(session, std::nullopt);
    repaint();
    return {};
}

void Workbench::recycle_bin() {
    if (workspace().trash.empty()) {
        message("Notebook recycle bin",
                "The recycle bin is empty. Deleted pages and pages from deleted sections or notebooks appear here.");
        return;
    }
    // Taken once, when the chooser opens; the callback keeps the page ids, so a later change of
    // the bin cannot shift a row onto another page.
    auto rows = history::recycle_rows(workspace());
    open_modal("Restore a deleted page",
               dialogs::Kind{dialogs::Kind::Choose{
                   "Restore", std::move(rows.rows), 0,
                   [pages = std::move(rows.pages)](Workbench& self, std::size_t index) -> Result<void> {
                       if (index >= pages.size()) return {};
                       const auto& notebooks = self.workspace().notebooks;
                       // Asked when the row is chosen, not when the list opens. Notebooks without
                       // a single section count as having no place for the page, so a new notebook
                       // is added first.
                       const bool any_section = std::any_of(notebooks.begin(), notebooks.end(),
                                                            [](const model::Notebook& n) { return !n.sections.empty(); });
                       if (!any_section) {
                           if (auto added = self.session.add_notebook("Recovered notes"); !added)
                               return std::unexpected(added.error());
                       }
                       if (auto restored = self.session.restore_page(pages[index], std::nullopt); !restored)
                           return restored;
                       // Comes after the restore because the page must be back in a section before
                       // it can be opened.
                       self.navigate(pages[index]);
                       return {};
                   }}},
               {}, nullptr);
}

}  // namespace pimo::workbench
