#pragma once
// The picture cache of the page surface: the decoded pictures of picture notes
// by note id. Only a picture's header is read on the UI thread; decoding (and
// the downscale of pictures larger than 8,192 pixels a side) runs on the thread
// pool, and its result comes back to the UI thread through a guarded queued call.
//
// An entry belongs to one byte buffer: the buffer's address together with a weak
// reference to it. A note whose bytes were replaced, or whose old buffer is gone
// and whose new one happens to sit at the same address, misses the cache, so no
// note is ever shown another note's picture or another buffer's failure.

#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QSize>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/model.h"

class QObject;

namespace pimo::surface {

inline constexpr std::int64_t max_picture_pixels = 64ll * 1024 * 1024;
inline constexpr int max_picture_side = 8192;

// What a picture note's bytes are, read from their header alone.
struct PictureHeader {
    QByteArray format;  // Qt's format name: "png", "jpeg", "webp", "gif" or "bmp"
    QSize size;
};

// The format for a media type, compared exactly; none for any other type.
std::optional<QByteArray> picture_format(std::string_view media_type);

// The header of the bytes in the media type's format, when it names a picture of
// a usable size: no side of 0 and at most 64 Mi pixels.
std::optional<PictureHeader> read_picture_header(const model::Data& data, std::string_view media_type);

// Decodes the whole picture, scaled down to fit 8,192 × 8,192 when larger; a null
// image on failure. Safe on any thread.
QImage decode_picture(const std::shared_ptr<const model::Data::Buffer>& bytes, const PictureHeader& header);

// A decoded picture and copies of it halved down to 256 pixels a side, so that
// showing it small never scales the whole picture on the UI thread.
class Picture {
public:
    // Makes the halvings; safe on any thread.
    explicit Picture(QImage image);

    QSize size() const { return levels_.front().size(); }
    const QImage& full() const { return levels_.front(); }
    // The picture at this size in device pixels, scaled smoothly from the
    // smallest copy at least as large. The last size asked for is kept, so a
    // picture shown at one size is scaled once (UI thread only).
    const QImage& at(QSize size) const;
    // Bytes of pixels held, copies included.
    std::uint64_t bytes() const;

private:
    std::vector<QImage> levels_;
    mutable QImage last_;
};

enum class PictureState : std::uint8_t {
    Pending,  // being decoded: nothing is shown yet
    Ready,    // decoded
    None,     // not a picture this program can show
};

struct PictureLookup {
    PictureState state = PictureState::None;
    std::shared_ptr<const Picture> image;  // set when Ready
};

class Pictures {
public:
    Pictures();
    ~Pictures();
    Pictures(const Pictures&) = delete;
    Pictures& operator=(const Pictures&) = delete;

    // The note's picture. A note without bytes has none and is not cached. A
    // cache hit costs one hash look-up and a buffer comparison.
    PictureLookup lookup(const model::NoteBlock& note);

    // The note's picture when it is decoded already for the note's bytes; never
    // starts a decode.
    std::shared_ptr<const Picture> decoded(const model::NoteBlock& note) const;

    // Drops the entries of notes whose ids are not in the set.
    void keep_only(const std::unordered_set<std::string_view>& ids);

    // Called on the UI thread with the note's id whenever a decode for a note
    // still waiting for it finishes, so the view can repaint where the note is.
    void on_ready(std::function<void(const std::string& id)> callback) { on_ready_ = std::move(callback); }

    // Waits for the decodes in flight and delivers their results (tests and benchmarks).
    void settle();

    std::size_t size() const { return entries_.size(); }
    // Counts the decodes delivered: it changes whenever a picture may look different.
    std::uint64_t generation() const { return generation_; }
    // Header reads so far: one per byte buffer met.
    std::uint64_t header_reads() const { return header_reads_; }
    // Bytes of decoded pixels held.
    std::uint64_t decoded_bytes() const;

private:
    struct Entry {
        const model::Data::Buffer* address = nullptr;
        std::weak_ptr<const model::Data::Buffer> buffer;
        PictureState state = PictureState::None;
        std::shared_ptr<const Picture> image;
        std::uint64_t ticket = 0;  // which decode may fill a pending entry
    };

    void deliver(const std::string& id, std::uint64_t ticket, std::shared_ptr<const Picture> picture);

    std::unordered_map<std::string, Entry> entries_;
    std::function<void(const std::string& id)> on_ready_;
    std::unique_ptr<QObject> receiver_;  // the guard target of decode results
    std::uint64_t next_ticket_ = 0;
    std::uint64_t header_reads_ = 0;
    std::size_t in_flight_ = 0;
    std::uint64_t generation_ = 0;
};

}  // namespace pimo::surface
