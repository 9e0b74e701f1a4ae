#pragma once
// Entry points of stages that are built in their own files later, with the least behaviour
// that keeps the tick correct; each stage replaces its entry here when it lands.
// The stand steps (lt_addStandOption and its neighbours) are in parking_hooks.h. The start of the
// take-off roll and the samples of a landing aircraft (methods of LiveAircraft) are defined in
// pending_entries.cpp.
#include "engine/aircraft.h"
#include "engine/parking_hooks.h"
