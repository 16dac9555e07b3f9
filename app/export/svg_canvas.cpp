// librsvg and cairo only: GLib's headers must never meet Qt's `signals` macro.
#include "app/export/svg_canvas.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <sys/mman.h>
#include <mutex>

namespace pimo::png {

namespace {

// Process-wide rather than per canvas, because the font configuration it guards is shared by the
// whole process.
std::once_flag aliases_once;

// 2 MiB, both the size from which a buffer gets its own mapping and the alignment of that mapping.
// It must stay a power of two for the rounding mask in make.
constexpr std::size_t kLargePage = 2u << 20;

// One deleter for three handle types: the overload is picked by the pointer type the unique_ptr
// holds.
struct Unref {
    void operator()(RsvgHandle* handle) const { g_object_unref(handle); }
    void operator()(cairo_surface_t* surface) const { cairo_surface_destroy(surface); }
    void operator()(cairo_t* cr) const { cairo_destroy(cr); }
};

}  // namespace

// Threads that call this while the first call is loading wait until it is done.
void use_font_aliases(const std::string& fontconfig_document) {
    std::call_once(aliases_once, [&] {
        FcConfig* config = FcConfigGetCurrent();
        FcConfigParseAndLoadFromMemory(config, reinterpret_cast<const FcChar8*>(fontconfig_document.c_str()), FcFalse);
    });
}

std::optional<SvgCanvas> SvgCanvas::make(std::uint32_t width, std::uint32_t height) {
    // 536,870,912 pixels of 4 bytes are 2^31 bytes, the first row size refused.
    if (width == 0 || height == 0 || width >= 536'870'912u) return std::nullopt;
    // cairo's own limit on a side.
    if (width > 32'767u || height > 32'767u) return std::nullopt;
    SvgCanvas canvas;
    const std::size_t bytes = std::size_t{width} * height * sizeof(std::uint32_t);
    // For example 700 x 700 needs 1,960,000 bytes and comes from calloc, 800 x 800 needs 2,560,000
    // and is mapped.
    if (bytes < kLargePage) {
        canvas.pixels_.reset(static_cast<std::uint32_t*>(std::calloc(bytes, 1)));
    } else {
        // A page of tens of megabytes touched a small page at a time costs a fault
        // for every 4 KB, which on some machines takes longer than drawing the text;
        // in large pages it is a few dozen. The mapping is aligned to one.
        const std::size_t length = bytes + kLargePage;
        void* mapping = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping == MAP_FAILED) return std::nullopt;
        // Rounds up to the next 2 MiB boundary, so 0x7f0000001000 becomes 0x7f0000200000. Less
        // than one large page is skipped, which the extra page in length covers.
        const std::uintptr_t at = (reinterpret_cast<std::uintptr_t>(mapping) + kLargePage - 1) & ~(kLargePage - 1);
#ifdef MADV_HUGEPAGE
        madvise(reinterpret_cast<void*>(at), bytes, MADV_HUGEPAGE);  // a hint: refused, the small pages serve
#endif
        // The deleter keeps the mapping's own start and length, since the aligned pointer is
        // usually not where the mapping began.
        canvas.pixels_ = std::unique_ptr<std::uint32_t[], Free>(reinterpret_cast<std::uint32_t*>(at), Free{mapping, length});
    }
    if (!canvas.pixels_) return std::nullopt;
    canvas.width_ = width;
    canvas.height_ = height;
    return canvas;
}

void SvgCanvas::Free::operator()(std::uint32_t* p) const {
    if (mapping) munmap(mapping, length);
    else std::free(p);
}

SvgCanvas::SvgCanvas(SvgCanvas&&) noexcept = default;
SvgCanvas& SvgCanvas::operator=(SvgCanvas&&) noexcept = default;
SvgCanvas::~SvgCanvas() = default;

// No value means success, also for an empty range of rows, which returns before the document is
// parsed.
std::optional<std::string> SvgCanvas::render(std::string_view svg, std::uint32_t first_row, std::uint32_t end_row) {
    end_row = std::min(end_row, height_);
    if (first_row >= end_row) return std::nullopt;
    GError* error = nullptr;
    std::unique_ptr<RsvgHandle, Unref> handle(
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error));
    if (!handle) {
        std::string message = error ? error->message : "The SVG document could not be read.";
        if (error) g_error_free(error);
        return message;
    }
    // The surface borrows the canvas's memory and starts at the band's first row.
    std::unique_ptr<cairo_surface_t, Unref> surface(cairo_image_surface_create_for_data(
        reinterpret_cast<unsigned char*>(pixels_.get() + std::size_t{first_row} * width_), CAIRO_FORMAT_ARGB32,
        static_cast<int>(width_), static_cast<int>(end_row - first_row), static_cast<int>(width_ * 4)));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return std::string(cairo_status_to_string(cairo_surface_status(surface.get())));
    std::unique_ptr<cairo_t, Unref> cr(cairo_create(surface.get()));
    // For rows 100 to 200, document row 100 lands on surface row 0. The viewport keeps the full
    // height, so the scale does not depend on the band.
    cairo_translate(cr.get(), 0.0, -static_cast<double>(first_row));
    const RsvgRectangle viewport{0.0, 0.0, static_cast<double>(width_), static_cast<double>(height_)};
    const gboolean drawn = rsvg_handle_render_document(handle.get(), cr.get(), &viewport, &error);
    cr.reset();
    // Finishes pending drawing before anyone reads the pixels directly.
    cairo_surface_flush(surface.get());
    if (!drawn) {
        std::string message = error ? error->message : "The SVG document could not be drawn.";
        if (error) g_error_free(error);
        return message;
    }
    return std::nullopt;
}

}  // namespace pimo::png
