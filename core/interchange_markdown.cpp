// Markdown export of one page: only what Markdown can say survives (text with bold,
// italic, strike-through and links, headings, to-dos, tables, tags); positions, sizes,
// colours and ink stay behind in the backup.

#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>

#include "core/interchange.h"
#include "core/links.h"
#include "core/rich_text.h"
#include "core/text.h"

namespace pimo::interchange {

namespace {

// The float's place in IEEE total order as an unsigned key: negatives reversed below
// the positives, so -0 sorts before +0.
std::uint32_t total_order_key(float value) {
    // The bits are compared instead of the floats because a NaN is neither less than nor equal to
    // anything, which would break the strict ordering `stable_sort` requires. As a key it has a
    // fixed place.
    const auto bits = std::bit_cast<std::uint32_t>(value);
    // Setting the top bit lifts the positives above the negatives; inverting a negative makes a
    // larger magnitude sort lower. +0 gives 0x80000000, -0 gives 0x7FFFFFFF, and -1 (0xBF800000)
    // gives 0x407FFFFF.
    return (bits & 0x80000000u) ? ~bits : bits | 0x80000000u;
}

std::string replace_line_breaks(std::string_view text, bool carriage_returns) {
    // Replaced byte for byte, so the length stays the same and "\r\n" becomes two spaces when
    // carriage returns are included.
    std::string out(text);
    for (char& c : out)
        if (c == '\n' || (carriage_returns && c == '\r')) c = ' ';
    return out;
}

// Leading white space of a text, in bytes.
std::size_t leading_white_space(std::string_view s) {
    std::size_t end = 0;
    while (end < s.size()) {
        std::size_t next = end;
        // `end` moves only after a whole code point proved to be white space, so the result never
        // cuts a multi-byte character.
        if (!text::is_white_space(text::next_code_point(s, next))) break;
        end = next;
    }
    return end;
}

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// A group of neighbouring runs that Markdown writes alike.
struct Group {
    bool bold = false;
    bool italic = false;
    bool strike = false;
    model::OptText link;  // only links that may be exported
    std::string text;
};

std::string link_address(std::string_view address) {
    std::string out;
    out.reserve(address.size());
    // `append_piece` puts the address between < and >, where either character would disturb the
    // link target, so both are percent-encoded: "a<b" becomes "a%3Cb".
    for (char c : address) {
        if (c == '<')
            out += "%3C";
        else if (c == '>')
            out += "%3E";
        else
            out += c;
    }
    return out;
}

// One line piece of a group: its white space stays outside the markers, which
// Markdown would not recognise next to white space.
void append_piece(std::string& out, std::string_view piece, const Group& group) {
    const std::string_view trimmed = text::trim(piece);
    if (trimmed.empty()) {
        out += piece;
        return;
    }
    // The pointer difference is valid only because `trimmed` is a view into `piece`. A trim that
    // returned its own copy would break this line.
    const std::size_t lead = static_cast<std::size_t>(trimmed.data() - piece.data());
    // Escaping comes first, or the markers added below would be escaped too. Strike-through ends
    // up innermost and the link outermost: a bold piece " a*b " becomes " **a\*b** ", with its
    // spaces outside.
    std::string wrapped = md_escape(trimmed);
    if (group.strike) wrapped = "~~" + wrapped + "~~";
    if (group.italic) wrapped = "*" + wrapped + "*";
    if (group.bold) wrapped = "**" + wrapped + "**";
    if (group.link) wrapped = "[" + wrapped + "](<" + link_address(*group.link) + ">)";
    out += piece.substr(0, lead);
    out += wrapped;
    out += piece.substr(lead + trimmed.size());
}

// A line that starts like a list item, a rule or a setext underline would turn into
// one; a backslash keeps it text.
void append_guarded_line(std::string& out, std::string_view line) {
    const std::size_t lead = leading_white_space(line);
    const std::string_view rest = line.substr(lead);
    out += line.substr(0, lead);
    // The * and # that also start lists and headings need no guard here: `md_escape` has already
    // put a backslash before those in the text, and any bare * left is a marker.
    if (!rest.empty() && (rest[0] == '-' || rest[0] == '=' || rest[0] == '+')) {
        out += '\\';
        out += rest;
        return;
    }
    std::size_t digits = 0;
    while (digits < rest.size() && is_ascii_digit(rest[digits])) ++digits;
    // The backslash goes before the point or bracket, since Markdown does not treat a backslash
    // before a digit as an escape: "12. May" becomes "12\. May". "2024 was" has neither after its
    // digits and stays as it is.
    if (digits > 0 && digits < rest.size() && (rest[digits] == '.' || rest[digits] == ')')) {
        out += rest.substr(0, digits);
        out += '\\';
        out += rest.substr(digits);
        return;
    }
    out += rest;
}

void append_table(std::string& out, const std::vector<std::vector<std::string>>& rows) {
    auto append_row = [&out](const std::vector<std::string>& cells, bool rule) {
        out += "| ";
        for (std::size_t i = 0; i < cells.size(); ++i) {
            if (i > 0) out += " | ";
            // A table row must be one line, so breaks inside a cell become spaces, and `md_escape`
            // keeps a | in the text from opening another column.
            out += rule ? std::string("---") : md_escape(replace_line_breaks(cells[i], true));
        }
        out += " |\n";
    };
    for (std::size_t r = 0; r < rows.size(); ++r) {
        append_row(rows[r], false);
        // The rule line after the first row is what makes Markdown read the lines as a table. It
        // is built from the same cells, so its column count matches the header.
        if (r == 0) append_row(rows[0], true);
    }
}

}  // namespace

std::vector<const model::NoteBlock*> reading_order(const std::vector<model::NoteBlock>& blocks) {
    std::vector<const model::NoteBlock*> order;
    order.reserve(blocks.size());
    // Pointers into the caller's vector: they hold only as long as it is neither changed nor
    // destroyed.
    for (const auto& block : blocks) order.push_back(&block);
    std::stable_sort(order.begin(), order.end(), [](const model::NoteBlock* a, const model::NoteBlock* b) {
        const auto ay = total_order_key(a->y), by = total_order_key(b->y);
        // The y values are compared exactly, with no tolerance for notes that look level: one at y
        // 100, x 300 comes before one at y 100.5, x 0.
        if (ay != by) return ay < by;
        return total_order_key(a->x) < total_order_key(b->x);
    });
    return order;
}

std::string md_escape(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    // Characters that matter only at the start of a line, such as - and +, are left to
    // `append_guarded_line`, which sees whole lines.
    for (char c : text) {
        switch (c) {
            case '\\': case '`': case '*': case '_': case '[': case ']':
            case '<': case '>': case '#': case '|': case '~': case '&':
                out += '\\';
                break;
            default:
                break;
        }
        out += c;
    }
    return out;
}

std::string markdown_text(const model::NoteBlock& block) {
    const std::string_view source = block.text;
    std::vector<Group> groups;
    // First pass: runs that differ only in what Markdown cannot show, such as size or colour, are
    // merged. Kept apart, two bold neighbours would give "**a****b**", which does not read as one
    // bold text.
    for (const auto& run : rich_text::byte_runs(block)) {
        Group g;
        g.bold = run.format.bold;
        g.italic = run.format.italic;
        g.strike = run.format.strike;
        // A refused link is left unset, so its text is kept and can merge with plain neighbours.
        if (run.link && safe_link(*run.link)) g.link = run.link;
        const std::string_view piece = source.substr(run.start, run.end - run.start);
        if (!groups.empty()) {
            Group& last = groups.back();
            if (last.bold == g.bold && last.italic == g.italic && last.strike == g.strike && last.link == g.link) {
                last.text += piece;
                continue;
            }
        }
        g.text = piece;
        groups.push_back(std::move(g));
    }

    std::string inline_text;
    inline_text.reserve(source.size() + source.size() / 4);
    for (const Group& g : groups) {
        std::string_view rest = g.text;
        // Second pass: markers are closed and opened again at each line break, so a bold "a\nb"
        // becomes "**a**\n**b**" and no emphasis has to span lines or an empty line between them.
        for (;;) {
            const std::size_t nl = rest.find('\n');
            append_piece(inline_text, rest.substr(0, nl), g);
            if (nl == std::string_view::npos) break;
            inline_text += '\n';
            rest.remove_prefix(nl + 1);
        }
    }

    std::string out;
    out.reserve(inline_text.size() + 8);
    std::string_view rest = inline_text;
    // Third pass, over the finished text: a line may be put together from several groups, so only
    // here is its real start known.
    for (;;) {
        const std::size_t nl = rest.find('\n');
        append_guarded_line(out, rest.substr(0, nl));
        if (nl == std::string_view::npos) break;
        out += '\n';
        rest.remove_prefix(nl + 1);
    }
    return out;
}

std::string markdown(const model::NotePage& page) {
    // A heading ends at the line break, so a break in the title would push the rest of it into the
    // body.
    std::string out = "# " + md_escape(replace_line_breaks(page.title, true)) + "\n\n";
    for (const model::NoteBlock* block : reading_order(page.blocks)) {
        switch (block->kind) {
            case model::BlockKind::Text:
                // The list mark is added after `markdown_text` has set its guards, so it stays a
                // real mark while a "-" typed by the user is escaped. Bullets win when both flags
                // are set.
                out += block->format->bullets ? "- " : block->format->numbered ? "1. " : "";
                out += markdown_text(*block);
                out += '\n';
                break;
            case model::BlockKind::Heading:
                // Breaks are replaced after the conversion, when each line already has its own
                // closed markers: a bold "a\nb" gives "## **a** **b**".
                out += "## " + replace_line_breaks(markdown_text(*block), false) + "\n";
                break;
            case model::BlockKind::Checklist:
                out += block->checked ? "- [x] " : "- [ ] ";
                out += markdown_text(*block);
                out += '\n';
                break;
            case model::BlockKind::Table:
                append_table(out, block->cells);
                break;
            case model::BlockKind::Image:
            case model::BlockKind::Attachment:
                out += "Attachment: " + md_escape(block->file_name.str()) + " (retained in the .kestrelia backup)\n";
                break;
            case model::BlockKind::Divider:
                out += "---\n";
                break;
        }
        if (!block->tags.empty()) {
            for (std::size_t i = 0; i < block->tags.size(); ++i) {
                std::string tag = block->tags[i];
                // Spaces become underscores so that the tag stays one word. This must come before
                // the escaping, which then covers the new underscores too: "to do" is written as
                // "#to\_do".
                std::replace(tag.begin(), tag.end(), ' ', '_');
                if (i > 0) out += ' ';
                out += '#';
                out += md_escape(tag);
            }
            out += '\n';
        }
        // The empty line ends the block. Without it a divider's "---" right below a text would
        // turn that text into a heading, and paragraphs would run together.
        out += '\n';
    }
    if (!page.ink.empty()) {
        // The count is of all strokes in `page.ink`, connectors between notes included.
        out += "[" + std::to_string(page.ink.size()) + " ink strokes are retained in the .kestrelia backup. Export PNG for visual fidelity.]\n";
    }
    return out;
}

}  // namespace pimo::interchange
