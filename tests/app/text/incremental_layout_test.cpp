#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/text/layout.h"
#include "app/text/layout_data.h"
#include "core/text.h"
#include "tests/app/text/same_layout.h"

using namespace pimo::layout;
using pimo::model::TextFormat;
using pimo::rich_text::ByteRun;

namespace {

TextFormat base() {
    TextFormat f;
    f.font_family = "Segoe UI";
    f.font_size = 16.0f;
    return f;
}

// A long note (long enough that its layouts start from the one before): many
// paragraphs of varied length, with formatting runs spread over them.
struct Note {
    std::string text;
    std::vector<ByteRun> marks;
    TextFormat format = base();
    std::optional<ByteRange> marked;  // the input method's composing text

    LayoutParams params() const {
        LayoutParams p;
        p.marked = marked;
        p.text = text;
        p.format = format;
        p.marks = marks;
        p.width = 360;
        p.inset_x = 12;
        p.inset_y = 12;
        return p;
    }

    // Text typed where one run ends and the next begins goes on the run before.
    void insert(std::size_t at, std::string_view s) {
        text.insert(at, s);
        const bool run_ends_here = std::any_of(marks.begin(), marks.end(), [&](const ByteRun& r) { return r.end == at; });
        for (ByteRun& r : marks) {
            if (r.start > at || (r.start == at && run_ends_here)) r.start += s.size();
            if (r.end >= at) r.end += s.size();
        }
    }

    void erase(std::size_t from, std::size_t to) {
        text.erase(from, to - from);
        const auto moved = [&](std::size_t at) { return at <= from ? at : (at >= to ? at - (to - from) : from); };
        std::vector<ByteRun> kept;
        for (ByteRun r : marks) {
            r.start = moved(r.start);
            r.end = moved(r.end);
            if (r.end > r.start) kept.push_back(r);
        }
        marks = kept;
    }

    // The n-th paragraph's first byte.
    std::size_t paragraph(std::size_t n) const {
        std::size_t at = 0;
        for (; n > 0; --n) at = text.find('\n', at) + 1;
        return at;
    }
};

Note make_note(std::size_t bytes = 24 * 1024) {
    Note n;
    for (int i = 0; n.text.size() < bytes; ++i) {
        const int words = 3 + (i * 7) % 40;
        for (int w = 0; w < words; ++w) n.text += "word" + std::to_string((i * 31 + w * 17) % 211) + ' ';
        n.text.back() = '\n';
    }
    n.text.pop_back();
    TextFormat bold = base();
    bold.bold = true;
    TextFormat big = base();
    big.font_size = 22;
    for (std::size_t at = 0; at + 300 < n.text.size(); at += 300) {
        n.marks.push_back({at, at + 200, base(), std::nullopt});
        n.marks.push_back({at + 200, at + 300, at % 600 == 0 ? bold : big, std::nullopt});
    }
    n.marks.push_back({n.marks.back().end, n.text.size(), base(), std::nullopt});
    return n;
}

// The change from one note to another, as an editor that made it tells it:
// the shared text and runs at both ends, and the earlier runs between them.
struct Told {
    TextChange change;
    std::vector<ByteRun> replaced;
};

Told told(const Note& was, const Note& now, const TextLayout& since) {
    Told t;
    const std::size_t shorter = std::min(was.text.size(), now.text.size());
    std::size_t front = 0, back = 0;
    while (front < shorter && was.text[front] == now.text[front]) ++front;
    while (front + back < shorter && was.text[was.text.size() - 1 - back] == now.text[now.text.size() - 1 - back]) {
        ++back;
    }
    const auto delta = static_cast<std::ptrdiff_t>(now.text.size()) - static_cast<std::ptrdiff_t>(was.text.size());
    const std::size_t n = now.marks.size(), m = was.marks.size();
    std::size_t runs_front = 0, runs_back = 0;
    while (runs_front < std::min(n, m) && was.marks[runs_front] == now.marks[runs_front]) ++runs_front;
    while (runs_front + runs_back < std::min(n, m)) {
        ByteRun moved = was.marks[m - 1 - runs_back];
        moved.start = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(moved.start) + delta);
        moved.end = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(moved.end) + delta);
        if (!(moved == now.marks[n - 1 - runs_back])) break;
        ++runs_back;
    }
    t.replaced.assign(was.marks.begin() + static_cast<std::ptrdiff_t>(runs_front),
                      was.marks.end() - static_cast<std::ptrdiff_t>(runs_back));
    t.change = TextChange{&since, front, back, runs_front, runs_back, {}};
    return t;
}

TextLayout layout_told(const Note& now, const Told& t) {
    TextChange change = t.change;
    change.replaced = t.replaced;
    LayoutParams p = now.params();
    p.change = &change;
    return layout(p);
}

struct Edit {
    const char* what;
    std::function<void(Note&)> apply;
};

