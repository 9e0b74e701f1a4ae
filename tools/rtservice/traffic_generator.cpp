/*
 * Computes a synthetic picture of the air traffic around one airport for any requested time. The
 * constructor turns the configuration into repeating flight profiles, each a path of legs, a speed
 * and altitude schedule, a period and a set of airframes. A query reduces the time to a position
 * within a profile's cycle, reads distance and speed from the schedule, then finds the point at
 * that distance on the path. Queries change nothing, so the same configuration and time give the
 * same flights and past moments need no stored history. The JSON functions filter these results by
 * an optional box and lay them out as records keyed by hex id.
 */
#include "rtservice/traffic_generator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <ctime>
#include <string_view>

#include <fmt/format.h>

#include "demo/demo_layout.h"

namespace qdx::rtservice {

namespace {

constexpr double lf_pi = 3.14159265358979323846;
constexpr double lf_gravity = 9.80665;            // m/s²
constexpr double lf_ktToMs = 1852.0 / 3600.0;
constexpr double lf_glideFtPerNm = 318.4;         // a 3° glide path
constexpr double lf_ftPerHpa = 27.0;

double lf_rad(double deg) { return deg * lf_pi / 180.0; }
double lf_deg(double rad) { return rad * 180.0 / lf_pi; }
// fmod keeps the sign of its input, so a negative remainder is lifted by one turn: -30 becomes
// 330, and 370 becomes 10.
double lf_norm360(double deg) {
    double d = std::fmod(deg, 360.0);
    if (d < 0) d += 360.0;
    return d;
}
double lf_round(double x, int decimals) {
    const double f = std::pow(10.0, decimals);
    return std::round(x * f) / f;
}

// splitmix64: a fixed, well-mixed hash, so the world is the same on every build.
std::uint64_t lf_mix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}
// The inputs a and b enter between mixing rounds, so swapping them gives another value, and
// neighbouring slots or cycles get unrelated numbers. Callers pass a distinct constant as a for
// each purpose (1 to 5 in the constructor, 10 plus the kind in flights, 20 in parked). Reusing one
// would tie two choices together.
std::uint64_t lf_hash(std::uint64_t seed, std::uint64_t a, std::uint64_t b = 0, std::uint64_t c = 0) {
    return lf_mix(lf_mix(lf_mix(seed ^ 0x5EEDULL) ^ a) ^ (b * 0x100000001B3ULL)) ^ lf_mix(c + 0xC0FFEEULL);
}
// A number in [lo, hi) from a hash.
double lf_range(std::uint64_t h, double lo, double hi) {
    // The top 53 bits are as many as a double holds exactly, so the fraction is at least 0 and
    // below 1.
    return lo + (hi - lo) * static_cast<double>(h >> 11) / static_cast<double>(1ULL << 53);
}

// Airframes of the registration sample in the reference data.
struct Airframe {
    std::uint32_t hex;
    const char* registration;
    const char* type;
    const char* callsignPrefix;
};

// The position in this table decides the use of an airframe: indices 2, 5, 8 up to 35 are parked,
// the other 25 fly. Inserting or reordering rows moves aircraft between the two groups. Hex ids
// must stay unique across both tables because they are the keys of the JSON replies.
constexpr std::array<Airframe, 37> lf_narrowbodies{{
    {0x486651, "PH-AXA", "A21N", "KLM"}, {0x486740, "PH-AXB", "A21N", "KLM"},
    {0x486741, "PH-AXC", "A21N", "KLM"}, {0x486742, "PH-AXD", "A21N", "KLM"},
    {0x4863db, "PH-NXC", "E295", "KLM"}, {0x4863dc, "PH-NXD", "E295", "KLM"},
    {0x486482, "PH-NXE", "E295", "KLM"}, {0x486484, "PH-NXG", "E295", "KLM"},
    {0x4854c7, "PH-HBJ", "B738", "TRA"}, {0x4854ca, "PH-HBK", "B738", "TRA"},
    {0x4854cb, "PH-HBL", "B738", "TRA"}, {0x4854cd, "PH-HBM", "B738", "TRA"},
    {0x48663e, "PH-YHZ", "A21N", "TRA"}, {0x4866de, "PH-YHY", "A21N", "TRA"},
    {0x440c33, "OE-LSK", "A20N", "EJU"}, {0x4b0274, "HB-AYE", "A20N", "EZS"},
    {0x4b0280, "HB-AYQ", "A20N", "EZS"}, {0x407d21, "G-UZLN", "A20N", "EZY"},
    {0x407e5f, "G-EJCA", "A320", "EZY"}, {0x407e60, "G-EJCC", "A320", "EZY"},
    {0x4079f7, "G-TTNN", "A20N", "BAW"}, {0x407b8e, "G-TTNR", "A20N", "BAW"},
    {0x407b8f, "G-TTNP", "A20N", "BAW"}, {0x3c64a9, "D-AIEI", "A21N", "DLH"},
    {0x3c64aa, "D-AIEJ", "A21N", "DLH"}, {0x3c64ac, "D-AIEL", "A21N", "DLH"},
    {0x39bb20, "F-HOZA", "BCS3", "AFR"}, {0x39bb21, "F-HOZB", "BCS3", "AFR"},
    {0x39bb22, "F-HOZC", "BCS3", "AFR"}, {0x39bb23, "F-HOZD", "BCS3", "AFR"},
    {0x4cac1e, "EI-HEN", "B38M", "RYR"}, {0x4cac1f, "EI-HEZ", "B38M", "RYR"},
    {0x4cac20, "EI-HGG", "B38M", "RYR"}, {0x4cac21, "EI-HGJ", "B38M", "RYR"},
    {0x4b1815, "HB-JDD", "A20N", "SWR"}, {0x4b1816, "HB-JDE", "A20N", "SWR"},
    {0x4b1817, "HB-JDF", "A20N", "SWR"},
}};

constexpr std::array<Airframe, 10> lf_widebodies{{
    {0x485f82, "PH-BKO", "B78X", "KLM"}, {0x485f83, "PH-BKP", "B78X", "KLM"},
    {0x485f84, "PH-BKQ", "B78X", "KLM"}, {0x407af3, "G-XWBI", "A35K", "BAW"},
    {0x407af4, "G-XWBK", "A35K", "BAW"}, {0x3c4a01, "D-ABPA", "B789", "DLH"},
    {0x3c4a02, "D-ABPB", "B789", "DLH"}, {0x440dac, "OE-LHF", "A359", "DLH"},
    {0x39cf0e, "F-HTYO", "A359", "AFR"}, {0x39cf0f, "F-HTYP", "A359", "AFR"},
}};

constexpr std::array<std::string_view, 18> lf_airports{
    "EGLL", "EGKK", "LFPG", "EDDF", "EDDM", "LSZH", "LEMD", "LEBL", "LIRF",
    "EKCH", "ESSA", "LOWW", "EBBR", "EIDW", "LPPT", "ENGM", "EPWA", "LKPR",
};

// Where an operator's flights mostly come from and go to.
std::string_view lf_homeBase(std::string_view prefix) {
    // Operators without an entry here, such as KLM or TRA, get an empty view, and flights() then
    // picks an airport from the list.
    if (prefix == "BAW") return "EGLL";
    if (prefix == "EZY") return "EGKK";
    if (prefix == "AFR") return "LFPG";
    if (prefix == "DLH") return "EDDF";
    if (prefix == "SWR" || prefix == "EZS") return "LSZH";
    if (prefix == "RYR") return "EIDW";
    return {};
}

// Starts at entry h modulo 18 and steps on past the avoided codes, wrapping at the end. At most
// two codes are avoided and the 18 entries differ, so the loop finds one within three steps and
// the final return only satisfies the compiler.
std::string lf_otherAirport(std::uint64_t h, std::string_view avoid, std::string_view avoid2 = {}) {
    for (std::size_t k = 0; k < lf_airports.size(); ++k) {
        const auto a = lf_airports[(h + k) % lf_airports.size()];
        if (a != avoid && a != avoid2) return std::string(a);
    }
    return "EGLL";
}

constexpr int lf_arrivalSlots = 6;
constexpr int lf_departureSlots = 6;
constexpr int lf_overflightSlots = 4;
constexpr int lf_parkedCount = 12;
constexpr double lf_taxiwayV = 0.45;    // nm right of the runway
constexpr double lf_thresholdU = -1.0;  // nm along the runway from the reference point

// A gate stand of the demo layout in the runway frame: u nm along the runway from the
// reference point, v nm to its right. The layout is laid out at its own airport; another
// airport takes the same apron turned with its runway.
struct GateStand {
    std::string name;
    double u = 0;
    double v = 0;
};

// Turns latitude and longitude offsets into nautical miles east (x) and north (y), then projects
// them on the runway direction and its right-hand normal. This is the inverse of
// PathBuilder::toXY. With a runway heading of 90, a stand 0.5 nm south has y = -0.5 and gets v =
// 0.5, to the right.
std::vector<GateStand> lf_gateStands() {
    const demo::DemoAirport& layout = demo::gf_demoAirport();
    const double cosLat = std::max(0.01, std::cos(lf_rad(layout.lat)));
    const double hr = lf_rad(layout.runwayHeadingDeg);
    std::vector<GateStand> gates;
    for (const auto& s : layout.stands) {
        if (s.kind != demo::DemoStandKind::Gate) continue;
        const double x = (s.lon - layout.lon) * 60.0 * cosLat;
        const double y = (s.lat - layout.lat) * 60.0;
        gates.push_back({s.id, x * std::sin(hr) + y * std::cos(hr), x * std::cos(hr) - y * std::sin(hr)});
    }
    return gates;
}

// Built on the first call and kept for the life of the program, so references to its stands stay
// valid. Callers take indices modulo its size, so the layout needs at least one gate.
const std::vector<GateStand>& lf_gates() {
    static const std::vector<GateStand> gates = lf_gateStands();
    return gates;
}

// The stands neither arrivals (every fifth from 0) nor departures (every fifth from 2) use.
std::vector<int> lf_freeStands() {
    std::vector<int> free;
    for (int i = 0; i < static_cast<int>(lf_gates().size()); ++i) {
        if (i % 5 != 0 && i % 5 != 2) free.push_back(i);
    }
    return free;
}

// One piece of a path, straight or circular. The start position and the distance s are filled in
// by PathBuilder::push, so that a point can be found from its distance alone.
struct Leg {
    bool arc = false;
    double heading = 0;  // at the start, degrees true
    double length = 0;   // nm
    double radius = 0;   // nm, arcs
    int sign = 1;        // arcs: +1 right, -1 left
    double x = 0, y = 0; // start, nm east and north of the reference point
    double s = 0;        // distance along the path at the start
};

// One stretch of constant acceleration and constant climb or descent. Schedule::add fills it by
// position, so the order of these fields must match the initialiser there.
struct Phase {
    double duration = 0;  // s
    double v0 = 0, v1 = 0;  // kt
    double alt0 = 0, alt1 = 0;  // ft above mean sea level
    bool ground = false;
    double t = 0;  // start, s into the flight
    double s = 0;  // start, nm along the path
};

// Lays out a path leg by leg in the runway's frame: u along the runway, v to its right.
class PathBuilder {
public:
    explicit PathBuilder(double runwayHeading) : h_(runwayHeading) {}

