// The time shift: applying an offset, the clearing of the old time's traffic on the worker,
// Sim Time with the simulator's clock against the system clock, and the account's rule.
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "app/session.h"
#include "app/session_seams.h"
#include "app/time_shift.h"
#include "core/clock.h"
#include "core/parameter_store.h"
#include "core/timeutil.h"
#include "engine/duplicates.h"
#include "engine/ghosts.h"
#include "face_fixture.h"
#include "realtraffic/rt_readers.h"
#include "simlink/sim_link.h"
#include "support/traffic_fixture.h"

namespace qdx {
namespace {

using test::TrafficSpec;

// The manual clock starts here, and the simulator times in the tests are given as distances from
// it, so the expected minutes can be worked out by hand.
constexpr std::int64_t systemEpoch = 1'700'000'000;

// The shift works on global state: the offsets of both readers, the traffic lists and the time
// values. The fixture clears these before and after each test and connects the session's hooks to
// the real functions, so a choice in the window runs the whole way. Tests that only want to see
// what is asked for replace the setTimeShift hook with a recorder.
class TimeShiftTest : public test::FaceFixture {
protected:
    void SetUp() override {
        FaceFixture::SetUp();
        clock.emplace(systemEpoch, true);
        scopedClock.emplace(*clock);
        lf_enableControls();
        auto& s = gf_settings();
        // The lists need their entries before a test can pick one or read back the selected text.
        for (const auto* p : {&s.TIME_SHIFT_DAYS, &s.TIME_SHIFT_HOURS, &s.TIME_SHIFT_MINS}) gf_fillCombo(*p);
        for (auto* p : {&s.COLLISION_USER_GND, &s.COLLISION_USER_AIR, &s.COLLISION_LIVE_PARKED_GND}) p->setValue(false);
        auto& h = gf_sessionHooks();
        h.setTimeShift = lf_setTimeShift;
        h.applySimTime = lf_applySimTime;
        h.removeAllStatics = gf_removeAllStatics;
        gf_resetSessionSeams();
        // A tick runs the engine step too. With an empty one, what a test finds in the lists and
        // queues afterwards comes from the clearing.
        gf_sessionSeams().engineStep = [] {};
        test::lf_clearTraffic();
        resetTimeValues();
        sessionSeconds = 0;
        simRunning = true;
        linkBroken = false;
    }
    void TearDown() override {
        test::lf_clearTraffic();
        resetTimeValues();
        gf_resetSessionSeams();
        simRunning = false;
        oneSecondReport = false;
        gf_setSnapshotBuffering(false);
        scopedClock.reset();
        FaceFixture::TearDown();
    }
    // Used on both sides of a test. A lastSimEpochSeconds of 0 stands for no earlier simulator
    // time, so the next per-second step takes the clock afresh.
    static void resetTimeValues() {
        gf_trafficReaderObject().toffset = 0;
        gf_weatherReaderObject().toffset = 0;
        timeShiftActive = false;
        rtProfessional = false;
        dataTime = 0.0;
        simUtcEpoch = 0;
        lastSimEpochSeconds = 0;
    }
    // Keeps the order of the list, so a comparison also notices aircraft that changed places.
    static std::vector<std::uint32_t> liveIds() {
        std::vector<std::uint32_t> ids;
        for (const auto& a : liveAircraft) ids.push_back(a.hexId);
        return ids;
    }
    static std::vector<std::uint32_t> staticIds() {
        std::vector<std::uint32_t> ids;
        for (const auto& a : staticAircraft) ids.push_back(a.hexId);
        return ids;
    }
    static std::size_t queuedSnapshot() {
        // The snapshot queue is shared between threads, so even its size is read under the lock.
        std::lock_guard lock(trafficMutex);
        return snapshotQueue.size();
    }
    static std::vector<LiveTrafficRecord> oneRecord(std::uint32_t hexId) {
        LiveTrafficRecord r;
        r.hexId = hexId;
        r.timestamp = 1'699'990'000.0;
        r.ident.callsign = "KLM1";
        return {r};
    }
    // A missing entry becomes a text that no number equals, so the comparison fails with a
    // readable message instead of an exception.
    std::string savedInt(const IntParameter& p) { return saved(p.name).value_or("<missing>"); }