// Edits in the first, a middle and the last paragraph, splitting and joining
// paragraphs, format changes and numbered lists.
std::vector<Edit> edit_table() {
    static const auto middle = [](const Note& n) { return n.paragraph(40) + 5; };
    return {
        {"a letter in the first paragraph", [](Note& n) { n.insert(2, "x"); }},
        {"a word in the middle paragraph", [](Note& n) { n.insert(middle(n), "inserted "); }},
        {"a letter at the end of the last paragraph", [](Note& n) { n.insert(n.text.size(), "z"); }},
        {"enough words to wrap anew", [](Note& n) { n.insert(middle(n), "many more words to wrap the line again "); }},
        {"a paragraph split in the middle", [](Note& n) { n.insert(middle(n), "\n"); }},
        {"two paragraphs joined", [](Note& n) {
             const std::size_t at = n.paragraph(30) - 1;
             n.erase(at, at + 1);
         }},
        {"a paragraph split in the first", [](Note& n) { n.insert(4, "\n"); }},
        {"the first paragraphs joined", [](Note& n) {
             const std::size_t at = n.paragraph(1) - 1;
             n.erase(at, at + 1);
         }},
        {"a paragraph removed", [](Note& n) { n.erase(n.paragraph(50), n.paragraph(51)); }},
        {"an empty paragraph added at the end", [](Note& n) { n.insert(n.text.size(), "\n"); }},
        {"a letter removed", [](Note& n) { n.erase(middle(n), middle(n) + 1); }},
        {"a format change in the middle", [](Note& n) {
             ByteRun& r = n.marks[n.marks.size() / 2];
             r.format.italic = true;
             r.format.font_size = 30;
         }},
        {"a run split by a link", [](Note& n) {
             const std::size_t k = n.marks.size() / 3;
             ByteRun tail = n.marks[k];
             const std::size_t cut = (tail.start + tail.end) / 2;
             n.marks[k].end = cut;
             tail.start = cut;
             tail.link = "https://example.com";
             n.marks.insert(n.marks.begin() + static_cast<std::ptrdiff_t>(k) + 1, tail);
         }},
        {"CR LF breaks", [](Note& n) { n.insert(middle(n), "\r\n"); }},
        {"a CR before a line feed", [](Note& n) { n.insert(n.paragraph(60) - 1, "\r"); }},
        {"numbers on a selection of paragraphs", [](Note& n) {
             for (ByteRun& r : n.marks) {
                 if (r.start <= n.paragraph(20) || r.start > n.paragraph(35)) continue;
                 r.format.numbered = true;
             }
         }},
        {"a paragraph added inside the numbered list", [](Note& n) { n.insert(n.paragraph(25) + 3, "\nnew item "); }},
        {"the numbered list shortened", [](Note& n) { n.erase(n.paragraph(22), n.paragraph(24)); }},
        {"everything after the first paragraph removed", [](Note& n) {
             n.erase(n.paragraph(1) - 1, n.text.size() - 20 * 1024);
             n.erase(n.text.size() - 3000, n.text.size());
         }},
    };
}

}  // namespace

// A sequence of edits, each laid out as typing does (from the layout before);
// after each one the layout equals a fresh layout of the same text and runs.
TEST(IncrementalLayout, EditsGiveTheLayoutAFreshLayoutGives) {
    const std::vector<Edit> edits = edit_table();

    // Once with every edit laid out from a fresh layout of the text before it,
    // once in a chain from the edited layouts alone, keeping each of those: the
    // layouts made later (which reuse the room of the ones the cache let go) leave
    // them as they were.
    clear_layout_caches();
    Note chained = make_note();
    std::vector<std::pair<Note, TextLayout>> kept;
    for (const Edit& edit : edits) {
        edit.apply(chained);
        kept.emplace_back(chained, layout(chained.params()));
    }
    for (const auto& [note, edited] : kept) {
        clear_layout_caches();
        expect_same(edited, layout(note.params()), "in a chain");
    }

    clear_layout_caches();
    Note note = make_note();
    layout(note.params());
    for (const Edit& edit : edits) {
        edit.apply(note);
        ASSERT_GE(note.text.size(), 16u * 1024) << edit.what << ": the note must stay long";
        const LayoutStats before = layout_stats();
        const TextLayout edited = layout(note.params());
        const LayoutStats after = layout_stats();
        clear_layout_caches();
        const TextLayout fresh = layout(note.params());
        const std::size_t all = layout_stats().paragraphs;
        expect_same(edited, fresh, edit.what);
        // Only the paragraphs the edit touched were laid out; a fresh layout lays out every one.
        EXPECT_LT(3 * (after.paragraphs - before.paragraphs), all) << edit.what;
        EXPECT_GT(all, 60u);
        // The next edit starts from this layout (the fresh one, equal to the edited one).
    }
}

