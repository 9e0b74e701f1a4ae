// The SimConnect thread: open, the vocabulary, the dispatch of every message, the
// recognition of created AI objects, the user aircraft's replies, and the per-frame flush
// of the command queues.
#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstring>
#include <exception>
#include <functional>
#include <optional>
#include <stop_token>
#include <thread>

#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <fmt/format.h>

#include "core/p3d_install.h"
#include "core/clock.h"
#include "core/control_port.h"
#include "core/errors.h"
#include "core/log.h"
#include "core/message_line.h"
#include "core/parameters.h"
#include "core/stop.h"
#include "core/timeutil.h"
#include "core/window_state.h"
#include "refdata/dbase.h"
#include "simlink/link_internal.h"
#include "simlink/sim_events.h"
#include "simlink/sim_link.h"
#include "simlink/sim_text.h"

namespace qdx {
namespace {

constexpr const char* lf_appName = "VLMR_P3D";

// Given-up creations remembered for the objects that may still come for them.
constexpr std::size_t lf_givenUpKept = 256;

// What one dispatch call left behind: the first error a handler raised (the messages after
// it are dropped and the thread ends on it), and whether the simulator said it quits.
struct DispatchOutcome {
    std::exception_ptr error;
    bool quit = false;
};
DispatchOutcome lf_outcome;  // SimConnect thread only

std::string_view lf_categoryName(AircraftCategory c) {
    switch (c) {
        case AircraftCategory::Light: return "Light";
        case AircraftCategory::Buzjets: return "Buzjets";
        case AircraftCategory::Large: return "Large";
        case AircraftCategory::Heavy: return "Heavy";
        case AircraftCategory::HighPerf: return "HighPerf";
        case AircraftCategory::Rotorcraft: return "Rotorcraft";
    }
    return "?";
}

bool lf_contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// "5" or "6" from the install path, else the configured version.
void lf_requestNewFlightStop() {
    if (!gf_stopping()) gf_requestStop(ExitReason::NewFlight, 30);
}

void lf_setSimRunning(bool running) {
    simRunning.store(running);
    gf_windowState().writeValue(&MainWindowState::flightRunning, running, bands::status);
}

// A record of the given type, or nullptr when the bytes do not hold one.
template <class T>
const T* lf_as(const SIMCONNECT_RECV& msg, DWORD cbData) {
    if (cbData < sizeof(T) || msg.dwSize < sizeof(T)) return nullptr;
    return static_cast<const T*>(&msg);
}

template <class T>
T lf_read(std::span<const std::byte> data, std::size_t offset) {
    T v{};
    std::memcpy(&v, data.data() + offset, sizeof v);
    return v;
}

// A text field of an object-data reply: at most `field` bytes, never past the data.
std::string lf_dataText(std::span<const std::byte> data, std::size_t offset, std::size_t field) {
    if (offset >= data.size()) return {};
    const auto* p = reinterpret_cast<const char*>(data.data() + offset);
    return gf_fromSimText(gf_simConnectText(p, std::min(field, data.size() - offset)));
}

bool lf_dataTooShort(const SIMCONNECT_RECV_SIMOBJECT_DATA& m, std::span<const std::byte> data, std::size_t need) {
    if (data.size() >= need) return false;
    gf_logError(fmt::format("SimConnect data of request {} too short: {} bytes", m.dwRequestID, data.size()));
    return true;
}

// --- Vocabulary ----------------------------------------------------------------------------

void lf_addEventToGroup(HANDLE h, SimClientEvent eventId) {
    (void)SimConnect_AddClientEventToNotificationGroup(h, simNotificationGroup, gf_id(eventId), 1);
}

void lf_defineSimData(HANDLE h) {
    for (const auto& e : simSystemEvents)
        (void)SimConnect_SubscribeToSystemEvent(h, gf_id(e.id), std::string(e.name).c_str());
    for (const auto& d : simDatums) {
        const std::string variable(d.variable);
        const std::string units(d.units);
        (void)SimConnect_AddToDataDefinition(h, gf_id(d.define), variable.c_str(), units.empty() ? nullptr : units.c_str(),
                                             d.type, 0.0f, SIMCONNECT_UNUSED);
    }
    for (const auto& e : simClientEvents)
        (void)SimConnect_MapClientEventToSimEvent(h, gf_id(e.id), std::string(e.name).c_str());
    for (SimClientEvent e : simGroupEvents) lf_addEventToGroup(h, e);
    (void)SimConnect_SetNotificationGroupPriority(h, simNotificationGroup, SIMCONNECT_GROUP_PRIORITY_HIGHEST);
}

// --- User aircraft -------------------------------------------------------------------------

void lf_rememberUserStand() {
    if (!userOnGroundKnown.load()) return;
    const UserPosition p = gf_simUserPosition();
    if (p.groundSpeed > 2.0) return;
    const std::string name = gf_hookNearestStandName(p.position());
    if (!name.empty()) gf_hookReserveUserStand(name);
}

void lf_onUserTitle(const std::string& text) {
    if (text.empty()) {
        gf_log("! Title of your aircraft is empty?");
        return;
    }
    const std::string title = gf_firstUtf8Chars(text, 48);
    UserState& u = gf_userState();
    {
        std::lock_guard lock(u.userMutex);
        if (title == u.title) return;
        u.title = title;
    }
    gf_windowState().writeText(&MainWindowState::userAircraftTitle, title, bands::status);
    gf_logContinuation("SimConnect: User aircraft title: " + title);
}

// A span the program can trust: a type of at most four characters that the database knows,
// with a span above 0.
std::optional<double> lf_knownHalfWingspan(const std::string& model) {
    if (gf_utf8Length(model) > 4 || !gf_isKnownAircraftType(model)) return std::nullopt;
    const double span = gf_halfWingspanNm(model);
    if (!(span > 0.0)) return std::nullopt;
    return span;
}

void lf_onUserModel(std::string model) {
    if (model.empty())
        throw UserErrorException(71, "atc_model= in [General] section of your aircraft.cfg is empty or missing");
    try {
        MainWindowState& w = gf_windowState();
        gf_logContinuation(fmt::format("model raw: {}", model));
        std::string line = "SimConnect: User aircraft model: " + model;
        double span = 0.0;
        if (lf_contains(model, "camerapod") || lf_contains(model, "Crew Vessel")) {
            w.writeValue(&MainWindowState::userModelKnown, true, bands::status);
            span = gf_halfWingspanNm("E190");
        } else {
            std::optional<double> known = lf_knownHalfWingspan(model);
            if (!known) {
                const std::string title = gf_userTitle();
                static constexpr std::array<std::pair<std::string_view, std::string_view>, 3> deductions{{
                    {"Aerosoft A319", "A319"},
                    {"Aerosoft A320", "A320"},
                    {"Aerosoft A321", "A321"},
                }};
                for (const auto& [prefix, type] : deductions) {
                    if (title.size() >= 13 && std::string_view(title).substr(0, 13) == prefix) {
                        model = type;
                        line = "SimConnect: User aircraft model deduced from title: " + model;
                        known = lf_knownHalfWingspan(model);
                        break;
                    }
                }
            }
            if (known) {
                span = *known;
                w.writeValue(&MainWindowState::userModelKnown, true, bands::status);
                line += fmt::format(", half wing span: {:.1F} meter", span * 1852.0);
            } else {
                // Collision avoidance errs on the safe side.
                span = maxHalfWingspan;
                w.writeValue(&MainWindowState::userModelKnown, false, bands::status);
                gf_showInfo("User aircraft wing span unknown, max is taken instead, please report in my Forum!", true);
            }
            line += fmt::format(", category: {}", lf_categoryName(gf_aircraftCategory(model)));
        }
        gf_userState().halfWingspan.store(span);
        gf_logContinuation(line);
    } catch (const UserErrorException&) {
        throw;
    } catch (...) {
        throw UserErrorException(73, "It looks like you have not selected an aircraft as user vehicle");
    }
}

void lf_onUserPosition(const SIMCONNECT_RECV_SIMOBJECT_DATA& m, std::span<const std::byte> data) {
    UserPosition p;
    std::memcpy(&p, data.data(), sizeof p);
    if (p.altitude < 0) p.altitude = 0;
    UserState& u = gf_userState();
    {
        std::lock_guard lock(u.userMutex);
        u.position = p;
    }
    const LatLon now = p.position();
    if (!u.previous.isNoPosition() && !now.isNoPosition() && gf_distanceNm(u.previous, now) > 10.0) {
        gf_log("Teleport");
        lf_requestNewFlightStop();
    }
    u.previous = now;

    const std::string stand = gf_hookNearestStandName(now);
    bool changed = false;
    {
        std::lock_guard lock(u.userMutex);
        if (stand != u.standName) {
            u.standName = stand;
            changed = true;
        }
    }
    if (changed) gf_windowState().writeText(&MainWindowState::userStand, stand, bands::status);

    if (rtProfessional.load()) simUtcEpoch.store(gf_simUtcEpochOf(p.zuluDayOfYear, p.zuluYear, p.zuluTime));
    userObjectId.store(m.dwObjectID);
}

void lf_onSimObjectData(const SIMCONNECT_RECV_SIMOBJECT_DATA& m, DWORD cbData) {
    const std::span<const std::byte> data = gf_simObjectData(&m, cbData);
    switch (static_cast<SimRequest>(m.dwRequestID)) {
        case SimRequest::StaticCg:
            if (lf_dataTooShort(m, data, 16)) return;
            gf_queueSimEvent({m.dwObjectID, 0, 0, SimEventKind::staticCgReport, lf_read<double>(data, 0),
                              lf_read<double>(data, 8)});
            return;
        case SimRequest::UserTitle: lf_onUserTitle(lf_dataText(data, 0, data.size())); return;
        case SimRequest::UserModel: lf_onUserModel(lf_dataText(data, 0, 32)); return;
        case SimRequest::UserOnGround: {
            if (lf_dataTooShort(m, data, 8)) return;
            if (!gf_simUserPosition().position().isNoPosition()) {
                userOnGround.store(lf_read<std::int64_t>(data, 0) != 0);
                userOnGroundKnown.store(true);
            }
            oneSecondReport.store(true);
            return;
        }
        case SimRequest::UserPosition:
            if (lf_dataTooShort(m, data, sizeof(UserPosition))) return;
            lf_onUserPosition(m, data);
            return;
        default: return;
    }
}

// --- Open, exceptions, objects in range ----------------------------------------------------

void lf_onOpen(const SIMCONNECT_RECV_OPEN& m) {
    const std::string name = gf_fromSimText(gf_simConnectText(m.szApplicationName));
    if (name.empty()) {
        gf_log("! Simulator name empty?");
        return;
    }
    MainWindowState& w = gf_windowState();
    w.writeValue(&MainWindowState::simConnected, true, bands::status);
    std::string cleaned;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (std::isalnum(u) || std::isspace(u)) cleaned += c;
    }
    if (cleaned == "KittyHawk" || cleaned == "SunRise")
        throw UserErrorException(78, cleaned + ", (MSFS) not being P3D connects ... ?");

