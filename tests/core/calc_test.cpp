/*
 * Checks the calculator that turns a line ending in "=" into an answer. Most cases are table rows
 * run through evaluate(), which covers parsing, percent, separators and refusal in one call;
 * tokenize() and format() are then tested on their own where the details do not show in an answer.
 * The last groups go from single lines to whole texts: answers() lists results with their
 * positions, and insertion() decides what to write at a caret. Positions are byte offsets into
 * UTF-8 text, and a missing answer is an empty optional, not an error.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "core/calc.h"

namespace calc = pimo::calc;
using pimo::calc::Answer;
using pimo::calc::Replacement;

namespace {

// Answers are written with plain spaces here; the calculator groups digits with
// narrow no-break spaces.
std::string narrow(std::string s) {
    std::string out;
    for (char c : s) {
        if (c == ' ') {
            out += "\u202F";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

// An empty answer means the line must give none. The locale is the decimal separator, a point
// unless the row says otherwise.
struct EvaluateCase {
    std::string line;
    std::optional<std::string> answer;
    char32_t locale = U'.';
};

// Parameterised runs are registered as Examples/Evaluate and MoreRules/Evaluate, so the plain
// Evaluate tests further down do not clash with them and do not use this fixture.
class Evaluate : public ::testing::TestWithParam<EvaluateCase> {};

TEST_P(Evaluate, GivesTheFormattedAnswerOrNone) {
    const EvaluateCase& c = GetParam();
    const auto expected = c.answer ? std::optional<std::string>(narrow(*c.answer)) : std::nullopt;
    // The line is printed on failure because the generated test names carry only an index.
    EXPECT_EQ(calc::evaluate(c.line, c.locale), expected) << c.line;
}

// After plus or minus, a percentage is taken of everything to its left: 100 + 10 + 10% is 110 + 11
// = 121. In parentheses or at the start it is a plain fraction, so 200 + (10%) is 200.1. Powers
// group from the right, 2 ^ 9 = 512, and a leading sign binds tighter than the power, so -2 ^ 2 is
// 4. A lone number is no calculation, but 5% is. With a point as locale, 1,234 is ambiguous and
// refused, while 1,5 can only be a decimal.
INSTANTIATE_TEST_SUITE_P(
    Examples, Evaluate,
    ::testing::Values(EvaluateCase{"12 \u00D7 3 =", "36"}, EvaluateCase{"10 / 3 =", "3.3333333333"},
                      EvaluateCase{"0.1 + 0.2 =", "0.3"}, EvaluateCase{"1/7 =", "0.1428571429"},
                      EvaluateCase{"1 234 567 + 1 =", "1 234 568"}, EvaluateCase{"123456.789 * 1 =", "123 456.789"},
                      EvaluateCase{"1234567890120 * 1 =", "1 234 567 890 120"}, EvaluateCase{"1,5 + 1 =", "2,5"},
                      EvaluateCase{"1,234 + 1 =", std::nullopt}, EvaluateCase{"1.234 + 1 =", "2.234"},
                      EvaluateCase{"5 =", std::nullopt}, EvaluateCase{"-5 =", std::nullopt},
                      EvaluateCase{"(5) =", std::nullopt}, EvaluateCase{"5% =", "0.05"},
                      EvaluateCase{"50%% =", "0.005"}, EvaluateCase{"200 + 10% =", "220"},
                      EvaluateCase{"100 + 10 + 10% =", "121"}, EvaluateCase{"10% + 5 =", "5.1"},
                      EvaluateCase{"200 + (10%) =", "200.1"}, EvaluateCase{"200 + -10% =", "180"},
                      EvaluateCase{"2 ^ 3 ^ 2 =", "512"}, EvaluateCase{"-2 ^ 2 =", "4"},
                      EvaluateCase{"1 / 0 =", std::nullopt}, EvaluateCase{"1 / (2 - 2) =", std::nullopt},
                      EvaluateCase{"999999999999999 + 0 =", "999 999 999 999 999"},
                      EvaluateCase{"1000000000000000 + 0 =", std::nullopt}, EvaluateCase{"Total: 3 * 4 =", "12"},
                      EvaluateCase{"3 + 4 = 7 =", std::nullopt}, EvaluateCase{"=", std::nullopt},
                      EvaluateCase{"0 * -1 =", "0"}, EvaluateCase{"0.000000000001 * 1 =", "0"},
                      EvaluateCase{"2 + 2 =   ", "4"}));

// The percentage of the left side applies only when it is the whole right term: in 200 + 10% * 2
// the product comes first, 0.1 * 2, giving 200.2. Spaces inside a number must form full groups of
// three, so 1234 567 and 1 23 are refused. A typed separator carries over to the answer, as in
// 2,2345, but mixed ones fall back to the locale's: 1.25 + 1,5 gives 2.75. Text up to the last
// colon is skipped.
INSTANTIATE_TEST_SUITE_P(
    MoreRules, Evaluate,
    ::testing::Values(
        // Operators and their signs.
        EvaluateCase{"6 \u00F7 3 =", "2"}, EvaluateCase{"3 \u2212 1 =", "2"}, EvaluateCase{"2 \u00B7 3 =", "6"},
        EvaluateCase{"2 ^ -1 =", "0.5"}, EvaluateCase{"200 * 10% =", "20"}, EvaluateCase{"200 - 10% =", "180"},
        EvaluateCase{"200 + 10% * 2 =", "200.2"}, EvaluateCase{"(200 + 10)% =", "2.1"},
        EvaluateCase{"(2 + 3) * 4 =", "20"}, EvaluateCase{"2 + 3 * 4 =", "14"}, EvaluateCase{"8 / 2 / 2 =", "2"},
        EvaluateCase{"- -2 * 1 =", "2"}, EvaluateCase{"+2 * +3 =", "6"}, EvaluateCase{"(-2) ^ 0.5 =", std::nullopt},
        // Negative answers and grouping.
        EvaluateCase{"-1.5 * 1 =", "-1.5"}, EvaluateCase{"-1234.5 * 1 =", "-1 234.5"},
        EvaluateCase{"1 - 1000 =", "-999"}, EvaluateCase{"-0.000000000001 * 1 =", "0"},
        // Numbers.
        EvaluateCase{"1\u00A0234 + 1 =", "1 235"}, EvaluateCase{"1\u202F234\u202F567 * 1 =", "1 234 567"},
        EvaluateCase{"12 345.5 + 0 =", "12 345.5"}, EvaluateCase{"1234 567 + 1 =", std::nullopt},
        EvaluateCase{"1 2345 + 1 =", std::nullopt}, EvaluateCase{"1 23 + 1 =", std::nullopt},
        EvaluateCase{".5 + 1 =", std::nullopt}, EvaluateCase{"1. + 1 =", std::nullopt},
        EvaluateCase{"1.5.5 + 1 =", std::nullopt}, EvaluateCase{"1.2345 + 1 =", "2.2345"},
        EvaluateCase{"1,2345 + 1 =", "2,2345"}, EvaluateCase{"1.5 + 1,5 =", "3"},
        EvaluateCase{"1,5 + 1.5 =", "3"}, EvaluateCase{"1.25 + 1,5 =", "2.75"},
        // The locale's separator settles three digits after it, and is the default output.
        EvaluateCase{"1,234 + 1 =", "2,234", U','}, EvaluateCase{"1.234 + 1 =", std::nullopt, U','},
        EvaluateCase{"1.5 + 1 =", "2.5", U','}, EvaluateCase{"1 / 4 =", "0,25", U','},
        EvaluateCase{"1 / 4 =", "0\u066B25", U'\u066B'},
        // Lines that are not calculations.
        EvaluateCase{"", std::nullopt}, EvaluateCase{"   ", std::nullopt}, EvaluateCase{"2 + 2", std::nullopt},
        EvaluateCase{"x + 1 =", std::nullopt}, EvaluateCase{"2 + =", std::nullopt}, EvaluateCase{"(2 + 3 =", std::nullopt},
        EvaluateCase{"2 + 3) =", std::nullopt}, EvaluateCase{"2 3 + 1 =", std::nullopt},
        EvaluateCase{"Price: 2 + 2 =", "4"}, EvaluateCase{"a: b: 2 * 2 =", "4"},
        EvaluateCase{"2 + 2 =\r", "4"}, EvaluateCase{"2 + 2 =\u3000", "4"}));

std::string repeat(std::string_view s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

TEST(Evaluate, CountsTokensBeforeParsing) {
    // 1 and 127 pairs of "* 1" and a "%": 256 tokens.
    EXPECT_EQ(calc::evaluate("1" + repeat("*1", 127) + "% =", U'.'), "0.01");
    // One number and 128 pairs make 257 tokens, one over the limit.
    EXPECT_EQ(calc::evaluate("1" + repeat("+1", 128) + " =", U'.'), std::nullopt);
    // A long run of signs is refused by the count alone, with no deep recursion.
    EXPECT_EQ(calc::evaluate(repeat("-", 1'000'000) + "1 + 1 =", U'.'), std::nullopt);
    // Powers group from the right, so a parser would recurse once for each "^" if the count did
    // not refuse the line first.
    EXPECT_EQ(calc::evaluate("2" + repeat("^2", 1'000'000) + " =", U'.'), std::nullopt);
}

TEST(Evaluate, LimitsNestingBeforeParsing) {
    // 32 pairs and the sum are 67 tokens, well under the token limit, so only the nesting depth
    // separates this line from the next.
    EXPECT_EQ(calc::evaluate(repeat("(", 32) + "1 + 1" + repeat(")", 32) + " =", U'.'), "2");
    EXPECT_EQ(calc::evaluate(repeat("(", 33) + "1 + 1" + repeat(")", 33) + " =", U'.'), std::nullopt);
    EXPECT_EQ(calc::evaluate(repeat("(", 1'000'000) + "1 =", U'.'), std::nullopt);
    // A stray ")" does not take the count below zero.
    EXPECT_EQ(calc::evaluate(")" + repeat("(", 33) + "1 =", U'.'), std::nullopt);
}

TEST(Evaluate, NumbersBeyondTheFloatRangeHaveNoAnswer) {
    // 1e400 overflows a double to infinity and gives no answer. The tiny number below underflows
    // to zero, which is an ordinary answer. In the last line infinity minus infinity is not a
    // number, so that is refused too.
    EXPECT_EQ(calc::evaluate("1" + repeat("0", 400) + " * 1 =", U'.'), std::nullopt);
    EXPECT_EQ(calc::evaluate("0." + repeat("0", 400) + "1 * 1 =", U'.'), "0");
    EXPECT_EQ(calc::evaluate("10 ^ 400 - 10 ^ 400 =", U'.'), std::nullopt);
}

TEST(Tokenize, KeepsTheTypedSeparator) {
    const auto tokens = calc::tokenize("1,5+(2.25)%", U'.');
    ASSERT_TRUE(tokens);
    using K = calc::Token::Kind;
    // The fields are kind, value, typed separator and operator character. Those that do not apply
    // stay at zero or empty, and since the tokens are compared whole, they must match as well.
    const std::vector<calc::Token> expected = {
        {K::Number, 1.5, ',', 0},          {K::Operator, 0.0, std::nullopt, '+'}, {K::Open, 0.0, std::nullopt, 0},
        {K::Number, 2.25, '.', 0},         {K::Close, 0.0, std::nullopt, 0},      {K::Operator, 0.0, std::nullopt, '%'},
    };
    EXPECT_EQ(*tokens, expected);
    EXPECT_FALSE(calc::tokenize("1 + a", U'.'));
}

struct FormatCase {
    double value;
    char32_t separator;
    std::string text;
};

// Small values stop at ten decimals, so 2/3 ends in 7 at the tenth and -4e-11 becomes zero and
// loses its sign. Large ones keep fewer: 98765432109.87654 has one decimal left. Rounding comes
// before grouping, so 999999999999.5 gains a digit and a new group.
TEST(Format, RoundsToElevenSignificantDigitsAndGroupsThousands) {
    const std::vector<FormatCase> cases = {
        {0.0, U'.', "0"},
        {-0.0, U'.', "0"},
        {0.5, U'.', "0.5"},
        {1234.5, U',', "1 234,5"},
        {-1234567.25, U'.', "-1 234 567.25"},
        {100.0, U'.', "100"},
        {123.0, U'.', "123"},
        {1e-11, U'.', "0"},
        {-4e-11, U'.', "0"},
        {0.00012345678901234, U'.', "0.0001234568"},
        {98765432109.87654, U'.', "98 765 432 109.9"},
        {999999999999.5, U'.', "1 000 000 000 000"},
        {2.0 / 3.0, U'\u066B', "0\u066B6666666667"},
    };
    for (const FormatCase& c : cases) EXPECT_EQ(calc::format(c.separator, c.value), narrow(c.text)) << c.value;
}

TEST(Format, SurvivesValuesTheCalculatorNeverGives) {
    EXPECT_EQ(calc::format(U'.', INFINITY), "inf");
    EXPECT_FALSE(calc::format(U'.', NAN).empty());
    // Only the length is compared, because the double nearest 1e300 is not a one followed by
    // zeros. It has 301 digits, so 1 + 100 * (3 + 3) = 601 bytes with three-byte spaces.
    EXPECT_EQ(calc::format(U'.', 1e300).size(), narrow("1" + repeat(" 000", 100)).size());
}

TEST(Answers, GivesOneAnswerPerCalculationLineAtItsEnd) {
    const std::string text = "shopping\n2 + 2 =\nb = \n3 * 3 =  ";
    // The position is the end of the line including trailing spaces: "shopping" and its newline
    // take 9 bytes and the sum 7, giving 16. The line "b = " yields nothing and does not stop the
    // search.
    EXPECT_EQ(calc::answers(text, U'.'), (std::vector<Answer>{{"4", 16}, {"9", text.size()}}));
    EXPECT_EQ(calc::answers("2 + 2 =\n", U'.'), (std::vector<Answer>{{"4", 7}}));
    // The carriage return counts as part of its line, so the first position is 8, not 7.
    EXPECT_EQ(calc::answers("2 + 2 =\r\n1 + 1 =", U'.'), (std::vector<Answer>{{"4", 8}, {"2", 16}}));
    EXPECT_TRUE(calc::answers("", U'.').empty());
    EXPECT_TRUE(calc::answers("no sums here\nnor here", U'.').empty());
    EXPECT_EQ(calc::answers("1,5 * 2 =\n1 / 4 =", U','), (std::vector<Answer>{{"3", 9}, {"0,25", 17}}));
}

struct InsertionCase {
    // Used as the test's name, so it must be unique and made of letters, digits or underscores.
    const char* name;
    std::string text;
    std::size_t caret;
    std::optional<Replacement> expected;
};

class Insertion : public ::testing::TestWithParam<InsertionCase> {};

TEST_P(Insertion, WritesTheAnswerAfterTheCaret) {
    const InsertionCase& c = GetParam();
    EXPECT_EQ(calc::insertion(c.text, c.caret, U'.'), c.expected);
}

// A Replacement is start, end and text. Directly after "=" the answer brings its own space, and
// after a typed space it does not. Spaces behind the caret are swallowed, so the range 6 to 8
// becomes " 5". Anything else behind the caret on that line means no insertion. Caret 1 in the row
// with the accented letter falls between its two bytes and is refused, as is a caret beyond the
// text.
INSTANTIATE_TEST_SUITE_P(
    Cases, Insertion,
    ::testing::Values(InsertionCase{"RightAfterEquals", "2 + 3=", 6, Replacement{6, 6, " 5"}},
                      InsertionCase{"AfterASpace", "2 + 3= ", 7, Replacement{7, 7, "5"}},
                      InsertionCase{"SpacesBehindTheCaretAreReplaced", "2 + 3=  ", 6, Replacement{6, 8, " 5"}},
                      InsertionCase{"TextAfterTheCaret", "2 + 3= x", 6, std::nullopt},
                      InsertionCase{"CaretBeforeTheEquals", "2 + 3=", 5, std::nullopt},
                      InsertionCase{"OnAMiddleLine", "a\n2 * 3 =\nb", 9, Replacement{9, 9, " 6"}},
                      InsertionCase{"OtherLineDoesNotCount", "2 + 3=\nx", 8, std::nullopt},
                      InsertionCase{"NoAnswer", "2 + x=", 6, std::nullopt},
                      InsertionCase{"NotACalculation", "hello", 5, std::nullopt},
                      InsertionCase{"CaretPastTheEnd", "2 + 3=", 7, std::nullopt},
                      InsertionCase{"CaretInsideACharacter", "\u00E9 2 + 3=", 1, std::nullopt},
                      InsertionCase{"EmptyText", "", 0, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
