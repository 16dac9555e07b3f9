/*
 * Checks a whole workspace, one page or a page edit against size, range, encoding and identity
 * rules, and returns the message of the first rule found broken. The workspace check passes one
 * Counts through notebooks, sections, pages and trash, so ids must be unique and totals must hold
 * across all of them. A page checked alone gets a fresh Counts, and an edit then compares just
 * what the new page adds with the rest of the workspace. Id sets keep pointers to the id bytes, so
 * the checked objects must stay unchanged while a set is in use.
 */
#include "core/validate.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include "core/groups.h"
#include "core/limits.h"
#include "core/text.h"

namespace pimo::validate {

namespace {

// Limits named in bytes are compared with the size of the UTF-8 text, those named in units with
// its UTF-16 length.
constexpr std::size_t kMaxNotebooks = 100;
constexpr std::size_t kMaxSections = 1000;
constexpr std::size_t kMaxTitleBytes = 1500;
constexpr std::size_t kMaxVersions = 20;
constexpr std::size_t kMaxVersionJsonBytes = 12'582'912;
constexpr std::size_t kMaxTags = 100;
constexpr std::size_t kMaxFileNameBytes = 1000;
constexpr std::size_t kMaxMediaTypeBytes = 200;
constexpr std::size_t kMaxFontFamilyBytes = 200;
constexpr std::size_t kMaxTagUnits = 200;
constexpr std::size_t kMaxPagePoints = 2'000'000;
// The id set grows past this on its own; a hostile document must not make it
// reserve memory up front in proportion to what it claims to hold.
constexpr std::size_t kMaxReservedIds = std::size_t{1} << 20;

constexpr const char* kCollections = "Invalid workspace collections.";
constexpr const char* kNotebook = "Invalid notebook.";
constexpr const char* kIdentity = "Missing or duplicate object identity.";
constexpr const char* kTitle = "Invalid title.";
constexpr const char* kTooManyPages = "Too many pages.";
constexpr const char* kPage = "Invalid page.";
constexpr const char* kVersion = "Invalid page version.";
constexpr const char* kTooManyContainers = "Too many note containers.";
constexpr const char* kGeometry = "Invalid note geometry.";
constexpr const char* kContent = "Invalid note content.";
constexpr const char* kFormatting = "Invalid text formatting.";
constexpr const char* kRange = "Invalid text range.";
constexpr const char* kTag = "Invalid tag.";
constexpr const char* kTable = "Invalid table.";
constexpr const char* kAttachment = "Attachment exceeds 16 MiB.";
constexpr const char* kStroke = "Invalid ink stroke.";
constexpr const char* kPoint = "Invalid ink point.";
constexpr const char* kConnector = "Invalid connector.";
constexpr const char* kZoom = "Invalid zoom.";
constexpr const char* kSettings = "Invalid view settings.";

// Both bounds are allowed; NaN and infinities are refused whatever the bounds.
bool in_range(float v, float lo, float hi) { return std::isfinite(v) && v >= lo && v <= hi; }

// A text of n bytes never takes more than 2n UTF-16 units (a lone four-byte lead
// counts two), so short texts pass a unit limit without being counted.
bool units_at_most(std::string_view s, std::size_t limit) {
    // With a limit of 200, a text of up to 100 bytes passes at once and a longer one is counted.
    return s.size() <= limit / 2 || text::utf16_len(s) <= limit;
}

// Every text of the document is UTF-8: text that is not could be held but never
// written out again, so it is refused wherever it comes from.
bool utf8(std::string_view s) { return text::is_valid_utf8(s); }

bool title_ok(std::string_view title) {
    // The byte limit comes first, so an oversized title is refused without being scanned.
    return title.size() <= kMaxTitleBytes && units_at_most(title, max_title_units) && utf8(title);
}

bool is_ascii_space(unsigned char b) { return b == ' ' || (b >= '\t' && b <= '\r'); }

bool id_shape_ok(std::string_view id) {
    // The emptiness test must precede the reads of the first character below. An id of nothing but
    // white space is refused too.
    if (id.empty() || id.size() > max_id_bytes || !utf8(id)) return false;
    // Ids are almost always hex digits: skip the Unicode trim when an end is plain ASCII.
    const auto first = static_cast<unsigned char>(id.front());
    if (first < 0x80 && !is_ascii_space(first)) return true;
    return !text::trim(id).empty();
}

std::uint32_t mix(std::uint64_t x) {
    // Folds the high bits into the low ones, because the set picks a slot from the low bits of the
    // hash.
    x ^= x >> 32;
    x *= 0xD6E8FEB86659FD93ull;
    x ^= x >> 32;
    return static_cast<std::uint32_t>(x);
}

std::uint32_t hash_id(std::string_view s) {
    // The length is part of the seed because the tail is padded with zeros: without it "a" and "a"
    // followed by a zero byte would hash alike. Words are read in the machine's byte order, so a
    // hash is not a value to store or exchange.
    std::uint64_t h = 0x9E3779B97F4A7C15ull ^ s.size();
    const char* p = s.data();
    std::size_t n = s.size();
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
        h ^= h >> 29;
    }
    if (n > 0) {
        std::uint64_t w = 0;
        std::memcpy(&w, p, n);
        h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
    }
    return mix(h);
}

// One for each notebook, group, section, page, container and stroke, which is the number of ids
// the workspace check inserts, up to the cap.
std::size_t id_estimate(const model::Workspace& ws) {
    std::size_t n = 0;
    auto page = [&n](const model::NotePage& p) { n += 1 + p.blocks.size() + p.ink.size(); };
    for (const auto& nb : ws.notebooks) {
        n += 1 + nb.section_groups.size() + nb.sections.size();
        for (const auto& s : nb.sections)
            for (const auto& p : s.pages) page(*p);
    }
    for (const auto& d : ws.trash) page(*d.page);
    return std::min(n, kMaxReservedIds);
}

Result<void> mark_rules(const model::NoteBlock& b, std::size_t text_units) {
    for (const auto& m : b.marks) {
        // Negative values must go before the casts below, which would turn them into huge numbers.
        // Two non-negative values cannot wrap the unsigned 64-bit sum. In a text of 10 units a
        // mark at 8 may have length 2 but not 3.
        if (m.start < 0 || m.length < 0) return fail(kRange);
        if (m.link && !utf8(*m.link)) return fail(kFormatting);
        const auto end = static_cast<std::uint64_t>(m.start) + static_cast<std::uint64_t>(m.length);
        if (end > text_units) return fail(kRange);
        if (auto r = format(m.format); !r) return r;
    }
    return {};
}

// Checks columns and cells; the number of rows is limited by the block check before this runs.
bool table_ok(const model::NoteBlock& b) {
    for (const auto& row : b.cells) {
        if (row.size() > limits::max_table_columns) return false;
        for (const auto& cell : row)
            if (!units_at_most(cell, limits::max_cell_units) || !utf8(cell)) return false;
    }
    return true;
}

}  // namespace

