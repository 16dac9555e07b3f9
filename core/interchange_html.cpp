// HTML export of one page: a single self-contained document (inline style sheet,
// pictures as data addresses) with the notes as a flow of blocks in reading order.
// Everything taken from the page passes through `escape`; style values are numbers
// and hex digits made here.

#include <charconv>
#include <cstdio>
#include <string>

#include "core/data.h"
#include "core/interchange.h"
#include "core/links.h"
#include "core/rich_text.h"
#include "core/timestamp.h"

namespace pimo::interchange {

namespace {

// The fixed pieces around the page's own text. The charset is declared because `append_escaped`
// copies every byte beyond ASCII through as it is, and a browser must then read those bytes as
// UTF-8.
constexpr std::string_view kStart =
    "<!doctype html><html lang=\"en\"><meta charset=\"utf-8\"><meta name=\"viewport\" "
    "content=\"width=device-width\"><title>";
// `white-space:pre-wrap` carries the layout of the text: `html` writes line breaks and repeated
// spaces unchanged, without br tags, so without this rule they would collapse into single spaces.
constexpr std::string_view kBetweenTitles =
    "</title><style>body{font:16px system-ui,sans-serif;color:#242424;max-width:1000px;margin:48px auto;"
    "padding:0 24px}h1{font-weight:400;border-bottom:1px solid #ddd;padding-bottom:16px}section{margin:24px 0;"
    "white-space:pre-wrap;overflow-wrap:anywhere}table{border-collapse:collapse;width:100%}td,th{border:1px "
    "solid #d7ccde;padding:10px;text-align:left;white-space:pre-wrap}th{background:#f0e7f6}img{max-width:100%;"
    "height:auto}.tags{color:#803ab3;font-size:12px}@media print{body{margin:12mm;max-width:none}section,"
    "table{break-inside:avoid}}</style><body><h1>";
constexpr std::string_view kInkNotice =
    "<p>Ink is retained in the Kestrelia backup. Use PNG export to include the drawing.</p>";
constexpr std::string_view kEnd = "</body></html>";

// "%A, %B %-d, %Y %H:%M" in the offset stored with the time, in English whatever the
// machine's locale and zone.
std::string long_date(const model::Timestamp& t) {
    const std::int64_t day = model::timestamp::local_day(t);
    // What is left of the local day, in seconds. With utc_seconds 82800 (23:00), an offset of 7200
    // and local day 1 this is 82800 + 7200 - 86400 = 3600, printed as 01:00.
    const std::int64_t seconds = t.utc_seconds + t.offset_seconds - day * 86400;
    std::int64_t year;
    unsigned month, mday;
    model::timestamp::civil_from_days(day, year, month, mday);
    const std::string_view weekday = model::timestamp::weekday_name(day);
    const std::string_view month_text = model::timestamp::month_name(month);
    char buf[96];
    // A string_view need not end in a zero byte, so each name is printed with its length.
    // `snprintf` cuts a text that is too long instead of writing past the buffer.
    std::snprintf(buf, sizeof buf, "%.*s, %.*s %u, %lld %02d:%02d", static_cast<int>(weekday.size()), weekday.data(),
                  static_cast<int>(month_text.size()), month_text.data(), mday, static_cast<long long>(year),
                  static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60));
    return buf;
}

void append_hex_rgb(std::string& out, model::Color color) {
    constexpr char kUpperHex[] = "0123456789ABCDEF";
    // Six digits, highest four bits first: 0x803AB3 gives "803AB3". Bits above the lowest 24 are
    // ignored, so the output is six digits whatever the value.
    for (int shift = 20; shift >= 0; shift -= 4) out += kUpperHex[(color >> shift) & 0xF];
}

void append_escaped(std::string& out, std::string_view text) {
    // Going byte by byte is correct for UTF-8: the five characters are ASCII and cannot occur
    // inside a multi-byte sequence. Both quote marks are replaced, so the result fits a quoted
    // attribute as well as element text.
    for (char c : text) {
        switch (c) {
            case '"': out += "&quot;"; break;
            case '&': out += "&amp;"; break;
            case '\'': out += "&#39;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c; break;
        }
    }
}

void append_span(std::string& out, std::string_view text, const rich_text::ByteRun& run) {
    const model::TextFormat& f = run.format;
    out += "<span style=\"font-size:";
    char size[32];
    // `to_chars` writes the shortest text that reads back as the same value, with a point in any
    // locale, as CSS needs: 24.0 becomes "24". It adds no terminating zero, so the end comes from
    // `written.ptr`.
    const auto written = std::to_chars(size, size + sizeof size, f.font_size);
    out.append(size, written.ptr);
    out += "px;color:#";
    append_hex_rgb(out, f.color);
    out += ';';
    // A highlight of 0 stands for none, so no background is written.
    if (f.highlight != 0) {
        out += "background:#";
        append_hex_rgb(out, f.highlight);
        out += ';';
    }
    if (f.bold) out += "font-weight:700;";
    if (f.italic) out += "font-style:italic;";
    // Both lines share one declaration, because a second text-decoration in the same style would
    // replace the first. The space after "underline" separates the two values and is harmless when
    // it stands alone.
    if (f.underline || f.strike) {
        out += "text-decoration:";
        if (f.underline) out += "underline ";
        if (f.strike) out += "line-through";
        out += ';';
    }
    out += "\">";
    // Escaping only keeps the address inside its attribute and says nothing about where it leads,
    // so `safe_link` decides whether there is an anchor at all. The text of a refused link is
    // still written, as an ordinary span.
    if (run.link && safe_link(*run.link)) {
        out += "<a rel=\"noreferrer noopener\" href=\"";
        append_escaped(out, *run.link);
        out += "\">";
        append_escaped(out, text);
        out += "</a>";
    } else {
        append_escaped(out, text);
    }
    out += "</span>";
}

bool embeds_picture(const model::NoteBlock& block) {
    // The kind must be Image: an Attachment with media type image/png is still exported as a name
    // only. `html` relies on the exact list of types below when it writes the media type without
    // escaping, so a new entry must contain no character that HTML treats specially.
    if (block.kind != model::BlockKind::Image || block.data.size() == 0) return false;
    const std::string_view type = block.media_type.str();
    return type == "image/png" || type == "image/jpeg" || type == "image/webp";
}

// Room for the whole document, so that the output grows once: exact for pictures,
// whose Base64 dominates, and generous for the rest.
std::size_t estimated_size(const model::NotePage& page) {
    // The title counts twice because it is written in the head and again as the h1. The sum is
    // only a reservation: if escaping makes the text longer than this, the string grows again and
    // the output stays the same.
    std::size_t n = kStart.size() + kBetweenTitles.size() + kInkNotice.size() + kEnd.size() + 128 +
                    2 * page.title.size() + 64;
    for (const auto& block : page.blocks) {
        n += 96 + 2 * block.file_name.size() + block.text.size() + 2 * block.marks.size() * 128;
        // Base64 turns each started group of three bytes into four characters: 4 bytes give (4 +
        // 2) / 3 * 4 = 8.
        if (embeds_picture(block)) n += (block.data.size() + 2) / 3 * 4 + block.media_type.size();
        for (const auto& row : block.cells) {
            n += 10;
            for (const auto& cell : row) n += 10 + cell.size();
        }
        for (const auto& tag : block.tags) n += 8 + tag.size();
    }
    return n;
}

}  // namespace

