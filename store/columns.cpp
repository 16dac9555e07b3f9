#include "store/columns.h"

// Placeholder until the model's JSON form is available: writes nothing and reads defaults.

namespace pimo::store::columns {

std::string format_json(const model::TextFormat&) { return {}; }
std::string marks_json(const std::vector<model::TextMark>&) { return {}; }
std::string tags_json(const std::vector<std::string>&) { return {}; }
std::string cells_json(const std::vector<std::vector<std::string>>&) { return {}; }
std::string settings_json(const model::WorkspaceSettings&) { return {}; }

model::TextFormat read_format(std::string_view) { return {}; }
std::vector<model::TextMark> read_marks(std::string_view) { return {}; }
std::vector<std::string> read_tags(std::string_view) { return {}; }
std::vector<std::vector<std::string>> read_cells(std::string_view) { return {}; }
model::WorkspaceSettings read_settings(std::string_view) { return {}; }

const model::TextFormat& FormatReader::read(std::string_view text) {
    if (auto known = read_.find(text); known != read_.end()) return known->second;
    if (read_.size() >= kRemembered) {
        last_ = read_format(text);
        return last_;
    }
    return read_.emplace(std::string(text), read_format(text)).first->second;
}

}  // namespace pimo::store::columns
