// Random merges: from one base, each side applies a random sequence of edits;
// the merge must validate, lose nothing either side changed, and bring back
// nothing one side deleted and the other left alone.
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

#include "core/outline.h"
#include "core/validate.h"
#include "tests/fixture/fixture.h"

namespace pimo {
namespace {

using model::Notebook;
using model::NotePage;
using model::NoteSection;
using model::Workspace;

class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    std::uint64_t next() {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }
    bool chance(int percent) { return below(100) < static_cast<std::size_t>(percent); }

private:
    std::uint64_t state_;
};

model::Timestamp at(std::int64_t seconds) {
    model::Timestamp t;
    t.utc_seconds = 1'800'000'000 + seconds;
    return t;
}

void normalise(NoteSection& s) {
    const auto entries = outline::build(s.pages);
    for (std::size_t i = 0; i < s.pages.size(); ++i)
        if (s.pages[i]->level != entries[i].level) s.pages[i].mut().level = entries[i].level;
}

// Edits one side the way the window's operations would: every result is a valid
// workspace with normalised page levels. Ids are made from the side's name, so a
// seed replays exactly.
class RandomEditor {
public:
    RandomEditor(Workspace& w, Rng& rng, std::string side) : w_(w), rng_(rng), side_(std::move(side)) {}

    void edit(int count) {
        using Op = void (RandomEditor::*)();
        static const std::vector<std::pair<int, Op>> ops = {
            {14, &RandomEditor::edit_text},     {4, &RandomEditor::add_block},
            {3, &RandomEditor::remove_block},   {4, &RandomEditor::toggle_flag},
            {3, &RandomEditor::rename_page},    {4, &RandomEditor::change_level},
            {4, &RandomEditor::reorder_page},   {5, &RandomEditor::move_page},
            {6, &RandomEditor::delete_page},    {4, &RandomEditor::restore_page},
            {3, &RandomEditor::purge_page},     {6, &RandomEditor::add_page},
            {2, &RandomEditor::add_section},    {2, &RandomEditor::change_section},
            {2, &RandomEditor::delete_section}, {2, &RandomEditor::move_section},
            {1, &RandomEditor::add_notebook},   {1, &RandomEditor::rename_notebook},
            {1, &RandomEditor::delete_notebook}, {2, &RandomEditor::add_group},
            {1, &RandomEditor::change_group},   {1, &RandomEditor::delete_group},
        };
        int total = 0;
        for (const auto& [weight, op] : ops) total += weight;
        for (int i = 0; i < count; ++i) {
            int roll = static_cast<int>(rng_.below(static_cast<std::size_t>(total)));
            for (const auto& [weight, op] : ops) {
                if (roll < weight) {
                    (this->*op)();
                    break;
                }
                roll -= weight;
            }
            clock_ += 7;
        }
    }

private:
    std::string fresh(const char* kind) { return side_ + "-" + kind + "-" + std::to_string(++made_); }

    std::vector<NoteSection*> sections() {
        std::vector<NoteSection*> out;
        for (auto& n : w_.notebooks)
            for (auto& s : n.sections) out.push_back(&s);
        return out;
    }
    NoteSection* any_section() {
        auto all = sections();
        return all.empty() ? nullptr : all[rng_.below(all.size())];
    }
    struct At {
        NoteSection* section;
        std::size_t index;
    };
    std::optional<At> any_page() {
        std::vector<At> all;
        for (auto* s : sections())
            for (std::size_t i = 0; i < s->pages.size(); ++i) all.push_back({s, i});
        if (all.empty()) return std::nullopt;
        return all[rng_.below(all.size())];
    }
    NotePage& touch(At at) {
        NotePage& p = at.section->pages[at.index].mut();
        p.modified = at_now();
        return p;
    }
    model::Timestamp at_now() const { return at(clock_); }
    NoteSection* find_section(const std::string& id) {
        for (auto* s : sections())
            if (s->id == id) return s;
        return nullptr;
    }

