/*
 * Draws the ranked rows of the command palette and finds the row under a point. Both start from
 * first_row(), so they agree as long as the caller gives them the same palette and rectangle. No
 * scroll position is stored: it is worked out from the highlighted row and the list's height each
 * time. The list's own height comes from palette_list_height(), which the hosting widget applies
 * before painting.
 */
#include "app/dialogs/palette_rows.h"

#include <QFontMetrics>
#include <QTextLayout>

#include <algorithm>

#include "app/keys/key_bindings.h"
#include "app/keys/key_text.h"
#include "app/keys/keymap.h"
#include "app/text/fonts.h"
#include "app/workbench/commands.h"

namespace pimo::dialogs {
namespace {

// fromRgba() keeps the alpha byte, which QColor's constructor from a QRgb would ignore.
QColor color_of(model::Color argb) { return QColor::fromRgba(argb); }

// The first row drawn, so that the highlighted one is inside the list.
std::size_t first_row(const command_palette::CommandPalette& palette, QRect list) {
    // Counts whole rows only: a list 420 high shows 10. With row 12 highlighted the first is 12 +
    // 1 - 10 = 3, which puts the highlight last; up to row 9 the list starts at 0. The minimum of
    // 1 keeps a very low list from starting past the highlighted row.
    const auto visible = static_cast<std::size_t>(std::max(1, list.height() / kPaletteRowHeight));
    return palette.highlighted >= visible ? palette.highlighted + 1 - visible : 0;
}

// The title with the matched characters in bold accent, the rest plain.
void paint_title(QPainter& painter, const command_palette::Entry& entry, const command_palette::Row& row,
                 const theme::Palette& colors, QRect box) {
    const QString title = QString::fromStdString(entry.title);
    QTextLayout layout(title, theme::ui_font(13));
    QList<QTextLayout::FormatRange> formats;
    for (const auto& [start, end] : command_palette::highlight_ranges(entry.title, row.positions)) {
        QTextLayout::FormatRange range;
        // The ranges count bytes of UTF-8 while QTextLayout counts UTF-16 units, so the text
        // before the match is decoded and measured. In "Résumé" the "s" begins at byte 3 but at
        // unit 2. Both ends have to fall between characters.
        range.start = static_cast<int>(QString::fromUtf8(entry.title.data(), static_cast<qsizetype>(start)).size());
        range.length = static_cast<int>(
            QString::fromUtf8(entry.title.data() + start, static_cast<qsizetype>(end - start)).size());
        range.format.setFontWeight(QFont::Bold);
        range.format.setForeground(color_of(colors.accent));
        formats.append(range);
    }
    layout.setFormats(formats);
    layout.beginLayout();
    // Just one line is laid out: words that would wrap to a second are not drawn, and the clip
    // below cuts whatever still sticks out.
    QTextLine line = layout.createLine();
    line.setLineWidth(box.width());
    layout.endLayout();
    painter.save();
    painter.setClipRect(box);
    painter.setPen(color_of(colors.text));
    layout.draw(&painter, box.topLeft());
    painter.restore();
}

}  // namespace

int palette_list_height(const command_palette::CommandPalette& palette) {
    // Limited before the cast, so a huge count cannot overflow the int. 5 rows give 200, none
    // gives 40, and 200 rows count as 60 and end at the cap of 420.
    const int rows = std::max<int>(1, static_cast<int>(std::min<std::size_t>(palette.rows.size(), 60)));
    return std::min(kPaletteListHeight, rows * kPaletteRowHeight);
}

void paint_palette_rows(QPainter& painter, const command_palette::CommandPalette& palette,
                        const theme::Palette& colors, QRect list) {
    painter.save();
    painter.setPen(color_of(colors.border));
    painter.setBrush(Qt::NoBrush);
    // An outline reaches one pixel past the rectangle's width and height, hence the -1 to keep it
    // inside the list.
    painter.drawRoundedRect(list.adjusted(0, 0, -1, -1), 4, 4);
    painter.setClipRect(list);
    if (palette.rows.empty()) {
        painter.setFont(theme::ui_font(13));
        painter.setPen(color_of(colors.muted));
        painter.drawText(list.adjusted(10, 9, -10, -9), Qt::AlignLeft | Qt::AlignTop, "No matches");
        painter.restore();
        return;
    }
    int y = list.top();
    // Goes on while a row still begins inside the list. At a height of 420 an eleventh row starts
    // at 400 and is clipped to its upper half; first_row() does not count it as visible.
    for (std::size_t i = first_row(palette, list); i < palette.rows.size() && y < list.bottom(); ++i) {
        const QRect row(list.left(), y, list.width(), kPaletteRowHeight);
        y += kPaletteRowHeight;
        if (i == palette.highlighted) painter.fillRect(row, color_of(colors.selected));
        // A row holds only an index into entries, so the two lists have to be updated together.
        const auto& entry = palette.entries[palette.rows[i].entry];
        const QRect content = row.adjusted(10, 6, -10, -6);
        // Kind label, then the key binding, at the right end.
        QRect text_box = content.adjusted(0, 0, -64, 0);
        painter.setFont(theme::ui_font(11));
        painter.setPen(color_of(colors.muted));
        painter.drawText(QRect(content.right() - 64, content.top(), 64, content.height()),
                         Qt::AlignVCenter | Qt::AlignRight, QString::fromUtf8(command_palette::kind_label(entry.target)));
        if (const auto* command = std::get_if<command_palette::Target::Cmd>(&entry.target.value)) {
            // A binding appears only for a command that has an action with at least one keystroke;
            // of several, the first is shown.
            if (const auto action = workbench::action_for(command->code)) {
                if (const auto bound = key_map().keystrokes_for(*action); !bound.empty()) {
                    const QString text = QString::fromStdString(keys::text(bound.front().notation()));
                    painter.setFont(theme::ui_font(12));
                    const int width = QFontMetrics(painter.font()).horizontalAdvance(text) + 8;
                    painter.drawText(QRect(text_box.right() - width, content.top(), width, content.height()),
                                     Qt::AlignVCenter | Qt::AlignRight, text);
                    // Takes the binding's width plus a gap of 8 off the text, so title and detail
                    // end before it.
                    text_box.setRight(text_box.right() - width);
                }
            }
        }
        paint_title(painter, entry, palette.rows[i], colors, QRect(text_box.left(), text_box.top(), text_box.width(), 16));
        painter.setFont(theme::ui_font(11));
        painter.setPen(color_of(colors.muted));
        painter.drawText(QRect(text_box.left(), text_box.top() + 16, text_box.width(), 13), Qt::AlignLeft | Qt::AlignTop,
                         QFontMetrics(painter.font())
                             .elidedText(QString::fromStdString(entry.detail), Qt::ElideRight, text_box.width()));
    }
    painter.restore();
}

std::optional<std::size_t> palette_row_at(const command_palette::CommandPalette& palette, QRect list, QPoint at) {
    // Checked first, so the difference below cannot be negative when it is cast to an unsigned
    // type.
    if (!list.contains(at)) return std::nullopt;
    // With row 3 drawn first, a point 130 below the top gives 3 + 130 / 40 = 6.
    const std::size_t row = first_row(palette, list) + static_cast<std::size_t>((at.y() - list.top()) / kPaletteRowHeight);
    // The space below the last row, or a list without matches, belongs to no row.
    if (row >= palette.rows.size()) return std::nullopt;
    return row;
}

}  // namespace pimo::dialogs
