#pragma once
// JPEGs that carry an orientation tag, made at test time: an Exif segment says how
// to turn the picture for display.

#include <QBuffer>
#include <QImage>

#include <cstdint>
#include <vector>

namespace pimo::testing {

// The image as a JPEG, stored as it is, tagged with `orientation`.
inline std::vector<std::uint8_t> tagged_jpeg(const QImage& image, std::uint16_t orientation) {
    QByteArray plain;
    QBuffer buffer(&plain);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 95);

    // APP1 "Exif": a big-endian TIFF header and one IFD entry, Orientation (0x0112), SHORT.
    const std::uint8_t exif[] = {
        0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0x00, 0x00,                       // marker, length 34
        'M', 'M', 0x00, 0x2A, 0x00, 0x00, 0x00, 0x08,                                   // TIFF header
        0x00, 0x01,                                                                     // one entry
        0x01, 0x12, 0x00, 0x03, 0x00, 0x00, 0x00, 0x01,                                 // tag, type, count
        static_cast<std::uint8_t>(orientation >> 8), static_cast<std::uint8_t>(orientation), 0x00, 0x00,
        0x00, 0x00, 0x00, 0x00,                                                         // no next IFD
    };
    std::vector<std::uint8_t> bytes(plain.begin(), plain.begin() + 2);  // SOI
    bytes.insert(bytes.end(), std::begin(exif), std::end(exif));
    bytes.insert(bytes.end(), plain.begin() + 2, plain.end());
    return bytes;
}

// 64 × 32 pixels as stored, the left half red and the right half blue. Orientation 6
// means "turn a quarter clockwise to show": shown 32 × 64, red above blue.
inline std::vector<std::uint8_t> oriented_jpeg(std::uint16_t orientation) {
    QImage image(64, 32, QImage::Format_RGB32);
    image.fill(Qt::blue);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) image.setPixel(x, y, qRgb(255, 0, 0));
    return tagged_jpeg(image, orientation);
}

}  // namespace pimo::testing
