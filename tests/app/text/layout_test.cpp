#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <random>
#include <set>

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QTextLayout>

#include "app/text/layout.h"
#include "app/kit/render_image.h"
#include "core/text.h"

using namespace pimo::layout;
using pimo::model::TextFormat;
using pimo::rich_text::ByteRun;

namespace {

TextFormat base(float size = 16.0f) {
    TextFormat f;
    f.font_family = "Segoe UI";
    f.font_size = size;
    return f;
}

LayoutParams params(std::string_view text, float width = 520.0f, TextFormat format = base()) {
    LayoutParams p;
    p.text = text;
    p.format = std::move(format);
    p.width = width;
    p.inset_x = 12;
    p.inset_y = 12;
    return p;
}

// The width of a text shaped as one piece in the base format.
float width_of(std::string_view text, float size = 16.0f) { return shape(text, base(size), std::nullopt, 1.0f).width(); }

std::string line_text(std::string_view text, const Line& line) {
    return std::string(text.substr(line.start, line.end - line.start));
}

std::vector<std::string> line_texts(std::string_view text, const TextLayout& l) {
    std::vector<std::string> out;
    for (const Line& line : l.lines()) out.push_back(line_text(text, line));
    return out;
}

std::vector<std::string> piece_texts(std::string_view text, const Line& line) {
    std::vector<std::string> out;
    for (const Piece& p : line.pieces) out.emplace_back(text.substr(p.start, p.end - p.start));
    return out;
}

std::string marker_of(const Line& line) { return line.marker ? std::string(line.marker->shaped.text()) : ""; }

}  // namespace

// ------------------------------------------------------------------ colours

TEST(DisplayColor, LightensColoursOnInkedPages) {
    struct Case {
        Color color;
        std::optional<Color> ink;
        Color expected;
    };
    const Case cases[] = {
        {0xFF242424, 0xFFF0F0F0, 0xFFF0F0F0},
        {0xFF474747, 0xFFF0F0F0, 0xFFF0F0F0},
        {0xFF484848, 0xFFF0F0F0, 0xFFA0A0A0},
        {0xFFFF0000, 0xFFF0F0F0, 0xFFFF7373},
        {0xFF2868B2, 0xFFF0F0F0, 0xFF7BA2D0},
        {0xFF808080, 0xFFF0F0F0, 0xFF9F9F9F},
        // The colour's own alpha survives lightening; a near-black colour takes the ink's.
        {0x80FF0000, 0xFFF0F0F0, 0x80FF7373},
        {0x40202020, 0xFFC0CAF5, 0xFFC0CAF5},
        {0xFF000047, 0xFFC0CAF5, 0xFFC0CAF5},
        // Light enough already: step 0 is the colour itself.
        {0xFFFFFFFF, 0xFFF0F0F0, 0xFFFFFFFF},
        {0xFFC0CAF5, 0xFFC0CAF5, 0xFFC0CAF5},
        // Without ink nothing changes.
        {0xFF242424, std::nullopt, 0xFF242424},
        {0x00000000, std::nullopt, 0x00000000},
        {0xFF484848, std::nullopt, 0xFF484848},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(display_color(c.color, c.ink), c.expected) << std::hex << c.color;
    }
}

TEST(DisplayColor, NeverDarkensAndEndsReadable) {
    for (Color c = 0xFF000000; c <= 0xFFFFFFFF - 0x030507; c += 0x030507) {
        const Color d = display_color(c, 0xFFF0F0F0);
        for (int shift : {0, 8, 16}) EXPECT_GE((d >> shift) & 0xFF, (c >> shift) & 0xFF) << std::hex << c;
    }
}

TEST(TextRun, MapsTheFormatToAStyle) {
    TextFormat f = base(20);
    f.font_family = "Cambria";
    f.bold = true;
    f.italic = true;
    f.color = 0xFF484848;
    f.highlight = 0x80FFFF00;
    const RunStyle plain = text_run(f, 7, std::nullopt, false, false);
    EXPECT_EQ(plain.length, 7u);
    EXPECT_EQ(plain.font.family, "Georgia");
    EXPECT_TRUE(plain.font.bold);
    EXPECT_TRUE(plain.font.italic);
    EXPECT_EQ(plain.color, 0xFF484848u);
    EXPECT_EQ(plain.background, 0x80FFFF00u);
    EXPECT_FALSE(plain.underline);
    EXPECT_FALSE(plain.strike);

    const RunStyle inked = text_run(f, 7, 0xFFF0F0F0, true, true);
    EXPECT_EQ(inked.color, 0xFFA0A0A0u);
    EXPECT_TRUE(inked.underline);
    EXPECT_TRUE(inked.strike);

    f.underline = true;
    f.strike = true;
    f.highlight = 0;
    f.font_family = "Segoe UI";
    const RunStyle decorated = text_run(f, 1, std::nullopt, false, false);
    EXPECT_TRUE(decorated.underline);
    EXPECT_TRUE(decorated.strike);
    EXPECT_EQ(decorated.background, 0u);
    EXPECT_EQ(decorated.font.family, ".SystemUIFont");
}

TEST(DecimalSeparator, ComesFromTheLocale) {
    EXPECT_EQ(decimal_separator_of(QLocale(QLocale::German, QLocale::Germany)), ',');
    EXPECT_EQ(decimal_separator_of(QLocale(QLocale::French, QLocale::France)), ',');
    EXPECT_EQ(decimal_separator_of(QLocale(QLocale::English, QLocale::UnitedStates)), '.');
    EXPECT_EQ(decimal_separator_of(QLocale::c()), '.');
    // Arabic uses its own separator, which is neither.
    EXPECT_EQ(decimal_separator_of(QLocale(QLocale::Arabic, QLocale::Egypt)), '.');
    const char sep = decimal_separator();
    EXPECT_TRUE(sep == '.' || sep == ',');
    EXPECT_EQ(decimal_separator(), sep);
}

// ------------------------------------------------------------------ shaping with pinned fonts

TEST(Shaping, UsesThePinnedFontMetrics) {
    // DejaVu Sans at 16 px, unhinted: these are the font's own advances.
    const ShapedLine a = shape("a", base(), std::nullopt, 1.0f);
    EXPECT_NEAR(a.width(), 9.80, 0.02);
    EXPECT_NEAR(a.ascent(), 14.86, 0.05);
    EXPECT_NEAR(a.descent(), 3.78, 0.05);
    // Scaling the size scales the advances, up to Qt's 1/64 pixel per glyph.
    EXPECT_NEAR(shape("Pimo notes", base(), std::nullopt, 2.0f).width(), 2 * width_of("Pimo notes"), 10.0 / 64);
}

TEST(Shaping, MeasuresWhiteSpaceTrailingSpacesIncluded) {
    const float space = width_of(" ");
    EXPECT_GT(space, 4.0f);
    EXPECT_NEAR(width_of("a   "), width_of("a") + 3 * space, 0.05);
    EXPECT_NEAR(width_of("    "), 4 * space, 0.05);
}

TEST(Shaping, CaretStopsKeepSurrogatePairsAndClustersWhole) {
    // "x", U+1F600 (four bytes, a surrogate pair in UTF-16), "e" with a combining acute, "y".
    const std::string text = "x\xF0\x9F\x98\x80" "e\xCC\x81y";
    const ShapedLine line = shape(text, base(), std::nullopt, 1.0f);
    std::vector<std::uint32_t> bytes;
    for (const CaretStop& s : line.shaping()->stops()) bytes.push_back(s.byte);
    EXPECT_EQ(bytes, (std::vector<std::uint32_t>{0, 1, 5, 8, 9}));
    float last = -1;
    for (const CaretStop& s : line.shaping()->stops()) {
        EXPECT_GT(s.x, last);
        last = s.x;
    }
    EXPECT_NEAR(last, line.width(), 0.01);
}

// One QTextLayout of a whole text in the base format at 16 px, as one line laid
// out left to right, the page's direction: what a shaped stretch is checked
// against.
struct WholeLine {
    explicit WholeLine(std::string_view text) : units(pimo::text::to_utf16(text)) {
        FontSpec font = text_run(base(), 0, std::nullopt, false, false).font;
        font.pixel_size = 16.0f;
        layout.setText(QString(reinterpret_cast<const QChar*>(units.data()), qsizetype(units.size())));
        layout.setFont(qfont(font));
        QTextOption option;
        option.setTextDirection(Qt::LeftToRight);
        option.setWrapMode(QTextOption::NoWrap);
        option.setFlags(QTextOption::IncludeTrailingSpaces);
        option.setTabStopDistance(QFontMetricsF(layout.font()).horizontalAdvance(QLatin1Char(' ')) * 4);
        layout.setTextOption(option);
        layout.beginLayout();
        line = layout.createLine();
        line.setLineWidth(1e9);
        layout.endLayout();
    }
    std::u16string units;
    QTextLayout layout;
    QTextLine line;
};

