// Random merges: from one base, each side applies a random sequence of session
// operations; the merge must validate, lose nothing either side changed, and
// bring back nothing one side deleted and the other left alone.
//
// A failure names its seed; PIMO_MERGE_SEED=<seed> runs that seed alone.

#include "core/merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/session.h"
#include "core/validate.h"
#include "tests/fixture/fixture.h"

namespace pimo {
namespace {

using model::Notebook;
using model::NotePage;
using model::NoteSection;
using model::Workspace;

// Supplies every random choice of a run from a 64-bit state that grows by a fixed step and is then
// mixed. The sequence depends on the seed alone, not on the standard library's distributions, so a
// seed replays the same way on each platform where std::size_t has 64 bits.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1. For n == 0 it returns 0 without drawing, so a caller that uses the result
    // as an index must rule out an empty list first.
    std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }
    // chance(30) is true for the draws 0 to 29 out of 0 to 99; 0 percent is never true and 100
    // always is.
    bool chance(int percent) { return below(100) < static_cast<std::size_t>(percent); }

private:
    std::uint64_t state_;
};

// Edits one side through the session's operations, with random targets and
// arguments; an operation the session refuses changes nothing. The recycle bin
// is also emptied of single entries, as its dialog does.
class RandomEditor {
public:
    // Keeps references to the session and the generator, so both must outlive the editor. The side
    // string goes into each label the editor writes.
    RandomEditor(Session& session, Rng& rng, std::string side) : s_(session), rng_(rng), side_(std::move(side)) {}

    void edit(int count) {
        using Op = void (RandomEditor::*)();
        // Each weight is an operation's share of the total, which is 82, so edit_text comes up in
        // 14 of 82 rolls. Changing a weight or the order of the entries changes what an existing
        // seed does.
        static const std::vector<std::pair<int, Op>> ops = {
            {14, &RandomEditor::edit_text},      {4, &RandomEditor::add_block},
            {3, &RandomEditor::delete_block},    {3, &RandomEditor::toggle_favorite},
            {2, &RandomEditor::toggle_collapsed}, {3, &RandomEditor::rename_page},
            {4, &RandomEditor::indent_or_promote}, {3, &RandomEditor::move_sibling},
            {5, &RandomEditor::move_page},       {6, &RandomEditor::delete_page},
            {4, &RandomEditor::restore_page},    {3, &RandomEditor::purge_page},
            {4, &RandomEditor::append_page},     {2, &RandomEditor::add_subpage},
            {2, &RandomEditor::duplicate_page},  {1, &RandomEditor::save_version},
            {2, &RandomEditor::add_section},     {2, &RandomEditor::change_section},
            {2, &RandomEditor::delete_section},  {2, &RandomEditor::move_section},
            {1, &RandomEditor::reorder_section}, {1, &RandomEditor::add_notebook},
            {1, &RandomEditor::rename_notebook}, {1, &RandomEditor::delete_notebook},
            {2, &RandomEditor::add_group},       {1, &RandomEditor::change_group},
            {1, &RandomEditor::move_group},      {1, &RandomEditor::ungroup},
            {2, &RandomEditor::undo_or_redo},
        };
        int total = 0;
        for (const auto& [weight, op] : ops) total += weight;
        for (int i = 0; i < count; ++i) {
            // The roll is used up entry by entry: a roll of 15 is not below 14, so 14 is taken
            // off, and the remaining 1 is below 4 and selects add_block.
            int roll = static_cast<int>(rng_.below(static_cast<std::size_t>(total)));
            for (const auto& [weight, op] : ops) {
                if (roll < weight) {
                    (this->*op)();
                    break;
                }
                roll -= weight;
            }
            // Counts refused operations too, so a label identifies the step in the sequence and is
            // not used again by a later step.
            ++step_;
        }
    }

private:
    const Workspace& w() { return s_.workspace(); }
    // Gives names such as "o3" or "t3". The side prefix keeps text written by the two editors
    // different even at the same step, so a merged page shows whose edit it holds.
    std::string label() { return side_ + std::to_string(step_); }

