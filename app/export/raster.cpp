// Drawing an export's layers into pixels and encoding them as PNG.
#include "app/export/raster.h"

#include <QImage>

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <system_error>
#include <thread>

#include "app/export/picture_file.h"
#include "app/export/png.h"
#include "app/export/svg_canvas.h"
#include "app/text/fonts.h"

namespace pimo::png {

namespace {

// The alias table as the renderer sees it. "Helvetica Neue" is what the export
// writes for the interface font, so it must resolve to the family the layout
// measured that font with.
std::string renderer_aliases() {
    std::string out = "<?xml version=\"1.0\"?><!DOCTYPE fontconfig SYSTEM \"fonts.dtd\"><fontconfig>";
    auto alias = [&](std::string_view family, const QString& installed) {
        out += "<alias binding=\"strong\"><family>";
        out += family;
        out += "</family><prefer><family>";
        out += installed.toStdString();
        out += "</family></prefer></alias>";
    };
    alias("Helvetica Neue", theme::display_family(theme::system_ui_font));
    for (const theme::FontAlias& a : theme::font_aliases()) {
        if (a.family != "Helvetica Neue") alias(a.family, theme::display_family(a.family));
    }
    out += "</fontconfig>";
    return out;
}

std::vector<float> weights_for(std::uint32_t from, std::uint32_t to, std::vector<std::uint32_t>& starts,
                               std::vector<std::uint32_t>& counts) {
    const float ratio = static_cast<float>(from) / static_cast<float>(to);
    const float support = std::max(ratio, 1.0f);
    std::vector<float> weights;
    starts.resize(to);
    counts.resize(to);
    for (std::uint32_t i = 0; i < to; ++i) {
        const float centre = (static_cast<float>(i) + 0.5f) * ratio;
        auto left = static_cast<std::int64_t>(std::floor(centre - support));
        auto right = static_cast<std::int64_t>(std::ceil(centre + support));
        left = std::clamp<std::int64_t>(left, 0, std::int64_t{from} - 1);
        right = std::clamp<std::int64_t>(right, left + 1, from);
        const std::size_t first = weights.size();
        float sum = 0.0f;
        for (std::int64_t j = left; j < right; ++j) {
            const float w = std::max(0.0f, 1.0f - std::abs((static_cast<float>(j) + 0.5f - centre) / support));
            weights.push_back(w);
            sum += w;
        }
        if (sum > 0.0f) {
            for (std::size_t k = first; k < weights.size(); ++k) weights[k] /= sum;
        }
        starts[i] = static_cast<std::uint32_t>(left);
        counts[i] = static_cast<std::uint32_t>(right - left);
    }
    return weights;
}

std::uint8_t to_byte(float value) {
    return static_cast<std::uint8_t>(std::round(std::clamp(value, 0.0f, 255.0f)));
}

// (a × b) / 255 rounded, as the renderer blends.
std::uint32_t mul_255(std::uint32_t a, std::uint32_t b) {
    const std::uint32_t t = a * b + 0x80;
    return ((t >> 8) + t) >> 8;
}

// Draws premultiplied RGBA pixels source-over with their top-left corner at (x, y).
void blend(SvgCanvas& canvas, std::span<const std::uint8_t> premultiplied, std::uint64_t width, std::uint64_t height,
           std::int64_t x, std::int64_t y) {
    const std::int64_t cw = canvas.width();
    const std::int64_t ch = canvas.height();
    const std::int64_t col0 = std::max<std::int64_t>(0, -x);
    const std::int64_t col1 = std::min<std::int64_t>(static_cast<std::int64_t>(width), cw - x);
    const std::int64_t row0 = std::max<std::int64_t>(0, -y);
    const std::int64_t row1 = std::min<std::int64_t>(static_cast<std::int64_t>(height), ch - y);
    auto pixels = canvas.pixels();
    for (std::int64_t r = row0; r < row1; ++r) {
        const std::uint8_t* src = premultiplied.data() + (static_cast<std::size_t>(r) * width + col0) * 4;
        std::uint32_t* dst = pixels.data() + static_cast<std::size_t>(r + y) * cw + (x + col0);
        for (std::int64_t c = col0; c < col1; ++c, src += 4, ++dst) {
            const std::uint32_t a = src[3];
            if (a == 0) continue;
            const std::uint32_t sr = src[0], sg = src[1], sb = src[2];
            if (a == 255) {
                *dst = 0xFF000000u | (sr << 16) | (sg << 8) | sb;
                continue;
            }
            const std::uint32_t d = *dst;
            const std::uint32_t keep = 255 - a;
            const std::uint32_t da = a + mul_255(d >> 24, keep);
            const std::uint32_t dr = sr + mul_255((d >> 16) & 0xFF, keep);
            const std::uint32_t dg = sg + mul_255((d >> 8) & 0xFF, keep);
            const std::uint32_t db = sb + mul_255(d & 0xFF, keep);
            *dst = (std::min(da, 255u) << 24) | (std::min(dr, 255u) << 16) | (std::min(dg, 255u) << 8) | std::min(db, 255u);
        }
    }
}

std::optional<std::string> fallback(SvgCanvas& canvas, const model::NoteBlock& note, std::optional<Color> ink) {
    std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"";
    svg += std::to_string(canvas.width());
    svg += "\" height=\"";
    svg += std::to_string(canvas.height());
    svg += "\">";
    model::TextFormat format;
    format.font_family = "Segoe UI";
    format.font_size = 14.0f;
    format.color = 0xFFB03030;
    text(svg, kFallbackText, format, note.x + 12.0f, note.y + 28.0f, ink);
    svg += "</svg>";
    return canvas.render(svg);
}

// Draws a picture note, or its fallback text when it cannot be shown.
std::optional<std::string> picture(SvgCanvas& canvas, const model::NoteBlock& note, std::optional<Color> ink) {
    const std::span<const std::uint8_t> bytes = note.data.bytes();
    if (bytes.empty()) return fallback(canvas, note, ink);
    const PictureKind kind = sniff(bytes);
    const std::optional<PixelSize> size = header_size(bytes, kind);
    if (!size || size->width == 0 || size->height == 0 ||
        std::uint64_t{size->width} * size->height > kMaxDecodedPixels)
        return fallback(canvas, note, ink);
    const QImage image = decode(bytes, kind, *size);
    if (image.isNull()) return fallback(canvas, note, ink);
    // Turned upright by its orientation tag, the picture may have swapped its sides.
    const PixelSize shown{static_cast<std::uint32_t>(image.width()), static_cast<std::uint32_t>(image.height())};

    const FittedSize target = fit(shown.width, shown.height, note.width, note.height);
    if (target.width >= 536'870'912u || target.height >= 536'870'912u ||
        target.width * target.height > kMaxDecodedPixels)
        return fallback(canvas, note, ink);
    // RGBA8888 rows are whole 32-bit words: the pixels are one span without padding.
    const std::span<const std::uint8_t> decoded(image.constBits(), static_cast<std::size_t>(image.sizeInBytes()));
    std::vector<std::uint8_t> pixels;
    if (decoded.size() != std::size_t{shown.width} * shown.height * 4) return fallback(canvas, note, ink);
    if (target.width == shown.width && target.height == shown.height)
        pixels.assign(decoded.begin(), decoded.end());
    else
        pixels = resample(decoded, shown.width, shown.height, static_cast<std::uint32_t>(target.width),
                          static_cast<std::uint32_t>(target.height));
    if (pixels.size() != target.width * target.height * 4) return fallback(canvas, note, ink);
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        const std::uint32_t a = pixels[i + 3];
        for (std::size_t k = 0; k < 3; ++k) pixels[i + k] = static_cast<std::uint8_t>((pixels[i + k] * a + 127) / 255);
    }
    // Truncated toward zero: a note at x −3.2 starts at column −3.
    blend(canvas, pixels, target.width, target.height, static_cast<std::int64_t>(std::trunc(note.x)),
          static_cast<std::int64_t>(std::trunc(note.y)));
    return std::nullopt;
}

void append_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void append_chunk(std::vector<std::uint8_t>& out, const char* type, std::span<const std::uint8_t> data) {
    append_u32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    const uLong crc = crc32(0L, out.data() + start, static_cast<uInt>(out.size() - start));
    append_u32(out, static_cast<std::uint32_t>(crc));
}

// One band of rows of the image data, compressed on its own.
struct Band {
    std::size_t first_row = 0;
    std::size_t end_row = 0;
    std::vector<std::uint8_t> deflated;  // raw deflate, ending on a byte boundary
    uLong adler = 1;                     // of the band's filtered rows
    bool ok = false;
};

// Rows of 8-bit RGBA with colours divided back by alpha, each behind its filter
// byte (None), deflated by a compressor of the band's own. Pages are mostly
// long runs of paper, which run-length matching at the fastest level takes well.
void deflate_band(const SvgCanvas& canvas, Band& band, bool last) {
    const std::size_t width = canvas.width();
    z_stream z{};
    if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_RLE) != Z_OK) return;
    std::vector<std::uint8_t> row(1 + width * 4);
    row[0] = 0;  // filter type None
    // Compressed bytes pass through a small window, so the output costs only what it holds.
    std::uint8_t window[1 << 16];
    const std::uint32_t* pixels = canvas.pixels().data();
    int status = Z_OK;
    for (std::size_t y = band.first_row; y < band.end_row; ++y) {
        std::uint8_t* out = row.data() + 1;
        const std::uint32_t* in = pixels + y * width;
        for (std::size_t x = 0; x < width; ++x, out += 4) {
            const std::uint32_t p = in[x];
            const std::uint32_t a = p >> 24;
            std::uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
            if (a != 255 && a != 0) {
                r = std::min(255u, (r * 255 + a / 2) / a);
                g = std::min(255u, (g * 255 + a / 2) / a);
                b = std::min(255u, (b * 255 + a / 2) / a);
            }
            out[0] = static_cast<std::uint8_t>(r);
            out[1] = static_cast<std::uint8_t>(g);
            out[2] = static_cast<std::uint8_t>(b);
            out[3] = static_cast<std::uint8_t>(a);
        }
        band.adler = adler32(band.adler, row.data(), static_cast<uInt>(row.size()));
        const int flush = y + 1 < band.end_row ? Z_NO_FLUSH : (last ? Z_FINISH : Z_SYNC_FLUSH);
        z.next_in = row.data();
        z.avail_in = static_cast<uInt>(row.size());
        do {
            z.next_out = window;
            z.avail_out = sizeof window;
            status = deflate(&z, flush);
            band.deflated.insert(band.deflated.end(), window, window + (sizeof window - z.avail_out));
        } while (z.avail_out == 0 && status == Z_OK);
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) break;
    }
    deflateEnd(&z);
    band.ok = last ? status == Z_STREAM_END : status == Z_OK || status == Z_BUF_ERROR;
}

