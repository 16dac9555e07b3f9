#include "app/text/paragraph.h"

#include <algorithm>
#include <array>
#include <limits>
#include <memory>
#include <optional>

#include "app/text/shaper.h"
#include "core/text.h"

namespace pimo::layout {

using model::TextFormat;

namespace {

// White space among the ASCII characters, from the same property as the rest:
// nearly every character of a note is ASCII, and this answers those at once.
const std::array<bool, 128>& ascii_white_space() {
    static const std::array<bool, 128> table = [] {
        std::array<bool, 128> t{};
        for (char32_t c = 0; c < 128; ++c) t[c] = text::is_white_space(c);
        return t;
    }();
    return table;
}

bool is_space(char32_t c, const std::array<bool, 128>& ascii) { return c < 128 ? ascii[c] : text::is_white_space(c); }

// Whether the character at `i` is white space; `i` moves past it.
bool next_is_space(std::string_view text, std::size_t& i, const std::array<bool, 128>& ascii) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
        ++i;
        return ascii[b];
    }
    return text::is_white_space(text::next_code_point(text, i));
}

using text::is_continuation;

// How much of a long word is shaped to tell whether it is wider than the line.
constexpr std::size_t measured_prefix = 1024;

constexpr std::size_t no_end = std::numeric_limits<std::size_t>::max();
constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();

// Lays out one paragraph: cuts it into stretches (words and runs of white
// space, cut again at run boundaries), shapes them into pieces and wraps the
// lines. A stretch wider than a line is broken between characters; its end is
// found on the way, so that laying out a few lines inside a long word does not
// read the rest of it.
//
// The lines from one line's start on depend only on the text and runs from
// there and on whether that start is inside a broken stretch: with an earlier
// layout, the lines a change leaves alone are taken from it, and laying out
// stops at the first line after the change that starts where an earlier line
// started (moved by the change) in the same way.
class ParagraphBuilder {
public:
    ParagraphBuilder(std::string_view text, std::span<const ParaRun> runs, const ParaSettings& s)
        : text_(text), runs_(runs), s_(s), ascii_(ascii_white_space()), line_height_(base_height()) {
        paragraph_.settings = s;
        styles_.reserve(runs.size());
        fonts_.reserve(runs.size());
        heights_.reserve(runs.size());
        for (const ParaRun& r : runs) {
            RunStyle style = text_run(*r.format, 0, s.ink, s.checked, false);
            style.font.pixel_size = r.format->font_size * s.zoom;
            fonts_.push_back(resolve_font(style.font));
            styles_.push_back(std::move(style));
            heights_.push_back(line_height_of(r.format->font_size, s.zoom));
        }
    }

    Paragraph build() {
        // About one piece for a word and one for the space after it.
        open_block(std::min(text_.size() / 4 + 1, block_pieces));
        lay_out_from(0, 0, false);
        flush(text_.size());
        std::size_t full = 0;
        for (const auto& block : paragraph_.blocks) full += block->pieces.capacity() == block_pieces;
        if (full > 1) block_memory::keep_ready(full);
        return std::move(paragraph_);
    }

