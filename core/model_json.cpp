#include "core/model_json.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "core/data.h"

namespace pimo::model::timestamp {

void serialize(json::Writer& w, const Timestamp& t) {
    const std::string text = format(t);  // digits, signs and separators: nothing to escape
    char* p = w.raw_value(text.size() + 2);
    *p++ = '"';
    std::memcpy(p, text.data(), text.size());
    p[text.size()] = '"';
}

bool deserialize(json::Reader& r, Timestamp& out) {
    std::string_view text;
    if (!r.read_string_view(text)) return false;
    auto t = parse(text);
    if (!t) return r.fail(invalid_date_message(text));
    out = *t;
    return true;
}

}  // namespace pimo::model::timestamp

namespace pimo::model {

namespace {

using json::Reader;
using json::Writer;

// --- Reading helpers ---------------------------------------------------------------

// Keys are short: a plain loop beats a call to memcmp.
inline bool same_key(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i] != b[i]) return false;
    }
    return true;
}

// Reads one record from an object or from an array of its fields in key order, handing
// each field's index to `field`. `seen` gets one bit per field that was present.
template <std::size_t N, class Field>
bool read_record(Reader& r, std::string_view name, const std::array<std::string_view, N>& keys, Field&& field,
                 std::uint32_t& seen) {
    static_assert(N <= 32);
    seen = 0;
    json::Type type;
    if (!r.peek(type)) return false;
    if (type == json::Type::Array) {
        if (!r.begin_array(name)) return false;
        for (std::size_t i = 0; i < N; ++i) {
            if (!r.next_element()) {
                if (!r.ok()) return false;
                break;
            }
            if (!field(i)) return false;
            seen |= 1u << i;
        }
        return r.end_array();
    }
    if (!r.begin_object(name)) return false;
    std::string_view key;
    std::size_t expected = 0;  // writers give keys in order: try the next one first
    while (r.next_key(key)) {
        std::size_t i = expected;
        if (i >= N || !same_key(keys[i], key)) {
            i = 0;
            while (i < N && !same_key(keys[i], key)) ++i;
        }
        if (i == N) {
            if (!r.skip_value()) return false;
            continue;
        }
        if (seen & (1u << i)) {
            std::string msg = "duplicate field `";
            msg += key;
            msg += '`';
            return r.fail(msg);
        }
        seen |= 1u << i;
        expected = i + 1;
        if (!field(i)) return false;
    }
    return r.end_object();
}

constexpr bool has(std::uint32_t seen, std::size_t field) { return (seen >> field) & 1u; }

template <class T, class Make, class One>
bool read_list(Reader& r, std::vector<T>& out, Make&& make, One&& one) {
    if (!r.begin_array()) return false;
    out.clear();
    while (r.next_element()) {
        T& item = out.emplace_back(make());
        if (!one(item)) return false;
    }
    return r.end_array();
}

bool read_opt_text(Reader& r, OptText& out) {
    bool was_null;
    if (!r.read_null(was_null)) return false;
    if (was_null) {
        out.reset();
        return true;
    }
    if (!out) out.emplace();
    return r.read_string(*out);
}

bool read_strings(Reader& r, std::vector<std::string>& out) {
    return read_list(r, out, [] { return std::string(); }, [&](std::string& s) { return r.read_string(s); });
}

bool read_string_rows(Reader& r, std::vector<std::vector<std::string>>& out) {
    return read_list(
        r, out, [] { return std::vector<std::string>(); },
        [&](std::vector<std::string>& row) { return read_strings(r, row); });
}

// An enumeration: a u8 that must be one of 0 .. count-1.
template <class E>
bool read_enum(Reader& r, E& out, unsigned count) {
    std::uint8_t v;
    if (!r.read_u8(v)) return false;
    if (v >= count) {
        std::string msg = "invalid value: ";
        json::append_uint(msg, v);
        msg += ", expected one of: ";
        for (unsigned i = 0; i < count; ++i) {
            if (i > 0) msg += ", ";
            json::append_uint(msg, i);
        }
        return r.fail(msg);
    }
    out = static_cast<E>(v);
    return true;
}

