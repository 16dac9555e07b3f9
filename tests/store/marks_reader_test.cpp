// Marks columns read by the load's reader, which reads the texts a save writes
// directly: every text must give exactly what the general reader gives, whether it
// has the written shape, differs from it in some small way, or is not valid at all.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/text.h"
#include "store/columns.h"

using namespace pimo;
using namespace pimo::store;

namespace {

model::TextMark mark(std::int32_t start, std::int32_t length, void (*change)(model::TextFormat&),
                     model::OptText link = std::nullopt) {
    model::TextMark m{start, length, {}, std::move(link)};
    change(m.format.mut());
    return m;
}

void plain(model::TextFormat&) {}
void bold(model::TextFormat& f) { f.bold = true; }
void odd(model::TextFormat& f) {
    f.font_family = "Noto {\"Sans\"} \\ [日本]";
    f.font_size = 16.5f;
    f.italic = f.underline = f.strike = f.bullets = f.numbered = true;
    f.color = 0;
    f.highlight = 0xFFFFFFFF;
    f.alignment = -2;
}
void not_a_number(model::TextFormat& f) { f.font_size = std::numeric_limits<float>::quiet_NaN(); }

constexpr std::string_view kFormat =
    R"({"fontFamily":"Segoe UI","fontSize":16.0,"bold":true,"italic":false,"underline":false,"strike":false,)"
    R"("color":4280558628,"highlight":0,"alignment":0,"bullets":false,"numbered":false})";

std::string written(std::string_view start, std::string_view length, std::string_view format,
                    std::string_view link = "null") {
    return "[{\"start\":" + std::string(start) + ",\"length\":" + std::string(length) + ",\"format\":" +
           std::string(format) + ",\"link\":" + std::string(link) + "}]";
}

// Both readers' values, compared through their written text (a NaN size is not
// equal to itself) and their count. What is read as written must be sound UTF-8
// throughout, since the load then takes it unchecked.
void expect_same(columns::MarksReader& reader, const std::string& text) {
    const auto general = columns::read_marks(text);
    const auto fast = reader.read(text);
    EXPECT_EQ(fast.size(), general.size()) << text;
    EXPECT_EQ(columns::marks_json(fast), columns::marks_json(general)) << text;
    if (const auto written = reader.read_written(text)) {
        EXPECT_TRUE(text::is_valid_utf8(text)) << text;
        EXPECT_EQ(columns::marks_json(*written), columns::marks_json(general)) << text;
    }
}

}  // namespace

