/*
 * Plays the simulator's end of a SimConnect-style connection from a scenario, without any
 * networking of its own. handlePacket decodes one client call and passes it to its handler, which
 * changes the world, queues work for a later frame or answers with an exception record. step
 * advances one frame: scripted events, movement, due creations, queued data requests, frame events
 * and track samples, in that order. Outgoing records collect in a buffer per client until
 * takeOutput collects them. A client must be made with connect and must send Open before other
 * calls; once quit or crash has set the ending, step does nothing more.
 */
#include "world.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fstream>
#include <numbers>
#include <stdexcept>
#include <utility>

#include <fmt/format.h>
#include <gsl/narrow>
#include <pugixml.hpp>

namespace qdx::sim {

namespace {

using nlohmann::json;
using simproto::Call;
using simproto::ProtocolError;
using simproto::Reader;
using simproto::Writer;

constexpr double kEarthRadiusM = 6371000.0;
constexpr double kMetresPerNm = 1852.0;
// Radians in one degree: multiply to get radians, divide to get back to degrees.
constexpr double kDeg = std::numbers::pi / 180.0;
// 1,048,576 bytes; lf_loadFlightPlan refuses a larger file.
constexpr std::size_t kMaxFlightPlanBytes = 1u << 20;

// The sizes are compared first, since std::equal is given no end for b and would read past a
// shorter one. The casts to unsigned char are needed because std::tolower is undefined for
// negative char values, which letters beyond ASCII can give.
bool lf_equalNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}


// Great-circle distance by the haversine formula on a sphere. One degree of latitude gives about
// 111,195 m.
double lf_distanceM(double lat1, double lon1, double lat2, double lon2) {
    const double p1 = lat1 * kDeg, p2 = lat2 * kDeg;
    const double dp = (lat2 - lat1) * kDeg, dl = (lon2 - lon1) * kDeg;
    const double a = std::sin(dp / 2) * std::sin(dp / 2) + std::cos(p1) * std::cos(p2) * std::sin(dl / 2) * std::sin(dl / 2);
    // Rounding can push the root slightly above 1 for points on opposite sides of the globe, where
    // asin would return NaN.
    return 2 * kEarthRadiusM * std::asin(std::min(1.0, std::sqrt(a)));
}

// Moves a point in place along a great circle that starts at the given heading. Both results are
// worked out from copies in radians, so lat may be overwritten before lon is.
void lf_destination(double& lat, double& lon, double headingDeg, double metres) {
    const double d = metres / kEarthRadiusM;
    const double p1 = lat * kDeg, l1 = lon * kDeg, h = headingDeg * kDeg;
    const double p2 = std::asin(std::sin(p1) * std::cos(d) + std::cos(p1) * std::sin(d) * std::cos(h));
    const double l2 = l1 + std::atan2(std::sin(h) * std::sin(d) * std::cos(p1), std::cos(d) - std::sin(p1) * std::sin(p2));
    lat = p2 / kDeg;
    // Brings the longitude back to -180..180 after crossing the date line: 180.5 becomes -179.5.
    lon = std::remainder(l2 / kDeg, 360.0);
}

// Century years count only when divisible by 400: 2000 is a leap year, 1900 is not.
bool lf_isLeap(std::int64_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// The spelling here is what a subscription stores, and the send functions compare it exactly with
// their own literals. A name changed here must be changed there too.
const char* const kSystemEvents[] = {"Sim",          "ObjectAdded", "ObjectRemoved", "PositionChanged",
                                     "FlightLoaded", "Frame",       "Pause",         "PauseFrame"};

// onMapClientEvent stores these spellings, and lf_lightBit and onTransmitEvent compare against
// them exactly. An event added here also needs a branch in one of those two, otherwise it maps
// without error but has no effect.
const char* const kClientEvents[] = {
    "BEACON_LIGHTS_SET",  "NAV_LIGHTS_SET",    "TAXI_LIGHTS_SET",
    "STROBES_SET",        "LANDING_LIGHTS_SET", "CABIN_LIGHTS_SET",
    "LOGO_LIGHTS_SET",    "ALL_LIGHTS_TOGGLE", "FREEZE_LATITUDE_LONGITUDE_SET",
    "FREEZE_ALTITUDE_SET", "FREEZE_ATTITUDE_SET", "FLAPS_SET",
    "SPOILERS_SET",       "GEAR_SET",          "ENGINE_AUTO_START",
    "ENGINE_AUTO_SHUTDOWN", "THROTTLE_SET",
};

// Zero means the event does not switch a single light, and onTransmitEvent then goes on to its
// other events.
std::uint32_t lf_lightBit(std::string_view event) {
    if (event == "NAV_LIGHTS_SET") return kLightNav;
    if (event == "BEACON_LIGHTS_SET") return kLightBeacon;
    if (event == "LANDING_LIGHTS_SET") return kLightLanding;
    if (event == "TAXI_LIGHTS_SET") return kLightTaxi;
    if (event == "STROBES_SET") return kLightStrobe;
    if (event == "LOGO_LIGHTS_SET") return kLightLogo;
    if (event == "CABIN_LIGHTS_SET") return kLightCabin;
    return 0;
}

// Names come out in table order, not in bit order, and a bit without a table entry gives no name.
json lf_lightNames(std::uint32_t mask) {
    static const std::pair<std::uint32_t, const char*> names[] = {
        {kLightNav, "nav"},     {kLightBeacon, "beacon"}, {kLightLanding, "landing"},         {kLightTaxi, "taxi"},
        {kLightStrobe, "strobe"}, {kLightPanel, "panel"},   {kLightRecognition, "recognition"}, {kLightWing, "wing"},
        {kLightLogo, "logo"},   {kLightCabin, "cabin"}};
    json a = json::array();
    for (const auto& [bit, name] : names)
        if (mask & bit) a.push_back(name);
    return a;
}

// For the trace only; an id without a case shows as "?" with its number still in the trace entry.
std::string_view lf_recordName(DWORD id) {
    switch (id) {
        case SIMCONNECT_RECV_ID_EXCEPTION: return "EXCEPTION";
        case SIMCONNECT_RECV_ID_OPEN: return "OPEN";
        case SIMCONNECT_RECV_ID_QUIT: return "QUIT";
        case SIMCONNECT_RECV_ID_EVENT: return "EVENT";
        case SIMCONNECT_RECV_ID_EVENT_OBJECT_ADDREMOVE: return "EVENT_OBJECT_ADDREMOVE";
        case SIMCONNECT_RECV_ID_EVENT_FILENAME: return "EVENT_FILENAME";
        case SIMCONNECT_RECV_ID_EVENT_FRAME: return "EVENT_FRAME";
        case SIMCONNECT_RECV_ID_SIMOBJECT_DATA: return "SIMOBJECT_DATA";
        case SIMCONNECT_RECV_ID_SIMOBJECT_DATA_BYTYPE: return "SIMOBJECT_DATA_BYTYPE";
        case SIMCONNECT_RECV_ID_ASSIGNED_OBJECT_ID: return "ASSIGNED_OBJECT_ID";
        case simproto::kRecordFailCalls: return "FAIL_CALLS";
        default: return "?";
    }
}

// A fixed-size text field: the bytes, cut or padded with NULs (a text of the full length
// has no terminator, as a 32-byte ATC id of the real simulator).
void lf_fixedText(Writer& w, const std::string& s, std::size_t n) {
    // For n = 32, "N123" is written as 4 bytes and then 28 NULs.
    const std::size_t k = std::min(s.size(), n);
    w.raw(s.data(), k);
    for (std::size_t i = k; i < n; ++i) w.raw("\0", 1);
}

// Treats a null string from the client as an empty one. onAddToDataDefinition reads its strings
// directly instead, because it traces null and empty differently.
std::string lf_str(Reader& r) { return r.str().value_or(std::string()); }

// Reads and checks a flight plan file, first under the path as given and then with ".pln" added,
// so a client may leave the extension off. On failure it returns nothing and puts the reason into
// *why; on success the plan carries the path that really opened.
std::optional<FlightPlan> lf_loadFlightPlan(const std::string& path, std::string* why) {
    std::string used = path;
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        used = path + ".pln";
        // A successful open clears the fail state left by the first attempt, so the stream can be
        // used again.
        in.open(used, std::ios::binary);
    }
    if (!in) {
        *why = "cannot read";
        return std::nullopt;
    }
    // Asks for one byte more than the limit, so an oversized file shows by its length without
    // being read whole. A file of exactly 1,048,576 bytes still passes.
    std::string text(kMaxFlightPlanBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A short read sets the stream's fail bit, which is expected here; gcount tells how much
    // really arrived.
    text.resize(static_cast<std::size_t>(in.gcount()));
    if (text.size() > kMaxFlightPlanBytes) {
        *why = "too large";
        return std::nullopt;
    }
    pugi::xml_document doc;
    const auto res = doc.load_buffer(text.data(), text.size());
    if (!res) {
        *why = res.description();
        return std::nullopt;
    }
    // pugixml returns an empty node for a missing child, and looking further into an empty node is
    // harmless, so one check after both lookups is enough.
    const pugi::xml_node root = doc.child("SimBase.Document");
    const pugi::xml_node plan = root.child("FlightPlan.FlightPlan");
    if (!root || std::string_view(root.attribute("Type").as_string()) != "AceXML" || !plan) {
        *why = "not an AceXML flight plan";
        return std::nullopt;
    }
    const pugi::xml_node type = plan.child("FPType"), dep = plan.child("DepartureID"), dest = plan.child("DestinationID");
    if (!type || !dep || !dest) {
        *why = "FPType, DepartureID or DestinationID missing";
        return std::nullopt;
    }
    FlightPlan fp{used, type.text().as_string(), dep.text().as_string(), dest.text().as_string()};
    // The comparison is case-sensitive: "ifr" is refused.
    if (fp.type != "IFR" && fp.type != "VFR") {
        *why = "FPType is neither IFR nor VFR";
        return std::nullopt;
    }
    return fp;
}

}  // namespace

// The initialisers after the first read the member scenario_, not the parameter, which has been
// moved from by then. scenario_ must therefore stay declared ahead of the members filled from it.
World::World(Scenario scenario, Trace& trace)
    : scenario_(std::move(scenario)),
      trace_(trace),
      running_(scenario_.running),
      paused_(scenario_.paused),
      createRng_(scenario_.createSeed),
      reportedFrameRate_(scenario_.reportedFrameRate),
      eventDone_(scenario_.events.size(), false) {
    const UserSpec& u = scenario_.user;
    // The user aircraft has the fixed id 1 and lives outside objects_, so the loops over AI
    // objects pass it by.
    user_.id = 1;
    user_.isUser = true;
    user_.helicopter = u.helicopter;
    user_.title = u.title;
    user_.atcModel = u.atcModel;
    user_.atcId = u.atcId;
    user_.staticCgFt = u.staticCgFt;
    user_.staticPitchDeg = u.staticPitchDeg;
    user_.lights = u.lights;
    user_.enginesRunning = true;
    // Gives the user aircraft its position before the first step, so calls that arrive earlier
    // already see it on its trajectory.
    updateUser();
    // newObjectId adds one before it returns, so an aiIdBase of 1000 makes 1000 the first new id.
    // The lower bound of 1 keeps new ids clear of the user aircraft.
    highestId_ = std::max<DWORD>(1, scenario_.aiIdBase - 1);
    for (const ObjectSpec& spec : scenario_.objects) {
        SimObject o;
        if (spec.id) {
            // Id 0 stands for "not assigned yet" in addObject and 1 is the user aircraft. An id
            // given automatically to an earlier object of this list counts as taken too, so the
            // order of the scenario's objects matters.
            if (*spec.id <= 1 || objects_.count(*spec.id))
                throw std::runtime_error(fmt::format("scenario: object id {} is taken", *spec.id));
            o.id = *spec.id;
            // Without this, newObjectId could later count up to this id and hand it out a second
            // time.
            highestId_ = std::max(highestId_, o.id);
        }
        fillFromSpec(o, spec);
        // Not announced, since no client can be connected while the world is being built.
        addObject(std::move(o), false);
    }
}

// --- Clients -----------------------------------------------------------------------------

ClientId World::connect() {
    // Ids count up and are not handed out again, so the owner id left on an object cannot come to
    // mean a later client.
    const ClientId id = nextClient_++;
    clients_[id].id = id;
    traceWorld("connected", {{"client", id}});
    return id;
}

// Forgets the client along with its unread output, so takeOutput has to come first if the last
// records matter. An unknown id is ignored, which makes a second call harmless.
void World::disconnect(ClientId id, std::string_view why) {
    auto it = clients_.find(id);
    if (it == clients_.end()) return;
    // Erased before its objects are removed, so the ObjectRemoved events below go only to the
    // clients that remain.
    clients_.erase(it);
    traceWorld("disconnected", {{"client", id}, {"why", why}});
    // A creation still waiting would otherwise outlive the client that asked for it.
    std::erase_if(pending_, [&](const PendingCreation& p) { return p.client == id; });
    if (scenario_.removeOnClose) {
        // The ids are gathered first because removeObject erases from objects_, which must not
        // happen during the loop over it.
        std::vector<DWORD> owned;
        for (const auto& [oid, o] : objects_)
            if (o.owner == id) owned.push_back(oid);
        for (DWORD oid : owned) removeObject(oid, "client closed");
    }
}

// Returns a copy of the ids, so the caller can disconnect clients while going through them.
std::vector<ClientId> World::clients() const {
    std::vector<ClientId> ids;
    for (const auto& [id, c] : clients_) ids.push_back(id);
    return ids;
}

// Hands the collected bytes over and leaves the buffer empty, so each record is delivered once. An
// unknown client gives an empty result.
std::vector<std::uint8_t> World::takeOutput(ClientId id) {
    auto it = clients_.find(id);
    if (it == clients_.end()) return {};
    return std::exchange(it->second.out, {});
}

// Two kinds of failure are kept apart. A packet that breaks the protocol throws ProtocolError to
// the caller, while a well-formed call with a bad name, id or value gets an exception record and
// the connection goes on.
void World::handlePacket(ClientId id, const simproto::PacketHeader& h, Reader& r) {
    auto it = clients_.find(id);
    if (it == clients_.end()) throw ProtocolError("unknown client");
    Client& c = it->second;
    const auto call = static_cast<Call>(h.call);
    if (!c.opened && call != Call::Open) throw ProtocolError("call before Open");
    if (c.opened && call == Call::Open) throw ProtocolError("second Open");
    // lastPacket is the default sendId of a scripted exception. currentPacket_ is what the
    // handlers put into their exception records, so both must be set before the dispatch.
    c.lastPacket = h.packetId;
    currentPacket_ = h.packetId;
    switch (call) {
        case Call::Open: onOpen(c, r); break;
        case Call::Close:
            // Close is only checked and traced; the client stays in clients_ until disconnect is
            // called.
            r.expectEnd();
            if (trace_.enabled()) traceCall(c, h.packetId, "Close", json::object());
            break;
        case Call::SubscribeToSystemEvent: onSubscribe(c, r); break;
        case Call::AddToDataDefinition: onAddToDataDefinition(c, r); break;
        case Call::MapClientEventToSimEvent: onMapClientEvent(c, r); break;
        case Call::AddClientEventToNotificationGroup: onAddToGroup(c, r); break;
        case Call::SetNotificationGroupPriority: onGroupPriority(c, r); break;
        case Call::RequestDataOnSimObject: onRequestData(c, r); break;
        case Call::RequestDataOnSimObjectType: onRequestDataByType(c, r); break;
        case Call::SetDataOnSimObject: onSetData(c, r); break;
        case Call::TransmitClientEvent: onTransmitEvent(c, r); break;
        case Call::AICreateNonATCAircraft: onCreate(c, r); break;
        case Call::AIReleaseControl: onRelease(c, r); break;
        case Call::AIRemoveObject: onRemove(c, r); break;
        case Call::AISetAircraftFlightPlan: onFlightPlan(c, r); break;
        default: throw ProtocolError(fmt::format("unknown call {}", h.call));
    }
}

// --- Calls ---------------------------------------------------------------------------------

void World::onOpen(Client& c, Reader& r) {
    const std::uint32_t version = r.u32();
    c.name = lf_str(r);
    const std::uint32_t configIndex = r.u32();
    r.expectEnd();
    // Set before the version check: a client that is told VERSION_MISMATCH still counts as opened,
    // and a second Open from it raises ProtocolError.
    c.opened = true;
    if (trace_.enabled())
        traceCall(c, currentPacket_, "Open", {{"name", c.name}, {"protocol", version}, {"configIndex", configIndex}});
    if (version != simproto::kProtocolVersion) {
        // The last argument names the faulty parameter of the call, counted from 1. The other
        // handlers do the same, and 0 is used when no single parameter is to blame.
        sendException(c, SIMCONNECT_EXCEPTION_VERSION_MISMATCH, currentPacket_, 1);
        return;
    }
    Writer w;
    lf_fixedText(w, scenario_.nameBytes, 256);
    // The same version numbers fill both the application's and SimConnect's version fields of the
    // OPEN record.
    for (int k = 0; k < 2; ++k)
        for (std::uint32_t v : scenario_.version) w.u32(v);
    sendRecord(c, SIMCONNECT_RECV_ID_OPEN, w, [&] {
        return json{{"name", scenario_.nameBytes},
                    {"version", {scenario_.version[0], scenario_.version[1], scenario_.version[2], scenario_.version[3]}}};
    });
}

void World::onSubscribe(Client& c, Reader& r) {
    const DWORD id = r.u32();
    const std::string name = lf_str(r);
    r.expectEnd();
    if (trace_.enabled()) traceCall(c, currentPacket_, "SubscribeToSystemEvent", {{"event", id}, {"name", name}});
    const char* canonical = nullptr;
    // Matches without regard to case but keeps the table's spelling, which the exact comparisons
    // in the send functions depend on.
    for (const char* n : kSystemEvents)
        if (lf_equalNoCase(n, name)) canonical = n;
    if (canonical == nullptr) {
        sendException(c, SIMCONNECT_EXCEPTION_NAME_UNRECOGNIZED, currentPacket_, 2);
        return;
    }
    // Keyed by the client's event id: subscribing again with the same id replaces the name, while
    // two ids for one name each get their own record.
    c.systemEvents[id] = canonical;
    const std::string_view n(canonical);
    if (n == "Sim" || n == "Pause") {
        // Told at once, so a client that connects to a running (or paused) flight learns it.
        const DWORD state = (n == "Sim" ? running_ : paused_) ? 1 : 0;
        Writer w;
        // The first word is the notification group, which a system event does not have.
        w.u32(SIMCONNECT_UNUSED);
        w.u32(id);
        w.u32(state);
        sendRecord(c, SIMCONNECT_RECV_ID_EVENT, w, [&] { return json{{"event", id}, {"data", state}}; });
    }
}

// Checks the datum name, then the unit, then the type, and stops at the first that fails, so one
// call yields at most one exception. A refused datum leaves the definition as it was. epsilon and
// datumId are only traced.
void World::onAddToDataDefinition(Client& c, Reader& r) {
    const DWORD def = r.u32();
    const std::optional<std::string> datumName = r.str();
    const std::optional<std::string> unitsName = r.str();
    const auto type = static_cast<SIMCONNECT_DATATYPE>(r.u32());
    const float epsilon = r.f32();
    const DWORD datumId = r.u32();
    r.expectEnd();
    if (trace_.enabled())
        traceCall(c, currentPacket_, "AddToDataDefinition",
                  {{"define", def},
                   {"datum", datumName ? json(*datumName) : json(nullptr)},
                   {"units", unitsName ? json(*unitsName) : json(nullptr)},
                   {"type", gf_typeName(type)},
                   {"epsilon", epsilon},
                   {"datumId", datumId}});
    int index = 0;
    // gf_findDatum also fills index, which valueOf and applyValue use to pick the throttle lever.
    const DatumInfo* info = datumName ? gf_findDatum(*datumName, &index) : nullptr;
    if (info == nullptr) {
        sendException(c, SIMCONNECT_EXCEPTION_NAME_UNRECOGNIZED, currentPacket_, 2);
        return;
    }
    const bool text = info->dim == Dim::Text;
    // The unit must exist and must measure the same dimension as the datum, so a length unit on an
    // angle is refused. A null unit name is looked up as empty text.
    const std::optional<UnitInfo> unit = gf_findUnit(unitsName.value_or(""));
    if (!unit || unit->dim != info->dim) {
        sendException(c, SIMCONNECT_EXCEPTION_NAME_UNRECOGNIZED, currentPacket_, 3);
        return;
    }
    // Texts must be requested as a text type and numbers as a number type; nothing is converted
    // between the two.
    if (text ? !gf_isTextType(type) : !gf_isNumberType(type)) {
        sendException(c, SIMCONNECT_EXCEPTION_NAME_UNRECOGNIZED, currentPacket_, 4);
        return;
    }
    // The definition comes into being with its first accepted datum. If all datums were refused,
    // the id stays unknown and later requests for it get UNRECOGNIZED_ID.
    Definition& d = c.definitions[def];
    d.datums.push_back({*datumName, info, *unit, type, index});
    // A STRINGV has no fixed length, so such a definition has no usable total size and onSetData
    // refuses it. Otherwise the sizes add up: three FLOAT64 and one INT32 make 28 bytes.
    if (type == SIMCONNECT_DATATYPE_STRINGV)
        d.variable = true;
    else
        d.size += gf_typeSize(type);
}

void World::onMapClientEvent(Client& c, Reader& r) {
    const DWORD id = r.u32();
    const std::string name = lf_str(r);
    r.expectEnd();
    if (trace_.enabled()) traceCall(c, currentPacket_, "MapClientEventToSimEvent", {{"event", id}, {"name", name}});
    // Stores the table's spelling, so "flaps_set" is kept as "FLAPS_SET" and onTransmitEvent can
    // compare exactly. Mapping the same id again replaces its event.
    for (const char* n : kClientEvents) {
        if (lf_equalNoCase(n, name)) {
            c.clientEvents[id] = n;
            return;
        }
    }
    sendException(c, SIMCONNECT_EXCEPTION_NAME_UNRECOGNIZED, currentPacket_, 2);
}

void World::onAddToGroup(Client& c, Reader& r) {
    const DWORD group = r.u32();
    const DWORD event = r.u32();
    const std::int32_t maskable = r.i32();
    r.expectEnd();
    if (trace_.enabled())
        traceCall(c, currentPacket_, "AddClientEventToNotificationGroup",
                  {{"group", group}, {"event", event}, {"maskable", maskable != 0}});
    // The event id is accepted whether or not it has been mapped, and adding it twice lists it
    // twice.
    c.groups[group].push_back(event);
}

void World::onGroupPriority(Client& c, Reader& r) {
    const DWORD group = r.u32();
    const DWORD priority = r.u32();
    r.expectEnd();
    if (trace_.enabled())
        traceCall(c, currentPacket_, "SetNotificationGroupPriority", {{"group", group}, {"priority", priority}});
    // The group need not have any events yet, and a later priority replaces the earlier one.
    c.groupPriority[group] = priority;
}

// Only files the request; answerRequests sends the data during a later step. The definition and
// the object must exist now, and are looked up again when the answer is due because the object may
// be gone by then. flags, origin, interval and limit are only traced.
void World::onRequestData(Client& c, Reader& r) {
    const DWORD req = r.u32(), def = r.u32(), obj = r.u32(), period = r.u32();
    const DWORD flags = r.u32(), origin = r.u32(), interval = r.u32(), limit = r.u32();
    r.expectEnd();
    if (trace_.enabled())
        traceCall(c, currentPacket_, "RequestDataOnSimObject",
                  {{"request", req},
                   {"define", def},
                   {"object", obj},
                   {"period", period},
                   {"flags", flags},
                   {"origin", origin},
                   {"interval", interval},
                   {"limit", limit}});
    if (!c.definitions.count(def)) {
        sendException(c, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID, currentPacket_, 2);
        return;
    }
    if (findObject(obj) == nullptr) {
        sendException(c, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID, currentPacket_, 3);
        return;
    }
    // SIMCONNECT_PERIOD_SECOND is the highest value of the enumeration, so this refuses anything
    // outside it.
    if (period > SIMCONNECT_PERIOD_SECOND) {
        sendException(c, SIMCONNECT_EXCEPTION_ERROR, currentPacket_, 4);
        return;
    }
    // A request id names one request: a new one replaces the running one.
    c.periodic.erase(req);
    // The erase above has already ended a periodic request under this id, which is all that
    // PERIOD_NEVER needs. A nextDue of -1 marks a new request as due at the first opportunity.
    if (period == SIMCONNECT_PERIOD_ONCE)
        c.once.push_back({req, def, obj, false, 0, 0});
    else if (period != SIMCONNECT_PERIOD_NEVER)
        c.periodic[req] = {def, obj, period, -1};
}

void World::onRequestDataByType(Client& c, Reader& r) {
    const DWORD req = r.u32(), def = r.u32(), radius = r.u32(), type = r.u32();
    r.expectEnd();
    if (trace_.enabled())
        traceCall(c, currentPacket_, "RequestDataOnSimObjectType",
                  {{"request", req}, {"define", def}, {"radius", radius}, {"type", type}});
    if (!c.definitions.count(def)) {
        sendException(c, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID, currentPacket_, 2);
        return;
    }
    // The radius is in metres, so the limit is 200 km; exactly 200000 is still accepted.
    if (radius > 200000) {
        sendException(c, SIMCONNECT_EXCEPTION_OUT_OF_BOUNDS, currentPacket_, 3);
        return;
    }
    // User, all, aircraft and helicopter come first in the enumeration. The types after them, such
    // as boats and ground vehicles, do not occur in this world and are refused.
    if (type > SIMCONNECT_SIMOBJECT_TYPE_HELICOPTER) {
        sendException(c, SIMCONNECT_EXCEPTION_ERROR, currentPacket_, 4);
        return;
    }
    // The object id of 0 is a filler: answerRequests searches by radius and type when byType is
    // true.
    c.once.push_back({req, def, 0, true, radius, type});
}

// Writes a block of values, laid out as the definition says, to one object. The call is decoded
// before it is traced, so that the trace can show the values and whether they were applied, and
// the trace entry comes before an exception record caused by it.
void World::onSetData(Client& c, Reader& r) {
    const DWORD def = r.u32(), obj = r.u32(), flags = r.u32(), count = r.u32(), unitSize = r.u32();
    // A count of 0 means one element. The product is taken in 64 bits, since two 32-bit numbers
    // could overflow: count 2 with unitSize 48 must leave exactly 96 bytes.
    const std::uint64_t units = count == 0 ? 1 : count;
    if (units * unitSize != r.left()) throw ProtocolError("SetDataOnSimObject: data size does not match");
    const std::vector<std::uint8_t> data = r.bytes(r.left());

    auto dit = c.definitions.find(def);
    SimObject* o = findObject(obj);
    // The size sent must match the definition exactly, which also guarantees that the reads below
    // stay inside each element.
    const bool sizeOk = dit != c.definitions.end() && !dit->second.variable && dit->second.size == unitSize;
    json values = json::array();
    if (sizeOk && o != nullptr) {
        const Definition& d = dit->second;
        // The elements all go to the same object one after the other, so for a given field the
        // last one wins.
        for (std::uint64_t u = 0; u < units; ++u) {
            Reader vr(data.data() + u * unitSize, unitSize);
            for (const Datum& datum : d.datums) {
                double v = 0;
                switch (datum.type) {
                    case SIMCONNECT_DATATYPE_INT32: v = vr.i32(); break;
                    case SIMCONNECT_DATATYPE_INT64: {
                        std::int64_t x = 0;
                        // The bytes are copied out because the buffer promises no alignment for a
                        // 64-bit number.
                        const auto b = vr.bytes(8);
                        std::memcpy(&x, b.data(), 8);
                        v = static_cast<double>(x);
                        break;
                    }
                    case SIMCONNECT_DATATYPE_FLOAT32: v = vr.f32(); break;
                    case SIMCONNECT_DATATYPE_FLOAT64: v = vr.f64(); break;
                    // The text's bytes must still be consumed, or the next datum would be read
                    // from the wrong offset. The continue goes on with the next datum, so a text
                    // is neither traced nor applied.
                    default: (void)vr.bytes(gf_typeSize(datum.type)); continue;  // texts are not written
                }
                if (trace_.enabled()) values.push_back(v);
                // Values of read-only datums are decoded and traced, then ignored without an
                // exception. The division undoes the multiplication in encodeDatum: 30.48 sent in
                // metres, at 0.3048 metres per foot, is stored as 100 ft.
                if (datum.info->settable) applyValue(datum, *o, v / datum.unit.perCanonical);
            }
        }
        // Counts calls, not elements or values: a call with three elements adds one here and one
        // to the world's total.
        ++o->positionUpdates;
        o->lastSetFrame = frame_;
        ++positionUpdates_;
    }
    if (trace_.enabled())
        traceCall(c, currentPacket_, "SetDataOnSimObject",
                  {{"define", def},
                   {"object", obj},
                   {"flags", flags},
                   {"count", count},
                   {"unitSize", unitSize},
                   {"values", values},
                   {"applied", sizeOk && o != nullptr}});
    // When several things are wrong only the first is reported: definition, then object, then
    // size.
    if (dit == c.definitions.end())
        sendException(c, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID, currentPacket_, 1);
    else if (o == nullptr)
        sendException(c, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID, currentPacket_, 2);
    else if (!sizeOk)
        sendException(c, SIMCONNECT_EXCEPTION_INVALID_DATA_SIZE, currentPacket_, 5);
}

// Acts on the object at once and sends no confirmation. The object is checked before the event id,
// so when both are bad the client hears about the object. group and flags are only traced.
void World::onTransmitEvent(Client& c, Reader& r) {
    const DWORD obj = r.u32(), event = r.u32(), data = r.u32(), group = r.u32(), flags = r.u32();
    r.expectEnd();
    auto eit = c.clientEvents.find(event);
    if (trace_.enabled())
        traceCall(c, currentPacket_, "TransmitClientEvent",
                  {{"object", obj},
                   {"event", event},
                   {"name", eit == c.clientEvents.end() ? json(nullptr) : json(eit->second)},
                   {"data", data},
                   {"group", group},
                   {"flags", flags}});
    SimObject* o = findObject(obj);
    if (o == nullptr) {
        sendException(c, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID, currentPacket_, 1);
        return;
    }
    if (eit == c.clientEvents.end()) {
        sendException(c, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID, currentPacket_, 2);
        return;
    }
    const std::string& name = eit->second;
    // Any nonzero data switches the light on and 0 switches it off; the other bits of the mask
    // keep their state.
    if (const std::uint32_t bit = lf_lightBit(name)) {
        o->lights = data != 0 ? (o->lights | bit) : (o->lights & ~bit);
    } else if (name == "ALL_LIGHTS_TOGGLE") {
        // Flips each light by itself, so with some lights on and some off the lit ones go out and
        // the dark ones come on.
        o->lights ^= kLightAll;
    } else if (name == "FREEZE_LATITUDE_LONGITUDE_SET") {
        o->freezeLatLon = data != 0;
    } else if (name == "FREEZE_ALTITUDE_SET") {
        o->freezeAltitude = data != 0;
    } else if (name == "FREEZE_ATTITUDE_SET") {
        o->freezeAttitude = data != 0;
    } else if (name == "FLAPS_SET") {
        o->flaps = data;
        // Fault mode: the simulator hands the object back to its AI, as some models do.
        if (scenario_.flapsReturnsControl && !o->isUser) o->aiControlled = true;
    } else if (name == "SPOILERS_SET") {
        o->spoilers = data;
    } else if (name == "GEAR_SET") {
        o->gearDown = data != 0;
    } else if (name == "ENGINE_AUTO_START") {
        o->enginesRunning = true;
    } else if (name == "ENGINE_AUTO_SHUTDOWN") {
        o->enginesRunning = false;
    } else if (name == "THROTTLE_SET") {
        o->throttle = data;
    }
}

// Checks the request and queues it; the aircraft itself is made later by createObject. The client
// learns its id from an ASSIGNED_OBJECT_ID record, not from an answer to this call.
void World::onCreate(Client& c, Reader& r) {
    PendingCreation p;
    const std::string title = lf_str(r);
    p.tail = lf_str(r);
    p.init.Latitude = r.f64();
    p.init.Longitude = r.f64();
    p.init.Altitude = r.f64();
    p.init.Pitch = r.f64();
    p.init.Bank = r.f64();
    p.init.Heading = r.f64();
    p.init.OnGround = r.u32();
    p.init.Airspeed = r.u32();
    p.request = r.u32();
    r.expectEnd();
    if (trace_.enabled())
        traceCall(c, currentPacket_, "AICreateNonATCAircraft",
                  {{"title", title},
                   {"tail", p.tail},
                   {"lat", p.init.Latitude},
                   {"lon", p.init.Longitude},
                   {"altFt", p.init.Altitude},
                   {"pitchDeg", p.init.Pitch},
                   {"bankDeg", p.init.Bank},
                   {"headingDeg", p.init.Heading},
                   {"onGround", p.init.OnGround},
                   {"airspeed", p.init.Airspeed},
                   {"request", p.request}});
    // The search does not stop at a match, so among models with the same title the last one is
    // used. The pointer goes into scenario_.models, which must stay unchanged while creations are
    // pending.
    for (const ModelSpec& m : scenario_.models)
        if (lf_equalNoCase(m.title, title)) p.model = &m;
    if (p.model == nullptr) {
        sendException(c, SIMCONNECT_EXCEPTION_CREATE_OBJECT_FAILED, currentPacket_, 1);
        return;
    }
    // Pending creations count as well, or a burst of calls could pass the limit before any is
    // completed. With a limit of 10, 8 objects and 2 pending, the next call is refused.
    if (aiCount() + pending_.size() >= scenario_.objectLimit) {
        sendException(c, scenario_.limitException, currentPacket_, 0);
        return;
    }
    p.client = c.id;
    p.sendId = currentPacket_;
    // Drawn without std distributions, whose results differ between libraries.
    const std::uint32_t spread = scenario_.createDelayFramesMax - scenario_.createDelayFramesMin;
    // Both ends of the range are possible: a minimum of 2 and a maximum of 5 give a spread of 3,
    // and the remainder by 4 adds 0 to 3 frames. With equal ends no number is drawn.
    const std::uint32_t delay = scenario_.createDelayFramesMin + (spread == 0 ? 0 : createRng_() % (spread + 1));
    // Counted in unpaused frames, so the delay does not run down during a pause.
    p.readyFrame = unpausedFrames_ + delay;
    // The draw divided by 2^32 lies from 0 up to but not including 1, so a share of 0.25 picks
    // about one creation in four. The number is drawn only when the share is positive, so
    // switching this on also changes the delays that later calls draw.
    if (scenario_.addedAfterRangeRequestShare > 0.0)
        p.afterRangeRequest = static_cast<double>(createRng_()) / 4294967296.0 < scenario_.addedAfterRangeRequestShare;
    pending_.push_back(std::move(p));
}

// Looks up an object for the AI calls and reports the failure itself, so a caller that gets null
// must just return. Index 1 fits because the object is the first parameter in each of these calls.
SimObject* World::findAiObject(Client& c, DWORD id) {
    SimObject* o = findObject(id);
    if (o == nullptr) {
        sendException(c, SIMCONNECT_EXCEPTION_UNRECOGNIZED_ID, currentPacket_, 1);
        return nullptr;
    }
    if (o->isUser) {
        sendException(c, SIMCONNECT_EXCEPTION_OPERATION_INVALID_FOR_OBJECT_TYPE, currentPacket_, 1);
        return nullptr;
    }
    return o;
}

// Releasing ends the drift in moveAi and, if the scenario sets a sink rate, begins the sinking
// there. Ownership is not checked, and the request id is only traced.
void World::onRelease(Client& c, Reader& r) {
    const DWORD obj = r.u32(), req = r.u32();
    r.expectEnd();
    if (trace_.enabled()) traceCall(c, currentPacket_, "AIReleaseControl", {{"object", obj}, {"request", req}});
    SimObject* o = findAiObject(c, obj);
    if (o == nullptr) return;
    o->aiControlled = false;
}

void World::onRemove(Client& c, Reader& r) {
    const DWORD obj = r.u32(), req = r.u32();
    r.expectEnd();
    if (trace_.enabled()) traceCall(c, currentPacket_, "AIRemoveObject", {{"object", obj}, {"request", req}});
    SimObject* o = findAiObject(c, obj);
    if (o == nullptr) return;
    if (scenario_.removeOnlyOwn && o->owner != c.id) {
        // Another client's object, or the simulation's own traffic.
        sendException(c, scenario_.foreignRemovalException, currentPacket_, 1);
        return;
    }
    // o points into objects_ and must not be used after this call.
    removeObject(o->id, "removed by client");
}

void World::onFlightPlan(Client& c, Reader& r) {
    const DWORD obj = r.u32();
    const std::string path = lf_str(r);
    const DWORD req = r.u32();
    r.expectEnd();
    if (trace_.enabled())
        traceCall(c, currentPacket_, "AISetAircraftFlightPlan", {{"object", obj}, {"path", path}, {"request", req}});
    SimObject* o = findAiObject(c, obj);
    if (o == nullptr) return;
    // Stays empty for an empty path, which the trace below then reports as "empty path".
    std::string why;
    std::optional<FlightPlan> fp = path.empty() ? std::nullopt : lf_loadFlightPlan(path, &why);
    if (fp && scenario_.rejectUnknownAirports) {
        // Identifiers are compared without regard to case, so "eddf" matches a listed "EDDF".
        const auto known = [&](const std::string& ident) {
            return std::any_of(scenario_.airports.begin(), scenario_.airports.end(),
                               [&](const std::string& a) { return lf_equalNoCase(a, ident); });
        };
        if (!known(fp->departure) || !known(fp->destination)) {
            why = "unknown airport";
            // From here an unknown airport is handled like a file that could not be loaded.
            fp.reset();
        }
    }
    if (!fp) {
        traceWorld("flightPlanFailed", {{"object", obj}, {"path", path}, {"why", why.empty() ? "empty path" : why}});
        sendException(c, SIMCONNECT_EXCEPTION_LOAD_FLIGHTPLAN_FAILED, currentPacket_, 2);
        return;
    }
    traceWorld("flightPlan", {{"object", obj},
                              {"path", fp->path},
                              {"type", fp->type},
                              {"departure", fp->departure},
                              {"destination", fp->destination}});
    // Reached only with an accepted plan, so a failed call leaves the object's earlier plan in
    // place.
    o->plan = std::move(fp);
}

// --- Records -------------------------------------------------------------------------------

template <class Fields>
void World::sendRecord(Client& c, DWORD id, const Writer& body, Fields&& fields) {
    // The size covers the header too. An exception record has a 12-byte header and three words of
    // body, so it is 24 bytes long.
    const std::size_t size = sizeof(SIMCONNECT_RECV) + body.size();
    const auto put = [&](std::uint32_t v) {
        const auto* b = reinterpret_cast<const std::uint8_t*>(&v);
        c.out.insert(c.out.end(), b, b + 4);
    };
    // The header order is size, version, id. narrow throws instead of writing a cut-off size.
    put(gsl::narrow<std::uint32_t>(size));
    put(simproto::kRecordVersion);
    put(id);
    const auto& bytes = body.buffer();
    c.out.insert(c.out.end(), bytes.begin(), bytes.end());
    // fields is a callable, so the JSON is built only when tracing is on. It is called before
    // returning, which matters because the callers' lambdas capture their locals by reference.
    if (trace_.enabled()) {
        json e{{"t", time_}, {"frame", frame_}, {"dir", "out"}, {"client", c.id}, {"msg", lf_recordName(id)}, {"id", id}};
        e["fields"] = fields();
        trace_.add(e);
    }
}

// sendId is the packet id of the call at fault and index its faulty parameter, so the client can
// match the exception to what it sent.
void World::sendException(Client& c, DWORD exception, DWORD sendId, DWORD index) {
    Writer w;
    w.u32(exception);
    w.u32(sendId);
    w.u32(index);
    sendRecord(c, SIMCONNECT_RECV_ID_EXCEPTION, w,
               [&] { return json{{"exception", exception}, {"sendId", sendId}, {"index", index}}; });
}

// Sends one record for each matching subscription, so a client that subscribed twice under
// different ids gets two.
void World::sendSystemEvent(const std::string& name, DWORD data) {
    for (auto& [cid, c] : clients_) {
        for (const auto& [eid, n] : c.systemEvents) {
            if (n != name) continue;
            Writer w;
            w.u32(SIMCONNECT_UNUSED);
            w.u32(eid);
            w.u32(data);
            sendRecord(c, SIMCONNECT_RECV_ID_EVENT, w, [&] { return json{{"event", eid}, {"name", name}, {"data", data}}; });
        }
    }
}

// Takes the object itself rather than its id, because removeObject calls it when the object is no
// longer in objects_.
void World::sendAddRemove(const std::string& name, const SimObject& o) {
    const DWORD type = o.helicopter ? SIMCONNECT_SIMOBJECT_TYPE_HELICOPTER : SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT;
    for (auto& [cid, c] : clients_) {
        for (const auto& [eid, n] : c.systemEvents) {
            if (n != name) continue;
            Writer w;
            w.u32(SIMCONNECT_UNUSED);
            w.u32(eid);
            w.u32(o.id);
            w.u32(type);
            sendRecord(c, SIMCONNECT_RECV_ID_EVENT_OBJECT_ADDREMOVE, w,
                       [&] { return json{{"event", eid}, {"name", name}, {"object", o.id}, {"type", type}}; });
        }
    }
}

// The record is an ordinary event followed by the file name in a fixed field of 260 bytes and a
// word of flags.
void World::sendFilename(const std::string& file) {
    for (auto& [cid, c] : clients_) {
        for (const auto& [eid, n] : c.systemEvents) {
            if (n != "FlightLoaded") continue;
            Writer w;
            w.u32(SIMCONNECT_UNUSED);
            w.u32(eid);
            w.u32(0);
            lf_fixedText(w, file, 260);
            w.u32(0);
            sendRecord(c, SIMCONNECT_RECV_ID_EVENT_FILENAME, w, [&] { return json{{"event", eid}, {"file", file}}; });
        }
    }
}

void World::sendFrame(const char* name) {
    for (auto& [cid, c] : clients_) {
        for (const auto& [eid, n] : c.systemEvents) {
            if (n != name) continue;
            Writer w;
            w.u32(SIMCONNECT_UNUSED);
            w.u32(eid);
            w.u32(0);
            w.f32(static_cast<float>(reportedFrameRate_));
            w.f32(static_cast<float>(scenario_.speed));
            sendRecord(c, SIMCONNECT_RECV_ID_EVENT_FRAME, w,
                       [&] { return json{{"event", eid}, {"name", name}, {"frameRate", reportedFrameRate_}}; });
            // Counts records, not frames: two subscribed clients add 2 in each frame. PauseFrame
            // is left out.
            if (n == "Frame") ++framesSent_;
        }
    }
}

// The definition must exist, since at throws otherwise; answerRequests checks it before each call.
// entry counts from 1 up to outOf, which lets the client see when a list is complete.
void World::sendData(Client& c, DWORD id, DWORD request, DWORD define, const SimObject& o, DWORD entry, DWORD outOf) {
    const Definition& d = c.definitions.at(define);
    Writer w;
    w.u32(request);
    w.u32(o.id);
    w.u32(define);
    w.u32(0);
    w.u32(entry);
    w.u32(outOf);
    w.u32(gsl::narrow<DWORD>(d.datums.size()));
    for (const Datum& datum : d.datums) encodeDatum(w, datum, o);
    // Whole words, like every record.
    while (w.size() % 4 != 0) w.raw("\0", 1);
    // The trace shows numbers in the requested unit but before encodeDatum rounds them: an INT32
    // sent as 3 may be traced as 2.6.
    sendRecord(c, id, w, [&] {
        json values = json::array();
        for (const Datum& datum : d.datums) {
            if (datum.info->dim == Dim::Text) {
                const std::string& s = datum.info->field == Field::Title      ? o.title
                                       : datum.info->field == Field::AtcModel ? o.atcModel
                                                                              : o.atcId;
                values.push_back(s);
            } else {
                values.push_back(valueOf(datum, o) * datum.unit.perCanonical);
            }
        }
        return json{{"request", request}, {"object", o.id}, {"define", define},
                    {"entry", entry},     {"outOf", outOf}, {"values", values}};
    });
}

// A record kind of simproto, not of SimConnect. The world keeps no state about it: making the
// calls fail is left to the receiver.
void World::sendFailCalls(Client& c, Call call, std::uint32_t count) {
    Writer w;
    w.u32(static_cast<std::uint32_t>(call));
    w.u32(count);
    sendRecord(c, simproto::kRecordFailCalls, w,
               [&] { return json{{"call", simproto::gf_callName(call)}, {"count", count}}; });
}

// --- The world -----------------------------------------------------------------------------

SimObject* World::findObject(DWORD id) {
    // The user aircraft can be addressed by SimConnect's constant or by its own id.
    if (id == SIMCONNECT_OBJECT_ID_USER || id == user_.id) return &user_;
    auto it = objects_.find(id);
    return it == objects_.end() ? nullptr : &it->second;
}

// Casting const away does no harm here, since the other overload changes nothing and the result is
// const again.
const SimObject* World::findObject(DWORD id) const { return const_cast<World*>(this)->findObject(id); }

// Returns the height of the grid cell that holds the point, without blending neighbouring cells.
// With lat0 50 and dLat 0.5, latitude 51.2 falls in row 2; in a grid 10 columns wide, column 3 of
// that row is element 23. Outside the grid, or without one, the scenario's flat height applies.
double World::terrainAt(double lat, double lon) const {
    if (scenario_.grid) {
        const TerrainGrid& g = *scenario_.grid;
        // floor rather than a plain cast: a point just before the origin gives -1 and is rejected,
        // where truncation would put it in cell 0.
        const double row = std::floor((lat - g.lat0) / g.dLat), col = std::floor((lon - g.lon0) / g.dLon);
        if (row >= 0 && col >= 0 && row < g.rows && col < g.cols)
            return g.elevationsFt[static_cast<std::size_t>(row) * static_cast<std::size_t>(g.cols) +
                                  static_cast<std::size_t>(col)];
    }
    return scenario_.terrainFt;
}

// The user aircraft's height above ground comes from its trajectory, not from the terrain, so the
// two need not agree.
double World::aglOf(const SimObject& o) const { return o.isUser ? o.userAglFt : o.altFt - terrainAt(o.lat, o.lon); }

bool World::onGround(const SimObject& o) const {
    // An aircraft stands on the ground when its reference point is at its static height; half a
    // foot of tolerance is added. With a static height of 8 ft it counts as on the ground up to
    // 8.5 ft.
    return o.isUser ? o.userOnGround : aglOf(o) <= o.staticCgFt + 0.5;
}

// Includes the scenario's own objects and those of all clients, but not the user aircraft.
std::size_t World::aiCount() const { return objects_.size(); }

// With reuseIds the lowest free id from aiIdBase on is taken: if 100 and 102 exist and the base is
// 100, the result is 101. Otherwise ids only go up and a removed object's id does not come back.
DWORD World::newObjectId() {
    if (scenario_.reuseIds) {
        DWORD id = scenario_.aiIdBase;
        while (objects_.count(id)) ++id;
        highestId_ = std::max(highestId_, id);
        return id;
    }
    return ++highestId_;
}

// Leaves id and owner alone; the caller sets an id, or addObject assigns one.
void World::fillFromSpec(SimObject& o, const ObjectSpec& spec) {
    o.helicopter = spec.helicopter;
    o.title = spec.title;
    o.atcId = spec.atcId;
    o.lat = spec.lat;
    o.lon = spec.lon;
    // A given altitude wins over the height above ground. Without one, 1000 ft above terrain of
    // 400 ft gives 1400 ft.
    o.altFt = spec.altFt ? *spec.altFt : terrainAt(spec.lat, spec.lon) + spec.aglFt;
    o.headingDeg = spec.headingDeg;
    o.staticCgFt = spec.staticCgFt;
    o.staticPitchDeg = spec.staticPitchDeg;
    o.aiControlled = true;
    // The speed is stored as the drift, which makes moveAi fly the object along its heading.
    o.driftKt = spec.speedKt;
}

// Stores the object, opens its track and, if asked, tells the subscribers. An id of 0 is replaced
// by a new one; the id is copied because o is moved from before the track is made.
void World::addObject(SimObject o, bool announce) {
    if (o.id == 0) o.id = newObjectId();
    const DWORD id = o.id;
    traceWorld("objectAdded", {{"object", id}, {"title", o.title}, {"atcId", o.atcId}, {"owner", o.owner}});
    auto& stored = objects_[id] = std::move(o);
    // If the id still has a live track, that one is closed, so the new object's points do not
    // continue the old line.
    if (const auto old = liveTracks_.find(id); old != liveTracks_.end()) tracks_[old->second].removed = true;
    // liveTracks_ holds positions in tracks_, which stay valid because finished tracks are only
    // marked as removed and not erased.
    liveTracks_[id] = tracks_.size();
    tracks_.push_back(Track{id, stored.atcId, {trackPoint(stored)}, false});
    if (announce) sendAddRemove("ObjectAdded", stored);
}

// Ends an object for all clients. It is moved out of the map first, so the last track point and
// the ObjectRemoved event can still use its values while lookups by id already fail. An unknown id
// is ignored; periodic requests for the object are dropped later in answerRequests.
void World::removeObject(DWORD id, std::string_view why) {
    auto it = objects_.find(id);
    if (it == objects_.end()) return;
    const SimObject o = std::move(it->second);
    objects_.erase(it);
    if (const auto t = liveTracks_.find(id); t != liveTracks_.end()) {
        // Its last position ends the track, wherever it was between two samples.
        Track& track = tracks_[t->second];
        track.points.push_back(trackPoint(o));
        track.removed = true;
        liveTracks_.erase(t);
    }
    traceWorld("objectRemoved", {{"object", id}, {"why", why}});
    sendAddRemove("ObjectRemoved", o);
}

// Sets the user aircraft from its trajectory at the current flight time. Before the first point
// and after the last it holds that point. The trajectory must have at least one point and be
// sorted by time.
void World::updateUser() {
    const auto& tr = scenario_.user.trajectory;
    TrajectoryPoint p = tr.front();
    if (flightTime_ >= tr.back().t) {
        p = tr.back();
    } else if (flightTime_ > tr.front().t) {
        // Stops at the first point not earlier than the flight time; the checks above guarantee
        // that there is one.
        std::size_t i = 1;
        while (tr[i].t < flightTime_) ++i;
        const TrajectoryPoint& a = tr[i - 1];
        const TrajectoryPoint& b = tr[i];
        // Share of the way from a to b: with points at 10 s and 20 s, a flight time of 12.5 s
        // gives 0.25.
        const double f = b.t > a.t ? (flightTime_ - a.t) / (b.t - a.t) : 1.0;
        const auto mix = [f](double x, double y) { return x + (y - x) * f; };
        p.lat = mix(a.lat, b.lat);
        p.lon = mix(a.lon, b.lon);
        p.altFt = mix(a.altFt, b.altFt);
        p.aglFt = mix(a.aglFt, b.aglFt);
        // Turns the short way round. From 350 to 10 degrees the remainder is 20, not -340, so
        // halfway gives 360, which is stored below as 0.
        p.headingDeg = a.headingDeg + std::remainder(b.headingDeg - a.headingDeg, 360.0) * f;
        p.pitchDeg = mix(a.pitchDeg, b.pitchDeg);
        p.bankDeg = mix(a.bankDeg, b.bankDeg);
        p.groundSpeedKt = mix(a.groundSpeedKt, b.groundSpeedKt);
        p.airspeedKt = mix(a.airspeedKt, b.airspeedKt);
        p.verticalSpeedFps = mix(a.verticalSpeedFps, b.verticalSpeedFps);
        // A flag cannot be blended, so it keeps the earlier point's value until the next point is
        // passed.
        p.onGround = a.onGround;
    }
    user_.lat = p.lat;
    user_.lon = p.lon;
    user_.altFt = p.altFt;
    user_.userAglFt = p.aglFt;
    user_.userOnGround = p.onGround;
    // Adding 360 first lifts a small negative heading into range, because fmod keeps the sign: -5
    // becomes 355.
    user_.headingDeg = std::fmod(p.headingDeg + 360.0, 360.0);
    user_.pitchDeg = p.pitchDeg;
    user_.bankDeg = p.bankDeg;
    user_.groundSpeedKt = p.groundSpeedKt;
    user_.airspeedKt = p.airspeedKt;
    user_.verticalSpeedFps = p.verticalSpeedFps;
}

// Two effects that exclude each other: an object under AI control drifts along its heading, and a
// released one may sink. The freeze switches for position and altitude stop the one or the other.
void World::moveAi(double dt) {
    for (auto& [id, o] : objects_) {
        if (o.aiControlled && !o.freezeLatLon && o.driftKt > 0) {
            // The simulator's own AI: a missed release shows as drift.
            lf_destination(o.lat, o.lon, o.headingDeg, o.driftKt * kMetresPerNm * dt / 3600.0);
            o.groundSpeedKt = o.driftKt;
        }
        if (!o.aiControlled && !o.freezeAltitude && scenario_.releasedSinkFps > 0) {
            const double floor = terrainAt(o.lat, o.lon) + o.staticCgFt;
            // Sinking ends where the object rests on the ground. At 10 ft/s and 0.05 s per frame
            // it loses half a foot each time.
            o.altFt = std::max(floor, o.altFt - scenario_.releasedSinkFps * dt);
        }
    }
}

// Completes the creations whose delay is over, in the order in which they were requested. Those
// marked afterRangeRequest are left for completeAfterRangeRequest.
void World::completeCreations() {
    std::vector<PendingCreation> ready;
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->readyFrame <= unpausedFrames_ && !it->afterRangeRequest) {
            ready.push_back(std::move(*it));
            it = pending_.erase(it);
        } else {
            ++it;
        }
    }
    for (const PendingCreation& p : ready) createObject(p);
}

