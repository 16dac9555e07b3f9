// The JSON texts a save writes for many containers in a row: each must be exactly the
// text of the plain column writers, whatever the writer remembers from earlier rows.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "store/columns.h"

using namespace pimo;
using namespace pimo::store;

namespace {

model::TextFormat format_with(void (*change)(model::TextFormat&)) {
    model::TextFormat format;
    change(format);
    return format;
}

model::TextMark mark(std::int32_t start, std::int32_t length, model::TextFormat format,
                     model::OptText link = std::nullopt) {
    return model::TextMark{start, length, std::move(format), std::move(link)};
}

const model::TextFormat kPlain{};
const model::TextFormat kBold = format_with([](model::TextFormat& f) { f.bold = true; });
const model::TextFormat kOdd = format_with([](model::TextFormat& f) {
    f.font_family = "Noto \"Sans\" \\ 日本";
    f.font_size = 16.5f;
    f.italic = f.underline = f.strike = f.bullets = f.numbered = true;
    f.color = 0;
    f.highlight = 0xFFFFFFFF;
    f.alignment = -2;
});
const model::TextFormat kNotANumber =
    format_with([](model::TextFormat& f) { f.font_size = std::numeric_limits<float>::quiet_NaN(); });

}  // namespace

TEST(ColumnTexts, AreTheTextsOfThePlainWriters) {
    const std::vector<model::TextFormat> formats = {kPlain, kBold, kOdd, kNotANumber, kPlain};
    const std::vector<std::vector<model::TextMark>> marks = {
        {},
        {mark(0, 5, kBold)},
        {mark(0, 5, kBold), mark(7, 2, kBold), mark(9, 0, kOdd)},
        {mark(-1, 2147483647, kPlain), mark(-2147483647 - 1, -3, kNotANumber)},
        {mark(0, 4, kBold), mark(4, 4, kPlain, "pimo://page/0123456789abcdef0123456789abcdef")},
        {mark(1, 1, kOdd, "a \"quoted\" \\ link\n")},
    };
    const std::vector<std::vector<std::string>> tags = {{}, {"one"}, {"two words", "quote\"d", "ü"}};
    const std::vector<std::vector<std::vector<std::string>>> cells = {
        {}, {{}}, {{"1", "2"}, {"x"}}, {{"tab\there", ""}}};

    // One writer for every case, as a save uses one for every container.
    columns::ColumnTexts texts;
    for (int round = 0; round < 2; ++round) {
        for (std::size_t i = 0; i < formats.size(); ++i)
            EXPECT_EQ(texts.format(formats[i]), columns::format_json(formats[i])) << "format " << i;
        for (std::size_t i = 0; i < marks.size(); ++i)
            EXPECT_EQ(texts.marks(marks[i]), columns::marks_json(marks[i])) << "marks " << i;
        for (std::size_t i = 0; i < tags.size(); ++i)
            EXPECT_EQ(texts.tags(tags[i]), columns::tags_json(tags[i])) << "tags " << i;
        for (std::size_t i = 0; i < cells.size(); ++i)
            EXPECT_EQ(texts.cells(cells[i]), columns::cells_json(cells[i])) << "cells " << i;
    }
}

TEST(ColumnTexts, AFormatEditedAfterItWasWrittenGetsItsOwnText) {
    columns::ColumnTexts texts;
    // Two containers share a format; then one of them is edited and written again.
    model::TextFormat first = kBold;
    model::TextFormat second = kBold;
    EXPECT_EQ(texts.format(first), columns::format_json(kBold));
    EXPECT_EQ(texts.format(second), columns::format_json(kBold));
    second.font_size = 30.0f;
    second.bold = false;
    EXPECT_EQ(texts.format(second), columns::format_json(second));
    EXPECT_EQ(texts.format(first), columns::format_json(kBold));
    std::vector<model::TextMark> marks = {mark(0, 1, first), mark(1, 1, first)};
    EXPECT_EQ(texts.marks(marks), columns::marks_json(marks));
    marks[1].format.mut().color = 0xFF00FF00;
    EXPECT_EQ(texts.marks(marks), columns::marks_json(marks));
}

TEST(ColumnTexts, StayExactPastTheFormatsKept) {
    // Far more distinct formats than the writer keeps, each met twice.
    columns::ColumnTexts texts;
    for (int round = 0; round < 2; ++round)
        for (int size = 1; size <= 60; ++size) {
            model::TextFormat format;
            format.font_size = static_cast<float>(size) + 0.25f;
            ASSERT_EQ(texts.format(format), columns::format_json(format)) << size;
            const std::vector<model::TextMark> marks = {mark(size, 1, format), mark(0, size, kPlain)};
            ASSERT_EQ(texts.marks(marks), columns::marks_json(marks)) << size;
        }
}

TEST(ColumnTexts, TheFormatTextStaysPutWhileTheMarksAreWritten) {
    // A save binds the format text, then writes the marks text before running the
    // statement: the marks may bring new formats to remember, and the format text
    // must not move or change meanwhile.
    columns::ColumnTexts texts;
    const std::string& format = texts.format(kOdd);
    const char* where = format.data();
    std::vector<model::TextMark> marks;
    for (int size = 1; size <= 40; ++size) {
        model::TextFormat other;
        other.font_size = static_cast<float>(size);
        marks.push_back(mark(size, 1, other));
    }
    EXPECT_EQ(texts.marks(marks), columns::marks_json(marks));
    EXPECT_EQ(format.data(), where);
    EXPECT_EQ(format, columns::format_json(kOdd));
}
