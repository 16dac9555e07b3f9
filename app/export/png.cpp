// The SVG description of a page: size, paper, title block, notes, tags and ink.
#include "app/export/png.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <limits>

#include <QString>

#include "app/kit/theme.h"
#include "app/surface/note_layout.h"
#include "app/text/fonts.h"
#include "app/text/layout.h"
#include "core/rich_text.h"
#include "core/timestamp.h"

namespace pimo::png {

namespace {

constexpr std::string_view kSvgNamespace = "http://www.w3.org/2000/svg";

// The page colours the export uses, by their role in the sheet.
struct Roles {
    Color rule, title, muted, title_rule, accent, card, divider, header, cell, grid, box, done;
    // Handed to the text functions, which pass it to layout::display_color together with a
    // format's own colour.
    std::optional<Color> ink;
};

// The colours come from the light theme's sheet for this paper colour. They are listed by
// position, so the order here must match the fields of Roles: swapping two of the colours would
// still compile.
Roles roles_for(Color paper) {
    const theme::Sheet s = theme::default_light.sheet(paper);
    return {s.rule, s.text, s.muted, s.title_rule, s.accent, s.card, s.divider, s.header,
            s.cell, s.grid, s.box, s.active, s.ink};
}

void attr(std::string& out, std::string_view name, float value) {
    out += ' ';
    out += name;
    out += "=\"";
    append_number(out, value);
    out += '"';
}

// The value is written as it stands, so text that may hold quotes or markup has to go through
// escape first, as text_attributes does with the font family.
void attr(std::string& out, std::string_view name, std::string_view value) {
    out += ' ';
    out += name;
    out += "=\"";
    out += value;
    out += '"';
}

void attr_color(std::string& out, std::string_view name, Color value) {
    out += ' ';
    out += name;
    out += "=\"";
    append_color(out, value);
    out += '"';
}

// A note's box as x, y, width and height.
void attr_box(std::string& out, const model::NoteBlock& n) {
    attr(out, "x", n.x);
    attr(out, "y", n.y);
    attr(out, "width", n.width);
    attr(out, "height", n.height);
}

void circle(std::string& out, float cx, float cy, float r, Color fill) {
    out += "<circle";
    attr(out, "cx", cx);
    attr(out, "cy", cy);
    attr(out, "r", r);
    attr_color(out, "fill", fill);
    out += "/>";
}

void append_uint(std::string& out, std::uint64_t value) {
    // The longest 64-bit value has 20 digits, so to_chars cannot run out of room.
    char buffer[24];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    out.append(buffer, end);
}

// A format of the fixed texts: the page's title, date, badges and cards.
model::TextFormat fixed_format(float size, Color color, bool bold = false) {
    model::TextFormat format;
    format.font_family = "Segoe UI";
    format.font_size = size;
    format.color = color;
    format.bold = bold;
    return format;
}

// An empty string is blank too, because all_of is true for no elements. The callers then write no
// text element at all.
bool is_blank(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; });
}

// How many bytes from `i` on the picture leaves out (0: none): control
// characters other than white space, and U+FFFE and U+FFFF (EF BF BE, EF BF BF),
// which an SVG cannot hold.
std::size_t dropped_at(std::string_view text, std::size_t i) {
    // Testing single bytes works on UTF-8 because the bytes of a longer character are 0x80 or
    // above. Callers skip the returned count minus one, since their loop adds the last step
    // itself.
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\r') return 1;
    // Both following bytes are checked because EF starts many ordinary characters: EF BF BD, the
    // replacement character, is kept.
    if (byte == 0xEF && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0xBF &&
        (static_cast<unsigned char>(text[i + 2]) == 0xBE || static_cast<unsigned char>(text[i + 2]) == 0xBF))
        return 3;
    return 0;
}

// Whether the text holds a right-to-left character or a direction control: its
// order on the line is then not its order in the text.
bool has_right_to_left(std::string_view text) {
    // Directions are looked up by code point, since scripts outside the basic plane take two units
    // in a QString and neither half has the character's direction.
    const QList<uint> points = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUcs4();
    return std::any_of(points.begin(), points.end(), [](uint c) {
        switch (QChar::direction(c)) {
        case QChar::DirR:
        case QChar::DirAL:
        case QChar::DirAN:
        case QChar::DirRLE:
        case QChar::DirRLO:
        case QChar::DirRLI:
        case QChar::DirFSI:
            return true;
        default:
            return false;
        }
    });
}