// Completes one client's marked creations right after its by-type request has been answered. The
// new object is thus missing from that answer although its ObjectAdded event follows directly, an
// order of events that clients have to cope with.
void World::completeAfterRangeRequest(ClientId client) {
    std::vector<PendingCreation> ready;
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->client == client && it->afterRangeRequest && it->readyFrame <= unpausedFrames_) {
            ready.push_back(std::move(*it));
            it = pending_.erase(it);
        } else {
            ++it;
        }
    }
    for (const PendingCreation& p : ready) createObject(p);
}

// Builds the aircraft from the model and the requested start, and reports it first to the client
// that asked and then to all subscribers.
void World::createObject(const PendingCreation& p) {
    auto cit = clients_.find(p.client);
    if (cit == clients_.end()) return;
    const ModelSpec& m = *p.model;
    SimObject o;
    o.id = newObjectId();
    o.helicopter = m.helicopter;
    o.title = m.title;
    o.atcModel = m.atcModel;
    // The tail number is cut to the scenario's limit, so the client may read back a shorter id
    // than it sent.
    o.atcId = p.tail.substr(0, std::min(p.tail.size(), scenario_.tailNumberMax));
    o.lat = p.init.Latitude;
    o.lon = p.init.Longitude;
    o.headingDeg = p.init.Heading;
    o.pitchDeg = p.init.Pitch;
    o.bankDeg = p.init.Bank;
    o.staticCgFt = m.staticCgFt;
    o.staticPitchDeg = m.staticPitchDeg;
    // On the ground the requested altitude, pitch and bank are replaced, so the model rests on its
    // wheels at the terrain height. In the air they are used as given, with the gear up.
    if (p.init.OnGround != 0) {
        o.altFt = terrainAt(o.lat, o.lon) + m.staticCgFt;
        o.pitchDeg = m.staticPitchDeg;
        o.bankDeg = 0;
    } else {
        o.altFt = p.init.Altitude;
        o.gearDown = false;
    }
    // Starts under AI control and drifts until the client releases it or freezes its position.
    o.aiControlled = true;
    o.driftKt = scenario_.aiDriftKnots;
    o.owner = p.client;
    const DWORD id = o.id;
    // Sent ahead of addObject, so the requesting client knows the id before the ObjectAdded event
    // for it arrives.
    Writer w;
    w.u32(p.request);
    w.u32(id);
    sendRecord(cit->second, SIMCONNECT_RECV_ID_ASSIGNED_OBJECT_ID, w,
               [&] { return json{{"request", p.request}, {"object", id}, {"sendId", p.sendId}}; });
    addObject(std::move(o), true);
}

