/*
 * Converts the model's formats, marks, tags, cells and settings to and from the JSON text of their
 * database columns, with short cuts around the general JSON code for the shapes met most.
 * ColumnTexts goes from value to text, keeping format texts it has built and falling back to the
 * plain writers. FormatReader and MarksReader go from text to value; marks in the exact written
 * shape are scanned in place by the take functions, which share one moving position, and
 * MarksReader::read hands any other text to read_marks. The kept formats and reused buffers are
 * changed by calls, so the order of calls decides how long a returned reference holds.
 */
#include "store/columns.h"

#include <charconv>
#include <iterator>
#include <limits>

#include "core/json.h"
#include "core/model_json.h"

namespace pimo::store::columns {

std::string format_json(const model::TextFormat& format) { return model::to_json(format); }
std::string marks_json(const std::vector<model::TextMark>& marks) { return model::marks_to_json(marks); }
std::string tags_json(const std::vector<std::string>& tags) { return model::strings_to_json(tags); }
std::string cells_json(const std::vector<std::vector<std::string>>& cells) {
    return model::string_rows_to_json(cells);
}
std::string settings_json(const model::WorkspaceSettings& settings) { return model::to_json(settings); }

namespace {

// The text every empty list is written as; read without the reader.
constexpr std::string_view kEmptyList = "[]";

// Moves `at` past `literal` when the text continues with it there.
bool take(std::string_view text, std::size_t& at, std::string_view literal) {
    // `at` must not lie past the end, or the unsigned subtraction would wrap round to a huge
    // remainder. On a mismatch `at` stays put, so another literal can be tried at the same place.
    if (text.size() - at < literal.size() || text.substr(at, literal.size()) != literal) return false;
    at += literal.size();
    return true;
}

// A count as the writer gives it: "0", or up to ten digits without a leading zero,
// within the 32-bit range. A sign, a fraction or an exponent is left to the reader.
bool take_count(std::string_view text, std::size_t& at, std::int32_t& out) {
    // The scan may run to an eleventh digit, so that a longer number is counted as 11 digits and
    // refused instead of being cut to its first ten.
    std::size_t end = at;
    while (end < text.size() && end - at <= 10 && text[end] >= '0' && text[end] <= '9') ++end;
    const std::size_t digits = end - at;
    if (digits == 0 || digits > 10 || (digits > 1 && text[at] == '0')) return false;
    // Ten digits reach at most 9999999999, which fits 64 bits, so the range check can follow the
    // sum: 2147483647 passes and 2147483648 is refused.
    std::int64_t value = 0;
    for (std::size_t i = at; i < end; ++i) value = value * 10 + (text[i] - '0');
    if (value > std::numeric_limits<std::int32_t>::max()) return false;
    out = static_cast<std::int32_t>(value);
    at = end;
    return true;
}

// A link: null, or a string of printable ASCII without escapes.
bool take_link(std::string_view text, std::size_t& at, model::OptText& out) {
    if (take(text, at, "null")) {
        out.reset();
        return true;
    }
    if (!take(text, at, "\"")) return false;
    const std::size_t start = at;
    for (; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '"') {
            out.emplace(text.substr(start, at - start));
            ++at;
            return true;
        }
        // Bytes of 0x80 and above are refused whether char is signed or not: they are then either
        // negative, so below 0x20, or above 0x7E.
        if (c < 0x20 || c > 0x7E || c == '\\') return false;
    }
    return false;
}

// The extent of the flat object starting at `at` (a '{'): strings are stepped over
// whole, and a nested object or array ends the fast reading.
bool take_flat_object(std::string_view text, std::size_t& at, std::string_view& out) {
    const std::size_t start = at;
    if (at >= text.size() || text[at] != '{') return false;
    // Braces inside strings don't count: in {"a":"}"} the object ends at the last character, not
    // at the quoted brace.
    for (++at; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '}') {
            ++at;
            out = text.substr(start, at - start);
            return true;
        }
        if (c == '{' || c == '[') return false;
        if (c == '"') {
            // The character after a backslash is skipped, so an escaped quote doesn't end the
            // string. A backslash at the very end moves `at` past the text, which the check below
            // catches.
            for (++at; at < text.size() && text[at] != '"'; ++at)
                if (text[at] == '\\') ++at;
            if (at >= text.size()) return false;
        }
    }
    return false;
}

}  // namespace

