/*
 * Places times in a UTC week of 7 days with 48 half-hour slots each, and converts sets of slots
 * between comma-separated text and the bits of a HourSet. The argument-free functions apply the
 * same mapping to gf_now, so they follow a shifted data time.
 */
#include "core/week_time.h"

#include <charconv>
#include <ctime>

#include <fmt/format.h>

#include "core/log.h"
#include "core/timeutil.h"

namespace qdx {
namespace {

bool lf_utc(std::int64_t secondsSince1970, std::tm& tm) noexcept {
    const std::time_t t = static_cast<std::time_t>(secondsSince1970);
    return gmtime_r(&t, &tm) != nullptr;
}

std::int32_t lf_slot(const std::tm& tm) noexcept {
    // The second half begins 30 seconds early: 10:29:29 is slot 20, 10:29:30 is slot 21.
    const bool secondHalf = tm.tm_min > 29 || (tm.tm_min == 29 && tm.tm_sec >= 30);
    return (2 * tm.tm_hour + (secondHalf ? 1 : 0)) % 48;
}

}  // namespace

std::int32_t gf_halfHourSlotOf(std::int64_t secondsSince1970) noexcept {
    std::tm tm{};
    if (!lf_utc(secondsSince1970, tm)) return -1;
    return lf_slot(tm);
}

std::int32_t gf_halfHourSlot() noexcept { return gf_halfHourSlotOf(gf_now()); }

WeekTime gf_weekTimeOf(std::int64_t secondsSince1970) noexcept {
    std::tm tm{};
    if (!lf_utc(secondsSince1970, tm)) return {};
    // Sunday is 0 in std::tm and becomes 7, so the week runs from Monday 1 to Sunday 7.
    return {tm.tm_wday == 0 ? 7 : tm.tm_wday, lf_slot(tm)};
}

std::int32_t gf_elapsedHalfHours(WeekTime from, WeekTime to) noexcept {
    const std::int32_t n = (to.weekday - from.weekday) * 48 + (to.slot - from.slot);
    // A negative difference means the week wrapped: Sunday slot 47 to Monday slot 0 gives -335,
    // hence 1.
    return n < 0 ? n + 336 : n;
}

WeekTime gf_weekdayAndSlot() noexcept { return gf_weekTimeOf(gf_now()); }

HourSet gf_hours2bitset(std::string_view text) {
    HourSet set = 0;
    if (text.empty()) return set;
    std::size_t start = 0;
    for (;;) {
        const auto comma = text.find(',', start);
        const auto piece = text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        std::int32_t value = 0;
        const auto [end, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
        (void)end;  // characters after the digits are ignored
        // An empty piece or one with a leading space fails to parse; it is logged and skipped
        // while the other pieces still count.
        if (ec != std::errc() || value < 0 || value > 47) {
            gf_logError(fmt::format("{} invalid hour '{}' in {}", "gf_hours2bitset", piece, text));
        } else {
            // The one is a HourSet because slots go up to 47, too far to shift a 32-bit int.
            set |= HourSet{1} << value;
        }
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return set;
}

std::string gf_bitset2hours(HourSet hours) {
    std::string out;
    // Ascending order makes the text canonical: "5,3,5" read into a set comes back as "3,5".
    for (int slot = 0; slot < 48; ++slot) {
        if ((hours >> slot) & 1u) {
            if (!out.empty()) out += ',';
            out += fmt::format("{}", slot);
        }
    }
    return out;
}

}  // namespace qdx