// Answers each client's single requests first and then its periodic ones. Single requests are
// answered also while the simulation is not running; periodic ones need it to run unless the
// scenario says otherwise.
void World::answerRequests() {
    const bool periodicRuns = running_ || scenario_.secondDataWhenNotRunning;
    for (auto& [cid, c] : clients_) {
        while (!c.once.empty()) {
            // Copied, because pop_front destroys the element it came from.
            const OnceRequest q = c.once.front();
            c.once.pop_front();
            if (!c.definitions.count(q.define)) continue;
            if (!q.byType) {
                // If the object has vanished since the request, no record and no exception is
                // sent.
                if (const SimObject* o = findObject(q.object))
                    sendData(c, SIMCONNECT_RECV_ID_SIMOBJECT_DATA, q.request, q.define, *o, 1, 1);
                continue;
            }
            std::vector<const SimObject*> found;
            const auto consider = [&](const SimObject& o) {
                const DWORD type = o.helicopter ? SIMCONNECT_SIMOBJECT_TYPE_HELICOPTER : SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT;
                if (q.type == SIMCONNECT_SIMOBJECT_TYPE_USER && !o.isUser) return;
                if ((q.type == SIMCONNECT_SIMOBJECT_TYPE_AIRCRAFT || q.type == SIMCONNECT_SIMOBJECT_TYPE_HELICOPTER) &&
                    q.type != type)
                    return;
                // The radius does not apply to the user aircraft, so a radius of 0 finds only that
                // one.
                if (!o.isUser && (q.radius == 0 || lf_distanceM(user_.lat, user_.lon, o.lat, o.lon) > q.radius)) return;
                found.push_back(&o);
            };
            consider(user_);
            for (const auto& [oid, o] : objects_) consider(o);
            // The matches are collected before sending because each record carries the total:
            // three matches go out as 1 of 3, 2 of 3 and 3 of 3. With no match nothing is sent.
            for (std::size_t i = 0; i < found.size(); ++i)
                sendData(c, SIMCONNECT_RECV_ID_SIMOBJECT_DATA_BYTYPE, q.request, q.define, *found[i],
                         gsl::narrow<DWORD>(i + 1), gsl::narrow<DWORD>(found.size()));
            // Must come after the sends, so that the new objects are not part of this answer. In a
            // pause they keep waiting, as nothing is created then.
            if (!paused_) completeAfterRangeRequest(cid);
        }
        if (!periodicRuns) continue;
        for (auto it = c.periodic.begin(); it != c.periodic.end();) {
            Periodic& p = it->second;
            const SimObject* o = findObject(p.object);
            if (o == nullptr || !c.definitions.count(p.define)) {
                it = c.periodic.erase(it);  // its object is gone
                continue;
            }
            // The small margin absorbs rounding, so a value due at a whole second is not put off
            // by a frame.
            if (p.nextDue < 0 || time_ + 1e-9 >= p.nextDue) {
                sendData(c, SIMCONNECT_RECV_ID_SIMOBJECT_DATA, it->first, p.define, *o, 1, 1);
                const double interval = p.period == SIMCONNECT_PERIOD_SECOND ? 1.0 : 0.0;
                // Counts on from the due time, not from the time of sending, so delays do not add
                // up: due at 3.0 and sent at 3.04, the next is due at 4.0. The per-frame periods
                // have an interval of 0 and are due each time.
                p.nextDue = (p.nextDue < 0 ? time_ : p.nextDue) + interval;
            }
            ++it;
        }
    }
}

