#pragma once
// Live aircraft made by hand for the buffer, stream and identity tests: a registration database
// with one type per category, five registrations and one operator, samples and positions placed
// around a reference point, and the engine's tick counter at a chosen value.
#include <cstdint>
#include <string>
#include <vector>

#include "engine_fixture.h"

namespace qdx::test {

inline const char* liveDbaseXml = R"(<?xml version="1.0"?>
<aircrafts><aircraft types="A320,B738,B744,C172,H160,F16,GLF6"/></aircrafts>
<high_performance><hpf types="F16"/></high_performance>
<heavy><hvy types="B744"/></heavy>
<large><lar types="A320,B738"/></large>
<buzjet><bzj types="GLF6"/></buzjet>
<rotorcraft><rot types="H160"/></rotorcraft>
<cargo_types><cargo_type types="B744"/></cargo_types>
<ICAO_airlines><ICAO codes="DLH,KLM,GEC"/></ICAO_airlines>
<cargo_operators><ICAO codes="GEC"/></cargo_operators>
<simaddonsP3D><simaddonP3D arpts="EHAM"/></simaddonsP3D>
<dbase>
  <db reg="D-AIBL" airl="DLH" type="A320"/>
  <db reg="PH-BXA" airl="KLM" type="B738"/>
  <db reg="D-ALCA" airl="DLH" type="B744" opr="GEC" cargo="1"/>
  <db reg="N172SP" airl="" type="C172"/>
  <db reg="D-HELI" airl="DLH" type="H160"/>
</dbase>
)";

inline const LatLon refPoint{52.30, 4.76};
inline constexpr double feetPerNm = 6076.11549;

inline PosSample lf_sampleAt(const LatLon& at, double altitude, double groundSpeed, std::int32_t ticks,
                             double track = 90.0, double verticalRate = 0.0) {
    PosSample s;
    s.lat = at.lat;
    s.lon = at.lon;
    s.altitude = altitude;
    s.groundSpeed = groundSpeed;
    s.speed = groundSpeed;
    s.track = track;
    s.verticalRate = verticalRate;
    s.ticks = ticks;
    s.airborne = altitude > 0.0;
    return s;
}

// The point the given distance (nm) and bearing (degrees) from the reference point.
inline LatLon lf_from(const LatLon& start, double bearingDeg, double distanceNm) {
    return gf_destinationPoint(start, bearingDeg * degToRad, distanceNm * feetPerNm);
}

struct LiveSpec {
    std::uint32_t hexId = 0x484001;
    std::string callsign = "KLM1234";
    std::string type = "B738";
    std::string registration = "PH-BXA";
    std::string airline = "KLM";
    std::string origin = "AMS";
    std::string destination = "LHR";
};

// A live aircraft in the buffer with the samples given, appended to liveAircraft.
inline LiveAircraft& lf_addLive(const LiveSpec& spec, const std::vector<PosSample>& samples) {
    TrafficIdent ident;
    ident.airline = spec.airline;
    ident.type = spec.type;
    ident.origin = spec.origin;
    ident.destination = spec.destination;
    ident.callsign = spec.callsign;
    ident.registration = spec.registration;
    AircraftData data(std::move(ident));
    data.hexId = spec.hexId;
    liveAircraft.emplace_back(samples.front(), std::move(data), 1800000000.0);
    LiveAircraft& a = liveAircraft.back();
    for (std::size_t i = 1; i < samples.size(); ++i) a.samples.push_back(samples[i]);
    return a;
}

// An active aircraft with an object at the position (for the live limit and the stream).
inline LiveAircraft& lf_addActive(const LiveSpec& spec, const LatLon& at, double altitude, std::uint32_t objectId) {
    const std::int32_t t = tickCount.load();
    LiveAircraft& a = lf_addLive(spec, {lf_sampleAt(at, altitude, 200.0, t + 1000), lf_sampleAt(at, altitude, 200.0, t + 2000)});
    a.state = LiveState::active;
    a.objectId = objectId;
    a.phase = altitude > 0.0 ? FlightPhase::flying : FlightPhase::taxi;
    a.onGround = altitude <= 0.0;
    a.aiPos.latitude = at.lat;
    a.aiPos.longitude = at.lon;
    a.aiPos.altitude = altitude;
    a.liveryTitle = "B738";
    return a;
}

class LiveTest : public EngineTest {
protected:
    LiveTest() {
        gf_encryptDataBytes(DataKey{}, liveDbaseXml, dbaseEncFile);
        gf_readDbase();
        userPosition = UserPosition{};
        userPosition.latitude = refPoint.lat;
        userPosition.longitude = refPoint.lon;
        userPosition.altitude = 30000.0;
        userPosition.altitudeAboveGround = 30000.0;
        userOnGround.store(false);
        auto& s = gf_settings();
        s.COLLISION_USER_AIR.setValue(true);
        s.COLLISION_USER_GND.setValue(true);
        s.GUID_CHANGES.setValue(false);
        s.HOLDING_THRESHOLD_METERS.setValue(250);
        s.STRAIGHT_PBS_ONLY.setValue(false);
        savedTick = tickCount.load();
        tickCount.store(10000);
    }
    ~LiveTest() override {
        userPosition = UserPosition{};
        userOnGround.store(false);
        gf_settings().GUID_CHANGES.setValue(false);
        tickCount.store(savedTick + 1);
    }
    std::int32_t savedTick = 0;
};

inline std::int32_t lf_eventId(SimClientEvent e) { return static_cast<std::int32_t>(gf_id(e)); }

// The data of every queued client event of the kind, in order.
inline std::vector<std::int32_t> lf_eventData(SimClientEvent e) {
    std::vector<std::int32_t> data;
    for (const auto& c : linkEvents()) {
        if (c.eventId == lf_eventId(e)) data.push_back(c.data);
    }
    return data;
}

}  // namespace qdx::test
