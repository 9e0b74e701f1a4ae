// Scripted trajectories flown through the engine into the stand-in simulator, judged by what the
// simulator received: every position sent for the object is within what the aircraft's speed
// allows for one frame of the next, and every heading change within the turn rate in force. The
// aircraft is created through the buffer like any traffic; at its stand the test plays the stand
// choice, which is not the planners' business.
#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/next_position.h"
#include "ground_fixture.h"
#include "stand_in_fixture.h"

namespace qdx::test {
namespace {

using nlohmann::json;

// One position the engine sent for the object, in the order of the position definition.
struct SentPosition {
    int frame = 0;
    LatLon at;
    double heading = 0.0;  // radians
};

double lf_metresBetween(const LatLon& a, const LatLon& b) { return gf_distanceNm(a, b) * 1852.0; }

enum class Script { pushBackTaxiStopHold, pullOutTaxiPark, flyExtrapolate };

struct TraceCase {
    const char* name;
    Script script;
    std::set<FlightPhase> phasesSeen;  // at least these, on the way
    bool endsRemoved;                  // else it ends parked at the second stand
};

class GroundTraceTest : public StandInTest, public ::testing::WithParamInterface<TraceCase> {
protected:
    GroundTraceTest() : StandInTest(gf_standInScenario("B738")) {
        auto& s = gf_settings();
        savedHolding_ = s.MAX_HOLDING_MINUTES.value();
        savedAirborneOnly_ = s.AIRBORNE_ONLY.value();
        s.MAX_HOLDING_MINUTES.setValue(1);
        s.AIRBORNE_ONLY.setValue(false);
    }
    ~GroundTraceTest() override {
        gf_settings().MAX_HOLDING_MINUTES.setValue(savedHolding_);
        gf_settings().AIRBORNE_ONLY.setValue(savedAirborneOnly_);
    }

    LiveAircraft* aircraft() { return gf_findLiveByHexId(hex_); }

    // A buffered B738 with the samples given, created and activated through the link and the
    // stand-in; the first two samples make its heading.
    void createWith(std::vector<PosSample> samples) {
        TrafficIdent id;
        id.airline = "KLM";
        id.type = "B738";
        id.callsign = "KLM606";
        id.registration = "PH-BXA";
        id.origin = "AMS";
        id.destination = "LHR";
        AircraftData d(std::move(id));
        d.hexId = hex_;
        d.curveTurnRate = d.turnRate;
        d.taxiSpeed = gf_categoryConstants(d.category).taxiSpeed;
        d.maxClimbPerTick = gf_categoryConstants(d.category).maxClimbPerTick;
        LiveAircraft& a = liveAircraft.emplace_back(samples.front(), std::move(d), 1800000000.0);
        for (std::size_t i = 1; i < samples.size(); ++i) a.samples.push_back(samples[i]);
        for (int i = 0; i < 2000 && !(aircraft() && aircraft()->state == LiveState::active); ++i) tickAndFrame();
        ASSERT_NE(aircraft(), nullptr);
        ASSERT_EQ(aircraft()->state, LiveState::active);
        object_ = aircraft()->objectId;
        ASSERT_NE(object_, 0u);
    }

    // Ticks until the aircraft is gone or `done`; `each` runs after every tick while it lives.
    void run(const std::function<bool(LiveAircraft&)>& done, int limit) {
        for (int i = 0; i < limit; ++i) {
            tickAndFrame();
            LiveAircraft* a = aircraft();
            if (a == nullptr) return;
            if (a->state != LiveState::active) {
                // On its way out: until the simulator confirms the removal.
                for (int j = 0; j < 1000 && aircraft() != nullptr; ++j) tickAndFrame();
                return;
            }
            phases_.insert(a->phase);
            maxRate_ = std::max({maxRate_, a->curveTurnRate, a->turnRate});
            for (const PosSample& s : a->samples) maxKnots_ = std::max(maxKnots_, s.groundSpeed);
            maxKnots_ = std::max(maxKnots_, a->taxiSpeed);
            if (done(*a)) return;
        }
    }

