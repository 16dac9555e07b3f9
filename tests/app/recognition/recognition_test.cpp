/*
 * Drives the reading of text from pictures and handwriting through its whole cycle. A change to
 * the session makes a source stale, meaning its digest no longer matches the cached one; the timer
 * or a direct call then queues one job, and its end keeps the text and starts the next. In the
 * fixture the clock and the executor move only when told to, and the pictures handed to the fake
 * recogniser show what was read and in which order. Further tests use the real worker thread and a
 * real store file.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <memory>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include "app/recognition/recognition.h"
#include "app/recognition/worker.h"
#include "core/recognition.h"
#include "store/store.h"
#include "tests/app/fakes/fake_clipboard.h"
#include "tests/app/recognition/fakes.h"

using namespace pimo;
using namespace std::chrono_literals;
using model::Data;
using pimo::testing::FakeClipboard;
using pimo::testing::FakeTextStore;
using pimo::testing::ManualClock;
using pimo::testing::ManualExecutor;

namespace {

model::NoteBlock picture(std::string id, Data::Buffer bytes) {
    model::NoteBlock b;
    b.id = std::move(id);
    b.kind = model::BlockKind::Image;
    b.data = Data(std::move(bytes));
    b.file_name = "sign.png";
    b.media_type = "image/png";
    return b;
}

// The start point depends on x, so strokes made with different x values give different ink
// digests.
model::InkStroke stroke(std::string id, float x) {
    model::InkStroke s;
    s.id = std::move(id);
    s.points = {{x, 10}, {x + 20, 30}};
    return s;
}

model::NotePage page(std::string id, std::vector<model::NoteBlock> blocks, std::vector<model::InkStroke> ink = {}) {
    model::NotePage p;
    p.id = std::move(id);
    p.blocks = std::move(blocks);
    p.ink = std::move(ink);
    return p;
}

// Two pages: "p1" with pictures "a" (3 bytes) and "b" (4 bytes) and handwriting,
// "p2" with handwriting only.
model::Workspace workspace() {
    model::Workspace ws;
    ws.notebooks.resize(1);
    ws.notebooks[0].sections.resize(1);
    auto& pages = ws.notebooks[0].sections[0].pages;
    // With the page below this makes four sources, which are read in the order "a", "b", the ink
    // of "p1", the ink of "p2". Many expected lists and counts depend on this.
    pages.emplace_back(page("p1", {picture("a", {1, 2, 3}), picture("b", {4, 5, 6, 7})}, {stroke("s1", 5)}));
    pages.emplace_back(page("p2", {}, {stroke("s2", 50)}));
    return ws;
}

// Taking a buffer lets tests pass a braced list of bytes.
std::string digest(const Data::Buffer& bytes) { return recognition::digest(bytes); }

// Handwriting that cannot be drawn: read as holding no text.
std::optional<std::vector<std::uint8_t>> no_picture(const std::vector<model::InkStroke>&) { return std::nullopt; }

// Wires one Recognition to fakes that the test can inspect. The fakes belong to the fixture and
// outlast each Recognition that make() builds, so a second call to make() acts as a new program
// start on the same stored rows.
class RecognitionTest : public ::testing::Test {
protected:
    RecognitionTest() { make(&texts); }

    // Replaces the current Recognition, whose memory is lost with it. The new one has loaded
    // nothing until start_recognition is called. Jobs already queued on the executor stay there,
    // so tests that count jobs clear them first.
    void make(ocr::TextStore* store) {
        ocr::Seams seams;
        seams.session = &session;
        seams.store = store;
        seams.clipboard = &clipboard;
        seams.set_status = [this](const std::string& text) { statuses.push_back(text); };
        seams.error_line = [this](const std::string& line) { errors.push_back(line); };
        // Goes through the member at each call instead of copying it, so a test can replace `draw`
        // after the Recognition was built.
        seams.handwriting_picture = [this](const std::vector<model::InkStroke>& strokes) {
            return draw(strokes);
        };
        recognition = std::make_unique<ocr::Recognition>(std::move(seams), executor, clock.timer());
    }

    // Reads every stale source, one after another, as the chain would.
    void read_everything() {
        // Skips the two-second delay. One call is enough, because the end of each job queues the
        // next and finish_all goes on until none is left.
        recognition->recognize_next();
        executor.finish_all();
    }

    // A failed ASSERT returns only from this helper; the test itself goes on with the failure
    // recorded.
    void edit(const std::string& page_id, const std::function<void(model::NotePage&)>& change) {
        ASSERT_TRUE(session.edit_page(page_id, "Edit", false, [&](model::NotePage& p) -> Result<void> {
            change(p);
            return {};
        }));
    }

    // The keys of the sources read, in order, since the last call.
    std::vector<std::string> reads() {
        // Also empties the record, so a bare call to reads() drops what an earlier phase read.
        std::vector<std::string> keys;
        for (const auto& bytes : executor.recogniser.pictures) keys.push_back(name_of(bytes));
        executor.recogniser.pictures.clear();
        return keys;
    }

    // Handwriting pictures are the letters "ink" and the first stroke's id.
    std::string name_of(const std::vector<std::uint8_t>& bytes) {
        // Ink is checked first by its letters; the picture bytes in these tests are small numbers
        // and can't be taken for it.
        const std::string text(bytes.begin(), bytes.end());
        if (text.starts_with("ink ")) return text;
        // A test that introduces new picture bytes has to add them to `known`, or they come back
        // as "?". The first match wins, so each entry needs different bytes.
        for (const auto& [key, buffer] : known) if (buffer == bytes) return key;
        return "?";
    }

    Session session{workspace()};
    FakeTextStore texts;
    FakeClipboard clipboard;
    ManualClock clock;
    ManualExecutor executor;
    std::vector<std::string> statuses;
    std::vector<std::string> errors;
    // Names the picture after the first stroke, so strokes added later don't change the name.
    // front() needs a stroke, so a page without ink must not be drawn. "ink s1" is 6 bytes long,
    // hence the texts "of 6 bytes" below.
    std::function<std::optional<std::vector<std::uint8_t>>(const std::vector<model::InkStroke>&)> draw =
        [](const std::vector<model::InkStroke>& strokes) -> std::optional<std::vector<std::uint8_t>> {
        const std::string name = "ink " + strokes.front().id;
        return std::vector<std::uint8_t>(name.begin(), name.end());
    };
    std::vector<std::pair<std::string, Data::Buffer>> known = {{"a", {1, 2, 3}}, {"b", {4, 5, 6, 7}}};
    // Declared last and so destroyed first: its timer takes itself off the clock's list when it
    // goes, which needs the clock to be alive.
    std::unique_ptr<ocr::Recognition> recognition;
};

TEST_F(RecognitionTest, StartsTwoSecondsAfterTheLastChange) {
    recognition->schedule_recognition();
    clock.advance(1000ms);
    recognition->schedule_recognition();
    // The first request would have fired at 2000 ms. The second, made at 1000 ms, moves that to
    // 3000 ms, and the clock now stands at 2999 ms.
    clock.advance(1999ms);
    EXPECT_EQ(executor.waiting(), 0u);
    EXPECT_TRUE(recognition->pending());

    clock.advance(1ms);
    EXPECT_EQ(executor.waiting(), 1u);
    EXPECT_FALSE(recognition->pending());
    // The timer fires once per request; it doesn't repeat while the job waits.
    clock.advance(10'000ms);
    EXPECT_EQ(executor.waiting(), 1u);
}

TEST_F(RecognitionTest, ReadsOneSourceAtATimeAndChainsThroughEveryStaleOne) {
    recognition->recognize_next();
    // While a read is under way, neither another call nor the timer below may queue a second job.
    recognition->recognize_next();
    recognition->schedule_recognition();
    clock.advance(2000ms);
    ASSERT_EQ(executor.waiting(), 1u);
    EXPECT_TRUE(recognition->running());

    // Each end starts the next source at once, without waiting for a timer.
    for (int read = 1; read <= 4; ++read) {
        ASSERT_EQ(executor.waiting(), 1u) << read;
        executor.finish_next();
    }
    EXPECT_EQ(executor.waiting(), 0u);
    EXPECT_FALSE(recognition->running());
    EXPECT_EQ(reads(), (std::vector<std::string>{"a", "b", "ink s1", "ink s2"}));

    // The fake recogniser answers with the number of bytes it was given. Each row pairs that text
    // with the digest of the content it came from, which is what later decides whether the source
    // is stale.
    const store::RecognizedTexts expected = {
        {"picture:a", {digest({1, 2, 3}), "text of 3 bytes"}},
        {"picture:b", {digest({4, 5, 6, 7}), "text of 4 bytes"}},
        {"ink:p1", {*recognition::ink_digest(*session.page("p1")), "text of 6 bytes"}},
        {"ink:p2", {*recognition::ink_digest(*session.page("p2")), "text of 6 bytes"}},
    };
    EXPECT_EQ(recognition->cache(), expected);
    EXPECT_EQ(texts.rows, expected);
    EXPECT_EQ(recognition->text("picture:b"), "text of 4 bytes");
    // An unknown key gives no value at all, as distinct from an empty text, which means read and
    // found empty.
    EXPECT_EQ(recognition->text("picture:zz"), std::nullopt);

    // Nothing is stale any more: a later change that touches no source reads nothing.
    recognition->schedule_recognition();
    clock.advance(2000ms);
    EXPECT_EQ(executor.waiting(), 0u);
}

TEST_F(RecognitionTest, AFailedReadHoldsNoTextInThisRunIsNotStoredAndIsReadAgainAtTheNextStart) {
    // A picture read once, whose new bytes then fail: the old row stays as it was.
    edit("p2", [](model::NotePage& p) { p.ink.clear(); });
    // Only 3-byte pictures succeed, so "b" with 4 bytes and the ink with 6 fail. Clearing the ink
    // of "p2" has removed the fourth source.
    executor.recogniser.answer = [](std::span<const std::uint8_t> bytes) -> ocr::ReadResult {
        if (bytes.size() == 3) return "EXIT";
        return std::unexpected(ocr::ReadError{ocr::ReadError::Kind::Picture, "Not enough memory to decode."});
    };
    read_everything();
    EXPECT_EQ(reads(), (std::vector<std::string>{"a", "b", "ink s1"}));
    // The failure is held as an empty text under the current digest, which keeps the source from
    // counting as stale in this run.
    EXPECT_EQ(recognition->text("picture:b"), "");
    EXPECT_EQ(texts.rows, (store::RecognizedTexts{{"picture:a", {digest({1, 2, 3}), "EXIT"}}}));
    // A picture that can't be read concerns that source alone, so it isn't reported, unlike a
    // missing engine.
    EXPECT_TRUE(errors.empty());

    // Not read again in this run while its content is unchanged.
    recognition->schedule_recognition();
    clock.advance(2000ms);
    EXPECT_EQ(executor.waiting(), 0u);

    // Two bytes fail as well, so the good row stored for the old bytes must survive.
    edit("p1", [](model::NotePage& p) { p.blocks[0].data = Data(Data::Buffer{9, 9}); });
    known.push_back({"a2", {9, 9}});
    read_everything();
    EXPECT_EQ(reads(), std::vector<std::string>{"a2"});
    EXPECT_EQ(texts.rows.at("picture:a"), (store::RecognizedText{digest({1, 2, 3}), "EXIT"}));

    // The next start reads what failed, and keeps what it reads then.
    executor.recogniser.answer = nullptr;
    make(&texts);
    // The table holds only "a", under the digest of its old bytes, so all three sources are stale
    // again.
    recognition->start_recognition();
    executor.finish_all();
    EXPECT_EQ(reads(), (std::vector<std::string>{"a2", "b", "ink s1"}));
    EXPECT_EQ(texts.rows.at("picture:b"), (store::RecognizedText{digest({4, 5, 6, 7}), "text of 4 bytes"}));
}

TEST_F(RecognitionTest, AnUnavailableEngineKeepsNothingSaysSoOnceAndIsNotTriedAgain) {
    // This kind of error would meet each source alike, so the chain stops at the first one instead
    // of failing through them all.
    executor.recogniser.answer = [](std::span<const std::uint8_t>) -> ocr::ReadResult {
        return std::unexpected(ocr::ReadError{ocr::ReadError::Kind::EngineUnavailable, "no language data"});
    };
    read_everything();
    EXPECT_EQ(reads(), std::vector<std::string>{"a"});
    // Not even an empty text is held: that would claim the source was read and had nothing in it.
    EXPECT_TRUE(recognition->cache().empty());
    EXPECT_TRUE(texts.rows.empty());
    EXPECT_TRUE(recognition->engine_unavailable());
    EXPECT_EQ(errors, std::vector<std::string>{"pimo: could not recognize text: no language data"});

    // Any edit will do here. Neither the timer after a change nor a direct call may queue a job
    // once the engine is known to be missing.
    edit("p1", [](model::NotePage& p) { p.blocks[0].x += 10; });
    recognition->schedule_recognition();
    clock.advance(2000ms);
    recognition->recognize_next();
    EXPECT_EQ(executor.waiting(), 0u);
    EXPECT_EQ(errors.size(), 1u);
}

TEST_F(RecognitionTest, AChangeDuringAReadIsReadAgainLaterInTheChain) {
    recognition->recognize_next();
    ASSERT_EQ(executor.waiting(), 1u);
    // The waiting job was queued for the old 3 bytes, so its result arrives after the page has
    // moved on.
    edit("p1", [](model::NotePage& p) { p.blocks[0].data = Data(Data::Buffer{8, 8, 8, 8, 8}); });
    known.push_back({"a2", {8, 8, 8, 8, 8}});

    // When the first job ends, the kept digest doesn't match the new bytes, so "a" is still the
    // first stale source and is read before "b".
    executor.finish_all();
    // The text read from the old bytes was kept under their digest, then the new bytes were read.
    EXPECT_EQ(reads(), (std::vector<std::string>{"a", "a2", "b", "ink s1", "ink s2"}));
    EXPECT_EQ(recognition->cache().at("picture:a"),
              (store::RecognizedText{digest({8, 8, 8, 8, 8}), "text of 5 bytes"}));
}

TEST_F(RecognitionTest, MovingAPictureReadsNothingReplacingItsBytesReadsIt) {
    read_everything();
    reads();

    // Position isn't part of a picture's digest, so a move leaves nothing stale.
    edit("p1", [](model::NotePage& p) {
        p.blocks[1].x = 300;
        p.blocks[1].y = 400;
    });
    recognition->schedule_recognition();
    clock.advance(2000ms);
    EXPECT_EQ(executor.waiting(), 0u);

    // Equal bytes in a new buffer are the same content.
    edit("p1", [](model::NotePage& p) { p.blocks[1].data = Data(Data::Buffer{4, 5, 6, 7}); });
    read_everything();
    EXPECT_TRUE(reads().empty());

    // One more byte changes the digest, and only this picture is read, not the others on its page.
    edit("p1", [](model::NotePage& p) { p.blocks[1].data = Data(Data::Buffer{4, 5, 6, 7, 8}); });
    known.push_back({"b2", {4, 5, 6, 7, 8}});
    read_everything();
    EXPECT_EQ(reads(), std::vector<std::string>{"b2"});
}

TEST_F(RecognitionTest, InkIsReadAgainOnlyOnThePageWhoseModifiedTimeChanged) {
    read_everything();
    reads();

    edit("p2", [](model::NotePage& p) { p.ink.push_back(stroke("s3", 90)); });
    read_everything();
    // The page now holds "s2" and "s3", but the fake drawer names the picture by its first stroke.
    EXPECT_EQ(reads(), std::vector<std::string>{"ink s2"});

    // The ink digest is remembered by content, not by time: strokes changed behind
    // the session's back, with the time unchanged, are read again.
    model::Workspace behind = session.workspace();
    // Changes the tree directly and merges it in, so the page's modified time stays as it was
    // while its strokes differ.
    behind.notebooks[0].sections[0].pages[0].mut().ink[0].points[0].x += 1;
    ASSERT_TRUE(session.merge_in(std::move(behind)));
    read_everything();
    EXPECT_EQ(reads(), std::vector<std::string>{"ink s1"});
    // A new time on the same strokes reads nothing.
    model::Workspace touched = session.workspace();
    // The opposite case: the time moves by a minute and the strokes stay, so the digest comes out
    // the same.
    touched.notebooks[0].sections[0].pages[0].mut().modified.utc_seconds += 60;
    ASSERT_TRUE(session.merge_in(std::move(touched)));
    read_everything();
    EXPECT_TRUE(reads().empty());

    // Removing the last free stroke removes the source; nothing is read.
    edit("p2", [](model::NotePage& p) { p.ink.clear(); });
    read_everything();
    EXPECT_TRUE(reads().empty());
}

// Each step changes the tree the way a command or a merge would, then reads what is
// stale; steps without reads are read only with the next one.
TEST_F(RecognitionTest, ReadsWhatEveryChangeOfTheTreeBroughtAndNothingOfWhatWent) {
    read_everything();
    reads();
    known.push_back({"c", {3, 3, 3}});
    known.push_back({"c2", {7, 7}});
    known.push_back({"a2", {9, 9}});
    using Pages = std::vector<model::PageRef>;
    // The return type is spelled out as a reference; a deduced one would copy the list and the
    // steps would change nothing in the tree.
    const auto pages_of = [](model::Workspace& ws, std::size_t section = 0) -> Pages& {
        return ws.notebooks[0].sections[section].pages;
    };
    // One change to the tree and the sources that must be read because of it. An empty list means
    // that a read is tried and finds nothing stale, while no list means that no read is tried.
    struct Step {
        const char* what;
        std::function<void(model::Workspace&)> change;
        std::optional<std::vector<std::string>> read;  // none: not read yet
    } steps[] = {
        {"a new first page with a picture",
         [&](model::Workspace& ws) {
             // The new page shifts the others by one place, yet only its own picture may be read.
             pages_of(ws).insert(pages_of(ws).begin(), model::PageRef(page("p3", {picture("c", {3, 3, 3})})));
         },
         std::vector<std::string>{"c"}},
        {"the pages in reverse", [&](model::Workspace& ws) { std::ranges::reverse(pages_of(ws)); },
         std::vector<std::string>{}},
        {"each page a copy of itself",
         [&](model::Workspace& ws) {
             // Gives each page a new object with the same content, so a page that is merely a
             // different object mustn't count as changed.
             for (model::PageRef& ref : pages_of(ws)) ref = model::PageRef(model::NotePage(*ref));
         },
         std::vector<std::string>{}},
        {"new bytes for a picture", [&](model::Workspace& ws) {
             for (model::PageRef& ref : pages_of(ws))
                 if (ref->id == "p1") ref.mut().blocks[0].data = Data(Data::Buffer{9, 9});
         },
         std::nullopt},
        {"its page gone before they were read",
         [&](model::Workspace& ws) { std::erase_if(pages_of(ws), [](const auto& ref) { return ref->id == "p1"; }); },
         std::vector<std::string>{}},
        {"a new section with handwriting",
         [&](model::Workspace& ws) {
             ws.notebooks[0].sections.emplace_back();
             pages_of(ws, 1).emplace_back(page("p4", {}, {stroke("s4", 70)}));
         },
         std::vector<std::string>{"ink s4"}},
        {"a page moved to it, its picture changed on the way",
         [&](model::Workspace& ws) {
             const auto at = std::ranges::find_if(pages_of(ws), [](const auto& ref) { return ref->id == "p3"; });
             // Kept in a variable of its own before erase makes the iterator invalid.
             model::PageRef moved = *at;
             pages_of(ws).erase(at);
             // The move and the new bytes arrive in one merge, so the picture has to be found in
             // its new section and still be recognised as changed.
             moved.mut().blocks[0].data = Data(Data::Buffer{7, 7});
             pages_of(ws, 1).insert(pages_of(ws, 1).begin(), moved);
         },
         std::vector<std::string>{"c2"}},
    };
    for (const Step& step : steps) {
        // Each step starts from the session's current tree, so the changes add up from step to
        // step.
        model::Workspace next = session.workspace();
        step.change(next);
        ASSERT_TRUE(session.merge_in(std::move(next))) << step.what;
        if (!step.read) continue;
        read_everything();
        EXPECT_EQ(reads(), *step.read) << step.what;
    }
    EXPECT_EQ(recognition->cache().at("picture:c").digest, digest({7, 7}));
    // The entry of a removed source stays in memory during the run, still under the digest of the
    // last bytes that were read and not of the {9, 9} that came later.
    EXPECT_EQ(recognition->cache().at("picture:a").digest, digest({1, 2, 3}));
}

TEST_F(RecognitionTest, ManyBytesNotHashedYetAreHashedOnTheWorkerBeforeAnythingIsRead) {
    // Together 1,500,000 bytes, enough for hashing to be moved off the calling thread.
    const Data::Buffer big(700'000, 1), bigger(800'000, 2);
    edit("p2", [&](model::NotePage& p) { p.blocks = {picture("c", big), picture("d", bigger)}; });
    known.push_back({"c", big});
    known.push_back({"d", bigger});

    recognition->recognize_next();
    // A hashing job counts as work under way too, so this call adds nothing.
    recognition->recognize_next();
    ASSERT_EQ(executor.waiting(), 1u);
    executor.finish_next();
    // The first job only computed digests and handed no picture to the recogniser; its end queued
    // the first real read.
    EXPECT_TRUE(reads().empty());
    ASSERT_EQ(executor.waiting(), 1u);

    executor.finish_all();
    // Page order holds: the small pictures and ink of "p1" come before the large ones of "p2".
    EXPECT_EQ(reads(), (std::vector<std::string>{"a", "b", "ink s1", "c", "d", "ink s2"}));
    EXPECT_EQ(recognition->cache().at("picture:d").digest, digest(bigger));

    // A few new bytes are hashed here and read at once.
    edit("p2", [&](model::NotePage& p) { p.blocks[0].data = Data(Data::Buffer{3, 3}); });
    known.push_back({"c2", {3, 3}});
    recognition->recognize_next();
    // One finished job is enough to see the read, so no hashing job came before it.
    executor.finish_next();
    EXPECT_EQ(reads(), std::vector<std::string>{"c2"});
}

TEST_F(RecognitionTest, HandwritingThatCannotBeDrawnHoldsAnEmptyText) {
    // Replaced after the Recognition was built, which works because the seam calls the member each
    // time.
    draw = [](const std::vector<model::InkStroke>&) { return std::nullopt; };
    read_everything();
    EXPECT_EQ(reads(), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(recognition->text("ink:p1"), "");
    EXPECT_EQ(recognition->text("ink:p2"), "");
    // Unlike a failed read, this empty text is written to the table, so it still holds at the next
    // start.
    EXPECT_EQ(texts.rows.at("ink:p2").text, "");
}

TEST_F(RecognitionTest, WithoutADrawerHandwritingIsLeftUnreadAndNothingIsKeptForIt) {
    // The seams left out, the drawer among them, stay at their defaults.
    ocr::Seams seams;
    seams.session = &session;
    seams.store = &texts;
    recognition = std::make_unique<ocr::Recognition>(std::move(seams), executor, clock.timer());
    read_everything();
    EXPECT_EQ(reads(), (std::vector<std::string>{"a", "b"}));
    // No value instead of an empty text: the ink counts as unread, not as blank.
    EXPECT_FALSE(recognition->text("ink:p1"));
    EXPECT_FALSE(texts.rows.contains("ink:p2"));
    // Its stored rows stay for a later run that can read it.
    texts.rows["ink:p2"] = {"0123456789abcdef", "kept"};
    // Start removes only rows whose source no longer exists. The page "p2" still has ink, so its
    // row is kept even though nothing here can refresh it.
    recognition->start_recognition();
    EXPECT_EQ(texts.rows.at("ink:p2").text, "kept");
}

TEST_F(RecognitionTest, AFailedWriteIsOneLineAndTheTextStaysInMemory) {
    texts.fail_writes = true;
    recognition->recognize_next();
    executor.finish_next();
    EXPECT_EQ(errors, std::vector<std::string>{"pimo: could not keep recognized text: disk I/O error"});
    EXPECT_EQ(recognition->text("picture:a"), "text of 3 bytes");
    // The chain goes on; the source is not read again in this run.
    executor.finish_all();
    // Four sources, each with one failed write and one line.
    EXPECT_EQ(errors.size(), 4u);
    recognition->schedule_recognition();
    clock.advance(2000ms);
    EXPECT_EQ(executor.waiting(), 0u);
}

TEST_F(RecognitionTest, StartForgetsDeadSourcesLoadsTheRestAndReadsWhatIsStale) {
    // One row matches the current bytes, one has an outdated digest, and two belong to sources
    // that are gone.
    texts.rows = {
        {"picture:a", {digest({1, 2, 3}), "EXIT"}},
        {"picture:b", {"0000000000000000", "old"}},
        {"picture:deleted", {"1111111111111111", "gone"}},
        {"ink:deleted-page", {"2222222222222222", "gone"}},
    };
    recognition->start_recognition();

    const std::unordered_set<std::string> live = {"picture:a", "picture:b", "ink:p1", "ink:p2"};
    // The set given to the store holds every source in the tree, including ink that has no row
    // yet.
    EXPECT_EQ(texts.kept_keys, std::vector<std::unordered_set<std::string>>{live});
    EXPECT_EQ(recognition->text("picture:a"), "EXIT");
    EXPECT_EQ(recognition->text("picture:deleted"), std::nullopt);
    executor.finish_all();
    // "a" was read before, with the same bytes; "b" changed since.
    EXPECT_EQ(reads(), (std::vector<std::string>{"b", "ink s1", "ink s2"}));
}

TEST_F(RecognitionTest, StartIgnoresStoreFailuresAndStillDropsDeadKeys) {
    texts.rows = {{"picture:deleted", {"1111111111111111", "gone"}}, {"picture:a", {digest({1, 2, 3}), "EXIT"}}};
    // The dead row now stays in the table and is loaded with the rest, so it must be dropped in
    // memory as well.
    texts.fail_forget = true;
    recognition->start_recognition();
    EXPECT_EQ(recognition->text("picture:deleted"), std::nullopt);
    EXPECT_EQ(recognition->text("picture:a"), "EXIT");
    EXPECT_EQ(executor.waiting(), 1u);

    FakeTextStore unreadable;
    unreadable.fail_reads = true;
    // Removes the job that the first Recognition queued, so the count below belongs to the second
    // alone.
    executor.jobs.clear();
    make(&unreadable);
    recognition->start_recognition();
    EXPECT_TRUE(recognition->cache().empty());
    // A table that can't be read counts as empty: everything is stale and reading begins as usual.
    EXPECT_EQ(executor.waiting(), 1u);
    EXPECT_TRUE(errors.empty());
}

TEST_F(RecognitionTest, WithoutAStoreTextsAreReadAndKeptInMemoryOnly) {
    // A null store is allowed and means that nothing is loaded or written.
    make(nullptr);
    recognition->start_recognition();
    executor.finish_all();
    EXPECT_EQ(recognition->cache().size(), 4u);
    EXPECT_EQ(recognition->text("picture:a"), "text of 3 bytes");
    EXPECT_TRUE(texts.rows.empty());
    EXPECT_TRUE(errors.empty());
}

TEST_F(RecognitionTest, AResultArrivingAfterTheOwnerIsGoneDoesNothing) {
    recognition->recognize_next();
    // Leaves two ways back to the owner open, a queued job and a waiting timer, and both must come
    // to nothing once it's destroyed.
    recognition->schedule_recognition();
    recognition.reset();
    // The job itself still runs; only handing over its result has to notice that the owner has
    // gone.
    executor.finish_next();
    clock.advance(5000ms);
    EXPECT_EQ(executor.waiting(), 0u);
    EXPECT_TRUE(texts.rows.empty());
}

TEST_F(RecognitionTest, CopyTextReportsWhatThePictureHolds) {
    // What the cache holds for picture "a", what must reach the clipboard and the status shown.
    // Text is copied exactly, with its spaces and line breaks, but text of blanks alone, including
    // the wide space U+3000, counts as none.
    struct Case {
        std::optional<std::string> cached;  // none: not read yet
        std::optional<std::string> copied;
        const char* status;
    } cases[] = {
        {"EXIT\n  Fire door ", "EXIT\n  Fire door ", "Copied the text in the picture"},
        {"", std::nullopt, "No text was found in this picture"},
        {" \n\t\u3000", std::nullopt, "No text was found in this picture"},
        {std::nullopt, std::nullopt, "The picture hasn't been read yet; try again in a moment"},
    };
    for (const Case& c : cases) {
        texts.rows.clear();
        // The row carries the digest of the current bytes, so start takes it as up to date and
        // doesn't read "a" again.
        if (c.cached) texts.rows["picture:a"] = {digest({1, 2, 3}), *c.cached};
        clipboard = FakeClipboard();
        statuses.clear();
        make(&texts);
        recognition->start_recognition();
        // Queued jobs aren't finished before this call, so in the last case the picture is still
        // unread.
        recognition->copy_picture_text("a");
        EXPECT_EQ(clipboard.contents, c.copied) << c.status;
        EXPECT_EQ(statuses, std::vector<std::string>{c.status});
        // Otherwise the unfinished jobs of each case would pile up on the shared executor.
        executor.jobs.clear();
    }
    // A container that is no picture was never read.
    statuses.clear();
    // "p1" is the id of a page with ink; the lookup goes by picture and must not fall back to
    // other sources.
    recognition->copy_picture_text("p1");
    EXPECT_EQ(statuses, std::vector<std::string>{"The picture hasn't been read yet; try again in a moment"});
}

// The real worker thread: results come back through the event loop, and none
// reaches a recognition that is gone.
TEST(RecognitionWorker, TheChainRunsThroughTheWorkerAndStopsWithItsOwner) {
    Session session(workspace());
    FakeClipboard clipboard;
    ManualClock clock;
    // Declared before any Recognition that uses it, so it's destroyed after them.
    ocr::Worker worker(std::make_unique<pimo::testing::FakeRecogniser>());
    FakeTextStore texts;
    auto make = [&] {
        ocr::Seams seams;
        seams.session = &session;
        seams.store = &texts;
        seams.clipboard = &clipboard;
        // Handwriting gets an empty text without the recogniser, which leaves two pictures for the
        // worker to read.
        seams.handwriting_picture = no_picture;
        return std::make_unique<ocr::Recognition>(std::move(seams), worker, clock.timer());
    };

    auto recognition = make();
    recognition->start_recognition();
    EXPECT_TRUE(recognition->running());
    const QDeadlineTimer limit(30'000);
    // Results are delivered as events on this thread, so the loop has to keep processing them. The
    // 30-second limit, shared with the loop further down, turns a lost result into a failure
    // instead of a hang.
    while (recognition->cache().size() < 4 && !limit.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_EQ(recognition->text("picture:b"), "text of 4 bytes");
    EXPECT_FALSE(recognition->running());

    // Two picture texts and two empty ink texts.
    EXPECT_EQ(texts.writes, 4);

    // Another recognition is dropped while its first read is under way.
    texts.rows.clear();
    // With the rows cleared, this one finds everything stale and starts a read at once; the first
    // Recognition has nothing left to do.
    auto gone = make();
    gone->start_recognition();
    ASSERT_TRUE(gone->running());
    gone.reset();
    // Results come back in order: once a later job's has arrived, the dropped one's has too.
    bool later = false;
    // An empty job that serves as a marker: it's queued behind the dropped read, so its answer
    // comes after that one's.
    worker.run([](ocr::Recogniser&) {}, [&] { later = true; });
    while (!later && !limit.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_TRUE(later);
    // The count hasn't moved, so the dropped read wrote nothing.
    EXPECT_EQ(texts.writes, 4);
}

// A real store file: rows of deleted sources go at start, kept rows stay.
TEST(RecognitionStore, StartPrunesTheTableAndLaterReadsAreKept) {
    // A writable string, because mkdtemp replaces the six X characters in place with the name it
    // creates.
    std::string folder_pattern = (std::filesystem::temp_directory_path() / "pimo-ocr-XXXXXX").string();
    ASSERT_NE(::mkdtemp(folder_pattern.data()), nullptr);
    const std::filesystem::path folder = folder_pattern;
    {
        // The inner block closes the store before its folder is deleted.
        auto opened = store::Store::open(folder / "pimo.db");
        ASSERT_TRUE(opened) << opened.error().to_string();
        store::Store db = std::move(*opened);
        // Rows as an earlier run would have left them, one current and one for a picture that no
        // longer exists.
        ASSERT_TRUE(db.keep_recognized("picture:a", digest({1, 2, 3}), "EXIT"));
        ASSERT_TRUE(db.keep_recognized("picture:deleted", "1111111111111111", "gone"));
        // Passes the table operations on to `db`, which has to outlive it.
        ocr::StoreTexts table(db);

        Session session(workspace());
        ManualClock clock;
        ManualExecutor executor;
        ocr::Seams seams;
        seams.session = &session;
        seams.store = &table;
        seams.handwriting_picture = no_picture;
        ocr::Recognition recognition(std::move(seams), executor, clock.timer());
        recognition.start_recognition();
        executor.finish_all();

        auto rows = db.recognized();
        ASSERT_TRUE(rows);
        EXPECT_FALSE(rows->contains("picture:deleted"));
        EXPECT_EQ(rows->at("picture:a").text, "EXIT");
        EXPECT_EQ(rows->at("picture:b"), (store::RecognizedText{digest({4, 5, 6, 7}), "text of 4 bytes"}));
        // Both pictures and the ink of both pages, which is stored as an empty text.
        EXPECT_EQ(rows->size(), 4u);
        // Only "b" was read: "a" was stored with its digest, and no handwriting picture is drawn here.
        EXPECT_EQ(executor.recogniser.pictures.size(), 1u);
    }
    std::filesystem::remove_all(folder);
}

}  // namespace

// While another connection writes the file, rows wait in memory, the last of each source.
TEST(RecognitionStore, HeldRowsWaitInMemoryAndAreWrittenOnRelease) {
    std::string folder_pattern = (std::filesystem::temp_directory_path() / "pimo-ocr-XXXXXX").string();
    ASSERT_NE(::mkdtemp(folder_pattern.data()), nullptr);
    const std::filesystem::path folder = folder_pattern;
    {
        auto opened = store::Store::open(folder / "pimo.db");
        ASSERT_TRUE(opened) << opened.error().to_string();
        store::Store db = std::move(*opened);
        ocr::StoreTexts table(db);
        table.hold();
        // Reports success although nothing is in the file yet; a failure to write could only show
        // at release.
        ASSERT_TRUE(table.keep_recognized("picture:a", "1111111111111111", "first"));
        // The same key again: only this row may reach the file.
        ASSERT_TRUE(table.keep_recognized("picture:a", "2222222222222222", "second"));
        ASSERT_TRUE(table.keep_recognized("ink:p1", "3333333333333333", "ink"));
        EXPECT_TRUE(db.recognized()->empty());

        // Writes the waiting rows and ends the hold.
        ASSERT_TRUE(table.release());
        const store::RecognizedTexts expected = {{"picture:a", {"2222222222222222", "second"}},
                                                 {"ink:p1", {"3333333333333333", "ink"}}};
        EXPECT_EQ(*db.recognized(), expected);
        ASSERT_TRUE(table.keep_recognized("picture:b", "4444444444444444", "at once"));
        // Two released rows and this one, which went straight to the file.
        EXPECT_EQ(db.recognized()->size(), 3u);
    }
    std::filesystem::remove_all(folder);
}