// Blank records to read into: the defaults with the id (and time) left empty, filled
// in only when the text lacks them. A fresh id costs a system call, and most texts
// carry their ids.
template <class T>
T blank() {
    static const T value = [] {
        T v;
        v.id.clear();
        return v;
    }();
    return value;
}

NoteBlock blank_block() { return blank<NoteBlock>(); }
InkStroke blank_stroke() { return blank<InkStroke>(); }
PageVersion blank_version() { return blank<PageVersion>(); }
NoteSection blank_section() { return blank<NoteSection>(); }
SectionGroup blank_group() { return blank<SectionGroup>(); }
Notebook blank_notebook() { return blank<Notebook>(); }

void give_id_if_missing(std::uint32_t seen, std::size_t id_field, std::string& id) {
    if (!has(seen, id_field)) id = new_id();
}

constexpr std::array<std::string_view, 11> kFormatKeys = {
    "fontFamily", "fontSize", "bold", "italic", "underline", "strike",
    "color", "highlight", "alignment", "bullets", "numbered"};

bool fill(Reader& r, TextFormat& f) {
    std::uint32_t seen;
    return read_record(
        r, "struct TextFormat", kFormatKeys,
        [&](std::size_t i) {
            switch (i) {
                case 0: return r.read_string(f.font_family);
                case 1: return r.read_f32(f.font_size);
                case 2: return r.read_bool(f.bold);
                case 3: return r.read_bool(f.italic);
                case 4: return r.read_bool(f.underline);
                case 5: return r.read_bool(f.strike);
                case 6: return r.read_u32(f.color);
                case 7: return r.read_u32(f.highlight);
                case 8: return r.read_i32(f.alignment);
                case 9: return r.read_bool(f.bullets);
                default: return r.read_bool(f.numbered);
            }
        },
        seen);
}

constexpr std::array<std::string_view, 4> kMarkKeys = {"start", "length", "format", "link"};

bool fill(Reader& r, TextMark& m) {
    std::uint32_t seen;
    return read_record(
        r, "struct TextMark", kMarkKeys,
        [&](std::size_t i) {
            switch (i) {
                case 0: return r.read_i32(m.start);
                case 1: return r.read_i32(m.length);
                case 2: return fill(r, m.format = TextFormat{});
                default: return read_opt_text(r, m.link);
            }
        },
        seen);
}

bool read_marks(Reader& r, std::vector<TextMark>& out) {
    return read_list(r, out, [] { return TextMark{}; }, [&](TextMark& m) { return fill(r, m); });
}

constexpr std::array<std::string_view, 3> kPointKeys = {"x", "y", "pressure"};

bool fill(Reader& r, InkPoint& p) {
    std::uint32_t seen;
    return read_record(
        r, "struct InkPoint", kPointKeys,
        [&](std::size_t i) {
            switch (i) {
                case 0: return r.read_f32(p.x);
                case 1: return r.read_f32(p.y);
                default: return r.read_f32(p.pressure);
            }
        },
        seen);
}

constexpr std::array<std::string_view, 8> kStrokeKeys = {
    "id", "points", "color", "width", "tool", "fromBlockId", "toBlockId", "arrowEnd"};

bool fill(Reader& r, InkStroke& s) {
    std::uint32_t seen;
    const bool ok = read_record(
        r, "struct InkStroke", kStrokeKeys,
        [&](std::size_t i) {
            switch (i) {
                case 0: return r.read_string(s.id);
                case 1:
                    return read_list(r, s.points, [] { return InkPoint{}; }, [&](InkPoint& p) { return fill(r, p); });
                case 2: return r.read_u32(s.color);
                case 3: return r.read_f32(s.width);
                case 4: return read_enum(r, s.tool, 9);
                case 5: return read_opt_text(r, s.from_block_id);
                case 6: return read_opt_text(r, s.to_block_id);
                default: return r.read_bool(s.arrow_end);
            }
        },
        seen);
    if (ok) give_id_if_missing(seen, 0, s.id);
    return ok;
}

constexpr std::array<std::string_view, 15> kBlockKeys = {
    "id",    "kind",    "x",    "y",     "width", "height", "text",     "format",
    "marks", "checked", "tags", "cells", "data",  "fileName", "mediaType"};

