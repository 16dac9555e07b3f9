// Drawing an export's layers into pixels and encoding them as PNG.
#include "app/export/raster.h"

#include <QImage>
#include <QThread>
#include <QThreadPool>

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <mutex>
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

// Runs `work(i)` for every i below `count`, on this thread and up to count − 1
// helpers (here, then, when no thread is to be had).
template <class Work>
void run_together(std::size_t count, Work work) {
    std::vector<std::jthread> helpers;
    for (std::size_t i = 1; i < count; ++i) {
        try {
            helpers.emplace_back([&work, i] { work(i); });
        } catch (const std::system_error&) {
            work(i);
        }
    }
    if (count > 0) work(0);
}

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::size_t helper_cores() { return std::max(1u, std::thread::hardware_concurrency()); }

// (a × b) / 255 rounded, as the renderer blends.
std::uint32_t mul_255(std::uint32_t a, std::uint32_t b) {
    const std::uint32_t t = a * b + 0x80;
    return ((t >> 8) + t) >> 8;
}

// Rows [first, end) of the canvas: the part one band draws.
struct Rows {
    std::uint32_t first = 0;
    std::uint32_t end = 0;
};

// Draws premultiplied RGBA pixels source-over with their top-left corner at (x, y),
// on the canvas's `rows` alone.
void blend(SvgCanvas& canvas, Rows rows, std::span<const std::uint8_t> premultiplied, std::uint64_t width,
           std::uint64_t height, std::int64_t x, std::int64_t y) {
    const std::int64_t cw = canvas.width();
    const std::int64_t ch = std::min<std::int64_t>(canvas.height(), rows.end);
    const std::int64_t col0 = std::max<std::int64_t>(0, -x);
    const std::int64_t col1 = std::min<std::int64_t>(static_cast<std::int64_t>(width), cw - x);
    const std::int64_t row0 = std::max<std::int64_t>(std::int64_t{rows.first} - y, std::max<std::int64_t>(0, -y));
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

std::optional<std::string> fallback(SvgCanvas& canvas, Rows rows, const model::NoteBlock& note,
                                    std::optional<Color> ink) {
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
    return canvas.render(svg, rows.first, rows.end);
}

// A picture note made ready to draw: premultiplied RGBA at the size it is drawn
// at; no pixels when the note shows the fallback text instead.
struct ReadyPicture {
    std::vector<std::uint8_t> pixels;
    FittedSize size;
};

// A PNG's bits per channel, from its header (at least 25 bytes, checked by the caller).
unsigned png_bit_depth(std::span<const std::uint8_t> bytes) { return bytes.size() > 24 ? bytes[24] : 16; }

// The window's decoded copy stands in for decoding only when it holds exactly
// the pixels the decoder gives: full size, opaque, from 8 bits a channel (the
// window keeps translucent pictures premultiplied, which loses precision).
bool stands_in(const QImage& known, std::span<const std::uint8_t> bytes, PictureKind kind, PixelSize size) {
    if (known.isNull() || known.format() != QImage::Format_RGB32) return false;
    if (known.width() != static_cast<int>(size.width) || known.height() != static_cast<int>(size.height)) return false;
    return kind == PictureKind::Jpeg || (kind == PictureKind::Png && png_bit_depth(bytes) <= 8);
}

// Decodes (or takes the window's copy), fits and premultiplies a picture note.
// Touches nothing shared; safe on any thread.
ReadyPicture ready_picture(const model::NoteBlock& note, const QImage* known) {
    const std::span<const std::uint8_t> bytes = note.data.bytes();
    if (bytes.empty()) return {};
    const PictureKind kind = sniff(bytes);
    const std::optional<PixelSize> size = header_size(bytes, kind);
    if (!size || size->width == 0 || size->height == 0 ||
        std::uint64_t{size->width} * size->height > kMaxDecodedPixels)
        return {};
    // The window's copy is read where it lies, its bytes B, G, R, A: the filter
    // treats each channel alike, so red and blue change places in the result alone.
    const bool window_copy = known && stands_in(*known, bytes, kind, *size);
    const bool swapped = window_copy && std::endian::native == std::endian::little;
    const QImage image = swapped       ? *known
                         : window_copy ? known->convertToFormat(QImage::Format_RGBA8888)
                                       : decode(bytes, kind, *size);
    if (image.isNull()) return {};
    // Turned upright by its orientation tag, the picture may have swapped its sides.
    const PixelSize shown{static_cast<std::uint32_t>(image.width()), static_cast<std::uint32_t>(image.height())};

    const FittedSize target = fit(shown.width, shown.height, note.width, note.height);
    if (target.width >= 536'870'912u || target.height >= 536'870'912u ||
        target.width * target.height > kMaxDecodedPixels)
        return {};
    // 32-bit rows are whole words: the pixels are one span without padding.
    const std::span<const std::uint8_t> decoded(image.constBits(), static_cast<std::size_t>(image.sizeInBytes()));
    ReadyPicture ready;
    if (decoded.size() != std::size_t{shown.width} * shown.height * 4) return {};
    if (target.width == shown.width && target.height == shown.height)
        ready.pixels.assign(decoded.begin(), decoded.end());
    else
        ready.pixels = resample(decoded, shown.width, shown.height, static_cast<std::uint32_t>(target.width),
                                static_cast<std::uint32_t>(target.height));
    if (swapped) {
        // Opaque, as the conversion to RGBA would have made it.
        for (std::size_t i = 0; i < ready.pixels.size(); i += 4) {
            std::swap(ready.pixels[i], ready.pixels[i + 2]);
            ready.pixels[i + 3] = 255;
        }
    }
    if (ready.pixels.size() != target.width * target.height * 4) return {};
    std::vector<std::uint8_t>& pixels = ready.pixels;
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        const std::uint32_t a = pixels[i + 3];
        if (a == 255) continue;  // the colours stand as they are
        for (std::size_t k = 0; k < 3; ++k) pixels[i + k] = static_cast<std::uint8_t>((pixels[i + k] * a + 127) / 255);
    }
    ready.size = target;
    return ready;
}