    void edit_text() {
        const auto at = any_page();
        if (!at) return;
        NotePage& p = touch(*at);
        if (p.blocks.empty()) return add_block_to(p);
        model::NoteBlock& b = p.blocks[rng_.below(p.blocks.size())];
        b.text += " " + side_ + std::to_string(clock_);
    }
    void add_block_to(NotePage& p) {
        model::NoteBlock b;
        b.id = fresh("b");
        b.text = "note " + b.id;
        p.blocks.push_back(std::move(b));
    }
    void add_block() {
        if (const auto at = any_page()) add_block_to(touch(*at));
    }
    void remove_block() {
        const auto at = any_page();
        if (!at || (*at).section->pages[at->index]->blocks.empty()) return;
        NotePage& p = touch(*at);
        const std::size_t k = rng_.below(p.blocks.size());
        const std::string id = p.blocks[k].id;
        p.blocks.erase(p.blocks.begin() + static_cast<std::ptrdiff_t>(k));
        std::erase_if(p.ink, [&](const model::InkStroke& s) { return s.from_block_id == id || s.to_block_id == id; });
    }
    void toggle_flag() {
        const auto at = any_page();
        if (!at) return;
        NotePage& p = at->section->pages[at->index].mut();
        if (rng_.chance(50))
            p.is_favorite = !p.is_favorite;
        else
            p.is_collapsed = !p.is_collapsed;
    }
    void rename_page() {
        if (const auto at = any_page()) touch(*at).title = "Title " + side_ + std::to_string(clock_);
    }
    void change_level() {
        const auto at = any_page();
        if (!at) return;
        NotePage& p = at->section->pages[at->index].mut();
        p.level = std::clamp(p.level + (rng_.chance(50) ? 1 : -1), 0, 2);
        normalise(*at->section);
    }
    void reorder_page() {
        const auto at = any_page();
        if (!at || at->section->pages.size() < 2) return;
        auto& pages = at->section->pages;
        model::PageRef p = pages[at->index];
        pages.erase(pages.begin() + static_cast<std::ptrdiff_t>(at->index));
        pages.insert(pages.begin() + static_cast<std::ptrdiff_t>(rng_.below(pages.size() + 1)), p);
        normalise(*at->section);
    }
    void move_page() {
        const auto at = any_page();
        NoteSection* to = any_section();
        if (!at || to == at->section) return;
        model::PageRef p = at->section->pages[at->index];
        at->section->pages.erase(at->section->pages.begin() + static_cast<std::ptrdiff_t>(at->index));
        to->pages.insert(to->pages.begin() + static_cast<std::ptrdiff_t>(rng_.below(to->pages.size() + 1)), p);
        normalise(*at->section);
        normalise(*to);
    }
    void delete_page() {
        const auto at = any_page();
        if (!at) return;
        w_.trash.push_back({at->section->id, at_now(), at->section->pages[at->index]});
        at->section->pages.erase(at->section->pages.begin() + static_cast<std::ptrdiff_t>(at->index));
        normalise(*at->section);
    }
    void restore_page() {
        if (w_.trash.empty()) return;
        const std::size_t k = rng_.below(w_.trash.size());
        NoteSection* to = find_section(w_.trash[k].section_id);
        if (!to) to = any_section();
        if (!to) return;
        model::PageRef p = w_.trash[k].page;
        w_.trash.erase(w_.trash.begin() + static_cast<std::ptrdiff_t>(k));
        to->pages.push_back(p);
        normalise(*to);
    }
    void purge_page() {
        if (!w_.trash.empty()) w_.trash.erase(w_.trash.begin() + static_cast<std::ptrdiff_t>(rng_.below(w_.trash.size())));
    }
    void add_page() {
        NoteSection* to = any_section();
        if (!to) return;
        NotePage p;
        p.id = fresh("p");
        p.title = "Page " + p.id;
        p.created = p.modified = at_now();
        p.level = static_cast<std::int32_t>(rng_.below(3));
        add_block_to(p);
        to->pages.insert(to->pages.begin() + static_cast<std::ptrdiff_t>(rng_.below(to->pages.size() + 1)),
                         model::PageRef(std::move(p)));
        normalise(*to);
    }
    Notebook* any_notebook() { return w_.notebooks.empty() ? nullptr : &w_.notebooks[rng_.below(w_.notebooks.size())]; }
    model::OptText any_group(const Notebook& n) {
        if (n.section_groups.empty() || rng_.chance(40)) return std::nullopt;
        return n.section_groups[rng_.below(n.section_groups.size())].id;
    }
    void add_section() {
        Notebook* n = any_notebook();
        if (!n) return;
        NoteSection s;
        s.id = fresh("s");
        s.title = "Section " + s.id;
        s.group_id = any_group(*n);
        n->sections.push_back(std::move(s));
    }
    void change_section() {
        Notebook* n = any_notebook();
        if (!n || n->sections.empty()) return;
        NoteSection& s = n->sections[rng_.below(n->sections.size())];
        switch (rng_.below(3)) {
            case 0: s.title = "Section " + side_ + std::to_string(clock_); break;
            case 1: s.color = 0xFF000000u | static_cast<model::Color>(rng_.below(0xFFFFFF)); break;
            default: s.group_id = any_group(*n); break;
        }
    }
    void trash_section(NoteSection& s) {
        for (auto& p : s.pages) w_.trash.push_back({s.id, at_now(), p});
    }
    void delete_section() {
        Notebook* n = any_notebook();
        if (!n || n->sections.empty()) return;
        const std::size_t k = rng_.below(n->sections.size());
        trash_section(n->sections[k]);
        n->sections.erase(n->sections.begin() + static_cast<std::ptrdiff_t>(k));
    }
    void move_section() {
        Notebook* from = any_notebook();
        Notebook* to = any_notebook();
        if (!from || from == to || from->sections.empty()) return;
        const std::size_t k = rng_.below(from->sections.size());
        NoteSection s = std::move(from->sections[k]);
        from->sections.erase(from->sections.begin() + static_cast<std::ptrdiff_t>(k));
        s.group_id = any_group(*to);
        to->sections.push_back(std::move(s));
    }
    void add_notebook() {
        Notebook n;
        n.id = fresh("n");
        n.title = "Notebook " + n.id;
        NoteSection s;
        s.id = fresh("s");
        n.sections.push_back(std::move(s));
        w_.notebooks.push_back(std::move(n));
    }
    void rename_notebook() {
        if (Notebook* n = any_notebook()) n->title = "Notebook " + side_ + std::to_string(clock_);
    }
    void delete_notebook() {
        if (w_.notebooks.size() < 2) return;
        const std::size_t k = rng_.below(w_.notebooks.size());
        for (auto& s : w_.notebooks[k].sections) trash_section(s);
        w_.notebooks.erase(w_.notebooks.begin() + static_cast<std::ptrdiff_t>(k));
    }
    void add_group() {
        Notebook* n = any_notebook();
        if (!n) return;
        model::SectionGroup g;
        g.id = fresh("g");
        g.title = "Group " + g.id;
        // Nest only under top-level groups, which keeps every chain short.
        if (!n->section_groups.empty() && rng_.chance(50)) {
            const auto& parent = n->section_groups[rng_.below(n->section_groups.size())];
            if (!parent.parent_id) g.parent_id = parent.id;
        }
        n->section_groups.push_back(std::move(g));
    }
    void change_group() {
        Notebook* n = any_notebook();
        if (!n || n->section_groups.empty()) return;
        auto& g = n->section_groups[rng_.below(n->section_groups.size())];
        if (rng_.chance(50))
            g.title = "Group " + side_ + std::to_string(clock_);
        else
            g.is_collapsed = !g.is_collapsed;
    }
    // Ungrouping: what the group held moves to the group's parent.
    void delete_group() {
        Notebook* n = any_notebook();
        if (!n || n->section_groups.empty()) return;
        const std::size_t k = rng_.below(n->section_groups.size());
        const std::string id = n->section_groups[k].id;
        const model::OptText parent = n->section_groups[k].parent_id;
        n->section_groups.erase(n->section_groups.begin() + static_cast<std::ptrdiff_t>(k));
        for (auto& s : n->sections)
            if (s.group_id == id) s.group_id = parent;
        for (auto& g : n->section_groups)
            if (g.parent_id == id) g.parent_id = parent;
    }

