// Loading the whole workspace in one read transaction.

#include <cfloat>
#include <cmath>
#include <forward_list>
#include <iterator>
#include <limits>

#include <malloc.h>
#include <sqlite3.h>

#include "core/limits.h"
#include "core/text.h"
#include "core/timestamp.h"
#include "core/validate.h"
#include "store/columns.h"
#include "store/fingerprint.h"
#include "store/paths.h"
#include "store/schema.h"
#include "store/store.h"
#include "store/values.h"
#include "store/writers.h"

namespace pimo::store {

namespace {

// Sizes beyond which a stored value cannot belong to a valid workspace; refused
// before the bytes are copied or decoded.
constexpr std::size_t kMaxPointsBytes = limits::max_stroke_points * 12 + 11;

// Reads the columns of the current row, each in the storage class it is written
// in. The first mismatch or out-of-range value is kept as the error and every
// later read gives a neutral value, so a row is read whole and checked once.
// Text that is not UTF-8 (only a damaged file holds any) is repaired, each bad
// byte becoming U+FFFD, so that nothing read can fail to be written again.
class Columns {
public:
    explicit Columns(const sqlite::Statement& st) : st_(st) {}

    bool ok() const { return !error_; }
    Error error() const { return *error_; }
    // True when some text of the row had to be repaired.
    bool repaired() const { return !repairs_.empty(); }

    std::string_view text(int i) {
        if (!expect(i, sqlite::Type::Text)) return {};
        return checked(st_.text(i));
    }

    // The text as stored, not yet checked for UTF-8: for a reader that knows some
    // texts to be sound by their bytes alone and passes every other one to `checked`.
    std::string_view stored_text(int i) { return expect(i, sqlite::Type::Text) ? st_.text(i) : std::string_view(); }

    // A stored text of the row as `text` gives it: itself when it is UTF-8, else repaired.
    std::string_view checked(std::string_view stored) {
        if (text::is_valid_utf8(stored)) return stored;
        return repairs_.emplace_front(text::repair_utf8(stored));
    }

    std::optional<std::string_view> optional_text(int i) {
        if (st_.type(i) == sqlite::Type::Null) return std::nullopt;
        return text(i);
    }

    std::int64_t integer(int i) { return expect(i, sqlite::Type::Integer) ? st_.integer(i) : 0; }

    bool flag(int i) { return integer(i) != 0; }

    std::int32_t int32(int i) {
        const std::int64_t value = integer(i);
        if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max()) {
            out_of_range(i);
            return 0;
        }
        return static_cast<std::int32_t>(value);
    }

    // A REAL narrowed to 32 bits; an integer is a number too.
    float real32(int i) {
        const sqlite::Type type = st_.type(i);
        if (type != sqlite::Type::Real && type != sqlite::Type::Integer) {
            mismatch(i, "real");
            return 0.0f;
        }
        const double value = st_.real(i);
        if (std::isfinite(value) && std::fabs(value) > static_cast<double>(FLT_MAX)) {
            out_of_range(i);
            return 0.0f;
        }
        return static_cast<float>(value);
    }

    std::span<const std::uint8_t> blob(int i) {
        return expect(i, sqlite::Type::Blob) ? st_.blob(i) : std::span<const std::uint8_t>();
    }

    std::optional<std::span<const std::uint8_t>> optional_blob(int i) {
        if (st_.type(i) == sqlite::Type::Null) return std::nullopt;
        return blob(i);
    }

    void refuse(std::string message) {
        if (!error_) error_ = Error::message(std::move(message));
    }

private:
    bool expect(int i, sqlite::Type type) {
        if (error_) return false;
        if (st_.type(i) == type) return true;
        mismatch(i, sqlite::type_name(type));
        return false;
    }

    void mismatch(int i, const char* wanted) {
        refuse(sqlite::type_mismatch(st_, i, wanted));
    }

    void out_of_range(int i) { refuse(std::string("Value out of range in column ") + st_.column_name(i) + "."); }

