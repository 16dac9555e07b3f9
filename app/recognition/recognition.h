#pragma once
// Background text recognition of pictures and handwriting: which source to read
// next, reading it away from the UI thread, and keeping what was read in memory
// (for the search and "Copy Text") and in the store (so it survives a restart).
//
// Everything here lives on the UI thread. A source is read one at a time, 2 s
// after the last change of the document, and read again only when the digest of
// its content changes. Only what was really read is stored: a read that failed
// holds no text for the rest of this run, and is tried again at the next start.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <QObject>

#include "app/platform/clipboard.h"
#include "app/recognition/ocr.h"
#include "app/recognition/timer.h"
#include "app/recognition/worker.h"
#include "core/recognition.h"
#include "core/session.h"
#include "store/error.h"
#include "store/recognized.h"

namespace pimo::store {
class Store;
}

namespace pimo::ocr {

// The store's table of recognised texts, as recognition uses it.
class TextStore {
public:
    virtual ~TextStore() = default;

    virtual store::Result<store::RecognizedTexts> recognized() = 0;
    virtual store::Result<void> forget_recognized(const std::unordered_set<std::string>& keep) = 0;
    virtual store::Result<void> keep_recognized(std::string_view key, std::string_view digest, std::string_view text) = 0;
};

// The notebook database's table.
class StoreTexts final : public TextStore {
public:
    explicit StoreTexts(store::Store& store) : store_(store) {}

    store::Result<store::RecognizedTexts> recognized() override;
    store::Result<void> forget_recognized(const std::unordered_set<std::string>& keep) override;
    store::Result<void> keep_recognized(std::string_view key, std::string_view digest, std::string_view text) override;

    // While another connection writes the file, a row written here would wait for
    // it, and the window with it: rows to keep wait in memory until `release`,
    // which writes them in one transaction, the last for each source.
    void hold() { held_ = true; }
    store::Result<void> release();

private:
    store::Store& store_;
    bool held_ = false;
    store::RecognizedTexts waiting_;
};

// PNG bytes of handwriting strokes drawn for reading; none when nothing can be
// drawn. Pure: it runs on the recognition worker.
using HandwritingPicture = std::function<std::optional<std::vector<std::uint8_t>>(const std::vector<model::InkStroke>&)>;

// What recognition reads and writes around it.
struct Seams {
    const Session* session = nullptr;
    TextStore* store = nullptr;  // none when storage is unavailable: nothing is kept
    Clipboard* clipboard = nullptr;
    // Sets the status bar's status text and repaints.
    std::function<void(const std::string&)> set_status;
    // Writes one line, given without its line feed, to standard error.
    std::function<void(const std::string&)> error_line;
    // None: handwriting is not read.
    HandwritingPicture handwriting_picture;
};

class Recognition : public QObject {
public:
    static constexpr std::chrono::milliseconds kStartDelay{2000};
    // Pictures not hashed yet are hashed on the worker once they add up to more
    // than this: at start that is every picture of the notebook, which would hold
    // up the window for seconds.
    static constexpr std::size_t kHashHere = 1 << 20;

    // `executor` outlives this object; `pending` is the slot of the delayed start.
    Recognition(Seams seams, Executor& executor, std::unique_ptr<Timer> pending);

    // Once, after the workspace is loaded: forgets the stored texts of sources that
    // no longer exist, loads the rest and starts reading what is stale.
    void start_recognition();
    // After every document change: reading starts 2 s after the last one.
    void schedule_recognition();
    // Starts reading the first source whose text is missing or stale, unless a
    // read is running already (its end continues the chain).
    void recognize_next();
    // Writes one row; a failure is one line on standard error.
    void keep_recognized(const std::string& key, const std::string& digest, const std::string& text);
    // Copies a picture's recognised text to the clipboard and says so in the status text.
    void copy_picture_text(std::string_view container_id);

    // The recognised text of a source key, whatever the digest; what the search reads.
    std::optional<std::string> text(std::string_view key) const;
    const store::RecognizedTexts& cache() const { return cache_; }
    bool running() const { return running_.has_value(); }
    bool pending() const { return pending_->waiting(); }
    // Set once the engine could not start: nothing is read again in this run.
    bool engine_unavailable() const { return engine_unavailable_; }

private:
    // What the worker is busy with: reading one source, or hashing pictures.
    struct Job {
        std::string key;  // empty while hashing
        std::string digest;
    };
    // One page's sources as last listed. The page's handle is held, so the page is
    // copied before anything changes it: while the workspace holds this very object,
    // its sources are as listed, and its strokes are those the ink digest came from.
    struct PageSources {
        model::PageRef page;
        std::vector<recognition::ListedSource> sources;
        bool read = false;  // every source holds its text for its digest, or is left unread
    };

    // Brings the listing in step with the workspace, listing again only the pages that
    // are not the objects listed, so that a step costs what changed, not the notebook;
    // false when their pictures went to be hashed on the worker first.
    bool refresh_listing();
    PageSources list_page(const model::PageRef& page, const PageSources* before);
    // Starts hashing the pictures of these pages that the memo does not know on the
    // worker; false when they are few enough to be hashed here.
    bool hash_elsewhere(const std::vector<const model::PageRef*>& pages);
    // The first source in workspace order whose text is missing or stale; the pages
    // passed on the way are marked read.
    const recognition::ListedSource* next_stale();
    void finish(const Job& job, ReadResult result);

    Seams seams_;
    Executor& executor_;
    std::optional<Job> running_;
    std::unique_ptr<Timer> pending_;
    store::RecognizedTexts cache_;
    recognition::Digests digests_;
    std::vector<PageSources> listed_;  // workspace order
    bool engine_unavailable_ = false;
};

}  // namespace pimo::ocr
