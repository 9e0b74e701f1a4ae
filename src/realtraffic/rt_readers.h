#pragma once
// The two process-wide RealTraffic readers and what the session does with them: start and
// stop their threads, log in on them, renew the query box, update the lamps, ask for parked
// traffic and reset both before a restart.
#include <cstdint>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/geodesy.h"
#include "realtraffic/traffic_handover.h"
#include "realtraffic/traffic_reader.h"
#include "realtraffic/weather_reader.h"

namespace qdx {

// The readers, built at first use (the program's start calls them once), linked to each
// other, kept until the program ends. Construction throws when libcurl cannot make a handle.
TrafficReader& gf_trafficReaderObject();
WeatherReader& gf_weatherReaderObject();

// The thread bodies on the process-wide readers.
void gf_trafficReader();
void gf_weatherReader();

// Start a reader's thread; a thread of an earlier session is joined first (it has ended:
// both are stopped before a restart). The traffic reader starts with its query centre set,
// so that its first answer is not filtered against (0, 0).
void gf_startWeatherReader();
void gf_startTrafficReader(const LatLon& queryCentre);
// Asks both readers to stop, waits (looking every 100 ms) until each started reader has
// acknowledged, and joins the threads.
void gf_stopRtReaders();

// The session's login on the process-wide readers.
void gf_authenticater();

// The live box around the published user position for the current range.
void gf_updateTrafficBox();
// The weather and traffic lamps from the readers' state; nothing unless authenticated.
void gf_updateRtLamps();
// Parked traffic around the current park airport (false when none is chosen); see
// TrafficReader::requestParkedTraffic.
bool gf_requestParkedTraffic(std::vector<ParkedTrafficRecord>& parked);
// The engine's takeover of the seen callsigns and identifiers (collecting switched off).
std::pair<std::unordered_set<std::string>, std::unordered_set<std::uint32_t>> gf_takeSeenTraffic();
// The engine's hand-over of live batches (see traffic_handover.h).
void gf_setTrafficSink(TrafficSink sink);

// Both readers back to their state before a login; the threads must have ended.
void gf_resetRtReaders();
// The same on a pair of readers (the process-wide ones, or a test's).
void gf_resetRtReaders(TrafficReader& traffic, WeatherReader& weather);
// The lamp update on a pair of readers.
void gf_updateRtLamps(TrafficReader& traffic, WeatherReader& weather);

}  // namespace qdx