// 8-bit RGBA PNG of the buffer. Bands of rows are compressed at the same time,
// each as its own run of deflate blocks, joined into one zlib stream (the bands
// end on byte boundaries and never refer back across one).
std::expected<std::vector<std::uint8_t>, std::string> encode(const SvgCanvas& canvas) {
    const std::size_t width = canvas.width();
    const std::size_t height = canvas.height();
    constexpr std::size_t kRowsPerBand = 256;
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t count = std::clamp<std::size_t>(height / kRowsPerBand, 1, std::min<std::size_t>(cores, 4));
    std::vector<Band> bands(count);
    for (std::size_t i = 0; i < count; ++i) {
        bands[i].first_row = height * i / count;
        bands[i].end_row = height * (i + 1) / count;
    }
    {
        std::vector<std::jthread> helpers;
        for (std::size_t i = 1; i < count; ++i) {
            try {
                helpers.emplace_back([&, i] { deflate_band(canvas, bands[i], i + 1 == count); });
            } catch (const std::system_error&) {
                deflate_band(canvas, bands[i], i + 1 == count);  // no thread to be had: here, then
            }
        }
        deflate_band(canvas, bands[0], count == 1);
    }
    std::vector<std::uint8_t> stream = {0x78, 0x01};  // deflate, 32 KiB window, fastest level
    std::size_t size = 6;
    for (const Band& band : bands) size += band.deflated.size();
    stream.reserve(size);
    uLong adler = 1;
    for (const Band& band : bands) {
        if (!band.ok) return std::unexpected(std::string("The PNG encoder failed."));
        stream.insert(stream.end(), band.deflated.begin(), band.deflated.end());
        const auto length = static_cast<z_off_t>((band.end_row - band.first_row) * (1 + width * 4));
        adler = adler32_combine(adler, band.adler, length);
    }
    append_u32(stream, static_cast<std::uint32_t>(adler));

    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    png.reserve(stream.size() + 64);
    std::vector<std::uint8_t> header;
    append_u32(header, static_cast<std::uint32_t>(width));
    append_u32(header, static_cast<std::uint32_t>(height));
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, deflate, no filter, no interlace
    append_chunk(png, "IHDR", header);
    append_chunk(png, "IDAT", stream);
    append_chunk(png, "IEND", {});
    return png;
}

}  // namespace

