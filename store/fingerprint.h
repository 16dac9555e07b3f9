#pragma once
// The fingerprint of a page's content rows: what the content writer would store for
// the page's containers, strokes and versions, hashed into 64 bits. Equal
// fingerprints under one page id let a save leave that page's content rows alone.

#include <cstdint>

#include "core/model.h"

namespace pimo::store {

// SipHash-1-3 with zero keys over the page's containers (attachment presence and
// size, never the bytes), the ids of its free strokes, the ends, arrow and points
// of its connectors, and the ids of its versions. The page's own row is left out.
std::uint64_t fingerprint(const model::NotePage& page);

}  // namespace pimo::store
