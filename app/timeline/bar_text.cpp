/*
 * Builds the short English texts for a moment in a page's history: when it was, what kind it is
 * and how its page differs from the live one. The time text takes its UTC offset as an argument,
 * which local_offset can supply.
 */
#include "app/timeline/bar_text.h"

#include <ctime>

#include "core/timestamp.h"
#include "core/versions.h"

namespace pimo::timeline {

namespace {

// Rounds down where plain division rounds toward zero: -1 second gives day -1, leaving 86399
// seconds (23:59), never a negative time of day. `b` must not be zero.
std::int64_t floor_div(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

std::string two_digits(std::int64_t v) { return (v < 10 ? "0" : "") + std::to_string(v); }

}  // namespace

// The offset in force at that moment, daylight saving included, in seconds east of UTC; 0 if the
// conversion fails.
std::int32_t local_offset(const model::Timestamp& time) {
    const std::time_t seconds = static_cast<std::time_t>(time.utc_seconds);
    std::tm local{};
    if (!localtime_r(&seconds, &local)) return 0;
    return static_cast<std::int32_t>(local.tm_gmtoff);
}

std::string moment_time(const model::Timestamp& time, std::int32_t offset) {
    const std::int64_t local = time.utc_seconds + offset;
    const std::int64_t days = floor_div(local, 86'400);
    const std::int64_t seconds = local - days * 86'400;
    std::int64_t year = 0;
    unsigned month = 1, day = 1;
    model::timestamp::civil_from_days(days, year, month, day);
    return std::string(model::timestamp::weekday_name(days)) + ' ' + std::to_string(day) + ' ' +
           std::string(model::timestamp::month_name(month)) + ' ' +
           std::to_string(year) + ", " + two_digits(seconds / 3600) + ':' + two_digits(seconds % 3600 / 60);
}

// The order matters: "Now" wins over an unreadable moment, and that over any label.
std::string moment_label(bool now, bool unreadable, const std::optional<std::string>& label) {
    if (now) return "Now";
    if (unreadable) return "This moment couldn't be read; the page is shown as it is now";
    if (!label) return "Automatic snapshot";
    return "Saved version \u201C" + *label + "\u201D";
}

// Empty if either page is null; otherwise it starts with a separator, ready to append.
std::string difference_summary(const model::NotePage* shown, const model::NotePage* live) {
    if (!shown || !live) return {};
    const std::size_t n = versions::diff(*shown, *live).size();
    const bool ink_differs = shown->ink != live->ink;
    const std::string ink = ink_differs ? ", ink differs" : "";
    if (n == 0) return ink_differs ? " · ink differs" : " · the same as now";
    if (n == 1) return " · 1 note differs" + ink;
    return " · " + std::to_string(n) + " notes differ" + ink;
}

}  // namespace pimo::timeline
