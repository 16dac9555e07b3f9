/*
 * Keeps a recognised text for the pictures and handwriting of the workspace, cached by source key
 * together with the digest of what was read. The cycle turns in `recognize_next`: it refreshes the
 * page listing, takes the first source whose cached digest is missing or different, and hands one
 * job to the executor; `finish` stores the outcome and calls it again until nothing is stale.
 * `running_` admits one job at a time, be it a read or a batch of hashing. `start_recognition`
 * fills the cache from the store and enters the cycle at once, `schedule_recognition` after a
 * delay.
 */
#include "app/recognition/recognition.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>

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
    // While held, a later text for a key replaces the earlier one, and success is reported
    // although nothing has reached the store yet.
    if (held_) {
        waiting_.insert_or_assign(std::string(key), store::RecognizedText{std::string(digest), std::string(text)});
        return {};
    }
    return store_.keep_recognized(key, digest, text);
}

// Ends the holding and writes what waited as one batch. `waiting_` is empty afterwards whatever
// the store answers, and later texts go straight through.
store::Result<void> StoreTexts::release() {
    held_ = false;
    return store_.keep_recognized(std::exchange(waiting_, {}));
}

Recognition::Recognition(Seams seams, Executor& executor, std::unique_ptr<Timer> pending)
    : seams_(std::move(seams)), executor_(executor), pending_(std::move(pending)) {}

namespace {

bool has_handwriting(const model::NotePage& page) {
    return std::any_of(page.ink.begin(), page.ink.end(), [](const model::InkStroke& stroke) { return stroke.is_free(); });
}

// Whether both pages hold equal free strokes in the same order.
bool same_handwriting(const model::NotePage& a, const model::NotePage& b) {
    // Strokes that are not free are stepped over on both sides: free A, a shape, free B equals
    // free A, free B. Order counts, so B, A differs from A, B.
    auto i = a.ink.begin();
    auto j = b.ink.begin();
    for (;;) {
        while (i != a.ink.end() && !i->is_free()) ++i;
        while (j != b.ink.end() && !j->is_free()) ++j;
        // Equal only when both run out together; a free stroke left over on one side is a
        // difference.
        if (i == a.ink.end() || j == b.ink.end()) return i == a.ink.end() && j == b.ink.end();
        if (!(*i == *j)) return false;
        ++i;
        ++j;
    }
}

// Calls `visit` with each page of the workspace in order until it returns false.
template <typename Visit>
void each_page(const model::Workspace& workspace, Visit visit) {
    for (const model::Notebook& notebook : workspace.notebooks)
        for (const model::NoteSection& section : notebook.sections)
            for (const model::PageRef& page : section.pages)
                if (!visit(page)) return;
}

}  // namespace

// Brings store and cache in line with the sources the workspace has now, then starts reading.
void Recognition::start_recognition() {
    // Only the keys matter here: nothing is hashed, which the first reading does.
    const auto listed = recognition::sources(
        seams_.session->workspace(), [](const model::NoteBlock&) { return std::string(); },
        [](const model::NotePage& page) { return has_handwriting(page) ? std::optional<std::string>("") : std::nullopt; });
    std::unordered_set<std::string> live;
    live.reserve(listed.size());
    for (const recognition::ListedSource& source : listed) live.insert(source.source.key());

    if (seams_.store) {
        // Failures leave what can be had: the rows stay, or the cache starts empty.
        (void)seams_.store->forget_recognized(live);
        if (auto rows = seams_.store->recognized()) cache_ = std::move(*rows);
    }
    // Rows the store failed to forget come back with the others, so the cache is pruned by the
    // same keys.
    std::erase_if(cache_, [&](const auto& entry) { return !live.contains(entry.first); });
    // The texts are new: every page is looked at again.
    for (PageSources& entry : listed_) entry.read = false;
    recognize_next();
}

void Recognition::schedule_recognition() {
    // If a job is running when the timer fires, `recognize_next` returns at once; the job's
    // completion calls it again, unless the engine proved unavailable.
    pending_->start(kStartDelay, [this] { recognize_next(); });
}