    // Lays the paragraph out from the last line before the change that it
    // shares with `e.front`, up to the first line after the change that starts
    // as one of `e.back` did.
    Paragraph build_again(const EarlierParagraph& e) {
        if (!s_.wrap) return build();
        // A run that ends inside a character gives its format to the rest of
        // the word: the lines after it are not told by the text after them alone.
        for (const ParaRun& r : runs_) {
            if (r.end < text_.size() && is_continuation(text_[r.end])) return build();
        }
        const Paragraph* front = e.front && same_lines_settings(e.front->settings, s_) ? e.front : nullptr;
        const Paragraph* back = e.back && same_lines_settings(e.back->settings, s_) &&
                                        e.moved == static_cast<std::ptrdiff_t>(text_.size()) -
                                                       static_cast<std::ptrdiff_t>(e.back->lines.back().end)
                                    ? e.back
                                    : nullptr;
        std::size_t same_front = front ? std::min({e.same_front, text_.size(), front->lines.back().end}) : 0;
        std::size_t same_back = back ? e.same_back : no_end;
        // The composing text is drawn underlined: where it is now and where it
        // was, the lines are laid out again.
        const auto keep_clear_of = [&](const std::optional<ByteRange>& marked, std::ptrdiff_t moved_by) {
            if (!marked) return;
            same_front = std::min(same_front, marked->start);
            const std::ptrdiff_t end = static_cast<std::ptrdiff_t>(marked->end) + moved_by;
            if (same_back != no_end) same_back = std::max(same_back, static_cast<std::size_t>(std::max(end, std::ptrdiff_t{0})));
        };
        keep_clear_of(s_.marked, 0);
        if (front) keep_clear_of(front->settings.marked, 0);
        if (back) keep_clear_of(back->settings.marked, e.moved);

        // The last line before the change that lays out as it did, and the
        // lines before it, taken as they are.
        std::size_t restart = 0;
        if (front && same_front > 0) {
            const std::vector<ParaLine>& ls = front->lines;
            const auto after = std::upper_bound(ls.begin(), ls.end(), same_front,
                                                [](std::size_t at, const ParaLine& l) { return at < l.start; });
            restart = static_cast<std::size_t>(after - ls.begin()) - 1;
            while (restart > 0 && !lays_out_as_before(*front, ls[restart], same_front)) --restart;
        }
        open_block(64);
        std::optional<Taken> from_front, from_back;
        if (front) from_front.emplace(*front, paragraph_);
        if (back && back != front) from_back.emplace(*back, paragraph_);
        // About as many lines as before: a long paragraph's lines are not copied
        // over and over as they grow.
        paragraph_.lines.reserve((front ? front->lines.size() : back ? back->lines.size() : 0) + 16);
        if (restart > 0) {
            const std::vector<ParaLine>& ls = front->lines;
            for (std::size_t i = 0; i < restart; ++i) {
                ParaLine line = ls[i];
                line.block = from_front->block(line.block);
                paragraph_.lines.push_back(line);
                paragraph_.tallest = std::max(paragraph_.tallest, line.height);
            }
            paragraph_.height = ls[restart].top;
        }
        bool inside = false;
        std::size_t from = 0;
        if (restart > 0) {
            const ParaLine& at = front->lines[restart];
            from = at.start;
            line_start_ = from;
            line_stretch_ = from - at.stretch_back;
            line_broken_ = at.broken;
            inside = at.broken && at.stretch_back > 0;
        }
        if (back) {
            sync_ = back;
            sync_from_ = same_back;
            sync_moved_ = e.moved;
        }
        lay_out_from(from, line_stretch_, inside);
        if (synced_) {
            // The rest as it was, moved.
            Taken& taken = back == front ? *from_front : *from_back;
            const std::vector<ParaLine>& ls = back->lines;
            const std::size_t sync_was = ls[synced_line_].start;
            for (std::size_t i = synced_line_; i < ls.size(); ++i) {
                ParaLine line = ls[i];
                line.block = taken.block(line.block);
                // Lines inside the stretch being broken where the lines met
                // belong to the stretch as it starts now.
                if (line.stretch_back != unknown_back && line.start - line.stretch_back < sync_was) {
                    line.stretch_back = stretch_back(moved(line.start, e.moved) - line_stretch_);
                }
                line.start = moved(line.start, e.moved);
                line.end = moved(line.end, e.moved);
                line.moved += e.moved;
                line.top = paragraph_.height;
                paragraph_.height += line.height;
                paragraph_.tallest = std::max(paragraph_.tallest, line.height);
                paragraph_.lines.push_back(line);
            }
        } else {
            flush(text_.size());
        }
        // Blocks shared with earlier layouts hold lines this one no longer has.
        // When those come to outweigh its own, the paragraph is laid out anew
        // in blocks of its own, so that a long editing session does not keep
        // every block it ever made.
        std::size_t held = 0, used = 0;
        for (const auto& block : paragraph_.blocks) held += block->pieces.size();
        for (const ParaLine& line : paragraph_.lines) used += line.piece_count;
        if (held > 2 * used + block_pieces) return ParagraphBuilder(text_, runs_, s_).build();
        return std::move(paragraph_);
    }

private:
    // Blocks of an earlier paragraph, taken into this one as its lines need them.
    class Taken {
    public:
        Taken(const Paragraph& from, Paragraph& into)
            : from_(from), into_(into), index_(from.blocks.size(), std::numeric_limits<std::uint32_t>::max()) {}
        std::uint32_t block(std::uint32_t k) {
            if (index_[k] == std::numeric_limits<std::uint32_t>::max()) {
                index_[k] = static_cast<std::uint32_t>(into_.blocks.size());
                into_.blocks.push_back(from_.blocks[k]);
            }
            return index_[k];
        }