// --- IdSet -------------------------------------------------------------------

void IdSet::reserve(std::size_t count) {
    entries_.reserve(count);
    // Keep the load at three quarters at most.
    const std::size_t wanted = std::bit_ceil(std::max<std::size_t>(16, count + count / 3 + 1));
    // The slot count has to be a power of two, since probing masks the hash with size - 1. A count
    // of 100 asks for 134 and gets 256. The table never shrinks here.
    if (wanted > slots_.size()) grow(wanted);
}

// Probes linearly and returns the slot that holds the id or the first empty one, where it would
// go. A slot has the hash in its high half and the entry number, counted from one, in its low
// half, so zero can mean empty. There must be slots, and at least one empty, or the loop would not
// end; the load limit in insert sees to that.
std::size_t IdSet::locate(std::string_view id, std::uint32_t hash) const {
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const std::uint64_t slot = slots_[i];
        if (slot == 0) return i;
        if (static_cast<std::uint32_t>(slot >> 32) != hash) continue;
        const Entry& e = entries_[static_cast<std::uint32_t>(slot) - 1];
        if (e.size == id.size() && std::memcmp(e.data, id.data(), id.size()) == 0) return i;
    }
}

bool IdSet::insert(std::string_view id, std::uint32_t tag) {
    // Growing comes before the look-up because it moves slots, which would make the index found
    // stale. It also creates the first 16 slots, which hold 12 ids; the thirteenth makes 52 > 48
    // and doubles them.
    if ((entries_.size() + 1) * 4 > slots_.size() * 3) grow(std::max<std::size_t>(16, slots_.size() * 2));
    const std::uint32_t hash = hash_id(id);
    const std::size_t i = locate(id, hash);
    // A duplicate changes nothing: the first entry keeps its tag.
    if (slots_[i] != 0) return false;
    static constexpr char kEmpty[] = "";
    entries_.push_back({id.data() != nullptr ? id.data() : kEmpty, static_cast<std::uint32_t>(id.size()), tag});
    // The size after the push is the new entry's number counted from one, so the push has to come
    // first.
    slots_[i] = std::uint64_t{hash} << 32 | entries_.size();
    return true;
}