// Advances the world by one frame. Objects move and appear before requests are answered, so the
// data shows this frame's state, and the Frame event follows the data it belongs to.
void World::step() {
    if (ending_ != Ending::None) return;
    ++frame_;
    const double dt = framePeriod();
    // Computed from the frame number rather than summed up, so rounding errors do not grow over a
    // long run.
    time_ = static_cast<double>(frame_) / scenario_.fps;
    // Runs before the pause check, otherwise a scripted event could not end a pause. It may also
    // end the simulator, hence the second check below.
    runScriptedEvents();
    if (ending_ != Ending::None) return;
    if (paused_) {
        // Nothing moves and nothing is created; data and PauseFrame events go on.
        answerRequests();
        sendFrame("PauseFrame");
        sampleTracks();
        return;
    }
    // Three counters run side by side: frame_ moves on in a pause too, unpausedFrames_ times the
    // creations, and flightFrames_ needs the simulation to be running as well.
    ++unpausedFrames_;
    if (running_) {
        ++flightFrames_;
        flightTime_ = static_cast<double>(flightFrames_) / scenario_.fps;
        updateUser();
        moveAi(dt);
    }
    completeCreations();
    answerRequests();
    if (running_ || scenario_.framesWhenNotRunning) sendFrame("Frame");
    sampleTracks();
}

