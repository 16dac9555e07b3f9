#pragma once
// The texts of the timeline bar: when the shown moment was taken, what it is,
// and how its page differs from the page as it is now.

#include <cstdint>
#include <optional>
#include <string>

#include "core/model.h"

namespace pimo::timeline {

// "%A %-d %B %Y, %H:%M" in the time zone `local_offset` seconds east of UTC,
// with English names whatever the user's locale.
std::string moment_time(const model::Timestamp& time, std::int32_t local_offset);
// The offset of the local time zone at that instant.
std::int32_t local_offset(const model::Timestamp& time);

// What the moment is: "Now", the unreadable notice, "Automatic snapshot" or the
// saved version's name in quotes.
std::string moment_label(bool now, bool unreadable, const std::optional<std::string>& label);

// " · the same as now", " · ink differs", " · 1 note differs", " · 3 notes
// differ, ink differs" ...; empty without both pages.
std::string difference_summary(const model::NotePage* shown, const model::NotePage* live);

}  // namespace pimo::timeline
