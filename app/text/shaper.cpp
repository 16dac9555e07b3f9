#include "app/text/shaper.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <functional>
#include <optional>
#include <utility>

#include <QFontMetricsF>
#include <QPainter>
#include <QString>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <unicode/ubidi.h>
#include <unicode/uchar.h>

#include "app/text/app_caches.h"
#include "app/text/cache_budget.h"
#include "app/text/fonts.h"
#include "app/text/generation_cache.h"
#include "app/text/harfbuzz.h"
#include "core/text.h"

namespace pimo::layout {

namespace {

// Qt font sizes must be positive; nothing legible is smaller than this anyway.
constexpr float smallest_size = 0.25f;

std::size_t hash_font(const FontSpec& f) {
    std::size_t h = hash_bytes(f.family);
    h = hash_mix(h, hash_float(f.pixel_size));
    return hash_mix(h, (f.bold ? 1u : 0u) | (f.italic ? 2u : 0u));
}

struct FontHash {
    std::size_t operator()(const FontSpec& f) const { return hash_font(f); }
};

}  // namespace

// A font with the measures every stretch in it needs, worked out once per font
// rather than once per stretch. Shaped stretches name their font by its serial
// number, never reused on the thread, so an entry that leaves the font cache
// cannot be mistaken for a later one.
struct ResolvedFont {
    QFont font;
    std::size_t hash = 0;    // hash_font of the FontSpec it was made from
    std::uint64_t serial = 0;
    qreal tab_stop = 0;      // four spaces
    float underline_offset = 0.0f;
    float strike_offset = 0.0f;
    std::unique_ptr<HarfBuzzFont> harfbuzz;  // made on first use; null when the font shapes only through Qt
    bool harfbuzz_tried = false;
};

namespace {

struct ShapeKey {
    std::string text;
    std::uint64_t font;  // the font's serial number
    std::size_t hash;
    bool right_to_left;
};

struct ShapeKeyView {
    std::string_view text;
    std::uint64_t font;
    std::size_t hash;
    bool right_to_left;
};

struct ShapeHash {
    using is_transparent = void;
    std::size_t operator()(const ShapeKey& k) const { return k.hash; }
    std::size_t operator()(const ShapeKeyView& k) const { return k.hash; }
    static std::size_t hash(std::string_view text, const ResolvedFont& font, bool right_to_left) {
        return hash_mix(hash_mix(hash_bytes(text), font.hash), right_to_left ? 1u : 0u);
    }
};

struct ShapeEqual {
    using is_transparent = void;
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
        return a.font == b.font && a.right_to_left == b.right_to_left &&
               std::string_view(a.text) == std::string_view(b.text);
    }
};

// The most recent shapings by hash slot, in front of the big cache: a note
// asks for the same few stretches (a space, common words) again and again, and
// this answers them without walking the big cache's scattered nodes.
struct RecentShapings {
    static constexpr std::size_t size = 1024;
    struct Entry {
        std::size_t hash = 0;
        std::uint64_t font = 0;  // serial number
        std::shared_ptr<const Shaping> shaping;
    };
    // Only short stretches come here, so these slots hold little beside the big cache.
    static constexpr std::size_t longest = 64;
    std::vector<Entry> entries = std::vector<Entry>(size);
    std::size_t bytes = 0;  // what the slots' shapings are charged

    Entry& slot(std::size_t hash) { return entries[hash & (size - 1)]; }
    void put(Entry& slot, Entry entry) {
        if (slot.shaping) bytes -= slot.shaping->bytes();
        slot = std::move(entry);
        if (slot.shaping) bytes += slot.shaping->bytes();
    }
    void clear() {
        entries.assign(size, Entry{});
        bytes = 0;
    }
};

// Qt's layouts of the stretches it shaped last. A stretch's caret stops and
// glyphs are read out of Qt's layout when first asked for, and a key's layout
// asks for both soon after shaping (to place the caret, then to paint): read
// from the layout the shaping made, the stretch is shaped once rather than
// again for each. For emoji that is most of a key's time, as Qt decodes each
// emoji's picture anew for its advance whenever it shapes it. A few are kept,
// each of a stretch no longer than a part, found by the shaping's number.
struct KeptLayouts {
    static constexpr std::size_t size = 16;
    struct Entry {
        std::uint64_t shaping = 0;
        std::unique_ptr<QTextLayout> layout;
    };
    std::array<Entry, size> entries;
    std::size_t next = 0;  // the oldest, replaced next

    void put(std::uint64_t shaping, std::unique_ptr<QTextLayout> layout) {
        entries[next] = Entry{shaping, std::move(layout)};
        next = (next + 1) % size;
    }
    QTextLayout* find(std::uint64_t shaping) {
        for (Entry& e : entries) {
            if (e.shaping == shaping && e.layout) return e.layout.get();
        }
        return nullptr;
    }
    void clear() {
        for (Entry& e : entries) e = Entry{};
    }
};

// Numbers the shapings whose Qt layout is kept, across threads, so that one
// thread never takes another's shaping for its own.
std::atomic<std::uint64_t> qt_layout_serial{0};

struct ThreadCaches {
    GenerationCache<ShapeKey, std::shared_ptr<const Shaping>, ShapeHash, ShapeEqual> shapes{budget::shapings - budget::recent_shapings, 16384};
    RecentShapings recent;
    GenerationCache<FontSpec, std::shared_ptr<ResolvedFont>, FontHash, std::equal_to<>> fonts{
        budget::fonts, GenerationCache<FontSpec, std::shared_ptr<ResolvedFont>, FontHash,
                                       std::equal_to<>>::no_entry_limit,
        budget::font_bytes};
    std::uint64_t font_serial = 0;
    ShapingStats stats;
    ShapingEngine engine = ShapingEngine::automatic;
    std::u16string units;  // scratch for the text being shaped
    KeptLayouts kept;

    void clear_shapes() {
        shapes.clear();
        recent.clear();
        kept.clear();
    }

    void clear() {
        clear_shapes();
        fonts.clear();
    }
};

ThreadCaches& caches() { return main_thread_cache<ThreadCaches>(); }

// Line and paragraph separators would end Qt's line early; the layout never
// hands them over inside a piece, and a single line shows them as spaces.
void to_units(std::string_view text, std::u16string& units) {
    units.clear();
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x80) {
            units.push_back(byte == '\n' || byte == '\r' ? u' ' : char16_t(byte));
            ++i;
            continue;
        }
        const char32_t c = text::next_code_point(text, i);
        if (c > 0xFFFF) {
            units.push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
            units.push_back(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            units.push_back(c == 0x2028 || c == 0x2029 ? u' ' : char16_t(c));
        }
    }
}

QString to_qstring(std::string_view text) {
    std::u16string units;
    to_units(text, units);
    return QString(reinterpret_cast<const QChar*>(units.data()), static_cast<qsizetype>(units.size()));
}

