#include "app/text/harfbuzz.h"

#include <hb-ot.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <iterator>

#include <QByteArray>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QString>
#include <QTextLayout>

namespace pimo::layout {

QTextLine lay_out_unwrapped(QTextLayout& layout, qreal tab_stop, Qt::LayoutDirection direction) {
    // Qt otherwise drops the glyphs at the end of the layout and shapes the
    // text again for the first caret position or glyph run asked of it.
    layout.setCacheEnabled(true);
    QTextOption option;
    // The page lays its lines out left to right, in typed order. Qt would
    // otherwise take the direction of the text's first strong letter, so that
    // a stretch beginning with a Hebrew letter would show all its runs in
    // reverse: where a word is cut would change the order it shows. Only a
    // part of a long word lying inside a right-to-left run is laid out right
    // to left, as the run lays out its characters.
    option.setTextDirection(direction);
    // Right-aligned in a line a billion pixels wide, a right-to-left line
    // would stand far off; its left edge stays at 0 as a left-to-right one's.
    option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    option.setWrapMode(QTextOption::NoWrap);
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    option.setTabStopDistance(tab_stop);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1e9);
    layout.endLayout();
    return line;
}

namespace {

hb_blob_t* reference_table(hb_face_t*, hb_tag_t tag, void* user_data) {
    const auto* raw = static_cast<const QRawFont*>(user_data);
    const char name[4] = {char(tag >> 24), char(tag >> 16), char(tag >> 8), char(tag)};
    auto* table = new QByteArray(raw->fontTable(name));
    if (table->isEmpty()) {
        delete table;
        return hb_blob_get_empty();
    }
    return hb_blob_create(table->constData(), static_cast<unsigned>(table->size()), HB_MEMORY_MODE_READONLY, table,
                          [](void* p) { delete static_cast<QByteArray*>(p); });
}

std::int32_t to_fixed(qreal v) { return static_cast<std::int32_t>(std::lround(v * 64)); }

// Qt rounds 26.6 values half up.
std::int32_t round_fixed(std::int32_t v) { return (v + 32) & -64; }

bool surrogate(char16_t u) { return u >= 0xD800 && u <= 0xDFFF; }

bool right_to_left_or_embedding(QChar::Direction d) {
    switch (d) {
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirAN:
        case QChar::DirLRE:
        case QChar::DirLRO:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirPDF:
        case QChar::DirLRI:
        case QChar::DirRLI:
        case QChar::DirFSI:
        case QChar::DirPDI:
        case QChar::DirS:
        case QChar::DirB:
            return true;
        default:
            return false;
    }
}

// Characters whose handling in Qt goes beyond plain shaping: controls, format
// characters (joiners, soft hyphen, direction marks), private use, and
// combining marks (Qt places some of them by points of its engine's outlines).
bool special_category(QChar::Category c) {
    switch (c) {
        case QChar::Mark_NonSpacing:
        case QChar::Mark_SpacingCombining:
        case QChar::Mark_Enclosing:
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Other_Surrogate:
        case QChar::Other_PrivateUse:
        case QChar::Other_NotAssigned:
            return true;
        default:
            return false;
    }
}

// The HarfBuzz script of a Qt script this path takes; HB_SCRIPT_INVALID for the rest.
hb_script_t simple_script(QChar::Script s) {
    switch (s) {
        case QChar::Script_Common:
        case QChar::Script_Inherited:
            return HB_SCRIPT_COMMON;
        case QChar::Script_Latin:
            return HB_SCRIPT_LATIN;
        case QChar::Script_Greek:
            return HB_SCRIPT_GREEK;
        case QChar::Script_Cyrillic:
            return HB_SCRIPT_CYRILLIC;
        default:
            return HB_SCRIPT_INVALID;
    }
}

// Text to check a font against Qt: kerning pairs, ligatures, glyphs reaching
// past their advance, punctuation, digits, spaces, Greek and Cyrillic.
constexpr std::u16string_view samples[] = {
    u"AVATAWAYTaToVaWaYaLTLVPAF.Y,r.y.",
    u"office fluffy affine ffl fi fj",
    u"WAVY LT PA Va affluent \u00C6sir 12,345.67 \u2014",
    u"The quick brown fox: 12,345.67 (\"jumps\") \u2014 over \u00E9t\u00E9  ",
    u"\u0391\u03B2\u03B3\u03AC \u03C9\u1FF6",
    u"\u0416\u0443\u043A \u0451\u0436",
};

// Whether the glyphs equal what Qt lays out for the text, to the 1/64 pixel.
bool same_as_qt(std::u16string_view text, const QFont& font, const HarfBuzzGlyphs& shaped, float& ascent,
                float& descent) {
    QTextLayout layout(QString(reinterpret_cast<const QChar*>(text.data()), qsizetype(text.size())), font);
    const QTextLine line = lay_out_unwrapped(layout);
    if (to_fixed(line.naturalTextWidth()) != shaped.width) return false;
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.size() != 1) return false;
    const QList<quint32> indexes = runs.front().glyphIndexes();
    const QList<QPointF> positions = runs.front().positions();
    if (std::size_t(indexes.size()) != shaped.glyphs.size()) return false;
    std::int64_t pen = 0;
    for (std::size_t i = 0; i < shaped.glyphs.size(); ++i) {
        const HarfBuzzGlyph& g = shaped.glyphs[i];
        const QPointF p = positions[qsizetype(i)] - QPointF(0, line.ascent());
        if (indexes[qsizetype(i)] != g.glyph || to_fixed(p.x()) != pen + g.x_offset ||
            to_fixed(p.y()) != g.y_offset) {
            return false;
        }
        pen += g.advance;
    }
    ascent = static_cast<float>(line.ascent());
    descent = static_cast<float>(line.descent());
    return true;
}

}  // namespace

