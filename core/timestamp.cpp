/*
 * Reads the clock, writes instants as text and parses them back, on top of two inverse conversions
 * between a civil date and a day count from 1970-01-01. Formatting adds the offset to the UTC
 * seconds and splits the sum into days and seconds of the day; parsing builds local seconds the
 * same way and subtracts the offset. Both directions carry a leap second as second 59 with a
 * billion extra nanoseconds. Nothing is shared between calls, and a text that breaks a rule yields
 * nullopt.
 */
#include "core/timestamp.h"

#include "core/text.h"

#include <ctime>

namespace pimo::model {

Timestamp now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm local{};
    time_t secs = ts.tv_sec;
    localtime_r(&secs, &local);
    Timestamp t;
    t.utc_seconds = ts.tv_sec;
    // The integer division drops the last two digits, 123456789 becoming 123456700, so the seven
    // fraction digits that format writes lose nothing.
    t.nanos = static_cast<std::uint32_t>(ts.tv_nsec / 100 * 100);
    t.offset_seconds = static_cast<std::int32_t>(local.tm_gmtoff);
    return t;
}

}  // namespace pimo::model

namespace pimo::model::timestamp {

// Howard Hinnant's days-from-civil: exact for the proleptic Gregorian calendar.
std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    // Years run from March here, which puts the leap day at the very end; January and February
    // count to the year before.
    y -= m <= 2;
    // Rounds towards negative infinity so that yoe stays in 0..399: year -1 gives era -1 and yoe
    // 399.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Days since 1 March. For 1970-01-01 the year is 1969 and the month term 10, so doy is 306,
    // doe 135080, and 4 * 146097 + 135080 - 719468 is 0.
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

void civil_from_days(std::int64_t z, std::int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes the leap days out before dividing by 365. The last term matters only on the final day
    // of an era: doe 146096 gives 145999 / 365 = 399, where 146000 would give 400.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0, so doy 306 gives mp 10 and day 1, which the next lines turn
    // into January of the following civil year.
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2);
}

namespace {

// Built-in division truncates towards zero, which would put the second before 1970 on day 0; this
// gives -1 / 86400 = -1. The divisor must not be zero.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

void put_digits(std::string& out, std::int64_t value, int width) {
    char buf[24];
    int n = 0;
    bool neg = value < 0;
    // Adding one before negating keeps the smallest 64-bit value from overflowing. The width
    // counts digits without the sign, so -5 at width 4 becomes -0005.
    std::uint64_t v = neg ? static_cast<std::uint64_t>(-(value + 1)) + 1 : static_cast<std::uint64_t>(value);
    do {
        buf[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    while (n < width) buf[n++] = '0';
    if (neg) out.push_back('-');
    while (n > 0) out.push_back(buf[--n]);
}

bool is_leap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The month must be 1..12, as it indexes the table; parse checks that first.
unsigned days_in_month(std::int64_t y, unsigned m) {
    static constexpr unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && is_leap(y) ? 29 : days[m - 1];
}

// A failed digits call may leave i part way through the field, so the caller has to give up then.
// A failed lit moves nothing, so alternatives can be tried in turn.
struct Cursor {
    std::string_view s;
    std::size_t i = 0;
    bool digits(int count, int& out) {
        out = 0;
        for (int k = 0; k < count; ++k) {
            if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
            out = out * 10 + (s[i++] - '0');
        }
        return true;
    }
    bool lit(char c) {
        if (i < s.size() && s[i] == c) {
            ++i;
            return true;
        }
        return false;
    }
};

}  // namespace

std::int64_t local_day(const Timestamp& t) {
    return floor_div(t.utc_seconds + t.offset_seconds, 86400);
}

std::string_view weekday_name(std::int64_t day) {
    static constexpr std::string_view kDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                 "Thursday", "Friday", "Saturday"};
    // The remainder is negative for days before 1970, and adding 7 lifts it above zero: day -1
    // gives 10 % 7 = 3, Wednesday.
    return kDays[((day % 7) + 7 + 4) % 7];  // 1970-01-01 was a Thursday
}

std::string_view month_name(unsigned month) {
    static constexpr std::string_view kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                                   "July",    "August",   "September", "October", "November", "December"};
    return month >= 1 && month <= 12 ? kMonths[month - 1] : std::string_view("");
}