    Workspace& w_;
    Rng& rng_;
    std::string side_;
    int made_ = 0;
    std::int64_t clock_ = 1000;
};

// --- What must hold after a merge --------------------------------------------------

struct PageAt {
    const NotePage* page;
    std::string section;  // holding section, or the section a binned page came from
    bool live;
};

std::map<std::string, PageAt> pages_by_id(const Workspace& w) {
    std::map<std::string, PageAt> out;
    for (const auto& n : w.notebooks)
        for (const auto& s : n.sections)
            for (const auto& p : s.pages) out[p->id] = {&*p, s.id, true};
    for (const auto& d : w.trash) out[d.page->id] = {&*d.page, d.section_id, false};
    return out;
}

bool untouched(const PageAt* side, const PageAt& base) {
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
        model::NoteBlock b = copy.blocks[i];
        b.id = page.blocks[i].id;
        if (!(b == page.blocks[i])) return false;
    }
    for (std::size_t i = 0; i < copy.ink.size(); ++i)
        if (copy.ink[i].points != page.ink[i].points) return false;
    return copy.title.starts_with(page.title.substr(0, 10)) && copy.title.find("(from this window)") != std::string::npos;
}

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
        if (a.pages[i]->id != b.pages[i]->id) return false;
        if (!untouched(find(side_pages, a.pages[i]->id), *find(base_pages, b.pages[i]->id))) return false;
    }
    return true;
}