// Adds a point for each live object about once a second, also during a pause. The next time is
// advanced by exactly 1.0, so the samples stay on whole seconds whatever the frame rate.
void World::sampleTracks() {
    if (time_ + 1e-9 < nextSampleAt_) return;
    nextSampleAt_ += 1.0;
    for (const auto& [id, at] : liveTracks_)
        if (const SimObject* o = findObject(id)) tracks_[at].points.push_back(trackPoint(*o));
}

// Sends the event even when the state does not change, so a repeated call reaches the clients as
// well.
void World::setPaused(bool paused) {
    paused_ = paused;
    sendSystemEvent("Pause", paused ? 1 : 0);
}

// Plays the events that have become due, in list order and each one once. If an event has both a
// time and a frame, whichever is reached first starts it. One with neither waits for playCue.
void World::runScriptedEvents() {
    for (std::size_t i = 0; i < scenario_.events.size() && ending_ == Ending::None; ++i) {
        if (eventDone_[i]) continue;
        const ScriptedEvent& e = scenario_.events[i];
        if ((e.at && time_ + 1e-9 >= *e.at) || (e.atFrame && frame_ >= *e.atFrame)) playEvent(i);
    }
}

void World::playEvent(std::size_t i) {
    // Marked before it runs, so an event that throws is not tried again in the next frame.
    eventDone_[i] = true;
    const ScriptedEvent& e = scenario_.events[i];
    try {
        runScripted(e);
    } catch (const std::exception& ex) {
        // A scenario mistake is reported, not a reason to stop the simulator.
        traceWorld("scriptError", {{"action", e.action}, {"error", ex.what()}});
    }
}

