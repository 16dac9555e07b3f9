// Text recognition in the window: the state made once the workspace is loaded,
// the reading scheduled after every change, and "Copy Text" of a picture.

#include "app/export/png.h"
#include "app/recognition/tesseract.h"
#include "app/workbench/batch.h"
#include "app/workbench/workbench.h"

namespace pimo::workbench {

void Workbench::start_recognition() {
    ocr::Executor* executor = services_.recognition_executor;
    // An executor supplied by the services is used as it is; otherwise the workbench creates a
    // Tesseract worker and owns it.
    if (!executor) {
        recognition_worker_ = std::make_unique<ocr::Worker>(std::make_unique<ocr::TesseractRecogniser>());
        executor = recognition_worker_.get();
    }
    // Without a store no StoreTexts is made here, and get() below then passes on a null pointer.
    if (Store* store = saving.store()) recognition_texts_ = std::make_unique<ocr::StoreTexts>(*store);
    ocr::Seams seams;
    // The seams hold pointers to the workbench's own members, and two callbacks capture `this`, so
    // the recognition object must not be used after the workbench is gone.
    seams.session = &session;
    seams.store = recognition_texts_.get();
    seams.clipboard = &services_.clipboard;
    seams.set_status = [this](const std::string& text) { tell(text); };
    seams.error_line = [this](const std::string& line) { services_.errors.line(line); };
    seams.handwriting_picture = [](const std::vector<model::InkStroke>& strokes) {
        return png::handwriting_picture(strokes);
    };
    recognition_ = std::make_unique<ocr::Recognition>(std::move(seams), *executor,
                                                      std::make_unique<ocr::ClockTimer>(services_.clock));
    recognition_->start_recognition();
}

void Workbench::schedule_recognition() {
    // Changes that arrive before start_recognition has created the object are passed over.
    if (recognition_) recognition_->schedule_recognition();
}

void Workbench::copy_picture_text(std::string_view container_id) {
    Batch batch(*this);
    recognition_->copy_picture_text(container_id);
}

}  // namespace pimo::workbench
