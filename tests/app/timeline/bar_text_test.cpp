/*
 * Checks the words the timeline bar shows for a moment: its time, its label and how its page
 * differs from the live one. The functions take plain values and page pointers, so no widget or
 * store is needed. The summaries compare copies of one live page changed in known places, so the
 * expected counts follow from the edits.
 */
#include "app/timeline/bar_text.h"

#include <gtest/gtest.h>

using namespace pimo;
using namespace pimo::timeline;

namespace {

model::NoteBlock note(float x) {
    model::NoteBlock b;
    b.x = x;
    return b;
}

model::InkStroke stroke(float x) {
    model::InkStroke s;
    s.points = {{x, 10, 0.5f}};
    return s;
}

}  // namespace

TEST(TimelineBarText, TheMomentsTimeInEnglishInTheLocalZone) {
    model::Timestamp morning{1709284020, 0, 0};  // 2024-03-01T09:07:00Z, a Friday
    EXPECT_EQ(moment_time(morning, 0), "Friday 1 March 2024, 09:07");
    // The stamp's own offset is 0, so the zone argument alone takes 09:07 back ten hours, over
    // midnight into the leap day.
    EXPECT_EQ(moment_time(morning, -10 * 3600), "Thursday 29 February 2024, 23:07");
    model::Timestamp night{1797291000, 0, 3600};  // 2026-12-14T23:30:00Z
    EXPECT_EQ(moment_time(night, 3600), "Tuesday 15 December 2026, 00:30");
}

TEST(TimelineBarText, LabelsInTheirOrder) {
    EXPECT_EQ(moment_label(true, true, std::string("v")), "Now");
    // A moment that couldn't be read wins over its label, as now wins over both.
    EXPECT_EQ(moment_label(false, true, std::string("v")),
              "This moment couldn't be read; the page is shown as it is now");
    EXPECT_EQ(moment_label(false, false, std::nullopt), "Automatic snapshot");
    EXPECT_EQ(moment_label(false, false, std::string("Draft")), "Saved version \u201CDraft\u201D");
}

TEST(TimelineBarText, SummariesCountNotesAndInk) {
    model::NotePage live;
    live.blocks = {note(10), note(20), note(30)};
    live.ink = {stroke(1)};
    model::NotePage same = live;
    model::NotePage inked = live;
    inked.ink.push_back(stroke(2));
    model::NotePage one = live;
    one.blocks[0].x = 99;
    model::NotePage two_and_ink = inked;
    two_and_ink.blocks[0].x = 99;
    // A missing note counts as well as a moved one: the first moved and the third gone make 2.
    two_and_ink.blocks.pop_back();
    EXPECT_EQ(difference_summary(&same, &live), " · the same as now");
    EXPECT_EQ(difference_summary(&inked, &live), " · ink differs");
    EXPECT_EQ(difference_summary(&one, &live), " · 1 note differs");
    EXPECT_EQ(difference_summary(&two_and_ink, &live), " · 2 notes differ, ink differs");
    EXPECT_EQ(difference_summary(nullptr, &live), "");
    EXPECT_EQ(difference_summary(&same, nullptr), "");
}