struct HarfBuzzCallbacks {
    static hb_position_t h_advance(hb_font_t*, void* font_data, hb_codepoint_t glyph, void*) {
        return static_cast<HarfBuzzFont*>(font_data)->advance(glyph);
    }

    static void h_advances(hb_font_t*, void* font_data, unsigned count, const hb_codepoint_t* glyphs,
                           unsigned glyph_stride, hb_position_t* advances, unsigned advance_stride, void*) {
        auto* self = static_cast<HarfBuzzFont*>(font_data);
        for (unsigned i = 0; i < count; ++i) {
            *advances = self->advance(*glyphs);
            glyphs = reinterpret_cast<const hb_codepoint_t*>(reinterpret_cast<const char*>(glyphs) + glyph_stride);
            advances = reinterpret_cast<hb_position_t*>(reinterpret_cast<char*>(advances) + advance_stride);
        }
    }

    // Qt positions marks a font leaves to the shaper by its engine's glyph boxes.
    static hb_bool_t extents(hb_font_t*, void* font_data, hb_codepoint_t glyph, hb_glyph_extents_t* out, void*) {
        const QRectF box = static_cast<HarfBuzzFont*>(font_data)->raw_.boundingRect(glyph);
        out->x_bearing = to_fixed(box.x());
        out->y_bearing = to_fixed(box.y());
        out->width = to_fixed(box.width());
        out->height = to_fixed(box.height());
        return true;
    }

    static hb_font_funcs_t* funcs() {
        static hb_font_funcs_t* const made = [] {
            hb_font_funcs_t* f = hb_font_funcs_create();
            hb_font_funcs_set_glyph_h_advance_func(f, h_advance, nullptr, nullptr);
            hb_font_funcs_set_glyph_h_advances_func(f, h_advances, nullptr, nullptr);
            hb_font_funcs_set_glyph_extents_func(f, extents, nullptr, nullptr);
            hb_font_funcs_make_immutable(f);
            return f;
        }();
        return made;
    }
};

HarfBuzzFont::HarfBuzzFont(const QFont& font) : raw_(QRawFont::fromFont(font)), metrics_(font) {
    face_ = hb_face_create_for_tables(reference_table, &raw_, nullptr);
    hb_face_set_upem(face_, static_cast<unsigned>(raw_.unitsPerEm()));
    parent_ = hb_font_create(face_);
    font_ = hb_font_create_sub_font(parent_);
    hb_font_set_funcs(font_, HarfBuzzCallbacks::funcs(), this, nullptr);
    // The scale Qt gives HarfBuzz: whole pixels, y growing downwards.
    const int ppem = static_cast<int>(raw_.pixelSize());
    hb_font_set_scale(font_, ppem * 64, -ppem * 64);
    hb_font_set_ppem(font_, static_cast<unsigned>(ppem), static_cast<unsigned>(ppem));
    buffer_ = hb_buffer_create();
    std::fill(std::begin(latin1_glyphs_), std::end(latin1_glyphs_), ~0u);
    advances_.assign(static_cast<std::size_t>(hb_face_get_glyph_count(face_)), -1);
    overhangs_.assign(advances_.size(), -1);
}

HarfBuzzFont::~HarfBuzzFont() {
    for (hb_shape_plan_t* plan : plans_) hb_shape_plan_destroy(plan);
    hb_buffer_destroy(buffer_);
    hb_font_destroy(font_);
    hb_font_destroy(parent_);
    hb_face_destroy(face_);
}

std::unique_ptr<HarfBuzzFont> HarfBuzzFont::make(const QFont& font) {
    std::unique_ptr<HarfBuzzFont> made(new HarfBuzzFont(font));
    if (!made->raw_.isValid() || made->advances_.empty()) return nullptr;
    // Engines without sub-pixel positions round every advance; which one this
    // is shows in the sample, so try both.
    for (const bool round : {false, true}) {
        made->round_advances_ = round;
        bool checked = false, agrees = true;
        HarfBuzzGlyphs glyphs;
        for (std::u16string_view sample : samples) {
            if (!made->shape_as_configured(sample, glyphs)) continue;
            checked = true;
            if (!same_as_qt(sample, font, glyphs, made->ascent_, made->descent_)) {
                agrees = false;
                break;
            }
        }
        if (checked && agrees) return made;
        if (!checked) return nullptr;
    }
    return nullptr;
}