// Typing letter after letter: each layout starts from the one before.
TEST(IncrementalLayout, TypingWordsKeepsTheLayoutExact) {
    clear_layout_caches();
    Note note = make_note();
    layout(note.params());
    std::size_t at = note.paragraph(33) + 7;
    const std::string typed = "some new words typed one key at a time until the line wraps again\nand a new line";
    // Some layouts are held on to while typing goes on, as a view holds the one it painted.
    std::vector<std::pair<Note, TextLayout>> held;
    for (char c : typed) {
        note.insert(at++, std::string(1, c));
        const TextLayout typed_layout = layout(note.params());
        if (at % 9 == 0) held.emplace_back(note, typed_layout);
    }
    const TextLayout edited = layout(note.params());
    clear_layout_caches();
    expect_same(edited, layout(note.params()), "typed");
    for (const auto& [was, was_layout] : held) {
        clear_layout_caches();
        expect_same(was_layout, layout(was.params()), "held while typing");
    }
}

// The same edits, each told to the layout as an editor tells it, in a chain
// from the told layouts alone: the texts are not compared, and the layout is
// the one a fresh layout gives.
TEST(IncrementalLayout, ToldEditsGiveTheLayoutAFreshLayoutGives) {
    clear_layout_caches();
    Note was = make_note();
    TextLayout since = layout(was.params());
    for (const Edit& edit : edit_table()) {
        Note now = was;
        edit.apply(now);
        const Told t = told(was, now, since);
        const LayoutStats before = layout_stats();
        const TextLayout edited = layout_told(now, t);
        const LayoutStats after = layout_stats();
        clear_layout_caches();
        const TextLayout fresh = layout(now.params());
        const std::size_t all = layout_stats().paragraphs;
        expect_same(edited, fresh, edit.what);
        EXPECT_EQ(after.layouts - before.layouts, 1u) << edit.what;
        EXPECT_LT(3 * (after.paragraphs - before.paragraphs), all) << edit.what;
        was = std::move(now);
        since = edited;
    }
}

// Typing told key by key, in a long note and in a short one; telling that
// nothing changed gives the same layout back.
TEST(IncrementalLayout, ToldTypingKeepsTheLayoutExact) {
    for (const std::size_t bytes : {std::size_t{3000}, std::size_t{24 * 1024}}) {
        clear_layout_caches();
        Note was = make_note(bytes);
        TextLayout since = layout(was.params());
        std::size_t at = was.paragraph(7) + 7;
        for (char c : std::string("new words typed key by key until the line wraps\nand on")) {
            Note now = was;
            now.insert(at++, std::string(1, c));
            since = layout_told(now, told(was, now, since));
            was = std::move(now);
        }
        const TextLayout same = layout_told(was, told(was, was, since));
        EXPECT_EQ(same.data(), since.data());
        clear_layout_caches();
        expect_same(since, layout(was.params()), "typed in " + std::to_string(bytes) + " bytes");
    }
}

// A change told wrong is found out where it can be and set aside: the layout
// is still the one a fresh layout gives.
TEST(IncrementalLayout, AChangeToldWrongIsSetAside) {
    struct Case {
        const char* what;
        bool plain;  // a note without runs
        std::function<Told(const Note& was, const Note& now)> tell;
    };
    // Three states: `older`, `was` (a letter typed) and `now` (a word typed in paragraph 40).
    // The cases tell the change from `was` to `now`.
    const auto in_paragraph_10 = [](const Note& was, const Note& now, const TextLayout& since) {
        // The change as if the word had been typed in paragraph 10, its runs
        // and lengths agreeing with that.
        Told t = told(was, now, since);
        const std::size_t at = was.paragraph(10) + 5;
        t.change.text_front = at;
        t.change.text_back = was.text.size() - at;
        if (!was.marks.empty()) {
            std::size_t k = 0;
            while (was.marks[k].end < at) ++k;
            t.change.runs_front = k;
            t.change.runs_back = was.marks.size() - k - 1;
            t.replaced = {was.marks[k]};
        }
        return t;
    };
    TextLayout older_layout, was_layout, other_layout;
    const std::vector<Case> cases = {
        {"told from a layout two edits back", false,
         [&](const Note& was, const Note& now) { return told(was, now, older_layout); }},
        {"told from a layout at another width", false,
         [&](const Note& was, const Note& now) {
             LayoutParams p = was.params();
             p.width = 200;
             other_layout = layout(p);
             return told(was, now, other_layout);
         }},
        {"more text shared than there is", false,
         [&](const Note& was, const Note& now) {
             Told t = told(was, now, was_layout);
             t.change.text_back += t.change.text_front;
             return t;
         }},
        {"the replaced runs left out", false,
         [&](const Note& was, const Note& now) {
             Told t = told(was, now, was_layout);
             t.replaced.clear();
             return t;
         }},
        {"the change told in another paragraph", false,
         [&](const Note& was, const Note& now) { return in_paragraph_10(was, now, was_layout); }},
        {"the change told in another paragraph of plain text", true,
         [&](const Note& was, const Note& now) { return in_paragraph_10(was, now, was_layout); }},
        {"told from a layout without lines", false,
         [&](const Note& was, const Note& now) { return told(was, now, other_layout = TextLayout()); }},
    };
    for (const Case& c : cases) {
        clear_layout_caches();
        Note older = make_note();
        if (c.plain) older.marks.clear();
        older_layout = layout(older.params());
        Note was = older;
        was.insert(was.paragraph(40) + 3, "q");
        was_layout = layout(was.params());
        Note now = was;
        now.insert(now.paragraph(40) + 9, "typed ");
        const Told t = c.tell(was, now);
        const TextLayout edited = layout_told(now, t);
        clear_layout_caches();
        expect_same(edited, layout(now.params()), c.what);
    }
}

