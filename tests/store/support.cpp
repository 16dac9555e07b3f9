/*
 * Builds a fixed workspace in memory, opens stores on disk and reads the SQLite files back over a
 * separate connection. RawDb::column() feeds text(), dump() and describe_schema(); the last two
 * turn a whole database into one string that can be compared with another. WriteLog collects rows
 * through a hook on a connection it does not own, so a log has to be destroyed before its
 * connection is closed. page_of() and open_store() record a test failure and then abort, because
 * they have no value to return.
 */
#include "tests/store/support.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <sstream>

namespace pimo::store::support {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    // An unset or relative TMPDIR falls back to /tmp, so the folder's path is absolute and does
    // not depend on the directory the tests run in.
    std::string pattern = std::string(base != nullptr && base[0] == '/' ? base : "/tmp") + "/pimo-store-test-XXXXXX";
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer, and pattern
    // holds the real name only after the call.
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    path_ = pattern;
}

TempDir::~TempDir() {
    // The error_code overloads report filesystem errors without throwing; an exception leaving a
    // destructor would end the whole test process.
    std::error_code ignored;
    // Tests make folders read-only; give them back so that they can be removed.
    for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
         it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
        // The mode changes while the iterator still stands on the folder, before increment() tries
        // to open it. A folder without read or search permission could not be entered otherwise.
        if (it->is_directory(ignored)) ::chmod(it->path().c_str(), 0700);
    }
    ::chmod(path_.c_str(), 0700);
    std::filesystem::remove_all(path_, ignored);
}

RawDb::RawDb(const std::filesystem::path& path, int flags) {
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
        // SQLite normally hands back a connection even when opening fails, which is why the
        // message can be read from it and why the destructor still has to close it. The failure is
        // not fatal, so the constructor carries on.
        ADD_FAILURE() << "cannot open " << path << ": " << sqlite3_errmsg(db_);
    }
    // Waits up to five seconds for a lock held by another connection to the same file, instead of
    // failing at once with SQLITE_BUSY.
    sqlite3_busy_timeout(db_, 5000);
}

RawDb::~RawDb() { sqlite3_close_v2(db_); }

std::string RawDb::exec(const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return {};
    // The fallback word keeps a failure without a message from looking like success, which is the
    // empty string. SQLite allocated the message, so it is copied here and then released with
    // sqlite3_free.
    std::string text = message != nullptr ? message : "error";
    sqlite3_free(message);
    return text;
}

// A statement that does not compile fails the test, while a query without rows just gives nullopt.
// An SQL NULL in the first column reads as 0, so it cannot be told from a stored zero.
std::optional<std::int64_t> RawDb::integer(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
        return std::nullopt;
    }
    std::optional<std::int64_t> out;
    if (sqlite3_step(st) == SQLITE_ROW) out = sqlite3_column_int64(st, 0);
    sqlite3_finalize(st);
    return out;
}

std::optional<std::string> RawDb::text(const std::string& sql) {
    // The query runs to its end even though only the first row is kept, so a LIMIT is worthwhile
    // on large tables.
    auto all = column(sql);
    if (all.empty()) return std::nullopt;
    return all.front();
}

std::vector<std::string> RawDb::column(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    std::vector<std::string> out;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db_);
        return out;
    }
    while (sqlite3_step(st) == SQLITE_ROW) {
        // The text is fetched before its length is asked for: sqlite3_column_text may convert the
        // value, and sqlite3_column_bytes then gives the size of the converted UTF-8. The explicit
        // length also keeps zero bytes inside a value.
        const auto* data = sqlite3_column_text(st, 0);
        out.emplace_back(data != nullptr ? reinterpret_cast<const char*>(data) : "<null>",
                         static_cast<std::size_t>(sqlite3_column_bytes(st, 0)));
    }
    sqlite3_finalize(st);
    return out;
}

