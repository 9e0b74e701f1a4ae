/*
 * Turns the service's JSON arrays into typed records: each array runs through a chain of tests
 * that fills a local record, which joins a list once the last test is passed. Live and parked
 * arrays have a parser each and share the helpers for text, numbers, identifiers and positions.
 * The order of the steps matters, because later tests use fields filled by earlier ones. A failed
 * test returns or throws std::runtime_error, which drops the record silently, while other
 * exceptions, such as the JSON library's for a wrong kind of value, are logged. Values set by
 * other threads are read from atomics or under a mutex.
 */
#include "realtraffic/traffic_records.h"

#include <array>
#include <cmath>
#include <limits>
#include <stdexcept>

#include <fmt/format.h>
#include <gsl/narrow>

#include "core/log.h"
#include "core/message_line.h"
#include "core/parameters.h"
#include "core/timeutil.h"
#include "core/week_time.h"
#include "realtraffic/engine_link.h"
#include "refdata/registration.h"

namespace qdx {
namespace {

using Json = nlohmann::json;

constexpr std::array<std::string_view, 9> lf_specialTypes{"BALL", "EMER", "GLID", "GRND", "GND",
                                                          "PARA", "SERV", "SHIP", "VENT"};
constexpr std::array<std::string_view, 5> lf_rejectedCategories{"B1", "B2", "B4", "C1", "C2"};
constexpr std::array<std::string_view, 3> lf_pseudoCallsigns{"ERARMTR0", "AIRPORT1", "00000000"};
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> lf_parkedTypeSubstitutes{
    {{"A380", "A388"}, {"B767", "B763"}, {"B747", "B744"}, {"B757", "B752"}}};

// Altitude (feet) to the default speed (knots): the first row whose altitude is not below
// the record's.
constexpr std::array<std::pair<double, double>, 5> lf_speedDefaults{{{2000.0, 180.0},
                                                                     {5000.0, 220.0},
                                                                     {10000.0, 250.0},
                                                                     {20000.0, 350.0},
                                                                     {std::numeric_limits<double>::max(), 430.0}}};

// Counted in bytes. A longer registration drops a live record, but a parked record merely loses
// its registration and goes on.
constexpr std::size_t lf_maxRegistrationBytes = 12;
constexpr double lf_parkGroundRangeNm = 5.0;
constexpr double lf_feetPerHectopascal = 27.0;
constexpr double lf_standardPressure = 1013.25;

template <std::size_t N>
bool lf_isOneOf(std::string_view text, const std::array<std::string_view, N>& set) {
    for (auto s : set)
        if (s == text) return true;
    return false;
}

// A JSON string as it is; any other value is the empty text.
std::string_view lf_jsonTextView(const Json& value) {
    // The view points into the JSON value itself, so it must not outlive that value or a change to
    // it.
    return value.is_string() ? std::string_view(value.get_ref<const std::string&>()) : std::string_view();
}
std::string lf_jsonText(const Json& value) { return std::string(lf_jsonTextView(value)); }

// A JSON number as a double (integers converted); any other value is 0.
double lf_jsonNumber(const Json& value) {
    // Unsigned is tested before integer because the library's is_number_integer() is true for
    // unsigned values too, and one above the signed 64-bit range would come out negative.
    if (value.is_number_float()) return value.get<double>();
    if (value.is_number_unsigned()) return static_cast<double>(value.get<std::uint64_t>());
    if (value.is_number_integer()) return static_cast<double>(value.get<std::int64_t>());
    return 0.0;
}

std::string lf_formatLatLon(double lat, double lon) { return fmt::format("{:.6f},{:.6f}", lat, lon); }

std::string lf_parkedErrorLine(std::string_view text) { return fmt::format("{}: {}", "processParkedTrafficLine", text); }

// Hexadecimal digits of either case from the first character on, up to the first other
// character; no sign, no prefix. 0 when there is no digit or the value needs more than 32 bits.
std::uint32_t lf_hexId(std::string_view text) {
    // The sum is kept in 64 bits and tested after each digit, so it cannot wrap: FFFFFFFF is
    // accepted, and a ninth significant digit gives 0. "4ca7~1" stops at the tilde and gives
    // 0x4ca7, which is 19623.
    std::uint64_t value = 0;
    bool digits = false;
    for (const char c : text) {
        int d = -1;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        if (d < 0) break;
        digits = true;
        value = value * 16 + static_cast<std::uint64_t>(d);
        if (value > std::numeric_limits<std::uint32_t>::max()) return 0;
    }
    return digits ? static_cast<std::uint32_t>(value) : 0;
}

// Outside the globe, or no position at all: the record cannot be used.
void lf_checkPosition(double lat, double lon, std::string_view errorFormat) {
    // NaN compares false with both limits, so it needs tests of its own. The exception is a
    // std::runtime_error because the parsers drop that kind without logging it.
    if (lat < -90.0 || lat > 90.0 || lon < -180.0 || lon > 180.0 || std::isnan(lat) || std::isnan(lon) ||
        LatLon{lat, lon}.isNoPosition())
        throw std::runtime_error(fmt::format(fmt::runtime(errorFormat), lf_formatLatLon(lat, lon)));
}

// "0" and "ZZZZ" stand for no type.
std::string lf_typeText(const Json& value) {
    auto type = lf_jsonText(value);
    if (type == "0" || type == "ZZZZ") type.clear();
    return type;
}

std::string lf_nullAsEmpty(std::string text) {
    if (text == "null") text.clear();
    return text;
}

double lf_speedDefault(double altitude) {
    // A limit belongs to its own row: 5000 ft gives 220 knots, 5001 ft gives 250. The last row
    // takes all finite altitudes above 20000, so the return after the loop is left for NaN or
    // infinity.
    for (const auto& [upTo, knots] : lf_speedDefaults)
        if (upTo >= altitude) return knots;
    return lf_speedDefaults.back().second;
}

// Reads element 4, corrects it for the QNH, applies the ground tests and AIRBORNE_ONLY.
bool lf_correctAltitude(const Json& record, PosSample& sample, std::int32_t qnh, std::optional<double> reference,
                        const std::optional<ParkAirportPlace>& park) {
    const double reported = lf_jsonNumber(record.at(4));
    const double gs = sample.groundSpeed;
    double b = 0.0;
    // A reported altitude that is zero, negative or not a number leaves b at 0, which means on the
    // ground. Otherwise the QNH correction applies: at QNH 1020, 6.75 * 27 adds 182.25 ft, so 1000
    // becomes 1182.25. At QNH 1000 it takes off 357.75 ft, so 300 would fall below zero and is
    // held at 0.
    if (reported > 0.0) {
        b = (qnh - lf_standardPressure) * lf_feetPerHectopascal + reported;
        if (b < 0.0) b = 0.0;
    }
    // Below 14000 ft the height above the reference elevation decides together with the speed: the
    // higher the aircraft, the slower it must be to count as on the ground. With a reference of 20
    // ft, 100 ft leaves d at 80, which is ground up to 80 knots. Without a reference, d is b +
    // 1000, too large for each of these tests.
    if (b > 0.0 && b < 14000.0) {
        const double d = b - reference.value_or(-1000.0);
        const double ad = std::fabs(d);
        if (d <= 0.0 || (ad <= 42.0 && gs <= 120.0) || (ad <= 84.0 && gs <= 80.0) || (ad <= 108.0 && gs <= 43.0)) b = 0.0;
    }
    // Slow traffic counts as on the ground at any altitude, also above the 14000 ft limit of the
    // tests before. A ground speed that is not a number reads as 0 and ends here too.
    if (b > 0.0 && gs <= 35.0) b = 0.0;
    sample.altitude = b;
    if (!gf_settings().AIRBORNE_ONLY.value()) return true;
    const double elevation = park ? park->elevationFt : 0.0;
    return std::fabs(b - elevation) > 300.0;
}

// Element 5 of a parked record as seconds since 1970; nothing when it cannot be a time.
std::optional<std::int64_t> lf_parkedTime(const Json& value) {
    // There are three outcomes. A usable number is returned; an unsigned value beyond the signed
    // range gives nothing, and the caller keeps the record with slot -1; a float out of range or a
    // value that is no number throws, which drops the record with a log line.
    if (value.is_number_float()) {
        const double rounded = std::round(value.get<double>());
        // Beyond the 64-bit range a cast would not even be defined.
        if (!(rounded >= -9223372036854775808.0 && rounded < 9223372036854775808.0)) throw gsl::narrowing_error();
        return gsl::narrow<std::int64_t>(rounded);
    }
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    // Any other kind is the JSON library's type error.
    return value.get_ref<const Json::number_integer_t&>();
}

std::string lf_parkedCallsign(std::string callsign) {
    // An unusable callsign becomes empty instead of dropping the record, since the registration
    // can still fill it. The length is measured before the leading dot goes: ".ABC123" becomes
    // "ABC123", but a dot followed by eight characters is emptied.
    if (callsign == "null" || callsign.find('@') != std::string::npos || callsign.find("00000") != std::string::npos ||
        callsign.size() > 8)
        return {};
    if (callsign.starts_with('.')) callsign.erase(0, 1);
    return callsign;
}

}  // namespace

bool isSpecialTypeCode(std::string_view type) { return type.size() > 4 || lf_isOneOf(type, lf_specialTypes); }

// The special codes are refused only when a category came with the type: "GLID" passes without a
// category and fails with "A1". An empty type fails in both cases.
bool passesTypeCategoryFilter(std::string_view type, std::string_view category) {
    if (type.empty()) return false;
    if (category.empty() || category == "null") return true;
    if (lf_isOneOf(category, lf_rejectedCategories)) return false;
    return !isSpecialTypeCode(type);
}

bool gf_categoryEnabled(AircraftCategory category) {
    const auto& s = gf_settings();
    // There is no default label, so that compilers can warn about an enumerator without a case.
    // Until it gets one, such a category counts as disabled.
    switch (category) {
        case AircraftCategory::Buzjets:
        case AircraftCategory::Large:
        case AircraftCategory::Heavy: return true;
        case AircraftCategory::Light: return s.LIGHT_AIRCRAFT.value();
        case AircraftCategory::HighPerf: return s.HIGH_PERF_AIRCRAFT.value();
        case AircraftCategory::Rotorcraft: return s.HELICOPTERS.value();
    }
    return false;
}

// The identifier is stored even when the callsign is empty, so a record known by its registration
// alone is still found by containsId.
void SeenTraffic::add(const std::string& callsign, std::uint32_t hexId) {
    std::lock_guard lock(mutex_);
    if (!callsign.empty()) callsigns_.insert(callsign);
    ids_.insert(hexId);
}

std::pair<std::unordered_set<std::string>, std::unordered_set<std::uint32_t>> SeenTraffic::take() {
    std::lock_guard lock(mutex_);
    // Both sets are swapped out under one lock, so the callsign and the identifier of one add()
    // cannot end up in different takes.
    return {std::exchange(callsigns_, {}), std::exchange(ids_, {})};
}

void SeenTraffic::clearCallsigns() {
    std::lock_guard lock(mutex_);
    // The identifiers stay as they are; take() is what empties them.
    callsigns_.clear();
}

bool SeenTraffic::containsCallsign(const std::string& callsign) const {
    std::lock_guard lock(mutex_);
    return callsigns_.contains(callsign);
}

bool SeenTraffic::containsId(std::uint32_t hexId) const {
    std::lock_guard lock(mutex_);
    return ids_.contains(hexId);
}

// NaN marks a missing elevation, so value and presence change together in one atomic store. The
// setter maps a NaN argument to the same state, and the getter turns it back into an empty
// optional.
TrafficRecordParser::TrafficRecordParser() : referenceElevation_(std::numeric_limits<double>::quiet_NaN()) {
    liveRecords.reserve(384);
}

void TrafficRecordParser::setQueryCentre(const LatLon& centre) {
    std::lock_guard lock(centreMutex_);
    queryCentre_ = centre;
}

LatLon TrafficRecordParser::queryCentre() const {
    std::lock_guard lock(centreMutex_);
    return queryCentre_;
}

void TrafficRecordParser::setReferenceElevation(std::optional<double> feet) {
    referenceElevation_ = feet && !std::isnan(*feet) ? *feet : std::numeric_limits<double>::quiet_NaN();
}

std::optional<double> TrafficRecordParser::referenceElevation() const {
    const double v = referenceElevation_.load();
    if (std::isnan(v)) return std::nullopt;
    return v;
}

void TrafficRecordParser::resetParserState() {
    liveRecords.clear();
    seen.clearCallsigns();
    collectSeen = false;
    setReferenceElevation(std::nullopt);
    qnh = 1013;
    // With the toggle up, the next blocked record raises the event even if its callsign equals the
    // kept lastBlockedCallsign_, because the two are compared only while the toggle is down.
    blockToggle = true;
}

// Returns false to drop the record. The identifier must already be in r, because a blocked
// aircraft is reported to the engine by it.
bool TrafficRecordParser::checkCallsign(const Json& record, LiveTrafficRecord& r) {
    auto callsign = lf_jsonText(record.at(13));
    // These texts name nobody, but the record stays, as its registration may still identify it.
    if (callsign == "null" || callsign.find('@') != std::string::npos) {
        r.ident.callsign.clear();
        return true;
    }
    if (lf_isOneOf(callsign, lf_pseudoCallsigns)) return false;
    const auto blocked = gf_settings().BLOCK_CALLSIGN.value();
    if (!blocked.empty() && blocked == callsign) {
        // A blocked record is dropped in each of these branches; the toggle only decides about the
        // event. For "ABC1" the first record raises it and later ones are silent. If the option
        // then changes to "XYZ2", the first match merely raises the toggle again and the second
        // match reports.
        if (blockToggle) {
            // Once per blocked callsign: the engine removes the aircraft and the user is told.
            blockToggle = false;
            lastBlockedCallsign_ = blocked;
            if (auto* engine = gf_trafficEnginePort()) engine->queueBlockedAircraft(r.hexId);
            gf_showInfo(fmt::format("Live aircraft '{}' blocked", lastBlockedCallsign_), true);
        } else if (blocked != lastBlockedCallsign_) {
            blockToggle = true;
            lastBlockedCallsign_.clear();
        }
        return false;
    }
    r.ident.callsign = std::move(callsign);
    return true;
}

void TrafficRecordParser::processLine(const Json& record) {
    try {
        LiveTrafficRecord r;
        auto& s = r.sample;

        // at() throws on an array that is too short, and that error is logged below. The time is
        // published before the first filter, so a record dropped later still moves it.
        r.timestamp = lf_jsonNumber(record.at(10));
        dataTime = r.timestamp;

        auto registration = lf_jsonText(record.at(9));
        if (registration.size() > lf_maxRegistrationBytes) return;
        r.ident.registration = lf_nullAsEmpty(std::move(registration));

        r.ident.type = lf_typeText(record.at(8));
        if (!passesTypeCategoryFilter(r.ident.type, lf_jsonTextView(record.at(28)))) return;

        s.lat = lf_jsonNumber(record.at(1));
        s.lon = lf_jsonNumber(record.at(2));
        lf_checkPosition(s.lat, s.lon, "lalo: {}");
        // Measured after the position check, because a distance from an invalid position would
        // mean nothing. The centre is copied under its lock for each record, so a change can take
        // effect in the middle of a batch.
        if (gf_distanceNm(queryCentre(), {s.lat, s.lon}) > rangeNm.load()) return;

        if (lf_jsonTextView(record.at(17)) == "adsb_icao") {
            const double heading = lf_jsonNumber(record.at(25));
            if (heading > 360.0) throw std::runtime_error(fmt::format("true heading: {:.2F}", heading));
            // North is stored as a full turn, so a stored heading is never 0, and a negative one
            // leaves the heading unset. 90 degrees becomes about 1.571 radians.
            if (heading == 0.0)
                s.heading = twoPi;
            else if (heading > 0.0)
                s.heading = heading * degToRad;
            s.headingValid = s.heading.has_value();
        }

        // An identifier that cannot be read comes back as 0 and fails the same test as the
        // reserved low numbers.
        r.hexId = lf_hexId(lf_jsonText(record.at(0)));
        if (r.hexId <= minHexId) return;

        // Must be filled before lf_correctAltitude, whose ground tests read it from the sample.
        s.groundSpeed = lf_jsonNumber(record.at(5));

        // Fetched once for both the altitude test and the ground distance below, so that the two
        // cannot work with different airports.
        const auto park = gf_parkAirportPlace();
        if (!lf_correctAltitude(record, s, qnh.load(), referenceElevation(), park)) return;
        s.airborne = s.altitude > 0.0;

        if (!checkCallsign(record, r)) return;
        // A record needs a registration or a callsign. This comes after checkCallsign, which may
        // have emptied the callsign.
        if (r.ident.registration.empty() && r.ident.callsign.empty()) return;

        // Collected before the ground test, so aircraft on the ground far from the park airport
        // count as seen although they do not enter the list.
        if (collectSeen) seen.add(r.ident.callsign, r.hexId);

        // On the ground only around the park airport.
        if (!s.airborne && (!park || gf_distanceNm(park->position, {s.lat, s.lon}) > lf_parkGroundRangeNm)) return;

        s.track = lf_jsonNumber(record.at(3));
        // A track of 0 also stands for a missing value, so a known heading replaces it. For north
        // both are the same direction, written as 360.
        if (s.track == 0.0 && s.heading) s.track = *s.heading * radToDeg;
        s.verticalRate = lf_jsonNumber(record.at(15));
        r.ident.origin = lf_nullAsEmpty(lf_jsonText(record.at(11)));
        r.ident.destination = lf_nullAsEmpty(lf_jsonText(record.at(12)));

        if (s.airborne) {
            const auto& roll = record.at(23);
            if (roll.is_number()) {
                const double v = lf_jsonNumber(roll);
                // Roll values of 0 and -1 leave the bank unset. A roll of 10 degrees gives a bank
                // of about -0.175 radians.
                if (v != 0.0 && v != -1.0) s.bank = -v * degToRad;
            }
        }

        const auto& speed = record.at(20);
        // A reported 0 is kept as a real speed; -1 or a value that is no number takes the default
        // for the corrected altitude, which is 180 knots on the ground.
        if (speed.is_number() && lf_jsonNumber(speed) != -1.0)
            s.speed = lf_jsonNumber(speed);
        else
            s.speed = lf_speedDefault(s.altitude);

        s.stationary = false;
        s.ticks = 0;
        liveRecords.push_back(std::move(r));
    } catch (const std::runtime_error&) {
        // An unusable position or heading: dropped without a word.
    } catch (const std::exception& e) {
        gf_log(fmt::format("{}: {}", "processLine", e.what()));
    }
}

void TrafficRecordParser::processParkedTrafficLine(std::string_view memberName, Json& parkedRecord) {
    try {
        ParkedTrafficRecord r;
        r.hexId = lf_hexId(memberName);
        if (r.hexId <= minHexId) return;

        // Reading an element past the end extends the array with nulls.
        const auto time = lf_parkedTime(parkedRecord[5]);
        // An array with fewer than six elements does not get this far, because its null time
        // throws. One with exactly six gets a null as element 6 below, which reads as no callsign.
        r.halfHour = time ? gf_halfHourSlotOf(*time) : -1;

        auto registration = lf_jsonText(parkedRecord[4]);
        r.ident.registration = registration.size() > lf_maxRegistrationBytes ? std::string() : lf_nullAsEmpty(std::move(registration));

        r.ident.type = lf_typeText(parkedRecord[3]);
        // Done before the registration look-up, so that a database entry can still replace the
        // substitute.
        for (const auto& [from, to] : lf_parkedTypeSubstitutes) {
            if (r.ident.type == from) {
                r.ident.type = to;
                break;
            }
        }

        // Whole numbers are positions too: 52 is latitude 52, not 0.
        r.lat = lf_jsonNumber(parkedRecord[0]);
        r.lon = lf_jsonNumber(parkedRecord[1]);
        lf_checkPosition(r.lat, r.lon, "lalo:{}");

        r.ident.callsign = lf_parkedCallsign(lf_jsonText(parkedRecord[6]));

        auto& id = r.ident;
        // The registration is looked up first. A hit replaces the record's type and fills the
        // airline, where a non-empty operator wins over the airline code; without a hit the
        // record's own type stays.
        if (!id.registration.empty()) {
            if (const auto db = gf_lookupRegistration(id.registration)) {
                id.airline = db->airl;
                id.type = db->type;
                if (!db->opr.empty()) id.airline = db->opr;
                if (id.callsign.empty()) id.callsign = id.registration;
            }
        } else if (!id.callsign.empty()) {
            // Without a registration the callsign is tried as one, and on a hit it serves as both.
            if (const auto db = gf_lookupRegistration(id.callsign)) {
                id.airline = db->airl;
                id.type = db->type;
                id.registration = id.callsign;
                if (!db->opr.empty()) id.airline = db->opr;
            }
        }

        // Tested after the look-up, since the database may have supplied or changed the type.
        if (id.type.empty() || !gf_isKnownAircraftType(id.type) || !gf_categoryEnabled(gf_aircraftCategory(id.type))) return;
        // Growing the array can move its elements, so this reference is taken after the last
        // access that can extend it.
        const auto& stand = parkedRecord[2];
        if (!stand.is_string()) return;
        r.stand = stand.get<std::string>();
        // The reserved stand and the user's own stand take no parked traffic.
        if (r.stand == gf_reservedStandName()) return;
        auto* engine = gf_trafficEnginePort();
        if (r.stand == (engine != nullptr ? engine->userStandName() : std::string())) return;

        parkedRecords.push_back(std::move(r));
    } catch (const std::runtime_error&) {
        // An unusable position: dropped without a word.
    } catch (const std::exception& e) {
        gf_logError(lf_parkedErrorLine(e.what()));
    }
}

}  // namespace qdx
