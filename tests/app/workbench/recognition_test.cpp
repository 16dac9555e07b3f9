// Text recognition in the window, on a real database: the start-up pruning, the
// reading 2 s after a change, "Copy Text", and results after the window has gone.

#include <gtest/gtest.h>

#include "core/recognition.h"
#include "tests/app/workbench/harness.h"
#include "tests/app/workbench/take_up.h"

namespace pimo::testing {
namespace {

using namespace std::chrono_literals;

// The bytes are no real PNG. The fake recogniser answers with their number, "text of 3 bytes" for
// {1, 2, 3}, so pictures of different lengths can be told apart by their result. The block's id
// returns in the key, as in "picture:sign".
model::NoteBlock picture(std::string id, model::Data::Buffer bytes) {
    model::NoteBlock b;
    b.id = std::move(id);
    b.kind = model::BlockKind::Image;
    b.data = model::Data(std::move(bytes));
    b.file_name = "sign.png";
    b.media_type = "image/png";
    return b;
}

class WorkbenchRecognition : public ::testing::Test {
protected:
    // Fills the file before a window exists: one picture without a stored text, and one stored
    // text whose picture does not exist. The first gives the start something to read, the second
    // something to prune.
    WorkbenchRecognition() {
        auto workspace = small_workspace();
        page = *workspace.settings.selected_page_id;
        workspace.notebooks[0].sections[0].pages[0].mut().blocks.push_back(picture("sign", {1, 2, 3}));
        store_workspace(database(), workspace);
        auto store = Store::open(database());
        EXPECT_TRUE(store->keep_recognized("picture:gone", "0000000000000000", "old"));
    }
    std::filesystem::path database() const { return folder.path() / "pimo.db"; }
    void open() { window = std::make_unique<Window>(database()); }
    fakes::ManualExecutor& executor() { return window->platform.recognizer; }
    // Opens the file anew at each call, so it shows what was written there and not what the window
    // holds in memory.
    store::RecognizedTexts stored() {
        auto store = Store::open(database());
        return *store->recognized();
    }

