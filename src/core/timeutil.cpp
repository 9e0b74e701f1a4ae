/*
 * Turns seconds since 1970 into UTC texts and decides which clock counts as now. The shift-aware
 * functions ask lf_shiftedNow first and take the system clock when it yields nothing; gf_nowHms
 * and gf_nowDate go straight to the system clock. The flags and the data time are atomics that
 * other code may change between two calls.
 */
#include "core/timeutil.h"

#include <cmath>
#include <ctime>
#include <optional>

#include <fmt/format.h>
#include <gsl/narrow>

#include "core/clock.h"

namespace qdx {

std::atomic<bool> rtProfessional{false};
std::atomic<bool> timeShiftActive{false};
std::atomic<double> dataTime{0.0};

namespace {
constexpr const char* lf_months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Okt", "Nov", "Dec"};
constexpr const char* lf_weekdaysSundayFirst[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

std::optional<std::tm> lf_utc(std::int64_t secondsSince1970) {
    const std::time_t t = static_cast<std::time_t>(secondsSince1970);
    std::tm tm{};
    // gmtime_r fills the caller's own struct, so threads share no buffer. It fails when the year
    // does not fit tm_year.
    if (gmtime_r(&t, &tm) == nullptr) return std::nullopt;
    return tm;
}

const char* lf_monthName(int month) { return (month >= 0 && month < 12) ? lf_months[month] : "???"; }

std::string lf_hms(std::int64_t secondsSince1970) {
    const auto tm = lf_utc(secondsSince1970);
    if (!tm) return "Invalid time";
    return fmt::format("{:02}:{:02}:{:02}", tm->tm_hour, tm->tm_min, tm->tm_sec);
}

// The data time when it is the current time, else nothing.
std::optional<std::int64_t> lf_shiftedNow() noexcept {
    if (!rtProfessional.load() || !timeShiftActive.load()) return std::nullopt;
    const double r = std::round(dataTime.load());
    // 2^63 is exact as a double; the check comes first because converting a value out of
    // range (or NaN) is undefined.
    constexpr double limit = 9223372036854775808.0;
    // The lower bound is allowed and the upper is not: -2^63 fits 64 bits, 2^63 is one too many.
    if (!std::isfinite(r) || r < -limit || r >= limit) return std::nullopt;
    const auto t = gsl::narrow<std::int64_t>(r);  // exact: r is integral and in range
    // Zero means no live record; a data time within half a second of 0 also rounds to it.
    if (t == 0) return std::nullopt;
    return t;
}

}  // namespace

std::string gf_timeToString(std::int64_t secondsSince1970) {
    const auto tm = lf_utc(secondsSince1970);
    if (!tm) return "Invalid time";
    const char* wd = (tm->tm_wday >= 0 && tm->tm_wday < 7) ? lf_weekdaysSundayFirst[tm->tm_wday] : "???";
    // tm_year counts from 1900, so 126 prints as 2026; it is widened first so that the addition
    // cannot overflow an int.
    return fmt::format("{:3} {:3} {:02} {:02}:{:02}:{:02} {:4}", wd, lf_monthName(tm->tm_mon), tm->tm_mday,
                       tm->tm_hour, tm->tm_min, tm->tm_sec, static_cast<long long>(tm->tm_year) + 1900);
}

std::int64_t gf_now() noexcept {
    if (const auto shifted = lf_shiftedNow()) return *shifted;
    return gf_systemSeconds();
}

std::string gf_nowHms() { return lf_hms(gf_systemSeconds()); }

std::string gf_nowDate() {
    const auto tm = lf_utc(gf_systemSeconds());
    if (!tm) return "Invalid time";
    return fmt::format("{} {:02}, {}", lf_monthName(tm->tm_mon), tm->tm_mday, static_cast<long long>(tm->tm_year) + 1900);
}

std::string gf_nowHmsShifted() {
    // The shifted time is fetched once, so the marker and the printed time belong to the same
    // reading.
    if (const auto shifted = lf_shiftedNow()) return fmt::format("<<< {}", lf_hms(*shifted));
    return lf_hms(gf_systemSeconds());
}

}  // namespace qdx
