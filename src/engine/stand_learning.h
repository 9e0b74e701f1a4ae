#pragma once
// Learning which aircraft use which stand of the park airport at which time of the week. An
// aircraft seen at a stand becomes a stand option for the weekday and UTC half-hour; seen
// again at the same stand a little later, the half-hours in between are filled in. "Real"
// options come from stand reports, "soft" ones are inferred. The operations work on one
// `Stand` of the current list and read the aircraft record, so they live here rather than
// with the stand records. Session worker only.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "airports/stand.h"
#include "core/week_time.h"
#include "engine/aircraft.h"

namespace qdx {

// Successful learning calls since the park airport's stands were read; the window shows it.
extern std::int32_t learnedUpdates;
// Adds one (also for the engine's other learned stand changes) and shows the new count.
void gf_countLearnedUpdate();
// Shows learnedUpdates again (after a reset).
void gf_showLearnedUpdates();
// The window's count back to 0.
void lf_resetShownUpdates();

// Half-hours within which a second sighting fills the run: 12 cargo, 8 Heavy, 6 else.
std::int32_t gf_stayWindow(const AircraftData& aircraft);
// The registration, else the callsign.
std::string gf_learningKey(const AircraftData& aircraft);

struct AddedOption {
    bool added = false;
    std::int32_t seq = 0;
};

// A new option for now (real 1 or soft 0), unless an identical one exists.
AddedOption addOption(Stand& stand, const AircraftData& aircraft, std::uint32_t real, WeekTime now,
                      std::string_view callsign, const std::string& key);
// The callsign becomes option seq's callsign, or its coupled callsign when it is another one.
void addOptionCallsign(Stand& stand, std::int32_t seq, std::string_view callsign);
// Sets the listed half-hours (taken from the back) in option seq; false when there is none.
bool updateOptions(Stand& stand, const std::vector<std::int32_t>& slots, std::int32_t seq);
// Splits a slot run that crosses midnight between yesterday's and today's option.
bool updateOptionsWrapped(Stand& stand, const std::vector<std::int32_t>& slots, std::int32_t yesterdaySeq,
                          std::int32_t todaySeq);
void fillAcrossMidnight(Stand& stand, WeekTime now, std::string_view callsign, std::int32_t n, std::int32_t oldSeq,
                        std::int32_t newSeq);
// Fills the half-hours since the entry's last sighting; false when it is too far back.
bool lf_fillSinceLastSeen(WeekTime now, Stand& stand, std::int32_t seq, LearnedStandUse& entry,
                          const AircraftData& aircraft, const std::string& key, std::uint32_t real);

// Records the aircraft as a real option of stand `standNumber`; true when it recorded.
bool lt_addStandOption(std::uint32_t standNumber, const AircraftData& aircraft, WeekTime now, bool final);
// Records it as a soft option.
bool lt_addStandOption(std::uint32_t standNumber, const AircraftData& aircraft, bool continuing, WeekTime now,
                       bool final);

// A real option of the callsign (or coupled callsign), or of the aircraft's airline and type.
bool optionMatchesCallsignOrType(const StandOption& option, const std::string& callsign, const AircraftData& aircraft);
// A real option of the registration on now's weekday within a half-hour of now.
bool optionSeenAround(const StandOption& option, WeekTime now, const std::string& registration);

}  // namespace qdx
