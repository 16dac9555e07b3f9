#pragma once
// A page as a PNG picture, in two steps. `prepare` (GUI thread: it lays text out
// with the window's text system) describes the page as layers: complete SVG
// documents and picture notes, in drawing order, the ink always last.
// `Export::rasterize` (any thread) draws the layers into one pixel buffer and
// encodes it. The same element writers draw the handwriting picture that text
// recognition reads.
//
// The page is always drawn in the default light palette's page colours; only
// the page's own paper colour changes them.

#include <QImage>

#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/error.h"
#include "core/model.h"

namespace pimo::png {

using model::Color;

// A run of elements at the top of an SVG layer: their bytes in the document and
// the rows of pixels they can draw on, with a margin; a run that may reach
// anywhere has an infinite extent.
struct Element {
    std::size_t begin = 0;  // [begin, end) in the document
    std::size_t end = 0;
    float top = -std::numeric_limits<float>::infinity();
    float bottom = std::numeric_limits<float>::infinity();
};

// A whole SVG document. With its elements listed (together, in order, they are
// all that stands between the root's opening and closing tags), a band of rows
// can be drawn from the elements that reach it alone; without, it is drawn whole.
struct SvgLayer {
    std::string svg;
    std::vector<Element> elements;
};

// One layer of an export: an SVG document, or a picture note whose bytes are
// shared with the page, decoded only when the layer is drawn.
using Layer = std::variant<SvgLayer, model::NoteBlock>;

// The largest picture a page exports to.
inline constexpr std::uint64_t kMaxExportPixels = 16'777'216;
// Pictures inside a page larger than this are not decoded.
inline constexpr std::uint64_t kMaxDecodedPixels = 67'108'864;

inline constexpr std::string_view kTooLarge = "This page is too large for a 16-megapixel PNG. Export HTML instead.";
inline constexpr std::string_view kNoBuffer = "Could not allocate the export picture.";
inline constexpr std::string_view kFallbackText = "This picture cannot be shown";

// Where one rasterisation's time went, in seconds, for measuring. The bands are
// drawn at the same time: their figures are summed over the bands.
struct RasterPhases {
    std::size_t bands = 0;       // how many bands of rows were drawn
    double drawing = 0;          // wall time of drawing every band
    double notes = 0;            // the SVG layers of paper, title and notes: mostly their text
    double ink = 0;              // the SVG layer of the ink
    double pictures_made = 0;    // decoding (or converting the window's copy), fitting and premultiplying, beside the drawing
    double pictures_waited = 0;  // the drawing waiting for a picture not yet made
    double pictures_drawn = 0;   // blending the pictures in
    double encode = 0;           // PNG encoding, wall time after the last band is drawn (it begins before)
};

struct Export {
    std::vector<Layer> layers;
    // Pictures already decoded for the window, by the index of their layer; one
    // that holds exactly what decoding the note's bytes gives is not decoded again.
    std::map<std::size_t, QImage> decoded;
    std::optional<Color> ink;  // the page's text-colour override; absent on light paper
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    // Draws every layer into one buffer and encodes it; the message of the
    // renderer or encoder when that fails. Touches nothing but the export.
    // Bands of rows are drawn at the same time, each from the elements that
    // reach it; the pixels are those of drawing every layer whole, in order.
    // With `phases`, says where the time went; `bands` sets how many bands
    // (0: as many as the renderer's threads), for comparing.
    std::expected<std::vector<std::uint8_t>, std::string> rasterize(RasterPhases* phases = nullptr,
                                                                    std::size_t bands = 0) &&;
};

// Gives the renderer the window's font aliases, so an export draws each family in
// the font the layout measured it with. The rules join the process-wide font
// configuration that the window and the recognition thread match fonts through:
// run once at start-up on the window's thread, before any other thread matches
// fonts and before the first export.
void install_renderer_fonts();

// The picture size of a page: at least 1,100 × 760, and large enough for every
// note and stroke with a margin; `kTooLarge` beyond 16,777,216 pixels.
Result<std::pair<std::uint32_t, std::uint32_t>> picture_size(const model::NotePage& page);

// The picture of a picture note as the window already holds it decoded; a null
// image when it holds none.
using DecodedPictures = std::function<QImage(const model::NoteBlock&)>;

// Describes the page. Fails only on the size limit, before any SVG is written.
// The pictures the window has decoded may be handed over with `decoded`.
Result<Export> prepare(const model::NotePage& page, const DecodedPictures& decoded = {});

// Appends one text element at the baseline (x, y); nothing for blank text.
void text(std::string& svg, std::string_view content, const model::TextFormat& format, float x, float y,
          std::optional<Color> ink);

// The font family an SVG text element names for a stored family: the installed
// family the window draws it in (through the alias table), followed by the
// interface font that stands behind every family in the window.
std::string svg_font_family(std::string_view stored);

// The presentation attributes of a text element, each with its leading space.
std::string text_attributes(const model::TextFormat& format, std::optional<Color> ink, bool checked, bool link);

// Escapes text for XML content and attribute values, dropping the characters XML
// cannot hold at all (C0 controls other than tab, LF and CR; U+FFFE, U+FFFF).
std::string escape(std::string_view text);

// Appends the elements of one ink stroke; nothing for a stroke without points.
void ink_svg(std::string& svg, const model::InkStroke& stroke);

// Appends a 32-bit float in its shortest exact decimal form, without exponent,
// without ".0", with "-0" for negative zero.
void append_number(std::string& out, float value);
// Appends "#RRGGBB".
void append_color(std::string& out, Color color);

// The free pen strokes of a page drawn black on white with a margin, as PNG;
// none when there is nothing to draw or the picture would pass 16 megapixels.
std::optional<std::vector<std::uint8_t>> handwriting_picture(std::span<const model::InkStroke> strokes);

// The SVG document of `handwriting_picture` and its size; none in the same cases.
struct SvgDocument {
    std::string svg;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
std::optional<SvgDocument> handwriting_svg(std::span<const model::InkStroke> strokes);

}  // namespace pimo::png
