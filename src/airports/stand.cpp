/*
 * Builds stand records, turning the radius from metres into nautical miles on the way in, and
 * decides when two options count as the same one.
 */
#include "airports/stand.h"

#include <utility>

namespace qdx {
namespace {
constexpr double lf_metresPerNm = 1852.0;
}  // namespace

Stand::Stand(std::string id, std::vector<StandOption> options, const LatLon& position, double heading,
             double radiusMetres, bool cargo, bool ramp, bool heli)
    : options(std::move(options)),
      id(std::move(id)),
      position(position),
      heading(heading),
      radius(radiusMetres / lf_metresPerNm),
      cargo(cargo),
      ramp(ramp),
      heli(heli) {}

bool sameOption(const StandOption& a, const StandOption& b) {
    // Each half-hour is one bit, so a non-zero AND means a shared slot; an option without hours
    // matches nothing.
    return a.day == b.day && a.real == b.real && a.registration == b.registration && a.airline == b.airline &&
           a.type == b.type && (a.hours & b.hours) != 0;
}

}  // namespace qdx
