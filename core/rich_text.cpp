#include "core/rich_text.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <set>

#include "core/limits.h"
#include "core/search.h"
#include "core/text.h"

namespace pimo::rich_text {

namespace {

constexpr std::string_view kTextTooLong = "Text exceeds the 2 MiB container limit.";
constexpr std::string_view kOutsideNote = "The text range is outside the note.";

std::unexpected<Error> fail_with(std::string_view message) { return fail(std::string(message)); }

// UTF-16 offsets of a set of byte offsets of one text (each on a character
// boundary), converted in one pass over the text however the offsets are ordered.
class UnitOffsets {
public:
    UnitOffsets(std::string_view text, std::vector<std::size_t> bytes) : bytes_(std::move(bytes)) {
        std::sort(bytes_.begin(), bytes_.end());
        bytes_.erase(std::unique(bytes_.begin(), bytes_.end()), bytes_.end());
        units_.reserve(bytes_.size());
        std::size_t byte = 0;
        std::size_t units = 0;
        for (std::size_t b : bytes_) {
            units += text::utf16_len(text.substr(byte, b - byte));
            byte = b;
            units_.push_back(units);
        }
    }

    // The offset of a byte offset given to the constructor.
    std::size_t at(std::size_t byte) const {
        const auto it = std::lower_bound(bytes_.begin(), bytes_.end(), byte);
        return units_[static_cast<std::size_t>(it - bytes_.begin())];
    }

private:
    std::vector<std::size_t> bytes_;
    std::vector<std::size_t> units_;
};

Run make_run(const model::TextFormat& format, const model::OptText& link, std::size_t start, std::size_t end) {
    return Run{format, link, static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end - start)};
}

bool is_valid_utf16(std::u16string_view units) {
    for (std::size_t i = 0; i < units.size(); ++i) {
        if (text::is_low_surrogate(units[i])) return false;
        if (text::is_high_surrogate(units[i])) {
            if (i + 1 >= units.size() || !text::is_low_surrogate(units[i + 1])) return false;
            ++i;
        }
    }
    return true;
}

// The index of the run that holds the unit at p, or the runs' size.
std::size_t run_holding(std::span<const Run> rs, std::size_t p) {
    const auto it = std::upper_bound(rs.begin(), rs.end(), p, [](std::size_t pos, const Run& r) { return pos < r.start; });
    if (it == rs.begin()) return rs.size();
    const auto index = static_cast<std::size_t>(it - rs.begin()) - 1;
    return p < rs[index].end() ? index : rs.size();
}

}  // namespace

void append(std::vector<Run>& runs, Run run) {
    if (run.length == 0) return;
    if (!runs.empty()) {
        Run& last = runs.back();
        const bool fits = std::uint64_t{last.length} + run.length <= std::numeric_limits<std::uint32_t>::max();
        if (fits && last.end() == run.start && last.link == run.link && last.format == run.format) {
            last.length += run.length;
            return;
        }
    }
    runs.push_back(std::move(run));
}

std::vector<Run> runs(const model::NoteBlock& block) {
    const std::size_t n = text::utf16_len(block.text);
    std::vector<Run> out;
    if (n == 0) return out;

    constexpr std::size_t kBoundary = std::numeric_limits<std::size_t>::max();
    struct Event {
        std::size_t position;
        std::size_t mark;  // kBoundary for the two events that bound the text
        bool starts;
    };
    std::vector<Event> events;
    events.reserve(2 + 2 * block.marks.size());
    events.push_back({0, kBoundary, true});
    events.push_back({n, kBoundary, false});
    for (std::size_t i = 0; i < block.marks.size(); ++i) {
        const model::TextMark& m = block.marks[i];
        if (m.length <= 0 || m.start < 0) continue;
        // Widened: start + length of two large 32-bit values must not wrap.
        const auto start = static_cast<std::uint64_t>(m.start);
        const auto end = start + static_cast<std::uint64_t>(m.length);
        events.push_back({static_cast<std::size_t>(std::min<std::uint64_t>(start, n)), i, true});
        events.push_back({static_cast<std::size_t>(std::min<std::uint64_t>(end, n)), i, false});
    }
    std::stable_sort(events.begin(), events.end(),
                     [](const Event& a, const Event& b) { return a.position < b.position; });

    std::set<std::size_t> active;
    std::size_t p = 0;
    for (const Event& e : events) {
        if (e.position > p) {
            if (active.empty()) {
                append(out, make_run(block.format, std::nullopt, p, e.position));
            } else {
                const model::TextMark& top = block.marks[*active.rbegin()];
                append(out, make_run(top.format, top.link, p, e.position));
            }
            p = e.position;
        }
        if (e.mark == kBoundary) continue;
        if (e.starts) {
            active.insert(e.mark);
        } else {
            active.erase(e.mark);
        }
    }
    return out;
}