std::string format(const Timestamp& t) {
    const std::int64_t local = t.utc_seconds + t.offset_seconds;
    // Floor division keeps the seconds of the day in 0..86399 for negative times too.
    const std::int64_t days = floor_div(local, 86400);
    std::int64_t secs_of_day = local - days * 86400;
    std::int64_t y;
    unsigned m, d;
    civil_from_days(days, y, m, d);
    int hour = static_cast<int>(secs_of_day / 3600);
    int minute = static_cast<int>(secs_of_day / 60 % 60);
    int second = static_cast<int>(secs_of_day % 60);
    // Inside a leap second the nanoseconds hold its extra second: shown as second 60
    // with the fraction that is left.
    std::uint32_t nanos = t.nanos;
    if (nanos >= 1'000'000'000u) {
        second += 1;
        nanos -= 1'000'000'000u;
    }
    std::uint32_t units = nanos / 100;
    // Keeps the fraction at seven digits even if nanos is beyond the range of a leap second.
    if (units > 9'999'999u) units = 9'999'999u;

    std::string out;
    out.reserve(33);
    put_digits(out, y, 4);
    out.push_back('-');
    put_digits(out, m, 2);
    out.push_back('-');
    put_digits(out, d, 2);
    out.push_back('T');
    put_digits(out, hour, 2);
    out.push_back(':');
    put_digits(out, minute, 2);
    out.push_back(':');
    put_digits(out, second, 2);
    out.push_back('.');
    put_digits(out, units, 7);
    std::int32_t off = t.offset_seconds;
    out.push_back(off < 0 ? '-' : '+');
    std::int64_t abs_off = off < 0 ? -static_cast<std::int64_t>(off) : off;
    put_digits(out, abs_off / 3600, 2);
    out.push_back(':');
    put_digits(out, abs_off / 60 % 60, 2);
    return out;
}

std::optional<Timestamp> parse(std::string_view text) {
    Cursor c{text};
    int year, month, day, hour, minute, second;
    if (!c.digits(4, year) || !c.lit('-') || !c.digits(2, month) || !c.lit('-') || !c.digits(2, day))
        return std::nullopt;
    if (!(c.lit('T') || c.lit('t') || c.lit(' '))) return std::nullopt;
    if (!c.digits(2, hour) || !c.lit(':') || !c.digits(2, minute) || !c.lit(':') || !c.digits(2, second))
        return std::nullopt;
    std::uint32_t nanos = 0;
    if (c.lit('.')) {
        int count = 0;
        while (c.i < text.size() && text[c.i] >= '0' && text[c.i] <= '9') {
            // Digits past the ninth are consumed but cut off, not rounded; shorter fractions are
            // scaled up below, so ".5" becomes 500000000.
            if (count < 9) nanos = nanos * 10 + static_cast<std::uint32_t>(text[c.i] - '0');
            ++count;
            ++c.i;
        }
        if (count == 0) return std::nullopt;
        for (int k = count; k < 9; ++k) nanos *= 10;
    }
    std::int32_t offset = 0;
    if (c.lit('Z') || c.lit('z')) {
        offset = 0;
    } else {
        int sign;
        if (c.lit('+')) {
            sign = 1;
        } else if (c.lit('-')) {
            sign = -1;
        } else if (text.substr(c.i).starts_with("\xE2\x88\x92")) {  // U+2212 MINUS SIGN
            c.i += 3;
            sign = -1;
        } else {
            return std::nullopt;
        }
        int oh, om;
        if (!c.digits(2, oh) || !c.lit(':') || !c.digits(2, om)) return std::nullopt;
        if (oh > 23 || om > 59) return std::nullopt;
        offset = sign * (oh * 3600 + om * 60);
    }
    if (c.i != text.size()) return std::nullopt;
    // The month is tested before days_in_month uses it as an index.
    if (month < 1 || month > 12 || day < 1 || static_cast<unsigned>(day) > days_in_month(year, month))
        return std::nullopt;
    if (hour > 23 || minute > 59 || second > 60) return std::nullopt;
    // 23:59:60.5 is stored as second 59 with 1500000000 nanoseconds, which sorts after 23:59:59.9
    // and before the next midnight.
    if (second == 60) {
        second = 59;
        nanos += 1'000'000'000u;
    }
    const std::int64_t local =
        days_from_civil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 + hour * 3600 +
        minute * 60 + second;
    Timestamp t;
    t.utc_seconds = local - offset;
    t.nanos = nanos;
    t.offset_seconds = offset;
    return t;
}

std::string invalid_date_message(std::string_view text) { return "invalid date " + text::quoted(text); }

}  // namespace pimo::model::timestamp