TEST(MarksReader, GivesWhatTheGeneralReaderGives) {
    // Texts the writers give.
    const std::vector<std::vector<model::TextMark>> lists = {
        {},
        {mark(0, 5, bold)},
        {mark(0, 5, bold), mark(7, 2, plain), mark(9, 0, odd), mark(12, 3, bold)},
        {mark(2147483647, 2147483647, plain)},
        {mark(-1, 4, plain), mark(-2147483647 - 1, -3, bold)},
        {mark(0, 1, not_a_number)},
        {mark(0, 4, bold), mark(4, 4, plain, "pimo://page/0123456789abcdef0123456789abcdef")},
        {mark(1, 1, odd, "a \"quoted\" \\ link\n")},
        {mark(1, 1, plain, "https://example.com/ü"), mark(2, 1, plain, "")},
    };
    std::vector<std::string> texts;
    columns::ColumnTexts writer;
    for (const auto& marks : lists) {
        texts.push_back(columns::marks_json(marks));
        texts.push_back(writer.marks(marks));
    }
    // Texts of the written shape changed in one place, valid or not.
    const std::string bold_format(kFormat);
    texts.insert(texts.end(), {
        written("0", "1", bold_format),
        written("00", "1", bold_format),
        written("01", "1", bold_format),
        written("-0", "1", bold_format),
        written("+1", "1", bold_format),
        written("1.0", "1", bold_format),
        written("1e2", "1", bold_format),
        written("2147483648", "1", bold_format),
        written("99999999999", "1", bold_format),
        written("1", "4294967297", bold_format),
        written("1", "", bold_format),
        written("1", "2", "{}"),
        written("1", "2", "[]"),
        written("1", "2", "null"),
        written("1", "2", R"({"bold":true,"bold":false})"),
        written("1", "2", R"({"fontSize":"big"})"),
        written("1", "2", R"({"fontSize":12,"extra":{"deep":[1,2]}})"),
        written("1", "2", R"({"fontSize":12,"extra":[]})"),
        written("1", "2", R"({"fontFamily":"a}b{c[d","fontSize":12})"),
        written("1", "2", R"({"fontFamily":"a\"}","fontSize":12})"),
        written("1", "2", R"({"fontFamily":"a\\","fontSize":12})"),
        written("1", "2", R"({"fontFamily":"a\)"),
        written("1", "2", R"({ "bold" : true })"),
        written("1", "2", R"({"fontFamily":"\u00fc"})"),
        written("1", "2", bold_format, R"("x")"),
        written("1", "2", bold_format, R"("tab\there")"),
        written("1", "2", bold_format, "\"tab\there\""),
        written("1", "2", bold_format, R"("\u0041")"),
        written("1", "2", bold_format, R"("unterminated)"),
        written("1", "2", bold_format, "nul"),
        written("1", "2", bold_format, "false"),
        written("1", "2", bold_format, "7"),
        "[" + written("1", "2", bold_format).substr(1, written("1", "2", bold_format).size() - 2) + " ]",
        " " + written("1", "2", bold_format),
        written("1", "2", bold_format) + " ",
        written("1", "2", bold_format) + "x",
        written("1", "2", bold_format).substr(0, 40),
        R"([{"length":2,"start":1}])",
        R"([{"start":1,"length":2,"format":{},"link":null,"more":1}])",
        R"([{"start":1,"start":2}])",
        R"([{"start":1,"length":2}])",
        R"([[1,2,{"bold":true},"x"]])",
        R"([{"start":1,"length":2,"format":{},"link":null},])",
        R"([{"start":1,"length":2,"format":{},"link":null}{"start":1}])",
        R"([{"start":1,"length":2,"format":{},"link":null},{"start":3,"length":4,"format":{"bold":true},"link":"y"}])",
        "[", "]", "", "{}", "null", "[null]", "[{}]", "[1]",
        // Bytes that are not UTF-8, in a format met before, a new one, and a link.
        written("1", "2", "{\"fontFamily\":\"Segoe UI\xFF\",\"fontSize\":16.0}"),
        written("1", "2", "{\"fontFamily\":\"\xED\xA0\x80\"}"),
        written("1", "2", bold_format, "\"caf\xE9\""),
        written("1", "2", "{}", "\"\xC3\xA9\""),
    });

    // One reader for all, as a load uses one for every container, twice over so that
    // remembered formats serve too.
    columns::MarksReader reader;
    for (int round = 0; round < 2; ++round)
        for (const auto& text : texts) expect_same(reader, text);
}

TEST(MarksReader, StaysExactPastTheFormatsKept) {
    columns::MarksReader reader;
    for (int round = 0; round < 2; ++round)
        for (int size = 1; size <= 400; ++size) {
            std::vector<model::TextMark> marks = {mark(size, 1, plain), mark(0, size, bold)};
            marks[0].format.mut().font_size = static_cast<float>(size) + 0.25f;
            const std::string text = columns::marks_json(marks);
            const auto read = reader.read(text);
            ASSERT_EQ(read, marks) << size;
            ASSERT_EQ(read, columns::read_marks(text)) << size;
        }
}

TEST(FormatReader, KnowsExactlyTheTextsItRead) {
    columns::FormatReader reader;
    model::TextFormat bigger;
    bigger.font_size = 24.0f;
    const std::string plain_text = columns::format_json(model::TextFormat{});
    const std::string bigger_text = columns::format_json(bigger);
    EXPECT_EQ(reader.known(plain_text), nullptr);
    EXPECT_EQ(reader.read(plain_text), model::TextFormat{});
    EXPECT_EQ(reader.read(bigger_text), bigger);
    // Asked in turns, so that the text found last is and is not the one asked for.
    for (int round = 0; round < 2; ++round) {
        for (const auto& [text, format] : {std::pair{plain_text, model::TextFormat{}}, std::pair{bigger_text, bigger}}) {
            const model::SharedFormat* known = reader.known(text);
            ASSERT_NE(known, nullptr) << text;
            EXPECT_EQ(*known, format) << text;
            EXPECT_EQ(reader.known(text + " "), nullptr) << text;
            EXPECT_EQ(reader.known(text.substr(0, text.size() - 1)), nullptr) << text;
        }
    }
}
