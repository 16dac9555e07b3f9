/*
 * Finds notes and pages by id with linear scans, giving the first match or null. Both page lookups
 * share one template, which returns the address of the handle inside the workspace, so a caller
 * with a mutable workspace can also replace the page. Such a pointer holds only until the list
 * around it changes.
 */
#include "core/blocks.h"

namespace pimo::model {

namespace {

// Either constness of workspace, giving the handle of that constness.
template <class AnyWorkspace>
auto page_handle(AnyWorkspace& workspace, std::string_view id, PagesIn where)
    -> decltype(&workspace.trash.front().page) {
    // Every handle passed on the way is dereferenced, so none may be null.
    for (auto& notebook : workspace.notebooks)
        for (auto& section : notebook.sections)
            for (auto& page : section.pages)
                if (page->id == id) return &page;
    if (where == PagesIn::SectionsAndTrash)
        for (auto& entry : workspace.trash)
            if (entry.page->id == id) return &entry.page;
    return nullptr;
}

}  // namespace

NoteBlock* find_block(NotePage& page, std::string_view id) {
    for (auto& block : page.blocks)
        if (block.id == id) return &block;
    return nullptr;
}

const NoteBlock* find_block(const NotePage& page, std::string_view id) {
    for (const auto& block : page.blocks)
        if (block.id == id) return &block;
    return nullptr;
}

PageRef* find_page(Workspace& workspace, std::string_view id, PagesIn where) {
    return page_handle(workspace, id, where);
}

const PageRef* find_page(const Workspace& workspace, std::string_view id, PagesIn where) {
    return page_handle(workspace, id, where);
}

}  // namespace pimo::model
