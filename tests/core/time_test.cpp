/*
 * Checks time texts, the choice between system clock and data time, the half-hour slots of a week
 * and the hour sets. The fixture installs a manual clock, so results depend on set seconds and not
 * on the day of the run. gf_now takes dataTime when rtProfessional and timeShiftActive are both
 * set and the value is usable, and the slot and weekday functions follow it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "core/clock.h"
#include "core/log.h"
#include "core/timeutil.h"
#include "core/week_time.h"
#include "support/test_support.h"

namespace qdx {
namespace {

// 2026-12-20 is a Sunday; its midnight in seconds since 1970.
constexpr std::int64_t sunday20261220 = 1'797'724'800;
constexpr std::int64_t hours = 3600, minutes = 60;

class TimeTest : public ::testing::Test {
protected:
    ManualClock clock{sunday20261220 + 1 * hours + 28 * minutes + 13};
    ScopedClock scoped{clock};
    // The three globals outlive the fixture; without this reset a later test could see shifted
    // time.
    ~TimeTest() override {
        rtProfessional = false;
        timeShiftActive = false;
        dataTime = 0.0;
    }
    void shift(double t) {
        rtProfessional = true;
        timeShiftActive = true;
        dataTime = t;
    }
};

TEST_F(TimeTest, TimeTexts) {
    EXPECT_EQ(gf_timeToString(0), "Thu Jan 01 00:00:00 1970");
    EXPECT_EQ(gf_timeToString(sunday20261220 + 1 * hours + 28 * minutes + 13), "Sun Dec 20 01:28:13 2026");
    EXPECT_EQ(gf_timeToString(1'791'158'400), "Mon Okt 05 00:00:00 2026");
    EXPECT_EQ(gf_timeToString(std::numeric_limits<std::int64_t>::max()), "Invalid time");
    EXPECT_EQ(gf_nowHms(), "01:28:13");
    EXPECT_EQ(gf_nowDate(), "Dec 20, 2026");
    clock.setSystemSeconds(1'791'158'400 + 23 * hours + 59 * minutes + 59);
    EXPECT_EQ(gf_nowDate(), "Okt 05, 2026");
    EXPECT_EQ(gf_nowHmsShifted(), "23:59:59");
}

TEST_F(TimeTest, NowFollowsTheDataTimeOnlyWithBothFlags) {
    const std::int64_t system = gf_systemSeconds();
    dataTime = 1'700'000'000.6;
    EXPECT_EQ(gf_now(), system);
    rtProfessional = true;
    EXPECT_EQ(gf_now(), system);
    timeShiftActive = true;
    // The .6 rounds up to 1700000001, which is 22:13:21; the arrows in the next text mark shifted
    // time.
    EXPECT_EQ(gf_now(), 1'700'000'001);
    EXPECT_EQ(gf_nowHmsShifted(), "<<< 22:13:21");
    EXPECT_EQ(gf_nowHms(), "01:28:13");  // never shifted
    rtProfessional = false;
    EXPECT_EQ(gf_nowHmsShifted(), "01:28:13");
}

TEST_F(TimeTest, BadDataTimeFallsBackToTheSystemClock) {
    const std::int64_t system = gf_systemSeconds();
    // Zero after rounding means that there is no data time. 9223372036854775808 is 2^63, the first
    // value too large for a signed 64-bit integer, so it has to be refused before the conversion.
    const double bad[] = {0.0,
                          0.4,  // rounds to 0: no data time
                          std::numeric_limits<double>::quiet_NaN(),
                          std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity(),
                          1e300,
                          -1e300,
                          9223372036854775808.0};
    for (double t : bad) {
        shift(t);
        EXPECT_EQ(gf_now(), system) << t;
        EXPECT_EQ(gf_nowHmsShifted(), "01:28:13") << t;
    }
    shift(-0.6);  // rounds half away from zero
    EXPECT_EQ(gf_now(), -1);
    shift(9223372036854774784.0);  // the largest double below 2^63 is still a time
    EXPECT_EQ(gf_now(), 9223372036854774784);
}

// The second half of an hour begins thirty seconds early, at 29:30, so 10:29:29 is slot 20 and
// 10:29:30 is slot 21. The full hour is not brought forward: 10:59:59 stays 21 and 23:59:59 stays
// 47, which keeps the slots within 0 to 47.
TEST_F(TimeTest, HalfHourSlots) {
    struct Case {
        std::int64_t secondsOfDay;
        std::int32_t slot;
    } cases[] = {
        {0, 0},
        {10 * hours + 29 * minutes + 29, 20},
        {10 * hours + 29 * minutes + 30, 21},
        {10 * hours + 30 * minutes, 21},
        {10 * hours + 59 * minutes + 59, 21},
        {11 * hours, 22},
        {23 * hours + 29 * minutes + 29, 46},
        {23 * hours + 45 * minutes, 47},
        {23 * hours + 59 * minutes + 59, 47},
    };
    for (const auto& c : cases) {
        clock.setSystemSeconds(sunday20261220 + c.secondsOfDay);
        EXPECT_EQ(gf_halfHourSlot(), c.slot) << c.secondsOfDay;
        EXPECT_EQ(gf_weekdayAndSlot(), (WeekTime{7, c.slot})) << c.secondsOfDay;
    }
}

TEST_F(TimeTest, Weekdays) {
    // Monday is 1 and Sunday 7, unlike the C library's tm_wday, where Sunday is 0.
    const std::int32_t expected[] = {7, 1, 2, 3, 4, 5, 6, 7};  // Sunday 20 Dec to Sunday 27 Dec
    for (int d = 0; d < 8; ++d) {
        clock.setSystemSeconds(sunday20261220 + d * 24 * hours + 12 * hours);
        EXPECT_EQ(gf_weekdayAndSlot(), (WeekTime{expected[d], 24})) << d;
    }
    clock.setSystemSeconds(0);
    EXPECT_EQ(gf_weekdayAndSlot().weekday, 4);  // 1 Jan 1970 was a Thursday
}

TEST_F(TimeTest, SlotAndWeekdayFollowTheShiftedTime) {
    shift(static_cast<double>(sunday20261220 - 24 * hours + 23 * hours + 45 * minutes));  // Saturday 23:45
    EXPECT_EQ(gf_halfHourSlot(), 47);
    EXPECT_EQ(gf_weekdayAndSlot(), (WeekTime{6, 47}));
    shift(1e17);  // far beyond any calendar: no slot, no weekday
    // -1 marks a time that cannot be split into a date, so a caller must test for it before using
    // the slot as a bit number.
    EXPECT_EQ(gf_halfHourSlot(), -1);
    EXPECT_EQ(gf_weekdayAndSlot(), (WeekTime{-1, -1}));
}

TEST(WeekTimeValue, PackedWeekdayLowSlotHigh) {
    // The slot fills the upper 32 bits and the weekday the lower ones. Both halves keep their
    // sign, so a failed -1, -1 survives the round trip.
    const WeekTime w{3, 47};
    EXPECT_EQ(w.packed(), (std::uint64_t{47} << 32) | 3u);
    EXPECT_EQ(WeekTime::fromPacked(w.packed()), w);
    const WeekTime failed{};
    EXPECT_EQ(WeekTime::fromPacked(failed.packed()), (WeekTime{-1, -1}));
}

class HourSetTest : public ::testing::Test {
protected:
    test::TempDir dir;
    test::ScopedCwd cwd{dir.path()};
    ~HourSetTest() override { gf_closeLog(); }
};

TEST_F(HourSetTest, ParsingAndItsErrors) {
    // Hour n is bit n of the set, so "0,47" sets bits 0 and 47, and a repeated hour changes
    // nothing. A bad item is logged and skipped while the others still count. "12a" passes as 12,
    // but a leading blank or plus makes an item invalid.
    struct Case {
        std::string text;
        HourSet set;
        std::vector<std::string> logged;
    } cases[] = {
        {"", 0, {}},
        {"0,47", (HourSet{1} << 47) | 1u, {}},
        {"3,17,18", (HourSet{1} << 3) | (HourSet{1} << 17) | (HourSet{1} << 18), {}},
        {"3,3", HourSet{1} << 3, {}},
        {"12a", HourSet{1} << 12, {}},
        {"-0", 1, {}},
        {"48", 0, {"'48' in 48"}},
        {"-1", 0, {"'-1' in -1"}},
        {"5, 6", HourSet{1} << 5, {"' 6' in 5, 6"}},
        {"1,", HourSet{1} << 1, {"'' in 1,"}},
        {"+4,x", 0, {"'+4' in +4,x", "'x' in +4,x"}},
        {"99999999999,2", HourSet{1} << 2, {"'99999999999' in 99999999999,2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        gf_openLog();
        EXPECT_EQ(gf_hours2bitset(c.text), c.set);
        gf_closeLog();
        std::string expected;
        for (const auto& l : c.logged) expected += "==> gf_hours2bitset invalid hour " + l + "\n";
        const std::string log = test::readFile("Log.txt");
        // The comparison starts after the log's first line, which is not part of the expectation.
        // The rest must match exactly, which also catches extra messages.
        EXPECT_EQ(log.substr(log.find('\n') + 1), expected);
    }
}

TEST(HourSet, Formatting) {
    EXPECT_EQ(gf_bitset2hours(0), "");
    EXPECT_EQ(gf_bitset2hours((HourSet{1} << 47) | 1u), "0,47");
    EXPECT_EQ(gf_bitset2hours(HourSet{1} << 49), "");  // bits above 47 are no slots
    const HourSet all = (HourSet{1} << 48) - 1;
    EXPECT_EQ(gf_hours2bitset(gf_bitset2hours(all)), all);
    // The set keeps no input order, so the hours come back ascending.
    EXPECT_EQ(gf_bitset2hours(gf_hours2bitset("18,3,17")), "3,17,18");
}

}  // namespace
}  // namespace qdx
