/*
 * Chooses, loads and closes the one airport whose parked aircraft are shown. gf_handleParkAirport
 * drives it: a pending load comes first; otherwise the list is brought up to date, and either the
 * current airport is checked for still being in sight or a new one is chosen. An airport chosen in
 * the air is loaded at the following call. An empty code in currentParkAirport means that none is
 * chosen. parkAirportMutex guards that airport, its reserved stand and the traffic week; where
 * both locks are held, parkAirportListMutex is taken first.
 */
#include "engine/park_airport.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <exception>

#include "airports/stand_location.h"
#include "airports/stand_reader.h"
#include "core/control_port.h"
#include "core/log.h"
#include "core/message_line.h"
#include "core/parameters.h"
#include "core/timeutil.h"
#include "core/window_state.h"
#include "engine/engine_queues.h"
#include "engine/engine_state.h"
#include "engine/learned_save.h"
#include "engine/live_limits.h"
#include "engine/park_airports.h"
#include "engine/park_seams.h"
#include "engine/sim_event_handling.h"
#include "engine/stand_learning.h"
#include "realtraffic/engine_link.h"
#include "realtraffic/rt_readers.h"
#include "simlink/sim_link.h"

namespace qdx {

std::atomic<bool> parkAirportOpen{false};
std::mutex parkAirportMutex;
std::string reservedStandId;
namespace {
std::int32_t lf_trafficWeek = 0;  // under parkAirportMutex
}
// Set when an airport is chosen without being loaded; the next gf_handleParkAirport clears it and
// reads the stands.
bool parkCalculationPending = false;
LatLon lastParkCheckPosition;
bool learningAllowed = true;
std::uint64_t qualityFactors = 0;

namespace {

// Hooks may be unset, so each is tested before its call.
const ParkHostHooks& lf_host() { return gf_parkHostHooks(); }

void lf_enableDestination() {
    if (lf_host().enableDestination) lf_host().enableDestination(true);
}

bool lf_outOfReach(double distanceNm) {
    const auto& s = gf_settings();
    // Either limit alone is enough: an aircraft overhead but too high is out of reach. A value
    // equal to the limit is still in reach.
    return distanceNm > s.AIRP_RANGE.value() || userPosition.altitudeAboveGround > s.AIRP_HEIGHT.value();
}

std::string lf_currentCode() {
    std::lock_guard lock(parkAirportMutex);
    return currentParkAirport.code;
}

}  // namespace

void lf_setReservedStandId(std::string id) {
    {
        std::lock_guard lock(parkAirportMutex);
        reservedStandId = id;
    }
    // Published after the lock is released, so the publishing code does not run under
    // parkAirportMutex.
    gf_publishReservedStandName(std::move(id));
}

ParkAirportSnapshot gf_parkAirportSnapshot() {
    std::lock_guard lock(parkAirportMutex);
    return {currentParkAirport.code, currentParkAirport.code.empty() ? std::string{} : currentParkAirport.label(),
            reservedStandId, lf_trafficWeek};
}

bool lf_setParkAirport(const std::string& icao) {
    const Airport* airport = gf_findRtAirport(icao);
    // An unknown code leaves the present park airport as it was.
    if (!airport) return false;
    {
        std::lock_guard lock(parkAirportMutex);
        currentParkAirport = *airport;
    }
    gf_publishParkAirport(ParkAirportPlace{airport->latLon(), airport->alt});
    gf_log(fmt::format("\nThe park airport is {}", airport->label()));
    return true;
}

void lf_startStaticCalculation() {
    if (lf_host().disablePark) lf_host().disablePark();
    gf_trafficReaderObject().collectSeen.store(true);
}

void lf_loadParkAirport() {
    // An empty text means success. On failure the reason is shown and the airport closed again, so
    // a later gf_handleParkAirport finds no code and chooses anew.
    const std::string text = lf_readParkedFile();
    if (text.empty()) {
        if (lf_host().setParkCountdown) lf_host().setParkCountdown(20);
        lf_computeStaticPositions();
    } else {
        if (lf_host().enablePark) lf_host().enablePark();
        gf_showInfo(text, true);
        lf_closeParkAirport();
    }
    lf_enableDestination();
    gf_flushLog();
}

void lf_closeParkAirport() {
    auto& w = gf_windowState();
    // Saving may fail in any way; the park airport is closed all the same.
    if (parkAirportOpen.load()) {
        try {
            lf_saveLearnedStands();
        } catch (const std::exception& e) {
            gf_logError(fmt::format("{}: {}", "lf_closeParkAirport", e.what()));
        }
    }
    lf_clearHandmade();
    parkAirportOpen.store(false);
    if (lf_host().disableParkButtons) lf_host().disableParkButtons();
    {
        std::lock_guard lock(parkAirportMutex);
        currentParkAirport = Airport{};
        lf_trafficWeek = 0;
    }
    lf_setReservedStandId("");
    gf_publishParkAirport(std::nullopt);
    gf_trafficReaderObject().setReferenceElevation(std::nullopt);
    lf_resetShownUpdates();
    staticsToRemove.clear();
    parkingPositions.clear();
    stands.clear();
    gf_publishStands();
    w.writeValue(&MainWindowState::standFileLoaded, false, bands::counts);
    w.writeText(&MainWindowState::parkAirportName, "", bands::counts);
    w.writeText(&MainWindowState::standFilePublisher, "", bands::counts);
    w.writeValue(&MainWindowState::handmadeStandFile, false, bands::counts);
    w.writeValue(&MainWindowState::reservedStandFound, false, bands::counts);
    w.invalidate(bands::counts);
}

void gf_leaveParkAirport() {
    parkingPositions.clear();
    if (lf_host().removeAllStatics) lf_host().removeAllStatics();
    for (LiveAircraft& a : liveAircraft) {
        // Only these five phases lose their stand and are taken out; aircraft in other phases stay
        // as they are.
        switch (a.phase) {
        case FlightPhase::parked:
        case FlightPhase::pushing_back:
        case FlightPhase::pushed_back:
        case FlightPhase::taxi:
        case FlightPhase::take_off:
            break;
        default:
            continue;
        }
        a.position = LatLon{};
        a.heading = 0.0;
        a.standNumber = 0;
        a.standIsCargo = false;
        if (a.state == LiveState::active) {
            a.removeAircraftFromSim();
        } else if (a.state == LiveState::adding2sim) {
            // An aircraft still waiting in the create queue can simply be dropped. One no longer
            // in it may already be on its way into the simulator, so it is marked to be removed
            // once created.
            if (lf_removeFromCreateStack(liveCreateQueue, a.hexId))
                a.droppedFromCreateQueue = true;
            else
                a.removeWhenCreated = true;
        }
    }
    // Erased after the loop, since erasing inside it would upset the iteration.
    std::erase_if(liveAircraft, [](const LiveAircraft& a) { return a.droppedFromCreateQueue; });
    lf_closeParkAirport();
    auto& s = gf_settings();
    // Away from a park airport the maximum given by the host applies. Setting and trimming happen
    // only when the selected value differs.
    if (lf_host().liveMaxOutsidePark) {
        const std::int32_t own = lf_host().liveMaxOutsidePark();
        if (s.MAX_LIVE_SEL.value() != own) {
            s.MAX_LIVE_SEL.setValue(own);
            s.MAX_LIVE_SEL.setControlText();
            gf_trimLiveToMax();
        }
    }
}

void lf_chooseParkAirport(const LatLon& p, bool immediate) {
    // In the air only the front of the list is considered, and loading waits for the next call,
    // whatever immediate says.
    if (!userOnGround.load()) {
        lf_enableDestination();
        ParkAirport first;
        {
            std::lock_guard lock(parkAirportListMutex);
            if (parkAirports.empty()) return;
            first = parkAirports.front();
        }
        const double d = gf_distanceNm(p, first.position);
        if (lf_outOfReach(d)) return;
        if (!lf_setParkAirport(first.icao)) return;
        gf_showInfo(fmt::format("{} in sight at {:.1F} nm", first.icao, d), true);
        parkCalculationPending = true;
        lf_startStaticCalculation();
        return;
    }
    // On the ground the list is not consulted: the supported airport closest to the user counts,
    // provided that it has an airport file.
    const Airport* r = gf_closestRtAirport(p);
    if (!r) {
        gf_showInfo("User aircraft on the ground, no RT supported airport in sight", true);
        return;
    }
    if (gf_apfAvailable(r->code)) {
        gf_log(fmt::format("User aircraft on the ground at {}", r->code));
        lf_setParkAirport(r->code);
        if (immediate) {
            parkCalculationPending = false;
            lf_loadParkAirport();
        } else {
            parkCalculationPending = true;
            lf_startStaticCalculation();
        }
    } else {
        gf_showInfo(fmt::format("User aircraft on the ground at {}{}", r->code, ", no airport file found"), true);
    }
}

void lf_checkParkAirportInSight(const LatLon& p) {
    // On the ground the park airport is kept, whatever the distances.
    if (userOnGround.load()) return;
    const Airport current = [] {
        std::lock_guard lock(parkAirportMutex);
        return currentParkAirport;
    }();
    const double d = gf_distanceNm(p, current.latLon());
    if (lf_outOfReach(d)) {
        gf_log(fmt::format("\n{} {} is out of sight ({:.1F} nm), parked aircraft will be removed", gf_nowHmsShifted(),
                           current.label(), d));
        gf_leaveParkAirport();
        return;
    }
    ParkAirport first;
    {
        std::lock_guard lock(parkAirportListMutex);
        if (parkAirports.empty()) return;
        first = parkAirports.front();
    }
    // A change needs another airport at the front, within reach and no farther than the current
    // one: current 12 nm and front 8 nm leaves, current 8 and front 12 stays. Only the leaving
    // happens here; a later gf_handleParkAirport chooses the new one.
    if (first.icao == current.code) return;
    const double d2 = gf_distanceNm(p, first.position);
    if (lf_outOfReach(d2)) return;
    if (d < d2) return;
    gf_log(fmt::format("\n{} {} is in sight ({:.1F} nm), parked aircraft at {} will be removed first",
                       gf_nowHmsShifted(), first.icao, d2, current.label()));
    gf_leaveParkAirport();
}

void gf_handleParkAirport(bool immediate) {
    if (parkDisabled.load() && parkingPositions.empty()) {
        if (lf_host().enablePark) lf_host().enablePark();
        gf_clearInfo();
        gf_countStaticParked(true);
        if (lf_host().countLiveParked) lf_host().countLiveParked(true);
    }
    if (parkCalculationPending) {
        gf_clearInfo();
        parkCalculationPending = false;
        lf_loadParkAirport();
        return;
    }
    const LatLon p = userPosition.position();
    // A position at 0/0 is treated as not known, and nothing is chosen from it.
    if (std::fabs(p.lat) < 0.0001 && std::fabs(p.lon) < 0.0001) return;
    {
        std::lock_guard lock(parkAirportListMutex);
        if (!parkAirports.empty()) {
            // Sorting is needed only after the user has moved. With a destination set, the order
            // and the stored distances are left alone, so the front entry stays in its place.
            if (std::fabs(p.lat - lastParkCheckPosition.lat) >= 1e-8 ||
                std::fabs(p.lon - lastParkCheckPosition.lon) >= 1e-8) {
                lastParkCheckPosition = p;
                if (gf_settings().DESTINATION.value().empty()) {
                    for (ParkAirport& e : parkAirports) e.distanceNm = gf_distanceNm(e.position, p);
                    parkAirports.sort(
                        [](const ParkAirport& a, const ParkAirport& b) { return a.distanceNm < b.distanceNm; });
                }
            } else {
                // gf_touchParkAirport may have put a new entry at the front with distance 0, so
                // the front distance is worked out even without movement.
                parkAirports.front().distanceNm = gf_distanceNm(parkAirports.front().position, p);
            }
        }
    }
    if (!lf_currentCode().empty())
        lf_checkParkAirportInSight(p);
    else
        lf_chooseParkAirport(p, immediate);
}

bool gf_checkParkAirports(bool checkReserved, std::string& message) {
    // False is returned only when this reading fails; a changed reservation is reported through
    // message, with true as the result.
    if (!lf_readMyParkAirports()) return false;
    if (checkReserved && userOnGroundKnown.load() && !parkDisabled.load()) {
        // Held across the calls below, which take parkAirportMutex inside it. Code that holds
        // parkAirportMutex must therefore not ask for this lock, or the two could block each
        // other.
        std::lock_guard listLock(parkAirportListMutex);
        const ParkAirportSnapshot current = gf_parkAirportSnapshot();
        auto& w = gf_windowState();
        // The listed reservation is taken over only when the front airport is the current one and
        // the window holds no user stand.
        if (!parkAirports.empty() && !current.code.empty() && parkAirports.front().icao == current.code &&
            w.readText(&MainWindowState::userStand).empty()) {
            const std::string wanted = parkAirports.front().reservedStand;
            if (!wanted.empty() && wanted != current.reservedStand) {
                message = fmt::format("reserved stand changed from '{}' to '{}'", current.reservedStand, wanted);
                if (!current.reservedStand.empty())
                    if (Stand* old = lf_findStandByName(current.reservedStand)) old->reserved = false;
                lf_setReservedStandId(wanted);
                gf_freeReservedStand();
                // A name that fits no stand is still kept as the reserved name, and
                // reservedStandFound shows that it was not found.
                Stand* now = lf_findStandByName(wanted);
                if (now) now->reserved = true;
                w.writeValue(&MainWindowState::reservedStandFound, now != nullptr, bands::counts);
                w.invalidate(bands::counts);
            }
        }
    }
    if (message.empty()) message = "park airports and stands are okay";
    return true;
}

void gf_touchParkAirport(const std::string& icao, const LatLon& position) {
    std::lock_guard lock(parkAirportListMutex);
    auto it = std::find_if(parkAirports.begin(), parkAirports.end(), [&](const ParkAirport& e) { return e.icao == icao; });
    if (it != parkAirports.end()) {
        // splice relinks the entry at the front without copying it, so its stored position and
        // reserved stand stay. The position passed in is used for a new entry only.
        parkAirports.splice(parkAirports.begin(), parkAirports, it);
        return;
    }
    parkAirports.push_front(ParkAirport{icao, "", position, 0.0});
    lf_writeMyParkAirports();
}

void gf_reserveUserStand(std::string_view standName) {
    if (standName.empty()) return;
    const std::string code = gf_parkAirportSnapshot().code;
    if (code.empty()) return;
    std::lock_guard lock(parkAirportListMutex);
    if (parkAirports.empty() || parkAirports.front().icao != code) return;
    if (parkAirports.front().reservedStand == standName) return;
    // Only the list entry changes here; reservedStandId can follow through gf_checkParkAirports or
    // the next load.
    parkAirports.front().reservedStand = std::string(standName);
    lf_writeMyParkAirports();
}

void lf_resetParkAirportState() {
    // The chosen airport, the list and the loaded stands are not touched here.
    parkCalculationPending = false;
    lastParkCheckPosition = LatLon{};
    learningAllowed = true;
    qualityFactors = 0;
    lf_setReservedStandId("");
}

}  // namespace qdx