// Sorting tables by name and rows by rowid makes the result independent of the order in which
// SQLite would visit them. A row holding the integer 7, the text "a" and a NULL becomes "i7 | Ta |
// N".
std::string RawDb::dump() {
    std::ostringstream out;
    for (const auto& table : column("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
        out << '[' << table << "]\n";
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db_, ("SELECT * FROM \"" + table + "\" ORDER BY rowid").c_str(), -1, &st, nullptr) !=
            SQLITE_OK) {
            // The error becomes part of the dump and the remaining tables are still written. A
            // WITHOUT ROWID table ends up here, because it has no rowid to sort by.
            out << "unreadable: " << sqlite3_errmsg(db_) << '\n';
            continue;
        }
        while (sqlite3_step(st) == SQLITE_ROW) {
            for (int i = 0; i < sqlite3_column_count(st); ++i) {
                // The storage class must be read before the value, since sqlite3_column_blob may
                // convert the column and the reported type is undefined after that.
                const int type = sqlite3_column_type(st, i);
                // SQLite numbers its storage classes from 1 (integer) through float, text and blob
                // to 5 (NULL), so the type indexes the letters directly and the "?" only fills
                // position 0. The letter keeps the integer 1 distinct from the text "1".
                out << (i ? " | " : "") << "?ifTbN"[type];
                if (type == SQLITE_NULL) continue;
                const auto* data = static_cast<const char*>(sqlite3_column_blob(st, i));
                // SQLite returns a null pointer for a blob of length zero, and a std::string must
                // not be built from null.
                out << std::string(data != nullptr ? data : "", static_cast<std::size_t>(sqlite3_column_bytes(st, i)));
            }
            out << '\n';
        }
        sqlite3_finalize(st);
    }
    return out.str();
}

// SQLite keeps one update hook per connection, so this replaces an earlier one. The hook stores
// the address of this object, which therefore must not be copied or moved while it is registered.
// Rows are logged as they change, before any commit, so a write that is rolled back later stays in
// the log.
WriteLog::WriteLog(sqlite3* db) : db_(db) {
    sqlite3_update_hook(
        db_,
        [](void* self, int op, const char*, const char* table, sqlite3_int64 rowid) {
            static_cast<WriteLog*>(self)->writes.push_back(Write{op, table, rowid});
        },
        this);
}

// Without this the connection would go on calling into a destroyed object at its next write.
WriteLog::~WriteLog() { sqlite3_update_hook(db_, nullptr, nullptr); }

// An op of 0 counts inserts, updates and deletes together; none of SQLite's three operation codes
// is zero, so it cannot clash with them.
std::size_t WriteLog::count(const std::string& table, int op) const {
    std::size_t n = 0;
    for (const auto& w : writes)
        if (w.table == table && (op == 0 || w.op == op)) ++n;
    return n;
}

std::string WriteLog::describe() const {
    std::ostringstream out;
    for (const auto& w : writes)
        out << w.table << ':' << (w.op == SQLITE_INSERT ? "insert" : w.op == SQLITE_UPDATE ? "update" : "delete")
            << ' ';
    return out.str();
}

// The fraction and the offset are both non-zero, so a comparison shows when either is lost. For
// example, at(60) has utc_seconds 1750000060.
model::Timestamp at(std::int64_t seconds) {
    model::Timestamp t;
    t.utc_seconds = 1'750'000'000 + seconds;
    t.nanos = 1234500;
    t.offset_seconds = 3600;
    return t;
}

namespace {

model::TextFormat heading_format() {
    model::TextFormat f;
    f.font_family = "Georgia";
    f.font_size = 24.5f;
    f.bold = true;
    f.color = 0xFF102030;
    f.alignment = 1;
    return f;
}

// The mark covers the first four characters, such as "Call" in "Call the team about the plan", so
// texts passed in should have at least that many. Callers that want a plain block clear the marks
// afterwards.
model::NoteBlock text_block(const std::string& id, const std::string& text, float y) {
    model::NoteBlock b;
    b.id = id;
    b.text = text;
    b.y = y;
    model::TextMark mark;
    mark.start = 0;
    mark.length = 4;
    mark.format.mut().italic = true;
    mark.link = "pimo://page/page-2";
    b.marks.push_back(mark);
    b.tags = {"work", "été"};
    return b;
}

model::InkStroke free_stroke(const std::string& id, float shift) {
    model::InkStroke s;
    s.id = id;
    s.color = 0xFF00AA00;
    s.width = 2.5f;
    // With shift 5 the points run from (15, 20) to (19, 21). Whole and quarter steps are exact in
    // binary floating point, so these values can be compared with ==.
    for (int i = 0; i < 5; ++i) s.points.push_back({10.0f + shift + static_cast<float>(i), 20.0f + 0.25f * i, 0.5f});
    return s;
}

model::NotePage page(const std::string& id, const std::string& title, std::int64_t t) {
    model::NotePage p;
    p.id = id;
    p.title = title;
    p.created = at(t);
    // Each page is modified one minute after its creation, so swapping the two times would show up
    // in a comparison.
    p.modified = at(t + 60);
    return p;
}

}  // namespace

