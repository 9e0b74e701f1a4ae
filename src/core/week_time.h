#pragma once
// The half-hour slot of the day and the time of the week that the learning of stand use
// keys on, and sets of half-hour slots. All in UTC, from gf_now.
#include <cstdint>
#include <string>
#include <string_view>

namespace qdx {

// Slot 2h covers hh:00:00 to hh:29:29, slot 2h+1 hh:29:30 to hh:59:59.
std::int32_t gf_halfHourSlotOf(std::int64_t secondsSince1970) noexcept;
// The slot of gf_now; -1 when the time cannot be converted.
std::int32_t gf_halfHourSlot() noexcept;

// ISO weekday (1 Monday .. 7 Sunday) and half-hour slot (0..47); -1 in a half whose
// conversion failed. Passed as one 64-bit value: weekday low, slot high.
struct WeekTime {
    std::int32_t weekday = -1;
    std::int32_t slot = -1;

    std::uint64_t packed() const noexcept {
        return static_cast<std::uint32_t>(weekday) | (static_cast<std::uint64_t>(static_cast<std::uint32_t>(slot)) << 32);
    }
    static WeekTime fromPacked(std::uint64_t v) noexcept {
        return {static_cast<std::int32_t>(static_cast<std::uint32_t>(v & 0xFFFFFFFFu)),
                static_cast<std::int32_t>(static_cast<std::uint32_t>(v >> 32))};
    }
    bool operator==(const WeekTime&) const = default;
};

WeekTime gf_weekTimeOf(std::int64_t secondsSince1970) noexcept;
// Half-hours from `from` to `to` around the week: (weekday difference) x 48 + slot difference,
// plus 336 when that is negative, so 0..335 for valid week times.
std::int32_t gf_elapsedHalfHours(WeekTime from, WeekTime to) noexcept;
WeekTime gf_weekdayAndSlot() noexcept;

// A set of half-hour slots: bit i means slot i (bits 0..47).
using HourSet = std::uint64_t;

// Parses "3,17,18". Invalid pieces (no digits, beyond 32 bits, outside 0..47) are
// logged as "gf_hours2bitset invalid hour '{}' in {}" and skipped; never throws.
HourSet gf_hours2bitset(std::string_view text);
// The ascending slot numbers joined by ","; "" for the empty set.
std::string gf_bitset2hours(HourSet hours);

}  // namespace qdx
