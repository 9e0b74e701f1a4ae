// A whole ground life through the planners and the per-tick movement: push-back, taxi round two
// corners, a stop, holding when the data stops, removal; checked by invariants at every tick.
#include <cmath>
#include <set>

#include "ground_fixture.h"

namespace qdx::test {
namespace {

class GroundScenarioTest : public EngineTest {
protected:
    GroundScenarioTest() {
        gf_reserveTrafficContainers();
        gf_settings().AIRBORNE_ONLY.setValue(false);
        gf_settings().MAX_HOLDING_MINUTES.setValue(1);
    }
    ~GroundScenarioTest() override { gf_settings().MAX_HOLDING_MINUTES.setValue(20); }
};

double lf_metres(const AiPos& a, const AiPos& b) {
    return gf_distanceNm(LatLon{a.latitude, a.longitude}, LatLon{b.latitude, b.longitude}) * 1852.0;
}

TEST_F(GroundScenarioTest, PushBackTaxiRoundTwoCornersStopHoldAndLeave) {
    const LatLon standAt{52.30, 4.76};
    lf_stand(standAt, 0.0, 20.0);
    const std::int32_t start = tickCount.load();
    LiveAircraft& a = lf_liveAt(lf_sample(standAt, 0.0, start));
    a.phase = FlightPhase::parked;
    a.standNumber = 1;
    a.position = standAt;
    a.heading = 0.0;
    a.leavingStand = true;
    a.radius = 0.01;
    a.pushTurnKnown = true;
    a.pushTurnRight = true;
    a.samples.push_back(lf_sample(lf_move(standAt, 180.0, 100.0), 5.0, start + 3000));

    std::set<FlightPhase> phases;
    int curves = 0;
    double lastCurveStartLat = 0.0;
    bool taxiFed = false;
    int ticks = 0;
    for (; ticks < 60000 && a.state == LiveState::active; ++ticks) {
        const AiPos before = a.aiPos;
        const bool wasCurve = !std::isnan(a.curveDx);
        const double progressBefore = a.curveProgress;
        a.updateLiveAc();
        tickCount.fetch_add(1);
        if (a.state != LiveState::active) break;
        phases.insert(a.phase);

        // No NaN, due ticks strictly increasing along the stream.
        ASSERT_TRUE(lf_finite(a.aiPos)) << "tick " << ticks;
        for (std::size_t i = 1; i < a.samples.size(); ++i) {
            ASSERT_LT(a.samples[i - 1].ticks, a.samples[i].ticks) << "tick " << ticks << " sample " << i;
        }
        // The heading turns by at most the rate in force, the position by at most the planned step.
        const double turned = std::fabs(gf_normalizePi(a.aiPos.heading - before.heading));
        const bool newLeg = a.curveProgress == 0.0 || (wasCurve && a.curveProgress < progressBefore);
        if (!newLeg) ASSERT_LE(turned, a.curveTurnRate + 1e-12) << "tick " << ticks;
        double planned = 0.0;
        if (!std::isnan(a.curveDx)) {
            LatLon p0, p1;
            double h = 0.0;
            const GroundCurve c = a.groundCurve();
            if (c.pointAt(std::max(0.0, a.curveProgress - a.curveProgressStep), p0, h) &&
                c.pointAt(a.curveProgress, p1, h)) {
                planned = gf_distanceNm(p0, p1) * 1852.0;
            }
            if (a.curveStart.lat != lastCurveStartLat) {
                ++curves;
                lastCurveStartLat = a.curveStart.lat;
            }
        } else {
            planned = gf_distanceNm(LatLon{0.0, 0.0}, LatLon{a.latStep, a.lonStep * std::cos(a.aiPos.latitude * degToRad)}) * 1852.0;
        }
        if (!a.samples.empty() && !a.samples.front().stationary && a.phase != FlightPhase::pushed_back &&
            a.curveProgress != 0.0) {
            ASSERT_LE(lf_metres(before, a.aiPos), planned + 0.05) << "tick " << ticks;
        }

        // Pushed back and holding: the stream carries the taxi out, two corners and a stop. The
        // intake's rule for an aircraft that moves off after its push-back is played by hand.
        if (!taxiFed && a.phase == FlightPhase::pushed_back && a.holding) {
            taxiFed = true;
            a.setPhase(FlightPhase::taxi);
            a.holding = false;
            a.extrapolation = 0;
            const LatLon here{a.aiPos.latitude, a.aiPos.longitude};
            auto path = lf_trajectory(here, tickCount.load() + 200,
                                      {{270.0, 120.0, 10.0}, {0.0, 150.0, 12.0}, {60.0, 120.0, 12.0}});
            PosSample stop = path.back();
            for (int i = 1; i <= 3; ++i) {
                stop.ticks += 200;
                stop.groundSpeed = 0.0;
                stop.stationary = true;
                path.push_back(stop);
            }
            a.samples.clear();
            a.samples.push_back(lf_sample(here, 0.0, tickCount.load()));
            a.samples.front().stationary = true;
            for (const auto& s : path) a.samples.push_back(s);
            a.samples[1].ticks = tickCount.load() + 200;
        }
    }
    EXPECT_TRUE(taxiFed);
    EXPECT_EQ(a.state, LiveState::removingfromsim);
    EXPECT_TRUE(phases.count(FlightPhase::pushing_back));
    EXPECT_TRUE(phases.count(FlightPhase::pushed_back));
    EXPECT_TRUE(phases.count(FlightPhase::taxi));
    // The side turn of the push-back and the two corners.
    EXPECT_GE(curves, 3);
}

}  // namespace
}  // namespace qdx::test