// A change of one letter told in another paragraph agrees with both texts in
// lengths, runs and hard breaks; only the text itself tells it wrong. The tests
// check told changes against the earlier layout's text (as debug builds do),
// so it is set aside too.
TEST(IncrementalLayout, ALetterChangedToldInAnotherParagraphIsSetAside) {
    clear_layout_caches();
    Note was;
    TextFormat bold = base();
    bold.bold = true;
    for (int i = 0; i < 60; ++i) {
        const std::size_t start = was.text.size();
        was.text += "paragraph " + std::to_string(i);
        was.marks.push_back({start, was.text.size(), i % 2 ? bold : base(), std::nullopt});
        if (i < 59) was.text += "\n";
    }
    const TextLayout since = layout(was.params());
    Note now = was;
    now.text[now.paragraph(40)] = 'P';
    // Told as if paragraph 10 had changed: its run replaced, the others kept.
    Told t = told(was, now, since);
    t.change.text_front = was.paragraph(10);
    t.change.text_back = was.text.size() - t.change.text_front - 1;
    t.change.runs_front = 10;
    t.change.runs_back = was.marks.size() - 11;
    t.replaced = {was.marks[10]};
    const TextLayout edited = layout_told(now, t);
    clear_layout_caches();
    expect_same(edited, layout(now.params()), "told in paragraph 10");
}

namespace {

// The chunks of `layout` that are the very ones `earlier` holds.
std::size_t chunks_shared(const TextLayout& layout, const TextLayout& earlier) {
    std::size_t shared = 0;
    for (const PlacedChunk& c : layout.data()->chunks) {
        const auto& was = earlier.data()->chunks;
        shared += std::any_of(was.begin(), was.end(), [&](const PlacedChunk& w) { return w.chunk == c.chunk; });
    }
    return shared;
}

// Edits where one chunk of paragraphs ends and the next begins; `edge` is the
// first byte of the next chunk's first paragraph.
struct EdgeEdit {
    const char* what;
    std::function<void(Note&, std::size_t edge)> apply;
};

std::vector<EdgeEdit> edge_table() {
    const auto next_paragraph = [](const Note& n, std::size_t at) { return n.text.find('\n', at) + 1; };
    const auto paragraph_before = [](const Note& n, std::size_t edge) { return n.text.rfind('\n', edge - 2) + 1; };
    return {
        {"a letter at the end of the chunk before", [](Note& n, std::size_t e) { n.insert(e - 1, "x"); }},
        {"a letter at the start of the chunk", [](Note& n, std::size_t e) { n.insert(e, "x"); }},
        {"an empty paragraph at the end of the chunk before", [](Note& n, std::size_t e) { n.insert(e - 1, "\n"); }},
        {"the chunk's first paragraph split", [](Note& n, std::size_t e) { n.insert(e + 3, "\n"); }},
        {"the paragraphs either side joined", [](Note& n, std::size_t e) { n.erase(e - 1, e); }},
        {"a stretch across the edge removed", [](Note& n, std::size_t e) { n.erase(e - 20, e + 20); }},
        {"the chunk's first paragraph removed",
         [=](Note& n, std::size_t e) { n.erase(e, next_paragraph(n, e)); }},
        {"the last paragraph before removed", [=](Note& n, std::size_t e) { n.erase(paragraph_before(n, e), e); }},
        {"a hundred paragraphs pasted at the edge",
         [](Note& n, std::size_t e) {
             std::string pasted;
             for (int i = 0; i < 100; ++i) pasted += "pasted line " + std::to_string(i) + "\n";
             n.insert(e, pasted);
         }},
        {"the sixty paragraphs before the edge removed",
         [=](Note& n, std::size_t e) {
             std::size_t from = e;
             for (int i = 0; i < 60; ++i) from = paragraph_before(n, from);
             n.erase(from, e);
         }},
        {"numbers on the paragraphs around the edge",
         [](Note& n, std::size_t e) {
             for (ByteRun& r : n.marks) {
                 if (r.start + 1500 > e && r.start < e + 1500) r.format.numbered = true;
             }
         }},
        {"a paragraph added to the numbered list before the edge",
         [=](Note& n, std::size_t e) { n.insert(paragraph_before(n, paragraph_before(n, e)) + 2, "\nnew item "); }},
        {"the numbered list's first paragraphs removed",
         [=](Note& n, std::size_t e) {
             const std::size_t first = paragraph_before(n, paragraph_before(n, paragraph_before(n, e)));
             n.erase(first, next_paragraph(n, first));
         }},
    };
}

}  // namespace

