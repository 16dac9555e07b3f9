/*
 * Holds the live workspace and trades states with the history: an edit puts a new state in, the
 * state it displaced goes to the undo list, and undo and redo trade it back through restore. Page
 * operations hand a lambda to edit_page, which runs it on a copy, while commit runs its change on
 * the live workspace with a copy kept aside. Both validate before the revision rises, so a refused
 * change leaves the history, its weight and the pending changes alone. Callers collect those
 * changes with take_changes.
 */
#include "core/session.h"

#include <algorithm>
#include <utility>

#include "core/text.h"

namespace pimo {

namespace session {

// Estimates the bytes a page takes, with a fixed amount added per page, block, mark, cell, stroke
// and point. A page titled "Plan" with one block of 10 bytes and one mark weighs 256 + 4 + 128 +
// 10 + 64 = 462.
std::uint64_t page_weight(const model::NotePage& page) {
    std::uint64_t weight = 256 + page.title.size();
    for (const auto& block : page.blocks) {
        weight += 128 + block.text.size() + 64 * block.marks.size();
        for (const auto& row : block.cells)
            for (const auto& cell : row) weight += cell.size() + 8;
    }
    for (const auto& stroke : page.ink) weight += 64 + 12 * stroke.points.size();
    for (const auto& version : page.versions) weight += version.json.size();
    return weight;
}

std::uint64_t workspace_weight(const model::Workspace& workspace) {
    std::uint64_t weight = 0;
    for (const auto& notebook : workspace.notebooks)
        for (const auto& section : notebook.sections)
            for (const auto& page : section.pages) weight += page_weight(*page);
    for (const auto& deleted : workspace.trash) weight += page_weight(*deleted.page);
    return weight;
}

void restore_content(model::NotePage& page, model::NotePage&& source) {
    page.title = std::move(source.title);
    page.blocks = std::move(source.blocks);
    page.ink = std::move(source.ink);
    page.paper = source.paper;
    page.paper_color = source.paper_color;
}

Result<Replacement> prepare_replacement(model::Workspace imported) {
    // The workspace goes into its final object before the check, so the pages that `checked`
    // remembers by address are the ones handed over. Moving the replacement later moves page
    // handles, not pages, and the addresses stay good.
    Replacement replacement{std::move(imported), {}};
    if (auto valid = replacement.checked.validate(replacement.workspace); !valid)
        return std::unexpected(std::move(valid.error()));
    return replacement;
}

}  // namespace session

Session::Session(model::Workspace workspace) : workspace_(std::move(workspace)) {}

std::vector<Change> Session::take_changes() { return std::exchange(changes_, {}); }

// ---------------------------------------------------------------------------------
// History

void Session::record(session::Entry entry) {
    // `weight_` is the sum over the undo list alone: added here, taken off by trim and undo, put
    // back by redo. A new entry also makes the redo states stale, since they lead on from a state
    // the new edit has left.
    weight_ += entry.weight;
    undo_.push_back(std::move(entry));
    redo_.clear();
    trim();
}

void Session::trim() {
    // The newest entry is kept whatever it weighs, so one huge edit can still be undone. With
    // entries of 40 and 30 MiB the sum of 70 passes the limit of 64, the older goes and 30 remain;
    // a single entry of 70 MiB stays.
    while (undo_.size() >= 2 && (weight_ > session::max_undo_weight || undo_.size() > session::max_undo_entries)) {
        weight_ -= undo_.front().weight;
        undo_.pop_front();
    }
}

Result<void> Session::undo(std::uint64_t tag) {
    if (undo_.empty()) return {};
    session::Entry entry = std::move(undo_.back());
    undo_.pop_back();
    weight_ -= entry.weight;
    model::OptText page;
    if (const auto* id = std::get_if<model::PageRef>(&entry.state)) page = (*id)->id;
    auto replaced = restore(std::move(entry.state));
    if (!replaced) {
        // A failed restore has not touched the entry's state, so putting the entry and its weight
        // back leaves the history as it was.
        weight_ += entry.weight;
        undo_.push_back(std::move(entry));
        return std::unexpected(replaced.error());
    }
    changes_.push_back(Change{"Undo " + entry.label, page, page ? entry.structure : true, entry.full});
    redo_.push_back(
        session::Entry{std::move(*replaced), std::move(entry.label), entry.weight, entry.structure, entry.full, tag});
    return {};
}

Result<void> Session::redo(std::uint64_t tag) {
    if (redo_.empty()) return {};
    session::Entry entry = std::move(redo_.back());
    redo_.pop_back();
    model::OptText page;
    if (const auto* id = std::get_if<model::PageRef>(&entry.state)) page = (*id)->id;
    auto replaced = restore(std::move(entry.state));
    if (!replaced) {
        redo_.push_back(std::move(entry));
        return std::unexpected(replaced.error());
    }
    changes_.push_back(Change{"Redo " + entry.label, page, page ? entry.structure : true, entry.full});
    // A joined step forward: the entry below takes it back with the rest.
    if (entry.joined) return {};
    weight_ += entry.weight;
    // Pushed directly rather than through record, which would clear the redo steps still waiting.
    undo_.push_back(
        session::Entry{std::move(*replaced), std::move(entry.label), entry.weight, entry.structure, entry.full, tag});
    trim();
    return {};
}

void Session::forget_redo() { redo_.clear(); }

bool Session::newest_edit_page(std::string_view page_id) const {
    if (undo_.empty()) return false;
    const auto* kept = std::get_if<model::PageRef>(&undo_.back().state);
    return kept && (*kept)->id == page_id;
}

// Trades the given state for the live one without validating it again. The revision rises instead
// of returning to the old number: with the live one at 12 and a stored workspace at 7, the result
// is 13.
Result<session::State> Session::restore(session::State&& state) {
    if (auto* page = std::get_if<model::PageRef>(&state)) {
        // The page is looked up by id, as it may have moved to another section since. The look-up
        // fails before anything is moved out of `state`, which lets undo and redo keep their
        // entry.
        const auto at = locate((*page)->id);
        if (!at) return fail("The history page no longer exists.");
        model::PageRef former = std::exchange(page_at(*at), std::move(*page));
        ++workspace_.revision;
        return session::State(std::move(former));
    }
    auto& restored = std::get<model::Workspace>(state);
    // `live` refers into `workspace_`, so everything wanted from it must be read before the
    // exchange at the end.
    const auto& live = workspace_.settings;
    restored.settings.dark_mode = live.dark_mode;
    restored.settings.theme = live.theme;
    restored.settings.horizontal_tabs = live.horizontal_tabs;
    restored.settings.ribbon_collapsed = live.ribbon_collapsed;
    restored.settings.zoom = live.zoom;
    restored.revision = workspace_.revision + 1;
    // The current selection wins if its page exists in the restored workspace; otherwise the
    // selection stored with that state stands.
    if (live.selected_page_id && finder_.find(restored, *live.selected_page_id))
        restored.settings.selected_page_id = live.selected_page_id;
    return session::State(std::exchange(workspace_, std::move(restored)));
}

Result<void> Session::replace(model::Workspace imported) {
    auto prepared = session::prepare_replacement(std::move(imported));
    if (!prepared) return std::unexpected(std::move(prepared.error()));
    return replace(std::move(*prepared));
}

Result<void> Session::replace(session::Replacement replacement) {
    model::Workspace before = workspace_;
    // The live revision is carried over so that the number goes on from this session: live at 8
    // and an import at 40 end at 9, not 41.
    const std::int64_t revision = workspace_.revision;
    model::WorkspaceSettings settings = before.settings;
    settings.selected_page_id = std::move(replacement.workspace.settings.selected_page_id);
    workspace_ = std::move(replacement.workspace);
    workspace_.revision = revision;
    workspace_.settings = std::move(settings);
    // Its pages were checked with the replacement: what is left to check is the
    // organisation with this window's settings.
    if (auto valid = replacement.checked.validate(workspace_); !valid) {
        workspace_ = std::move(before);
        return valid;
    }
    // Weighed with the old cache, which knows pages of `before`. The next line replaces it by the
    // one that knows the imported pages, which are live now even when the comparison below finds
    // no difference.
    const std::uint64_t weight = checked_.weight(before);
    checked_ = std::move(replacement.checked);
    if (workspace_ == before) return {};
    workspace_.revision = std::max(before.revision, workspace_.revision) + 1;
    record(session::Entry{std::move(before), "Import notebook", weight, true, true});
    changes_.push_back(Change{"Import notebook", std::nullopt, true, true});
    return {};
}

// Validates first, then takes the merged workspace whole, settings included. The history goes,
// since putting back a stored workspace would also take out what the merge brought in. The new
// revision passes both sides: 5 and 9 give 10.
Result<void> Session::merge_in(model::Workspace merged) {
    if (auto valid = checked_.validate(merged); !valid) return valid;
    const std::int64_t revision = std::max(workspace_.revision, merged.revision) + 1;
    workspace_ = std::move(merged);
    workspace_.revision = revision;
    undo_.clear();
    redo_.clear();
    weight_ = 0;
    changes_.push_back(Change{"Merge changes from another Pimo", std::nullopt, true, false});
    return {};
}

// ---------------------------------------------------------------------------------
// Look-ups

std::optional<session::detail::PageLocation> Session::locate(std::string_view page_id) const {
    return finder_.find(workspace_, page_id);
}

// Gives the handle itself, so that an exchange replaces the page in its place. The indexes are not
// checked: `at` must come from locate on the live workspace with no structural change since.
model::PageRef& Session::page_at(const session::detail::PageLocation& at) {
    return workspace_.notebooks[at.notebook].sections[at.section].pages[at.page];
}

const model::NotePage* Session::page(std::string_view id) const {
    const auto at = locate(id);
    if (!at) return nullptr;
    return &*workspace_.notebooks[at->notebook].sections[at->section].pages[at->page];
}

// The pair is the notebook index, then the section index inside it; both hold only until notebooks
// or sections are added, removed or moved.
std::optional<std::pair<std::size_t, std::size_t>> Session::find_section(std::string_view id) const {
    for (std::size_t n = 0; n < workspace_.notebooks.size(); ++n) {
        const auto& sections = workspace_.notebooks[n].sections;
        for (std::size_t s = 0; s < sections.size(); ++s)
            if (sections[s].id == id) return std::pair{n, s};
    }
    return std::nullopt;
}

std::optional<std::size_t> Session::find_notebook(std::string_view id) const {
    for (std::size_t n = 0; n < workspace_.notebooks.size(); ++n)
        if (workspace_.notebooks[n].id == id) return n;
    return std::nullopt;
}

std::optional<std::pair<std::size_t, std::size_t>> Session::find_group(std::string_view id) const {
    for (std::size_t n = 0; n < workspace_.notebooks.size(); ++n) {
        const auto& groups = workspace_.notebooks[n].section_groups;
        for (std::size_t g = 0; g < groups.size(); ++g)
            if (groups[g].id == id) return std::pair{n, g};
    }
    return std::nullopt;
}

const model::NoteSection* Session::section(std::string_view id) const {
    const auto at = find_section(id);
    return at ? &workspace_.notebooks[at->first].sections[at->second] : nullptr;
}

std::optional<Session::GroupRef> Session::group(std::string_view id) const {
    const auto at = find_group(id);
    if (!at) return std::nullopt;
    const auto& notebook = workspace_.notebooks[at->first];
    return GroupRef{&notebook, &notebook.section_groups[at->second]};
}

// Falls back to the first page when nothing is selected or the selected page is gone, without
// writing the fallback into the settings.
std::optional<std::string> Session::selected_page_id() const {
    const auto& selected = workspace_.settings.selected_page_id;
    if (selected && locate(*selected)) return *selected;
    return first_page_id(workspace_);
}

const model::NotePage* Session::selected_page() const {
    const auto id = selected_page_id();
    return id ? page(*id) : nullptr;
}

Result<void> Session::select_page(std::string_view id) {
    model::WorkspaceSettings view = workspace_.settings;
    view.selected_page_id = std::string(id);
    return set_view(std::move(view));
}

// The whole settings object is replaced once both checks pass, so a caller starts from a copy of
// the current one, as select_page does.
Result<void> Session::set_view(model::WorkspaceSettings view) {
    if (view.selected_page_id && !locate(*view.selected_page_id)) return fail("Page does not exist.");
    if (auto valid = validate::settings(view); !valid) return valid;
    workspace_.settings = std::move(view);
    return {};
}

bool Session::contains_page(std::string_view id) const { return locate(id).has_value(); }

Result<PagePlace> Session::outline_for(const std::vector<model::Notebook>& notebooks, std::string_view id) {
    for (std::size_t n = 0; n < notebooks.size(); ++n) {
        const auto& sections = notebooks[n].sections;
        for (std::size_t s = 0; s < sections.size(); ++s) {
            const auto& pages = sections[s].pages;
            for (std::size_t p = 0; p < pages.size(); ++p)
                if (pages[p]->id == id) return PagePlace{n, s, p, outline::build(pages)};
        }
    }
    return fail("Page not found.");
}

Result<PagePlace> Session::place(std::string_view page_id) const {
    const auto at = locate(page_id);
    if (!at) return fail("Page not found.");
    return PagePlace{at->notebook, at->section, at->page,
                     outline::build(workspace_.notebooks[at->notebook].sections[at->section].pages)};
}

void Session::expand_path(model::Notebook& notebook, const model::OptText& group_id) {
    const auto chain = groups::ancestors(notebook, group_id);
    if (!chain) return;
    for (auto& group : notebook.section_groups)
        if (group.is_collapsed && std::find(chain->begin(), chain->end(), group.id) != chain->end())
            group.is_collapsed = false;
}

// ---------------------------------------------------------------------------------
// The two commit protocols

Result<void> Session::commit(const std::string& label, const Edit& change, bool structure) {
    // The change may fail halfway through its work on the live workspace, and this copy is what
    // brings everything back. It shares the pages, yet its entry weighs as much as all of them:
    // with a workspace of 20 MiB, a fourth structural entry makes 80 MiB and trim goes back to
    // three.
    model::Workspace before = workspace_;
    if (auto changed = change(workspace_); !changed) {
        workspace_ = std::move(before);
        return changed;
    }
    if (auto valid = checked_.validate(workspace_); !valid) {
        workspace_ = std::move(before);
        return valid;
    }
    if (workspace_ == before) return {};
    workspace_.revision = std::max(before.revision, workspace_.revision) + 1;
    const std::uint64_t weight = checked_.weight(before);
    record(session::Entry{std::move(before), label, weight, structure, false});
    changes_.push_back(Change{label, std::nullopt, structure, false});
    return {};
}

// An edit from page state A to B records A. A joined edit on to C leaves that entry alone and
// drops B, so one undo goes from C to A. A step back from C to B instead puts C on the redo list
// as joined, and its redo brings C in without a new undo entry.
Result<void> Session::edit_page(std::string_view page_id, std::string label, bool structure, const PageChange& change,
                                session::Recording recording) {
    using Way = session::Recording::Way;
    const auto at = locate(page_id);
    if (!at) return fail("Page not found.");
    model::PageRef& live = page_at(*at);
    model::NotePage copy = *live;
    if (auto changed = change(copy); !changed) return changed;
    // Runs before the comparison and the validation, so that what it does to the page is compared,
    // checked and stored with the edit.
    connectors::route(copy);
    if (copy.id != page_id) return fail("A page edit cannot change the page identity.");
    if (copy == *live) return {};
    // Stamped only after the comparison: a new time on the copy would make an edit without effect
    // look like a change.
    copy.modified = model::now();
    if (auto valid = validate::page_edit(workspace_, *live, copy); !valid) return valid;
    model::PageRef former = std::exchange(live, model::PageRef(std::move(copy)));
    ++workspace_.revision;
    std::string id(page_id);
    const std::uint64_t weight = session::page_weight(*former);
    if (recording.way == Way::StepBack) {
        redo_.push_back(session::Entry{std::move(former), label, weight, structure, false, recording.tag, true});
    } else if (recording.way == Way::Join && newest_edit_page(page_id)) {
        // The former page is let go here, but the redo list still has to be emptied, as record is
        // not called.
        redo_.clear();
    } else {
        record(session::Entry{std::move(former), label, weight, structure, false, recording.tag});
    }
    changes_.push_back(Change{std::move(label), std::move(id), structure, false});
    return {};
}

Result<void> Session::set_checked(std::string_view page_id, std::string_view block_id, bool checked) {
    return edit_page(page_id, checked ? "Check to-do" : "Uncheck to-do", false, [&](model::NotePage& page) -> Result<void> {
        for (auto& block : page.blocks) {
            if (block.id != block_id) continue;
            if (block.kind != model::BlockKind::Checklist) return fail("That note is not a to-do.");
            block.checked = checked;
            return {};
        }
        return fail("The to-do no longer exists.");
    });
}

Result<void> Session::add_block(std::string_view page_id, model::NoteBlock block) {
    return edit_page(page_id, "Insert note", false, [&](model::NotePage& page) -> Result<void> {
        // Moving out of the captured block works because edit_page calls the change at most once.
        page.blocks.push_back(std::move(block));
        return {};
    });
}

Result<void> Session::delete_block(std::string_view page_id, std::string_view block_id) {
    return edit_page(page_id, "Delete note", false, [&](model::NotePage& page) -> Result<void> {
        std::erase_if(page.blocks, [&](const model::NoteBlock& block) { return block.id == block_id; });
        return {};
    });
}

// ---------------------------------------------------------------------------------
// Page versions

Result<void> Session::save_version(std::string_view page_id, std::string description) {
    return edit_page(page_id, "Save page version", false, [&](model::NotePage& page) -> Result<void> {
        // The version holds the page without its own versions; set them aside
        // rather than copying them.
        std::vector<model::PageVersion> versions = std::exchange(page.versions, {});
        std::string json = interchange::page_json(page);
        page.versions = std::move(versions);
        if (json.size() > session::max_version_bytes)
            return fail("This page is too large to save as a version (the limit is 12 MiB, attachments included).");
        model::PageVersion version;
        version.description = std::move(description);
        version.json = std::move(json);
        page.versions.push_back(std::move(version));
        // Versions run from oldest to newest and each save adds one, so dropping the first is
        // enough: the 21st save leaves 20 and shifts the index of the others down by one.
        if (page.versions.size() > session::max_page_versions) page.versions.erase(page.versions.begin());
        return {};
    });
}

Result<void> Session::restore_version(std::string_view page_id, std::size_t index) {
    return edit_page(page_id, "Restore page version", true, [&](model::NotePage& page) -> Result<void> {
        if (index >= page.versions.size()) return fail("That version no longer exists.");
        auto read = interchange::read_page(page.versions[index].json);
        if (!read) return std::unexpected(read.error());
        // The page's list of versions is not replaced, so the one just restored and its neighbours
        // are still there for another restore.
        session::restore_content(page, std::move(*read));
        return {};
    });
}

Result<void> Session::restore_snapshot(std::string_view page_id, const model::NotePage& snapshot) {
    return edit_page(page_id, "Restore from timeline", true, [&](model::NotePage& page) -> Result<void> {
        // restore_content moves out of its source, so it gets a copy and the caller's snapshot
        // stays whole.
        session::restore_content(page, model::NotePage(snapshot));
        return {};
    });
}

}  // namespace pimo