// Qt's layout of a text as one unwrapped line.
std::unique_ptr<QTextLayout> qt_layout_of(const QString& units, const QFont& font, qreal tab_stop,
                                          bool right_to_left) {
    auto layout = std::make_unique<QTextLayout>(units, font);
    lay_out_unwrapped(*layout, tab_stop, right_to_left ? Qt::RightToLeft : Qt::LeftToRight);
    return layout;
}

std::shared_ptr<ResolvedFont> font_entry(const FontSpec& font) {
    ThreadCaches& c = caches();
    if (const auto* hit = c.fonts.find(font)) return *hit;
    auto entry = std::make_shared<ResolvedFont>();
    entry->font = theme::make_font(font.family, std::max(font.pixel_size, smallest_size), font.bold, font.italic);
    entry->hash = hash_font(font);
    entry->serial = ++c.font_serial;
    const QFontMetricsF metrics(entry->font);
    entry->tab_stop = metrics.horizontalAdvance(QLatin1Char(' ')) * 4;
    entry->underline_offset = static_cast<float>(metrics.underlinePos());
    entry->strike_offset = static_cast<float>(metrics.strikeOutPos());
    c.fonts.insert(font, entry, budget::font_bytes);
    return entry;
}

}  // namespace

QFont qfont(const FontSpec& font) { return font_entry(font)->font; }

std::shared_ptr<const ResolvedFont> resolve_font(const FontSpec& font) { return font_entry(font); }

Shaping::Shaping(std::string_view text, const FontSpec& font) : Shaping(text, *resolve_font(font)) {}

Shaping::Shaping(std::string_view text, const ResolvedFont& font, Qt::LayoutDirection direction)
    : text_(text), right_to_left_(direction == Qt::RightToLeft) {
    // The entry is the thread's own; only its HarfBuzz side is filled in here, once.
    ResolvedFont& entry = const_cast<ResolvedFont&>(font);
    font_ = entry.font;
    tab_stop_ = entry.tab_stop;
    underline_offset_ = entry.underline_offset;
    strike_offset_ = entry.strike_offset;
    ThreadCaches& c = caches();
    // The direct path shapes left to right only.
    if (c.engine == ShapingEngine::automatic && !text.empty() && !right_to_left_) {
        if (!entry.harfbuzz_tried) {
            entry.harfbuzz = HarfBuzzFont::make(entry.font);
            entry.harfbuzz_tried = true;
        }
        if (entry.harfbuzz) {
            to_units(text, c.units);
            auto glyphs = std::make_unique<HarfBuzzGlyphs>();
            if (entry.harfbuzz->shape(c.units, *glyphs)) {
                width_ = static_cast<float>(static_cast<double>(glyphs->width) / 64);
                advance_ = static_cast<float>(static_cast<double>(glyphs->advance) / 64);
                ascent_ = entry.harfbuzz->ascent();
                descent_ = entry.harfbuzz->descent();
                raw_font_ = entry.harfbuzz->raw_font();
                direct_ = std::move(glyphs);
                return;
            }
        }
    }
    shape_with_qt(font);
}

Shaping::~Shaping() = default;

namespace {
// Per glyph: its shaping, a caret stop, and the index and position Qt's glyph run keeps.
constexpr std::size_t per_glyph = sizeof(HarfBuzzGlyph) + sizeof(CaretStop) + sizeof(quint32) + sizeof(QPointF);
constexpr std::size_t shaping_bytes(std::size_t text, std::size_t glyphs) {
    return sizeof(Shaping) + sizeof(HarfBuzzGlyphs) + 2 * text + glyphs * per_glyph + 256;
}
// The recent table holds only short stretches, so all of it fits its budget.
static_assert(RecentShapings::size * shaping_bytes(RecentShapings::longest, RecentShapings::longest) <=
              budget::recent_shapings);
}  // namespace

std::size_t Shaping::bytes() const {
    if (!parts_.empty()) {
        std::size_t n = sizeof(Shaping) + text_.size() + parts_.capacity() * sizeof(Part);
        for (const Part& part : parts_) n += part.shaping->bytes();
        return n;
    }
    // A stretch Qt shaped has about one glyph per byte (fewer for text beyond ASCII).
    return shaping_bytes(text_.size(), direct_ ? direct_->glyphs.size() : text_.size());
}

namespace {

// A text longer than this many UTF-16 units is shaped in parts; a part is cut at
// the first good place from `shortest_part` units on, at `longest_part` at most.
constexpr std::size_t longest_part = 256;
constexpr std::size_t shortest_part = 128;

// The explicit direction controls: embeddings, overrides, isolates and their ends.
bool is_bidi_control(char16_t c) { return (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069); }

// The blocks of the right-to-left scripts, their digits and marks, and the
// direction controls: text without a character of them runs left to right.
bool in_right_to_left_blocks(char32_t c) {
    return (c >= 0x0590 && c <= 0x08FF) || (c >= 0x200E && c <= 0x206F) || (c >= 0xFB1D && c <= 0xFDFF) ||
           (c >= 0xFE70 && c <= 0xFEFF) || (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF);
}

bool is_right_to_left_letter(UCharDirection d) { return d == U_RIGHT_TO_LEFT || d == U_RIGHT_TO_LEFT_ARABIC; }

// Whether a letter of a joining type joins the one after it (Arabic, Syriac,
// N'Ko...): in logical order, dual-joining letters and joiners join on both
// sides, and a right-joining one (alef, dal, reh, waw and their kin) only the
// one before it.
bool joins_next(int32_t type) {
    return type == U_JT_DUAL_JOINING || type == U_JT_LEFT_JOINING || type == U_JT_JOIN_CAUSING;
}

bool joins_previous(UChar32 c) {
    const auto type = u_getIntPropertyValue(c, UCHAR_JOINING_TYPE);
    return type == U_JT_DUAL_JOINING || type == U_JT_RIGHT_JOINING || type == U_JT_JOIN_CAUSING;
}

// The code point starting at UTF-16 unit `i`, and how many units it takes.
UChar32 code_point_at(std::u16string_view s, std::size_t i, std::size_t& length) {
    const char16_t c = s[i];
    length = 1;
    if (QChar::isHighSurrogate(c) && i + 1 < s.size() && QChar::isLowSurrogate(s[i + 1])) {
        length = 2;
        return static_cast<UChar32>(QChar::surrogateToUcs4(c, s[i + 1]));
    }
    return c;
}

// The levels the bidirectional algorithm gives a line laid out left to right,
// per UTF-16 unit, and what cutting it between two units keeps. Laid out on
// its own, a stretch of the line keeps the levels it has in the line when each
// cut at its ends has a character at the line's own level on one side at least
// (the neutral characters and numbers next to it then resolve as in the line),
// or falls between two letters of a run of the other direction (nothing
// resolves across a strong letter). Explicit direction controls make the
// levels depend on text far away: a line holding any is known only where both
// sides stand at the line's own level. The units must outlive it.
class LineOrder {
public:
    explicit LineOrder(std::u16string_view s) : s_(s) {
        const std::size_t n = s.size();
        UErrorCode error = U_ZERO_ERROR;
        UBiDi* bidi = ubidi_openSized(static_cast<int32_t>(n), 0, &error);
        if (U_SUCCESS(error)) {
            ubidi_setPara(bidi, reinterpret_cast<const UChar*>(s.data()), static_cast<int32_t>(n), UBIDI_LTR,
                          nullptr, &error);
        }
        if (U_SUCCESS(error) && ubidi_getDirection(bidi) == UBIDI_LTR) {
            levels_.assign(n, 0);  // nothing runs right to left
        } else if (U_SUCCESS(error)) {
            const UBiDiLevel* levels = ubidi_getLevels(bidi, &error);
            if (levels && U_SUCCESS(error)) levels_.assign(levels, levels + n);
        }
        if (bidi) ubidi_close(bidi);
        controls_ = std::any_of(s.begin(), s.end(), is_bidi_control);
    }

