#pragma once
// The JSON columns of the database in the model's compact JSON form. A value that
// cannot be written becomes the empty text; a text that cannot be read gives the
// default value.

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/model.h"
#include "core/text.h"

namespace pimo::store::columns {

std::string format_json(const model::TextFormat& format);
std::string marks_json(const std::vector<model::TextMark>& marks);
std::string tags_json(const std::vector<std::string>& tags);
std::string cells_json(const std::vector<std::vector<std::string>>& cells);
std::string settings_json(const model::WorkspaceSettings& settings);

// Writes the JSON columns of one container after another, each text exactly what
// the functions above give: the texts of the formats containers share are written
// once and kept with a copy of their format, and the others are built in buffers
// reused from one container to the next. A text is valid until the next call of
// the same kind.
class ColumnTexts {
public:
    const std::string& format(const model::SharedFormat& format);
    const std::string& marks(const std::vector<model::TextMark>& marks);
    const std::string& tags(const std::vector<std::string>& tags);
    const std::string& cells(const std::vector<std::vector<std::string>>& cells);

private:
    struct Written {
        model::SharedFormat format;
        std::string json;
    };
    static constexpr std::size_t kRemembered = 16;

    // The kept text of the format, or null when there is no room left to keep it.
    const std::string* remembered(const model::SharedFormat& format);

    std::deque<Written> formats_;  // a deque, so that kept texts never move
    std::string format_, marks_, tags_, cells_;
};

model::TextFormat read_format(std::string_view text);
std::vector<model::TextMark> read_marks(std::string_view text);
std::vector<std::string> read_tags(std::string_view text);
std::vector<std::vector<std::string>> read_cells(std::string_view text);
model::WorkspaceSettings read_settings(std::string_view text);

// Reads format columns, remembering the texts it has read: the containers of a
// workspace share a handful of formats, so most are read once, and the containers
// with the same text share one format value.
class FormatReader {
public:
    const model::SharedFormat& read(std::string_view text);
    // The format of a text read before, found by its bytes; null for any other text.
    const model::SharedFormat* known(std::string_view text);

private:
    static constexpr std::size_t kRemembered = 256;

    text::Map<model::SharedFormat> read_;
    // The text last found: containers in a row mostly share their format, and
    // comparing with it costs less than hashing.
    const std::pair<const std::string, model::SharedFormat>* found_ = nullptr;
    model::SharedFormat last_;
};

// Reads marks columns with the values read_marks gives. The texts a save writes
// have one exact shape, [{"start":…,"length":…,"format":{…},"link":…},…], read here
// directly, each distinct format text parsed once and its value shared by the
// marks that hold it; any other text, or anything
// unusual inside one, goes to read_marks.
class MarksReader {
public:
    std::vector<model::TextMark> read(std::string_view text);
    // The marks of a text of the written shape; none for any other text. A text read
    // this way is UTF-8 throughout: its links are printable ASCII and its formats
    // are texts checked before they were parsed.
    std::optional<std::vector<model::TextMark>> read_written(std::string_view text);

private:
    static constexpr std::size_t kRemembered = 256;
    static constexpr std::size_t kCompared = 16;

    // The marks of a text of the written shape into marks_; false for any other text.
    bool parse_written(std::string_view text);
    // marks_, handed over at their exact size: a loaded workspace keeps every list it reads.
    std::vector<model::TextMark> parsed();
    // The format object at `at`, moving past it; null when there is none to read here.
    const model::SharedFormat* take_format(std::string_view text, std::size_t& at);

    using Known = std::pair<const std::string, model::SharedFormat>;
    text::Map<model::SharedFormat> formats_;
    // The formats compared byte for byte with the text before any is looked up,
    // the most used first.
    std::vector<const Known*> compared_;
    model::SharedFormat last_;
    std::vector<model::TextMark> marks_;  // reused from text to text
};

}  // namespace pimo::store::columns
