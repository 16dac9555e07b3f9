#include "app/text/layout.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <string>

#include <QPainter>

#include "app/text/layout_cache.h"
#include "app/text/layout_data.h"
#include "app/text/paragraph.h"

namespace pimo::layout {

using model::TextFormat;
using rich_text::ByteRun;

namespace {

#ifdef NDEBUG
std::atomic<bool> told_text_checked{false};
#else
std::atomic<bool> told_text_checked{true};
#endif

// The first line break at or after `from`. The library's search for either of
// two characters looks each character of the text up in the pair, a call per
// character: a key in a megabyte-long paragraph spent milliseconds there. Two
// scans for one character each cost a fraction of that.
std::size_t hard_break_at(std::string_view text, std::size_t from) {
    const std::string_view rest = text.substr(from);
    const std::size_t lf = std::min(rest.find('\n'), rest.size());
    const std::size_t cr = rest.substr(0, lf).find('\r');
    return from + (cr == std::string_view::npos ? lf : cr);
}

std::size_t break_length_at(std::string_view text, std::size_t at) {
    if (at >= text.size()) return 0;
    return (text[at] == '\r' && at + 1 < text.size() && text[at + 1] == '\n') ? 2 : 1;
}

// The length of the common start of two texts; compared in blocks first.
std::size_t common_prefix(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    constexpr std::size_t block = 256;
    std::size_t i = 0;
    while (i + block <= n && std::memcmp(a.data() + i, b.data() + i, block) == 0) i += block;
    while (i < n && a[i] == b[i]) ++i;
    return i;
}

// The length of the common end of two texts, at most `limit`.
std::size_t common_suffix(std::string_view a, std::string_view b, std::size_t limit) {
    const std::size_t n = std::min({a.size(), b.size(), limit});
    constexpr std::size_t block = 256;
    std::size_t i = 0;
    while (i + block <= n &&
           std::memcmp(a.data() + a.size() - i - block, b.data() + b.size() - i - block, block) == 0) {
        i += block;
    }
    while (i < n && a[a.size() - 1 - i] == b[b.size() - 1 - i]) ++i;
    return i;
}

// The earlier layout's runs, the whole text in the base format when it had
// none: from the cache's copy, or from the runs now and the caller's change.
class EarlierRuns {
public:
    EarlierRuns(const EarlierLayout& e, std::span<const ByteRun> now, std::ptrdiff_t delta, const TextFormat& base)
        : e_(e), now_(now), delta_(delta), whole_{base, false} {
        count_ = e.told ? e.data->made.run_count : e.runs.size();
        if (e.told) back_from_ = e.told->runs_front + e.told->replaced.size();
    }
    std::size_t size() const { return count_ == 0 ? 1 : count_; }
    std::size_t start(std::size_t k) const {
        if (count_ == 0) return 0;
        return e_.told ? told(k).start - (k >= back_from_ ? delta_ : 0) : e_.runs[k].start;
    }
    std::size_t end(std::size_t k) const {
        if (count_ == 0) return e_.data->made.text_size;
        return e_.told ? told(k).end - (k >= back_from_ ? delta_ : 0) : e_.runs[k].end;
    }
    bool same_look(std::size_t k, const ByteRun& r) const {
        if (e_.told && count_ > 0) {
            const ByteRun& was = told(k);
            return was.link.has_value() == r.link.has_value() && was.format == r.format;
        }
        const RunLook& look = count_ == 0 ? whole_ : e_.looks[e_.runs[k].look];
        return look.link == r.link.has_value() && look.format == r.format;
    }

private:
    // The told run k as it stands now: shared at the front, replaced, or shared (moved) at the back.
    const ByteRun& told(std::size_t k) const {
        const TextChange& c = *e_.told;
        if (k < c.runs_front) return now_[k];
        if (k < back_from_) return c.replaced[k - c.runs_front];
        return now_[now_.size() - (count_ - k)];
    }

