#include "app/text/paragraph.h"

#include <algorithm>
#include <array>
#include <memory>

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

// Lays out one paragraph: cuts it into words and white-space stretches, cuts
// those at run boundaries into pieces, shapes the pieces and wraps the lines.
class ParagraphBuilder {
public:
    ParagraphBuilder(std::string_view text, std::span<const ParaRun> runs, const ParaSettings& s)
        : text_(text), runs_(runs), s_(s), line_height_(line_height_of(s.base_size, s.zoom)) {
        // About one piece for a word and one for the space after it.
        paragraph_.blocks.emplace_back().reserve(std::min(text.size() / 4 + 1, block_pieces));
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
        const std::array<bool, 128>& ascii = ascii_white_space();
        std::size_t c = 0;
        std::size_t r = 0;
        while (c < text_.size()) {
            std::size_t word_end = c;
            const bool space = next_is_space(text_, word_end, ascii);
            while (word_end < text_.size()) {
                std::size_t next = word_end;
                if (next_is_space(text_, next, ascii) != space) break;
                word_end = next;
            }
            while (c < word_end) {
                while (r + 1 < runs_.size() && runs_[r].end <= c) ++r;
                std::size_t end = word_end;
                // Text beyond the last run takes its format for whole words.
                if (runs_[r].end > c) {
                    end = std::max<std::size_t>(std::min<std::size_t>(word_end, runs_[r].end), c + 1);
                    if (end < word_end && is_continuation(text_[end])) end = word_end;
                }
                place(c, end, r, space);
                c = end;
            }
        }
        flush(text_.size());
        return std::move(paragraph_);
    }

private:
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

    void place(std::size_t start, std::size_t end, std::size_t run, bool space) {
        const float wrap_width = s_.wrap_width;
        // A long word is broken between characters as soon as its first stretch
        // is wider than the line: shaping all of it would only say so again.
        if (s_.wrap && !space && end - start > measured_prefix) {
            const std::size_t cut = text::char_boundary_at_or_before(text_, start + measured_prefix);
            if (shape_piece(start, cut, run).width() > wrap_width) {
                if (x_ > 0) wrap_at(start);
                break_between_characters(start, end, run);
                return;
            }
        }
        ShapedLine piece = shape_piece(start, end, run);
        const float w = piece.width();
        if (s_.wrap && x_ > 0 && x_ + w > wrap_width && !space) wrap_at(start);
        if (s_.wrap && w > wrap_width && !space) {
            break_between_characters(start, end, run);
            return;
        }
        add(std::move(piece), start, end, run);
    }

    // A word wider than the whole line is broken between characters.
    void break_between_characters(std::size_t start, std::size_t end, std::size_t run) {
        std::size_t characters = 0;
        for (std::size_t i = start; i < end; ++i) characters += !is_continuation(text_[i]);
        std::vector<Piece>& block = paragraph_.blocks.back();
        block.reserve(std::min(block.size() + characters, block_pieces));
        // A long word repeats few characters: each is looked up once.
        struct Shaped {
            char32_t character = 0;
            std::shared_ptr<const Shaping> shaping;
        };
        std::array<Shaped, 128> known;
        std::size_t i = start;
        while (i < end) {
            std::size_t next = i;
            const char32_t c = text::next_code_point(text_, next);
            std::shared_ptr<const Shaping> shaping;
            if (next <= end) {
                Shaped& k = known[c % known.size()];
                if (!k.shaping || k.character != c) k = {c, shape_text(text_.substr(i, next - i), *fonts_[run])};
                shaping = k.shaping;
            } else {
                next = end;
                shaping = shape_text(text_.substr(i, next - i), *fonts_[run]);
            }
            ShapedLine ch(std::move(shaping), decoration(i, next, run));
            if (x_ > 0 && x_ + ch.width() > s_.wrap_width) wrap_at(i);
            add(std::move(ch), i, next, run);
            i = next;
        }
    }

    void add(ShapedLine shaped, std::size_t start, std::size_t end, std::size_t run) {
        const float w = shaped.width();
        std::vector<Piece>* block = &paragraph_.blocks.back();
        if (block->size() >= block_pieces && line_first_piece_ > 0) {
            // The block is full: the line being made goes on in a new one. A line
            // longer than a block (text that does not wrap) keeps its block growing.
            std::vector<Piece> next;
            next.reserve(block_pieces);
            const auto from = block->begin() + static_cast<std::ptrdiff_t>(line_first_piece_);
            next.insert(next.end(), std::make_move_iterator(from), std::make_move_iterator(block->end()));
            block->erase(from, block->end());
            paragraph_.blocks.push_back(std::move(next));
            block = &paragraph_.blocks.back();
            line_first_piece_ = 0;
        }
        block->push_back(Piece{std::move(shaped), start, end, x_});
        x_ += w;
        line_height_ = std::max(line_height_, heights_[run]);
    }

    void wrap_at(std::size_t offset) {
        flush(offset);
        line_start_ = offset;
    }

    void flush(std::size_t end) {
        const float slack = std::max(s_.wrap_width - x_, 0.0f);
        float align = 0.0f;
        if (s_.alignment == 2) {
            align = slack;
        } else if (s_.alignment == 1) {
            align = slack / 2;
        }
        const auto pieces = static_cast<std::uint32_t>(paragraph_.blocks.back().size());
        paragraph_.lines.push_back(ParaLine{static_cast<std::uint32_t>(paragraph_.blocks.size() - 1), line_first_piece_,
                                            pieces - line_first_piece_, line_start_, end, line_height_, align,
                                            paragraph_.height});
        paragraph_.height += line_height_;
        paragraph_.tallest = std::max(paragraph_.tallest, line_height_);
        line_first_piece_ = pieces;
        x_ = 0.0f;
        line_height_ = line_height_of(s_.base_size, s_.zoom);
    }

    std::string_view text_;
    std::span<const ParaRun> runs_;
    const ParaSettings& s_;
    std::vector<RunStyle> styles_;
    std::vector<std::shared_ptr<const ResolvedFont>> fonts_;
    std::vector<float> heights_;
    Paragraph paragraph_;
    std::uint32_t line_first_piece_ = 0;
    std::size_t line_start_ = 0;
    float x_ = 0.0f;
    float line_height_;
};

}  // namespace

Paragraph lay_out_paragraph(std::string_view text, std::span<const ParaRun> runs, const ParaSettings& settings) {
    return ParagraphBuilder(text, runs, settings).build();
}

}  // namespace pimo::layout