    template <class T>
    std::optional<T> pick(const std::vector<T>& items) {
        // An empty list gives no value instead of index 0, and callers skip their operation in
        // that case.
        if (items.empty()) return std::nullopt;
        return items[rng_.below(items.size())];
    }
    std::optional<std::string> any_page() {
        // Collects the live pages of all sections into one list, so each page is equally likely
        // whatever the size of its section. Pages in the trash are left out; restore_page and
        // purge_page pick those themselves.
        std::vector<std::string> ids;
        for (const auto& n : w().notebooks)
            for (const auto& sec : n.sections)
                for (const auto& p : sec.pages) ids.push_back(p->id);
        return pick(ids);
    }
    std::optional<std::string> any_section() {
        std::vector<std::string> ids;
        for (const auto& n : w().notebooks)
            for (const auto& sec : n.sections) ids.push_back(sec.id);
        return pick(ids);
    }
    std::optional<std::string> any_notebook() {
        std::vector<std::string> ids;
        for (const auto& n : w().notebooks) ids.push_back(n.id);
        return pick(ids);
    }
    std::optional<std::string> any_group() {
        std::vector<std::string> ids;
        for (const auto& n : w().notebooks)
            for (const auto& g : n.section_groups) ids.push_back(g.id);
        return pick(ids);
    }
    model::OptText group_in(std::string_view notebook_id) {
        // Four times in ten the answer is no group, which puts the item at the top level of the
        // notebook. Otherwise the group comes from the named notebook, and the result is still
        // empty if that notebook has no groups.
        if (rng_.chance(40)) return std::nullopt;
        for (const auto& n : w().notebooks)
            if (n.id == notebook_id) {
                std::vector<std::string> ids;
                for (const auto& g : n.section_groups) ids.push_back(g.id);
                return pick(ids);
            }
        return std::nullopt;
    }
    void change_page(const std::function<void(NotePage&)>& change) {
        // The change runs inside the session's own edit operation, and its result is dropped
        // because a refusal is an acceptable outcome here.
        if (const auto id = any_page())
            (void)s_.edit_page(*id, "Edit text", false, [&](NotePage& p) -> Result<void> {
                change(p);
                return {};
            });
    }