    void startAt(double u, double v) { toXY(u, v, x_, y_); }
    void straightTo(double u, double v) {
        double tx = 0, ty = 0;
        toXY(u, v, tx, ty);
        const double dx = tx - x_;
        const double dy = ty - y_;
        const double len = std::hypot(dx, dy);
        // A leg of no length has no direction, so it is dropped and the current heading stays as
        // it was.
        if (len < 1e-9) return;
        // Headings run clockwise from north, hence atan2 takes east before north: dx = 1, dy = 0
        // gives 90 degrees.
        straight(lf_norm360(lf_deg(std::atan2(dx, dy))), len);
    }
    void straight(double heading, double len) {
        Leg l;
        l.heading = heading;
        l.length = len;
        // The leg must be pushed before the position moves, because push records the current
        // position and distance as its start.
        push(l);
        x_ += len * std::sin(lf_rad(heading));
        y_ += len * std::cos(lf_rad(heading));
        heading_ = heading;
    }
    // Turns from the heading of the last leg by angle degrees (positive: right).
    void arc(double radius, double angle) {
        Leg l;
        l.arc = true;
        l.heading = heading_;
        l.radius = radius;
        l.sign = angle >= 0 ? 1 : -1;
        l.length = radius * lf_rad(std::abs(angle));
        push(l);
        // The centre lies one radius to the side of the turn, at right angles to the heading. The
        // end point is then one radius from the centre, at the new heading turned back by 90
        // degrees. From (0, 0) on heading 0 with radius 1 and angle 90, the centre is (1, 0) and
        // the arc ends at (1, 1) on heading 90.
        const double cx = x_ + radius * std::sin(lf_rad(heading_ + 90.0 * l.sign));
        const double cy = y_ + radius * std::cos(lf_rad(heading_ + 90.0 * l.sign));
        heading_ = lf_norm360(heading_ + angle);
        x_ = cx + radius * std::sin(lf_rad(heading_ - 90.0 * l.sign));
        y_ = cy + radius * std::cos(lf_rad(heading_ - 90.0 * l.sign));
    }
    double heading() const { return heading_; }
    double length() const { return s_; }
    std::vector<Leg> legs() const { return legs_; }
    // Rotates runway coordinates into nautical miles east and north of the reference point. With
    // heading 0 it gives x = v and y = u, which the overflights use to enter plain north and east
    // offsets.
    void toXY(double u, double v, double& x, double& y) const {
        const double hr = lf_rad(h_);
        x = u * std::sin(hr) + v * std::cos(hr);
        y = u * std::cos(hr) - v * std::sin(hr);
    }

private:
    void push(Leg l) {
        l.x = x_;
        l.y = y_;
        l.s = s_;
        s_ += l.length;
        legs_.push_back(l);
    }
    double h_;
    double x_ = 0, y_ = 0, heading_ = 0, s_ = 0;
    std::vector<Leg> legs_;
};

// Builds the speed and altitude schedule phase by phase.
class Schedule {
public:
    // The phase stores the time and distance reached so far before both advance, so phases must be
    // added in flight order. The distance is the mean speed times the duration: 0 to 18 kt in 10 s
    // covers 0.025 nm.
    void add(double duration, double v0, double v1, double alt0, double alt1, bool ground) {
        Phase p{duration, v0, v1, alt0, alt1, ground, t_, s_};
        phases_.push_back(p);
        t_ += duration;
        s_ += (v0 + v1) / 2.0 * duration / 3600.0;
    }
    // A phase at constant speed that covers the given distance.
    void cover(double distanceNm, double v, double alt, bool ground) {
        // A distance that the neighbouring phases already use up adds no phase; a negative
        // duration would make time run backwards. Otherwise 0.3 nm at 15 kt takes 72 s.
        if (distanceNm <= 0) return;
        add(distanceNm / v * 3600.0, v, v, alt, alt, ground);
    }
    double time() const { return t_; }
    std::vector<Phase> phases() const { return phases_; }

private:
    std::vector<Phase> phases_;
    double t_ = 0, s_ = 0;
};

// Uses the same mean-speed rule as Schedule::add, so that the constructor can subtract the
// distance of speeding up and slowing down from a taxi route and let cover() fill the rest
// exactly.
double lf_distanceFor(double v0, double v1, double seconds) { return (v0 + v1) / 2.0 * seconds / 3600.0; }

}  // namespace

