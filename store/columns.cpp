#include "store/columns.h"

#include <charconv>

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

const std::string* ColumnTexts::remembered(const model::TextFormat& format) {
    for (const Written& written : formats_)
        if (written.format == format) return &written.json;
    if (formats_.size() >= kRemembered) return nullptr;
    return &formats_.emplace_back(Written{format, format_json(format)}).json;
}

const std::string& ColumnTexts::format(const model::TextFormat& format) {
    if (const std::string* kept = remembered(format)) return *kept;
    format_ = format_json(format);
    return format_;
}

const std::string& ColumnTexts::marks(const std::vector<model::TextMark>& marks) {
    // The same text as marks_json: [{"start":…,"length":…,"format":{…},"link":…},…]
    marks_.assign(1, '[');
    for (const model::TextMark& mark : marks) {
        if (mark.link) {
            // Links are rare, and need escaping: the whole list the plain way.
            marks_ = marks_json(marks);
            return marks_;
        }
        if (marks_.size() > 1) marks_ += ',';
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

const model::TextFormat& FormatReader::read(std::string_view text) {
    if (auto known = read_.find(text); known != read_.end()) return known->second;
    if (read_.size() >= kRemembered) {
        last_ = read_format(text);
        return last_;
    }
    return read_.emplace(std::string(text), read_format(text)).first->second;
}

}  // namespace pimo::store::columns
