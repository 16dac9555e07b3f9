#pragma once
// The inline calculator: a line of note text that ends with "=" is worked out
// and its answer shown after the "=". Pure text processing; a line that cannot
// be worked out simply has no answer.
//
// Text positions are UTF-8 byte offsets into the text as the editor holds it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace pimo::calc {

// One answer of a text: the formatted result and the end of the line that holds
// the calculation (the offset of its line feed, or the text length).
struct Answer {
    std::string text;
    std::size_t offset = 0;

    friend bool operator==(const Answer&, const Answer&) = default;
};

// The edit that Tab makes at the end of a calculation line: replace the bytes
// [start, end) with the text.
struct Replacement {
    std::size_t start = 0;
    std::size_t end = 0;
    std::string text;

    friend bool operator==(const Replacement&, const Replacement&) = default;
};

struct Token {
    enum class Kind : std::uint8_t { Number, Operator, Open, Close };

    Kind kind = Kind::Number;
    double value = 0.0;             // a number's value
    std::optional<char> separator;  // a number's typed decimal separator, '.' or ','
    char op = 0;                    // an operator's sign: + - * / ^ %

    friend bool operator==(const Token&, const Token&) = default;
};

// A parsed value; `percent` marks a term written with "%", which + and - take as
// a share of the sum so far.
struct Value {
    double value = 0.0;
    bool percent = false;
};

// Recursive descent over the tokens of one expression. The caller bounds the
// token count and the parenthesis depth before parsing, which bounds the recursion.
class Parser {
public:
    explicit Parser(std::span<const Token> tokens) : tokens_(tokens) {}

    std::optional<Value> sum();
    bool at_end() const { return next_ == tokens_.size(); }
    // Infix + - * / ^ and postfix % consumed so far (a leading sign does not count).
    std::size_t operators() const { return operators_; }

private:
    std::optional<Value> product();
    std::optional<Value> power();
    std::optional<Value> unary();
    std::optional<Value> primary();
    bool take_operator(char op);

    std::span<const Token> tokens_;
    std::size_t next_ = 0;
    std::size_t operators_ = 0;
};

// The answers of every calculation line of the text, in line order.
std::vector<Answer> answers(std::string_view text, char32_t decimal_separator);

// The edit that writes the answer after the caret, when the caret ends a
// calculation line (only white space after it), else none.
std::optional<Replacement> insertion(std::string_view text, std::size_t caret, char32_t decimal_separator);

// The formatted answer of one line ending in "=", or none.
std::optional<std::string> evaluate(std::string_view line, char32_t decimal_separator);

// The tokens of an expression, or none when it holds anything the calculator does
// not read (a letter, a stray separator, an ambiguous three-digit group).
std::optional<std::vector<Token>> tokenize(std::string_view expression, char32_t decimal_separator);

// The value with at most ten decimals and twelve significant digits, trailing
// zeros dropped, digits grouped in threes by U+202F and the given separator.
std::string format(char32_t decimal_separator, double value);

}  // namespace pimo::calc