// The whole line's caret stops, as byte offsets: Qt's cursorToX at each of its
// cursor positions.
std::vector<std::pair<std::size_t, float>> stops_of(const WholeLine& whole, std::string_view text) {
    std::vector<std::pair<std::size_t, float>> stops;
    for (int unit = 0;; unit = whole.layout.nextCursorPosition(unit)) {
        stops.emplace_back(pimo::text::utf8_offset(text, std::size_t(unit)), float(whole.line.cursorToX(unit)));
        if (unit >= int(whole.units.size())) break;
    }
    return stops;
}

// How far at most the caret stops of a word shaped in parts lie from those of
// one QTextLayout of the whole word, and where; the stops must fall on the
// same bytes.
struct Worst {
    float distance = 0.0f;
    std::size_t byte = 0;
    float x = 0.0f, whole_x = 0.0f;
};
std::ostream& operator<<(std::ostream& out, const Worst& w) {
    return out << w.distance << " px off at byte " << w.byte << " (" << w.x << " against " << w.whole_x << ")";
}
Worst worst_stop(const ShapedLine& shaped, std::string_view word) {
    const WholeLine whole(word);
    const std::vector<std::pair<std::size_t, float>> qt = stops_of(whole, word);
    const std::vector<CaretStop>& stops = shaped.shaping()->stops();
    EXPECT_EQ(stops.size(), qt.size());
    if (stops.size() != qt.size()) return {1e9f};
    Worst worst;
    for (std::size_t i = 0; i < stops.size(); ++i) {
        EXPECT_EQ(stops[i].byte, qt[i].first) << i;
        if (stops[i].byte != qt[i].first) return {1e9f, stops[i].byte};
        const float distance = std::abs(stops[i].x - qt[i].second);
        if (distance > worst.distance) worst = {distance, stops[i].byte, stops[i].x, qt[i].second};
    }
    EXPECT_NEAR(shaped.width(), whole.line.naturalTextWidth(), 1.0);
    return worst;
}

std::string repeated(std::string_view chunk, std::size_t n) {
    std::string word;
    for (std::size_t i = 0; i < n; ++i) word += chunk;
    return word;
}

