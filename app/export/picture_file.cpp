#include "app/export/picture_file.h"

#include <algorithm>
#include <string_view>

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

namespace pimo::png {

namespace {

bool starts_with(std::span<const std::uint8_t> b, std::size_t at, std::string_view magic) {
    if (b.size() < at + magic.size()) return false;
    return std::equal(magic.begin(), magic.end(), b.begin() + static_cast<std::ptrdiff_t>(at),
                      [](char m, std::uint8_t c) { return static_cast<std::uint8_t>(m) == c; });
}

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

using namespace std::string_view_literals;

// Signatures of picture formats that the image codecs know but this program refuses.
bool other_picture(std::span<const std::uint8_t> b) {
    static constexpr std::string_view signatures[] = {
        "GIF87a"sv,          "GIF89a"sv,       "II*\0"sv,     "MM\0*"sv, "BM"sv, "\0\0\1\0"sv, "DDS "sv,
        "#?RADIANCE"sv,      "#?RGBE"sv,       "v/1\1"sv,     "qoif"sv,  "farbfeld"sv,
    };
    for (std::string_view s : signatures) {
        if (starts_with(b, 0, s)) return true;
    }
    // The PNM family, P1 to P7.
    if (b.size() >= 2 && b[0] == 'P' && b[1] >= '1' && b[1] <= '7') return true;
    // AVIF: an ISO media file whose brand is avif or avis.
    return starts_with(b, 4, "ftypavif") || starts_with(b, 4, "ftypavis");
}

bool is_start_of_frame(std::uint8_t marker) {
    // SOF0..SOF15, except DHT (C4), JPG (C8) and DAC (CC), which share the range.
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

std::optional<PixelSize> jpeg_size(std::span<const std::uint8_t> b) {
    std::size_t at = 2;  // after SOI
    while (at < b.size()) {
        if (b[at] != 0xFF) return std::nullopt;
        while (at < b.size() && b[at] == 0xFF) ++at;  // fill bytes
        if (at >= b.size()) break;
        const std::uint8_t marker = b[at++];
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;  // no length
        if (marker == 0xD9 || marker == 0xDA) break;  // end of image or scan before any frame
        if (at + 2 > b.size()) break;
        const std::uint32_t length = big_endian(b, at, 2);
        if (length < 2) return std::nullopt;
        if (is_start_of_frame(marker)) {
            if (length < 7 || at + 7 > b.size()) break;
            return PixelSize{big_endian(b, at + 5, 2), big_endian(b, at + 3, 2)};
        }
        at += length;
    }
    return std::nullopt;
}

std::optional<PixelSize> webp_size(std::span<const std::uint8_t> b) {
    if (b.size() < 30) return std::nullopt;
    constexpr std::size_t data = 20;
    if (starts_with(b, 12, "VP8 ")) {
        if (!starts_with(b, data + 3, "\x9D\x01\x2A")) return std::nullopt;
        return PixelSize{little_endian(b, data + 6, 2) & 0x3FFF, little_endian(b, data + 8, 2) & 0x3FFF};
    }
    if (starts_with(b, 12, "VP8L")) {
        if (b[data] != 0x2F) return std::nullopt;
        const std::uint32_t bits = little_endian(b, data + 1, 4);
        return PixelSize{(bits & 0x3FFF) + 1, ((bits >> 14) & 0x3FFF) + 1};
    }
    if (starts_with(b, 12, "VP8X")) {
        return PixelSize{little_endian(b, data + 4, 3) + 1, little_endian(b, data + 7, 3) + 1};
    }
    return std::nullopt;
}

const char* qt_format(PictureKind kind) {
    switch (kind) {
    case PictureKind::Png: return "png";
    case PictureKind::Jpeg: return "jpeg";
    case PictureKind::Webp: return "webp";
    default: return nullptr;
    }
}

// The orientation tag turns the picture a quarter: its sides swap.
bool turns_quarter(QImageReader& reader) { return reader.transformation() & QImageIOHandler::TransformationRotate90; }

// A Qt reader over bytes the caller keeps, of the kind already checked: it
// decodes as that kind and never guesses another from the content.
struct BytesReader {
    BytesReader(std::span<const std::uint8_t> bytes, const char* format)
        : raw(QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()),
                                      static_cast<qsizetype>(bytes.size()))) {
        device.setData(raw);
        device.open(QIODevice::ReadOnly);
        reader.setDevice(&device);
        reader.setFormat(format);
        reader.setAutoDetectImageFormat(false);
        reader.setDecideFormatFromContent(false);
    }
    QByteArray raw;
    QBuffer device;
    QImageReader reader;
};

}  // namespace