    const sqlite::Statement& st_;
    std::optional<Error> error_;
    // Repaired texts, each kept in place while the row is read.
    std::forward_list<std::string> repairs_;
};

// A page read from its row, before it is placed in a section or the recycle bin.
// The page is made in its own shared place at once: placing it hands on the handle.
struct PageRow {
    model::PageRef page;
    std::optional<std::string> section_id;
    std::optional<std::string> deleted_from;
    std::optional<std::string> deleted_at;
    std::int64_t position = 0;
    // Every column but the placement holds exactly what a save of the page would write.
    bool exact = false;
};

// What one load read, handed to the store only when the whole load succeeded.
struct Loaded {
    model::Workspace workspace;
    std::int64_t generation = 0;
    // Pages whose stored row a save would write unchanged, placement included.
    std::unordered_set<const model::NotePage*> exact_rows;
    // Pages some of whose content rows held text that had to be repaired: what was
    // read is not what is stored, so their content is written when they are saved.
    std::unordered_set<std::string> repaired_content;
};


// True when the text is exactly what writing the time it reads as would give.
bool canonical_time(std::string_view text, const model::Timestamp& read) {
    return text.size() == 33 && model::timestamp::format(read) == text;
}

class Reader {
public:
    Reader(sqlite::Connection& db, const Report& report) : db_(db), report_(report) {}

    // The workspace, none for a database without content, or the first error.
    Result<std::optional<Loaded>> read();

private:
    // Reads every row of the query; its first column is the row's id, which names
    // the row when its text had to be repaired.
    template <class RowFn>
    Result<void> scan(const char* table, const char* sql, RowFn&& on_row);
    void report_repair(std::string_view table, std::string_view id);

    Result<void> read_notebooks();
    Result<void> read_groups();
    Result<void> read_sections();
    Result<void> read_pages();
    Result<void> read_blocks();
    Result<void> read_strokes();
    Result<void> read_versions();
    Result<bool> is_empty();

    // The page of a content row, or null when the page does not exist. Content rows
    // come sorted by page, so the last answer usually serves again.
    model::NotePage* page_for(std::string_view page_id);
    // Content rows of one kind, gathered while they belong to one page: they come
    // sorted by page, and each page's list is then made once at its size.
    template <class T>
    struct Gathered {
        std::vector<T> model::NotePage::*list;
        model::NotePage* page = nullptr;
        std::vector<T> records;  // reused from page to page
    };
    // A new record for the page, copied from `proto`; none when no page has the id
    // (the row is then passed over).
    template <class T>
    T* append_to_page(const Columns& c, std::string_view page_id, Gathered<T>& gathered, const T& proto);
    // Hands the gathered records to the end of their page's list.
    template <class T>
    static void hand_over(Gathered<T>& gathered);
    // The page id of a content row, checked unless it is the id just served.
    std::string_view page_id_of(Columns& c, int i);
    model::Timestamp time_of(std::string_view text);
    const model::Timestamp& now();

    sqlite::Connection& db_;
    const Report& report_;
    std::vector<model::Notebook> notebooks_;
    std::unordered_map<std::string, std::size_t> notebook_index_;
    std::unordered_map<std::string, std::pair<std::size_t, std::size_t>> section_location_;
    std::vector<PageRow> page_rows_;
    // Keyed by the id of the page in page_rows_, which stays in place: each row
    // holds its page by a handle.
    std::unordered_map<std::string_view, std::size_t> page_index_;
    std::string last_page_id_;
    model::NotePage* last_page_ = nullptr;
    std::optional<model::Timestamp> now_;
    columns::FormatReader formats_;
    columns::MarksReader marks_;
    Gathered<model::NoteBlock> blocks_{&model::NotePage::blocks, nullptr, {}};
    Gathered<model::InkStroke> strokes_{&model::NotePage::ink, nullptr, {}};
    Gathered<model::PageVersion> versions_{&model::NotePage::versions, nullptr, {}};
    std::unordered_set<std::string> repaired_content_;

