/*
 * Drives Store::open against temporary databases and checks what it leaves on disk: file modes,
 * header bytes, schema and rows. Older files are built by replaying the SQL of versions 1 to 4 in
 * order through a raw connection, then opened by the store and compared with the version 5 schema
 * text. The refusal tests take the file's bytes before the open and compare them afterwards. Raw
 * connections and stores are mostly kept in inner scopes, so that one has closed before the other
 * looks at the file. The last test covers the key and value rows of the meta table.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>

#include "store/schema.h"
#include "tests/store/support.h"

using namespace pimo;
using namespace pimo::store;
using support::RawDb;
using support::TempDir;

namespace {

// The schema of each older version, written the way that version's program wrote it.
const char* const kVersion1 =
    "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE notebooks (id TEXT PRIMARY KEY, position INTEGER NOT NULL, title TEXT NOT NULL, color INTEGER NOT "
    "NULL);"
    "CREATE TABLE section_groups (id TEXT PRIMARY KEY, notebook_id TEXT NOT NULL, parent_id TEXT, position INTEGER "
    "NOT NULL, title TEXT NOT NULL, color INTEGER NOT NULL, collapsed INTEGER NOT NULL);"
    "CREATE TABLE sections (id TEXT PRIMARY KEY, notebook_id TEXT NOT NULL, group_id TEXT, position INTEGER NOT "
    "NULL, title TEXT NOT NULL, color INTEGER NOT NULL);"
    "CREATE TABLE pages (id TEXT PRIMARY KEY, section_id TEXT, position INTEGER NOT NULL, title TEXT NOT NULL, "
    "created TEXT NOT NULL, modified TEXT NOT NULL, level INTEGER NOT NULL, favorite INTEGER NOT NULL, collapsed "
    "INTEGER NOT NULL, paper INTEGER NOT NULL, paper_color INTEGER NOT NULL, deleted_from TEXT, deleted_at TEXT);"
    "CREATE INDEX pages_by_section ON pages(section_id, position);"
    "CREATE TABLE blocks (id TEXT PRIMARY KEY, page_id TEXT NOT NULL REFERENCES pages(id) ON DELETE CASCADE, "
    "position INTEGER NOT NULL, kind INTEGER NOT NULL, x REAL NOT NULL, y REAL NOT NULL, width REAL NOT NULL, "
    "height REAL NOT NULL, text TEXT NOT NULL, format TEXT NOT NULL, marks TEXT NOT NULL, checked INTEGER NOT NULL, "
    "tags TEXT NOT NULL, cells TEXT NOT NULL, file_name TEXT NOT NULL, media_type TEXT NOT NULL);"
    "CREATE INDEX blocks_by_page ON blocks(page_id, position);"
    "CREATE TABLE attachments (block_id TEXT PRIMARY KEY REFERENCES blocks(id) ON DELETE CASCADE, data BLOB NOT "
    "NULL);"
    "CREATE TABLE strokes (id TEXT PRIMARY KEY, page_id TEXT NOT NULL REFERENCES pages(id) ON DELETE CASCADE, "
    "position INTEGER NOT NULL, tool INTEGER NOT NULL, color INTEGER NOT NULL, width REAL NOT NULL, points BLOB NOT "
    "NULL);"
    "CREATE INDEX strokes_by_page ON strokes(page_id, position);"
    "CREATE TABLE versions (id TEXT PRIMARY KEY, page_id TEXT NOT NULL REFERENCES pages(id) ON DELETE CASCADE, "
    "position INTEGER NOT NULL, created TEXT NOT NULL, description TEXT NOT NULL, json TEXT NOT NULL);"
    "CREATE INDEX versions_by_page ON versions(page_id, position);"
    "PRAGMA user_version = 1;";
// Runs on top of version 1, so a version 2 file needs both texts in order. SQLite refuses to add a
// NOT NULL column without a non-null default, hence DEFAULT 0 on arrow; strokes already stored
// read as NULL, NULL, 0 in the three new columns.
const char* const kVersion2 =
    "ALTER TABLE strokes ADD COLUMN from_block TEXT;"
    "ALTER TABLE strokes ADD COLUMN to_block TEXT;"
    "ALTER TABLE strokes ADD COLUMN arrow INTEGER NOT NULL DEFAULT 0;"
    "PRAGMA user_version = 2;";
// The table is created without IF NOT EXISTS, so a table of that name already in the file makes
// the step fail. The tests of failing migrations depend on the store's own third step doing the
// same.
const char* const kVersion3 =
    "CREATE TABLE recognized (key TEXT PRIMARY KEY, digest TEXT NOT NULL, text TEXT NOT NULL);"
    "PRAGMA user_version = 3;";
// Here snapshots still refer to pages and vanish with them. The version 5 shape below has no such
// reference, and SQLite cannot drop one with ALTER TABLE, so getting from 4 to 5 means rebuilding
// the table with its rows.
const char* const kVersion4 =
    "CREATE TABLE snapshots (id INTEGER PRIMARY KEY, page_id TEXT NOT NULL REFERENCES pages(id) ON DELETE CASCADE, "
    "created TEXT NOT NULL, json TEXT NOT NULL, files TEXT NOT NULL);"
    "CREATE INDEX snapshots_by_page ON snapshots(page_id, created);"
    "CREATE TABLE snapshot_files (digest TEXT PRIMARY KEY, data BLOB NOT NULL);"
    "PRAGMA user_version = 4;";

// The shape of a version 5 database, as the file format defines it.
const char* const kSchema5 =
    "attachments(block_id TEXT PK, data BLOB NOT NULL)\n"
    "  attachments.block_id -> blocks.id ON DELETE CASCADE\n"
    "blocks(id TEXT PK, page_id TEXT NOT NULL, position INTEGER NOT NULL, kind INTEGER NOT NULL, x REAL NOT NULL, "
    "y REAL NOT NULL, width REAL NOT NULL, height REAL NOT NULL, text TEXT NOT NULL, format TEXT NOT NULL, "
    "marks TEXT NOT NULL, checked INTEGER NOT NULL, tags TEXT NOT NULL, cells TEXT NOT NULL, "
    "file_name TEXT NOT NULL, media_type TEXT NOT NULL)\n"
    "  blocks.page_id -> pages.id ON DELETE CASCADE\n"
    "meta(key TEXT PK, value TEXT NOT NULL)\n"
    "notebooks(id TEXT PK, position INTEGER NOT NULL, title TEXT NOT NULL, color INTEGER NOT NULL)\n"
    "pages(id TEXT PK, section_id TEXT, position INTEGER NOT NULL, title TEXT NOT NULL, created TEXT NOT NULL, "
    "modified TEXT NOT NULL, level INTEGER NOT NULL, favorite INTEGER NOT NULL, collapsed INTEGER NOT NULL, "
    "paper INTEGER NOT NULL, paper_color INTEGER NOT NULL, deleted_from TEXT, deleted_at TEXT)\n"
    "recognized(key TEXT PK, digest TEXT NOT NULL, text TEXT NOT NULL)\n"
    "section_groups(id TEXT PK, notebook_id TEXT NOT NULL, parent_id TEXT, position INTEGER NOT NULL, "
    "title TEXT NOT NULL, color INTEGER NOT NULL, collapsed INTEGER NOT NULL)\n"
    "sections(id TEXT PK, notebook_id TEXT NOT NULL, group_id TEXT, position INTEGER NOT NULL, title TEXT NOT NULL, "
    "color INTEGER NOT NULL)\n"
    "snapshot_files(digest TEXT PK, data BLOB NOT NULL)\n"
    "snapshots(id INTEGER PK, page_id TEXT NOT NULL, created TEXT NOT NULL, json TEXT NOT NULL, files TEXT NOT NULL)\n"
    "strokes(id TEXT PK, page_id TEXT NOT NULL, position INTEGER NOT NULL, tool INTEGER NOT NULL, "
    "color INTEGER NOT NULL, width REAL NOT NULL, points BLOB NOT NULL, from_block TEXT, to_block TEXT, "
    "arrow INTEGER NOT NULL DEFAULT 0)\n"
    "  strokes.page_id -> pages.id ON DELETE CASCADE\n"
    "versions(id TEXT PK, page_id TEXT NOT NULL, position INTEGER NOT NULL, created TEXT NOT NULL, "
    "description TEXT NOT NULL, json TEXT NOT NULL)\n"
    "  versions.page_id -> pages.id ON DELETE CASCADE\n"
    "index blocks_by_page on blocks(page_id, position)\n"
    "index pages_by_section on pages(section_id, position)\n"
    "index snapshots_by_page on snapshots(page_id, created)\n"
    "index strokes_by_page on strokes(page_id, position)\n"
    "index versions_by_page on versions(page_id, position)\n";

// Gives the permission bits as three octal digits, for example "600". stat follows symbolic links,
// so a link reports the mode of the file at its end. A failed stat gives "missing", which no
// expected mode equals, so an absent file fails the comparison instead of passing unnoticed.
std::string mode_of(const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return "missing";
    char text[8];
    // The mask drops the file type and the set-id bits: a regular file's 0100640 becomes 0640 and
    // prints as "640". Three digits and the terminator fit the buffer.
    std::snprintf(text, sizeof text, "%03o", info.st_mode & 0777);
    return text;
}

// Reads the main database file alone, not its -wal or -shm companions. A file that cannot be
// opened gives an empty string, so two unreadable files would compare equal.
std::string bytes_of(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Rows every older version can hold: a page with a container, a picture, a stroke and a version.
void fill_version1(RawDb& db) {
    // The inserts name no columns, so the values must match version 1's column count and order.
    // This has to run before step 2, after which a stroke row needs ten values instead of seven.
    // Rows come after the rows they refer to, so the order also holds with foreign keys enforced.
    // A failed ASSERT here returns from this helper only; the calling test goes on.
    ASSERT_EQ(db.exec("INSERT INTO meta VALUES ('settings', '{}'), ('revision', '4');"
                      "INSERT INTO notebooks VALUES ('nb', 0, 'Notebook', 4286611584);"
                      "INSERT INTO sections VALUES ('sec', 'nb', NULL, 0, 'Section', 4288832184);"
                      "INSERT INTO pages VALUES ('page', 'sec', 0, 'Page', '2025-01-02T03:04:05.0000000+01:00', "
                      "'2025-01-02T03:04:05.0000000+01:00', 0, 0, 0, 0, 4294967295, NULL, NULL);"
                      "INSERT INTO blocks VALUES ('block', 'page', 0, 4, 48.0, 140.0, 520.0, 100.0, '', '', '[]', 0, "
                      "'[]', '[]', 'a.png', 'image/png');"
                      "INSERT INTO attachments VALUES ('block', x'0102');"
                      "INSERT INTO strokes VALUES ('stroke', 'page', 0, 2, 4284953271, 3.0, "
                      "x'0000803f000000400000003f');"
                      "INSERT INTO versions VALUES ('version', 'page', 0, '2025-01-02T03:04:05.0000000+01:00', "
                      "'Saved version', '{}');"),
              "");
}

}  // namespace

// None of the folders a, a/b and a/b/c exists beforehand, so the modes checked are those open
// gives to what it creates, at every level and not just the last.
TEST(Open, CreatesPrivateFoldersAndANewDatabaseAtTheNewestVersion) {
    TempDir dir;
    const auto path = dir / "a/b/c/pimo.db";
    {
        auto store = Store::open(path);
        ASSERT_TRUE(store) << store.error().to_string();
        EXPECT_EQ(store->generation(), 0);
        EXPECT_TRUE(store->fingerprints().empty());
        EXPECT_EQ(mode_of(dir / "a"), "700");
        EXPECT_EQ(mode_of(dir / "a/b"), "700");
        EXPECT_EQ(mode_of(dir / "a/b/c"), "700");
        EXPECT_EQ(mode_of(path), "600");
        // The save puts pages into the write-ahead log, and the two companion files are checked
        // while the store is still open, because SQLite normally removes them when the last
        // connection closes.
        ASSERT_TRUE(store->save(support::small_workspace(), Dirty{}));
        // The write-ahead log and its index take the database file's mode.
        EXPECT_EQ(mode_of(path.string() + "-wal"), "600");
        EXPECT_EQ(mode_of(path.string() + "-shm"), "600");
    }
    RawDb db(path);
    EXPECT_EQ(db.integer("PRAGMA user_version"), 5);
    // WAL mode is recorded in the database header, so a fresh connection that sets nothing still
    // reports it. That makes this a check of the file and not of the store's connection.
    EXPECT_EQ(db.text("PRAGMA journal_mode"), "wal");
    EXPECT_EQ(support::describe_schema(db), kSchema5);
}

// No save happens here, so the empty meta table shows that migrating alone writes no revision or
// settings. Readers of meta must therefore cope with absent rows.
TEST(Open, ANewDatabaseHasNoMetaRows) {
    TempDir dir;
    { support::open_store(dir / "pimo.db"); }
    RawDb db(dir / "pimo.db");
    EXPECT_EQ(db.integer("SELECT count(*) FROM meta"), 0);
    EXPECT_EQ(db.integer("SELECT count(*) FROM notebooks"), 0);
}

// These settings belong to a connection and are not stored in the file. They must be asked through
// the store's own connection; a RawDb would report its own values. For synchronous, 1 means
// NORMAL.
TEST(Open, SetsThePragmasAndTheBusyTimeout) {
    TempDir dir;
    auto store = support::open_store(dir / "pimo.db");
    auto& db = store.connection();
    struct Case {
        const char* pragma;
        std::int64_t value;
    };
    for (const Case c : {Case{"PRAGMA foreign_keys", 1}, Case{"PRAGMA synchronous", 1},
                         Case{"PRAGMA busy_timeout", 5000}}) {
        auto st = db.prepare(c.pragma);
        ASSERT_TRUE(st);
        // value_or(false) turns an SQL error into the same failure as a missing row, so the column
        // is read only when a row is there.
        ASSERT_TRUE(st->step().value_or(false)) << c.pragma;
        EXPECT_EQ(st->integer(0), c.value) << c.pragma;
    }
}

// Mode 640 differs from the 600 given to new files, so a store that set the mode on every open
// would be caught. The byte comparison shows that reopening a current database changes nothing in
// it, header included.
TEST(Open, KeepsAnExistingFileAsItIs) {
    TempDir dir;
    const auto path = dir / "pimo.db";
    { support::open_store(path); }
    ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
    const std::string before = bytes_of(path);
    { support::open_store(path); }
    EXPECT_EQ(mode_of(path), "640");
    // Compared inside EXPECT_TRUE so that a mismatch does not print two whole binary files.
    EXPECT_TRUE(bytes_of(path) == before);
    RawDb db(path);
    EXPECT_EQ(db.integer("PRAGMA user_version"), 5);
}

// SQLite follows a link to a file not made yet and creates that file with the
// umask's mode; the store makes it first, private however its path was reached.
TEST(Open, ANewDatabaseMadeThroughALinkIsPrivateAndAnExistingOneKeepsItsMode) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, const char*>> links;  // link, its target as written
        const char* file;                                         // where the chain ends
        const char* existing_mode;                                // nullptr: the file is new
    };
    const std::vector<Case> cases = {
        {"absolute", {{"pimo.db", "@/real/notes.db"}}, "real/notes.db", nullptr},
        {"relative", {{"pimo.db", "real/notes.db"}}, "real/notes.db", nullptr},
        {"chain", {{"pimo.db", "hop.db"}, {"hop.db", "real/notes.db"}}, "real/notes.db", nullptr},
        {"existing", {{"pimo.db", "real/notes.db"}}, "real/notes.db", "640"},
    };
    // The usual umask, under which SQLite's own files are readable by everyone.
    struct Umask {
        // The member's initializer sets the umask and keeps the old one, and the destructor puts
        // it back, even when an ASSERT leaves the test early. The umask belongs to the whole
        // process, so without this later tests would run under 022. Under it a file SQLite creates
        // itself gets 644, which the expected "600" tells apart.
        mode_t before = ::umask(022);
        ~Umask() { ::umask(before); }
    } umask;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        std::filesystem::create_directory(dir / "real");
        for (const auto& [link, target] : c.links) {
            // A leading @ stands for the temporary folder, whose name is known only at run time:
            // "@/real/notes.db" becomes that folder followed by real/notes.db. Two characters are
            // skipped, not one, because joining a path with "/real/notes.db" would discard the
            // folder and keep the absolute right side. Other targets are written as they are and
            // resolve from the link's own folder.
            const std::string written = target[0] == '@' ? (dir.path() / (target + 2)).string() : target;
            std::filesystem::create_symlink(written, dir / link);
        }
        const auto file = dir / c.file;
        // The existing file is made through its real path, before the link is used, and given a
        // mode the store would not choose. The octal number must agree with the existing_mode text
        // in the table.
        if (c.existing_mode) {
            { support::open_store(file); }
            ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
        }
        {
            auto store = Store::open(dir / "pimo.db");
            ASSERT_TRUE(store) << store.error().to_string();
            ASSERT_TRUE(store->save(support::small_workspace(), Dirty{}));
            EXPECT_EQ(mode_of(file), c.existing_mode ? c.existing_mode : "600");
            if (!c.existing_mode) {
                EXPECT_EQ(mode_of(file.string() + "-wal"), "600");
            }
        }
        // is_symlink looks at the link itself, so this shows that the store wrote through the link
        // and did not put a regular file in its place. The version is then read by the real path.
        EXPECT_TRUE(std::filesystem::is_symlink(dir / "pimo.db"));
        EXPECT_EQ(RawDb(file).integer("PRAGMA user_version"), 5);
    }
}

TEST(Open, RefusesADatabaseOfANewerOrNegativeVersionWithoutWriting) {
    // 6 is the first version above the newest, 5, and -1 the first below zero; -2147483648 is the
    // lowest value the signed 32-bit header field can hold.
    for (const char* version : {"6", "99", "-1", "-2147483648"}) {
        TempDir dir;
        const auto path = dir / "pimo.db";
        {
            RawDb db(path);
            // Setting the version makes SQLite write a header, so the file is not empty and there
            // are real bytes to compare, although it holds no table.
            ASSERT_EQ(db.exec(std::string("PRAGMA user_version = ") + version + ";"), "");
        }
        const std::string before = bytes_of(path);
        auto store = Store::open(path);
        ASSERT_FALSE(store) << version;
        EXPECT_EQ(store.error().to_string(), "This database was written by a newer Pimo.");
        EXPECT_FALSE(store.error().is_conflict());
        EXPECT_TRUE(bytes_of(path) == before) << version;
        RawDb db(path);
        // The refusal must come before the first migration step, which would have left tables
        // behind.
        EXPECT_EQ(db.integer("SELECT count(*) FROM sqlite_master"), 0) << version;
    }
}

// A damaged file that the load would refuse for its tables is refused by open,
// before the switch to the write-ahead log rewrites its header or anything grows it.
TEST(Open, RefusesAFileMissingWhatTheStoreReadsWithoutWriting) {
    struct Case {
        const char* name;
        const char* damage;
        const char* message;
    };
    // The damage leaves user_version at 5, so no migration step runs and the fault can only be
    // found by looking at the tables. SQLite will not drop a primary key column, so the first case
    // copies the other columns to a new table and renames it. The last case damages a table added
    // by a later version, so checking the oldest tables would not be enough.
    const Case cases[] = {
        {"MissingColumn",
         "CREATE TABLE notebooks_old AS SELECT position, title, color FROM notebooks; DROP TABLE notebooks;"
         "ALTER TABLE notebooks_old RENAME TO notebooks;",
         "no such column: id"},
        {"MissingTable", "DROP TABLE versions;", "no such table: versions"},
        {"MissingLaterColumn", "ALTER TABLE snapshots DROP COLUMN files;", "no such column: files"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto path = dir / "pimo.db";
        {
            // The store must be closed before the raw connection below changes the journal mode,
            // since SQLite leaves WAL mode only when no other connection has the file open.
            auto store = support::open_store(path);
            ASSERT_TRUE(store.save(support::small_workspace(), Dirty{}));
        }
        {
            // The header of a copy made by another tool says rollback journal.
            RawDb db(path);
            ASSERT_EQ(db.exec("PRAGMA journal_mode = DELETE;"), "");
            ASSERT_EQ(db.exec(c.damage), "");
        }
        const std::string before = bytes_of(path);
        // Bytes 18 and 19 of an SQLite header are the write and read format versions, 1 for a
        // rollback journal and 2 for WAL. Checking them first proves that the file starts out in
        // rollback mode; otherwise a switch to WAL would leave no difference for the comparison to
        // find.
        ASSERT_EQ(before[18], 1);
        ASSERT_EQ(before[19], 1);
        auto store = Store::open(path);
        ASSERT_FALSE(store);
        EXPECT_EQ(store.error().to_string(), c.message);
        EXPECT_TRUE(bytes_of(path) == before);
        EXPECT_FALSE(std::filesystem::exists(dir / "pimo.db-wal"));
    }
}

// A file no migration has touched that holds tables of its own is another
// program's: it is refused and left exactly as it was.
TEST(Open, RefusesAnotherProgramsFileWithoutWriting) {
    struct Case {
        const char* name;
        const char* tables;
        const char* message;
    };
    // The second case mixes a table name the store uses with a foreign one, and the message must
    // name the foreign one, zoo. The third is already in WAL mode, so the refusal cannot depend on
    // the journal mode.
    const Case cases[] = {
        {"OneTable", "CREATE TABLE contacts (name TEXT, phone TEXT); INSERT INTO contacts VALUES ('Ann', '123');",
         "This database belongs to another program: it holds a table named contacts."},
        {"BesideOneOfOurs", "CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL); CREATE TABLE zoo (a);",
         "This database belongs to another program: it holds a table named zoo."},
        {"InWriteAheadLog", "PRAGMA journal_mode = WAL; CREATE TABLE accounts (id INTEGER PRIMARY KEY);",
         "This database belongs to another program: it holds a table named accounts."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto path = dir / "other.db";
        {
            RawDb db(path);
            ASSERT_EQ(db.exec(c.tables), "");
        }
        const std::string before = bytes_of(path);
        auto store = Store::open(path);
        ASSERT_FALSE(store);
        EXPECT_EQ(store.error().to_string(), c.message);
        EXPECT_TRUE(bytes_of(path) == before);
        RawDb db(path);
        // Version 0 and no notebooks table together show that no step was applied, not even the
        // first.
        EXPECT_EQ(db.integer("PRAGMA user_version"), 0);
        EXPECT_EQ(db.integer("SELECT count(*) FROM sqlite_schema WHERE name = 'notebooks'"), 0);
    }
}

// An undamaged file in rollback-journal mode still opens and moves to the log.
TEST(Open, AHealthyRollbackJournalFileOpensAsBefore) {
    TempDir dir;
    const auto path = dir / "pimo.db";
    {
        auto store = support::open_store(path);
        ASSERT_TRUE(store.save(support::small_workspace(), Dirty{}));
    }
    {
        RawDb db(path);
        ASSERT_EQ(db.exec("PRAGMA journal_mode = DELETE;"), "");
    }
    auto store = Store::open(path);
    ASSERT_TRUE(store) << store.error().to_string();
    auto loaded = store->load();
    // Two things are checked: that the load succeeded, and that it found a workspace. Both must
    // hold before the double dereference below.
    ASSERT_TRUE(loaded && *loaded);
    EXPECT_EQ(support::difference(**loaded, support::small_workspace()), "");
    RawDb db(path);
    // Read while the store is still open, which works because WAL lets another connection read
    // alongside it.
    EXPECT_EQ(db.text("PRAGMA journal_mode"), "wal");
}

TEST(Open, MigratesEveryOlderVersionAndKeepsItsRows) {
    const char* const steps[] = {kVersion1, kVersion2, kVersion3, kVersion4};
    // The number counts the steps applied beforehand: 0 leaves a database without tables, 2 runs
    // kVersion1 and kVersion2. Starting from each one exercises every later step, both alone at
    // the end and in sequence.
    for (int version = 0; version <= 4; ++version) {
        SCOPED_TRACE("version " + std::to_string(version));
        TempDir dir;
        const auto path = dir / "pimo.db";
        {
            RawDb db(path);
            for (int s = 0; s < version; ++s) {
                ASSERT_EQ(db.exec(steps[s]), "");
                // Filled right after step 1, so the later steps alter tables that hold rows, as in
                // a file that has been in use.
                if (s == 0) fill_version1(db);
            }
            std::string rows;
            // Rows are added for whatever tables and columns the version has. The connector gives
            // ten values and so fits strokes only from step 2 on. At versions 0 and 1 the text
            // stays empty and exec has nothing to run.
            if (version >= 2)
                rows += "INSERT INTO strokes VALUES ('connector', 'page', 1, 7, 1, 2.0, x'', 'block', 'block', 1);";
            if (version >= 3) rows += "INSERT INTO recognized VALUES ('picture:block', 'd', 'Hi');";
            // Id 41 is deliberately not 1: a rebuild that let SQLite number the rows afresh would
            // start at 1 and be noticed.
            if (version >= 4)
                rows += "INSERT INTO snapshots VALUES (41, 'page', 't', '{}', '{}');"
                        "INSERT INTO snapshot_files VALUES ('d', x'00');";
            ASSERT_EQ(db.exec(rows), "");
            ASSERT_EQ(db.integer("PRAGMA user_version"), version);
        }
        {
            auto store = Store::open(path);
            ASSERT_TRUE(store) << store.error().to_string();
        }
        RawDb db(path);
        EXPECT_EQ(db.integer("PRAGMA user_version"), 5);
        EXPECT_EQ(support::describe_schema(db), kSchema5);
        if (version >= 1) {
            EXPECT_EQ(db.integer("SELECT count(*) FROM blocks"), 1);
            EXPECT_EQ(db.integer("SELECT length(data) FROM attachments"), 2);
            // Strokes stored before connectors existed read as free strokes without an arrow.
            EXPECT_EQ(db.integer("SELECT count(*) FROM strokes WHERE id = 'stroke' AND from_block IS NULL AND "
                                 "to_block IS NULL AND arrow = 0"),
                      1);
        }
        if (version >= 2) {
            EXPECT_EQ(db.text("SELECT to_block FROM strokes WHERE id = 'connector'"), "block");
        }
        if (version >= 3) {
            EXPECT_EQ(db.text("SELECT text FROM recognized"), "Hi");
        }
        if (version >= 4) {
            // Snapshot ids survive the rebuild, and snapshots now outlive their page.
            EXPECT_EQ(db.integer("SELECT id FROM snapshots"), 41);
            ASSERT_EQ(db.exec("PRAGMA foreign_keys = ON; DELETE FROM pages;"), "");
            EXPECT_EQ(db.integer("SELECT count(*) FROM snapshots"), 1);
            EXPECT_EQ(db.integer("SELECT count(*) FROM blocks"), 0);
            EXPECT_EQ(db.integer("SELECT count(*) FROM attachments"), 0);
        }
    }
}

TEST(Open, AFailingStepLeavesTheFileAtTheStepBefore) {
    TempDir dir;
    const auto path = dir / "pimo.db";
    {
        RawDb db(path);
        ASSERT_EQ(db.exec(kVersion1), "");
        ASSERT_EQ(db.exec(kVersion2), "");
        // Something in the way of step 3.
        ASSERT_EQ(db.exec("CREATE TABLE recognized (other TEXT);"), "");
    }
    auto store = Store::open(path);
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error().to_string(), "table recognized already exists");
    RawDb db(path);
    // The version is still 2, so the failed step did not advance it, and the missing snapshots
    // table shows that step 4 was not tried after step 3 failed.
    EXPECT_EQ(db.integer("PRAGMA user_version"), 2);
    EXPECT_EQ(db.integer("SELECT count(*) FROM sqlite_master WHERE name = 'snapshots'"), 0);
    // Once the obstacle is gone the next open resumes at step 3.
    ASSERT_EQ(db.exec("DROP TABLE recognized;"), "");
    // The raw connection stays open during this second open. It holds no transaction, so it does
    // not block the migration, and its next query sees the new version.
    auto again = Store::open(path);
    ASSERT_TRUE(again) << again.error().to_string();
    EXPECT_EQ(db.integer("PRAGMA user_version"), 5);
}

// A step that cannot be applied leaves the file's bytes exactly as they were:
// the journal mode is not switched for a file the store cannot use.
TEST(Open, AFailedMigrationLeavesTheFileUntouched) {
    struct Case {
        const char* name;
        std::vector<std::string> setup;
        const char* message;
    };
    // In the first case meta is a name the store uses, so the file is not refused as another
    // program's; it gets as far as step 1 and fails on creating the table. In the second, steps 1
    // and 2 count as done and step 3 is the one that fails.
    const Case cases[] = {
        {"VersionZeroHoldingOurMeta",
         {"CREATE TABLE meta (key TEXT PRIMARY KEY, value TEXT NOT NULL); INSERT INTO meta VALUES ('a', 'b');"},
         "table meta already exists"},
        {"VersionTwoWithAnObstacle", {kVersion1, kVersion2, "CREATE TABLE recognized (other TEXT);"},
         "table recognized already exists"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const auto path = dir / "pimo.db";
        {
            RawDb db(path);
            for (const auto& sql : c.setup) ASSERT_EQ(db.exec(sql), "");
        }
        const std::string before = bytes_of(path);
        auto store = Store::open(path);
        ASSERT_FALSE(store);
        EXPECT_EQ(store.error().to_string(), c.message);
        EXPECT_TRUE(bytes_of(path) == before);
        // Neither a log nor a rollback journal may stay behind: the failed transaction has been
        // fully undone and the file never entered WAL mode.
        EXPECT_FALSE(std::filesystem::exists(dir / "pimo.db-wal"));
        EXPECT_FALSE(std::filesystem::exists(dir / "pimo.db-journal"));
    }
}

TEST(Open, ProcessesOpeningANewFileTogetherApplyEachStepOnce) {
    TempDir dir;
    const auto path = dir / "pimo.db";
    constexpr int kProcesses = 6;
    // How the processes interleave differs from run to run, so the race is repeated. remove
    // reports a missing file by returning false, not by throwing, so the first round needs no
    // special case.
    for (int round = 0; round < 5; ++round) {
        std::filesystem::remove(path);
        std::vector<pid_t> children;
        int go[2];
        ASSERT_EQ(::pipe(go), 0);
        for (int i = 0; i < kProcesses; ++i) {
            const pid_t pid = ::fork();
            ASSERT_GE(pid, 0);
            // The child closes its copy of the write end first; otherwise its own read would wait
            // forever, as a pipe ends only when every write end is closed. The parent's close
            // after the loop then releases all six at once. The child leaves through _exit, so it
            // does not return into the test framework or run destructors for objects it shares
            // with the parent. Its exit status carries the result, since a failure recorded in the
            // child would not reach the parent.
            if (pid == 0) {
                ::close(go[1]);
                char c;
                // Everyone starts when the pipe closes.
                (void)!::read(go[0], &c, 1);
                auto store = Store::open(path);
                ::_exit(store ? 0 : 1);
            }
            children.push_back(pid);
        }
        ::close(go[0]);
        ::close(go[1]);
        for (pid_t pid : children) {
            int status = 0;
            ASSERT_EQ(::waitpid(pid, &status, 0), pid);
            // The exit status means something only after a normal exit, so WIFEXITED is tested
            // first; a child killed by a signal counts as a failure too.
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "round " << round;
        }
        RawDb db(path);
        EXPECT_EQ(db.integer("PRAGMA user_version"), 5);
        // Had two processes applied the same step, the second would have failed on a table or
        // column that already exists. The schema check also catches a step that was skipped.
        EXPECT_EQ(support::describe_schema(db), kSchema5);
    }
}

TEST(Open, TakesPathsAsPlainFileNamesNeverAsUris) {
    TempDir dir;
    // An absolute name full of URI syntax is still one file.
    const auto odd = dir / "file:notes.db?mode=memory&cache=shared#x";
    {
        auto store = Store::open(odd);
        ASSERT_TRUE(store) << store.error().to_string();
        ASSERT_TRUE(store->save(support::small_workspace(), Dirty{}));
    }
    // Read as a URI, mode=memory would keep the database in memory and leave no file of this name
    // on disk.
    EXPECT_TRUE(std::filesystem::is_regular_file(odd));
    EXPECT_GT(std::filesystem::file_size(odd), 0u);

    // A relative name starting with "file:" is a file in the working folder.
    const auto previous = std::filesystem::current_path();
    // The working folder belongs to the whole process, so it has to be restored below. Until then
    // the checks use EXPECT, not ASSERT, because an early return would leave later tests in this
    // folder.
    std::filesystem::current_path(dir.path());
    {
        // As a URI, mode=ro would forbid creating the file and the open would fail, so success
        // already shows that the name was taken literally.
        auto store = Store::open("file:relative.db?mode=ro");
        EXPECT_TRUE(store) << store.error().to_string();
        if (store) {
            EXPECT_TRUE(store->save(support::small_workspace(), Dirty{}));
        }
    }
    std::filesystem::current_path(previous);
    EXPECT_TRUE(std::filesystem::is_regular_file(dir / "file:relative.db?mode=ro"));
}

TEST(Open, ReportsAFolderThatCannotBeMade) {
    TempDir dir;
    { std::ofstream(dir / "plain") << "not a folder"; }
    // "plain" is a regular file, so no folder can be made beneath it. The expected message names
    // the folder that could not be made, not the database path.
    auto store = Store::open(dir / "plain/sub/pimo.db");
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error().to_string(), (dir / "plain/sub").string() + ": Not a directory");
}

TEST(Meta, ReadsAndUpsertsOnlyChangedValues) {
    TempDir dir;
    auto store = support::open_store(dir / "pimo.db");
    auto& db = store.connection();
    // A key without a row gives an empty optional inside a successful result, which keeps "not
    // set" apart from a failed query.
    EXPECT_EQ(Store::meta(db, "settings").value(), std::optional<std::string>());
    // Attached after the open, so the writes made by the migration are not in the counts.
    support::WriteLog log(db.handle());
    ASSERT_TRUE(Store::set_meta(db, "revision", "3"));
    EXPECT_EQ(log.count("meta", SQLITE_INSERT), 1u);
    log.clear();
    ASSERT_TRUE(Store::set_meta(db, "revision", "3"));
    // Storing the value already present must not touch the row at all. The log stays empty, so the
    // counts after the next call need no clear before them.
    EXPECT_EQ(log.total(), 0u) << log.describe();
    ASSERT_TRUE(Store::set_meta(db, "revision", "4"));
    // A changed value must be one UPDATE of the existing row, with nothing else written.
    EXPECT_EQ(log.count("meta", SQLITE_UPDATE), 1u);
    EXPECT_EQ(log.total(), 1u) << log.describe();
    EXPECT_EQ(Store::meta(db, "revision").value(), std::optional<std::string>("4"));
    // Values are bound whole, quotes, zero bytes and all.
    const std::string odd("it's \"odd\"\0; DROP TABLE meta;--", 32);
    // The length is given because a plain C string would end at the zero byte, after 10
    // characters. 32 counts the literal's 31 characters and its terminator, so the value holds one
    // zero byte inside and another at its end, and both must come back. The quote in the key tests
    // the same for keys.
    ASSERT_TRUE(Store::set_meta(db, "odd'key", odd));
    EXPECT_EQ(Store::meta(db, "odd'key").value(), std::optional<std::string>(odd));
}
