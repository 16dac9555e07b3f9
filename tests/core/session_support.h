#pragma once
// Small builders and readers shared by the session tests.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/session.h"

namespace pimo::testing {

inline model::NotePage page(std::string id, std::int32_t level = 0) {
    model::NotePage p;
    p.id = std::move(id);
    p.title = "Page " + p.id;
    p.level = level;
    return p;
}

inline model::NoteSection section(std::string id, std::vector<model::NotePage> pages = {}, model::OptText group = {}) {
    model::NoteSection s;
    s.id = std::move(id);
    s.title = "Section " + s.id;
    s.group_id = std::move(group);
    for (auto& p : pages) s.pages.emplace_back(std::move(p));
    return s;
}

inline model::SectionGroup group(std::string id, model::OptText parent = {}) {
    model::SectionGroup g;
    g.id = std::move(id);
    g.title = "Group " + g.id;
    g.parent_id = std::move(parent);
    return g;
}

inline model::Notebook notebook(std::string id, std::vector<model::NoteSection> sections,
                                std::vector<model::SectionGroup> groups = {}) {
    model::Notebook n;
    n.id = std::move(id);
    n.title = "Notebook " + n.id;
    n.sections = std::move(sections);
    n.section_groups = std::move(groups);
    return n;
}

inline model::NoteBlock block(std::string id, model::BlockKind kind = model::BlockKind::Text) {
    model::NoteBlock b;
    b.id = std::move(id);
    b.kind = kind;
    return b;
}

// The standard workspace of the session tests:
//   notebook n1: groups g1 (top) and g2 (under g1);
//     section s1: pages a(0) b(1) c(2) d(1) e(0)
//     section s2 in g1: page f(0)
//     section s3: no pages
//   notebook n2: section s4: pages g(0) h(0)
//   recycle bin: page t1 deleted from s1
//   selected: a
inline model::Workspace standard() {
    model::Workspace w;
    w.notebooks.push_back(notebook("n1",
                                   {section("s1", {page("a"), page("b", 1), page("c", 2), page("d", 1), page("e")}),
                                    section("s2", {page("f")}, "g1"), section("s3")},
                                   {group("g1"), group("g2", "g1")}));
    w.notebooks.push_back(notebook("n2", {section("s4", {page("g"), page("h")})}));
    model::DeletedPage d;
    d.section_id = "s1";
    d.page = page("t1");
    w.trash.push_back(std::move(d));
    w.settings.selected_page_id = "a";
    return w;
}

// "id:level" of every page of a section, in order, with a "+" after a collapsed page.
inline std::string outline_of(const model::NoteSection& s) {
    std::string out;
    for (const auto& p : s.pages) {
        if (!out.empty()) out += ' ';
        out += p->id + ":" + std::to_string(p->level);
        if (p->is_collapsed) out += '+';
    }
    return out;
}

inline std::string outline_of(const Session& session, std::string_view section_id) {
    const auto* s = session.section(section_id);
    return s ? outline_of(*s) : "<no section>";
}

inline std::string ids_of(const std::vector<model::NoteSection>& sections) {
    std::string out;
    for (const auto& s : sections) out += (out.empty() ? "" : " ") + s.id;
    return out;
}

inline std::string ids_of(const std::vector<model::SectionGroup>& groups) {
    std::string out;
    for (const auto& g : groups) out += (out.empty() ? "" : " ") + g.id;
    return out;
}

// What a session shows from outside, for telling that an operation left it as it was.
struct Observed {
    model::Workspace workspace;
    std::size_t undo = 0, redo = 0;
    std::vector<Change> changes;
    std::uint64_t weight = 0;

    explicit Observed(const Session& s)
        : workspace(s.workspace()),
          undo(s.undo_entries().size()),
          redo(s.redo_entries().size()),
          changes(s.changes()),
          weight(s.weight()) {}
    bool operator==(const Observed&) const = default;
};

// One session operation of a table of cases.
using Op = std::function<Result<void>(Session&)>;

// An operation's outcome without the value it gives.
template <class T>
Result<void> ignore_value(const Result<T>& r) {
    if (!r) return std::unexpected(r.error());
    return {};
}

inline std::string message(const Result<void>& r) { return r ? "<ok>" : r.error().message; }
template <class T>
std::string message(const Result<T>& r) {
    return r ? "<ok>" : r.error().message;
}

}  // namespace pimo::testing