std::string escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    append_escaped(out, text);
    return out;
}

std::string html(const model::NotePage& page) {
    std::string out;
    out.reserve(estimated_size(page));
    out += kStart;
    append_escaped(out, page.title);
    out += kBetweenTitles;
    append_escaped(out, page.title);
    out += "</h1><p>";
    // The creation time of the page, not the time of export, so exporting an unchanged page again
    // gives the same text.
    append_escaped(out, long_date(page.created));
    out += "</p>";

    // The pointers lead into `page.blocks`, so ordering the notes copies none of their text or
    // picture data.
    for (const model::NoteBlock* block : reading_order(page.blocks)) {
        switch (block->kind) {
            case model::BlockKind::Text:
            case model::BlockKind::Heading:
            case model::BlockKind::Checklist:
                out += "<section>";
                // The box stands in front of the first span and so takes the style of the body,
                // not the format of the note.
                if (block->kind == model::BlockKind::Checklist) out += block->checked ? "☑ " : "☐ ";
                for (const auto& run : rich_text::byte_runs(*block))
                    append_span(out, std::string_view(block->text).substr(run.start, run.end - run.start), run);
                out += "</section>";
                break;
            case model::BlockKind::Table:
                out += "<table>";
                for (std::size_t r = 0; r < block->cells.size(); ++r) {
                    // The first row becomes the header cells. Rows are written with as many cells
                    // as they hold; shorter ones are not filled up.
                    const char* tag = r == 0 ? "th" : "td";
                    out += "<tr>";
                    for (const auto& cell : block->cells[r]) {
                        out += '<';
                        out += tag;
                        out += '>';
                        append_escaped(out, cell);
                        out += "</";
                        out += tag;
                        out += '>';
                    }
                    out += "</tr>";
                }
                out += "</table>";
                break;
            case model::BlockKind::Image:
            case model::BlockKind::Attachment:
                // An Image without data or of another type falls through to the name line, so the
                // reader still learns that it exists.
                if (embeds_picture(*block)) {
                    out += "<section><img alt=\"";
                    append_escaped(out, block->file_name.str());
                    out += "\" src=\"data:";
                    // Written unescaped: `embeds_picture` has just matched it against three fixed
                    // strings.
                    out += block->media_type;
                    out += ";base64,";
                    // Encoded straight onto the output, so a large picture needs no second string
                    // in memory.
                    model::data::append_base64(out, block->data.bytes());
                    out += "\"></section>";
                } else {
                    out += "<section>Attachment: ";
                    append_escaped(out, block->file_name.str());
                    out += " (available in the Kestrelia backup)</section>";
                }
                break;
            case model::BlockKind::Divider:
                out += "<hr>";
                break;
        }
        // Outside the switch, so tags follow a note of any kind, dividers included.
        if (!block->tags.empty()) {
            std::string joined;
            for (std::size_t i = 0; i < block->tags.size(); ++i) {
                if (i > 0) joined += " · ";
                joined += block->tags[i];
            }
            out += "<p class=\"tags\">";
            // The tags are joined raw and escaped once here. Escaping them while joining as well
            // would turn & into &amp;amp;.
            append_escaped(out, joined);
            out += "</p>";
        }
    }
    if (!page.ink.empty()) out += kInkNotice;
    out += kEnd;
    return out;
}

}  // namespace pimo::interchange
