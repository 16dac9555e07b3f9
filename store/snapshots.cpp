// Automatic page snapshots: adding one with the thinning of the page's older ones,
// the tidy of the whole history, listing a page's snapshots and reading one back.

#include "store/snapshots.h"

#include <sqlite3.h>

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "core/json.h"
#include "core/limits.h"
#include "core/model_json.h"
#include "core/versions.h"
#include "store/store.h"
#include "store/transaction.h"

namespace pimo::store {

namespace {

using Buffer = model::Data::Buffer;
using BufferRef = std::shared_ptr<const Buffer>;

// How long tidy spares the history of a page it finds nowhere: 24 * 60 * 60 seconds.
constexpr std::int64_t kDaySeconds = 86'400;

// One container's attachment bytes as a snapshot names them.
struct Attachment {
    // Points into the page's block, as does buffer below, so the page has to outlive the
    // Attachment and keep its blocks unchanged. Only the digest is owned.
    const std::string* container_id;
    std::string digest;
    const BufferRef* buffer;
};

// What a snapshot of a page stores: its two texts and the bytes they name.
struct SnapshotText {
    // Both texts are compared as they are to find out whether a page changed, so equal pages have
    // to give equal texts.
    std::string json;
    std::string files;
    std::vector<Attachment> attachments;  // in container order
    // Why the page cannot be snapshotted faithfully; empty when it can.
    std::string refusal;
};

// The page as a snapshot keeps it: without its saved versions (copied field by
// field, so that they are not copied at all) and without attachment bytes.
model::NotePage stripped(const model::NotePage& page) {
    // A field added to NotePage has to be copied here as well; otherwise snapshots lose it and a
    // change to it alone does not count as a change.
    model::NotePage copy;
    copy.id = page.id;
    copy.title = page.title;
    copy.created = page.created;
    copy.modified = page.modified;
    copy.level = page.level;
    copy.is_favorite = page.is_favorite;
    copy.is_collapsed = page.is_collapsed;
    copy.paper = page.paper;
    copy.paper_color = page.paper_color;
    copy.blocks = page.blocks;
    copy.ink = page.ink;
    for (model::NoteBlock& block : copy.blocks) block.data = model::Data();
    return copy;
}

// Sorting makes the text depend on the id and digest pairs and not on the order of the containers:
// b then a on the page still writes a before b. Pointers are sorted so that the caller's list
// keeps its container order.
std::string files_json(const std::vector<Attachment>& attachments) {
    std::vector<const Attachment*> sorted;
    sorted.reserve(attachments.size());
    for (const Attachment& a : attachments) sorted.push_back(&a);
    // Ascending byte order of the container ids.
    std::sort(sorted.begin(), sorted.end(),
              [](const Attachment* a, const Attachment* b) { return *a->container_id < *b->container_id; });
    json::Writer w(32 * sorted.size() + 2);
    w.begin_object();
    for (const Attachment* a : sorted) {
        w.key_text(*a->container_id);
        w.string(a->digest);
    }
    w.end_object();
    return w.take();
}

// A container id that another container of the page shares: the snapshot could
// not tell whose bytes are whose.
std::optional<std::string> shared_id(const model::NotePage& page, const std::vector<Attachment>& attachments) {
    // Without attachments a repeated id does no harm, as there are no bytes to assign.
    if (attachments.empty()) return std::nullopt;
    std::unordered_map<std::string_view, int> count;
    count.reserve(page.blocks.size());
    // Counts the blocks without bytes too: reading back looks bytes up by id alone, so such a
    // block would receive those of its namesake.
    for (const model::NoteBlock& block : page.blocks) ++count[block.id];
    for (const Attachment& a : attachments)
        if (count[*a.container_id] > 1) return *a.container_id;
    return std::nullopt;
}

// Builds everything that can be worked out without the database. A shared id is noted in refusal
// rather than returned as an error, so that add can first see whether there is anything to store.
SnapshotText snapshot_text(const model::NotePage& page, recognition::Digests& digests) {
    SnapshotText text;
    for (const model::NoteBlock& block : page.blocks)
        if (block.data.has_value()) text.attachments.push_back({&block.id, digests.of(block.data), &block.data.buffer()});
    text.json = model::to_json(stripped(page));
    text.files = files_json(text.attachments);
    if (auto id = shared_id(page, text.attachments))
        text.refusal = "More than one container of the page has the id " + *id + ".";
    return text;
}

// A `files` text: container id to digest; none when it is not a JSON object of
// strings with distinct keys.
std::optional<std::unordered_map<std::string, std::string>> read_files(std::string_view text) {
    json::Reader r(text);
    std::unordered_map<std::string, std::string> files;
    if (!r.begin_object()) return std::nullopt;
    std::string_view key;
    while (r.next_key(key)) {
        std::string id(key);
        std::string digest;
        if (!r.read_string(digest)) return std::nullopt;
        // A repeated key makes the whole text unusable, since it would be unclear which digest
        // belongs to the container.
        if (!files.try_emplace(std::move(id), std::move(digest)).second) return std::nullopt;
    }
    if (!r.end_object() || !r.finish()) return std::nullopt;
    return files;
}

std::unexpected<Error> unexpected_type(const sqlite::Statement& st, int column, sqlite::Type wanted) {
    return fail(sqlite::type_mismatch(st, column, sqlite::type_name(wanted)));
}

// The creation time of the current row's column, when it is a text that parses.
std::optional<model::Timestamp> created_at(const sqlite::Statement& st, int column) {
    if (st.type(column) != sqlite::Type::Text) return std::nullopt;
    return model::timestamp::parse(st.text(column));
}

// The pointer comparison comes first and spares comparing the bytes when both sides share one
// buffer. Otherwise both must be non-null.
bool same_bytes(const BufferRef& a, const BufferRef& b) { return a == b || *a == *b; }

// SQLite changes this number when another connection commits to the database, not for commits made
// through this one. That lets the memo survive the store's own writes and still notice foreign
// ones.
Result<std::int64_t> data_version(sqlite::Connection& db) {
    auto st = db.cached("PRAGMA data_version");
    if (!st) return std::unexpected(st.error());
    auto row = (*st)->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return fail("PRAGMA data_version returned no row.");
    return (*st)->integer(0);
}

// True when the bytes stored under the digest are exactly these.
Result<bool> stored_bytes_equal(sqlite::Connection& db, const std::string& digest, const Buffer& bytes) {
    auto st = db.cached("SELECT data FROM snapshot_files WHERE digest = ?1");
    if (!st) return std::unexpected(st.error());
    (*st)->bind(1, digest);
    auto row = (*st)->step();
    if (!row) return std::unexpected(row.error());
    // A missing row or a value that is not a blob counts as different bytes, not as an error.
    if (!*row || (*st)->type(0) != sqlite::Type::Blob) return false;
    return std::ranges::equal((*st)->blob(0), bytes);
}

// Stores the bytes of each attachment under its digest unless they are stored
// already. Bytes that merely share their digest with stored (or earlier) ones are
// never taken for them: then nothing more is written, `refusal` says why and the
// result is false. `checked` gets the attachments whose buffer now matches its row.
Result<bool> keep_files(sqlite::Connection& db, const SnapshotMemo& memo, const std::vector<Attachment>& attachments,
                        std::vector<const Attachment*>& checked, std::string& refusal) {
    // The keys are views of the digests in attachments, which stays untouched during the call.
    std::unordered_map<std::string_view, const BufferRef*> met;  // digest to the first buffer of this call
    for (const Attachment& a : attachments) {
        if (const auto earlier = met.find(a.digest); earlier != met.end()) {
            // The same file attached twice needs one row, so the second occurrence is skipped and
            // does not enter checked either.
            if (same_bytes(*earlier->second, *a.buffer)) continue;
            refusal = "Two attachments of the page have the same digest " + a.digest + " but different bytes.";
            return false;
        }
        met.emplace(a.digest, a.buffer);

        bool exists = false;
        {
            auto st = db.cached("SELECT EXISTS (SELECT 1 FROM snapshot_files WHERE digest = ?1)");
            if (!st) return std::unexpected(st.error());
            (*st)->bind(1, a.digest);
            auto row = (*st)->step();
            if (!row) return std::unexpected(row.error());
            exists = *row && (*st)->integer(0) != 0;
        }
        if (!exists) {
            auto st = db.cached("INSERT INTO snapshot_files (digest, data) VALUES (?1, ?2)");
            if (!st) return std::unexpected(st.error());
            (*st)->bind(1, a.digest);
            (*st)->bind_blob(2, **a.buffer);
            // A row inserted here disappears again if a later attachment is refused, because the
            // caller then fails the transaction.
            if (auto done = (*st)->run(); !done) return std::unexpected(done.error());
        } else if (!memo.file_matches(a.digest, *a.buffer)) {
            // Reached when the memo does not link this buffer with the digest, such as on the
            // first snapshot after a start. Once the result is noted, later snapshots with the
            // same buffer skip reading the blob.
            auto equal = stored_bytes_equal(db, a.digest, **a.buffer);
            if (!equal) return std::unexpected(equal.error());
            if (!*equal) {
                refusal = "Other attachment bytes are already stored under the digest " + a.digest + ".";
                return false;
            }
        }
        // Collected and not noted at once: the memo must not learn of rows that a rollback could
        // still remove.
        checked.push_back(&a);
    }
    return true;
}

// The id of the page's most recently added snapshot.
Result<std::optional<std::int64_t>> newest_id(sqlite::Connection& db, std::string_view page_id) {
    // Ordered by id and not by created, since the clock may have been set back between two
    // snapshots and the times are texts with offsets.
    auto st = db.cached("SELECT id FROM snapshots WHERE page_id = ?1 ORDER BY id DESC LIMIT 1");
    if (!st) return std::unexpected(st.error());
    (*st)->bind(1, page_id);
    auto row = (*st)->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<std::int64_t>();
    return (*st)->integer(0);
}

// True when the snapshot row holds exactly these texts.
Result<bool> holds(sqlite::Connection& db, std::int64_t id, const SnapshotText& text) {
    auto st = db.cached("SELECT json, files FROM snapshots WHERE id = ?1");
    if (!st) return std::unexpected(st.error());
    (*st)->bind(1, id);
    auto row = (*st)->step();
    if (!row) return std::unexpected(row.error());
    // A row that is gone or holds other types counts as different, so the caller goes on to store
    // a new snapshot.
    if (!*row) return false;
    if ((*st)->type(0) != sqlite::Type::Text || (*st)->type(1) != sqlite::Type::Text) return false;
    return (*st)->text(0) == text.json && (*st)->text(1) == text.files;
}

Result<bool> page_is_stored(sqlite::Connection& db, std::string_view page_id) {
    auto st = db.cached("SELECT EXISTS (SELECT 1 FROM pages WHERE id = ?1)");
    if (!st) return std::unexpected(st.error());
    (*st)->bind(1, page_id);
    auto row = (*st)->step();
    if (!row) return std::unexpected(row.error());
    return *row && (*st)->integer(0) != 0;
}

// Runs a statement with one text parameter for each of the values.
template <class Values>
Result<void> run_each(sqlite::Connection& db, const char* sql, const Values& values) {
    auto st = db.cached(sql);
    if (!st) return std::unexpected(st.error());
    return (*st)->run_each(values);
}

}  // namespace

// ---- What the store remembers

void SnapshotMemo::check_version(std::int64_t data_version) {
    // Must run before the memo is consulted in a transaction. A foreign commit may have deleted or
    // replaced rows the memo vouches for, so everything is forgotten; the cost is one fresh
    // comparison against the database.
    if (version_ != data_version) {
        files_.clear();
        newest_.reset();
    }
    version_ = data_version;
}

bool SnapshotMemo::file_matches(const std::string& digest,
                                const std::shared_ptr<const model::Data::Buffer>& buffer) const {
    // False means "not known", not "different"; keep_files then compares the bytes themselves.
    const auto found = files_.find(digest);
    if (found == files_.end()) return false;
    // The very buffer, not one that reuses a dead buffer's address.
    const auto& held = found->second;
    // Neither side ordering before the other means both share one control block. The memo's weak
    // reference keeps that block alive after the buffer dies, so a new buffer at the same address
    // has a different one.
    return !held.owner_before(buffer) && !buffer.owner_before(held);
}

void SnapshotMemo::note_file(const std::string& digest, const std::shared_ptr<const model::Data::Buffer>& buffer) {
    // One buffer is remembered per digest; a later one with the same bytes takes its place.
    files_.insert_or_assign(digest, buffer);
}

void SnapshotMemo::drop_dead_files() {
    // Expired entries can match no live buffer, so they would merely pile up.
    std::erase_if(files_, [](const auto& entry) { return entry.second.expired(); });
}

const SnapshotMemo::Texts* SnapshotMemo::newest(std::string_view page_id, std::int64_t id) const {
    // Texts are remembered for a single page. The id is compared too, because thinning or another
    // writer may have made a different row the newest. The returned pointer holds until the
    // remembered texts are replaced or cleared.
    if (!newest_ || newest_->id != id || newest_->page_id != page_id) return nullptr;
    return &*newest_;
}

// ---- Retention

Result<void> thin(sqlite::Connection& db, std::string_view page_id, const model::Timestamp& now) {
    // The two vectors run in parallel: ids[i] was created at times[i]. Rows whose time does not
    // parse enter neither, so they do not influence the choice and are not deleted here.
    std::vector<std::int64_t> ids;
    std::vector<model::Timestamp> times;
    {
        auto st = db.cached("SELECT id, created FROM snapshots WHERE page_id = ?1");
        if (!st) return std::unexpected(st.error());
        (*st)->bind(1, page_id);
        auto read = (*st)->each_row([&](const sqlite::Statement& row) {
            if (row.type(0) != sqlite::Type::Integer) return;
            const auto created = created_at(row, 1);
            if (!created) return;
            ids.push_back(row.integer(0));
            times.push_back(*created);
        });
        if (!read) return read;
    }
    // Holds one flag for each time, in the same order, which the loop below relies on.
    const std::vector<bool> keep = versions::keep(times, now);
    std::vector<std::int64_t> dropped;
    for (std::size_t i = 0; i < ids.size(); ++i)
        if (!keep[i]) dropped.push_back(ids[i]);
    // Deletes snapshot rows only. Attachment bytes that lose their last snapshot stay until
    // drop_unheld_files runs.
    return run_each(db, "DELETE FROM snapshots WHERE id = ?1", dropped);
}

// Collects the digests that any snapshot of any page still names and deletes the other files. If
// one snapshot names d1 and d2 and another names d2, deleting the first frees d1 alone. Both
// queries and the deletion need to share a write transaction, as a snapshot added in between could
// name a file already listed for deletion.
Result<void> drop_unheld_files(sqlite::Connection& db) {
    std::unordered_set<std::string> named;
    {
        auto st = db.cached("SELECT files FROM snapshots");
        if (!st) return std::unexpected(st.error());
        auto read = (*st)->each_row([&](const sqlite::Statement& row) {
            if (row.type(0) != sqlite::Type::Text) return;
            // A text that read_files turns down names nothing here, and reading such a snapshot
            // back yields no bytes either.
            if (auto files = read_files(row.text(0)))
                for (auto& [id, digest] : *files) named.insert(std::move(digest));
        });
        if (!read) return read;
    }
    // By row id, so that a row whose digest is not even a text goes as well.
    std::vector<std::int64_t> unheld;
    {
        auto st = db.cached("SELECT rowid, digest FROM snapshot_files");
        if (!st) return std::unexpected(st.error());
        auto read = (*st)->each_row([&](const sqlite::Statement& row) {
            if (row.type(1) != sqlite::Type::Text || !named.contains(std::string(row.text(1))))
                unheld.push_back(row.integer(0));
        });
        if (!read) return read;
    }
    return run_each(db, "DELETE FROM snapshot_files WHERE rowid = ?1", unheld);
}

// ---- The snapshot operations

Result<bool> Snapshots::add(sqlite::Connection& db, const model::NotePage& page, const model::Timestamp& now,
                          const Report& report) {
    // Returns true when a row was added, and false when the page is not stored, is unchanged or
    // was refused. The digests and texts are made before the transaction opens, so the write lock
    // is not held while the page is hashed and serialised.
    digests_.drop_dead();
    memo_.drop_dead_files();
    SnapshotText text = snapshot_text(page, digests_);
    const std::string created = model::timestamp::format(now);

    std::optional<std::int64_t> newest;  // the page's newest snapshot once this call is done
    std::vector<const Attachment*> checked;
    std::string refusal;
    // A refused snapshot leaves no trace, not even the thinning: the refusal
    // fails the transaction so that it is rolled back, and is reported below.
    auto stored = immediate(db, [&]() -> Result<bool> {
        // Read under the write lock: nobody else can change the rows until the commit.
        auto version = data_version(db);
        if (!version) return std::unexpected(version.error());
        memo_.check_version(*version);

        // Comes before the search for the newest snapshot, so that the page is compared with one
        // that survives the thinning.
        if (auto done = thin(db, page.id, now); !done) return std::unexpected(done.error());
        auto in_pages = page_is_stored(db, page.id);
        if (!in_pages) return std::unexpected(in_pages.error());
        // A plain false rather than a failure, so the thinning is still committed. The same goes
        // for an unchanged page below.
        if (!*in_pages) return false;
        auto last = newest_id(db, page.id);
        if (!last) return std::unexpected(last.error());
        if (*last) {
            bool unchanged = false;
            // The remembered texts spare reading the row; without them holds compares against the
            // database.
            if (const auto* known = memo_.newest(page.id, **last)) {
                unchanged = known->json == text.json && known->files == text.files;
            } else {
                auto same = holds(db, **last, text);
                if (!same) return std::unexpected(same.error());
                unchanged = *same;
            }
            if (unchanged) {
                // Recorded although nothing is added, so that the texts reach the memo and the
                // next unchanged call needs no read.
                newest = *last;
                return false;
            }
        }

        // Raised only at this point, so a page that is not stored or has not changed causes no
        // report.
        if (!text.refusal.empty()) {
            refusal = text.refusal;
            return fail(refusal);
        }
        // Files go in before the snapshot that names them, and a clash of digests stops the
        // snapshot itself.
        auto kept = keep_files(db, memo_, text.attachments, checked, refusal);
        if (!kept) return kept;
        if (!*kept) return fail(refusal);

        auto st = db.cached("INSERT INTO snapshots (page_id, created, json, files) VALUES (?1, ?2, ?3, ?4)");
        if (!st) return std::unexpected(st.error());
        (*st)->bind(1, page.id);
        (*st)->bind(2, created);
        (*st)->bind(3, text.json);
        (*st)->bind(4, text.files);
        if (auto done = (*st)->run(); !done) return std::unexpected(done.error());
        // Has to follow the snapshot's INSERT directly: the value belongs to the connection, and
        // the file inserts in keep_files set it too. The id column is an INTEGER PRIMARY KEY, so
        // the row id is the snapshot's id.
        newest = sqlite3_last_insert_rowid(db.handle());
        return true;
    });
    // Tested before stored, which holds an error in this case too. A refusal is reported and
    // returned as false, so the caller does not take it for a database failure.
    if (!refusal.empty()) {
        report("pimo: could not keep a snapshot: " + refusal);
        return false;
    }
    if (!stored) return stored;

    // Done after the transaction has succeeded, so the memo describes rows that were really
    // committed. The files are noted first, as the texts are moved away in the next statement.
    for (const Attachment* a : checked) memo_.note_file(a->digest, *a->buffer);
    if (newest) memo_.note_newest({page.id, *newest, std::move(text.json), std::move(text.files)});
    return stored;
}

Result<std::optional<model::Timestamp>> Snapshots::latest(sqlite::Connection& db, std::string_view page_id) {
    // Looks at the last added row alone: if its time does not parse the result is empty, just as
    // for a page without snapshots, and older rows are not tried.
    auto st = db.cached("SELECT created FROM snapshots WHERE page_id = ?1 ORDER BY id DESC LIMIT 1");
    if (!st) return std::unexpected(st.error());
    (*st)->bind(1, page_id);
    auto row = (*st)->step();
    if (!row) return std::unexpected(row.error());
    if (!*row) return std::optional<model::Timestamp>();
    return created_at(**st, 0);
}

Result<std::vector<SnapshotMoment>> Snapshots::moments(sqlite::Connection& db, std::string_view page_id) {
    // The order by id matters to the stable sort below: snapshots of the same instant, such as
    // 10:00 at +02:00 and 08:00 at +00:00, stay in the order they were added.
    auto st = db.cached("SELECT id, created FROM snapshots WHERE page_id = ?1 ORDER BY id");
    if (!st) return std::unexpected(st.error());
    (*st)->bind(1, page_id);
    std::vector<SnapshotMoment> moments;
    auto read = (*st)->each_row([&](const sqlite::Statement& row) {
        // A row without a usable id or time is left out of the list and does not fail the whole
        // call.
        if (row.type(0) != sqlite::Type::Integer) return;
        if (auto created = created_at(row, 1)) moments.push_back({row.integer(0), *created});
    });
    if (!read) return std::unexpected(read.error());
    // By instant; the offset and the text play no part.
    std::stable_sort(moments.begin(), moments.end(),
                     [](const SnapshotMoment& a, const SnapshotMoment& b) { return a.created < b.created; });
    return moments;
}

Result<std::optional<model::NotePage>> Snapshots::read(sqlite::Connection& db, std::int64_t id, SnapshotBytes& bytes) {
    // Stays empty, without an error, when the row is missing or its page text cannot be parsed.
    // Errors are kept for failing queries and for attachment rows that cannot be used.
    std::optional<model::NotePage> page;
    std::unordered_map<std::string, std::string> files;
    {
        auto st = db.cached("SELECT json, files FROM snapshots WHERE id = ?1");
        if (!st) return std::unexpected(st.error());
        (*st)->bind(1, id);
        auto row = (*st)->step();
        if (!row) return std::unexpected(row.error());
        if (!*row || (*st)->type(0) != sqlite::Type::Text) return page;
        auto read = model::page_from_json((*st)->text(0));
        if (!read) return page;
        page = std::move(*read);
        // An unusable files text leaves the map empty, so the page still comes back, only without
        // attachment bytes.
        if ((*st)->type(1) == sqlite::Type::Text)
            if (auto named = read_files((*st)->text(1))) files = std::move(*named);
    }

    for (model::NoteBlock& block : page->blocks) {
        const auto named = files.find(block.id);
        if (named == files.end()) continue;
        const std::string& digest = named->second;
        // The caller's map is asked first: three snapshots naming the same digest cost one query
        // and share one buffer.
        auto cached = bytes.find(digest);
        if (cached == bytes.end()) {
            auto st = db.cached("SELECT data FROM snapshot_files WHERE digest = ?1");
            if (!st) return std::unexpected(st.error());
            (*st)->bind(1, digest);
            auto row = (*st)->step();
            if (!row) return std::unexpected(row.error());
            // Without a row nothing enters the map, so the container comes back with empty data
            // and the rest of the page is still readable. A row of the wrong type or size fails
            // the call instead.
            if (*row) {
                if ((*st)->type(0) != sqlite::Type::Blob) return unexpected_type(**st, 0, sqlite::Type::Blob);
                const auto stored = (*st)->blob(0);
                // Checked before the bytes are copied out of SQLite's memory, so an oversized row
                // costs no allocation.
                if (stored.size() > limits::max_attachment_bytes)
                    return fail("The attachment bytes stored under the digest " + digest + " are too large.");
                cached = bytes.emplace(digest, std::make_shared<const Buffer>(stored.begin(), stored.end())).first;
            }
        }
        block.data = cached != bytes.end() ? model::Data(cached->second) : model::Data();
    }
    return page;
}

Result<void> Snapshots::tidy(sqlite::Connection& db, const std::unordered_set<std::string>* held,
                             const model::Timestamp& now) {
    // One transaction covers the page list, the deletions and the sweep of files, so no other
    // writer can add a page or snapshot between judging and deleting.
    return immediate(db, [&]() -> Result<void> {
        std::unordered_set<std::string> stored;
        // With a null held no history is dropped as belonging to a vanished page, so the stored
        // ids are not needed.
        if (held != nullptr) {
            auto st = db.cached("SELECT id FROM pages");
            if (!st) return std::unexpected(st.error());
            auto read = (*st)->each_row([&](const sqlite::Statement& row) -> Result<void> {
                // A page id of another type fails the tidy: skipping it could make a stored page
                // look gone and cost it its history.
                if (row.type(0) != sqlite::Type::Text) return unexpected_type(row, 0, sqlite::Type::Text);
                stored.emplace(row.text(0));
                return {};
            });
            if (!read) return read;
        }

        // Per page, its latest creation time among the rows that parse.
        std::unordered_map<std::string, std::optional<model::Timestamp>> latest;
        {
            auto st = db.cached("SELECT page_id, created FROM snapshots");
            if (!st) return std::unexpected(st.error());
            auto read = (*st)->each_row([&](const sqlite::Statement& row) -> Result<void> {
                if (row.type(0) != sqlite::Type::Text) return unexpected_type(row, 0, sqlite::Type::Text);
                // The entry is made even when the time does not parse, so that a page with nothing
                // but such rows is still judged below.
                auto& newest = latest[std::string(row.text(0))];
                if (const auto created = created_at(row, 1); created && (!newest || *newest < *created))
                    newest = created;
                return {};
            });
            if (!read) return read;
        }

        model::Timestamp day_ago = now;
        // The limit itself is still kept: with now at 200000 it is 113600, so a history last added
        // to at 113600 stays and one at 113599 goes.
        day_ago.utc_seconds -= kDaySeconds;
        // Views of the keys in latest, which is not changed again before the deletion has run.
        std::vector<std::string_view> gone;
        for (const auto& [page_id, newest] : latest) {
            // A history stays if any one of these holds: no list was given, the caller still holds
            // the page, the page is in the database, or its latest snapshot is at most a day old.
            const bool keep = held == nullptr || held->contains(page_id) || stored.contains(page_id) ||
                              (newest && *newest >= day_ago);
            if (!keep) {
                gone.push_back(page_id);
                continue;
            }
            if (auto done = thin(db, page_id, now); !done) return done;
        }
        if (auto done = run_each(db, "DELETE FROM snapshots WHERE page_id = ?1", gone); !done) return done;
        // Comes last, since only the rows left after thinning and deletion decide which files are
        // still named.
        return drop_unheld_files(db);
    });
}

// ---- The store's snapshot operations

Result<bool> Store::add_snapshot(const model::NotePage& page, const model::Timestamp& now) {
    // Refusals go to the store's own report_, so a caller sees false both for those and for an
    // unchanged page.
    return snapshots_->add(db_, page, now, report_);
}

Result<std::optional<model::Timestamp>> Store::latest_snapshot(std::string_view page_id) {
    return snapshots_->latest(db_, page_id);
}

Result<std::vector<SnapshotMoment>> Store::snapshot_moments(std::string_view page_id) {
    return snapshots_->moments(db_, page_id);
}

Result<std::optional<model::NotePage>> Store::snapshot(std::int64_t id, SnapshotBytes& bytes) {
    // The map stays with the caller, who decides how long the buffers are shared between reads.
    return snapshots_->read(db_, id, bytes);
}

Result<void> Store::tidy_snapshots(const std::unordered_set<std::string>* held, const model::Timestamp& now) {
    return snapshots_->tidy(db_, held, now);
}

}  // namespace pimo::store
