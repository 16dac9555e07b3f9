#pragma once
// Content digests for the snapshot files and the recognised-text cache, and the
// handwriting of a page that text recognition reads.
//
// A digest is 64-bit FNV-1a written as 16 lowercase hexadecimal digits. Digests
// are stored in the database, so they depend on the bytes alone.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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

// One readable source of recognised text: a picture note with bytes, or a page's
// free ink.
struct Source {
    enum class Kind : std::uint8_t { Picture, Ink };

    Kind kind = Kind::Picture;
    std::string page_id;
    std::string container_id;  // pictures only

    // "picture:" and the container id, or "ink:" and the page id.
    std::string key() const;
    // How a search hit in the source's text is labelled: "Picture" or "Handwriting".
    std::string_view label() const;

    friend bool operator==(const Source&, const Source&) = default;
};

struct ListedSource {
    Source source;
    std::string digest;

    friend bool operator==(const ListedSource&, const ListedSource&) = default;
};

using PictureDigest = std::function<std::string(const model::NoteBlock&)>;
// None when the page has no free ink, and so no handwriting source.
using InkDigest = std::function<std::optional<std::string>(const model::NotePage&)>;

// The page's sources with their digests: its pictures in container order, then its ink.
std::vector<ListedSource> page_sources(const model::NotePage& page, const PictureDigest& picture_digest,
                                       const InkDigest& ink_digest);

// Every source of the workspace with its digest, in workspace order (notebooks,
// their sections, each section's pages; the recycle bin has none), each page's as
// `page_sources` lists them.
std::vector<ListedSource> sources(const model::Workspace& workspace, const PictureDigest& picture_digest,
                                  const InkDigest& ink_digest);

// A memo of attachment digests keyed by the identity of the shared byte buffer,
// so the same bytes are hashed once however many copies of a container look at
// them. It holds only weak references: the bytes are never kept alive by it.
class Digests {
public:
    // The digest of the attachment bytes, from the memo when the buffer is
    // still the one that was hashed. Absent bytes digest as empty ones.
    std::string of(const model::Data& data);

    // Whether the memo holds the digest of these very bytes.
    bool knows(const model::Data& data) const;
    // Remembers a digest worked out elsewhere (on another thread) for these bytes.
    void remember(const model::Data& data, std::string digest);

    // Drops every entry whose buffer no longer exists.
    void drop_dead();

    std::size_t size() const { return entries_.size(); }

private:
    using Buffer = model::Data::Buffer;

    struct Entry {
        std::weak_ptr<const Buffer> buffer;
        std::string digest;
    };

    // The remembered digest of this very buffer, if any.
    const std::string* find(const std::shared_ptr<const Buffer>& buffer) const;

    std::unordered_map<const Buffer*, Entry> entries_;
};

}  // namespace pimo::recognition
