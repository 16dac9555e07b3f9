#include "app/recognition/recognition.h"

#include <algorithm>

#include <QPointer>

#include "core/blocks.h"
#include "core/text.h"
#include "store/store.h"

namespace pimo::ocr {

store::Result<store::RecognizedTexts> StoreTexts::recognized() { return store_.recognized(); }

store::Result<void> StoreTexts::forget_recognized(const std::unordered_set<std::string>& keep) {
    return store_.forget_recognized(keep);
}

store::Result<void> StoreTexts::keep_recognized(std::string_view key, std::string_view digest, std::string_view text) {
    return store_.keep_recognized(key, digest, text);
}

Recognition::Recognition(Seams seams, Executor& executor, std::unique_ptr<Timer> pending)
    : seams_(std::move(seams)), executor_(executor), pending_(std::move(pending)) {}

void Recognition::start_recognition() {
    // Only the keys matter here: pictures are not hashed, and ink is hashed only to
    // know whether a page has any (the memo keeps that work for the first reading).
    const auto listed = recognition::sources(
        seams_.session->workspace(), [](const model::NoteBlock&) { return std::string(); },
        [this](const model::NotePage& page) { return ink_digest(page); });
    std::unordered_set<std::string> live;
    live.reserve(listed.size());
    for (const recognition::ListedSource& source : listed) live.insert(source.source.key());

    if (seams_.store) {
        // Failures leave what can be had: the rows stay, or the cache starts empty.
        (void)seams_.store->forget_recognized(live);
        if (auto rows = seams_.store->recognized()) cache_ = std::move(*rows);
    }
    std::erase_if(cache_, [&](const auto& entry) { return !live.contains(entry.first); });
    recognize_next();
}

void Recognition::schedule_recognition() {
    pending_->start(kStartDelay, [this] { recognize_next(); });
}

std::optional<std::string> Recognition::ink_digest(const model::NotePage& page) {
    const auto found = ink_digests_.find(page.id);
    if (found != ink_digests_.end()) {
        // Comparing the strokes costs less than hashing them again.
        const std::vector<model::InkStroke>& known = found->second.strokes;
        auto next = known.begin();
        bool same = true;
        for (const model::InkStroke& stroke : page.ink) {
            if (!stroke.is_free()) continue;
            if (next == known.end() || !(*next == stroke)) {
                same = false;
                break;
            }
            ++next;
        }
        if (same && next == known.end()) return found->second.digest;
    }
    std::optional<std::string> digest = recognition::ink_digest(page);
    ink_digests_.insert_or_assign(page.id, InkMemo{recognition::handwriting(page), digest});
    return digest;
}

bool Recognition::hash_elsewhere() {
    std::vector<model::Data> unknown;
    std::unordered_set<const model::Data::Buffer*> seen;
    std::size_t bytes = 0;
    for (const model::Notebook& notebook : seams_.session->workspace().notebooks)
        for (const model::NoteSection& section : notebook.sections)
            for (const model::PageRef& page : section.pages)
                for (const model::NoteBlock& block : page->blocks) {
                    if (block.kind != model::BlockKind::Image || digests_.knows(block.data)) continue;
                    if (!seen.insert(block.data.buffer().get()).second) continue;
                    unknown.push_back(block.data);
                    bytes += block.data.size();
                }
    if (bytes <= kHashHere) return false;

    auto digests = std::make_shared<std::vector<std::string>>();
    running_ = Job{};
    executor_.run(
        [unknown, digests](Recogniser&) {
            for (const model::Data& data : unknown) digests->push_back(recognition::digest(data.bytes()));
        },
        [owner = QPointer<Recognition>(this), unknown, digests] {
            if (!owner) return;
            for (std::size_t i = 0; i < unknown.size(); ++i) owner->digests_.remember(unknown[i], (*digests)[i]);
            owner->running_.reset();
            owner->recognize_next();
        });
    return true;
}

void Recognition::recognize_next() {
    if (running_ || engine_unavailable_) return;
    digests_.drop_dead();
    std::erase_if(ink_digests_, [this](const auto& memo) { return !seams_.session->page(memo.first); });
    if (hash_elsewhere()) return;
    const auto listed = recognition::sources(
        seams_.session->workspace(), [this](const model::NoteBlock& block) { return digests_.of(block.data); },
        [this](const model::NotePage& page) { return ink_digest(page); });
    const auto stale = std::find_if(listed.begin(), listed.end(), [&](const recognition::ListedSource& listed_source) {
        // Without a way to draw handwriting it stays unread, rather than be stored as holding no text.
        if (listed_source.source.kind == recognition::Source::Kind::Ink && !seams_.handwriting_picture) return false;
        const auto cached = cache_.find(listed_source.source.key());
        return cached == cache_.end() || cached->second.digest != listed_source.digest;
    });
    if (stale == listed.end()) return;

    // The inputs are gathered here, on the UI thread; the work gets its own copies.
    const recognition::Source& source = stale->source;
    const model::NotePage* page = seams_.session->page(source.page_id);
    if (!page) return;
    std::function<ReadResult(Recogniser&)> read;
    if (source.kind == recognition::Source::Kind::Picture) {
        const model::NoteBlock* block = model::find_block(*page, source.container_id);
        if (!block || !block->data) return;
        read = [bytes = block->data.buffer()](Recogniser& recogniser) { return recogniser.read_text(*bytes); };
    } else {
        read = [strokes = recognition::handwriting(*page),
                draw = seams_.handwriting_picture](Recogniser& recogniser) -> ReadResult {
            const auto picture = draw ? draw(strokes) : std::nullopt;
            if (!picture) return std::string();
            return recogniser.read_text(*picture);
        };
    }

    running_ = Job{source.key(), stale->digest};
    auto result = std::make_shared<ReadResult>();
    executor_.run([read = std::move(read), result](Recogniser& recogniser) { *result = read(recogniser); },
                  [owner = QPointer<Recognition>(this), job = *running_, result] {
                      if (owner) owner->finish(job, std::move(*result));
                  });
}

void Recognition::finish(const Job& job, ReadResult result) {
    running_.reset();
    if (!result && result.error().kind == ReadError::Kind::EngineUnavailable) {
        // Nothing was read, so nothing is kept; and the engine is not tried again
        // after every change.
        engine_unavailable_ = true;
        if (seams_.error_line) seams_.error_line("pimo: could not recognize text: " + result.error().message);
        return;
    }
    // A read that failed (the picture could not be decoded with the memory at hand,
    // the engine gave up, the read was stopped) says nothing about the picture: it
    // holds no text for this run but is not stored, so the next start reads it again.
    if (result) keep_recognized(job.key, job.digest, *result);
    cache_.insert_or_assign(job.key, store::RecognizedText{job.digest, result ? std::move(*result) : std::string()});
    recognize_next();
}

void Recognition::keep_recognized(const std::string& key, const std::string& digest, const std::string& text) {
    if (!seams_.store) return;
    const auto kept = seams_.store->keep_recognized(key, digest, text);
    if (!kept && seams_.error_line)
        seams_.error_line("pimo: could not keep recognized text: " + kept.error().to_string());
}

void Recognition::copy_picture_text(std::string_view container_id) {
    const auto cached = cache_.find("picture:" + std::string(container_id));
    std::string status;
    if (cached == cache_.end()) {
        status = "The picture hasn't been read yet; try again in a moment";
    } else if (text::trim(cached->second.text).empty()) {
        status = "No text was found in this picture";
    } else {
        seams_.clipboard->set_text(cached->second.text);
        status = "Copied the text in the picture";
    }
    seams_.set_status(status);
}

std::optional<std::string> Recognition::text(std::string_view key) const {
    const auto found = cache_.find(std::string(key));
    if (found == cache_.end()) return std::nullopt;
    return found->second.text;
}

}  // namespace pimo::ocr
