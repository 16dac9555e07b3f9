/*
 * Checks the merge of two workspaces, `ours` and `theirs`, that both started from one `base`. Most
 * tests build a small base, copy it twice, change the copies with the helpers at the top, pass all
 * three through `run`, and look at where pages ended up and what the report counted. Tables of
 * cases cover the outcome for one page, page order, selection, summary wording, notebooks with
 * their sections and groups, and the repair of group trees. Copies of a workspace start out
 * sharing page handles, so helpers that change a page's content go through the handle's `mut()`.
 * Other tests call the separate steps, such as `organisation`, `apply_deletions`, `tidy` and
 * `combine`, directly, and the last ones pass in a validator.
 */
#include "core/merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/session.h"
#include "core/validate.h"

namespace pimo {
namespace {

using model::Notebook;
using model::NotePage;
using model::NoteSection;
using model::SectionGroup;
using model::Workspace;

// Times are small offsets from one fixed moment, so tests can compare them exactly and order them
// at a glance: pages are created at(0), `edit` stamps at(500), and deletions mostly use offsets
// between 10 and 50. The zone offset is the same everywhere, so two times differ only by the
// seconds passed in.
model::Timestamp at(std::int64_t seconds) {
    model::Timestamp t;
    t.utc_seconds = 1'700'000'000 + seconds;
    t.offset_seconds = 3600;
    return t;
}

// The block id is built from the page id, so pages with different ids also have different block
// ids. Tests rely on this form and name blocks directly: the block of page "p" is "blk-p". Equal
// arguments give equal pages, which lets a test build the same page twice.
NotePage make_page(const std::string& id, std::int32_t level = 0, const std::string& text = "base text") {
    NotePage p;
    p.id = id;
    p.title = "Page " + id;
    p.created = p.modified = at(0);
    p.level = level;
    model::NoteBlock b;
    b.id = "blk-" + id;
    b.text = text;
    p.blocks.push_back(b);
    return p;
}

// Takes the pages as values and wraps each in a handle of its own. Without a group argument the
// section stands directly in its notebook. A group id is stored unchecked, so a test can name a
// group that does not exist, as the tidy test does with "gone".
NoteSection make_section(const std::string& id, std::vector<NotePage> pages, model::OptText group = {}) {
    NoteSection s;
    s.id = id;
    s.title = "Section " + id;
    s.group_id = std::move(group);
    for (auto& p : pages) s.pages.emplace_back(std::move(p));
    return s;
}

// The parent is only an id and is not checked, which lets the tidy cases build loops, self-parents
// and parents that do not exist.
SectionGroup make_group(const std::string& id, model::OptText parent = {}) {
    SectionGroup g;
    g.id = id;
    g.title = "Group " + id;
    g.parent_id = std::move(parent);
    return g;
}

// Sections and groups sit side by side in the notebook. A section names its group by id, so the
// caller has to pass a group in `groups` for each group id its sections use if the workspace is
// meant to be valid.
Notebook make_notebook(const std::string& id, std::vector<NoteSection> sections, std::vector<SectionGroup> groups = {}) {
    Notebook n;
    n.id = id;
    n.title = "Notebook " + id;
    n.sections = std::move(sections);
    n.section_groups = std::move(groups);
    return n;
}

// Leaves the settings and the recycle bin as a new Workspace has them. Tests that care about the
// selected page or deleted pages set those afterwards.
Workspace make_workspace(std::vector<Notebook> notebooks) {
    Workspace w;
    w.notebooks = std::move(notebooks);
    return w;
}

// --- Finding and changing things in a workspace ---------------------------------

NoteSection* find_section(Workspace& w, const std::string& id) {
    // Returns the first match in notebook order, or null. The pointer leads into a notebook's
    // vector, so adding or erasing sections or notebooks can invalidate it. Adding or erasing
    // pages does not.
    for (auto& n : w.notebooks)
        for (auto& s : n.sections)
            if (s.id == id) return &s;
    return nullptr;
}
// The cast only lets the lookup be shared with the overload above. That one does not write, and
// the result is const again here.
const NoteSection* find_section(const Workspace& w, const std::string& id) {
    return find_section(const_cast<Workspace&>(w), id);
}
Notebook* find_notebook(Workspace& w, const std::string& id) {
    for (auto& n : w.notebooks)
        if (n.id == id) return &n;
    return nullptr;
}

// Gives the handle and not the page, because callers need to call `mut()` on it or compare it with
// `same()`. The recycle bin is not searched, so a deleted page gives null.
model::PageRef* find_live(Workspace& w, const std::string& id) {
    for (auto& n : w.notebooks)
        for (auto& s : n.sections)
            for (auto& p : s.pages)
                if (p->id == id) return &p;
    return nullptr;
}
// Read-only view of a live page, or null when it is in the bin or gone. Tests use the null to
// prove that a page is not live.
const NotePage* live_page(const Workspace& w, const std::string& id) {
    const auto* p = find_live(const_cast<Workspace&>(w), id);
    return p ? &p->get() : nullptr;
}
// An id that is not live gives an empty string, so comparing the result with an expected section
// also fails when the page is missing.
std::string section_of(const Workspace& w, const std::string& page_id) {
    for (const auto& n : w.notebooks)
        for (const auto& s : n.sections)
            for (const auto& p : s.pages)
                if (p->id == page_id) return s.id;
    return "";
}
// Returns the whole bin entry, since tests also check the section and the deletion time recorded
// with the page. Null means the page is not in the bin.
const model::DeletedPage* trashed(const Workspace& w, const std::string& id) {
    for (const auto& d : w.trash)
        if (d.page->id == id) return &d;
    return nullptr;
}
// Ids in page order, so one comparison checks both which pages a section holds and how they are
// arranged.
std::vector<std::string> page_ids(const NoteSection& s) {
    std::vector<std::string> ids;
    for (const auto& p : s.pages) ids.push_back(p->id);
    return ids;
}
std::vector<std::int32_t> page_levels(const NoteSection& s) {
    std::vector<std::int32_t> levels;
    for (const auto& p : s.pages) levels.push_back(p->level);
    return levels;
}
std::vector<std::string> section_ids(const Notebook& n) {
    std::vector<std::string> ids;
    for (const auto& s : n.sections) ids.push_back(s.id);
    return ids;
}
std::vector<std::string> group_ids(const Notebook& n) {
    std::vector<std::string> ids;
    for (const auto& g : n.section_groups) ids.push_back(g.id);
    return ids;
}
std::vector<std::string> notebook_ids(const Workspace& w) {
    std::vector<std::string> ids;
    for (const auto& n : w.notebooks) ids.push_back(n.id);
    return ids;
}

// Opens a live page for changing and stamps it at(500), later than the at(0) it was made with. The
// write goes through `mut()` because the tests edit one copy of a workspace and count on the other
// copies keeping their content.
NotePage& edit(Workspace& w, const std::string& id) {
    // The handle is used without a null check, so the id must name a live page. A page in the bin
    // has to be restored first, or changed through its bin entry.
    NotePage& p = find_live(w, id)->mut();
    p.modified = at(500);
    return p;
}
// Replaces the text of the first block and leaves its id alone. The page must have at least one
// block, which `make_page` provides. Two sides setting different texts is how most tests produce a
// conflict.
void set_text(Workspace& w, const std::string& id, const std::string& text) { edit(w, id).blocks[0].text = text; }

// Removes a live page from its section and hands over its handle, so the page can be put elsewhere
// without its content or dates changing.
model::PageRef take_live(Workspace& w, const std::string& id) {
    for (auto& n : w.notebooks)
        for (auto& s : n.sections)
            for (auto it = s.pages.begin(); it != s.pages.end(); ++it)
                if ((*it)->id == id) {
                    // The handle is copied before the erase destroys the element it came from.
                    // Returning straight away also ends the loops, whose iterators are no longer
                    // valid after the erase.
                    model::PageRef p = *it;
                    s.pages.erase(it);
                    return p;
                }
    // A non-fatal failure is recorded because gtest's ASSERT macros cannot be used in a function
    // that returns a value. The empty handle only lets the function return.
    ADD_FAILURE() << "no live page " << id;
    return {};
}
// The page goes to the end of the target section with its handle and dates unchanged, so place is
// the only difference from the base. The pointer to the target stays valid while `take_live` runs,
// since that erases from a page vector and not from a section vector.
void move_page(Workspace& w, const std::string& id, const std::string& section) {
    find_section(w, section)->pages.push_back(take_live(w, id));
}
// Deletes a live page the way a user would see it: the entry at the end of the bin holds the
// section it came from, the deletion time and the same page handle.
void trash_page(Workspace& w, const std::string& id, std::int64_t time) {
    // The section has to be read first. Once `take_live` has removed the page, `section_of` can no
    // longer find it, and the bin entry would lose its origin.
    const std::string from = section_of(w, id);
    w.trash.push_back({from, at(time), take_live(w, id)});
}
// Removes the page for good, whether it is live or in the bin. No entry stays behind, so the merge
// can tell a purged page only by comparing with the base, where it is still present.
void purge(Workspace& w, const std::string& id) {
    if (auto* s = find_section(w, section_of(w, id))) std::erase_if(s->pages, [&](auto& p) { return p->id == id; });
    std::erase_if(w.trash, [&](const model::DeletedPage& d) { return d.page->id == id; });
}
// Brings a page back at the end of the given section, which need not be the one it was deleted
// from. The page must be in the bin, since the search result is used without a check.
void restore(Workspace& w, const std::string& id, const std::string& section) {
    auto it = std::find_if(w.trash.begin(), w.trash.end(), [&](auto& d) { return d.page->id == id; });
    // Copied before the erase, because the entry that holds the handle is destroyed there.
    model::PageRef p = it->page;
    w.trash.erase(it);
    find_section(w, section)->pages.push_back(p);
}
void add_page(Workspace& w, const std::string& section, NotePage page) {
    find_section(w, section)->pages.emplace_back(std::move(page));
}
// Moves the pages of the section to the bin in page order, with the same time and the section's
// id, then removes the section. An id that is not found changes nothing.
void delete_section(Workspace& w, const std::string& id, std::int64_t time) {
    for (auto& n : w.notebooks)
        for (auto it = n.sections.begin(); it != n.sections.end(); ++it)
            if (it->id == id) {
                // Each entry gets a copy of the handle, so the pages survive the erase of their
                // section on the next line. The return that follows avoids going on with iterators
                // the erase invalidated.
                for (auto& p : it->pages) w.trash.push_back({id, at(time), p});
                n.sections.erase(it);
                return;
            }
}

// For tests that expect the merge to succeed. An error is reported with its message, and an empty
// result is returned so that the test goes on without reading a value that is not there. Tests
// that expect an error call `three_way` themselves.
merge::Merged run(const Workspace& base, const Workspace& ours, const Workspace& theirs) {
    auto r = merge::three_way(base, ours, theirs);
    if (!r) {
        ADD_FAILURE() << "merge failed: " << r.error().message;
        return {};
    }
    return std::move(*r);
}

std::string text_of(const NotePage* p) { return p && !p->blocks.empty() ? p->blocks[0].text : "<none>"; }

using Ids = std::vector<std::string>;

// --- The decision for one page: the common cases as a table ----------------------

// The base workspace of the page table: page "p" in section s1 (or in the
// recycle bin, deleted from s1 at time 10), with neighbours.
Workspace decision_base(bool p_in_trash) {
    // "p" stands between two neighbours, so a wrong insertion place or a lost neighbour can be
    // noticed. Sections s2 and s3 are there as two different targets, which the case of both sides
    // moving the page needs.
    Workspace w = make_workspace({make_notebook(
        "n1", {make_section("s1", {make_page("a"), make_page("p"), make_page("z")}),
               make_section("s2", {make_page("x")}), make_section("s3", {make_page("y")})})});
    // Time 10 is earlier than the times at which the cases delete again (20, 30 and 40), so an
    // entry kept from the base can be told from a new deletion by its time.
    if (p_in_trash) trash_page(w, "p", 10);
    return w;
}

// The place expected for page "p". For Section it is the live section, and for Trash the section
// noted in the bin entry together with the deletion time. Gone means neither live nor in the bin,
// and the other two fields are then not read.
struct Where {
    enum Kind { Section, Trash, Gone } kind;
    std::string section;
    std::int64_t time = 0;
};

// One row of the page table. `ours` and `theirs` are changes applied to separate copies of
// `decision_base`, and the remaining fields describe the one merged result expected. For a page
// that is Gone, `text` is not looked at.
struct DecisionCase {
    const char* name;
    bool p_in_trash;
    std::function<void(Workspace&)> ours;
    std::function<void(Workspace&)> theirs;
    Where where;
    std::string text;  // of p's first container when p is kept
    merge::MergeReport report;

