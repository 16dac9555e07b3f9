#include "app/surface/backlinks.h"

#include "core/session.h"

namespace pimo::surface {

std::vector<links::Backlink> SessionBacklinks::current_backlinks() {
    auto key = std::make_pair(session_.workspace().revision, session_.selected_page_id());
    if (key_ != key) {
        rows_ = key.second ? links::backlinks(session_.workspace(), *key.second) : std::vector<links::Backlink>{};
        key_ = std::move(key);
    }
    return rows_;
}

}  // namespace pimo::surface