    const EarlierLayout& e_;
    std::span<const ByteRun> now_;
    std::ptrdiff_t delta_;
    RunLook whole_;
    std::size_t count_ = 0;
    std::size_t back_from_ = 0;  // told: the first run shared at the back
};

// The run a paragraph starting at `p0` begins its search with: the first one
// ending after it, or the last.
std::size_t first_run_for(std::span<const ByteRun> runs, std::size_t p0) {
    const auto it = std::partition_point(runs.begin(), runs.end(), [&](const ByteRun& r) { return r.end <= p0; });
    return std::min(static_cast<std::size_t>(it - runs.begin()), runs.size() - 1);
}

// Where an edit leaves the paragraphs alone, from an earlier layout's text and
// runs: a paragraph that, with its hard break, ends by `front` is laid out as
// before at the same place; one that starts at or after `back` (in the new
// text) is laid out as before, moved by the change in length.
struct Unchanged {
    std::size_t front = 0;
    std::size_t back = 0;
};

Unchanged unchanged(const LayoutParams& p, std::span<const ByteRun> runs, const EarlierLayout& e,
                    const EarlierRuns& was_runs, SharedRuns& shared) {
    const std::string_view now = p.text;
    const std::size_t was_size = e.data->made.text_size;
    // What the caller told is taken as it is; else the texts are compared.
    std::size_t prefix = 0, suffix = 0, i = 0, j = 0;
    if (e.told) {
        prefix = e.told->text_front;
        suffix = e.told->text_back;
    } else {
        prefix = common_prefix(now, e.text);
        suffix = common_suffix(now, e.text, std::min(now.size(), was_size) - prefix);
    }
    const auto delta = static_cast<std::ptrdiff_t>(now.size()) - static_cast<std::ptrdiff_t>(was_size);
    Unchanged u{prefix, now.size() - suffix + 1};  // the break before a paragraph must be unchanged too
    // Where the text did not change at all, only the runs and the composing text say what did.
    if (prefix == now.size() && now.size() == was_size) u.back = 0;
    const std::size_t n = runs.size(), m = was_runs.size();

    // The runs from the front: equal runs format the same; a run that changed
    // only its end formats the same bytes up to the nearer end. Told runs are
    // compared only where they were replaced.
    std::size_t front_limit = std::min(n, m);
    if (e.told && e.data->made.run_count > 0 && !p.marks.empty()) {
        i = e.told->runs_front;
        j = e.told->runs_back;
        front_limit = std::min(front_limit, m - j);
    }
    while (i < front_limit && runs[i].start == was_runs.start(i) && runs[i].end == was_runs.end(i) &&
           was_runs.same_look(i, runs[i])) {
        ++i;
    }
    if (i < n && i < m) {
        const std::size_t limit = runs[i].start == was_runs.start(i) && was_runs.same_look(i, runs[i])
                                      ? std::min(runs[i].end, was_runs.end(i))
                                      : (i > 0 ? runs[i - 1].end : 0);
        u.front = std::min(u.front, limit);
    } else if (n != m) {
        u.front = std::min(u.front, i > 0 ? runs[i - 1].end : std::size_t{0});
    }

    // The runs from the back, the earlier ones moved by the change in length.
    const auto moved = [&](std::size_t at) { return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(at) + delta); };
    // They stop where the front ones end, so that the two never share a run.
    j = std::min({j, n - i, m - i});
    bool differ = false;
    while (j < n - i && j < m - i) {
        const ByteRun& a = runs[n - 1 - j];
        const std::size_t b = m - 1 - j;
        if (!(a.start == moved(was_runs.start(b)) && a.end == moved(was_runs.end(b)) && was_runs.same_look(b, a))) {
            differ = true;
            break;
        }
        ++j;
    }
    const std::size_t after_last = j > 0 ? runs[n - j].start : now.size() + 1;
    if (differ) {
        const ByteRun& a = runs[n - 1 - j];
        const std::size_t b = m - 1 - j;
        // A run that began before bytes the change removed does not begin again
        // before the text: the format is the same from its start on.
        const auto was_start = static_cast<std::ptrdiff_t>(was_runs.start(b)) + delta;
        const std::size_t limit = a.end == moved(was_runs.end(b)) && was_runs.same_look(b, a)
                                      ? std::max(a.start, static_cast<std::size_t>(std::max(was_start, std::ptrdiff_t{0})))
                                      : after_last;
        u.back = std::max(u.back, limit);
    } else if (n != m || j < n) {
        u.back = std::max(u.back, after_last);
    }
    shared = SharedRuns{i, j};

    // The input method's composing text is drawn in its paragraphs.
    const std::optional<ByteRange>& was_marked = e.data->made.marked;
    if (p.marked != was_marked) {
        for (const std::optional<ByteRange>* r : {&p.marked, &was_marked}) {
            if (!*r) continue;
            const bool earlier = r == &was_marked;
            u.front = std::min(u.front, (*r)->start);
            u.back = std::max(u.back, (earlier ? moved((*r)->end) : (*r)->end) + 1);
        }
    }
    return u;
}

}  // namespace

// ---------------------------------------------------------------- chunks