    // Records are copied from these rather than default-built, which would draw a
    // fresh random id (a system call) for every row only to overwrite it.
    const model::Notebook notebook_proto_{};
    const model::SectionGroup group_proto_{};
    const model::NoteSection section_proto_{};
    const model::NotePage page_proto_{};
    const model::NoteBlock block_proto_{};
    const model::InkStroke stroke_proto_{};
    const model::PageVersion version_proto_{};
};

template <class RowFn>
Result<void> Reader::scan(const char* table, const char* sql, RowFn&& on_row) {
    // Read statements are prepared for each load and not kept in the cache.
    auto st = db_.prepare(sql);
    if (!st) return std::unexpected(st.error());
    return st->each_row([&](const sqlite::Statement& row) -> Result<void> {
        Columns columns(row);
        on_row(columns);
        if (!columns.ok()) return std::unexpected(columns.error());
        if (columns.repaired()) report_repair(table, columns.text(0));
        return {};
    });
}

void Reader::report_repair(std::string_view table, std::string_view id) {
    report_("pimo: repaired text that was not UTF-8 in table " + std::string(table) + ", row " + std::string(id));
}

const model::Timestamp& Reader::now() {
    if (!now_) now_ = model::now();
    return *now_;
}

model::Timestamp Reader::time_of(std::string_view text) {
    if (auto parsed = model::timestamp::parse(text)) return *parsed;
    return now();
}

model::NotePage* Reader::page_for(std::string_view page_id) {
    if (last_page_ != nullptr && page_id == last_page_id_) return last_page_;
    auto at = page_index_.find(page_id);
    if (at == page_index_.end()) return nullptr;
    last_page_id_ = page_id;
    last_page_ = &page_rows_[at->second].page.mut();
    return last_page_;
}

std::string_view Reader::page_id_of(Columns& c, int i) {
    // The id last served was checked when it was first read, so the same bytes are sound.
    const std::string_view stored = c.stored_text(i);
    return last_page_ != nullptr && stored == last_page_id_ ? stored : c.checked(stored);
}

template <class T>
T* Reader::append_to_page(const Columns& c, std::string_view page_id, Gathered<T>& gathered, const T& proto) {
    model::NotePage* page = page_for(page_id);
    if (page == nullptr) return nullptr;
    if (c.repaired()) repaired_content_.insert(page->id);
    if (page != gathered.page) {
        hand_over(gathered);
        gathered.page = page;
    }
    return &gathered.records.emplace_back(proto);
}

template <class T>
void Reader::hand_over(Gathered<T>& gathered) {
    if (gathered.page != nullptr) {
        // Appended, not assigned: rows of one page normally come together, but two
        // ids repaired into the same text could come apart.
        auto& list = gathered.page->*gathered.list;
        list.reserve(list.size() + gathered.records.size());
        std::move(gathered.records.begin(), gathered.records.end(), std::back_inserter(list));
    }
    gathered.records.clear();
    gathered.page = nullptr;
}

Result<bool> Reader::is_empty() {
    auto st = db_.prepare(
        "SELECT NOT EXISTS (SELECT 1 FROM notebooks) AND NOT EXISTS (SELECT 1 FROM pages)");
    if (!st) return std::unexpected(st.error());
    auto row = st->step();
    if (!row) return std::unexpected(row.error());
    return *row && st->integer(0) != 0;
}

Result<void> Reader::read_notebooks() {
    return scan("notebooks", "SELECT id, title, color FROM notebooks ORDER BY position", [&](Columns& c) {
        model::Notebook notebook = notebook_proto_;
        notebook.id = c.text(0);
        notebook.title = c.text(1);
        notebook.color = color_from(c.integer(2));
        if (!c.ok()) return;
        notebook_index_.emplace(notebook.id, notebooks_.size());
        notebooks_.push_back(std::move(notebook));
    });
}

Result<void> Reader::read_groups() {
    return scan(
        "section_groups", "SELECT id, notebook_id, parent_id, title, color, collapsed FROM section_groups ORDER BY position",
        [&](Columns& c) {
            model::SectionGroup group = group_proto_;
            group.id = c.text(0);
            const std::string notebook_id(c.text(1));
            if (auto parent = c.optional_text(2)) group.parent_id = std::string(*parent);
            group.title = c.text(3);
            group.color = color_from(c.integer(4));
            group.is_collapsed = c.flag(5);
            if (!c.ok()) return;
            auto at = notebook_index_.find(notebook_id);
            if (at != notebook_index_.end()) notebooks_[at->second].section_groups.push_back(std::move(group));
        });
}

Result<void> Reader::read_sections() {
    return scan("sections", "SELECT id, notebook_id, group_id, title, color FROM sections ORDER BY position", [&](Columns& c) {
        model::NoteSection section = section_proto_;
        section.id = c.text(0);
        const std::string notebook_id(c.text(1));
        if (auto group = c.optional_text(2)) section.group_id = std::string(*group);
        section.title = c.text(3);
        section.color = color_from(c.integer(4));
        if (!c.ok()) return;
        auto at = notebook_index_.find(notebook_id);
        if (at == notebook_index_.end()) return;
        auto& sections = notebooks_[at->second].sections;
        section_location_.emplace(section.id, std::pair{at->second, sections.size()});
        sections.push_back(std::move(section));
    });
}

Result<void> Reader::read_pages() {
    return scan(
        "pages",
        "SELECT id, section_id, title, created, modified, level, favorite, collapsed, paper, paper_color, "
        "deleted_from, deleted_at, position FROM pages ORDER BY position",
        [&](Columns& c) {
            PageRow row{page_proto_, {}, {}, {}, 0, false};
            auto& page = row.page.mut();
            page.id = c.text(0);
            if (auto section = c.optional_text(1)) row.section_id = std::string(*section);
            page.title = c.text(2);
            const std::string_view created = c.text(3);
            const std::string_view modified = c.text(4);
            page.level = c.int32(5);
            const std::int64_t favorite = c.integer(6);
            const std::int64_t collapsed = c.integer(7);
            const std::int64_t paper = c.integer(8);
            const std::int64_t paper_color = c.integer(9);
            if (auto from = c.optional_text(10)) row.deleted_from = std::string(*from);
            if (auto at = c.optional_text(11)) row.deleted_at = std::string(*at);
            row.position = c.integer(12);
            if (!c.ok()) return;
            page.is_favorite = favorite != 0;
            page.is_collapsed = collapsed != 0;
            page.paper = paper_from(paper);
            page.paper_color = color_from(paper_color);
            page.created = time_of(created);
            page.modified = time_of(modified);
            row.exact = (favorite == 0 || favorite == 1) && (collapsed == 0 || collapsed == 1) &&
                        static_cast<std::int64_t>(page.paper) == paper && page.paper_color == paper_color &&
                        canonical_time(created, page.created) && canonical_time(modified, page.modified) &&
                        !c.repaired();
            page_index_.emplace(page.id, page_rows_.size());
            page_rows_.push_back(std::move(row));
        });
}

Result<void> Reader::read_blocks() {
    return scan(
        "blocks",
        "SELECT b.id, b.page_id, b.kind, b.x, b.y, b.width, b.height, b.text, b.format, b.marks, b.checked, "
        "b.tags, b.cells, b.file_name, b.media_type, a.data FROM blocks AS b "
        "LEFT JOIN attachments AS a ON a.block_id = b.id ORDER BY b.page_id, b.position",
        [&](Columns& c) {
            const std::string_view id = c.text(0);
            const std::string_view page_id = page_id_of(c, 1);
            const std::int64_t kind = c.integer(2);
            const float x = c.real32(3), y = c.real32(4), width = c.real32(5), height = c.real32(6);
            const std::string_view text = c.text(7);
            const std::string_view stored_format = c.stored_text(8);
            const std::string_view stored_marks = c.stored_text(9);
            const bool checked = c.flag(10);
            const std::string_view tags = c.text(11);
            const std::string_view cells = c.text(12);
            const std::string_view file_name = c.text(13);
            const std::string_view media_type = c.text(14);
            const auto data = c.optional_blob(15);
            if (!c.ok()) return;
            if (data && data->size() > limits::max_attachment_bytes)
                return c.refuse("The stored notebook is invalid: Attachment exceeds 16 MiB.");
            // Formats and marks as a save writes them are known sound by their bytes;
            // only the others are checked, before the page learns whether any text
            // of the row was repaired.
            const model::SharedFormat* format = formats_.known(stored_format);
            if (format == nullptr) format = &formats_.read(c.checked(stored_format));
            auto marks = marks_.read_written(stored_marks);
            if (!marks) marks = marks_.read(c.checked(stored_marks));
            model::NoteBlock* added = append_to_page(c, page_id, blocks_, block_proto_);
            if (added == nullptr) return;
            model::NoteBlock& block = *added;
            block.id = id;
            block.kind = kind_from(kind);
            block.x = x;
            block.y = y;
            block.width = width;
            block.height = height;
            block.text = text;
            block.format = *format;
            block.marks = std::move(*marks);
            block.checked = checked;
            block.tags = columns::read_tags(tags);
            block.cells = columns::read_cells(cells);
            block.file_name = file_name;
            block.media_type = media_type;
            if (data) block.data = model::Data(model::Data::Buffer(data->begin(), data->end()));
        });
}

Result<void> Reader::read_strokes() {
    return scan(
        "strokes",
        "SELECT id, page_id, tool, color, width, points, from_block, to_block, arrow FROM strokes "
        "ORDER BY page_id, position",
        [&](Columns& c) {
            const std::string_view id = c.text(0);
            const std::string_view page_id = page_id_of(c, 1);
            const std::int64_t tool = c.integer(2);
            const std::int64_t color = c.integer(3);
            const float width = c.real32(4);
            const auto points = c.blob(5);
            const auto from = c.optional_text(6);
            const auto to = c.optional_text(7);
            const bool arrow = c.flag(8);
            if (!c.ok()) return;
            if (points.size() > kMaxPointsBytes) return c.refuse("The stored notebook is invalid: Invalid ink stroke.");
            model::InkStroke* added = append_to_page(c, page_id, strokes_, stroke_proto_);
            if (added == nullptr) return;
            model::InkStroke& stroke = *added;
            stroke.id = id;
            stroke.points = decode_points(points);
            stroke.color = color_from(color);
            stroke.width = width;
            stroke.tool = tool_from(tool);
            if (from) stroke.from_block_id = std::string(*from);
            if (to) stroke.to_block_id = std::string(*to);
            stroke.arrow_end = arrow;
        });
}

Result<void> Reader::read_versions() {
    return scan("versions", "SELECT id, page_id, created, description, json FROM versions ORDER BY page_id, position",
                [&](Columns& c) {
                    const std::string_view id = c.text(0);
                    const std::string_view page_id = page_id_of(c, 1);
                    const std::string_view created = c.text(2);
                    const std::string_view description = c.text(3);
                    const std::string_view json = c.text(4);
                    if (!c.ok()) return;
                    model::PageVersion* added =
                        append_to_page(c, page_id, versions_, version_proto_);
                    if (added == nullptr) return;
                    model::PageVersion& version = *added;
                    version.id = id;
                    version.created = time_of(created);
                    version.description = description;
                    version.json = json;
                });
}

Result<std::optional<Loaded>> Reader::read() {
    Loaded loaded;
    auto settings = Store::meta(db_, "settings");
    if (!settings) return std::unexpected(settings.error());
    if (!*settings) {
        auto empty = is_empty();
        if (!empty) return std::unexpected(empty.error());
        if (*empty) return std::optional<Loaded>();
    } else {
        std::string& stored = **settings;
        if (!text::is_valid_utf8(stored)) {
            stored = text::repair_utf8(stored);
            report_repair("meta", "settings");
        }
        loaded.workspace.settings = columns::read_settings(stored);
    }
    auto revision = Store::meta(db_, "revision");
    if (!revision) return std::unexpected(revision.error());
    loaded.workspace.revision = read_decimal(revision->value_or(""));
    auto generation = Store::meta(db_, "generation");
    if (!generation) return std::unexpected(generation.error());
    loaded.generation = read_decimal(generation->value_or(""));

    for (auto step : {&Reader::read_notebooks, &Reader::read_groups, &Reader::read_sections, &Reader::read_pages,
                      &Reader::read_blocks, &Reader::read_strokes, &Reader::read_versions})
        if (auto done = (this->*step)(); !done) return std::unexpected(done.error());
    hand_over(blocks_);
    hand_over(strokes_);
    hand_over(versions_);

    for (auto& row : page_rows_) {
        const auto section = row.section_id ? section_location_.find(*row.section_id) : section_location_.end();
        if (section != section_location_.end()) {
            const auto [notebook, index] = section->second;
            auto& pages = notebooks_[notebook].sections[index].pages;
            const bool exact = row.exact && !row.deleted_from && !row.deleted_at &&
                               row.position == static_cast<std::int64_t>(pages.size());
            const model::PageRef& page = pages.emplace_back(std::move(row.page));
            if (exact) loaded.exact_rows.insert(&*page);
            continue;
        }
        // A page whose section is gone is kept in the recycle bin rather than lost.
        model::DeletedPage entry{row.deleted_from.value_or(""), row.deleted_at ? time_of(*row.deleted_at) : now(),
                                 std::move(row.page)};
        if (row.exact && !row.section_id && row.deleted_from && row.deleted_at &&
            canonical_time(*row.deleted_at, entry.deleted) &&
            row.position == static_cast<std::int64_t>(loaded.workspace.trash.size()))
            loaded.exact_rows.insert(&*entry.page);
        loaded.workspace.trash.push_back(std::move(entry));
    }
    loaded.workspace.schema_version = 1;
    loaded.workspace.notebooks = std::move(notebooks_);
    loaded.repaired_content = std::move(repaired_content_);
    return std::optional<Loaded>(std::move(loaded));
}

// Pages read that equal a page of `share` with the same id become that page's
// handle. A stored row that was exact for the page read is exact for its equal.
void share_pages(Loaded& loaded, const model::Workspace& share) {
    std::unordered_map<std::string_view, const model::PageRef*> held;
    for (const PageSlot& slot : all_pages(share)) held.emplace((*slot.page)->id, slot.page);
    const auto take = [&](model::PageRef& page) {
        const auto found = held.find(page->id);
        if (found == held.end() || found->second->same(page) || **found->second != *page) return;
        const bool exact = loaded.exact_rows.erase(&*page) > 0;
        page = *found->second;
        if (exact) loaded.exact_rows.insert(&*page);
    };
    for (auto& notebook : loaded.workspace.notebooks)
        for (auto& section : notebook.sections)
            for (auto& page : section.pages) take(page);
    for (auto& entry : loaded.workspace.trash) take(entry.page);
}

}  // namespace