    // gtest finds this through the argument type and prints the row's name for it. Without it, a
    // failure would show the bytes of the struct.
    friend void PrintTo(const DecisionCase& c, std::ostream* os) { *os << c.name; }
};

// Used in tables for a side that leaves the workspace as it was in the base.
void nothing(Workspace&) {}

// Holds no state. It exists because gtest ties a parameter type and a table of values to a fixture
// class.
class PageDecision : public testing::TestWithParam<DecisionCase> {};

// Applies one row to two copies of the base, merges, and checks the report, the place of "p" and
// its text. Each branch also checks that the page is absent from the other place, so a page that
// ended up both live and in the bin fails.
TEST_P(PageDecision, PlacesAndCountsThePage) {
    const DecisionCase& c = GetParam();
    const Workspace base = decision_base(c.p_in_trash);
    Workspace ours = base, theirs = base;
    c.ours(ours);
    c.theirs(theirs);
    const merge::Merged m = run(base, ours, theirs);

    // The whole report is compared, so a row also fails when the merge counts a page as kept
    // twice, recovered or trimmed without reason.
    EXPECT_EQ(m.report, c.report);
    switch (c.where.kind) {
        case Where::Section:
            EXPECT_EQ(section_of(m.workspace, "p"), c.where.section);
            EXPECT_EQ(trashed(m.workspace, "p"), nullptr);
            EXPECT_EQ(text_of(live_page(m.workspace, "p")), c.text);
            break;
        case Where::Trash: {
            const auto* d = trashed(m.workspace, "p");
            // Fatal on purpose, since the lines below read through the pointer.
            ASSERT_NE(d, nullptr);
            EXPECT_EQ(d->section_id, c.where.section);
            EXPECT_EQ(d->deleted, at(c.where.time));
            EXPECT_EQ(d->page->blocks[0].text, c.text);
            EXPECT_EQ(live_page(m.workspace, "p"), nullptr);
            break;
        }
        case Where::Gone:
            EXPECT_EQ(live_page(m.workspace, "p"), nullptr);
            EXPECT_EQ(trashed(m.workspace, "p"), nullptr);
            break;
    }
    // p appears once at most, plus a copy only when one was kept.
    std::size_t pages = 0;
    // The comparison adds 1 for each visited page whose id is "p". A copy kept twice gets an id of
    // its own, so it would not be counted here.
    validate::pages(m.workspace, [&](const NotePage& page) { pages += page.id == "p"; });
    EXPECT_LE(pages, 1u);
}

// Report with one count set. The designated initialiser leaves the others at their defaults, so
// comparing with it also asserts that nothing else was counted.
merge::MergeReport here(std::uint64_t n) { return {.from_here = n}; }
merge::MergeReport there(std::uint64_t n) { return {.from_there = n}; }

// A page changed only there counts as from there. In every row where this side changed it, it
// counts as from here, even when their version of the change wins, as in BothMovedTheirsWins. An
// edit on one side beats a deletion on the other, so OursEditedTheirsPurged keeps the page with
// the text "ours". When both sides moved or deleted the page, theirs decides the place and the
// deletion time: times 30 here and 20 there give 20.
const DecisionCase kDecisionCases[] = {
    {"UnchangedBoth", false, nothing, nothing, {Where::Section, "s1"}, "base text", {}},
    {"TheirsEdited", false, nothing, [](Workspace& w) { set_text(w, "p", "theirs"); }, {Where::Section, "s1"},
     "theirs", there(1)},
    {"TheirsMoved", false, nothing, [](Workspace& w) { move_page(w, "p", "s2"); }, {Where::Section, "s2"},
     "base text", there(1)},
    {"TheirsTrashed", false, nothing, [](Workspace& w) { trash_page(w, "p", 20); }, {Where::Trash, "s1", 20},
     "base text", there(1)},
    {"TheirsPurged", true, nothing, [](Workspace& w) { purge(w, "p"); }, {Where::Gone, ""}, "", there(1)},
    {"OursEdited", false, [](Workspace& w) { set_text(w, "p", "ours"); }, nothing, {Where::Section, "s1"}, "ours",
     here(1)},
    {"BothSameEdit", false, [](Workspace& w) { set_text(w, "p", "same"); },
     [](Workspace& w) {
         // Both sides end with the same text, and the next line makes only the modified time
         // differ (900 against 500). That must not count as a conflict, so the row expects no
         // copy.
         set_text(w, "p", "same");
         edit(w, "p").modified = at(900);
     },
     {Where::Section, "s1"}, "same", here(1)},
    {"OursMoved", false, [](Workspace& w) { move_page(w, "p", "s2"); }, nothing, {Where::Section, "s2"}, "base text",
     here(1)},
    {"BothMovedTheirsWins", false, [](Workspace& w) { move_page(w, "p", "s2"); },
     [](Workspace& w) { move_page(w, "p", "s3"); }, {Where::Section, "s3"}, "base text", here(1)},
    {"OursTrashed", false, [](Workspace& w) { trash_page(w, "p", 30); }, nothing, {Where::Trash, "s1", 30},
     "base text", here(1)},
    {"OursTrashedTheirsEdited", false, [](Workspace& w) { trash_page(w, "p", 30); },
     [](Workspace& w) { set_text(w, "p", "theirs"); }, {Where::Section, "s1"}, "theirs", here(1)},
    {"OursEditedTheirsTrashed", false, [](Workspace& w) { set_text(w, "p", "ours"); },
     [](Workspace& w) { trash_page(w, "p", 20); }, {Where::Section, "s1"}, "ours", here(1)},
    {"OursEditedTheirsPurged", false, [](Workspace& w) { set_text(w, "p", "ours"); },
     [](Workspace& w) {
         // The page is live in this row's base, so it is deleted and then purged in one go. The
         // other copy ends with no trace of it, and the edit made here is all that keeps the page.
         trash_page(w, "p", 20);
         purge(w, "p");
     },
     {Where::Section, "s1"}, "ours", here(1)},
    {"OursEditedTheirsMoved", false, [](Workspace& w) { set_text(w, "p", "ours"); },
     [](Workspace& w) { move_page(w, "p", "s3"); }, {Where::Section, "s3"}, "ours", here(1)},
    {"OursPurged", true, [](Workspace& w) { purge(w, "p"); }, nothing, {Where::Gone, ""}, "", here(1)},
    {"BothTrashedTheirsTimeWins", false, [](Workspace& w) { trash_page(w, "p", 30); },
     [](Workspace& w) { trash_page(w, "p", 20); }, {Where::Trash, "s1", 20}, "base text", here(1)},
    {"OursMovedTheirsTrashed", false, [](Workspace& w) { move_page(w, "p", "s2"); },
     [](Workspace& w) { trash_page(w, "p", 20); }, {Where::Trash, "s1", 20}, "base text", here(1)},
    {"OursRestoredTheirsUnchanged", true, [](Workspace& w) { restore(w, "p", "s2"); }, nothing,
     {Where::Section, "s2"}, "base text", here(1)},
    // A page restored here that the other copy purged is kept where this window put it.
    {"OursRestoredTheirsPurged", true, [](Workspace& w) { restore(w, "p", "s2"); },
     [](Workspace& w) { purge(w, "p"); }, {Where::Section, "s2"}, "base text", here(1)},
    // A page restored, edited and deleted again here that the other copy purged
    // stays in the recycle bin with this window's content.
    {"OursReeditedInBinTheirsPurged", true,
     [](Workspace& w) {
         // The order matters: `set_text` reaches live pages only, so the page has to leave the bin
         // before it is edited and go back afterwards. Time 40 replaces the base's 10, which shows
         // that the entry expected in the result is the new one.
         restore(w, "p", "s1");
         set_text(w, "p", "ours");
         trash_page(w, "p", 40);
     },
     [](Workspace& w) { purge(w, "p"); }, {Where::Trash, "s1", 40}, "ours", here(1)},
    // Deleted here, purged there: both sides let go of the page.
    {"OursTrashedTheirsPurged", false, [](Workspace& w) { trash_page(w, "p", 30); },
     [](Workspace& w) {
         // Ends with the page neither live nor in the bin there, while here it is still in the
         // bin. Since this side did not edit it, there is nothing to save, and the merged result
         // has no entry for it.
         trash_page(w, "p", 20);
         purge(w, "p");
     },
     {Where::Gone, ""}, "", here(1)},
};

// The row's name becomes part of the test name. gtest requires such names to be unique within the
// suite and made of letters, digits and underscores, so a new row's name has to follow that.
INSTANTIATE_TEST_SUITE_P(Merge, PageDecision, testing::ValuesIn(kDecisionCases),
                         [](const testing::TestParamInfo<DecisionCase>& info) { return info.param.name; });

// With no page changed, the result must equal their workspace in every field except the settings,
// which belong to this window.
TEST(Merge, NothingChangedGivesTheirsWithOurSettings) {
    const Workspace base = decision_base(false);
    Workspace ours = base, theirs = base;
    ours.settings.zoom = 1.5f;
    ours.settings.dark_mode = true;
    // "z" is live on both sides, so the selection made here can stay. A page missing from the
    // merged workspace would be replaced, as the selection table shows.
    ours.settings.selected_page_id = "z";
    // A value that only their copy has, so the comparison with `expected` also proves that the
    // revision is taken from there.
    theirs.revision = 7;
    const merge::Merged m = run(base, ours, theirs);
    Workspace expected = theirs;
    expected.settings = ours.settings;
    EXPECT_EQ(m.workspace, expected);
    EXPECT_EQ(m.report, merge::MergeReport{});
    EXPECT_EQ(merge::summary(m.report), "Merged changes from another Pimo: 0 pages from there, 0 pages from here");
}

// Pages the merge does not need to rebuild must come through as the handles they were. Comparing
// with `same()` is stricter than comparing content: a page copied without need would have equal
// content and still fail.
TEST(Merge, UnchangedPagesKeepTheirHandles) {
    const Workspace base = decision_base(false);
    Workspace ours = base, theirs = base;
    set_text(ours, "p", "ours");
    set_text(theirs, "a", "theirs");
    const merge::Merged m = run(base, ours, theirs);
    // "a" was edited only there and the others on neither side, so all four must be their handles.
    // "p" was edited only here and is checked against our handle below. The cast is needed because
    // `find_live` takes a workspace it may change.
    for (const char* id : {"a", "z", "x", "y"})
        EXPECT_TRUE(find_live(const_cast<Workspace&>(m.workspace), id)->same(*find_live(theirs, id))) << id;
    EXPECT_TRUE(find_live(const_cast<Workspace&>(m.workspace), "p")->same(*find_live(ours, "p")));
}

// The changes are chosen to make the merge do real work on pages: "p" conflicts and is kept twice,
// "a" combines a flag from here with a text from there, and "z" has a new level. Any of these done
// in place on a shared page would alter an input.
TEST(Merge, LeavesItsInputsUnchanged) {
    const Workspace base = decision_base(false);
    Workspace ours = base, theirs = base;
    set_text(ours, "p", "ours");
    set_text(theirs, "p", "theirs");
    edit(ours, "a").is_favorite = true;
    set_text(theirs, "a", "theirs a");
    find_live(theirs, "z")->mut().level = 1;
    // A plain copy of a workspace shares its page handles, so a page changed in place would change
    // in the copy too and the comparison would miss it. Each live page is therefore put into a new
    // handle. The bin is not treated this way, and it is empty in this base.
    const auto deep = [](const Workspace& w) {
        Workspace copy = w;
        for (auto& n : copy.notebooks)
            for (auto& s : n.sections)
                for (auto& p : s.pages) p = model::PageRef(NotePage(*p));
        return copy;
    };
    const Workspace base_before = deep(base), ours_before = deep(ours), theirs_before = deep(theirs);
    run(base, ours, theirs);
    EXPECT_EQ(deep(base), base_before);
    EXPECT_EQ(deep(ours), ours_before);
    EXPECT_EQ(deep(theirs), theirs_before);
}

// A flag is not page content, so setting the favourite here while the text changed there makes no
// conflict. The result is their page with our flag added, and their own change to the other flag
// survives as well.
TEST(Merge, FlagChangedHereKeepsTheirContent) {
    const Workspace base = decision_base(false);
    Workspace ours = base, theirs = base;
    edit(ours, "p").is_favorite = true;
    set_text(theirs, "p", "theirs");
    edit(theirs, "p").is_collapsed = true;
    const merge::Merged m = run(base, ours, theirs);
    const NotePage* p = live_page(m.workspace, "p");
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(text_of(p), "theirs");
    EXPECT_TRUE(p->is_favorite);
    EXPECT_TRUE(p->is_collapsed);
    // Both sides changed the page, so it counts once, as from here, even though the text shown is
    // theirs.
    EXPECT_EQ(m.report, here(1));
}

// Here the text and a flag changed, there only flags. Our text wins without a copy because their
// content still equals the base, and the collapsed flag set only there is carried over.
TEST(Merge, FlagChangedOnBothSidesTakesTheirs) {
    Workspace base = decision_base(false);
    // Set before the copies are made, so that both sides start from a favourite page and clearing
    // the flag is a change on each of them.
    edit(base, "p").is_favorite = true;
    Workspace ours = base, theirs = base;
    edit(ours, "p").is_favorite = false;
    set_text(ours, "p", "ours");
    edit(theirs, "p").is_favorite = false;
    edit(theirs, "p").is_collapsed = true;
    const merge::Merged m = run(base, ours, theirs);
    const NotePage* p = live_page(m.workspace, "p");
    EXPECT_EQ(text_of(p), "ours");
    EXPECT_FALSE(p->is_favorite);
    EXPECT_TRUE(p->is_collapsed);
}

// --- Copies kept twice -------------------------------------------------------

TEST(Merge, BothEditedDifferentlyKeepsOurVersionAsACopyAfterTheSubtree) {
    // The subpage "c" shows that the copy goes after the whole subtree of "p" and not right after
    // the page. If it stood between them, "c" would become a subpage of the copy.
    Workspace base = make_workspace({make_notebook(
        "n1", {make_section("s1", {make_page("p"), make_page("c", 1), make_page("q")})})});
    {
        // Two blocks, a connector between them and a saved version are added to the base page. The
        // copy needs fresh ids for blocks and strokes, and a connector that still named the old
        // block ids would point at notes of the other page.
        NotePage& p = find_live(base, "p")->mut();
        model::NoteBlock second;
        second.id = "blk-p2";
        p.blocks.push_back(second);
        model::InkStroke connector;
        connector.id = "ink-p";
        connector.tool = model::DrawingTool::Line;
        connector.points = {{0, 0, 0.5f}, {1, 1, 0.5f}};
        connector.from_block_id = "blk-p";
        connector.to_block_id = "blk-p2";
        p.ink.push_back(connector);
        p.versions.push_back({"v1", at(1), "Saved version", "{}"});
    }
    Workspace ours = base, theirs = base;
    set_text(ours, "p", "ours");
    set_text(theirs, "p", "theirs");
    const merge::Merged m = run(base, ours, theirs);

    // A page kept twice has a count of its own and is not added to the pages from here or from
    // there as well.
    EXPECT_EQ(m.report, (merge::MergeReport{.from_here = 0, .kept_twice = 1}));
    const NoteSection& s1 = *find_section(m.workspace, "s1");
    ASSERT_EQ(s1.pages.size(), 4u);
    // Position 2 is left out here because the copy's id is made during the merge and cannot be
    // known in advance. The copy is checked on its own below.
    EXPECT_EQ(page_ids(s1)[0], "p");
    EXPECT_EQ(page_ids(s1)[1], "c");
    EXPECT_EQ(page_ids(s1)[3], "q");
    EXPECT_EQ(text_of(&*s1.pages[0]), "theirs");
    // The page that keeps the id "p" is their handle itself, so their version is taken over
    // without being rebuilt.
    EXPECT_TRUE(s1.pages[0].same(*find_live(theirs, "p")));

    const NotePage& copy = *s1.pages[2];
    // The first star follows the pointer to the handle, the second the handle to the page.
    const NotePage& mine = **find_live(ours, "p");
    EXPECT_NE(copy.id, "p");
    EXPECT_EQ(copy.title, "Page p (from this window)");
    EXPECT_EQ(copy.level, 0);
    EXPECT_EQ(text_of(&copy), "ours");
    // Saved versions stay with the original page, although our side of "p" has one.
    EXPECT_TRUE(copy.versions.empty());
    // The copy keeps the dates of our page, so it does not look as if it had been written at the
    // time of the merge.
    EXPECT_EQ(copy.created, mine.created);
    EXPECT_EQ(copy.modified, mine.modified);
    ASSERT_EQ(copy.blocks.size(), 2u);
    EXPECT_NE(copy.blocks[0].id, "blk-p");
    EXPECT_NE(copy.blocks[1].id, "blk-p2");
    ASSERT_EQ(copy.ink.size(), 1u);
    EXPECT_NE(copy.ink[0].id, "ink-p");
    // The connector must name the new ids of its two blocks, in the same direction as before: from
    // the first to the second.
    EXPECT_EQ(copy.ink[0].from_block_id, copy.blocks[0].id);
    EXPECT_EQ(copy.ink[0].to_block_id, copy.blocks[1].id);
    EXPECT_EQ(merge::summary(m.report),
              "Merged changes from another Pimo: 0 pages from there, 0 pages from here, 1 page changed in both, "
              "kept twice");
}

// Besides the workspace, the merge returns what it did: which copy belongs to which page, how old
// ids map to new ones, and how each page was counted. Later steps such as `follow_copies` and
// `combine` work from these records.
TEST(Merge, TellsWhichCopyItMadeOfWhichPageAndItsIds) {
    Workspace base = make_workspace({make_notebook("n1", {make_section("s1", {make_page("p"), make_page("q")})})});
    {
        model::InkStroke stroke;
        stroke.id = "ink-p";
        stroke.points = {{0, 0, 0.5f}, {1, 1, 0.5f}};
        find_live(base, "p")->mut().ink.push_back(stroke);
    }
    Workspace ours = base, theirs = base;
    set_text(ours, "p", "ours");
    set_text(theirs, "p", "theirs");
    set_text(ours, "q", "ours q");
    const merge::Merged m = run(base, ours, theirs);

    ASSERT_EQ(m.copies.size(), 1u);
    const merge::KeptCopy& kept = m.copies[0];
    EXPECT_EQ(kept.page, "p");
    const NotePage* copy = live_page(m.workspace, kept.copy);
    ASSERT_NE(copy, nullptr);
    // Blocks and strokes share one map from the id on our page to the id on the copy.
    EXPECT_EQ(kept.ids.at("blk-p"), copy->blocks[0].id);
    EXPECT_EQ(kept.ids.at("ink-p"), copy->ink[0].id);
    EXPECT_EQ(m.counted.at("p"), merge::Counted::KeptTwice);
    EXPECT_EQ(m.counted.at("q"), merge::Counted::FromHere);
    // `counted` is keyed by the page that was in conflict. The copy must not appear there, or one
    // conflict would count as two pages when results are combined.
    EXPECT_FALSE(m.counted.contains(kept.copy));
}

// The window went on changing a page kept twice while the merge was written: its
// changes, merged on top with both of its sides following the copies, land in
// the copy it has, and the counts are those of one merge. A note it added meanwhile
// is where `in_copy` says it is.
TEST(Merge, LaterChangesFollowTheCopyInsteadOfKeepingThePageTwiceAgain) {
    // Two rounds of merging. The first gives `written`, with a copy of "p" and "q" taken from
    // there. The second merges what the window typed since then, and must change the existing copy
    // instead of finding "p" in conflict again.
    Workspace base = make_workspace({make_notebook("n1", {make_section("s1", {make_page("p"), make_page("q")})})});
    Workspace ours = base, theirs = base;
    set_text(ours, "p", "ours");
    edit(ours, "p").title = "B1.3";
    set_text(theirs, "p", "theirs");
    set_text(theirs, "q", "theirs q");
    const merge::Merged written = run(base, ours, theirs);
    ASSERT_EQ(written.copies.size(), 1u);

    // Starts from `ours` and not from the merged result, because the window had not yet received
    // the merge when it went on typing.
    Workspace later = ours;
    set_text(later, "p", "ours, typed on");
    edit(later, "p").title = "B1.4";
    model::NoteBlock added;
    added.id = "blk-added";
    added.text = "added meanwhile";
    added.y = 200.0f;
    edit(later, "p").blocks.push_back(added);
    // `ours` is the base of this round, `later` is this side and the first result is the other
    // side. Both window states are passed through `follow_copies`, so the difference between them
    // lies on the copy and not on "p". The page "p" then has no change from here, and the first
    // merge's "theirs" stays.
    const merge::Merged on_top = run(merge::follow_copies(ours, written.copies),
                                     merge::follow_copies(later, written.copies), written.workspace);

    const NoteSection& s1 = *find_section(on_top.workspace, "s1");
    // "p", its copy and "q". A fourth page would mean that the second round had made another copy
    // of "p".
    ASSERT_EQ(s1.pages.size(), 3u) << "one copy per conflict";
    EXPECT_EQ(text_of(live_page(on_top.workspace, "p")), "theirs");
    const NotePage* copy = live_page(on_top.workspace, written.copies[0].copy);
    ASSERT_NE(copy, nullptr);
    // The new title from the window carries the same ending as the first copy's title did, so a
    // rename made meanwhile shows on the copy too.
    EXPECT_EQ(copy->title, "B1.4 (from this window)");
    EXPECT_EQ(text_of(copy), "ours, typed on");
    EXPECT_EQ(copy->blocks[0].id, written.copies[0].ids.at("blk-p"));
    EXPECT_EQ(copy->blocks[0].id, merge::in_copy(written.copies[0], "blk-p"));
    ASSERT_EQ(copy->blocks.size(), 2u);
    EXPECT_EQ(copy->blocks[1].text, "added meanwhile");
    // The added block is not in the copy's id map, since it did not exist when the copy was made.
    // `in_copy` must still give the id it has on the copy.
    EXPECT_EQ(copy->blocks[1].id, merge::in_copy(written.copies[0], "blk-added"));
    EXPECT_TRUE(on_top.copies.empty());
    merge::Merged both = written;
    // Folds the second round into the first. The further edit to the copy belongs to a conflict
    // already counted, so report, copies and `counted` stay as the first merge left them, with "q"
    // as the one page from there.
    merge::combine(both, on_top);
    EXPECT_EQ(both.report, written.report);
    EXPECT_EQ(written.report, (merge::MergeReport{.from_here = 0, .from_there = 1, .kept_twice = 1}));
    EXPECT_EQ(both.copies, written.copies);
    EXPECT_EQ(both.counted, written.counted);
}

// A page the first merge took from the other copy, changed here again meanwhile,
// is one more conflict: counted once, as kept twice.
TEST(Merge, APageTakenFromThereAndChangedHereLaterCountsAsKeptTwice) {
    // First round: "q" is edited only there, giving one page from there. Second round: the window
    // has edited the old "q" in the meantime, so its text differs from the one taken over and a
    // copy is made.
    Workspace base = make_workspace({make_notebook("n1", {make_section("s1", {make_page("p"), make_page("q")})})});
    Workspace ours = base, theirs = base;
    set_text(theirs, "q", "theirs q");
    const merge::Merged written = run(base, ours, theirs);
    Workspace later = ours;
    set_text(later, "q", "ours q, later");
    // The window's state before the first merge is the base here, because `later` grew from it.
    // Against that base, "q" changed on both sides: "ours q, later" here and "theirs q" in the
    // written workspace.
    const merge::Merged on_top = run(ours, later, written.workspace);
    merge::Merged both = written;
    merge::combine(both, on_top);
    // Combining moves "q" from one count to another: from there goes from 1 to 0 and kept twice
    // from 0 to 1. Simply adding the reports would count the page two times.
    EXPECT_EQ(both.report, (merge::MergeReport{.from_here = 0, .from_there = 0, .kept_twice = 1}));
    EXPECT_EQ(both.counted.at("q"), merge::Counted::KeptTwice);
    EXPECT_EQ(both.copies, on_top.copies);
}

// A merge installed here whose save met a later save of the other copy is merged
// again over that save, the merged workspace being this window's side: its copies
// are new pages here, and one more conflict on a page it kept twice makes one more
// copy. Counted together, each copy is one page kept twice and every other page
// counts once.
TEST(Merge, AnInstalledMergeMergedAgainOverALaterSaveCountsEachCopyOnce) {
    // One page for each way of being counted: "p" is kept twice, "q" comes from here, "r" comes
    // from there, and "u" is untouched until a case changes it.
    Workspace base = make_workspace(
        {make_notebook("n1", {make_section("s1", {make_page("p"), make_page("q"), make_page("r"), make_page("u")})})});
    Workspace ours = base, theirs = base;
    set_text(ours, "p", "ours");
    set_text(theirs, "p", "theirs");
    set_text(ours, "q", "ours q");
    set_text(theirs, "r", "theirs r");
    const merge::Merged installed = run(base, ours, theirs);
    ASSERT_EQ(installed.report, (merge::MergeReport{.from_here = 1, .from_there = 1, .kept_twice = 1}));

    struct Case {
        const char* name;
        // What this window and the other copy changed after the install.
        std::function<void(Workspace& here, Workspace& there)> change;
        merge::MergeReport report;
        std::size_t copies;
    };
    // The counts start at 1 from here, 1 from there and 1 kept twice. A change to "u" there adds
    // one from there. A new conflict on "p" adds a second copy. A conflict on "q" or "r" moves
    // that page from its old count to kept twice, so with "q" the figures become 0, 1 and 2.
    const Case cases[] = {
        {"nothing more of the pages counted", [](Workspace&, Workspace& there) { set_text(there, "u", "there u"); },
         {.from_here = 1, .from_there = 2, .kept_twice = 1}, 1},
        {"the page kept twice changed in both again",
         [](Workspace& here, Workspace& there) {
             set_text(here, "p", "here again");
             set_text(there, "p", "there again");
         },
         {.from_here = 1, .from_there = 1, .kept_twice = 2}, 2},
        {"a page from here changed in both",
         [](Workspace& here, Workspace& there) {
             set_text(here, "q", "here q again");
             set_text(there, "q", "there q");
         },
         {.from_here = 0, .from_there = 1, .kept_twice = 2}, 2},
        {"a page from there changed in both",
         [](Workspace& here, Workspace& there) {
             set_text(here, "r", "here r");
             set_text(there, "r", "there r again");
         },
         {.from_here = 1, .from_there = 0, .kept_twice = 2}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Workspace here = installed.workspace, there = theirs;
        c.change(here, there);
        // The base is now `theirs`, since the installed workspace already contains that save.
        // Against it, the first copy of "p" looks like a new page made here, and the edits to "q"
        // look like changes from here.
        const merge::Merged again = run(theirs, here, there);
        merge::Merged both = installed;
        merge::combine(both, again);
        EXPECT_EQ(both.report, c.report);
        EXPECT_EQ(both.copies.size(), c.copies);
        // Each copy stands for one conflict, so a page in conflict in both rounds adds two here,
        // although it is a single key in `counted`.
        EXPECT_EQ(both.report.kept_twice, both.copies.size());
        // The first copy is a new page for the second round, which would count it as from here.
        // Combining has to leave it out because it already stands for "p" being kept twice.
        EXPECT_FALSE(both.counted.contains(installed.copies[0].copy));
    }
}

// A window whose edit holds what its commit refused keeps a page twice itself,
// after the merge: the page as merged stays, its own version goes right after it
// and its subpages, and the page counts once, as kept twice.
TEST(Merge, APageKeptTwiceAfterTheMergeIsPlacedAndCountedAsTheMergeWould) {
    // `keep_twice` adds a copy to a merge that is already finished. The result must look as if the
    // merge had found the conflict itself: same place after the subtree, same title, same records
    // and same counts.
    Workspace base = make_workspace(
        {make_notebook("n1", {make_section("s1", {make_page("p"), make_page("c", 1), make_page("q")})})});
    struct Case {
        const char* name;
        std::function<void(Workspace& ours, Workspace& theirs)> change;
        merge::MergeReport report;
    };
    // In the first case "p" was counted as from there, and that count drops to 0 when the page
    // becomes kept twice. In the second the merge had not counted "p" at all, so one is added and
    // the count for "q" stays.
    const Case cases[] = {
        {"a page from there", [](Workspace&, Workspace& theirs) { set_text(theirs, "p", "theirs"); },
         {.from_here = 0, .from_there = 0, .kept_twice = 1}},
        {"a page the merge left alone", [](Workspace& ours, Workspace&) { set_text(ours, "q", "ours q"); },
         {.from_here = 1, .from_there = 0, .kept_twice = 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Workspace ours = base, theirs = base;
        c.change(ours, theirs);
        merge::Merged m = run(base, ours, theirs);
        const merge::Merged unchanged = m;
        // A page that the merged workspace does not hold cannot be kept twice. The call says so by
        // returning false, and the next checks make sure nothing was changed on the way.
        EXPECT_FALSE(merge::keep_twice(m, make_page("gone")));
        EXPECT_EQ(m.workspace, unchanged.workspace);
        EXPECT_EQ(m.report, unchanged.report);

        const NotePage& mine = **find_live(ours, "p");
        ASSERT_TRUE(merge::keep_twice(m, mine));
        EXPECT_EQ(m.report, c.report);
        EXPECT_EQ(m.counted.at("p"), merge::Counted::KeptTwice);
        const NoteSection& s1 = *find_section(m.workspace, "s1");
        ASSERT_EQ(page_ids(s1).size(), 4u);
        EXPECT_EQ(page_ids(s1)[0], "p");
        EXPECT_EQ(page_ids(s1)[1], "c");
        EXPECT_EQ(page_ids(s1)[3], "q");
        // Compares addresses and not content: the merged page must still be the same object that
        // the earlier copy of the result refers to, so adding a copy does not rebuild the page it
        // belongs to.
        EXPECT_EQ(&*s1.pages[0], live_page(unchanged.workspace, "p"));
        const NotePage& copy = *s1.pages[2];
        EXPECT_EQ(copy.title, "Page p (from this window)");
        EXPECT_EQ(copy.level, 0);
        EXPECT_EQ(text_of(&copy), text_of(&mine));
        ASSERT_EQ(m.copies.size(), 1u);
        EXPECT_EQ(m.copies[0].page, "p");
        EXPECT_EQ(m.copies[0].copy, copy.id);
        EXPECT_EQ(m.copies[0].ids.at("blk-p"), copy.blocks[0].id);
        // Validation covers the ids too, so a copy that kept a block id of the original would fail
        // here.
        EXPECT_TRUE(validate::workspace(m.workspace));
    }
}

// A note the window brought back after the copy was made (its deletion undone)
// is one the other version of the page still holds: it is named afresh for the
// copy. One added meanwhile keeps its id, and what the copy named stays named.
TEST(Merge, ANoteBroughtBackAfterTheCopyIsNamedAfreshForIt) {
    // The second block is in the base, was deleted here and is still on their page. So the copy is
    // made without it, while the merged "p" holds it under the id "blk-back".
    Workspace base = make_workspace({make_notebook("n1", {make_section("s1", {make_page("p")})})});
    model::NoteBlock back;
    back.id = "blk-back";
    back.y = 100.0f;
    edit(base, "p").blocks.push_back(back);
    Workspace ours = base, theirs = base;
    // Removes "blk-back", the block added last. This is the change from here that conflicts with
    // the new text there.
    edit(ours, "p").blocks.pop_back();
    set_text(theirs, "p", "theirs");
    merge::Merged m = run(base, ours, theirs);
    ASSERT_EQ(m.copies.size(), 1u);
    ASSERT_FALSE(m.copies[0].ids.contains("blk-back"));
    const std::string named = m.copies[0].ids.at("blk-p");

    // Equal to the base, which means the deletion has been undone in the window. The block added
    // below is one that no other version of the page has.
    Workspace later = base;
    model::NoteBlock added;
    added.id = "blk-added";
    added.y = 200.0f;
    edit(later, "p").blocks.push_back(added);
    // Looks for blocks of the window's page that the copy has no name for but the merged workspace
    // already holds. "blk-back" is one, and using its id on the copy too would put the id in the
    // workspace twice. "blk-added" is not in the workspace, so it needs no new name.
    merge::name_returned(m.copies, later, m.workspace);
    const merge::KeptCopy& kept = m.copies[0];
    EXPECT_EQ(kept.ids.at("blk-p"), named);
    ASSERT_TRUE(kept.ids.contains("blk-back"));
    EXPECT_NE(kept.ids.at("blk-back"), "blk-back");
    EXPECT_FALSE(kept.ids.contains("blk-added"));

    // Merged on top, the workspace holds every id once.
    const merge::Merged on_top = run(merge::follow_copies(ours, m.copies), merge::follow_copies(later, m.copies),
                                     m.workspace);
    const NotePage* copy = live_page(on_top.workspace, kept.copy);
    ASSERT_NE(copy, nullptr);
    // The block the copy was made with, the one brought back and the one added meanwhile.
    EXPECT_EQ(copy->blocks.size(), 3u);
}

// The conflict rule also holds for pages that both sides have in the bin. The copy gets an entry
// right behind the original, with the same section and deletion time, and does not return to a
// live section.
TEST(Merge, CopyOfABinnedPageFollowsItInTheBin) {
    Workspace base = decision_base(true);
    Workspace ours = base, theirs = base;
    // Changed through the bin entry because `edit` and `set_text` find live pages only.
    ours.trash[0].page.mut().blocks[0].text = "ours";
    theirs.trash[0].page.mut().blocks[0].text = "theirs";
    const merge::Merged m = run(base, ours, theirs);
    ASSERT_EQ(m.workspace.trash.size(), 2u);
    EXPECT_EQ(m.workspace.trash[0].page->id, "p");
    EXPECT_EQ(m.workspace.trash[0].page->blocks[0].text, "theirs");
    EXPECT_EQ(m.workspace.trash[1].page->blocks[0].text, "ours");
    EXPECT_EQ(m.workspace.trash[1].section_id, "s1");
    EXPECT_EQ(m.workspace.trash[1].deleted, at(10));
    EXPECT_EQ(m.report.kept_twice, 1u);
}

TEST(Merge, CopiesOfNestedPagesKeepTheirOrder) {
    // Copies made in page order: a deeper page's copy stays inside its parent's subtree.
    Workspace base = make_workspace({make_notebook(
        "n1", {make_section("s1", {make_page("a"), make_page("b", 1), make_page("c", 2), make_page("d")})})});
    Workspace ours = base, theirs = base;
    for (const char* id : {"a", "b", "c"}) {
        set_text(ours, id, "ours");
        set_text(theirs, id, "theirs");
    }
    const merge::Merged m = run(base, ours, theirs);
    const NoteSection& s1 = *find_section(m.workspace, "s1");
    std::vector<std::string> titles;
    for (const auto& p : s1.pages) titles.push_back(p->title);
    // Traced in page order: the copy of "a" goes behind its subtree a, b, c. The copy of "b" then
    // goes behind c, and the copy of "c" right behind c. Each copy stays in front of the ones made
    // before it, so c's copy remains in b's subtree and b's copy in a's.
    EXPECT_EQ(titles, (std::vector<std::string>{"Page a", "Page b", "Page c", "Page c (from this window)",
                                                "Page b (from this window)", "Page a (from this window)", "Page d"}));
    EXPECT_EQ(page_levels(s1), (std::vector<std::int32_t>{0, 1, 2, 2, 1, 0, 0}));
    EXPECT_EQ(m.report.kept_twice, 3u);
}

// A title may have 500 characters, and the ending has to fit within that. A title that is already
// full stays as it is. With 490 characters there is room for 10 more, which are " (from thi". A
// blank title is dropped, so the ending stands alone without a leading space.
TEST(Merge, CopyTitleIsCutToTheTitleLimit) {
    const std::string long_title(500, 'x');
    NotePage p = make_page("p");
    p.title = long_title;
    EXPECT_EQ(merge::fresh_copy(p).title, long_title);
    p.title = std::string(490, 'x');
    EXPECT_EQ(merge::fresh_copy(p).title, std::string(490, 'x') + " (from thi");
    p.title = "  ";
    EXPECT_EQ(merge::fresh_copy(p).title, "(from this window)");
}

// --- Recovered -----------------------------------------------------------------

TEST(Merge, PagesOfASectionDeletedThereGoToOneRecoveredSection) {
    // Two pages are added here to a section that was deleted there. They cannot go where they were
    // and must not be lost, so both go into one new section at the end of the notebook.
    const Workspace base = decision_base(false);
    Workspace ours = base, theirs = base;
    add_page(ours, "s2", make_page("new1"));
    add_page(ours, "s2", make_page("new2"));
    delete_section(theirs, "s2", 50);
    const merge::Merged m = run(base, ours, theirs);

    const Notebook& n1 = m.workspace.notebooks[0];
    // s1, s3 and Recovered. A section for each stray page would give four.
    ASSERT_EQ(n1.sections.size(), 3u);
    const NoteSection& recovered = n1.sections.back();
    EXPECT_EQ(recovered.title, "Recovered");
    EXPECT_EQ(page_ids(recovered), (std::vector<std::string>{"new1", "new2"}));
    // Recovered pages are also counted as from here, so the 2 appears in both figures. The one
    // page from there is "x", which went to the bin with its section.
    EXPECT_EQ(m.report, (merge::MergeReport{.from_here = 2, .from_there = 1, .recovered = 2}));
    EXPECT_NE(trashed(m.workspace, "x"), nullptr);
    EXPECT_EQ(merge::summary(m.report),
              "Merged changes from another Pimo: 1 page from there, 2 pages from here, 2 pages put in Recovered");
}

// In their workspace n1 is the first notebook left, but this side deleted it. Putting Recovered
// there would keep n1 alive, so the first notebook that stays, n3, has to take it.
TEST(Merge, RecoveredPassesOverANotebookDeletedHere) {
    // Here: n1 deleted and y moved into s2. There: s2's notebook n2 deleted.
    const Workspace base = make_workspace(
        {make_notebook("n1", {make_section("s1", {make_page("a")})}),
         make_notebook("n2", {make_section("s2", {make_page("b")})}),
         make_notebook("n3", {make_section("s3", {make_page("y")})})});
    Workspace ours = base, theirs = base;
    trash_page(ours, "a", 40);
    ours.notebooks.erase(ours.notebooks.begin());
    // "y" changed only its place, and its new section no longer exists there. A move made here is
    // therefore enough for a page to be recovered, even without an edit.
    move_page(ours, "y", "s2");
    trash_page(theirs, "b", 50);
    // The second element is n2. Its page was put in the bin first, as happens when a notebook is
    // deleted with its pages.
    theirs.notebooks.erase(theirs.notebooks.begin() + 1);
    const merge::Merged m = run(base, ours, theirs);
    EXPECT_EQ(notebook_ids(m.workspace), (Ids{"n3"}));
    const NoteSection& recovered = m.workspace.notebooks[0].sections.back();
    EXPECT_EQ(recovered.title, "Recovered");
    EXPECT_EQ(page_ids(recovered), (Ids{"y"}));
    EXPECT_EQ(m.report.recovered, 1u);
}

// Each side deletes a different notebook, so none of the two is left to hold Recovered. The edit
// to "b" made here beats its deletion there, and the page needs a notebook made for it.
TEST(Merge, RecoveredGetsItsOwnNotebookWhenEveryNotebookWasDeletedHere) {
    const Workspace base = make_workspace({make_notebook("n1", {make_section("s1", {make_page("a")})}),
                                           make_notebook("n2", {make_section("s2", {make_page("b")})})});
    Workspace ours = base, theirs = base;
    trash_page(ours, "a", 40);
    ours.notebooks.erase(ours.notebooks.begin());
    set_text(ours, "b", "ours");
    trash_page(theirs, "b", 50);
    theirs.notebooks.erase(theirs.notebooks.begin() + 1);
    const merge::Merged m = run(base, ours, theirs);
    ASSERT_EQ(m.workspace.notebooks.size(), 1u);
    EXPECT_EQ(m.workspace.notebooks[0].title, "Recovered");
    EXPECT_EQ(page_ids(m.workspace.notebooks[0].sections.at(0)), (Ids{"b"}));
}

TEST(Merge, RecoveredMakesANotebookWhenNoneIsLeft) {
    const Workspace base = make_workspace({make_notebook("n1", {make_section("s1", {make_page("a")})})});
    Workspace ours = base, theirs = base;
    set_text(ours, "a", "ours");
    // Clearing the list puts nothing in the bin, so for the merge the page "a" was removed for
    // good there. The edit made here still keeps it.
    theirs.notebooks.clear();
    const merge::Merged m = run(base, ours, theirs);
    ASSERT_EQ(m.workspace.notebooks.size(), 1u);
    const Notebook& n = m.workspace.notebooks[0];
    EXPECT_EQ(n.title, "Recovered");
    // The notebook is a new one. Reusing the id "n1" would make it look like the notebook that was
    // deleted there.
    EXPECT_NE(n.id, "n1");
    ASSERT_EQ(n.sections.size(), 1u);
    EXPECT_EQ(n.sections[0].title, "Recovered");
    EXPECT_EQ(page_ids(n.sections[0]), (std::vector<std::string>{"a"}));
    EXPECT_EQ(m.report.recovered, 1u);
    // No side had chosen a page, so the merge selects the first one in the workspace.
    EXPECT_EQ(m.workspace.settings.selected_page_id, "a");
}

// --- Page order -------------------------------------------------------------------

struct OrderCase {
    const char* name;
    std::vector<std::pair<std::string, int>> base, ours, theirs, merged;

    friend void PrintTo(const OrderCase& c, std::ostream* os) { *os << c.name; }
};

// Builds section s1 from a list of ids and levels. Pages that exist in `from` are copied from
// there, so they differ from the base in level and position only. Each gets a new handle even when
// nothing changed, so the merge has to recognise unchanged pages by value.
NoteSection listed_section(const std::vector<std::pair<std::string, int>>& list, const Workspace* from) {
    NoteSection s = make_section("s1", {});
    for (const auto& [id, level] : list) {
        const NotePage* existing = from ? live_page(*from, id) : nullptr;
        NotePage p = existing ? *existing : make_page(id);
        p.level = level;
        s.pages.emplace_back(std::move(p));
    }
    return s;
}

class PageOrder : public testing::TestWithParam<OrderCase> {};

// Compares ids and levels together, because a right order with a wrong level would give the pages
// different parents.
TEST_P(PageOrder, SettlesTheSectionOrder) {
    const OrderCase& c = GetParam();
    const Workspace base = make_workspace({make_notebook("n1", {listed_section(c.base, nullptr)})});
    const Workspace ours = make_workspace({make_notebook("n1", {listed_section(c.ours, &base)})});
    const Workspace theirs = make_workspace({make_notebook("n1", {listed_section(c.theirs, &base)})});
    const merge::Merged m = run(base, ours, theirs);
    std::vector<std::pair<std::string, int>> got;
    for (const auto& p : m.workspace.notebooks[0].sections[0].pages) got.emplace_back(p->id, p->level);
    EXPECT_EQ(got, c.merged);
}

// Their order wins if they changed it; otherwise ours is used. A page new on one side is put
// behind the page it followed there. With c, a, a1, b there and a new "n" behind a1 here, the
// result is c, a, a1, n, b. If the new page is less deep than the page before it, it goes behind
// the subtree of the ancestor at its level: "n" at level 1 after a2 lands behind all of a1. A page
// without a predecessor goes first.
const OrderCase kOrderCases[] = {
    {"TheirsReorderWins",
     {{"a", 0}, {"b", 0}, {"c", 0}},
     {{"a", 0}, {"b", 0}, {"c", 0}},
     {{"c", 0}, {"a", 0}, {"b", 0}},
     {{"c", 0}, {"a", 0}, {"b", 0}}},
    {"OursReorderWinsWhenTheirsKeptBase",
     {{"a", 0}, {"b", 0}, {"c", 0}},
     {{"b", 0}, {"c", 0}, {"a", 0}},
     {{"a", 0}, {"b", 0}, {"c", 0}},
     {{"b", 0}, {"c", 0}, {"a", 0}}},
    {"BothReorderTheirsWins",
     {{"a", 0}, {"b", 0}, {"c", 0}},
     {{"b", 0}, {"a", 0}, {"c", 0}},
     {{"c", 0}, {"b", 0}, {"a", 0}},
     {{"c", 0}, {"b", 0}, {"a", 0}}},
    {"NewPageFollowsItsPredecessorAndItsSubpages",
     {{"a", 0}, {"a1", 1}, {"b", 0}, {"c", 0}},
     {{"a", 0}, {"a1", 1}, {"n", 0}, {"b", 0}, {"c", 0}},
     {{"c", 0}, {"a", 0}, {"a1", 1}, {"b", 0}},
     {{"c", 0}, {"a", 0}, {"a1", 1}, {"n", 0}, {"b", 0}}},
    {"DeeperNewPageGoesRightAfterItsParent",
     {{"a", 0}, {"a1", 1}, {"b", 0}},
     {{"a", 0}, {"n", 1}, {"a1", 1}, {"b", 0}},
     {{"b", 0}, {"a", 0}, {"a1", 1}},
     {{"b", 0}, {"a", 0}, {"n", 1}, {"a1", 1}}},
    {"NewFirstPageGoesFirst",
     {{"a", 0}, {"b", 0}},
     {{"n", 0}, {"a", 0}, {"b", 0}},
     {{"b", 0}, {"a", 0}},
     {{"n", 0}, {"b", 0}, {"a", 0}}},
    {"TheirNewPageFollowsItsPredecessorInOurOrder",
     {{"a", 0}, {"b", 0}, {"c", 0}},
     {{"c", 0}, {"b", 0}, {"a", 0}},
     {{"a", 0}, {"t", 0}, {"b", 0}, {"c", 0}},
     {{"c", 0}, {"b", 0}, {"a", 0}, {"t", 0}}},
    {"ShallowerNewPageClimbsToAnAncestor",
     {{"a", 0}, {"a1", 1}, {"a2", 2}, {"b", 0}},
     {{"a", 0}, {"a1", 1}, {"a2", 2}, {"n", 1}, {"b", 0}},
     {{"b", 0}, {"a", 0}, {"a1", 1}, {"a2", 2}},
     {{"b", 0}, {"a", 0}, {"a1", 1}, {"a2", 2}, {"n", 1}}},
    {"IndentHereIsCarriedOver",
     {{"a", 0}, {"b", 0}, {"c", 0}},
     {{"a", 0}, {"b", 1}, {"c", 0}},
     {{"a", 0}, {"b", 0}, {"c", 0}},
     {{"a", 0}, {"b", 1}, {"c", 0}}},
};

INSTANTIATE_TEST_SUITE_P(Merge, PageOrder, testing::ValuesIn(kOrderCases),
                         [](const testing::TestParamInfo<OrderCase>& info) { return info.param.name; });

TEST(Merge, PageMovedHereIntoAReorderedSectionLandsAfterItsPredecessor) {
    const Workspace base = make_workspace({make_notebook(
        "n1", {make_section("s1", {make_page("a"), make_page("b"), make_page("c")}),
               make_section("s2", {make_page("m")})})});
    Workspace ours = base, theirs = base;
    // Here: m moves between a and b. There: s1 reversed.
    NoteSection& s1 = *find_section(ours, "s1");
    // Takes the page out of s2. The reference to s1 stays valid, since no section is added or
    // removed.
    model::PageRef m = take_live(ours, "m");
    s1.pages.insert(s1.pages.begin() + 1, m);
    // Their order of s1 becomes c, b, a, so it wins over the base order. "m" stood behind "a" here
    // and goes behind "a" in the new order, which puts it last.
    std::reverse(find_section(theirs, "s1")->pages.begin(), find_section(theirs, "s1")->pages.end());
    const merge::Merged merged = run(base, ours, theirs);
    EXPECT_EQ(page_ids(*find_section(merged.workspace, "s1")), (std::vector<std::string>{"c", "b", "a", "m"}));
    EXPECT_TRUE(find_section(merged.workspace, "s2")->pages.empty());
}

// --- Recycle bin and selection ----------------------------------------------------

// Deletes into a full bin on both sides each remove the bin's oldest entry for
// good; the merge keeps both purges, both deleted pages, and the bin at its limit.
TEST(Merge, DeletesIntoAFullBinOnBothSidesKeepTheirPurges) {
    // 2000 of the 2003 pages go to the bin, which fills it. The last three stay live: one to
    // delete here, one to delete there and one to edit there.
    std::vector<NotePage> pages;
    for (int i = 0; i < 2003; ++i) pages.push_back(make_page("p" + std::to_string(i)));
    Workspace base = make_workspace({make_notebook("n1", {make_section("s1", std::move(pages))})});
    for (int i = 0; i < 2000; ++i) trash_page(base, "p" + std::to_string(i), 200 + i);
    // The entry deleted longest ago stands second in the bin.
    base.trash[1].deleted = at(100);

    // Real sessions are used so that the purge from the full bin is the one the program makes, and
    // not one imitated by the helpers.
    Session here(base), there(base);
    auto ours_removed = here.delete_page("p2000");
    auto theirs_removed = there.delete_page("p2001");
    ASSERT_TRUE(ours_removed && theirs_removed);
    // `delete_page` gives the number of entries it had to drop from the bin. Both sides drop the
    // same one, p1.
    EXPECT_EQ(*ours_removed, 1u);
    EXPECT_EQ(*theirs_removed, 1u);
    ASSERT_TRUE(there.edit_page("p2002", "Edit", false, [](NotePage& p) -> Result<void> {
        p.title = "Edited there";
        return {};
    }));
    const merge::Merged m = run(base, here.workspace(), there.workspace());

    // p1 left both bins; the union of the rest is one over the limit, and p0 is now
    // the entry deleted longest ago.
    EXPECT_EQ(m.report.trimmed, 1u);
    // The base had 2000 entries. Without p1 there are 1999, and the two new deletions make 2001,
    // so exactly one more has to go.
    ASSERT_EQ(m.workspace.trash.size(), 2000u);
    EXPECT_EQ(trashed(m.workspace, "p1"), nullptr);
    EXPECT_EQ(trashed(m.workspace, "p0"), nullptr);
    EXPECT_NE(trashed(m.workspace, "p2000"), nullptr);
    EXPECT_NE(trashed(m.workspace, "p2001"), nullptr);
    EXPECT_EQ(live_page(m.workspace, "p2002")->title, "Edited there");
    EXPECT_TRUE(validate::workspace(m.workspace));
}

TEST(Merge, FullRecycleBinLosesTheEntriesDeletedLongestAgo) {
    // 1997 entries in base; 3 more pages deleted there and 3 here: 2003 in the union.
    std::vector<NotePage> pages;
    for (int i = 0; i < 2003; ++i) pages.push_back(make_page("p" + std::to_string(i)));
    Workspace base = make_workspace({make_notebook("n1", {make_section("s1", std::move(pages))})});
    // The times rise with the index from 200 to 2196, so these entries are newer than those
    // deleted at time 100 below, although they come first in the list.
    for (int i = 0; i < 1997; ++i) trash_page(base, "p" + std::to_string(i), 200 + i);
    Workspace ours = base, theirs = base;
    // Three deletions there and two here share the time 100, which forces a choice between equal
    // entries. Three have to go, and position in the merged list decides. Their entries come
    // before ours there, so p1997 to p1999 are the ones removed.
    for (const char* id : {"p1997", "p1998", "p1999"}) trash_page(theirs, id, 100);
    trash_page(ours, "p2000", 100);
    trash_page(ours, "p2001", 100);
    trash_page(ours, "p2002", 5000);
    // Each side holds exactly 2000 entries and is valid by itself. It is only the union, with
    // 2003, that exceeds the limit.
    ASSERT_TRUE(validate::workspace(ours));
    ASSERT_TRUE(validate::workspace(theirs));
    const merge::Merged m = run(base, ours, theirs);

    // Five entries share the oldest time; the three earliest in the list go.
    EXPECT_EQ(m.report, (merge::MergeReport{.from_here = 3, .from_there = 3, .trimmed = 3}));
    ASSERT_EQ(m.workspace.trash.size(), 2000u);
    for (const char* id : {"p1997", "p1998", "p1999"}) EXPECT_EQ(trashed(m.workspace, id), nullptr) << id;
    // The survivors keep their order: the base entries first, then the ones deleted here. Trimming
    // must take entries out without sorting the bin by time.
    EXPECT_EQ(m.workspace.trash[0].page->id, "p0");
    EXPECT_EQ(m.workspace.trash[1996].page->id, "p1996");
    EXPECT_EQ(m.workspace.trash[1997].page->id, "p2000");
    EXPECT_EQ(m.workspace.trash[1998].page->id, "p2001");
    EXPECT_EQ(m.workspace.trash[1999].page->id, "p2002");
    EXPECT_EQ(merge::summary(m.report),
              "Merged changes from another Pimo: 3 pages from there, 3 pages from here, 3 pages deleted longest ago "
              "removed from the full Recycle Bin");
}

// The selected page on each side, a change made there, and the page that should be selected after
// the merge. The base is the same for each row, and nothing is changed here apart from the
// selection.
struct SelectionCase {
    const char* name;
    model::OptText ours, theirs;
    std::function<void(Workspace&)> theirs_change;
    model::OptText expected;

    friend void PrintTo(const SelectionCase& c, std::ostream* os) { *os << c.name; }
};

class Selection : public testing::TestWithParam<SelectionCase> {};

TEST_P(Selection, SettlesTheSelectedPage) {
    const SelectionCase& c = GetParam();
    const Workspace base = decision_base(false);
    Workspace ours = base, theirs = base;
    ours.settings.selected_page_id = c.ours;
    theirs.settings.selected_page_id = c.theirs;
    c.theirs_change(theirs);
    EXPECT_EQ(run(base, ours, theirs).workspace.settings.selected_page_id, c.expected);
}

// The choices are tried in turn: our selected page if it is live in the result, then theirs, then
// the first page of the workspace. With no live page left, nothing is selected. A page in the bin
// does not count as live, so OursInTheBinTakesTheirs goes on to "y".
const SelectionCase kSelectionCases[] = {
    {"OursStays", "p", "x", nothing, "p"},
    {"OursPurgedThereTakesTheirs", "p", "x",
     [](Workspace& w) {
         trash_page(w, "p", 20);
         purge(w, "p");
     },
     "x"},
    {"OursInTheBinTakesTheirs", "p", "y", [](Workspace& w) { trash_page(w, "p", 20); }, "y"},
    {"BothGoneTakesTheFirstPage", "p", "p",
     [](Workspace& w) {
         trash_page(w, "p", 20);
         purge(w, "p");
     },
     "a"},
    {"NoneTakesTheFirstPage", std::nullopt, std::nullopt, nothing, "a"},
    {"NoPagesLeftGivesNone", "p", std::nullopt,
     [](Workspace& w) {
         // These are all the pages of `decision_base`, so the merged workspace has no live page to
         // fall back on.
         for (const char* id : {"a", "p", "z", "x", "y"}) trash_page(w, id, 20);
     },
     std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Merge, Selection, testing::ValuesIn(kSelectionCases),
                         [](const testing::TestParamInfo<SelectionCase>& info) { return info.param.name; });

// --- Summary ----------------------------------------------------------------------

struct SummaryCase {
    // Counts not named in a row keep their defaults, so a row needs to name only what its sentence
    // depends on.
    merge::MergeReport report;
    const char* text;

    // Rows have no name of their own, so the expected sentence identifies them in the test output.
    friend void PrintTo(const SummaryCase& c, std::ostream* os) { *os << c.text; }
};

class Summary : public testing::TestWithParam<SummaryCase> {};

TEST_P(Summary, WordsTheCounts) { EXPECT_EQ(merge::summary(GetParam().report), GetParam().text); }

// The counts from there and from here appear even when they are 0, with "there" first. The other
// counts appear only when they are above zero. One page takes the singular and 0 takes the plural,
// as in "0 pages".
INSTANTIATE_TEST_SUITE_P(
    Merge, Summary,
    testing::Values(
        SummaryCase{{}, "Merged changes from another Pimo: 0 pages from there, 0 pages from here"},
        SummaryCase{{.from_here = 1, .from_there = 2, .kept_twice = 1},
                    "Merged changes from another Pimo: 2 pages from there, 1 page from here, 1 page changed in both, "
                    "kept twice"},
        SummaryCase{{.from_there = 1}, "Merged changes from another Pimo: 1 page from there, 0 pages from here"},
        SummaryCase{{.from_here = 12, .from_there = 0, .kept_twice = 0, .recovered = 1, .trimmed = 1},
                    "Merged changes from another Pimo: 0 pages from there, 12 pages from here, 1 page put in "
                    "Recovered, 1 page deleted longest ago removed from the full Recycle Bin"},
        SummaryCase{{.from_here = 0, .from_there = 0, .kept_twice = 3, .recovered = 0, .trimmed = 2},
                    "Merged changes from another Pimo: 0 pages from there, 0 pages from here, 3 pages changed in "
                    "both, kept twice, 2 pages deleted longest ago removed from the full Recycle Bin"}));

// --- Page helpers ---------------------------------------------------------------------

TEST(Merge, SameContentIgnoresDatesLevelAndFlagsOnly) {
    // The fields changed on `b` are those the merge settles apart from the content, so a
    // difference in them alone must not lead to a copy being kept. The creation date does belong
    // to the content, as the second entry of the list shows.
    const NotePage a = make_page("p");
    NotePage b = a;
    b.modified = at(99);
    b.level = 2;
    b.is_favorite = true;
    b.is_collapsed = true;
    EXPECT_TRUE(merge::same_content(a, b));
    const std::vector<std::function<void(NotePage&)>> changes = {
        [](NotePage& p) { p.title = "x"; },
        [](NotePage& p) { p.created = at(1); },
        [](NotePage& p) { p.paper = model::PaperStyle::Grid; },
        [](NotePage& p) { p.paper_color = 1; },
        [](NotePage& p) { p.blocks[0].text = "x"; },
        [](NotePage& p) { p.ink.emplace_back(); },
        [](NotePage& p) { p.versions.emplace_back(); },
    };
    // Each change is made to a new copy of `a`, so every field is proved to matter by itself. The
    // index in the message tells which one was overlooked.
    for (std::size_t i = 0; i < changes.size(); ++i) {
        NotePage c = a;
        changes[i](c);
        EXPECT_FALSE(merge::same_content(a, c)) << i;
    }
}

// --- Organisation: the outcome table -------------------------------------------------

Workspace organisation_base() {
    // n1 has a group tree, g1 with g2 below it, and s1 stands in g1. No section names g2, so it
    // can be deleted without leaving a reference behind. n2 has no groups, which makes it the
    // target for groups and sections that move.
    return make_workspace(
        {make_notebook("n1",
                       {make_section("s1", {make_page("p1")}, "g1"), make_section("s2", {make_page("p2")}),
                        make_section("s3", {make_page("p3")})},
                       {make_group("g1"), make_group("g2", "g1")}),
         make_notebook("n2", {make_section("s4", {make_page("p4")})})});
}

void rename_notebook(Workspace& w, const char* id, const char* title) { find_notebook(w, id)->title = title; }
void recolor_notebook(Workspace& w, const char* id) { find_notebook(w, id)->color = 0xFF112233; }
// Deletes a notebook together with its pages: each page goes to the bin under its own section's
// id, and then the notebook is removed. The notebook must exist.
void delete_notebook(Workspace& w, const char* id, std::int64_t time) {
    Notebook* n = find_notebook(w, id);
    for (const auto& s : n->sections)
        for (const auto& p : s.pages) w.trash.push_back({s.id, at(time), p});
    // Comes last because `n` points into this vector and the pages are read through it.
    std::erase_if(w.notebooks, [&](const Notebook& x) { return x.id == id; });
}
// Moves a section with its pages and title to the end of another notebook. Both ids must exist in
// the workspace.
void move_section(Workspace& w, const char* id, const char* notebook) {
    NoteSection s;
    for (auto& n : w.notebooks)
        for (auto it = n.sections.begin(); it != n.sections.end(); ++it)
            if (it->id == id) {
                s = std::move(*it);
                n.sections.erase(it);
                // Leaves both loops at once. The erase above has invalidated the iterators, so
                // neither loop may go on.
                goto found;
            }
found:
    // The group belongs to the old notebook and does not move along, so the section must stop
    // naming it.
    s.group_id.reset();
    find_notebook(w, notebook)->sections.push_back(std::move(s));
}

// One row: a change on each side of `organisation_base`, and a function that looks at the merged
// workspace. The report is not passed on, since the page tests cover it.
struct OrganisationCase {
    const char* name;
    std::function<void(Workspace&)> ours;
    std::function<void(Workspace&)> theirs;
    std::function<void(const Workspace&)> check;

    friend void PrintTo(const OrganisationCase& c, std::ostream* os) { *os << c.name; }
};

class OrganisationOutcome : public testing::TestWithParam<OrganisationCase> {};

// Both sides are validated before the merge. A row whose change leaves, say, a section naming a
// missing group then fails as a bad input and is not mistaken for a merge problem.
TEST_P(OrganisationOutcome, MergesTheItem) {
    const OrganisationCase& c = GetParam();
    const Workspace base = organisation_base();
    Workspace ours = base, theirs = base;
    c.ours(ours);
    c.theirs(theirs);
    ASSERT_TRUE(validate::workspace(ours)) << "ours";
    ASSERT_TRUE(validate::workspace(theirs)) << "theirs";
    c.check(run(base, ours, theirs).workspace);
}

const Notebook& notebook(const Workspace& w, const char* id) {
    static const Notebook missing = make_notebook("missing", {});
    const Notebook* n = find_notebook(const_cast<Workspace&>(w), id);
    return n ? *n : missing;
}

// An item changed on one side takes that side's values. If both changed it, theirs is taken whole.
// An item deleted here goes only if the other copy left it alone and nothing still needs it, while
// one deleted there stays deleted. New items from here are appended, and otherwise their order is
// kept.
const OrganisationCase kOrganisationCases[] = {
    {"NewNotebookIsAppendedWithGroupsAndSections",
     [](Workspace& w) {
         // The new notebook brings a section that names a new group and one with neither pages nor
         // group, so the test shows that groups, sections and empty sections all come along.
         Notebook n = make_notebook("n3", {make_section("s5", {make_page("p5")}, "g5"), make_section("s6", {})},
                                    {make_group("g5")});
         w.notebooks.push_back(std::move(n));
     },
     nothing,
     [](const Workspace& m) {
         EXPECT_EQ(notebook_ids(m), (Ids{"n1", "n2", "n3"}));
         EXPECT_EQ(section_ids(notebook(m, "n3")), (Ids{"s5", "s6"}));
         EXPECT_EQ(group_ids(notebook(m, "n3")), (Ids{"g5"}));
         EXPECT_EQ(page_ids(*find_section(m, "s5")), (Ids{"p5"}));
         EXPECT_EQ(find_section(m, "s5")->group_id, "g5");
     }},
    {"NotebookTitleChangedHere", [](Workspace& w) { rename_notebook(w, "n1", "Ours"); }, nothing,
     [](const Workspace& m) { EXPECT_EQ(notebook(m, "n1").title, "Ours"); }},
    {"NotebookChangedOnBothSidesTakesTheirs", [](Workspace& w) { rename_notebook(w, "n1", "Ours"); },
     [](Workspace& w) { recolor_notebook(w, "n1"); },
     [](const Workspace& m) {
         // The title returns to the base's because theirs, which did not rename, is taken as a
         // whole. Fields from the two sides are not mixed, even where different ones changed.
         EXPECT_EQ(notebook(m, "n1").title, "Notebook n1");
         EXPECT_EQ(notebook(m, "n1").color, 0xFF112233u);
     }},
    {"NotebookDeletedHere", [](Workspace& w) { delete_notebook(w, "n2", 40); }, nothing,
     [](const Workspace& m) {
         EXPECT_EQ(notebook_ids(m), (Ids{"n1"}));
         EXPECT_NE(trashed(m, "p4"), nullptr);
     }},
    {"NotebookDeletedHereRenamedThereStays", [](Workspace& w) { delete_notebook(w, "n2", 40); },
     [](Workspace& w) { rename_notebook(w, "n2", "Theirs"); },
     [](const Workspace& m) {
         EXPECT_EQ(notebook(m, "n2").title, "Theirs");
         // The rename there keeps the notebook but not its contents. Nobody changed p4 or s4
         // there, so both deletions still hold and the notebook ends up empty.
         EXPECT_EQ(section_ids(notebook(m, "n2")), Ids{});
         EXPECT_NE(trashed(m, "p4"), nullptr);
     }},
    {"NotebookDeletedHereWithAPageEditedThere", [](Workspace& w) { delete_notebook(w, "n1", 40); },
     [](Workspace& w) { set_text(w, "p2", "theirs"); },
     [](const Workspace& m) {
         EXPECT_EQ(notebook_ids(m), (Ids{"n1", "n2"}));
         // The edited page p2 holds on to its section, and the section holds on to the notebook.
         // s1 and s3 have nothing to keep them and go, with their pages in the bin.
         EXPECT_EQ(section_ids(notebook(m, "n1")), (Ids{"s2"}));
         EXPECT_EQ(text_of(live_page(m, "p2")), "theirs");
         EXPECT_NE(trashed(m, "p1"), nullptr);
         EXPECT_NE(trashed(m, "p3"), nullptr);
     }},
    {"NotebookDeletedThereStaysDeleted",
     [](Workspace& w) {
         // A rename here does not bring back a notebook deleted there, but an edited page is not
         // given up either. So n2 goes and p4 is recovered in the notebook that is left.
         rename_notebook(w, "n2", "Ours");
         set_text(w, "p4", "ours");
     },
     [](Workspace& w) { delete_notebook(w, "n2", 40); },
     [](const Workspace& m) {
         EXPECT_EQ(notebook_ids(m), (Ids{"n1"}));
         const NoteSection& recovered = m.notebooks[0].sections.back();
         EXPECT_EQ(recovered.title, "Recovered");
         EXPECT_EQ(page_ids(recovered), (Ids{"p4"}));
         EXPECT_EQ(trashed(m, "p4"), nullptr);
     }},
    {"NewSectionIsAppendedToItsNotebook",
     [](Workspace& w) {
         find_notebook(w, "n1")->sections.push_back(make_section("s9", {make_page("p9")}, "g2"));
     },
     nothing,
     [](const Workspace& m) {
         EXPECT_EQ(section_ids(notebook(m, "n1")), (Ids{"s1", "s2", "s3", "s9"}));
         EXPECT_EQ(find_section(m, "s9")->group_id, "g2");
         EXPECT_EQ(page_ids(*find_section(m, "s9")), (Ids{"p9"}));
     }},
    {"SectionRenamedHereKeepsTheirPages", [](Workspace& w) { find_section(w, "s2")->title = "Ours"; },
     [](Workspace& w) { add_page(w, "s2", make_page("t1")); },
     [](const Workspace& m) {
         EXPECT_EQ(find_section(m, "s2")->title, "Ours");
         // Title and pages are settled separately: the new title comes from here and the added
         // page from there.
         EXPECT_EQ(page_ids(*find_section(m, "s2")), (Ids{"p2", "t1"}));
     }},
    {"SectionChangedOnBothSidesTakesTheirs", [](Workspace& w) { find_section(w, "s2")->title = "Ours"; },
     [](Workspace& w) { find_section(w, "s2")->group_id = "g1"; },
     [](const Workspace& m) {
         // As with notebooks, the section's own fields are taken whole from there, so the title is
         // the base's again and not "Ours".
         EXPECT_EQ(find_section(m, "s2")->title, "Section s2");
         EXPECT_EQ(find_section(m, "s2")->group_id, "g1");
     }},
    {"SectionMovedHereWhileRenamedThere", [](Workspace& w) { move_section(w, "s2", "n2"); },
     [](Workspace& w) { find_section(w, "s2")->title = "Theirs"; },
     [](const Workspace& m) {
         EXPECT_EQ(section_ids(notebook(m, "n1")), (Ids{"s1", "s3"}));
         // The place of a section is settled apart from its title. Only this side moved it and
         // only theirs renamed it, so both changes are kept.
         EXPECT_EQ(section_ids(notebook(m, "n2")), (Ids{"s4", "s2"}));
         EXPECT_EQ(find_section(m, "s2")->title, "Theirs");
         EXPECT_EQ(page_ids(*find_section(m, "s2")), (Ids{"p2"}));
     }},
    {"SectionMovedOnBothSidesGoesWhereTheirsHasIt", [](Workspace& w) { move_section(w, "s4", "n1"); },
     [](Workspace& w) {
         // The other copy moves the section to a notebook this side does not know, so the two
         // targets really differ. The section must appear once, in n3.
         w.notebooks.push_back(make_notebook("n3", {}));
         move_section(w, "s4", "n3");
     },
     [](const Workspace& m) {
         EXPECT_EQ(section_ids(notebook(m, "n3")), (Ids{"s4"}));
         EXPECT_EQ(section_ids(notebook(m, "n1")), (Ids{"s1", "s2", "s3"}));
     }},
    {"SectionDeletedHere", [](Workspace& w) { delete_section(w, "s3", 40); }, nothing,
     [](const Workspace& m) {
         EXPECT_EQ(find_section(m, "s3"), nullptr);
         // The entry still names s3, although that section no longer exists in the merged
         // workspace.
         EXPECT_EQ(trashed(m, "p3")->section_id, "s3");
     }},
    {"SectionDeletedHereKeepsAPageAddedThere", [](Workspace& w) { delete_section(w, "s3", 40); },
     [](Workspace& w) { add_page(w, "s3", make_page("t1")); },
     [](const Workspace& m) {
         ASSERT_NE(find_section(m, "s3"), nullptr);
         // The page added there keeps the section in place. Only p3, which was deleted here,
         // leaves it.
         EXPECT_EQ(page_ids(*find_section(m, "s3")), (Ids{"t1"}));
         EXPECT_NE(trashed(m, "p3"), nullptr);
     }},
    {"SectionDeletedHereRenamedThereStays", [](Workspace& w) { delete_section(w, "s3", 40); },
     [](Workspace& w) { find_section(w, "s3")->title = "Theirs"; },
     [](const Workspace& m) {
         ASSERT_NE(find_section(m, "s3"), nullptr);
         // The rename alone is enough to keep the section, even though no page is left in it.
         EXPECT_TRUE(find_section(m, "s3")->pages.empty());
     }},
    {"SectionDeletedThereStaysDeleted", [](Workspace& w) { find_section(w, "s3")->title = "Ours"; },
     [](Workspace& w) { delete_section(w, "s3", 40); },
     [](const Workspace& m) {
         EXPECT_EQ(find_section(m, "s3"), nullptr);
         EXPECT_NE(trashed(m, "p3"), nullptr);
     }},
    {"GroupNewHereIsAppended",
     [](Workspace& w) {
         find_notebook(w, "n2")->section_groups.push_back(make_group("g9"));
         // The section is changed along with the new group, so the group has to be in the result
         // for this reference to be kept.
         find_section(w, "s4")->group_id = "g9";
     },
     nothing,
     [](const Workspace& m) {
         EXPECT_EQ(group_ids(notebook(m, "n2")), (Ids{"g9"}));
         EXPECT_EQ(find_section(m, "s4")->group_id, "g9");
     }},
    {"GroupMovedHereToAnotherNotebook",
     [](Workspace& w) {
         Notebook& n1 = *find_notebook(w, "n1");
         SectionGroup g2 = n1.section_groups[1];
         // The parent g1 stays in n1, and a group cannot have a parent in another notebook, so the
         // link is cut as part of the move.
         g2.parent_id.reset();
         n1.section_groups.pop_back();
         find_notebook(w, "n2")->section_groups.push_back(g2);
     },
     nothing,
     [](const Workspace& m) {
         EXPECT_EQ(group_ids(notebook(m, "n1")), (Ids{"g1"}));
         EXPECT_EQ(group_ids(notebook(m, "n2")), (Ids{"g2"}));
         EXPECT_FALSE(notebook(m, "n2").section_groups[0].parent_id);
     }},
    {"GroupMovedHereLeavesSectionsThatNameItThere",
     [](Workspace& w) {
         Notebook& n1 = *find_notebook(w, "n1");
         SectionGroup g1 = n1.section_groups[0];
         // The group was copied on the line before because this erase destroys it. g2 moves up to
         // index 0, which is why the next line uses that index to free it from its old parent.
         n1.section_groups.erase(n1.section_groups.begin());
         n1.section_groups[0].parent_id.reset();
         find_notebook(w, "n2")->section_groups.push_back(g1);
         find_section(w, "s1")->group_id.reset();
     },
     [](Workspace& w) { find_section(w, "s1")->title = "Theirs"; },
     [](const Workspace& m) {
         EXPECT_EQ(group_ids(notebook(m, "n2")), (Ids{"g1"}));
         EXPECT_EQ(group_ids(notebook(m, "n1")), (Ids{"g2"}));
         // Their changed version of s1 is taken, and it still names g1. That group now lives in
         // n2, so the reference would lead nowhere inside n1 and is cleared.
         EXPECT_FALSE(find_section(m, "s1")->group_id);  // their section lost the group it named
         EXPECT_FALSE(notebook(m, "n1").section_groups[0].parent_id);
     }},
    {"GroupChangedHere", [](Workspace& w) { find_notebook(w, "n1")->section_groups[1].title = "Ours"; }, nothing,
     [](const Workspace& m) { EXPECT_EQ(notebook(m, "n1").section_groups[1].title, "Ours"); }},
    {"GroupChangedOnBothSidesTakesTheirs",
     [](Workspace& w) { find_notebook(w, "n1")->section_groups[1].title = "Ours"; },
     [](Workspace& w) { find_notebook(w, "n1")->section_groups[1].is_collapsed = true; },
     [](const Workspace& m) {
         EXPECT_EQ(notebook(m, "n1").section_groups[1].title, "Group g2");
         EXPECT_TRUE(notebook(m, "n1").section_groups[1].is_collapsed);
     }},
    {"GroupDeletedHere", [](Workspace& w) { find_notebook(w, "n1")->section_groups.pop_back(); }, nothing,
     [](const Workspace& m) { EXPECT_EQ(group_ids(notebook(m, "n1")), (Ids{"g1"})); }},
    {"GroupDeletedHereStillNamedThereStays",
     [](Workspace& w) {
         find_notebook(w, "n1")->section_groups.pop_back();
     },
     [](Workspace& w) { find_section(w, "s2")->group_id = "g2"; },
     [](const Workspace& m) {
         // The section that moved into g2 there keeps the group alive, in the same way as a page
         // keeps a section.
         EXPECT_EQ(group_ids(notebook(m, "n1")), (Ids{"g1", "g2"}));
         EXPECT_EQ(find_section(m, "s2")->group_id, "g2");
     }},
    {"ReorderHereIsNotCarriedOver",
     [](Workspace& w) {
         // Both the sections and the notebooks are reversed here. Unlike the order of pages, this
         // order is not merged, so the result shows theirs.
         auto& s = find_notebook(w, "n1")->sections;
         std::reverse(s.begin(), s.end());
         std::reverse(w.notebooks.begin(), w.notebooks.end());
     },
     nothing,
     [](const Workspace& m) {
         EXPECT_EQ(notebook_ids(m), (Ids{"n1", "n2"}));
         EXPECT_EQ(section_ids(notebook(m, "n1")), (Ids{"s1", "s2", "s3"}));
     }},
};

INSTANTIATE_TEST_SUITE_P(Merge, OrganisationOutcome, testing::ValuesIn(kOrganisationCases),
                         [](const testing::TestParamInfo<OrganisationCase>& info) { return info.param.name; });

// `organisation` only lists what should go and leaves the items in place, since at this point it
// is not known which sections will still receive pages. The list is carried out later by
// `apply_deletions`.
TEST(Merge, OrganisationReportsOnlyDeletionsTheOtherCopyLeftAlone) {
    const Workspace base = organisation_base();
    Workspace ours = base, theirs = base;
    delete_notebook(ours, "n2", 40);
    delete_section(ours, "s2", 40);
    delete_section(ours, "s3", 40);
    find_notebook(ours, "n1")->section_groups.pop_back();
    // A change of colour there is enough to protect s3, so it is missing from the list below.
    find_section(theirs, "s3")->color = 1;
    Workspace merged = theirs;
    const merge::Deletions d = merge::organisation(base.notebooks, ours.notebooks, theirs.notebooks, merged);
    EXPECT_EQ(d.notebooks, (Ids{"n2"}));
    // s4 was not deleted by name: it is listed because its notebook n2 was deleted here.
    EXPECT_EQ(d.sections, (Ids{"s2", "s4"}));
    EXPECT_EQ(d.groups, (std::vector<std::pair<std::string, std::string>>{{"n1", "g2"}}));
    // Neither side added or changed anything that has to be carried over, so the merged workspace
    // is still equal to theirs.
    EXPECT_EQ(merged, theirs);
}

TEST(Merge, ApplyDeletionsRemovesOnlyWhatIsEmpty) {
    Workspace w = organisation_base();
    find_section(w, "s3")->pages.clear();
    merge::Deletions d;
    // s2 still holds p2 and stays, while s3 was emptied above and goes. The list is a set of
    // wishes, and each item is checked again before it is removed.
    d.sections = {"s2", "s3"};
    // The pair with "n9" names a notebook that does not exist and must be passed over without
    // harm.
    d.groups = {{"n1", "g1"}, {"n1", "g2"}, {"n9", "g2"}};
    // n1 keeps s1 and s2 and so stays. n2 has lost its only section and is removed.
    d.notebooks = {"n1", "n2"};
    find_notebook(w, "n2")->sections.clear();
    merge::apply_deletions(w, d);
    EXPECT_EQ(notebook_ids(w), (Ids{"n1"}));
    EXPECT_EQ(section_ids(w.notebooks[0]), (Ids{"s1", "s2"}));
    // g1 is named by s1 and by g2's parent at the time it is looked at; g2 by nothing.
    EXPECT_EQ(group_ids(w.notebooks[0]), (Ids{"g1"}));
}

// g2 names g1 as its parent, so g1 is free to go only once g2 is gone. Both were deleted here, and
// the result must hold neither, whatever order they have in the list.
TEST(Merge, GroupsDeletedHereWithTheirSubgroupsAllGo) {
    const Workspace base = organisation_base();
    Workspace ours = base, theirs = base;
    Notebook& n1 = *find_notebook(ours, "n1");
    n1.section_groups.clear();
    // Needed for a valid workspace, since s1 stood in g1. The merged section takes over this
    // change, so nothing names g1 any more.
    find_section(ours, "s1")->group_id.reset();
    const merge::Merged m = run(base, ours, theirs);
    EXPECT_EQ(group_ids(notebook(m.workspace, "n1")), Ids{});
    EXPECT_FALSE(find_section(m.workspace, "s1")->group_id);
}

// --- Tidy -----------------------------------------------------------------------------

struct GroupTreeCase {
    const char* name;
    std::vector<std::vector<SectionGroup>> notebooks;  // groups of each notebook
    std::vector<std::vector<std::pair<std::string, model::OptText>>> expected;  // (id, parent) per notebook

    friend void PrintTo(const GroupTreeCase& c, std::ostream* os) { *os << c.name; }
};

class GroupTree : public testing::TestWithParam<GroupTreeCase> {};

// Builds notebooks that have groups but no sections, tidies them, and compares each group's id and
// parent in list order. The workspace is passed as both arguments and so is changed in place.
TEST_P(GroupTree, RepairsTheTree) {
    const GroupTreeCase& c = GetParam();
    Workspace w;
    for (std::size_t i = 0; i < c.notebooks.size(); ++i)
        w.notebooks.push_back(make_notebook("n" + std::to_string(i), {}, c.notebooks[i]));
    merge::tidy(w, w);
    // Fatal because the loop below reads both lists by the same index.
    ASSERT_EQ(w.notebooks.size(), c.expected.size());
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
        std::vector<std::pair<std::string, model::OptText>> got;
        for (const auto& g : w.notebooks[i].section_groups) got.emplace_back(g.id, g.parent_id);
        EXPECT_EQ(got, c.expected[i]) << "notebook " << i;
    }
}

// Each group is the child of the one before: c0 is the root, and c8 in a chain of nine stands at
// depth nine.
std::vector<SectionGroup> chain(int length) {
    std::vector<SectionGroup> groups;
    for (int i = 0; i < length; ++i)
        groups.push_back(make_group("c" + std::to_string(i),
                                    i == 0 ? model::OptText{} : model::OptText{"c" + std::to_string(i - 1)}));
    return groups;
}
// The same chain as pairs of id and parent. The group with index `cut` has its parent cleared, and
// passing -1 cuts nothing, since no index equals it.
std::vector<std::pair<std::string, model::OptText>> chain_expected(int length, int cut) {
    std::vector<std::pair<std::string, model::OptText>> out;
    for (int i = 0; i < length; ++i)
        out.emplace_back("c" + std::to_string(i), i == 0 || i == cut ? model::OptText{}
                                                                     : model::OptText{"c" + std::to_string(i - 1)});
    return out;
}

// Groups are looked at in list order. In the loop a, b the first one loses its parent, which
// leaves b under a. With x leading into that loop, x is freed first, then a, and b keeps its
// parent. When an id occurs twice, the later group is removed, and "c", which named it, becomes a
// root. Eight levels are allowed, so in a chain of nine only c8 is cut loose.
const GroupTreeCase kGroupTreeCases[] = {
    {"DuplicateIdKeepsTheFirst",
     {{make_group("a"), make_group("b", "a")}, {make_group("a"), make_group("c", "a")}},
     {{{"a", std::nullopt}, {"b", "a"}}, {{"c", std::nullopt}}}},
    {"DanglingParentIsCleared", {{make_group("a", "zz"), make_group("b", "a")}}, {{{"a", std::nullopt}, {"b", "a"}}}},
    {"TwoGroupLoopFreesTheFirst", {{make_group("a", "b"), make_group("b", "a")}}, {{{"a", std::nullopt}, {"b", "a"}}}},
    {"GroupLeadingIntoALoopIsFreedFirst",
     {{make_group("x", "a"), make_group("a", "b"), make_group("b", "a")}},
     {{{"x", std::nullopt}, {"a", std::nullopt}, {"b", "a"}}}},
    {"SelfParentIsCleared", {{make_group("a", "a")}}, {{{"a", std::nullopt}}}},
    {"ChainOfEightStays", {chain(8)}, {chain_expected(8, -1)}},
    {"ChainOfNineLosesItsDeepest", {chain(9)}, {chain_expected(9, 8)}},
};

INSTANTIATE_TEST_SUITE_P(Merge, GroupTree, testing::ValuesIn(kGroupTreeCases),
                         [](const testing::TestParamInfo<GroupTreeCase>& info) { return info.param.name; });

TEST(Merge, TidyClearsMissingGroupsAndNormalisesLevels) {
    Workspace w = make_workspace(
        {make_notebook("n1", {make_section("s1", {make_page("a", 1), make_page("b", 2), make_page("c", 2)}, "gone"),
                              make_section("s2", {}, "g1")},
                       {make_group("g1")})});
    // Keeps a handle to the third page, whose level needs no repair, to check at the end that it
    // was not rebuilt.
    const model::PageRef untouched = w.notebooks[0].sections[0].pages[2];
    merge::tidy(w, w);
    EXPECT_FALSE(w.notebooks[0].sections[0].group_id);
    EXPECT_EQ(w.notebooks[0].sections[1].group_id, "g1");
    // The first page must be at level 0, and a page may be one level deeper than the page before
    // it at most. So 1, 2, 2 becomes 0, 1, 2: "a" drops to 0, "b" may then be 1, and "c" may keep
    // its 2.
    EXPECT_EQ(page_levels(w.notebooks[0].sections[0]), (std::vector<std::int32_t>{0, 1, 2}));
    EXPECT_TRUE(w.notebooks[0].sections[0].pages[2].same(untouched));
}

// --- Failure ---------------------------------------------------------------------

TEST(Merge, ReturnsTheValidationErrorOfTheUnion) {
    const Workspace base = make_workspace({make_notebook("n0", {make_section("s0", {make_page("a")})})});
    Workspace ours = base, theirs = base;
    // Each side has 51 notebooks and is valid. As no id occurs on both sides apart from n0, the
    // merged workspace would have 101 and is refused. The merge has to hand that error on.
    for (int i = 0; i < 50; ++i) {
        ours.notebooks.push_back(make_notebook("o" + std::to_string(i), {}));
        theirs.notebooks.push_back(make_notebook("t" + std::to_string(i), {}));
    }
    ASSERT_TRUE(validate::workspace(ours));
    ASSERT_TRUE(validate::workspace(theirs));
    const auto r = merge::three_way(base, ours, theirs);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "Invalid workspace collections.");

    // The session's check, which reuses what it validated before, gives the same answer.
    Session session(ours);
    ASSERT_TRUE(session.validate(ours));
    // The session is captured by reference, so it has to outlive the merge that calls the check.
    const merge::Validator check = [&](const Workspace& w) { return session.validate(w); };
    const auto again = merge::three_way(base, ours, theirs, check);
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message, "Invalid workspace collections.");
}

TEST(Merge, ValidatesThroughTheGivenValidator) {
    const Workspace base = decision_base(false);
    Workspace ours = base, theirs = base;
    set_text(ours, "p", "ours");
    int calls = 0;
    // Refuses whatever it is given and counts the calls. The caller must receive exactly its
    // message, and the merge must ask once and not try again.
    const merge::Validator refuse = [&](const Workspace&) -> Result<void> {
        ++calls;
        return fail("Refused.");
    };
    const auto r = merge::three_way(base, ours, theirs, refuse);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "Refused.");
    EXPECT_EQ(calls, 1);

    // With the session's own check the merge must give the same workspace as with the default one,
    // and the session must then accept that workspace.
    Session session(ours);
    const merge::Validator check = [&](const Workspace& w) { return session.validate(w); };
    const auto merged = merge::three_way(base, ours, theirs, check);
    ASSERT_TRUE(merged) << merged.error().message;
    EXPECT_EQ(merged->workspace, merge::three_way(base, ours, theirs)->workspace);
    EXPECT_TRUE(session.merge_in(merged->workspace));
}

TEST(Merge, TwoPagesWithOneIdThereFailValidationInsteadOfLosingOne) {
    const Workspace base = decision_base(false);
    Workspace ours = base, theirs = base;
    set_text(ours, "p", "ours");
    // A full copy of the page with its id kept. The block gets another id, so the page id is the
    // one thing that occurs twice.
    NotePage twin = **find_live(theirs, "p");
    twin.blocks[0].text = "twin";
    twin.blocks[0].id = "blk-twin";
    // Their copy now has "p" in both s1 and s2. A merge that looks pages up by id could quietly
    // keep one and drop the other. It has to return an error, so that no text is lost unnoticed.
    add_page(theirs, "s2", twin);
    const auto r = merge::three_way(base, ours, theirs);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "Missing or duplicate object identity.");
}

}  // namespace
}  // namespace pimo