// The start of a one-line text that reaches at least `reach` to the right, as
// the window's shaper measures it the way the picture's renderer is given it
// (its white space as spaces, the characters `escape` drops left out); the
// whole text when it does not reach that far, or holds right-to-left
// characters.
std::string_view reaching(std::string_view text, const model::TextFormat& format, float reach) {
    // With right-to-left text the first bytes need not be the ones at the left edge, so a prefix
    // could leave out what should be visible.
    if (has_right_to_left(text)) return text;
    // Prefixes of about 256, 1024, 4096 bytes and so on are shaped until one is wide enough, so
    // the work follows the reach and not the length of the text. A text of up to 256 bytes is
    // returned without being shaped.
    for (std::size_t take = 256; take < text.size(); take *= 4) {
        // Bytes of the form 10xxxxxx continue a character, so the cut moves forward past them and
        // does not split one.
        std::size_t end = take;
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
        const std::string_view start = text.substr(0, end);
        std::string given;
        given.reserve(start.size());
        for (std::size_t i = 0; i < start.size(); ++i) {
            if (const std::size_t dropped = dropped_at(start, i)) {
                i += dropped - 1;
                continue;
            }
            const char c = start[i];
            given += c == '\t' || c == '\n' || c == '\r' ? ' ' : c;
        }
        // The cleaned copy is measured, but the view returned is of the original text. It still
        // holds the dropped characters, which escape removes later, and it is valid only while the
        // caller's text is.
        if (layout::shape(given, format, std::nullopt, 1.0f).width() >= reach) return start;
    }
    return text;
}