namespace {

// Walks a text from its start, turning UTF-16 offsets into byte offsets in one
// pass however many offsets are asked for, as long as they only grow.
class ByteWalk {
public:
    explicit ByteWalk(std::string_view text) : text_(text) {}

    std::size_t byte() const { return byte_; }

    // Moves to the first character boundary at or after the unit offset: a
    // character whose two units the offset splits is passed whole.
    void to(std::uint64_t target) {
        // Eight ASCII bytes are eight units: long runs of plain text are passed a
        // word at a time.
        while (units_ + 8 <= target && byte_ + 8 <= text_.size()) {
            std::uint64_t word;
            std::memcpy(&word, text_.data() + byte_, sizeof word);
            if ((word & 0x8080808080808080ULL) != 0) break;
            byte_ += 8;
            units_ += 8;
        }
        while (units_ < target && byte_ < text_.size()) {
            units_ += static_cast<unsigned char>(text_[byte_]) >= 0xF0 ? 2 : 1;
            ++byte_;
            while (byte_ < text_.size() && text::is_continuation(text_[byte_])) ++byte_;
        }
    }

private:
    std::string_view text_;
    std::size_t byte_ = 0;
    std::uint64_t units_ = 0;
};

// Whether every mark that shows lies inside the text, in text order, with none
// overlapping another: the runs then follow the marks one by one, and no mark
// has to win over another.
bool marks_in_order(const model::NoteBlock& block, std::size_t n) {
    std::uint64_t reached = 0;
    for (const model::TextMark& m : block.marks) {
        if (m.length <= 0 || m.start < 0) continue;
        const auto start = static_cast<std::uint64_t>(m.start);
        const std::uint64_t end = start + static_cast<std::uint64_t>(m.length);
        if (start < reached || end > n) return false;
        reached = end;
    }
    return true;
}

// Calls `visit(format, link, start, end)` for each of the container's runs, in
// text order, as `runs` gives them; stops, answering false, at the first call
// that answers false. Marks in order are walked without building the runs.
template <typename Visit>
bool for_each_run(const model::NoteBlock& block, Visit&& visit) {
    const std::size_t n = text::utf16_len(block.text);
    if (n == 0) return true;
    if (n > std::numeric_limits<std::uint32_t>::max() || !marks_in_order(block, n)) {
        for (const Run& run : runs(block))
            if (!visit(run.format, run.link, std::uint64_t{run.start}, run.end())) return false;
        return true;
    }
    static const model::OptText kNoLink;
    // The run met last, held back until the next one differs from it: runs that
    // touch with the same format and link are one.
    const model::TextFormat* format = nullptr;
    const model::OptText* link = nullptr;
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    const auto add = [&](const model::TextFormat& f, const model::OptText& l, std::uint64_t from, std::uint64_t to) {
        if (to == from) return true;
        if (format && *format == f && *link == l) {
            end = to;
            return true;
        }
        if (format && !visit(*format, *link, start, end)) return false;
        format = &f;
        link = &l;
        start = from;
        end = to;
        return true;
    };
    std::uint64_t p = 0;
    for (const model::TextMark& m : block.marks) {
        if (m.length <= 0 || m.start < 0) continue;
        const auto from = static_cast<std::uint64_t>(m.start);
        const std::uint64_t to = from + static_cast<std::uint64_t>(m.length);
        if (!add(block.format, kNoLink, p, from) || !add(m.format, m.link, from, to)) return false;
        p = to;
    }
    if (!add(block.format, kNoLink, p, n)) return false;
    return !format || visit(*format, *link, start, end);
}

// Calls `visit(format, link, start, end)` for each of the container's byte runs,
// as `byte_runs` gives them; stops at the first call that answers false.
template <typename Visit>
bool for_each_byte_run(const model::NoteBlock& block, Visit&& visit) {
    ByteWalk walk(block.text);
    return for_each_run(block, [&](const model::TextFormat& format, const model::OptText& link, std::uint64_t,
                                   std::uint64_t end) {
        const std::size_t from = walk.byte();
        walk.to(end);
        // A run lying wholly inside one character's two units has no bytes left:
        // the character went to the run it started in.
        return walk.byte() == from || visit(format, link, from, walk.byte());
    });
}

}  // namespace

