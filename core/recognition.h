#pragma once
// Content digests for the snapshot files and the recognised-text cache, and the
// handwriting of a page that text recognition reads.
//
// A digest is 64-bit FNV-1a written as 16 lowercase hexadecimal digits. Digests
// are stored in the database, so they depend on the bytes alone.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/model.h"

namespace pimo::recognition {

// The digest text of the bytes.
std::string digest(std::span<const std::uint8_t> bytes);

// The digest of a page's free strokes (their ids, tools and point positions);
// nothing when the page has no free stroke.
std::optional<std::string> ink_digest(const model::NotePage& page);

// Copies of the page's free strokes, in page order.
std::vector<model::InkStroke> handwriting(const model::NotePage& page);

// A memo of attachment digests keyed by the identity of the shared byte buffer,
// so the same bytes are hashed once however many copies of a container look at
// them. It holds only weak references: the bytes are never kept alive by it.
class Digests {
public:
    // The digest of the attachment bytes, from the memo when the buffer is
    // still the one that was hashed. Absent bytes digest as empty ones.
    std::string of(const model::Data& data);

    // Drops every entry whose buffer no longer exists.
    void drop_dead();

    std::size_t size() const { return entries_.size(); }

private:
    using Buffer = model::Data::Buffer;

    struct Entry {
        std::weak_ptr<const Buffer> buffer;
        std::string digest;
    };

    std::unordered_map<const Buffer*, Entry> entries_;
};

}  // namespace pimo::recognition
