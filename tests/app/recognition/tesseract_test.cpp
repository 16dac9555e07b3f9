// The real engine, with the English data installed with the program.

#include <gtest/gtest.h>

#include <filesystem>

#include <QBuffer>
#include <QFont>
#include <QImage>
#include <QPainter>

#include "app/recognition/tesseract.h"

using namespace pimo;

namespace {

// Typed lines, black on white, as PNG bytes.
std::vector<std::uint8_t> typed(const std::vector<QString>& lines, QSize size, const char* format = "png") {
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        QFont font("DejaVu Sans");
        font.setPixelSize(28);
        painter.setFont(font);
        painter.setPen(Qt::black);
        int y = 40;
        for (const QString& line : lines) {
            painter.drawText(24, y, line);
            y += 44;
        }
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return {bytes.begin(), bytes.end()};
}

std::size_t threads_of_this_process() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

}  // namespace

TEST(Tesseract, ReadsTypedWordsOneLineEach) {
    ocr::TesseractRecogniser engine;
    const auto text = engine.read_text(typed({"The quick brown fox", "jumps over the lazy dog"}, {640, 120}));
    ASSERT_TRUE(text) << text.error().message;
    EXPECT_EQ(*text, "The quick brown fox\njumps over the lazy dog");

    // The engine is kept: a second picture, in another format, reads with it.
    const auto again = engine.read_text(typed({"Fire exit"}, {400, 80}, "jpeg"));
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(*again, "Fire exit");

    const auto blank = engine.read_text(typed({}, {200, 100}));
    ASSERT_TRUE(blank) << blank.error().message;
    EXPECT_EQ(*blank, "");
}

TEST(Tesseract, BytesThatAreNoPictureNeverReachTheEngine) {
    // Without language data the engine cannot start, so reaching it would say so.
    ocr::TesseractRecogniser engine("/nonexistent/tessdata");
    const std::string junk = "%PDF-1.7 not a picture";
    const auto text = engine.read_text({reinterpret_cast<const std::uint8_t*>(junk.data()), junk.size()});
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error(), (ocr::ReadError{ocr::ReadError::Kind::Picture, "The picture is not a PNG, JPEG or WebP file."}));

    const auto picture = engine.read_text(typed({"Fire exit"}, {400, 80}));
    ASSERT_FALSE(picture);
    EXPECT_EQ(picture.error().kind, ocr::ReadError::Kind::EngineUnavailable);
    EXPECT_EQ(picture.error().message, "Tesseract could not load its English language data.");
}

TEST(Tesseract, AStoppedEngineReadsNothingMore) {
    ocr::TesseractRecogniser engine;
    engine.stop();
    const auto text = engine.read_text(typed({"Fire exit"}, {400, 80}));
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().kind, ocr::ReadError::Kind::Picture);
}

TEST(Tesseract, ReadsOnTheCallingThreadAlone) {
    // The engine's OpenMP loops would otherwise start a pool of threads that
    // compete with the window for every core.
    ocr::TesseractRecogniser engine;
    const auto picture = typed({"The quick brown fox", "jumps over the lazy dog"}, {640, 120});
    const std::size_t before = threads_of_this_process();
    ASSERT_TRUE(engine.read_text(picture));
    EXPECT_EQ(threads_of_this_process(), before);
}
