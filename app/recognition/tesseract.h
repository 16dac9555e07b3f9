#pragma once
// The text recogniser of the program: Tesseract with its English LSTM model and
// automatic page segmentation. The engine is made on first use, on the thread
// that reads, and kept for every later picture.

#include <atomic>
#include <memory>
#include <optional>
#include <string>

#include "app/recognition/ocr.h"

namespace tesseract {
class TessBaseAPI;
}

namespace pimo::ocr {

class TesseractRecogniser final : public Recogniser {
public:
    // `data_folder` holds "eng.traineddata"; empty means Tesseract's own default.
    explicit TesseractRecogniser(std::string data_folder = {});
    ~TesseractRecogniser() override;

    TesseractRecogniser(const TesseractRecogniser&) = delete;
    TesseractRecogniser& operator=(const TesseractRecogniser&) = delete;

    ReadResult read_text(std::span<const std::uint8_t> picture) override;

    void stop() override;

private:
    // The engine, made once; none with the reason when it cannot be made.
    tesseract::TessBaseAPI* engine();

    std::string data_folder_;
    std::unique_ptr<tesseract::TessBaseAPI> api_;
    std::optional<std::string> unavailable_;
    std::atomic<bool> stopped_{false};
};

}  // namespace pimo::ocr
