// The backup document: the whole workspace as one compact JSON text, and the way back
// from a file that may come from anywhere.

#include "core/connectors.h"
#include "core/interchange.h"
#include "core/model_json.h"
#include "core/text.h"
#include "core/validate.h"

namespace pimo::interchange {

namespace {

constexpr std::string_view kTooLargeToWrite =
    "This workspace exceeds the 32 MiB interchange limit. Remove large attachments or old versions first.";
constexpr std::string_view kEmptyOrOversized = "Empty or oversized notebook file (limit: 32 MiB).";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Every page in the order the backup reader visits them: the notebooks' pages in
// tree order, then the recycle bin's.
template <class Visit>
void each_page(model::Workspace& workspace, Visit&& visit) {
    for (auto& notebook : workspace.notebooks)
        for (auto& section : notebook.sections)
            for (auto& page : section.pages) visit(page);
    for (auto& entry : workspace.trash) visit(entry.page);
}

// A stroke that names a note at either end is a connector, and a connector is stored
// as a line; routing then gives it its two points or drops it.
void normalise_connectors(model::NotePage& page) {
    for (auto& stroke : page.ink) {
        if (stroke.from_block_id || stroke.to_block_id || stroke.tool == model::DrawingTool::Connect)
            stroke.tool = model::DrawingTool::Line;
    }
    connectors::route(page);
}

// Version ids are outside the identity rule, so two copies of a page (a restored
// backup next to its original, say) may share them; the first holder keeps its id.
void renew_repeated_version_ids(model::Workspace& workspace) {
    validate::IdSet seen;
    each_page(workspace, [&seen](model::PageRef& ref) {
        if (ref->versions.empty()) return;
        // A fresh id goes to the version but not into the set: it cannot repeat.
        for (auto& version : ref.mut().versions) {
            if (!seen.insert(version.id)) version.id = model::new_id();
        }
    });
}

}  // namespace

std::string_view without_byte_order_marks(std::string_view text) {
    while (text.starts_with(kByteOrderMark)) text.remove_prefix(kByteOrderMark.size());
    return text;
}

std::size_t backup_units(std::string_view text) { return text::utf16_len(text); }

Result<std::string> to_json(const model::Workspace& workspace) {
    if (auto valid = validate::workspace(workspace); !valid) return std::unexpected(std::move(valid.error()));
    std::string text = model::to_json(workspace);
    if (backup_units(text) > max_backup_units) return fail(std::string(kTooLargeToWrite));
    return text;
}

Result<model::Workspace> from_json(std::string_view text) {
    text = without_byte_order_marks(text);
    // The byte gate comes before anything that reads the text, so a huge file costs
    // one comparison.
    if (text.size() > max_backup_bytes || text::trim(text).empty()) return fail(std::string(kEmptyOrOversized));
    if (backup_units(text) > max_backup_units) return fail(std::string(kEmptyOrOversized));

    auto read = model::workspace_document_from_json(text);
    if (!read) return fail("The file is not valid Kestrelia JSON (" + read.error().message + ").");
    model::Workspace workspace = std::move(*read);

    each_page(workspace, [](model::PageRef& page) { normalise_connectors(page.mut()); });
    if (auto valid = validate::workspace(workspace); !valid) return std::unexpected(std::move(valid.error()));
    renew_repeated_version_ids(workspace);
    return workspace;
}

}  // namespace pimo::interchange