model::Workspace small_workspace() {
    model::Workspace w;
    w.revision = 7;
    w.settings.selected_page_id = "page-1";
    w.settings.theme = "forest";
    w.settings.zoom = 1.25f;

    model::Notebook first;
    first.id = "nb-1";
    first.title = "Work";
    first.color = 0xFF112233;
    for (int g = 0; g < 3; ++g) {
        model::SectionGroup group;
        group.id = "group-" + std::to_string(g + 1);
        group.title = "Group " + std::to_string(g + 1);
        // Each group after the first names the one before it as parent, giving the chain group-1,
        // group-2, group-3. Only the middle one is collapsed.
        if (g > 0) group.parent_id = "group-" + std::to_string(g);
        group.is_collapsed = g == 1;
        first.section_groups.push_back(group);
    }

    model::NoteSection plans;
    plans.id = "sec-1";
    plans.title = "Plans";
    {
        auto p1 = page("page-1", "Monday", 0);
        p1.is_favorite = true;
        p1.paper = model::PaperStyle::Ruled;
        p1.paper_color = 0xFFFFF8E0;
        p1.blocks.push_back(text_block("block-1", "Call the team about the plan", 140.0f));
        // This block stands second in the list but higher on the page (y 40 against 140), so list
        // order and vertical order differ, and a reader that sorted by position would be noticed.
        model::NoteBlock heading = text_block("block-2", "Agenda", 40.0f);
        heading.kind = model::BlockKind::Heading;
        heading.format = heading_format();
        heading.marks.clear();
        p1.blocks.push_back(heading);
        model::NoteBlock todo = text_block("block-3", "Send the report", 300.0f);
        todo.kind = model::BlockKind::Checklist;
        todo.checked = true;
        todo.marks.clear();
        p1.blocks.push_back(todo);
        p1.ink.push_back(free_stroke("stroke-1", 0.0f));
        model::InkStroke connector;
        connector.id = "stroke-2";
        connector.tool = model::DrawingTool::Line;
        // Both ends name blocks of this same page, so changing those ids means changing the
        // connector too.
        connector.from_block_id = "block-2";
        connector.to_block_id = "block-1";
        connector.arrow_end = true;
        connector.points = {{300.0f, 140.0f, 0.5f}, {300.0f, 134.0f, 0.5f}};
        p1.ink.push_back(connector);
        model::PageVersion version;
        version.id = "version-1";
        version.created = at(30);
        version.description = "Before the meeting";
        version.json = R"({"id":"page-1","title":"Monday"})";
        p1.versions.push_back(version);
        plans.pages.emplace_back(std::move(p1));

        auto p2 = page("page-2", "Tuesday", 100);
        p2.level = 1;
        model::NoteBlock table;
        table.id = "block-4";
        table.kind = model::BlockKind::Table;
        // The last row has one cell where the others have two, so row lengths have to survive on
        // their own and cannot be derived from the first row.
        table.cells = {{"Name", "Count"}, {"Apples", "3"}, {"Pears"}};
        p2.blocks.push_back(table);
        plans.pages.emplace_back(std::move(p2));
    }
    first.sections.push_back(std::move(plans));

    model::NoteSection ideas;
    ideas.id = "sec-2";
    ideas.title = "Ideas";
    // Refers to the innermost group of the chain built above, two levels below group-1.
    ideas.group_id = "group-3";
    ideas.color = 0xFF445566;
    {
        auto p3 = page("page-3", "Garden", 200);
        model::NoteBlock picture;
        picture.id = "block-5";
        picture.kind = model::BlockKind::Image;
        picture.width = 200.0f;
        picture.height = 150.0f;
        picture.file_name = "rose.png";
        picture.media_type = "image/png";
        // The zero byte in the middle and the 255 at the end show up code that treats the data as
        // a C string or as text.
        picture.data = model::Data(model::Data::Buffer{0x89, 'P', 'N', 'G', 0, 1, 2, 3, 255});
        p3.blocks.push_back(picture);
        model::NoteBlock file;
        file.id = "block-6";
        file.kind = model::BlockKind::Attachment;
        file.file_name = "empty.txt";
        file.media_type = "text/plain";
        // An attachment whose content is present but has length zero, the edge case beside the
        // picture's nine bytes.
        file.data = model::Data(model::Data::Buffer{});
        file.y = 400.0f;
        p3.blocks.push_back(file);
        p3.ink.push_back(free_stroke("stroke-3", 5.0f));
        p3.ink.push_back(free_stroke("stroke-4", 9.0f));
        ideas.pages.emplace_back(std::move(p3));
        // A page with an empty title and no blocks or ink, placed last in its section.
        ideas.pages.emplace_back(page("page-4", "", 300));
    }
    first.sections.push_back(std::move(ideas));

    model::Notebook second;
    second.id = "nb-2";
    second.title = "Home";
    model::NoteSection recipes;
    recipes.id = "sec-3";
    recipes.title = "Recipes";
    {
        auto p5 = page("page-5", "Soup", 400);
        p5.blocks.push_back(text_block("block-7", "Leeks, potatoes, 日本語 and 😀", 140.0f));
        p5.is_collapsed = true;
        recipes.pages.emplace_back(std::move(p5));
    }
    second.sections.push_back(std::move(recipes));
    w.notebooks.push_back(std::move(first));
    w.notebooks.push_back(std::move(second));

    model::DeletedPage deleted;
    // The deleted page remembers a section that still exists, while page-6 itself is listed in no
    // section.
    deleted.section_id = "sec-1";
    deleted.deleted = at(5000);
    auto old = page("page-6", "Old notes", 500);
    old.blocks.push_back(text_block("block-8", "Gone but not forgotten", 140.0f));
    old.ink.push_back(free_stroke("stroke-5", 1.0f));
    deleted.page = std::move(old);
    w.trash.push_back(std::move(deleted));
    return w;
}

