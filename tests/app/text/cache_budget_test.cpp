#include <gtest/gtest.h>

#include <string>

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
    // The layouts of a 40 KB paragraph are not small: the budget is what bounds them.
    EXPECT_GT(most, 20 * budget::mib);
    EXPECT_LE(layout_cache_bytes(), budget::paragraphs + budget::layouts + budget::long_layouts);
}