// The repeating flight of one slot. The airframe pointers refer to the constant tables above and
// own nothing, so a profile can be copied freely.
struct TrafficGenerator::Profile {
    FlightKind kind = FlightKind::Arrival;
    int slot = 0;
    double period = 0;
    double offset = 0;
    double lagSeconds = 0;
    std::vector<Leg> legs;
    std::vector<Phase> phases;
    double duration = 0;
    double pathLength = 0;
    std::vector<const Airframe*> airframes;  // used in turn, one per cycle
    double cruiseAltitudeFt = 0;  // overflights
};

namespace {

struct Kinematics {
    double s = 0, v = 0, alt = 0, verticalRate = 0;
    bool ground = false;
};

// Finds the phase that holds tau, seconds into the flight, and integrates its constant
// acceleration. A tau past the end falls back to the last phase, held at its end by the clamp. The
// list must not be empty.
Kinematics lf_kinematics(const std::vector<Phase>& phases, double tau) {
    const Phase* p = &phases.back();
    for (const auto& ph : phases) {
        if (tau < ph.t + ph.duration) {
            p = &ph;
            break;
        }
    }
    const double dt = std::clamp(tau - p->t, 0.0, p->duration);
    const double a = p->duration > 0 ? (p->v1 - p->v0) / p->duration : 0.0;
    Kinematics k;
    k.s = p->s + (p->v0 * dt + 0.5 * a * dt * dt) / 3600.0;
    k.v = p->v0 + a * dt;
    k.alt = p->duration > 0 ? p->alt0 + (p->alt1 - p->alt0) * dt / p->duration : p->alt1;
    // Altitudes change in feet per second here, and the factor 60 makes feet per minute: 3184 ft
    // lost in 225 s is about -849.
    k.verticalRate = p->duration > 0 ? (p->alt1 - p->alt0) / p->duration * 60.0 : 0.0;
    k.ground = p->ground;
    return k;
}

struct PathPoint {
    double x = 0, y = 0, track = 0;
    double turnRadius = 0;  // nm, 0 on straight legs
    int turnSign = 0;
};

// Finds the leg that holds distance s and the position and track on it. A distance on a joint
// belongs to the following leg, and one past the end gives the end of the last leg. The legs must
// not be empty.
PathPoint lf_pathPoint(const std::vector<Leg>& legs, double s) {
    const Leg* l = &legs.back();
    for (const auto& leg : legs) {
        if (s < leg.s + leg.length) {
            l = &leg;
            break;
        }
    }
    const double d = std::clamp(s - l->s, 0.0, l->length);
    PathPoint p;
    if (!l->arc) {
        p.x = l->x + d * std::sin(lf_rad(l->heading));
        p.y = l->y + d * std::cos(lf_rad(l->heading));
        p.track = l->heading;
        return p;
    }
    const double cx = l->x + l->radius * std::sin(lf_rad(l->heading + 90.0 * l->sign));
    const double cy = l->y + l->radius * std::cos(lf_rad(l->heading + 90.0 * l->sign));
    // Distance over radius is the angle flown in radians; the sign turns it right or left of the
    // heading at the start of the arc.
    const double h = l->heading + l->sign * lf_deg(d / l->radius);
    p.x = cx + l->radius * std::sin(lf_rad(h - 90.0 * l->sign));
    p.y = cy + l->radius * std::cos(lf_rad(h - 90.0 * l->sign));
    p.track = lf_norm360(h);
    p.turnRadius = l->radius;
    p.turnSign = l->sign;
    return p;
}

}  // namespace

