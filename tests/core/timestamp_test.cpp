/*
 * Checks that date texts are read into an instant plus an offset and written back in one fixed
 * form, with seven fraction digits and a numeric offset. Most tests parse a text, assert that a
 * value came back before dereferencing it, then compare its formatted text or its fields. The
 * tests share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include "core/timestamp.h"

using namespace pimo::model;
namespace ts = pimo::model::timestamp;

TEST(Timestamp, NowRoundTripsThroughItsText) {
    for (int i = 0; i < 20; ++i) {
        Timestamp t = now();
        // The text holds seven fraction digits, so a time finer than 100 nanoseconds would lose
        // its tail and fail the comparison below.
        EXPECT_EQ(t.nanos % 100, 0u);
        std::string text = ts::format(t);
        auto back = ts::parse(text);
        ASSERT_TRUE(back) << text;
        EXPECT_EQ(*back, t);
        // Equality looks at the instant alone, so the offset needs its own check.
        EXPECT_EQ(back->offset_seconds, t.offset_seconds);
        EXPECT_EQ(ts::format(*back), text);
    }
}

// Digits past the seventh are cut, not rounded: .123456789 becomes .1234567. U+2212 is read as a
// minus sign and written as "-"; its literal is split because "08" would otherwise continue the
// hex escape.
TEST(Timestamp, FormatsFractionAndOffset) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"2025-02-03T14:05:09.25+01:00", "2025-02-03T14:05:09.2500000+01:00"},
        {"2025-01-01T00:00:00Z", "2025-01-01T00:00:00.0000000+00:00"},
        {"2025-01-01 00:00:00+02:00", "2025-01-01T00:00:00.0000000+02:00"},
        {"2025-01-01t00:00:00z", "2025-01-01T00:00:00.0000000+00:00"},
        {"2024-03-01T10:00:00.123456789+05:30", "2024-03-01T10:00:00.1234567+05:30"},
        {"2024-03-01T10:00:00.1234567891234-00:30", "2024-03-01T10:00:00.1234567-00:30"},
        {"2024-03-01T10:00:00\xE2\x88\x92" "08:00", "2024-03-01T10:00:00.0000000-08:00"},
        {"1969-12-31T23:59:59.5+00:00", "1969-12-31T23:59:59.5000000+00:00"},
        {"2016-12-31T23:59:60.5Z", "2016-12-31T23:59:60.5000000+00:00"},
        {"2016-12-31T23:59:60.5+01:00", "2016-12-31T23:59:60.5000000+01:00"},
        {"2016-12-31T23:59:60Z", "2016-12-31T23:59:60.0000000+00:00"},
        {"2024-02-29T00:00:00+23:59", "2024-02-29T00:00:00.0000000+23:59"},
        {"0000-01-01T00:00:00Z", "0000-01-01T00:00:00.0000000+00:00"},
        {"9999-12-31T23:59:59.9999999Z", "9999-12-31T23:59:59.9999999+00:00"},
    };
    for (const auto& c : cases) {
        auto t = ts::parse(c.in);
        ASSERT_TRUE(t) << c.in;
        EXPECT_EQ(ts::format(*t), c.out) << c.in;
    }
}

// These sit just past the accepted limits: second 61 where 60 is read, offset +24:00 where +23:59
// is.
TEST(Timestamp, RefusesWhatIsNotRfc3339) {
    const char* bad[] = {
        "", "abc", "2025-01-01T00:00:00", "2025-13-01T00:00:00Z", "2025-02-30T00:00:00Z",
        "2023-02-29T00:00:00Z", "2025-01-01T24:00:00Z", "2025-01-01T00:60:00Z", "2025-01-01T00:00:61Z",
        "2025-01-01T00:00:00+24:00", "2025-01-01T00:00:00+01:60", "2025-01-01T00:00:00+0100",
        "2025-01-01T00:00:00.Z", "2025-01-01T00:00:00Z ", "25-01-01T00:00:00Z", "2025-01-01X00:00:00Z",
        "2025-01-00T00:00:00Z",
    };
    for (const char* b : bad) EXPECT_FALSE(ts::parse(b)) << b;
}

TEST(Timestamp, EqualByInstantWhateverTheOffset) {
    auto a = ts::parse("2024-03-01T10:00:00.0000000+01:00");
    auto b = ts::parse("2024-03-01T09:00:00.0000000+00:00");
    ASSERT_TRUE(a && b);
    // 10:00 at +01:00 is 09:00 UTC.
    EXPECT_EQ(*a, *b);
    EXPECT_NE(ts::format(*a), ts::format(*b));
}

TEST(Timestamp, LeapSecondReadsBackEqual) {
    for (const char* text : {"2016-12-31T23:59:60.5+01:00", "2016-12-31T23:59:60Z", "2016-12-31T23:59:60.0000001Z",
                             "2016-12-31T23:59:60.9999999-05:00"}) {
        const auto t = ts::parse(text);
        ASSERT_TRUE(t) << text;
        const auto back = ts::parse(ts::format(*t));
        ASSERT_TRUE(back) << text;
        EXPECT_EQ(*back, *t) << text;
        EXPECT_EQ(back->nanos, t->nanos) << text;
        // Compared with the formatted text, not the input, since "60.5" is written as
        // "60.5000000".
        EXPECT_EQ(ts::format(*back), ts::format(*t)) << text;
    }
}

TEST(Timestamp, InvalidDateMessageQuotesTheText) {
    EXPECT_EQ(ts::invalid_date_message("abc"), "invalid date \"abc\"");
    EXPECT_EQ(ts::invalid_date_message("a\"b\\c\n"), "invalid date \"a\\\"b\\\\c\\n\"");
}

// The day is taken at the text's own offset: 23:30-05:00 on February 29 is already March 1 in UTC,
// yet stays Thursday. One second before 1970 must round down to the previous day, not towards
// zero.
TEST(Timestamp, EnglishDayAndMonthNamesOfTheLocalDay) {
    struct Case {
        const char* text;
        const char* weekday;
        unsigned month;
        const char* month_name;
    };
    for (const Case& c : {Case{"1970-01-01T00:00:00Z", "Thursday", 1, "January"},
                          Case{"1969-12-31T23:59:59Z", "Wednesday", 12, "December"},
                          Case{"2024-02-29T23:30:00-05:00", "Thursday", 2, "February"},
                          Case{"2024-03-01T01:00:00+02:00", "Friday", 3, "March"},
                          Case{"1900-01-01T12:00:00Z", "Monday", 1, "January"}}) {
        const auto t = ts::parse(c.text);
        ASSERT_TRUE(t) << c.text;
        EXPECT_EQ(ts::weekday_name(ts::local_day(*t)), c.weekday) << c.text;
        EXPECT_EQ(ts::month_name(c.month), c.month_name);
    }
    EXPECT_EQ(ts::month_name(0), "");
    EXPECT_EQ(ts::month_name(13), "");
}
