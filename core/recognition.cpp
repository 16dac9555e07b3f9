/*
 * Hashes attachment bytes and free ink into digest texts, and lists each source of recognised text
 * with the digest that a caller's callback gives for it. `sources` walks the workspace and leaves
 * each page to `page_sources`. `Digests` looks a buffer up before hashing it and stores what it
 * had to compute, so later calls for a live buffer skip the hashing.
 */
#include "core/recognition.h"

#include <bit>

#include "core/text.h"

namespace pimo::recognition {

namespace {

class Fnv1a {
public:
    // The xor must come before the multiplication, which wraps at 64 bits; swapping them would no
    // longer match digests already stored.
    void add(std::uint8_t byte) {
        state_ ^= byte;
        state_ *= 0x100000001b3ULL;
    }
    void add(std::span<const std::uint8_t> bytes) {
        for (const std::uint8_t byte : bytes) add(byte);
    }
    void add(std::string_view text) {
        for (const char c : text) add(static_cast<std::uint8_t>(c));
    }
    // IEEE 754 single precision, little-endian whatever the machine's order.
    void add(float value) {
        // The bit pattern is hashed, not the numeric value, so 0.0 and -0.0 give different digests
        // although they compare equal.
        const auto bits = std::bit_cast<std::uint32_t>(value);
        for (int shift = 0; shift < 32; shift += 8) add(static_cast<std::uint8_t>(bits >> shift));
    }

    std::string text() const {
        // Filled from the last digit backwards, lowest four bits first, so leading zeros stay: a
        // state of 0x1f gives fourteen zeros and then "1f".
        std::string out(16, '0');
        for (int i = 15, shift = 0; i >= 0; --i, shift += 4)
            out[static_cast<std::size_t>(i)] = text::kHexDigits[(state_ >> shift) & 0xF];
        return out;
    }

private:
    std::uint64_t state_ = 0xcbf29ce484222325ULL;
};

}  // namespace

std::string digest(std::span<const std::uint8_t> bytes) {
    Fnv1a hash;
    hash.add(bytes);
    return hash.text();
}

std::optional<std::string> ink_digest(const model::NotePage& page) {
    Fnv1a hash;
    // Needed because a hash fed nothing still yields a digest text, which would make a page
    // without free ink look like one that has some.
    bool any = false;
    for (const model::InkStroke& stroke : page.ink) {
        if (!stroke.is_free()) continue;
        any = true;
        // Strokes are fed in page order, so reordering them changes the digest even when no stroke
        // was edited.
        hash.add(std::string_view(stroke.id));
        hash.add(static_cast<std::uint8_t>(stroke.tool));
        for (const model::InkPoint& p : stroke.points) {
            hash.add(p.x);
            hash.add(p.y);
        }
    }
    if (!any) return std::nullopt;
    return hash.text();
}

std::vector<model::InkStroke> handwriting(const model::NotePage& page) {
    std::vector<model::InkStroke> strokes;
    for (const model::InkStroke& stroke : page.ink) {
        if (stroke.is_free()) strokes.push_back(stroke);
    }
    return strokes;
}

std::string Source::key() const {
    // The prefixes keep a picture and a page apart even if their ids are equal.
    return kind == Kind::Picture ? "picture:" + container_id : "ink:" + page_id;
}

std::string_view Source::label() const { return kind == Kind::Picture ? "Picture" : "Handwriting"; }

std::vector<ListedSource> page_sources(const model::NotePage& page, const PictureDigest& picture_digest,
                                       const InkDigest& ink_digest) {
    std::vector<ListedSource> listed;
    for (const model::NoteBlock& block : page.blocks) {
        if (block.kind != model::BlockKind::Image || !block.data) continue;
        listed.push_back({Source{Source::Kind::Picture, page.id, block.id}, picture_digest(block)});
    }
    // This calls the parameter, which hides the function of the same name above.
    if (std::optional<std::string> ink = ink_digest(page))
        listed.push_back({Source{Source::Kind::Ink, page.id, {}}, std::move(*ink)});
    return listed;
}

std::vector<ListedSource> sources(const model::Workspace& workspace, const PictureDigest& picture_digest,
                                  const InkDigest& ink_digest) {
    std::vector<ListedSource> listed;
    for (const model::Notebook& notebook : workspace.notebooks)
        for (const model::NoteSection& section : notebook.sections)
            for (const model::PageRef& page : section.pages)
                for (ListedSource& source : page_sources(*page, picture_digest, ink_digest))
                    listed.push_back(std::move(source));
    return listed;
}

// The pointer refers into the map entry, so it must be used before that entry is replaced or
// erased.
const std::string* Digests::find(const std::shared_ptr<const Buffer>& buffer) const {
    const auto found = entries_.find(buffer.get());
    if (found == entries_.end()) return nullptr;
    // An entry belongs to this buffer only when its weak reference shares the
    // buffer's ownership: a dead buffer's address may have been reused since.
    const std::weak_ptr<const Buffer>& held = found->second.buffer;
    if (held.owner_before(buffer) || buffer.owner_before(held)) return nullptr;
    return &found->second.digest;
}

std::string Digests::of(const model::Data& data) {
    const std::shared_ptr<const Buffer>& buffer = data.buffer();
    // No bytes leave the starting state unchanged, giving "cbf29ce484222325"; with no buffer to
    // act as key, nothing is stored.
    if (!buffer) return digest({});
    if (const std::string* known = find(buffer)) return *known;
    std::string text = digest(*buffer);
    // Must overwrite: an entry of a dead buffer may still sit at this address, and a plain insert
    // would keep its old digest.
    entries_.insert_or_assign(buffer.get(), Entry{buffer, text});
    return text;
}

// Absent bytes count as known, since `of` answers for them without the memo.
bool Digests::knows(const model::Data& data) const { return !data.buffer() || find(data.buffer()) != nullptr; }

// The digest is taken as given and replaces an earlier one for the same address; absent bytes are
// ignored.
void Digests::remember(const model::Data& data, std::string digest) {
    const std::shared_ptr<const Buffer>& buffer = data.buffer();
    if (buffer) entries_.insert_or_assign(buffer.get(), Entry{buffer, std::move(digest)});
}

void Digests::drop_dead() {
    // Lookups already reject dead entries, so this changes no answer; it keeps the map from
    // growing as buffers come and go.
    std::erase_if(entries_, [](const auto& entry) { return entry.second.buffer.expired(); });
}

}  // namespace pimo::recognition
