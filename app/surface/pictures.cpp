/*
 * Decodes the pictures of notes off the UI thread and keeps the results by note id. A lookup that
 * misses reads the header at once, stores an entry and, if the header is usable, queues a decode
 * on the global thread pool. The worker builds the Picture with its smaller copies and posts it to
 * the application's thread, where deliver fills the entry only if its ticket still matches.
 * Entries and counters are touched on that thread alone, so they need no lock.
 */
#include "app/surface/pictures.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImageReader>
#include <QObject>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <new>

#include "app/export/picture_file.h"

namespace pimo::surface {

namespace {

// The array borrows the buffer without copying it, so the buffer must outlive the array and
// whatever reader works on it.
QByteArray raw_bytes(const model::Data::Buffer& bytes) {
    return QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

}  // namespace

std::optional<QByteArray> picture_format(std::string_view media_type) {
    if (media_type == "image/png") return QByteArray("png");
    if (media_type == "image/jpeg") return QByteArray("jpeg");
    if (media_type == "image/webp") return QByteArray("webp");
    if (media_type == "image/gif") return QByteArray("gif");
    if (media_type == "image/bmp") return QByteArray("bmp");
    return std::nullopt;
}

std::optional<PictureHeader> read_picture_header(const model::Data& data, std::string_view media_type) {
    if (!data.has_value()) return std::nullopt;
    std::optional<QByteArray> format = picture_format(media_type);
    if (!format) return std::nullopt;
    QByteArray raw = raw_bytes(*data.buffer());
    QBuffer device(&raw);
    if (!device.open(QIODevice::ReadOnly)) return std::nullopt;
    QImageReader reader(&device, *format);
    reader.setAutoDetectImageFormat(false);  // the bytes must be what the media type says
    const QSize size = reader.size();
    if (!size.isValid() || size.width() <= 0 || size.height() <= 0) return std::nullopt;
    // One side is widened to 64 bits before multiplying, since two int sides can overflow: 65,536
    // × 65,536 is 2^32. A picture of exactly 8,192 × 8,192 still passes.
    if (std::int64_t{size.width()} * size.height() > max_picture_pixels) return std::nullopt;
    return PictureHeader{*format, size};
}

QImage decode_picture(const std::shared_ptr<const model::Data::Buffer>& bytes, const PictureHeader& header) {
    if (!bytes) return {};
    QByteArray raw = raw_bytes(*bytes);
    QBuffer device(&raw);
    if (!device.open(QIODevice::ReadOnly)) return {};
    QImageReader reader(&device, header.format);
    reader.setAutoDetectImageFormat(false);
    // The header's size is checked, and the decode is bounded by it.
    const png::DecodeAllowance allowance(header.size);
    // Shown as the camera meant it: the orientation tag turns the picture after
    // the decode (and after the scaling below, which is in stored orientation).
    reader.setAutoTransform(true);
    const int side = std::max(header.size.width(), header.size.height());
    // A 16,384 × 4,096 picture gets k = 0.5 and decodes at 8,192 × 2,048. The floor of 1 matters
    // for slivers: at 20,000 × 1 the short side would round to 0.
    if (side > max_picture_side) {
        const double k = double(max_picture_side) / side;
        reader.setScaledSize(QSize(std::max(1, int(std::lround(header.size.width() * k))),
                                   std::max(1, int(std::lround(header.size.height() * k)))));
    }
    QImage image = reader.read();
    if (image.isNull() || image.width() == 0 || image.height() == 0) return {};
    // The formats the raster painter draws fastest.
    const QImage::Format fast = image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32;
    if (image.format() != fast) image.convertTo(fast);
    return image;
}

Picture::Picture(QImage image) {
    levels_.push_back(std::move(image));
    // Halving stops once the longer side is at most 512: 2,000 × 1,000 adds 1,000 × 500 and 500 ×
    // 250. The reference to the last level is taken anew each turn because push_back may move the
    // vector's storage.
    while (std::max(levels_.back().width(), levels_.back().height()) > 512) {
        const QImage& last = levels_.back();
        levels_.push_back(last.scaled(std::max(1, last.width() / 2), std::max(1, last.height() / 2), Qt::IgnoreAspectRatio,
                                      Qt::SmoothTransformation));
    }
}

// The result refers to a stored image: a later call with another size may replace what it shows,
// so copy the QImage to keep it. An empty size gets the full picture.
const QImage& Picture::at(QSize size) const {
    if (size == levels_.front().size() || size.isEmpty()) return levels_.front();
    if (last_.size() == size) return last_;
    // Walks from the smallest copy upwards until both sides are covered: of 2,000 × 1,000, 1,000 ×
    // 500 and 500 × 250, a request for 600 × 300 takes the middle one. If none covers it, the walk
    // ends at the full picture, which is scaled up.
    auto source = levels_.rbegin();
    while (source + 1 != levels_.rend() && (source->width() < size.width() || source->height() < size.height())) ++source;
    last_ = source->size() == size ? *source : source->scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return last_;
}

std::uint64_t Picture::bytes() const {
    std::uint64_t total = static_cast<std::uint64_t>(last_.sizeInBytes());
    for (const QImage& level : levels_) total += static_cast<std::uint64_t>(level.sizeInBytes());
    return total;
}

Pictures::Pictures() : receiver_(std::make_unique<QObject>()) {}

// Destroying receiver_ clears the guards held by decodes still running or queued, so their results
// are dropped without touching this object.
Pictures::~Pictures() = default;

PictureLookup Pictures::lookup(const model::NoteBlock& note) {
    const std::shared_ptr<const model::Data::Buffer>& buffer = note.data.buffer();
    if (!buffer) return {};
    auto it = entries_.find(note.id);
    // Failures hit here too: an entry in state None is returned as it is, so an unusable buffer
    // has its header read once, not on every paint.
    if (it != entries_.end() && it->second.address == buffer.get() && !it->second.buffer.expired()) {
        return {it->second.state, it->second.image};
    }
    ++header_reads_;
    Entry entry{buffer.get(), buffer, PictureState::None, nullptr, 0};
    if (std::optional<PictureHeader> header = read_picture_header(note.data, note.media_type.str())) {
        entry.state = PictureState::Pending;
        // The ticket tells apart two decodes for the same note id, as when its bytes are replaced
        // while the first still runs. Counting starts at 1, leaving 0 to entries that never
        // started a decode.
        entry.ticket = ++next_ticket_;
        ++in_flight_;
        QPointer<QObject> guard(receiver_.get());
        QThreadPool::globalInstance()->start(
            [this, guard, bytes = buffer, header = *header, id = note.id, ticket = entry.ticket]() mutable {
                std::shared_ptr<const Picture> picture;
                // Memory running out here leaves the note without its picture, not the program ended.
                try {
                    QImage image = decode_picture(bytes, header);
                    // Lets go of the encoded bytes before the smaller copies are made, so that
                    // this task doesn't hold both at once.
                    bytes.reset();
                    if (!image.isNull()) picture = std::make_shared<const Picture>(std::move(image));
                } catch (const std::bad_alloc&) {
                    picture.reset();
                }
                // The call is posted to the application object, not to receiver_, so it runs even
                // after the cache is gone. `this` may dangle by then and is used only behind the
                // guard.
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(),
                    [this, guard, id = std::move(id), ticket, picture = std::move(picture)]() mutable {
                        // The cache is gone with its window: the result has nowhere to go.
                        if (guard) deliver(id, ticket, std::move(picture));
                    },
                    Qt::QueuedConnection);
            });
    }
    // The state is read before the entry is moved away. Storing the entry after the decode has
    // started is fine, because the result arrives as a queued event and can't be delivered until
    // this call has returned to the event loop.
    PictureLookup result{entry.state, nullptr};
    entries_.insert_or_assign(note.id, std::move(entry));
    return result;
}

std::shared_ptr<const Picture> Pictures::decoded(const model::NoteBlock& note) const {
    const std::shared_ptr<const model::Data::Buffer>& buffer = note.data.buffer();
    if (!buffer) return nullptr;
    const auto it = entries_.find(note.id);
    if (it == entries_.end() || it->second.address != buffer.get() || it->second.buffer.expired() ||
        it->second.state != PictureState::Ready)
        return nullptr;
    return it->second.image;
}

void Pictures::deliver(const std::string& id, std::uint64_t ticket, std::shared_ptr<const Picture> picture) {
    // Counted down before the early return: a result that nobody wants any more must still be
    // counted as landed, or settle would loop forever.
    --in_flight_;
    auto it = entries_.find(id);
    if (it == entries_.end() || it->second.ticket != ticket || it->second.state != PictureState::Pending) return;
    it->second.state = picture ? PictureState::Ready : PictureState::None;
    it->second.image = std::move(picture);
    ++generation_;
    // Runs last, with the entry complete, so the callback may call lookup and see the new state.
    // It is told of failed decodes as well.
    if (on_ready_) on_ready_(id);
}

// Dropping a pending entry doesn't stop its decode; deliver later finds no entry and discards the
// result.
void Pictures::keep_only(const std::unordered_set<std::string_view>& ids) {
    std::erase_if(entries_, [&](const auto& entry) { return !ids.contains(std::string_view(entry.first)); });
}

void Pictures::settle() {
    // Waiting for the pool only gets the results posted; sending the posted events delivers them.
    // The loop repeats because an on_ready_ callback may start further decodes. Call it on the
    // application's thread.
    while (in_flight_ > 0) {
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents(QCoreApplication::instance(), QEvent::MetaCall);
    }
}

std::uint64_t Pictures::decoded_bytes() const {
    std::uint64_t total = 0;
    for (const auto& [id, entry] : entries_) {
        if (entry.image) total += entry.image->bytes();
    }
    return total;
}

}  // namespace pimo::surface