// Plays the first cue event in the list that has not been played, one per call. Returns false when
// none is left or the simulator has ended.
bool World::playCue() {
    for (std::size_t i = 0; i < scenario_.events.size() && ending_ == Ending::None; ++i) {
        if (eventDone_[i] || !scenario_.events[i].onCue) continue;
        playEvent(i);
        return true;
    }
    return false;
}

// Carries out one scripted action. Wrong argument types and bad values throw, and playEvent turns
// that into a trace entry. An action that matches no branch does nothing beyond the trace entry
// above it.
void World::runScripted(const ScriptedEvent& e) {
    const json& a = e.args;
    traceWorld("scripted", {{"action", e.action}, {"args", a}});
    // The clients an event is meant for: one ("client": id) or all.
    std::vector<Client*> targets;
    // Only failCall and exception use this list; the other actions reach all clients. The pointers
    // stay valid because no branch adds or removes a client.
    for (auto& [cid, c] : clients_)
        if (!a.contains("client") || a.at("client").get<ClientId>() == cid) targets.push_back(&c);

    if (e.action == "sim") {
        running_ = a.value("running", true);
        sendSystemEvent("Sim", running_ ? 1 : 0);
    } else if (e.action == "pause") {
        setPaused(a.value("paused", true));
    } else if (e.action == "positionChanged") {
        sendSystemEvent("PositionChanged", 0);
    } else if (e.action == "flightLoaded") {
        if (scenario_.flightLoadedAsEvent)
            sendSystemEvent("FlightLoaded", 0);
        else
            sendFilename(a.value("file", std::string("Flights\\Stand-in.fxml")));
    } else if (e.action == "teleport") {
        // A trajectory of a single point holds the aircraft there from now on. Position, height
        // and heading default to the present values, so an event may change just one of them;
        // pitch, bank and speeds fall back to TrajectoryPoint's defaults.
        TrajectoryPoint p;
        p.t = flightTime_;
        p.lat = a.value("lat", user_.lat);
        p.lon = a.value("lon", user_.lon);
        p.altFt = a.value("altFt", user_.altFt);
        p.aglFt = a.value("aglFt", user_.userAglFt);
        p.onGround = a.value("onGround", user_.userOnGround);
        p.headingDeg = a.value("headingDeg", user_.headingDeg);
        scenario_.user.trajectory = {p};
        updateUser();
    } else if (e.action == "trajectory") {
        // The user aircraft follows the points from now on: their times count from the event.
        auto points = gf_parseTrajectory(a.at("points"), "points");
        // At a flight time of 40 s, a point given for 5 s is reached at 45 s.
        for (TrajectoryPoint& p : points) p.t += flightTime_;
        scenario_.user.trajectory = std::move(points);
        updateUser();
    } else if (e.action == "quit") {
        quit();
    } else if (e.action == "crash") {
        crash();
    } else if (e.action == "failCall") {
        const auto call = simproto::gf_callByName(a.value("call", std::string()));
        if (!call) throw std::runtime_error("scenario: failCall names no known call");
        for (Client* c : targets) sendFailCalls(*c, *call, a.value("count", 1u));
    } else if (e.action == "exception") {
        // Without a sendId, each client's own last packet is blamed, which makes the exception
        // look like an answer to its latest call.
        for (Client* c : targets)
            sendException(*c, a.value("number", 1u), a.value("sendId", c->lastPacket), a.value("index", 0u));
    } else if (e.action == "addObject") {
        const ObjectSpec spec = gf_parseObjectSpec(a.value("object", json::object()), a.value("encoding", "latin1"));
        SimObject o;
        // Unlike in the constructor, a reserved or taken id is no error here: o.id stays 0 and
        // addObject picks a new one.
        if (spec.id && *spec.id > 1 && !objects_.count(*spec.id)) o.id = *spec.id;
        highestId_ = std::max(highestId_, o.id);
        fillFromSpec(o, spec);
        addObject(std::move(o), true);
    } else if (e.action == "removeObject") {
        if (a.contains("id")) {
            removeObject(a.at("id").get<DWORD>(), "scenario");
        } else {
            const std::string atcId = a.value("atcId", std::string());
            // Several objects may share an ATC id and all of them go. The ids are gathered first,
            // since removal changes the map.
            std::vector<DWORD> ids;
            for (const auto& [oid, o] : objects_)
                if (o.atcId == atcId) ids.push_back(oid);
            for (DWORD oid : ids) removeObject(oid, "scenario");
        }
    } else if (e.action == "frameRate") {
        reportedFrameRate_ = a.value("value", reportedFrameRate_);
    }
}

