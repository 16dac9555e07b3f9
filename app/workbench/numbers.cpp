#include "app/workbench/numbers.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/text.h"

namespace pimo::workbench {

std::optional<float> read_number(std::string_view typed) {
    std::string text(text::trim(typed));
    std::replace(text.begin(), text.end(), ',', '.');
    // A leading plus sign is a way of writing the number, which the reader below
    // does not take on its own.
    std::string_view digits = text;
    if (digits.size() > 1 && digits.front() == '+' && digits[1] != '-' && digits[1] != '+') digits.remove_prefix(1);
    float value = 0.0f;
    const char* end = digits.data() + digits.size();
    const auto [stop, failure] = std::from_chars(digits.data(), end, value);
    if (failure != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::string number_text(float value) {
    char buffer[32];
    const auto [end, failure] = std::to_chars(buffer, buffer + sizeof buffer, value);
    if (failure != std::errc()) return {};
    return std::string(buffer, end);
}

}  // namespace pimo::workbench