std::int32_t HarfBuzzFont::advance(std::uint32_t glyph) {
    if (glyph >= advances_.size()) return 0;
    std::int32_t& a = advances_[glyph];
    if (a < 0) {
        QPointF advance;
        const quint32 index = glyph;
        raw_.advancesForGlyphIndexes(&index, &advance, 1, QRawFont::SeparateAdvances);
        a = to_fixed(advance.x());
    }
    return a;
}

// How far the character's glyph reaches past its advance, as Qt's engine
// measures it (whole pixels of its glyph box against its own rounded advance).
std::int32_t HarfBuzzFont::overhang(std::uint32_t glyph, char16_t character) {
    if (glyph >= overhangs_.size()) return 0;
    std::int32_t& o = overhangs_[glyph];
    if (o < 0) {
        const qreal bearing = metrics_.rightBearing(QChar(character));
        o = bearing < 0 ? to_fixed(-bearing) : 0;
    }
    return o;
}

bool HarfBuzzFont::shape(std::u16string_view text, HarfBuzzGlyphs& out) { return shape_as_configured(text, out); }

bool HarfBuzzFont::shape_as_configured(std::u16string_view text, HarfBuzzGlyphs& out) {
    if (text.empty()) return false;
    hb_script_t script = HB_SCRIPT_COMMON;
    for (const char16_t u : text) {
        if (surrogate(u)) return false;
        const QChar c(u);
        if (u >= 0x80 || u < 0x20 || u == 0x7F) {
            if (special_category(c.category()) || right_to_left_or_embedding(c.direction())) return false;
            const hb_script_t s = simple_script(c.script());
            if (s == HB_SCRIPT_INVALID) return false;
            if (s != HB_SCRIPT_COMMON) {
                if (script != HB_SCRIPT_COMMON && script != s) return false;
                script = s;
            }
        } else if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z')) {
            if (script != HB_SCRIPT_COMMON && script != HB_SCRIPT_LATIN) return false;
            script = HB_SCRIPT_LATIN;
        }
        if (u < 256) {
            std::uint32_t& known = latin1_glyphs_[u];
            if (known == ~0u) {
                hb_codepoint_t glyph = 0;
                known = hb_font_get_nominal_glyph(parent_, u, &glyph) ? glyph : 0;
            }
            if (known == 0) return false;
        } else {
            hb_codepoint_t glyph = 0;
            if (!hb_font_get_nominal_glyph(parent_, u, &glyph) || glyph == 0) return false;
        }
    }

    hb_buffer_clear_contents(buffer_);
    hb_buffer_add_utf16(buffer_, reinterpret_cast<const std::uint16_t*>(text.data()), int(text.size()), 0,
                        int(text.size()));
    // What Qt asks of HarfBuzz: left to right, the script of the text, the
    // default language, kerning on. The plan for that is made once per script.
    hb_segment_properties_t props = HB_SEGMENT_PROPERTIES_DEFAULT;
    props.direction = HB_DIRECTION_LTR;
    props.script = script;
    props.language = hb_language_get_default();
    hb_buffer_set_segment_properties(buffer_, &props);
    static constexpr hb_feature_t kern{HB_TAG('k', 'e', 'r', 'n'), 1, 0, ~0u};
    const int slot = script == HB_SCRIPT_LATIN ? 1 : script == HB_SCRIPT_GREEK ? 2 : script == HB_SCRIPT_CYRILLIC ? 3 : 0;
    if (!plans_[slot]) plans_[slot] = hb_shape_plan_create_cached(face_, &props, &kern, 1, nullptr);
    if (!hb_shape_plan_execute(plans_[slot], font_, buffer_, &kern, 1)) return false;

    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer_, &count);
    const hb_glyph_position_t* positions = hb_buffer_get_glyph_positions(buffer_, nullptr);
    if (count == 0) return false;
    out.glyphs.resize(count);
    out.advance = 0;
    for (unsigned i = 0; i < count; ++i) {
        if (infos[i].codepoint == 0) return false;
        HarfBuzzGlyph& g = out.glyphs[i];
        g.glyph = infos[i].codepoint;
        g.cluster = infos[i].cluster;
        g.advance = round_advances_ ? round_fixed(positions[i].x_advance) : positions[i].x_advance;
        g.x_offset = positions[i].x_offset;
        g.y_offset = positions[i].y_offset;
        out.advance += g.advance;
    }
    out.width = out.advance;
    // Text ending in a character leaves room for its glyph's overhang. Only a
    // glyph that stands for that one character has a known overhang; text
    // ending in a ligature goes through Qt.
    if (!QChar::isSpace(text.back())) {
        const HarfBuzzGlyph& last = out.glyphs.back();
        hb_codepoint_t nominal = 0;
        hb_font_get_nominal_glyph(parent_, text.back(), &nominal);
        if (last.cluster != text.size() - 1 || (count > 1 && out.glyphs[count - 2].cluster == last.cluster) ||
            last.glyph != nominal) {
            return false;
        }
        out.width += overhang(last.glyph, text.back());
    }
    return true;
}

}  // namespace pimo::layout