namespace qdx {
namespace {

// Soft learning needs an airport whose file says little yet: a real quality factor below 45,
// or fewer than 20 stands.
void lf_setLearningAllowed(const QualityFactors& q) {
    auto& s = gf_settings();
    // A real factor of 50 with 15 stands still allows learning; with 80 stands it does not.
    learningAllowed = q.real < 45 || stands.size() < 20;
    ControlPort* port = gf_controlPort();
    if (learningAllowed) {
        // The control becomes usable again, but a setting that was switched off earlier is not
        // switched back on.
        if (port) port->enable(s.LEARN_SOFT.controlId, true);
    } else if (s.LEARN_SOFT.value()) {
        s.LEARN_SOFT.setValue(false);  // for this airport only, not saved
        s.LEARN_SOFT.setCheckMark();
        if (port) port->enable(s.LEARN_SOFT.controlId, false);
    }
}

// The user's stand into the list's front entry: this airport moves to the front (a new entry
// when it is not listed), and its reserved stand changes only to a stand the user stands at.
void lf_rememberUserStandInList(const Airport& airport) {
    if (!userOnGroundKnown.load()) return;
    const std::string name = gf_nearestStandName(userPosition.position());
    std::lock_guard lock(parkAirportListMutex);
    if (parkAirports.empty() || parkAirports.front().icao != airport.code) {
        auto it = std::find_if(parkAirports.begin(), parkAirports.end(),
                               [&](const ParkAirport& e) { return e.icao == airport.code; });
        if (it == parkAirports.end()) {
            parkAirports.push_front(ParkAirport{airport.code, name, airport.latLon(), 0.0});
            lf_writeMyParkAirports();
            return;
        }
        parkAirports.splice(parkAirports.begin(), parkAirports, it);
    }
    ParkAirport& front = parkAirports.front();
    if (!name.empty() && name != front.reservedStand) {
        front.reservedStand = name;
        lf_writeMyParkAirports();
    }
}

void lf_takeReservedStand(const std::string& code) {
    std::string reserved;
    {
        std::lock_guard lock(parkAirportListMutex);
        if (!parkAirports.empty() && parkAirports.front().icao == code) reserved = parkAirports.front().reservedStand;
    }
    // lf_readParkedFile calls this after lf_rememberUserStandInList, so a stand the user occupies
    // is already in the front entry. A reserved name missing from the stands counts as none.
    const bool found = !reserved.empty() && lf_findStandByName(reserved) != nullptr;
    lf_setReservedStandId(found ? reserved : std::string{});
    gf_windowState().writeValue(&MainWindowState::reservedStandFound, found, bands::counts);
}

}  // namespace

std::string lf_readParkedFile() {
    // Emptied first, so the early returns below leave no stands of the previous airport behind.
    stands.clear();
    gf_publishStands();
    Airport airport = [] {
        std::lock_guard lock(parkAirportMutex);
        return currentParkAirport;
    }();
    const std::string location = gf_locateApf(airport.code);
    if (location.empty()) return fmt::format("{} {} not found", "lf_readParkedFile", airport.code);
    if (location.find("unknown") != std::string::npos)
        return fmt::format("{} {} has publisher:{}, {}", "lf_readParkedFile", airport.code, "unknown", location);
    apfHeader = ApfHeader{};
    QualityFactors quality;
    // The reader gets a local copy of the airport, stored back afterwards, so parkAirportMutex is
    // not held while the file is read.
    const std::string text = gf_readApf(location, airport, apfHeader, quality, stands);
    {
        std::lock_guard lock(parkAirportMutex);
        currentParkAirport = airport;
        lf_trafficWeek = apfHeader.trafficWeek;
    }
    qualityFactors = quality.packed();
    gf_publishStands();  // the nearest-stand lookup of the user's stand reads them
    if (text.empty()) {
        lf_setLearningAllowed(quality);
        lf_rememberUserStandInList(airport);
        // Shrinking can move the elements, so a pointer or reference to a Stand from before must
        // not be used after it.
        stands.shrink_to_fit();
        lf_takeReservedStand(airport.code);
    } else {
        // After a failed read no reservation remains; lf_loadParkAirport then closes the airport,
        // which also clears any stands read so far.
        lf_setReservedStandId("");
    }
    auto& w = gf_windowState();
    w.writeValue(&MainWindowState::standFileLoaded, text.empty(), bands::counts);
    w.writeText(&MainWindowState::parkAirportName, apfHeader.airportName, bands::counts);
    learnedUpdates = 0;
    gf_showLearnedUpdates();
    return text;
}

}  // namespace qdx
