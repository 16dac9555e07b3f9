#pragma once
// The command palette's row list inside the dialog panel ("palette-list"): one
// row per ranked entry with its title (matched characters in the accent colour,
// bold), its detail, the command's key binding and the kind label; "No matches"
// without rows.

#include <QPainter>
#include <QRect>

#include <cstddef>
#include <optional>

#include "app/kit/theme.h"
#include "app/workbench/command_palette.h"

namespace pimo::dialogs {

inline constexpr int kPaletteRowHeight = 40;
inline constexpr int kPaletteListHeight = 420;

// The list's height for the palette's rows, at most 420 points.
int palette_list_height(const command_palette::CommandPalette& palette);

// Draws the rows that fit into `list`, scrolled so the highlighted row shows.
void paint_palette_rows(QPainter& painter, const command_palette::CommandPalette& palette,
                        const theme::Palette& colors, QRect list);

// The row under a point of the list, with the same scrolling as the painting.
std::optional<std::size_t> palette_row_at(const command_palette::CommandPalette& palette, QRect list, QPoint at);

}  // namespace pimo::dialogs
