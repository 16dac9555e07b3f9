/*
 * Builds the time-ordered list of a page's moments and loads the page behind the chosen one.
 * choose moves the index, takes a page from the store or from the live page's saved versions, puts
 * it in place of the shown one and then prunes. Loaded pages refer to attachment bytes through
 * shared buffers, which the Timeline also keeps in two maps by digest so that later reads can
 * reuse them. outlines then works from the shown page and the live one.
 */
#include "app/timeline/timeline.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "core/blocks.h"
#include "core/interchange.h"
#include "core/recognition.h"
#include "core/versions.h"
#include "store/store.h"

namespace pimo::timeline {

namespace {

using Buffer = model::Data::Buffer;

// An empty buffer may have a null data pointer, which memcmp must not be given even for zero
// bytes.
bool same_bytes(const Buffer& a, const Buffer& b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
}

// Makes every attachment of a page read from a saved version share one buffer
// with equal bytes already loaded. The snapshot map is only looked in: its
// entries are what the store holds under a digest, and a version's bytes that
// merely share the digest must never stand in for them.
void share_buffers(Timeline& timeline, model::NotePage& page) {
    for (model::NoteBlock& block : page.blocks) {
        if (!block.data) continue;
        const auto& own = block.data.buffer();
        const std::string digest = recognition::digest(*own);
        if (auto stored = timeline.buffers.find(digest);
            stored != timeline.buffers.end() && same_bytes(*stored->second, *own)) {
            block.data = model::Data(stored->second);
            continue;
        }
        // Different bytes can sit under one digest, so the whole range is compared. Only when no
        // entry is equal does this page's own buffer go in, for later pages to share.
        auto [first, last] = timeline.version_buffers.equal_range(digest);
        auto equal = std::find_if(first, last, [&](const auto& entry) { return same_bytes(*entry.second, *own); });
        if (equal != last)
            block.data = model::Data(equal->second);
        else
            timeline.version_buffers.emplace(digest, own);
    }
}

// Forgets the buffers that no cached or shown page holds any more.
void prune(Timeline& timeline) {
    // A count of 1 means that the map is the only holder left.
    std::erase_if(timeline.buffers, [](const auto& entry) { return entry.second.use_count() == 1; });
    std::erase_if(timeline.version_buffers, [](const auto& entry) { return entry.second.use_count() == 1; });
}

std::optional<model::NotePage> read_snapshot(Timeline& timeline, std::int64_t id, store::Store* store) {
    if (!store) return std::nullopt;
    auto read = store->snapshot(id, timeline.buffers);
    // A failed read and a read without a page both end as no page, which choose turns into
    // unreadable.
    if (!read || !*read) return std::nullopt;
    return std::move(**read);
}

std::optional<model::NotePage> read_version(Timeline& timeline, const std::string& id, const model::NotePage* live) {
    const auto cached = std::find_if(timeline.cache.begin(), timeline.cache.end(),
                                     [&](const auto& entry) { return entry.first == id; });
    // A hit needs neither the live page nor its version list, so a cached version can still be
    // shown when live is null.
    if (cached != timeline.cache.end()) return cached->second;
    if (!live) return std::nullopt;
    const auto version = std::find_if(live->versions.begin(), live->versions.end(),
                                      [&](const model::PageVersion& v) { return v.id == id; });
    if (version == live->versions.end()) return std::nullopt;
    auto page = interchange::read_page(version->json);
    if (!page) return std::nullopt;
    share_buffers(timeline, *page);
    // Hits don't reorder the cache, so the entry added first goes first: with A, B, C, D cached,
    // loading E drops A even if A was just shown.
    if (timeline.cache.size() >= Timeline::kCacheSize) timeline.cache.erase(timeline.cache.begin());
    timeline.cache.emplace_back(id, *page);
    return std::move(*page);
}

// One counter serves all timelines and starts at 1, so the 0 of a new Timeline doesn't match any
// page shown later.
std::uint64_t next_shown_serial() {
    static std::atomic<std::uint64_t> last{0};
    return ++last;
}

}  // namespace

std::vector<Moment> moments(const model::NotePage& page, std::span<const store::SnapshotMoment> snapshots,
                            model::Timestamp now) {
    std::vector<Moment> out;
    out.reserve(page.versions.size() + snapshots.size() + 1);
    for (const model::PageVersion& version : page.versions)
        out.push_back({version.description, {MomentKind::SavedVersion{version.id}}, version.created});
    for (const store::SnapshotMoment& snapshot : snapshots)
        out.push_back({std::nullopt, {MomentKind::StoredSnapshot{snapshot.id}}, snapshot.created});
    // Versions were added first, and a stable sort keeps them ahead of snapshots of the same
    // instant.
    std::stable_sort(out.begin(), out.end(), [](const Moment& a, const Moment& b) { return a.time < b.time; });
    // Cuts to whole steps of 100 nanoseconds: 123456789 becomes 123456700. Now is added after the
    // sort, so it stays last even if a stored moment has a later time.
    now.nanos = now.nanos / 100 * 100;
    out.push_back({std::nullopt, {MomentKind::Now{}}, now});
    return out;
}

bool choose(Timeline& timeline, std::size_t index, bool force, store::Store* store, const model::NotePage* live) {
    if (index >= timeline.moments.size()) return false;
    if (index == timeline.index && !(force && timeline.unreadable)) return false;
    timeline.index = index;
    std::optional<model::NotePage> page;
    // Now matches neither branch below: it leaves no page but still counts as readable.
    bool readable = true;
    const MomentKind& kind = timeline.moments[index].kind;
    if (const auto* snapshot = std::get_if<MomentKind::StoredSnapshot>(&kind.value)) {
        page = read_snapshot(timeline, snapshot->id, store);
        readable = page.has_value();
    } else if (const auto* version = std::get_if<MomentKind::SavedVersion>(&kind.value)) {
        page = read_version(timeline, version->id, live);
        readable = page.has_value();
    }
    timeline.shown = std::move(page);
    timeline.shown_serial = next_shown_serial();
    timeline.unreadable = !readable;
    // Runs after shown is replaced, since the previous page would otherwise still hold its
    // buffers.
    prune(timeline);
    return true;
}

std::vector<Outline> Timeline::outlines(const model::NotePage& live) const {
    std::vector<Outline> out;
    if (!shown) return out;
    for (const versions::ContainerDifference& d : versions::diff(*shown, live)) {
        const bool added = d.difference == versions::Difference::Added;
        // A moved container is looked up on the shown page, so its outline marks the old place.
        const model::NoteBlock* block = model::find_block(added ? live : *shown, d.id);
        if (!block) continue;
        const model::Color color = added                                           ? added_color
                                   : d.difference == versions::Difference::Removed ? removed_color
                                                                                   : changed_color;
        out.push_back({{block->x - 4, block->y - 4, block->width + 8, block->height + 8}, color});
    }
    return out;
}

}  // namespace pimo::timeline
