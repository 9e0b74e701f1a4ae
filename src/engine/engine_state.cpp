/*
 * Keeps the traffic engine's state in plain globals, reserves the containers once per process and
 * empties them between sessions. The engine tick works on them directly: a hex id waits in
 * spawnQueue, becomes a request in liveCreateQueue and is handed from there to the simulator link.
 * The lookups scan a vector from the front and return a pointer into it, so a result holds only
 * until that vector grows, shrinks or is reordered. A reset also calls the modules that keep state
 * of their own.
 */
#include "engine/engine_state.h"

#include <algorithm>
#include <mutex>

#include "core/window_state.h"
#include "engine/engine_queues.h"
#include "engine/intake.h"
#include "engine/park_airport.h"
#include "realtraffic/engine_link.h"
#include "engine/reader_link.h"
#include "engine/stand_choice.h"

namespace qdx {

std::atomic<std::int32_t> tickCount{0};

std::vector<LiveAircraft> liveAircraft;
std::vector<SimAircraft> staticAircraft;
std::vector<Stand> stands;
std::vector<ParkingPosition> parkingPositions;
std::vector<std::uint32_t> spawnQueue;
std::vector<std::string> ghostList;
std::vector<std::pair<std::string, std::uint32_t>> staticsToRemove;
std::vector<std::pair<std::uint32_t, std::int32_t>> recentParkers;
std::unordered_map<std::uint32_t, std::string_view> hexIdTitles;
std::deque<std::uint32_t> airframeCheckQueue;
// The static parking's bookkeeping.
std::vector<LiveParkedEntry> liveParkedList;
std::vector<StaticEntry> staticEntries;

std::vector<SimEvent> justCreated;
std::deque<CreateRequest> liveCreateQueue;
std::deque<CreateRequest> staticCreateQueue;
std::deque<std::uint32_t> removalQueue;
UserPosition userPosition;

std::atomic<bool> flareInProgress{false};
std::atomic<bool> parkDisabled{false};
std::atomic<std::uint64_t> currentWeekTime{0};
Airport currentParkAirport;

namespace {
std::once_flag lf_reserved;
}  // namespace

void gf_reserveTrafficContainers() {
    // Later calls do nothing. The reservation outlasts a reset all the same, because
    // gf_resetTraffic only clears these vectors and clear() keeps their capacity.
    std::call_once(lf_reserved, [] {
        liveAircraft.reserve(512);
        staticAircraft.reserve(256);
        stands.reserve(512);
        parkingPositions.reserve(512);
        justCreated.reserve(128);
        spawnQueue.reserve(64);
        ghostList.reserve(64);
        staticsToRemove.reserve(256);
        liveParkedList.reserve(64);
        staticEntries.reserve(256);
    });
}

void gf_resetTraffic() {
    // The park airport, here and in the traffic filter's copy.
    {
        // The lock covers the assignment alone and is released before the publishing call below.
        std::lock_guard lock(parkAirportMutex);
        currentParkAirport = Airport{};
    }
    gf_publishParkAirport(std::nullopt);
    lf_resetParkAirportState();
    lf_resetReaderCopies();

    auto& window = gf_windowState();
    window.writeValue(&MainWindowState::liveCount, std::uint64_t{0}, bands::status);
    // Exchanged in a statement of its own: behind the || below it would be skipped whenever
    // staticCount was not 0, and the old count would survive the reset.
    const bool countsShown = window.parkedLiveCount.exchange(0) != 0;
    if (window.staticCount.exchange(0) != 0 || countsShown) window.invalidate(bands::counts);

    gf_clearSimEvents();
    justCreated.clear();
    ghostList.clear();
    parkingPositions.clear();
    hexIdTitles.clear();
    spawnQueue.clear();

    // Swapping with an empty temporary hands the old blocks to it, and they are freed at the end
    // of the statement.
    std::deque<std::uint32_t>().swap(removalQueue);
    std::deque<CreateRequest>().swap(liveCreateQueue);
    std::deque<CreateRequest>().swap(staticCreateQueue);

    staticsToRemove.clear();
    staticAircraft.clear();
    liveParkedList.clear();
    staticEntries.clear();

    gf_resetSnapshotQueue();

    flareInProgress = false;
    parkDisabled = false;
    window.invalidate(bands::options);

    recentParkers.clear();
    airframeCheckQueue.clear();

    liveAircraft.clear();
    stands.clear();
    gf_publishStands();

    currentWeekTime = 0;
    gf_clearNoMatchList();
}

LiveAircraft* gf_findLiveByHexId(std::uint32_t hexId) {
    const auto it = std::find_if(liveAircraft.begin(), liveAircraft.end(),
                                 [hexId](const LiveAircraft& a) { return a.hexId == hexId; });
    return it == liveAircraft.end() ? nullptr : &*it;
}

// Id 0 is no unique key: lf_onObjectRemoved sets it on an aircraft that is to be created again.
LiveAircraft* gf_findLiveByObjectId(std::uint32_t objectId) {
    const auto it = std::find_if(liveAircraft.begin(), liveAircraft.end(),
                                 [objectId](const LiveAircraft& a) { return a.objectId == objectId; });
    return it == liveAircraft.end() ? nullptr : &*it;
}

SimAircraft* gf_findStaticById(std::uint32_t id) {
    // Statics are matched by hexId here; lf_onObjectRemoved searches them by objectId itself.
    const auto it = std::find_if(staticAircraft.begin(), staticAircraft.end(),
                                 [id](const SimAircraft& a) { return a.hexId == id; });
    return it == staticAircraft.end() ? nullptr : &*it;
}

Stand* gf_findStand(std::uint32_t number) {
    // Number 0 stands for no stand, so it never reaches the search.
    if (number == 0) return nullptr;
    const auto it = std::find_if(stands.begin(), stands.end(), [number](const Stand& s) { return s.number == number; });
    return it == stands.end() ? nullptr : &*it;
}

std::string gf_standNameText(std::uint32_t number) {
    if (number == 0) return "sid==0?";
    const Stand* s = gf_findStand(number);
    return s == nullptr ? "sid==?" : s->id;
}

}  // namespace qdx