const std::uint32_t* IdSet::find(std::string_view id) const {
    // Without slots the mask in locate would be meaningless. The returned pointer leads into the
    // entries and may dangle after the next insert.
    if (slots_.empty()) return nullptr;
    const std::uint64_t slot = slots_[locate(id, hash_id(id))];
    return slot != 0 ? &entries_[static_cast<std::uint32_t>(slot) - 1].tag : nullptr;
}

// Places the slots anew from their stored hashes, without reading any id; no comparison is needed
// as the ids are already distinct. The capacity must be a power of two greater than the number of
// entries.
void IdSet::grow(std::size_t capacity) {
    std::vector<std::uint64_t> old(capacity);
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const std::uint64_t slot : old) {
        if (slot == 0) continue;
        std::size_t i = static_cast<std::uint32_t>(slot >> 32) & mask;
        while (slots_[i] != 0) i = (i + 1) & mask;
        slots_[i] = slot;
    }
}

// --- Counts ------------------------------------------------------------------

Result<void> Counts::identity(std::string_view id, std::uint32_t tag) {
    // The shape is tested first, so a malformed id never enters the set. Both failures give the
    // same message.
    if (!id_shape_ok(id) || !ids.insert(id, tag)) return fail(kIdentity);
    return {};
}

Result<void> Counts::page(const model::NotePage& p) {
    // Counts before comparing, so exactly max_pages pages pass and page numbers start at 1.
    if (++pages > max_pages) return fail(kTooManyPages);
    if (auto r = identity(p.id); !r) return r;
    if (!title_ok(p.title)) return fail(kTitle);
    if (p.level < 0 || p.level > 2 || p.versions.size() > kMaxVersions) return fail(kPage);
    for (const auto& v : p.versions)
        if (v.json.size() > kMaxVersionJsonBytes || !utf8(v.description) || !utf8(v.json)) return fail(kVersion);

    // Containers carry the number of their page as tag, so that a connector can
    // tell a container of its own page from any other id in one lookup.
    const auto page_tag = static_cast<std::uint32_t>(pages);
    // Containers go in before the strokes are looked at, since a connector's ends are searched in
    // the set and must already be there.
    for (const auto& b : p.blocks) {
        if (++containers > max_containers) return fail(kTooManyContainers);
        if (auto r = identity(b.id, page_tag); !r) return r;
        if (auto r = block(b); !r) return r;
    }

    auto is_own_container = [&](const model::OptText& id) {
        if (!id) return false;
        const std::uint32_t* tag = ids.find(*id);
        // On page 2 a container of page 1 is found with tag 1 and refused.
        return tag != nullptr && *tag == page_tag;
    };
    std::size_t total_points = 0;
    for (const auto& s : p.ink) {
        // Adds up over the whole page, so many strokes within their own limit can still be too
        // much together.
        total_points += s.points.size();
        if (s.points.size() > limits::max_stroke_points || total_points > kMaxPagePoints) return fail(kStroke);
        if (!in_range(s.width, 0.1f, 100.0f)) return fail(kStroke);
        if (auto r = identity(s.id); !r) return r;
        if (auto r = stroke(s.points); !r) return r;
        // Refused even for a free stroke. A stroke that is not free must be a line of exactly two
        // points with both ends on containers of this page.
        if (s.tool == model::DrawingTool::Connect) return fail(kConnector);
        if (s.is_free()) continue;
        if (s.tool != model::DrawingTool::Line || s.points.size() != 2 || !is_own_container(s.from_block_id) ||
            !is_own_container(s.to_block_id))
            return fail(kConnector);
    }
    return {};
}