    std::optional<ManualClock> clock;
    std::optional<ScopedClock> scopedClock;
};

// ---------------------------------------------------------------- applying an offset

struct ShiftCase {
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* name;
    std::int32_t minutes;
    bool quiet;
    // The minutes both readers must end up with, after the limits at 0 and at two weeks.
    std::int32_t offset;
    std::int32_t days, hours, mins;
    const char* info;  // "" for none
    bool limitLogged;
};

// GoogleTest finds this by the argument's namespace and prints the name of a failing case instead
// of its raw bytes.
void PrintTo(const ShiftCase& c, std::ostream* os) { *os << c.name; }

// Adds the parameter to the plain fixture, so that the unparameterised tests can go on using
// TimeShiftTest.
class TimeShiftCases : public TimeShiftTest, public ::testing::WithParamInterface<ShiftCase> {};

TEST_P(TimeShiftCases, SetsTheOffsetTheSettingsAndTheMessage) {
    const ShiftCase c = GetParam();
    auto& s = gf_settings();
    // Values that every case changes or keeps visibly.
    s.TIME_SHIFT_DAYS.setValue(5);
    s.TIME_SHIFT_HOURS.setValue(5);
    s.TIME_SHIFT_MINS.setValue(5);
    // No case expects 77, so an offset that was never written cannot pass for a right one.
    gf_trafficReaderObject().toffset = 77;
    gf_weatherReaderObject().toffset = 77;
    test::lf_addLiveAc(TrafficSpec{.id = 0x400001, .callsign = "KLM1", .position = {52.3, 4.7}});
    test::lf_addStaticAc(TrafficSpec{.id = 1, .callsign = "DLH1", .position = {52.3, 4.8}});

    lf_setTimeShift(c.minutes, c.quiet);

    EXPECT_EQ(gf_trafficReaderObject().toffset.load(), c.offset);
    EXPECT_EQ(gf_weatherReaderObject().toffset.load(), c.offset);
    // An offset of 0 means live data, so the zero cases and the negative one must also switch the
    // flag off.
    EXPECT_EQ(timeShiftActive.load(), c.offset > 0);
    const std::pair<IntControlParameter*, std::int32_t> expected[] = {
        {&s.TIME_SHIFT_DAYS, c.days}, {&s.TIME_SHIFT_HOURS, c.hours}, {&s.TIME_SHIFT_MINS, c.mins}};
    // The value is held in three places, which must agree: in memory, in the stored parameters and
    // in the list on the window.
    for (const auto& [p, v] : expected) {
        EXPECT_EQ(p->value(), v) << p->name;
        EXPECT_EQ(savedInt(*p), std::to_string(v)) << p->name;
        EXPECT_EQ(selectedText(*p), std::to_string(v)) << p->name;
    }
    EXPECT_EQ(logHas("Time shifting is limited to 2 weeks"), c.limitLogged);
    if (*c.info != '\0') {
        EXPECT_TRUE(logHas(c.info)) << c.info;
    } else {
        // Only the quiet shift of 90 minutes gets here. Quiet suppresses the message of a shift,
        // but not the one for going back to 0, as the case zero_quiet shows.
        EXPECT_FALSE(logHas(fmt::format("Time shifted {} minutes", c.offset)));
    }
    // The clearing announces the parking update, whose info replaces the shift's.
    const bool cleared = !c.quiet;
    EXPECT_EQ(test::lf_live(0x400001)->state == LiveState::removingfromsim, cleared);
    EXPECT_EQ(test::lf_static(1)->state == LiveState::removingfromsim, cleared);
    EXPECT_EQ(parkUpdateRequest.load(), cleared);
    if (!cleared) EXPECT_EQ(info(), c.info);
}

// Two weeks are 14 x 1440 = 20160 minutes. One more is cut and logged, exactly that many is
// accepted without a log line, and -30 becomes 0. 1441 splits into 1 day, 0 hours and 1 minute. At
// the limit the lists show 13 days and 23 hours, which add up to 20100, while the offset itself is
// 20160.
INSTANTIATE_TEST_SUITE_P(
    Table, TimeShiftCases,
    ::testing::Values(
        ShiftCase{"over_two_weeks", 20161, false, 20160, 13, 23, 0, "Time shifted 20160 minutes", true},
        ShiftCase{"largest_int", std::numeric_limits<std::int32_t>::max(), false, 20160, 13, 23, 0,
                  "Time shifted 20160 minutes", true},
        ShiftCase{"two_weeks", 20160, false, 20160, 13, 23, 0, "Time shifted 20160 minutes", false},
        ShiftCase{"one_minute", 1, false, 1, 0, 0, 1, "Time shifted 1 minute", false},
        ShiftCase{"ninety_minutes", 90, false, 90, 0, 1, 30, "Time shifted 90 minutes", false},
        ShiftCase{"a_day_and_a_bit", 1441, false, 1441, 1, 0, 1, "Time shifted 1441 minutes", false},
        ShiftCase{"zero", 0, false, 0, 0, 0, 0, "Time shift = 0", false},
        ShiftCase{"zero_quiet", 0, true, 0, 0, 0, 0, "Time shift = 0", false},
        ShiftCase{"quiet_shift", 90, true, 90, 0, 1, 30, "", false},
        ShiftCase{"negative", -30, false, 0, 0, 0, 0, "Time shift = 0", false}),
    [](const ::testing::TestParamInfo<ShiftCase>& i) { return std::string(i.param.name); });

// ---------------------------------------------------------------- the clearing

TEST_F(TimeShiftTest, AListChoiceClearsTheOldTimesTrafficOnTheWorkerAtTheNextTick) {
    const auto live = [](std::uint32_t id, LiveState state) {
        // The low four bits give the callsign, so 0x400002 is L2 and matches the creation request
        // queued for it below.
        return TrafficSpec{.id = id, .callsign = fmt::format("L{}", id & 0xF), .position = {52.3, 4.7}, .state = state};
    };
    test::lf_addLiveAc(live(0x400001, LiveState::active));
    test::lf_addLiveAc(live(0x400002, LiveState::adding2sim));  // its creation queued
    // Unlike its two neighbours in the same state, this one is put in neither queue, which is how
    // the clearing can tell that its object may still appear.
    test::lf_addLiveAc(live(0x400003, LiveState::adding2sim));  // its creation with the link
    test::lf_addLiveAc(live(0x400004, LiveState::buffer));
    test::lf_addLiveAc(live(0x400005, LiveState::liveryrespawn));
    test::lf_addLiveAc(live(0x400006, LiveState::adding2sim));  // spawned in this tick
    test::lf_addLiveAc(live(0x400007, LiveState::removingfromsim));
    liveCreateQueue.push_back(test::lf_createRequest(0x400002, "L2"));
    spawnQueue.push_back(0x400006);
    const auto statik = [](std::uint32_t id, LiveState state) {
        return TrafficSpec{.id = id, .callsign = fmt::format("S{}", id), .position = {52.3, 4.8}, .state = state};
    };
    test::lf_addStaticAc(statik(1, LiveState::active));
    test::lf_addStaticAc(statik(2, LiveState::adding2sim));
    test::lf_addStaticAc(statik(3, LiveState::adding2sim));
    staticCreateQueue.push_back(test::lf_createRequest(2, "S2"));
    // The batch is taken only to show that the clearing drops it, so buffering has to be on and
    // the ASSERT below confirms that it was queued.
    gf_setSnapshotBuffering(true);
    auto batch = oneRecord(0x400009);
    gf_takeTrafficSnapshot(batch, 30, 0);
    ASSERT_EQ(queuedSnapshot(), 1U);
    // Read before the clearing, so that the removal queue can be searched for the object the
    // aircraft had while it was active.
    const std::uint32_t activeObject = test::lf_live(0x400001)->objectId;

    // The window thread (this one) only raises the request.
    pick(gf_settings().TIME_SHIFT_HOURS, "2");
    EXPECT_EQ(liveAircraft.size(), 7U);
    EXPECT_EQ(gf_trafficReaderObject().toffset.load(), 0);

    // A real second thread stands in for the worker. It is joined before any check, so the lists
    // are read without a lock and without a race.
    std::thread worker([] {
        oneSecondReport = true;
        lf_tick();
    });
    worker.join();

    EXPECT_EQ(gf_trafficReaderObject().toffset.load(), 120);
    EXPECT_EQ(gf_weatherReaderObject().toffset.load(), 120);
    EXPECT_TRUE(logHas("Time shifted 120 minutes"));
    // Left: the aircraft whose objects are on their way out, in their order.
    EXPECT_EQ(liveIds(), (std::vector<std::uint32_t>{0x400001, 0x400003, 0x400005, 0x400007}));
    EXPECT_EQ(test::lf_live(0x400001)->state, LiveState::removingfromsim);
    // Exactly one entry: the object must not be asked to go twice.
    EXPECT_EQ(std::count(removalQueue.begin(), removalQueue.end(), activeObject), 1);
    // There is no object to remove yet, so the aircraft is marked and goes when its creation is
    // confirmed.
    EXPECT_TRUE(test::lf_live(0x400003)->removeWhenCreated);
    EXPECT_EQ(test::lf_live(0x400005)->state, LiveState::removingfromsim) << "not back to the buffer";
    EXPECT_TRUE(liveCreateQueue.empty());
    EXPECT_TRUE(spawnQueue.empty());
    // The statics follow the same rule: 2 with its queued creation is dropped, 3 is marked and 1
    // is being removed.
    EXPECT_EQ(staticIds(), (std::vector<std::uint32_t>{1, 3}));
    EXPECT_EQ(test::lf_static(1)->state, LiveState::removingfromsim);
    EXPECT_TRUE(test::lf_static(3)->removeWhenCreated);
    EXPECT_TRUE(staticCreateQueue.empty());
    EXPECT_EQ(queuedSnapshot(), 0U);
    EXPECT_TRUE(parkUpdateRequest.load());
    EXPECT_TRUE(parkDisabled.load());

    // The confirmation of the respawning aircraft's removal erases it.
    lf_onObjectRemoved(test::lf_live(0x400005)->objectId);
    EXPECT_EQ(test::lf_live(0x400005), nullptr);

    // A batch asked for with the old offset is refused; one of the new offset is taken.
    auto old = oneRecord(0x400010);
    // The last argument is the offset the batch was requested with. It is compared with the
    // current 120, so an answer that was under way during the change cannot bring the old time's
    // traffic back.
    gf_takeTrafficSnapshot(old, 30, 0);
    EXPECT_EQ(queuedSnapshot(), 0U);
    auto fresh = oneRecord(0x400011);
    gf_takeTrafficSnapshot(fresh, 30, 120);
    EXPECT_EQ(queuedSnapshot(), 1U);
}

// ---------------------------------------------------------------- Sim Time

struct SimClockCase {
    const char* name;
    // 0 stands for no earlier time, which forces a new calculation whatever the jump.
    std::int64_t lastSim;
    std::int64_t sim;
    bool called;
    // Looked at only when called is true.
    std::int32_t minutes;
};

void PrintTo(const SimClockCase& c, std::ostream* os) { *os << c.name; }

class SimClockCases : public TimeShiftTest, public ::testing::WithParamInterface<SimClockCase> {};

TEST_P(SimClockCases, RecomputesOnAJumpOfThirtySecondsOrMore) {
    const SimClockCase c = GetParam();
    std::vector<std::pair<std::int32_t, bool>> calls;
    // The recorder replaces the real function, so the minutes are seen as they are asked for,
    // before the two-week limit is applied.
    gf_sessionHooks().setTimeShift = [&](std::int32_t m, bool quiet) { calls.emplace_back(m, quiet); };
    rtProfessional = true;
    gf_settings().SIM_TIME.setValue(true);
    lastSimEpochSeconds = c.lastSim;
    simUtcEpoch = c.sim;

    lf_everySecond();

    if (c.called) {
        EXPECT_EQ(calls, (std::vector<std::pair<std::int32_t, bool>>{{c.minutes, false}}));
    } else {
        EXPECT_TRUE(calls.empty());
    }
    // Holds for each case, also without a call. A jump is therefore measured from the previous
    // second, and slow drift does not add up to one.
    EXPECT_EQ(lastSimEpochSeconds, c.sim);
}

constexpr std::int64_t twoHoursBack = systemEpoch - 7200;
// The offset is the system clock minus the simulator's, in whole minutes. 30 seconds forward
// leaves 7170 / 60 = 119.5, so 119; 30 back gives 7230 / 60 = 120.5, so 120. A simulator ahead of
// the system clock gives 0, as there is no data from the future. A simulator time of 0 means not
// known yet and causes no call, although the jump is large. The last two cases have differences
// that do not fit in 64 bits.
INSTANTIATE_TEST_SUITE_P(
    Table, SimClockCases,
    ::testing::Values(SimClockCase{"forward_29", twoHoursBack, twoHoursBack + 29, false, 0},
                      SimClockCase{"forward_30", twoHoursBack, twoHoursBack + 30, true, 119},
                      SimClockCase{"back_29", twoHoursBack, twoHoursBack - 29, false, 0},
                      SimClockCase{"back_30", twoHoursBack, twoHoursBack - 30, true, 120},
                      SimClockCase{"taken_afresh", 0, twoHoursBack, true, 120},
                      SimClockCase{"ahead_of_the_real_clock", 0, systemEpoch + 3600, true, 0},
                      SimClockCase{"just_behind", 0, systemEpoch - 59, true, 0},
                      SimClockCase{"clock_not_known_yet", twoHoursBack, 0, false, 0},
                      SimClockCase{"years_back", twoHoursBack, 1, true, 28'333'333},
                      SimClockCase{"far_past", 0, std::numeric_limits<std::int64_t>::min(), true,
                                   std::numeric_limits<std::int32_t>::max()},
                      SimClockCase{"far_future", std::numeric_limits<std::int64_t>::min(),
                                   std::numeric_limits<std::int64_t>::max(), true, 0}),
    [](const ::testing::TestParamInfo<SimClockCase>& i) { return std::string(i.param.name); });

TEST_F(TimeShiftTest, SimTimeWithoutAProfessionalAccountOrWithSimTimeOffDoesNothing) {
    std::vector<std::int32_t> calls;
    gf_sessionHooks().setTimeShift = [&](std::int32_t m, bool) { calls.push_back(m); };
    simUtcEpoch = twoHoursBack;
    for (const auto& [professional, simTime] : {std::pair{false, true}, std::pair{true, false}}) {
        rtProfessional = professional;
        gf_settings().SIM_TIME.setValue(simTime);
        // Back to 0 in each round, so the clock would be taken afresh and a call would follow if
        // the account or the setting did not prevent it.
        lastSimEpochSeconds = 0;
        lf_everySecond();
        EXPECT_TRUE(calls.empty()) << professional << simTime;
    }
}

TEST_F(TimeShiftTest, ASimClockFarOffGivesTheLimitAndNoOverflow) {
    rtProfessional = true;
    gf_settings().SIM_TIME.setValue(true);
    simUtcEpoch = std::numeric_limits<std::int64_t>::min();
    // Goes through both steps with the real hook: the per-second step caps the minutes at the
    // largest int, and the shift then cuts them to 20160.
    lf_everySecond();
    EXPECT_EQ(gf_trafficReaderObject().toffset.load(), 20160);
    EXPECT_TRUE(logHas("Time shifting is limited to 2 weeks"));
}

TEST_F(TimeShiftTest, WhileShiftedTheOffsetComesFromTheUnshiftedClock) {
    std::vector<std::int32_t> calls;
    gf_sessionHooks().setTimeShift = [&](std::int32_t m, bool) { calls.push_back(m); };
    rtProfessional = true;
    timeShiftActive = true;
    dataTime = static_cast<double>(systemEpoch - 86400);  // the replayed data's time
    // While a shift is active gf_now follows dataTime. Measured against that, the simulator would
    // be 82800 seconds ahead and the offset would fall to 0.
    ASSERT_EQ(gf_now(), systemEpoch - 86400) << "the program's now follows the data";
    ASSERT_EQ(gf_systemSeconds(), systemEpoch);
    gf_settings().SIM_TIME.setValue(true);
    simUtcEpoch = systemEpoch - 3600;
    lf_everySecond();
    // 3600 seconds behind the system clock are 60 minutes, whatever the replayed data's time is.
    EXPECT_EQ(calls, std::vector<std::int32_t>{60});
}

TEST_F(TimeShiftTest, SimTimeOffGoesBackToLiveAndTakesTheSimulatorsClock) {
    auto& s = gf_settings();
    // 300 minutes set the hours list to 5, so its return to 0 below is a visible change.
    lf_setTimeShift(300, true);
    ASSERT_TRUE(timeShiftActive.load());
    simUtcEpoch = twoHoursBack;
    s.SIM_TIME.setValue(false);
    lf_applySimTime();
    EXPECT_EQ(gf_trafficReaderObject().toffset.load(), 0);
    EXPECT_EQ(gf_weatherReaderObject().toffset.load(), 0);
    EXPECT_FALSE(timeShiftActive.load());
    // With Sim Time off the simulator's current time is noted, not 0.
    EXPECT_EQ(lastSimEpochSeconds, twoHoursBack);
    EXPECT_EQ(s.TIME_SHIFT_HOURS.value(), 0);
    EXPECT_EQ(savedInt(s.TIME_SHIFT_HOURS), "0");
    EXPECT_TRUE(logHas("Time shift = 0"));
    for (const auto* p : {&s.TIME_SHIFT_DAYS, &s.TIME_SHIFT_HOURS, &s.TIME_SHIFT_MINS}) EXPECT_TRUE(enabled(*p));

    s.SIM_TIME.setValue(true);
    lf_applySimTime();
    EXPECT_EQ(lastSimEpochSeconds, 0) << "the next second takes the simulator's clock afresh";
    for (const auto* p : {&s.TIME_SHIFT_DAYS, &s.TIME_SHIFT_HOURS, &s.TIME_SHIFT_MINS}) EXPECT_FALSE(enabled(*p));
}

TEST_F(TimeShiftTest, TheSimTimeBoxIsServedOnTheWorker) {
    auto& s = gf_settings();
    simUtcEpoch = twoHoursBack;
    lf_setTimeShift(300, true);
    click(s.SIM_TIME);  // on
    EXPECT_TRUE(s.SIM_TIME.value());
    // Two clicks before the worker gets a turn. When the request is served, the setting as it
    // stands then counts, which is off.
    click(s.SIM_TIME);  // off again
    EXPECT_EQ(gf_trafficReaderObject().toffset.load(), 300) << "the window only asks";
    gf_serveTimeShiftRequests();
    EXPECT_EQ(gf_trafficReaderObject().toffset.load(), 0);
    EXPECT_EQ(lastSimEpochSeconds, twoHoursBack);
}

// ---------------------------------------------------------------- the account

TEST_F(TimeShiftTest, AStandardAccountDisablesTheControlsAndStaysLive) {
    auto& s = gf_settings();
    auto& controls = s;
    const OptionControl* five[] = {&controls.TIME_SHIFT_DAYS, &controls.TIME_SHIFT_HOURS, &controls.TIME_SHIFT_MINS,
                                   &controls.SIM_TIME, &controls.KEEP_SIM_TIME_PAR};
    // Switched on first, so that finding them disabled later is the work of the login step.
    for (const auto* c : five) ui.enable(c->controlId, true);
    // The option is set in memory, in the stored parameters and in its check box, and all three
    // are checked again at the end.
    s.KEEP_SIM_TIME_PAR.setValue(true);
    gf_saveBoolParameter(s.KEEP_SIM_TIME_PAR);
    s.KEEP_SIM_TIME_PAR.setCheckMark();
    lf_setTimeShift(45, true);
    rtProfessional = false;

    lf_timeShiftAfterLogin();

    for (const auto* c : five) EXPECT_FALSE(enabled(*c)) << c->controlId;
    EXPECT_FALSE(gf_windowState().timeShiftEnabled.load());
    // The label colours are read from what was drawn, so the window has to be painted again after
    // the change.
    repaint();
    for (const char* label : {"Time shift:", "Keep", "Sim Time"}) EXPECT_EQ(textColour(label), palette::grey) << label;
    EXPECT_EQ(gf_trafficReaderObject().toffset.load(), 0);
    EXPECT_FALSE(timeShiftActive.load());
    EXPECT_TRUE(logHas("Time shift = 0"));
    EXPECT_FALSE(s.KEEP_SIM_TIME_PAR.value());
    EXPECT_EQ(saved("KEEP_SIM_TIME_PAR"), "false");
    EXPECT_EQ(ui.isChecked(s.KEEP_SIM_TIME_PAR.controlId), false);
}

TEST_F(TimeShiftTest, AProfessionalAccountEnablesTheControlsAndKeepsTheOffset) {
    auto& s = gf_settings();
    for (const bool simTime : {false, true}) {
        s.SIM_TIME.setValue(simTime);
        // Set again in each round, so the 45 checked at the end shows that the login step left the
        // offset alone, with Sim Time off and on.
        lf_setTimeShift(45, true);
        rtProfessional = true;
        lf_timeShiftAfterLogin();
        EXPECT_TRUE(enabled(s.SIM_TIME));
        EXPECT_TRUE(enabled(s.KEEP_SIM_TIME_PAR));
        for (const auto* p : {&s.TIME_SHIFT_DAYS, &s.TIME_SHIFT_HOURS, &s.TIME_SHIFT_MINS})
            EXPECT_EQ(enabled(*p), !simTime) << "the lists stay off while Sim Time is on";
        EXPECT_TRUE(gf_windowState().timeShiftEnabled.load());
        EXPECT_EQ(gf_trafficReaderObject().toffset.load(), 45);
    }
}

}  // namespace
}  // namespace qdx