    void edit_text() {
        change_page([&](NotePage& p) {
            // A page may have lost all its blocks to delete_block, and below(0) would then give an
            // index that does not exist.
            if (p.blocks.empty()) return;
            p.blocks[rng_.below(p.blocks.size())].text += " " + label();
        });
    }
    void add_block() {
        if (const auto id = any_page()) {
            model::NoteBlock b;
            b.text = "note " + label();
            (void)s_.add_block(*id, std::move(b));
        }
    }
    void delete_block() {
        const auto id = any_page();
        if (!id) return;
        const NotePage* p = s_.page(*id);
        if (p && !p->blocks.empty()) (void)s_.delete_block(*id, p->blocks[rng_.below(p->blocks.size())].id);
    }
    void toggle_favorite() {
        change_page([](NotePage& p) { p.is_favorite = !p.is_favorite; });
    }
    void toggle_collapsed() {
        // The page pointer is used without a null check because any_page has just taken the id
        // from the same workspace.
        if (const auto id = any_page()) (void)s_.set_page_collapsed(*id, !s_.page(*id)->is_collapsed);
    }
    void rename_page() {
        if (const auto id = any_page()) (void)s_.rename_page(*id, "Title " + label());
    }
    void indent_or_promote() {
        if (const auto id = any_page()) (void)(rng_.chance(50) ? s_.indent_page(*id) : s_.promote_page(*id));
    }
    void move_sibling() {
        if (const auto id = any_page()) (void)s_.move_page_sibling(*id, rng_.chance(50) ? 1 : -1);
    }
    void move_page() {
        const auto id = any_page();
        const auto to = any_section();
        // The position, 0 to 7, is drawn without regard to the size of the target section, so it
        // can lie past its last page.
        if (id && to) (void)s_.move_page(*id, *to, rng_.below(8));
    }
    void delete_page() {
        if (const auto id = any_page()) (void)s_.delete_page(*id);
    }
    void restore_page() {
        if (w().trash.empty()) return;
        // The id is copied into a string of its own, since restoring changes the trash that a
        // reference would point into.
        const std::string id = w().trash[rng_.below(w().trash.size())].page->id;
        (void)s_.restore_page(id, rng_.chance(30) ? any_section() : std::nullopt);
    }
    void purge_page() {
        if (w().trash.empty()) return;
        // The workspace is readable only as const, so one trash entry is removed from a copy and
        // the whole copy is handed back through replace. This yields pages that are in neither the
        // sections nor the trash of a side.
        Workspace purged = w();
        purged.trash.erase(purged.trash.begin() + static_cast<std::ptrdiff_t>(rng_.below(purged.trash.size())));
        (void)s_.replace(std::move(purged));
    }
    void append_page() {
        if (const auto to = any_section()) (void)s_.append_page(*to, "Page " + label(), rng_.chance(50));
    }
    void add_subpage() {
        if (const auto id = any_page()) (void)s_.add_subpage(*id, "Subpage " + label());
    }
    void duplicate_page() {
        if (const auto id = any_page()) (void)s_.duplicate_page(*id);
    }
    void save_version() {
        if (const auto id = any_page()) (void)s_.save_version(*id, "Version " + label());
    }
    void add_section() {
        if (const auto n = any_notebook()) (void)s_.add_section(*n, "Section " + label(), group_in(*n));
    }
    void change_section() {
        const auto id = any_section();
        if (!id) return;
        if (rng_.chance(50))
            (void)s_.rename_section(*id, "Section " + label());
        else
            (void)s_.set_section_color(*id, 0xFF000000u | static_cast<model::Color>(rng_.below(0xFFFFFF)));
    }
    void delete_section() {
        if (const auto id = any_section()) (void)s_.delete_section(*id);
    }
    void move_section() {
        const auto id = any_section();
        const auto to = any_notebook();
        // The group is drawn from the target notebook, not from the one the section leaves, so a
        // chosen group exists where the section arrives.
        if (id && to) (void)s_.move_section(*id, *to, group_in(*to));
    }
    void reorder_section() {
        if (const auto id = any_section()) (void)s_.move_section_sibling(*id, rng_.chance(50) ? 1 : -1);
    }
    void add_notebook() { (void)s_.add_notebook("Notebook " + label()); }
    void rename_notebook() {
        if (const auto id = any_notebook()) (void)s_.rename_notebook(*id, "Notebook " + label());
    }
    void delete_notebook() {
        // Leaves the last notebook alone, so this operation cannot empty the workspace of the
        // places where the others find their targets.
        if (w().notebooks.size() < 2) return;
        if (const auto id = any_notebook()) (void)s_.delete_notebook(*id);
    }
    void add_group() {
        if (const auto n = any_notebook()) (void)s_.add_section_group(*n, "Group " + label(), group_in(*n));
    }
    void change_group() {
        const auto id = any_group();
        if (!id) return;
        if (rng_.chance(50))
            (void)s_.rename_section_group(*id, "Group " + label());
        else
            (void)s_.set_section_group_collapsed(*id, rng_.chance(50));
    }
    void move_group() {
        const auto id = any_group();
        const auto to = any_notebook();
        if (id && to) (void)s_.move_section_group(*id, *to, group_in(*to));
    }
    void ungroup() {
        if (const auto id = any_group()) (void)s_.ungroup(*id);
    }
    // Undo is favoured because redo needs an earlier undo to act on. A side can return to an
    // earlier state this way, so a run with many steps may still differ little from base.
    void undo_or_redo() { (void)(rng_.chance(70) ? s_.undo() : s_.redo()); }

    Session& s_;
    Rng& rng_;
    std::string side_;
    int step_ = 0;
};

