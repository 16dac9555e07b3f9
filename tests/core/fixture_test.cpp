/*
 * Builds a workspace twice from equal options to expect equal results, changes the seed to expect
 * a different one, then walks the first to check validity, unique ids, page nesting and exact
 * totals.
 */
#include <gtest/gtest.h>

#include <set>

#include "core/validate.h"
#include "tests/fixture/fixture.h"

using namespace pimo;

TEST(Fixture, IsDeterministicAndSized) {
    fixture::Options o;
    o.pages = 300;
    o.blocks = 2000;
    auto a = fixture::make_workspace(o);
    auto b = fixture::make_workspace(o);
    EXPECT_EQ(a, b);
    o.seed = 2;
    EXPECT_NE(a, fixture::make_workspace(o));

    EXPECT_TRUE(validate::workspace(a)) << validate::workspace(a).error().message;
    // Trashed pages count towards the 300 as well; their blocks are added after the walk.
    std::size_t pages = a.trash.size(), blocks = 0;
    std::set<std::string> ids;
    for (const auto& nb : a.notebooks) {
        EXPECT_TRUE(ids.insert(nb.id).second);
        for (const auto& s : nb.sections) {
            EXPECT_TRUE(ids.insert(s.id).second);
            // Starting from -1, the first page of a section may be at level 0 at most.
            int prev = -1;
            for (const auto& p : s.pages) {
                ++pages;
                EXPECT_TRUE(ids.insert(p->id).second);
                EXPECT_LE(p->level, prev + 1);
                prev = p->level;
                for (const auto& blk : p->blocks) {
                    ++blocks;
                    EXPECT_TRUE(ids.insert(blk.id).second);
                }
            }
        }
    }
    EXPECT_EQ(pages, 300u);
    for (const auto& d : a.trash) blocks += d.page->blocks.size();
    EXPECT_EQ(blocks, 2000u);
    EXPECT_TRUE(a.settings.selected_page_id);
}
