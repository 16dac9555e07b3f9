/*
 * A forked child saves one numbered workspace after another until the parent kills it, and the
 * parent then checks what the file holds. Each workspace is computed from its save number alone,
 * so the parent reads the revision from the file and rebuilds the exact content to compare. A pipe
 * carries one byte per finished save, which tells the parent the least that must have survived.
 * All trials share one database, each child resuming from the revision its predecessor left.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <random>
#include <thread>

#include "tests/store/support.h"

using namespace pimo;
using namespace pimo::store;
using support::RawDb;
using support::TempDir;

namespace {

constexpr int kPages = 8;

// The save of page p most recent at save k (0 before its first).
std::int64_t last_edit(int p, std::int64_t k) {
    // Page p is edited at saves p, p + 8, p + 16 and so on, the same page that dirty_at marks for
    // those saves.
    if (k < p) return 0;
    // For page 3 at save 20 the remainder is 17 % 8 = 1, so its last edit is save 19.
    return k - (k - p) % kPages;
}

model::NotePage page_at(int p, std::int64_t k) {
    // Everything below depends on e and not on k, so a page stays identical between its edits.
    // Using k directly would change pages that dirty_at does not mark.
    const std::int64_t e = last_edit(p, k);
    model::NotePage page;
    page.id = "c-" + std::to_string(p);
    page.title = "Page " + std::to_string(p) + (e % 3 == 0 ? "" : " (edited)");
    page.created = support::at(p);
    page.modified = support::at(1000 + e);

    model::NoteBlock text;
    text.id = "text-" + std::to_string(p);
    text.text = "Page " + std::to_string(p) + " after edit " + std::to_string(e);
    text.format.mut().bold = e % 2 == 1;
    text.marks.push_back(model::TextMark{0, 4, model::TextFormat{}, std::nullopt});
    text.tags = {"tag" + std::to_string(e % 3)};
    page.blocks.push_back(text);
    model::NoteBlock table;
    table.id = "table-" + std::to_string(p);
    table.kind = model::BlockKind::Table;
    table.y = 300.0f + static_cast<float>(e % 7);
    table.cells = {{"a", std::to_string(e)}, {"b"}};
    page.blocks.push_back(table);
    if (p == 1) {
        model::NoteBlock picture;
        // The id changes with every edit, so a save has to replace the stored picture. After edit
        // 9 it is picture-9, with 2000 + 9 * 97 = 2873 bytes.
        picture.id = "picture-" + std::to_string(e);
        picture.kind = model::BlockKind::Image;
        picture.y = 600.0f;
        picture.data = model::Data(model::Data::Buffer(2000 + static_cast<std::size_t>(e % 50) * 97,
                                                       static_cast<std::uint8_t>(e)));
        page.blocks.push_back(picture);
    }
    // The count goes down as well as up, so saves must also remove strokes: page 1 has three after
    // edit 17 and two after edit 25.
    for (std::int64_t i = 0; i < 1 + e % 3; ++i) {
        model::InkStroke stroke;
        stroke.id = "stroke-" + std::to_string(p) + "-" + std::to_string(i);
        stroke.points = {{1.0f, 2.0f, 0.5f}, {3.0f, static_cast<float>(i), 0.5f}};
        page.ink.push_back(stroke);
    }
    model::InkStroke connector;
    connector.id = "connector-" + std::to_string(p);
    connector.tool = model::DrawingTool::Line;
    connector.from_block_id = text.id;
    connector.to_block_id = table.id;
    // The lower end stays 6 above the table's y: after edit 10 the table is at 303 and the line
    // ends at 297.
    connector.points = {{200.0f, 240.0f, 0.5f}, {200.0f, 300.0f + static_cast<float>(e % 7) - 6.0f, 0.5f}};
    page.ink.push_back(connector);
    // Edits of one page are 8 apart, so this count settles at its first edit: page 3 has no
    // versions before save 3 and three from then on.
    for (std::int64_t v = 0; v < e % 4; ++v) {
        model::PageVersion version;
        version.id = "version-" + std::to_string(p) + "-" + std::to_string(v);
        version.created = support::at(v);
        version.json = "{}";
        page.versions.push_back(version);
    }
    return page;
}

// The workspace after save k: a pure function of k, so that whatever a killed
// writer managed to commit can be checked.
model::Workspace state_at(std::int64_t k) {
    model::Workspace w;
    w.revision = k;
    w.settings.selected_page_id = "c-" + std::to_string(k % kPages);
    w.settings.dark_mode = k % 2 == 1;
    model::Notebook first;
    first.id = "nb-a";
    model::Notebook second;
    second.id = "nb-b";
    model::NoteSection sections[3];
    for (int s = 0; s < 3; ++s) sections[s].id = "s-" + std::to_string(s);
    for (int p = 0; p < kPages; ++p) sections[p < 4 ? 0 : p < 6 ? 1 : 2].pages.emplace_back(page_at(p, k));
    auto& rotating = sections[0].pages;
    // The order moves on only when k reaches a multiple of 5, matching the organisation flag in
    // dirty_at. Saves 5 to 9 give c-1, c-2, c-3, c-0. The shift stays below 4, the number of pages
    // in this section.
    std::rotate(rotating.begin(), rotating.begin() + (k / 5) % 4, rotating.end());
    first.sections = {sections[0], sections[1]};
    second.sections = {sections[2]};
    w.notebooks = {first, second};
    model::DeletedPage gone;
    gone.section_id = "s-0";
    gone.deleted = support::at(5);
    model::NotePage trashed;
    trashed.id = "c-trash";
    trashed.created = trashed.modified = support::at(6);
    gone.page = trashed;
    w.trash.push_back(gone);
    return w;
}

// The record must cover every difference between state_at(k - 1) and state_at(k): one page, the
// page order at each fifth save, and the settings, which change each time. Every seventeenth save
// asks for a full rewrite as well.
Dirty dirty_at(std::int64_t k) {
    Dirty d;
    d.pages.insert("c-" + std::to_string(k % kPages));
    d.organisation = k % 5 == 0;
    d.full = k % 17 == 0;
    d.settings = true;
    return d;
}

// Saves state after state until killed, writing one byte to `progress` after each
// save has committed.
[[noreturn]] void keep_saving(const std::filesystem::path& path, int progress) {
    auto store = Store::open(path);
    // _exit ends the child without running the exit handlers it inherited from the test process;
    // the code tells the parent which step failed.
    if (!store) ::_exit(10);
    auto loaded = store->load();
    if (!loaded || !*loaded) ::_exit(11);
    for (std::int64_t k = (*loaded)->revision + 1;; ++k) {
        if (!store->save(state_at(k), dirty_at(k))) ::_exit(12);
        const char saved = 1;
        // The byte follows the commit, so a kill between the two leaves one more save in the file
        // than was reported, never one fewer.
        if (::write(progress, &saved, 1) != 1) ::_exit(13);
    }
}

// Waits for `count` bytes from the writer; false when it stopped sending.
bool await_saves(int progress, int count) {
    for (int got = 0; got < count;) {
        pollfd ready{progress, POLLIN, 0};
        if (::poll(&ready, 1, 20'000) != 1) return false;
        char buffer[64];
        const ssize_t n =
            ::read(progress, buffer, std::min<std::size_t>(sizeof buffer, static_cast<std::size_t>(count - got)));
        // A read of 0 means that every write end is closed. This can only happen because the
        // parent closes its own copy after the fork.
        if (n <= 0) return false;
        got += static_cast<int>(n);
    }
    return true;
}

}  // namespace

// A writer is killed at a random moment: during its start-up, or after a random
// number of committed saves and a random pause, which lands anywhere in the saves
// that follow. The file must pass SQLite's integrity check and hold exactly the
// workspace of the last save that committed, never less.
TEST(CrashSafety, AKilledWriterLeavesTheLastCommittedSave) {
    TempDir dir;
    const auto path = dir / "pimo.db";
    {
        auto store = support::open_store(path);
        // Save 0 makes the generation 1, and from there both numbers rise together, hence the
        // check for revision + 1 below.
        ASSERT_TRUE(store.save(state_at(0), Dirty{}));
    }
    std::mt19937 rng(0x5eed);
    std::int64_t last = 0;
    constexpr int kTrials = 240;
    int mid_run = 0;
    for (int trial = 0; trial < kTrials; ++trial) {
        int progress[2];
        ASSERT_EQ(::pipe(progress), 0);
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            ::close(progress[0]);
            keep_saving(path, progress[1]);
        }
        ::close(progress[1]);
        // One trial in eight dies in its start-up; the others after 1 to 3 saves.
        const int saves = trial % 8 == 0 ? 0 : 1 + static_cast<int>(rng() % 3);
        ASSERT_TRUE(await_saves(progress[0], saves)) << "the writer made no progress";
        std::this_thread::sleep_for(std::chrono::microseconds(rng() % 2000));
        ASSERT_EQ(::kill(pid, SIGKILL), 0);
        int status = 0;
        // Waiting makes sure the writer is gone, and its file locks with it, before the database
        // is opened again.
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ::close(progress[0]);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself with " << WEXITSTATUS(status);
        if (saves > 0) ++mid_run;

        {
            RawDb db(path);
            ASSERT_EQ(db.text("PRAGMA integrity_check"), "ok") << "trial " << trial;
            ASSERT_TRUE(db.column("PRAGMA foreign_key_check").empty());
        }
        auto store = Store::open(path);
        ASSERT_TRUE(store) << store.error().to_string();
        auto loaded = store->load();
        ASSERT_TRUE(loaded) << loaded.error().to_string();
        ASSERT_TRUE(*loaded);
        const std::int64_t revision = (*loaded)->revision;
        // With last at 10 and two reported saves the file must hold at least revision 12; it may
        // hold more, as the writer ran on through the pause.
        ASSERT_GE(revision, last + saves) << "a committed save was lost in trial " << trial;
        ASSERT_EQ(support::difference(**loaded, state_at(revision)), "") << "trial " << trial << " save " << revision;
        ASSERT_EQ(store->generation(), revision + 1);
        last = revision;
    }
    // Trials 0, 8, up to 232 are the 30 start-up kills, which leaves 210.
    EXPECT_EQ(mid_run, kTrials - kTrials / 8);
    EXPECT_GE(last, mid_run);
}
