#pragma once
// The text recogniser of the program: Tesseract's LSTM models with automatic page
// segmentation, English and the installed languages of the user's locales. The
// engine is made on first use, on the thread that reads, and kept for every
// later picture.

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/recognition/ocr.h"

namespace tesseract {
class TessBaseAPI;
}

namespace pimo::ocr {

// The user's languages, most wanted first, as locale names ("de_DE", "pt-BR").
std::vector<std::string> user_locales();

// The languages to read in, as Tesseract names them joined by "+": English first,
// then each installed language (a name of `installed`, "deu" for deu.traineddata)
// that one of the locales names, in the locales' order. "eng" alone when none is
// installed.
std::string recognition_languages(const std::vector<std::string>& locales, const std::vector<std::string>& installed);

class TesseractRecogniser final : public Recogniser {
public:
    // `data_folder` holds "eng.traineddata" and the other languages' data; empty
    // means Tesseract's own default. `locales` choose the languages beside English.
    explicit TesseractRecogniser(std::string data_folder = {}, std::vector<std::string> locales = user_locales());
    ~TesseractRecogniser() override;

    TesseractRecogniser(const TesseractRecogniser&) = delete;
    TesseractRecogniser& operator=(const TesseractRecogniser&) = delete;

    ReadResult read_text(std::span<const std::uint8_t> picture) override;

    void stop() override;

    // The languages the engine reads in ("eng+deu"); empty until the engine is made
    // or when it could not be.
    std::string languages() const { return languages_; }

private:
    // The engine, made once; none with the reason when it cannot be made.
    tesseract::TessBaseAPI* engine();

    std::string data_folder_;
    std::vector<std::string> locales_;
    std::string languages_;
    std::unique_ptr<tesseract::TessBaseAPI> api_;
    std::optional<std::string> unavailable_;
    std::atomic<bool> stopped_{false};
};

}  // namespace pimo::ocr
