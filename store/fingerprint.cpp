/*
 * Reduces a page to one 64-bit hash by feeding its blocks, ink and versions, in list order,
 * through a single hasher. The helper functions write fields as bytes of a fixed layout, with
 * terminators, counts and separators between parts. The hasher gathers those bytes in a buffer,
 * mixes whole words into four state words when room runs out, and folds in the leftover at the
 * end. The order of the calls is part of the result, so adding, dropping or moving a field changes
 * the fingerprint.
 */
#include "store/fingerprint.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string_view>

namespace pimo::store {

namespace {

// SipHash-1-3, fed as a byte stream: only the concatenated bytes matter. Small
// items are gathered in a buffer and compressed a block at a time.
class SipHasher13 {
public:
    void bytes(const void* data, std::size_t size) {
        const auto* in = static_cast<const std::uint8_t*>(data);
        length_ += size;
        while (size > 0) {
            // A full buffer is 32 whole words, so flushing empties it and the next copy takes at
            // least one byte; without this the loop would never end.
            if (used_ == sizeof buffer_) flush();
            const std::size_t take = std::min(size, sizeof buffer_ - used_);
            std::memcpy(buffer_ + used_, in, take);
            used_ += take;
            in += take;
            size -= take;
        }
    }

    void byte(std::uint8_t b) { fixed<1>(&b); }
    void flag(bool b) { byte(b ? 1 : 0); }