// Draws a ready picture note, or its fallback text when it cannot be shown.
std::optional<std::string> draw_picture(SvgCanvas& canvas, Rows rows, const model::NoteBlock& note,
                                        const ReadyPicture& ready, std::optional<Color> ink) {
    if (ready.pixels.empty()) return fallback(canvas, rows, note, ink);
    // Truncated toward zero: a note at x −3.2 starts at column −3.
    blend(canvas, rows, ready.pixels, ready.size.width, ready.size.height,
          static_cast<std::int64_t>(std::trunc(note.x)), static_cast<std::int64_t>(std::trunc(note.y)));
    return std::nullopt;
}

// The rows a picture note can draw on, with a margin: the picture fitted into its
// box (its rows from the truncated top, no taller than the box and at least one),
// or the fallback line of 14-pixel text 28 below its top.
std::pair<double, double> picture_rows(const model::NoteBlock& note) {
    if (!std::isfinite(note.y) || !std::isfinite(note.height))
        return {-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
    const double y = note.y;
    return {std::trunc(y) - 16.0, y + std::max(static_cast<double>(note.height), 0.0) + 60.0};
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

// One band of rows of the image data, compressed on its own, a run of rows at
// a time. It stays where it was made: the compressor's state points back at it.
struct Band {
    Band() = default;
    Band(const Band&) = delete;
    Band& operator=(const Band&) = delete;
    ~Band() {
        if (begun && !ended) deflateEnd(&z);
    }

    std::size_t first_row = 0;
    std::size_t end_row = 0;
    // Raw deflate, ending on a byte boundary, in the first `size` bytes.
    std::unique_ptr<std::uint8_t[]> deflated;
    std::size_t size = 0;
    uLong adler = 1;  // of the band's filtered rows
    uLong crc = 0;    // of the deflated bytes
    bool ok = false;
    // Between runs of rows.
    z_stream z{};
    std::size_t capacity = 0;
    std::size_t next_row = 0;  // the first row not yet compressed
    bool begun = false;
    bool ended = false;
};

// Rows of 8-bit RGBA with colours divided back by alpha, each behind its filter
// byte (None), deflated by a compressor of the band's own. Pages are mostly
// long runs of paper, which run-length matching at the fastest level takes well.
// The compressor writes straight into the band's buffer, sized for the worst
// case up front (memory not written is never touched), so nothing is copied
// until the bands are joined. Feeds the rows before `until` that are not yet in;
// the compressor begins with the band's first row and ends with its last.
void deflate_rows(const SvgCanvas& canvas, Band& band, std::size_t until, bool last) {
    const std::size_t width = canvas.width();
    z_stream& z = band.z;
    if (!band.begun) {
        band.begun = true;
        band.next_row = band.first_row;
        if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_RLE) != Z_OK) {
            band.ended = true;
            return;
        }
        const std::size_t raw = (band.end_row - band.first_row) * (1 + width * 4);
        // The bound holds for one call; each row's flush may add a few bytes more.
        band.capacity = deflateBound(&z, static_cast<uLong>(raw)) + 16 * (band.end_row - band.first_row) + 64;
        try {
            band.deflated.reset(new std::uint8_t[band.capacity]);
        } catch (const std::bad_alloc&) {
            deflateEnd(&z);
            band.ended = true;
            return;
        }
    }
    if (band.ended) return;
    std::vector<std::uint8_t> row(1 + width * 4);
    row[0] = 0;  // filter type None
    const std::uint32_t* pixels = canvas.pixels().data();
    int status = Z_OK;
    for (std::size_t& y = band.next_row; y < std::min(until, band.end_row); ++y) {
        std::uint8_t* out = row.data() + 1;
        const std::uint32_t* in = pixels + y * width;
        // Opaque and clear pixels only change their byte order; a row is first
        // taken as all such, in a loop without branches, and only a row that has
        // translucent pixels is done again dividing them back by alpha.
        std::uint32_t translucent = 0;
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint32_t p = in[x];
            translucent |= ((p >> 24) + 1) & 0xFE;  // zero for alpha 0 and 255 alone
            const std::uint32_t rgba = (p & 0xFF00FF00u) | ((p >> 16) & 0xFFu) | ((p & 0xFFu) << 16);
            std::memcpy(out + x * 4, &rgba, 4);  // R, G, B, A in memory on a little-endian machine
        }
        if (translucent != 0 || std::endian::native != std::endian::little) {
            for (std::size_t x = 0; x < width; ++x) {
                const std::uint32_t p = in[x];
                const std::uint32_t a = p >> 24;
                std::uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
                if (a != 255 && a != 0) {
                    r = std::min(255u, (r * 255 + a / 2) / a);
                    g = std::min(255u, (g * 255 + a / 2) / a);
                    b = std::min(255u, (b * 255 + a / 2) / a);
                }
                out[x * 4 + 0] = static_cast<std::uint8_t>(r);
                out[x * 4 + 1] = static_cast<std::uint8_t>(g);
                out[x * 4 + 2] = static_cast<std::uint8_t>(b);
                out[x * 4 + 3] = static_cast<std::uint8_t>(a);
            }
        }
        band.adler = adler32(band.adler, row.data(), static_cast<uInt>(row.size()));
        const int flush = y + 1 < band.end_row ? Z_NO_FLUSH : (last ? Z_FINISH : Z_SYNC_FLUSH);
        z.next_in = row.data();
        z.avail_in = static_cast<uInt>(row.size());
        do {
            if (band.size == band.capacity) {
                // Past the bound after all: a larger buffer, the bytes so far moved over.
                try {
                    std::unique_ptr<std::uint8_t[]> larger(new std::uint8_t[band.capacity * 2]);
                    std::copy_n(band.deflated.get(), band.size, larger.get());
                    band.deflated = std::move(larger);
                    band.capacity *= 2;
                } catch (const std::bad_alloc&) {
                    status = Z_MEM_ERROR;
                    break;
                }
            }
            const std::size_t room = std::min<std::size_t>(band.capacity - band.size, 1u << 30);
            z.next_out = band.deflated.get() + band.size;
            z.avail_out = static_cast<uInt>(room);
            status = deflate(&z, flush);
            band.size += room - z.avail_out;
        } while (z.avail_out == 0 && status == Z_OK);
        if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
            deflateEnd(&z);
            band.ended = true;
            return;
        }
    }
    if (band.next_row < band.end_row) return;
    deflateEnd(&z);
    band.ended = true;
    band.ok = last ? status == Z_STREAM_END : status == Z_OK || status == Z_BUF_ERROR;
    if (band.ok) band.crc = crc32(0L, band.deflated.get(), static_cast<uInt>(band.size));
}