std::vector<ByteRun> byte_runs(const model::NoteBlock& block) {
    std::vector<ByteRun> out;
    for_each_byte_run(block, [&](const model::TextFormat& format, const model::OptText& link, std::size_t start,
                                 std::size_t end) {
        out.push_back({start, end, format, link});
        return true;
    });
    return out;
}

bool holds_runs(const model::NoteBlock& block, std::span<const ByteRun> styled) {
    std::size_t next = 0;
    const bool same = for_each_byte_run(block, [&](const model::TextFormat& format, const model::OptText& link,
                                                   std::size_t start, std::size_t end) {
        if (next == styled.size()) return false;
        const ByteRun& run = styled[next++];
        return run.start == start && run.end == end && run.format == format && run.link == link;
    });
    return same && next == styled.size();
}

Result<std::vector<model::TextMark>> to_marks(std::span<const Run> runs, const model::TextFormat& base) {
    std::vector<model::TextMark> marks;
    for (const Run& run : runs) {
        if (!run.link && run.format == base) continue;
        if (marks.size() == limits::max_marks) return fail("Formatting exceeds the 10,000-run container limit.");
        // A mark stores signed 32-bit positions; a run beyond them cannot be kept.
        if (run.end() > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
            return fail_with(kOutsideNote);
        marks.push_back({static_cast<std::int32_t>(run.start), static_cast<std::int32_t>(run.length), run.format,
                         run.link});
    }
    return marks;
}

Result<void> check_range(std::u16string_view units, std::size_t start, std::size_t length) {
    const std::size_t n = units.size();
    if (start > n || length > n - start) return fail_with(kOutsideNote);
    const auto splits = [&](std::size_t p) {
        return p > 0 && p < n && text::is_high_surrogate(units[p - 1]) && text::is_low_surrogate(units[p]);
    };
    if (splits(start) || splits(start + length)) return fail("A text range cannot split a Unicode surrogate pair.");
    return {};
}

Result<void> replace_styled(model::NoteBlock& block, std::string_view text, std::span<const ByteRun> styled) {
    const std::size_t n = text::utf16_len(text);
    if (n > limits::max_text_units) return fail_with(kTextTooLong);

    std::vector<const ByteRun*> ordered;
    ordered.reserve(styled.size());
    for (const ByteRun& r : styled) ordered.push_back(&r);
    std::stable_sort(ordered.begin(), ordered.end(), [](const ByteRun* a, const ByteRun* b) { return a->start < b->start; });

    const auto boundary = [&](std::size_t byte) { return text::char_boundary_at_or_before(text, std::min(byte, text.size())); };
    std::vector<std::size_t> bytes;
    bytes.reserve(2 * styled.size());
    for (const ByteRun& r : styled) {
        bytes.push_back(boundary(r.start));
        bytes.push_back(boundary(r.end));
    }
    const UnitOffsets units(text, std::move(bytes));

    std::vector<Run> out;
    std::size_t c = 0;
    for (const ByteRun* r : ordered) {
        const std::size_t s = std::max(units.at(boundary(r->start)), c);
        const std::size_t e = units.at(boundary(r->end));
        if (s >= e) continue;
        append(out, make_run(block.format, std::nullopt, c, s));
        append(out, make_run(r->format, r->link, s, e));
        c = e;
    }
    append(out, make_run(block.format, std::nullopt, c, n));

    auto marks = to_marks(out, block.format);
    if (!marks) return std::unexpected(marks.error());
    block.text = std::string(text);
    block.marks = std::move(*marks);
    return {};
}

Result<std::size_t> replace_all(model::NoteBlock& block, std::string_view find, std::string_view replacement,
                                bool match_case, bool whole_word) {
    if (find.empty()) return 0;
    const std::u16string units = text::to_utf16(block.text);
    const auto matches = search::find_units(units, text::to_utf16(find), match_case, whole_word, search::no_limit);
    if (matches.empty()) return 0;

    const std::u16string with = text::to_utf16(replacement);
    const bool unchanged = std::all_of(matches.begin(), matches.end(), [&](const search::Match& m) {
        return std::u16string_view(units).substr(m.start, m.length) == with;
    });
    if (unchanged) return matches.size();

    std::size_t new_length = units.size();
    for (const search::Match& m : matches) new_length = new_length - m.length + with.size();
    if (new_length > limits::max_text_units) return fail_with(kTextTooLong);

    const std::vector<Run> old_runs = runs(block);
    std::u16string out_units;
    out_units.reserve(new_length);
    std::vector<Run> out_runs;
    std::size_t next_run = 0;

    // Copies the old units [from, to) with the runs over them.
    const auto copy = [&](std::size_t from, std::size_t to) {
        while (next_run < old_runs.size() && old_runs[next_run].end() <= from) ++next_run;
        for (std::size_t k = next_run; k < old_runs.size() && old_runs[k].start < to; ++k) {
            const Run& r = old_runs[k];
            const std::size_t a = std::max<std::size_t>(r.start, from);
            const auto b = static_cast<std::size_t>(std::min<std::uint64_t>(r.end(), to));
            if (a >= b) continue;
            const std::size_t at = out_units.size();
            out_units.append(units, a, b - a);
            append(out_runs, make_run(r.format, r.link, at, at + (b - a)));
        }
        while (next_run < old_runs.size() && old_runs[next_run].end() <= to) ++next_run;
    };

    std::size_t pos = 0;
    for (const search::Match& m : matches) {
        copy(pos, m.start);

        model::TextFormat format = block.format;
        model::OptText link;
        const bool empty_after_start = m.length == 0 && m.start > 0;
        const std::size_t holder = run_holding(old_runs, empty_after_start ? m.start - 1 : m.start);
        if (holder < old_runs.size()) {
            const Run& r = old_runs[holder];
            format = r.format;
            // Text typed at the edge of a link does not join the link.
            const bool at_edge = m.length == 0 && (m.start == r.start || m.start == r.end());
            if (!at_edge) link = r.link;
        }
        const std::size_t at = out_units.size();
        out_units += with;
        append(out_runs, make_run(format, link, at, out_units.size()));
        pos = m.start + m.length;
    }
    copy(pos, units.size());

    auto marks = to_marks(out_runs, block.format);
    if (!marks) return std::unexpected(marks.error());
    if (!is_valid_utf16(out_units)) return fail("The edit produced invalid text.");
    block.text = text::to_utf8(out_units);
    block.marks = std::move(*marks);
    return matches.size();
}

Result<void> apply(model::NoteBlock& block, std::size_t start, std::size_t length, const FormatChange& change,
                   const model::OptText& link) {
    const std::u16string units = text::to_utf16(block.text);
    if (auto ok = check_range(units, start, length); !ok) return ok;

    model::TextFormat base = block.format;
    std::size_t from = start;
    std::size_t to = start + length;
    if (length == 0) {
        from = 0;
        to = units.size();
        change(base);
    }

    std::vector<Run> out;
    for (const Run& r : runs(block)) {
        if (r.end() <= from || r.start >= to) {
            append(out, r);
            continue;
        }
        const std::size_t a = std::max<std::size_t>(r.start, from);
        const auto b = static_cast<std::size_t>(std::min<std::uint64_t>(r.end(), to));
        append(out, make_run(r.format, r.link, r.start, a));
        model::TextFormat changed = r.format;
        change(changed);
        append(out, make_run(changed, link ? link : r.link, a, b));
        append(out, make_run(r.format, r.link, b, static_cast<std::size_t>(r.end())));
    }

    auto marks = to_marks(out, base);
    if (!marks) return std::unexpected(marks.error());
    block.format = std::move(base);
    block.marks = std::move(*marks);
    return {};
}

bool all_have(const model::NoteBlock& block, std::size_t start, std::size_t length, const FormatTest& test) {
    const std::size_t n = text::utf16_len(block.text);
    const std::size_t s = std::min(start, n);
    const std::size_t from = length == 0 ? 0 : s;
    const std::size_t to = length == 0 ? n : s + std::min(n - s, length);
    if (from >= to) return test(block.format);
    for (const Run& r : runs(block)) {
        if (r.start < to && r.end() > from && !test(r.format)) return false;
    }
    return true;
}

}  // namespace pimo::rich_text