    bool known() const { return !levels_.empty(); }
    // Whether levels are known everywhere, not only where the line's own level is.
    bool fully_known() const { return known() && !controls_; }
    UBiDiLevel level(std::size_t i) const { return known() ? levels_[i] : 0; }

    // Whether a stretch may end or begin at unit i (0 < i < n) and stand beside
    // the rest as in the whole line: a character at the line's level on one side.
    bool keeps_order(std::size_t i) const {
        if (!known()) return false;
        if (controls_) return levels_[i - 1] == 0 && levels_[i] == 0;
        return levels_[i - 1] == 0 || levels_[i] == 0;
    }

    // Whether a cut at unit i falls between two letters of one right-to-left
    // run, at one level, that do not join: the two sides keep their levels and
    // glyphs, and the run shows the later one left of the earlier. Marks on the
    // letter before the cut go with it.
    bool between_letters(std::size_t i) const { return fully_known() && letters_apart(i); }

    // The same, the levels taken as they are, explicit controls and all: what
    // the parts of a long word are cut by, which take the levels from here.
    bool letters_apart(std::size_t i) const {
        if (!known() || i == 0 || i >= s_.size() || !(levels_[i] & 1) || levels_[i - 1] != levels_[i]) {
            return false;
        }
        std::size_t length = 1;
        const UChar32 next = code_point_at(s_, i, length);
        if (!is_right_to_left_letter(u_charDirection(next))) return false;
        std::size_t before = i;
        while (before > 0) {
            const bool pair =
                before >= 2 && QChar::isLowSurrogate(s_[before - 1]) && QChar::isHighSurrogate(s_[before - 2]);
            before -= pair ? 2 : 1;
            const UChar32 c = code_point_at(s_, before, length);
            const auto joining = u_getIntPropertyValue(c, UCHAR_JOINING_TYPE);
            if (joining == U_JT_TRANSPARENT) continue;
            return is_right_to_left_letter(u_charDirection(c)) && !(joins_next(joining) && joins_previous(next));
        }
        return false;
    }

private:
    std::u16string_view s_;
    std::vector<UBiDiLevel> levels_;
    bool controls_ = false;
};

// The levels ICU gives the text laid out on its own in one direction; none
// when it cannot tell.
std::vector<UBiDiLevel> levels_alone(std::u16string_view units, bool right_to_left) {
    std::vector<UBiDiLevel> levels;
    const auto n = static_cast<int32_t>(units.size());
    UErrorCode error = U_ZERO_ERROR;
    UBiDi* bidi = ubidi_openSized(n, 0, &error);
    if (U_SUCCESS(error)) {
        ubidi_setPara(bidi, reinterpret_cast<const UChar*>(units.data()), n, right_to_left ? UBIDI_RTL : UBIDI_LTR,
                      nullptr, &error);
    }
    if (U_SUCCESS(error)) {
        const UBiDiLevel* got = ubidi_getLevels(bidi, &error);
        if (got && U_SUCCESS(error)) levels.assign(got, got + n);
    }
    if (bidi) ubidi_close(bidi);
    return levels;
}

// Qt lays a control that opens an embedding or an override out at the level
// outside it, as it does the one that closes it, where ICU gives the opening
// one the level inside: the levels of both become the embedding level around
// them, so that a cut comes between the control and the text it opens, and
// the caret there stands where Qt's whole line has it. (Isolates keep ICU's.)
void levels_of_controls(std::u16string_view units, std::vector<UBiDiLevel>& levels) {
    constexpr UBiDiLevel deepest = 125;
    struct Opened {
        UBiDiLevel outside;
        bool isolate;
    };
    std::vector<Opened> opened;
    UBiDiLevel level = 0;
    for (std::size_t i = 0; i < units.size(); ++i) {
        const char16_t c = units[i];
        const bool odd = c == 0x202B || c == 0x202E || c == 0x2067;  // RLE, RLO, RLI
        if ((c >= 0x202A && c <= 0x202E && c != 0x202C) || (c >= 0x2066 && c <= 0x2068)) {
            const bool isolate = c >= 0x2066;
            if (!isolate) levels[i] = level;
            const UBiDiLevel next = static_cast<UBiDiLevel>(odd ? (level + 1) | 1 : (level + 2) & ~1);
            if (next <= deepest) {
                opened.push_back({level, isolate});
                level = next;
            }
        } else if (c == 0x202C) {  // PDF: closes the last embedding inside the isolate, if any
            if (!opened.empty() && !opened.back().isolate) {
                level = opened.back().outside;
                opened.pop_back();
            }
            levels[i] = level;
        } else if (c == 0x2069) {  // PDI: closes the isolate and all opened inside it
            while (!opened.empty() && !opened.back().isolate) opened.pop_back();
            if (!opened.empty()) {
                level = opened.back().outside;
                opened.pop_back();
            }
        }
    }
}

// Where a long text is cut into parts, as UTF-16 offsets; each part's level
// (the lowest of its characters), which decides the direction it is laid out
// in and, as the bidirectional algorithm orders runs, where it stands; and per
// cut, whether the whole line's caret there stands at the end of the part
// before it rather than at the start of the part after it (Qt puts the caret
// at the start of a right-to-left run that follows text of another level
// where that text ends).
struct PartCuts {
    std::vector<std::size_t> cuts;
    std::vector<UBiDiLevel> levels;
    std::vector<bool> caret_before;
};

// The levels are the whole text's. A part laid out on its own in the direction
// of its lowest level gives its characters their levels in the whole text
// relative to that one when no character beside a cut, in either part, is
// below the lower of the two levels at the cut: the text inside a run of the
// other direction is then cut off from what lies outside the run, and numbers
// and neutral characters resolve against what they did in the whole. Qt
// shapes each run of one script and one level on its own, so a cut where the
// level changes, or between two characters of one level, the second a strong
// letter of that level's direction in a script other than the run before it,
// changes no glyph either. Failing such a place within a part's length, a run
// is cut between two letters that do not join (a right-to-left run) or any
// two characters (a left-to-right one), else at any grapheme boundary, else,
// inside one cluster longer than a part, between two of its code points.
PartCuts part_cuts(const QString& s) {
    const auto n = static_cast<std::size_t>(s.size());
    const std::u16string_view units(reinterpret_cast<const char16_t*>(s.utf16()), n);
    const LineOrder order(units);

    // Per UTF-16 unit: a grapheme boundary before it; a strong letter starting
    // there in the direction of its level; its script; the script of the last
    // character before it that has one of its own (Common and Inherited
    // characters take the script of the run they stand in).
    std::vector<bool> boundary(n + 1, false);
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, s);
    for (qsizetype at = 0; at >= 0 && static_cast<std::size_t>(at) <= n; at = graphemes.toNextBoundary()) {
        boundary[static_cast<std::size_t>(at)] = true;
    }
    std::vector<bool> strong(n, false);
    std::vector<QChar::Script> script(n, QChar::Script_Unknown), before(n + 1, QChar::Script_Common);
    QChar::Script run = QChar::Script_Common;
    for (std::size_t i = 0; i < n;) {
        std::size_t length = 1;
        const UChar32 c = code_point_at(units, i, length);
        const UCharDirection direction = u_charDirection(c);
        strong[i] = (order.level(i) & 1) ? is_right_to_left_letter(direction) : direction == U_LEFT_TO_RIGHT;
        script[i] = QChar::script(static_cast<char32_t>(c));
        for (std::size_t k = i; k < i + length; ++k) before[k] = run;
        if (script[i] != QChar::Script_Common && script[i] != QChar::Script_Inherited) run = script[i];
        i += length;
        before[i] = run;
    }
    const auto script_changes = [&](std::size_t i) {
        return script[i] != QChar::Script_Common && script[i] != QChar::Script_Inherited && script[i] != before[i];
    };
    std::vector<UBiDiLevel> levels(n, 0);
    for (std::size_t i = 0; i < n; ++i) levels[i] = order.level(i);
    if (std::any_of(units.begin(), units.end(), is_bidi_control)) levels_of_controls(units, levels);
    const auto level = [&](std::size_t i) { return levels[i]; };
    const auto inside_pair = [&](std::size_t i) {
        return QChar::isLowSurrogate(units[i]) && QChar::isHighSurrogate(units[i - 1]);
    };

