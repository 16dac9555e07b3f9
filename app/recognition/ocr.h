#pragma once
// Reading the text in a picture: one line per recognised text line, in the
// recogniser's order, joined by line feeds.

#include <cstdint>
#include <expected>
#include <span>
#include <string>

namespace pimo::ocr {

// Why no text came back. A picture failure belongs to that picture alone (its
// source holds no text until the next start, when it is read again); an
// unavailable engine reads nothing at all, so nothing is remembered and
// recognition stops.
struct ReadError {
    enum class Kind : std::uint8_t { Picture, EngineUnavailable };

    Kind kind = Kind::Picture;
    std::string message;

    friend bool operator==(const ReadError&, const ReadError&) = default;
};

using ReadResult = std::expected<std::string, ReadError>;

// A text recogniser. It is used from one thread at a time, the recognition
// worker's, and may keep its engine between calls.
class Recogniser {
public:
    virtual ~Recogniser() = default;

    // The text in the picture file's bytes (PNG, JPEG or WebP); may be empty.
    virtual ReadResult read_text(std::span<const std::uint8_t> picture) = 0;

    // Ends a read in progress early (it then fails) and refuses later ones, so
    // that closing the window need not wait for a long read. Safe to call from
    // any thread.
    virtual void stop() {}
};

}  // namespace pimo::ocr
