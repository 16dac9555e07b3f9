#pragma once
// How much memory the text caches of one thread may hold. Every cache is a
// `GenerationCache` charged in bytes (the sizes of what its entries own, as
// estimated where they are made) and kept under its budget here; the fonts are
// charged a flat size each, about what a font with its HarfBuzz face and tables takes.

#include <cstddef>

namespace pimo::layout {

namespace budget {
inline constexpr std::size_t mib = 1024 * 1024;
// Shaped stretches of text (mostly words), the short ones among them also in a
// small table of recent ones, and the fonts they are shaped in.
inline constexpr std::size_t shapings = 32 * mib;
inline constexpr std::size_t recent_shapings = 8 * mib;
inline constexpr std::size_t font_bytes = 128 * 1024;
inline constexpr std::size_t fonts = 64 * font_bytes;
// Laid-out paragraphs; one charged above a thirty-second of this (a paragraph
// of some twenty kilobytes) is not kept here, only in the layout that holds it.
inline constexpr std::size_t paragraphs = 16 * mib;
// Whole layouts of short texts (the notes, cells and titles of the pages shown).
inline constexpr std::size_t layouts = 16 * mib;
// Whole layouts of long notes: each edit makes one, so few are kept, and one
// may take up to half of this.
inline constexpr std::size_t long_layouts = 64 * mib;
inline constexpr std::size_t total = shapings + fonts + paragraphs + layouts + long_layouts;
}  // namespace budget

// The bytes this thread's text caches are charged now, together; never above `budget::total`.
std::size_t text_cache_bytes();

// The parts: shaped text and fonts (shaper.cpp), paragraphs and layouts (layout.cpp).
std::size_t shaping_cache_bytes();
std::size_t layout_cache_bytes();

}  // namespace pimo::layout
