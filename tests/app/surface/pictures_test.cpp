/*
 * Tests picture handling from the header check through background decoding to scaled drawing.
 * Helpers build the bytes: hand-made PNG chunks for sizes too costly to encode, real encodings
 * from Qt, and a fixed GIF; picture() wraps them in an image note. The cache tests share one
 * pattern: lookup() starts the work and answers Pending, settle() lets the decode finish and its
 * result arrive, and a second lookup() shows the outcome. header_reads() tells whether an answer
 * came from the cache or from reading the bytes again.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QThreadPool>

#include <array>
#include <atomic>
#include <chrono>
#include <thread>
#include <cstdint>

#include "app/export/picture_file.h"
#include "app/surface/pictures.h"
#include "tests/app/export/oriented_jpeg.h"

using namespace pimo;
using namespace pimo::surface;
using Buffer = model::Data::Buffer;

namespace {

// Computes the checksum PNG chunks carry, one bit at a time. The term 0u - (crc & 1u) is all ones
// when the low bit is set and zero otherwise, so the polynomial is mixed in without a branch. Both
// the starting value and the final inversion belong to the format; a decoder rejects the chunk
// without them.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Writes the highest byte first, as PNG wants: 8192 is 0x2000 and goes out as 00 00 20 00.
void put32(Buffer& out, std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

// The length counts the data alone, while the checksum covers the type and the data. That is why
// start is taken after the length has been written. An empty data buffer still gives a valid chunk
// of 12 bytes.
void chunk(Buffer& out, const char* type, const Buffer& data) {
    put32(out, static_cast<std::uint32_t>(data.size()));
    const std::size_t start = out.size();
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(type[i]));
    out.insert(out.end(), data.begin(), data.end());
    put32(out, crc32(out.data() + start, out.size() - start));
}

// A PNG claiming the size, with an empty pixel chunk: a header and nothing to decode.
Buffer png_header(std::uint32_t width, std::uint32_t height) {
    Buffer out{0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    Buffer header;
    put32(header, width);
    put32(header, height);
    for (std::uint8_t b : {8, 6, 0, 0, 0}) header.push_back(b);  // 8-bit RGBA, no interlace
    chunk(out, "IHDR", header);
    chunk(out, "IDAT", {});
    chunk(out, "IEND", {});
    return out;
}

// Encodes a plain opaque picture with Qt's own writer. A failed save is reported with the format's
// name but does not stop the test, so the caller goes on with whatever bytes were written.
Buffer encoded(int width, int height, const char* format) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 200));
    QByteArray bytes;
    QBuffer device(&bytes);
    device.open(QIODevice::WriteOnly);
    EXPECT_TRUE(image.save(&device, format)) << format;
    return Buffer(bytes.begin(), bytes.end());
}

// The smallest GIF: one transparent pixel.
Buffer tiny_gif() {
    return {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00, 0x00, 0xFF, 0xFF,
            0xFF, 0x00, 0x00, 0x00, 0x21, 0xF9, 0x04, 0x01, 0x00, 0x00, 0x00, 0x00, 0x2C, 0x00, 0x00,
            0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3B};
}

// The media type is passed separately from the bytes and is not checked against them, so a test
// can pair the two as it likes.
model::NoteBlock picture(Buffer bytes, std::string media_type = "image/png") {
    model::NoteBlock b;
    b.kind = model::BlockKind::Image;
    b.media_type = std::move(media_type);
    b.data = model::Data(std::move(bytes));
    return b;
}

}  // namespace

TEST(PictureHeader, AcceptsExactMediaTypesAndUsableSizes) {
    struct Case {
        const char* name;
        Buffer bytes;
        std::string media_type;
        bool usable;
    };
    // The limit is on the number of pixels, not on one side: 8192 × 8192 is 67,108,864 and passes,
    // 9000 × 9000 is 81,000,000 and does not, and a width of 8193 passes with a height of 100. The
    // media type must match in case and must agree with the bytes.
    const Case cases[] = {
        {"8192 square", png_header(8192, 8192), "image/png", true},
        {"8193 wide", png_header(8193, 100), "image/png", true},
        {"81 million pixels", png_header(9000, 9000), "image/png", false},
        {"no width", png_header(0, 100), "image/png", false},
        {"capital media type", encoded(4, 4, "PNG"), "image/PNG", false},
        {"svg", Buffer{'<', 's', 'v', 'g', '/', '>'}, "image/svg+xml", false},
        {"png bytes called jpeg", encoded(4, 4, "PNG"), "image/jpeg", false},
        {"not a picture", Buffer{1, 2, 3, 4, 5, 6, 7, 8, 9}, "image/png", false},
        {"jpeg", encoded(4, 3, "JPEG"), "image/jpeg", true},
        {"bmp", encoded(4, 3, "BMP"), "image/bmp", true},
        {"gif", tiny_gif(), "image/gif", true},
    };
    for (const Case& c : cases) {
        const auto header = read_picture_header(model::Data(c.bytes), c.media_type);
        EXPECT_EQ(header.has_value(), c.usable) << c.name;
    }
    EXPECT_FALSE(read_picture_header(model::Data(), "image/png"));
}

TEST(PictureHeader, ReadsWebpWhenThePluginIsInstalled) {
    if (!QImageWriter::supportedImageFormats().contains("webp")) GTEST_SKIP() << "no WebP plugin";
    const auto header = read_picture_header(model::Data(encoded(6, 5, "WEBP")), "image/webp");
    ASSERT_TRUE(header);
    EXPECT_EQ(header->size, QSize(6, 5));
}

TEST(Pictures, DecodesOffTheUiThreadOncePerBuffer) {
    Pictures pictures;
    std::vector<std::string> ready;
    pictures.on_ready([&](const std::string& id) { ready.push_back(id); });
    const model::NoteBlock note = picture(encoded(30, 20, "PNG"));

    // The second lookup comes while the first decode is still unanswered. It must join that work
    // and not start its own, which the single header read below confirms.
    EXPECT_EQ(pictures.lookup(note).state, PictureState::Pending);
    EXPECT_EQ(pictures.lookup(note).state, PictureState::Pending);
    pictures.settle();
    const PictureLookup shown = pictures.lookup(note);
    ASSERT_EQ(shown.state, PictureState::Ready);
    EXPECT_EQ(shown.image->size(), QSize(30, 20));
    EXPECT_EQ(pictures.header_reads(), 1u);
    EXPECT_EQ(ready, std::vector<std::string>{note.id});
    // Decoded pictures are counted at four bytes a pixel, here 2400 bytes, whatever the size of
    // the encoded PNG.
    EXPECT_EQ(pictures.decoded_bytes(), 30u * 20u * 4u);

    model::NoteBlock copy = note;  // same buffer, shared
    EXPECT_EQ(pictures.lookup(copy).state, PictureState::Ready);
    EXPECT_EQ(pictures.header_reads(), 1u);
}

TEST(Pictures, ShowsAPictureUprightByItsOrientationTag) {
    Pictures pictures;
    const model::NoteBlock note = picture(pimo::testing::oriented_jpeg(6), "image/jpeg");
    pictures.lookup(note);
    pictures.settle();
    const PictureLookup shown = pictures.lookup(note);
    ASSERT_EQ(shown.state, PictureState::Ready);
    const QImage& image = shown.image->full();
    // The size and both colours are those after turning: taller than wide, with red at the top and
    // blue at the bottom. JPEG is lossy, so the colours are held to a threshold and not to exact
    // values.
    ASSERT_EQ(image.size(), QSize(32, 64));
    EXPECT_GT(qRed(image.pixel(16, 8)), 180);
    EXPECT_GT(qBlue(image.pixel(16, 56)), 180);
}

TEST(Pictures, CachesAFailureUntilTheBytesChange) {
    Pictures pictures;
    // Three bytes hold no readable header, so the answer is None at once, with no Pending before
    // it. The repeated lookup must be answered from the cache, leaving the count at one.
    model::NoteBlock note = picture(Buffer{1, 2, 3});
    EXPECT_EQ(pictures.lookup(note).state, PictureState::None);
    EXPECT_EQ(pictures.lookup(note).state, PictureState::None);
    EXPECT_EQ(pictures.header_reads(), 1u);

    // The note keeps its id and gets a new buffer. The cached failure must not be served for it:
    // the header is read a second time and the new entry takes the place of the old one, so the
    // cache still holds one picture at the end.
    note.data = model::Data(encoded(8, 8, "PNG"));
    EXPECT_EQ(pictures.lookup(note).state, PictureState::Pending);
    pictures.settle();
    EXPECT_EQ(pictures.lookup(note).state, PictureState::Ready);
    EXPECT_EQ(pictures.header_reads(), 2u);

    model::NoteBlock bare;
    bare.kind = model::BlockKind::Image;
    EXPECT_EQ(pictures.lookup(bare).state, PictureState::None);
    EXPECT_EQ(pictures.size(), 1u);  // a note without bytes is not cached
}

TEST(Pictures, ABrokenBodyIsCachedAsNoPictureOnceDecoded) {
    Pictures pictures;
    Buffer bytes = encoded(50, 50, "PNG");
    // The first half still holds the whole header, so the lookup starts a decode and answers
    // Pending. The damage shows when the pixels are read, and from then on the note counts as
    // having no picture.
    bytes.resize(bytes.size() / 2);
    const model::NoteBlock note = picture(bytes);
    EXPECT_EQ(pictures.lookup(note).state, PictureState::Pending);
    pictures.settle();
    EXPECT_EQ(pictures.lookup(note).state, PictureState::None);
}

TEST(Pictures, ScalesPicturesWiderThan8192Down) {
    Pictures pictures;
    // Scaling by 8192 / 8193 makes the height 9.999, which rounds back to 10.
    const model::NoteBlock note = picture(encoded(8193, 10, "PNG"));
    pictures.lookup(note);
    pictures.settle();
    const PictureLookup shown = pictures.lookup(note);
    ASSERT_EQ(shown.state, PictureState::Ready);
    EXPECT_EQ(shown.image->size(), QSize(8192, 10));
}

TEST(Pictures, OnlyALargePictureGetsRoomBeyondTheProcessLimitAndOnlyForItsOwnDecode) {
    // Qt keeps this limit as one value for the whole process, so it is read here and set again in
    // the last line.
    const int before = QImageReader::allocationLimit();
    QImageReader::setAllocationLimit(8);  // megabytes
    {
        Pictures pictures;
        EXPECT_EQ(QImageReader::allocationLimit(), 8);
        const model::NoteBlock small = picture(encoded(2000, 2000, "PNG"));  // 16 MB of pixels
        // 4096 × 4096 is exactly 16 Mi pixels, or 16,777,216; 4097 × 4097 is 16,785,409 and so
        // just past it. The small picture stays below that mark and needs 16,000,000 bytes, which
        // the limit of 8 megabytes refuses.
        const model::NoteBlock large = picture(encoded(4097, 4097, "PNG"));  // past 16 Mi pixels
        // One after the other: while the large one decodes, the raised limit is there for all.
        pictures.lookup(small);
        pictures.settle();
        EXPECT_EQ(pictures.lookup(small).state, PictureState::None);
        pictures.lookup(large);
        pictures.settle();
        const PictureLookup shown = pictures.lookup(large);
        ASSERT_EQ(shown.state, PictureState::Ready);
        EXPECT_EQ(shown.image->size(), QSize(4097, 4097));
        EXPECT_EQ(QImageReader::allocationLimit(), 8);
    }
    QImageReader::setAllocationLimit(before);
}

TEST(Pictures, LargePicturesDecodeOneAtATime) {
    std::atomic<bool> entered = false;
    // Declared outside the block because it can be joined only once first has been released; a
    // join inside the block would wait for ever.
    std::thread second;
    {
        const png::DecodeAllowance first(QSize(5000, 5000));
        second = std::thread([&] {
            const png::DecodeAllowance mine(QSize(6000, 6000));
            entered = true;
        });
        // Room for the second to start, were it allowed to.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(entered);
    }
    second.join();
    EXPECT_TRUE(entered);
}

TEST(Pictures, ABufferAtAReusedAddressIsAnotherPicture) {
    Pictures pictures;
    const Buffer good = encoded(3, 3, "PNG");
    // The filler has the length of the good PNG, so that a later buffer of that length is likely
    // to get the freed memory.
    model::NoteBlock note = picture(Buffer(good.size(), 7));  // not a picture: cached as none
    const void* first_address = note.data.buffer().get();
    EXPECT_EQ(pictures.lookup(note).state, PictureState::None);

    // Free the buffer and make new ones of the same size until one lands at the same address.
    note.data = model::Data();
    std::vector<std::shared_ptr<const Buffer>> held;
    // Failed tries are kept alive in held, which forces the allocator to hand out another address
    // next time. After 64 tries the loop gives up, and the checks below then hold for a buffer at
    // a different address.
    for (int i = 0; i < 64 && note.data.buffer().get() != first_address; ++i) {
        auto buffer = std::make_shared<const Buffer>(good);
        held.push_back(buffer);
        note.data = model::Data(buffer);
    }
    // A cache that told buffers apart by address alone would answer None here, from the entry of
    // the freed one.
    EXPECT_EQ(pictures.lookup(note).state, PictureState::Pending);
    pictures.settle();
    EXPECT_EQ(pictures.lookup(note).state, PictureState::Ready);
    EXPECT_EQ(pictures.header_reads(), 2u);
}

TEST(Pictures, KeepsOnlyTheNamedNotes) {
    Pictures pictures;
    const model::NoteBlock a = picture(Buffer{1}), b = picture(Buffer{2});
    pictures.lookup(a);
    pictures.lookup(b);
    pictures.keep_only({b.id});
    EXPECT_EQ(pictures.size(), 1u);
    pictures.lookup(b);
    // Two reads are the first lookups of a and b. The later lookup of b adds none, so its entry
    // survived.
    EXPECT_EQ(pictures.header_reads(), 2u);
}

TEST(Pictures, AResultArrivingAfterTheCacheIsGoneIsDropped) {
    {
        Pictures pictures;
        // The cache is destroyed right after this lookup, while the decode may still be running.
        pictures.lookup(picture(encoded(200, 200, "PNG")));
    }
    // First the workers finish, then the calls they queued for this thread are delivered. In the
    // other order a late result could stay queued and go untested. Nothing is compared: the test
    // passes if delivery does not touch the destroyed cache.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
    SUCCEED();
}

TEST(Picture, ShowsSmallFromAHalvedCopyScaledOnce) {
    QImage image(1000, 500, QImage::Format_RGB32);
    image.fill(Qt::red);
    const Picture picture(image);
    EXPECT_EQ(picture.size(), QSize(1000, 500));
    const QImage& small = picture.at(QSize(100, 50));
    EXPECT_EQ(small.size(), QSize(100, 50));
    EXPECT_EQ(small.pixel(50, 25), QColor(Qt::red).rgb());
    // Addresses are compared, not pixels: the same size must return the same stored copy, and the
    // picture's own size must return the original without a copy.
    EXPECT_EQ(&picture.at(QSize(100, 50)), &small);
    EXPECT_EQ(&picture.at(QSize(1000, 500)), &picture.full());
    EXPECT_EQ(picture.at(QSize(1500, 750)).size(), QSize(1500, 750));
}
