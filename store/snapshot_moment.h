#pragma once
// What the store hands out of a page's snapshot history: the moments listed on the
// timeline, and the attachment bytes shared by the snapshots read back.

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>

#include "core/model.h"

namespace pimo::store {

// One stored snapshot of a page, as the timeline lists it.
struct SnapshotMoment {
    std::int64_t id = 0;
    model::Timestamp created;

    // The offset counts too: it is part of what was stored.
    friend bool operator==(const SnapshotMoment& a, const SnapshotMoment& b) {
        return a.id == b.id && a.created == b.created && a.created.offset_seconds == b.created.offset_seconds;
    }
};

// Attachment bytes already read back, by digest: kept by the caller across reads so
// that each stored buffer is read once and shared by every snapshot naming it.
using SnapshotBytes = std::unordered_map<std::string, std::shared_ptr<const model::Data::Buffer>>;

}  // namespace pimo::store
