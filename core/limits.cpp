#include "core/limits.h"

#include <algorithm>
#include <numeric>

#include "core/text.h"

namespace pimo::limits {

std::string clean_title(std::string_view title) {
    const std::string_view trimmed = text::trim(title);
    if (trimmed.empty()) return "Untitled";
    // Units are counted from the bytes as the title rule of validation counts them,
    // so that a cleaned title always passes that rule, malformed text included.
    return std::string(trimmed.substr(0, text::prefix_within_utf16(trimmed, max_title_units)));
}

std::size_t trim_trash(std::vector<model::DeletedPage>& trash, std::size_t newest) {
    if (trash.size() <= max_trash_entries) return 0;
    const std::size_t excess = trash.size() - max_trash_entries;
    const std::size_t candidates = trash.size() - std::min(newest, trash.size());
    std::vector<std::size_t> order(candidates);
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return trash[a].deleted < trash[b].deleted; });
    order.resize(std::min(excess, candidates));
    std::vector<bool> drop(trash.size(), false);
    for (std::size_t i : order) drop[i] = true;
    std::size_t kept = 0;
    for (std::size_t i = 0; i < trash.size(); ++i)
        if (!drop[i]) {
            if (kept != i) trash[kept] = std::move(trash[i]);
            ++kept;
        }
    trash.erase(trash.begin() + static_cast<std::ptrdiff_t>(kept), trash.end());
    return order.size();
}

}  // namespace pimo::limits