    const std::string text = fmt::format("{} ({}.{}.{}.{})", cleaned, m.dwApplicationVersionMajor,
                                         m.dwApplicationVersionMinor, m.dwApplicationBuildMajor, m.dwApplicationBuildMinor);
    gf_log(fmt::format("{} connected", text));
    w.writeText(&MainWindowState::simulatorText, text, bands::status);

    const std::string path = gf_settings().SIM_INSTALL_PATH.value();
    const std::int32_t version = gf_p3dVersion();
    const bool v5 = lf_contains(text, "v5") && (lf_contains(path, "v5") || lf_contains(path, "V5") || version == 5);
    const bool v6 = lf_contains(text, "v6") && (lf_contains(path, "v6") || lf_contains(path, "V6") || version == 6);
    if (v5 || v6) {
        gf_clearInfo();
        return;
    }
    if (ControlPort* port = gf_controlPort()) port->enable(gf_settings().ALL_INSTALL_PATH.controlId, true);
    throw UserErrorException(78, fmt::format("wrong P3D version '{}' connects ... ?)", text));
}

// A creation the simulator turned down: its pending entry goes, and the engine hears why
// (`outcome`: the title refused, or no room for another object). A given-up creation that
// is turned down now will never bring its object.
void lf_creationRefused(DWORD sendId, SimEventKind outcome) {
    if (sendId == 0) return;  // an unknown packet number matches nothing
    std::uint32_t id = 0;
    {
        std::lock_guard lock(simConnectMutex);
        LinkQueues& q = gf_linkQueues();
        const auto bySend = [&](const PendingCreate& p) { return p.sendId == sendId; };
        std::erase_if(q.givenUpCreates, bySend);
        auto& pending = q.pendingCreates;
        const auto it = std::find_if(pending.begin(), pending.end(), bySend);
        if (it == pending.end()) return;
        id = it->id;
        *it = std::move(pending.back());
        pending.pop_back();
    }
    if (id != 0) gf_queueSimEvent({0, id, 0, outcome, 0, 0});
}

void lf_onException(const SIMCONNECT_RECV_EXCEPTION& m) {
    switch (m.dwException) {
        case SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID:
            if (!gf_simUserPosition().position().isNoPosition() && !gf_stopping())
                gf_logError("SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID");
            return;
        case SIMCONNECT_EXCEPTION_VERSION_MISMATCH:
            throw UserErrorException(95, fmt::format("SimConnect Version Mismatch, dwIndex: {}", m.dwIndex));
        case SIMCONNECT_EXCEPTION_TOO_MANY_OBJECTS:
            gf_showInfo("SimConnect: too many objects (max 1000)", true);
            // The object will never come, but the livery is not at fault.
            lf_creationRefused(m.dwSendID, SimEventKind::createObjectLimit);
            return;
        case SIMCONNECT_EXCEPTION_INVALID_DATA_SIZE: gf_log("SIMCONNECT_EXCEPTION_INVALID_DATA_SIZE"); return;
        case SIMCONNECT_EXCEPTION_CREATE_OBJECT_FAILED: lf_creationRefused(m.dwSendID, SimEventKind::createFailed); return;
        case SIMCONNECT_EXCEPTION_LOAD_FLIGHTPLAN_FAILED: gf_logError("SimConnect exception: load flight plan failed"); return;
        case SIMCONNECT_EXCEPTION_OPERATION_INVALID_FOR_OBJECT_TYPE:
            gf_log("SIMCONNECT_EXCEPTION_OPERATION_INVALID_FOR_OBJECT_TYPE");
            return;
        default: gf_logError(fmt::format("SIMCONNECT_EXCEPTION #{}", m.dwException)); return;
    }
}

void lf_removeAiFromSim(HANDLE h, std::uint32_t objectId);

void lf_onSimObjectDataByType(const SIMCONNECT_RECV_SIMOBJECT_DATA& m, DWORD cbData) {
    if (m.dwRequestID != gf_id(SimRequest::ObjectsInRange)) return;
    const DWORD oid = m.dwObjectID;
    if (oid <= userObjectId.load()) return;
    const std::span<const std::byte> data = gf_simObjectData(&m, cbData);
    if (lf_dataTooShort(m, data, 24 + 32)) return;
    const double agl = lf_read<double>(data, 0);
    const double groundAlt = lf_read<double>(data, 8);
    const std::int64_t onGround = lf_read<std::int64_t>(data, 16);
    const std::string atcId = lf_dataText(data, 24, 32);

    bool isNew = false;
    std::optional<std::uint32_t> id;
    bool isStatic = false;
    std::optional<PendingCreate> late;
    {
        std::lock_guard lock(simConnectMutex);
        LinkQueues& q = gf_linkQueues();
        const auto it = std::find(q.objectAddedIds.begin(), q.objectAddedIds.end(), oid);
        if (it != q.objectAddedIds.end()) {
            isNew = true;
            *it = q.objectAddedIds.back();
            q.objectAddedIds.pop_back();
            const auto byAtcId = [&](const PendingCreate& c) { return !atcId.empty() && c.callsign == atcId; };
            auto& pending = q.pendingCreates;
            const auto p = std::find_if(pending.begin(), pending.end(), byAtcId);
            if (p != pending.end()) {
                id = p->id;
                isStatic = p->isStatic;
                *p = std::move(pending.back());
                pending.pop_back();
            } else if (const auto g = std::find_if(q.givenUpCreates.begin(), q.givenUpCreates.end(), byAtcId);
                       g != q.givenUpCreates.end()) {
                // Ours, but given up: its aircraft has gone back to the engine, and the object
                // would otherwise stay under the simulator's AI for the session.
                late = std::move(*g);
                q.givenUpCreates.erase(g);
                if (HANDLE h = gf_simHandleLocked()) lf_removeAiFromSim(h, oid);
            }
        }
    }
    if (late) {
        gf_log(fmt::format("AI ac created after it was given up, removed: oid: {}, hexid:{}, callsign '{}'", oid, late->id,
                           late->callsign));
        return;
    }
    if (isNew) {
        if (id) {
            gf_takeControlOfAi(oid);
            gf_queueSimEvent({oid, *id, 0, isStatic ? SimEventKind::staticCreated : SimEventKind::liveCreated, 0,
                              isStatic ? 0.0 : agl});
        } else {
            gf_log(fmt::format(
                "just spawned, but not by {}, oid: {}, callsign '{}', altaboveGnd:{:.0f} ft, onground:{}, gnd_alt:{:.0f} ft",
                lf_appName, oid, atcId, agl, onGround, groundAlt));
        }
        return;
    }
    if (agl <= 2500.0 && !atcId.empty() && atcId.back() != '*')
        gf_queueSimEvent({oid, onGround != 0 ? 1u : 0u, 0, SimEventKind::groundReport, groundAlt, agl});
}

// The simulator reports AI helicopters with an object type of their own; both are aircraft.
bool lf_isAircraftType(DWORD type) {
    return type == SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT || type == SIMCONNECT_SIMOBJECT_TYPE_HELICOPTER;
}

void lf_onObjectAddRemove(const SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE& m) {
    if (!lf_isAircraftType(m.eObjType)) return;
    const DWORD oid = m.dwData;
    if (m.uEventID == gf_id(SimSystemEvent::ObjectAdded)) {
        if (oid <= userObjectId.load()) return;
        std::lock_guard lock(simConnectMutex);
        gf_linkQueues().objectAddedIds.push_back(oid);
    } else if (m.uEventID == gf_id(SimSystemEvent::ObjectRemoved)) {
        {
            // A removed object can no longer be recognised; its id may come back for another.
            std::lock_guard lock(simConnectMutex);
            auto& ids = gf_linkQueues().objectAddedIds;
            ids.erase(std::remove(ids.begin(), ids.end(), oid), ids.end());
        }
        gf_queueSimEvent({oid, 0, 0, SimEventKind::objectRemoved, 0, 0});
    }
}

void lf_onEvent(const SIMCONNECT_RECV_EVENT& m) {
    switch (static_cast<SimSystemEvent>(m.uEventID)) {
        case SimSystemEvent::Sim: lf_setSimRunning(m.dwData == 1); return;
        case SimSystemEvent::PositionChanged:
            gf_logError("User ac position changed");
            lf_requestNewFlightStop();
            return;
        case SimSystemEvent::FlightLoaded:
            gf_log("SimConnect: flight loaded event");
            lf_rememberUserStand();
            lf_requestNewFlightStop();
            return;
        default: return;
    }
}

// --- The per-frame flush -------------------------------------------------------------------

void lf_createAiInSim(HANDLE h, const CreateRequest& request, LinkQueues& q) {
    // Own, terminated copies in the simulator's code page; titles come from the user's files.
    const std::string title = gf_toSimText(request.liveryTitle);
    const std::string tail = gf_toSimText(request.callsign);
    if (SimConnect_AICreateNonATCAircraft(h, title.c_str(), tail.c_str(), request.initPosition,
                                          gf_id(SimRequest::CreateAi)) < 0) {
        gf_logError(fmt::format("! Simcon call to create ac in sim failed, hexid:{}, liv: '{}', callsign: {})", request.id,
                                request.liveryTitle, request.callsign));
        gf_simRequestError();
        return;
    }
    DWORD sendId = 0;
    if (SimConnect_GetLastSentPacketID(h, &sendId) < 0) {
        gf_logError("GetLastSentPacketID");
        sendId = 0;
    }
    q.pendingCreates.push_back({sendId, request.id, request.isStatic, request.callsign, gf_threadState().flightTime});
}

void lf_removeAiFromSim(HANDLE h, std::uint32_t objectId) {
    if (objectId <= userObjectId.load()) {
        gf_logError(fmt::format("SimConnect call to remove ac with objectid {}", objectId));
        return;
    }
    if (SimConnect_AIRemoveObject(h, objectId, gf_id(SimRequest::RemoveAi)) < 0) {
        gf_logError(fmt::format("{} !SimConnect call to remove AI ac from sim failed, id {}?", gf_nowHms(), objectId));
        gf_simRequestError();
    }
}

void lf_sendClientEvent(HANDLE h, const ClientEventCmd& e) {
    const bool flaps = e.eventId == static_cast<std::int32_t>(gf_id(SimClientEvent::FLAPS_SET));
    const DWORD release = gf_id(SimRequest::ReleaseControl);
    if (flaps) (void)SimConnect_AIReleaseControl(h, e.objectId, release);
    if (SimConnect_TransmitClientEvent(h, e.objectId, static_cast<DWORD>(e.eventId), static_cast<DWORD>(e.data),
                                       simNotificationGroup, 0) >= 0) {
        if (flaps) (void)SimConnect_AIReleaseControl(h, e.objectId, release);
    } else {
        gf_showInfo(fmt::format("SimConnect TransmitClientEvent: {} fails", e.eventId), true);
    }
}

// Pending creations whose object never came (outside the range, refused without an
// exception, or reported under another ATC id) are given up after their lifetime of running
// flight; they are kept, so that an object that still comes for one can be removed.
void lf_agePendingCreates(LinkQueues& q, std::vector<std::uint32_t>& givenUp) {
    const auto now = gf_threadState().flightTime;
    auto& pending = q.pendingCreates;
    for (std::size_t i = 0; i < pending.size();) {
        if (now - pending[i].sentAt < pendingCreateLifetime) {
            ++i;
            continue;
        }
        gf_logError(fmt::format("! AI ac not recognised within {} s, hexid:{}, callsign: {}", pendingCreateLifetime.count(),
                                pending[i].id, pending[i].callsign));
        if (pending[i].id != 0) givenUp.push_back(pending[i].id);
        // Bounded: the oldest has waited longest for an object that is not coming.
        if (q.givenUpCreates.size() >= lf_givenUpKept) q.givenUpCreates.erase(q.givenUpCreates.begin());
        q.givenUpCreates.push_back(std::move(pending[i]));
        pending[i] = std::move(pending.back());
        pending.pop_back();
    }
}

void lf_flushSimCommands() {
    LinkQueues& q = gf_linkQueues();
    std::unique_lock lock(simConnectMutex, std::try_to_lock);
    if (!lock.owns_lock()) return;  // the engine holds it: everything waits for the next frame
    HANDLE h = gf_simHandleLocked();
    if (h == nullptr) {
        // The link is broken: the session is stopping, nothing more is sent.
        q.sendBatch->clear();
        q.clientEventQueue.clear();
        q.createQueue.clear();
        q.simRemovalQueue.clear();
        return;
    }
    const DWORD user = userObjectId.load();
    for (const AiPositionCmd& c : *q.sendBatch) {
        if (c.objectId <= user) continue;
        const std::array<double, 8> values{c.latitude, c.longitude, c.pitch,         c.bank,
                                           c.heading,  c.altitude,  c.verticalSpeed, c.airspeed};
        (void)SimConnect_SetDataOnSimObject(h, gf_id(SimDefine::AiPosition), c.objectId, 0, 0, sizeof values,
                                            values.data());
    }
    q.sendBatch->clear();
    for (const ClientEventCmd& e : q.clientEventQueue) lf_sendClientEvent(h, e);
    q.clientEventQueue.clear();
    for (const CreateRequest& r : q.createQueue) {
        if ((h = gf_simHandleLocked()) == nullptr) break;  // a failed call broke the link
        lf_createAiInSim(h, r, q);
    }
    q.createQueue.clear();
    for (const std::uint32_t id : q.simRemovalQueue) {
        if ((h = gf_simHandleLocked()) == nullptr) break;
        lf_removeAiFromSim(h, id);
    }
    q.simRemovalQueue.clear();
    std::vector<std::uint32_t> givenUp;
    lf_agePendingCreates(q, givenUp);
    lock.unlock();
    for (const std::uint32_t id : givenUp) gf_queueSimEvent({0, id, 0, SimEventKind::createNotConfirmed, 0, 0});
}

// One frame's share of the flight's time. A rate the simulator cannot mean (none yet, or out
// of any real range) counts as a common one.
std::chrono::duration<double> lf_frameDuration(float frameRate) {
    const double rate = frameRate >= 1.0f && frameRate <= 1000.0f ? frameRate : 30.0;
    return std::chrono::duration<double>(1.0 / rate);
}

void lf_onFrame(const SIMCONNECT_RECV_EVENT_FRAME& m) {
    ThreadState& t = gf_threadState();
    // Only a running flight ages the pending creations: the simulator creates nothing meanwhile.
    if (simRunning.load()) t.flightTime += lf_frameDuration(m.fFrameRate);
    lf_flushSimCommands();
    if (++t.frameCounter >= 30) {
        t.frameCounter = 0;
        frameRate.store(m.fFrameRate);
    }
}

// --- Dispatch ------------------------------------------------------------------------------

void lf_handle(const SIMCONNECT_RECV& msg, DWORD cbData) {
    switch (msg.dwID) {
        case SIMCONNECT_RECV_ID_EXCEPTION:
            if (const auto* m = lf_as<SIMCONNECT_RECV_EXCEPTION>(msg, cbData)) lf_onException(*m);
            return;
        case SIMCONNECT_RECV_ID_OPEN:
            if (const auto* m = lf_as<SIMCONNECT_RECV_OPEN>(msg, cbData)) lf_onOpen(*m);
            return;
        case SIMCONNECT_RECV_ID_QUIT:
            simRunning.store(false);
            lf_outcome.quit = true;
            return;
        case SIMCONNECT_RECV_ID_EVENT:
            if (const auto* m = lf_as<SIMCONNECT_RECV_EVENT>(msg, cbData)) lf_onEvent(*m);
            return;
        case SIMCONNECT_RECV_ID_EVENT_OBJECT_ADDREMOVE:
            if (const auto* m = lf_as<SIMCONNECT_RECV_EVENT_OBJECT_ADDREMOVE>(msg, cbData)) lf_onObjectAddRemove(*m);
            return;
        case SIMCONNECT_RECV_ID_EVENT_FILENAME:
            gf_logError("SimConnect: New file event");
            lf_rememberUserStand();
            lf_requestNewFlightStop();
            return;
        case SIMCONNECT_RECV_ID_EVENT_FRAME:
            if (const auto* m = lf_as<SIMCONNECT_RECV_EVENT_FRAME>(msg, cbData)) lf_onFrame(*m);
            return;
        case SIMCONNECT_RECV_ID_SIMOBJECT_DATA:
            if (const auto* m = lf_as<SIMCONNECT_RECV_SIMOBJECT_DATA>(msg, cbData)) lf_onSimObjectData(*m, cbData);
            return;
        case SIMCONNECT_RECV_ID_SIMOBJECT_DATA_BYTYPE:
            if (const auto* m = lf_as<SIMCONNECT_RECV_SIMOBJECT_DATA>(msg, cbData)) lf_onSimObjectDataByType(*m, cbData);
            return;
        case SIMCONNECT_RECV_ID_ASSIGNED_OBJECT_ID:
        case SIMCONNECT_RECV_ID_CLIENT_DATA: return;
        default: gf_log(fmt::format("! Unknown Dispatch dwID {}", msg.dwID)); return;
    }
}

// Handed to SimConnect_CallDispatch. No exception leaves it: the first one is kept and the
// thread ends on it once the call has returned.
void lf_dispatch(SIMCONNECT_RECV* msg, DWORD cbData, void*) {
    if (msg == nullptr || lf_outcome.error) return;
    try {
        lf_handle(*msg, cbData);
    } catch (...) {
        lf_outcome.error = std::current_exception();
    }
}

// --- Endings -------------------------------------------------------------------------------

// The link cannot be used any more: nothing is sent and the flight counts as not running.
void lf_markLinkDead() {
    linkBroken.store(true);
    lf_setSimRunning(false);
}

// The thread's catch rows.
void lf_endOnError(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const UserErrorException& e) {
        // The error stays on the message line; the session goes on (for 78 the user may
        // enter another install path, which restarts it).
        const std::string_view what = e.what();
        gf_showError(what.empty() ? std::string_view("Unknown exception") : what);
        lf_markLinkDead();
    } catch (const std::exception& e) {
        gf_showError(e.what());
        lf_markLinkDead();
        gf_hookSimNoLongerConnected();
    } catch (...) {
        gf_showError(fmt::format("Exception in {}", "SimClient"));
        lf_markLinkDead();
        gf_hookSimNoLongerConnected();
    }
}

