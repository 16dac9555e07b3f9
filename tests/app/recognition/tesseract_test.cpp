// The real engine, with the English data installed with the program.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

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
    // A QImage made from a size and format starts with undefined pixels, so the fill comes before
    // any drawing.
    image.fill(Qt::white);
    {
        // The painter lives in its own block so that it has finished with the image before the
        // image is saved.
        QPainter painter(&image);
        QFont font("DejaVu Sans");
        font.setPixelSize(28);
        painter.setFont(font);
        painter.setPen(Qt::black);
        // drawText takes y as the text's baseline. Two lines land at 40 and 84, which fits the
        // 120-pixel pictures used below, and one line at 40 fits the 80-pixel ones.
        int y = 40;
        for (const QString& line : lines) {
            painter.drawText(24, y, line);
            y += 44;
        }
    }
    // Encoding goes through an in-memory buffer, so no test needs a picture file. The bytes are
    // then copied out, because the QByteArray ends with this function.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return {bytes.begin(), bytes.end()};
}

// Linux lists one directory per live thread under /proc/self/task, and directory_iterator skips
// the dot entries, so the number of entries is the number of threads.
std::size_t threads_of_this_process() {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) ++count;
    return count;
}

}  // namespace

TEST(Tesseract, ReadsTypedWordsOneLineEach) {
    ocr::TesseractRecogniser engine;
    // The bytes are a temporary that lives until the end of this full expression, long enough for
    // the read. The text is returned on its own and stays usable afterwards.
    const auto text = engine.read_text(typed({"The quick brown fox", "jumps over the lazy dog"}, {640, 120}));
    ASSERT_TRUE(text) << text.error().message;
    EXPECT_EQ(*text, "The quick brown fox\njumps over the lazy dog");

    // The engine is kept: a second picture, in another format, reads with it.
    const auto again = engine.read_text(typed({"Fire exit"}, {400, 80}, "jpeg"));
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(*again, "Fire exit");

    // A picture with no text is a successful read of an empty string, not an error.
    const auto blank = engine.read_text(typed({}, {200, 100}));
    ASSERT_TRUE(blank) << blank.error().message;
    EXPECT_EQ(*blank, "");
}

TEST(Tesseract, BytesThatAreNoPictureNeverReachTheEngine) {
    // Without language data the engine cannot start, so reaching it would say so.
    ocr::TesseractRecogniser engine("/nonexistent/tessdata");
    // The bytes begin like a PDF, so the refusal must come from looking at the content: no file
    // name or type is passed along.
    const std::string junk = "%PDF-1.7 not a picture";
    const auto text = engine.read_text({reinterpret_cast<const std::uint8_t*>(junk.data()), junk.size()});
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error(), (ocr::ReadError{ocr::ReadError::Kind::Picture, "The picture is not a PNG, JPEG or WebP file."}));

    // The same engine object now gets a real picture. It passes the format check and so meets the
    // missing folder, which shows that the load failure is reported by the read and not by the
    // constructor.
    const auto picture = engine.read_text(typed({"Fire exit"}, {400, 80}));
    ASSERT_FALSE(picture);
    EXPECT_EQ(picture.error().kind, ocr::ReadError::Kind::EngineUnavailable);
    EXPECT_EQ(picture.error().message, "Tesseract could not load its English language data.");
}

// Stopping before the first read is enough to make that read fail. The kind is Picture even though
// the picture is good, so callers can't tell a stop from a bad picture by kind alone.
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
    // The picture is made before the first count, so any thread Qt starts for drawing or encoding
    // is already in it and the difference comes from the read.
    const auto picture = typed({"The quick brown fox", "jumps over the lazy dog"}, {640, 120});
    const std::size_t before = threads_of_this_process();
    ASSERT_TRUE(engine.read_text(picture));
    EXPECT_EQ(threads_of_this_process(), before);
}

