#include "app/timeline/timeline.h"

#include <algorithm>

#include "core/versions.h"

namespace pimo::timeline {

namespace {

const model::NoteBlock* find_block(const model::NotePage& page, const std::string& id) {
    auto it = std::find_if(page.blocks.begin(), page.blocks.end(), [&](const model::NoteBlock& b) { return b.id == id; });
    return it == page.blocks.end() ? nullptr : &*it;
}

}  // namespace

std::vector<Outline> Timeline::outlines(const model::NotePage& live) const {
    std::vector<Outline> out;
    if (!shown) return out;
    for (const versions::ContainerDifference& d : versions::diff(*shown, live)) {
        const bool added = d.difference == versions::Difference::Added;
        const model::NoteBlock* block = find_block(added ? live : *shown, d.id);
        if (!block) continue;
        const model::Color color = added                                           ? added_color
                                   : d.difference == versions::Difference::Removed ? removed_color
                                                                                   : changed_color;
        out.push_back({{block->x - 4, block->y - 4, block->width + 8, block->height + 8}, color});
    }
    return out;
}

}  // namespace pimo::timeline
