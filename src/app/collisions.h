#pragma once
// The aircraft that leave the simulator because of the user or of a live aircraft: collisions
// around the user aircraft (at most one removal a second), statics in a taxiing aircraft's way,
// statics that duplicate a newly seen live aircraft, the blocked callsign, and a static twin of
// a live aircraft on the ground (at most one per run). Session worker only.
#include "core/geodesy.h"

namespace qdx {

// The user position at the last pass over the statics that removed none; the statics are not
// looked at again until the user aircraft moves.
extern LatLon lastStaticCheckPosition;

// One entry of airframeCheckQueue: its coupled callsigns looked up once, its duplicate statics
// removed; the entry goes also when its aircraft has gone.
void lf_checkNextAirframe();
// On the ground a live aircraft inside 1.15 x the radii, else a static inside 1.1 x; in the air
// a live aircraft on the runway line ahead or behind, or whose track passes near the user.
void lf_avoidUserCollision();
// Every taxiing or parking live aircraft that moved checks the statics around it.
void lf_checkTaxiCollisions();
// The first active live aircraft with BLOCK_CALLSIGN as its callsign leaves (the request has
// been taken by the caller).
void lf_removeBlockedCallsign();
// A static "CS*" or of the same registration as an active live aircraft on the ground.
void lf_removeStaticTwin();

// An angle in radians folded into -pi..pi by one turn at most.
double gf_foldAngle(double radians);

}  // namespace qdx
