// The link's shared state, the command-queue writers, the user-aircraft requests, the
// hooks and the reset between sessions.
#include <cmath>

#include <fmt/format.h>

#include "core/log.h"
#include "core/message_line.h"
#include "core/stop.h"
#include "core/timeutil.h"
#include "simlink/link_internal.h"
#include "simlink/sim_link.h"

namespace qdx {

// Guards the queues and the SimConnect calls made in this file. It is not recursive: functions
// ending in Locked expect the caller to hold it, and the queue functions must not be called with
// it held.
std::mutex simConnectMutex;
std::atomic<bool> simRunning{false};
std::atomic<bool> linkBroken{false};
std::atomic<bool> notYetConnected{true};
std::atomic<bool> oneSecondReport{false};
std::atomic<float> frameRate{0.0f};
std::atomic<std::int64_t> simUtcEpoch{0};
// Ids up to and including this one are treated as not AI: they are neither moved nor removed. The
// user's position reply replaces the starting value.
std::atomic<std::uint32_t> userObjectId{2};
std::atomic<bool> userOnGround{false};
// Until this is true, a false userOnGround means not known rather than in the air. It is set by
// the first on-ground reply that arrives once the user's position is known.
std::atomic<bool> userOnGroundKnown{false};

namespace {

// A starting capacity that saves early reallocations, not a limit.
constexpr std::size_t lf_reserved = 256;

std::mutex lf_hooksMutex;
SimLinkHooks lf_hooks;  // guarded by lf_hooksMutex

// Not touched by gf_resetSimLinkState, so numbering runs on across sessions.
std::atomic<std::uint32_t> lf_lastStaticId{0};

}  // namespace

// The object is built on first use, which the language makes thread-safe. The reference brings no
// lock with it: callers take simConnectMutex themselves.
LinkQueues& gf_linkQueues() {
    static LinkQueues queues;
    return queues;
}

UserState& gf_userState() {
    static UserState state;
    return state;
}

ThreadState& gf_threadState() {
    static ThreadState state;
    return state;
}

// A broken link hides the handle instead of clearing it, so sending stops at once while
// gf_simClientLeave still finds the handle to close.
HANDLE gf_simHandleLocked() {
    if (linkBroken.load()) return nullptr;
    return gf_linkQueues().handle.load();
}

// Called with simConnectMutex held, so it must not take that mutex. Once linkBroken is set,
// gf_simHandleLocked gives null and later requests are skipped; the stop is requested only if none
// is under way.
void gf_simRequestError() {
    gf_showInfo("SimConnect request error", true);
    linkBroken.store(true);
    if (!gf_stopping()) gf_requestStop(ExitReason::SimconnectError, 9);
}

// --- Hooks ---------------------------------------------------------------------------------

void gf_setSimLinkHooks(SimLinkHooks hooks) {
    std::lock_guard lock(lf_hooksMutex);
    lf_hooks = std::move(hooks);
}

// The hook is copied under the lock and called after its release, so it may run long or install
// new hooks without a deadlock. With no hook the name is empty, which callers take as no stand.
std::string gf_hookNearestStandName(const LatLon& position) {
    std::function<std::string(const LatLon&)> fn;
    {
        std::lock_guard lock(lf_hooksMutex);
        fn = lf_hooks.nearestStandName;
    }
    return fn ? fn(position) : std::string{};
}

void gf_hookReserveUserStand(std::string_view standName) {
    std::function<void(std::string_view)> fn;
    {
        std::lock_guard lock(lf_hooksMutex);
        fn = lf_hooks.reserveUserStand;
    }
    if (fn) fn(standName);
}

void gf_hookSimNoLongerConnected() {
    std::function<void()> fn;
    {
        std::lock_guard lock(lf_hooksMutex);
        fn = lf_hooks.simNoLongerConnected;
    }
    // An installed hook replaces the default ending entirely: neither the log line nor the stop
    // request below happens then.
    if (fn) {
        fn();
        return;
    }
    if (stopRequested()) return;
    gf_log(fmt::format("{} Flight Simulator no longer connected, {} will stop ...", gf_nowHms(), "VLMR_P3D"));
    gf_requestStop(ExitReason::SimWasClosed, 0);
}

// --- Command queues ------------------------------------------------------------------------

void gf_reserveSimQueues(std::int32_t p3dVersion) {
    std::lock_guard lock(simConnectMutex);
    LinkQueues& q = gf_linkQueues();
    q.p3dVersion = p3dVersion;
    q.firstBatch.reserve(lf_reserved);
    q.secondBatch.reserve(lf_reserved);
    q.createQueue.reserve(lf_reserved);
    q.simRemovalQueue.reserve(lf_reserved);
    q.pendingCreates.reserve(lf_reserved);
    q.givenUpCreates.reserve(lf_reserved);
    q.objectAddedIds.reserve(lf_reserved);
    // Ends a break left by the previous session, so that a handle stored later can be used.
    linkBroken.store(false);
}

std::int32_t gf_p3dVersion() {
    std::lock_guard lock(simConnectMutex);
    return gf_linkQueues().p3dVersion;
}

// Only queued here; lf_flushSimCommands sends it on a later simulator frame, or drops it when the
// link is broken.
void gf_queueCreate(const CreateRequest& request) {
    std::lock_guard lock(simConnectMutex);
    gf_linkQueues().createQueue.push_back(request);
}

void gf_queueClientEvent(const ClientEventCmd& command) {
    std::lock_guard lock(simConnectMutex);
    gf_linkQueues().clientEventQueue.push_back(command);
}

void gf_queueLights(std::uint32_t objectId, const LightSet& lights) {
    const auto event = [&](SimClientEvent e, std::int32_t data) {
        return ClientEventCmd{objectId, static_cast<std::int32_t>(gf_id(e)), data};
    };
    // One lock spans all seven events, so a flush sends the whole light set in one frame or none
    // of it. Going through gf_queueClientEvent would lock seven times and could split the set.
    std::lock_guard lock(simConnectMutex);
    auto& q = gf_linkQueues().clientEventQueue;
    q.push_back(event(SimClientEvent::NAV_LIGHTS_SET, lights.nav));
    q.push_back(event(SimClientEvent::BEACON_LIGHTS_SET, lights.beacon));
    q.push_back(event(SimClientEvent::LANDING_LIGHTS_SET, lights.landing));
    q.push_back(event(SimClientEvent::TAXI_LIGHTS_SET, lights.taxi));
    q.push_back(event(SimClientEvent::STROBES_SET, lights.strobes));
    q.push_back(event(SimClientEvent::LOGO_LIGHTS_SET, lights.logo));
    q.push_back(event(SimClientEvent::CABIN_LIGHTS_SET, lights.cabin));
}

void gf_queueCabinLights(std::uint32_t objectId, std::int32_t on) {
    gf_queueClientEvent({objectId, static_cast<std::int32_t>(gf_id(SimClientEvent::CABIN_LIGHTS_SET)), on});
}

// A flush sends removals last, so events queued for the object before the same flush still go out
// ahead of its removal.
void gf_queueSimRemoval(std::uint32_t objectId) {
    std::lock_guard lock(simConnectMutex);
    gf_linkQueues().simRemovalQueue.push_back(objectId);
}

// Sent at once instead of queued. The block is three doubles, 24 bytes, in the order spoilers,
// throttle1, throttle2. A failure only gives false and does not mark the link as broken.
bool gf_setAiControls(std::uint32_t objectId, double spoilers, double throttle1, double throttle2) {
    double values[3] = {spoilers, throttle1, throttle2};
    std::lock_guard lock(simConnectMutex);
    HANDLE h = gf_simHandleLocked();
    if (h == nullptr) return false;
    return SimConnect_SetDataOnSimObject(h, gf_id(SimDefine::AiControls), objectId, 0, 0, sizeof values, values) >= 0;
}

// Control is released at once, while the freeze events wait for the next flush.
// lf_onSimObjectDataByType calls this after leaving its own lock, as simConnectMutex cannot be
// taken twice.
void gf_takeControlOfAi(std::uint32_t objectId) {
    std::lock_guard lock(simConnectMutex);
    LinkQueues& q = gf_linkQueues();
    if (HANDLE h = gf_simHandleLocked())
        (void)SimConnect_AIReleaseControl(h, objectId, gf_id(SimRequest::ReleaseControl));
    for (SimClientEvent e : {SimClientEvent::FREEZE_LATITUDE_LONGITUDE_SET, SimClientEvent::FREEZE_ALTITUDE_SET,
                             SimClientEvent::FREEZE_ATTITUDE_SET})
        q.clientEventQueue.push_back({objectId, static_cast<std::int32_t>(gf_id(e)), 1});
}

// The reference names the engine's batch only until the next swap; after that the same vector is
// the one being sent, so it has to be fetched again.
std::vector<AiPositionCmd>& gf_positionBatch() { return *gf_linkQueues().positionBatch; }

// The caller holds simConnectMutex, which keeps the flush from reading sendBatch during the
// exchange. Only the pointers change places, no commands are copied.
void gf_swapPositionBatchesLocked() {
    LinkQueues& q = gf_linkQueues();
    std::swap(q.positionBatch, q.sendBatch);
    // This is the former send batch. If no flush came since the last swap, its unsent positions
    // are dropped in favour of the newer ones. The capacity stays.
    q.positionBatch->clear();
}

// The lock keeps out the flush but not the engine, which fills its batch without it, so the engine
// must not be writing during this call.
void gf_clearPositionBatches() {
    std::lock_guard lock(simConnectMutex);
    gf_linkQueues().firstBatch.clear();
    gf_linkQueues().secondBatch.clear();
}

void gf_requestObjectsInRange(std::uint32_t radiusMetres) {
    std::lock_guard lock(simConnectMutex);
    HANDLE h = gf_simHandleLocked();
    if (h == nullptr) return;
    // One call covers one object type, so two are needed. Both use the same request id, and
    // lf_onSimObjectDataByType handles the replies of either.
    for (SIMCONNECT_SIMOBJECT_TYPE type : {SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT, SIMCONNECT_SIMOBJECT_TYPE_HELICOPTER}) {
        if (SimConnect_RequestDataOnSimObjectType(h, gf_id(SimRequest::ObjectsInRange), gf_id(SimDefine::ObjectsInRange),
                                                  radiusMetres, type) < 0) {
            gf_logError("SimConnect request ac within range fails");
            gf_simRequestError();
            return;
        }
    }
}

// Safe to call from several threads at once; numbers repeat after 9999 calls.
std::uint32_t gf_nextStaticAircraftId() {
    std::uint32_t last = lf_lastStaticId.load();
    for (;;) {
        // Runs from 1 to 9999 and skips 0: 0 gives 1, 9998 gives 9999, and 9999 gives 0 + 1 = 1.
        const std::uint32_t next = last % 9999 + 1;
        // On failure last receives the current value, so the next round computes from what another
        // thread stored.
        if (lf_lastStaticId.compare_exchange_weak(last, next)) return next;
    }
}

// --- User aircraft -------------------------------------------------------------------------

UserPosition gf_simUserPosition() {
    UserState& u = gf_userState();
    std::lock_guard lock(u.userMutex);
    return u.position;
}

// Does not wait for the reply, which the SimConnect thread stores later: the result is the last
// known position, or an empty one before the first reply. The inner block releases simConnectMutex
// before userMutex is taken.
UserPosition gf_requestUserPosition() {
    {
        std::lock_guard lock(simConnectMutex);
        if (HANDLE h = gf_simHandleLocked()) {
            if (SimConnect_RequestDataOnSimObject(h, gf_id(SimRequest::UserPosition), gf_id(SimDefine::UserPosition),
                                                  SIMCONNECT_OBJECT_ID_USER, SIMCONNECT_PERIOD_ONCE) < 0) {
                gf_logError("SimConnect request user ac position fails");
                gf_simRequestError();
            }
        }
    }
    return gf_simUserPosition();
}

// The title is asked for before the model because lf_onUserModel may have to deduce the aircraft
// type from the stored title.
void gf_requestUserTitleAndModel() {
    std::lock_guard lock(simConnectMutex);
    HANDLE h = gf_simHandleLocked();
    if (h == nullptr) return;
    if (SimConnect_RequestDataOnSimObject(h, gf_id(SimRequest::UserTitle), gf_id(SimDefine::UserTitle),
                                          SIMCONNECT_OBJECT_ID_USER, SIMCONNECT_PERIOD_ONCE) < 0) {
        gf_logError("SimConnect request user ac title fails");
        gf_simRequestError();
    }
    // The handle is fetched again because a failed title request has just broken the link; the
    // model request is then skipped.
    if ((h = gf_simHandleLocked()) == nullptr) return;
    if (SimConnect_RequestDataOnSimObject(h, gf_id(SimRequest::UserModel), gf_id(SimDefine::UserModel),
                                          SIMCONNECT_OBJECT_ID_USER, SIMCONNECT_PERIOD_ONCE) < 0) {
        gf_logError("SimConnect reques user ac model fails");
        gf_simRequestError();
    }
}

// A standing request: one call brings a reply each second, and every complete reply sets
// oneSecondReport.
void gf_requestUserOnGroundEverySecond() {
    std::lock_guard lock(simConnectMutex);
    HANDLE h = gf_simHandleLocked();
    if (h == nullptr) return;
    if (SimConnect_RequestDataOnSimObject(h, gf_id(SimRequest::UserOnGround), gf_id(SimDefine::UserOnGround),
                                          SIMCONNECT_OBJECT_ID_USER, SIMCONNECT_PERIOD_SECOND) < 0) {
        gf_logError("SimConnect request ac gnd/air fails");
        gf_simRequestError();
    }
}

// Looked up afresh from the last position, so it can differ from the stored standName, which
// changes only with a position reply.
std::string gf_userStandName() { return gf_hookNearestStandName(gf_simUserPosition().position()); }

std::optional<double> gf_userHalfWingspan() {
    const double v = gf_userState().halfWingspan.load();
    // NaN needs std::isnan, since it compares unequal even to itself. A known value is in nautical
    // miles.
    if (std::isnan(v)) return std::nullopt;
    return v;
}

std::string gf_userTitle() {
    UserState& u = gf_userState();
    std::lock_guard lock(u.userMutex);
    return u.title;
}

// Counts days from the start of year 1, with the leap days of the finished years, then subtracts
// the day number of 1 January 1970. For day 1 of 1970, y is 1969 and 1 + 718685 + 492 - 19 + 4 =
// 719163, giving 0. A leap day of the current year is already in dayOfYear. zuluTime is in
// seconds.
std::int64_t gf_simUtcEpochOf(std::int64_t dayOfYear, std::int64_t year, std::int64_t zuluTime) {
    const std::int64_t y = year - 1;
    return (dayOfYear + 365 * y + y / 4 - y / 100 + y / 400 - 719163) * 86400 + zuluTime;
}

// --- Reset ---------------------------------------------------------------------------------

void gf_resetSimLinkState() {
    // Must come first and outside the lock: it joins the thread, which takes simConnectMutex on
    // its way out to close the handle. Once it has ended, the fields it owns can be written here.
    // For the same reason this function must not run on the SimConnect thread, which would wait
    // for itself.
    gf_stopSimClient();
    {
        std::lock_guard lock(simConnectMutex);
        LinkQueues& q = gf_linkQueues();
        q.handle.store(nullptr);
        q.firstBatch.clear();
        q.secondBatch.clear();
        // After an odd number of swaps the pointers are crossed; this restores the starting
        // arrangement.
        q.positionBatch = &q.firstBatch;
        q.sendBatch = &q.secondBatch;
        q.createQueue.clear();
        q.clientEventQueue.clear();
        q.simRemovalQueue.clear();
        q.pendingCreates.clear();
        q.givenUpCreates.clear();
        q.objectAddedIds.clear();
    }
    {
        UserState& u = gf_userState();
        std::lock_guard lock(u.userMutex);
        u.position = UserPosition{};
        u.title.clear();
        u.standName.clear();
        u.previous = LatLon{};
        // Back to not known, so gf_userHalfWingspan gives nothing until a model reply of the next
        // session.
        u.halfWingspan.store(std::numeric_limits<double>::quiet_NaN());
    }
    userObjectId.store(2);
    linkBroken.store(false);
    notYetConnected.store(true);
    simRunning.store(false);
    oneSecondReport.store(false);
    userOnGround.store(false);
    userOnGroundKnown.store(false);
    frameRate.store(0.0f);
    simUtcEpoch.store(0);
    gf_threadState().frameCounter = 0;
    gf_threadState().flightTime = {};
    // Lets gf_simClientTryOpen show its waiting message once more in the next session.
    gf_threadState().waitingShown.store(false);
}

}  // namespace qdx