namespace {

// The last paragraph whose place on one axis is not after `value` (the first
// when none): `chunk_at` gives a chunk's place, `para_at` a paragraph's in it.
template <class T, class ChunkAt, class ParaAt>
ParagraphIndex last_not_after(const TextLayout::Data& data, T value, ChunkAt chunk_at, ParaAt para_at) {
    const auto& cs = data.chunks;
    const auto c = std::upper_bound(cs.begin(), cs.end(), value,
                                    [&](const T& v, const PlacedChunk& pc) { return v < chunk_at(pc); });
    if (c == cs.begin()) return {};
    const PlacedChunk& in = *(c - 1);
    const auto& ps = in.chunk->paragraphs;
    const auto p = std::upper_bound(ps.begin(), ps.end(), value,
                                    [&](const T& v, const PlacedParagraph& pp) { return v < para_at(in, pp); });
    return {static_cast<std::size_t>(c - cs.begin()) - 1,
            p == ps.begin() ? 0 : static_cast<std::size_t>(p - ps.begin()) - 1};
}

// The last paragraph that starts at or before the byte.
ParagraphIndex paragraph_at_offset(const TextLayout::Data& data, std::size_t offset) {
    return last_not_after(
        data, offset, [](const PlacedChunk& c) { return c.start; },
        [](const PlacedChunk& c, const PlacedParagraph& p) { return c.start + p.start; });
}

// The paragraph holding the line with this index.
ParagraphIndex paragraph_of_line(const TextLayout::Data& data, std::size_t line) {
    return last_not_after(
        data, line, [](const PlacedChunk& c) { return c.first_line; },
        [](const PlacedChunk& c, const PlacedParagraph& p) { return c.first_line + p.first_line; });
}

// The last paragraph whose top is not below y (the first when none).
ParagraphIndex paragraph_at_y(const TextLayout::Data& data, double y) {
    return last_not_after(
        data, y, [](const PlacedChunk& c) { return c.y; },
        [](const PlacedChunk& c, const PlacedParagraph& p) { return c.y + p.y; });
}

ParagraphIndex previous(const TextLayout::Data& data, ParagraphIndex at) {
    if (at.index > 0) return {at.chunk, at.index - 1};
    return {at.chunk - 1, data.chunks[at.chunk - 1].chunk->paragraphs.size() - 1};
}

// Puts the paragraphs of a new layout into chunks, in text order: paragraphs
// given at their starts, which it cuts into chunks of its own, and chunks of an
// earlier layout, which it shares, placed where they stand now. Lines and tops
// follow on from the ones before.
class ChunkWriter {
public:
    ChunkWriter(TextLayout::Data& data, double top) : data_(data), y_(top) {}

    void add(PlacedParagraph paragraph, std::size_t start) {
        paragraph.start = start;
        pending_.push_back(std::move(paragraph));
    }

    // The paragraphs [from, to) of an earlier chunk, `moved` bytes on.
    void take(const PlacedChunk& c, std::ptrdiff_t moved, std::size_t from, std::size_t to) {
        for (std::size_t k = from; k < to; ++k) {
            const PlacedParagraph& p = c.chunk->paragraphs[k];
            add(p, static_cast<std::size_t>(static_cast<std::ptrdiff_t>(c.start + p.start) + moved));
        }
    }

    // A whole earlier chunk, `moved` bytes on. A few paragraphs given just
    // before it join it in a new chunk instead, so that edits do not leave the
    // layout in ever smaller chunks.
    void share(const PlacedChunk& c, std::ptrdiff_t moved) {
        if (!pending_.empty() && pending_.size() < chunk_paragraphs / 4) {
            take(c, moved, 0, c.chunk->paragraphs.size());
            return;
        }
        flush();
        place(PlacedChunk{c.chunk, static_cast<std::size_t>(static_cast<std::ptrdiff_t>(c.start) + moved)});
    }

    // The bottom of the last paragraph.
    double finish() {
        flush();
        data_.line_count = lines_;
        data_.tallest = tallest_;
        return y_;
    }

private:
    void flush() {
        // Chunks of the usual size, the last one up to half as large again.
        for (std::size_t from = 0; from < pending_.size();) {
            const std::size_t left = pending_.size() - from;
            const std::size_t n = left > chunk_paragraphs + chunk_paragraphs / 2 ? chunk_paragraphs : left;
            auto chunk = std::make_shared<Chunk>();
            chunk->paragraphs.reserve(n);
            const std::size_t start = pending_[from].start;
            for (std::size_t k = from; k < from + n; ++k) {
                PlacedParagraph& p = pending_[k];
                p.start -= start;
                p.first_line = chunk->lines;
                p.y = chunk->height;
                chunk->lines += p.paragraph->lines.size();
                chunk->height += p.paragraph->height;
                chunk->tallest = std::max(chunk->tallest, p.paragraph->tallest);
                if (!p.kept) chunk->bytes += paragraph_bytes(*p.paragraph);
                chunk->paragraphs.push_back(std::move(p));
            }
            chunk->bytes += sizeof(Chunk) + chunk->paragraphs.capacity() * sizeof(PlacedParagraph);
            place(PlacedChunk{std::move(chunk), start});
            from += n;
        }
        pending_.clear();
    }

    void place(PlacedChunk c) {
        c.first_line = lines_;
        c.y = y_;
        lines_ += c.chunk->lines;
        y_ += c.chunk->height;
        tallest_ = std::max(tallest_, c.chunk->tallest);
        data_.chunks.push_back(std::move(c));
    }

    TextLayout::Data& data_;
    std::vector<PlacedParagraph> pending_;  // starts in the whole text
    std::size_t lines_ = 0;
    double y_ = 0.0;
    float tallest_ = 0.0f;
};

}  // namespace

// ---------------------------------------------------------------- line assembly