// The rows a stroke's elements can draw on: its points widened by the pen, the
// round caps and an arrowhead (at most 3.5 widths or 9 pixels long), with a margin.
std::pair<float, float> stroke_rows(const model::InkStroke& stroke) {
    // ink_svg writes nothing for such a stroke, so mark finds no new text and these rows go
    // unused.
    if (stroke.points.empty()) return {0.0f, 0.0f};
    float top = stroke.points.front().y;
    float bottom = top;
    for (const model::InkPoint& p : stroke.points) {
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    // An arrowhead is the longer of 3.5 widths and 9 pixels, so this covers it with room to spare:
    // a width of 2 gives a head of 9 pixels and a reach of 20.
    const float reach = 4.0f * std::abs(stroke.width) + 12.0f;
    return {top - reach, bottom + reach};
}

// "%A, %B %-d, %Y     %-I:%M %p" in the time's own offset, with English names.
std::string creation_date(const model::Timestamp& t) {
    const std::int64_t days = model::timestamp::local_day(t);
    // Taking off the whole local days leaves the second within the day. 47,100 gives hour 13 and
    // minute 5, printed as 1:05 PM.
    const std::int64_t seconds = t.utc_seconds + t.offset_seconds - days * 86'400;
    std::int64_t year = 0;
    unsigned month = 0;
    unsigned day = 0;
    model::timestamp::civil_from_days(days, year, month, day);
    const std::string_view weekday = model::timestamp::weekday_name(days);
    const std::string_view month_text = model::timestamp::month_name(month);
    const int hour = static_cast<int>(seconds / 3600);
    const int minute = static_cast<int>(seconds / 60 % 60);
    // Hours 0 and 12 both print as 12, and the test against 12 below tells AM from PM.
    const int hour12 = hour % 12 == 0 ? 12 : hour % 12;
    char buffer[128];
    // The names are string views, which need not end in a null byte, so their lengths are passed
    // along with them.
    std::snprintf(buffer, sizeof buffer, "%.*s, %.*s %u, %lld     %d:%02d %s", static_cast<int>(weekday.size()),
                  weekday.data(), static_cast<int>(month_text.size()), month_text.data(), day,
                  static_cast<long long>(year), hour12, minute, hour < 12 ? "AM" : "PM");
    return buffer;
}

// Tags are matched by exact, case-sensitive name, and any other tag gets the flag, so a badge is
// drawn for each tag.
std::string_view badge_glyph(const std::string& tag) {
    if (tag == "Important") return "★";
    if (tag == "Question") return "?";
    if (tag == "Idea") return "◇";
    return "⚑";
}

// Turns a page into a stack of layers, with SVG text and pictures alternating in page order and
// the ink on top. The helpers append to the open layer's text, and mark divides that text into
// runs with the rows they can touch, so a mark must follow the elements it describes before others
// are written. The page and the picture callback are held by reference and must outlive the
// writer.
class PageWriter {
public:
    PageWriter(const model::NotePage& page, std::uint32_t width, std::uint32_t height, const DecodedPictures& decoded)
        : page_(page), decoded_(decoded), roles_(roles_for(page.paper_color)), width_(width), height_(height) {
        // Each SVG layer is a complete document of the page's full size, so they all begin with
        // this same tag. The viewBox equals the size, which makes one unit one pixel.
        root_ = "<svg";
        attr(root_, "xmlns", kSvgNamespace);
        root_ += " width=\"";
        append_uint(root_, width);
        root_ += "\" height=\"";
        append_uint(root_, height);
        root_ += "\" viewBox=\"0 0 ";
        append_uint(root_, width);
        root_ += ' ';
        append_uint(root_, height);
        root_ += "\">";
    }

    Export write() {
        Export out;
        out.ink = roles_.ink;
        out.width = width_;
        out.height = height_;
        open();
        paper(layer_.svg);
        for (const model::NoteBlock& note : page_.blocks) {
            if (note.kind == model::BlockKind::Image) {
                // A picture ends the current SVG layer, so that later notes lie above it and
                // earlier ones below. Text, picture, text gives four layers: SVG, picture, SVG and
                // the SVG of the ink.
                out.layers.emplace_back(close());
                out.layers.emplace_back(note);
                if (decoded_) {
                    // The key is the index of the picture layer just added. A null image adds no
                    // entry, and the layer then carries only the note.
                    if (QImage known = decoded_(note); !known.isNull())
                        out.decoded.emplace(out.layers.size() - 1, std::move(known));
                }
                // The next layer is opened before the badges are written, so a picture's tags are
                // drawn above it.
                open();
            } else {
                this->note(layer_.svg, note);
                // The note's own viewport clips all it draws.
                if (note.width > 0.0f && note.height > 0.0f) mark(note.y - 2.0f, note.y + note.height + 2.0f);
                else mark_anywhere();
            }
            badges(layer_.svg, note);
        }
        out.layers.emplace_back(close());
        // The ink has a layer of its own above every note, and that layer is added even when the
        // page has no strokes.
        open();
        for (const model::InkStroke& stroke : page_.ink) {
            ink_svg(layer_.svg, stroke);
            const auto [top, bottom] = stroke_rows(stroke);
            mark(top, bottom);
        }
        out.layers.emplace_back(close());
        return out;
    }

private:
    // The mark starts after the root tag, so the tag belongs to no run.
    void open() {
        layer_ = SvgLayer{root_, {}};
        marked_ = layer_.svg.size();
    }

    // Elements not yet marked are given unlimited rows first, before the end tag is added, so the
    // end tag stays outside the runs. The layer is moved out, so open must be called before
    // anything more is written.
    SvgLayer close() {
        mark_anywhere();
        layer_.svg += "</svg>";
        return std::move(layer_);
    }

    // The elements written since the last mark draw on rows [top, bottom] at most.
    void mark(float top, float bottom) {
        // Nothing may have been written, for example when the title is blank or a stroke is empty.
        // An empty run is then not recorded.
        if (layer_.svg.size() == marked_) return;
        Element run{marked_, layer_.svg.size()};
        // Infinite or NaN bounds leave the run with the default rows of Element. mark_anywhere
        // relies on this, and a note with broken coordinates falls back to the same.
        if (std::isfinite(top) && std::isfinite(bottom)) {
            run.top = top;
            run.bottom = bottom;
        }
        layer_.elements.push_back(run);
        marked_ = layer_.svg.size();
    }

    void mark_anywhere() { mark(-std::numeric_limits<float>::infinity(), std::numeric_limits<float>::infinity()); }

    void paper(std::string& s) {
        const float w = static_cast<float>(width_);
        const float h = static_cast<float>(height_);
        s += "<rect";
        attr(s, "width", w);
        attr(s, "height", h);
        attr_color(s, "fill", page_.paper_color);
        s += "/>";
        mark_anywhere();
        auto row_line = [&](float y) {
            s += "<line x1=\"0\"";
            attr(s, "y1", y);
            attr(s, "x2", w);
            attr(s, "y2", y);
            attr_color(s, "stroke", roles_.rule);
            s += " stroke-width=\"0.8\"/>";
            mark(y - 3.0f, y + 3.0f);
        };
        switch (page_.paper) {
        case model::PaperStyle::Ruled:
            // The lines begin at 128, below the title block, and stop at the last one that fits.
            // On a page 760 high that is 736, the twentieth line.
            for (float y = 128.0f; y <= h; y += 32.0f) row_line(y);
            break;
        case model::PaperStyle::Grid:
            for (float y = 128.0f; y <= h; y += 24.0f) row_line(y);
            for (float x = 0.0f; x <= w; x += 24.0f) {
                s += "<line";
                attr(s, "x1", x);
                s += " y1=\"128\"";
                attr(s, "x2", x);
                attr(s, "y2", h);
                attr_color(s, "stroke", roles_.rule);
                s += " stroke-width=\"0.8\"/>";
            }
            // The vertical lines share one run because each reaches from 128 to the bottom. The 3
            // pixels leave room for the width of the stroke.
            mark(125.0f, h + 3.0f);
            break;
        case model::PaperStyle::Dots:
            for (float y = 128.0f; y <= h; y += 24.0f) {
                // A whole row of dots is a single run, since its circles have the same centre
                // height and a radius of 1.
                for (float x = 0.0f; x <= w; x += 24.0f) circle(s, x, y, 1.0f, roles_.rule);
                mark(y - 3.0f, y + 3.0f);
            }
            break;
        default:
            break;
        }
        // The title is the user's text: marks stacked on a letter may reach anywhere.
        text(s, page_.title, fixed_format(32.0f, roles_.title), 48.0f, 66.0f, std::nullopt);
        mark_anywhere();
        s += "<line x1=\"48\" y1=\"83.5\" x2=\"690\" y2=\"83.5\"";
        attr_color(s, "stroke", roles_.title_rule);
        s += " stroke-width=\"1\"/>";
        mark(80.0f, 87.0f);
        // Letters and digits of one line, well inside three times its size.
        text(s, creation_date(page_.created), fixed_format(12.0f, roles_.muted), 48.0f, 105.0f, std::nullopt);
        mark(105.0f - 36.0f, 105.0f + 36.0f);
    }

    // The nested svg clips to the note's box but also moves the origin to its corner. The
    // translate takes that back, so the helpers below can write page coordinates: a note at
    // 100,200 is shifted by -100,-200.
    void note(std::string& s, const model::NoteBlock& n) const {
        s += "<svg";
        attr_box(s, n);
        s += " overflow=\"hidden\"><g transform=\"translate(";
        append_number(s, -n.x);
        s += ',';
        append_number(s, -n.y);
        s += ")\">";
        switch (n.kind) {
        case model::BlockKind::Checklist:
            todo_box(s, n);
            note_text(s, n);
            break;
        case model::BlockKind::Table:
            table(s, n);
            break;
        case model::BlockKind::Attachment:
            attachment(s, n);
            break;
        case model::BlockKind::Divider:
            s += "<line";
            attr(s, "x1", n.x);
            attr(s, "y1", n.y + 10.0f);
            attr(s, "x2", n.x + n.width);
            attr(s, "y2", n.y + 10.0f);
            attr_color(s, "stroke", roles_.divider);
            s += " stroke-width=\"1.5\"/>";
            break;
        default:
            // write handles pictures itself, so what arrives here is a block whose text is all
            // there is to draw.
            note_text(s, n);
            break;
        }
        s += "</g></svg>";
    }

    // Writes the list markers first, then one text element for each stretch of a line that has a
    // single format. Positions come from the layout and are relative to the note, so the note's
    // corner is added throughout.
    void note_text(std::string& s, const model::NoteBlock& n) const {
        const std::vector<rich_text::ByteRun> runs = rich_text::byte_runs(n);
        // The geometry of the note's measured height, with the page's ink.
        layout::LayoutParams p = surface::note_layout(n, runs);
        p.ink = roles_.ink;
        const layout::TextLayout laid = layout::layout(p);
        const auto& lines = laid.lines();

        for (const layout::Line& line : lines) {
            if (!line.marker) continue;
            // The layout's own marker text: the list's number or its bullet.
            const std::string marker(line.marker->shaped.text());
            // The marker takes the note's own format, even where the first words of the item are
            // formatted differently.
            text(s, marker, n.format, n.x + line.marker->x, n.y + line.baseline, roles_.ink);
        }

        const std::string_view content = n.text;
        for (const layout::Line& line : lines) {
            const float baseline = n.y + line.baseline;
            std::size_t i = 0;
            while (i < line.pieces.size()) {
                const std::optional<std::size_t> run = run_of(runs, line.pieces[i].start);
                // Neighbouring pieces of the same run are joined as [i, j): pieces in runs 0, 0, 1
                // give the groups [0, 2) and [2, 3). Pieces outside all runs compare equal as well
                // and share the note's format.
                std::size_t j = i + 1;
                while (j < line.pieces.size() && run_of(runs, line.pieces[j].start) == run) ++j;
                const layout::Piece& first = line.pieces[i];
                const layout::Piece& last = line.pieces[j - 1];
                const model::TextFormat& format = run ? runs[*run].format : n.format.get();
                const bool link = run && runs[*run].link.has_value();
                // The highlight is written before the text so that it lies underneath. It spans
                // from the left of the first piece to the right of the last, and for size 20 on
                // baseline 100 it covers 80 to 106.
                if (format.highlight != 0) {
                    s += "<rect";
                    attr(s, "x", n.x + first.x);
                    attr(s, "y", baseline - format.font_size);
                    attr(s, "width", last.x + last.width() - first.x);
                    attr(s, "height", format.font_size * 1.3f);
                    attr_color(s, "fill", format.highlight);
                    s += "/>";
                }
                // Offsets from the layout are held inside the note's text, with the end not before
                // the begin, so substr cannot throw and a piece past the end becomes an empty
                // group.
                const std::size_t begin = std::min(first.start, content.size());
                const std::size_t end = std::clamp(last.end, begin, content.size());
                const std::string_view group = content.substr(begin, end - begin);
                // Only the text element is skipped for white space; its highlight has already been
                // written above.
                if (!is_blank(group)) {
                    s += "<text";
                    attr(s, "x", n.x + first.x);
                    attr(s, "y", baseline);
                    // Without this, leading and repeated spaces would collapse and move the
                    // letters after them away from the layout's positions.
                    s += " xml:space=\"preserve\"";
                    s += text_attributes(format, roles_.ink, n.checked, link);
                    s += '>';
                    s += escape(group);
                    s += "</text>";
                }
                i = j;
            }
        }
    }

    static std::optional<std::size_t> run_of(const std::vector<rich_text::ByteRun>& runs, std::size_t byte) {
        for (std::size_t r = 0; r < runs.size(); ++r) {
            // The ranges are half open, so the byte where one run ends belongs to the next, and an
            // empty run matches nothing.
            if (runs[r].start <= byte && byte < runs[r].end) return r;
        }
        return std::nullopt;
    }

    void todo_box(std::string& s, const model::NoteBlock& n) const {
        const Color c = n.checked ? roles_.done : roles_.box;
        s += "<rect";
        attr(s, "x", n.x + 12.0f);
        attr(s, "y", n.y + 16.0f);
        s += " width=\"14\" height=\"14\" rx=\"1\" fill=\"none\"";
        attr_color(s, "stroke", c);
        s += " stroke-width=\"1.4\"/>";
        if (!n.checked) return;
        // The tick stays inside the box, which spans 12 to 26 across and 16 to 30 down from the
        // note's corner.
        s += "<polyline points=\"";
        append_number(s, n.x + 15.0f);
        s += ',';
        append_number(s, n.y + 23.0f);
        s += ' ';
        append_number(s, n.x + 18.0f);
        s += ',';
        append_number(s, n.y + 27.0f);
        s += ' ';
        append_number(s, n.x + 24.0f);
        s += ',';
        append_number(s, n.y + 19.0f);
        s += "\" fill=\"none\"";
        attr_color(s, "stroke", c);
        s += " stroke-width=\"2\"/>";
    }

    void table(std::string& s, const model::NoteBlock& n) const {
        // Starting at 1 keeps the division below valid for a table without cells. The widest row
        // sets the count: rows of 2 and 3 cells in a note 300 wide give columns of 100, and the
        // shorter row ends in an empty cell.
        std::size_t columns = 1;
        for (const auto& row : n.cells) columns = std::max(columns, row.size());
        const float column_width = n.width / static_cast<float>(columns);
        model::TextFormat cell_format = fixed_format(14.0f, 0xFF353535);
        for (std::size_t r = 0; r < n.cells.size(); ++r) {
            const float y = n.y + 42.0f * static_cast<float>(r);
            cell_format.bold = r == 0;
            for (std::size_t c = 0; c < columns; ++c) {
                const float x = n.x + static_cast<float>(c) * column_width;
                s += "<rect";
                attr(s, "x", x);
                attr(s, "y", y);
                attr(s, "width", column_width);
                s += " height=\"42\"";
                attr_color(s, "fill", r == 0 ? roles_.header : roles_.cell);
                attr_color(s, "stroke", roles_.grid);
                s += " stroke-width=\"1\"/>";
                // A second nested svg clips the text 8 pixels in from either side, and its
                // translate restores page coordinates as in note. The width is held at 0 or more
                // because a narrow column would otherwise give a negative one, which SVG does not
                // allow.
                s += "<svg";
                attr(s, "x", x + 8.0f);
                attr(s, "y", y);
                attr(s, "width", std::max(column_width - 16.0f, 0.0f));
                s += " height=\"42\" overflow=\"hidden\"><g transform=\"translate(";
                append_number(s, -(x + 8.0f));
                s += ',';
                append_number(s, -y);
                s += ")\">";
                if (c < n.cells[r].size()) {
                    // The renderer lays out all the text it is given, and a cell holds
                    // up to 100,000 characters of which the clip shows a few dozen:
                    // it is given what reaches well past the clip (the renderer's
                    // fonts measure a little differently from the window's shaper).
                    const float clip = std::max(column_width - 16.0f, 0.0f);
                    // A column of 100 has a clip of 84, so the text must reach 3 × 84 + 10 × 14 =
                    // 392 pixels, 14 being the size of the cell's font.
                    std::string cell(reaching(n.cells[r][c], cell_format, 3.0f * clip + 10.0f * 14.0f));
                    // A cell is a single line, so line breaks become spaces in this copy and the
                    // note keeps its own.
                    std::replace(cell.begin(), cell.end(), '\n', ' ');
                    text(s, cell, cell_format, x + 10.0f, y + 27.0f, roles_.ink);
                }
                s += "</g></svg>";
            }
        }
    }

    void attachment(std::string& s, const model::NoteBlock& n) const {
        s += "<rect";
        attr_box(s, n);
        s += " rx=\"4\"";
        attr_color(s, "fill", roles_.card);
        s += "/>";
        text(s, "↧", fixed_format(28.0f, roles_.accent), n.x + 15.0f, n.y + 37.0f, std::nullopt);
        text(s, n.file_name.str(), fixed_format(14.0f, 0xFF242424, true), n.x + 52.0f, n.y + 28.0f, roles_.ink);
        char size[48];
        // One KB is 1024 bytes here, so 1536 bytes read as 1.5 KB.
        std::snprintf(size, sizeof size, "%.1f KB", static_cast<double>(n.data.size()) / 1024.0);
        text(s, size, fixed_format(12.0f, roles_.muted), n.x + 52.0f, n.y + 51.0f, std::nullopt);
    }

    // The symbols stand 8 pixels to the right of the note, outside the box that clips its
    // contents. They are therefore written after the note's nested svg has ended and need a mark
    // of their own.
    void badges(std::string& s, const model::NoteBlock& n) {
        if (n.tags.empty()) return;
        std::string glyphs;
        for (std::size_t i = 0; i < n.tags.size(); ++i) {
            if (i > 0) glyphs += "  ";
            glyphs += badge_glyph(n.tags[i]);
        }
        text(s, glyphs, fixed_format(17.0f, roles_.accent), n.x + n.width + 8.0f, n.y + 25.0f, std::nullopt);
        // A few symbols of one line, well inside three times their size.
        mark(n.y + 25.0f - 51.0f, n.y + 25.0f + 51.0f);
    }

    const model::NotePage& page_;
    const DecodedPictures& decoded_;
    Roles roles_;
    std::uint32_t width_;
    std::uint32_t height_;
    std::string root_;
    SvgLayer layer_;            // the layer being written
    std::size_t marked_ = 0;    // where its elements not yet marked begin
};

// The whole pixels a float extent needs, or none when it is not a finite size.
std::optional<std::uint64_t> whole_pixels(float extent) {
    if (!std::isfinite(extent)) return std::nullopt;
    const double up = std::ceil(static_cast<double>(extent));
    // The range is checked before the cast, since converting a value that does not fit is
    // undefined. The cap also means that the product of two results fits in 64 bits, which the
    // area checks rely on.
    if (up > static_cast<double>(std::numeric_limits<std::uint32_t>::max())) return std::nullopt;
    // A fraction counts as a whole pixel, so 1100.2 needs 1101, and a negative extent needs 0.
    return static_cast<std::uint64_t>(std::max(up, 0.0));
}

// The box of a stroke's points widened by its width, as (right, bottom).
std::pair<float, float> stroke_extent(const model::InkStroke& stroke) {
    if (stroke.points.empty()) return {0.0f, 0.0f};
    float right = stroke.points.front().x;
    float bottom = stroke.points.front().y;
    for (const model::InkPoint& p : stroke.points) {
        right = std::max(right, p.x);
        bottom = std::max(bottom, p.y);
    }
    // Only the right and bottom edges matter for the page, because its picture starts at 0,0.
    return {right + stroke.width, bottom + stroke.width};
}

}  // namespace

