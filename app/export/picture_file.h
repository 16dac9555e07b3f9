#pragma once
// Picture files from outside: what their leading bytes say they are, and their
// pixel size read from the header alone. Nothing here decodes pixels except
// `decode` and `decode_scaled`, and those only after the caller has checked the
// header's size. Inserting, exporting and reading text all take pictures through
// here, each with its own size rule.

#include <cstdint>
#include <expected>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <QImage>

namespace pimo::png {

enum class PictureKind : std::uint8_t {
    Png,
    Jpeg,
    Webp,
    Other,    // a picture format this program does not take
    Unknown,  // not a picture at all
};

// The kind named by the leading bytes.
PictureKind sniff(std::span<const std::uint8_t> bytes);

// "image/png", "image/jpeg" or "image/webp"; empty for the other kinds.
std::string_view media_type(PictureKind kind);

struct PixelSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    friend bool operator==(const PixelSize&, const PixelSize&) = default;
};

// The pixel size in the header of a PNG, JPEG or WebP file; none when the
// header cannot be read. Reads no pixel data.
std::optional<PixelSize> header_size(std::span<const std::uint8_t> bytes, PictureKind kind);

// Makes room for one decode of a picture whose checked header gave `size`; hold
// it for the whole decode. Qt's image reader refuses any image larger than one
// process-wide limit, which it reads at every allocation. Pictures up to
// `kLargePicturePixels` fit under Qt's own limit and decode side by side; a larger
// one waits for any other large decode to end, and the limit is raised while it
// decodes (room for its 16-bit channels and a converted copy) and put back after.
// Several large pictures decoding at once could take gigabytes between them.
inline constexpr std::uint64_t kLargePicturePixels = 16ULL * 1024 * 1024;
class DecodeAllowance {
public:
    explicit DecodeAllowance(QSize size);
    ~DecodeAllowance();
    DecodeAllowance(const DecodeAllowance&) = delete;
    DecodeAllowance& operator=(const DecodeAllowance&) = delete;

private:
    std::unique_lock<std::mutex> turn_;
    int previous_limit_ = 0;
};

// The size the picture is shown at: the header's size, its sides swapped when the
// picture's orientation tag (a camera's Exif orientation) turns it a quarter.
PixelSize upright_size(std::span<const std::uint8_t> bytes, PictureKind kind, PixelSize size);

// Decodes a PNG, JPEG or WebP picture whose header gave `size`, as 8-bit RGBA
// (not premultiplied), turned upright by its orientation tag (so at
// `upright_size`); a null image when the decoder fails or sees another size.
QImage decode(std::span<const std::uint8_t> bytes, PictureKind kind, PixelSize size);

// Decodes the same way, scaled by the decoder to `to` (the header's size when
// empty; both as stored, before the picture is turned upright), in whatever pixel
// format the decoder gives; or why it could not.
std::expected<QImage, std::string> decode_scaled(std::span<const std::uint8_t> bytes, PictureKind kind,
                                                 PixelSize size, QSize to = {});

}  // namespace pimo::png
