#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>

#include "app/timeline/timeline.h"
#include "core/interchange.h"
#include "core/recognition.h"
#include "core/sample.h"
#include "store/store.h"

using namespace pimo;
using namespace pimo::timeline;

namespace pimo::timeline {
void PrintTo(const Moment& moment, std::ostream* out) {
    *out << moment.label.value_or("-") << " kind " << moment.kind.value.index();
    if (const auto* snapshot = std::get_if<MomentKind::StoredSnapshot>(&moment.kind.value)) *out << " #" << snapshot->id;
    *out << " at " << moment.time.utc_seconds << "." << moment.time.nanos << " offset " << moment.time.offset_seconds;
}
}  // namespace pimo::timeline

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

// --- Moments and choosing, on a real store file ----------------------------------

namespace {

constexpr model::Timestamp at(std::int64_t seconds, std::int32_t offset = 0) { return {seconds, 0, offset}; }

model::NoteBlock picture(std::string id, model::Data::Buffer bytes) {
    model::NoteBlock b;
    b.id = std::move(id);
    b.kind = model::BlockKind::Image;
    b.data = model::Data(std::move(bytes));
    b.file_name = "p.png";
    b.media_type = "image/png";
    return b;
}

model::PageVersion version(std::string id, const model::NotePage& page, model::Timestamp created) {
    model::PageVersion v;
    v.id = std::move(id);
    v.description = "Version " + v.id;
    v.created = created;
    v.json = interchange::page_json(page);
    return v;
}

class TimelineStore : public ::testing::Test {
protected:
    TimelineStore() {
        std::string pattern = (std::filesystem::temp_directory_path() / "pimo-timeline-XXXXXX").string();
        EXPECT_NE(::mkdtemp(pattern.data()), nullptr);
        folder = pattern;
        auto opened = Store::open(folder / "pimo.db");
        EXPECT_TRUE(opened) << opened.error().to_string();
        store.emplace(std::move(*opened));
        // Snapshots are kept only of pages the store holds.
        model::Workspace workspace = sample::workspace();
        live = *workspace.notebooks.at(0).sections.at(0).pages.at(0);
        live.versions.clear();
        Dirty everything;
        everything.organisation = true;
        everything.full = true;
        EXPECT_TRUE(store->save(workspace, everything));
    }
    ~TimelineStore() override {
        store.reset();
        std::filesystem::remove_all(folder);
    }

