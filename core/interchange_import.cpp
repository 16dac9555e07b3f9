// Text import: a plain or Markdown text becomes a page of notes stacked one below the
// other. Only headings and to-dos are recognised; every other Markdown character stays
// text. Also the file names the exports suggest.

#include <algorithm>
#include <string>
#include <vector>

#include "core/interchange.h"
#include "core/limits.h"
#include "core/text.h"

namespace pimo::interchange {

namespace {

constexpr float kNoteX = 48.0f;
constexpr float kFirstY = 145.0f;
constexpr float kNoteWidth = 680.0f;
constexpr float kGap = 18.0f;
constexpr std::size_t kCharsPerLine = 70;
constexpr float kMinHeight = 52.0f;
constexpr float kMaxNextY = 95'000.0f;
constexpr std::string_view kBeyondExtent = "Imported text exceeds the supported page extent.";
constexpr float kHeadingSize = 24.0f;
constexpr std::size_t kMaxFileNameBytes = 255;

bool is_heading_line(std::string_view line) { return line.starts_with("# ") || line.starts_with("## "); }

bool is_todo_line(std::string_view line) {
    return line.starts_with("- [ ] ") || line.starts_with("- [x] ") || line.starts_with("- [X] ");
}

bool is_blank(std::string_view line) { return text::trim(line).empty(); }

// Paragraphs, headings and to-do paragraphs, in order. An empty paragraph is no chunk.
std::vector<std::string> chunks_of(std::string_view text) {
    std::vector<std::string> chunks;
    std::string pending;
    bool has_pending = false;
    auto close_pending = [&] {
        if (has_pending) chunks.push_back(std::move(pending));
        pending.clear();
        has_pending = false;
    };
    for (;;) {
        const std::size_t nl = text.find('\n');
        const std::string_view line = text.substr(0, nl);
        const bool heading = is_heading_line(line);
        if (heading || is_todo_line(line) || is_blank(line)) close_pending();
        if (heading) {
            chunks.emplace_back(line);
        } else if (!is_blank(line)) {
            if (has_pending) pending += '\n';
            pending += line;
            has_pending = true;
        }
        if (nl == std::string_view::npos) break;
        text.remove_prefix(nl + 1);
    }
    close_pending();
    return chunks;
}

// The height a note is given before the layout measures it: 26 a line of 70
// characters, plus 24.
float estimated_height(std::string_view note_text) {
    std::size_t lines = 0;
    for (;;) {
        const std::size_t nl = note_text.find('\n');
        const std::size_t chars = text::char_count(note_text.substr(0, nl));
        lines += std::max<std::size_t>(1, (chars + kCharsPerLine - 1) / kCharsPerLine);
        if (nl == std::string_view::npos) break;
        note_text.remove_prefix(nl + 1);
    }
    const double height = 26.0 * static_cast<double>(lines) + 24.0;
    return static_cast<float>(std::clamp<double>(height, kMinHeight, limits::max_imported_note_height));
}

bool only_points_and_white_space(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const char32_t c = text::next_code_point(s, i);
        if (c != U'.' && !text::is_white_space(c)) return false;
    }
    return true;
}

void strip_trailing_points(std::string& s) {
    while (!s.empty() && s.back() == '.') s.pop_back();
}

// The longest prefix of at most `max_bytes` bytes that ends on a character boundary.
std::string_view cut_at_boundary(std::string_view s, std::size_t max_bytes) {
    if (s.size() <= max_bytes) return s;
    std::size_t end = max_bytes;
    while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
    return s.substr(0, end);
}

}  // namespace

Result<model::NotePage> import_text(std::string_view text, std::string_view title) {
    if (text::utf16_len(text) > limits::max_text_units) return fail("Text import exceeds 2 MiB characters.");

    model::NotePage page;
    page.title = std::string(title);
    float y = kFirstY;
    // A lone carriage return ends a line too: a file from a classic Mac is not one
    // line whose start would become the title and the rest be lost.
    for (std::string& chunk : chunks_of(text::normalize_line_breaks(text))) {
        if (chunk.starts_with("# ") && page.blocks.empty()) {
            const std::string_view heading = std::string_view(chunk).substr(2);
            page.title = limits::clean_title(heading);
            // A title holds only the start of a longer line: the whole line stays
            // too, as the first note, so that no word of the file is lost.
            if (page.title.size() >= text::trim(heading).size()) continue;
        }
        model::NoteBlock note;
        if (chunk.starts_with("## ")) {
            note.kind = model::BlockKind::Heading;
            note.text = chunk.substr(3);
        } else if (chunk.starts_with("# ")) {
            note.kind = model::BlockKind::Heading;
            note.text = chunk.substr(2);
        } else if (is_todo_line(chunk)) {
            note.kind = model::BlockKind::Checklist;
            note.checked = chunk[3] != ' ';
            note.text = chunk.substr(6);
        } else {
            note.text = std::move(chunk);
        }
        if (note.kind == model::BlockKind::Heading) {
            note.format.mut().font_size = kHeadingSize;
            note.format.mut().bold = true;
        }
        note.x = kNoteX;
        note.y = y;
        note.width = kNoteWidth;
        note.height = estimated_height(note.text);
        y += note.height + kGap;
        page.blocks.push_back(std::move(note));
        if (y > kMaxNextY) return fail(std::string(kBeyondExtent));
    }
    return page;
}

Result<void> restack_imported_notes(std::vector<model::NoteBlock>& notes) {
    float y = kFirstY;
    for (model::NoteBlock& note : notes) {
        note.y = y;
        y = note.y + note.height + kGap;
        if (y > kMaxNextY) return fail(std::string(kBeyondExtent));
    }
    return {};
}

std::string safe_file_name(std::string_view title) {
    std::string replaced;
    replaced.reserve(title.size());
    for (std::size_t i = 0; i < title.size();) {
        const std::size_t start = i;
        const char32_t c = text::next_code_point(title, i);
        const bool refused = c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == U'<' || c == U'>' || c == U':' ||
                             c == U'"' || c == U'/' || c == U'\\' || c == U'|' || c == U'?' || c == U'*';
        if (refused)
            replaced += '_';
        else
            replaced.append(title.substr(start, i - start));
    }
    std::string name(text::trim(replaced));
    strip_trailing_points(name);
    // Points and spaces alone would name a hidden file, the folder itself or its parent.
    if (only_points_and_white_space(name)) return {};
    return name;
}

std::string file_name(std::string_view name, std::string_view extension, std::string_view fallback) {
    std::string stem = safe_file_name(name);
    const std::size_t room = kMaxFileNameBytes > extension.size() ? kMaxFileNameBytes - extension.size() : 0;
    stem = std::string(cut_at_boundary(stem, room));
    strip_trailing_points(stem);
    if (only_points_and_white_space(stem)) stem = std::string(fallback);
    return stem + std::string(extension);
}

}  // namespace pimo::interchange