std::shared_ptr<const TextLayout::Data> lay_out(const LayoutParams& p, const EarlierLayout* earlier,
                                                SharedRuns* shared) {
    const float zoom = p.zoom;
    const TextFormat& base = p.format;
    const bool base_list = base.bullets || base.numbered;
    const float inset_x = zoom * p.inset_x;
    const float inset_y = zoom * p.inset_y;

    ParaSettings settings;
    settings.ink = p.ink;
    settings.zoom = zoom;
    settings.base_size = base.font_size;
    settings.checked = p.checked;
    settings.wrap = p.wrap;

    // Without runs the base format covers the whole text.
    const ByteRun whole{0, p.text.size(), base, std::nullopt};
    const std::span<const ByteRun> runs = p.marks.empty() ? std::span<const ByteRun>(&whole, 1) : p.marks;

    if (earlier && (!earlier->data || earlier->data->empty())) earlier = nullptr;
    const auto delta = static_cast<std::ptrdiff_t>(p.text.size()) -
                       static_cast<std::ptrdiff_t>(earlier ? earlier->data->made.text_size : p.text.size());
    const auto moved = [&](std::size_t at) { return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(at) + delta); };

    // Paragraphs the change left alone are taken from the earlier layout: at
    // the front those before `front`, at the back from `back` on (moved).
    ParagraphIndex front, back;
    std::size_t middle_start = 0;
    Unchanged u;
    if (earlier) {
        const TextLayout::Data& was = *earlier->data;
        SharedRuns same;
        u = unchanged(p, runs, *earlier, EarlierRuns(*earlier, runs, delta, base), same);
        if (shared) *shared = same;
        // A paragraph is taken when it and its hard break lie before the change.
        front = paragraph_at_offset(was, u.front);
        if (front != ParagraphIndex{}) {
            const std::size_t end = was.place(previous(was, front)).end();
            middle_start = end + break_length_at(p.text, end);
            // A told change that leaves these somewhere else than at a hard break was told wrong.
            if (earlier->told && middle_start != was.place(front).start) return nullptr;
        }
        // A paragraph is taken at the back when it starts (moved) after the
        // change and after the paragraphs laid out before it.
        back = ParagraphIndex{was.chunks.size(), 0};
        if (const std::size_t from = std::max(u.back, middle_start); from <= p.text.size()) {
            const std::ptrdiff_t after = std::max(static_cast<std::ptrdiff_t>(from) - delta, std::ptrdiff_t{1});
            back = std::max(front, was.next(paragraph_at_offset(was, static_cast<std::size_t>(after) - 1)));
        }
        if (earlier->told && back.chunk < was.chunks.size()) {
            const std::size_t start = moved(was.place(back).start);
            if (start == 0 || start > p.text.size() || (p.text[start - 1] != '\n' && p.text[start - 1] != '\r')) return nullptr;
        }
    }

    auto data = std::make_shared<TextLayout::Data>();
    if (told_text_checked.load(std::memory_order_relaxed)) data->text.emplace(p.text);
    data->zoom = zoom;
    data->made = MadeOf{LayoutSetting::of(p), p.marked, p.text.size(), p.marks.size()};
    ChunkWriter writer(*data, inset_y);

    // The list counter as the front left it.
    std::uint32_t counter = 1;
    std::size_t middle_end = p.text.size() + 1;
    if (earlier) {
        const TextLayout::Data& was = *earlier->data;
        for (std::size_t c = 0; c < front.chunk; ++c) writer.share(was.chunks[c], 0);
        if (front.index > 0) writer.take(was.chunks[front.chunk], 0, 0, front.index);
        if (front != ParagraphIndex{}) {
            const std::uint32_t number = was.place(previous(was, front)).held->number;
            counter = number > 0 ? number + 1 : 1;
        }
        if (back.chunk < was.chunks.size()) middle_end = moved(was.place(back).start);
    }

    // The paragraphs between are laid out, through the paragraph cache. The
    // first one begins as the first one the change touched did, the last one
    // ends as the last one did: their lines away from the change are taken
    // from those.
    const PlacedParagraph* first_was = nullptr;
    const PlacedParagraph* last_was = nullptr;
    std::size_t last_was_start = 0;
    if (earlier) {
        const TextLayout::Data& was = *earlier->data;
        if (front < back) {
            const ParagraphPlace first = was.place(front);
            if (first.start == middle_start) first_was = first.held;
            const ParagraphPlace last = was.place(previous(was, back));
            last_was = last.held;
            last_was_start = last.start;
        }
    }
    std::vector<ParaRun> para_runs;
    std::size_t run = first_run_for(runs, middle_start);
    std::size_t p0 = middle_start;
    while (p0 < middle_end && p0 <= p.text.size()) {
        const std::size_t p1 = hard_break_at(p.text, p0);
        const std::size_t break_length = break_length_at(p.text, p1);

        while (run + 1 < runs.size() && runs[run].end <= p0) ++run;
        // Bullets, numbering and alignment given to a selection are stored on its
        // runs: a paragraph whose first character carries them is drawn with them.
        const ByteRun* first = runs[run].start <= p0 && p0 < runs[run].end ? &runs[run] : nullptr;
        const TextFormat* list = base_list ? &base : nullptr;
        if (!list && first && (first->format.bullets || first->format.numbered)) list = &first->format;
        const float indent = (p.todo || list) ? 24.0f : 0.0f;
        settings.wrap_width = zoom * std::max(p.width - 24.0f - indent, 12.0f);
        settings.alignment = base.alignment == 0 && first ? first->format.alignment : base.alignment;
        para_runs.clear();
        for (std::size_t r = run; r < runs.size(); ++r) {
            const ByteRun& m = runs[r];
            const auto end = m.end > p0 ? static_cast<std::uint32_t>(std::min(m.end, p1) - p0) : 0u;
            para_runs.push_back(ParaRun{end, &m.format, m.link.has_value()});
            if (m.end >= p1) break;
        }
        settings.marked.reset();
        if (p.marked && p.marked->start < p.marked->end && p.marked->start < p1 && p.marked->end > p0) {
            settings.marked = ByteRange{std::max(p.marked->start, p0) - p0, std::min(p.marked->end, p1) - p0};
        }

        EarlierParagraph from;
        if (first_was && p0 == middle_start) {
            from.front = first_was->paragraph.get();
            from.same_front = u.front > p0 ? u.front - p0 : 0;
        }
        if (last_was && (break_length == 0 || p1 + break_length >= middle_end)) {
            from.back = last_was->paragraph.get();
            from.same_back = u.back > p0 ? u.back - p0 : 0;
            from.moved = static_cast<std::ptrdiff_t>(last_was_start) + delta - static_cast<std::ptrdiff_t>(p0);
        }
        PlacedParagraph at;
        // A paragraph being typed in changes again with the next key: the
        // caller that told the change holds it in its layout, and the cache
        // does not keep every state of it.
        at.paragraph = cached_paragraph(p.text.substr(p0, p1 - p0), para_runs, settings, &at.kept,
                                        !(earlier && earlier->told) && !p.transient,
                                        from.front || from.back ? &from : nullptr);
        at.x = inset_x + zoom * indent;
        if (!list || !list->numbered) counter = 1;
        if (list) {
            at.list = list == &base ? 1 : 2;
            const std::string text = list->numbered ? std::to_string(counter) + "." : std::string("\u2022");
            at.marker = Marker{inset_x, shape(text, *list, p.ink, zoom)};
            if (list->numbered) at.number = counter++;
        }
        writer.add(std::move(at), p0);
        if (break_length == 0) break;
        p0 = p1 + break_length;
    }

    // The paragraphs at the back as they were, moved. Their numbers follow on
    // from the ones before them: the first ones are numbered again until one
    // shows the number it had (or none), and from there on the earlier
    // layout's chunks are shared.
    if (earlier) {
        const TextLayout::Data& was = *earlier->data;
        bool renumbered = false;
        for (ParagraphIndex k = back; k.chunk < was.chunks.size();) {
            if (renumbered && k.index == 0) {
                writer.share(was.chunks[k.chunk++], delta);
                continue;
            }
            const ParagraphPlace place = was.place(k);
            PlacedParagraph at = *place.held;
            const std::size_t start = moved(place.start);
            if (!renumbered) {
                if (at.number > 0 && at.number != counter) {
                    const TextFormat* list = &base;
                    if (at.list == 2) list = &runs[first_run_for(runs, start)].format;
                    at.marker = Marker{inset_x, shape(std::to_string(counter) + ".", *list, p.ink, zoom)};
                    at.number = counter;
                } else {
                    renumbered = true;
                }
                ++counter;
            }
            writer.add(std::move(at), start);
            k = was.next(k);
        }
    }

    const double bottom = writer.finish();
    data->height = static_cast<float>(bottom - inset_y) + zoom * (p.inset_y + 12.0f);
    return data;
}