// Searches the sections first and the recycle bin after them, and calls mut() only on the page
// that matches. The reference points into the workspace, so it must not be used after the
// workspace is gone or its page lists change.
model::NotePage& page_of(model::Workspace& workspace, const std::string& id) {
    for (auto& notebook : workspace.notebooks)
        for (auto& section : notebook.sections)
            for (auto& p : section.pages)
                if (p->id == id) return p.mut();
    for (auto& entry : workspace.trash)
        if (entry.page->id == id) return entry.page.mut();
    ADD_FAILURE() << "no page " << id;
    std::abort();
}

// Compares from the outside in and stops at the first mismatch, so later differences stay unnamed.
// Sizes are compared before each loop, which keeps the indexing into b in range. Ids in the answer
// come from a.
std::string difference(const model::Workspace& a, const model::Workspace& b) {
    if (a == b) return {};
    if (a.schema_version != b.schema_version) return "schema version";
    if (a.revision != b.revision) return "revision " + std::to_string(a.revision) + " vs " + std::to_string(b.revision);
    if (!(a.settings == b.settings)) return "settings";
    if (a.notebooks.size() != b.notebooks.size()) return "number of notebooks";
    for (std::size_t n = 0; n < a.notebooks.size(); ++n) {
        const auto& x = a.notebooks[n];
        const auto& y = b.notebooks[n];
        if (x.id != y.id || x.title != y.title || x.color != y.color) return "notebook " + x.id;
        if (!(x.section_groups == y.section_groups)) return "groups of " + x.id;
        if (x.sections.size() != y.sections.size()) return "number of sections of " + x.id;
        for (std::size_t s = 0; s < x.sections.size(); ++s) {
            const auto& p = x.sections[s];
            const auto& q = y.sections[s];
            if (p.id != q.id || p.title != q.title || p.color != q.color || p.group_id != q.group_id)
                return "section " + p.id;
            if (p.pages.size() != q.pages.size()) return "number of pages of " + p.id;
            for (std::size_t i = 0; i < p.pages.size(); ++i) {
                const auto& u = *p.pages[i];
                const auto& v = *q.pages[i];
                if (u.id != v.id) return "page order in " + p.id;
                if (!(u.blocks == v.blocks)) return "blocks of " + u.id;
                if (!(u.ink == v.ink)) return "ink of " + u.id;
                if (!(u.versions == v.versions)) return "versions of " + u.id;
                // Blocks, ink and versions are already known to be equal here, so what differs is
                // one of the page's own fields, such as the title or a time.
                if (!(u == v)) return "row of page " + u.id;
            }
        }
    }
    if (a.trash.size() != b.trash.size()) return "number of recycle-bin entries";
    for (std::size_t i = 0; i < a.trash.size(); ++i)
        if (!(a.trash[i] == b.trash[i])) return "recycle-bin entry " + a.trash[i].page->id;
    // Reached when the workspaces are unequal but none of the checks above covers the field that
    // differs.
    return "somewhere";
}