// The edges belong to the box. A left edge greater than the right one means that the box crosses
// the 180 degree meridian: with left 170 and right -170, longitudes 175 and -175 are inside and 0
// is outside.
bool QueryBox::contains(double lat, double lon) const {
    if (lat > top || lat < bottom) return false;
    if (left <= right) return lon >= left && lon <= right;
    return lon >= left || lon <= right;
}

// Lower case without leading zeros. The same text is the key of a record and the first member of a
// live record.
std::string gf_hexIdText(std::uint32_t id) { return fmt::format("{:x}", id); }

// Builds a record whose members are known by position, so the array is first filled with 48 nulls
// and members without a value stay null. Inserting a member instead of assigning its slot would
// shift all that follow.
nlohmann::json gf_liveRecord(const FlightState& f) {
    nlohmann::json r = nlohmann::json::array();
    for (int i = 0; i < 48; ++i) r.push_back(nullptr);
    // Normalised after rounding, because 359.97 rounds to 360.0 and must come out as 0.
    const double track = lf_norm360(lf_round(f.trackDeg, 1));
    r[0] = gf_hexIdText(f.hexId);
    r[1] = lf_round(f.lat, 6);
    r[2] = lf_round(f.lon, 6);
    r[3] = track;
    // Transponders report pressure altitude in steps of 25 ft.
    r[4] = static_cast<std::int64_t>(std::lround(f.pressureAltitudeFt / 25.0) * 25);
    r[5] = lf_round(f.groundSpeedKt, 1);
    r[8] = f.type;
    r[9] = f.registration;
    r[10] = lf_round(f.reportTime, 1);
    r[11] = f.origin;
    r[12] = f.destination;
    r[13] = f.callsign;
    // Steps of 64 ft/min, so -849 becomes -832. The integer cast makes the JSON value a whole
    // number without a decimal point.
    r[15] = static_cast<std::int64_t>(std::lround(f.verticalRateFpm / 64.0) * 64);
    r[17] = "adsb_icao";
    r[20] = lf_round(f.speedKt, 0);
    r[23] = lf_round(f.rollDeg, 1);
    r[25] = track;
    r[28] = f.category;
    return r;
}