bool fits(const TextChange& c, const LayoutParams& p) {
    const TextLayout::Data* data = c.since ? c.since->data() : nullptr;
    if (!data || data->empty()) return false;
    const MadeOf& was = data->made;
    if (!was.setting.matches(p)) return false;
    const std::size_t n = p.marks.size(), m = was.run_count;
    if (c.text_front > p.text.size() || c.text_back > p.text.size() - c.text_front ||
        c.text_front + c.text_back > was.text_size) {
        return false;
    }
    if (c.runs_front > n || c.runs_back > n - c.runs_front || c.runs_front + c.runs_back > m ||
        c.replaced.size() != m - c.runs_front - c.runs_back) {
        return false;
    }
    // The earlier runs, put together from the shared ones and the replaced
    // ones, follow each other within the earlier text.
    const auto delta = static_cast<std::ptrdiff_t>(p.text.size()) - static_cast<std::ptrdiff_t>(was.text_size);
    std::size_t at = c.runs_front > 0 ? p.marks[c.runs_front - 1].end : 0;
    for (const ByteRun& r : c.replaced) {
        if (r.start < at || r.end < r.start) return false;
        at = r.end;
    }
    if (c.runs_back > 0) {
        const std::ptrdiff_t start = static_cast<std::ptrdiff_t>(p.marks[n - c.runs_back].start) - delta;
        if (start < static_cast<std::ptrdiff_t>(at)) return false;
        at = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(p.marks[n - 1].end) - delta);
    }
    if (at > was.text_size) return false;
    // The bytes told as kept must be the earlier text's, where it was kept to compare.
    if (data->text) {
        const std::string_view before = *data->text, now = p.text;
        if (now.substr(0, c.text_front) != before.substr(0, c.text_front) ||
            now.substr(now.size() - c.text_back) != before.substr(before.size() - c.text_back)) {
            return false;
        }
    }
    return true;
}