// The orderly end: each client gets a QUIT record, which stays in its buffer until takeOutput is
// called. A second call, or one after a crash, does nothing.
void World::quit() {
    if (ending_ != Ending::None) return;
    for (auto& [cid, c] : clients_) sendRecord(c, SIMCONNECT_RECV_ID_QUIT, Writer(), [] { return json::object(); });
    ending_ = Ending::Quit;
    traceWorld("quit", json::object());
}

// Sends the clients nothing, unlike quit; only the ending and a trace entry tell of it.
void World::crash() {
    if (ending_ != Ending::None) return;
    ending_ = Ending::Crash;
    traceWorld("crash", json::object());
}

// --- Values --------------------------------------------------------------------------------

double World::valueOf(const Datum& d, const SimObject& o) const {
    // Results are in each datum's canonical unit, and the callers multiply by perCanonical. The
    // clock is the scenario's start plus whole seconds of flight time, so it stands still during a
    // pause.
    const std::int64_t seconds = scenario_.user.zuluTime + static_cast<std::int64_t>(std::floor(flightTime_));
    switch (d.info->field) {
        case Field::Latitude: return o.lat;
        case Field::Longitude: return o.lon;
        case Field::Pitch: return o.pitchDeg;
        case Field::Bank: return o.bankDeg;
        case Field::Heading: return o.headingDeg;
        case Field::Altitude: return o.altFt;
        case Field::AltAboveGround: return aglOf(o);
        case Field::GroundAltitude: return terrainAt(o.lat, o.lon);
        case Field::VerticalSpeed: return o.verticalSpeedFps;
        case Field::AirspeedTrue: return o.airspeedKt;
        case Field::GroundVelocity: return o.groundSpeedKt;
        case Field::OnGround: return onGround(o) ? 1.0 : 0.0;
        // A start at 86390 s and 20.7 s of flight time give 86410, which is 10 s after midnight;
        // the day below goes up by one.
        case Field::ZuluTime: return static_cast<double>(seconds % 86400);
        case Field::ZuluDayOfYear:
        case Field::ZuluYear: {
            std::int64_t day = scenario_.user.zuluDayOfYear + seconds / 86400;
            std::int64_t year = scenario_.user.zuluYear;
            // Days count from 1, so day 366 of 2023 becomes day 1 of 2024. The loop also carries
            // over several years.
            while (day > (lf_isLeap(year) ? 366 : 365)) {
                day -= lf_isLeap(year) ? 366 : 365;
                ++year;
            }
            return static_cast<double>(d.info->field == Field::ZuluYear ? year : day);
        }
        case Field::LightStates:
        case Field::LightOnStates: return o.lights;
        case Field::StaticCgToGround: return o.staticCgFt;
        case Field::StaticPitch: return o.staticPitchDeg;
        case Field::SpoilersHandle: return o.spoilersHandlePercent;
        // The datum's index counts from 1, the array from 0.
        case Field::ThrottleLever: return o.throttleLeverPercent[d.index - 1];
        default: return 0;
    }
}

