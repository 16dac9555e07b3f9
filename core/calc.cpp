/*
 * Works out calculations typed into text, such as "2 + 3 =", and writes the results as text. Both
 * entry points, one for all lines and one for the line at the caret, go through the same
 * evaluation: the part before "=" is split into tokens, parsed by recursive descent and formatted.
 * Whatever cannot be read or has no finite result gives none instead of an error, so ordinary
 * prose simply gets no answer. The parser moves one position forward through the tokens and counts
 * the operators it takes.
 */
#include "core/calc.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "core/text.h"

namespace pimo::calc {

namespace {

// Signs and powers recurse without any parentheses, as in "----5", so the token limit bounds them
// and the depth limit bounds the parentheses.
constexpr std::size_t kMaxTokens = 256;
constexpr std::size_t kMaxDepth = 32;
// Below this size a double still holds every whole number exactly.
constexpr double kMaxMagnitude = 1e15;
constexpr std::string_view kNarrowSpace = "\u202F";

bool is_digit(char32_t c) { return c >= U'0' && c <= U'9'; }
// Includes the narrow space that the formatting writes between groups, so a result can be used in
// a later calculation.
bool is_group_separator(char32_t c) { return c == U' ' || c == 0x00A0 || c == 0x202F; }

// The byte offset where the text's trailing white space begins.
std::size_t end_without_white_space(std::string_view s) {
    // Steps back by whole code points, since white space such as U+00A0 takes several bytes. Text
    // of nothing but white space gives 0.
    std::size_t end = s.size();
    while (end > 0) {
        std::size_t start = end - 1;
        start = text::char_boundary_at_or_before(s, start);
        std::size_t i = start;
        if (!text::is_white_space(text::next_code_point(s, i))) break;
        end = start;
    }
    return end;
}

// Reads one number starting at a digit; i is left on the first character after it.
// None for a three-digit fraction behind a separator that is not the locale's,
// which reads as a digit group just as well.
std::optional<Token> read_number(const std::u32string& e, std::size_t& i, char32_t locale_separator) {
    std::string digits;
    std::size_t group = 0;
    const auto digit_at = [&](std::size_t k) { return k < e.size() && is_digit(e[k]); };
    while (i < e.size()) {
        if (is_digit(e[i])) {
            digits.push_back(static_cast<char>(e[i]));
            ++group;
            ++i;
            continue;
        }
        // A space joins digits only after one to three of them and before exactly three: "12 345"
        // is one number, while "12 3456" stops after 12. The rest then becomes a second number
        // with no operator between, which the parser refuses.
        const bool grouping = is_group_separator(e[i]) && group >= 1 && group <= 3 && digit_at(i + 1) &&
                              digit_at(i + 2) && digit_at(i + 3) && !digit_at(i + 4);
        if (!grouping) break;
        group = 0;
        ++i;
    }

    Token token;
    token.kind = Token::Kind::Number;
    const std::size_t integer_digits = digits.size();
    // A separator needs a digit behind it. In "5." the point is left over, and the tokenizer turns
    // it down.
    if (i < e.size() && (e[i] == U'.' || e[i] == U',') && digit_at(i + 1)) {
        const char typed = static_cast<char>(e[i]);
        std::size_t k = i + 1;
        // The conversion below reads only a point, whichever separator was typed.
        digits.push_back('.');
        while (digit_at(k)) digits.push_back(static_cast<char>(e[k++]));
        // With a point as the locale's separator, "1,234" could mean 1234 or 1.234 and is refused,
        // while "1,23" and "1,2345" are read as fractions.
        if (k - (i + 1) == 3 && static_cast<char32_t>(typed) != locale_separator) return std::nullopt;
        token.separator = typed;
        i = k;
    }
    const char* first = digits.data();
    const char* last = first + digits.size();
    const auto [end, ec] = std::from_chars(first, last, token.value);
    if (ec == std::errc::result_out_of_range) {
        // Too large becomes infinite (and then has no answer); too small is zero.
        const bool large = digits.find_first_not_of('0') < integer_digits;
        // A digit other than zero before the point means the number was too large; without one it
        // was a tiny fraction.
        token.value = large ? HUGE_VAL : 0.0;
    } else if (ec != std::errc() || end != last) {
        return std::nullopt;
    }
    return token;
}

// Folds the typographic minus, times, middle dot and division signs into ASCII, so the parser has
// one character for each operation.
std::optional<char> operator_sign(char32_t c) {
    switch (c) {
        case U'+': return '+';
        case U'-': case 0x2212: return '-';
        case U'*': case 0x00D7: case 0x00B7: return '*';
        case U'/': case 0x00F7: return '/';
        case U'^': return '^';
        case U'%': return '%';
        default: return std::nullopt;
    }
}

// The deepest count of open parentheses, a ")" never taking it below zero.
std::size_t nesting_depth(std::span<const Token> tokens) {
    // "(1)(2)" has depth 1 and "((1))" depth 2. Whether the parentheses match is left to the
    // parser.
    std::size_t depth = 0;
    std::size_t deepest = 0;
    for (const Token& t : tokens) {
        if (t.kind == Token::Kind::Open) deepest = std::max(deepest, ++depth);
        if (t.kind == Token::Kind::Close && depth > 0) --depth;
    }
    return deepest;
}

}  // namespace

// Moves on only when the operator matches, so callers can try one operator after another at the
// same position.
bool Parser::take_operator(char op) {
    if (next_ < tokens_.size() && tokens_[next_].kind == Token::Kind::Operator && tokens_[next_].op == op) {
        ++next_;
        return true;
    }
    return false;
}

// Adds from left to right, so 10 - 3 - 2 is 5. Products are read first and therefore bind tighter.
std::optional<Value> Parser::sum() {
    auto acc = product();
    if (!acc) return std::nullopt;
    for (;;) {
        const bool plus = take_operator('+');
        if (!plus && !take_operator('-')) return acc;
        ++operators_;
        const auto rhs = product();
        if (!rhs) return std::nullopt;
        // "200 + 10%" adds ten percent of 200.
        const double amount = rhs->percent ? acc->value * rhs->value : rhs->value;
        // The running total loses its percent mark, and each percentage applies to the total so
        // far: 200 + 10% + 10% goes from 200 to 220 to 242.
        acc = Value{plus ? acc->value + amount : acc->value - amount, false};
    }
}

// A percentage is a plain fraction here, so 200 * 10% is 20. The product carries no percent mark:
// 200 + 10% * 2 is 200.2, not a share of 200.
std::optional<Value> Parser::product() {
    auto acc = power();
    if (!acc) return std::nullopt;
    for (;;) {
        const bool times = take_operator('*');
        if (!times && !take_operator('/')) return acc;
        ++operators_;
        const auto rhs = power();
        if (!rhs) return std::nullopt;
        // Refused here, before the division could yield an infinity or NaN for later steps to work
        // with.
        if (!times && rhs->value == 0.0) return std::nullopt;
        acc = Value{times ? acc->value * rhs->value : acc->value / rhs->value, false};
    }
}

std::optional<Value> Parser::power() {
    const auto base = unary();
    if (!base) return std::nullopt;
    if (!take_operator('^')) return base;
    ++operators_;
    // Calling itself for the exponent groups from the right: 2^3^2 is 2^9, or 512. The base has
    // already taken its sign, so -2^2 is 4.
    const auto exponent = power();
    if (!exponent) return std::nullopt;
    return Value{std::pow(base->value, exponent->value), false};
}

std::optional<Value> Parser::unary() {
    if (take_operator('+')) return unary();
    if (take_operator('-')) {
        auto v = unary();
        // Only the value changes sign and the percent mark stays, so 200 + -10% is 180.
        if (v) v->value = -v->value;
        return v;
    }
    return primary();
}

std::optional<Value> Parser::primary() {
    if (next_ >= tokens_.size()) return std::nullopt;
    const Token& t = tokens_[next_];
    Value v;
    if (t.kind == Token::Kind::Number) {
        ++next_;
        v = Value{t.value, false};
    } else if (t.kind == Token::Kind::Open) {
        ++next_;
        const auto inner = sum();
        if (!inner) return std::nullopt;
        if (next_ >= tokens_.size() || tokens_[next_].kind != Token::Kind::Close) return std::nullopt;
        ++next_;
        // Parentheses drop the percent mark, so 200 + (10%) is 200.1.
        v = Value{inner->value, false};
    } else {
        return std::nullopt;
    }
    // Each sign divides by a hundred again and counts as an operator, so "10% =" has the answer
    // 0.1.
    while (take_operator('%')) {
        ++operators_;
        v = Value{v.value / 100.0, true};
    }
    return v;
}

std::optional<std::vector<Token>> tokenize(std::string_view expression, char32_t decimal_separator) {
    std::u32string e;
    e.reserve(expression.size());
    // Decoded in full first, so that reading a number can look several characters ahead by index.
    for (std::size_t i = 0; i < expression.size();) e.push_back(text::next_code_point(expression, i));

    std::vector<Token> tokens;
    std::size_t i = 0;
    while (i < e.size()) {
        const char32_t c = e[i];
        if (text::is_white_space(c)) {
            ++i;
        } else if (is_digit(c)) {
            auto number = read_number(e, i, decimal_separator);
            if (!number) return std::nullopt;
            tokens.push_back(*number);
        } else if (const auto sign = operator_sign(c)) {
            tokens.push_back(Token{Token::Kind::Operator, 0.0, std::nullopt, *sign});
            ++i;
        } else if (c == U'(' || c == U')') {
            tokens.push_back(Token{c == U'(' ? Token::Kind::Open : Token::Kind::Close, 0.0, std::nullopt, 0});
            ++i;
        } else {
            return std::nullopt;
        }
    }
    return tokens;
}

// For "Total: 2 + 3 =" this gives "5". The "=" must be the last visible character, and everything
// up to the last colon is taken as a label.
std::optional<std::string> evaluate(std::string_view line, char32_t decimal_separator) {
    const std::size_t end = end_without_white_space(line);
    if (end == 0 || line[end - 1] != '=') return std::nullopt;
    std::string_view expression = line.substr(0, end - 1);
    if (const auto colon = expression.rfind(':'); colon != std::string_view::npos)
        expression = expression.substr(colon + 1);

    const auto tokens = tokenize(expression, decimal_separator);
    // Both limits are checked before parsing so that the recursion stays shallow.
    if (!tokens || tokens->size() > kMaxTokens || nesting_depth(*tokens) > kMaxDepth) return std::nullopt;

    Parser parser(*tokens);
    const auto result = parser.sum();
    // Leftover tokens, as in "2 3", mean the line was no calculation. Leading signs are not
    // counted as operators, so "5 =" and "-5 =" have nothing to work out.
    if (!result || !parser.at_end() || parser.operators() == 0) return std::nullopt;
    if (!std::isfinite(result->value) || std::fabs(result->value) >= kMaxMagnitude) return std::nullopt;

    // The answer follows the first separator typed in the calculation: "1,5 + 2.25 =" gives "3,75"
    // in any locale. Without one, the locale's is used.
    char32_t separator = decimal_separator;
    for (const Token& t : *tokens) {
        if (t.kind == Token::Kind::Number && t.separator) {
            separator = static_cast<char32_t>(*t.separator);
            break;
        }
    }
    return format(separator, result->value);
}

// Each answer comes with the byte offset of its line's end, which is the line feed or the end of
// the text.
std::vector<Answer> answers(std::string_view text, char32_t decimal_separator) {
    std::vector<Answer> out;
    std::size_t begin = 0;
    for (;;) {
        const void* lf = std::memchr(text.data() + begin, '\n', text.size() - begin);
        const std::size_t end = lf ? static_cast<std::size_t>(static_cast<const char*>(lf) - text.data()) : text.size();
        const std::string_view line = text.substr(begin, end - begin);
        // Most lines end in a visible character other than "=": skip them without
        // decoding anything.
        const auto last = line.empty() ? 0 : static_cast<unsigned char>(line.back());
        // This must let through every line that evaluation could accept, or its answer would be
        // lost. A byte from 0x80 up may be the tail of a wide white space character, so it has to
        // pass.
        const bool maybe = !line.empty() && (last >= 0x80 || last == '=' || last == ' ' || (last >= 0x09 && last <= 0x0D));
        if (maybe) {
            if (auto result = evaluate(line, decimal_separator)) out.push_back({std::move(*result), end});
        }
        if (!lf) break;
        begin = end + 1;
    }
    return out;
}

// Offers an answer only when nothing but white space lies between "=" and the caret and between
// the caret and the line's end. The replacement runs from the caret to the line's end and so takes
// the white space there with it.
std::optional<Replacement> insertion(std::string_view text, std::size_t caret, char32_t decimal_separator) {
    if (caret > text.size()) return std::nullopt;
    if (!text::is_char_boundary(text, caret)) return std::nullopt;

    const std::size_t lf_before = text.substr(0, caret).rfind('\n');
    const std::size_t line_start = lf_before == std::string_view::npos ? 0 : lf_before + 1;
    const std::size_t lf_after = text.find('\n', caret);
    const std::size_t line_end = lf_after == std::string_view::npos ? text.size() : lf_after;

    const std::string_view after = text.substr(caret, line_end - caret);
    if (end_without_white_space(after) != 0) return std::nullopt;
    const std::string_view before = text.substr(line_start, caret - line_start);
    const std::size_t before_end = end_without_white_space(before);
    if (before_end == 0 || before[before_end - 1] != '=') return std::nullopt;

    auto result = evaluate(text.substr(line_start, line_end - line_start), decimal_separator);
    if (!result) return std::nullopt;
    // Directly after "=" the answer brings its own space: "2+3=" gets " 5", while "2+3= " with the
    // caret at its end gets "5".
    const bool right_after_equals = !before.empty() && before.back() == '=';
    return Replacement{caret, line_end, right_after_equals ? " " + *result : std::move(*result)};
}

std::string format(char32_t decimal_separator, double value) {
    int decimals = 10;
    if (!std::isfinite(value)) {
        decimals = 0;
    } else if (value != 0.0) {
        const double magnitude = std::floor(std::log10(std::fabs(value)));
        // Keeps about twelve significant digits and at most ten decimals: 1234.5 has magnitude 3
        // and gets eight. This hides binary rounding, so 0.1 + 0.2 is written as 0.3.
        decimals = static_cast<int>(std::clamp(11.0 - magnitude, 0.0, 10.0));
    }
    // The largest double has 309 digits before the point, and numbers that large get no decimals,
    // so the buffer holds any value.
    char buffer[512];
    const int written = std::snprintf(buffer, sizeof buffer, "%.*f", decimals, value);
    std::string fixed(buffer, written > 0 ? std::min<std::size_t>(static_cast<std::size_t>(written), sizeof buffer - 1) : 0);
    // Zeros are cut only behind a point; without this check 100 would shrink to 1.
    if (fixed.find('.') != std::string::npos) {
        while (fixed.back() == '0') fixed.pop_back();
        if (fixed.back() == '.') fixed.pop_back();
    }

    const bool negative = !fixed.empty() && fixed.front() == '-';
    std::string_view body(fixed);
    if (negative) body.remove_prefix(1);
    const std::size_t point = body.find('.');
    const std::string_view integer = body.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view() : body.substr(point + 1);

    std::string out;
    // A tiny negative value such as -1e-12 rounds to "-0" and is written without its sign.
    if (negative && !(integer == "0" && fraction.empty())) out.push_back('-');
    for (std::size_t k = 0; k < integer.size(); ++k) {
        // Groups are counted from the right: in 1234567 a space goes in where six and where three
        // digits remain.
        if (k > 0 && (integer.size() - k) % 3 == 0) out += kNarrowSpace;
        out.push_back(integer[k]);
    }
    if (!fraction.empty()) {
        text::append_utf8(out, decimal_separator);
        out += fraction;
    }
    return out;
}

}  // namespace pimo::calc
