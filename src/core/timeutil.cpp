#include "core/timeutil.h"

#include <ctime>

#include <fmt/format.h>

namespace qdx {
namespace {
constexpr const char* lf_months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                     "Jul", "Aug", "Sep", "Okt", "Nov", "Dec"};
constexpr const char* lf_weekdaysSundayFirst[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
}  // namespace

std::string gf_timeToString(std::int64_t secondsSince1970) {
    const std::time_t t = static_cast<std::time_t>(secondsSince1970);
    std::tm tm{};
    if (gmtime_r(&t, &tm) == nullptr) return "Invalid time";
    const char* wd = (tm.tm_wday >= 0 && tm.tm_wday < 7) ? lf_weekdaysSundayFirst[tm.tm_wday] : "???";
    const char* mo = (tm.tm_mon >= 0 && tm.tm_mon < 12) ? lf_months[tm.tm_mon] : "???";
    return fmt::format("{:3} {:3} {:02} {:02}:{:02}:{:02} {:4}", wd, mo, tm.tm_mday, tm.tm_hour, tm.tm_min,
                       tm.tm_sec, static_cast<long long>(tm.tm_year) + 1900);
}

}  // namespace qdx