void check_told_text(bool on) { told_text_checked.store(on, std::memory_order_relaxed); }

std::size_t paragraph_bytes(const Paragraph& para) {
    std::size_t n = sizeof(Paragraph);
    n += para.lines.capacity() * sizeof(ParaLine) + para.blocks.capacity() * sizeof(para.blocks[0]);
    // Blocks shared with an earlier layout of the paragraph are charged to each.
    for (const auto& block : para.blocks) {
        n += sizeof(PieceBlock) + block->pieces.capacity() * sizeof(KeptPiece) +
             block->shapes.capacity() * sizeof(ShapedLine);
    }
    return n;
}

std::size_t data_bytes(const TextLayout::Data& data) {
    std::size_t n = sizeof(TextLayout::Data) + data.chunks.capacity() * sizeof(PlacedChunk);
    for (const PlacedChunk& c : data.chunks) n += c.chunk->bytes;
    return n;
}

// ---------------------------------------------------------------- changes

namespace {

// Whether two placed paragraphs paint the same.
bool same_paragraph(const ParagraphPlace& a, const ParagraphPlace& b) {
    return a.held->paragraph == b.held->paragraph && a.y == b.y && a.held->x == b.held->x &&
           a.held->number == b.held->number && a.held->list == b.held->list &&
           a.held->marker.has_value() == b.held->marker.has_value();
}

bool same_chunk(const PlacedChunk& a, const PlacedChunk& b) { return a.chunk == b.chunk && a.y == b.y; }

}  // namespace

std::optional<Band> changed_band(const TextLayout& before, const TextLayout& after) {
    const TextLayout::Data* a = before.data();
    const TextLayout::Data* b = after.data();
    if (!a || !b || a->empty() || b->empty() || a->zoom != b->zoom || !(a->made.setting == b->made.setting)) {
        return std::nullopt;
    }
    if (a == b) return Band{};
    const auto& ac = a->chunks;
    const auto& bc = b->chunks;
    const ParagraphIndex a_end{ac.size(), 0}, b_end{bc.size(), 0};

    // From the front: the chunks, then the paragraphs, that stand at the same place.
    std::size_t c = 0;
    while (c < ac.size() && c < bc.size() && same_chunk(ac[c], bc[c])) ++c;
    ParagraphIndex i{c, 0}, j{c, 0};
    while (i < a_end && j < b_end && same_paragraph(a->place(i), b->place(j))) {
        i = a->next(i);
        j = b->next(j);
    }
    if (i == a_end && j == b_end) return Band{};
    const double top = i < a_end ? a->place(i).y : b->place(j).y;

    // From the back, down to where the front stopped.
    std::size_t ca = ac.size(), cb = bc.size();
    while (ca > i.chunk + 1 && cb > j.chunk + 1 && same_chunk(ac[ca - 1], bc[cb - 1])) {
        --ca;
        --cb;
    }
    ParagraphIndex i_last = ca < ac.size() ? previous(*a, {ca, 0}) : previous(*a, a_end);
    ParagraphIndex j_last = cb < bc.size() ? previous(*b, {cb, 0}) : previous(*b, b_end);
    bool a_left = i <= i_last, b_left = j <= j_last;
    while (a_left && b_left && same_paragraph(a->place(i_last), b->place(j_last))) {
        a_left = i < i_last;
        b_left = j < j_last;
        if (a_left) i_last = previous(*a, i_last);
        if (b_left) j_last = previous(*b, j_last);
    }
    double bottom = top;
    if (a_left) bottom = std::max(bottom, a->place(i_last).y + a->place(i_last).paragraph().height);
    if (b_left) bottom = std::max(bottom, b->place(j_last).y + b->place(j_last).paragraph().height);
    const double reach = std::max(a->tallest, b->tallest);
    return Band{static_cast<float>(top - reach), static_cast<float>(bottom + reach), static_cast<float>(reach)};
}

// ---------------------------------------------------------------- lines