nlohmann::json gf_parkedRecord(const ParkedAircraft& p) {
    // The time goes through a JSON value of its own so that it stays an integer or a float as the
    // aircraft asks; a plain double would always be written as a float.
    nlohmann::json time;
    if (p.timeAsFloat) {
        time = p.sightingTime;
    } else {
        time = static_cast<std::int64_t>(p.sightingTime);
    }
    return nlohmann::json::array(
        {lf_round(p.lat, 6), lf_round(p.lon, 6), p.stand, p.type, p.registration, time, p.callsign});
}

// The special members are defaulted here, where Profile is a complete type, since destroying or
// copying the profiles needs its full definition.
TrafficGenerator::~TrafficGenerator() = default;
TrafficGenerator::TrafficGenerator(const TrafficGenerator&) = default;
TrafficGenerator& TrafficGenerator::operator=(const TrafficGenerator&) = default;
TrafficGenerator::TrafficGenerator(TrafficGenerator&&) noexcept = default;
TrafficGenerator& TrafficGenerator::operator=(TrafficGenerator&&) noexcept = default;

// Builds the profiles once, arrivals first, then departures and overflights. Random choices come
// from the seed, and flights() only reads the result.
TrafficGenerator::TrafficGenerator(GeneratorConfig config) : config_(std::move(config)) {
    const double hdg = config_.airport.runwayHeadingDeg;
    const double elev = config_.airport.elevationFt;
    const std::uint64_t seed = config_.seed;

    // Airframes in turn: arrivals and departures share the narrow-bodies that are not
    // parked, each slot its own, so that no hex id appears twice at one time.
    std::vector<const Airframe*> flying;
    for (std::size_t i = 0; i < lf_narrowbodies.size(); ++i) {
        // Leaves out exactly the indices that parked() walks through, so an aircraft is never
        // parked and flying at once. Both places must change together.
        if (i % 3 != 2) flying.push_back(&lf_narrowbodies[i]);
    }
    const int liveSlots = lf_arrivalSlots + lf_departureSlots;
    // Deals out every slots-th entry from the slot's own index on, so pools never overlap. With 25
    // flying airframes and 12 slots, slot 0 gets entries 0, 12 and 24, and the others get two
    // each. The source needs at least as many entries as there are slots, as flights() takes a
    // remainder by the pool size.
    auto poolOf = [](const auto& source, int slot, int slots) {
        std::vector<const Airframe*> pool;
        for (std::size_t i = static_cast<std::size_t>(slot); i < source.size(); i += static_cast<std::size_t>(slots)) {
            pool.push_back(source[i]);
        }
        return pool;
    };

    constexpr double arrDepPeriod = 1320.0;
    for (int a = 0; a < lf_arrivalSlots; ++a) {
        const GateStand& stand = lf_gates()[static_cast<std::size_t>(a * 5) % lf_gates().size()];
        PathBuilder path(hdg);
        // The path starts 25 nm before the threshold and runs to u = 0, 1 nm beyond it. These 26
        // nm are taken off below to leave the taxi distance.
        path.startAt(lf_thresholdU - 25.0, 0.0);
        path.straightTo(0.0, 0.0);
        path.straightTo(0.0, lf_taxiwayV);
        path.straightTo(stand.u, lf_taxiwayV);
        path.straightTo(stand.u, stand.v);
        const double taxi = path.length() - 26.0;

        Schedule sch;
        // Each duration is distance over mean speed, so the first three phases cover 15, 10 and 1
        // nm and the aircraft reaches the threshold just as its altitude reaches the field
        // elevation. Changing a speed without its duration would shift the touchdown point.
        sch.add(15.0 / 220.0 * 3600.0, 220, 220, elev + 25 * lf_glideFtPerNm, elev + 10 * lf_glideFtPerNm, false);
        sch.add(10.0 / 160.0 * 3600.0, 180, 140, elev + 10 * lf_glideFtPerNm, elev, false);
        sch.add(1.0 / 80.0 * 3600.0, 140, 20, elev, elev, true);
        sch.add(10, 20, 15, elev, elev, true);
        // Fills what the slowing phases before and after leave of the taxi route, so that the
        // aircraft stops on its stand. Those two phases take about 0.049 and 0.025 nm.
        sch.cover(taxi - lf_distanceFor(20, 15, 10) - lf_distanceFor(15, 0, 12), 15, elev, true);
        sch.add(12, 15, 0, elev, elev, true);
        sch.add(240, 0, 0, elev, elev, true);

        Profile p;
        p.kind = FlightKind::Arrival;
        p.slot = a;
        // At least a minute longer than the flight, so a slot never holds two flights at once.
        p.period = std::max(arrDepPeriod, sch.time() + 60);
        // Spreads the slots 220 s apart, with up to 60 s of variation from the seed. The
        // departures use the same spacing moved by half a step, which puts them between the
        // arrivals.
        p.offset = a * arrDepPeriod / lf_arrivalSlots + lf_range(lf_hash(seed, 1, a), 0, 60);
        // Lets the reports of different slots be 0 to 1.5 s old at the time of the query.
        p.lagSeconds = (a % 4) * 0.5;
        p.legs = path.legs();
        p.phases = sch.phases();
        p.duration = sch.time();
        p.pathLength = path.length();
        std::vector<const Airframe*> pool = poolOf(flying, a, liveSlots);
        p.airframes = pool;
        profiles_.push_back(std::move(p));
    }

    for (int d = 0; d < lf_departureSlots; ++d) {
        const GateStand& stand = lf_gates()[static_cast<std::size_t>(d * 5 + 2) % lf_gates().size()];
        PathBuilder path(hdg);
        path.startAt(stand.u, stand.v);
        path.straightTo(stand.u, lf_taxiwayV);
        path.straightTo(lf_thresholdU, lf_taxiwayV);
        path.straightTo(lf_thresholdU, 0.0);
        const double taxi = path.length();
        path.straight(hdg, 7.0);
        const std::uint64_t h = lf_hash(seed, 2, d);
        // The lowest bit picks the side. lf_range ignores the low 11 bits, so side and size of the
        // turn do not depend on each other.
        const double turn = lf_range(h, 40, 140) * ((h & 1U) ? 1.0 : -1.0);
        path.arc(1.2, turn);
        // Longer than the schedule needs: the flight ends about 28.7 nm after line-up, still on
        // this leg, so it never stands still at the end of the path.
        path.straight(path.heading(), 40.0);

        constexpr double taxiKt = 18.0;
        Schedule sch;
        sch.add(10, 0, taxiKt, elev, elev, true);
        // Takes off the 0.025 nm of moving off and the 0.03 nm of stopping, so that the aircraft
        // halts at the threshold, waits there for 40 s and starts its take-off run from that
        // point.
        sch.cover(taxi - lf_distanceFor(0, taxiKt, 10) - lf_distanceFor(taxiKt, 0, 12), taxiKt, elev, true);
        sch.add(12, taxiKt, 0, elev, elev, true);
        sch.add(40, 0, 0, elev, elev, true);
        sch.add(38, 0, 155, elev, elev, true);
        sch.add(60, 155, 190, elev, elev + 2400, false);
        sch.add(120, 190, 250, elev + 2400, elev + 7400, false);
        sch.add(240, 250, 280, elev + 7400, elev + 15400, false);

        Profile p;
        p.kind = FlightKind::Departure;
        p.slot = d;
        p.period = std::max(arrDepPeriod, sch.time() + 60);
        p.offset = (d + 0.5) * arrDepPeriod / lf_departureSlots + lf_range(lf_hash(seed, 3, d), 0, 60);
        p.lagSeconds = ((d + 1) % 4) * 0.5;
        p.legs = path.legs();
        p.phases = sch.phases();
        p.duration = sch.time();
        p.pathLength = path.length();
        p.airframes = poolOf(flying, lf_arrivalSlots + d, liveSlots);
        profiles_.push_back(std::move(p));
    }

    std::vector<const Airframe*> wide;
    for (const auto& w : lf_widebodies) wide.push_back(&w);
    constexpr double overflightPeriod = 1800.0;
    // Difference between true and pressure altitude for the configured QNH. At 1023 it is 263.25
    // ft, so a flight at level 330 has a true altitude of 33263.25 ft, and flights() subtracts the
    // same amount to report 33000.
    const double corr = (config_.qnh - 1013.25) * lf_ftPerHpa;
    for (int o = 0; o < lf_overflightSlots; ++o) {
        const std::uint64_t h = lf_hash(seed, 4, o);
        const double bearing = lf_norm360(o * 90.0 + lf_range(h, -30, 30));
        const double across = lf_range(lf_mix(h), -25, 25);
        const double fromX = 45.0 * std::sin(lf_rad(bearing));
        const double fromY = 45.0 * std::cos(lf_rad(bearing));
        // The exit lies opposite the entry, up to 25 degrees to either side, so the track passes
        // within about 10 nm of the airport.
        const double toX = 45.0 * std::sin(lf_rad(bearing + 180.0 + across));
        const double toY = 45.0 * std::cos(lf_rad(bearing + 180.0 + across));
        PathBuilder path(0.0);  // u north, v east: plain north/east offsets
        path.startAt(fromY, fromX);
        path.straightTo(toY, toX);
        const double speed = std::round(lf_range(lf_mix(h + 1), 440, 490));
        const double flightLevel = 330 + 20 * static_cast<double>(lf_mix(h + 2) % 4);
        const double alt = flightLevel * 100.0 + corr;

        Schedule sch;
        sch.cover(path.length(), speed, alt, false);

        Profile p;
        p.kind = FlightKind::Overflight;
        p.slot = o;
        p.period = std::max(overflightPeriod, sch.time() + 60);
        p.offset = o * overflightPeriod / lf_overflightSlots + lf_range(lf_hash(seed, 5, o), 0, 120);
        p.lagSeconds = (o % 3) * 0.5;
        p.legs = path.legs();
        p.phases = sch.phases();
        p.duration = sch.time();
        p.pathLength = path.length();
        p.airframes = poolOf(wide, o, lf_overflightSlots);
        p.cruiseAltitudeFt = alt;
        profiles_.push_back(std::move(p));
    }
}