// --- The session's thread ------------------------------------------------------------------

// The longest the thread sleeps on the connection before it looks at its token again; a stop
// request also wakes it at once (StopWake). Real time: it bounds the reaction to a stop, not
// a period of the link.
constexpr DWORD lf_waitLimitMs = 100;

// A descriptor that becomes readable when a stop is requested on the token, for the wait on
// the connection.
class StopWake {
public:
    explicit StopWake(const std::stop_token& token) : onStop_(token, [this] { signal(); }) {}
    StopWake(const StopWake&) = delete;
    StopWake& operator=(const StopWake&) = delete;
    // -1 when no descriptor could be made: the wait then ends by its time limit only.
    int fd() const { return fd_.fd; }

private:
    struct OwnedFd {
        int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        ~OwnedFd() {
            if (fd >= 0) ::close(fd);
        }
    };
    void signal() const {
        if (fd_.fd < 0) return;
        const std::uint64_t one = 1;
        (void)!::write(fd_.fd, &one, sizeof one);
    }
    // In this order: the callback is gone (a running one finished) before the descriptor closes.
    OwnedFd fd_;
    std::stop_callback<std::function<void()>> onStop_;
};

std::mutex lf_threadMutex;
std::jthread lf_thread;  // guarded by lf_threadMutex

}  // namespace

