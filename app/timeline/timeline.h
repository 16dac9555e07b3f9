#pragma once
// The page timeline of the window: the moments of the selected page's history
// (saved versions, stored snapshots, now), the earlier state of the page shown in
// place of the live one, and the outlines that mark what changed since.
//
// Everything here runs on the UI thread; snapshots are read from the store there.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "core/model.h"
#include "store/snapshots.h"

namespace pimo::store {
class Store;
}

namespace pimo::timeline {

// A container's place, grown by 4 on every side, in the colour of its change.
struct Outline {
    model::Rect rect;
    model::Color color = 0;

    friend bool operator==(const Outline&, const Outline&) = default;
};

inline constexpr model::Color added_color = 0xFF2E9E5B;
inline constexpr model::Color removed_color = 0xFFD64545;
inline constexpr model::Color changed_color = 0xFFE0A030;  // moved or edited

// The legend of the timeline bar: a square of the colour beside each label, in
// this order, then the hint.
struct LegendEntry {
    model::Color color;
    std::string_view label;
};
inline constexpr LegendEntry legend_entries[] = {
    {added_color, "added since"},
    {removed_color, "removed since"},
    {changed_color, "moved or edited since"},
};
inline constexpr std::string_view legend_hint = "← → step · Esc closes";
inline constexpr std::string_view unreadable_text = "This moment couldn't be read; the page is shown as it is now";
inline constexpr std::string_view restore_label = "Restore this version";
inline constexpr std::string_view restore_id = "timeline-restore";
inline constexpr std::string_view close_label = "Close";
inline constexpr std::string_view close_id = "timeline-close";
// The undo label of a restore.
inline constexpr std::string_view restore_undo_label = "Restore from timeline";

// Where the page of a moment comes from.
struct MomentKind {
    struct StoredSnapshot {
        std::int64_t id = 0;
        friend bool operator==(const StoredSnapshot&, const StoredSnapshot&) = default;
    };
    struct SavedVersion {
        std::string id;
        friend bool operator==(const SavedVersion&, const SavedVersion&) = default;
    };
    struct Now {
        friend bool operator==(const Now&, const Now&) = default;
    };

    std::variant<StoredSnapshot, SavedVersion, Now> value;

    friend bool operator==(const MomentKind&, const MomentKind&) = default;
};

// One point of the timeline.
struct Moment {
    std::optional<std::string> label;  // a saved version's description
    MomentKind kind;
    model::Timestamp time;

    // The offset counts too, unlike the timestamp's own comparison.
    friend bool operator==(const Moment& a, const Moment& b) {
        return a.label == b.label && a.kind == b.kind && a.time == b.time &&
               a.time.offset_seconds == b.time.offset_seconds;
    }
};

// The moments of a page: its saved versions and the store's snapshots, earliest
// first (equal instants keep versions before snapshots), then now.
std::vector<Moment> moments(const model::NotePage& page, std::span<const store::SnapshotMoment> snapshots,
                            model::Timestamp now);

struct Timeline {
    // The page of the current moment; none for the present and for a moment that could not be read.
    std::optional<model::NotePage> shown;
    std::string page_id{};
    // Ascending by time, now last; never empty once opened.
    std::vector<Moment> moments{};
    // Pages read from saved versions by version id, oldest first.
    std::vector<std::pair<std::string, model::NotePage>> cache{};
    // One buffer per attachment content read from the store's snapshots, by digest;
    // the store trusts it without comparing bytes, so only its own reads enter it.
    store::SnapshotBytes buffers{};
    // Attachment buffers of pages read from saved versions, by digest; shared only
    // between equal bytes, since a digest can be forged.
    std::unordered_multimap<std::string, std::shared_ptr<const model::Data::Buffer>> version_buffers{};
    std::size_t index = 0;
    // Reading the current moment's page failed, so the live page is shown.
    bool unreadable = false;
    // Tells the page now in `shown` from every page any timeline showed before;
    // `shown` itself stays at one address while stepping. Views that keep a
    // picture of the shown page compare it.
    std::uint64_t shown_serial = 0;

    static constexpr std::size_t kCacheSize = 4;

    // The changes from the shown page to the live one, in diff order: an added
    // container is found on the live page, every other one on the shown page;
    // a container found on neither is left out. Nothing without a shown page.
    std::vector<Outline> outlines(const model::NotePage& live) const;
};

// Makes the moment at `index` (less than the number of moments) current and loads
// its page: snapshots from `store` (none: unreadable), saved versions from the
// cache or from `live`, the page as it is now. Stepping onto the current moment
// does nothing unless forced after a failed read. False when nothing changed.
bool choose(Timeline& timeline, std::size_t index, bool force, store::Store* store, const model::NotePage* live);

}  // namespace pimo::timeline