// --- What must hold after a merge --------------------------------------------------

struct PageAt {
    // Points into the workspace the map was built from, which must stay alive and unchanged while
    // the map is in use.
    const NotePage* page;
    std::string section;  // holding section, or the section a binned page came from
    bool live;
};

// Indexes live and binned pages together. The trash is read last, so an id found in both places
// would be recorded as binned.
std::map<std::string, PageAt> pages_by_id(const Workspace& w) {
    std::map<std::string, PageAt> out;
    for (const auto& n : w.notebooks)
        for (const auto& s : n.sections)
            for (const auto& p : s.pages) out[p->id] = {&*p, s.id, true};
    for (const auto& d : w.trash) out[d.page->id] = {&*d.page, d.section_id, false};
    return out;
}

bool untouched(const PageAt* side, const PageAt& base) {
    // A missing page (null) does not count as untouched. Besides content, the live state, section,
    // level and two flags must match base. The position within the section is not compared, so a
    // page that only changed places among its siblings is still untouched.
    return side && side->live == base.live && side->section == base.section &&
           merge::same_content(*side->page, *base.page) && side->page->level == base.page->level &&
           side->page->is_favorite == base.page->is_favorite && side->page->is_collapsed == base.page->is_collapsed;
}

const PageAt* find(const std::map<std::string, PageAt>& pages, const std::string& id) {
    const auto it = pages.find(id);
    return it == pages.end() ? nullptr : &it->second;
}

// The copy kept of a page carries the page's containers and strokes under new ids.
bool copy_of(const NotePage& copy, const NotePage& page) {
    if (copy.blocks.size() != page.blocks.size() || copy.ink.size() != page.ink.size()) return false;
    for (std::size_t i = 0; i < copy.blocks.size(); ++i) {
        // The block is copied so that it can take the page's id; the comparison then covers every
        // other field of the block. Strokes are compared by their points alone.
        model::NoteBlock b = copy.blocks[i];
        b.id = page.blocks[i].id;
        if (!(b == page.blocks[i])) return false;
    }
    for (std::size_t i = 0; i < copy.ink.size(); ++i)
        if (copy.ink[i].points != page.ink[i].points) return false;
    // Only the first ten bytes of the title have to match, followed somewhere by the marker text.
    // For a shorter title substr returns all of it.
    return copy.title.starts_with(page.title.substr(0, 10)) && copy.title.find("(from this window)") != std::string::npos;
}

// Searches all notebooks, so a section that was moved is still found. The holder's id is written
// to notebook only when the section exists.
const NoteSection* section_in(const Workspace& w, const std::string& id, std::string* notebook = nullptr) {
    for (const auto& n : w.notebooks)
        for (const auto& s : n.sections)
            if (s.id == id) {
                if (notebook) *notebook = n.id;
                return &s;
            }
    return nullptr;
}
const Notebook* notebook_in(const Workspace& w, const std::string& id) {
    for (const auto& n : w.notebooks)
        if (n.id == id) return &n;
    return nullptr;
}

bool same_section(const NoteSection& a, const NoteSection& b, const std::map<std::string, PageAt>& side_pages,
                  const std::map<std::string, PageAt>& base_pages) {
    if (a.title != b.title || a.color != b.color || a.group_id != b.group_id || a.pages.size() != b.pages.size())
        return false;
    for (std::size_t i = 0; i < a.pages.size(); ++i) {
        // Pages are compared place by place, so unlike untouched alone, this treats a new page
        // order as a change to the section.
        if (a.pages[i]->id != b.pages[i]->id) return false;
        // The base lookup is dereferenced directly, so b must be a section of the workspace that
        // base_pages was built from.
        if (!untouched(find(side_pages, a.pages[i]->id), *find(base_pages, b.pages[i]->id))) return false;
    }
    return true;
}