// A long word that only Qt shapes is shaped in parts of a few hundred
// characters, so that its caret stops cost time in proportion to its length.
// The parts keep the levels the whole word gives its characters, each laid out
// in the direction of its lowest level, and give the very stops Qt's one line
// gives (its cursorToX at each of its cursor positions), whichever direction
// the word begins with: bounding the cost moves no caret. This holds for the
// tail of a right-to-left run cut inside and whatever follows it, for a long
// number between right-to-left words, for neutral characters between them, and
// inside an embedding. A run of one direction longer than a part is cut
// between two of its letters that do not join where it has such, and a word of
// one script alone between two of its own characters; where a long run of
// joining letters has none, the letters beside the cut may change form. Either
// moves its stops by at most what joins across the cut. (Qt puts one caret of
// a right-to-left run holding a cluster of several characters, an emoji with a
// skin tone, at the start of the text after the run, when there is some: the
// words keep such clusters out of those runs. Neither do they hold lam and
// alef, whose ligature's stop Qt puts at the run's other end; see below.)
TEST(Shaping, StopsOfALongWordShapedInPartsAreThoseOfTheWholeLine) {
    const std::string hebrew = "\u05e9\u05dc\u05d5\u05dd\u05e2\u05d5\u05dc\u05dd\u05d0\u05d1\u05d2\u05d3";
    const std::string hebrew_300 = repeated(hebrew, 25);
    const std::string shalom = "\u05e9\u05dc\u05d5\u05dd";
    const std::string chunk = "abc\u05e9\u05dc\u05d5\u05dd\u05e2\u05d5\u05dc\u05dd" "def\u0645\u0631\u062d\u0628\u0627"
                              "\u0633\u0645\u0627\u0621\u6f22\u5b57\U0001F600\U0001F44D\U0001F3FD"
                              "\u00e9\u0302\u1ea1\u0308" "123";
    // An Arabic word with its vowels, a letter that does not join the next one among its letters.
    const std::string vowelled = "\u0645\u064e\u0651\u0652\u0631\u064e\u0651\u0652\u062d\u064e\u0651\u0652"
                                 "\u0628\u064e\u0651\u0652\u0627\u064e\u0651\u0652";
    struct Case {
        const char* name;
        std::string word;
        float tolerance;
    };
    const std::vector<Case> cases{
        {"mixed, beginning right to left",
         repeated("\u05e9\u05dc\u05d5\u05dd\u05e2\u05d5\u05dc\u05dd" "abc"
                  "\u0645\u0631\u062d\u0628\u0627\u0633\u0645\u0627\u0621" "123" "\u6f22\u5b57"
                  "\U0001F600\U0001F44D\U0001F3FD" "\u05d0\u05d1\u05d2" "\u05d3\u05d4",
                  60),
         0.01f},
        {"mixed, beginning left to right", repeated(chunk, 55), 0.01f},
        {"the mixed chunk 20 times", repeated(chunk, 20), 0.01f},
        {"Hebrew alone", repeated(hebrew, 160), 0.5f},
        {"1,000 Hebrew letters", repeated(hebrew, 84).substr(0, 2000), 1.0f},
        {"a Latin letter, then 300 Hebrew letters", "a" + hebrew_300, 1.0f},
        {"a Latin letter, 300 Hebrew letters and a full stop", "a" + hebrew_300 + ".", 1.0f},
        {"two Latin letters, 300 Hebrew letters of two kinds and a full stop",
         "ab" + repeated("\u05d0", 255) + repeated("\u05ea", 45) + ".", 1.0f},
        {"300 Hebrew letters and an emoji", hebrew_300 + "\U0001F600", 1.0f},
        {"Hebrew words apart by commas", repeated("\u05e9\u05dc\u05d5\u05dd,\u05e2\u05d5\u05dc\u05dd,", 30), 1.0f},
        {"an address with Hebrew folders", "https://example.com/" + repeated(shalom + "/", 60) + "index.html", 1.0f},
        {"a long number between Hebrew words", "a" + repeated(shalom, 20) + repeated("1", 300) + repeated(shalom, 20),
         1.0f},
        {"Hebrew words in an embedding", "a\u202b" + repeated(shalom, 80) + "\u202c" "b", 1.0f},
        {"a Latin letter, then an Arabic word 60 times", "a" + repeated("\u0645\u0631\u062d\u0628\u0627", 60), 1.0f},
        {"a vowelled Arabic word between Latin letters", "x" + repeated(vowelled, 14) + "y", 1.0f},
        {"a Hebrew letter, then 300 Latin letters", "\u05e9" + repeated("abcdefghij", 30), 1.0f},
        {"300 Hebrew letters, then a number", hebrew_300 + "123", 1.0f},
        {"CJK alone", repeated("\u6f22\u5b57\u6771\u4eac\u5927\u962a\u4e2d\u6587", 250), 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ShapedLine shaped = shape(c.word, base(), std::nullopt, 1.0f);
        ASSERT_GT(shaped.shaping()->parts(), 1u);
        const Worst worst = worst_stop(shaped, c.word);
        EXPECT_LE(worst.distance, c.tolerance) << worst;
    }
}

// Words built at random from runs of Latin, Hebrew and Arabic letters (with
// letters that do not join the next, as real words have), digits, punctuation,
// brackets, emoji and ideographs, some runs longer than a part: each shaped in
// parts gives the stops and the width of one QTextLayout of the whole word.
// (Qt's cursor puts a stop of a right-to-left run holding characters beyond
// the first plane at the run's other end, which the shaping sets right: the
// emoji stand between Latin letters.)
TEST(Shaping, RandomLongWordsShapedInPartsShowWhatTheWholeLineShows) {
    std::mt19937 random(20240611);
    const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
    const auto append = [](std::string& s, char32_t c) { pimo::text::append_utf8(s, c); };
    const std::u32string arabic_joining = U"\u0628\u062a\u062b\u062c\u062d\u062e\u0633\u0634\u0635\u0636\u0637"
                                          U"\u0639\u063a\u0641\u0642\u0643\u0644\u0645\u0646\u0647\u064a";
    const std::u32string arabic_apart = U"\u0627\u062f\u0630\u0631\u0632\u0648";  // join only the letter before
    const std::string punctuation = ".,:;!?-/'%#@&*+=_";
    const std::string brackets = "()[]{}<>";
    const auto run = [&](std::string& word, std::size_t length) {
        switch (pick(8)) {
            case 0:
                for (std::size_t i = 0; i < length; ++i) word += char('a' + pick(26));
                break;
            case 1:
                for (std::size_t i = 0; i < length; ++i) append(word, 0x05D0 + char32_t(pick(27)));
                break;
            case 2: {
                char32_t previous = 0;
                for (std::size_t i = 0; i < length; ++i) {
                    char32_t c = (i % 4 == 3 || pick(4) == 0) ? arabic_apart[pick(arabic_apart.size())]
                                                              : arabic_joining[pick(arabic_joining.size())];
                    if (previous == 0x0644 && c == 0x0627) c = 0x062F;  // no lam-alef
                    append(word, c);
                    previous = c;
                }
                break;
            }
            case 3:
                for (std::size_t i = 0; i < std::min<std::size_t>(length, 12); ++i) word += char('0' + pick(10));
                break;
            case 4:
                for (std::size_t i = 0; i < std::min<std::size_t>(length, 3); ++i) word += punctuation[pick(punctuation.size())];
                break;
            case 5:
                word += brackets[pick(brackets.size())];
                break;
            case 6:
                // Between Latin letters, out of right-to-left runs.
                word += char('a' + pick(26));
                for (std::size_t i = 0; i < std::min<std::size_t>(length, 3); ++i) append(word, 0x1F600 + char32_t(pick(64)));
                word += char('a' + pick(26));
                break;
            default:
                for (std::size_t i = 0; i < std::min<std::size_t>(length, 10); ++i) append(word, 0x4E00 + char32_t(pick(512)));
                break;
        }
    };
    for (int n = 0; n < 40; ++n) {
        const std::size_t units = 300 + pick(1700);
        std::string word;
        while (pimo::text::utf16_len(word) < units) run(word, pick(10) == 0 ? 100 + pick(300) : 1 + pick(12));
        const ShapedLine shaped = shape(word, base(), std::nullopt, 1.0f);
        ASSERT_GT(shaped.shaping()->parts(), 1u) << n;
        const Worst worst = worst_stop(shaped, word);
        EXPECT_LE(worst.distance, 1.0f) << "word " << n << ": " << worst << " in\n" << word;
    }
}

// A cluster of characters longer than a part (emoji joined into one, a letter
// under hundreds of modifiers or accents) is cut between its code points:
// shaping it in parts ends, every part is at most a part long, and every stop
// lies between two characters.
TEST(Shaping, AClusterLongerThanAPartIsCutBetweenItsCodePoints) {
    const std::string man = "\U0001F468";
    struct Case {
        const char* name;
        std::string word;
    };
    const std::vector<Case> cases{
        {"701 units of men joined into one", man + repeated("\u200d" + man, 233)},
        {"257 units of men joined into one", man + repeated("\u200d" + man, 85)},
        {"a letter under 200 skin tones", "a" + repeated("\U0001F3FD", 200)},
        {"a letter under 600 acute accents", "e" + repeated("\u0301", 600)},
        {"a Hebrew letter under 300 points", "\u05e9" + repeated("\u05b8", 300)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ShapedLine shaped = shape(c.word, base(), std::nullopt, 1.0f);
        const Shaping& s = *shaped.shaping();
        ASSERT_GT(s.parts(), 1u);
        std::size_t bytes = 0;
        for (std::size_t k = 0; k < s.parts(); ++k) {
            EXPECT_LE(pimo::text::utf16_len(s.part(k).text()), 256u) << k;
            EXPECT_EQ(s.part(k).parts(), 0u) << k;
            bytes += s.part(k).length();
        }
        EXPECT_EQ(bytes, c.word.size());
        const std::vector<CaretStop>& stops = s.stops();
        ASSERT_FALSE(stops.empty());
        EXPECT_EQ(stops.front().byte, 0u);
        EXPECT_EQ(stops.back().byte, c.word.size());
        for (std::size_t i = 0; i < stops.size(); ++i) {
            ASSERT_LE(stops[i].byte, c.word.size());
            if (stops[i].byte < c.word.size()) {
                EXPECT_FALSE(pimo::text::is_continuation(c.word[stops[i].byte])) << i;
            }
            if (i > 0) {
                EXPECT_GT(stops[i].byte, stops[i - 1].byte) << i;
            }
        }
        EXPECT_GT(shaped.width(), 0.0f);
    }
}

// In a right-to-left run the stops fall from its right edge to its left, the
// one after the ligature of lam and alef too (where Qt's cursor puts it at the
// run's other end), and a click on the middle of a letter puts the caret
// beside it.
TEST(Shaping, StopsOfARightToLeftRunFallInOrderAfterALigature) {
    struct Case {
        const char* name;
        std::string text;
        std::size_t from, to;  // the Arabic word's bytes
    };
    const std::vector<Case> cases{
        {"between Latin letters and ideographs", "def\u0633\u0644\u0627\u0645\u6f22\u5b57", 3, 11},
        {"the ligature first, then two letters", "x\u0644\u0627\u0645\u0646y", 1, 9},
        {"a word alone", "\u0627\u0644\u0633\u0644\u0627\u0645", 0, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ShapedLine shaped = shape(c.text, base(), std::nullopt, 1.0f);
        // The word's edges: where the caret stands before and after it.
        const float left = c.from == 0 ? 0.0f : shaped.x_at(c.from);
        const float right = c.to == c.text.size() ? shaped.width() : shaped.x_at(c.to);
        std::vector<float> edges{right};
        for (std::size_t b = c.from + 2; b < c.to; b += 2) edges.push_back(shaped.x_at(b));
        edges.push_back(left);
        for (std::size_t k = 1; k < edges.size(); ++k) EXPECT_LT(edges[k], edges[k - 1]) << k;
        for (std::size_t k = 0; k + 1 < edges.size(); ++k) {
            const std::size_t letter = c.from + 2 * k;
            const std::size_t hit = shaped.index_at((edges[k] + edges[k + 1]) / 2);
            // Right of the first letter stands the caret after the word, left
            // of the last one the caret before it.
            const bool edge = (k == 0 && hit == c.to) || (k + 2 == edges.size() && hit == c.from);
            EXPECT_TRUE(hit == letter || hit == letter + 2 || edge) << k << " " << hit;
        }
    }
}

// A stretch holding runs of both directions shows them in the order of the
// whole line laid out left to right, whichever letter it begins with: marks
// and numbers typed beside a right-to-left word stand on the side they were
// typed on, as the words of the line do, and so do Latin letters after a
// Hebrew prefix. Each stretch is drawn as Qt draws that line.
TEST(Shaping, RunsOfBothDirectionsStandInTheOrderOfTheLineLeftToRight) {
    enum class Side { Left, Right };
    struct Case {
        const char* name;
        std::string text;
        std::size_t from, to;  // the bytes typed beside the right-to-left letters, the rest being those
        Side side;
    };
    const std::vector<Case> cases{
        {"a full stop after a Hebrew word", "\u05e9\u05dc\u05d5\u05dd.", 8, 9, Side::Right},
        {"a number before a Hebrew word", "123\u05e9\u05dc\u05d5\u05dd", 0, 3, Side::Left},
        {"a hash before a Hebrew word", "#\u05ea\u05d2", 0, 1, Side::Left},
        {"a Latin word after a Hebrew prefix", "\u05d1Desktop", 2, 9, Side::Right},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ShapedLine shaped = shape(c.text, base(), std::nullopt, 1.0f);
        // The caret stops at the right-to-left letters, but for the one they
        // share with the typed part, against that part's edge facing them.
        std::vector<float> letters;
        for (const CaretStop& stop : shaped.shaping()->stops()) {
            if (c.from == 0 ? stop.byte > c.to : stop.byte < c.from) letters.push_back(stop.x);
        }
        ASSERT_FALSE(letters.empty());
        if (c.side == Side::Right) {
            EXPECT_GE(shaped.x_at(c.from) + 0.01f, *std::max_element(letters.begin(), letters.end()));
        } else {
            EXPECT_LE(shaped.x_at(c.to) - 0.01f, *std::min_element(letters.begin(), letters.end()));
        }

        const WholeLine whole(c.text);
        EXPECT_NEAR(shaped.width(), whole.line.naturalTextWidth(), 0.01);
        QImage drawn(120, 30, QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::white);
        QImage expected = drawn;
        {
            QPainter painter(&drawn);
            shaped.paint(painter, QPointF(10, 5));
        }
        {
            QPainter painter(&expected);
            painter.setPen(QColor::fromRgba(shaped.decoration().color));
            for (const QGlyphRun& run : whole.layout.glyphRuns()) painter.drawGlyphRun(QPointF(10, 5), run);
        }
        EXPECT_TRUE(drawn == expected);
    }
}

// The caret stops and glyphs of text only Qt shapes are read from the layout
// its shaping made while the thread keeps it, and from a new one after: they
// are the same however many other texts were shaped in between, in whatever
// order they are asked for.
TEST(Shaping, StopsAndGlyphsOfTextQtShapesAreTheSameWheneverAskedFor) {
    FontSpec font = text_run(base(), 0, std::nullopt, false, false).font;
    font.pixel_size = 16.0f;
    const std::vector<std::string> texts{
        "x\U0001F600y", "\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd", "a\tb",
        "\U0001F44D\U0001F3FD\U0001F1EB\U0001F1F7\u2764\uFE0F", "\u6f22\u5b57\u30c6\u30ad\u30b9\u30c8",
    };
    const auto shape_others = [&](int n) {
        for (int i = 0; i < n; ++i) Shaping("other" + std::to_string(i) + "\U0001F680", font);
    };
    struct Seen {
        std::vector<std::pair<std::uint32_t, float>> stops;
        QImage image;
    };
    const auto seen = [](const Shaping& s) {
        Seen out;
        for (const CaretStop& stop : s.stops()) out.stops.emplace_back(stop.byte, stop.x);
        out.image = QImage(160, 40, QImage::Format_ARGB32_Premultiplied);
        out.image.fill(0xFFFFFFFF);
        QPainter painter(&out.image);
        s.draw(painter, QPointF(4, 28));
        return out;
    };
    // Each shaped, then asked for after many others were shaped since.
    std::vector<Seen> expected;
    for (const std::string& text : texts) {
        const Shaping shaping(text, font);
        ASSERT_FALSE(shaping.shaped_directly());
        shape_others(40);
        expected.push_back(seen(shaping));
    }
    struct Case {
        const char* name;
        int shaped_between;  // other texts shaped after all of them; -1: each asked for at once
    };
    for (const Case& c : {Case{"each asked for at once", -1}, Case{"all shaped, then asked for last first", 0},
                          Case{"asked for after forty others", 40}}) {
        SCOPED_TRACE(c.name);
        std::vector<std::unique_ptr<Shaping>> shaped;
        std::vector<Seen> got(texts.size());
        for (std::size_t i = 0; i < texts.size(); ++i) {
            shaped.push_back(std::make_unique<Shaping>(texts[i], font));
            if (c.shaped_between < 0) got[i] = seen(*shaped.back());
        }
        if (c.shaped_between >= 0) {
            shape_others(c.shaped_between);
            for (std::size_t i = texts.size(); i-- > 0;) got[i] = seen(*shaped[i]);
        }
        for (std::size_t i = 0; i < texts.size(); ++i) {
            EXPECT_EQ(got[i].stops, expected[i].stops) << texts[i];
            EXPECT_TRUE(got[i].image == expected[i].image) << texts[i];
        }
    }
}

// ------------------------------------------------------------------ lines and breaks

TEST(Layout, EmptyTextGivesOneEmptyLine) {
    struct Case {
        bool bullets, numbered;
        float zoom, inset_y;
        std::string marker;
    };
    for (const Case& c : {Case{false, false, 1.0f, 12, ""}, Case{true, false, 1.0f, 12, "\u2022"},
                          Case{false, true, 1.5f, 4, "1."}, Case{true, true, 1.0f, 0, "1."}}) {
        TextFormat f = base();
        f.bullets = c.bullets;
        f.numbered = c.numbered;
        LayoutParams p = params("", 520, f);
        p.zoom = c.zoom;
        p.inset_y = c.inset_y;
        const TextLayout l = layout(p);
        ASSERT_EQ(l.lines().size(), 1u);
        const Line& line = l.lines()[0];
        EXPECT_TRUE(line.pieces.empty());
        EXPECT_EQ(line.start, 0u);
        EXPECT_EQ(line.end, 0u);
        EXPECT_FLOAT_EQ(line.height, 16 * 1.45f * c.zoom);
        EXPECT_FLOAT_EQ(line.y, c.zoom * c.inset_y);
        EXPECT_FLOAT_EQ(line.baseline, line.y + line.height - 5 * c.zoom);
        EXPECT_FLOAT_EQ(l.height(), line.height + c.zoom * (c.inset_y + 12));
        EXPECT_EQ(marker_of(line), c.marker);
        const float indent = (c.bullets || c.numbered) ? 24 : 0;
        EXPECT_FLOAT_EQ(line.x, c.zoom * (12 + indent));
        if (line.marker) {
            EXPECT_FLOAT_EQ(line.marker->x, c.zoom * 12);
        }
    }
}

TEST(Layout, HardBreaks) {
    struct Case {
        std::string text;
        std::vector<std::pair<std::size_t, std::size_t>> lines;  // start, end
    };
    const Case cases[] = {
        {"a\n", {{0, 1}, {2, 2}}},
        {"a\r\nb", {{0, 1}, {3, 4}}},
        {"a\rb", {{0, 1}, {2, 3}}},
        {"\n\n", {{0, 0}, {1, 1}, {2, 2}}},
        {"\r\n\r", {{0, 0}, {2, 2}, {3, 3}}},
        {"ab\n\rcd", {{0, 2}, {3, 3}, {4, 6}}},
    };
    for (const Case& c : cases) {
        const TextLayout l = layout(params(c.text));
        ASSERT_EQ(l.lines().size(), c.lines.size()) << c.text;
        for (std::size_t i = 0; i < c.lines.size(); ++i) {
            EXPECT_EQ(l.lines()[i].start, c.lines[i].first) << c.text << " line " << i;
            EXPECT_EQ(l.lines()[i].end, c.lines[i].second) << c.text << " line " << i;
        }
        // Lines stack without gaps.
        for (std::size_t i = 1; i < l.lines().size(); ++i) {
            EXPECT_FLOAT_EQ(l.lines()[i].y, l.lines()[i - 1].y + l.lines()[i - 1].height);
        }
    }
}

TEST(Layout, NumbersCountParagraphsEmptyOnesIncluded) {
    TextFormat f = base();
    f.numbered = true;
    const std::string text = "one\n\nthree";
    const TextLayout l = layout(params(text, 520, f));
    ASSERT_EQ(l.lines().size(), 3u);
    EXPECT_EQ(marker_of(l.lines()[0]), "1.");
    EXPECT_EQ(marker_of(l.lines()[1]), "2.");
    EXPECT_EQ(marker_of(l.lines()[2]), "3.");
}

TEST(Layout, PiecesAlternateWordsAndSpacesAndFollowRunBoundaries) {
    const std::string text = "Hello  big world";
    TextFormat bold = base();
    bold.bold = true;
    // "Hello  b" plain, "ig wor" bold, "ld" plain.
    const std::vector<ByteRun> runs = {{0, 8, base(), std::nullopt}, {8, 14, bold, std::nullopt},
                                       {14, 16, base(), std::nullopt}};
    LayoutParams p = params(text);
    p.marks = runs;
    const TextLayout l = layout(p);
    ASSERT_EQ(l.lines().size(), 1u);
    EXPECT_EQ(piece_texts(text, l.lines()[0]),
              (std::vector<std::string>{"Hello", "  ", "b", "ig", " ", "wor", "ld"}));
    // Pieces touch: each starts where the one before ends, on both axes.
    const Line& line = l.lines()[0];
    for (std::size_t i = 1; i < line.pieces.size(); ++i) {
        EXPECT_EQ(line.pieces[i].start, line.pieces[i - 1].end);
        EXPECT_NEAR(line.pieces[i].x, line.pieces[i - 1].x + line.pieces[i - 1].width(), 1e-3);
    }
    EXPECT_TRUE(line.pieces[3].shaped.shaping() != nullptr);
    EXPECT_GT(line.pieces[3].width(), width_of("ig"));  // bold is wider
}

TEST(Layout, NoBreakSpaceSeparatesWordsAndRunEndsInsideACharacterEndTheWord) {
    // "a", U+00A0, "b"; then "é" (two bytes) with a run boundary inside it.
    const std::string text = "a\xC2\xA0" "b c\xC3\xA9z";
    TextFormat other = base();
    other.italic = true;
    const std::vector<ByteRun> runs = {{0, 7, base(), std::nullopt}, {7, 9, other, std::nullopt}};
    LayoutParams p = params(text);
    p.marks = runs;
    const TextLayout l = layout(p);
    EXPECT_EQ(piece_texts(text, l.lines()[0]),
              (std::vector<std::string>{"a", "\xC2\xA0", "b", " ", "c\xC3\xA9z"}));
}

TEST(Layout, TextBeyondTheRunsTakesTheLastRunsFormatWordByWord) {
    const std::string text = "ab cdef gh";
    TextFormat big = base(24);
    const std::vector<ByteRun> runs = {{0, 2, big, std::nullopt}};
    LayoutParams p = params(text);
    p.marks = runs;
    const TextLayout l = layout(p);
    EXPECT_EQ(piece_texts(text, l.lines()[0]), (std::vector<std::string>{"ab", " ", "cdef", " ", "gh"}));
    EXPECT_FLOAT_EQ(l.lines()[0].height, 24 * 1.45f);
    EXPECT_NEAR(l.lines()[0].pieces[2].width(), width_of("cdef", 24), 0.01);
}

TEST(Layout, WrapsBetweenWordsLeavingTrailingSpacesOnTheLine) {
    const std::string text = "alpha beta gamma delta";
    // Room for "alpha beta" but not "alpha beta gamma".
    const float room = width_of("alpha beta gamma") - 2;
    LayoutParams p = params(text, room + 24);
    const TextLayout l = layout(p);
    EXPECT_EQ(line_texts(text, l), (std::vector<std::string>{"alpha beta ", "gamma delta"}));
    const Line& first = l.lines()[0];
    EXPECT_EQ(first.end, l.lines()[1].start) << "a soft wrap has no gap";
    EXPECT_EQ(piece_texts(text, first).back(), " ");
    EXPECT_FLOAT_EQ(l.lines()[1].pieces.front().x, l.lines()[1].x);
}

TEST(Layout, TrailingSpacesMayRunPastTheWrapWidth) {
    const std::string text = "word                                          next";
    const float room = width_of("word") + 10;
    const TextLayout l = layout(params(text, room + 24));
    ASSERT_EQ(l.lines().size(), 2u);
    EXPECT_EQ(line_text(text, l.lines()[1]), "next");
    const Piece& spaces = l.lines()[0].pieces.back();
    EXPECT_GT(spaces.x + spaces.width() - l.lines()[0].x, room);
}

TEST(Layout, ALineOfOnlySpacesStaysOneLine) {
    const std::string text(200, ' ');
    const TextLayout l = layout(params(text, 100));
    ASSERT_EQ(l.lines().size(), 1u);
    EXPECT_EQ(l.lines()[0].pieces.size(), 1u);
}

TEST(Layout, BreaksAWordWiderThanTheLineBetweenCharacters) {
    const std::string text = "x " + std::string(40, 'm') + " y";
    const float room = 100;
    const TextLayout l = layout(params(text, room + 24));
    ASSERT_GT(l.lines().size(), 3u);
    EXPECT_EQ(line_text(text, l.lines()[0]), "x ");
    std::string joined;
    for (const Line& line : l.lines()) {
        joined += line_text(text, line);
        float w = 0;
        for (const Piece& piece : line.pieces) w += piece.width();
        // Every line fits, but for its trailing space.
        if (line.end < text.size() - 1) {
            EXPECT_LE(w, room + 0.01) << line.start;
        }
    }
    EXPECT_EQ(joined, text);
    for (std::size_t i = 1; i + 1 < l.lines().size(); ++i) {
        for (const Piece& piece : l.lines()[i].pieces) {
            if (text[piece.start] == 'm') {
                EXPECT_EQ(piece.end - piece.start, 1u);
            }
        }
    }
}

TEST(Layout, BreaksAWideWordOfSurrogatePairsOnlyBetweenCharacters) {
    std::string text;
    for (int i = 0; i < 30; ++i) text += "\xF0\x9D\x90\x80";  // U+1D400, mathematical bold capital A
    const TextLayout l = layout(params(text, 24 + 60));
    ASSERT_GT(l.lines().size(), 2u);
    for (const Line& line : l.lines()) {
        EXPECT_EQ(line.start % 4, 0u);
        for (const Piece& piece : line.pieces) {
            EXPECT_EQ(piece.start % 4, 0u);
            EXPECT_EQ(piece.end - piece.start, 4u);
        }
    }
}

TEST(Layout, WithoutWrappingNothingWrapsOrBreaks) {
    const std::string text = "alpha beta " + std::string(100, 'z');
    LayoutParams p = params(text, 50);
    p.wrap = false;
    const TextLayout l = layout(p);
    ASSERT_EQ(l.lines().size(), 1u);
    EXPECT_EQ(piece_texts(text, l.lines()[0]).back(), std::string(100, 'z'));
}

TEST(Layout, MarkerOnlyOnTheFirstVisualLineOfAParagraph) {
    TextFormat f = base();
    f.bullets = true;
    const std::string text = "one two three four five six seven eight nine ten\nnext";
    const TextLayout l = layout(params(text, 24 + 24 + 120, f));
    ASSERT_GT(l.lines().size(), 3u);
    EXPECT_EQ(marker_of(l.lines()[0]), "\u2022");
    for (std::size_t i = 1; i + 1 < l.lines().size(); ++i) {
        EXPECT_FALSE(l.lines()[i].marker) << i;
        EXPECT_FLOAT_EQ(l.lines()[i].x, l.lines()[0].x);
    }
    EXPECT_EQ(marker_of(l.lines().back()), "\u2022");
    EXPECT_FLOAT_EQ(l.lines()[0].x, 12 + 24);
}

// Bullets, numbering and alignment applied to a selection are stored on the
// selection's runs; a paragraph whose first character lies in such a run is
// drawn with the marker, the indent and the alignment, the others as before.
TEST(Layout, ListsAndAlignmentOfASelectionShowOnTheParagraphsItStarts) {
    const std::string text = "plain\nfirst item\nsecond item\nthird\nafter";
    //                        0     6          17          29    35
    struct Case {
        const char* what;
        bool bullets, numbered;
        int alignment;
        std::size_t from, to;  // the selection's run
        std::vector<std::string> markers;
        std::vector<bool> indented;
    };
    const std::vector<Case> cases = {
        {"bullets", true, false, 0, 6, 35, {"", "\u2022", "\u2022", "\u2022", ""}, {false, true, true, true, false}},
        {"numbers", false, true, 0, 6, 35, {"", "1.", "2.", "3.", ""}, {false, true, true, true, false}},
        // A selection that starts inside a paragraph does not give it a marker.
        {"from the middle", false, true, 0, 9, 35, {"", "", "1.", "2.", ""}, {false, false, true, true, false}},
        {"one paragraph", true, false, 0, 17, 28, {"", "", "\u2022", "", ""}, {false, false, true, false, false}},
    };
    for (const Case& c : cases) {
        TextFormat list = base();
        list.bullets = c.bullets;
        list.numbered = c.numbered;
        const std::vector<ByteRun> runs = {{0, c.from, base(), std::nullopt},
                                           {c.from, c.to, list, std::nullopt},
                                           {c.to, text.size(), base(), std::nullopt}};
        LayoutParams p = params(text);
        p.marks = runs;
        const TextLayout l = layout(p);
        ASSERT_EQ(l.lines().size(), 5u) << c.what;
        for (std::size_t i = 0; i < 5; ++i) {
            EXPECT_EQ(marker_of(l.lines()[i]), c.markers[i]) << c.what << " line " << i;
            EXPECT_FLOAT_EQ(l.lines()[i].x, c.indented[i] ? 12 + 24 : 12) << c.what << " line " << i;
            if (l.lines()[i].marker) {
                EXPECT_FLOAT_EQ(l.lines()[i].marker->x, 12) << c.what;
            }
        }
    }
    // Centred on a selection: the paragraphs it starts are centred, the rest stay left.
    TextFormat centred = base();
    centred.alignment = 1;
    const std::vector<ByteRun> runs = {{0, 6, base(), std::nullopt},
                                       {6, 17, centred, std::nullopt},
                                       {17, text.size(), base(), std::nullopt}};
    LayoutParams p = params(text, 300 + 24);
    p.marks = runs;
    const TextLayout l = layout(p);
    EXPECT_FLOAT_EQ(l.lines()[0].x, 12);
    EXPECT_NEAR(l.lines()[1].x, 12 + (300 - width_of("first item")) / 2, 0.01);
    EXPECT_FLOAT_EQ(l.lines()[2].x, 12);
    // Without such runs nothing changes: the same text in the base format alone.
    EXPECT_EQ(line_texts(text, layout(params(text))), line_texts(text, l));
    for (const Line& line : layout(params(text)).lines()) EXPECT_FALSE(line.marker);
}

TEST(Layout, AlignmentUsesTheSlackTrailingSpacesIncluded) {
    const float room = 300;
    struct Case {
        int alignment;
        std::string text;
        float slack_share;
    };
    for (const Case& c : {Case{0, "short", 0}, Case{1, "short", 0.5f}, Case{2, "short", 1},
                          Case{2, "short   ", 1}, Case{1, "short   ", 0.5f}, Case{7, "short", 0}}) {
        TextFormat f = base();
        f.alignment = c.alignment;
        const TextLayout l = layout(params(c.text, room + 24, f));
        const float slack = room - width_of(c.text);
        EXPECT_NEAR(l.lines()[0].x, 12 + c.slack_share * slack, 0.01) << c.alignment << " '" << c.text << "'";
        EXPECT_FLOAT_EQ(l.lines()[0].pieces[0].x, l.lines()[0].x);
    }
    // Trailing spaces push a right-aligned line further left.
    TextFormat right = base();
    right.alignment = 2;
    EXPECT_LT(layout(params("short   ", room + 24, right)).lines()[0].x,
              layout(params("short", room + 24, right)).lines()[0].x);
    // A line wider than the room has no slack.
    const std::string wide(80, 'w');
    LayoutParams p = params(wide, 100, right);
    p.wrap = false;
    EXPECT_FLOAT_EQ(layout(p).lines()[0].x, 12);
}

TEST(Layout, LineHeightIsThatOfTheLargestRunAndNeverLessThanTheBase) {
    const std::string text = "small BIG\nsmall";
    const std::vector<ByteRun> runs = {{0, 6, base(10), std::nullopt}, {6, 9, base(30), std::nullopt},
                                       {9, 15, base(10), std::nullopt}};
    LayoutParams p = params(text);
    p.marks = runs;
    p.zoom = 2;
    const TextLayout l = layout(p);
    ASSERT_EQ(l.lines().size(), 2u);
    EXPECT_FLOAT_EQ(l.lines()[0].height, 30 * 1.45f * 2);
    EXPECT_FLOAT_EQ(l.lines()[1].height, 16 * 1.45f * 2);
    for (const Line& line : l.lines()) EXPECT_FLOAT_EQ(line.baseline, line.y + line.height - 10);
    EXPECT_FLOAT_EQ(l.height(), 2 * 12 + l.lines()[0].height + l.lines()[1].height + 2 * 12);
}

TEST(Layout, ToDoTextIsIndented) {
    LayoutParams p = params("buy milk");
    p.todo = true;
    const TextLayout l = layout(p);
    EXPECT_FLOAT_EQ(l.lines()[0].x, 12 + 24);
    EXPECT_FALSE(l.lines()[0].marker);
}

TEST(Layout, ZoomScalesTheGeometry) {
    const std::string text = "Zoomed text wraps the same way at every zoom level of the page";
    LayoutParams p = params(text, 200);
    const TextLayout one = layout(p);
    p.zoom = 2;
    const TextLayout two = layout(p);
    ASSERT_EQ(one.lines().size(), two.lines().size());
    for (std::size_t i = 0; i < one.lines().size(); ++i) {
        EXPECT_EQ(one.lines()[i].start, two.lines()[i].start);
        EXPECT_FLOAT_EQ(two.lines()[i].y, 2 * one.lines()[i].y);
        // Advances are kept to 1/64 pixel per glyph at each size.
        const float x = 2 * one.lines()[i].pieces.back().x;
        EXPECT_NEAR(two.lines()[i].pieces.back().x, x, x / 64 / 4);
    }
    EXPECT_FLOAT_EQ(two.height(), 2 * one.height());
}

// ------------------------------------------------------------------ hit testing

TEST(HitTest, PointsLeftRightAndOnEmptyLines) {
    const std::string text = "first line\n\nthird";
    const TextLayout l = layout(params(text));
    ASSERT_EQ(l.lines().size(), 3u);
    const Line& first = l.lines()[0];
    const float mid = first.y + first.height / 2;
    EXPECT_EQ(l.offset_at(0, mid), 0u);
    EXPECT_EQ(l.offset_at(first.x, mid), 0u);
    EXPECT_EQ(l.offset_at(1000, mid), 10u);
    EXPECT_EQ(l.offset_at(50, l.lines()[1].y + 1), 11u);
    EXPECT_EQ(l.offset_at(1000, l.lines()[2].y + 1), text.size());
    // Above the first line and below the last.
    EXPECT_EQ(l.offset_at(1000, -50), 10u);
    EXPECT_EQ(l.offset_at(0, 5000), 12u);
    EXPECT_EQ(TextLayout().offset_at(3, 3), 0u);
}

TEST(HitTest, ChoosesTheNearerBoundaryAndTheLeftOneOnATie) {
    const std::string text = "abc";
    const TextLayout l = layout(params(text));
    const Line& line = l.lines()[0];
    const Piece& piece = line.pieces[0];
    const float y = line.y + 2;
    const float a = piece.shaped.x_at(1);
    const float b = piece.shaped.x_at(2);
    const float c = piece.shaped.x_at(3);
    EXPECT_EQ(l.offset_at(piece.x + a / 2, y), 0u) << "exactly between: the left one";
    EXPECT_EQ(l.offset_at(piece.x + a / 2 + 0.1f, y), 1u);
    EXPECT_EQ(l.offset_at(piece.x + a + 0.1f, y), 1u);
    EXPECT_EQ(l.offset_at(piece.x + (a + b) / 2 + 0.1f, y), 2u);
    // Inside the last character the nearer side wins too.
    EXPECT_EQ(l.offset_at(piece.x + b + 0.5f, y), 2u);
    EXPECT_EQ(l.offset_at(piece.x + (b + c) / 2 + 0.1f, y), 3u);
    EXPECT_EQ(l.offset_at(piece.x + c - 0.1f, y), 3u);
}

TEST(HitTest, NeverSplitsASurrogatePair) {
    const std::string text = "a\xF0\x9F\x98\x80" "b";  // a, U+1F600, b
    const TextLayout l = layout(params(text));
    const Line& line = l.lines()[0];
    std::set<std::size_t> seen;
    for (float x = line.x - 2; x < line.x + 60; x += 0.25f) {
        const std::size_t o = l.offset_at(x, line.y + 3);
        seen.insert(o);
    }
    EXPECT_EQ(seen, (std::set<std::size_t>{0, 1, 5, 6}));
}

TEST(HitTest, OffsetToXAndBackAgree) {
    const std::string text = "Caret positions round trip\nacross lines and \xC3\xA9l\xC3\xA8ves";
    const TextLayout l = layout(params(text, 150));
    for (std::size_t li = 0; li < l.lines().size(); ++li) {
        const Line& line = l.lines()[li];
        for (std::size_t o = line.start; o <= line.end; ++o) {
            if (o < text.size() && (static_cast<unsigned char>(text[o]) & 0xC0) == 0x80) continue;
            const float x = l.x_in_line(line, o);
            std::size_t back = l.offset_at(x + 0.01f, line.y + 1);
            // The right edge of a soft-wrapped line is the next line's start, which maps back to this line's end.
            EXPECT_EQ(back, o) << "line " << li << " offset " << o;
        }
    }
}

TEST(HitTest, XInLineClampsAndUsesThePieces) {
    const std::string text = "ab cd";
    const TextLayout l = layout(params(text));
    const Line& line = l.lines()[0];
    EXPECT_FLOAT_EQ(l.x_in_line(line, 0), line.x);
    EXPECT_NEAR(l.x_in_line(line, 3), line.x + width_of("ab "), 0.05);
    EXPECT_NEAR(l.x_in_line(line, 5), line.x + width_of("ab cd"), 0.05);
    EXPECT_FLOAT_EQ(l.x_in_line(line, 99), l.x_in_line(line, 5));
    const TextLayout empty = layout(params("\n"));
    EXPECT_FLOAT_EQ(empty.x_in_line(empty.lines()[1], 1), empty.lines()[1].x);
    EXPECT_FLOAT_EQ(empty.x_in_line(7, 0), empty.lines()[1].x) << "a line index beyond the last is the last";
}

TEST(HitTest, LineAtFindsTheLastLineStartingAtOrBeforeTheOffset) {
    const std::string text = "ab\ncd\n\nef";
    const TextLayout l = layout(params(text));
    const std::pair<std::size_t, std::size_t> cases[] = {{0, 0}, {2, 0}, {3, 1}, {5, 1}, {6, 2}, {7, 3}, {99, 3}};
    for (const auto& [offset, line] : cases) EXPECT_EQ(l.line_at(offset), line) << offset;
}

// ------------------------------------------------------------------ selection

TEST(Selection, ExtendsOverASelectedLineBreak) {
    const std::string text = "ab\ncd";
    const TextLayout l = layout(params(text));
    const auto rects = l.selection_rects(1, 4, text.size());
    ASSERT_EQ(rects.size(), 2u);
    const Line& first = l.lines()[0];
    const Line& second = l.lines()[1];
    EXPECT_FLOAT_EQ(rects[0].x(), l.x_in_line(first, 1));
    EXPECT_NEAR(rects[0].right(), l.x_in_line(first, 2) + 6, 1e-3);
    EXPECT_FLOAT_EQ(rects[0].y(), first.y);
    EXPECT_FLOAT_EQ(rects[0].height(), first.height);
    EXPECT_FLOAT_EQ(rects[1].x(), second.x);
    EXPECT_NEAR(rects[1].right(), l.x_in_line(second, 4), 1e-3);
    // A range given backwards selects the same.
    EXPECT_EQ(l.selection_rects(4, 1, text.size()), rects);
}

TEST(Selection, CoversEmptyLinesOnlyThroughTheirBreak) {
    const std::string text = "ab\n\ncd";
    const TextLayout l = layout(params(text));
    auto rects = l.selection_rects(0, 6, text.size());
    ASSERT_EQ(rects.size(), 3u);
    EXPECT_NEAR(rects[1].width(), 6, 1e-3) << "the empty line shows its break";
    // Ending on the last line's end: no extension there.
    EXPECT_NEAR(rects[2].right(), l.x_in_line(l.lines()[2], 6), 1e-3);
    // An empty selection gives nothing.
    EXPECT_TRUE(l.selection_rects(1, 1, text.size()).empty());
    // A selection that stops at a line's end does not extend it.
    rects = l.selection_rects(0, 2, text.size());
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_NEAR(rects[0].right(), l.x_in_line(l.lines()[0], 2), 1e-3);
}

TEST(Selection, FollowsSoftWrapsWithoutExtension) {
    const std::string text = "alpha beta gamma delta";
    const TextLayout l = layout(params(text, width_of("alpha beta gamma") - 2 + 24));
    ASSERT_EQ(l.lines().size(), 2u);
    const auto rects = l.selection_rects(0, text.size(), text.size());
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_NEAR(rects[0].right(), l.x_in_line(l.lines()[0], l.lines()[0].end), 1e-3);
}

// ------------------------------------------------------------------ decorations, painting, answers

TEST(Decorations, LinksMarkedTextAndCheckedItems) {
    const std::string text = "see page now";
    TextFormat linked = base();
    const std::vector<ByteRun> runs = {{0, 4, base(), std::nullopt}, {4, 8, linked, "pimo://page/abc"},
                                       {8, 12, base(), std::nullopt}};
    LayoutParams p = params(text);
    p.marks = runs;
    TextLayout l = layout(p);
    const Piece& page = l.lines()[0].pieces[2];
    ASSERT_EQ(text.substr(page.start, page.end - page.start), "page");
    EXPECT_EQ(page.shaped.decoration().underline_from, 0u);
    EXPECT_EQ(page.shaped.decoration().underline_to, 4u);
    EXPECT_EQ(l.lines()[0].pieces[0].shaped.decoration().underline_to, 0u);

    // Marked text inside a word underlines only its part.
    p.marks = {};
    p.marked = ByteRange{5, 7};
    l = layout(p);
    const Piece& marked = l.lines()[0].pieces[2];
    EXPECT_EQ(marked.shaped.decoration().underline_from, 1u);
    EXPECT_EQ(marked.shaped.decoration().underline_to, 3u);

    p.marked.reset();
    p.checked = true;
    l = layout(p);
    for (const Piece& piece : l.lines()[0].pieces) EXPECT_TRUE(piece.shaped.decoration().strike);
}

TEST(Decorations, InkAdaptsTheColours) {
    TextFormat f = base();
    f.color = 0xFF2868B2;
    LayoutParams p = params("ink", 520, f);
    p.ink = 0xFFF0F0F0;
    EXPECT_EQ(layout(p).lines()[0].pieces[0].shaped.decoration().color, 0xFF7BA2D0u);
    p.ink.reset();
    EXPECT_EQ(layout(p).lines()[0].pieces[0].shaped.decoration().color, 0xFF2868B2u);
}

TEST(Paint, DrawsTheTextInItsColourOnItsBaseline) {
    TextFormat f = base(20);
    f.color = 0xFFCC0000;
    f.highlight = 0xFF00CC00;
    const TextLayout l = layout(params("HI", 520, f));
    QImage image(200, 60, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        l.paint(painter, QPointF(0, 0));
    }
    const Line& line = l.lines()[0];
    const Piece& piece = line.pieces[0];
    int red = 0, green = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb px = image.pixel(x, y);
            if (px == 0xFFCC0000) {
                ++red;
                EXPECT_LE(y, line.baseline + 1);
                EXPECT_GE(x, piece.x - 1);
            }
            if (px == 0xFF00CC00) ++green;
        }
    }
    EXPECT_GT(red, 30);
    EXPECT_GT(green, 100);
}

TEST(Paint, SkipsLinesOutsideTheClip) {
    std::string text;
    for (int i = 0; i < 50; ++i) text += "line\n";
    const TextLayout l = layout(params(text));
    QImage image(120, 100, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.setClipRect(QRect(0, 0, 120, 100));
        l.paint(painter, QPointF(0, -1000));
    }
    int inked = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) inked += image.pixel(x, y) != 0xFFFFFFFF;
    }
    EXPECT_GT(inked, 50) << "the lines inside the clip are painted";
}