void append_number(std::string& out, float value) {
    // The shortest digits that read back as the same float, then written out in
    // positional form: 1.5e10 is "15000000000", not the float's exact value.
    char buffer[64];
    // The scientific form gives the digits and the exponent separately, without regard to the
    // locale: 1234.5 becomes 1.2345e+03, whose digits are 12345 and whose exponent is 3.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific).ptr;
    const std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
    // Infinity and NaN are written as words without an exponent, so they must leave before the
    // parsing below.
    if (!std::isfinite(value)) {
        out += text;
        return;
    }
    const std::size_t e = text.find('e');
    std::string_view mantissa = text.substr(0, e);
    int exponent = 0;
    // from_chars accepts a minus sign but not a plus, so a plus is stepped over.
    std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
    if (mantissa.front() == '-') {
        out += '-';
        mantissa.remove_prefix(1);
    }
    std::string digits;
    for (char c : mantissa) {
        if (c != '.') digits += c;
    }
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    // Zero has no digits to place around a point. The sign is already written, so negative zero
    // comes out as -0.
    if (digits == "0") {
        out += '0';
        return;
    }
    // The value is 0.d1d2d3… × 10^(exponent + 1).
    const int point = exponent + 1;
    // For 0.05 the digit is 5 and the exponent -2, so point is -1 and one zero goes between "0."
    // and the 5.
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (static_cast<std::size_t>(point) >= digits.size()) {
        // For 1.5e10 the digits are 15 and point is 11, so nine zeros are added.
        out += digits;
        out.append(static_cast<std::size_t>(point) - digits.size(), '0');
    } else {
        // For 1234.5 point is 4, which splits 12345 after its fourth digit.
        out.append(digits, 0, static_cast<std::size_t>(point));
        out += '.';
        out.append(digits, static_cast<std::size_t>(point), std::string::npos);
    }
}