// The other side left the notebook as base had it, down to its pages.
bool untouched_notebook(const Notebook* side, const Notebook& base, const std::map<std::string, PageAt>& side_pages,
                        const std::map<std::string, PageAt>& base_pages) {
    // A deleted notebook (null) is not untouched. The section counts are compared first, which
    // makes the indexing into side->sections below valid.
    if (!side || side->title != base.title || side->color != base.color ||
        side->section_groups != base.section_groups || side->sections.size() != base.sections.size())
        return false;
    for (std::size_t i = 0; i < base.sections.size(); ++i)
        if (side->sections[i].id != base.sections[i].id ||
            !same_section(side->sections[i], base.sections[i], side_pages, base_pages))
            return false;
    return true;
}

void check_merge(const Workspace& base, const Workspace& ours, const Workspace& theirs, const merge::Merged& m) {
    const auto bp = pages_by_id(base), op = pages_by_id(ours), tp = pages_by_id(theirs), mp = pages_by_id(m.workspace);
    // The checks below allow for no trimmed entries, so any trimming ends the check here.
    ASSERT_EQ(m.report.trimmed, 0u);

    // Every merged page is one of the sides' pages or a copy kept on purpose.
    std::size_t copies = 0;
    for (const auto& [id, at] : mp) {
        // An id that neither side holds can only be a copy the merge made. It must not be a base
        // id either, since that would be a page both sides had removed, and the number of such
        // pages must equal kept_twice.
        if (op.contains(id) || tp.contains(id)) continue;
        EXPECT_FALSE(bp.contains(id)) << "page " << id << " that both sides let go came back";
        ++copies;
    }
    EXPECT_EQ(copies, m.report.kept_twice);

    // Nothing either side changed is lost.
    for (const auto* side : {&op, &tp})
        for (const auto& [id, at] : *side) {
            const PageAt* b = find(bp, id);
            // Content equal to base is no change and need not survive. A page that is new on this
            // side has no base entry, so it always goes on to the checks below.
            if (b && merge::same_content(*at.page, *b->page)) continue;
            const PageAt* kept = find(mp, id);
            // Content found under the same id is enough here, whether the page is live or in the
            // trash; the next loop checks liveness.
            if (kept && merge::same_content(*kept->page, *at.page)) continue;
            // Only our version may survive as a copy; theirs must stay under its own id. If page P
            // ends in "o3" here and "t5" there, P must hold the "t5" text, and a page with a new
            // id and the marker in its title must hold the "o3" text.
            const bool copied = side == &op && std::any_of(mp.begin(), mp.end(), [&](const auto& entry) {
                                    return !op.contains(entry.first) && !tp.contains(entry.first) &&
                                           copy_of(*entry.second.page, *at.page);
                                });
            EXPECT_TRUE(copied) << (side == &op ? "ours" : "theirs") << " changed page " << id << " is lost";
        }

    // A page a side holds live and moved or changed is not dropped, whatever the
    // other side did with it; one whose content changed stays live.
    for (const auto* side : {&op, &tp})
        for (const auto& [id, at] : *side) {
            if (!at.live) continue;
            const PageAt* b = find(bp, id);
            // Pages this side left alone are skipped, because the other side is free to delete
            // them.
            if (b && untouched(&at, *b)) continue;
            const PageAt* now = find(mp, id);
            const char* name = side == &op ? "ours" : "theirs";
            EXPECT_TRUE(now) << name << " page " << id << " was dropped";
            // A page that was only moved or had a flag changed may end up in the trash, which the
            // check above accepts. New pages and pages with changed content have to be live.
            if (!b || !merge::same_content(*at.page, *b->page)) {
                EXPECT_TRUE(now && now->live) << name << " changed page " << id << " is no longer live";
            }
        }

    // A page deleted on one side and left alone on the other stays deleted.
    for (const auto& [id, b] : bp) {
        // Pages already in the trash of base are skipped: they were not live, so neither side
        // could delete them from a section.
        if (!b.live) continue;
        const PageAt* o = find(op, id);
        const PageAt* t = find(tp, id);
        const PageAt* now = find(mp, id);
        const bool live_now = now && now->live;
        // Deleted covers both a page in the trash and one purged from it. If the other side moved
        // or edited the page, untouched is false and this check makes no demand; the loop above
        // then applies.
        if ((!o || !o->live) && untouched(t, b)) {
            EXPECT_FALSE(live_now) << "page " << id << " deleted here came back";
        }
        if ((!t || !t->live) && untouched(o, b)) {
            EXPECT_FALSE(live_now) << "page " << id << " deleted there came back";
        }
    }

    // Sections, notebooks and groups the other copy deleted stay deleted; those
    // deleted here go when the other copy left them alone.
    for (const auto& nb : base.notebooks) {
        const Notebook* t = notebook_in(theirs, nb.id);
        const Notebook* o = notebook_in(ours, nb.id);
        const Notebook* now = notebook_in(m.workspace, nb.id);
        // The sides are not treated alike: a deletion on their side stands even if we changed the
        // notebook, whereas ours stands only if they left the notebook untouched.
        if (!t) {
            EXPECT_EQ(now, nullptr) << "notebook " << nb.id << " deleted there came back";
        }
        if (!o && untouched_notebook(t, nb, tp, bp)) {
            EXPECT_EQ(now, nullptr) << "notebook " << nb.id << " deleted here stayed";
        }
        for (const auto& s : nb.sections) {
            std::string holder;
            const NoteSection* ts = section_in(theirs, s.id, &holder);
            if (!ts) {
                EXPECT_EQ(section_in(m.workspace, s.id), nullptr) << "section " << s.id << " deleted there came back";
            }
            // A section they moved to another notebook counts as changed, because its holder is no
            // longer nb, so our deletion need not win over that move.
            if (!section_in(ours, s.id) && ts && holder == nb.id && same_section(*ts, s, tp, bp)) {
                EXPECT_EQ(section_in(m.workspace, s.id), nullptr) << "section " << s.id << " deleted here stayed";
            }
        }
        for (const auto& g : nb.section_groups) {
            // Accepts null and answers false, so a deleted notebook counts as not holding the
            // group.
            const auto holds = [&](const Notebook* n) {
                return n && std::any_of(n->section_groups.begin(), n->section_groups.end(),
                                        [&](const auto& x) { return x.id == g.id; });
            };
            // Applies only while their notebook still exists; a notebook deleted as a whole is
            // covered by the notebook check above.
            if (t && !holds(t)) {
                EXPECT_FALSE(holds(now)) << "group " << g.id << " deleted there came back";
            }
            // All our notebooks are searched, since a group we moved elsewhere is not deleted.
            const bool ours_has = std::any_of(ours.notebooks.begin(), ours.notebooks.end(),
                                              [&](const Notebook& n) { return holds(&n); });
            if (!ours_has && untouched_notebook(t, nb, tp, bp)) {
                EXPECT_FALSE(holds(now)) << "group " << g.id << " deleted here stayed";
            }
        }
    }
}

