#include "core/blocks.h"

namespace pimo::model {

NoteBlock* find_block(NotePage& page, std::string_view id) {
    for (auto& block : page.blocks)
        if (block.id == id) return &block;
    return nullptr;
}

const NoteBlock* find_block(const NotePage& page, std::string_view id) {
    for (const auto& block : page.blocks)
        if (block.id == id) return &block;
    return nullptr;
}

}  // namespace pimo::model