// The bands a buffer's rows are compressed in. Their number is part of the
// file's bytes: the same page always gives the same file.
std::vector<Band> png_bands(std::size_t height) {
    constexpr std::size_t kRowsPerBand = 256;
    const std::size_t count = std::clamp<std::size_t>(height / kRowsPerBand, 1, std::min<std::size_t>(helper_cores(), 4));
    std::vector<Band> bands(count);
    for (std::size_t i = 0; i < count; ++i) {
        bands[i].first_row = height * i / count;
        bands[i].end_row = height * (i + 1) / count;
    }
    return bands;
}

// The PNG file of bands already deflated.
std::expected<std::vector<std::uint8_t>, std::string> join_png(const SvgCanvas& canvas, const std::vector<Band>& bands) {
    const std::size_t width = canvas.width();
    const std::size_t height = canvas.height();
    const std::uint8_t zlib_header[] = {0x78, 0x01};  // deflate, 32 KiB window, fastest level
    std::size_t stream_size = sizeof zlib_header + 4;
    uLong adler = 1;
    for (const Band& band : bands) {
        if (!band.ok) return std::unexpected(std::string("The PNG encoder failed."));
        stream_size += band.size;
        const auto length = static_cast<z_off_t>((band.end_row - band.first_row) * (1 + width * 4));
        adler = adler32_combine(adler, band.adler, length);
    }
    if (stream_size > 0x7FFFFFFFu) return std::unexpected(std::string("The PNG encoder failed."));
    std::uint8_t adler_bytes[4];
    for (int k = 0; k < 4; ++k) adler_bytes[k] = static_cast<std::uint8_t>(adler >> (24 - 8 * k));

    std::vector<std::uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    png.reserve(8 + 25 + 12 + stream_size + 12);
    std::vector<std::uint8_t> header;
    append_u32(header, static_cast<std::uint32_t>(width));
    append_u32(header, static_cast<std::uint32_t>(height));
    header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, deflate, no filter, no interlace
    append_chunk(png, "IHDR", header);
    append_u32(png, static_cast<std::uint32_t>(stream_size));
    const char idat[] = "IDAT";
    png.insert(png.end(), idat, idat + 4);
    uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(idat), 4);
    png.insert(png.end(), std::begin(zlib_header), std::end(zlib_header));
    crc = crc32(crc, zlib_header, sizeof zlib_header);
    for (const Band& band : bands) {
        png.insert(png.end(), band.deflated.get(), band.deflated.get() + band.size);
        crc = crc32_combine(crc, band.crc, static_cast<z_off_t>(band.size));
    }
    png.insert(png.end(), std::begin(adler_bytes), std::end(adler_bytes));
    crc = crc32(crc, adler_bytes, sizeof adler_bytes);
    append_u32(png, static_cast<std::uint32_t>(crc));
    append_chunk(png, "IEND", {});
    return png;
}