namespace {

Line make_line(const TextLayout::Data& data, ParagraphIndex paragraph, std::size_t index) {
    const ParagraphPlace at = data.place(paragraph);
    const ParaLine& pl = at.paragraph().lines[index];
    Line line;
    line.start = at.start + pl.start;
    line.end = at.start + pl.end;
    line.height = pl.height;
    line.x = pl.align + at.held->x;
    line.y = static_cast<float>(at.y) + pl.top;
    line.baseline = line.y + pl.height - 5.0f * data.zoom;
    // Offsets wrap around as unsigned numbers: a line that moved back lands on its place.
    const PieceBlock& block = *at.paragraph().blocks[pl.block];
    line.pieces = Pieces(block.pieces.data() + pl.first_piece, block.shapes.data(), pl.piece_count,
                         at.start + static_cast<std::size_t>(pl.moved), line.x);
    if (index == 0) line.marker = at.held->marker;
    return line;
}

}  // namespace

std::size_t Lines::size() const { return data_ ? data_->line_count : 0; }

Line Lines::operator[](std::size_t i) const {
    const ParagraphIndex paragraph = paragraph_of_line(*data_, i);
    return make_line(*data_, paragraph, i - data_->place(paragraph).first_line);
}

Lines::iterator Lines::begin() const { return iterator(data_, 0, 0, 0); }

Lines::iterator Lines::end() const { return iterator(data_, data_ ? data_->chunks.size() : 0, 0, 0); }

Line Lines::iterator::operator*() const { return make_line(*data_, {chunk_, paragraph_}, line_); }

Lines::iterator& Lines::iterator::operator++() {
    const ParagraphIndex at{chunk_, paragraph_};
    if (++line_ >= data_->place(at).paragraph().lines.size()) {
        const ParagraphIndex next = data_->next(at);
        chunk_ = next.chunk;
        paragraph_ = next.index;
        line_ = 0;
    }
    return *this;
}

// ---------------------------------------------------------------- hit testing and painting

TextLayout::TextLayout() = default;

TextLayout::TextLayout(std::shared_ptr<const Data> data) : data_(std::move(data)) {}

Lines TextLayout::lines() const { return Lines(data_ && data_->line_count > 0 ? data_.get() : nullptr); }

float TextLayout::height() const { return data_ ? data_->height : 0.0f; }

std::size_t TextLayout::line_at(std::size_t offset) const {
    if (!data_ || data_->line_count == 0) return 0;
    const ParagraphPlace at = data_->place(paragraph_at_offset(*data_, offset));
    const auto& ls = at.paragraph().lines;
    const std::size_t relative = offset - at.start;
    auto line = std::upper_bound(ls.begin(), ls.end(), relative,
                                 [](std::size_t o, const ParaLine& l) { return o < l.start; });
    const std::size_t index = line == ls.begin() ? 0 : static_cast<std::size_t>(line - ls.begin()) - 1;
    return at.first_line + index;
}

std::size_t TextLayout::offset_at(float x, float y) const {
    if (!data_ || data_->line_count == 0) return 0;
    const ParagraphIndex paragraph = paragraph_at_y(*data_, y);
    const ParagraphPlace at = data_->place(paragraph);
    const auto& ls = at.paragraph().lines;
    const float relative = y - static_cast<float>(at.y);
    auto it = std::upper_bound(ls.begin(), ls.end(), relative, [](float py, const ParaLine& l) { return py < l.top; });
    const std::size_t index = it == ls.begin() ? 0 : static_cast<std::size_t>(it - ls.begin()) - 1;
    const Line line = make_line(*data_, paragraph, index);
    if (line.pieces.empty()) return line.start;
    if (x <= line.pieces.front().x) return line.start;
    for (const Piece& piece : line.pieces) {
        if (piece.x + piece.width() > x) return piece.start + piece.shaped.index_at(x - piece.x);
    }
    return line.end;
}

float TextLayout::x_in_line(const Line& line, std::size_t offset) const {
    if (line.pieces.empty()) return line.x;
    offset = std::clamp(offset, line.start, std::max(line.start, line.end));
    Piece piece = line.pieces.back();
    for (const Piece& p : line.pieces) {
        if (p.end > offset) {
            piece = p;
            break;
        }
    }
    if (offset < piece.start) return piece.x;
    return piece.x + piece.shaped.x_at(std::min(offset - piece.start, piece.shaped.length()));
}

float TextLayout::x_in_line(std::size_t line, std::size_t offset) const {
    const Lines ls = lines();
    if (ls.empty()) return 0.0f;
    return x_in_line(ls[std::min(line, ls.size() - 1)], offset);
}

std::vector<QRectF> TextLayout::selection_rects(std::size_t start, std::size_t end, std::size_t text_length) const {
    return selection_rects(start, end, text_length, -std::numeric_limits<float>::infinity(),
                           std::numeric_limits<float>::infinity());
}