    // The best cut in (start, limit], limit < n, every character there at or
    // above the part's own floor: the first clean one from `shortest_part` on,
    // else the last clean one, else the last between letters, else the last
    // grapheme boundary, else the last code point boundary; each with no
    // character of the part below the lower level beside it.
    const auto best_cut = [&](std::size_t start, std::size_t limit) {
        std::size_t last_clean = 0, letters = 0, grapheme = 0, code_point = 0;
        UBiDiLevel lowest = level(start);
        for (std::size_t i = start + 1; i <= limit; ++i) {
            lowest = std::min(lowest, level(i - 1));
            if (inside_pair(i) || lowest < std::min(level(i - 1), level(i))) continue;
            code_point = i;
            if (!boundary[i]) continue;
            grapheme = i;
            if (level(i - 1) != level(i) || (strong[i] && script_changes(i))) {
                if (i - start >= shortest_part) return i;
                last_clean = i;
            } else if ((level(i) & 1) == 0 || order.letters_apart(i)) {
                letters = i;
            }
        }
        if (last_clean != 0) return last_clean;
        if (letters != 0) return letters;
        return grapheme != 0 ? grapheme : code_point;
    };

    // The cuts, those in `forced` among them (in order).
    const auto cut_into_parts = [&](const std::vector<std::size_t>& forced) {
        std::vector<std::size_t> cuts;
        auto next_forced = forced.begin();
        UBiDiLevel floor = 0;  // no character of the part at `start` is below it
        for (std::size_t start = 0;;) {
            while (next_forced != forced.end() && *next_forced <= start) ++next_forced;
            // Where the part must end at the latest: before the first character
            // below its floor, looked for a part's length ahead.
            const std::size_t reach = std::min(n, start + longest_part + 1);
            std::size_t end = start;
            while (end < reach && level(end) >= floor) ++end;
            if (next_forced != forced.end() && *next_forced < end) end = *next_forced;
            if (end == n && n - start <= longest_part) break;
            const std::size_t cut = end - start <= longest_part ? end : best_cut(start, start + longest_part);
            cuts.push_back(cut);
            floor = std::min(level(cut - 1), level(cut));
            start = cut;
        }
        return cuts;
    };
    // The lowest level of the part [from, to).
    const auto lowest_of = [&](std::size_t from, std::size_t to) {
        UBiDiLevel lowest = level(from);
        for (std::size_t i = from + 1; i < to && lowest > 0; ++i) lowest = std::min(lowest, level(i));
        return lowest;
    };

    // A character may take its level from text beyond a cut: a bracket from
    // the one that pairs with it, a number from the letter before it. Laid out
    // alone, a part then shows it at another level than the whole line does.
    // Such characters stand in parts of their own, cut off as any cut is.
    PartCuts result;
    const bool any_right_to_left = std::any_of(levels.begin(), levels.end(), [](UBiDiLevel l) { return l > 0; });
    std::vector<std::size_t> forced;
    for (int round = 0;; ++round) {
        result.cuts = cut_into_parts(forced);
        if (!any_right_to_left || round == 4) break;
        std::vector<std::size_t> more;
        const auto force = [&](std::size_t at) {
            if (at > 0 && at < n) more.push_back(at);
        };
        std::size_t from = 0;
        for (std::size_t k = 0; k <= result.cuts.size(); ++k) {
            const std::size_t to = k < result.cuts.size() ? result.cuts[k] : n;
            const UBiDiLevel lowest = lowest_of(from, to);
            const std::vector<UBiDiLevel> alone =
                to - from > 1 ? levels_alone(units.substr(from, to - from), lowest & 1) : std::vector<UBiDiLevel>{};
            const auto differs = [&](std::size_t i) {
                return !is_bidi_control(units[i]) && alone[i - from] + lowest - (lowest & 1) != level(i);
            };
            for (std::size_t i = from; i < to && !alone.empty(); ++i) {
                if (!differs(i)) continue;
                std::size_t last = i;
                while (last + 1 < to && differs(last + 1)) ++last;
                std::size_t end = last + 1;
                if (end < n && QChar::isLowSurrogate(units[end]) && QChar::isHighSurrogate(units[end - 1])) ++end;
                // Cut before and after them, and where the text at or above
                // the lower level beside each cut begins or ends, so that no
                // part beside a cut holds a character below that level.
                const UBiDiLevel before = i > 0 ? std::min(level(i - 1), level(i)) : 0;
                std::size_t region = i;
                while (region > 0 && level(region - 1) >= before) --region;
                const UBiDiLevel after = end < n ? std::min(level(end - 1), level(end)) : 0;
                std::size_t inside = end;
                while (inside > i && level(inside - 1) >= after) --inside;
                for (const std::size_t at : {region, i, inside, end}) force(at);
                i = end - 1;
            }
            from = to;
        }
        if (more.empty()) break;
        forced.insert(forced.end(), more.begin(), more.end());
        std::sort(forced.begin(), forced.end());
        forced.erase(std::unique(forced.begin(), forced.end()), forced.end());
    }

