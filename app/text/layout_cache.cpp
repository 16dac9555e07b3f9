#include "app/text/layout_cache.h"

#include <algorithm>
#include <string>
#include <vector>

#include "app/text/app_caches.h"
#include "app/text/cache_budget.h"
#include "app/text/generation_cache.h"
#include "app/text/layout_data.h"

namespace pimo::layout {

using model::TextFormat;
using rich_text::ByteRun;

namespace {

std::size_t hash_format(const TextFormat& f) {
    std::size_t h = hash_bytes(f.font_family);
    h = hash_mix(h, hash_float(f.font_size));
    h = hash_mix(h, (f.bold ? 1u : 0u) | (f.italic ? 2u : 0u) | (f.underline ? 4u : 0u) | (f.strike ? 8u : 0u) |
                        (f.bullets ? 16u : 0u) | (f.numbered ? 32u : 0u));
    h = hash_mix(h, f.color);
    h = hash_mix(h, f.highlight);
    return hash_mix(h, static_cast<std::size_t>(f.alignment));
}

std::size_t hash_range(std::size_t h, const std::optional<ByteRange>& r) {
    return r ? hash_mix(hash_mix(h, r->start), r->end) : hash_mix(h, 0x51);
}

std::size_t hash_ink(std::size_t h, const std::optional<Color>& ink) {
    return ink ? hash_mix(h, *ink) : hash_mix(h, 0x1F);
}

std::size_t hash_settings(std::size_t h, const ParaSettings& s) {
    h = hash_range(h, s.marked);
    h = hash_ink(h, s.ink);
    h = hash_mix(h, hash_float(s.wrap_width));
    h = hash_mix(h, hash_float(s.zoom));
    h = hash_mix(h, hash_float(s.base_size));
    return hash_mix(h, static_cast<std::size_t>(s.alignment) * 4 + (s.checked ? 2 : 0) + (s.wrap ? 1 : 0));
}

struct OwnedParaRun {
    std::uint32_t end;
    TextFormat format;
    bool link;
};

// Keys carry their hash, worked out once per lookup and kept for the insertion.
struct ParaKey {
    std::string text;
    std::vector<OwnedParaRun> runs;
    ParaSettings settings;
    std::size_t hash = 0;
};

struct ParaKeyView {
    std::string_view text;
    std::span<const ParaRun> runs;
    const ParaSettings& settings;
    std::size_t hash = 0;
};

std::size_t hash_paragraph(std::string_view text, std::span<const ParaRun> runs, const ParaSettings& settings) {
    std::size_t h = hash_settings(hash_bytes(text), settings);
    for (const ParaRun& r : runs) h = hash_mix(hash_mix(hash_mix(h, r.end), hash_format(*r.format)), r.link);
    return h;
}

struct ParaHash {
    using is_transparent = void;
    std::size_t operator()(const ParaKey& k) const { return k.hash; }
    std::size_t operator()(const ParaKeyView& k) const { return k.hash; }
};

struct ParaEqual {
    using is_transparent = void;
    static bool same_run(const OwnedParaRun& a, const OwnedParaRun& b) {
        return a.end == b.end && a.link == b.link && a.format == b.format;
    }
    static bool same_run(const OwnedParaRun& a, const ParaRun& b) {
        return a.end == b.end && a.link == b.link && a.format == *b.format;
    }
    static bool same_run(const ParaRun& a, const OwnedParaRun& b) { return same_run(b, a); }
    template <class A, class B>
    bool operator()(const A& a, const B& b) const {
        return a.hash == b.hash && std::string_view(a.text) == std::string_view(b.text) && a.settings == b.settings &&
               std::equal(a.runs.begin(), a.runs.end(), b.runs.begin(), b.runs.end(),
                          [](const auto& x, const auto& y) { return same_run(x, y); });
    }
};

struct LayoutKey {
    std::string text;
    std::vector<ByteRun> marks;
    TextFormat format;
    std::optional<ByteRange> marked;
    std::optional<Color> ink;
    float width, inset_x, inset_y, zoom;
    bool todo, checked, wrap;
    std::size_t hash;
};

// The parameters of a lookup with their hash.
struct LayoutQuery {
    const LayoutParams& params;
    std::size_t hash;
};

template <class K>
std::size_t hash_layout(const K& k) {
    std::size_t h = hash_bytes(k.text);
    for (const ByteRun& m : k.marks) {
        h = hash_mix(hash_mix(hash_mix(h, m.start), m.end), hash_format(m.format));
        h = hash_mix(h, m.link ? hash_bytes(*m.link) : 0x2A);
    }
    h = hash_mix(h, hash_format(k.format));
    h = hash_range(h, k.marked);
    h = hash_ink(h, k.ink);
    for (float f : {k.width, k.inset_x, k.inset_y, k.zoom}) h = hash_mix(h, hash_float(f));
    return hash_mix(h, (k.todo ? 4u : 0u) | (k.checked ? 2u : 0u) | (k.wrap ? 1u : 0u));
}

struct LayoutHash {
    using is_transparent = void;
    std::size_t operator()(const LayoutKey& k) const { return k.hash; }
    std::size_t operator()(const LayoutQuery& k) const { return k.hash; }
};

struct LayoutEqual {
    using is_transparent = void;
    bool operator()(const LayoutKey& a, const LayoutKey& b) const { return a.hash == b.hash && same(a, b); }
    bool operator()(const LayoutKey& a, const LayoutQuery& b) const { return a.hash == b.hash && same(a, b.params); }
    bool operator()(const LayoutQuery& a, const LayoutKey& b) const { return a.hash == b.hash && same(b, a.params); }

