#pragma once
// The callsigns offered for blocking: the active live aircraft that are not parked. Session
// worker only; the list itself is the settings' shared callsign list under its own lock.
namespace qdx {

// Fills the shared callsign list with the sorted callsigns (ascending bytes) and makes the
// first one CALLSIGN_2_OBJECTID's value (unchanged when there is none). True when the list is
// not empty. The window's list and buttons are the caller's to refill and enable.
bool gf_fillBlockList();

}  // namespace qdx