std::vector<std::uint8_t> resample(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                                   std::uint32_t to_width, std::uint32_t to_height) {
    std::vector<std::uint32_t> starts;
    std::vector<std::uint32_t> counts;
    // Vertically into floats.
    const std::vector<float> vw = weights_for(height, to_height, starts, counts);
    std::vector<float> middle(std::size_t{width} * to_height * 4, 0.0f);
    std::size_t w_at = 0;
    for (std::uint32_t y = 0; y < to_height; ++y) {
        float* out = middle.data() + std::size_t{y} * width * 4;
        for (std::uint32_t k = 0; k < counts[y]; ++k) {
            const float w = vw[w_at + k];
            const std::uint8_t* in = rgba.data() + std::size_t{starts[y] + k} * width * 4;
            for (std::size_t i = 0; i < std::size_t{width} * 4; ++i) out[i] += w * static_cast<float>(in[i]);
        }
        w_at += counts[y];
    }
    // Then horizontally into bytes.
    const std::vector<float> hw = weights_for(width, to_width, starts, counts);
    std::vector<std::uint8_t> out(std::size_t{to_width} * to_height * 4);
    for (std::uint32_t y = 0; y < to_height; ++y) {
        const float* row = middle.data() + std::size_t{y} * width * 4;
        std::uint8_t* dst = out.data() + std::size_t{y} * to_width * 4;
        w_at = 0;
        for (std::uint32_t x = 0; x < to_width; ++x) {
            float sum[4] = {0, 0, 0, 0};
            for (std::uint32_t k = 0; k < counts[x]; ++k) {
                const float w = hw[w_at + k];
                const float* in = row + std::size_t{starts[x] + k} * 4;
                for (int c = 0; c < 4; ++c) sum[c] += w * in[c];
            }
            w_at += counts[x];
            for (int c = 0; c < 4; ++c) dst[std::size_t{x} * 4 + static_cast<std::size_t>(c)] = to_byte(sum[c]);
        }
    }
    return out;
}