std::expected<std::vector<std::uint8_t>, std::string> encode(const SvgCanvas& canvas) {
    std::vector<Band> bands = png_bands(canvas.height());
    run_together(bands.size(),
                 [&](std::size_t i) { deflate_rows(canvas, bands[i], bands[i].end_row, i + 1 == bands.size()); });
    return join_png(canvas, bands);
}

// The most pixels of pictures decoded at once for one export: 128 MB a copy.
constexpr std::uint64_t kMakingPixels = 32ULL * 1024 * 1024;

// The threads that draw the bands of a page and make its pictures. The text
// system keeps its fonts a thread, and loading them costs more than drawing a
// band: the threads stay for minutes between exports, not Qt's usual seconds.
QThreadPool& drawing_threads() {
    struct Threads {
        QThreadPool pool;
        Threads() {
            pool.setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 1, 8));
            pool.setExpiryTimeout(10 * 60 * 1000);
        }
    };
    static Threads threads;
    return threads.pool;
}

// An export's pictures, made ready once each and shared by the bands that draw
// them. Helper threads make them in drawing order, several at once while the
// pictures being decoded hold no more than `kMakingPixels` between them (one is
// always allowed); a band that needs one nobody has begun makes it itself, so the
// drawing never waits on a thread that may not come. A picture's pixels go when
// the last band that draws it has drawn it.
class Pictures {
public:
    Pictures(std::vector<const model::NoteBlock*> notes, std::vector<const QImage*> known,
             std::vector<std::size_t> users)
        : notes_(std::move(notes)), known_(std::move(known)), slots_(notes_.size()) {
        for (std::size_t k = 0; k < slots_.size(); ++k) {
            slots_[k].users = users[k];
            // The header's size, read again when the picture is made; a picture
            // whose header cannot be read decodes nothing.
            const std::span<const std::uint8_t> bytes = notes_[k]->data.bytes();
            if (const auto size = header_size(bytes, sniff(bytes)))
                slots_[k].pixels = std::min<std::uint64_t>(std::uint64_t{size->width} * size->height, kMakingPixels);
        }
    }

    // The k-th picture; rethrows what making it threw. Adds the time waited.
    std::shared_ptr<const ReadyPicture> take(std::size_t k, double& waited) {
        const auto start = std::chrono::steady_clock::now();
        std::unique_lock lock(mutex_);
        Slot& slot = slots_[k];
        while (slot.state != State::Made) {
            if (slot.state == State::Waiting && affordable(slot)) {
                waited += seconds_since(start);
                make(lock, k);
                if (slot.failed) std::rethrow_exception(slot.failed);
                return slot.ready;
            }
            changed_.wait(lock);
        }
        waited += seconds_since(start);
        if (slot.failed) std::rethrow_exception(slot.failed);
        return slot.ready;
    }

    // A band has drawn the k-th picture.
    void drawn(std::size_t k) {
        std::lock_guard lock(mutex_);
        if (slots_[k].users > 0 && --slots_[k].users == 0) slots_[k].ready.reset();
    }

