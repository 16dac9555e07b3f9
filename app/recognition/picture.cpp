/*
 * Takes a picture from raw bytes to the grey image the recogniser reads. `decode_for_reading`
 * starts with `read_header`, so a wrong format, an empty picture or one over the pixel limit is
 * refused before a decoder runs; then it chooses a size, decodes and flattens. A failure at either
 * stage returns its error text.
 */
#include "app/recognition/picture.h"

#include <algorithm>
#include <cmath>

#include <QPainter>

namespace pimo::ocr {

namespace {

// Grey pixels as the picture looks on white paper.
QImage grey_on_white(const QImage& picture) {
    if (!picture.hasAlphaChannel()) return picture.convertToFormat(QImage::Format_Grayscale8);
    QImage paper(picture.size(), QImage::Format_RGB32);
    paper.fill(Qt::white);
    {
        QPainter painter(&paper);
        painter.drawImage(0, 0, picture);
    }
    return paper.convertToFormat(QImage::Format_Grayscale8);
}

}  // namespace

std::expected<PictureHeader, std::string> read_header(std::span<const std::uint8_t> bytes) {
    const png::PictureKind kind = png::sniff(bytes);
    if (kind != png::PictureKind::Png && kind != png::PictureKind::Jpeg && kind != png::PictureKind::Webp)
        return std::unexpected("The picture is not a PNG, JPEG or WebP file.");
    const std::optional<png::PixelSize> size = png::header_size(bytes, kind);
    if (!size) return std::unexpected("The picture's header is damaged.");
    if (size->width == 0 || size->height == 0) return std::unexpected("The picture has no pixels.");
    // Widened before multiplying: 65536 x 65536 would wrap to 0 in 32 bits and pass the limit.
    if (std::uint64_t{size->width} * size->height > kMaxPicturePixels)
        return std::unexpected("The picture is too large to read.");
    return PictureHeader{kind, size->width, size->height};
}

std::expected<QImage, std::string> decode_for_reading(std::span<const std::uint8_t> bytes) {
    const auto header = read_header(bytes);
    if (!header) return std::unexpected(header.error());

    QSize to;
    const std::uint64_t pixels = std::uint64_t{header->width} * header->height;
    if (pixels > kReadPixels) {
        // The root, because the scale applies to both sides: 8000 x 4000 has 32,000,000 pixels, so
        // the scale is 0.5 and the result 4000 x 2000.
        const double scale = std::sqrt(static_cast<double>(kReadPixels) / static_cast<double>(pixels));
        // A strip one pixel wide would be cut to width 0 without the floor of 1.
        to = QSize(std::max(1, static_cast<int>(header->width * scale)),
                   std::max(1, static_cast<int>(header->height * scale)));
    }
    auto picture = png::decode_scaled(bytes, header->format, {header->width, header->height}, to);
    if (!picture) return std::unexpected(std::move(picture.error()));
    return grey_on_white(*picture);
}

}  // namespace pimo::ocr
