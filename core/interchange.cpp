#include "core/interchange.h"

#include "core/model_json.h"
#include "core/validate.h"

namespace pimo::interchange {

std::string page_json(const model::NotePage& page) { return model::to_json(page); }

Result<model::NotePage> read_page(std::string_view text) {
    auto page = model::page_from_json(text);
    // Where the text went wrong is of no use to the user here: the version is unusable.
    if (!page) return fail("Invalid page version.");
    if (auto valid = validate::page(*page); !valid) return std::unexpected(std::move(valid.error()));
    return page;
}

}  // namespace pimo::interchange
