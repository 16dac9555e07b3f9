/*
 * Converts attachment bytes to Base64 and back, and ties both to the JSON writer and reader.
 * Encoding goes through one routine that writes into memory sized beforehand, whether the target
 * is a string or the JSON output. Decoding runs in two stages: a fast loop over the leading quads,
 * where padding is an error, then a careful pass over the last one to four bytes, where padding,
 * length and leftover bits are checked. Errors carry the offset in the whole text, not in the
 * quad.
 */
#include "core/data.h"

#include <array>

namespace pimo::model::data {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint8_t kInvalid = 0xFF;

// Built at compile time. Every byte outside the alphabet maps to kInvalid, and that includes '=',
// so padding inside an early quad is refused as an invalid symbol.
constexpr std::array<std::uint8_t, 256> make_decode_table() {
    std::array<std::uint8_t, 256> t{};
    for (auto& v : t) v = kInvalid;
    for (std::uint8_t i = 0; i < 64; ++i) t[static_cast<unsigned char>(kAlphabet[i])] = i;
    return t;
}
constexpr auto kDecode = make_decode_table();

std::string invalid_symbol(const char* what, unsigned char byte, std::size_t offset) {
    std::string msg = what;
    msg += ' ';
    json::append_uint(msg, byte);
    msg += ", offset ";
    json::append_uint(msg, offset);
    msg += '.';
    return msg;
}

// The last one to four symbols, where padding may stand.
Result<void> decode_suffix(std::string_view text, std::size_t start, Data::Buffer& out) {
    // Symbols that are absent stay zero and so add nothing to the combined bits. Four slots are
    // enough because decode leaves at most four bytes for this step.
    std::uint8_t morsels[4] = {0, 0, 0, 0};
    std::size_t count = 0;
    std::size_t padding = 0;
    std::size_t first_padding = 0;
    unsigned char last_symbol = 0;
    for (std::size_t i = start; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if (b == '=') {
            // Padding may only follow two or three symbols of the last quad.
            if (i - start < 2) return fail(invalid_symbol("Invalid symbol", b, i));
            if (padding == 0) first_padding = i;
            ++padding;
            continue;
        }
        if (padding > 0) return fail(invalid_symbol("Invalid symbol", '=', first_padding));
        const std::uint8_t m = kDecode[b];
        if (m == kInvalid) return fail(invalid_symbol("Invalid symbol", b, i));
        last_symbol = b;
        morsels[count++] = m;
    }
    if (!text.empty() && count < 2) {
        std::string msg = "Invalid input length: ";
        json::append_uint(msg, start + count);
        return fail(std::move(msg));
    }
    // The text must fill its last quad: "QQ==" has two symbols and two paddings and passes, while
    // "QQ" stops here.
    if ((padding + count) % 4 != 0) return fail("Invalid padding");
    const std::size_t bytes = count * 6 / 8;
    // The symbols are packed from the top bit down. For "QQ==" both are 16, giving 0x41000000: one
    // whole byte, 0x41, and the 24 bits below it are zero. "QR==" gives 0x41100000, whose stray
    // bit fails the check below.
    const std::uint32_t bits = (std::uint32_t{morsels[0]} << 26) | (std::uint32_t{morsels[1]} << 20) |
                               (std::uint32_t{morsels[2]} << 14) | (std::uint32_t{morsels[3]} << 8);
    // Bits past the whole bytes must be zero, or two texts would give the same bytes.
    const std::uint32_t unused = bytes == 0 ? ~0u : ~0u >> (bytes * 8);
    if ((bits & unused) != 0) return fail(invalid_symbol("Invalid last symbol", last_symbol, start + count - 1));
    for (std::size_t i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (24 - 8 * i)));
    return {};
}

}  // namespace

