#pragma once
// The SVG renderer behind the picture export: one premultiplied pixel buffer that
// SVG documents are drawn over in turn. It lives in its own source file because
// GLib's headers use `signals`, which Qt defines as a macro; nothing of Qt may be
// included there, and nothing of GLib leaks out of this header.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pimo::png {

// Adds font aliases (a fontconfig document) to the fonts the renderer resolves
// family names through. Process-wide; the first call wins, later ones do nothing.
void use_font_aliases(const std::string& fontconfig_document);

// Pixels as 32-bit words 0xAARRGGBB, premultiplied, rows top to bottom, no padding.
class SvgCanvas {
public:
    // A zeroed (transparent) buffer; none when the size is zero, a row would need
    // 2^31 bytes or more, or the memory cannot be had.
    static std::optional<SvgCanvas> make(std::uint32_t width, std::uint32_t height);

    SvgCanvas(SvgCanvas&&) noexcept;
    SvgCanvas& operator=(SvgCanvas&&) noexcept;
    ~SvgCanvas();

    // Draws a document over the buffer with the identity transform, its own size
    // mapped one to one onto pixels; the renderer's message when it refuses it.
    std::optional<std::string> render(std::string_view svg) { return render(svg, 0, height_); }

    // The same, touching rows [first_row, end_row) alone: their pixels come out as
    // drawing the whole buffer gives them (the band is the whole buffer moved by
    // whole rows, which the renderer's rasteriser does not see). Calls for rows
    // that do not overlap may run at the same time on different threads.
    std::optional<std::string> render(std::string_view svg, std::uint32_t first_row, std::uint32_t end_row);

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    std::span<std::uint32_t> pixels() { return {pixels_.get(), std::size_t{width_} * height_}; }
    std::span<const std::uint32_t> pixels() const { return {pixels_.get(), std::size_t{width_} * height_}; }

private:
    SvgCanvas() = default;
    struct Free {
        Free() noexcept : mapping(nullptr), length(0) {}
        Free(void* pages, std::size_t bytes) noexcept : mapping(pages), length(bytes) {}
        void* mapping;  // the pages the buffer lies in, when it was mapped on its own
        std::size_t length;
        void operator()(std::uint32_t* p) const;
    };
    // Zeroed pages from the system, without a pass to clear them.
    std::unique_ptr<std::uint32_t[], Free> pixels_;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
};

}  // namespace pimo::png