// --- Rules -------------------------------------------------------------------

Result<void> format(const model::TextFormat& f) {
    if (f.font_family.size() > kMaxFontFamilyBytes || !in_range(f.font_size, 6.0f, 144.0f) || f.alignment < 0 ||
        f.alignment > 2 || !utf8(f.font_family))
        return fail(kFormatting);
    return {};
}

Result<void> stroke(std::span<const model::InkPoint> points) {
    // NaN and infinities fail every comparison below.
    bool ok = true;
    // The flag is gathered over all points, with no early exit from the loop. Coordinates may be
    // negative here, unlike a container's position.
    for (const auto& pt : points)
        ok &= std::fabs(pt.x) <= limits::max_coordinate && std::fabs(pt.y) <= limits::max_coordinate &&
              pt.pressure >= 0.0f && pt.pressure <= 1.0f;
    if (!ok) return fail(kPoint);
    return {};
}

Result<void> block(const model::NoteBlock& b) {
    if (!in_range(b.x, 0.0f, limits::max_coordinate) || !in_range(b.y, 0.0f, limits::max_coordinate) ||
        !in_range(b.width, 24.0f, limits::max_note_side) || !in_range(b.height, 12.0f, limits::max_note_side))
        return fail(kGeometry);

    // Marks need the exact length; without marks a short text passes uncounted.
    const bool count_text = !b.marks.empty() || b.text.size() > limits::max_text_units / 2;
    // Zero stands for "not counted". It passes the limit, and does no harm in mark_rules because
    // there are no marks to measure then.
    const std::size_t text_units = count_text ? text::utf16_len(b.text) : 0;
    if (text_units > limits::max_text_units) return fail(kContent);
    // The sizes are compared before the UTF-8 scans, so an oversized field is refused without
    // reading its text.
    if (b.marks.size() > limits::max_marks || b.tags.size() > kMaxTags || b.cells.size() > limits::max_table_rows ||
        b.file_name.size() > kMaxFileNameBytes || b.media_type.size() > kMaxMediaTypeBytes || !utf8(b.text) ||
        !utf8(b.file_name.str()) || !utf8(b.media_type.str()))
        return fail(kContent);

    if (auto r = format(b.format); !r) return r;
    if (auto r = mark_rules(b, text_units); !r) return r;
    for (const auto& tag : b.tags)
        if (!units_at_most(tag, kMaxTagUnits) || !utf8(tag)) return fail(kTag);
    if (!table_ok(b)) return fail(kTable);
    if (b.data.size() > limits::max_attachment_bytes) return fail(kAttachment);
    return {};
}

Result<void> page(const model::NotePage& p) {
    // A fresh count makes ids unique within this page alone; page_edit compares them with the rest
    // of the workspace.
    Counts counts;
    counts.ids.reserve(1 + p.blocks.size() + p.ink.size());
    return counts.page(p);
}

