#pragma once
// The layout's caches on each thread: laid-out paragraphs, and whole layouts of
// short texts and of long notes, each held to its byte budget (cache_budget.h).

#include <memory>
#include <span>
#include <string_view>

#include "app/text/paragraph.h"

namespace pimo::layout {

// The paragraph laid out in these runs and settings: from the cache, or laid
// out now (from its earlier layouts where given) and kept when it is not too
// large to keep and `keep` asks for it; `kept` tells which.
std::shared_ptr<const Paragraph> cached_paragraph(std::string_view text, std::span<const ParaRun> runs,
                                                  const ParaSettings& settings, bool* kept = nullptr,
                                                  bool keep = true, const EarlierParagraph* earlier = nullptr);

}  // namespace pimo::layout
