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

// The caches' keys and queries carry their hash.
struct KeptHash {
    using is_transparent = void;
    template <class K>
    std::size_t operator()(const K& k) const {
        return k.hash;
    }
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

// Texts from this size on are long notes. Each edit of one makes a new layout,
// which takes the untouched paragraphs from the layout before it: so their
// layouts are looked up by comparing the text with the few most recent ones
// (no hash of the whole note on every key), and the latest with the same
// parameters is the one a new layout starts from.
constexpr std::size_t long_text = 16 * 1024;

// What the caches are charged for an entry: what its key and value own, and the node.
constexpr std::size_t node_bytes = 64;

std::size_t format_bytes(const TextFormat& f) { return sizeof(TextFormat) + f.font_family.capacity(); }

std::size_t paragraph_entry_bytes(const ParaKey& key, const Paragraph& para) {
    std::size_t n = node_bytes + sizeof(ParaKey) + key.text.size() + paragraph_bytes(para);
    for (const OwnedParaRun& r : key.runs) n += sizeof(OwnedParaRun) + r.format.font_family.capacity();
    return n;
}

std::size_t layout_bytes(const LayoutKey& key, const TextLayout::Data& data) {
    std::size_t n = node_bytes + sizeof(LayoutKey) + key.text.size() + format_bytes(key.format) + data_bytes(data);
    for (const ByteRun& m : key.marks) n += format_bytes(m.format) + sizeof(ByteRun) + (m.link ? m.link->size() : 0);
    return n;
}

// The key of a long note's layout: the text and the runs, these in their compact form.
struct LongKey {
    std::string text;
    std::vector<KeyRun> runs;
    LayoutSetting setting;
    std::optional<ByteRange> marked;
};

// The most recent layouts of long notes, most recent first, held to their budget.
class LongLayouts {
public:
    struct Entry {
        LongKey key;
        std::shared_ptr<const TextLayout::Data> data;
        std::size_t bytes = 0;
    };

    // The layout of exactly these parameters, or null.
    const Entry* find(const LayoutParams& p) {
        for (std::size_t i = 0; i < entries_.size(); ++i) {
            const LongKey& k = entries_[i].key;
            if (k.text.size() != p.text.size() || k.runs.size() != p.marks.size() || k.marked != p.marked ||
                !k.setting.matches(p) || std::string_view(k.text) != p.text || !same_runs(k.runs, p.marks)) {
                continue;
            }
            std::rotate(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(i),
                        entries_.begin() + static_cast<std::ptrdiff_t>(i) + 1);
            return &entries_.front();
        }
        return nullptr;
    }

    // The latest layout made with the same parameters but for the text, its runs and the marked range.
    const Entry* latest_like(const LayoutParams& p) const {
        for (const Entry& e : entries_) {
            if (e.key.setting.matches(p)) return &e;
        }
        return nullptr;
    }

    EarlierLayout earlier(const Entry& e) const {
        return EarlierLayout{e.key.text, e.key.runs, looks_, nullptr, e.data.get()};
    }

    // The key of the parameters; the runs they share with an earlier entry are copied from it.
    LongKey key_of(const LayoutParams& p, const Entry* earlier, const SharedRuns& shared) {
        // The key that left last lends its room: a long note's text is not
        // allocated afresh on every key.
        LongKey key = std::move(spare_key_);
        key.text.assign(p.text);
        key.runs.clear();
        key.setting = LayoutSetting::of(p);
        key.marked = p.marked;
        const std::span<const ByteRun> marks = p.marks;
        key.runs.resize(marks.size());
        std::size_t front = 0, back = 0;
        if (earlier && !earlier->key.runs.empty()) {
            front = std::min(shared.front, marks.size());
            back = std::min(shared.back, marks.size() - front);
        }
        if (looks_.size() + (marks.size() - front - back) > most_looks) {
            // Every entry names its looks by index: they go together.
            clear();
            earlier = nullptr;
            front = back = 0;
        }
        if (front > 0) std::copy_n(earlier->key.runs.begin(), front, key.runs.begin());
        for (std::size_t k = front; k < marks.size() - back; ++k) {
            key.runs[k] = KeyRun{marks[k].start, marks[k].end, intern(marks[k])};
        }
        if (back > 0) {
            const std::size_t n = marks.size(), m = earlier->key.runs.size();
            for (std::size_t k = 0; k < back; ++k) {
                KeyRun r = earlier->key.runs[m - back + k];
                r.start = marks[n - back + k].start;
                r.end = marks[n - back + k].end;
                key.runs[n - back + k] = r;
            }
        }
        return key;
    }

    void insert(Entry entry) {
        if (entry.bytes > budget::long_layouts / 2) {
            recycle(std::move(entry));
            return;
        }
        bytes_ += entry.bytes;
        entries_.insert(entries_.begin(), std::move(entry));
        while (entries_.size() > most || bytes_ > budget::long_layouts) {
            bytes_ -= entries_.back().bytes;
            recycle(std::move(entries_.back()));
            entries_.pop_back();
        }
    }

    void clear() {
        entries_.clear();
        looks_.clear();
        bytes_ = 0;
        spare_key_ = LongKey{};
    }

    std::size_t bytes() const { return bytes_ + looks_.capacity() * sizeof(RunLook); }

private:
    static constexpr std::size_t most = 8;
    // A note has a handful of distinct looks; past this many the table starts
    // again (one note with more still gets them all).
    static constexpr std::size_t most_looks = 4096;

    bool same_runs(const std::vector<KeyRun>& runs, std::span<const ByteRun> marks) const {
        for (std::size_t k = 0; k < runs.size(); ++k) {
            const RunLook& look = looks_[runs[k].look];
            if (runs[k].start != marks[k].start || runs[k].end != marks[k].end ||
                look.link != marks[k].link.has_value() || !(look.format == marks[k].format)) {
                return false;
            }
        }
        return true;
    }