namespace {

// Whether a selected character of the bytes [a, b) of the line stands in a run
// of the other direction, where its glyphs may lie outside the caret's x at a and b.
bool selects_right_to_left(const Line& line, std::size_t a, std::size_t b) {
    for (const Piece& piece : line.pieces) {
        if (piece.end <= a) continue;
        if (piece.start >= b) break;
        if (piece.shaped.runs_right_to_left(std::max(a, piece.start) - piece.start,
                                            std::min(b, piece.end) - piece.start)) {
            return true;
        }
    }
    return false;
}

// Spans that overlap or touch, or nearly (glyph boxes meet at fractions of a
// pixel), become one: a translucent fill drawn twice over the same pixels
// would show darker there.
void join_spans(std::vector<GlyphSpan>& spans) {
    constexpr float touching = 0.5f;
    std::sort(spans.begin(), spans.end(), [](const GlyphSpan& x, const GlyphSpan& y) { return x.left < y.left; });
    std::size_t kept = 0;
    for (const GlyphSpan& span : spans) {
        if (!(span.right > span.left)) continue;
        if (kept > 0 && span.left <= spans[kept - 1].right + touching) {
            spans[kept - 1].right = std::max(spans[kept - 1].right, span.right);
        } else {
            spans[kept++] = span;
        }
    }
    spans.resize(kept);
}

}  // namespace

std::vector<QRectF> TextLayout::selection_rects(std::size_t start, std::size_t end, std::size_t text_length, float top,
                                                float bottom) const {
    std::vector<QRectF> rects;
    if (start > end) std::swap(start, end);
    const Lines ls = lines();
    if (ls.empty() || !(top <= bottom)) return rects;
    // Lines before the one holding the start are never selected, save the one
    // just before it when its break is; lines above the band are not looked at.
    const std::size_t from = line_at(start);
    std::size_t first = from > 0 ? from - 1 : 0;
    if (top > ls.front().y) first = std::max(first, line_at(offset_at(-std::numeric_limits<float>::infinity(), top)));
    std::vector<GlyphSpan> spans;
    for (std::size_t i = first; i < ls.size(); ++i) {
        const Line line = ls[i];
        if (line.start > end || line.y > bottom) break;
        if (line.y + line.height < top) continue;
        const std::size_t next = i + 1 < ls.size() ? ls[i + 1].start : text_length + 1;
        if (line.end < start && next <= start) continue;
        const std::size_t a = std::max(start, line.start);
        const std::size_t b = std::min(end, line.end);
        if (a > b) continue;
        // A selected line break shows as a little extra width.
        const bool selected_break = next > line.end && end > line.end && line.end < text_length;
        if (!selects_right_to_left(line, a, b)) {
            const float x0 = x_in_line(line, a);
            float x1 = x_in_line(line, b);
            if (selected_break) x1 += 6.0f;
            if (x1 > x0) rects.emplace_back(x0, line.y, x1 - x0, line.height);
            continue;
        }
        spans.clear();
        for (const Piece& piece : line.pieces) {
            if (piece.end <= a) continue;
            if (piece.start >= b) break;
            piece.shaped.glyph_spans(std::max(a, piece.start) - piece.start, std::min(b, piece.end) - piece.start,
                                     piece.x, spans);
        }
        if (selected_break) {
            const float x = x_in_line(line, line.end);
            spans.push_back({x, x + 6.0f});
        }
        join_spans(spans);
        for (const GlyphSpan& span : spans) rects.emplace_back(span.left, line.y, span.right - span.left, line.height);
    }
    return rects;
}

void TextLayout::paint(QPainter& painter, QPointF origin) const {
    if (!data_ || data_->line_count == 0) return;
    const bool clipped = painter.hasClipping();
    const QRectF clip = clipped ? painter.clipBoundingRect() : QRectF();
    // Only the paragraphs that may reach into the clip are looked at: a line is
    // painted when it lies within twice its height above the clip or its height below it.
    ParagraphIndex k;
    if (clipped) k = paragraph_at_y(*data_, clip.top() - origin.y() - 2 * double(data_->tallest));
    for (; k.chunk < data_->chunks.size(); k = data_->next(k)) {
        const ParagraphPlace at = data_->place(k);
        if (clipped && origin.y() + static_cast<float>(at.y) - data_->tallest > clip.bottom()) break;
        for (std::size_t i = 0; i < at.paragraph().lines.size(); ++i) {
            const Line line = make_line(*data_, k, i);
            const double top = origin.y() + line.y;
            // Generous bounds: glyphs may reach beyond the line box.
            if (clipped && (top + 2 * line.height < clip.top() || top - line.height > clip.bottom())) continue;
            const double baseline = origin.y() + line.baseline;
            if (line.marker) {
                line.marker->shaped.paint(
                    painter, QPointF(origin.x() + line.marker->x, baseline - line.marker->shaped.ascent()));
            }
            for (const Piece& piece : line.pieces) {
                piece.shaped.paint(painter, QPointF(origin.x() + piece.x, baseline - piece.shaped.ascent()));
            }
        }
    }
}

}  // namespace pimo::layout