void append_color(std::string& out, Color color) {
    static constexpr char digits[] = "0123456789ABCDEF";
    out += '#';
    // Six hex digits are taken from the low 24 bits, highest first, and the top byte is left out:
    // 0xFF353535 gives #353535. Transparency therefore needs an attribute of its own.
    for (int shift = 20; shift >= 0; shift -= 4) out += digits[(color >> shift) & 0xF];
}

Result<std::pair<std::uint32_t, std::uint32_t>> picture_size(const model::NotePage& page) {
    // These are the smallest sizes, and content only enlarges them, with 80 pixels kept free on
    // the right and 120 below. A note at x 900 that is 300 wide makes the picture 1280 wide.
    float width = 1100.0f;
    float height = 760.0f;
    for (const model::NoteBlock& n : page.blocks) {
        width = std::max(width, n.x + n.width + 80.0f);
        height = std::max(height, n.y + n.height + 120.0f);
    }
    for (const model::InkStroke& stroke : page.ink) {
        const auto [right, bottom] = stroke_extent(stroke);
        width = std::max(width, right + 80.0f);
        height = std::max(height, bottom + 120.0f);
    }
    const auto w = whole_pixels(width);
    const auto h = whole_pixels(height);
    // The factors are 64-bit and each fits in 32 bits, so the product cannot wrap round and slip
    // under the limit.
    if (!w || !h || *w * *h > kMaxExportPixels) return fail(std::string(kTooLarge));
    return std::pair{static_cast<std::uint32_t>(*w), static_cast<std::uint32_t>(*h)};
}