model::TextFormat read_format(std::string_view text) {
    auto read = model::format_from_json(text);
    return read ? std::move(*read) : model::TextFormat{};
}

std::vector<model::TextMark> read_marks(std::string_view text) {
    if (text == kEmptyList) return {};
    auto read = model::marks_from_json(text);
    return read ? std::move(*read) : std::vector<model::TextMark>{};
}

std::vector<std::string> read_tags(std::string_view text) {
    if (text == kEmptyList) return {};
    auto read = model::strings_from_json(text);
    return read ? std::move(*read) : std::vector<std::string>{};
}

std::vector<std::vector<std::string>> read_cells(std::string_view text) {
    if (text == kEmptyList) return {};
    auto read = model::string_rows_from_json(text);
    return read ? std::move(*read) : std::vector<std::vector<std::string>>{};
}

model::WorkspaceSettings read_settings(std::string_view text) {
    auto read = model::settings_from_json(text);
    return read ? std::move(*read) : model::WorkspaceSettings{};
}

// Looks for the same shared value first and for an equal one second, and adds the format only when
// both fail. Nothing is dropped to make room: after 16 formats, a new one gives null and the
// caller writes it itself.
const std::string* ColumnTexts::remembered(const model::SharedFormat& format) {
    // Containers and marks mostly share the very value of their format.
    for (const Written& written : formats_)
        if (written.format.same(format)) return &written.json;
    for (const Written& written : formats_)
        if (written.format == format) return &written.json;
    if (formats_.size() >= kRemembered) return nullptr;
    return &formats_.emplace_back(Written{format, format_json(format)}).json;
}

const std::string& ColumnTexts::format(const model::SharedFormat& format) {
    // A kept text stays put, while one built in format_ is overwritten by the next format that
    // isn't kept.
    if (const std::string* kept = remembered(format)) return *kept;
    format_ = format_json(format);
    return format_;
}

const std::string& ColumnTexts::marks(const std::vector<model::TextMark>& marks) {
    // The same text as marks_json: [{"start":…,"length":…,"format":{…},"link":…},…]
    marks_.assign(1, '[');
    for (const model::TextMark& mark : marks) {
        // A link found after some marks were already appended is no problem, as the assignment
        // replaces the partial text.
        if (mark.link) {
            // Links are rare, and need escaping: the whole list the plain way.
            marks_ = marks_json(marks);
            return marks_;
        }
        // A size above 1 means that a mark already follows the opening bracket, so the first mark
        // gets no comma.
        if (marks_.size() > 1) marks_ += ',';
        // A 32-bit number takes at most 11 characters with its sign. to_chars writes no
        // terminator, so the returned end pointer bounds the append.
        char number[16];
        marks_ += "{\"start\":";
        marks_.append(number, std::to_chars(number, number + sizeof number, mark.start).ptr);
        marks_ += ",\"length\":";
        marks_.append(number, std::to_chars(number, number + sizeof number, mark.length).ptr);
        marks_ += ",\"format\":";
        if (const std::string* kept = remembered(mark.format))
            marks_ += *kept;
        else
            marks_ += format_json(mark.format);
        marks_ += ",\"link\":null}";
    }
    marks_ += ']';
    return marks_;
}

const std::string& ColumnTexts::tags(const std::vector<std::string>& tags) {
    if (tags.empty()) return tags_.assign(kEmptyList);
    return tags_ = tags_json(tags);
}

const std::string& ColumnTexts::cells(const std::vector<std::vector<std::string>>& cells) {
    if (cells.empty()) return cells_.assign(kEmptyList);
    return cells_ = cells_json(cells);
}