    // Makes pictures nobody has begun, in drawing order, until there are none or
    // the export is over.
    void help() {
        std::unique_lock lock(mutex_);
        while (true) {
            while (next_ < slots_.size() && (slots_[next_].state != State::Waiting || slots_[next_].users == 0))
                ++next_;
            if (closed_ || next_ == slots_.size()) return;
            if (affordable(slots_[next_])) make(lock, next_);
            else changed_.wait(lock);
        }
    }

    // Begins no more pictures and waits for those being made: the notes and the
    // window's pictures are the export's, which may go once this returns.
    void close() {
        std::unique_lock lock(mutex_);
        closed_ = true;
        changed_.notify_all();
        changed_.wait(lock, [&] { return makers_ == 0; });
    }

    double seconds_made() {
        std::lock_guard lock(mutex_);
        return seconds_made_;
    }

private:
    enum class State { Waiting, Making, Made };
    struct Slot {
        State state = State::Waiting;
        std::shared_ptr<const ReadyPicture> ready;
        std::exception_ptr failed;
        std::size_t users = 0;  // bands that still have to draw it
        std::uint64_t pixels = 0;  // decoded at full size
    };

    bool affordable(const Slot& slot) const { return makers_ == 0 || making_pixels_ + slot.pixels <= kMakingPixels; }

    // Makes the k-th picture, the lock let go meanwhile.
    void make(std::unique_lock<std::mutex>& lock, std::size_t k) {
        slots_[k].state = State::Making;
        ++makers_;
        making_pixels_ += slots_[k].pixels;
        lock.unlock();
        const auto start = std::chrono::steady_clock::now();
        std::shared_ptr<const ReadyPicture> ready;
        std::exception_ptr failed;
        try {
            ready = std::make_shared<const ReadyPicture>(ready_picture(*notes_[k], known_[k]));
        } catch (...) {
            failed = std::current_exception();
        }
        const double took = seconds_since(start);
        lock.lock();
        Slot& slot = slots_[k];
        slot.state = State::Made;
        slot.failed = failed;
        if (slot.users > 0) slot.ready = std::move(ready);
        seconds_made_ += took;
        --makers_;
        making_pixels_ -= slot.pixels;
        changed_.notify_all();
    }

    std::vector<const model::NoteBlock*> notes_;
    std::vector<const QImage*> known_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Slot> slots_;
    std::size_t next_ = 0;   // no picture before it waits to be begun by a helper
    std::size_t makers_ = 0;
    std::uint64_t making_pixels_ = 0;
    bool closed_ = false;
    double seconds_made_ = 0;
};

// The rows where bands meet. Each band gets about the same drawing work (a run's
// bytes stand for its work, spread over its rows); each edge then moves, within
// a quarter band, to the row the fewest bytes cross, as a run across an edge is
// drawn in both bands.
std::vector<Rows> band_rows(const std::vector<Layer>& layers, std::uint32_t height, std::size_t count) {
    count = std::clamp<std::size_t>(count, 1, std::max<std::uint32_t>(height / 32, 1));
    std::vector<double> work(std::size_t{height} + 1, 0.0);   // differences of the work a row
    std::vector<double> across(std::size_t{height} + 1, 0.0);  // differences of the bytes across a row's top
    double total = 0;
    for (const Layer& layer : layers) {
        const auto* svg = std::get_if<SvgLayer>(&layer);
        if (!svg) continue;
        for (const Element& run : svg->elements) {
            if (!std::isfinite(run.top) || !std::isfinite(run.bottom)) continue;
            const double top = std::clamp<double>(std::floor(run.top), 0, height);
            const double bottom = std::clamp<double>(std::ceil(run.bottom) + 1, 0, height);
            if (!(top < bottom)) continue;
            const auto first = static_cast<std::size_t>(top);
            const auto end = static_cast<std::size_t>(bottom);
            const auto bytes = static_cast<double>(run.end - run.begin);
            work[first] += bytes / (bottom - top);
            work[end] -= bytes / (bottom - top);
            across[first + 1] += bytes;
            across[end] -= bytes;
            total += bytes;
        }
    }
    std::vector<double> before(std::size_t{height} + 1, 0.0);  // work above each row
    std::vector<double> crossing(std::size_t{height} + 1, 0.0);
    double density = 0;
    double crossed = 0;
    for (std::size_t y = 0; y < height; ++y) {
        density += work[y];
        crossed += across[y];
        crossing[y] = crossed;
        before[y + 1] = before[y] + density;
    }
    std::vector<Rows> bands;
    std::uint32_t first = 0;
    for (std::size_t i = 1; i <= count; ++i) {
        std::uint32_t edge = height;
        if (i < count) {
            std::size_t aim = std::size_t{height} * i / count;
            if (total > 0) {
                const double share = before[height] * static_cast<double>(i) / static_cast<double>(count);
                aim = static_cast<std::size_t>(std::lower_bound(before.begin(), before.end(), share) - before.begin());
            }
            const std::size_t reach = height / count / 4;
            const std::size_t low = std::max<std::size_t>(aim > reach ? aim - reach : 0, first + 1);
            const std::size_t high = std::min<std::size_t>(aim + reach, height - 1);
            if (low > high) continue;
            std::size_t best = std::clamp(aim, low, high);
            for (std::size_t y = low; y <= high; ++y) {
                const bool fewer = crossing[y] < crossing[best];
                const bool as_few_nearer = crossing[y] == crossing[best] &&
                                           (y > aim ? y - aim : aim - y) < (best > aim ? best - aim : aim - best);
                if (fewer || as_few_nearer) best = y;
            }
            edge = static_cast<std::uint32_t>(best);
        }
        if (edge > first) {
            bands.push_back({first, edge});
            first = edge;
        }
    }
    return bands;
}