bool fill(Reader& r, NoteBlock& b) {
    std::uint32_t seen;
    const bool ok = read_record(
        r, "struct NoteBlock", kBlockKeys,
        [&](std::size_t i) {
            switch (i) {
                case 0: return r.read_string(b.id);
                case 1: return read_enum(r, b.kind, 7);
                case 2: return r.read_f32(b.x);
                case 3: return r.read_f32(b.y);
                case 4: return r.read_f32(b.width);
                case 5: return r.read_f32(b.height);
                case 6: return r.read_string(b.text);
                case 7: return fill(r, b.format = TextFormat{});
                case 8: return read_marks(r, b.marks);
                case 9: return r.read_bool(b.checked);
                case 10: return read_strings(r, b.tags);
                case 11: return read_string_rows(r, b.cells);
                case 12: return data::deserialize(r, b.data);
                case 13: return r.read_string(b.file_name);
                default: return r.read_string(b.media_type);
            }
        },
        seen);
    if (ok) give_id_if_missing(seen, 0, b.id);
    return ok;
}

constexpr std::array<std::string_view, 4> kVersionKeys = {"id", "created", "description", "json"};

bool fill(Reader& r, PageVersion& v) {
    std::uint32_t seen;
    const bool ok = read_record(
        r, "struct PageVersion", kVersionKeys,
        [&](std::size_t i) {
            switch (i) {
                case 0: return r.read_string(v.id);
                case 1: return timestamp::deserialize(r, v.created);
                case 2: return r.read_string(v.description);
                default: return r.read_string(v.json);
            }
        },
        seen);
    if (ok) {
        give_id_if_missing(seen, 0, v.id);
        if (!has(seen, 1)) v.created = now();
    }
    return ok;
}

constexpr std::array<std::string_view, 12> kPageKeys = {
    "id",         "title",      "created", "modified", "level", "isFavorite",
    "isCollapsed", "paper",     "paperColor", "blocks", "ink",  "versions"};

// The page arrives as a default page: a fresh id and the time of its making in both
// timestamps, as a page read without them must have.
bool fill(Reader& r, NotePage& p) {
    std::uint32_t seen;
    return read_record(
        r, "struct NotePage", kPageKeys,
        [&](std::size_t i) {
            switch (i) {
                case 0: return r.read_string(p.id);
                case 1: return r.read_string(p.title);
                case 2: return timestamp::deserialize(r, p.created);
                case 3: return timestamp::deserialize(r, p.modified);
                case 4: return r.read_i32(p.level);
                case 5: return r.read_bool(p.is_favorite);
                case 6: return r.read_bool(p.is_collapsed);
                case 7: return read_enum(r, p.paper, 4);
                case 8: return r.read_u32(p.paper_color);
                case 9: return read_list(r, p.blocks, blank_block, [&](NoteBlock& b) { return fill(r, b); });
                case 10: return read_list(r, p.ink, blank_stroke, [&](InkStroke& s) { return fill(r, s); });
                default:
                    return read_list(r, p.versions, blank_version, [&](PageVersion& v) { return fill(r, v); });
            }
        },
        seen);
}

bool read_page_ref(Reader& r, PageRef& out) {
    NotePage page;
    if (!fill(r, page)) return false;
    out = PageRef(std::move(page));
    return true;
}

bool read_pages(Reader& r, std::vector<PageRef>& out) {
    if (!r.begin_array()) return false;
    out.clear();
    while (r.next_element()) {
        NotePage page;
        if (!fill(r, page)) return false;
        out.emplace_back(std::move(page));
    }
    return r.end_array();
}

constexpr std::array<std::string_view, 5> kSectionKeys = {"groupId", "id", "title", "color", "pages"};

bool fill(Reader& r, NoteSection& s) {
    std::uint32_t seen;
    const bool ok = read_record(
        r, "struct NoteSection", kSectionKeys,
        [&](std::size_t i) {
            switch (i) {
                case 0: return read_opt_text(r, s.group_id);
                case 1: return r.read_string(s.id);
                case 2: return r.read_string(s.title);
                case 3: return r.read_u32(s.color);
                default: return read_pages(r, s.pages);
            }
        },
        seen);
    if (ok) give_id_if_missing(seen, 1, s.id);
    return ok;
}