FittedSize fit(std::uint32_t width, std::uint32_t height, float box_width, float box_height) {
    const float s = std::min(box_width / static_cast<float>(width), box_height / static_cast<float>(height));
    auto side = [&](std::uint32_t n) -> std::uint64_t {
        const float scaled = std::round(static_cast<float>(n) * s);
        if (!(scaled >= 1.0f)) return 1;  // NaN, zero and negative boxes included
        if (scaled >= 4.0e9f) return 4'000'000'000ull;
        return static_cast<std::uint64_t>(scaled);
    };
    return {side(width), side(height)};
}

std::expected<std::vector<std::uint8_t>, std::string> Export::rasterize() && {
    use_font_aliases(renderer_aliases());
    std::optional<SvgCanvas> canvas = SvgCanvas::make(width, height);
    if (!canvas) return std::unexpected(std::string(kNoBuffer));
    for (const Layer& layer : layers) {
        std::optional<std::string> failed;
        if (const auto* svg = std::get_if<std::string>(&layer))
            failed = canvas->render(*svg);
        else
            failed = picture(*canvas, std::get<model::NoteBlock>(layer), ink);
        if (failed) return std::unexpected(std::move(*failed));
    }
    layers.clear();
    return encode(*canvas);
}

std::optional<std::vector<std::uint8_t>> handwriting_picture(std::span<const model::InkStroke> strokes) {
    const std::optional<SvgDocument> doc = handwriting_svg(strokes);
    if (!doc) return std::nullopt;
    std::optional<SvgCanvas> canvas = SvgCanvas::make(doc->width, doc->height);
    if (!canvas || canvas->render(doc->svg)) return std::nullopt;
    auto bytes = encode(*canvas);
    if (!bytes) return std::nullopt;
    return std::move(*bytes);
}

}  // namespace pimo::png
