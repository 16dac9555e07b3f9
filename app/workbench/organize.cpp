// The structure commands: creating, renaming, recolouring, moving, reordering,
// collapsing, duplicating and deleting notebooks, section groups, sections and pages.

#include "app/workbench/organize.h"

#include <algorithm>
#include <utility>

#include "app/workbench/batch.h"
#include "app/workbench/workbench.h"
#include "core/groups.h"

namespace pimo::workbench {

namespace organizing {

// Builds two lists in step: the row at an index is what the dialog shows, and the target at the
// same index is where the choice leads. Every push to one needs its push to the other, or a choice
// would move things to the wrong place.
Rows<Destination> destinations(const model::Workspace& workspace, const model::OptText& moved_group) {
    Rows<Destination> out;
    for (const auto& notebook : workspace.notebooks) {
        out.rows.push_back(dialogs::ChooseItem{notebook.title + " / (notebook root)", std::nullopt, {}});
        // No group in the target means the top level of the notebook.
        out.targets.push_back(Destination{notebook.id, std::nullopt});
        std::unordered_set<std::string> left_out;
        // Only the notebook that holds the moved group has anything to leave out. The group and
        // everything inside it are dropped, because a group can't be moved into itself or its own
        // descendants.
        if (moved_group && std::any_of(notebook.section_groups.begin(), notebook.section_groups.end(),
                                       [&](const model::SectionGroup& g) { return g.id == *moved_group; }))
            left_out = groups::subtree_ids(notebook, *moved_group);
        for (const auto& entry : groups::build(notebook, std::nullopt, true)) {
            // Entries without a group get no row here.
            if (!entry.group || left_out.contains(entry.group->id)) continue;
            out.rows.push_back(dialogs::ChooseItem{groups::path(notebook, entry.group->id), std::nullopt, {}});
            out.targets.push_back(Destination{notebook.id, entry.group->id});
        }
    }
    return out;
}

// Lists every section of every notebook, again with rows and targets in step. Each target also
// carries the section's page count at the time of listing, which the move later passes on as the
// position.
Rows<SectionTarget> page_destinations(const model::Workspace& workspace) {
    Rows<SectionTarget> out;
    for (const auto& notebook : workspace.notebooks) {
        for (const auto& section : notebook.sections) {
            out.rows.push_back(
                dialogs::ChooseItem{groups::path(notebook, section.group_id) + " / " + section.title, std::nullopt, {}});
            out.targets.push_back(SectionTarget{section.id, section.pages.size()});
        }
    }
    return out;
}

}  // namespace organizing

namespace {

// Null when there is no id or no notebook has it, so callers can pass a target of any kind and
// test the result. The pointer leads into the workspace, so code that runs later keeps the id
// instead.
const model::Notebook* notebook_by_id(const model::Workspace& workspace, const model::OptText& id) {
    if (!id) return nullptr;
    for (const auto& notebook : workspace.notebooks)
        if (notebook.id == *id) return &notebook;
    return nullptr;
}

// The notebook a new section or section group goes into: the target notebook, the
// notebook of the target group, the current notebook, else the first.
const model::Notebook* notebook_for_new(const Workbench& workbench, const model::OptText& target) {
    const auto& workspace = workbench.workspace();
    if (const auto* notebook = notebook_by_id(workspace, target)) return notebook;
    // A target that is neither a notebook nor a group, such as a section, falls through to the
    // current notebook.
    if (target)
        if (auto group = workbench.session.group(*target)) return group->notebook;
    if (auto index = workbench.current_notebook_index(); index && *index < workspace.notebooks.size())
        return &workspace.notebooks[*index];
    if (!workspace.notebooks.empty()) return &workspace.notebooks.front();
    return nullptr;
}

// Runs a confirmed operation on the workbench of that moment and shows its error at once.
std::function<void(Workbench&)> confirmed(std::function<Result<void>(Workbench&)> operation) {
    // The returned function owns the operation and receives the workbench when it is called, so
    // nothing here holds a reference to it while the question is open.
    return [operation = std::move(operation)](Workbench& self) {
        if (Result<void> done = operation(self); !done) self.error(done.error());
    };
}

// What the notice says when old pages had to leave the full recycle bin for good
// to make room for a delete.
std::string trash_notice(std::size_t removed) {
    if (removed == 1) return "The recycle bin was full: the page deleted longest ago was removed for good.";
    return "The recycle bin was full: the " + std::to_string(removed) +
           " pages deleted longest ago were removed for good.";
}

// Runs a confirmed delete into the recycle bin like `confirmed`; when it removed
// old pages from the full bin, the notice says how many and offers Undo.
std::function<void(Workbench&)> confirmed_delete(std::function<Result<std::size_t>(Workbench&)> operation) {
    // The operation returns how many old pages were removed for good. An error is shown as an
    // error, a count of 0 shows nothing, and a count of 3 brings up the notice for three pages.
    return [operation = std::move(operation)](Workbench& self) {
        const auto removed = operation(self);
        if (!removed) self.error(removed.error());
        if (removed && *removed != 0) self.show_notice(trash_notice(*removed), true);
    };
}

// Drops the value of a result and keeps its error, for session calls whose value the command has
// no use for.
template <class T>
Result<void> done(const Result<T>& result) {
    if (!result) return std::unexpected(result.error());
    return {};
}

}  // namespace

// Works out which section, group, page and notebook the command is about, then acts at once or
// opens a dialog. With a dialog it returns success straight away, and the work happens in the
// callback. Callbacks capture ids and copied lists, never pointers into the workspace, because the
// notebook may change before the user answers. A command whose object isn't there does nothing and
// succeeds.
Result<void> Workbench::organize(Cmd command, const model::OptText& target, const model::OptText& acting) {
    const auto& workspace = session.workspace();
    // Section commands fall back to the current section when the target isn't a section. Groups,
    // pages and the notebook to rename or delete have no such fallback: without a matching id,
    // those commands do nothing.
    model::OptText section_id = (target && session.section(*target)) ? target : current_section_id();
    // The fallback is checked too, so a section id that is still set below can be looked up
    // without a null test.
    if (section_id && !session.section(*section_id)) section_id.reset();
    const model::OptText group_id = (target && session.group(*target)) ? target : std::nullopt;
    const model::OptText page_id = (acting && session.page(*acting)) ? acting : std::nullopt;
    const model::Notebook* target_notebook = notebook_by_id(workspace, target);

    // The commands handled one by one come first; `default` passes the rest on to the range tests
    // below.
    switch (command) {
        case Cmd::NewNotebook:
            prompt("New notebook", "My notebook", std::nullopt, [](Workbench& self, std::string text) -> Result<void> {
                auto added = self.session.add_notebook(text);
                if (!added) return std::unexpected(added.error());
                // Adding a notebook may change which page the session has selected, so the window
                // goes to that page afterwards.
                if (auto selected = self.session.selected_page_id()) self.navigate(*selected);
                return {};
            });
            return {};
        // Asks for no name: the page is created at once with a placeholder title, and the title is
        // opened for editing only if the window could move to the new page.
        case Cmd::NewSubpage: {
            if (!page_id) return {};
            auto added = session.add_subpage(*page_id, "Untitled page");
            if (!added) return std::unexpected(added.error());
            if (navigate(*added)) begin_edit_title();
            return {};
        }
        case Cmd::NewSection: {
            const auto* notebook = notebook_for_new(*this, target);
            // With no notebook at all, the command becomes the prompt for a new notebook. The
            // section isn't created afterwards; the user has to ask for it again.
            if (!notebook) return organize(Cmd::NewNotebook, std::nullopt, std::nullopt);
            prompt("New section", "New section", std::nullopt,
                   [notebook_id = notebook->id, group_id](Workbench& self, std::string text) -> Result<void> {
                       // The two ids belong together: when the target is a group,
                       // `notebook_for_new` returned that group's own notebook. When the target
                       // isn't a group, `group_id` is empty and the section gets no parent group.
                       auto added = self.session.add_section(notebook_id, text, group_id);
                       if (!added) return std::unexpected(added.error());
                       if (auto selected = self.session.selected_page_id()) self.navigate(*selected);
                       return {};
                   });
            return {};
        }
        case Cmd::NewSectionGroup: {
            const auto* notebook = notebook_for_new(*this, target);
            // Unlike a new section, this reports an error when there is no notebook.
            if (!notebook) return std::unexpected(Error{"Create a notebook first."});
            prompt("New section group", "New section group", std::nullopt,
                   [notebook_id = notebook->id, group_id](Workbench& self, std::string text) -> Result<void> {
                       auto added = self.session.add_section_group(notebook_id, text, group_id);
                       if (!added) return std::unexpected(added.error());
                       // The rest makes the new group visible: the navigation is shown, its
                       // notebook is opened, and the groups in its ancestor chain are revealed.
                       // Without this, a group made inside a collapsed one would stay hidden.
                       self.full_page = false;
                       self.show_navigation = true;
                       self.collapsed_notebooks.erase(notebook_id);
                       // Looked up again by id, since the pointer found before the prompt may no
                       // longer be valid.
                       if (const auto* notebook = notebook_by_id(self.workspace(), notebook_id))
                           if (auto chain = groups::ancestors(*notebook, *added))
                               self.revealed_groups.insert(chain->begin(), chain->end());
                       self.repaint(area::Navigation | area::Look);
                       return {};
                   });
            return {};
        }
        case Cmd::RenameNotebook:
            if (!target_notebook) return {};
            prompt("Rename notebook", target_notebook->title, std::nullopt,
                   [id = target_notebook->id](Workbench& self, std::string text) {
                       return self.session.rename_notebook(id, text);
                   });
            return {};
        case Cmd::DeleteNotebook:
            if (!target_notebook) return {};
            confirm("Delete notebook?",
                    "Remove “" + target_notebook->title +
                        "”? Its pages will remain in the recycle bin. Export a backup first to preserve the "
                        "organization.",
                    "Delete", confirmed_delete([id = target_notebook->id](Workbench& self) {
                        // Returns the number of old pages that had to leave the bin, which
                        // `confirmed_delete` turns into a notice.
                        return self.session.delete_notebook(id);
                    }));
            return {};
        default:
            break;
    }

    // The range tests rely on the order of the `Cmd` values. A section command must be declared
    // between these two to get here, and one inside the range without a case ends in `default` and
    // does nothing.
    if (command >= Cmd::RenameSection && command <= Cmd::DeleteSection) {
        if (!section_id) return {};
        const auto* section = session.section(*section_id);
        const std::string id = section->id;
        switch (command) {
            case Cmd::RenameSection:
                prompt("Rename section", section->title, std::nullopt, [id](Workbench& self, std::string text) {
                    return self.session.rename_section(id, text);
                });
                return {};
            case Cmd::SectionColor:
                color_dialog("Section color", section->color, [id](Workbench& self, model::Color color) {
                    return self.session.set_section_color(id, color);
                });
                return {};
            case Cmd::MoveSection: {
                // No group is left out, since a section can go into any of them.
                auto rows = organizing::destinations(workspace, std::nullopt);
                choose("Move section", "Move", std::move(rows.rows),
                       [id, targets = std::move(rows.targets)](Workbench& self, std::size_t index) -> Result<void> {
                           // Guards the lookup: an index beyond the list moves nothing.
                           if (index >= targets.size()) return {};
                           if (auto moved = self.session.move_section(id, targets[index].notebook, targets[index].group);
                               !moved)
                               return moved;
                           // The new place may lie inside something collapsed, so the selection is
                           // brought into view again.
                           self.reveal_selection();
                           return {};
                       });
                return {};
            }
            case Cmd::MoveSectionUp:
                // The last argument is the direction among the siblings: -1 for up and 1 for down.
                return done(session.move_section_sibling(id, -1));
            case Cmd::MoveSectionDown:
                return done(session.move_section_sibling(id, 1));
            case Cmd::DeleteSection:
                confirm("Delete section?",
                        "Move all pages in “" + section->title + "” to the notebook recycle bin?", "Delete",
                        confirmed_delete([id](Workbench& self) { return self.session.delete_section(id); }));
                return {};
            default:
                return {};
        }
    }

    if (command >= Cmd::RenameSectionGroup && command <= Cmd::UngroupSections) {
        if (!group_id) return {};
        // Needs no test, because `group_id` is set only when the session found the group.
        const auto found = session.group(*group_id);
        const std::string id = *group_id;
        switch (command) {
            case Cmd::RenameSectionGroup:
                prompt("Rename section group", found->group->title, std::nullopt,
                       [id](Workbench& self, std::string text) { return self.session.rename_section_group(id, text); });
                return {};
            case Cmd::CollapseSectionGroup:
                // A group shown open only to reveal the current section closes at once.
                revealed_groups.erase(id);
                repaint(area::Navigation);
                return session.set_section_group_collapsed(id, true);
            case Cmd::ExpandSectionGroup:
                // Whether a group is open depends on two things: this set, which belongs to the
                // window, and the collapsed flag the session keeps. Expanding and collapsing
                // change both, so that they don't contradict each other.
                revealed_groups.insert(id);
                repaint(area::Navigation);
                return session.set_section_group_collapsed(id, false);
            case Cmd::MoveSectionGroup: {
                // Passing the group's own id leaves out the group and its descendants as
                // destinations.
                auto rows = organizing::destinations(workspace, id);
                choose("Move section group", "Move", std::move(rows.rows),
                       [id, targets = std::move(rows.targets)](Workbench& self, std::size_t index) -> Result<void> {
                           if (index >= targets.size()) return {};
                           if (auto moved =
                                   self.session.move_section_group(id, targets[index].notebook, targets[index].group);
                               !moved)
                               return moved;
                           self.reveal_selection();
                           return {};
                       });
                return {};
            }
            case Cmd::MoveSectionGroupUp:
                return done(session.move_section_group_sibling(id, -1));
            case Cmd::MoveSectionGroupDown:
                return done(session.move_section_group_sibling(id, 1));
            case Cmd::UngroupSections:
                confirm("Ungroup sections?",
                        "Remove this group and move its sections and child groups into its parent? All pages are "
                        "kept. This action can be undone.",
                        "Ungroup", confirmed([id](Workbench& self) { return self.session.ungroup(id); }));
                // Uses `confirmed` rather than `confirmed_delete`: the pages are kept, so there is
                // no count of removed pages to report.
                return {};
            default:
                return {};
        }
    }

    if (command >= Cmd::DuplicatePage && command <= Cmd::PromotePage) {
        // Page commands use the acting page, not the target of the menu.
        if (!page_id) return {};
        const std::string id = *page_id;
        switch (command) {
            case Cmd::DuplicatePage: {
                auto copy = session.duplicate_page(id);
                if (!copy) return std::unexpected(copy.error());
                // The copy was made even if the window can't move to it, so the result of moving
                // there isn't passed on.
                navigate(*copy);
                return {};
            }
            case Cmd::DeletePage:
                confirm("Delete page?",
                        "The page will move to the notebook recycle bin. Its subpages will stay in the section and "
                        "move up one level. You can restore the page from History.",
                        "Delete", [id](Workbench& self) {
                            // The inner function may hold `id` by reference because the wrapper is
                            // built, called and dropped within this one statement. The outer one
                            // holds its own copy, as it runs only after the user confirms.
                            confirmed_delete([&id](Workbench& bench) { return bench.session.delete_page(id); })(self);
                            // The page on the surface may be the one just deleted, so the surface
                            // is set again from the session and the whole window repainted.
                            self.surface.show_page(self.session, std::nullopt);
                            self.repaint();
                        });
                return {};
            case Cmd::MovePageToSection: {
                auto rows = organizing::page_destinations(workspace);
                choose("Move page to section", "Move", std::move(rows.rows),
                       [id, targets = std::move(rows.targets)](Workbench& self, std::size_t index) -> Result<void> {
                           if (index >= targets.size()) return {};
                           // The position is the page count taken when the dialog opened: a
                           // section listed with 3 pages passes 3, which puts the page after them.
                           if (auto moved = self.session.move_page(id, targets[index].section, targets[index].pages);
                               !moved)
                               return moved;
                           // The page keeps its id in the new section, so the same id leads to it
                           // there.
                           self.navigate(id);
                           return {};
                       });
                return {};
            }
            case Cmd::CollapseSubpages:
                return session.set_page_collapsed(id, true);
            case Cmd::ExpandSubpages:
                return session.set_page_collapsed(id, false);
            case Cmd::MovePageUp:
                return done(session.move_page_sibling(id, -1));
            case Cmd::MovePageDown:
                return done(session.move_page_sibling(id, 1));
            case Cmd::MakeSubpage: {
                auto indented = session.indent_page(id);
                if (!indented) return std::unexpected(indented.error());
                // There are two ways not to indent: an error is returned to the caller, while a
                // plain false means the page has no suitable place to go. The user is only told
                // about the latter, and the command counts as done.
                if (!*indented) {
                    tell("Cannot indent: choose a following sibling within the two-level limit");
                }
                return {};
            }
            case Cmd::PromotePage:
                return done(session.promote_page(id));
            default:
                return {};
        }
    }
    // Reached by commands outside all the ranges above, which therefore succeed without any
    // effect.
    return {};
}

}  // namespace pimo::workbench
