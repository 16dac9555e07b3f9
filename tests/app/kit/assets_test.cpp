/*
 * Checks the icon set from its bytes to its pixels. The Assets tests cover listing by prefix,
 * exact-path loading and the common SVG shape; the Icons tests draw through pimo::theme and
 * inspect the result. icon_names ties the two halves together, since loops in both go over it to
 * build paths or pixmaps.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QSvgRenderer>

#include "app/kit/assets.h"
#include "app/kit/icons.h"

using pimo::assets::Assets;
using pimo::assets::icon_names;

TEST(Assets, ServeEveryIconInTableOrder) {
    const std::vector<std::string_view> paths = Assets::list("icons/");
    // Ends the test on a wrong count, before the loop indexes icon_names by the position in paths.
    ASSERT_EQ(paths.size(), 60u);
    for (std::size_t i = 0; i < paths.size(); ++i) {
        EXPECT_EQ(paths[i], "icons/" + std::string(icon_names[i]) + ".svg");
    }
    EXPECT_EQ(paths.front(), "icons/book.svg");
    EXPECT_EQ(paths.back(), "icons/font-down.svg");
    EXPECT_EQ(Assets::list("").size(), 60u);
}

TEST(Assets, ListByPrefix) {
    EXPECT_EQ(Assets::list("icons/zoom"), (std::vector<std::string_view>{"icons/zoom-in.svg", "icons/zoom-out.svg"}));
    // Results keep the table's order, not an alphabetical one, so chevron.svg stands between
    // chevron-right and chevron-up. The prefix is plain text and may stop in the middle of a name.
    EXPECT_EQ(Assets::list("icons/chevron"),
              (std::vector<std::string_view>{"icons/chevron-right.svg", "icons/chevron.svg", "icons/chevron-up.svg"}));
    EXPECT_TRUE(Assets::list("pictures/").empty());
    EXPECT_TRUE(Assets::list("Icons/").empty());
}

TEST(Assets, LoadOnlyTheExactPath) {
    const auto book = Assets::load("icons/book.svg");
    ASSERT_TRUE(book.has_value());
    EXPECT_TRUE(book->starts_with("<svg "));
    // The same bytes every time: borrowed, not copied.
    EXPECT_EQ(Assets::load("icons/book.svg")->data(), book->data());
    EXPECT_FALSE(Assets::load("icons/Book.svg"));
    EXPECT_FALSE(Assets::load("book.svg"));
    EXPECT_FALSE(Assets::load("/icons/book.svg"));
    EXPECT_FALSE(Assets::load("icons/book"));
    EXPECT_FALSE(Assets::load(""));
}

TEST(Assets, AreStrokedMasksOnTheCommonGrid) {
    for (std::string_view name : icon_names) {
        const auto bytes = Assets::load(pimo::assets::icon_path(name));
        ASSERT_TRUE(bytes) << name;
        const std::string_view svg = *bytes;
        // The shared opening gives black strokes without a fill, so the drawing can serve as a
        // mask for whatever colour is asked for.
        EXPECT_TRUE(svg.starts_with("<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\" fill=\"none\" "
                                    "stroke=\"#000\" stroke-width=\"1.6\" stroke-linecap=\"round\" "
                                    "stroke-linejoin=\"round\"><path d=\""))
            << name;
        // One path, nothing else.
        EXPECT_EQ(svg.find("<path"), svg.rfind("<path")) << name;
        EXPECT_TRUE(svg.ends_with("\"/></svg>\n")) << name;
        // The view is passed with its size, because a string_view promises no terminating zero.
        QSvgRenderer renderer(QByteArray(svg.data(), static_cast<qsizetype>(svg.size())));
        EXPECT_TRUE(renderer.isValid()) << name;
        EXPECT_EQ(renderer.viewBoxF(), QRectF(0, 0, 24, 24)) << name;
    }
}

namespace {

// Pixels with any coverage, and whether every one of them has the colour's RGB.
std::pair<int, bool> coverage(const QImage& image, QRgb rgb) {
    int painted = 0;
    bool tinted = true;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            const QRgb px = argb.pixel(x, y);
            if (qAlpha(px) == 0) continue;
            ++painted;
            // Colour is compared on fully opaque pixels alone. Edge pixels are partly covered, and
            // converting them from premultiplied form can round their RGB away from the given
            // colour.
            if (qAlpha(px) == 255 && (px & 0xFFFFFF) != (rgb & 0xFFFFFF)) tinted = false;
        }
    }
    return {painted, tinted};
}

}  // namespace

TEST(Icons, AreDrawnInTheGivenColour) {
    for (std::string_view name : icon_names) {
        const QPixmap pixmap = pimo::theme::icon(name, 0xFF2E7DE9, 24);
        ASSERT_FALSE(pixmap.isNull()) << name;
        EXPECT_EQ(pixmap.size(), QSize(24, 24)) << name;
        const auto [painted, tinted] = coverage(pixmap.toImage(), 0xFF2E7DE9);
        // A visible drawing, yet far from a filled square.
        EXPECT_GT(painted, 20) << name;
        // The limit is 24 * 24 * 3 / 4 = 432 of 576 pixels.
        EXPECT_LT(painted, 24 * 24 * 3 / 4) << name;
        EXPECT_TRUE(tinted) << name;
    }
}

TEST(Icons, FollowSizeAndPixelRatio) {
    // Size 17 at ratio 2.0 gives 34 device pixels a side, while the layout size stays 17.
    const QPixmap sharp = pimo::theme::icon("star", 0xFF000000, 17, 2.0);
    EXPECT_EQ(sharp.size(), QSize(34, 34));
    EXPECT_EQ(sharp.deviceIndependentSize(), QSizeF(17, 17));
    EXPECT_TRUE(pimo::theme::icon("no-such-icon", 0xFF000000, 17).isNull());
}

TEST(Icons, PaintIntoABoxWithTheColoursAlpha) {
    QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        pimo::theme::paint_icon(p, QRectF(8, 8, 24, 24), "close", 0x80FF0000);
    }
    int max_alpha = 0;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x) {
            const int a = qAlpha(image.pixel(x, y));
            max_alpha = std::max(max_alpha, a);
            // The box covers pixels 8 to 31 on both axes; nothing may be painted outside it.
            if (x < 8 || y < 8 || x >= 32 || y >= 32) {
                EXPECT_EQ(a, 0) << x << "," << y;
            }
        }
    }
    // 0x80 is 128, and the range 126 to 129 leaves room for rounding. The upper limit would also
    // fail if the crossing strokes were blended twice, as the alpha where they meet would then
    // grow well past 128.
    EXPECT_GE(max_alpha, 0x7E);
    EXPECT_LE(max_alpha, 0x81);
    // The cross passes through the centre.
    EXPECT_GT(qAlpha(image.pixel(20, 20)), 0);
}