    template <class A, class B>
    static bool same(const A& a, const B& b) {
        return std::string_view(a.text) == std::string_view(b.text) && a.width == b.width &&
               a.inset_x == b.inset_x && a.inset_y == b.inset_y && a.zoom == b.zoom && a.todo == b.todo &&
               a.checked == b.checked && a.wrap == b.wrap && a.ink == b.ink && a.marked == b.marked &&
               a.format == b.format && std::equal(a.marks.begin(), a.marks.end(), b.marks.begin(), b.marks.end());
    }
};

// Texts from this size on are long notes: their layouts are large (a 100 KB
// note has some twenty thousand pieces) and each edit makes a new one, so they
// are kept apart from the short texts' layouts, which they would push out.
constexpr std::size_t long_text = 16 * 1024;

// What the caches are charged for an entry: what its key and value own, and the node.
constexpr std::size_t node_bytes = 64;

std::size_t format_bytes(const TextFormat& f) { return sizeof(TextFormat) + f.font_family.capacity(); }

std::size_t paragraph_bytes(const ParaKey& key, const Paragraph& para) {
    std::size_t n = node_bytes + sizeof(ParaKey) + sizeof(Paragraph) + key.text.size();
    for (const OwnedParaRun& r : key.runs) n += sizeof(OwnedParaRun) + r.format.font_family.capacity();
    for (const ParaLine& line : para.lines) n += sizeof(ParaLine) + line.pieces.size() * sizeof(Piece);
    return n;
}

std::size_t layout_bytes(const LayoutKey& key, const TextLayout::Data& data) {
    std::size_t n = node_bytes + sizeof(LayoutKey) + key.text.size() + format_bytes(key.format) + data_bytes(data);
    for (const ByteRun& m : key.marks) n += format_bytes(m.format) + sizeof(ByteRun) + (m.link ? m.link->size() : 0);
    return n;
}

struct LayoutCaches {
    using Layouts = GenerationCache<LayoutKey, std::shared_ptr<const TextLayout::Data>, LayoutHash, LayoutEqual>;
    GenerationCache<ParaKey, std::shared_ptr<const Paragraph>, ParaHash, ParaEqual> paragraphs{budget::paragraphs,
                                                                                              4096};
    Layouts layouts{budget::layouts, 128};
    Layouts long_layouts{budget::long_layouts, 16, budget::long_layouts / 2};
    LayoutStats stats;

    Layouts& layouts_for(std::string_view text) { return text.size() >= long_text ? long_layouts : layouts; }

    void clear() {
        paragraphs.clear();
        layouts.clear();
        long_layouts.clear();
    }
};

LayoutCaches& caches() { return main_thread_cache<LayoutCaches>(); }

}  // namespace

std::shared_ptr<const Paragraph> cached_paragraph(std::string_view text, std::span<const ParaRun> runs,
                                                  const ParaSettings& settings) {
    LayoutCaches& c = caches();
    const std::size_t hash = hash_paragraph(text, runs, settings);
    if (const auto* hit = c.paragraphs.find(ParaKeyView{text, runs, settings, hash})) return *hit;
    auto made = std::make_shared<const Paragraph>(lay_out_paragraph(text, runs, settings));
    ++c.stats.paragraphs;
    ParaKey key{std::string(text), {}, settings, hash};
    key.runs.reserve(runs.size());
    for (const ParaRun& r : runs) key.runs.push_back(OwnedParaRun{r.end, *r.format, r.link});
    const std::size_t bytes = paragraph_bytes(key, *made);
    c.paragraphs.insert(std::move(key), made, bytes);
    return made;
}

TextLayout layout(const LayoutParams& params) {
    LayoutCaches& c = caches();
    LayoutCaches::Layouts& layouts = c.layouts_for(params.text);
    const std::size_t hash = hash_layout(params);
    if (const auto* hit = layouts.find(LayoutQuery{params, hash})) {
        ++c.stats.reused;
        return TextLayout(*hit);
    }
    auto data = lay_out(params);
    ++c.stats.layouts;
    LayoutKey key{std::string(params.text), std::vector<ByteRun>(params.marks.begin(), params.marks.end()),
                  params.format, params.marked, params.ink, params.width, params.inset_x,
                  params.inset_y, params.zoom, params.todo, params.checked, params.wrap, hash};
    const std::size_t bytes = layout_bytes(key, *data);
    layouts.insert(std::move(key), data, bytes);
    return TextLayout(std::move(data));
}

LayoutStats layout_stats() { return caches().stats; }

std::size_t layout_cache_bytes() {
    const LayoutCaches& c = caches();
    return c.paragraphs.bytes() + c.layouts.bytes() + c.long_layouts.bytes();
}

std::size_t text_cache_bytes() { return shaping_cache_bytes() + layout_cache_bytes(); }

void clear_layout_caches() {
    caches().clear();
    caches().stats = {};
}


}  // namespace pimo::layout