    result.levels.assign(result.cuts.size() + 1, 0);
    result.caret_before.assign(result.cuts.size(), false);
    std::size_t from = 0;
    for (std::size_t k = 0; k < result.levels.size(); ++k) {
        const std::size_t to = k < result.cuts.size() ? result.cuts[k] : n;
        result.levels[k] = lowest_of(from, to);
        from = to;
    }
    for (std::size_t k = 0; k < result.cuts.size(); ++k) {
        const std::size_t c = result.cuts[k];
        result.caret_before[k] = (level(c) & 1) && level(c - 1) != level(c);
    }
    return result;
}

}  // namespace

StretchCuts::StretchCuts(std::string_view text, std::size_t from, std::size_t to) : from_(from) {
    kinds_.assign(to - from + 1, 0);
    constexpr std::size_t context = 64;
    std::size_t begin = from - std::min(from, context);
    while (begin > 0 && text::is_continuation(text[begin])) --begin;
    std::size_t end = std::min(text.size(), to + context);
    while (end < text.size() && text::is_continuation(text[end])) ++end;
    const std::string_view window = text.substr(begin, end - begin);
    // Text without a character of the blocks of right-to-left scripts runs
    // left to right throughout.
    const auto may_run_right_to_left = in_right_to_left_blocks;
    bool right_to_left = false;
    for (std::size_t byte = 0; byte < window.size() && !right_to_left;) {
        if (static_cast<unsigned char>(window[byte]) < 0x80) {
            ++byte;
            continue;
        }
        right_to_left = may_run_right_to_left(text::next_code_point(window, byte));
    }
    if (!right_to_left) {
        std::fill(kinds_.begin(), kinds_.end(), in_order);
        return;
    }
    // The window in UTF-16, and the unit each of its bytes falls in.
    std::u16string units;
    std::vector<std::uint32_t> unit_of(window.size() + 1, 0);
    for (std::size_t byte = 0; byte < window.size();) {
        const std::size_t at = byte;
        const char32_t c = text::next_code_point(window, byte);
        for (std::size_t b = at; b < byte; ++b) unit_of[b] = static_cast<std::uint32_t>(units.size());
        if (c > 0xFFFF) {
            units.push_back(char16_t(0xD800 + ((c - 0x10000) >> 10)));
            units.push_back(char16_t(0xDC00 + ((c - 0x10000) & 0x3FF)));
        } else {
            units.push_back(static_cast<char16_t>(c));
        }
    }
    unit_of[window.size()] = static_cast<std::uint32_t>(units.size());
    const LineOrder order(units);
    for (std::size_t byte = from; byte <= to; ++byte) {
        if (byte == 0 || byte >= text.size()) {
            kinds_[byte - from] = in_order;
            continue;
        }
        const std::size_t unit = unit_of[byte - begin];
        if (unit == 0 || unit >= units.size()) continue;
        kinds_[byte - from] = static_cast<std::uint8_t>((order.keeps_order(unit) ? in_order : 0) |
                                                        (order.between_letters(unit) ? in_run : 0));
    }
}

bool Shaping::shape_in_parts(const QString& units, const ResolvedFont& font) {
    if (static_cast<std::size_t>(units.size()) <= longest_part) return false;
    const PartCuts parts = part_cuts(units);
    // The byte each cut falls on.
    std::vector<std::uint32_t> bytes;
    bytes.reserve(parts.cuts.size() + 2);
    bytes.push_back(0);
    std::size_t byte = 0, unit = 0;
    for (const std::size_t cut : parts.cuts) {
        while (unit < cut && byte < text_.size()) unit += text::next_code_point(text_, byte) > 0xFFFF ? 2 : 1;
        bytes.push_back(static_cast<std::uint32_t>(byte));
    }
    bytes.push_back(static_cast<std::uint32_t>(text_.size()));
    parts_.reserve(bytes.size() - 1);
    for (std::size_t k = 0; k + 1 < bytes.size(); ++k) {
        // Each part holds at most a part's length, so it is shaped whole.
        const Qt::LayoutDirection direction = (parts.levels[k] & 1) ? Qt::RightToLeft : Qt::LeftToRight;
        Part part{shape_text(std::string_view(text_).substr(bytes[k], bytes[k + 1] - bytes[k]), font, direction),
                  bytes[k], 0.0f, k > 0 && parts.caret_before[k - 1]};
        ascent_ = std::max(ascent_, part.shaping->ascent());
        descent_ = std::max(descent_, part.shaping->descent());
        parts_.push_back(std::move(part));
    }
    // Side by side by their advances, in the order the bidirectional algorithm
    // gives runs of their levels; the width leaves room for what the rightmost
    // part's last glyph reaches past its advance.
    std::vector<int32_t> visual(parts_.size());
    UBiDiLevel highest = 0;
    for (const UBiDiLevel level : parts.levels) highest = std::max(highest, level);
    if (highest > 0) {
        ubidi_reorderVisual(parts.levels.data(), static_cast<int32_t>(parts.levels.size()), visual.data());
    } else {
        for (std::size_t k = 0; k < visual.size(); ++k) visual[k] = static_cast<int32_t>(k);
    }
    double x = 0;
    for (const int32_t k : visual) {
        Part& part = parts_[static_cast<std::size_t>(k)];
        part.x = static_cast<float>(x);
        x += part.shaping->advance_;
    }
    advance_ = static_cast<float>(x);
    const Part& rightmost = parts_[static_cast<std::size_t>(visual.back())];
    width_ = rightmost.x + rightmost.shaping->width_;
    return true;
}

void Shaping::shape_with_qt(const ResolvedFont& font) {
    const QString units = to_qstring(text_);
    if (shape_in_parts(units, font)) return;
    std::unique_ptr<QTextLayout> layout = qt_layout_of(units, font_, tab_stop_, right_to_left_);
    const QTextLine line = layout->lineAt(0);
    width_ = static_cast<float>(line.naturalTextWidth());
    // Where the next text stands: the sum of the glyphs' advances. (The caret at
    // the text's end may stand elsewhere, at the left end of a right-to-left run.)
    advance_ = static_cast<float>(line.horizontalAdvance());
    ascent_ = static_cast<float>(line.ascent());
    descent_ = static_cast<float>(line.descent());
    qt_layout_ = ++qt_layout_serial;
    caches().kept.put(qt_layout_, std::move(layout));
}

QTextLayout& Shaping::qt_layout(std::unique_ptr<QTextLayout>& made) const {
    if (QTextLayout* kept = caches().kept.find(qt_layout_)) return *kept;
    made = qt_layout_of(to_qstring(text_), font_, tab_stop_, right_to_left_);
    return *made;
}