// One band's document of an SVG layer: the runs that reach its rows; none when
// nothing reaches them.
std::optional<std::string> band_document(const SvgLayer& layer, Rows rows) {
    if (layer.elements.empty()) {
        // Nothing in its root (the notes between two pictures may be none): not read at all.
        if (layer.svg.find('<', 1) + 6 == layer.svg.size() && layer.svg.ends_with("</svg>")) return std::nullopt;
        return layer.svg;
    }
    std::string out(layer.svg, 0, layer.elements.front().begin);
    const std::size_t head = out.size();
    for (const Element& run : layer.elements) {
        // With two rows to spare beyond what the writer allowed.
        if (run.top - 2.0f < static_cast<float>(rows.end) && run.bottom + 2.0f > static_cast<float>(rows.first))
            out.append(layer.svg, run.begin, run.end - run.begin);
    }
    if (out.size() == head) return std::nullopt;
    out += "</svg>";
    return out;
}

// What one band's drawing gave.
struct BandOutcome {
    std::optional<std::pair<std::size_t, std::string>> failed;  // at which layer, and why
    RasterPhases spent;
};

// The drawing of one export, shared by the threads that draw its bands. The
// file's own bands of rows are deflated in order as far as their rows are drawn,
// by the threads that draw them, while other bands are still being drawn.
struct Drawing {
    Drawing(const std::vector<Layer>& layers, SvgCanvas& canvas, std::optional<Color> ink, std::vector<Rows> bands,
            std::vector<const model::NoteBlock*> notes, std::vector<const QImage*> known,
            std::vector<std::size_t> users)
        : layers(layers), canvas(canvas), ink(ink), bands(std::move(bands)), outcomes(this->bands.size()),
          pictures(std::move(notes), std::move(known), std::move(users)), encoded(png_bands(canvas.height())),
          drawn(this->bands.size(), false), deflating(encoded.size(), false) {}

    const std::vector<Layer>& layers;
    SvgCanvas& canvas;
    std::optional<Color> ink;
    const std::vector<Rows> bands;
    std::vector<BandOutcome> outcomes;
    Pictures pictures;
    std::atomic<std::size_t> next_band{0};
    std::atomic<bool> failed{false};  // a band failed: the others stop early
    std::vector<Band> encoded;  // the file's bands
    std::mutex mutex;
    std::condition_variable finished_one;
    std::size_t finished = 0;        // bands drawn
    std::vector<bool> drawn;         // by band
    std::vector<bool> deflating;     // by the file's band: a thread is feeding it
    std::size_t deflated = 0;        // the file's bands ended
    std::chrono::steady_clock::time_point all_drawn;

    // Draws bands nobody has begun until there are none, and deflates the file's
    // bands whose rows are all drawn.
    void draw_bands() {
        for (std::size_t b = next_band++; b < bands.size(); b = next_band++) {
            try {
                draw(b);
            } catch (...) {
                // Whatever went wrong, the band ends and says so: the export waits for it.
                outcomes[b].failed.emplace(0, std::string(kNoBuffer));
                failed = true;
            }
            std::unique_lock lock(mutex);
            drawn[b] = true;
            if (++finished == bands.size()) all_drawn = std::chrono::steady_clock::now();
            feed(lock);
        }
    }