    std::vector<SentPosition> sentPositions() {
        std::vector<SentPosition> out;
        for (const auto& c : calls("SetDataOnSimObject")) {
            const json& args = c["args"];
            if (args["object"] != object_ || args["define"] != gf_id(SimDefine::AiPosition)) continue;
            const json& v = args["values"];
            out.push_back(SentPosition{c["frame"].get<int>(), LatLon{v[0].get<double>(), v[1].get<double>()},
                                       v[4].get<double>()});
        }
        return out;
    }

    const std::uint32_t hex_ = 0x485606;
    std::uint32_t object_ = 0;
    std::set<FlightPhase> phases_;
    double maxRate_ = 0.0;   // radians per tick, the largest in force during the run
    double maxKnots_ = 0.0;  // the fastest speed of any sample of the stream, or the taxi speed
    std::int32_t savedHolding_ = 20;
    bool savedAirborneOnly_ = false;
};

// The stand where the aircraft stands now, facing its heading.
Stand& lf_standHere(const LiveAircraft& a, std::uint32_t number) {
    return lf_stand(LatLon{a.aiPos.latitude, a.aiPos.longitude}, a.aiPos.heading * radToDeg, 20.0, number);
}

// The aircraft parked at its stand and told to leave it towards `towards`.
void lf_parkToLeave(LiveAircraft& a, const Stand& stand, const LatLon& towards, double knots) {
    a.phase = FlightPhase::parked;
    a.standNumber = stand.number;
    a.position = stand.position;
    a.heading = stand.heading;
    a.leavingStand = true;
    a.pushTurnKnown = true;
    a.pushTurnRight = true;
    const std::int32_t now = tickCount.load();
    a.samples.clear();
    a.samples.push_back(lf_sample(stand.position, 0.0, now));
    a.samples.front().stationary = true;
    a.samples.push_back(lf_sample(towards, knots, now + 3000));
    a.extrapolation = 0;
    a.holding = false;
}

// Taxi legs from where the aircraft is, then a stop of `stops` stationary samples, starting in
// 2 s; the stream replaced by it.
void lf_taxiOn(LiveAircraft& a, const std::vector<Leg>& legs, int stops) {
    const LatLon here{a.aiPos.latitude, a.aiPos.longitude};
    auto path = lf_trajectory(here, tickCount.load() + 200, legs);
    PosSample stop = path.back();
    for (int i = 0; i < stops; ++i) {
        stop.ticks += 200;
        stop.groundSpeed = 0.0;
        stop.stationary = true;
        path.push_back(stop);
    }
    a.setPhase(FlightPhase::taxi);
    a.holding = false;
    a.extrapolation = 0;
    a.samples.clear();
    a.samples.push_back(lf_sample(here, 0.0, tickCount.load()));
    a.samples.front().stationary = true;
    for (const auto& s : path) a.samples.push_back(s);
}

TEST_P(GroundTraceTest, TheSimulatorSeesSmoothPositions) {
    const TraceCase& c = GetParam();
    const LatLon start{52.315, 4.745};
    const std::int32_t now = tickCount.load();
    bool parkedAtSecond = false;
    std::optional<Stand> second;
    std::optional<LatLon> lastReported;

    if (c.script == Script::flyExtrapolate) {
        // Straight east at 4000 ft and 200 kt for 40 s, then the data stops.
        std::vector<PosSample> flight;
        for (int i = 0; i <= 20; ++i) {
            const LatLon p = lf_move(start, 90.0, 200.0 * 1852.0 / 3600.0 * 2.0 * i);
            flight.push_back(lf_sample(p, 200.0, now + 400 + 200 * i, 4000.0));
        }
        lastReported = LatLon{flight.back().lat, flight.back().lon};
        createWith(flight);
        ASSERT_FALSE(HasFatalFailure());
        run([](LiveAircraft&) { return false; }, 40000);
    } else {
        // Created rolling slowly north; once active it stands at a stand of its own.
        createWith({lf_sample(start, 2.0, now + 400), lf_sample(lf_move(start, 0.0, 50.0), 2.0, now + 10000)});
        ASSERT_FALSE(HasFatalFailure());
        LiveAircraft& a = *aircraft();
        Stand& first = lf_standHere(a, 1);
        const double h = first.heading * radToDeg;
        const bool push = c.script == Script::pushBackTaxiStopHold;
        // Behind the stand it is pushed back; ahead of it, 30 degrees off, it pulls out.
        lf_parkToLeave(a, first, lf_move(first.position, push ? h + 180.0 : h + 30.0, 100.0), 5.0);
        if (!push) {
            // The second stand: 20 m past the end of the taxi path, facing west.
            const LatLon pulled = lf_move(first.position, h, 2.0 * a.radius * 1852.0);
            LatLon end = lf_move(pulled, h, 150.0);
            end = lf_move(end, h + 90.0, 120.0);
            second = lf_stand(lf_move(end, h + 90.0, 20.0), 270.0, 20.0, 2);
        }
        bool taxiFed = false;
        run(
            [&](LiveAircraft& x) {
                if (!taxiFed && ((push && x.phase == FlightPhase::pushed_back && x.holding) ||
                                 (!push && x.phase == FlightPhase::taxi && x.extrapolation > 0))) {
                    // The intake's rule for an aircraft that moves off after leaving its stand is
                    // played by hand: a taxi path round two corners to a stop.
                    taxiFed = true;
                    const double from = x.aiPos.heading * radToDeg;
                    if (push) {
                        lf_taxiOn(x, {{from + 90.0, 120.0, 10.0}, {from, 150.0, 12.0}, {from + 60.0, 120.0, 12.0}}, 3);
                    } else {
                        lf_taxiOn(x, {{from, 150.0, 12.0}, {from + 90.0, 120.0, 10.0}}, 1);
                    }
                    return false;
                }
                if (second && taxiFed && x.phase == FlightPhase::taxi && x.standNumber != second->number &&
                    x.samples.size() >= 2 && x.samples.back().stationary && x.samples[1].groundSpeed <= 5.0 &&
                    gf_distanceNm(LatLon{x.aiPos.latitude, x.aiPos.longitude},
                                  LatLon{x.samples.back().lat, x.samples.back().lon}) <= parkingReachNm) {
                    // The stand choice, when it comes to a stop near a free stand.
                    x.standNumber = second->number;
                    x.position = second->position;
                    x.setPhase(FlightPhase::parking);
                    x.drive2Stand(second->position, second->heading);
                    return false;
                }
                if (x.phase == FlightPhase::parked && x.standNumber == 2) {
                    parkedAtSecond = true;
                    return true;
                }
                return false;
            },
            60000);
        EXPECT_TRUE(taxiFed);
    }

    for (FlightPhase p : c.phasesSeen) EXPECT_TRUE(phases_.count(p)) << phaseName(p);
    if (c.endsRemoved) {
        EXPECT_EQ(aircraft(), nullptr);
        const auto removals = calls("AIRemoveObject");
        ASSERT_EQ(removals.size(), 1u);
        EXPECT_EQ(removals[0]["args"]["object"], object_);
    } else {
        EXPECT_TRUE(parkedAtSecond);
    }

    // The trace: no position further from the one before than twice what the fastest speed of the
    // stream goes in a frame (a curve is timed on the straight line from its start to its end, and
    // its pace along the way is uneven), no heading change beyond the fastest turn rate in force;
    // nothing that is not a number.
    const auto sent = sentPositions();
    ASSERT_GT(sent.size(), 1000u);
    const double frameMetres = maxKnots_ * 1852.0 / 3600.0 / 100.0;
    int still = 0, longestStill = 0;
    for (std::size_t i = 1; i < sent.size(); ++i) {
        const SentPosition& p = sent[i - 1];
        const SentPosition& q = sent[i];
        ASSERT_TRUE(std::isfinite(q.at.lat) && std::isfinite(q.at.lon) && std::isfinite(q.heading)) << q.frame;
        const int frames = q.frame - p.frame;
        ASSERT_GE(frames, 1) << q.frame;
        const double moved = lf_metresBetween(p.at, q.at);
        ASSERT_LE(moved, 2.0 * frameMetres * frames + 1e-6) << "frame " << q.frame;
        ASSERT_LE(std::fabs(gf_normalizePi(q.heading - p.heading)), maxRate_ * frames + 1e-9) << "frame " << q.frame;
        still = moved == 0.0 ? still + 1 : 0;
        longestStill = std::max(longestStill, still);
    }

    switch (c.script) {
        case Script::pushBackTaxiStopHold:
        case Script::pullOutTaxiPark: {
            // Leaving the stand: the first movement goes backwards for a push-back, forwards for a
            // pull-out, facing the stand's heading.
            const Stand& first = stands.front();
            std::size_t i = 0;
            while (i < sent.size() && lf_metresBetween(sent[i].at, first.position) < 3.0) ++i;
            ASSERT_LT(i, sent.size());
            const double went = gf_normalizePi(first.position.bearingRad(sent[i].at) - first.heading) * radToDeg;
            EXPECT_NEAR(std::fabs(went), c.script == Script::pushBackTaxiStopHold ? 180.0 : 0.0, 20.0);
            EXPECT_NEAR(gf_normalizePi(sent[i].heading - first.heading), 0.0, 0.1);
            // The stop: it stood still for more than a second.
            EXPECT_GT(longestStill, 100);
            break;
        }
        case Script::flyExtrapolate: {
            // After the data: on along the same line, past the last report, and slower.
            const SentPosition& last = sent.back();
            EXPECT_GT(last.at.lon, lastReported->lon + 0.002);
            EXPECT_NEAR(last.at.lat, lastReported->lat, 0.002);
            const double first = lf_metresBetween(sent[sent.size() / 4].at, sent[sent.size() / 4 + 1].at);
            const double end = lf_metresBetween(sent[sent.size() - 2].at, last.at);
            EXPECT_LT(end, first * 0.95);
            break;
        }
    }
    if (!c.endsRemoved) {
        // Parked within 2 m of the second stand, engines off.
        ASSERT_TRUE(second.has_value());
        EXPECT_LE(lf_metresBetween(sent.back().at, second->position), 2.0);
        EXPECT_EQ(logLinesWith("B2      : KLM606   arrived at stand"), 1);
        EXPECT_EQ(logLinesWith("B1      : KLM606   pulling out"), 1);
        const auto shutdown = static_cast<std::int32_t>(gf_id(SimClientEvent::ENGINE_AUTO_SHUTDOWN));
        const auto events = calls("TransmitClientEvent");
        EXPECT_TRUE(std::any_of(events.begin(), events.end(), [&](const json& e) {
            return e["args"]["object"] == object_ && e["args"]["event"] == shutdown;
        }));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Trajectories, GroundTraceTest,
    ::testing::Values(
        TraceCase{"pushBackTaxiCornersStopHoldRemoved", Script::pushBackTaxiStopHold,
                  {FlightPhase::pushing_back, FlightPhase::pushed_back, FlightPhase::taxi}, true},
        TraceCase{"pullOutTaxiCornersParkAtAStand", Script::pullOutTaxiPark,
                  {FlightPhase::taxi, FlightPhase::parking}, false},
        TraceCase{"flyStraightThenExtrapolateRemoved", Script::flyExtrapolate, {FlightPhase::flying}, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qdx::test