std::vector<FlightState> TrafficGenerator::flights(double t) const {
    std::vector<FlightState> out;
    const auto& ap = config_.airport;
    const double corr = (config_.qnh - 1013.25) * lf_ftPerHpa;
    const double cosLat = std::max(0.01, std::cos(lf_rad(ap.lat)));
    for (const auto& p : profiles_) {
        // The report time is cut to a tenth of a second, and the position is computed from it
        // rather than from t, so equal report times always come with equal positions.
        const double report = std::floor((t - p.lagSeconds) * 10.0) / 10.0;
        const double local = report + p.offset;
        // floor, not truncation, keeps tau between 0 and the period even when the local time is
        // negative.
        const double cycle = std::floor(local / p.period);
        const double tau = local - cycle * p.period;
        // The flight of this cycle is over and the next has not begun, so the slot shows nothing.
        if (tau >= p.duration) continue;

        const auto c = static_cast<std::int64_t>(cycle);
        const std::size_t n = p.airframes.size();
        // The remainder of a negative cycle is negative in C++, so n is added before a second
        // remainder: cycle -1 with three airframes picks index 2.
        const Airframe& af = *p.airframes[static_cast<std::size_t>(((c % static_cast<std::int64_t>(n)) + static_cast<std::int64_t>(n)) %
                                                                    static_cast<std::int64_t>(n))];
        // Depends on the cycle but not on the time within it, so callsign and route stay the same
        // for the whole flight and change with the next.
        const std::uint64_t h = lf_hash(config_.seed, 10 + static_cast<std::uint64_t>(p.kind), static_cast<std::uint64_t>(p.slot),
                                        static_cast<std::uint64_t>(c));

        FlightState f;
        f.kind = p.kind;
        f.hexId = af.hex;
        f.registration = af.registration;
        f.type = af.type;
        f.category = p.kind == FlightKind::Overflight ? "A5" : "A3";
        f.callsign = fmt::format("{}{}", af.callsignPrefix, 100 + h % 1900);
        const std::string_view home = lf_homeBase(af.callsignPrefix);
        // A home base equal to the simulated airport would make both ends of the route the same,
        // so another airport is taken from the list.
        const std::string other = (home.empty() || home == ap.icao) ? lf_otherAirport(h >> 8, ap.icao) : std::string(home);
        switch (p.kind) {
            case FlightKind::Arrival:
                f.origin = other;
                f.destination = ap.icao;
                break;
            case FlightKind::Departure:
                f.origin = ap.icao;
                f.destination = other;
                break;
            case FlightKind::Overflight:
                f.origin = lf_otherAirport(h >> 8, ap.icao);
                f.destination = lf_otherAirport((h >> 8) + 7, f.origin, ap.icao);
                break;
        }
        f.reportTime = report;

        const Kinematics k = lf_kinematics(p.phases, tau);
        const PathPoint pt = lf_pathPoint(p.legs, std::min(k.s, p.pathLength));
        f.lat = ap.lat + pt.y / 60.0;
        // A degree of longitude shrinks with the cosine of the latitude. The lower limit of 0.01
        // on cosLat keeps this division finite at the poles.
        f.lon = ap.lon + pt.x / (60.0 * cosLat);
        if (f.lon > 180.0) f.lon -= 360.0;
        if (f.lon < -180.0) f.lon += 360.0;
        f.onGround = k.ground;
        f.altitudeFt = k.ground ? ap.elevationFt : k.alt;
        f.pressureAltitudeFt = f.altitudeFt - corr;
        f.groundSpeedKt = k.v;
        f.trackDeg = pt.track;
        f.verticalRateFpm = k.ground ? 0.0 : k.verticalRate;
        // No wind: true airspeed is the ground speed, indicated some 2 % less per 1000 ft.
        f.speedKt = k.ground ? k.v : k.v / (1.0 + 0.02 * std::max(0.0, f.altitudeFt) / 1000.0);
        if (!k.ground && pt.turnSign != 0) {
            const double v = k.v * lf_ktToMs;
            // Bank angle of a level coordinated turn: its tangent is speed squared over gravity
            // times radius, in metres and seconds. At 220 kt on the 1.2 nm arc that is about 30
            // degrees, negative for a left turn.
            f.rollDeg = pt.turnSign * lf_deg(std::atan(v * v / (lf_gravity * pt.turnRadius * 1852.0)));
        }
        out.push_back(std::move(f));
    }
    // Configured aircraft are added at every query, without a cycle. They come after the profiles,
    // so in liveData one that shares a hex id with a flight replaces it.
    for (const GroundAircraft& a : config_.ground) {
        FlightState f;
        f.kind = FlightKind::Arrival;
        f.hexId = a.hexId;
        f.callsign = a.callsign;
        f.registration = a.registration;
        f.type = a.type;
        f.category = "A3";
        f.reportTime = std::floor(t * 10.0) / 10.0;
        f.lat = a.lat;
        f.lon = a.lon;
        f.trackDeg = a.trackDeg;
        if (a.circleMetres > 0.0 && a.speedKt > 0.0) {
            // Clockwise from north of the point: the track is the bearing plus 90 degrees.
            const double r = a.circleMetres / 1852.0;  // nm
            // Distance travelled over radius is the angle in radians, reduced to one turn. At 36
            // kt on a circle of 185.2 m (0.1 nm) that is 0.1 rad per second, a full circle in
            // about 63 s.
            const double bearing = lf_deg(std::fmod(a.speedKt / 3600.0 * f.reportTime / r, 2.0 * lf_pi));
            f.lat += r * std::cos(lf_rad(bearing)) / 60.0;
            f.lon += r * std::sin(lf_rad(bearing)) / (60.0 * cosLat);
            f.trackDeg = lf_norm360(bearing + 90.0);
            f.groundSpeedKt = a.speedKt;
            f.speedKt = a.speedKt;
        }
        f.altitudeFt = ap.elevationFt;
        f.pressureAltitudeFt = f.altitudeFt - corr;
        f.onGround = true;
        out.push_back(std::move(f));
    }
    return out;
}