// The counterpart of valueOf for the fields that can be written; v is already in the canonical
// unit. Values are stored as they come, without a range check, and the freeze switches are not
// consulted, so a client can place an object it has frozen.
void World::applyValue(const Datum& d, SimObject& o, double v) {
    switch (d.info->field) {
        case Field::Latitude: o.lat = v; break;
        case Field::Longitude: o.lon = v; break;
        case Field::Pitch: o.pitchDeg = v; break;
        case Field::Bank: o.bankDeg = v; break;
        case Field::Heading: o.headingDeg = v; break;
        case Field::Altitude: o.altFt = v; break;
        case Field::VerticalSpeed: o.verticalSpeedFps = v; break;
        case Field::AirspeedTrue: o.airspeedKt = v; break;
        case Field::SpoilersHandle: o.spoilersHandlePercent = v; break;
        case Field::ThrottleLever: o.throttleLeverPercent[d.index - 1] = v; break;
        default: break;
    }
}

// Writes one datum in the type the client chose. A STRINGV takes the length of its text plus a
// NUL, while the other text types fill their whole size.
void World::encodeDatum(Writer& w, const Datum& d, const SimObject& o) const {
    if (d.info->dim == Dim::Text) {
        const std::string& s = d.info->field == Field::Title ? o.title : d.info->field == Field::AtcModel ? o.atcModel : o.atcId;
        if (d.type == SIMCONNECT_DATATYPE_STRINGV) {
            w.raw(s.data(), s.size());
            w.raw("\0", 1);
        } else {
            lf_fixedText(w, s, gf_typeSize(d.type));
        }
        return;
    }
    const double v = valueOf(d, o) * d.unit.perCanonical;
    switch (d.type) {
        // Rounds to the nearest whole number, halves away from zero: 2.5 becomes 3 and -2.5
        // becomes -3.
        case SIMCONNECT_DATATYPE_INT32: w.i32(static_cast<std::int32_t>(std::llround(v))); break;
        case SIMCONNECT_DATATYPE_INT64: {
            const std::int64_t x = std::llround(v);
            w.raw(&x, sizeof x);
            break;
        }
        case SIMCONNECT_DATATYPE_FLOAT32: w.f32(static_cast<float>(v)); break;
        default: w.f64(v); break;
    }
}

// --- Trace and dump ------------------------------------------------------------------------

void World::traceCall(const Client& c, std::uint32_t packet, std::string_view call, json args) {
    // Does not test whether tracing is on; the callers do, so that they avoid building args for
    // nothing.
    trace_.add(json{{"t", time_},
                    {"frame", frame_},
                    {"dir", "in"},
                    {"client", c.id},
                    {"packet", packet},
                    {"call", call},
                    {"args", std::move(args)}});
}

void World::traceWorld(std::string_view event, json fields) {
    if (!trace_.enabled()) return;
    json e{{"t", time_}, {"frame", frame_}, {"dir", "world"}, {"event", event}};
    // The event's fields land beside the common ones, so a field named t, frame, dir or event
    // would overwrite them.
    for (auto& [k, v] : fields.items()) e[k] = v;
    trace_.add(e);
}

// Height above ground, terrain and ground contact are computed by the same functions that answer
// data requests, so a dump agrees with what a client would read at this moment.
json World::objectJson(const SimObject& o) const {
    json j{{"id", o.id},
           {"user", o.isUser},
           {"type", o.helicopter ? "helicopter" : "aircraft"},
           {"title", o.title},
           {"atcModel", o.atcModel},
           {"atcId", o.atcId},
           {"lat", o.lat},
           {"lon", o.lon},
           {"altFt", o.altFt},
           {"aglFt", aglOf(o)},
           {"groundAltFt", terrainAt(o.lat, o.lon)},
           {"onGround", onGround(o)},
           {"pitchDeg", o.pitchDeg},
           {"bankDeg", o.bankDeg},
           {"headingDeg", o.headingDeg},
           {"verticalSpeedFps", o.verticalSpeedFps},
           {"airspeedKt", o.airspeedKt},
           {"groundSpeedKt", o.groundSpeedKt},
           {"aiControlled", o.aiControlled},
           {"frozen", {{"latLon", o.freezeLatLon}, {"altitude", o.freezeAltitude}, {"attitude", o.freezeAttitude}}},
           {"lights", o.lights},
           {"lightNames", lf_lightNames(o.lights)},
           {"flaps", o.flaps},
           {"spoilers", o.spoilers},
           {"throttle", o.throttle},
           {"gearDown", o.gearDown},
           {"enginesRunning", o.enginesRunning},
           {"spoilersHandlePercent", o.spoilersHandlePercent},
           {"throttleLeverPercent", {o.throttleLeverPercent[0], o.throttleLeverPercent[1]}},
           {"owner", o.owner},
           {"positionUpdates", o.positionUpdates},
           {"lastSetFrame", o.lastSetFrame}};
    // The key is present either way, with null for no plan, so a reader need not test for it.
    if (o.plan)
        j["flightPlan"] = {{"path", o.plan->path},
                           {"type", o.plan->type},
                           {"departure", o.plan->departure},
                           {"destination", o.plan->destination}};
    else
        j["flightPlan"] = nullptr;
    return j;
}

// A snapshot for inspection that changes nothing. Removed objects do not appear, and creations
// still waiting show only as a number.
json World::dump() const {
    json objects = json::array();
    for (const auto& [id, o] : objects_) objects.push_back(objectJson(o));
    json clients = json::array();
    for (const auto& [id, c] : clients_) {
        json subs = json::object();
        // JSON object keys must be strings, hence the conversion of the event id.
        for (const auto& [eid, n] : c.systemEvents) subs[std::to_string(eid)] = n;
        json periodic = json::array();
        for (const auto& [rid, p] : c.periodic) periodic.push_back({{"request", rid}, {"define", p.define}, {"object", p.object}});
        clients.push_back({{"id", id},
                           {"name", c.name},
                           {"definitions", c.definitions.size()},
                           {"clientEvents", c.clientEvents.size()},
                           {"subscriptions", subs},
                           {"periodicRequests", periodic}});
    }
    return json{{"time", time_},
                {"flightTime", flightTime_},
                {"frame", frame_},
                {"running", running_},
                {"paused", paused_},
                {"reportedFrameRate", reportedFrameRate_},
                {"ending", ending_ == Ending::None ? "none" : ending_ == Ending::Quit ? "quit" : "crash"},
                {"user", objectJson(user_)},
                {"objects", objects},
                {"pendingCreations", pending_.size()},
                {"positionUpdatesApplied", positionUpdates_},
                {"clients", clients}};
}

}  // namespace qdx::sim