    private:
        const Paragraph& from_;
        Paragraph& into_;
        std::vector<std::uint32_t> index_;
    };

    static constexpr std::uint32_t unknown_back = std::numeric_limits<std::uint32_t>::max();
    static std::uint32_t stretch_back(std::size_t distance) {
        return static_cast<std::uint32_t>(std::min<std::size_t>(distance, unknown_back));
    }

    static std::size_t moved(std::size_t at, std::ptrdiff_t by) {
        return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(at) + by);
    }

    float base_height() const { return line_height_of(s_.base_size, s_.zoom); }

    // The run a stretch starting at `at` takes its format from.
    std::size_t run_at(std::size_t at) const {
        std::size_t r = 0;
        while (r + 1 < runs_.size() && runs_[r].end <= at) ++r;
        return r;
    }

    // Whether a line of an earlier layout of this paragraph's first `same`
    // bytes, starting before them, is laid out again as it was, and with it
    // every line before it. Those lines hold stretches that end before the
    // line's start and, when the line starts inside a broken stretch, that
    // stretch's first characters. They are as they were when the character or
    // stretch that did not fit on the line before (the line's first) is, and
    // the broken stretch is broken again.
    bool lays_out_as_before(const Paragraph& was, const ParaLine& line, std::size_t same) const {
        if (line.start >= same || line.piece_count == 0) return false;
        if (!line.broken) {
            // A stretch laid out whole; where it ends depends on the character after it.
            const KeptPiece& first = was.blocks[line.block]->pieces[line.first_piece];
            std::size_t after = moved(first.end, line.moved);
            if (after >= same) return false;
            text::next_code_point(text_, after);
            return after <= same;
        }
        std::size_t after = line.start;
        text::next_code_point(text_, after);
        if (after > same || line.stretch_back == unknown_back) return false;
        const std::size_t stretch = line.start - line.stretch_back;
        return breaks(stretch, run_at(stretch));
    }

    // Whether the stretch of a word starting at `start` in the run is broken
    // between characters, as `place` decides it.
    bool breaks(std::size_t start, std::size_t run) const {
        std::size_t end = stretch_end(start, run, false, start + measured_prefix + 1);
        if (end - start > measured_prefix) {
            const std::size_t cut = text::char_boundary_at_or_before(text_, start + measured_prefix);
            if (shape_piece(start, cut, run).width() > s_.wrap_width) return true;
            end = stretch_end(start, run, false, no_end);
        }
        return shape_piece(start, end, run).width() > s_.wrap_width;
    }

    // Lays out the stretches from `c` on; `inside` when `c` is inside the
    // broken stretch that starts at `stretch`.
    void lay_out_from(std::size_t c, std::size_t stretch, bool inside) {
        std::size_t r = run_at(inside ? stretch : c);
        if (inside) c = break_between_characters(stretch, c, r, no_end);
        while (c < text_.size() && !synced_) {
            while (r + 1 < runs_.size() && runs_[r].end <= c) ++r;
            std::size_t probe = c;
            const bool space = next_is_space(text_, probe, ascii_);
            c = place(c, r, space);
        }
    }

    // The end of the stretch starting at `start`: where the text turns from
    // white space to not or back, or where the run ends (text beyond the last
    // run takes its format for whole words). The search stops at `bound`.
    std::size_t stretch_end(std::size_t start, std::size_t run, bool space, std::size_t bound) const {
        // A run that ends inside a character ends the stretch at the word's end.
        const std::size_t run_end = runs_[run].end > start ? runs_[run].end : no_end;
        std::size_t i = start;
        next_is_space(text_, i, ascii_);
        while (i < text_.size() && i < bound) {
            if (i == run_end && !is_continuation(text_[i])) break;
            std::size_t next = i;
            if (next_is_space(text_, next, ascii_) != space) break;
            i = next;
        }
        return i;
    }

    ShapedLine shape_piece(std::size_t start, std::size_t end, std::size_t run) const {
        return ShapedLine(shape_text(text_.substr(start, end - start), *fonts_[run]), decoration(start, end, run));
    }

    Decoration decoration(std::size_t start, std::size_t end, std::size_t run) const {
        const RunStyle& style = styles_[run];
        Decoration d{style.color, style.background, style.strike, 0, 0};
        const auto length = static_cast<std::uint32_t>(end - start);
        if (style.underline) {
            d.underline_to = length;
        } else {
            // Up to three parts: before, inside and after the marked text. The
            // link underlines the first part, the marked text its own.
            std::uint32_t first_to = length;
            std::optional<std::pair<std::uint32_t, std::uint32_t>> inside;
            if (s_.marked && s_.marked->start < end && s_.marked->end > start) {
                const auto a = static_cast<std::uint32_t>(std::max(s_.marked->start, start) - start);
                const auto b = static_cast<std::uint32_t>(std::min(s_.marked->end, end) - start);
                inside = std::pair{a, b};
                first_to = a > 0 ? a : b;
            }
            std::uint32_t from = length, to = 0;
            if (runs_[run].link) {
                from = 0;
                to = first_to;
            }
            if (inside) {
                from = std::min(from, inside->first);
                to = std::max(to, inside->second);
            }
            if (from < to) {
                d.underline_from = from;
                d.underline_to = to;
            }
        }
        return d;
    }

    // Places the stretch starting at `start` and gives its end.
    std::size_t place(std::size_t start, std::size_t run, bool space) {
        const float wrap_width = s_.wrap_width;
        const bool breakable = s_.wrap && !space;
        std::size_t end = no_end;
        // A long word is broken between characters as soon as its first stretch
        // is wider than the line: shaping all of it would only say so again.
        if (breakable) {
            end = stretch_end(start, run, space, start + measured_prefix + 1);
            if (end - start > measured_prefix) {
                const std::size_t cut = text::char_boundary_at_or_before(text_, start + measured_prefix);
                if (shape_piece(start, cut, run).width() > wrap_width) {
                    if (x_ > 0) wrap_at(start, start, false);
                    if (synced_) return start;
                    return break_between_characters(start, start, run, no_end);
                }
                end = no_end;
            }
        }
        if (end == no_end) end = stretch_end(start, run, space, no_end);
        ShapedLine piece = shape_piece(start, end, run);
        const float w = piece.width();
        if (breakable && x_ > 0 && x_ + w > wrap_width) {
            wrap_at(start, start, false);
            if (synced_) return start;
        }
        if (breakable && w > wrap_width) return break_between_characters(start, start, run, end);
        add(std::move(piece), start, end, run);
        return end;
    }

    // A stretch wider than the whole line is broken between characters, from
    // `i` on; `end` is its end, or `no_end` to find it on the way. Gives where
    // it stopped.
    std::size_t break_between_characters(std::size_t stretch, std::size_t i, std::size_t run, std::size_t end) {
        if (line_start_ == stretch) line_broken_ = true;
        const std::size_t run_end = runs_[run].end > stretch ? runs_[run].end : no_end;
        if (end != no_end) {
            std::size_t characters = 0;
            for (std::size_t k = i; k < end; ++k) characters += !is_continuation(text_[k]);
            open_->pieces.reserve(std::min(open_->pieces.size() + characters, block_pieces));
        }
        // A long word repeats few characters: each is shaped once, and kept
        // once in each block its pieces are in. Scripts lie in blocks whose low
        // bits repeat (Latin, Hebrew and Arabic letters share them), so the
        // table is reached through a multiplicative hash.
        struct Known {
            char32_t character = 0;
            std::shared_ptr<const Shaping> shaping;
            float width = 0.0f;
            std::uint32_t block = none;  // where it is kept with `decoration`, at `shape`
            std::uint32_t shape = 0;
            Decoration decoration;
        };
        std::array<Known, 256> known;
        while (true) {
            if (end == no_end ? i >= text_.size() || (i == run_end && !is_continuation(text_[i])) : i >= end) break;
            std::size_t next = i;
            const char32_t c = text::next_code_point(text_, next);
            Known& k = known[(c * 0x9E3779B1u) >> 24];
            // Only characters of the stretch are known, none of them white space.
            const bool seen = k.shaping && k.character == c;
            if (!seen && end == no_end && is_space(c, ascii_)) break;
            if (next > end) {
                // The stretch ends inside the character.
                next = end;
                ShapedLine ch(shape_text(text_.substr(i, next - i), *fonts_[run]), decoration(i, next, run));
                if (stops_before(i, stretch, ch.width())) return i;
                add(std::move(ch), i, next, run);
                i = next;
                continue;
            }
            if (!seen) {
                k = Known{};
                k.character = c;
                k.shaping = shape_text(text_.substr(i, next - i), *fonts_[run]);
                k.width = k.shaping->width();
            }
            if (stops_before(i, stretch, k.width)) return i;
            make_room();
            const Decoration d = decoration(i, next, run);
            if (k.block != open_index_ || !(k.decoration == d)) {
                k.block = open_index_;
                k.decoration = d;
                k.shape = keep(ShapedLine(k.shaping, d));
            }
            put(k.shape, k.width, i, next, run);
            i = next;
        }
        return i;
    }

    // Wraps the broken stretch before the character at `i` when a character
    // `width` wide does not fit on the line; gives whether laying out stops
    // there, the lines from it being the earlier layout's.
    bool stops_before(std::size_t i, std::size_t stretch, float width) {
        if (x_ > 0 && x_ + width > s_.wrap_width) wrap_at(i, stretch, true);
        return synced_;
    }

    void open_block(std::size_t reserve) {
        auto block = std::make_shared<PieceBlock>();
        block->pieces.reserve(reserve);
        open_ = block.get();
        open_index_ = static_cast<std::uint32_t>(paragraph_.blocks.size());
        paragraph_.blocks.push_back(std::move(block));
    }

    // Makes room for one more piece. When the block is full, the line being
    // made goes on in a new one, with the shaped texts its pieces show. A line
    // longer than a block (text that does not wrap) keeps its block growing.
    void make_room() {
        if (open_->pieces.size() < block_pieces || line_first_piece_ == 0) return;
        PieceBlock* full = open_;
        open_block(block_pieces);
        std::vector<std::uint32_t> shape_now(full->shapes.size(), none);
        const auto from = full->pieces.begin() + static_cast<std::ptrdiff_t>(line_first_piece_);
        for (auto p = from; p != full->pieces.end(); ++p) {
            KeptPiece piece = *p;
            std::uint32_t& now = shape_now[piece.shape];
            if (now == none) now = keep(full->shapes[piece.shape]);
            piece.shape = now;
            open_->pieces.push_back(piece);
        }
        full->pieces.erase(from, full->pieces.end());
        line_first_piece_ = 0;
    }

    std::uint32_t keep(ShapedLine shaped) {
        open_->shapes.push_back(std::move(shaped));
        return static_cast<std::uint32_t>(open_->shapes.size() - 1);
    }

    // Places a piece showing the open block's shaped text `shape` after the
    // last one; there must be room.
    void put(std::uint32_t shape, float width, std::size_t start, std::size_t end, std::size_t run) {
        open_->pieces.push_back(KeptPiece{static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end), x_, shape});
        x_ += width;
        line_height_ = std::max(line_height_, heights_[run]);
    }

    void add(ShapedLine shaped, std::size_t start, std::size_t end, std::size_t run) {
        make_room();
        const float width = shaped.width();
        put(keep(std::move(shaped)), width, start, end, run);
    }

    // Ends the line before `offset` and starts the next one there, in the
    // stretch starting at `stretch` (`inside` it when it was broken before).
    void wrap_at(std::size_t offset, std::size_t stretch, bool inside) {
        flush(offset);
        line_start_ = offset;
        line_stretch_ = stretch;
        line_broken_ = inside;
        if (sync_ && offset >= sync_from_) {
            // The text from here on is the earlier text: from a line that started
            // here in the same way, the earlier lines are these lines.
            const std::ptrdiff_t was = static_cast<std::ptrdiff_t>(offset) - sync_moved_;
            if (was <= 0) return;
            const std::vector<ParaLine>& ls = sync_->lines;
            const auto at = std::lower_bound(ls.begin(), ls.end(), static_cast<std::size_t>(was),
                                             [](const ParaLine& l, std::size_t o) { return l.start < o; });
            if (at != ls.end() && at->start == static_cast<std::size_t>(was) &&
                (at->broken && at->stretch_back > 0) == inside) {
                synced_ = true;
                synced_line_ = static_cast<std::size_t>(at - ls.begin());
            }
        }
    }

    void flush(std::size_t end) {
        const float slack = std::max(s_.wrap_width - x_, 0.0f);
        float align = 0.0f;
        if (s_.alignment == 2) {
            align = slack;
        } else if (s_.alignment == 1) {
            align = slack / 2;
        }
        const auto pieces = static_cast<std::uint32_t>(open_->pieces.size());
        ParaLine line;
        line.block = open_index_;
        line.first_piece = line_first_piece_;
        line.piece_count = pieces - line_first_piece_;
        line.stretch_back = stretch_back(line_start_ - line_stretch_);
        line.start = line_start_;
        line.end = end;
        line.height = line_height_;
        line.align = align;
        line.top = paragraph_.height;
        line.broken = line_broken_;
        paragraph_.lines.push_back(line);
        paragraph_.height += line_height_;
        paragraph_.tallest = std::max(paragraph_.tallest, line_height_);
        line_first_piece_ = pieces;
        x_ = 0.0f;
        line_height_ = base_height();
    }

    std::string_view text_;
    std::span<const ParaRun> runs_;
    const ParaSettings& s_;
    const std::array<bool, 128>& ascii_;
    std::vector<RunStyle> styles_;
    std::vector<std::shared_ptr<const ResolvedFont>> fonts_;
    std::vector<float> heights_;
    Paragraph paragraph_;
    PieceBlock* open_ = nullptr;  // the block being filled, held by the paragraph
    std::uint32_t open_index_ = 0;
    std::uint32_t line_first_piece_ = 0;
    std::size_t line_start_ = 0;
    std::size_t line_stretch_ = 0;  // where the stretch holding the line's first piece starts
    bool line_broken_ = false;
    float x_ = 0.0f;
    float line_height_;
    // Where laying out stops: the earlier paragraph the end is taken from, the
    // first offset whose text is that paragraph's, moved by `sync_moved_`.
    const Paragraph* sync_ = nullptr;
    std::size_t sync_from_ = no_end;
    std::ptrdiff_t sync_moved_ = 0;
    bool synced_ = false;
    std::size_t synced_line_ = 0;
};

}  // namespace

bool same_lines_settings(const ParaSettings& a, const ParaSettings& b) {
    return a.ink == b.ink && a.wrap_width == b.wrap_width && a.zoom == b.zoom && a.base_size == b.base_size &&
           a.alignment == b.alignment && a.checked == b.checked && a.wrap == b.wrap;
}

Paragraph lay_out_paragraph(std::string_view text, std::span<const ParaRun> runs, const ParaSettings& settings,
                            const EarlierParagraph* earlier) {
    ParagraphBuilder builder(text, runs, settings);
    return earlier ? builder.build_again(*earlier) : builder.build();
}

}  // namespace pimo::layout