// Lists one page's sources with their digests. `before` is the page's earlier entry, or null for a
// page not listed yet. The new entry is unread, so `next_stale` checks its sources against the
// cache.
Recognition::PageSources Recognition::list_page(const model::PageRef& page, const PageSources* before) {
    const auto ink = [before](const model::NotePage& now) -> std::optional<std::string> {
        // Comparing the strokes costs less than hashing them again.
        if (!before || !same_handwriting(*before->page, now)) return recognition::ink_digest(now);
        const auto& known = before->sources;
        // Relies on the ink source coming last in the list. If the last one is a picture, the page
        // had no handwriting, and equal strokes mean it still has none.
        if (known.empty() || known.back().source.kind != recognition::Source::Kind::Ink) return std::nullopt;
        return known.back().digest;
    };
    return PageSources{
        page, recognition::page_sources(*page, [this](const model::NoteBlock& block) { return digests_.of(block.data); }, ink),
        false};
}

// Brings `listed_` up to date with the workspace. False means a hashing job has been started
// instead: `listed_` is unchanged, and the job's completion calls `recognize_next`, which comes
// back here with those digests known.
bool Recognition::refresh_listing() {
    const model::Workspace& workspace = seams_.session->workspace();
    // A page edit leaves every page at its place: only the edited ones are listed again.
    std::vector<std::pair<std::size_t, const model::PageRef*>> changed;
    std::size_t at = 0;
    bool moved = false;
    each_page(workspace, [&](const model::PageRef& page) {
        // The same object at its place is unchanged; another object with the same id is an edit;
        // another id, or a place past the end of the listing, means pages moved, and the walk
        // stops.
        const bool same = at < listed_.size() && listed_[at].page.same(page);
        if (!same && (at >= listed_.size() || listed_[at].page->id != page->id)) {
            moved = true;
            return false;
        }
        if (!same) changed.emplace_back(at, &page);
        ++at;
        return true;
    });
    // The count catches pages removed at the end: with five listed and four walked, every id
    // matched, yet the listing is too long.
    if (!moved && at == listed_.size()) {
        if (changed.empty()) return true;
        std::vector<const model::PageRef*> fresh;
        for (const auto& [index, page] : changed) fresh.push_back(page);
        if (hash_elsewhere(fresh)) return false;
        for (const auto& [index, page] : changed) listed_[index] = list_page(*page, &listed_[index]);
        digests_.drop_dead();
        return true;
    }

    // Pages came, went or moved: what is still the same object is carried over.
    std::unordered_map<std::string_view, std::size_t> before;
    before.reserve(listed_.size());
    // The keys are views of ids held by the listed pages, so `listed_` may be replaced only after
    // the last lookup.
    for (std::size_t i = 0; i < listed_.size(); ++i) before.emplace(listed_[i].page->id, i);
    const auto earlier = [&](const model::PageRef& page) -> PageSources* {
        const auto found = before.find(page->id);
        return found == before.end() ? nullptr : &listed_[found->second];
    };
    std::vector<const model::PageRef*> fresh;
    each_page(workspace, [&](const model::PageRef& page) {
        const PageSources* known = earlier(page);
        if (!known || !known->page.same(page)) fresh.push_back(&page);
        return true;
    });
    if (hash_elsewhere(fresh)) return false;
    std::vector<PageSources> next;
    next.reserve(listed_.size() + fresh.size());
    each_page(workspace, [&](const model::PageRef& page) {
        PageSources* known = earlier(page);
        // An unchanged page keeps its entry, read mark included; an edited one is listed anew with
        // its old entry at hand for comparing ink. If B goes from A, B, C, the entries of A and C
        // move over and B's is dropped with the old listing.
        next.push_back(known && known->page.same(page) ? std::move(*known) : list_page(page, known));
        return true;
    });
    listed_ = std::move(next);
    digests_.drop_dead();
    return true;
}

// Collects the image data whose digests are not known yet. Up to `kHashHere` bytes it returns
// false and the caller hashes while listing; above that it occupies the job slot and returns true.
bool Recognition::hash_elsewhere(const std::vector<const model::PageRef*>& pages) {
    std::vector<model::Data> unknown;
    std::unordered_set<const model::Data::Buffer*> seen;
    std::size_t bytes = 0;
    for (const model::PageRef* page : pages)
        for (const model::NoteBlock& block : (*page)->blocks) {
            if (block.kind != model::BlockKind::Image || digests_.knows(block.data)) continue;
            // Blocks sharing a buffer count once: two blocks on one 3 MB buffer add 3 MB, not 6.
            if (!seen.insert(block.data.buffer().get()).second) continue;
            unknown.push_back(block.data);
            bytes += block.data.size();
        }
    if (bytes <= kHashHere) return false;

    auto digests = std::make_shared<std::vector<std::string>>();
    // An empty job has no source to finish; it only keeps `recognize_next` from starting another
    // meanwhile.
    running_ = Job{};
    executor_.run(
        [unknown, digests](Recogniser&) {
            // The work uses only its captured copies; `digests_` is changed in the completion,
            // once the owner is known to exist.
            for (const model::Data& data : unknown) digests->push_back(recognition::digest(data.bytes()));
        },
        [owner = QPointer<Recognition>(this), unknown, digests] {
            if (!owner) return;
            // Digests were appended in the order of `unknown`, so equal indexes belong together.
            for (std::size_t i = 0; i < unknown.size(); ++i) owner->digests_.remember(unknown[i], (*digests)[i]);
            owner->running_.reset();
            owner->recognize_next();
        });
    return true;
}

