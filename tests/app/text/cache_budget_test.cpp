#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/text/cache_budget.h"
#include "app/text/generation_cache.h"
#include "app/text/layout.h"

using namespace pimo::layout;

namespace {

struct IntHash {
    std::size_t operator()(int v) const { return static_cast<std::size_t>(v); }
};

using Cache = pimo::GenerationCache<int, int, IntHash, std::equal_to<>>;

}  // namespace

TEST(GenerationCache, KeepsItsEntriesWithinTheByteBudget) {
    Cache cache(3200);
    for (int i = 0; i < 1000; ++i) {
        EXPECT_TRUE(cache.insert(i, i, 10 + i % 90));
        ASSERT_LE(cache.bytes(), cache.budget()) << "after " << i;
    }
    // The most recent entries are still there.
    ASSERT_NE(cache.find(999), nullptr);
    EXPECT_EQ(*cache.find(999), 999);
    // Re-inserting a key charges it once.
    const std::size_t before = cache.bytes();
    cache.insert(999, 1, 10 + 999 % 90);
    EXPECT_EQ(cache.bytes(), before);
}

TEST(GenerationCache, RefusesAnEntryAboveItsLargestSize) {
    Cache cache(3200);
    EXPECT_FALSE(cache.insert(1, 1, 101));  // a thirty-second of the budget is 100
    EXPECT_EQ(cache.find(1), nullptr);
    EXPECT_EQ(cache.bytes(), 0u);
    Cache roomy(3200, Cache::no_entry_limit, 1000);
    EXPECT_TRUE(roomy.insert(1, 1, 1000));
    EXPECT_FALSE(roomy.insert(2, 2, 1700));  // never more than half the budget
}

// Typing into one long paragraph makes a new paragraph and a new long layout
// with every key; the caches' memory stays within their budget however long it goes on.
TEST(TextCaches, TypingIntoALongParagraphStaysWithinTheBudget) {
    clear_layout_caches();
    clear_shaping_cache();
    std::string text;
    for (int i = 0; text.size() < 40 * 1024; ++i) text += "word" + std::to_string(i % 997) + ' ';
    pimo::model::TextFormat format;
    format.font_family = "Segoe UI";
    std::size_t most = 0;
    for (int key = 0; key < 400; ++key) {
        // Every key makes a word no cache has seen.
        text += static_cast<char>('a' + key % 26);
        if (key % 5 == 4) text += std::to_string(key) + ' ';
        LayoutParams p;
        p.text = text;
        p.format = format;
        p.width = 520;
        const TextLayout laid = layout(p);
        ASSERT_GT(laid.lines().size(), 100u);
        most = std::max(most, text_cache_bytes());
        ASSERT_LE(text_cache_bytes(), budget::total) << "after key " << key;
    }
    EXPECT_LE(most, budget::total);
    EXPECT_LE(layout_cache_bytes(), budget::paragraphs + budget::layouts + budget::long_layouts);
}

// Zooming asks for the fonts at every size it passes; the thread keeps a bounded
// number of them, and text laid out again after its font was let go is the same.
TEST(TextCaches, FontsAtManySizesAreBounded) {
    clear_layout_caches();
    clear_shaping_cache();
    pimo::model::TextFormat format;
    format.font_family = "Segoe UI";
    LayoutParams p;
    p.text = "Zooming through many sizes keeps the same words";
    p.format = format;
    p.width = 400;
    const auto widths = [](const TextLayout& l) {
        std::vector<float> out;
        for (const Line& line : l.lines()) {
            for (const Piece& piece : line.pieces) out.push_back(piece.width());
        }
        return out;
    };
    const std::vector<float> at_one = widths(layout(p));
    for (int step = 0; step < 400; ++step) {
        p.zoom = 0.5f + 0.00731f * static_cast<float>(step);
        layout(p);
        ASSERT_LE(resolved_font_count() * budget::font_bytes, budget::fonts) << "at zoom " << p.zoom;
    }
    EXPECT_LE(text_cache_bytes(), budget::total);
    clear_layout_caches();
    p.zoom = 1.0f;
    EXPECT_EQ(widths(layout(p)), at_one);
}

// A found value must be copied before the cache is used again: a hit in the old
// generation may turn the generations over and drop entries, among them one an
// earlier find pointed to.
TEST(GenerationCache, AHitInTheOldGenerationMayDropWhatAnEarlierFindReturned) {
    Cache cache(1 << 20, 2);  // two entries a generation
    cache.insert(1, 10, 1);
    cache.insert(2, 20, 1);
    cache.insert(3, 30, 1);  // 1 and 2 are now the old generation
    cache.insert(4, 40, 1);
    const int* three = cache.find(3);
    ASSERT_NE(three, nullptr);
    const int copied = *three;
    // 1 moves to the young generation, which is full: 3 and 4 become old and 2 goes.
    ASSERT_NE(cache.find(1), nullptr);
    EXPECT_EQ(cache.find(2), nullptr);
    cache.insert(5, 50, 1);
    // Now 4 moves and turns them over again: 3, where `three` pointed, is gone.
    ASSERT_NE(cache.find(4), nullptr);
    EXPECT_EQ(cache.find(3), nullptr);
    EXPECT_EQ(copied, 30);
    EXPECT_EQ(cache.size(), 3u);  // 1, 5 and 4
}