TEST(Answers, FollowTheirLineInGrey) {
    const std::string text = "2+3=\nnot a sum\n10/4=";
    LayoutParams p = params(text);
    const TextLayout l = layout(p);
    const std::vector<PlacedLine> answers = l.answers(p);
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0].shaped.text(), "5");
    EXPECT_EQ(answers[0].shaped.decoration().color, 0xFF9A9A9Au);
    const Line& first = l.lines()[0];
    EXPECT_NEAR(answers[0].point.x(), l.x_in_line(first, 4) + 0.35 * 16, 1e-3);
    EXPECT_NEAR(answers[0].point.y(), first.baseline - answers[0].shaped.ascent(), 1e-3);
    const Line& third = l.lines()[2];
    EXPECT_NEAR(answers[1].point.y(), third.baseline - answers[1].shaped.ascent(), 1e-3);
    EXPECT_TRUE(answers[1].shaped.text() == "2.5" || answers[1].shaped.text() == "2,5");

    p.ink = 0xFFF0F0F0;
    EXPECT_EQ(layout(p).answers(p)[0].shaped.decoration().color, 0xFF8F8F8Fu);
}

// A view asks only for the lines it paints: every answer of a line reaching
// into the band is there, placed as the whole text's answers place it, and
// nothing that is not an answer of the text.
TEST(Answers, OfABandAreThoseOfItsLines) {
    std::string text;
    for (int i = 0; i < 30; ++i) {
        text += std::to_string(i) + "+1=\n";
        if (i % 4 == 0) text += "words that wrap over more than one line of the note to make rows taller\n";
        if (i % 7 == 0) text += "3*3=\r4*4=\n";  // a CR breaks the row, not the calculator's line
    }
    LayoutParams p = params(text);
    p.width = 200;
    const TextLayout l = layout(p);
    const std::vector<PlacedLine> all = l.answers(p);
    ASSERT_GE(all.size(), 30u);
    const auto same = [](const PlacedLine& a, const PlacedLine& b) {
        return a.point == b.point && a.shaped.text() == b.shaped.text();
    };
    for (const auto& [top, bottom] : std::vector<std::pair<float, float>>{
             {-50, 10}, {0, 1}, {100, 230}, {333, 334}, {l.height() - 40, l.height() + 100}, {0, l.height()}}) {
        const std::vector<PlacedLine> band = l.answers(p, top, bottom);
        for (const PlacedLine& a : band) {
            EXPECT_TRUE(std::any_of(all.begin(), all.end(), [&](const PlacedLine& b) { return same(a, b); }))
                << a.shaped.text() << " in " << top << "-" << bottom;
        }
        for (const PlacedLine& b : all) {
            const Line line = l.lines()[l.line_at(l.offset_at(b.point.x(), float(b.point.y()) + 1))];
            if (line.y + line.height < top || line.y > bottom) continue;
            EXPECT_TRUE(std::any_of(band.begin(), band.end(), [&](const PlacedLine& a) { return same(a, b); }))
                << b.shaped.text() << " at y " << line.y << " missing in " << top << "-" << bottom;
        }
    }
}