// Gives the copy page objects of its own. A later change to a page through the original's
// reference therefore cannot show up in the copy, which is what makes it usable as a snapshot.
Workspace deep_copy(const Workspace& w) {
    Workspace copy = w;
    for (auto& n : copy.notebooks)
        for (auto& s : n.sections)
            for (auto& p : s.pages) p = model::PageRef(NotePage(*p));
    for (auto& d : copy.trash) d.page = model::PageRef(NotePage(*d.page));
    return copy;
}

void run_seed(std::uint64_t seed) {
    SCOPED_TRACE("seed " + std::to_string(seed) + " (replay with PIMO_MERGE_SEED=" + std::to_string(seed) + ")");
    // One generator sets the fixture's sizes and drives both editors in turn, so adding, removing
    // or reordering a draw anywhere in this function gives all seeds a new meaning.
    Rng rng(seed);
    fixture::Options options;
    options.seed = seed;
    // The ranges are 2 or 3 notebooks, 2 or 3 sections in each, 0 to 2 groups, 12 to 31 pages and
    // 0 to 3 trash entries. A small workspace makes it likely that both sides hit the same page.
    options.notebooks = 2 + static_cast<int>(rng.below(2));
    options.sections_per_notebook = 2 + static_cast<int>(rng.below(2));
    options.groups_per_notebook = static_cast<int>(rng.below(3));
    options.pages = 12 + static_cast<int>(rng.below(20));
    options.blocks = options.pages * 2;
    options.pictures = 1;
    options.picture_bytes = 64;
    options.text_chars = 24;
    options.strokes_per_page = 1;
    options.points_per_stroke = 4;
    options.trash = static_cast<int>(rng.below(4));
    const Workspace base = fixture::make_workspace(options);
    ASSERT_TRUE(validate::workspace(base));

    // Both sessions start from the same base but keep separate histories, so an undo on one side
    // cannot take back an edit of the other.
    Session ours_session(base), theirs_session(base);
    // Each side gets 0 to 13 steps. Zero is a useful case, as one side then equals base.
    RandomEditor(ours_session, rng, "o").edit(static_cast<int>(rng.below(14)));
    RandomEditor(theirs_session, rng, "t").edit(static_cast<int>(rng.below(14)));
    // Ours is a copy because its selected page may be cleared below; theirs is only read and can
    // refer to the session's workspace, which lives to the end of the function.
    Workspace ours = ours_session.workspace();
    const Workspace& theirs = theirs_session.workspace();
    if (rng.chance(30)) ours.settings.selected_page_id.reset();
    ASSERT_TRUE(validate::workspace(ours)) << "the random edits broke ours";
    ASSERT_TRUE(validate::workspace(theirs)) << "the random edits broke theirs";

    // Taken before the merge so that the comparisons afterwards reveal a change made to any input,
    // including one made through a page reference.
    const Workspace base_before = deep_copy(base), ours_before = deep_copy(ours), theirs_before = deep_copy(theirs);
    const auto merged = merge::three_way(base, ours, theirs);
    ASSERT_TRUE(merged) << merged.error().message;
    EXPECT_TRUE(validate::workspace(merged->workspace));
    check_merge(base, ours, theirs, *merged);
    EXPECT_EQ(deep_copy(base), base_before);
    EXPECT_EQ(deep_copy(ours), ours_before);
    EXPECT_EQ(deep_copy(theirs), theirs_before);

    // The session takes the result as it is.
    Session installed(ours);
    // Only the notebooks are compared afterwards, so differences in settings or trash after
    // merge_in do not fail this test.
    ASSERT_TRUE(installed.merge_in(merged->workspace));
    EXPECT_EQ(installed.workspace().notebooks, merged->workspace.notebooks);

    // Merging the result again with nothing new changes nothing.
    const auto again = merge::three_way(merged->workspace, merged->workspace, merged->workspace);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->workspace, merged->workspace);
    EXPECT_EQ(again->report, merge::MergeReport{});
}

// Sanitized builds run many times slower; they take a smaller share of the seeds.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::uint64_t kSeeds = 150;
#else
constexpr std::uint64_t kSeeds = 1000;
#endif

TEST(MergeRandom, MergesKeepEveryChangeAndEveryDeletion) {
    if (const char* one = std::getenv("PIMO_MERGE_SEED")) {
        // Text that is not a number turns into seed 0, which the loop below never runs because it
        // starts at 1.
        run_seed(std::strtoull(one, nullptr, 10));
        return;
    }
    for (std::uint64_t seed = 1; seed <= kSeeds; ++seed) {
        run_seed(seed);
        // A failed ASSERT only leaves run_seed, not this test, so the loop has to look for
        // failures itself. Stopping at the first one keeps later seeds from burying its messages.
        if (HasFatalFailure() || HasNonfatalFailure()) {
            std::fprintf(stderr, "merge failed for seed %llu\n", static_cast<unsigned long long>(seed));
            return;
        }
    }
}

}  // namespace
}  // namespace pimo