namespace {

// Writes the (n + 2) / 3 * 4 symbols of the bytes to p; returns their end.
char* write_base64(char* p, std::span<const std::uint8_t> bytes) {
    // There is no bounds check here: the caller must provide the full padded size at p.
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    for (; i + 3 <= n; i += 3) {
        const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
        *p++ = kAlphabet[v >> 18];
        *p++ = kAlphabet[(v >> 12) & 63];
        *p++ = kAlphabet[(v >> 6) & 63];
        *p++ = kAlphabet[v & 63];
    }
    // One leftover byte fills 8 of the 12 bits of two symbols. The low four bits stay zero, as
    // decode_suffix demands.
    if (n - i == 1) {
        const std::uint32_t v = std::uint32_t{bytes[i]} << 16;
        *p++ = kAlphabet[v >> 18];
        *p++ = kAlphabet[(v >> 12) & 63];
        *p++ = '=';
        *p++ = '=';
    } else if (n - i == 2) {
        const std::uint32_t v = (std::uint32_t{bytes[i]} << 16) | (std::uint32_t{bytes[i + 1]} << 8);
        *p++ = kAlphabet[v >> 18];
        *p++ = kAlphabet[(v >> 12) & 63];
        *p++ = kAlphabet[(v >> 6) & 63];
        *p++ = '=';
    }
    return p;
}

}  // namespace

void append_base64(std::string& out, std::span<const std::uint8_t> bytes) {
    const std::size_t old = out.size();
    // Rounds up to whole quads, so 4 bytes take 8 symbols. Growing the string may move it, so
    // `bytes` must not point into `out`.
    out.resize(old + (bytes.size() + 2) / 3 * 4);
    write_base64(out.data() + old, bytes);
}

std::string encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    append_base64(out, bytes);
    return out;
}

Result<Data::Buffer> decode(std::string_view text) {
    const std::size_t n = text.size();
    const std::size_t rem = n % 4;
    // A lone trailing byte that is no symbol (often a line break) is named as such,
    // rather than as a wrong length.
    if (rem == 1) {
        const auto last = static_cast<unsigned char>(text[n - 1]);
        if (last != '=' && kDecode[last] == kInvalid) return fail(invalid_symbol("Invalid symbol", last, n - 1));
    }
    // Every quad but the last holds four symbols and no padding.
    std::size_t whole = n - rem;
    // A text of 8 bytes leaves its last 4 to decode_suffix, one of 6 leaves its last 2. An empty
    // text leaves nothing.
    if (rem == 0 && whole >= 4) whole -= 4;

    Data::Buffer out;
    out.reserve(n / 4 * 3 + 3);
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    for (std::size_t i = 0; i < whole; i += 4) {
        const std::uint8_t a = kDecode[s[i]], b = kDecode[s[i + 1]], c = kDecode[s[i + 2]], d = kDecode[s[i + 3]];
        // One test covers four symbols; only when it fires does the loop look for the first bad
        // byte to name.
        if (((a | b | c | d) & 0xC0) != 0) {  // symbols are below 64, kInvalid is not
            for (std::size_t k = i; k < i + 4; ++k) {
                if (kDecode[s[k]] == kInvalid) return fail(invalid_symbol("Invalid symbol", s[k], k));
            }
        }
        const std::uint32_t v = (std::uint32_t{a} << 18) | (std::uint32_t{b} << 12) | (std::uint32_t{c} << 6) | d;
        out.push_back(static_cast<std::uint8_t>(v >> 16));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
        out.push_back(static_cast<std::uint8_t>(v));
    }
    if (auto r = decode_suffix(text, whole, out); !r) return std::unexpected(std::move(r.error()));
    return out;
}

void serialize(json::Writer& writer, const Data& data) {
    if (!data) {
        writer.null();
        return;
    }
    const auto bytes = data.bytes();
    // Asks for the symbols plus two quotes, and exactly that many characters are written below.
    // The Base64 alphabet holds no quote or backslash, so nothing needs escaping.
    char* p = writer.raw_value((bytes.size() + 2) / 3 * 4 + 2);
    *p++ = '"';
    p = write_base64(p, bytes);
    *p = '"';
}

bool deserialize(json::Reader& reader, Data& out) {
    bool was_null;
    if (!reader.read_null(was_null)) return false;
    if (was_null) {
        out = Data();
        return true;
    }
    std::string_view text;
    if (!reader.read_string_view(text)) return false;
    // `out` is assigned only after the whole text has decoded, so a failure leaves the caller's
    // old value in place.
    auto bytes = decode(text);
    if (!bytes) return reader.fail(bytes.error().message);
    out = Data(std::move(*bytes));
    return true;
}

}  // namespace pimo::model::data