constexpr std::array<std::string_view, 5> kGroupKeys = {"id", "title", "parentId", "color", "isCollapsed"};

bool fill(Reader& r, SectionGroup& g) {
    std::uint32_t seen;
    const bool ok = read_record(
        r, "struct SectionGroup", kGroupKeys,
        [&](std::size_t i) {
            switch (i) {
                case 0: return r.read_string(g.id);
                case 1: return r.read_string(g.title);
                case 2: return read_opt_text(r, g.parent_id);
                case 3: return r.read_u32(g.color);
                default: return r.read_bool(g.is_collapsed);
            }
        },
        seen);
    if (ok) give_id_if_missing(seen, 0, g.id);
    return ok;
}

constexpr std::array<std::string_view, 5> kNotebookKeys = {"id", "title", "color", "sections", "sectionGroups"};

bool fill(Reader& r, Notebook& n) {
    std::uint32_t seen;
    const bool ok = read_record(
        r, "struct Notebook", kNotebookKeys,
        [&](std::size_t i) {
            switch (i) {
                case 0: return r.read_string(n.id);
                case 1: return r.read_string(n.title);
                case 2: return r.read_u32(n.color);
                case 3: return read_list(r, n.sections, blank_section, [&](NoteSection& s) { return fill(r, s); });
                default:
                    return read_list(r, n.section_groups, blank_group, [&](SectionGroup& g) { return fill(r, g); });
            }
        },
        seen);
    if (ok) give_id_if_missing(seen, 0, n.id);
    return ok;
}

constexpr std::array<std::string_view, 3> kDeletedKeys = {"sectionId", "deleted", "page"};

bool fill(Reader& r, DeletedPage& d) {
    std::uint32_t seen;
    const bool ok = read_record(
        r, "struct DeletedPage", kDeletedKeys,
        [&](std::size_t i) {
            switch (i) {
                case 0: return r.read_string(d.section_id);
                case 1: return timestamp::deserialize(r, d.deleted);
                default: return read_page_ref(r, d.page);
            }
        },
        seen);
    return ok;
}

constexpr std::array<std::string_view, 6> kSettingsKeys = {
    "selectedPageId", "darkMode", "theme", "horizontalTabs", "ribbonCollapsed", "zoom"};

bool fill(Reader& r, WorkspaceSettings& s) {
    std::uint32_t seen;
    return read_record(
        r, "struct WorkspaceSettings", kSettingsKeys,
        [&](std::size_t i) {
            switch (i) {
                case 0: return read_opt_text(r, s.selected_page_id);
                case 1: return r.read_bool(s.dark_mode);
                case 2: return read_opt_text(r, s.theme);
                case 3: return r.read_bool(s.horizontal_tabs);
                case 4: return r.read_bool(s.ribbon_collapsed);
                default: return r.read_f32(s.zoom);
            }
        },
        seen);
}

constexpr std::array<std::string_view, 5> kWorkspaceKeys = {"schemaVersion", "revision", "notebooks", "trash",
                                                             "settings"};

DeletedPage blank_deleted() { return DeletedPage{}; }

bool fill(Reader& r, Workspace& w) {
    std::uint32_t seen;
    return read_record(
        r, "struct Workspace", kWorkspaceKeys,
        [&](std::size_t i) {
            switch (i) {
                case 0: return r.read_i32(w.schema_version);
                case 1: return r.read_i64(w.revision);
                case 2: return read_list(r, w.notebooks, blank_notebook, [&](Notebook& n) { return fill(r, n); });
                case 3: return read_list(r, w.trash, blank_deleted, [&](DeletedPage& d) { return fill(r, d); });
                default: return fill(r, w.settings = WorkspaceSettings{});
            }
        },
        seen);
}

// One whole text: exactly one value, whitespace around it.
template <class T, class Fill>
Result<T> read_text(std::string_view text, T value, Fill&& fill_value) {
    Reader r(text);
    if (!fill_value(r, value) || !r.finish()) return std::unexpected(r.error());
    return value;
}