Result<std::optional<Store::Copy>> Store::read_on(sqlite::Connection& db, const model::Workspace* share) {
    Copy copy;
    const Report keep = [&copy](const std::string& line) { copy.reports_.push_back(line); };
    // Inside a transaction the caller began, the caller ends it.
    const bool own = !db.in_transaction();
    if (own)
        if (auto begun = db.exec("BEGIN"); !begun) return std::unexpected(begun.error());
    // A load reads each row once, in order, so a small page cache serves it as well
    // as a large one, and the pages a large one would go on holding are memory the
    // workspace needs.
    std::optional<sqlite::ScopedPragma> narrow(std::in_place, db, "cache_size", -256);
    auto read = Reader(db, keep).read();
    narrow.reset();
    auto ended = own ? db.exec(read ? "COMMIT" : "ROLLBACK") : Result<void>{};
    if (!ended) {
        if (db.in_transaction()) db.exec_code("ROLLBACK");
        return std::unexpected(ended.error());
    }
    if (!read) return std::unexpected(read.error());
    if (!*read) return std::optional<Copy>();

    Loaded& loaded = **read;
    if (share) share_pages(loaded, *share);
    // Validated first, so that what the store keeps of each page takes the room
    // the validation's id table gives back.
    if (auto valid = validate::workspace(loaded.workspace); !valid)
        return fail("The stored notebook is invalid: " + valid.error().message);
    const std::vector<PageSlot> slots = all_pages(loaded.workspace);
    copy.known_.reserve(slots.size());
    for (const PageSlot& slot : slots) {
        const std::string& id = (*slot.page)->id;
        Known& page = copy.known_[id];
        if (!loaded.repaired_content.contains(id)) page.content = *slot.page;
        if (loaded.exact_rows.contains(&**slot.page)) page.row = StoredRow::of(slot);
    }
    copy.generation_ = loaded.generation;
    copy.workspace = std::move(loaded.workspace);
    return std::optional<Copy>(std::move(copy));
}

