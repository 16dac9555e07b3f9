/*
 * Checks how encoded picture bytes are judged and turned into grey pixels for reading: read_header
 * takes kind and size from the first bytes, and decode_for_reading produces the image. Good inputs
 * are mainly drawn and encoded in memory with Qt; bad ones are good PNG files with bytes
 * overwritten, or short byte strings written by hand. Both functions must refuse a bad header with
 * the same message, so callers can show either one. The decoding tests then cover transparency,
 * orientation, scaling and damage that the header doesn't reveal.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include "app/recognition/picture.h"
#include "tests/app/export/oriented_jpeg.h"

using namespace pimo;
using PictureFormat = png::PictureKind;
using ocr::PictureHeader;
using namespace std::string_view_literals;

namespace {

// Uses EXPECT because an ASSERT can't return from a function with a result. If Qt lacks a writer
// for the format, the failure names it and the caller goes on with whatever bytes there are.
std::vector<std::uint8_t> encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&buffer, format)) << format;
    return {bytes.begin(), bytes.end()};
}

// A new QImage has uninitialised pixels, so the fill is needed even for a plain background.
QImage filled(int width, int height, QColor colour, QImage::Format format = QImage::Format_RGB32) {
    QImage image(width, height, format);
    image.fill(colour);
    return image;
}

// Takes a string_view so that zero bytes inside an sv literal count; a plain C string would end at
// the first one.
std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

// Writes the highest byte first, as PNG stores its numbers: 8193 becomes 00 00 20 01. A position
// past the end throws through at().
void put_be32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b.at(at + static_cast<std::size_t>(i)) = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

}  // namespace

TEST(PictureHeader, ReadsFormatAndSizeOfEachAcceptedFormat) {
    struct Case {
        const char* format;
        PictureFormat expected;
        QImage::Format pixels;
    } cases[] = {
        {"png", PictureFormat::Png, QImage::Format_ARGB32},
        {"jpeg", PictureFormat::Jpeg, QImage::Format_RGB32},
        {"jpeg", PictureFormat::Jpeg, QImage::Format_Grayscale8},
        {"webp", PictureFormat::Webp, QImage::Format_RGB32},   // lossy: VP8
        {"webp", PictureFormat::Webp, QImage::Format_ARGB32},  // with alpha: VP8X
    };
    for (const Case& c : cases) {
        // The sides differ, so swapped width and height would show, and 321 needs two bytes, so a
        // wrong byte order would too.
        const auto header = ocr::read_header(encoded(filled(321, 123, Qt::white, c.pixels), c.format));
        ASSERT_TRUE(header) << c.format << ": " << header.error();
        EXPECT_EQ(*header, (PictureHeader{c.expected, 321, 123})) << c.format;
    }
}

TEST(PictureHeader, RefusesOtherFilesDamagedHeadersAndHugeOrEmptyPictures) {
    auto png = encoded(filled(8, 8, Qt::white), "png");
    auto huge = png;
    // In a PNG the width lies at byte 16 and the height at byte 20, after the 8-byte signature and
    // the first chunk's length and type. 8193 × 8193 is 67,125,249, against a limit of 67,108,864.
    put_be32(huge, 16, 8193);  // 8193 × 8193 is just over 64 Mi pixels
    put_be32(huge, 20, 8193);
    auto widest = png;
    // The height is still 8, so the product is 17,179,869,176, which no longer fits in 32 bits.
    put_be32(widest, 16, 0x7FFFFFFF);
    auto empty = png;
    // A product of zero passes any upper limit, so empty pictures need a check of their own.
    put_be32(empty, 20, 0);
    auto not_ihdr = png;
    // Byte 12 starts the type of the first chunk, which must be IHDR.
    not_ihdr[12] = 'X';
    auto just_fits = png;
    // 8192 × 8192 is exactly 64 Mi, so the limit itself is still accepted. The checksum of the
    // chunk isn't updated, so this also requires that read_header doesn't depend on it.
    put_be32(just_fits, 16, 8192);
    put_be32(just_fits, 20, 8192);

    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* error;
    } cases[] = {
        {"text", bytes("hello, this is no picture at all"sv), "The picture is not a PNG, JPEG or WebP file."},
        {"nothing", {}, "The picture is not a PNG, JPEG or WebP file."},
        {"gif", bytes("GIF89a\x01\x00\x01\x00\x00\x00\x00"sv), "The picture is not a PNG, JPEG or WebP file."},
        {"bmp", encoded(filled(4, 4, Qt::red), "bmp"), "The picture is not a PNG, JPEG or WebP file."},
        {"truncated png", {png.begin(), png.begin() + 20}, "The picture's header is damaged."},
        {"png without IHDR", not_ihdr, "The picture's header is damaged."},
        {"jpeg without a frame", bytes("\xFF\xD8\xFF\xD9"sv), "The picture's header is damaged."},
        {"jpeg with a short segment", bytes("\xFF\xD8\xFF\xE0\x00\x01"sv), "The picture's header is damaged."},
        {"webp of another chunk", bytes("RIFF\x20\x00\x00\x00WEBPALPH\x10\x00\x00\x00xxxxxxxxxxxxxxxx"sv),
         "The picture's header is damaged."},
        {"over 64 Mi pixels", huge, "The picture is too large to read."},
        {"far over", widest, "The picture is too large to read."},
        {"no pixels", empty, "The picture has no pixels."},
    };
    for (const Case& c : cases) {
        const auto header = ocr::read_header(c.bytes);
        ASSERT_FALSE(header) << c.name;
        EXPECT_EQ(header.error(), c.error) << c.name;
        // The decoder must give the header's own message, not a general decoding failure.
        const auto decoded = ocr::decode_for_reading(c.bytes);
        ASSERT_FALSE(decoded) << c.name;
        EXPECT_EQ(decoded.error(), c.error) << c.name;
    }
    // Only the header is tried: the pixel data behind it still belongs to an 8 × 8 picture.
    const auto header = ocr::read_header(just_fits);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->width, 8192u);
}

TEST(PictureDecoding, GivesGreyPixelsOnWhiteFromEveryFormat) {
    // Black on a transparent background reads as black on white paper.
    QImage ink = filled(40, 20, Qt::transparent, QImage::Format_ARGB32);
    {
        // The block ends the painter before the image is encoded.
        QPainter painter(&ink);
        painter.fillRect(QRect(0, 0, 10, 20), Qt::black);
    }
    // JPEG is left out because it can't hold transparency.
    for (const char* format : {"png", "webp"}) {
        const auto grey = ocr::decode_for_reading(encoded(ink, format));
        ASSERT_TRUE(grey) << format << ": " << grey.error();
        EXPECT_EQ(grey->format(), QImage::Format_Grayscale8);
        EXPECT_EQ(grey->size(), QSize(40, 20));
        // Both samples lie away from the edge at x = 10, and the wide margins leave room for lossy
        // WebP.
        EXPECT_LT(qGray(grey->pixel(2, 10)), 40) << format;
        EXPECT_GT(qGray(grey->pixel(30, 10)), 215) << format;
    }
    const auto jpeg = ocr::decode_for_reading(encoded(filled(30, 30, Qt::white), "jpeg"));
    ASSERT_TRUE(jpeg) << jpeg.error();
    EXPECT_EQ(jpeg->size(), QSize(30, 30));
}

TEST(PictureDecoding, ReadsAPictureUprightByItsOrientationTag) {
    // Red on the left as stored; turned a quarter clockwise it lies on top, so
    // lines of text photographed sideways reach the engine level. In grey, red
    // is the lighter of the two.
    const auto grey = ocr::decode_for_reading(pimo::testing::oriented_jpeg(6));
    ASSERT_TRUE(grey) << grey.error();
    ASSERT_EQ(grey->size(), QSize(32, 64));
    EXPECT_GT(qGray(grey->pixel(16, 8)), qGray(grey->pixel(16, 56)) + 30);
    // Two far corners of the top half are compared, so a picture left unturned, with its colours
    // side by side, would fail. The tolerance of 8 allows for JPEG loss.
    EXPECT_NEAR(qGray(grey->pixel(4, 4)), qGray(grey->pixel(28, 28)), 8) << "the top half is one colour";
}

TEST(PictureDecoding, ScalesLargePicturesDownToAboutEightMegapixels) {
    // This makes 8,750,000 pixels, a little more than is kept for reading.
    const auto grey = ocr::decode_for_reading(encoded(filled(3500, 2500, Qt::white), "png"));
    ASSERT_TRUE(grey) << grey.error();
    const double pixels = double(grey->width()) * grey->height();
    EXPECT_LE(pixels, double(ocr::kReadPixels));
    // The lower bound catches scaling that goes too far: halving both sides would leave under 2.2
    // million pixels.
    EXPECT_GT(pixels, 0.99 * double(ocr::kReadPixels));
    EXPECT_NEAR(double(grey->width()) / grey->height(), 3500.0 / 2500.0, 0.01);
}

TEST(PictureDecoding, RefusesAPictureWhoseBodyIsDamaged) {
    // A damaged body behind a sound header: the decoder fails cleanly.
    QImage noise(64, 64, QImage::Format_RGB32);
    // Noise compresses badly, which makes the data long enough to damage; one flat colour would
    // shrink to a few bytes.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) noise.setPixel(x, y, qRgb(x * 37 % 256, y * 91 % 256, (x * y) % 256));
    auto png = encoded(noise, "png");
    const std::string_view text(reinterpret_cast<const char*>(png.data()), png.size());
    const std::size_t data = text.find("IDAT") + 4;
    ASSERT_LT(data + 400, png.size());
    // The first 200 data bytes stay intact, so the failure comes from decoding the body. XOR with
    // a nonzero value changes every byte it touches.
    for (std::size_t i = data + 200; i < data + 400; ++i) png[i] ^= 0x5A;
    const auto grey = ocr::decode_for_reading(png);
    ASSERT_FALSE(grey);
    // Only the start of the message is fixed; what follows may depend on the decoder.
    EXPECT_TRUE(grey.error().starts_with("The picture could not be decoded")) << grey.error();
}