    // Waits until every band is drawn and the file's bands deflated (or the
    // drawing failed and nobody feeds them any more).
    void wait_for_bands() {
        std::unique_lock lock(mutex);
        finished_one.wait(lock, [&] {
            const bool feeding = std::find(deflating.begin(), deflating.end(), true) != deflating.end();
            return finished == bands.size() && !feeding && (failed || deflated == encoded.size());
        });
    }

private:
    // The end of the rows drawn from `row` on, up to `end`; under `mutex`.
    std::size_t drawn_until(std::size_t row, std::size_t end) const {
        for (std::size_t b = 0; b < bands.size() && row < end; ++b) {
            if (bands[b].end <= row) continue;
            if (!drawn[b]) break;
            row = std::min<std::size_t>(bands[b].end, end);
        }
        return std::min(row, end);
    }

    // Feeds the file's bands nobody is feeding as far as their rows are drawn,
    // until none can go further; `lock` is let go while feeding. Rows drawn
    // meanwhile are fed by whoever feeds that band next or by this thread's
    // next round.
    void feed(std::unique_lock<std::mutex>& lock) {
        for (bool fed = true; fed;) {
            fed = false;
            for (std::size_t e = 0; e < encoded.size(); ++e) {
                Band& band = encoded[e];
                if (deflating[e] || band.ended || failed) continue;
                const std::size_t from = band.begun ? band.next_row : band.first_row;
                const std::size_t until = drawn_until(from, band.end_row);
                if (until == from) continue;
                deflating[e] = true;
                lock.unlock();
                try {
                    deflate_rows(canvas, band, until, e + 1 == encoded.size());
                } catch (...) {
                    // No memory for a row: the band ends unfinished and the file is not made.
                    if (band.begun && !band.ended) deflateEnd(&band.z);
                    band.ended = true;
                }
                lock.lock();
                deflating[e] = false;
                if (band.ended) ++deflated;
                fed = true;
            }
        }
        finished_one.notify_all();
    }

    void draw(std::size_t b) {
        const Rows rows = bands[b];
        BandOutcome& outcome = outcomes[b];
        std::size_t picture = 0;
        for (std::size_t i = 0; i < layers.size() && !failed; ++i) {
            std::optional<std::string> message;
            try {
                auto start = std::chrono::steady_clock::now();
                if (const auto* svg = std::get_if<SvgLayer>(&layers[i])) {
                    if (const std::optional<std::string> document = band_document(*svg, rows))
                        message = canvas.render(*document, rows.first, rows.end);
                    // The ink is always the last layer.
                    (i + 1 == layers.size() ? outcome.spent.ink : outcome.spent.notes) += seconds_since(start);
                } else {
                    const auto& note = std::get<model::NoteBlock>(layers[i]);
                    const std::size_t k = picture++;
                    const auto [top, bottom] = picture_rows(note);
                    if (!(top < rows.end && bottom > rows.first)) continue;
                    std::shared_ptr<const ReadyPicture> ready;
                    try {
                        ready = pictures.take(k, outcome.spent.pictures_waited);
                    } catch (const std::exception&) {
                        // Memory for a picture's pixels could not be had.
                        message = std::string(kNoBuffer);
                    }
                    if (ready) {
                        start = std::chrono::steady_clock::now();
                        message = draw_picture(canvas, rows, note, *ready, ink);
                        outcome.spent.pictures_drawn += seconds_since(start);
                        ready.reset();
                        pictures.drawn(k);
                    }
                }
            } catch (const std::exception&) {
                // Memory for a band's document or pixels could not be had.
                message = std::string(kNoBuffer);
            }
            if (message) {
                outcome.failed.emplace(i, std::move(*message));
                failed = true;
            }
        }
    }
};

}  // namespace

