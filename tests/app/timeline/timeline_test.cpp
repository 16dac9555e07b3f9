#include <gtest/gtest.h>

#include "app/timeline/timeline.h"

using namespace pimo;
using namespace pimo::timeline;

namespace {

model::NoteBlock block(float x, float y) {
    model::NoteBlock b;
    b.x = x;
    b.y = y;
    b.width = 100;
    b.height = 50;
    return b;
}

}  // namespace

TEST(TimelineOutlines, MarkEachKindOfChangeWhereItIsFound) {
    const model::NoteBlock same = block(0, 0), moved = block(10, 10), edited = block(20, 20), removed = block(30, 30),
                           added = block(40, 40);
    model::NotePage earlier;
    earlier.blocks = {same, moved, edited, removed};
    model::NotePage live;
    model::NoteBlock moved_now = moved, edited_now = edited;
    moved_now.x = 500;
    edited_now.text = "changed";
    live.blocks = {same, moved_now, edited_now, added};

    const Timeline timeline{earlier};
    EXPECT_EQ(timeline.outlines(live), (std::vector<Outline>{
                                           {{6, 6, 108, 58}, changed_color},   // moved: where it was
                                           {{16, 16, 108, 58}, changed_color},  // edited
                                           {{26, 26, 108, 58}, removed_color},
                                           {{36, 36, 108, 58}, added_color},  // on the live page
                                       }));
    EXPECT_TRUE(Timeline{}.outlines(live).empty());
}