// Edits at the edges of the chunks a layout shares with the one before it, one
// after the other, each told as an editor tells it and each found by comparing
// the texts: the layout is the one a fresh layout gives, and undoing the edit
// gives the layout before it again. The chunks away from the edit stay shared,
// and the layouts that share them stay as they were.
TEST(IncrementalLayout, EditsAtTheEdgesOfSharedChunksGiveTheLayoutAFreshLayoutGives) {
    clear_layout_caches();
    Note was = make_note(80 * 1024);
    TextLayout since = layout(was.params());
    ASSERT_GE(since.data()->chunks.size(), 6u);
    std::vector<std::pair<Note, TextLayout>> held;
    for (const EdgeEdit& edit : edge_table()) {
        const auto& chunks = since.data()->chunks;
        const std::size_t edge = chunks[chunks.size() / 2].start;
        Note now = was;
        edit.apply(now, edge);

        const TextLayout edited = layout_told(now, told(was, now, since));
        EXPECT_GE(chunks_shared(edited, since) + 3, chunks.size()) << edit.what;
        const TextLayout undone = layout_told(was, told(now, was, edited));
        clear_layout_caches();
        layout(was.params());
        const TextLayout compared = layout(now.params());
        clear_layout_caches();
        const TextLayout fresh = layout(now.params());
        expect_same(edited, fresh, edit.what);
        expect_same(compared, fresh, std::string(edit.what) + ", the texts compared");
        expect_same(undone, layout(was.params()), std::string(edit.what) + ", undone");

        held.emplace_back(was, since);
        was = std::move(now);
        since = edited;
    }
    for (const auto& [note, kept] : held) {
        clear_layout_caches();
        expect_same(kept, layout(note.params()), "held while later edits shared its chunks");
    }
}

// Where an edit changes what a layout paints: the band of the paragraphs it
// changed (with the reach of glyphs), down to the end where the paragraphs after
// it moved; nothing where nothing changed; none where the settings differ.
TEST(IncrementalLayout, TheChangedBandCoversTheParagraphsAnEditChanged) {
    clear_layout_caches();
    const Note was = make_note(40 * 1024);
    const TextLayout since = layout(was.params());
    const float tallest = since.data()->tallest;
    const auto top_of = [](const TextLayout& l, std::size_t offset) { return l.lines()[l.line_at(offset)].y; };
    const std::size_t typed_at = was.paragraph(60) + 4;
    struct Case {
        const char* what;
        std::function<void(Note&)> edit;
        bool to_the_end;  // the paragraphs after the edit moved
    };
    const std::vector<Case> cases = {
        {"a letter in a paragraph", [&](Note& n) { n.insert(typed_at, "x"); }, false},
        {"a paragraph split", [&](Note& n) { n.insert(typed_at, "\n"); }, true},
        {"a paragraph removed", [&](Note& n) { n.erase(n.paragraph(60), n.paragraph(61)); }, true},
    };
    for (const Case& c : cases) {
        Note now = was;
        c.edit(now);
        const TextLayout edited = layout_told(now, told(was, now, since));
        const std::optional<Band> band = changed_band(since, edited);
        ASSERT_TRUE(band) << c.what;
        EXPECT_NEAR(band->top, top_of(since, typed_at) - tallest, 0.01) << c.what;
        const float end = std::max(since.height(), edited.height());
        if (c.to_the_end) {
            EXPECT_GE(band->bottom + 12.0f + tallest, end) << c.what;
        } else {
            EXPECT_LE(band->bottom, top_of(since, was.paragraph(62)) + tallest) << c.what;
        }
    }
    EXPECT_TRUE(changed_band(since, layout_told(was, told(was, was, since)))->empty());
    EXPECT_TRUE(changed_band(since, layout(was.params()))->empty()) << "found made";
    LayoutParams narrower = was.params();
    narrower.width = 300;
    EXPECT_FALSE(changed_band(since, layout(narrower)));
    EXPECT_FALSE(changed_band(TextLayout(), since));
}