const model::SharedFormat& FormatReader::read(std::string_view text) {
    if (auto known = read_.find(text); known != read_.end()) return known->second;
    // Once 256 texts are held, a further one is parsed at each call into last_, and the returned
    // reference shows another format after the next such call.
    if (read_.size() >= kRemembered) {
        last_ = read_format(text);
        return last_;
    }
    return read_.emplace(std::string(text), read_format(text)).first->second;
}

// Never parses or adds anything, so a text that read put only into last_ is not found here either.
const model::SharedFormat* FormatReader::known(std::string_view text) {
    if (found_ != nullptr && found_->first == text) return &found_->second;
    auto known = read_.find(text);
    if (known == read_.end()) return nullptr;
    // Keeps the entry's address, which relies on entries staying in place while read adds others;
    // none are erased.
    found_ = &*known;
    return &known->second;
}

std::vector<model::TextMark> MarksReader::read(std::string_view text) {
    if (text == kEmptyList) return {};
    // A failed attempt may leave some marks in marks_; they are ignored here and cleared by the
    // next attempt.
    if (!parse_written(text)) return read_marks(text);
    return parsed();
}

std::optional<std::vector<model::TextMark>> MarksReader::read_written(std::string_view text) {
    if (text == kEmptyList) return std::vector<model::TextMark>{};
    if (!parse_written(text)) return std::nullopt;
    return parsed();
}

std::vector<model::TextMark> MarksReader::parsed() {
    // The elements are moved out but marks_ keeps its storage for the next text.
    return std::vector<model::TextMark>(std::make_move_iterator(marks_.begin()),
                                        std::make_move_iterator(marks_.end()));
}

bool MarksReader::parse_written(std::string_view text) {
    marks_.clear();
    std::size_t at = 0;
    if (!take(text, at, "[")) return false;
    // At least one mark is required, so "[]" fails here; both callers answer it beforehand.
    do {
        model::TextMark& mark = marks_.emplace_back();
        const model::SharedFormat* format = nullptr;
        // The steps run left to right and stop at the first mismatch. This also settles what
        // take_count leaves behind: in "start":1.5 it takes the 1, and the point then fails to
        // match the comma.
        if (!take(text, at, "{\"start\":") || !take_count(text, at, mark.start) ||
            !take(text, at, ",\"length\":") || !take_count(text, at, mark.length) ||
            !take(text, at, ",\"format\":") || (format = take_format(text, at)) == nullptr ||
            !take(text, at, ",\"link\":") || !take_link(text, at, mark.link) || !take(text, at, "}"))
            return false;
        // Copied before the next mark is read, because the pointer may be to last_, which a later
        // take_format can overwrite.
        mark.format = *format;
    } while (take(text, at, ","));
    // Anything after the closing bracket, even a space, makes the text count as not written in
    // this shape.
    return take(text, at, "]") && at == text.size();
}

const model::SharedFormat* MarksReader::take_format(std::string_view text, std::size_t& at) {
    // A text that continues with the bytes of a format object already read holds
    // that very object: an object ends at the brace that closes it.
    const std::string_view rest = text.substr(at);
    for (std::size_t i = 0; i < compared_.size(); ++i) {
        const Known* known = compared_[i];
        if (!rest.starts_with(known->first)) continue;
        at += known->first.size();
        // Each hit moves a format one place forward, so frequent ones drift to the front. `known`
        // was fetched before the swap and still points to the matched entry.
        if (i > 0) std::swap(compared_[i - 1], compared_[i]);
        return &known->second;
    }
    std::string_view object;
    if (!take_flat_object(text, at, object)) return nullptr;
    // Finds formats that were remembered after compared_ had filled its 16 places. They were
    // checked as UTF-8 before being stored, so they skip the check below.
    if (auto known = formats_.find(object); known != formats_.end()) return &known->second;
    if (!text::is_valid_utf8(object)) return nullptr;
    auto read = model::format_from_json(object);
    if (!read) return nullptr;
    if (formats_.size() >= kRemembered) {
        last_ = std::move(*read);
        return &last_;
    }
    const Known& added = *formats_.emplace(std::string(object), std::move(*read)).first;
    if (compared_.size() < kCompared) compared_.push_back(&added);
    return &added.second;
}

}  // namespace pimo::store::columns