PictureKind sniff(std::span<const std::uint8_t> bytes) {
    if (starts_with(bytes, 0, "\x89PNG\r\n\x1A\n")) return PictureKind::Png;
    if (starts_with(bytes, 0, "\xFF\xD8\xFF")) return PictureKind::Jpeg;
    if (starts_with(bytes, 0, "RIFF") && starts_with(bytes, 8, "WEBP")) return PictureKind::Webp;
    if (other_picture(bytes)) return PictureKind::Other;
    return PictureKind::Unknown;
}

std::string_view media_type(PictureKind kind) {
    switch (kind) {
    case PictureKind::Png: return "image/png";
    case PictureKind::Jpeg: return "image/jpeg";
    case PictureKind::Webp: return "image/webp";
    default: return {};
    }
}

std::optional<PixelSize> header_size(std::span<const std::uint8_t> bytes, PictureKind kind) {
    switch (kind) {
    case PictureKind::Png:
        // The first chunk must be IHDR: length, type, width, height.
        if (bytes.size() < 24 || !starts_with(bytes, 12, "IHDR")) return std::nullopt;
        return PixelSize{big_endian(bytes, 16, 4), big_endian(bytes, 20, 4)};
    case PictureKind::Jpeg: return jpeg_size(bytes);
    case PictureKind::Webp: return webp_size(bytes);
    default: return std::nullopt;
    }
}

namespace {

// Large decodes take turns.
std::mutex large_decodes;

}  // namespace

DecodeAllowance::DecodeAllowance(QSize size) {
    const std::uint64_t pixels = std::uint64_t(std::max(size.width(), 0)) * std::uint64_t(std::max(size.height(), 0));
    if (pixels <= kLargePicturePixels) return;
    turn_ = std::unique_lock(large_decodes);
    previous_limit_ = QImageReader::allocationLimit();
    const std::uint64_t megabytes = pixels * 12 / (1024 * 1024) + 16;
    if (previous_limit_ != 0 && megabytes > std::uint64_t(previous_limit_))
        QImageReader::setAllocationLimit(static_cast<int>(std::min<std::uint64_t>(megabytes, 1u << 20)));
}

DecodeAllowance::~DecodeAllowance() {
    if (turn_.owns_lock()) QImageReader::setAllocationLimit(previous_limit_);
}

PixelSize upright_size(std::span<const std::uint8_t> bytes, PictureKind kind, PixelSize size) {
    const char* format = qt_format(kind);
    if (!format) return size;
    BytesReader bytes_reader(bytes, format);
    QImageReader& reader = bytes_reader.reader;
    if (turns_quarter(reader)) return {size.height, size.width};
    return size;
}

std::expected<QImage, std::string> decode_scaled(std::span<const std::uint8_t> bytes, PictureKind kind,
                                                 PixelSize size, QSize to) {
    const char* format = qt_format(kind);
    if (!format) return std::unexpected("The picture is not a PNG, JPEG or WebP file.");
    BytesReader bytes_reader(bytes, format);
    QImageReader& reader = bytes_reader.reader;
    const DecodeAllowance allowance(QSize(static_cast<int>(size.width), static_cast<int>(size.height)));
    // The decoder must see the size that was checked, or the check proved nothing.
    const QSize seen = reader.size();
    if (seen.width() != static_cast<int>(size.width) || seen.height() != static_cast<int>(size.height))
        return std::unexpected("The picture's header is damaged.");
    QSize expected = to.isEmpty() ? seen : to;
    if (!to.isEmpty()) reader.setScaledSize(to);
    // As a camera meant it: the orientation tag is applied after the decode and scaling.
    reader.setAutoTransform(true);
    if (turns_quarter(reader)) expected.transpose();
    QImage image;
    if (!reader.read(&image))
        return std::unexpected("The picture could not be decoded: " + reader.errorString().toStdString());
    if (image.size() != expected) return std::unexpected("The picture's header is damaged.");
    return image;
}

QImage decode(std::span<const std::uint8_t> bytes, PictureKind kind, PixelSize size) {
    auto image = decode_scaled(bytes, kind, size);
    if (!image) return {};
    // In place where the formats are the same size (the common 32-bit decodes):
    // no second buffer of the whole picture to allocate and fill.
    image->convertTo(QImage::Format_RGBA8888);
    return std::move(*image);
}

}  // namespace pimo::png