// The other side left the notebook as base had it, down to its pages.
bool untouched_notebook(const Notebook* side, const Notebook& base, const std::map<std::string, PageAt>& side_pages,
                        const std::map<std::string, PageAt>& base_pages) {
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
    ASSERT_EQ(m.report.trimmed, 0u);

    // Every merged page is one of the sides' pages or a copy kept on purpose.
    std::size_t copies = 0;
    for (const auto& [id, at] : mp) {
        if (op.contains(id) || tp.contains(id)) continue;
        EXPECT_FALSE(bp.contains(id)) << "page " << id << " that both sides let go came back";
        ++copies;
    }
    EXPECT_EQ(copies, m.report.kept_twice);

    // Nothing either side changed is lost.
    for (const auto* side : {&op, &tp})
        for (const auto& [id, at] : *side) {
            const PageAt* b = find(bp, id);
            if (b && merge::same_content(*at.page, *b->page)) continue;
            const PageAt* kept = find(mp, id);
            if (kept && merge::same_content(*kept->page, *at.page)) continue;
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
            if (b && untouched(&at, *b)) continue;
            const PageAt* now = find(mp, id);
            const char* name = side == &op ? "ours" : "theirs";
            EXPECT_TRUE(now) << name << " page " << id << " was dropped";
            if (!b || !merge::same_content(*at.page, *b->page)) {
                EXPECT_TRUE(now && now->live) << name << " changed page " << id << " is no longer live";
            }
        }

    // A page deleted on one side and left alone on the other stays deleted.
    for (const auto& [id, b] : bp) {
        if (!b.live) continue;
        const PageAt* o = find(op, id);
        const PageAt* t = find(tp, id);
        const PageAt* now = find(mp, id);
        const bool live_now = now && now->live;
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
            if (!section_in(ours, s.id) && ts && holder == nb.id && same_section(*ts, s, tp, bp)) {
                EXPECT_EQ(section_in(m.workspace, s.id), nullptr) << "section " << s.id << " deleted here stayed";
            }
        }
        for (const auto& g : nb.section_groups) {
            const auto holds = [&](const Notebook* n) {
                return n && std::any_of(n->section_groups.begin(), n->section_groups.end(),
                                        [&](const auto& x) { return x.id == g.id; });
            };
            if (t && !holds(t)) {
                EXPECT_FALSE(holds(now)) << "group " << g.id << " deleted there came back";
            }
            const bool ours_has = std::any_of(ours.notebooks.begin(), ours.notebooks.end(),
                                              [&](const Notebook& n) { return holds(&n); });
            if (!ours_has && untouched_notebook(t, nb, tp, bp)) {
                EXPECT_FALSE(holds(now)) << "group " << g.id << " deleted here stayed";
            }
        }
    }
}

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
    Rng rng(seed);
    fixture::Options options;
    options.seed = seed;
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

    Workspace ours = base, theirs = base;
    RandomEditor(ours, rng, "o").edit(static_cast<int>(rng.below(14)));
    RandomEditor(theirs, rng, "t").edit(static_cast<int>(rng.below(14)));
    if (rng.chance(30)) ours.settings.selected_page_id.reset();
    ASSERT_TRUE(validate::workspace(ours)) << "the random edits broke ours";
    ASSERT_TRUE(validate::workspace(theirs)) << "the random edits broke theirs";

    const Workspace base_before = deep_copy(base), ours_before = deep_copy(ours), theirs_before = deep_copy(theirs);
    const auto merged = merge::three_way(base, ours, theirs);
    ASSERT_TRUE(merged) << merged.error().message;
    EXPECT_TRUE(validate::workspace(merged->workspace));
    check_merge(base, ours, theirs, *merged);
    EXPECT_EQ(deep_copy(base), base_before);
    EXPECT_EQ(deep_copy(ours), ours_before);
    EXPECT_EQ(deep_copy(theirs), theirs_before);

    // Merging the result again with nothing new changes nothing.
    const auto again = merge::three_way(merged->workspace, merged->workspace, merged->workspace);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->workspace, merged->workspace);
    EXPECT_EQ(again->report, merge::MergeReport{});
}

TEST(MergeRandom, MergesKeepEveryChangeAndEveryDeletion) {
    if (const char* one = std::getenv("PIMO_MERGE_SEED")) {
        run_seed(std::strtoull(one, nullptr, 10));
        return;
    }
    for (std::uint64_t seed = 1; seed <= 1500; ++seed) {
        run_seed(seed);
        if (HasFatalFailure() || HasNonfatalFailure()) {
            std::fprintf(stderr, "merge failed for seed %llu\n", static_cast<unsigned long long>(seed));
            return;
        }
    }
}

}  // namespace
}  // namespace pimo