namespace {

// Whether a paragraph the layout laid out anew holds pieces the earlier one
// made: it took lines from it instead of laying them out again.
bool took_lines(const TextLayout& layout, const TextLayout& earlier) {
    std::set<const Paragraph*> paragraphs;
    std::set<const PieceBlock*> blocks;
    for (const PlacedChunk& c : earlier.data()->chunks) {
        for (const PlacedParagraph& p : c.chunk->paragraphs) {
            paragraphs.insert(p.paragraph.get());
            for (const auto& block : p.paragraph->blocks) blocks.insert(block.get());
        }
    }
    for (const PlacedChunk& c : layout.data()->chunks) {
        for (const PlacedParagraph& p : c.chunk->paragraphs) {
            if (paragraphs.contains(p.paragraph.get())) continue;
            for (const auto& block : p.paragraph->blocks) {
                if (blocks.contains(block.get())) return true;
            }
        }
    }
    return false;
}

std::string repeated(std::string_view chunk, std::size_t bytes) {
    std::string s;
    while (s.size() < bytes) s += chunk;
    return s;
}

// A note of three paragraphs, the long one in the middle.
Note note_around(const std::string& middle) {
    Note n;
    n.text = "The paragraph before.\n" + middle + "\nThe paragraph after.";
    return n;
}

// Where things are in a note: the middle paragraph's first and last byte, a
// character boundary near a share of it, and the start of one of its lines.
std::size_t first(const Note& n) { return n.paragraph(1); }
std::size_t last(const Note& n) { return n.paragraph(2) - 1; }
std::size_t near(const Note& n, double share) {
    const auto at = first(n) + static_cast<std::size_t>(share * static_cast<double>(last(n) - first(n)));
    return pimo::text::char_boundary_at_or_before(n.text, at);
}
std::size_t line_start(const TextLayout& l, std::size_t line) { return l.lines()[line].start; }
std::size_t next_char(const Note& n, std::size_t at) {
    pimo::text::next_code_point(n.text, at);
    return at;
}
std::size_t char_before(const Note& n, std::size_t at) {
    return pimo::text::char_boundary_at_or_before(n.text, at - 1);
}

struct Step {
    const char* what;
    std::function<void(Note&, const TextLayout& before)> edit;
    // Whether lines of the layout before are kept: not where the edit is on the
    // paragraph's first line and every line after it wraps anew (text that
    // repeats itself, every line moved by a character or a word).
    bool keeps_lines = true;
};

Step wrapping_anew(Step step) {
    step.keeps_lines = false;
    return step;
}

Step typed(const char* what, std::function<std::size_t(const Note&, const TextLayout&)> at, std::string text) {
    return {what, [=](Note& n, const TextLayout& l) { n.insert(at(n, l), text); }};
}

Step deleted(const char* what, std::function<std::size_t(const Note&, const TextLayout&)> from,
             std::function<std::size_t(const Note&, const TextLayout&)> to) {
    return {what, [=](Note& n, const TextLayout& l) { n.erase(from(n, l), to(n, l)); }};
}

using At = std::function<std::size_t(const Note&, const TextLayout&)>;
const At at_start = [](const Note& n, const TextLayout&) { return first(n); };
const At at_middle = [](const Note& n, const TextLayout&) { return near(n, 0.5); };
const At at_end = [](const Note& n, const TextLayout&) { return last(n); };
const At after_start = [](const Note& n, const TextLayout&) { return next_char(n, first(n)); };
const At after_middle = [](const Note& n, const TextLayout&) { return next_char(n, near(n, 0.5)); };
const At before_end = [](const Note& n, const TextLayout&) { return char_before(n, last(n)); };
// The start of the middle paragraph's twelfth line, and a few characters either side of it.
const At line_12 = [](const Note& n, const TextLayout& l) { return line_start(l, l.line_at(first(n)) + 12); };
const At before_line_12 = [](const Note& n, const TextLayout& l) {
    std::size_t at = line_12(n, l);
    for (int i = 0; i < 4; ++i) at = char_before(n, at);
    return at;
};
const At after_line_12 = [](const Note& n, const TextLayout& l) {
    std::size_t at = line_12(n, l);
    for (int i = 0; i < 4; ++i) at = next_char(n, at);
    return at;
};

struct Row {
    const char* what;
    Note note;
    std::vector<Step> steps;
};

std::vector<Row> relayout_table() {
    // One word without spaces: Latin, Hebrew, Arabic, CJK, emoji with a skin
    // tone, letters with stacked marks, digits; Hebrew alone; CJK alone.
    const std::string mixed = repeated(
        "abc\u05e9\u05dc\u05d5\u05dd\u05e2\u05d5\u05dc\u05dddef\u0645\u0631\u062d\u0628\u0627\u0633\u0644\u0627\u0645"
        "\u6f22\u5b57\U0001F600\U0001F44D\U0001F3FD\u00e9\u0302\u1ea1\u0308123",
        20 * 1024);
    const std::string hebrew = repeated("\u05e9\u05dc\u05d5\u05dd\u05e2\u05d5\u05dc\u05dd\u05d0\u05d1\u05d2", 20 * 1024);
    const std::string cjk = repeated("\u6f22\u5b57\u6771\u4eac\u5927\u962a\u4e2d\u6587", 20 * 1024);
    std::string words;
    for (int i = 0; words.size() < 20 * 1024; ++i) words += "word" + std::to_string((i * 37) % 997) + ' ';
    std::string rtl_words;
    for (int i = 0; rtl_words.size() < 20 * 1024; ++i) {
        rtl_words += i % 3 == 0 ? "\u05e9\u05dc\u05d5\u05dd " : i % 3 == 1 ? "\u0645\u0631\u062d\u0628\u0627 " : "hello ";
    }
    // A word a little wider than a line (its wrap width is 360 less 24), which
    // is broken between characters, after a short word and before ordinary words.
    const auto fit = static_cast<std::size_t>(336.0f / shape("m", base(), std::nullopt, 1.0f).width());
    const std::string wide = "a " + std::string(fit + 3, 'm') + ' ' + words.substr(0, 2000);

    Note bold_run = note_around(mixed);
    TextFormat bold = base();
    bold.bold = true;
    const std::size_t run_from = near(bold_run, 0.4), run_to = near(bold_run, 0.45);
    bold_run.marks = {{0, run_from, base(), std::nullopt},
                      {run_from, run_to, bold, std::nullopt},
                      {run_to, bold_run.text.size(), base(), std::nullopt}};
    const At run_start = [](const Note& n, const TextLayout&) { return n.marks[1].start; };
    const At run_end = [](const Note& n, const TextLayout&) { return n.marks[1].end; };

    const Step composing{"composing text typed in the middle", [](Note& n, const TextLayout&) {
                             const std::size_t at = near(n, 0.5);
                             n.insert(at, "\u05e9\u05dc");
                             n.marked = ByteRange{at, at + 4};
                         }};
    const Step composed{"composing text grown", [](Note& n, const TextLayout&) {
                            n.insert(n.marked->end, "x");
                            n.marked->end += 1;
                        }};
    const Step committed{"the composing text taken", [](Note& n, const TextLayout&) { n.marked.reset(); }};

    return {
        {"a long word of mixed scripts",
         note_around(mixed),
         {typed("a letter at its start", at_start, "x"), typed("a letter in its middle", at_middle, "x"),
          typed("a letter at its end", at_end, "x"), deleted("its first character", at_start, after_start),
          deleted("a character in its middle", at_middle, after_middle),
          deleted("its last character", before_end, at_end),
          deleted("characters across a line break", before_line_12, after_line_12),
          typed("a letter just before a line break", [](const Note& n, const TextLayout& l) {
              return char_before(n, line_12(n, l));
          }, "x"),
          typed("a letter at a line's start", line_12, "\u05e9"),
          typed("a letter among the characters measured to break it", [](const Note& n, const TextLayout&) {
              return pimo::text::char_boundary_at_or_before(n.text, first(n) + 300);
          }, "x"),
          typed("a space in its middle", at_middle, " "), deleted("the space again", at_middle, after_middle),
          typed("a line of text in its middle", at_middle, "many more letters typed here at once"),
          typed("a paragraph break in its middle", at_middle, "\n"),
          {"the paragraphs joined again", [](Note& n, const TextLayout&) {
               const std::size_t at = n.paragraph(2) - 1;
               n.erase(at, at + 1);
           }}}},
        {"a long Hebrew word",
         note_around(hebrew),
         {typed("a letter in its middle", at_middle, "\u05d0"),
          wrapping_anew(deleted("its first character", at_start, after_start)),
          deleted("characters across a line break", before_line_12, after_line_12)}},
        {"a long CJK word",
         note_around(cjk),
         {typed("a character in its middle", at_middle, "\u5b57"), deleted("its last character", before_end, at_end),
          typed("a letter at a line's start", line_12, "x")}},
        {"ordinary wrapped text",
         note_around(words),
         {wrapping_anew(typed("a letter at its start", at_start, "x")),
          typed("a word in its middle", at_middle, "inserted "),
          typed("a letter at its end", at_end, "z"), deleted("a letter in its middle", at_middle, after_middle),
          deleted("the space ending a line, joining two words", [](const Note& n, const TextLayout& l) {
              return char_before(n, line_12(n, l));
          }, line_12),
          typed("a space in a line's first word", after_line_12, " "),
          deleted("words across a line break", before_line_12, after_line_12),
          typed("a word wider than a line", at_middle, std::string(80, 'w')),
          {"a line's words in another order typed at a line's start", [](Note& n, const TextLayout& l) {
               const std::size_t line = l.line_at(first(n)) + 12;
               const std::size_t from = line_start(l, line - 1), to = line_start(l, line);
               std::vector<std::string> words;
               for (std::size_t at = from; at < to;) {
                   const std::size_t space = n.text.find(' ', at);
                   words.push_back(n.text.substr(at, space + 1 - at));
                   at = space + 1;
               }
               std::string reversed;
               for (auto w = words.rbegin(); w != words.rend(); ++w) reversed += *w;
               n.insert(to, reversed);
           }}}},
        {"right-to-left words among left-to-right ones",
         note_around(rtl_words),
         {typed("a Hebrew word in the middle", at_middle, "\u05d0\u05d1\u05d2 "),
          typed("an Arabic letter at a line's start", line_12, "\u0645"),
          deleted("letters across a line break", before_line_12, after_line_12),
          deleted("the first word", at_start, [](const Note& n, const TextLayout&) { return first(n) + 7; })}},
        {"a long word before ordinary words",
         note_around(mixed + " and words after it"),
         {typed("a space before the long word's last line", [](const Note& n, const TextLayout& l) {
              return line_start(l, l.line_at(n.text.find(" and")));
          }, " "),
          deleted("the space again", [](const Note& n, const TextLayout&) { return n.text.find(" ", first(n)); },
                  [](const Note& n, const TextLayout&) { return n.text.find(" ", first(n)) + 1; })}},
        {"a word broken for a few letters too many",
         note_around(wide),
         {wrapping_anew(deleted("its last letters, on the line after its first ones, so that it fits on a line",
                                [=](const Note& n, const TextLayout&) { return n.text.find("mmm") + fit - 3; },
                                [=](const Note& n, const TextLayout&) { return n.text.find("mmm") + fit + 3; })),
          wrapping_anew(typed("the letters again",
                              [=](const Note& n, const TextLayout&) { return n.text.find("mmm") + fit - 3; },
                              std::string(6, 'm')))}},
        {"composing text in a long word", note_around(mixed), {composing, composed, committed}},
        {"a bold run inside a long word",
         bold_run,
         {typed("a letter at the run's start", run_start, "x"), typed("a letter at the run's end", run_end, "x"),
          deleted("characters across the run's end", [](const Note& n, const TextLayout&) {
              return char_before(n, char_before(n, n.marks[1].end));
          }, [](const Note& n, const TextLayout&) { return next_char(n, next_char(n, n.marks[1].end)); })}},
    };
}

// Each piece shows the text it covers, underlined where it is the composing
// text (the notes here have no links or underlined runs). Pieces of one word
// broken between characters share their shaped characters within a block: a
// piece given another's character or decoration, say where a line moves to a
// new block, fails this, though a fresh layout would be just as wrong.
void expect_pieces_show_their_text(const TextLayout& layout, const Note& note, const std::string& what) {
    for (const Line& line : layout.lines()) {
        for (const Piece& p : line.pieces) {
            const std::string_view covered = std::string_view(note.text).substr(p.start, p.end - p.start);
            ASSERT_EQ(p.shaped.text(), covered) << what << " at " << p.start;
            const bool composing = note.marked && note.marked->start < p.end && note.marked->end > p.start;
            const Decoration& d = p.shaped.decoration();
            ASSERT_EQ(d.underline_from < d.underline_to, composing) << what << " at " << p.start;
        }
    }
}

}  // namespace