std::vector<ParkedAircraft> TrafficGenerator::parked(double t) const {
    std::vector<ParkedAircraft> out;
    const auto& ap = config_.airport;
    const double cosLat = std::max(0.01, std::cos(lf_rad(ap.lat)));
    const std::vector<int> free = lf_freeStands();
    PathBuilder frame(ap.runwayHeadingDeg);
    int p = 0;
    for (std::size_t i = 2; i < lf_narrowbodies.size() && p < lf_parkedCount; i += 3, ++p) {
        const Airframe& af = lf_narrowbodies[i];
        // Spreads the aircraft evenly over the free stands: with 30 free the picks are 0, 2, 5, 7,
        // 10 and so on. Each gets its own stand as long as at least 12 are free, and the list must
        // not be empty.
        const GateStand& stand = lf_gates()[static_cast<std::size_t>(free[static_cast<std::size_t>(p * static_cast<int>(free.size()) / lf_parkedCount)])];
        double x = 0, y = 0;
        frame.toXY(stand.u, stand.v, x, y);
        const std::uint64_t h = lf_hash(config_.seed, 20, static_cast<std::uint64_t>(p));
        // Seen again every one to eight hours: the sighting time steps forward then and only then.
        const double every = 3600.0 * static_cast<double>(1 + h % 8);
        const double phase = static_cast<double>((h >> 8) % static_cast<std::uint64_t>(every));
        // Seconds since the last sighting. With a period of 3600 s, a phase of 1000 and t = 10000
        // it is 200, so the sighting time is 9800 and stays there as t grows until the next step.
        const double since = std::fmod(t + phase, every);

        ParkedAircraft a;
        a.hexId = af.hex;
        a.lat = ap.lat + y / 60.0;
        a.lon = ap.lon + x / (60.0 * cosLat);
        a.stand = stand.name;
        a.type = af.type;
        a.registration = af.registration;
        a.timeAsFloat = p % 3 == 1;
        // Taking off 0.6 gives the float times a real fraction, such as 9799.4, while the others
        // stay whole seconds.
        a.sightingTime = std::floor(t - since) - (a.timeAsFloat ? 0.6 : 0.0);
        a.callsign = p % 5 == 4 ? "null" : fmt::format("{}{}", af.callsignPrefix, 100 + (h >> 20) % 1900);
        out.push_back(std::move(a));
    }
    return out;
}