// --- Writing helpers ---------------------------------------------------------------

void write_opt_text(Writer& w, const OptText& v) {
    if (v) {
        w.string(*v);
    } else {
        w.null();
    }
}

template <class T>
void write_list(Writer& w, const std::vector<T>& items) {
    w.begin_array();
    for (const auto& item : items) write(w, item);
    w.end_array();
}

void write_strings(Writer& w, std::span<const std::string> items) {
    w.begin_array();
    for (const auto& s : items) w.string(s);
    w.end_array();
}

void write_string_rows(Writer& w, std::span<const std::vector<std::string>> rows) {
    w.begin_array();
    for (const auto& row : rows) write_strings(w, row);
    w.end_array();
}

template <class E>
void write_enum(Writer& w, E v) {
    w.uint64(static_cast<std::uint8_t>(v));
}

// A little more than the JSON text of a page will take, so that writing a whole
// workspace fills one buffer instead of copying a growing one again and again.
std::size_t estimated_size(const NotePage& page) {
    std::size_t n = 400 + page.title.size();
    for (const auto& b : page.blocks) {
        n += 560 + b.text.size() + b.marks.size() * 260 + b.data.size() / 3 * 4 + b.file_name.size() +
             b.media_type.size();
        for (const auto& tag : b.tags) n += tag.size() + 3;
        for (const auto& row : b.cells) {
            n += 3;
            for (const auto& cell : row) n += cell.size() + 3;
        }
    }
    for (const auto& s : page.ink) n += 200 + s.points.size() * 48;
    for (const auto& v : page.versions) n += 200 + v.description.size() + v.json.size() * 5 / 4;
    return n;
}

std::size_t estimated_size(const Workspace& ws) {
    std::size_t n = 512;
    for (const auto& nb : ws.notebooks) {
        n += 200 + nb.title.size() + nb.section_groups.size() * 200;
        for (const auto& s : nb.sections) {
            n += 200 + s.title.size();
            for (const auto& p : s.pages) n += estimated_size(*p);
        }
    }
    for (const auto& d : ws.trash) n += 200 + estimated_size(*d.page);
    return n;
}

template <class T>
std::string text_of(const T& value, std::size_t capacity) {
    Writer w(capacity);
    write(w, value);
    return w.take();
}

}  // namespace

// --- Writers -------------------------------------------------------------------------

void write(Writer& w, const TextFormat& v) {
    w.begin_object();
    w.key("fontFamily");
    w.string(v.font_family);
    w.key("fontSize");
    w.float32(v.font_size);
    w.key("bold");
    w.boolean(v.bold);
    w.key("italic");
    w.boolean(v.italic);
    w.key("underline");
    w.boolean(v.underline);
    w.key("strike");
    w.boolean(v.strike);
    w.key("color");
    w.uint64(v.color);
    w.key("highlight");
    w.uint64(v.highlight);
    w.key("alignment");
    w.int64(v.alignment);
    w.key("bullets");
    w.boolean(v.bullets);
    w.key("numbered");
    w.boolean(v.numbered);
    w.end_object();
}

void write(Writer& w, const TextMark& v) {
    w.begin_object();
    w.key("start");
    w.int64(v.start);
    w.key("length");
    w.int64(v.length);
    w.key("format");
    write(w, v.format);
    w.key("link");
    write_opt_text(w, v.link);
    w.end_object();
}

void write(Writer& w, const InkPoint& v) {
    w.begin_object();
    w.key("x");
    w.float32(v.x);
    w.key("y");
    w.float32(v.y);
    w.key("pressure");
    w.float32(v.pressure);
    w.end_object();
}

void write(Writer& w, const InkStroke& v) {
    w.begin_object();
    w.key("id");
    w.string(v.id);
    w.key("points");
    write_list(w, v.points);
    w.key("color");
    w.uint64(v.color);
    w.key("width");
    w.float32(v.width);
    w.key("tool");
    write_enum(w, v.tool);
    if (v.from_block_id) {
        w.key("fromBlockId");
        w.string(*v.from_block_id);
    }
    if (v.to_block_id) {
        w.key("toBlockId");
        w.string(*v.to_block_id);
    }
    if (v.arrow_end) {
        w.key("arrowEnd");
        w.boolean(true);
    }
    w.end_object();
}

