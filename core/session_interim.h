#pragma once
// Temporary stand-ins for modules that the session uses and that are not in the tree
// yet. Each block gives way to the real header as soon as it exists; this file goes
// away when all of them are in.

#include <string>
#include <string_view>

#include "core/error.h"
#include "core/model.h"

#if __has_include("core/connectors.h")
#include "core/connectors.h"
#else
#define PIMO_INTERIM_CONNECTORS 1
namespace pimo::connectors {
inline void route(model::NotePage&) {}
}  // namespace pimo::connectors
#endif

#if __has_include("core/interchange.h")
#include "core/interchange.h"
#else
#define PIMO_INTERIM_INTERCHANGE 1
namespace pimo::interchange {
inline std::string page_json(const model::NotePage& page) { return "{\"id\":\"" + page.id + "\"}"; }
inline Result<model::NotePage> read_page(std::string_view) { return fail("Invalid page version."); }
}  // namespace pimo::interchange
#endif