// Without a box, all flights are returned. When none match, the result is an empty object, not
// null.
nlohmann::json TrafficGenerator::liveData(double t, const std::optional<QueryBox>& box) const {
    nlohmann::json data = nlohmann::json::object();
    for (const auto& f : flights(t)) {
        if (box && !box->contains(f.lat, f.lon)) continue;
        data[gf_hexIdText(f.hexId)] = gf_liveRecord(f);
    }
    return data;
}

nlohmann::json TrafficGenerator::bufferData(double t, const std::optional<QueryBox>& box, int count,
                                            double spacingSeconds) const {
    nlohmann::json data = nlohmann::json::object();
    for (int k = 0; k < count; ++k) {
        // Buffer 0 is one spacing before t and higher numbers are older: t = 1000 with a spacing
        // of 10 and a count of 3 gives 990, 980 and 970. The live picture at t itself is not
        // included.
        data[fmt::format("buffer_{}", k)] = liveData(t - spacingSeconds * (k + 1), box);
    }
    return data;
}

nlohmann::json TrafficGenerator::parkedData(double t, const std::optional<QueryBox>& box) const {
    nlohmann::json data = nlohmann::json::object();
    for (const auto& p : parked(t)) {
        if (box && !box->contains(p.lat, p.lon)) continue;
        data[gf_hexIdText(p.hexId)] = gf_parkedRecord(p);
    }
    return data;
}

std::string TrafficGenerator::metarText(double t) const {
    // Reports are issued at 25 and 55 past the hour.
    const auto issued = static_cast<std::time_t>(std::floor((t - 25 * 60) / 1800.0) * 1800.0 + 25 * 60);
    std::tm tm{};
    gmtime_r(&issued, &tm);
    // Only the station, the issue time and the QNH vary. The pressure is the same one that the
    // altitude correction uses, so reported pressure altitudes agree with this report.
    return fmt::format("{} {:02}{:02}{:02}Z 24012KT 9999 FEW030 12/07 Q{:04} NOSIG", config_.airport.icao, tm.tm_mday,
                       tm.tm_hour, tm.tm_min, config_.qnh);
}

}  // namespace qdx::rtservice