// Finds the first source in page order that needs reading, or null. The pointer leads into
// `listed_` and holds only until the listing next changes.
const recognition::ListedSource* Recognition::next_stale() {
    for (PageSources& entry : listed_) {
        if (entry.read) continue;
        for (const recognition::ListedSource& listed : entry.sources) {
            // Without a way to draw handwriting it stays unread, rather than be stored as holding no text.
            if (listed.source.kind == recognition::Source::Kind::Ink && !seams_.handwriting_picture) continue;
            const auto cached = cache_.find(listed.source.key());
            // An edited picture keeps its key but gets another digest, so its old text does not
            // count as current.
            if (cached == cache_.end() || cached->second.digest != listed.digest) return &listed;
        }
        // Reached only when no source of the page is left to read now; later calls then pass over
        // the page until it is listed anew.
        entry.read = true;
    }
    return nullptr;
}

void Recognition::recognize_next() {
    if (running_ || engine_unavailable_) return;
    if (!refresh_listing()) return;
    const recognition::ListedSource* stale = next_stale();
    if (!stale) return;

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
            // A drawing that yields no picture counts as a successful read of empty text: it is
            // stored, and not tried again while the digest stays the same.
            if (!picture) return std::string();
            return recogniser.read_text(*picture);
        };
    }

    // The digest is the one listed at the start. If the source is edited during the read, the
    // result is filed under the old digest, and `next_stale` finds the mismatch and has it read
    // again.
    running_ = Job{source.key(), stale->digest};
    auto result = std::make_shared<ReadResult>();
    executor_.run([read = std::move(read), result](Recogniser& recogniser) { *result = read(recogniser); },
                  [owner = QPointer<Recognition>(this), job = *running_, result] {
                      if (owner) owner->finish(job, std::move(*result));
                  });
}

void Recognition::finish(const Job& job, ReadResult result) {
    // Cleared first, or the `recognize_next` at the end would return at once and the cycle would
    // stop.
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
    // A failed read gets an entry too, with empty text: without it `next_stale` would return the
    // same source again and again.
    cache_.insert_or_assign(job.key, store::RecognizedText{job.digest, result ? std::move(*result) : std::string()});
    recognize_next();
}

void Recognition::keep_recognized(const std::string& key, const std::string& digest, const std::string& text) {
    if (!seams_.store) return;
    // A failed write is only reported; the cache still serves the text for this run.
    const auto kept = seams_.store->keep_recognized(key, digest, text);
    if (!kept && seams_.error_line)
        seams_.error_line("pimo: could not keep recognized text: " + kept.error().to_string());
}

void Recognition::copy_picture_text(std::string_view container_id) {
    // Must be spelled as `Source::key()` spells a picture's key, since the cache is looked up by
    // it.
    const auto cached = cache_.find("picture:" + std::string(container_id));
    std::string status;
    if (cached == cache_.end()) {
        status = "The picture hasn't been read yet; try again in a moment";
    } else if (text::trim(cached->second.text).empty()) {
        // Whitespace alone counts as no text, and so does a read that failed in this run. Trimming
        // serves the test only; the copy below takes the text as it was read.
        status = "No text was found in this picture";
    } else {
        seams_.clipboard->set_text(cached->second.text);
        status = "Copied the text in the picture";
    }
    seams_.set_status(status);
}

// None means no reading is cached for the key; an empty string means it was read without text or
// the read failed. After an edit the earlier text is returned until the new reading finishes.
std::optional<std::string> Recognition::text(std::string_view key) const {
    const auto found = cache_.find(std::string(key));
    if (found == cache_.end()) return std::nullopt;
    return found->second.text;
}

}  // namespace pimo::ocr