std::string svg_font_family(std::string_view stored) {
    // The installed families the window draws with, named outright: the renderer
    // then needs no aliases of its own to draw what the page shows.
    const QString shown = theme::display_family(theme::font_family(stored));
    const QString interface_font = theme::display_family(theme::system_ui_font);
    // When the stored family already resolves to the interface font, it is named once and not also
    // as its own fallback.
    if (shown == interface_font) return shown.toStdString();
    return (shown + QStringLiteral(", ") + interface_font).toStdString();
}

Result<Export> prepare(const model::NotePage& page, const DecodedPictures& decoded) {
    const auto size = picture_size(page);
    // The size is checked before the writer exists, so a page that is too large is refused without
    // laying out its notes.
    if (!size) return std::unexpected(size.error());
    return PageWriter(page, size->first, size->second, decoded).write();
}

// Writes one line with its baseline at y. Blank content adds nothing to the SVG, so a mark after
// it records no run.
void text(std::string& svg, std::string_view content, const model::TextFormat& format, float x, float y,
          std::optional<Color> ink) {
    if (is_blank(content)) return;
    svg += "<text";
    attr(svg, "x", x);
    attr(svg, "y", y);
    svg += " xml:space=\"preserve\"";
    svg += text_attributes(format, ink, false, false);
    svg += '>';
    svg += escape(content);
    svg += "</text>";
}

