/*
 * Turns the model's records into JSON text and back, driven by one compile-time list of fields per
 * record. Writing goes from `write` through `write_record` to the fields and `write_value`, which
 * picks a form by the member's type and calls `write` again for a nested record. Reading mirrors
 * it: `fill` lets `read_record` match keys to field indexes, `read_field` turns an index into a
 * typed member, and `read_value` reads it, going back to `fill` for nested records. `fill` does
 * not reset its target, so a caller hands it a record that already holds defaults. On failure the
 * error stays in the `Reader` while `false` travels up, and the `*_from_json` functions return it
 * as the unexpected result.
 */
#include "core/model_json.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

#include "core/data.h"

namespace pimo::model::timestamp {

void serialize(json::Writer& w, const Timestamp& t) {
    const std::string text = format(t);  // digits, signs and separators: nothing to escape
    // Asks for the exact length, the text and its two quotes, so a text of 20 characters takes 22
    // bytes and the lines below fill them all.
    char* p = w.raw_value(text.size() + 2);
    *p++ = '"';
    std::memcpy(p, text.data(), text.size());
    // `p` already stands past the opening quote, so this index is the last byte asked for, not one
    // beyond it.
    p[text.size()] = '"';
}

// `out` changes only once the text has parsed. A string that is no date fails through the reader,
// so callers meet it the same way as a fault in the JSON itself.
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
    // `seen` has 32 bits and the highest shift is 31. A record with more fields needs a wider mask
    // here, in `has` and in the `complete` functions.
    static_assert(N <= 32);
    seen = 0;
    json::Type type;
    if (!r.peek(type)) return false;
    // An array has no keys, so position decides the field: `[3, 4]` read as an `InkPoint` sets x
    // and y, and pressure keeps its default 0.5. A short array is accepted, and the bits of the
    // fields it lacks stay clear, so `complete` treats them as absent.
    if (type == json::Type::Array) {
        if (!r.begin_array(name)) return false;
        for (std::size_t i = 0; i < N; ++i) {
            if (!r.next_element()) {
                // `next_element` gives false both at the end of the array and on an error; only
                // the error may stop the read.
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
        // `expected` is N after the last field, so the range test must come before `keys[i]`. A
        // wrong guess searches from the start: in a stroke that has `arrowEnd` but neither block
        // id, the guess after `tool` is 5 and the search finds 7.
        if (i >= N || !same_key(keys[i], key)) {
            i = 0;
            while (i < N && !same_key(keys[i], key)) ++i;
        }
        if (i == N) {
            // An unknown key is passed over with its whole value, so a text with extra fields
            // still reads. `expected` stays as it was, and the next known key can still match at
            // the first try.
            if (!r.skip_value()) return false;
            continue;
        }
        // The bit is tested before the value is read, so a repeated field fails the read instead
        // of overwriting the first value. Unknown keys have no bit and may repeat.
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

// `make` gives an element its starting value and `one` reads into it in place. The reference stays
// valid because the list does not grow again until `one` returns. The old elements go once the
// array has been opened, and a failure midway leaves those read so far.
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

// Null clears the text, while `""` gives a set value holding an empty string, so the two stay
// distinct.
bool read_opt_text(Reader& r, OptText& out) {
    bool was_null;
    if (!r.read_null(was_null)) return false;
    if (was_null) {
        out.reset();
        return true;
    }
    // There must be a string to read into; one that is already there is reused.
    if (!out) out.emplace();
    return r.read_string(*out);
}

// An enumeration: a u8 that must be one of 0 .. count-1.
template <class E>
bool read_enum(Reader& r, E& out, unsigned count) {
    // The range is checked before the cast, so no value without an enumerator gets into a record.
    // Reading 9 as a `PaperStyle` fails with "invalid value: 9, expected one of: 0, 1, 2, 3".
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
    // Types without an `id` member, such as strings, rows of cells and marks, start from their
    // plain defaults.
    if constexpr (requires(T v) { v.id; }) {
        // Built once per type, on the first call, and copied from then on. The language makes this
        // initialisation happen once even when several threads arrive together.
        static const T value = [] {
            T v;
            v.id.clear();
            return v;
        }();
        return value;
    } else {
        return T{};
    }
}

// Goes by presence, not content: an id given as `""` counts as present and stays empty.
void give_id_if_missing(std::uint32_t seen, std::size_t id_field, std::string& id) {
    if (!has(seen, id_field)) id = new_id();
}

// With zero, `read_enum` refuses every number, so an enumeration needs its own entry below to be
// readable. An entry is the last enumerator plus one, for `BlockKind` 6 + 1 = 7. This holds while
// the values run from 0 without gaps, and an enumerator added at the end must take its place in
// the entry.
template <class E>
constexpr unsigned kEnumValues = 0;
template <>
constexpr unsigned kEnumValues<BlockKind> = static_cast<unsigned>(BlockKind::Divider) + 1;
template <>
constexpr unsigned kEnumValues<PaperStyle> = static_cast<unsigned>(PaperStyle::Dots) + 1;
template <>
constexpr unsigned kEnumValues<DrawingTool> = static_cast<unsigned>(DrawingTool::Connect) + 1;

template <class T>
constexpr bool kIsList = false;
template <class T>
constexpr bool kIsList<std::vector<T>> = true;
// Spans serve writing alone: they let the functions that write bare lists use `write_value`.
// `read_list` fills vectors.
template <class T>
constexpr bool kIsList<std::span<T>> = true;

// --- Field lists ---------------------------------------------------------------------
//
// Each record names its fields once, in the order they are written: the key and the
// member. The reader takes its keys from the same list, so the two cannot drift apart.

template <class T>
struct Record;  // per record: `name`, `fields`, and optionally `complete(value, seen)`

// Declared ahead because the helpers below call it for nested records, and it reaches them again
// through the field lists.
template <class T>
bool fill(Reader& r, T& v);

// The page is built apart and put in as a new handle. Other holders of the page that `out` had
// keep it unchanged, and a failed read leaves `out` as it was.
bool read_page_ref(Reader& r, PageRef& out) {
    NotePage page;
    if (!fill(r, page)) return false;
    out = PageRef(std::move(page));
    return true;
}

// Has its own loop because `read_list` would start each element as a `PageRef` with a default page
// inside, which draws a random id, only to replace it with the page read.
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

// One value of a field, by the member's type.
template <class V>
bool read_value(Reader& r, V& v) {
    if constexpr (std::is_same_v<V, std::string>) {
        return r.read_string(v);
    } else if constexpr (std::is_same_v<V, RareText>) {
        // `RareText` offers no writable string, so the text is read aside and then assigned.
        std::string text;
        if (!r.read_string(text)) return false;
        v = std::move(text);
        return true;
    } else if constexpr (std::is_same_v<V, bool>) {
        return r.read_bool(v);
    } else if constexpr (std::is_same_v<V, float>) {
        return r.read_f32(v);
    } else if constexpr (std::is_same_v<V, std::int32_t>) {
        return r.read_i32(v);
    } else if constexpr (std::is_same_v<V, std::int64_t>) {
        return r.read_i64(v);
    } else if constexpr (std::is_same_v<V, std::uint32_t>) {
        return r.read_u32(v);
    } else if constexpr (std::is_enum_v<V>) {
        return read_enum(r, v, kEnumValues<V>);
    } else if constexpr (std::is_same_v<V, OptText>) {
        return read_opt_text(r, v);
    } else if constexpr (std::is_same_v<V, Timestamp>) {
        return timestamp::deserialize(r, v);
    } else if constexpr (std::is_same_v<V, Data>) {
        return data::deserialize(r, v);
    } else if constexpr (std::is_same_v<V, SharedFormat>) {
        // Reading into a fresh format gives absent fields their defaults rather than the values
        // `v` had, and leaves alone a value that other holders share.
        TextFormat format;
        if (!fill(r, format)) return false;
        v = std::move(format);
        return true;
    } else if constexpr (std::is_same_v<V, PageRef>) {
        return read_page_ref(r, v);
    } else if constexpr (std::is_same_v<V, std::vector<PageRef>>) {
        return read_pages(r, v);
    } else if constexpr (kIsList<V>) {
        using Item = typename V::value_type;
        // Lists nest through this call: table cells are read as a list of rows, each row as a list
        // of strings.
        return read_list(r, v, blank<Item>, [&](Item& item) { return read_value(r, item); });
    } else {
        // The reset comes first because `fill` keeps whatever it finds, and an absent field must
        // not keep a value from an earlier read.
        return fill(r, v = V{});
    }
}

template <class V>
void write_value(Writer& w, const V& v) {
    if constexpr (std::is_same_v<V, std::string>) {
        w.string(v);
    } else if constexpr (std::is_same_v<V, RareText>) {
        w.string(v.str());
    } else if constexpr (std::is_same_v<V, bool>) {
        w.boolean(v);
    } else if constexpr (std::is_same_v<V, float>) {
        w.float32(v);
    } else if constexpr (std::is_same_v<V, std::int32_t> || std::is_same_v<V, std::int64_t>) {
        w.int64(v);
    } else if constexpr (std::is_same_v<V, std::uint32_t>) {
        w.uint64(v);
    } else if constexpr (std::is_enum_v<V>) {
        // `read_enum` reads a single byte back, so enumerators must stay within 0 to 255.
        w.uint64(static_cast<std::uint8_t>(v));
    } else if constexpr (std::is_same_v<V, OptText>) {
        if (v) {
            w.string(*v);
        } else {
            w.null();
        }
    } else if constexpr (std::is_same_v<V, Timestamp>) {
        timestamp::serialize(w, v);
    } else if constexpr (std::is_same_v<V, Data>) {
        data::serialize(w, v);
    } else if constexpr (std::is_same_v<V, SharedFormat> || std::is_same_v<V, PageRef>) {
        // Handles are looked through, so the text says nothing of sharing: a format held by a
        // thousand marks is written out a thousand times.
        write(w, *v);
    } else if constexpr (kIsList<V>) {
        w.begin_array();
        for (const auto& item : v) write_value(w, item);
        w.end_array();
    } else {
        // A record used as a member or list item therefore needs a `write` overload as well as its
        // `Record` entry.
        write(w, v);
    }
}

// A field: its key and its member. An omissible field is left out of the text while
// it holds its type's empty value (no text, false).
template <auto Member>
struct Field;

// Matching the member pointer's type recovers both the record and the member type, so the right
// branch of `read_value` and `write_value` is chosen at compile time.
template <class T, class V, V T::*Member>
struct Field<Member> {
    Writer::Name key;
    bool omissible = false;

    bool read(Reader& r, T& record) const { return read_value(r, record.*Member); }
    void write(Writer& w, const T& record) const {
        const V& value = record.*Member;
        // Compares with the empty value of the type, not with the record's default. Only a member
        // whose default is that empty value may be omissible: a bool that defaults to true would
        // be left out when false and come back as true.
        if (omissible && value == V{}) return;
        w.key(key);
        write_value(w, value);
    }
};

template <auto Member>
constexpr Field<Member> field(Writer::Name key) {
    return {key, false};
}

template <auto Member>
constexpr Field<Member> omissible(Writer::Name key) {
    return {key, true};
}

// A key's position here is its field's position in `fields`; `read_field` and the bits of `seen`
// depend on that.
template <class T>
constexpr auto kKeys = std::apply(
    [](const auto&... f) { return std::array<std::string_view, sizeof...(f)>{f.key.text()...}; }, Record<T>::fields);

// The key must be one of the record's own, since nothing else ends the loop.
template <class T>
constexpr std::size_t key_index(std::string_view key) {
    std::size_t i = 0;
    while (kKeys<T>[i] != key) ++i;
    return i;
}

// Turns a run-time index into a compile-time one. Each term compares `i` with one `I`; the
// matching term reads its field and then yields true whatever the read gave, which stops the
// chain, and the real outcome is kept in `ok`. For `i` = 2 the terms 0 and 1 are false, term 2
// reads, and later ones are not tried.
template <class T, std::size_t... I>
bool read_field(Reader& r, T& v, std::size_t i, std::index_sequence<I...>) {
    bool ok = false;
    (void)((i == I && ((ok = std::get<I>(Record<T>::fields).read(r, v)), true)) || ...);
    return ok;
}

template <class T>
bool fill(Reader& r, T& v) {
    constexpr auto indices = std::make_index_sequence<std::tuple_size_v<decltype(Record<T>::fields)>>();
    std::uint32_t seen;
    if (!read_record(r, Record<T>::name, kKeys<T>, [&](std::size_t i) { return read_field(r, v, i, indices); }, seen))
        return false;
    // Runs only after the whole record has been read, when `seen` is final. Records that define no
    // `complete` skip it.
    if constexpr (requires { Record<T>::complete(v, seen); }) Record<T>::complete(v, seen);
    return true;
}

// The fold over the comma operator runs left to right, so keys come out in list order, the order
// `read_record` guesses first.
template <class T>
void write_record(Writer& w, const T& v) {
    w.begin_object();
    std::apply([&](const auto&... f) { (f.write(w, v), ...); }, Record<T>::fields);
    w.end_object();
}

// Records read into a blank get a fresh id when the text has none.
template <class T>
void complete_id(T& v, std::uint32_t seen) {
    give_id_if_missing(seen, key_index<T>("id"), v.id);
}

// In every record the order of the fields is part of the format. Moving one leaves objects
// readable, as their keys are matched by name, but changes what each position means in the array
// form.
template <>
struct Record<TextFormat> {
    static constexpr std::string_view name = "struct TextFormat";
    static constexpr std::tuple fields{
        field<&TextFormat::font_family>("fontFamily"), field<&TextFormat::font_size>("fontSize"),
        field<&TextFormat::bold>("bold"),              field<&TextFormat::italic>("italic"),
        field<&TextFormat::underline>("underline"),    field<&TextFormat::strike>("strike"),
        field<&TextFormat::color>("color"),            field<&TextFormat::highlight>("highlight"),
        field<&TextFormat::alignment>("alignment"),    field<&TextFormat::bullets>("bullets"),
        field<&TextFormat::numbered>("numbered")};
};

template <>
struct Record<TextMark> {
    static constexpr std::string_view name = "struct TextMark";
    static constexpr std::tuple fields{field<&TextMark::start>("start"), field<&TextMark::length>("length"),
                                       field<&TextMark::format>("format"), field<&TextMark::link>("link")};
};

template <>
struct Record<InkPoint> {
    static constexpr std::string_view name = "struct InkPoint";
    static constexpr std::tuple fields{field<&InkPoint::x>("x"), field<&InkPoint::y>("y"),
                                       field<&InkPoint::pressure>("pressure")};
};

// A free stroke without an arrow is written with just the first five keys, and the three left out
// come back as their defaults, no text and false.
template <>
struct Record<InkStroke> {
    static constexpr std::string_view name = "struct InkStroke";
    static constexpr std::tuple fields{field<&InkStroke::id>("id"),
                                       field<&InkStroke::points>("points"),
                                       field<&InkStroke::color>("color"),
                                       field<&InkStroke::width>("width"),
                                       field<&InkStroke::tool>("tool"),
                                       omissible<&InkStroke::from_block_id>("fromBlockId"),
                                       omissible<&InkStroke::to_block_id>("toBlockId"),
                                       omissible<&InkStroke::arrow_end>("arrowEnd")};
    static void complete(InkStroke& v, std::uint32_t seen) { complete_id(v, seen); }
};

template <>
struct Record<NoteBlock> {
    static constexpr std::string_view name = "struct NoteBlock";
    static constexpr std::tuple fields{
        field<&NoteBlock::id>("id"),         field<&NoteBlock::kind>("kind"),
        field<&NoteBlock::x>("x"),           field<&NoteBlock::y>("y"),
        field<&NoteBlock::width>("width"),   field<&NoteBlock::height>("height"),
        field<&NoteBlock::text>("text"),     field<&NoteBlock::format>("format"),
        field<&NoteBlock::marks>("marks"),   field<&NoteBlock::checked>("checked"),
        field<&NoteBlock::tags>("tags"),     field<&NoteBlock::cells>("cells"),
        field<&NoteBlock::data>("data"),     field<&NoteBlock::file_name>("fileName"),
        field<&NoteBlock::media_type>("mediaType")};
    static void complete(NoteBlock& v, std::uint32_t seen) { complete_id(v, seen); }
};

template <>
struct Record<PageVersion> {
    static constexpr std::string_view name = "struct PageVersion";
    static constexpr std::tuple fields{field<&PageVersion::id>("id"), field<&PageVersion::created>("created"),
                                       field<&PageVersion::description>("description"),
                                       field<&PageVersion::json>("json")};
    static void complete(PageVersion& v, std::uint32_t seen) {
        complete_id(v, seen);
        // The time in a blank version is that of the moment the blank was first built, so a
        // version whose text has no time takes the present one here.
        if (!has(seen, key_index<PageVersion>("created"))) v.created = now();
    }
};

// A page is read into a default page: a fresh id and the time of its making in both
// timestamps, as a page read without them must have.
template <>
struct Record<NotePage> {
    static constexpr std::string_view name = "struct NotePage";
    static constexpr std::tuple fields{
        field<&NotePage::id>("id"),
        field<&NotePage::title>("title"),
        field<&NotePage::created>("created"),
        field<&NotePage::modified>("modified"),
        field<&NotePage::level>("level"),
        field<&NotePage::is_favorite>("isFavorite"),
        field<&NotePage::is_collapsed>("isCollapsed"),
        field<&NotePage::paper>("paper"),
        field<&NotePage::paper_color>("paperColor"),
        field<&NotePage::blocks>("blocks"),
        field<&NotePage::ink>("ink"),
        field<&NotePage::versions>("versions")};
};

// `id` comes second here, after `groupId`, which is why `complete_id` looks its index up by key
// instead of assuming 0.
template <>
struct Record<NoteSection> {
    static constexpr std::string_view name = "struct NoteSection";
    static constexpr std::tuple fields{field<&NoteSection::group_id>("groupId"), field<&NoteSection::id>("id"),
                                       field<&NoteSection::title>("title"), field<&NoteSection::color>("color"),
                                       field<&NoteSection::pages>("pages")};
    static void complete(NoteSection& v, std::uint32_t seen) { complete_id(v, seen); }
};

template <>
struct Record<SectionGroup> {
    static constexpr std::string_view name = "struct SectionGroup";
    static constexpr std::tuple fields{field<&SectionGroup::id>("id"), field<&SectionGroup::title>("title"),
                                       field<&SectionGroup::parent_id>("parentId"),
                                       field<&SectionGroup::color>("color"),
                                       field<&SectionGroup::is_collapsed>("isCollapsed")};
    static void complete(SectionGroup& v, std::uint32_t seen) { complete_id(v, seen); }
};

template <>
struct Record<Notebook> {
    static constexpr std::string_view name = "struct Notebook";
    static constexpr std::tuple fields{field<&Notebook::id>("id"), field<&Notebook::title>("title"),
                                       field<&Notebook::color>("color"), field<&Notebook::sections>("sections"),
                                       field<&Notebook::section_groups>("sectionGroups")};
    static void complete(Notebook& v, std::uint32_t seen) { complete_id(v, seen); }
};

// Without `deleted` the entry keeps the time at which the record was made for reading, and without
// `page` it holds a new untitled page.
template <>
struct Record<DeletedPage> {
    static constexpr std::string_view name = "struct DeletedPage";
    static constexpr std::tuple fields{field<&DeletedPage::section_id>("sectionId"),
                                       field<&DeletedPage::deleted>("deleted"), field<&DeletedPage::page>("page")};
};

template <>
struct Record<WorkspaceSettings> {
    static constexpr std::string_view name = "struct WorkspaceSettings";
    static constexpr std::tuple fields{field<&WorkspaceSettings::selected_page_id>("selectedPageId"),
                                       field<&WorkspaceSettings::dark_mode>("darkMode"),
                                       omissible<&WorkspaceSettings::theme>("theme"),
                                       field<&WorkspaceSettings::horizontal_tabs>("horizontalTabs"),
                                       field<&WorkspaceSettings::ribbon_collapsed>("ribbonCollapsed"),
                                       field<&WorkspaceSettings::zoom>("zoom")};
};

template <>
struct Record<Workspace> {
    static constexpr std::string_view name = "struct Workspace";
    static constexpr std::tuple fields{field<&Workspace::schema_version>("schemaVersion"),
                                       field<&Workspace::revision>("revision"),
                                       field<&Workspace::notebooks>("notebooks"), field<&Workspace::trash>("trash"),
                                       field<&Workspace::settings>("settings")};
};

// One whole text: exactly one value, whitespace around it.
template <class T, class Fill>
Result<T> read_text(std::string_view text, T value, Fill&& fill_value) {
    Reader r(text);
    // `finish` is asked only after the value has been read, so text left over behind a good value
    // is an error too. A half-filled value is dropped, never returned.
    if (!fill_value(r, value) || !r.finish()) return std::unexpected(r.error());
    return value;
}

// --- Writing helpers ---------------------------------------------------------------

// A little more than the JSON text of a page will take, so that writing a whole
// workspace fills one buffer instead of copying a growing one again and again.
std::size_t estimated_size(const NotePage& page) {
    std::size_t n = 400 + page.title.size();
    for (const auto& b : page.blocks) {
        // Attachment bytes count four characters for three bytes, so 300 bytes add 400. The
        // division comes first and drops a remainder of one or two bytes, which the fixed part
        // easily covers.
        n += 560 + b.text.size() + b.marks.size() * 260 + b.data.size() / 3 * 4 + b.file_name.size() +
             b.media_type.size();
        // Two quotes and a comma come with each string, so a tag of 4 bytes counts 7. Characters
        // that need escaping are not counted.
        for (const auto& tag : b.tags) n += tag.size() + 3;
        for (const auto& row : b.cells) {
            n += 3;
            for (const auto& cell : row) n += cell.size() + 3;
        }
    }
    for (const auto& s : page.ink) n += 200 + s.points.size() * 48;
    // A version's `json` is written as a string inside the JSON, where its own quotes are escaped,
    // hence the extra quarter: 8000 bytes count as 10000.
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

void write(Writer& w, const TextFormat& v) { write_record(w, v); }
void write(Writer& w, const TextMark& v) { write_record(w, v); }
void write(Writer& w, const InkPoint& v) { write_record(w, v); }
void write(Writer& w, const InkStroke& v) { write_record(w, v); }
void write(Writer& w, const NoteBlock& v) { write_record(w, v); }
void write(Writer& w, const PageVersion& v) { write_record(w, v); }
void write(Writer& w, const NotePage& v) { write_record(w, v); }
void write(Writer& w, const NoteSection& v) { write_record(w, v); }
void write(Writer& w, const SectionGroup& v) { write_record(w, v); }
void write(Writer& w, const Notebook& v) { write_record(w, v); }
void write(Writer& w, const DeletedPage& v) { write_record(w, v); }
void write(Writer& w, const WorkspaceSettings& v) { write_record(w, v); }
void write(Writer& w, const Workspace& v) { write_record(w, v); }

// --- Readers -------------------------------------------------------------------------

bool read(Reader& r, Workspace& out) { return fill(r, out = Workspace{}); }
// The old contents are replaced before reading starts, so they are gone even when the read fails,
// and `out` may then be partly filled.
bool read(Reader& r, WorkspaceSettings& out) { return fill(r, out = WorkspaceSettings{}); }
// Starting from a blank leaves the id empty, so `complete` draws a random one only when the text
// has none.
bool read(Reader& r, Notebook& out) { return fill(r, out = blank<Notebook>()); }
bool read(Reader& r, SectionGroup& out) { return fill(r, out = blank<SectionGroup>()); }
bool read(Reader& r, NoteSection& out) { return fill(r, out = blank<NoteSection>()); }
bool read(Reader& r, DeletedPage& out) { return fill(r, out = DeletedPage{}); }
bool read(Reader& r, NotePage& out) { return fill(r, out = NotePage{}); }
bool read(Reader& r, NoteBlock& out) { return fill(r, out = blank<NoteBlock>()); }
bool read(Reader& r, TextFormat& out) { return fill(r, out = TextFormat{}); }
bool read(Reader& r, TextMark& out) { return fill(r, out = TextMark{}); }
bool read(Reader& r, InkPoint& out) { return fill(r, out = InkPoint{}); }
bool read(Reader& r, InkStroke& out) { return fill(r, out = blank<InkStroke>()); }
bool read(Reader& r, PageVersion& out) { return fill(r, out = blank<PageVersion>()); }

// --- Whole texts ---------------------------------------------------------------------

std::string to_json(const Workspace& workspace) { return text_of(workspace, estimated_size(workspace)); }
std::string to_json(const NotePage& page) { return text_of(page, estimated_size(page)); }
std::string to_json(const WorkspaceSettings& settings) { return text_of(settings, 128); }
std::string to_json(const TextFormat& format) { return text_of(format, 192); }

// Sized as in `estimated_size`, with 2 for the brackets: ten marks ask for 2602 bytes.
std::string marks_to_json(std::span<const TextMark> marks) {
    Writer w(2 + marks.size() * 260);
    write_value(w, marks);
    return w.take();
}

std::string strings_to_json(std::span<const std::string> strings) {
    Writer w;
    write_value(w, strings);
    return w.take();
}

std::string string_rows_to_json(std::span<const std::vector<std::string>> rows) {
    Writer w;
    write_value(w, rows);
    return w.take();
}

// Lenient about what is absent: a text without `schemaVersion` reads as version 1, and the array
// form is accepted. `workspace_document_from_json` is the stricter entry for whole documents.
Result<Workspace> workspace_from_json(std::string_view text) {
    return read_text(text, Workspace{}, [](Reader& r, Workspace& v) { return fill(r, v); });
}

Result<Workspace> workspace_document_from_json(std::string_view text) {
    Reader r(text);
    json::Type type;
    // The array form has no keys by which a workspace could be told from another list, so it is
    // refused before anything is read.
    if (r.peek(type) && type == json::Type::Array) {
        r.fail_type(Record<Workspace>::name);
        return std::unexpected(r.error());
    }
    // Every written document names its schema, and other files share the workspace's
    // other keys ("revision", "settings"), so only that one key tells a workspace
    // apart. A hand-edited file need not have it first. A fault of the text itself is
    // left to the read, which names it.
    constexpr std::string_view schema = kKeys<Workspace>[key_index<Workspace>("schemaVersion")];
    bool keyed = false;
    std::string_view key;
    // If the text does not open as an object, the scan is skipped and the read at the end reports
    // the error.
    if (r.begin_object()) {
        while (r.next_key(key)) {
            // Only keys of the outermost object get here, because `skip_value` passes over nested
            // ones. The scan has used up part of the text, so the real read starts again from the
            // beginning with its own reader.
            if (same_key(schema, key)) return workspace_from_json(text);
            keyed = true;
            if (!r.skip_value()) break;
        }
    }
    // Reached without a schema key. The complaint about it is made only if the object has some key
    // and the whole text is well formed. So `{}` goes on to the read below and gives a default
    // workspace, while `{"zoom": 2}` fails with "missing field `schemaVersion` of struct
    // Workspace".
    if (keyed && r.end_object() && r.finish()) {
        // `r` has run to the end of the text by now. A second reader fails just inside the opening
        // brace, so the error belongs to the top of the document. Opening the object cannot fail
        // here, as it has already succeeded on the same text.
        Reader at_top(text);
        at_top.begin_object();
        std::string message = "missing field `";
        message += schema;
        message += "` of ";
        message += Record<Workspace>::name;
        at_top.fail(message);
        return std::unexpected(at_top.error());
    }
    return workspace_from_json(text);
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

// A bare list has no `Record` entry, so it goes through `read_value` instead of `fill`; `[]` gives
// an empty list.
Result<std::vector<TextMark>> marks_from_json(std::string_view text) {
    return read_text(text, std::vector<TextMark>{}, [](Reader& r, std::vector<TextMark>& v) { return read_value(r, v); });
}

Result<std::vector<std::string>> strings_from_json(std::string_view text) {
    return read_text(text, std::vector<std::string>{},
                     [](Reader& r, std::vector<std::string>& v) { return read_value(r, v); });
}

// Rows need not be equally long: `[["a", "b"], []]` gives a row of two cells and an empty one.
Result<std::vector<std::vector<std::string>>> string_rows_from_json(std::string_view text) {
    return read_text(text, std::vector<std::vector<std::string>>{},
                     [](Reader& r, std::vector<std::vector<std::string>>& v) { return read_value(r, v); });
}

}  // namespace pimo::model