    // Written low byte first whatever the host's byte order, so equal values give equal bytes on
    // every machine.
    void u32(std::uint32_t v) {
        const std::uint8_t le[4] = {static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                                    static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
        fixed<4>(le);
    }
    void i32(std::int32_t v) { u32(static_cast<std::uint32_t>(v)); }
    // Hashes the bit pattern, not the numeric value: 0.0 and -0.0 compare equal but hash
    // differently.
    void f32(float v) { u32(std::bit_cast<std::uint32_t>(v)); }

    void count(std::uint64_t v) {
        std::uint8_t le[8];
        for (int i = 0; i < 8; ++i) le[i] = static_cast<std::uint8_t>(v >> (8 * i));
        fixed<8>(le);
    }

    // The byte 0xFF never occurs in UTF-8, so it marks the end of the text: "ab", "c" and "a",
    // "bc" feed different bytes.
    void string(std::string_view s) {
        bytes(s.data(), s.size());
        byte(0xFF);
    }

    // The leading count keeps a missing text apart from an empty one: the first feeds 0 alone, the
    // second 1 and then the terminator.
    void optional(const model::OptText& s) {
        if (!s) {
            count(0);
            return;
        }
        count(1);
        string(*s);
    }

    std::uint64_t finish() {
        flush();
        // After the flush at most 7 bytes remain. They fill the low end of the last word, and its
        // top byte holds the stream length modulo 256: 259 bytes leave 3 bytes and a top byte of
        // 3.
        std::uint64_t tail = 0;
        for (std::size_t i = 0; i < used_; ++i) tail |= std::uint64_t{buffer_[i]} << (8 * i);
        std::uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
        const std::uint64_t b = (static_cast<std::uint64_t>(length_ & 0xFF) << 56) | tail;
        v3 ^= b;
        round(v0, v1, v2, v3);
        v0 ^= b;
        v2 ^= 0xFF;
        round(v0, v1, v2, v3);
        round(v0, v1, v2, v3);
        round(v0, v1, v2, v3);
        return v0 ^ v1 ^ v2 ^ v3;
    }

private:
    static std::uint64_t byteswap(std::uint64_t v) {
        std::uint64_t r = 0;
        for (int i = 0; i < 8; ++i) r = (r << 8) | ((v >> (8 * i)) & 0xFF);
        return r;
    }

    static void round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
        v0 += v1;
        v1 = std::rotl(v1, 13);
        v1 ^= v0;
        v0 = std::rotl(v0, 32);
        v2 += v3;
        v3 = std::rotl(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = std::rotl(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = std::rotl(v1, 17);
        v1 ^= v2;
        v2 = std::rotl(v2, 32);
    }

    // A small item of a size known when compiling: one check and one copy.
    template <std::size_t N>
    void fixed(const std::uint8_t* in) {
        // A flush leaves at most 7 bytes, so an item of up to 8 then fits. With 253 bytes held and
        // 8 to add, 31 words are compressed, 5 bytes stay and 13 are held afterwards.
        if (used_ + N > sizeof buffer_) flush();
        std::memcpy(buffer_ + used_, in, N);
        used_ += N;
        length_ += N;
    }

    // Compresses every whole word in the buffer and keeps the remainder at its front.
    void flush() {
        const std::size_t words = used_ / 8;
        compress_words(buffer_, words);
        const std::size_t rest = used_ - words * 8;
        // With fewer than 8 bytes held, source and destination are the same place, which memmove
        // allows and memcpy does not.
        std::memmove(buffer_, buffer_ + words * 8, rest);
        used_ = rest;
    }

    void compress_words(const std::uint8_t* in, std::size_t words) {
        std::uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
        for (std::size_t i = 0; i < words; ++i) {
            std::uint64_t m;
            std::memcpy(&m, in + 8 * i, 8);
            if constexpr (std::endian::native == std::endian::big) m = byteswap(m);
            v3 ^= m;
            round(v0, v1, v2, v3);
            v0 ^= m;
        }
        v0_ = v0;
        v1_ = v1;
        v2_ = v2;
        v3_ = v3;
    }

    // Both keys are zero, so the state starts from the bare constants.
    std::uint64_t v0_ = 0x736f6d6570736575ull;
    std::uint64_t v1_ = 0x646f72616e646f6dull;
    std::uint64_t v2_ = 0x6c7967656e657261ull;
    std::uint64_t v3_ = 0x7465646279746573ull;
    std::uint8_t buffer_[256];
    std::size_t used_ = 0;
    std::uint64_t length_ = 0;
};

void format_group(SipHasher13& h, const model::TextFormat& f) {
    h.string(f.font_family);
    h.f32(f.font_size);
    h.flag(f.bold);
    h.flag(f.italic);
    h.flag(f.underline);
    h.flag(f.strike);
    h.u32(f.color);
    h.u32(f.highlight);
    h.i32(f.alignment);
    h.flag(f.bullets);
    h.flag(f.numbered);
}

void container(SipHasher13& h, const model::NoteBlock& b) {
    h.string(b.id);
    h.byte(static_cast<std::uint8_t>(b.kind));
    h.count(4);
    h.f32(b.x);
    h.f32(b.y);
    h.f32(b.width);
    h.f32(b.height);
    h.string(b.text);
    format_group(h, b.format);
    for (const auto& mark : b.marks) {
        h.i32(mark.start);
        h.i32(mark.length);
        h.optional(mark.link);
        format_group(h, mark.format);
    }
    h.flag(b.checked);
    h.count(b.tags.size());
    for (const auto& tag : b.tags) h.string(tag);
    h.count(b.cells.size());
    // Each row feeds its own length, so one row of "a", "b" differs from two rows of one cell
    // each.
    for (const auto& row : b.cells) {
        h.count(row.size());
        for (const auto& cell : row) h.string(cell);
    }
    h.string(b.file_name.str());
    h.string(b.media_type.str());
    if (!b.data) {
        h.count(0);
    } else {
        h.count(1);
        h.count(b.data.size());
    }
}

void stroke(SipHasher13& h, const model::InkStroke& s) {
    h.string(s.id);
    // A free stroke is stored once and only moved afterwards: its id is all that counts.
    if (s.is_free()) return;
    h.optional(s.from_block_id);
    h.optional(s.to_block_id);
    h.flag(s.arrow_end);
    for (const auto& p : s.points) {
        h.count(2);
        h.f32(p.x);
        h.f32(p.y);
    }
}

}  // namespace

std::uint64_t fingerprint(const model::NotePage& page) {
    SipHasher13 h;
    for (const auto& b : page.blocks) container(h, b);
    // The separators show which list an id came from: a free stroke and a version with the same id
    // feed the same bytes, and only their place around 0xFE differs.
    h.byte(0xFF);
    for (const auto& s : page.ink) stroke(h, s);
    h.byte(0xFE);
    for (const auto& v : page.versions) h.string(v.id);
    return h.finish();
}

}  // namespace pimo::store