const std::vector<CaretStop>& Shaping::stops() const {
    std::call_once(stops_once_, [this] {
        if (direct_) {
            direct_stops();
            return;
        }
        if (!parts_.empty()) {
            // The parts' stops where the parts stand. Where two parts meet, the
            // whole line's caret stands where the part after begins, or where
            // the one before ends when a right-to-left run begins there.
            for (const Part& part : parts_) {
                const std::vector<CaretStop>& stops = part.shaping->stops();
                std::size_t first = 0;
                if (!stops_.empty()) {
                    if (part.caret_before) {
                        first = 1;
                    } else {
                        stops_.pop_back();
                    }
                }
                for (std::size_t i = first; i < stops.size(); ++i) {
                    stops_.push_back({part.byte + stops[i].byte, part.x + stops[i].x});
                }
            }
            return;
        }
        std::unique_ptr<QTextLayout> made;
        const QTextLayout& layout = qt_layout(made);
        const QTextLine line = layout.lineAt(0);
        const qsizetype units = layout.text().size();
        std::vector<int> at{0};
        stops_.push_back({0, static_cast<float>(line.cursorToX(0))});
        std::size_t byte = 0;
        int unit = 0;
        bool may_run_right_to_left = right_to_left_;
        while (unit < units) {
            int next = layout.nextCursorPosition(unit);
            if (next <= unit) next = unit + 1;
            while (unit < next && byte < text_.size()) {
                const char32_t c = text::next_code_point(text_, byte);
                unit += c > 0xFFFF ? 2 : 1;
                may_run_right_to_left = may_run_right_to_left || in_right_to_left_blocks(c);
            }
            at.push_back(unit);
            stops_.push_back({static_cast<std::uint32_t>(byte), static_cast<float>(line.cursorToX(unit))});
        }
        if (may_run_right_to_left && stops_.size() > 2) mend_stops(layout, at);
    });
    return stops_;
}

namespace {

// The left and right edges of the glyphs of the characters [from, to) of a
// laid-out line, by their advances; marks, which advance nothing, count only
// when nothing else does. None when the characters show no glyph.
std::optional<std::pair<double, double>> glyph_span(const QTextLayout& layout, int from, int to) {
    double left = 0, right = 0, mark_left = 0, mark_right = 0;
    bool any = false, any_mark = false;
    for (const QGlyphRun& run : layout.glyphRuns(from, to - from)) {
        const QList<QPointF> positions = run.positions();
        const QList<QPointF> advances = run.rawFont().advancesForGlyphIndexes(run.glyphIndexes());
        for (qsizetype g = 0; g < positions.size() && g < advances.size(); ++g) {
            const double x = positions[g].x(), advance = advances[g].x();
            double& l = advance > 0 ? left : mark_left;
            double& r = advance > 0 ? right : mark_right;
            bool& seen = advance > 0 ? any : any_mark;
            l = seen ? std::min(l, x) : x;
            r = seen ? std::max(r, x + advance) : x + advance;
            seen = true;
        }
    }
    if (any) return std::pair(left, right);
    if (any_mark) return std::pair(mark_left, mark_right);
    return std::nullopt;
}

}  // namespace

// Qt's cursor is set right in two places, both inside text running right to
// left, reading the glyphs of the two characters beside the stop:
// - Where the level changes inside a part laid out right to left, Qt puts the
//   caret as a line of that direction does (at the end of the text before a
//   left-to-right run, at the start of a right-to-left one) and the whole line,
//   left to right, the other way round: the stop goes where the line has it.
// - After a ligature inside a right-to-left run (lam and alef), Qt puts the
//   caret at the run's other end; the stops of such a run then no longer fall
//   in order from its right edge to its left. A stop out of order there goes
//   where the glyphs of the characters beside it meet, when they are apart.
void Shaping::mend_stops(const QTextLayout& layout, const std::vector<int>& at) const {
    const QString& text = layout.text();
    const std::vector<UBiDiLevel> levels = levels_alone(
        std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), std::size_t(text.size())), right_to_left_);
    if (levels.empty()) return;
    const auto level = [&](int unit) { return levels[static_cast<std::size_t>(unit)]; };

    // Inside a run of the other direction: the stop between two characters of it.
    const std::size_t last = stops_.size() - 1;
    const auto inside = [&](std::size_t k) {
        return k > 0 && k < last && (level(at[k]) & 1) && level(at[k] - 1) == level(at[k]) &&
               level(at[k - 1]) == level(at[k]);
    };
    std::vector<std::size_t> out_of_order;
    for (std::size_t k = 1; k < last; ++k) {
        if (!inside(k)) continue;
        constexpr float slack = 0.01f;
        if ((inside(k - 1) && stops_[k].x > stops_[k - 1].x + slack) ||
            (inside(k + 1) && stops_[k].x < stops_[k + 1].x - slack)) {
            out_of_order.push_back(k);
        }
    }
    for (const std::size_t k : out_of_order) {
        const auto before = glyph_span(layout, at[k - 1], at[k]);
        const auto after = glyph_span(layout, at[k], at[k + 1]);
        // Apart: the character after stands left of the one before. One glyph
        // for both (inside the ligature) keeps Qt's share of it.
        if (before && after && after->second <= before->first + 0.01) stops_[k].x = static_cast<float>(before->first);
    }

    if (!right_to_left_) return;
    for (std::size_t k = 1; k < last; ++k) {
        const int unit = at[k];
        const UBiDiLevel was = level(unit - 1), is = level(unit);
        if (was == is) continue;
        if (is & 1) {
            // The line's caret: where the text before ends.
            if (const auto span = glyph_span(layout, at[k - 1], unit)) {
                stops_[k].x = static_cast<float>((was & 1) ? span->first : span->second);
            }
        } else if (const auto span = glyph_span(layout, unit, at[k + 1])) {
            // The line's caret: at the start of the left-to-right run.
            stops_[k].x = static_cast<float>(span->first);
        }
    }
}

