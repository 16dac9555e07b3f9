#include "app/recognition/tesseract.h"

#include <omp.h>

#include <algorithm>
#include <memory>

#include <QLocale>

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

// Tesseract's names for a locale's language, the most particular first: the
// language with its script ("srp_latn"), then the language alone ("srp").
std::vector<std::string> tesseract_names(const std::string& locale_name) {
    const QLocale locale(QString::fromStdString(locale_name));
    const QLocale::Language language = locale.language();
    if (language == QLocale::C || language == QLocale::AnyLanguage) return {};
    if (language == QLocale::Chinese) {
        const bool traditional = locale.script() == QLocale::TraditionalChineseScript ||
                                 locale.territory() == QLocale::Taiwan || locale.territory() == QLocale::HongKong ||
                                 locale.territory() == QLocale::Macao;
        return {traditional ? "chi_tra" : "chi_sim"};
    }
    // Tesseract has one Norwegian.
    if (language == QLocale::NorwegianBokmal || language == QLocale::NorwegianNynorsk) return {"nor"};
    QString code = QLocale::languageToCode(language, QLocale::ISO639Part2T);
    if (code.isEmpty()) code = QLocale::languageToCode(language, QLocale::ISO639Part3);
    if (code.isEmpty()) return {};
    std::vector<std::string> names;
    if (locale.script() != QLocale::AnyScript)
        names.push_back((code + "_" + QLocale::scriptToCode(locale.script()).toLower()).toStdString());
    names.push_back(code.toStdString());
    return names;
}

}  // namespace

std::vector<std::string> user_locales() {
    std::vector<std::string> out;
    const QLocale system = QLocale::system();
    for (const QString& name : system.uiLanguages()) out.push_back(name.toStdString());
    out.push_back(system.name().toStdString());
    return out;
}

std::string recognition_languages(const std::vector<std::string>& locales, const std::vector<std::string>& installed) {
    std::vector<std::string> chosen{"eng"};
    for (const std::string& locale : locales) {
        for (const std::string& name : tesseract_names(locale)) {
            if (std::find(installed.begin(), installed.end(), name) == installed.end()) continue;
            if (std::find(chosen.begin(), chosen.end(), name) == chosen.end()) chosen.push_back(name);
            break;
        }
    }
    std::string joined;
    for (const std::string& name : chosen) joined += (joined.empty() ? "" : "+") + name;
    return joined;
}

TesseractRecogniser::TesseractRecogniser(std::string data_folder, std::vector<std::string> locales)
    : data_folder_(std::move(data_folder)), locales_(std::move(locales)) {}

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
    // The other languages are known only once the data folder is: English is
    // loaded again with them. A language whose data will not load is left out
    // by the engine itself.
    std::vector<std::string> installed;
    api->GetAvailableLanguagesAsVector(&installed);
    if (const std::string wanted = recognition_languages(locales_, installed); wanted != "eng") {
        if (api->Init(folder, wanted.c_str(), tesseract::OEM_LSTM_ONLY) != 0 &&
            api->Init(folder, "eng", tesseract::OEM_LSTM_ONLY) != 0) {
            unavailable_ = "Tesseract could not load its English language data.";
            return nullptr;
        }
    }
    std::vector<std::string> loaded;
    api->GetLoadedLanguagesAsVector(&loaded);
    for (const std::string& language : loaded) languages_ += (languages_.empty() ? "" : "+") + language;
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