    TempFolder folder;
    std::string page;
    // A pointer, so that a test can close the window and open another on the same file. Declared
    // after the folder, it is destroyed before it.
    std::unique_ptr<Window> window;
};

TEST_F(WorkbenchRecognition, StartPrunesDeadRowsAndReadsWhatIsStale) {
    open();
    EXPECT_FALSE(stored().contains("picture:gone"));
    // The reading at start is queued at once, without the two seconds that a later change waits.
    ASSERT_EQ(executor().waiting(), 1u);
    executor().finish_all();
    EXPECT_EQ((*window)->recognition().text("picture:sign"), "text of 3 bytes");
    EXPECT_EQ(stored().at("picture:sign").text, "text of 3 bytes");

    // Known at the next start: nothing is read again.
    window.reset();
    open();
    EXPECT_EQ(executor().waiting(), 0u);
    EXPECT_EQ((*window)->recognition().text("picture:sign"), "text of 3 bytes");
}

TEST_F(WorkbenchRecognition, AChangeIsReadTwoSecondsAfterTheLastOne) {
    open();
    // Clears the job queued at start, so that the counts below are about the new picture alone.
    executor().finish_all();
    auto& workbench = **window;
    ASSERT_TRUE(workbench.session.add_block(page, picture("new", {4, 5, 6, 7})));
    // The block was added to the session directly, so the workbench has to be told to take up the
    // change before its timer can start.
    pimo::testing::take_up_changes(workbench);
    window->platform.clock.advance(1s);
    // Restarts the wait. The picture came at 0 s and the rename at 1 s, so nothing is queued at
    // 2.9 s and the job appears at 3 s. Counted from the picture, it would already have been there
    // at 2 s.
    rename(workbench, page, "Renamed");
    window->platform.clock.advance(1900ms);
    EXPECT_EQ(executor().waiting(), 0u);
    window->platform.clock.advance(100ms);
    ASSERT_EQ(executor().waiting(), 1u);
    executor().finish_all();
    EXPECT_EQ(workbench.recognition().text("picture:new"), "text of 4 bytes");
}

TEST_F(WorkbenchRecognition, CopyTextSaysWhatThePictureHolds) {
    open();
    auto& workbench = **window;
    // The job from the start is still waiting, so the picture has no result yet, which has to be
    // told apart from a picture without text.
    workbench.run(Cmd::CopyPictureText, std::string("sign"));
    EXPECT_EQ(workbench.status, "The picture hasn't been read yet; try again in a moment");
    executor().finish_all();

    // Without a target, the selected note.
    workbench.surface.selected = "sign";
    workbench.run(Cmd::CopyPictureText);
    EXPECT_EQ(workbench.status, "Copied the text in the picture");
    EXPECT_EQ(window->platform.clipboard.contents, std::optional<std::string>("text of 3 bytes"));

    // An answer of nothing but white space counts as no text. The clipboard then keeps what the
    // previous copy put there instead of being emptied.
    executor().recogniser.answer = [](std::span<const std::uint8_t>) { return std::string(" \n"); };
    ASSERT_TRUE(workbench.session.add_block(page, picture("blank", {8})));
    pimo::testing::take_up_changes(workbench);
    window->platform.clock.advance(2s);
    executor().finish_all();
    workbench.run(Cmd::CopyPictureText, std::string("blank"));
    EXPECT_EQ(workbench.status, "No text was found in this picture");
    EXPECT_EQ(window->platform.clipboard.contents, std::optional<std::string>("text of 3 bytes"));
}

TEST_F(WorkbenchRecognition, HandwritingIsDrawnAsAPictureAndRead) {
    open();
    executor().finish_all();
    auto& workbench = **window;
    ASSERT_TRUE(workbench.session.edit_page(page, "Draw", false, [](model::NotePage& p) -> Result<void> {
        model::InkStroke stroke;
        // A slanting line of 20 points, from (100, 100) to (195, 138).
        for (int i = 0; i < 20; ++i) stroke.points.push_back({100.0f + 5.0f * i, 100.0f + 2.0f * i, 0.5f});
        p.ink.push_back(std::move(stroke));
        return {};
    }));
    pimo::testing::take_up_changes(workbench);
    window->platform.clock.advance(2s);
    ASSERT_EQ(executor().waiting(), 1u);
    // The picture read at start was recorded too; clearing it makes index 0 below the drawn
    // handwriting.
    executor().recogniser.pictures.clear();
    executor().finish_all();
    ASSERT_EQ(executor().recogniser.pictures.size(), 1u);
    const auto& picture = executor().recogniser.pictures[0];
    // These leading bytes show that the strokes reached the recogniser encoded as a PNG, not as
    // raw points.
    const std::vector<std::uint8_t> png_signature = {0x89, 'P', 'N', 'G'};
    ASSERT_GE(picture.size(), 4u);
    EXPECT_EQ(std::vector<std::uint8_t>(picture.begin(), picture.begin() + 4), png_signature);
    // Checks that there is a result, not its wording, since the fake's answer depends on the size
    // of the encoded drawing.
    EXPECT_TRUE(workbench.recognition().text("ink:" + page));
    EXPECT_TRUE(stored().contains("ink:" + page));
}

TEST_F(WorkbenchRecognition, AResultAfterTheWindowHasGoneDoesNothing) {
    open();
    ASSERT_EQ(executor().waiting(), 1u);
    // Taken out of the executor so that they can be run by hand afterwards, whatever the closing
    // does to the queue. Only the workbench is destroyed; the platform with the recogniser stays.
    auto jobs = std::move(executor().jobs);
    window->workbench.reset();
    for (auto& job : jobs) {
        job.work(executor().recogniser);
        // Delivers a result whose receiver is gone. It must reach neither the destroyed workbench
        // nor the file.
        job.done();
    }
    EXPECT_FALSE(stored().contains("picture:sign"));
}

}  // namespace
}  // namespace pimo::testing
