#include "app/recognition/tesseract.h"

#include <omp.h>

#include <memory>

#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include "app/recognition/picture.h"

namespace pimo::ocr {

namespace {

std::string_view trimmed(std::string_view line) {
    constexpr std::string_view kSpace = " \t\n\r\f\v";
    const auto first = line.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    return line.substr(first, line.find_last_not_of(kSpace) - first + 1);
}

bool cancelled(void* stopped, int /*words*/) { return static_cast<std::atomic<bool>*>(stopped)->load(); }

}  // namespace

TesseractRecogniser::TesseractRecogniser(std::string data_folder) : data_folder_(std::move(data_folder)) {}

TesseractRecogniser::~TesseractRecogniser() {
    if (api_) api_->End();
}

void TesseractRecogniser::stop() { stopped_ = true; }

tesseract::TessBaseAPI* TesseractRecogniser::engine() {
    if (api_ || unavailable_) return api_.get();
    // The OpenMP runtime read its environment (OMP_THREAD_LIMIT too) when it was
    // loaded, before main(), so no limit set by the program reaches it. Programs
    // that link the inline entry points of engine_threads.cpp, as every program
    // here does, never reach the runtime's regions at all; for any other, no
    // parallel level is active, so a region started from this thread stays on it.
    omp_set_max_active_levels(0);
    auto api = std::make_unique<tesseract::TessBaseAPI>();
    // The engine's diagnostics ("Estimating resolution as …") are not the user's concern.
    api->SetVariable("debug_file", "/dev/null");
    const char* folder = data_folder_.empty() ? nullptr : data_folder_.c_str();
    if (api->Init(folder, "eng", tesseract::OEM_LSTM_ONLY) != 0) {
        unavailable_ = "Tesseract could not load its English language data.";
        return nullptr;
    }
    api->SetPageSegMode(tesseract::PSM_AUTO);
    api_ = std::move(api);
    return api_.get();
}

ReadResult TesseractRecogniser::read_text(std::span<const std::uint8_t> picture) {
    // The picture is checked before the engine is made: bytes that are no
    // picture never reach it.
    auto pixels = decode_for_reading(picture);
    if (!pixels) return std::unexpected(ReadError{ReadError::Kind::Picture, std::move(pixels.error())});
    if (stopped_) return std::unexpected(ReadError{ReadError::Kind::Picture, "Text recognition was stopped."});

    tesseract::TessBaseAPI* api = engine();
    if (!api) return std::unexpected(ReadError{ReadError::Kind::EngineUnavailable, *unavailable_});

    api->SetImage(pixels->constBits(), pixels->width(), pixels->height(), 1,
                  static_cast<int>(pixels->bytesPerLine()));
    tesseract::ETEXT_DESC monitor;
    monitor.cancel = &cancelled;
    monitor.cancel_this = &stopped_;
    const int failed = api->Recognize(&monitor);
    if (failed != 0 || stopped_) {
        api->Clear();
        return std::unexpected(ReadError{ReadError::Kind::Picture, "The text in the picture could not be read."});
    }

    std::string text;
    std::unique_ptr<tesseract::ResultIterator> lines(api->GetIterator());
    if (lines && !lines->Empty(tesseract::RIL_TEXTLINE)) {
        do {
            const std::unique_ptr<char[]> line(lines->GetUTF8Text(tesseract::RIL_TEXTLINE));
            if (!line) continue;
            const std::string_view kept = trimmed(line.get());
            if (kept.empty()) continue;
            if (!text.empty()) text += '\n';
            text += kept;
        } while (lines->Next(tesseract::RIL_TEXTLINE));
    }
    lines.reset();
    api->Clear();
    return text;
}

}  // namespace pimo::ocr
