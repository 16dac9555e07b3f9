#include "app/recognition/picture.h"

#include <algorithm>
#include <cmath>

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QPainter>

namespace pimo::ocr {

namespace {

constexpr const char* kNotAPicture = "The picture is not a PNG, JPEG or WebP file.";
constexpr const char* kDamaged = "The picture's header is damaged.";

std::uint32_t big_endian(std::span<const std::uint8_t> b, std::size_t at, int count) {
    std::uint32_t v = 0;
    for (int i = 0; i < count; ++i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
    return v;
}

std::uint32_t little_endian(std::span<const std::uint8_t> b, std::size_t at, int count) {
    std::uint32_t v = 0;
    for (int i = count - 1; i >= 0; --i) v = (v << 8) | b[at + static_cast<std::size_t>(i)];
    return v;
}

bool starts_with(std::span<const std::uint8_t> b, std::size_t at, std::string_view magic) {
    if (b.size() < at + magic.size()) return false;
    return std::equal(magic.begin(), magic.end(), b.begin() + static_cast<std::ptrdiff_t>(at),
                      [](char m, std::uint8_t c) { return static_cast<std::uint8_t>(m) == c; });
}

std::expected<PictureHeader, std::string> png_header(std::span<const std::uint8_t> b) {
    // Signature, then the first chunk, which must be IHDR: length, type, width, height.
    if (b.size() < 24 || !starts_with(b, 12, "IHDR")) return std::unexpected(kDamaged);
    return PictureHeader{PictureFormat::Png, big_endian(b, 16, 4), big_endian(b, 20, 4)};
}

bool is_start_of_frame(std::uint8_t marker) {
    // SOF0..SOF15, except DHT (C4), JPG (C8) and DAC (CC), which share the range.
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

std::expected<PictureHeader, std::string> jpeg_header(std::span<const std::uint8_t> b) {
    std::size_t at = 2;  // after SOI
    while (at < b.size()) {
        if (b[at] != 0xFF) return std::unexpected(kDamaged);
        while (at < b.size() && b[at] == 0xFF) ++at;  // fill bytes
        if (at >= b.size()) break;
        const std::uint8_t marker = b[at++];
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // no length
        if (marker == 0xD9 || marker == 0xDA) break;  // end of image or scan before any frame
        if (at + 2 > b.size()) break;
        const std::uint32_t length = big_endian(b, at, 2);
        if (length < 2) return std::unexpected(kDamaged);
        if (is_start_of_frame(marker)) {
            // length, precision, height, width
            if (length < 7 || at + 7 > b.size()) break;
            return PictureHeader{PictureFormat::Jpeg, big_endian(b, at + 5, 2), big_endian(b, at + 3, 2)};
        }
        at += length;
    }
    return std::unexpected(kDamaged);
}

std::expected<PictureHeader, std::string> webp_header(std::span<const std::uint8_t> b) {
    // RIFF size WEBP, then the first chunk: its four-letter type and size.
    if (b.size() < 30) return std::unexpected(kDamaged);
    const std::size_t data = 20;
    if (starts_with(b, 12, "VP8 ")) {
        // Frame tag (3 bytes), start code 9D 01 2A, then 14-bit width and height.
        if (!starts_with(b, data + 3, "\x9D\x01\x2A")) return std::unexpected(kDamaged);
        return PictureHeader{PictureFormat::Webp, little_endian(b, data + 6, 2) & 0x3FFF,
                             little_endian(b, data + 8, 2) & 0x3FFF};
    }
    if (starts_with(b, 12, "VP8L")) {
        // Signature 0x2F, then width - 1 and height - 1 in 14 bits each.
        if (b[data] != 0x2F) return std::unexpected(kDamaged);
        const std::uint32_t bits = little_endian(b, data + 1, 4);
        return PictureHeader{PictureFormat::Webp, (bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1};
    }
    if (starts_with(b, 12, "VP8X")) {
        // Flags (4 bytes), then canvas width - 1 and height - 1 in 24 bits each.
        return PictureHeader{PictureFormat::Webp, little_endian(b, data + 4, 3) + 1, little_endian(b, data + 7, 3) + 1};
    }
    return std::unexpected(kDamaged);
}

const char* decoder_name(PictureFormat format) {
    switch (format) {
        case PictureFormat::Png: return "png";
        case PictureFormat::Jpeg: return "jpeg";
        case PictureFormat::Webp: return "webp";
    }
    return "";
}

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
    std::expected<PictureHeader, std::string> header = std::unexpected(kNotAPicture);
    if (starts_with(bytes, 0, "\x89PNG\r\n\x1A\n"))
        header = png_header(bytes);
    else if (starts_with(bytes, 0, "\xFF\xD8\xFF"))
        header = jpeg_header(bytes);
    else if (starts_with(bytes, 0, "RIFF") && starts_with(bytes, 8, "WEBP"))
        header = webp_header(bytes);
    if (!header) return header;
    if (header->width == 0 || header->height == 0) return std::unexpected("The picture has no pixels.");
    if (std::uint64_t{header->width} * header->height > kMaxPicturePixels)
        return std::unexpected("The picture is too large to read.");
    return header;
}

std::expected<QImage, std::string> decode_for_reading(std::span<const std::uint8_t> bytes) {
    const auto header = read_header(bytes);
    if (!header) return std::unexpected(header.error());

    const QByteArray raw = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                                   static_cast<qsizetype>(bytes.size()));
    QBuffer device;
    device.setData(raw);
    device.open(QIODevice::ReadOnly);
    QImageReader reader(&device, decoder_name(header->format));
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);
    // The largest picture let through, as 32-bit pixels, with room to spare.
    reader.setAllocationLimit(static_cast<int>(kMaxPicturePixels * 4 / (1024 * 1024)) + 16);

    // The decoder must see the size that was checked, or the check proved nothing.
    const QSize size = reader.size();
    if (size.width() != static_cast<int>(header->width) || size.height() != static_cast<int>(header->height))
        return std::unexpected(kDamaged);

    const std::uint64_t pixels = std::uint64_t{header->width} * header->height;
    if (pixels > kReadPixels) {
        const double scale = std::sqrt(static_cast<double>(kReadPixels) / static_cast<double>(pixels));
        reader.setScaledSize(QSize(std::max(1, static_cast<int>(header->width * scale)),
                                   std::max(1, static_cast<int>(header->height * scale))));
    }
    QImage picture;
    if (!reader.read(&picture)) {
        return std::unexpected("The picture could not be decoded: " + reader.errorString().toStdString());
    }
    return grey_on_white(picture);
}

}  // namespace pimo::ocr
