#include "core/limits.h"

#include "core/text.h"

namespace pimo::limits {

std::string clean_title(std::string_view title) {
    const std::string_view trimmed = text::trim(title);
    if (trimmed.empty()) return "Untitled";
    // Units are counted from the bytes as the title rule of validation counts them,
    // so that a cleaned title always passes that rule, malformed text included.
    std::size_t units = 0, i = 0, keep = 0;
    while (i < trimmed.size()) {
        const std::size_t start = i;
        text::next_code_point(trimmed, i);
        units += text::utf16_len(trimmed.substr(start, i - start));
        if (units > max_title_units) break;
        keep = i;
    }
    return std::string(trimmed.substr(0, keep));
}

}  // namespace pimo::limits
