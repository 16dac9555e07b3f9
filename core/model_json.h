#pragma once
// The one JSON form of every model record.
//
// Writing gives compact UTF-8 text: each record is an object whose keys are its fields
// in declaration order ("fontFamily", "schemaVersion", ...). Left out are "theme" of
// the settings when there is none, and "fromBlockId", "toBlockId" (when none) and
// "arrowEnd" (when false) of an ink stroke; every other key is always written.
// Enumerations and colours are written as numbers, timestamps in their text form,
// attachment bytes as Base64 or null.
//
// Reading takes one whole text holding exactly one JSON value (whitespace around it is
// fine). A record is read from an object, or from an array holding its fields in key
// order (a shorter array leaves the rest at their defaults). Reading starts from the
// record's default: a missing key keeps it, so a record without "id" gets a fresh id
// and a page without "created" the time of reading. Keys match exactly; unknown keys
// are skipped with their (well-formed) values; a repeated key fails with
// "duplicate field `key`". Every failure carries its position (see core/json.h).

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/json.h"
#include "core/model.h"

namespace pimo::model {

std::string to_json(const Workspace& workspace);
std::string to_json(const NotePage& page);
std::string to_json(const WorkspaceSettings& settings);
std::string to_json(const TextFormat& format);
// A JSON array of mark objects: a container's marks as the store keeps them.
std::string marks_to_json(std::span<const TextMark> marks);
// A JSON array of strings (a container's tags) and an array of arrays of strings (a
// table's cells).
std::string strings_to_json(std::span<const std::string> strings);
std::string string_rows_to_json(std::span<const std::vector<std::string>> rows);

Result<Workspace> workspace_from_json(std::string_view text);
// A whole workspace document, read as `workspace_from_json` once its top level shows
// it is one: a JSON object that, when it has keys, has "schemaVersion" among them. A
// top-level array fails with "invalid type: sequence, expected struct Workspace", an
// object without that key with "missing field `schemaVersion` of struct Workspace",
// both at the opening bracket: either is some other JSON document, which the record
// reader would take for a workspace of defaults. "{}" is the empty workspace.
Result<Workspace> workspace_document_from_json(std::string_view text);
Result<NotePage> page_from_json(std::string_view text);
Result<WorkspaceSettings> settings_from_json(std::string_view text);
Result<TextFormat> format_from_json(std::string_view text);
Result<std::vector<TextMark>> marks_from_json(std::string_view text);
Result<std::vector<std::string>> strings_from_json(std::string_view text);
Result<std::vector<std::vector<std::string>>> string_rows_from_json(std::string_view text);

// The records one at a time, for documents that embed them. `read` replaces `out` with
// the record read (defaults for missing keys); on failure the reader holds the error
// and `out` is unspecified.
void write(json::Writer& w, const Workspace& v);
void write(json::Writer& w, const WorkspaceSettings& v);
void write(json::Writer& w, const Notebook& v);
void write(json::Writer& w, const SectionGroup& v);
void write(json::Writer& w, const NoteSection& v);
void write(json::Writer& w, const DeletedPage& v);
void write(json::Writer& w, const NotePage& v);
void write(json::Writer& w, const NoteBlock& v);
void write(json::Writer& w, const TextFormat& v);
void write(json::Writer& w, const TextMark& v);
void write(json::Writer& w, const InkPoint& v);
void write(json::Writer& w, const InkStroke& v);
void write(json::Writer& w, const PageVersion& v);

bool read(json::Reader& r, Workspace& out);
bool read(json::Reader& r, WorkspaceSettings& out);
bool read(json::Reader& r, Notebook& out);
bool read(json::Reader& r, SectionGroup& out);
bool read(json::Reader& r, NoteSection& out);
bool read(json::Reader& r, DeletedPage& out);
bool read(json::Reader& r, NotePage& out);
bool read(json::Reader& r, NoteBlock& out);
bool read(json::Reader& r, TextFormat& out);
bool read(json::Reader& r, TextMark& out);
bool read(json::Reader& r, InkPoint& out);
bool read(json::Reader& r, InkStroke& out);
bool read(json::Reader& r, PageVersion& out);

}  // namespace pimo::model

namespace pimo::model::timestamp {

// The field hooks of every timestamp: a JSON string holding `format`'s text; reading
// accepts RFC 3339 and fails with "invalid date " and the quoted text.
void serialize(json::Writer& w, const Timestamp& t);
bool deserialize(json::Reader& r, Timestamp& out);

}  // namespace pimo::model::timestamp
