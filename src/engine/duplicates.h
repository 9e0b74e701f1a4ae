#pragma once
// Static parked aircraft that a live aircraft makes superfluous: the same airframe (hex id,
// registration or coupled callsign), or one standing in its way on the ground; and the removal
// of every static. Session worker only, between two engine ticks.
#include <cstddef>
#include <vector>

#include "core/week_time.h"
#include "engine/aircraft.h"

namespace qdx {

// The first active static that duplicates the live aircraft (by parked-traffic hex id, then
// registration, then coupled callsigns, tested in that order per static) is removed.
void removeDuplicateStatics(const LiveAircraft& a, bool onGround);
// The check position becomes the aircraft's; the first active static of another callsign
// closer than 1.1 x the two radii is removed. Nothing during a roll-out or a departure.
void removeCollidingStatic(LiveAircraft& a);

// The active statics by latitude, for a pass of removeCollidingStatic over many aircraft in one
// step: each aircraft looks only at the statics in its band of latitude. Valid while the
// static list is not changed otherwise than by these removals.
class StaticsByLatitude {
public:
    StaticsByLatitude();
    // The first static in list order that removeCollidingStatic would remove for the aircraft.
    SimAircraft* firstColliding(const LiveAircraft& a) const;

private:
    struct Entry {
        double lat;
        std::size_t index;
    };
    std::vector<Entry> entries_;
    double maxRadius_ = 0.0;
};
// removeCollidingStatic with the statics looked up in the index.
void removeCollidingStatic(LiveAircraft& a, const StaticsByLatitude& statics);
// Every static leaves: active ones by removal, queued creations withdrawn (and the records
// erased), creations already with the link removed once created.
void gf_removeAllStatics();
// The two coupled callsigns of the first stand option near this time of the week (the same day,
// within 14 half-hours for a Heavy aircraft, else 10) that names the aircraft's callsign or
// coupled callsign for its airline. Exceptions are logged and swallowed.
void lf_searchForCoupledCsAroundThisTime(WeekTime now, LiveAircraft& a);

}  // namespace qdx