// A stop at every character boundary: before each character that is not a
// mark on the one before. Inside a cluster of several characters (a ligature)
// the stops divide its first glyph's advance evenly, as Qt's cursor does.
void Shaping::direct_stops() const {
    const std::vector<HarfBuzzGlyph>& glyphs = direct_->glyphs;
    std::vector<std::int64_t> pen(glyphs.size() + 1, 0);
    for (std::size_t g = 0; g < glyphs.size(); ++g) pen[g + 1] = pen[g] + glyphs[g].advance;
    // The first glyph of the cluster holding each UTF-16 unit; the direct path
    // never sees surrogates, so units and characters coincide.
    std::vector<std::uint32_t> units;
    std::size_t byte = 0;
    std::vector<std::size_t> unit_byte;
    while (byte < text_.size()) {
        unit_byte.push_back(byte);
        units.push_back(text::next_code_point(text_, byte));
    }
    const std::size_t n = units.size();
    std::vector<std::uint32_t> cluster_glyph(n, 0);
    {
        std::size_t unit = 0;
        std::uint32_t last_cluster = ~0u;  // wraps to 0 on the first glyph
        std::uint32_t last_glyph = 0;
        for (std::size_t g = 0; g < glyphs.size(); ++g) {
            const std::uint32_t cluster = glyphs[g].cluster;
            if (cluster == last_cluster) continue;
            while (last_cluster++ < cluster && unit < n) cluster_glyph[unit++] = last_glyph;
            last_glyph = static_cast<std::uint32_t>(g);
            last_cluster = cluster;
        }
        while (unit < n) cluster_glyph[unit++] = last_glyph;
    }
    auto x_at = [&](std::size_t unit) -> float {
        const std::uint32_t g = cluster_glyph[unit];
        std::int64_t x = pen[g];
        std::size_t inside = 0;
        for (std::size_t i = unit; i > 0 && cluster_glyph[i - 1] == g; --i) ++inside;
        if (inside > 0) {
            std::size_t length = 0;
            for (std::size_t i = unit - inside; i < n && cluster_glyph[i] == g; ++i) ++length;
            x += static_cast<std::int64_t>(glyphs[g].advance) * static_cast<std::int64_t>(inside) /
                 static_cast<std::int64_t>(length);
        }
        return static_cast<float>(static_cast<double>(x) / 64);
    };
    stops_.push_back({0, n > 0 ? x_at(0) : 0.0f});
    for (std::size_t unit = 1; unit < n; ++unit) {
        const auto category = QChar::category(units[unit]);
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing) continue;
        stops_.push_back({static_cast<std::uint32_t>(unit_byte[unit]), x_at(unit)});
    }
    if (n > 0) stops_.push_back({static_cast<std::uint32_t>(text_.size()), static_cast<float>(double(pen.back()) / 64)});
}

const QList<QGlyphRun>& Shaping::glyphs() const {
    std::call_once(glyphs_once_, [this] {
        if (!parts_.empty()) {
            for (const Part& part : parts_) {
                for (QGlyphRun run : part.shaping->glyphs()) {
                    QList<QPointF> positions = run.positions();
                    for (QPointF& p : positions) p.rx() += part.x;
                    run.setPositions(positions);
                    glyphs_.push_back(std::move(run));
                }
            }
            return;
        }
        if (direct_) {
            QList<quint32> indexes;
            QList<QPointF> positions;
            indexes.reserve(qsizetype(direct_->glyphs.size()));
            positions.reserve(qsizetype(direct_->glyphs.size()));
            std::int64_t pen = 0;
            for (const HarfBuzzGlyph& g : direct_->glyphs) {
                indexes.push_back(g.glyph);
                positions.push_back(QPointF(double(pen + g.x_offset) / 64, double(g.y_offset) / 64));
                pen += g.advance;
            }
            QGlyphRun run;
            run.setRawFont(raw_font_);
            run.setGlyphIndexes(indexes);
            run.setPositions(positions);
            glyphs_.push_back(std::move(run));
            return;
        }
        std::unique_ptr<QTextLayout> made;
        const QTextLayout& layout = qt_layout(made);
        const QTextLine line = layout.lineAt(0);
        glyphs_ = layout.glyphRuns();
        // Qt places the glyphs below the line's top; keep them on the baseline.
        const QPointF up(0, line.ascent());
        for (QGlyphRun& run : glyphs_) {
            QList<QPointF> positions = run.positions();
            for (QPointF& p : positions) p -= up;
            run.setPositions(positions);
        }
    });
    return glyphs_;
}

void Shaping::draw(QPainter& painter, QPointF baseline_origin) const {
    for (const QGlyphRun& run : glyphs()) painter.drawGlyphRun(baseline_origin, run);
}

std::shared_ptr<const Shaping> shape_text(std::string_view text, const FontSpec& font) {
    return shape_text(text, *resolve_font(font));
}

std::shared_ptr<const Shaping> shape_text(std::string_view text, const ResolvedFont& font,
                                          Qt::LayoutDirection direction) {
    ThreadCaches& c = caches();
    const bool right_to_left = direction == Qt::RightToLeft;
    const std::size_t hash = ShapeHash::hash(text, font, right_to_left);
    RecentShapings::Entry& recent = c.recent.slot(hash);
    if (recent.hash == hash && recent.font == font.serial && recent.shaping &&
        recent.shaping->right_to_left() == right_to_left && recent.shaping->text() == text) {
        ++c.stats.reused;
        return recent.shaping;
    }
    const bool short_text = text.size() <= RecentShapings::longest;
    if (const auto* hit = c.shapes.find(ShapeKeyView{text, font.serial, hash, right_to_left})) {
        ++c.stats.reused;
        std::shared_ptr<const Shaping> found = *hit;
        if (short_text) c.recent.put(recent, {hash, font.serial, found});
        return found;
    }
    auto shaping = std::make_shared<const Shaping>(text, font, direction);
    ++c.stats.shaped;
    const std::size_t bytes = shaping->bytes() + text.size() + sizeof(ShapeKey) + 64;
    if (c.shapes.insert(ShapeKey{std::string(text), font.serial, hash, right_to_left}, shaping, bytes) &&
        short_text) {
        c.recent.put(recent, {hash, font.serial, shaping});
    }
    return shaping;
}

void set_shaping_engine(ShapingEngine engine) {
    ThreadCaches& c = caches();
    if (c.engine == engine) return;
    c.engine = engine;
    c.clear_shapes();
}

ShapingStats shaping_stats() { return caches().stats; }

std::size_t shaping_cache_bytes() {
    const ThreadCaches& c = caches();
    return c.shapes.bytes() + c.recent.bytes + c.fonts.bytes();
}

std::size_t resolved_font_count() { return caches().fonts.size(); }

void clear_shaping_cache() {
    caches().clear_shapes();
    caches().stats = {};
}

ShapedLine::ShapedLine(std::shared_ptr<const Shaping> shaping, const Decoration& decoration)
    : shaping_(std::move(shaping)), decoration_(decoration) {}

std::string_view ShapedLine::text() const { return shaping_ ? shaping_->text() : std::string_view(); }
std::size_t ShapedLine::length() const { return shaping_ ? shaping_->length() : 0; }
float ShapedLine::width() const { return shaping_ ? shaping_->width() : 0.0f; }
float ShapedLine::ascent() const { return shaping_ ? shaping_->ascent() : 0.0f; }
float ShapedLine::descent() const { return shaping_ ? shaping_->descent() : 0.0f; }

float ShapedLine::x_at(std::size_t byte) const {
    if (!shaping_ || byte == 0) return 0.0f;
    if (byte >= shaping_->length()) return shaping_->width();
    const std::vector<CaretStop>& stops = shaping_->stops();
    const auto stop = std::lower_bound(stops.begin(), stops.end(), byte,
                                       [](const CaretStop& s, std::size_t b) { return s.byte < b; });
    return stop == stops.end() ? shaping_->width() : stop->x;
}