    // Keeps a snapshot of the page as it is titled, at the time; its id.
    std::int64_t snapshot(const std::string& title, model::Timestamp time, std::vector<model::NoteBlock> blocks = {}) {
        model::NotePage page = live;
        page.title = title;
        page.blocks = std::move(blocks);
        page.versions.clear();
        auto added = store->add_snapshot(page, time);
        EXPECT_TRUE(added && *added);
        // The newest row, whatever its time.
        std::int64_t id = 0;
        const auto listed = store->snapshot_moments(live.id);
        for (const auto& moment : *listed) id = std::max(id, moment.id);
        return id;
    }
    // A saved version of the page titled so.
    void save_version(const std::string& id, const std::string& title, model::Timestamp created,
                      std::vector<model::NoteBlock> blocks = {}) {
        model::NotePage page = live;
        page.title = title;
        page.blocks = std::move(blocks);
        page.versions.clear();
        live.versions.push_back(version(id, page, created));
    }
    Timeline open() {
        Timeline timeline;
        timeline.page_id = live.id;
        timeline.moments = moments(live, *store->snapshot_moments(live.id), at(2'000'000'000));
        timeline.index = timeline.moments.size() - 1;
        return timeline;
    }
    bool choose(Timeline& timeline, std::size_t index, bool force = false) {
        return timeline::choose(timeline, index, force, &*store, &live);
    }
    static std::vector<std::string> cached(const Timeline& timeline) {
        std::vector<std::string> ids;
        for (const auto& entry : timeline.cache) ids.push_back(entry.first);
        return ids;
    }

    std::filesystem::path folder;
    std::optional<Store> store;
    model::NotePage live;
};

}  // namespace

TEST_F(TimelineStore, MomentsRunByInstantWithVersionsFirstAndNowLast) {
    // 1000 s at UTC+1 is the same instant as 1000 s at UTC-5; offsets do not order.
    const auto snap = snapshot("first", at(1000, -18000));
    save_version("late", "v", at(3000));
    save_version("same", "v", at(1000, 3600));
    const auto early = snapshot("second", at(500));
    model::Timestamp now{2'000'000'000, 123'456'789, 7200};
    const auto listed = moments(live, *store->snapshot_moments(live.id), now);
    std::vector<Moment> expected = {
        {std::nullopt, {MomentKind::StoredSnapshot{early}}, at(500)},
        {"Version same", {MomentKind::SavedVersion{"same"}}, at(1000, 3600)},
        {std::nullopt, {MomentKind::StoredSnapshot{snap}}, at(1000, -18000)},
        {"Version late", {MomentKind::SavedVersion{"late"}}, at(3000)},
        {std::nullopt, {MomentKind::Now{}}, {2'000'000'000, 123'456'700, 7200}},
    };
    EXPECT_EQ(listed, expected);
}

TEST_F(TimelineStore, ChoosingFollowsItsRules) {
    for (const char* id : {"v1", "v2", "v3", "v4", "v5"}) save_version(id, std::string("Title ") + id, at(100));
    const std::int64_t gone = snapshot("Snapshot", at(200));
    Timeline timeline = open();  // v1..v5, the snapshot, now
    ASSERT_EQ(timeline.moments.size(), 7u);

    // Stepping onto the current moment does nothing, forced or not.
    EXPECT_FALSE(choose(timeline, 6, true));
    EXPECT_FALSE(timeline.shown);

    // Five versions in turn: the last four stay cached, oldest first.
    for (std::size_t i = 0; i < 5; ++i) ASSERT_TRUE(choose(timeline, i));
    EXPECT_EQ(timeline.shown->title, "Title v5");
    EXPECT_EQ(cached(timeline), (std::vector<std::string>{"v2", "v3", "v4", "v5"}));
    // A hit does not reorder; a miss reads the JSON again and drops the oldest.
    ASSERT_TRUE(choose(timeline, 1));
    EXPECT_EQ(timeline.shown->title, "Title v2");
    EXPECT_EQ(cached(timeline), (std::vector<std::string>{"v2", "v3", "v4", "v5"}));
    ASSERT_TRUE(choose(timeline, 0));
    EXPECT_EQ(cached(timeline), (std::vector<std::string>{"v3", "v4", "v5", "v1"}));
    // A hit needs no page: the cached one is used even with the version gone.
    live.versions.erase(live.versions.begin() + 2);
    ASSERT_TRUE(choose(timeline, 2));
    EXPECT_EQ(timeline.shown->title, "Title v3");
    EXPECT_FALSE(timeline.unreadable);

    // A snapshot deleted after opening: unreadable, the live page shown.
    const std::string drop = "DELETE FROM snapshots WHERE id = " + std::to_string(gone);
    ASSERT_TRUE(store->connection().exec(drop.c_str()));
    ASSERT_TRUE(choose(timeline, 5));
    EXPECT_FALSE(timeline.shown);
    EXPECT_TRUE(timeline.unreadable);
    // Unforced, the same moment is not read again; forced, it is.
    EXPECT_FALSE(choose(timeline, 5));
    EXPECT_TRUE(choose(timeline, 5, true));
    EXPECT_TRUE(timeline.unreadable);
    // Now clears the flag.
    ASSERT_TRUE(choose(timeline, 6));
    EXPECT_FALSE(timeline.unreadable);
    EXPECT_FALSE(timeline.shown);

    // Without a store every snapshot is unreadable.
    EXPECT_TRUE(timeline::choose(timeline, 5, false, nullptr, &live));
    EXPECT_TRUE(timeline.unreadable);
}

TEST_F(TimelineStore, EqualPicturesShareOneBufferUntilNoPageHoldsIt) {
    const model::Data::Buffer bytes(1000, 7);
    snapshot("One", at(100), {picture("a", bytes)});
    snapshot("Two", at(200), {picture("a", bytes), picture("b", bytes)});
    save_version("v", "Version", at(300), {picture("c", bytes)});
    Timeline timeline = open();  // two snapshots, the version, now

    ASSERT_TRUE(choose(timeline, 0));
    ASSERT_TRUE(choose(timeline, 1));
    ASSERT_EQ(timeline.shown->blocks.size(), 2u);
    EXPECT_EQ(timeline.shown->blocks[0].data.buffer(), timeline.shown->blocks[1].data.buffer());
    EXPECT_EQ(timeline.buffers.size(), 1u);
    const auto* shared = timeline.shown->blocks[0].data.buffer().get();
    // The version's equal bytes take the same buffer.
    ASSERT_TRUE(choose(timeline, 2));
    EXPECT_EQ(timeline.shown->blocks[0].data.buffer().get(), shared);
    EXPECT_EQ(timeline.cache.at(0).second.blocks[0].data.buffer().get(), shared);

    // Now: only the cached version holds the buffer, so only the store's map lets it go.
    ASSERT_TRUE(choose(timeline, 3));
    EXPECT_EQ(timeline.buffers.size(), 1u);
    timeline.cache.clear();
    ASSERT_TRUE(choose(timeline, 0));
    ASSERT_TRUE(choose(timeline, 3));
    EXPECT_TRUE(timeline.buffers.empty());
    EXPECT_TRUE(timeline.version_buffers.empty());
}

TEST_F(TimelineStore, BytesUnderAForgedDigestNeverStandInForAVersionsPicture) {
    const model::Data::Buffer mine = {1, 2, 3, 4};
    const model::Data::Buffer other = {9, 9, 9};
    save_version("v", "Version", at(100), {picture("a", mine)});
    const std::int64_t stored = snapshot("Snapshot", at(200), {picture("b", other)});
    Timeline timeline = open();
    // Other bytes already held under the version picture's digest, as a crafted collision would be.
    timeline.buffers[recognition::digest(mine)] = std::make_shared<const model::Data::Buffer>(other);
    const auto planted = timeline.buffers.begin()->second;

    ASSERT_TRUE(choose(timeline, 0));
    EXPECT_EQ(*timeline.shown->blocks[0].data.buffer(), mine);
    // The version's bytes stay out of the map the store reads without comparing.
    EXPECT_EQ(timeline.buffers.at(recognition::digest(mine)), planted);
    EXPECT_EQ(timeline.buffers.size(), 1u);
    EXPECT_EQ(timeline.version_buffers.count(recognition::digest(mine)), 1u);
    ASSERT_TRUE(choose(timeline, 1));
    EXPECT_EQ(*timeline.shown->blocks[0].data.buffer(), other);
    (void)stored;
}