// Edits in a long paragraph lay out only the lines around the edit, taking the
// rest of the paragraph from the layout before: every line, every piece and the
// caret's places are still those of a fresh layout, whether the edit is told or
// found by comparing the texts.
TEST(IncrementalLayout, EditsInALongParagraphGiveTheLinesOfAFreshLayout) {
    for (const Row& row : relayout_table()) {
        clear_layout_caches();
        Note was = row.note;
        TextLayout since = layout(was.params());
        for (const Step& step : row.steps) {
            const std::string what = std::string(row.what) + ": " + step.what;
            Note now = was;
            step.edit(now, since);
            const TextLayout told_layout = layout_told(now, told(was, now, since));
            clear_layout_caches();
            layout(was.params());
            const TextLayout compared = layout(now.params());
            clear_layout_caches();
            const TextLayout fresh = layout(now.params());
            expect_same(told_layout, fresh, what + ", told");
            expect_same(compared, fresh, what + ", the texts compared");
            expect_pieces_show_their_text(told_layout, now, what + ", told");
            expect_pieces_show_their_text(fresh, now, what + ", fresh");
            for (std::size_t offset = first(now); offset <= last(now); offset += 97) {
                const std::size_t line = fresh.line_at(offset);
                ASSERT_EQ(told_layout.line_at(offset), line) << what << " at " << offset;
                ASSERT_EQ(told_layout.x_in_line(line, offset), fresh.x_in_line(line, offset)) << what << " at " << offset;
            }
            // The lines away from the edit were taken from the layout before.
            if (step.keeps_lines) {
                EXPECT_TRUE(took_lines(told_layout, since)) << what;
            }
            was = std::move(now);
            since = told_layout;
        }
    }
}