std::string text_attributes(const model::TextFormat& format, std::optional<Color> ink, bool checked, bool link) {
    std::string out;
    // The family can come from the note's stored format, so it is escaped before it goes between
    // quotes.
    attr(out, "font-family", escape(svg_font_family(format.font_family)));
    attr(out, "font-size", format.font_size);
    attr(out, "font-weight", format.bold ? "bold" : "normal");
    attr(out, "font-style", format.italic ? "italic" : "normal");
    attr_color(out, "fill", layout::display_color(format.color, ink));
    // A link is underlined and a checked item struck through whatever the format says. Both
    // together give "underline line-through" in one attribute, since an element may not repeat
    // one.
    const bool underline = format.underline || link;
    const bool strike = format.strike || checked;
    if (underline || strike) {
        std::string decorations;
        if (underline) decorations = "underline";
        if (strike) decorations += underline ? " line-through" : "line-through";
        attr(out, "text-decoration", decorations);
    }
    return out;
}

// Serves both element text and attribute values. The attributes here are in double quotes, so an
// apostrophe can stay as it is. Tabs and line breaks pass through unchanged.
std::string escape(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default:
            if (const std::size_t dropped = dropped_at(text, i)) {
                i += dropped - 1;
                break;
            }
            out += c;
        }
    }
    return out;
}

