/*
 * Turns the whole workspace or the selected page into content and a suggested file name, then
 * passes both to the pending save. Backups, Markdown and HTML are built before the save is
 * requested, while a picture export receives the page itself and a stem without extension.
 * Failures to serialise or to start come back in the Result.
 */
#include "app/workbench/page_exports.h"

#include <cstdio>

#include "app/workbench/batch.h"
#include "app/workbench/pending_operations.h"
#include "app/workbench/workbench.h"
#include "core/interchange.h"

namespace pimo::workbench {
namespace {

constexpr std::string_view kFallbackStem = "Pimo page";

}  // namespace

std::string backup_file_name(const model::Timestamp& now) {
    std::int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    model::timestamp::civil_from_days(model::timestamp::local_day(now), year, month, day);
    char name[48];
    // Zero padding makes the names sort by date: 5 March 2025 gives "Pimo-2025-03-05.kestrelia".
    std::snprintf(name, sizeof name, "Pimo-%04lld-%02u-%02u.kestrelia", static_cast<long long>(year), month, day);
    return name;
}

std::string export_stem(std::string_view title, std::string_view extension) {
    std::string name = interchange::file_name(title, extension, kFallbackStem);
    // The name arrives with its extension attached, so that many characters are cut off again:
    // "Plan.md" has 7, less 3 leaves "Plan".
    name.resize(name.size() - extension.size());
    return name;
}

Result<void> export_backup(Workbench& workbench) {
    auto bytes = interchange::to_json(workbench.workspace());
    if (!bytes) return std::unexpected(bytes.error());
    return pending::save_file(workbench, backup_file_name(workbench.clock().wall()), std::move(*bytes));
}

Result<void> export_page(Workbench& workbench, Cmd command) {
    const model::NotePage* selected = workbench.session.selected_page();
    if (!selected) return fail("Select a page to export.");
    const model::NotePage page = *selected;
    if (command == Cmd::ExportPng) {
        if (auto started = pending::export_png(workbench, page, export_stem(page.title, ".png")); !started)
            return started;
        workbench.status = "Exporting picture…";
        workbench.repaint(area::Status);
        return {};
    }
    // Every command other than ExportPng and ExportMarkdown ends up as HTML.
    const bool markdown = command == Cmd::ExportMarkdown;
    const std::string_view extension = markdown ? ".md" : ".html";
    std::string name = export_stem(page.title, extension) + std::string(extension);
    return pending::save_file(workbench, std::move(name),
                              markdown ? interchange::markdown(page) : interchange::html(page));
}

}  // namespace pimo::workbench