Result<std::optional<Store::Copy>> Store::read(const std::filesystem::path& path, const model::Workspace* share) {
    // Never SQLITE_OPEN_URI, and a plain path that cannot be mistaken for a URI.
    auto db = sqlite::Connection::open(plain_path(path), SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
    if (!db) return std::unexpected(db.error());
    db->set_busy_timeout(kBusyTimeout);
    if (auto known = schema::check_version(*db); !known) return std::unexpected(known.error());
    if (auto whole = schema::check_tables(*db); !whole) return std::unexpected(whole.error());
    return read_on(*db, share);
}

void Store::adopt(Copy&& copy) {
    for (const std::string& line : copy.reports_) report_(line);
    generation_ = copy.generation_;
    known_ = std::move(copy.known_);
}

Result<std::optional<model::Workspace>> Store::load() {
    auto copy = read_on(db_, nullptr);
    if (!copy) return std::unexpected(copy.error());
    if (!*copy) {
        known_.clear();
        return std::optional<model::Workspace>();
    }
    model::Workspace workspace = std::move((*copy)->workspace);
    adopt(std::move(**copy));
    // The load's rows, texts and id tables are gone now, scattered between what
    // the workspace keeps; the allocator would hold on to their pages for the
    // whole session otherwise.
    ::malloc_trim(0);
    return std::optional<model::Workspace>(std::move(workspace));
}

}  // namespace pimo::store