TEST(Answers, TakeTheFormatOfTheRunBeforeTheirLineEnd) {
    const std::string text = "1+1=";
    TextFormat big = base(30);
    big.bold = true;
    big.underline = true;
    const std::vector<ByteRun> runs = {{0, 4, big, std::nullopt}};
    LayoutParams p = params(text);
    p.marks = runs;
    p.zoom = 2;
    const TextLayout l = layout(p);
    const auto answers = l.answers(p);
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_NEAR(answers[0].shaped.width(), shape("2", base(30), std::nullopt, 2).width(), 1e-3) << "not bold";
    EXPECT_EQ(answers[0].shaped.decoration().underline_to, 0u);
    EXPECT_NEAR(answers[0].point.x(), l.x_in_line(l.lines()[0], 4) + 0.35 * 30 * 2, 1e-3);
}

// ------------------------------------------------------------------ caching

TEST(Caching, RepeatedLayoutsAndPaintsShapeNothingAgain) {
    clear_layout_caches();
    clear_shaping_cache();
    const std::string text = "Cached text is laid out once.\nAnd painted many times.";
    LayoutParams p = params(text);
    const TextLayout first = layout(p);
    const ShapingStats shaped = shaping_stats();
    const LayoutStats made = layout_stats();
    EXPECT_EQ(made.layouts, 1u);
    EXPECT_EQ(made.paragraphs, 2u);

    const TextLayout again = layout(p);
    EXPECT_EQ(again.data(), first.data()) << "the same layout is handed out";
    QImage image(400, 100, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    again.paint(painter, QPointF(0, 0));
    again.paint(painter, QPointF(0, 0));
    EXPECT_EQ(shaping_stats().shaped, shaped.shaped);
    EXPECT_EQ(layout_stats().reused, 1u);
}

TEST(Caching, AChangeInOneParagraphLaysOutOnlyThatParagraph) {
    clear_layout_caches();
    std::string text = "first paragraph\nsecond paragraph\nthird paragraph";
    LayoutParams p = params(text);
    const TextLayout before = layout(p);
    const LayoutStats made = layout_stats();
    text.insert(20, "X");  // inside "second": "secoXnd"
    p.text = text;
    const TextLayout after = layout(p);
    EXPECT_EQ(layout_stats().paragraphs, made.paragraphs + 1);
    ASSERT_EQ(after.lines().size(), 3u);
    EXPECT_EQ(after.lines()[2].start, before.lines()[2].start + 1);
    EXPECT_EQ(after.lines()[2].pieces[0].start, before.lines()[2].pieces[0].start + 1);
    EXPECT_FLOAT_EQ(after.lines()[2].y, before.lines()[2].y);
    EXPECT_EQ(line_text(text, after.lines()[1]), "secoXnd paragraph");
}

TEST(Caching, DifferentParametersGiveDifferentLayouts) {
    const std::string text = "same words";
    LayoutParams p = params(text);
    const float x = layout(p).lines()[0].x;
    p.inset_x = 40;
    EXPECT_FLOAT_EQ(layout(p).lines()[0].x, x + 28);
    p.format.alignment = 2;
    EXPECT_GT(layout(p).lines()[0].x, x + 28);
    p.format.numbered = true;
    EXPECT_TRUE(layout(p).lines()[0].marker);
}

// ------------------------------------------------------------------ a note's own runs

TEST(NoteText, LaysOutTheRunsOfAStoredNote) {
    // Marks count UTF-16 units: the emoji before the bold word takes two of them.
    pimo::model::NoteBlock note;
    note.text = "\xF0\x9F\x98\x80 bold plain";
    note.format = base();
    pimo::model::TextMark bold;
    bold.start = 3;
    bold.length = 4;
    bold.format = base();
    bold.format.mut().bold = true;
    note.marks.push_back(bold);
    const std::vector<ByteRun> runs = pimo::rich_text::byte_runs(note);
    LayoutParams p = params(note.text, note.width);
    p.marks = runs;
    const TextLayout l = layout(p);
    ASSERT_EQ(l.lines().size(), 1u);
    EXPECT_EQ(piece_texts(note.text, l.lines()[0]),
              (std::vector<std::string>{"\xF0\x9F\x98\x80", " ", "bold", " ", "plain"}));
    const Piece& word = l.lines()[0].pieces[2];
    EXPECT_EQ(word.start, 5u);
    EXPECT_GT(word.width(), width_of("bold"));
    // The height a note of this text is shown at: one line, the insets and the space below.
    EXPECT_FLOAT_EQ(std::max(l.height(), 40.0f), 12 + 16 * 1.45f + 12);
}

// ------------------------------------------------------------------ a selection over the glyphs it holds

// A selection is drawn over the glyphs of the characters it holds, also inside
// a word of both directions, where the caret's x at a range's end may stand on
// the far side of a right-to-left run ("abcשלום123" shows "abc", "123", then
// the Hebrew right to left). Each row's rectangles cover, line by line, what
// one QTextLayout of that line laid out left to right shows of the selected
// characters' glyphs, and 6 pixels after a selected line break, within a
// pixel; they never overlap, touching glyphs make one, and a non-empty
// selection always shows.
TEST(Selection, CoversTheGlyphsOfTheCharactersItHoldsInWordsOfBothDirections) {
    const std::string mixed = "abc\u05e9\u05dc\u05d5\u05dd" "123";
    const std::string sentence = "Check: 123\u05e9\u05dc\u05e7\u05d5\u05dd and";
    struct Case {
        const char* name;
        std::string text;
        std::size_t from, to;  // in characters
        std::size_t rects;
        bool wrap = true;
    };
    std::string long_word;  // shaped in parts
    for (int i = 0; i < 40; ++i) long_word += mixed;
    const std::vector<Case> cases{
        {"the Hebrew word", mixed, 3, 7, 1},
        {"three Hebrew letters and two digits", mixed, 4, 9, 2},
        {"the first two Hebrew letters", mixed, 3, 5, 1},
        {"one letter inside the Hebrew run", mixed, 4, 5, 1},
        {"the whole word", mixed, 0, 10, 1},
        {"one letter inside a Hebrew word of a sentence", sentence, 11, 12, 1},
        {"two letters of it", sentence, 10, 12, 1},
        {"two letters inside a Hebrew word between Latin words", "abc \u05e9\u05dc\u05d5\u05dd xyz", 5, 7, 1},
        {"a plain Latin line", "plain Latin words", 2, 13, 1},
        {"a line break", "ab\ncd", 1, 4, 2},
        {"three Hebrew letters and two digits of a long word", long_word, 304, 309, 2, false},
    };
    // The byte offset of a character index (these texts keep to the first plane).
    const auto byte_of = [](std::string_view text, std::size_t chars) {
        std::size_t byte = 0;
        for (std::size_t i = 0; i < chars && byte < text.size(); ++i) pimo::text::next_code_point(text, byte);
        return byte;
    };
    const auto joined = [](std::vector<std::pair<double, double>> spans) {
        std::sort(spans.begin(), spans.end());
        std::vector<std::pair<double, double>> out;
        for (const auto& s : spans) {
            if (!(s.second > s.first)) continue;
            if (!out.empty() && s.first <= out.back().second + 0.5) {
                out.back().second = std::max(out.back().second, s.second);
            } else {
                out.push_back(s);
            }
        }
        return out;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LayoutParams p = params(c.text);
        p.wrap = c.wrap;
        const TextLayout l = layout(p);
        if (!c.wrap) {
            EXPECT_GT(l.lines()[0].pieces[0].shaped.shaping()->parts(), 1u);
        }
        const std::size_t from = byte_of(c.text, c.from), to = byte_of(c.text, c.to);
        const std::vector<QRectF> rects = l.selection_rects(from, to, c.text.size());
        EXPECT_EQ(rects.size(), c.rects);
        const Lines lines = l.lines();
        for (std::size_t i = 0; i < lines.size(); ++i) {
            const Line line = lines[i];
            SCOPED_TRACE(i);
            // What the line shows of the selected characters, laid out whole.
            const std::string_view shown = std::string_view(c.text).substr(line.start, line.end - line.start);
            const WholeLine whole(shown);
            std::vector<std::pair<double, double>> expected;
            std::size_t byte = 0;
            for (qsizetype unit = 0; byte < shown.size(); ++unit) {
                const std::size_t at = line.start + byte;
                pimo::text::next_code_point(shown, byte);
                if (at < from || at >= to) continue;
                for (const QGlyphRun& run : whole.line.glyphRuns(int(unit), 1)) {
                    expected.emplace_back(line.x + run.boundingRect().left(), line.x + run.boundingRect().right());
                }
            }
            if (i + 1 < lines.size() && to > line.end && from <= line.end) {
                const double end = line.x + whole.line.naturalTextWidth();
                expected.emplace_back(end, end + 6);
            }
            std::vector<std::pair<double, double>> drawn;
            for (const QRectF& r : rects) {
                if (r.y() != line.y) continue;
                EXPECT_FLOAT_EQ(r.height(), line.height);
                drawn.emplace_back(r.left(), r.right());
            }
            std::sort(drawn.begin(), drawn.end());
            for (std::size_t k = 1; k < drawn.size(); ++k) EXPECT_GE(drawn[k].first, drawn[k - 1].second) << "overlap";
            expected = joined(expected);
            EXPECT_EQ(drawn.size(), expected.size());
            if (drawn.size() != expected.size()) continue;
            for (std::size_t k = 0; k < drawn.size(); ++k) {
                EXPECT_NEAR(drawn[k].first, expected[k].first, 1.0) << k;
                EXPECT_NEAR(drawn[k].second, expected[k].second, 1.0) << k;
            }
        }
    }
}