std::vector<std::uint8_t> resample(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height,
                                   std::uint32_t to_width, std::uint32_t to_height) {
    std::vector<std::uint32_t> v_starts, v_counts, h_starts, h_counts;
    const std::vector<float> vw = weights_for(height, to_height, v_starts, v_counts);
    const std::vector<float> hw = weights_for(width, to_width, h_starts, h_counts);
    std::vector<std::size_t> v_at(std::size_t{to_height} + 1, 0);  // where each row's vertical weights begin
    for (std::uint32_t y = 0; y < to_height; ++y) v_at[y + 1] = v_at[y] + v_counts[y];
    std::vector<std::uint8_t> out(std::size_t{to_width} * to_height * 4);
    // Each output row is filtered vertically into one row of floats, then
    // horizontally into bytes; rows depend on nothing but the source, so bands
    // of them are made at the same time.
    auto rows = [&](std::uint32_t first, std::uint32_t end) {
        std::vector<float> middle(std::size_t{width} * 4);
        for (std::uint32_t y = first; y < end; ++y) {
            std::fill(middle.begin(), middle.end(), 0.0f);
            for (std::uint32_t k = 0; k < v_counts[y]; ++k) {
                const float w = vw[v_at[y] + k];
                const std::uint8_t* in = rgba.data() + std::size_t{v_starts[y] + k} * width * 4;
                for (std::size_t i = 0; i < std::size_t{width} * 4; ++i) middle[i] += w * static_cast<float>(in[i]);
            }
            std::uint8_t* dst = out.data() + std::size_t{y} * to_width * 4;
            std::size_t w_at = 0;
            for (std::uint32_t x = 0; x < to_width; ++x) {
                float sum[4] = {0, 0, 0, 0};
                for (std::uint32_t k = 0; k < h_counts[x]; ++k) {
                    const float w = hw[w_at + k];
                    const float* in = middle.data() + std::size_t{h_starts[x] + k} * 4;
                    for (int c = 0; c < 4; ++c) sum[c] += w * in[c];
                }
                w_at += h_counts[x];
                for (int c = 0; c < 4; ++c) dst[std::size_t{x} * 4 + static_cast<std::size_t>(c)] = to_byte(sum[c]);
            }
        }
    };
    // About a million weighted samples a band at least: small pictures stay on one thread.
    const std::uint64_t samples = 4 * (std::uint64_t{width} * vw.size() + std::uint64_t{to_height} * hw.size());
    const std::size_t bands = std::clamp<std::size_t>(static_cast<std::size_t>(samples / 1'000'000), 1,
                                                      std::min<std::size_t>({helper_cores(), 8, to_height}));
    run_together(bands, [&](std::size_t i) {
        rows(static_cast<std::uint32_t>(std::uint64_t{to_height} * i / bands),
             static_cast<std::uint32_t>(std::uint64_t{to_height} * (i + 1) / bands));
    });
    return out;
}

void install_renderer_fonts() { use_font_aliases(renderer_aliases()); }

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

std::expected<std::vector<std::uint8_t>, std::string> Export::rasterize(RasterPhases* phases, std::size_t bands) && {
    std::optional<SvgCanvas> canvas = SvgCanvas::make(width, height);
    if (!canvas) return std::unexpected(std::string(kNoBuffer));
    QThreadPool& threads = drawing_threads();
    std::vector<Rows> rows = band_rows(layers, height, bands == 0 ? static_cast<std::size_t>(threads.maxThreadCount()) : bands);
    std::vector<const model::NoteBlock*> notes;
    std::vector<const QImage*> known;
    std::vector<std::size_t> users;
    for (std::size_t i = 0; i < layers.size(); ++i) {
        if (const auto* note = std::get_if<model::NoteBlock>(&layers[i])) {
            notes.push_back(note);
            const auto found = decoded.find(i);
            known.push_back(found == decoded.end() ? nullptr : &found->second);
            const auto [top, bottom] = picture_rows(*note);
            users.push_back(static_cast<std::size_t>(std::count_if(
                rows.begin(), rows.end(), [&](Rows r) { return top < r.end && bottom > r.first; })));
        }
    }
    const std::size_t picture_count = notes.size();
    const auto drawing = std::make_shared<Drawing>(layers, *canvas, ink, std::move(rows), std::move(notes),
                                                   std::move(known), std::move(users));
    const auto start = std::chrono::steady_clock::now();
    // Helpers first: the pictures take longest and are wanted once the text before them is drawn.
    for (std::size_t i = 0; i < std::min<std::size_t>(picture_count, 4); ++i)
        threads.start([drawing] { drawing->pictures.help(); });
    for (std::size_t i = 1; i < drawing->bands.size(); ++i) threads.start([drawing] { drawing->draw_bands(); });
    // This thread draws too: the export goes on even when no other thread comes.
    drawing->draw_bands();
    drawing->wait_for_bands();
    drawing->pictures.close();

    RasterPhases spent;
    spent.bands = drawing->bands.size();
    spent.drawing = std::chrono::duration<double>(drawing->all_drawn - start).count();
    spent.pictures_made = drawing->pictures.seconds_made();
    std::optional<std::pair<std::size_t, std::string>> failed;
    for (const BandOutcome& outcome : drawing->outcomes) {
        spent.notes += outcome.spent.notes;
        spent.ink += outcome.spent.ink;
        spent.pictures_waited += outcome.spent.pictures_waited;
        spent.pictures_drawn += outcome.spent.pictures_drawn;
        // The message of the first layer that failed, as drawing the layers in turn would give.
        if (outcome.failed && (!failed || outcome.failed->first < failed->first)) failed = outcome.failed;
    }
    if (failed) return std::unexpected(std::move(failed->second));
    layers.clear();
    decoded.clear();
    auto encoded = join_png(*canvas, drawing->encoded);
    spent.encode = seconds_since(drawing->all_drawn);
    if (phases) *phases = spent;
    return encoded;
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