Result<void> workspace(const model::Workspace& ws) {
    // Comes first, as the other rules are meant for schema 1 only.
    if (ws.schema_version != 1) return fail("Unsupported Kestrelia schema " + std::to_string(ws.schema_version) + ".");
    if (ws.notebooks.size() > kMaxNotebooks || ws.trash.size() > limits::max_trash_entries) return fail(kCollections);

    Counts counts;
    counts.ids.reserve(id_estimate(ws));
    for (const auto& nb : ws.notebooks) {
        if (nb.sections.size() > kMaxSections) return fail(kNotebook);
        if (auto r = counts.identity(nb.id); !r) return r;
        if (!title_ok(nb.title)) return fail(kTitle);
        if (auto r = groups::validate(nb); !r) return r;
        for (const auto& g : nb.section_groups) {
            if (auto r = counts.identity(g.id); !r) return r;
            if (!title_ok(g.title)) return fail(kTitle);
        }
        for (const auto& s : nb.sections) {
            if (auto r = counts.identity(s.id); !r) return r;
            if (!title_ok(s.title)) return fail(kTitle);
            for (const auto& p : s.pages)
                if (auto r = counts.page(*p); !r) return r;
        }
    }
    // Trashed pages share the counts and the id set with the live ones, so neither may repeat an
    // id of the other. The section id need only be UTF-8; it is not looked up here.
    for (const auto& entry : ws.trash) {
        if (!utf8(entry.section_id)) return fail(kPage);
        if (auto r = counts.page(*entry.page); !r) return r;
    }

    return settings(ws.settings);
}

Result<void> settings(const model::WorkspaceSettings& settings) {
    if (!in_range(settings.zoom, 0.25f, 4.0f)) return fail(kZoom);
    // An absent theme or selected page passes, and the selected page is not checked to exist.
    if ((settings.theme && !utf8(*settings.theme)) || (settings.selected_page_id && !utf8(*settings.selected_page_id)))
        return fail(kSettings);
    return {};
}

Result<void> page_edit(const model::Workspace& ws, const model::NotePage& old_page, const model::NotePage& new_page) {
    // Settles the page's own rules, duplicate ids within it included, so what follows deals only
    // with the rest of the workspace.
    if (auto r = page(new_page); !r) return r;

    if (new_page.blocks.size() > old_page.blocks.size()) {
        std::size_t total = 0;
        pages(ws, [&total](const model::NotePage& p) { total += p.blocks.size(); });
        // The total still includes the old page, so only the growth is added: 900 containers with
        // a page going from 10 to 15 make 905. The workspace must therefore hold the old page and
        // not yet the new one.
        if (total + (new_page.blocks.size() - old_page.blocks.size()) > max_containers) return fail(kTooManyContainers);
    }

    // Only ids the old page did not have can clash with the rest of the workspace.
    IdSet kept;
    kept.reserve(1 + old_page.blocks.size() + old_page.ink.size());
    page_ids(old_page, [&kept](std::string_view id) { kept.insert(id); });
    IdSet brought;
    page_ids(new_page, [&](std::string_view id) {
        if (!kept.contains(id)) brought.insert(id);
    });
    // An edit that brings no new id ends here, without a walk through the workspace.
    if (brought.empty()) return {};

    // Looking every workspace id up in the few new ones is the same test as
    // looking the new ones up in a set of every workspace id, without building it.
    bool clash = false;
    // Once a clash is found, the remaining calls skip the look-up.
    auto check = [&](std::string_view id) { clash = clash || brought.contains(id); };
    for (const auto& nb : ws.notebooks) {
        check(nb.id);
        for (const auto& g : nb.section_groups) check(g.id);
        for (const auto& s : nb.sections) check(s.id);
    }
    pages(ws, [&](const model::NotePage& p) {
        // The old page's ids are by definition not among the new ones.
        if (!clash && &p != &old_page) page_ids(p, check);
    });
    if (clash) return fail(kIdentity);
    return {};
}

}  // namespace pimo::validate
