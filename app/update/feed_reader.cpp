// The feed document and version texts: pure functions over text, kept apart from the
// network side so that the fuzz harness builds them alone.

#include "app/update/feed.h"

#include <algorithm>
#include <charconv>
#include <set>

#include "core/json.h"
#include "core/text.h"

namespace pimo::update {

namespace {

// substr clamps the length, so a text shorter than the prefix compares unequal instead of reading
// past its end.
bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

bool https_or_local(std::string_view address) { return starts_with(address, "https://") || local(address); }

bool local(std::string_view address) {
    for (std::string_view prefix : {std::string_view("http://127.0.0.1"), std::string_view("http://localhost")}) {
        if (!starts_with(address, prefix)) continue;
        if (address.size() == prefix.size()) return true;
        const std::string_view rest = address.substr(prefix.size());
        if (rest.front() == '/') return true;
        if (rest.front() != ':') continue;
        // Only a port may follow the colon: "localhost:80@host" names another
        // machine, with "localhost" and "80" as its user name and password.
        const std::size_t port_end = std::min(rest.find('/'), rest.size());
        // rest starts with the colon, so port_end is at least 1 and the length cannot wrap around.
        // An empty port passes, as all_of is true for no characters.
        const std::string_view port = rest.substr(1, port_end - 1);
        if (std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; })) return true;
    }
    return false;
}

namespace {

// A null is consumed and leaves the field empty, so "notes": null reads the same as no notes at
// all. A value that is neither null nor a string makes the whole document unreadable.
bool read_optional_string(json::Reader& reader, std::optional<std::string>& out) {
    bool was_null = false;
    if (!reader.read_null(was_null)) return false;
    if (was_null) {
        out.reset();
        return true;
    }
    std::string text;
    if (!reader.read_string(text)) return false;
    out = std::move(text);
    return true;
}

std::optional<Release> read_object(json::Reader& reader) {
    Release release;
    // Keys met so far, including unknown ones. It serves both to refuse duplicates and to tell a
    // missing required key from one whose value is an empty string.
    std::set<std::string, std::less<>> seen;
    std::string_view key;
    if (!reader.begin_object()) return std::nullopt;
    while (reader.next_key(key)) {
        // A repeated key is refused rather than letting the first or last value win, so the
        // document has one meaning.
        if (!seen.emplace(key).second) return std::nullopt;
        bool ok = true;
        if (key == "version")
            ok = reader.read_string(release.version);
        else if (key == "url")
            ok = reader.read_string(release.url);
        else if (key == "sha256")
            ok = reader.read_string(release.sha256);
        else if (key == "notes")
            ok = read_optional_string(reader, release.notes);
        else if (key == "signature")
            ok = read_optional_string(reader, release.signature);
        else
            ok = reader.skip_value();
        if (!ok) return std::nullopt;
    }
    if (!reader.end_object()) return std::nullopt;
    if (!seen.contains("version") || !seen.contains("url") || !seen.contains("sha256")) return std::nullopt;
    return release;
}

// The order is fixed, so a release without notes still needs a null in third place, or the digest
// would be read as the notes.
std::optional<Release> read_array(json::Reader& reader) {
    Release release;
    if (!reader.begin_array()) return std::nullopt;
    if (!reader.next_element() || !reader.read_string(release.version)) return std::nullopt;
    if (!reader.next_element() || !reader.read_string(release.url)) return std::nullopt;
    if (!reader.next_element() || !read_optional_string(reader, release.notes)) return std::nullopt;
    if (!reader.next_element() || !reader.read_string(release.sha256)) return std::nullopt;
    // A four-element array ends here and leaves the signature empty; a fifth element must be a
    // string or null.
    if (reader.next_element() && !read_optional_string(reader, release.signature)) return std::nullopt;
    if (!reader.end_array()) return std::nullopt;
    return release;
}

}  // namespace

std::optional<Release> read_feed(std::string_view text) {
    json::Reader reader(text);
    // Peeking decides between the two document shapes without consuming anything. Any other type
    // leaves release empty and ends as unreadable.
    json::Type type{};
    if (!reader.peek(type)) return std::nullopt;
    std::optional<Release> release;
    if (type == json::Type::Object)
        release = read_object(reader);
    else if (type == json::Type::Array)
        release = read_array(reader);
    // finish() is asked only after a release was read, so a good object or array still has to pass
    // the reader's check of the document's end.
    if (!release || !reader.finish()) return std::nullopt;
    return release;
}

// The digest is measured as it stands, so surrounding spaces make it longer than 64 and the
// release invalid.
bool valid(const Release& release) {
    const bool hex = release.sha256.size() == 64 && std::all_of(release.sha256.begin(), release.sha256.end(), [](char c) {
                         return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
                     });
    return hex && parse_version(release.version) && https_or_local(release.url);
}

// " v1.12.0-rc1" is trimmed, loses its "v" and its suffix, and gives {1, 12, 0}. Empty parts are
// refused, so "", "1." and "1..2" give none.
std::optional<Version> parse_version(std::string_view text) {
    std::string_view rest = text::trim(text);
    while (!rest.empty() && rest.front() == 'v') rest.remove_prefix(1);
    // Without "-" or "+" the search returns npos and the whole text stays.
    rest = rest.substr(0, rest.find_first_of("-+"));
    Version version;
    for (;;) {
        const std::string_view part = rest.substr(0, rest.find('.'));
        if (part.empty() || !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        std::uint64_t value = 0;
        const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
        // A part too large for 64 bits fails here instead of wrapping to a small number.
        if (ec != std::errc() || end != part.data() + part.size()) return std::nullopt;
        version.push_back(value);
        // The part fills the rest when no dot is left. Otherwise the part and its dot are removed,
        // and a trailing dot leaves an empty part for the next round to refuse.
        if (part.size() == rest.size()) break;
        rest.remove_prefix(part.size() + 1);
    }
    return version;
}

// Parts compare as numbers from the left, so "1.10" is newer than "1.9". Suffixes are dropped in
// parsing, so "2.0-beta" and "2.0" count as equal and neither is newer.
bool newer(std::string_view a, std::string_view b) {
    const auto x = parse_version(a);
    const auto y = parse_version(b);
    if (!x || !y) return false;
    const std::size_t n = std::max(x->size(), y->size());
    for (std::size_t i = 0; i < n; ++i) {
        // The shorter version is padded with zeros, which makes "1.2" equal to "1.2.0".
        const std::uint64_t p = i < x->size() ? (*x)[i] : 0;
        const std::uint64_t q = i < y->size() ? (*y)[i] : 0;
        if (p != q) return p > q;
    }
    return false;
}

}  // namespace pimo::update
