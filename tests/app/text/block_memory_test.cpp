#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "app/text/block_memory.h"
#include "app/text/layout.h"

using namespace pimo::layout;

namespace {

LayoutParams long_word(const std::string& text) {
    LayoutParams p;
    p.text = text;
    p.format.font_family = "Segoe UI";
    p.format.font_size = 16.0f;
    p.width = 360.0f;
    return p;
}

}  // namespace

// The full blocks of a long word's pieces come from kept memory: laying the
// word out again after a change at its start takes as many blocks again while
// the earlier layout lives, from memory made ready by the first layout; once
// the layouts are gone every block is back and the next layout takes them.
TEST(BlockMemory, BlocksOfLayoutsComeBackAndAreTakenAgain) {
    clear_layout_caches();
    const block_memory::Usage before = block_memory::usage();
    std::string word;
    while (word.size() < 200 * 1024) word += "abc\u05e9\u05dc\u05d5\u05dd\u6f22\u5b57";
    std::optional<TextLayout> first = layout(long_word(word));
    const std::size_t one_layout = block_memory::usage().blocks_out - before.blocks_out;
    EXPECT_GE(one_layout, 8u);  // some 110,000 characters, a piece each, 8,192 pieces to a block
    // The first layout made ready the memory the next one takes.
    const std::size_t areas = block_memory::usage().areas;
    std::optional<TextLayout> again = layout(long_word("x" + word));
    EXPECT_GE(block_memory::usage().blocks_out - before.blocks_out, 2 * one_layout - 1);
    EXPECT_EQ(block_memory::usage().areas, areas);

    first.reset();
    again.reset();
    clear_layout_caches();
    const block_memory::Usage after = block_memory::usage();
    EXPECT_EQ(after.blocks_out, before.blocks_out);
    const TextLayout third = layout(long_word("y" + word));
    EXPECT_EQ(block_memory::usage().areas, after.areas);
}