bool gf_simClientTryOpen() {
    ThreadState& t = gf_threadState();
    if (!t.waitingShown.exchange(true)) {
        gf_showInfo(fmt::format("Waiting for Prepar3Dv{} ...", gf_p3dVersionFromInstallPath()), true);
        gf_flushLog();
        gf_windowState().invalidate(bands::message);
    }
    HANDLE h = nullptr;
    if (SimConnect_Open(&h, lf_appName, nullptr, 0, nullptr, 0) < 0 || h == nullptr) return false;
    notYetConnected.store(false);
    // The handle becomes visible to other threads only once the vocabulary is declared.
    lf_defineSimData(h);
    t.frameCounter = 0;
    std::lock_guard lock(simConnectMutex);
    gf_linkQueues().handle.store(h);
    return true;
}

bool gf_simClientDispatch() {
    HANDLE h = gf_linkQueues().handle.load();
    if (h == nullptr) return false;
    lf_outcome = {};
    const HRESULT hr = SimConnect_CallDispatch(h, lf_dispatch, nullptr);
    if (lf_outcome.error) {
        lf_endOnError(lf_outcome.error);
        lf_outcome = {};
        return false;
    }
    if (lf_outcome.quit || hr < 0) {
        // Quit, or a connection that is gone (a crash): the session cannot go on.
        gf_log(lf_outcome.quit ? "SimConnect: simulator quits" : "SimConnect: connection lost");
        lf_markLinkDead();
        gf_hookSimNoLongerConnected();
        lf_outcome = {};
        return false;
    }
    return true;
}

