#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/text/layout.h"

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

    LayoutParams params() const {
        LayoutParams p;
        p.text = text;
        p.format = format;
        p.marks = marks;
        p.width = 360;
        p.inset_x = 12;
        p.inset_y = 12;
        return p;
    }

    void insert(std::size_t at, std::string_view s) {
        text.insert(at, s);
        for (ByteRun& r : marks) {
            if (r.start > at) r.start += s.size();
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

Note make_note() {
    Note n;
    for (int i = 0; n.text.size() < 24 * 1024; ++i) {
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

std::string describe(const Line& l) {
    std::string s = std::to_string(l.start) + "-" + std::to_string(l.end) + " y" + std::to_string(l.y) + " h" +
                    std::to_string(l.height) + " b" + std::to_string(l.baseline) + " x" + std::to_string(l.x);
    if (l.marker) s += " [" + std::string(l.marker->shaped.text()) + " " + std::to_string(l.marker->x) + "]";
    for (const Piece& p : l.pieces) {
        s += " |" + std::string(p.shaped.text()) + "@" + std::to_string(p.start) + "-" + std::to_string(p.end) + ":" +
             std::to_string(p.x);
    }
    return s;
}

// Every line, with exact geometry: what was taken from the earlier layout must
// be where a fresh layout puts it.
void expect_same(const TextLayout& edited, const TextLayout& fresh, const std::string& what) {
    ASSERT_EQ(edited.lines().size(), fresh.lines().size()) << what;
    EXPECT_EQ(edited.height(), fresh.height()) << what;
    std::size_t i = 0;
    for (auto a = edited.lines().begin(), b = fresh.lines().begin(); i < fresh.lines().size(); ++a, ++b, ++i) {
        ASSERT_EQ(describe(*a), describe(*b)) << what << ", line " << i;
        ASSERT_EQ(describe(edited.lines()[i]), describe(*b)) << what << ", line " << i;
    }
}

}  // namespace

// A sequence of edits, each laid out as typing does (from the layout before);
// after each one the layout equals a fresh layout of the same text and runs.
TEST(IncrementalLayout, EditsGiveTheLayoutAFreshLayoutGives) {
    struct Edit {
        const char* what;
        std::function<void(Note&)> apply;
    };
    const auto middle = [](const Note& n) { return n.paragraph(40) + 5; };
    const std::vector<Edit> edits = {
        {"a letter in the first paragraph", [](Note& n) { n.insert(2, "x"); }},
        {"a word in the middle paragraph", [&](Note& n) { n.insert(middle(n), "inserted "); }},
        {"a letter at the end of the last paragraph", [](Note& n) { n.insert(n.text.size(), "z"); }},
        {"enough words to wrap anew", [&](Note& n) { n.insert(middle(n), "many more words to wrap the line again "); }},
        {"a paragraph split in the middle", [&](Note& n) { n.insert(middle(n), "\n"); }},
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
        {"a letter removed", [&](Note& n) { n.erase(middle(n), middle(n) + 1); }},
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
        {"CR LF breaks", [&](Note& n) { n.insert(middle(n), "\r\n"); }},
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
