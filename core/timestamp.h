#pragma once
// A point in time with the UTC offset that was local when it was taken.

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pimo::model {

struct Timestamp {
    // Seconds since 1970-01-01T00:00:00 UTC, ignoring leap seconds.
    std::int64_t utc_seconds = 0;
    // 0..999'999'999; 1'000'000'000 and above only inside a leap second (second 60).
    std::uint32_t nanos = 0;
    // Seconds east of UTC.
    std::int32_t offset_seconds = 0;

    // Equal and ordered by instant; the offset is not compared.
    friend bool operator==(const Timestamp& a, const Timestamp& b) {
        return a.utc_seconds == b.utc_seconds && a.nanos == b.nanos;
    }
    friend std::strong_ordering operator<=>(const Timestamp& a, const Timestamp& b) {
        if (auto c = a.utc_seconds <=> b.utc_seconds; c != 0) return c;
        return a.nanos <=> b.nanos;
    }
};

// The current time with the local offset, nanoseconds cut to a multiple of 100.
Timestamp now();

}  // namespace pimo::model

namespace pimo::model::timestamp {

// "%Y-%m-%dT%H:%M:%S.fffffff%:z" in the timestamp's own offset.
std::string format(const Timestamp& t);

// Parses an RFC 3339 date-time; nullopt when the text is not one.
std::optional<Timestamp> parse(std::string_view text);

// "invalid date " followed by the text quoted with backslash escapes.
std::string invalid_date_message(std::string_view text);

// Calendar helpers shared with code that needs local dates.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d);
void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d);

// The local calendar day number (days since 1970-01-01) in the timestamp's own offset.
std::int64_t local_day(const Timestamp& t);

// English names for the dates the program writes, whatever the machine's locale:
// the weekday of a day numbered as `local_day` numbers it, and month 1..12.
std::string_view weekday_name(std::int64_t day);
std::string_view month_name(unsigned month);

}  // namespace pimo::model::timestamp