void gf_simClientLeave() {
    try {
        lf_rememberUserStand();
    } catch (const std::exception& e) {
        gf_logError(fmt::format("lf_rememberUserStand: {}", e.what()));
    }
    gf_windowState().writeValue(&MainWindowState::simConnected, false, bands::status);
    std::lock_guard lock(simConnectMutex);
    HANDLE h = gf_linkQueues().handle.exchange(nullptr);
    if (h == nullptr) return;
    if (SimConnect_Close(h) >= 0)
        gf_log("SimConnect closed ok");
    else
        gf_logError("Closing SimConnect failed?!");
}

void SimClient(std::stop_token token) {
    using namespace std::chrono_literals;
    // Seen in the thread lists of top and debuggers; and how a benchmark tells this thread.
    (void)::pthread_setname_np(::pthread_self(), "SimClient");
    try {
        bool connected = false;
        while (!gf_stopping() && !token.stop_requested()) {
            if (gf_simClientTryOpen()) {
                connected = true;
                break;
            }
            gf_clock().sleepFor(100ms);
        }
        // Windows needs its timer resolution raised to 1 ms around this loop; the waits here
        // are precise enough without it.
        if (connected) {
            const StopWake wake(token);
            std::optional<std::chrono::steady_clock::time_point> lastDispatch;
            while (!token.stop_requested()) {
                // Asleep until the simulator sends something: an idle link costs nothing,
                // and a message is handled as soon as it comes.
                const HRESULT waited = SimConnect_WaitForMessage(gf_linkQueues().handle.load(), lf_waitLimitMs, wake.fd());
                if (token.stop_requested()) break;
                if (waited == S_FALSE) continue;
                // At most one dispatch a millisecond: what comes sooner waits for the rest of
                // it and is handed over with what follows.
                if (lastDispatch) {
                    const auto since = gf_clock().steadyNow() - *lastDispatch;
                    if (since < 1ms) gf_clock().sleepFor(1ms - since);
                }
                if (!gf_simClientDispatch()) break;
                lastDispatch = gf_clock().steadyNow();
            }
        }
    } catch (...) {
        lf_endOnError(std::current_exception());
    }
    gf_simClientLeave();
}

void gf_startSimClient() {
    std::lock_guard lock(lf_threadMutex);
    if (lf_thread.joinable()) {
        lf_thread.request_stop();
        lf_thread.join();
    }
    lf_thread = std::jthread(SimClient);
}

void gf_stopSimClient() {
    std::lock_guard lock(lf_threadMutex);
    if (!lf_thread.joinable()) return;
    lf_thread.request_stop();
    lf_thread.join();
}

bool gf_simClientRunning() {
    std::lock_guard lock(lf_threadMutex);
    return lf_thread.joinable();
}

}  // namespace qdx