    std::uint32_t intern(const ByteRun& run) {
        for (std::size_t k = looks_.size(); k > 0; --k) {
            if (looks_[k - 1].link == run.link.has_value() && looks_[k - 1].format == run.format) {
                return static_cast<std::uint32_t>(k - 1);
            }
        }
        looks_.push_back(RunLook{run.format, run.link.has_value()});
        return static_cast<std::uint32_t>(looks_.size() - 1);
    }

    // Keeps the room of the key of an entry that leaves.
    void recycle(Entry entry) { spare_key_ = std::move(entry.key); }

    std::vector<Entry> entries_;
    std::vector<RunLook> looks_;
    std::size_t bytes_ = 0;
    LongKey spare_key_{};
};

std::size_t long_layout_bytes(const LongKey& key, const TextLayout::Data& data) {
    return node_bytes + sizeof(LongKey) + key.text.size() + key.runs.size() * sizeof(KeyRun) + data_bytes(data);
}

struct LayoutCaches {
    using Layouts = GenerationCache<LayoutKey, std::shared_ptr<const TextLayout::Data>, KeptHash, LayoutEqual>;
    GenerationCache<ParaKey, std::shared_ptr<const Paragraph>, KeptHash, ParaEqual> paragraphs{budget::paragraphs,
                                                                                              4096};
    Layouts layouts{budget::layouts, 128};
    LongLayouts long_layouts;
    LayoutStats stats;

    void clear() {
        paragraphs.clear();
        layouts.clear();
        long_layouts.clear();
    }
};

LayoutCaches& caches() { return main_thread_cache<LayoutCaches>(); }

}  // namespace

std::shared_ptr<const Paragraph> cached_paragraph(std::string_view text, std::span<const ParaRun> runs,
                                                  const ParaSettings& settings, bool* kept, bool keep,
                                                  const EarlierParagraph* earlier) {
    LayoutCaches& c = caches();
    const std::size_t hash = hash_paragraph(text, runs, settings);
    if (const auto* hit = c.paragraphs.find(ParaKeyView{text, runs, settings, hash})) {
        if (kept) *kept = true;
        return *hit;
    }
    auto made = std::make_shared<const Paragraph>(lay_out_paragraph(text, runs, settings, earlier));
    ++c.stats.paragraphs;
    // A paragraph too large to keep is not copied into a key at all.
    const std::size_t bytes = node_bytes + sizeof(ParaKey) + text.size() + paragraph_bytes(*made) +
                              runs.size() * (sizeof(OwnedParaRun) + 32);
    bool stored = false;
    if (keep && c.paragraphs.admits(bytes)) {
        ParaKey key{std::string(text), {}, settings, hash};
        key.runs.reserve(runs.size());
        for (const ParaRun& r : runs) key.runs.push_back(OwnedParaRun{r.end, *r.format, r.link});
        const std::size_t charged = paragraph_entry_bytes(key, *made);
        stored = c.paragraphs.insert(std::move(key), made, charged);
    }
    if (kept) *kept = stored;
    return made;
}

namespace {

LayoutKey key_of(const LayoutParams& params, std::size_t hash) {
    return LayoutKey{std::string(params.text), std::vector<ByteRun>(params.marks.begin(), params.marks.end()),
                     params.format, params.marked, params.ink, params.width, params.inset_x,
                     params.inset_y, params.zoom, params.todo, params.checked, params.wrap, hash};
}

}  // namespace

TextLayout layout(const LayoutParams& params) {
    LayoutCaches& c = caches();
    if (const TextChange* change = params.change; change && fits(*change, params)) {
        // The caller keeps its earlier layout and tells the change: nothing of
        // the text is copied or compared, and nothing is kept here.
        const TextLayout::Data& was = *change->since->data();
        if (change->text_front + change->text_back == params.text.size() &&
            params.text.size() == was.made.text_size && change->replaced.empty() &&
            params.marks.size() == was.made.run_count && params.marked == was.made.marked) {
            ++c.stats.reused;
            return *change->since;
        }
        const EarlierLayout earlier{{}, {}, {}, change, &was};
        if (auto data = lay_out(params, &earlier)) {
            ++c.stats.layouts;
            return TextLayout(std::move(data));
        }
    }
    if (params.transient) {
        ++c.stats.layouts;
        return TextLayout(lay_out(params));
    }
    if (params.text.size() >= long_text) {
        LongLayouts& longs = c.long_layouts;
        if (const LongLayouts::Entry* hit = longs.find(params)) {
            ++c.stats.reused;
            return TextLayout(hit->data);
        }
        std::shared_ptr<const TextLayout::Data> data;
        SharedRuns shared;
        const LongLayouts::Entry* like = longs.latest_like(params);
        if (like) {
            const EarlierLayout earlier = longs.earlier(*like);
            data = lay_out(params, &earlier, &shared);
        } else {
            data = lay_out(params);
        }
        ++c.stats.layouts;
        // The key is made before the entry it copies from can leave.
        LongKey key = longs.key_of(params, like, shared);
        const std::size_t bytes = long_layout_bytes(key, *data);
        longs.insert(LongLayouts::Entry{std::move(key), data, bytes});
        return TextLayout(std::move(data));
    }
    const std::size_t hash = hash_layout(params);
    if (const auto* hit = c.layouts.find(LayoutQuery{params, hash})) {
        ++c.stats.reused;
        return TextLayout(*hit);
    }
    auto data = lay_out(params);
    ++c.stats.layouts;
    LayoutKey key = key_of(params, hash);
    const std::size_t bytes = layout_bytes(key, *data);
    c.layouts.insert(std::move(key), data, bytes);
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
