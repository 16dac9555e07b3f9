// Saves that write every page at once: the first save into a new file and a full
// rewrite. They take their own shortcuts (page-id order, no listing of rows in
// tables that began empty), so what they leave in the file is checked against the
// workspace read back and against the rows the one-page writers give.

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "store/writers.h"
#include "tests/fixture/fixture.h"
#include "tests/store/support.h"

using namespace pimo;
using namespace pimo::store;
using support::RawDb;
using support::TempDir;

namespace {

model::Workspace fixture_workspace() {
    fixture::Options options;
    options.pages = 120;
    options.blocks = 900;
    options.pictures = 12;
    options.trash = 4;
    return fixture::make_workspace(options);
}

model::Workspace load_from(const std::filesystem::path& path) {
    auto store = support::open_store(path);
    auto loaded = store.load();
    if (!loaded || !*loaded) {
        ADD_FAILURE() << (loaded ? std::string("nothing stored") : loaded.error().to_string());
        return {};
    }
    return std::move(**loaded);
}

// Every row of every table in the order of its first column (each table's key), each
// value with its storage class: equal for two files holding the same rows, whatever
// order they were written in.
std::string rows_by_key(RawDb& db) {
    std::ostringstream out;
    for (const auto& table : db.column("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
        out << '[' << table << "]\n";
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db.handle(), ("SELECT * FROM \"" + table + "\" ORDER BY 1").c_str(), -1, &st,
                               nullptr) != SQLITE_OK) {
            out << "unreadable\n";
            continue;
        }
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                const int type = sqlite3_column_type(st, i);
                out << (i ? " | " : "") << "?ifTbN"[type];
                if (type == SQLITE_NULL) continue;
                const auto* data = static_cast<const char*>(sqlite3_column_blob(st, i));
                out << std::string(data != nullptr ? data : "", static_cast<std::size_t>(sqlite3_column_bytes(st, i)));
            }
            out << '\n';
        }
        sqlite3_finalize(st);
    }
    return out.str();
}

// The schema as SQLite keeps it, entry by entry in its own order.
std::string schema_entries(RawDb& db) {
    std::ostringstream out;
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(db.handle(), "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY rowid", -1, &st,
                       nullptr);
    while (sqlite3_step(st) == SQLITE_ROW) {
        for (int i = 0; i < 4; ++i) {
            const auto* text = sqlite3_column_text(st, i);
            out << (i ? " | " : "") << (text != nullptr ? reinterpret_cast<const char*>(text) : "NULL");
        }
        out << '\n';
    }
    sqlite3_finalize(st);
    return out.str();
}

// Writes the workspace into a new file the slow way, one page at a time through the
// one-page writers, with the meta rows a first save writes.
void write_page_by_page(const std::filesystem::path& path, const model::Workspace& workspace) {
    auto store = support::open_store(path);
    auto& db = store.connection();
    ASSERT_TRUE(db.exec("BEGIN IMMEDIATE"));
    ASSERT_TRUE(Store::set_meta(db, "settings", columns::settings_json(workspace.settings)));
    ASSERT_TRUE(Store::set_meta(db, "revision", std::to_string(workspace.revision)));
    ASSERT_TRUE(Store::set_meta(db, "schema", "1"));
    ASSERT_TRUE(write_organisation(db, workspace.notebooks));
    for (const PageSlot& slot : all_pages(workspace)) {
        ASSERT_TRUE(write_page_row(db, **slot.page, slot.section_id, slot.position, slot.entry));
        ASSERT_TRUE(write_page_content(db, **slot.page));
    }
    ASSERT_TRUE(Store::set_meta(db, "generation", "1"));
    ASSERT_TRUE(db.exec("COMMIT"));
}

