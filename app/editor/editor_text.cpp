#include "app/editor/editor_text.h"

#include <algorithm>

#include "core/text.h"

namespace pimo::editor {

namespace {

constexpr char32_t line_feed = U'\n';

using text::is_char_boundary;

char32_t char_at(std::string_view text, std::size_t at) {
    std::size_t i = at;
    return text::next_code_point(text, i);
}

enum class WordClass { Space, Word, Other };

WordClass class_of(char32_t c) {
    if (text::is_white_space(c)) return WordClass::Space;
    if (c == U'_' || text::is_alphanumeric(c)) return WordClass::Word;
    return WordClass::Other;
}

// White space that a word move skips; a line feed is where it stops.
bool is_blank(char32_t c) { return c != line_feed && class_of(c) == WordClass::Space; }

bool is_word_char(char32_t c) { return class_of(c) == WordClass::Word; }

// The characters of one word: of the class given and never white space.
auto word_of(WordClass word_class) {
    return [word_class](char32_t c) { return word_class != WordClass::Space && class_of(c) == word_class; };
}

// The offset of the first character at or after `at` that `keep` refuses, or the text length.
template <class Keep>
std::size_t skip_forward(std::string_view text, std::size_t at, Keep keep) {
    while (at < text.size()) {
        std::size_t next = at;
        if (!keep(text::next_code_point(text, next))) break;
        at = next;
    }
    return at;
}

// The offset just after the last character before `at` that `keep` refuses, or 0.
template <class Keep>
std::size_t skip_backward(std::string_view text, std::size_t at, Keep keep) {
    while (at > 0) {
        const std::size_t previous = previous_char(text, at);
        if (!keep(char_at(text, previous))) break;
        at = previous;
    }
    return at;
}

}  // namespace

std::size_t floor_char(std::string_view text, std::size_t at) {
    at = std::min(at, text.size());
    // A valid sequence has at most three continuation bytes.
    for (int steps = 0; steps < 3 && !is_char_boundary(text, at); ++steps) --at;
    return at;
}

std::size_t previous_char(std::string_view text, std::size_t at) {
    at = floor_char(text, at);
    return at == 0 ? 0 : floor_char(text, at - 1);
}

std::size_t next_char(std::string_view text, std::size_t at) {
    at = floor_char(text, at);
    if (at >= text.size()) return text.size();
    text::next_code_point(text, at);
    return at;
}

std::size_t next_word(std::string_view text, std::size_t at) {
    const std::size_t from = floor_char(text, at);
    if (from == text.size()) return from;
    const std::size_t i = skip_forward(text, from, is_blank);
    if (i == text.size()) return i;
    const char32_t c = char_at(text, i);
    if (i == from && c == line_feed) return next_char(text, i);
    // After skipped spaces a line feed is of class space and ends the walk at once.
    return skip_forward(text, i, word_of(class_of(c)));
}

std::size_t previous_word(std::string_view text, std::size_t at) {
    const std::size_t from = floor_char(text, at);
    if (from == 0) return 0;
    std::size_t i = skip_backward(text, from, is_blank);
    if (i == 0) return 0;
    if (i == from && char_at(text, previous_char(text, i)) == line_feed) {
        // At a line start the caret goes on into the line above.
        i = previous_char(text, i);
        if (i == 0) return 0;
    }
    return skip_backward(text, i, word_of(class_of(char_at(text, previous_char(text, i)))));
}

Range word_at(std::string_view text, std::size_t at) {
    const std::size_t h = floor_char(text, at);
    return {skip_backward(text, h, is_word_char), skip_forward(text, h, is_word_char)};
}

std::size_t line_start(std::string_view text, std::size_t at) {
    at = std::min(at, text.size());
    if (at == 0) return 0;
    const std::size_t lf = text.rfind('\n', at - 1);
    return lf == std::string_view::npos ? 0 : lf + 1;
}

std::size_t line_end(std::string_view text, std::size_t at) {
    at = std::min(at, text.size());
    const std::size_t lf = text.find('\n', at);
    return lf == std::string_view::npos ? text.size() : lf;
}

Range line_at(std::string_view text, std::size_t at) { return {line_start(text, at), line_end(text, at)}; }

std::size_t utf16_to_byte(std::string_view text, std::size_t units) {
    std::size_t counted = 0;
    std::size_t i = 0;
    while (i < text.size() && counted < units) {
        counted += text::next_code_point(text, i) >= 0x10000 ? 2 : 1;
    }
    return i;
}

std::size_t byte_to_utf16(std::string_view text, std::size_t offset) {
    return text::utf16_len(text.substr(0, floor_char(text, offset)));
}

std::string normalize_line_breaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r') {
            out.push_back(text[i]);
            continue;
        }
        out.push_back('\n');
        if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    }
    return out;
}

std::string flatten_line_breaks(std::string_view text) {
    std::string out(text);
    std::replace_if(out.begin(), out.end(), [](char c) { return c == '\r' || c == '\n'; }, ' ');
    return out;
}

std::vector<Mark> shift_runs(const std::vector<Mark>& marks, Range replaced, std::size_t inserted_length,
                             const model::TextFormat& base) {
    const std::size_t start = replaced.start;
    const std::size_t end = replaced.end;
    const auto delta = static_cast<std::ptrdiff_t>(inserted_length) - static_cast<std::ptrdiff_t>(end - start);
    const auto shifted = [delta](std::size_t offset) {
        return static_cast<std::size_t>(static_cast<std::ptrdiff_t>(offset) + delta);
    };

    // The mark the new text inherits from: the one holding the probe, else the last.
    const std::size_t probe = replaced.empty() && start > 0 ? start - 1 : start;
    const auto holder = std::find_if(marks.begin(), marks.end(),
                                     [probe](const Mark& m) { return m.start <= probe && probe < m.end; });
    const Mark& source = holder != marks.end() ? *holder : marks.back();

    model::TextFormat format = source.format;
    model::OptText link = source.link;
    const bool at_edge = start == source.start || start == source.end;
    if (replaced.empty() && at_edge) {
        link.reset();
        if (source.link) {
            // Typing at a link's edge takes the plain text beside it, never the link.
            const auto neighbour = std::find_if(marks.begin(), marks.end(), [&source](const Mark& m) {
                return !m.link && (m.end == source.start || m.start == source.end);
            });
            format = neighbour != marks.end() ? neighbour->format : base;
        }
    }

    std::vector<Mark> result;
    result.reserve(marks.size() + 2);
    for (const Mark& m : marks) {
        const std::size_t before_end = std::min(start, m.end);
        if (m.start < before_end) result.push_back({m.start, before_end, m.format, m.link});
        const std::size_t after_start = std::max(m.start, end);
        if (after_start < m.end) result.push_back({shifted(after_start), shifted(m.end), m.format, m.link});
    }
    if (inserted_length > 0) result.push_back({start, start + inserted_length, std::move(format), std::move(link)});
    std::stable_sort(result.begin(), result.end(), [](const Mark& a, const Mark& b) { return a.start < b.start; });

    std::vector<Mark> merged;
    merged.reserve(result.size());
    for (Mark& m : result) {
        if (!merged.empty()) {
            Mark& kept = merged.back();
            if (m.start == kept.end && m.format == kept.format && m.link == kept.link) {
                kept.end = m.end;
                continue;
            }
        }
        merged.push_back(std::move(m));
    }
    return merged;
}

}  // namespace pimo::editor