// Rectangles, ellipses and lines are drawn from the first and last points alone, and points
// between them are ignored. Other tools draw a path through all the points.
void ink_svg(std::string& svg, const model::InkStroke& stroke) {
    if (stroke.points.empty()) return;
    auto style = [&] {
        svg += " fill=\"none\"";
        attr_color(svg, "stroke", stroke.color);
        attr(svg, "stroke-width", stroke.width);
        svg += " stroke-linecap=\"round\" stroke-linejoin=\"round\"";
        if (stroke.tool == model::DrawingTool::Highlighter) svg += " stroke-opacity=\"0.353\"";
    };
    auto point = [&](float x, float y) {
        append_number(svg, x);
        svg += ',';
        append_number(svg, y);
    };
    const model::InkPoint& p0 = stroke.points.front();
    const model::InkPoint& pn = stroke.points.back();
    // The two points may be opposite corners in either order. From 50,40 to 10,70 the box starts
    // at 10,40 and is 40 by 30.
    const float left = std::min(p0.x, pn.x);
    const float top = std::min(p0.y, pn.y);
    const float box_width = std::abs(pn.x - p0.x);
    const float box_height = std::abs(pn.y - p0.y);
    switch (stroke.tool) {
    case model::DrawingTool::Rectangle:
        svg += "<rect";
        attr(svg, "x", left);
        attr(svg, "y", top);
        attr(svg, "width", box_width);
        attr(svg, "height", box_height);
        style();
        svg += "/>";
        return;
    case model::DrawingTool::Ellipse:
        svg += "<ellipse";
        attr(svg, "cx", left + box_width / 2.0f);
        attr(svg, "cy", top + box_height / 2.0f);
        attr(svg, "rx", box_width / 2.0f);
        attr(svg, "ry", box_height / 2.0f);
        style();
        svg += "/>";
        return;
    case model::DrawingTool::Line: {
        svg += "<line";
        attr(svg, "x1", p0.x);
        attr(svg, "y1", p0.y);
        attr(svg, "x2", pn.x);
        attr(svg, "y2", pn.y);
        style();
        svg += "/>";
        if (!stroke.arrow_end) return;
        const float dx = pn.x - p0.x;
        const float dy = pn.y - p0.y;
        // A line whose ends coincide has length 0. The floor avoids dividing by it, and the head
        // then shrinks to a single point at the end.
        const float length = std::max(std::hypot(dx, dy), 0.001f);
        const float ux = dx / length;
        const float uy = dy / length;
        const float size = std::max(3.5f * stroke.width, 9.0f);
        const float base_x = pn.x - size * ux;
        const float base_y = pn.y - size * uy;
        const float half = 0.45f * size;
        svg += "<polygon points=\"";
        point(pn.x, pn.y);
        svg += ' ';
        // The base corners lie on either side of the line, along its direction turned a quarter.
        // For a line of width 2 going right to 100,50, the size is 9 and half is 4.05, so the
        // corners are 91,54.05 and 91,45.95.
        point(base_x - half * uy, base_y + half * ux);
        svg += ' ';
        point(base_x + half * uy, base_y - half * ux);
        svg += '"';
        attr_color(svg, "fill", stroke.color);
        svg += "/>";
        return;
    }
    default:
        break;
    }
    // A single tap has no segment to stroke, so it becomes a filled dot as wide as the pen.
    if (stroke.points.size() == 1) {
        circle(svg, p0.x, p0.y, stroke.width / 2.0f, stroke.color);
        return;
    }
    svg += "<polyline points=\"";
    for (std::size_t i = 0; i < stroke.points.size(); ++i) {
        if (i > 0) svg += ' ';
        point(stroke.points[i].x, stroke.points[i].y);
    }
    svg += '"';
    style();
    svg += "/>";
}

// Draws the strokes in black on white, cropped to their own extent and without those of the
// highlighter. It returns nothing when no stroke is left, when the box has no area or when the
// picture would be too large.
std::optional<SvgDocument> handwriting_svg(std::span<const model::InkStroke> strokes) {
    std::vector<const model::InkStroke*> kept;
    for (const model::InkStroke& s : strokes) {
        if (s.tool != model::DrawingTool::Highlighter) kept.push_back(&s);
    }
    if (kept.empty()) return std::nullopt;
    // The bounds start inside out, so the first point sets all four of them.
    float left = std::numeric_limits<float>::infinity();
    float top = left;
    float right = -left;
    float bottom = -left;
    for (const model::InkStroke* s : kept) {
        // A stroke without points counts as the point 0,0, which stretches the box to the origin.
        if (s->points.empty()) {
            left = std::min(left, 0.0f);
            top = std::min(top, 0.0f);
            right = std::max(right, 0.0f);
            bottom = std::max(bottom, 0.0f);
            continue;
        }
        for (const model::InkPoint& p : s->points) {
            left = std::min(left, p.x - s->width);
            top = std::min(top, p.y - s->width);
            right = std::max(right, p.x + s->width);
            bottom = std::max(bottom, p.y + s->width);
        }
    }
    const float union_width = right - left;
    const float union_height = bottom - top;
    // Written as a negated comparison so that a NaN extent is refused as well as an empty one.
    if (!(union_width > 0.0f) || !(union_height > 0.0f)) return std::nullopt;
    // The margin grows with the height of the writing: strokes covering 300 by 100 get 50 on each
    // side and a picture of 400 by 200. Low writing gets at least 40.
    const float margin = std::max(0.5f * union_height, 40.0f);
    const auto w = whole_pixels(union_width + 2.0f * margin);
    const auto h = whole_pixels(union_height + 2.0f * margin);
    if (!w || !h || *w * *h > kMaxExportPixels) return std::nullopt;

    SvgDocument doc;
    doc.width = static_cast<std::uint32_t>(*w);
    doc.height = static_cast<std::uint32_t>(*h);
    std::string& s = doc.svg;
    s += "<svg";
    attr(s, "xmlns", kSvgNamespace);
    s += " width=\"";
    append_uint(s, doc.width);
    s += "\" height=\"";
    append_uint(s, doc.height);
    s += "\"><rect width=\"";
    append_uint(s, doc.width);
    s += "\" height=\"";
    append_uint(s, doc.height);
    s += "\" fill=\"#FFFFFF\"/><g transform=\"translate(";
    // Moves the top left corner of the strokes' box to margin,margin, so that the strokes can keep
    // their page coordinates.
    append_number(s, margin - left);
    s += ',';
    append_number(s, margin - top);
    s += ")\">";
    for (const model::InkStroke* stroke : kept) {
        // The colour is changed on a copy, because the kept pointers refer to the caller's
        // strokes.
        model::InkStroke black = *stroke;
        black.color = 0xFF000000;
        ink_svg(s, black);
    }
    s += "</g></svg>";
    return doc;
}

}  // namespace pimo::png