// Changes that a full rewrite must carry into the file: a container moving to another
// page under its id and one removed, bytes lost and gained, strokes and versions
// gone, added and reordered.
void rework(model::Workspace& workspace) {
    auto& pages = workspace.notebooks[0].sections[0].pages;
    ASSERT_GE(pages.size(), 2u);
    auto& first = pages[0].mut();
    auto& second = pages[1].mut();
    ASSERT_FALSE(first.blocks.empty());
    second.blocks.push_back(first.blocks.back());
    first.blocks.pop_back();
    ASSERT_FALSE(first.blocks.empty());
    first.blocks.erase(first.blocks.begin());
    second.blocks.front().data = model::Data(model::Data::Buffer{1, 2, 3});
    const auto drop_some_bytes = [&] {
        for (auto& notebook : workspace.notebooks)
            for (auto& section : notebook.sections)
                for (std::size_t i = 2; i < section.pages.size(); ++i)
                    for (std::size_t b = 0; b < section.pages[i]->blocks.size(); ++b)
                        if (section.pages[i]->blocks[b].data) {
                            section.pages[i].mut().blocks[b].data = model::Data();
                            return true;
                        }
        return false;
    };
    ASSERT_TRUE(drop_some_bytes()) << "the fixture has pictures beyond the first two pages";
    first.ink.clear();
    std::reverse(second.ink.begin(), second.ink.end());
    second.versions.clear();
    first.versions.push_back(model::PageVersion{"version-added", support::at(50), "Added", "{}"});
}

}  // namespace

TEST(BulkSave, TheFirstSaveReadsBackAsTheWorkspaceSaved) {
    TempDir dir;
    const model::Workspace workspace = fixture_workspace();
    auto store = support::open_store(dir / "pimo.db");
    auto saved = store.save(workspace, Dirty{});
    ASSERT_TRUE(saved) << saved.error().to_string();
    EXPECT_EQ(support::difference(load_from(dir / "pimo.db"), workspace), "");
}

TEST(BulkSave, AFullRewriteReadsBackAsTheWorkspaceSaved) {
    TempDir dir;
    auto store = support::open_store(dir / "pimo.db");
    ASSERT_TRUE(store.save(fixture_workspace(), Dirty{}));
    auto loaded = store.load();
    ASSERT_TRUE(loaded && *loaded);
    model::Workspace workspace = std::move(**loaded);
    rework(workspace);

    Dirty full;
    full.full = true;
    auto saved = store.save(workspace, full);
    ASSERT_TRUE(saved) << saved.error().to_string();
    EXPECT_EQ(support::difference(load_from(dir / "pimo.db"), workspace), "");

    // And a second rewrite of the very same workspace changes nothing that reads back.
    ASSERT_TRUE(store.save(workspace, full));
    EXPECT_EQ(support::difference(load_from(dir / "pimo.db"), workspace), "");
}

TEST(BulkSave, HoldsTheRowsAndSchemaThePageByPageWritersGive) {
    TempDir dir;
    const model::Workspace workspace = fixture_workspace();
    {
        auto store = support::open_store(dir / "bulk.db");
        ASSERT_TRUE(store.save(workspace, Dirty{}));
    }
    write_page_by_page(dir / "paged.db", workspace);

    RawDb bulk(dir / "bulk.db");
    RawDb paged(dir / "paged.db");
    EXPECT_EQ(schema_entries(bulk), schema_entries(paged));
    EXPECT_EQ(support::describe_schema(bulk), support::describe_schema(paged));
    EXPECT_EQ(bulk.integer("PRAGMA user_version"), paged.integer("PRAGMA user_version"));
    const std::string rows = rows_by_key(bulk);
    EXPECT_EQ(rows, rows_by_key(paged));
    EXPECT_NE(rows.find("[attachments]\nT"), std::string::npos) << "the fixture has pictures";
}

TEST(BulkSave, AFullRewriteHoldsTheRowsThePageByPageWritersGive) {
    TempDir dir;
    auto store = support::open_store(dir / "bulk.db");
    ASSERT_TRUE(store.save(fixture_workspace(), Dirty{}));
    auto loaded = store.load();
    ASSERT_TRUE(loaded && *loaded);
    model::Workspace workspace = std::move(**loaded);
    rework(workspace);
    Dirty full;
    full.full = true;
    ASSERT_TRUE(store.save(workspace, full));
    write_page_by_page(dir / "paged.db", workspace);

    RawDb bulk(dir / "bulk.db");
    RawDb paged(dir / "paged.db");
    // The save counter differs (two saves against one); everything else is the same.
    ASSERT_EQ(bulk.exec("UPDATE meta SET value = '1' WHERE key = 'generation'"), "");
    EXPECT_EQ(rows_by_key(bulk), rows_by_key(paged));
}

