#include "store/other_copy.h"

#include <utility>

namespace pimo::store {

std::expected<MergedCopy, std::string> merge_with_stored(const std::filesystem::path& path,
                                                         const model::Workspace& base, const model::Workspace& ours,
                                                         std::shared_ptr<Store::Copy> theirs,
                                                         const merge::Validator& validator) {
    if (!theirs) {
        // Pages the other copy left as they are here come back as our own handles:
        // the merge, the window's checks and its next save then know them at once.
        auto read = Store::read(path, &ours);
        if (!read) return std::unexpected(read.error().to_string());
        if (!*read) return std::unexpected(std::string("The notebook storage is empty."));
        theirs = std::make_shared<Store::Copy>(std::move(**read));
    }
    auto merged = merge::three_way(base, ours, theirs->workspace, validator);
    if (!merged) return std::unexpected(std::move(merged.error().message));
    return MergedCopy{std::move(theirs), std::move(*merged)};
}

}  // namespace pimo::store