// English comes first in each result, even with nothing installed. Languages of the locales follow
// in locale order, if their data is installed, without repeats: "de-DE", "de" and "en-US" give
// "eng+deu", since the second German entry and English add nothing new.
TEST(TesseractLanguages, EnglishAndTheInstalledLanguagesOfTheUsersLocales) {
    struct Case {
        std::vector<std::string> locales;
        std::vector<std::string> installed;
        std::string languages;
    };
    const std::vector<std::string> many{"eng", "osd", "deu", "fra", "por", "spa", "chi_sim", "chi_tra",
                                        "srp", "srp_latn", "nor", "jpn"};
    // Some locales need more than their language code. Chinese is split by region (TW and HK
    // traditional, CN simplified), Serbian by the script subtag, and "nb" maps to "nor". Both "-"
    // and "_" separate the parts, and "C", "POSIX" and an empty locale add nothing.
    const Case cases[] = {
        {{"de-DE", "de", "en-US"}, many, "eng+deu"},
        {{"en_GB"}, many, "eng"},
        {{"pt-BR", "es_ES"}, many, "eng+por+spa"},
        {{"fr_CA"}, {"eng", "deu"}, "eng"},  // not installed: English alone
        {{"zh-TW"}, many, "eng+chi_tra"},
        {{"zh_HK"}, many, "eng+chi_tra"},
        {{"zh_CN"}, many, "eng+chi_sim"},
        {{"sr-Latn-RS"}, many, "eng+srp_latn"},
        {{"sr_RS"}, many, "eng+srp"},
        {{"nb_NO"}, many, "eng+nor"},
        {{"ja_JP", "ja"}, many, "eng+jpn"},
        {{"C"}, many, "eng"},
        {{"POSIX", ""}, many, "eng"},
        {{}, {}, "eng"},
    };
    for (const Case& c : cases) {
        std::string name;
        for (const auto& locale : c.locales) name += locale + " ";
        EXPECT_EQ(ocr::recognition_languages(c.locales, c.installed), c.languages) << name;
    }
}

namespace {

// The folder the English data was installed in.
std::filesystem::path installed_tessdata() {
    // Candidates are tried in order and the first that holds eng.traineddata wins, so the
    // environment variable takes precedence over the fixed folders. An empty path means none did.
    std::vector<std::filesystem::path> candidates;
    // getenv gives null for an unset variable, and a path can't be built from null.
    if (const char* prefix = std::getenv("TESSDATA_PREFIX")) candidates.emplace_back(prefix);
    candidates.emplace_back("/usr/share/tesseract-ocr/5/tessdata");
    candidates.emplace_back("/usr/share/tesseract-ocr/4.00/tessdata");
    for (const auto& folder : candidates)
        if (std::filesystem::exists(folder / "eng.traineddata")) return folder;
    return {};
}

}  // namespace

TEST(TesseractLanguages, TheEngineLoadsTheLocalesLanguagesAndFallsBackToEnglish) {
    const std::filesystem::path system = installed_tessdata();
    ASSERT_FALSE(system.empty()) << "tesseract-ocr-eng is installed by the install script";
    // The process id keeps test programs running side by side out of each other's folder;
    // create_symlink throws if the link already exists.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("pimo-tessdata-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // A second language: English's own model under another language's name.
    std::filesystem::create_symlink(system / "eng.traineddata", folder / "eng.traineddata");
    std::filesystem::create_symlink(system / "eng.traineddata", folder / "deu.traineddata");
    // A language whose data is damaged.
    std::ofstream(folder / "fra.traineddata") << "not a model";

    {
        // The locales are passed in, so the result doesn't depend on the settings of the machine
        // running the test.
        ocr::TesseractRecogniser engine(folder.string(), {"de-DE", "de"});
        const auto text = engine.read_text(typed({"Fire exit"}, {400, 80}));
        ASSERT_TRUE(text) << text.error().message;
        EXPECT_EQ(*text, "Fire exit");
        EXPECT_EQ(engine.languages(), "eng+deu");
    }
    {
        // The damaged file is present under the right name, so the failure comes at loading. The
        // read must still succeed, and languages() must report what was loaded instead of what was
        // asked for.
        ocr::TesseractRecogniser engine(folder.string(), {"fr_FR"});
        const auto text = engine.read_text(typed({"Fire exit"}, {400, 80}));
        ASSERT_TRUE(text) << text.error().message;
        EXPECT_EQ(*text, "Fire exit");
        EXPECT_EQ(engine.languages(), "eng") << "damaged data leaves English alone";
    }
    // remove_all deletes the links themselves and doesn't follow them, so the installed data
    // stays.
    std::filesystem::remove_all(folder);
}