TEST(BulkSave, TheLargeWorkspaceReadsBackAsSavedAfterAFirstSaveAndAFullRewrite) {
    TempDir dir;
    const model::Workspace workspace = fixture::make_workspace(fixture::large());
    auto store = support::open_store(dir / "pimo.db");
    auto saved = store.save(workspace, Dirty{});
    ASSERT_TRUE(saved) << saved.error().to_string();
    EXPECT_EQ(support::difference(load_from(dir / "pimo.db"), workspace), "");

    Dirty full;
    full.full = true;
    saved = store.save(workspace, full);
    ASSERT_TRUE(saved) << saved.error().to_string();
    EXPECT_EQ(support::difference(load_from(dir / "pimo.db"), workspace), "");
}

// A container or connector id met twice in one save: the second row replaces the
// first, as the upserts of the one-page writers leave it, also in tables the save
// found empty.
TEST(BulkSave, AnIdMetTwiceEndsAsThePageByPageWritersLeaveIt) {
    TempDir dir;
    model::Workspace workspace = fixture_workspace();
    auto& page = workspace.notebooks[0].sections[0].pages[0].mut();
    ASSERT_GE(page.blocks.size(), 1u);
    model::NoteBlock again = page.blocks.front();
    again.text = "The same id a second time";
    again.x += 40;
    page.blocks.push_back(again);
    const auto connector = std::find_if(page.ink.begin(), page.ink.end(), [](const auto& s) { return !s.is_free(); });
    ASSERT_NE(connector, page.ink.end()) << "the fixture gives pages with containers a connector";
    model::InkStroke moved = *connector;
    moved.arrow_end = !moved.arrow_end;
    moved.points.push_back(model::InkPoint{1, 2});
    page.ink.push_back(moved);

    {
        auto store = support::open_store(dir / "bulk.db");
        auto saved = store.save(workspace, Dirty{});
        ASSERT_TRUE(saved) << saved.error().to_string();
    }
    write_page_by_page(dir / "paged.db", workspace);
    RawDb bulk(dir / "bulk.db");
    RawDb paged(dir / "paged.db");
    EXPECT_EQ(rows_by_key(bulk), rows_by_key(paged));
    EXPECT_EQ(bulk.text("SELECT text FROM blocks WHERE id = '" + again.id + "'"), again.text);
    EXPECT_EQ(bulk.integer("SELECT arrow FROM strokes WHERE id = '" + moved.id + "'"), moved.arrow_end ? 1 : 0);
}

// The settings a save that writes every page changes for itself are put back as
// they were, whether the save commits or meets a conflict.
TEST(BulkSave, LeavesTheConnectionSettingsAsTheyWere) {
    TempDir dir;
    auto store = support::open_store(dir / "pimo.db");
    auto& db = store.connection();
    ASSERT_TRUE(db.exec("PRAGMA cache_size = -3000; PRAGMA temp_store = FILE"));
    const auto setting = [&](const char* pragma) -> std::int64_t {
        auto st = db.prepare(pragma);
        if (!st || !st->step()) return -1;
        return st->integer(0);
    };

    ASSERT_TRUE(store.save(fixture_workspace(), Dirty{}));
    EXPECT_EQ(setting("PRAGMA cache_size"), -3000);
    EXPECT_EQ(setting("PRAGMA temp_store"), 1);

    RawDb other(dir / "pimo.db");
    ASSERT_EQ(other.exec("UPDATE meta SET value = '7' WHERE key = 'generation'"), "");
    Dirty full;
    full.full = true;
    EXPECT_FALSE(store.save(fixture_workspace(), full));
    EXPECT_EQ(setting("PRAGMA cache_size"), -3000);
    EXPECT_EQ(setting("PRAGMA temp_store"), 1);
}