Store open_store(const std::filesystem::path& path) {
    auto store = Store::open(path);
    if (!store) {
        ADD_FAILURE() << "open " << path << ": " << store.error().to_string();
        std::abort();
    }
    // Store is moved out of the result, which is discarded on return.
    return std::move(*store);
}

}  // namespace pimo::store::support

namespace pimo::store::support {

std::string describe_schema(RawDb& db) {
    std::ostringstream out;
    for (const auto& table : db.column("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name")) {
        out << table << '(';
        sqlite3_stmt* st = nullptr;
        sqlite3_prepare_v2(db.handle(), ("PRAGMA table_info(\"" + table + "\")").c_str(), -1, &st, nullptr);
        bool first = true;
        while (sqlite3_step(st) == SQLITE_ROW) {
            if (!first) out << ", ";
            first = false;
            out << sqlite3_column_text(st, 1) << ' ' << sqlite3_column_text(st, 2);
            if (sqlite3_column_int(st, 3)) out << " NOT NULL";
            if (sqlite3_column_type(st, 4) != SQLITE_NULL) out << " DEFAULT " << sqlite3_column_text(st, 4);
            if (sqlite3_column_int(st, 5)) out << " PK";
        }
        sqlite3_finalize(st);
        out << ")\n";
        sqlite3_prepare_v2(db.handle(), ("PRAGMA foreign_key_list(\"" + table + "\")").c_str(), -1, &st, nullptr);
        while (sqlite3_step(st) == SQLITE_ROW)
            out << "  " << table << '.' << sqlite3_column_text(st, 3) << " -> " << sqlite3_column_text(st, 2) << '.'
                << sqlite3_column_text(st, 4) << " ON DELETE " << sqlite3_column_text(st, 6) << '\n';
        sqlite3_finalize(st);
    }
    // Names starting with sqlite_ belong to indexes that SQLite creates itself for UNIQUE and
    // PRIMARY KEY constraints.
    for (const auto& index : db.column(
             "SELECT name FROM sqlite_master WHERE type = 'index' AND name NOT LIKE 'sqlite_%' ORDER BY name")) {
        out << "index " << index << " on "
            << db.text("SELECT tbl_name FROM sqlite_master WHERE name = '" + index + "'").value_or("?") << '(';
        // Sorting by seqno keeps the columns in index order, which matters because an index on (a,
        // b) serves other queries than one on (b, a).
        const auto columns = db.column("SELECT name FROM pragma_index_info('" + index + "') ORDER BY seqno");
        for (std::size_t i = 0; i < columns.size(); ++i) out << (i ? ", " : "") << columns[i];
        out << ")\n";
    }
    return out.str();
}

}  // namespace pimo::store::support