void write(Writer& w, const NoteBlock& v) {
    w.begin_object();
    w.key("id");
    w.string(v.id);
    w.key("kind");
    write_enum(w, v.kind);
    w.key("x");
    w.float32(v.x);
    w.key("y");
    w.float32(v.y);
    w.key("width");
    w.float32(v.width);
    w.key("height");
    w.float32(v.height);
    w.key("text");
    w.string(v.text);
    w.key("format");
    write(w, v.format);
    w.key("marks");
    write_list(w, v.marks);
    w.key("checked");
    w.boolean(v.checked);
    w.key("tags");
    write_strings(w, v.tags);
    w.key("cells");
    write_string_rows(w, v.cells);
    w.key("data");
    data::serialize(w, v.data);
    w.key("fileName");
    w.string(v.file_name);
    w.key("mediaType");
    w.string(v.media_type);
    w.end_object();
}

void write(Writer& w, const PageVersion& v) {
    w.begin_object();
    w.key("id");
    w.string(v.id);
    w.key("created");
    timestamp::serialize(w, v.created);
    w.key("description");
    w.string(v.description);
    w.key("json");
    w.string(v.json);
    w.end_object();
}

void write(Writer& w, const NotePage& v) {
    w.begin_object();
    w.key("id");
    w.string(v.id);
    w.key("title");
    w.string(v.title);
    w.key("created");
    timestamp::serialize(w, v.created);
    w.key("modified");
    timestamp::serialize(w, v.modified);
    w.key("level");
    w.int64(v.level);
    w.key("isFavorite");
    w.boolean(v.is_favorite);
    w.key("isCollapsed");
    w.boolean(v.is_collapsed);
    w.key("paper");
    write_enum(w, v.paper);
    w.key("paperColor");
    w.uint64(v.paper_color);
    w.key("blocks");
    write_list(w, v.blocks);
    w.key("ink");
    write_list(w, v.ink);
    w.key("versions");
    write_list(w, v.versions);
    w.end_object();
}

void write(Writer& w, const NoteSection& v) {
    w.begin_object();
    w.key("groupId");
    write_opt_text(w, v.group_id);
    w.key("id");
    w.string(v.id);
    w.key("title");
    w.string(v.title);
    w.key("color");
    w.uint64(v.color);
    w.key("pages");
    w.begin_array();
    for (const auto& page : v.pages) write(w, *page);
    w.end_array();
    w.end_object();
}

void write(Writer& w, const SectionGroup& v) {
    w.begin_object();
    w.key("id");
    w.string(v.id);
    w.key("title");
    w.string(v.title);
    w.key("parentId");
    write_opt_text(w, v.parent_id);
    w.key("color");
    w.uint64(v.color);
    w.key("isCollapsed");
    w.boolean(v.is_collapsed);
    w.end_object();
}

void write(Writer& w, const Notebook& v) {
    w.begin_object();
    w.key("id");
    w.string(v.id);
    w.key("title");
    w.string(v.title);
    w.key("color");
    w.uint64(v.color);
    w.key("sections");
    write_list(w, v.sections);
    w.key("sectionGroups");
    write_list(w, v.section_groups);
    w.end_object();
}

void write(Writer& w, const DeletedPage& v) {
    w.begin_object();
    w.key("sectionId");
    w.string(v.section_id);
    w.key("deleted");
    timestamp::serialize(w, v.deleted);
    w.key("page");
    write(w, *v.page);
    w.end_object();
}

void write(Writer& w, const WorkspaceSettings& v) {
    w.begin_object();
    w.key("selectedPageId");
    write_opt_text(w, v.selected_page_id);
    w.key("darkMode");
    w.boolean(v.dark_mode);
    if (v.theme) {
        w.key("theme");
        w.string(*v.theme);
    }
    w.key("horizontalTabs");
    w.boolean(v.horizontal_tabs);
    w.key("ribbonCollapsed");
    w.boolean(v.ribbon_collapsed);
    w.key("zoom");
    w.float32(v.zoom);
    w.end_object();
}