std::size_t ShapedLine::index_at(float x) const {
    if (!shaping_) return 0;
    const std::size_t length = shaping_->length();
    if (shaping_->shaped_directly()) {
        // One run left to right: the stops grow with x.
        CaretStop previous{0, 0.0f};
        for (const CaretStop& stop : shaping_->stops()) {
            if (stop.x >= x) {
                const std::size_t chosen = (x - previous.x <= stop.x - x) ? previous.byte : stop.byte;
                return std::min(chosen, length);
            }
            previous = stop;
        }
        return length;
    }
    // Runs of either direction: the stops, in text order, go back and forth.
    // The nearest wins, the text's ends where `x_at` puts the caret (its left
    // edge, and where the next text would stand), so that the caret lands where
    // the pointer is. Of stops at one x, the last left of x or the first right
    // of it, as for text in one direction.
    std::size_t chosen = 0;
    float chosen_x = 0.0f;
    float distance = std::abs(x);
    const float end = shaping_->advance();
    for (const CaretStop& stop : shaping_->stops()) {
        const float at = stop.byte == 0 ? 0.0f : stop.byte >= length ? end : stop.x;
        const float d = std::abs(x - at);
        if (d < distance || (d == distance && (at < chosen_x || (at == chosen_x && at < x)))) {
            chosen = stop.byte;
            chosen_x = at;
            distance = d;
        }
    }
    return std::min(chosen, length);
}

void ShapedLine::paint(QPainter& painter, QPointF top_left) const {
    if (!shaping_) return;
    const Shaping& s = *shaping_;
    const double width = s.width();
    const double baseline = top_left.y() + s.ascent();
    if (decoration_.background != 0) {
        painter.fillRect(QRectF(top_left.x(), top_left.y(), width, double(s.ascent()) + s.descent()),
                         QColor::fromRgba(decoration_.background));
    }
    const QColor color = QColor::fromRgba(decoration_.color);
    painter.setPen(color);
    s.draw(painter, QPointF(top_left.x(), baseline));
    if (decoration_.underline_from < decoration_.underline_to) {
        const double x0 = x_at(decoration_.underline_from);
        const double x1 = x_at(decoration_.underline_to);
        painter.fillRect(QRectF(top_left.x() + x0, baseline + s.underline_offset(), x1 - x0, 1.0), color);
    }
    if (decoration_.strike) {
        painter.fillRect(QRectF(top_left.x(), baseline - s.strike_offset(), width, 1.0), color);
    }
}

// ---------------------------------------------------------------- glyphs of a range of characters

namespace {

// The UTF-16 unit at which each of the bytes `from` and `to` (from <= to)
// of the text falls; a byte inside a character counts as that character's end.
std::pair<std::size_t, std::size_t> units_of(std::string_view text, std::size_t from, std::size_t to) {
    std::size_t byte = 0, unit = 0, unit_from = 0;
    bool found_from = false;
    while (byte < text.size()) {
        if (!found_from && byte >= from) {
            unit_from = unit;
            found_from = true;
        }
        if (byte >= to) break;
        unit += text::next_code_point(text, byte) > 0xFFFF ? 2 : 1;
    }
    if (!found_from) unit_from = unit;
    return {unit_from, unit};
}

}  // namespace

void Shaping::glyph_spans(std::size_t from, std::size_t to, float dx, std::vector<GlyphSpan>& out) const {
    to = std::min(to, text_.size());
    if (from >= to) return;
    if (!parts_.empty()) {
        for (const Part& part : parts_) {
            const std::size_t end = part.byte + part.shaping->length();
            if (end <= from) continue;
            if (part.byte >= to) break;
            part.shaping->glyph_spans(std::max<std::size_t>(from, part.byte) - part.byte, std::min(to, end) - part.byte,
                                      dx + part.x, out);
        }
        return;
    }
    if (direct_) {
        // One direction: the characters' clusters stand in text order, each
        // from its caret stop to the next.
        const std::vector<CaretStop>& s = stops();
        const auto x_of = [&](std::size_t byte) {
            const auto stop = std::lower_bound(s.begin(), s.end(), byte,
                                               [](const CaretStop& c, std::size_t b) { return c.byte < b; });
            return stop == s.end() ? advance_ : stop->x;
        };
        out.push_back({dx + x_of(from), dx + x_of(to)});
        return;
    }
    // Qt tells, per character, the glyphs it shaped for it and the x they cover
    // (a share of a ligature's advance for a character inside one).
    std::unique_ptr<QTextLayout> made;
    const QTextLayout& layout = qt_layout(made);
    const QTextLine line = layout.lineAt(0);
    const auto [unit_from, unit_to] = units_of(text_, from, to);
    const std::u16string_view units(reinterpret_cast<const char16_t*>(layout.text().utf16()),
                                    static_cast<std::size_t>(layout.text().size()));
    for (std::size_t unit = unit_from; unit < unit_to && unit < units.size();) {
        const std::size_t length =
            QChar::isHighSurrogate(units[unit]) && unit + 1 < units.size() && QChar::isLowSurrogate(units[unit + 1])
                ? 2
                : 1;
        for (const QGlyphRun& run : line.glyphRuns(static_cast<int>(unit), static_cast<int>(length))) {
            const QRectF box = run.boundingRect();
            out.push_back({dx + static_cast<float>(box.left()), dx + static_cast<float>(box.right())});
        }
        unit += length;
    }
}

bool Shaping::runs_right_to_left(std::size_t from, std::size_t to) const {
    to = std::min(to, text_.size());
    if (from >= to || direct_) return false;
    if (!parts_.empty()) {
        const Part* previous = nullptr;
        for (const Part& part : parts_) {
            const std::size_t end = part.byte + part.shaping->length();
            if (end <= from) continue;
            if (part.byte >= to) break;
            if (previous && part.x < previous->x) return true;
            if (part.shaping->runs_right_to_left(std::max<std::size_t>(from, part.byte) - part.byte,
                                                 std::min(to, end) - part.byte)) {
                return true;
            }
            previous = &part;
        }
        return false;
    }
    // The levels of the text laid out left to right, as Qt lays it out; where
    // ICU cannot tell them, the glyphs tell where the characters stand.
    std::u16string units;
    to_units(text_, units);
    const std::vector<UBiDiLevel> levels = levels_alone(units, false);
    if (levels.empty()) return true;
    const auto [unit_from, unit_to] = units_of(text_, from, to);
    return std::any_of(levels.begin() + static_cast<std::ptrdiff_t>(unit_from),
                       levels.begin() + static_cast<std::ptrdiff_t>(std::min(unit_to, levels.size())),
                       [](UBiDiLevel level) { return level > 0; });
}

void ShapedLine::glyph_spans(std::size_t from, std::size_t to, float dx, std::vector<GlyphSpan>& out) const {
    if (shaping_) shaping_->glyph_spans(from, to, dx, out);
}

bool ShapedLine::runs_right_to_left(std::size_t from, std::size_t to) const {
    return shaping_ && shaping_->runs_right_to_left(from, to);
}

}  // namespace pimo::layout
