#pragma once
// Plays a set of flights around one airport: arrivals on approach, departures climbing
// out, aircraft taxiing in and out, overflights, and aircraft parked at stands. The
// world is a pure function of the seed and the time asked for, so that the same time
// gives the same answer and a later time gives the same flights moved on along their
// paths (the buffer history is simply the world a few seconds earlier).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace qdx::rtservice {

struct AirportConfig {
    std::string icao = "EHAM";
    double lat = 52.3086;
    double lon = 4.7639;
    double elevationFt = -11.0;
    // True heading of the one runway laid through the reference point.
    double runwayHeadingDeg = 240.0;
};

// An aircraft on the ground about a point, at the airport's elevation, reported at every time
// asked for: standing still, or taxiing round a small circle about the point (so that it is
// always near it, and yet moves from one report to the next). A fixed scene for tests.
struct GroundAircraft {
    std::uint32_t hexId = 0;
    std::string callsign;
    std::string registration;
    std::string type;
    double lat = 0;
    double lon = 0;
    double trackDeg = 0;       // standing still
    double circleMetres = 0;   // the circle's radius; 0: standing still
    double speedKt = 0;        // round the circle, clockwise
};

struct GeneratorConfig {
    AirportConfig airport;
    std::uint64_t seed = 1;
    int qnh = 1013;  // hPa; the reported altitudes are pressure altitudes for this QNH
    std::vector<GroundAircraft> ground;  // reported beside the generated flights
};

// A query box in degrees; left > right means a box across the 180th meridian.
struct QueryBox {
    double top = 0;
    double bottom = 0;
    double left = 0;
    double right = 0;
    bool contains(double lat, double lon) const;
};

enum class FlightKind { Arrival, Departure, Overflight };

// One live aircraft at the time of its report.
struct FlightState {
    FlightKind kind = FlightKind::Arrival;
    std::uint32_t hexId = 0;
    std::string callsign;
    std::string registration;
    std::string type;
    std::string category;  // ADS-B emitter category
    std::string origin;
    std::string destination;
    double reportTime = 0;  // seconds since 1970
    double lat = 0;
    double lon = 0;
    double altitudeFt = 0;          // above mean sea level
    double pressureAltitudeFt = 0;  // what the transponder reports
    double groundSpeedKt = 0;
    double trackDeg = 0;
    double verticalRateFpm = 0;
    double speedKt = 0;  // indicated
    double rollDeg = 0;  // positive: right wing down
    bool onGround = false;
};

struct ParkedAircraft {
    std::uint32_t hexId = 0;
    double lat = 0;
    double lon = 0;
    std::string stand;
    std::string type;
    std::string registration;
    double sightingTime = 0;    // seconds since 1970
    bool timeAsFloat = false;   // sent as a JSON float (with its fraction), else as an integer
    std::string callsign;       // "null" when the last flight had none
};

// The 48-element live record of one aircraft; the elements the format leaves unused are null.
nlohmann::json gf_liveRecord(const FlightState& f);
// The 7-element parked record [lat, lon, stand, type, registration, time, callsign].
nlohmann::json gf_parkedRecord(const ParkedAircraft& p);
// Lower-case hexadecimal without prefix, as the records are keyed.
std::string gf_hexIdText(std::uint32_t id);

class TrafficGenerator {
public:
    explicit TrafficGenerator(GeneratorConfig config = {});
    ~TrafficGenerator();
    TrafficGenerator(const TrafficGenerator&);
    TrafficGenerator& operator=(const TrafficGenerator&);
    TrafficGenerator(TrafficGenerator&&) noexcept;
    TrafficGenerator& operator=(TrafficGenerator&&) noexcept;

    const GeneratorConfig& config() const { return config_; }

    // The live aircraft at time t (seconds since 1970), those of `ground` last.
    std::vector<FlightState> flights(double t) const;
    std::vector<ParkedAircraft> parked(double t) const;

    // "data" of a live answer: an object of 48-element records keyed by hex id; only
    // aircraft inside the box when one is given.
    nlohmann::json liveData(double t, const std::optional<QueryBox>& box) const;
    // "data" of a buffer answer: "buffer_0" .. "buffer_{count-1}", buffer_k being the
    // live data of t - spacing * (k + 1).
    nlohmann::json bufferData(double t, const std::optional<QueryBox>& box, int count, double spacingSeconds) const;
    // "data" of a parked answer: 7-element records keyed by hex id.
    nlohmann::json parkedData(double t, const std::optional<QueryBox>& box) const;

    // The station the nearest-METAR answer names, and its report.
    std::string metarStation() const { return config_.airport.icao; }
    std::string metarText(double t) const;

    struct Profile;  // one flight's path and speed schedule

private:
    GeneratorConfig config_;
    std::vector<Profile> profiles_;
};

}  // namespace qdx::rtservice