void write(Writer& w, const Workspace& v) {
    w.begin_object();
    w.key("schemaVersion");
    w.int64(v.schema_version);
    w.key("revision");
    w.int64(v.revision);
    w.key("notebooks");
    write_list(w, v.notebooks);
    w.key("trash");
    write_list(w, v.trash);
    w.key("settings");
    write(w, v.settings);
    w.end_object();
}

// --- Readers -------------------------------------------------------------------------

bool read(Reader& r, Workspace& out) { return fill(r, out = Workspace{}); }
bool read(Reader& r, WorkspaceSettings& out) { return fill(r, out = WorkspaceSettings{}); }
bool read(Reader& r, Notebook& out) { return fill(r, out = blank_notebook()); }
bool read(Reader& r, SectionGroup& out) { return fill(r, out = blank_group()); }
bool read(Reader& r, NoteSection& out) { return fill(r, out = blank_section()); }
bool read(Reader& r, DeletedPage& out) { return fill(r, out = blank_deleted()); }
bool read(Reader& r, NotePage& out) { return fill(r, out = NotePage{}); }
bool read(Reader& r, NoteBlock& out) { return fill(r, out = blank_block()); }
bool read(Reader& r, TextFormat& out) { return fill(r, out = TextFormat{}); }
bool read(Reader& r, TextMark& out) { return fill(r, out = TextMark{}); }
bool read(Reader& r, InkPoint& out) { return fill(r, out = InkPoint{}); }
bool read(Reader& r, InkStroke& out) { return fill(r, out = blank_stroke()); }
bool read(Reader& r, PageVersion& out) { return fill(r, out = blank_version()); }

// --- Whole texts ---------------------------------------------------------------------

std::string to_json(const Workspace& workspace) { return text_of(workspace, estimated_size(workspace)); }
std::string to_json(const NotePage& page) { return text_of(page, estimated_size(page)); }
std::string to_json(const WorkspaceSettings& settings) { return text_of(settings, 128); }
std::string to_json(const TextFormat& format) { return text_of(format, 192); }

std::string marks_to_json(std::span<const TextMark> marks) {
    Writer w(2 + marks.size() * 260);
    w.begin_array();
    for (const auto& m : marks) write(w, m);
    w.end_array();
    return w.take();
}

std::string strings_to_json(std::span<const std::string> strings) {
    Writer w;
    write_strings(w, strings);
    return w.take();
}

std::string string_rows_to_json(std::span<const std::vector<std::string>> rows) {
    Writer w;
    write_string_rows(w, rows);
    return w.take();
}

Result<Workspace> workspace_from_json(std::string_view text) {
    return read_text(text, Workspace{}, [](Reader& r, Workspace& v) { return fill(r, v); });
}

Result<NotePage> page_from_json(std::string_view text) {
    return read_text(text, NotePage{}, [](Reader& r, NotePage& v) { return fill(r, v); });
}

Result<WorkspaceSettings> settings_from_json(std::string_view text) {
    return read_text(text, WorkspaceSettings{}, [](Reader& r, WorkspaceSettings& v) { return fill(r, v); });
}

Result<TextFormat> format_from_json(std::string_view text) {
    return read_text(text, TextFormat{}, [](Reader& r, TextFormat& v) { return fill(r, v); });
}

Result<std::vector<TextMark>> marks_from_json(std::string_view text) {
    return read_text(text, std::vector<TextMark>{}, [](Reader& r, std::vector<TextMark>& v) { return read_marks(r, v); });
}

Result<std::vector<std::string>> strings_from_json(std::string_view text) {
    return read_text(text, std::vector<std::string>{},
                     [](Reader& r, std::vector<std::string>& v) { return read_strings(r, v); });
}

Result<std::vector<std::vector<std::string>>> string_rows_from_json(std::string_view text) {
    return read_text(text, std::vector<std::vector<std::string>>{},
                     [](Reader& r, std::vector<std::vector<std::string>>& v) { return read_string_rows(r, v); });
}

}  // namespace pimo::model
