// The parking adjustment every 20 minutes: for each scenario the exact statics asked to leave,
// the candidates to be placed, the live aircraft removed and the texts on the message line;
// one parked-traffic request per adjustment; the removals of the listed statics; and two
// adjustments an hour apart as the link sees them.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/window_state.h"
#include "engine/engine_queues.h"
#include "engine/live_parked.h"
#include "engine/parking_adjust.h"
#include "realtraffic/rt_readers.h"
#include "static_fixture.h"

namespace qdx::test {
namespace {

// Lays out parked-traffic records, statics and live aircraft, lets gf_adjustParking work on them
// and reads the outcome back from the shared engine lists. Those lists outlive a test, so the
// constructor and the destructor both clear the ones used here.
class AdjustTest : public StaticParkTest {
public:
    AdjustTest() {
        auto& s = gf_settings();
        // This fit decides the learned scenarios: at slot 20 a static last seen in slot 17 is
        // still held, one seen only in slots 10 and 11 is not.
        s.MAX_FIT.setValue(4);
        s.INITIAL_LOAD_ONLY.setValue(false);
        fitReal = 0;
        fitSoft = -1;
        staticsToRemove.clear();
        staticEntries.clear();
        liveParkedList.clear();
        removalQueue.clear();
        // The source hands out a copy of parked and counts the call. It fills the list even when
        // parkedAnswer is false, so the failure test also shows that records from a failed answer
        // are not used.
        gf_setAdjustParkedTrafficSource([this](std::vector<ParkedTrafficRecord>& out) {
            ++adjustRequests;
            out = parked;
            return parkedAnswer;
        });
    }
    ~AdjustTest() override {
        // The installed lambda holds a pointer to this fixture. It has to be replaced before the
        // object is gone, or a later adjustment would call into a destroyed test.
        gf_setAdjustParkedTrafficSource({});
        // lf_seenLive enters flights in the shared reader and switches the collection on. Emptying
        // it and switching it off keeps a flight seen in one test from removing a static in the
        // next.
        gf_trafficReaderObject().takeSeenTraffic();
        gf_trafficReaderObject().collectSeen.store(false);
        staticsToRemove.clear();
        staticEntries.clear();
        liveParkedList.clear();
        gf_windowState().maxStaticCount = 0;
    }

    // More stands east of the fixture's eight, 100 m apart, numbered on.
    static void addStands(std::size_t count) {
        // Copied and not referenced, because push_back may move the stands to new memory. All
        // offsets count from this one stand: X1 lies 100 m east of it, X8 800 m.
        const LatLon east = stands.back().position;
        for (std::size_t i = 0; i < count; ++i) {
            Stand s(fmt::format("X{}", i + 1), {}, lf_eastOf(east, 100.0 * static_cast<double>(i + 1)), 1.0, 25.0,
                    false, false, false);
            // The number follows the present size of the list, so after the fixture's eight stands
            // X1 gets 9 and X8 gets 16.
            s.number = static_cast<std::uint32_t>(stands.size() + 1);
            stands.push_back(std::move(s));
        }
        gf_publishStands();
    }

    // A static made from a learned option: shown with its arriving callsign unless `shown` says.
    SimAircraft& learnedStatic(const std::string& stand, const std::string& callsign, std::uint32_t id,
                               WeekTime parkedAt, const std::string& coupled = "", const std::string& shown = "") {
        // Source 1 marks a learned static. The star belongs to the shown callsign only, the
        // coupled callsigns stay plain. With callsign KLM100, coupled KLM101 and shown KLM101 the
        // result is a static already displayed as its departing flight, KLM101*.
        SimAircraft& s = lf_staticOn(stand, (shown.empty() ? callsign : shown) + "*", id, LiveState::active, "B738", 1, parkedAt);
        s.ident.airline = "KLM";
        s.ident.registration = "R-" + callsign;
        s.ident.coupledCallsign1 = callsign;
        s.ident.coupledCallsign2 = coupled;
        return s;
    }
    // A static made from RealTraffic's parked traffic.
    SimAircraft& parkedStatic(const std::string& stand, const std::string& callsign, std::uint32_t id,
                              std::uint32_t sourceHexId, WeekTime parkedAt) {
        // Source 0 tells it from a learned static. The registration is built as "D-" plus the
        // callsign, the same way as in sighting, so a static and a record with equal callsign and
        // hexId describe one aircraft.
        SimAircraft& s = lf_staticOn(stand, callsign + "*", id, LiveState::active, "A320", 0, parkedAt);
        s.ident.airline = "DLH";
        s.ident.registration = "D-" + callsign;
        s.ident.coupledCallsign1 = callsign;
        s.sourceHexId = sourceHexId;
        return s;
    }
    void sighting(std::uint32_t hexId, const std::string& callsign, const std::string& stand, std::int32_t age) {
        parked.push_back(lf_sighting(hexId, callsign, "A320", lf_standNamed(stand).position, age, "DLH", "D-" + callsign));
    }
    // A live aircraft parked at the stand `minutesAgo`, still reported there.
    LiveAircraft& liveAt(const std::string& stand, std::uint32_t hexId, const std::string& callsign, std::int64_t minutesAgo) {
        LiveSpec spec;
        spec.hexId = hexId;
        spec.callsign = callsign;
        // The low byte of the hexId makes the last argument distinct, so live aircraft of one
        // scenario must differ there: 0x484B04 gives 3004.
        LiveAircraft& a = lf_parkedLiveAt(lf_standNamed(stand), spec, 3000 + (hexId & 0xFF));
        // One minute is 600000000 units of parkedSince, which makes a unit 100 ns. A larger
        // minutesAgo gives a smaller value and thus a longer stay.
        a.parkedSince = gf_parkedSinceNow() - minutesAgo * 600000000;
        a.nearStand = true;
        return a;
    }

    // A static counts as asked to leave when its object id is in the removal queue. Id 0 is passed
    // over, so a static without an object can't match. The names are sorted because the order of
    // removal is not compared.
    static std::vector<std::string> removedStatics() {
        std::vector<std::string> out;
        for (const SimAircraft& s : staticAircraft)
            if (s.objectId != 0 && std::find(removalQueue.begin(), removalQueue.end(), s.objectId) != removalQueue.end())
                out.push_back(s.ident.callsign);
        std::sort(out.begin(), out.end());
        return out;
    }
    // Live aircraft are recognised by their state and not by an entry in the removal queue, unlike
    // the statics above.
    static std::vector<std::string> removedLive() {
        std::vector<std::string> out;
        for (const LiveAircraft& a : liveAircraft)
            if (a.state == LiveState::removingfromsim) out.push_back(a.ident.callsign);
        std::sort(out.begin(), out.end());
        return out;
    }
    // The candidates as "shown callsign@stand".
    static std::vector<std::string> added() {
        std::vector<std::string> out;
        for (const ParkingPosition& p : parkingPositions) {
            // The replacement of a leaving static carries both flights and is shown with the
            // second one: callsign KLM100, coupled KLM101 and stays false read as KLM101@A1. With
            // stays true the same position would read KLM100@A1.
            const std::string& shown = !p.stays && !p.coupledCallsign.empty() ? p.coupledCallsign : p.callsign;
            out.push_back(shown + "@" + gf_standNameText(p.standNumber));
        }
        std::sort(out.begin(), out.end());
        return out;
    }
    // Everything logged before the offset is cut off and other messages are filtered out. The
    // order is kept, since the text about surplus live aircraft has to come before the closing
    // count.
    std::vector<std::string> adjustmentTexts(std::size_t from) {
        std::vector<std::string> out;
        std::istringstream in(logText().substr(from));
        for (std::string line; std::getline(in, line);)
            if (line.starts_with("Parking adjustments:") || line.starts_with("ParkTraffic changes:")) out.push_back(line);
        return out;
    }

    std::vector<ParkedTrafficRecord> parked;
    bool parkedAnswer = true;
    int adjustRequests = 0;
};

// Live traffic that the traffic reader saw during the collection before the adjustment.
void lf_seenLive(const std::string& callsign, std::uint32_t hexId) {
    gf_trafficReaderObject().collectSeen.store(true);
    gf_trafficReaderObject().seen.add(callsign, hexId);
}

// Statics are named with the star of their shown callsign, candidates and live aircraft without
// it. setUp runs after the week time and the parked-traffic-only setting are in place. The last
// field has a default so that rows can leave it out.
struct Scenario {
    const char* name;
    WeekTime now;
    bool flush;
    std::function<void(AdjustTest&)> setUp;
    std::vector<std::string> removed;      // shown callsigns of the statics asked to leave
    std::vector<std::string> added;        // candidates, "shown@stand"
    std::vector<std::string> liveRemoved;  // callsigns
    std::vector<std::string> firstTexts;   // before the closing count
    bool parkTrafficOnly = false;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Scenario. Without it a failing case would be printed as raw bytes.
void PrintTo(const Scenario& s, std::ostream* os) { *os << s.name; }

// Learned KLM100 at A1, seen there from 18:00 on; parked traffic DLH200 at A2, still reported
// there; and an aircraft seen at P1 now that no static shows.
void lf_mixedAirport(AdjustTest& t) {
    t.learnedStatic("A1", "KLM100", 10, {1, 18});
    // Slot 21 matters: at slot 20 the static still has the next half-hour ahead of it, so only a
    // flush makes it leave.
    lf_addOption("A1", "KLM", "B738", "KLM100", 1, {18, 19, 20, 21});
    t.parkedStatic("A2", "DLH200", 11, 0x3C0200, {1, 18});
    t.sighting(0x3C0200, "DLH200", "A2", 2);
    lf_addOption("P1", "KLM", "B738", "KLM300", 1, {20});
}

// A day has 48 half-hour slots, 0 to 47, and weekday 1 follows weekday 7. The first two rows share
// one airport and differ only in the flush, which takes away the learned static and leaves the
// parked-traffic one.
const Scenario scenarios[] = {
    {"flush_replaces_learned_keeps_parked_traffic", {1, 20}, true, lf_mixedAirport, {"KLM100*"}, {"KLM300@P1"}, {}, {}},
    {"without_flush_both_stay", {1, 20}, false, lf_mixedAirport, {}, {"KLM300@P1"}, {}, {}},
    {"parked_traffic_seen_flying_removed", {1, 20}, false,
     [](AdjustTest& t) {
         t.parkedStatic("A2", "DLH200", 11, 0x3C0200, {1, 18});
         t.sighting(0x3C0200, "DLH200", "A2", 2);
         // The record at A2 still speaks for the static, but the live sighting outweighs it.
         // DLH200 must not come back as a candidate either.
         lf_seenLive("DLH200", 0x3C0200);
     },
     {"DLH200*"}, {}, {}, {}},
    {"parked_traffic_still_at_its_stand_stays", {1, 20}, false,
     [](AdjustTest& t) {
         t.parkedStatic("A2", "DLH200", 11, 0x3C0200, {1, 18});
         // The same layout as the row before without the live sighting, so that sighting alone
         // decides between leaving and staying.
         t.sighting(0x3C0200, "DLH200", "A2", 2);
     },
     {}, {}, {}, {}},
    {"parked_traffic_at_another_stand_moves", {1, 20}, false,
     [](AdjustTest& t) {
         t.parkedStatic("A2", "DLH200", 11, 0x3C0200, {1, 18});
         // One aircraft, two stands: the static at A2 has to go and the same callsign becomes a
         // candidate at P3.
         t.sighting(0x3C0200, "DLH200", "P3", 1);
     },
     {"DLH200*"}, {"DLH200@P3"}, {}, {}},
    {"parked_traffic_without_callsign_or_registration_ignored", {1, 20}, false,
     [](AdjustTest& t) {
         t.parkedStatic("A2", "DLH200", 11, 0x3C0200, {1, 18});
         t.sighting(0x3C0200, "DLH200", "A2", 2);
         // The empty callsign keeps this record out. DLH202 below loses only its registration and
         // is still expected as a candidate at P3.
         t.sighting(0x3C0201, "", "P1", 2);
         t.sighting(0x3C0202, "DLH202", "P3", 2);
         t.parked.back().ident.registration.clear();
     },
     {}, {"DLH202@P3"}, {}, {}},
    {"learned_not_seen_within_the_fit_removed", {1, 20}, false,
     [](AdjustTest& t) {
         t.learnedStatic("A1", "KLM100", 10, {1, 10});
         // The latest slot, 11, lies nine half-hours before slot 20, well outside the fit of 4.
         lf_addOption("A1", "KLM", "B738", "KLM100", 1, {10, 11});
     },
     {"KLM100*"}, {}, {}, {}},
    {"learned_seen_within_the_fit_stays", {1, 20}, false,
     [](AdjustTest& t) {
         t.learnedStatic("A1", "KLM100", 10, {1, 17});
         lf_addOption("A1", "KLM", "B738", "KLM100", 1, {17});
     },
     {}, {}, {}, {}},
    {"learned_seen_on_the_previous_weekday_stays", {1, 1}, false,
     [](AdjustTest& t) {
         t.learnedStatic("A1", "KLM100", 10, {7, 46});
         // From slot 46 of weekday 7 to slot 1 of weekday 1 are three half-hours (47, 0, 1), so
         // the sighting is inside the fit although both of its numbers are higher than the present
         // ones.
         lf_addOption("A1", "KLM", "B738", "KLM100", 7, {46});
     },
     {}, {}, {}, {}},
    {"learned_seen_too_early_on_the_previous_weekday_removed", {1, 1}, false,
     [](AdjustTest& t) {
         t.learnedStatic("A1", "KLM100", 10, {7, 30});
         // Slot 31 of weekday 7 is 18 half-hours before slot 1 of weekday 1: 17 up to midnight and
         // one more.
         lf_addOption("A1", "KLM", "B738", "KLM100", 7, {30, 31});
     },
     {"KLM100*"}, {}, {}, {}},
    {"learned_without_a_stand_of_the_list_removed", {1, 20}, false,
     [](AdjustTest& t) { t.learnedStatic("A1", "KLM100", 10, {1, 17}).standNumber = 99; }, {"KLM100*"}, {}, {}, {}},
    {"learned_whose_flight_is_live_removed", {1, 20}, false,
     [](AdjustTest& t) {
         t.learnedStatic("A1", "KLM100", 10, {1, 17}, "KLM101");
         lf_addOption("A1", "KLM", "B738", "KLM100", 1, {17, 18, 19, 20}, true, "KLM101");
         // The second flight of the pair is live, not the one shown, and that is enough to remove
         // the static. Its option ends at slot 20, so KLM101 would otherwise have followed at A1;
         // being live, it is no candidate.
         lf_seenLive("KLM101", 0x484999);
     },
     {"KLM100*"}, {}, {}, {}},
    {"arriving_static_leaving_replaced_by_its_next_flight", {1, 20}, false,
     [](AdjustTest& t) {
         t.learnedStatic("A1", "KLM100", 10, {1, 14}, "KLM101");
         // The option ends with the present slot 20 and has no 21, so the arriving flight leaves
         // now and its coupled flight takes the stand.
         lf_addOption("A1", "KLM", "B738", "KLM100", 1, {14, 15, 16, 17, 18, 19, 20}, true, "KLM101");
     },
     {"KLM100*"}, {"KLM101@A1"}, {}, {}},
    {"arriving_static_staying_past_the_half_hour_kept", {1, 20}, false,
     [](AdjustTest& t) {
         t.learnedStatic("A1", "KLM100", 10, {1, 14}, "KLM101");
         // Slot 21 is the only difference from the row before, and it keeps the static in place.
         lf_addOption("A1", "KLM", "B738", "KLM100", 1, {14, 15, 16, 17, 18, 19, 20, 21}, true, "KLM101");
     },
     {}, {}, {}, {}},
    {"departing_static_is_not_replaced_again", {1, 20}, false,
     [](AdjustTest& t) {
         t.learnedStatic("A1", "KLM100", 10, {1, 14}, "KLM101", "KLM101");
         // The slots are those of the replaced static above, but this one already shows KLM101, so
         // there is no further flight to change to.
         lf_addOption("A1", "KLM", "B738", "KLM100", 1, {14, 15, 16, 17, 18, 19, 20}, true, "KLM101");
     },
     {}, {}, {}, {}},
    {"arriving_static_leaving_at_midnight", {1, 47}, false,
     [](AdjustTest& t) {
         t.learnedStatic("A1", "KLM100", 10, {1, 44}, "KLM101");
         // Slot 47 is the last of the day and the next half-hour is slot 0 of weekday 2. No option
         // covers it, so the static leaves.
         lf_addOption("A1", "KLM", "B738", "KLM100", 1, {44, 45, 46, 47}, true, "KLM101");
     },
     {"KLM100*"}, {"KLM101@A1"}, {}, {}},
    {"arriving_static_staying_over_midnight_kept", {1, 47}, false,
     [](AdjustTest& t) {
         t.learnedStatic("A1", "KLM100", 10, {1, 44}, "KLM101");
         lf_addOption("A1", "KLM", "B738", "KLM100", 1, {44, 45, 46, 47}, true, "KLM101");
         // Slot 0 of weekday 2 continues the stay, which shows that the look ahead changes the
         // weekday as well as the slot.
         lf_addOption("A1", "KLM", "B738", "KLM100", 2, {0, 1}, true, "KLM101");
     },
     {}, {}, {}, {}},
    {"max_park_ten_drops_candidates_then_statics_parked_longest_ago", {1, 20}, false,
     [](AdjustTest& t) {
         AdjustTest::addStands(8);
         // Four live aircraft and eight statics make 12 against a maximum of 10. Both candidates
         // are dropped first, which is not enough, so two statics go as well.
         gf_settings().MAX_PARK_SEL.setValue(10);
         const char* liveStands[] = {"X5", "X6", "X7", "X8"};
         for (std::uint32_t i = 0; i < 4; ++i) t.liveAt(liveStands[i], 0x484A00 + i, fmt::format("KLM9{}", i), 10);
         // Two of them from Sunday: parked longest ago although their weekday is the highest.
         const WeekTime parkedAt[] = {{1, 19}, {1, 18}, {7, 47}, {1, 16}, {1, 12}, {7, 40}, {1, 10}, {1, 8}};
         const char* staticStands[] = {"A1", "A2", "P1", "P3", "C1", "H1", "X1", "X2"};
         // Counted back from slot 20 of weekday 1, KLM15 has been parked for 28 half-hours and
         // KLM12 for 21. The next longest is KLM17 with 12, so the first two leave.
         for (std::uint32_t i = 0; i < 8; ++i) {
             const std::string callsign = fmt::format("KLM1{}", i);
             t.learnedStatic(staticStands[i], callsign, 10 + i, parkedAt[i]);
             lf_addOption(staticStands[i], "KLM", "B738", callsign, 1, {18, 19, 20});
         }
         // Both stands are free and both options lie within the fit, so only the maximum keeps
         // these two out.
         lf_addOption("X3", "KLM", "B738", "KLM300", 1, {20});
         lf_addOption("X4", "KLM", "B738", "KLM301", 1, {19});
     },
     {"KLM12*", "KLM15*"}, {}, {}, {}},
    {"options_dropped_by_the_last_search_take_part_again", {1, 20}, false,
     [](AdjustTest&) { lf_addOption("P1", "KLM", "B738", "KLM300", 1, {20}).seq = 0; }, {}, {"KLM300@P1"}, {}, {}},
    {"live_parked_beyond_the_maximum_longest_removed", {1, 20}, false,
     [](AdjustTest& t) {
         // Five live aircraft against a maximum of two leave three too many. Those parked for 50,
         // 40 and 30 minutes go, KLM81, KLM83 and KLM80, and the ones with 20 and 10 minutes stay.
         gf_settings().MAX_PARK_SEL.setValue(2);
         const char* at[] = {"A1", "A2", "P1", "P3", "C1"};
         const std::int64_t minutesAgo[] = {30, 50, 10, 40, 20};
         for (std::uint32_t i = 0; i < 5; ++i) t.liveAt(at[i], 0x484B00 + i, fmt::format("KLM8{}", i), minutesAgo[i]);
     },
     {}, {}, {"KLM81", "KLM83", "KLM80"}, {"Parking adjustments: 3 more live ac than wanted"}},
    {"parked_traffic_only_learned_left_alone", {1, 20}, false,
     [](AdjustTest& t) {
         // Slot 10 without an option would cost this static its stand in an ordinary adjustment.
         // With only parked traffic adjusted it is neither removed nor listed as staying.
         t.learnedStatic("A1", "KLM100", 10, {1, 10});
         t.parkedStatic("A2", "DLH200", 11, 0x3C0200, {1, 18});
         t.sighting(0x3C0200, "DLH200", "P3", 1);
     },
     {"DLH200*"}, {"DLH200@P3"}, {}, {}, true},
};

class AdjustScenario : public AdjustTest, public ::testing::WithParamInterface<Scenario> {};

TEST_P(AdjustScenario, SetsAndTexts) {
    const Scenario& c = GetParam();
    gf_settings().RT_PARKTRAFFIC_ONLY.setValue(c.parkTrafficOnly);
    setNow(c.now);
    c.setUp(*this);
    // Measured after setUp, so texts logged while the scenario is laid out don't count as texts of
    // the adjustment.
    const std::size_t from = logText().size();

    gf_adjustParking(c.flush);

    EXPECT_EQ(adjustRequests, 1);
    std::vector<std::string> removed = c.removed;
    // Besides the comparison, the binary_search further down needs this list in ascending order.
    std::sort(removed.begin(), removed.end());
    std::vector<std::string> want = c.added;
    std::sort(want.begin(), want.end());
    std::vector<std::string> live = c.liveRemoved;
    std::sort(live.begin(), live.end());
    EXPECT_EQ(removedStatics(), removed);
    EXPECT_EQ(added(), want);
    EXPECT_EQ(removedLive(), live);
    EXPECT_TRUE(staticsToRemove.empty());

    std::vector<std::string> texts = c.firstTexts;
    // The count covers statics only. The row with three surplus live aircraft still ends with 0 to
    // be removed, and candidates dropped for the maximum are not counted as added.
    texts.push_back(fmt::format("{}: {} to be removed, {} to be added",
                                c.parkTrafficOnly ? "ParkTraffic changes" : "Parking adjustments", removed.size(),
                                want.size()));
    EXPECT_EQ(adjustmentTexts(from), texts);
    // The staying statics are exactly those not asked to leave.
    std::vector<std::string> staying;
    for (const StaticEntry& e : staticEntries) staying.push_back(e.shownCallsign);
    std::sort(staying.begin(), staying.end());
    std::vector<std::string> wantStaying;
    for (const SimAircraft& s : staticAircraft)
        if (!std::binary_search(removed.begin(), removed.end(), s.ident.callsign) &&
            !(c.parkTrafficOnly && s.source == 1))
            wantStaying.push_back(s.ident.callsign);
    std::sort(wantStaying.begin(), wantStaying.end());
    EXPECT_EQ(staying, wantStaying);
}

// The scenario name becomes part of the test name, so it must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Adjustments, AdjustScenario, ::testing::ValuesIn(scenarios),
                         [](const auto& info) { return std::string(info.param.name); });

// The replacement of a leaving static keeps its parking time, also over the end of the week.
TEST_F(AdjustTest, ReplacementKeepsTheParkingTime) {
    struct Case {
        WeekTime parkedAt;
        WeekTime now;
        std::vector<std::int32_t> todaySlots;
        std::vector<std::int32_t> yesterdaySlots;
    };
    const Case cases[] = {{{1, 14}, {1, 20}, {14, 15, 16, 17, 18, 19, 20}, {}},
                          {{7, 44}, {1, 2}, {0, 1, 2}, {44, 45, 46, 47}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.parkedAt.weekday * 100 + c.parkedAt.slot);
        // Both cases run in one fixture. Statics and options of the first have to go, or A1 would
        // start the second case with two of each.
        staticAircraft.clear();
        for (Stand& s : stands) s.options.clear();
        setNow(c.now);
        learnedStatic("A1", "KLM100", 10, c.parkedAt, "KLM101");
        lf_addOption("A1", "KLM", "B738", "KLM100", c.now.weekday, c.todaySlots, true, "KLM101");
        // Weekday 7 can be fixed here because only the second case, set on weekday 1, has slots on
        // the day before.
        if (!c.yesterdaySlots.empty()) lf_addOption("A1", "KLM", "B738", "KLM100", 7, c.yesterdaySlots, true, "KLM101");

        gf_adjustParking(false);

        ASSERT_EQ(parkingPositions.size(), 1u);
        const ParkingPosition& p = parkingPositions.back();
        // Six half-hours in both cases: 20 minus 14 in the first, four up to midnight plus two in
        // the second.
        EXPECT_EQ(p.sortKey, gf_elapsedHalfHours(c.parkedAt, c.now));
        // The candidate keeps the arriving flight as its callsign and the departing one as the
        // coupled callsign. The false stays flag is what makes it show as KLM101.
        EXPECT_EQ(p.callsign, "KLM100");
        EXPECT_EQ(p.coupledCallsign, "KLM101");
        EXPECT_EQ(p.registration, "R-KLM100");
        EXPECT_EQ(p.source, 1);
        EXPECT_EQ(p.hexId, 0u);
        EXPECT_FALSE(p.stays);
        // Placed again, it is parked when the old one was.
        EXPECT_EQ(gf_weekTimeBack(c.now, p.sortKey), c.parkedAt);
    }
}

// A failed parked-traffic answer: the parked-traffic statics neither kept nor removed, the
// learned part still runs; asked once.
TEST_F(AdjustTest, FailedParkedTrafficLeavesItsStatics) {
    lf_mixedAirport(*this);
    parkedStatic("P3", "DLH201", 12, 0x3C0201, {1, 18});  // would leave: no sighting
    parkedAnswer = false;

    gf_adjustParking(false);

    EXPECT_EQ(adjustRequests, 1);
    EXPECT_TRUE(removedStatics().empty());
    for (const SimAircraft& s : staticAircraft) EXPECT_EQ(s.state, LiveState::active) << s.ident.callsign;
    // Only the learned static is listed. DLH200 and DLH201 remain active, but without a valid
    // answer they don't enter the list of staying statics.
    ASSERT_EQ(staticEntries.size(), 1u);
    EXPECT_EQ(staticEntries[0].shownCallsign, "KLM100*");
    EXPECT_EQ(added(), std::vector<std::string>{"KLM300@P1"});
}

// A static of the previous park airport under the same stand number is still leaving: the listed
// static is the one removed, the other is not asked again.
TEST_F(AdjustTest, ListedStaticMatchedByCallsignAndStand) {
    // It stands at A1 ahead of the learned static, so a search by stand number alone would find
    // this one first.
    SimAircraft& old = lf_staticOn("A1", "OLD1*", 40, LiveState::removingfromsim, "B738", 1, {1, 2});
    old.objectId = 777;
    learnedStatic("A1", "KLM100", 10, {1, 10});  // not seen lately: listed

    gf_adjustParking(false);

    EXPECT_EQ(removedStatics(), std::vector<std::string>{"KLM100*"});
    EXPECT_EQ(std::count(removalQueue.begin(), removalQueue.end(), 777u), 0);
    // Index 1 is the learned static, added after the old one. It must be queued exactly once.
    EXPECT_EQ(std::count(removalQueue.begin(), removalQueue.end(), staticAircraft[1].objectId), 1);
}

// Two adjustments an hour apart, as the link sees them: the leaving static goes, its replacement
// is created only after the removal is confirmed, the staying one stays.
TEST_F(AdjustTest, TwoAdjustmentsAnHourApart) {
    const auto run = [](int ticks) {
        for (int i = 0; i < ticks; ++i) {
            gf_handleSimEvents();
            tick();
        }
    };
    setNow({1, 18});
    learnedStatic("A1", "KLM100", 10, {1, 16}, "KLM101");  // object 910
    // At slot 18 the option still has 19 ahead, so the first adjustment changes nothing. At slot
    // 20 it covers neither 20 nor 21, and KLM100 leaves.
    lf_addOption("A1", "KLM", "B738", "KLM100", 1, {16, 17, 18, 19}, true, "KLM101");
    learnedStatic("P3", "KLM200", 11, {1, 17});  // object 911
    lf_addOption("P3", "KLM", "B738", "KLM200", 1, {17, 18, 19, 20, 21});

    gf_adjustParking(false);
    EXPECT_TRUE(removedStatics().empty());
    EXPECT_TRUE(parkingPositions.empty());
    run(100);
    EXPECT_TRUE(linkRemovals().empty());
    EXPECT_TRUE(linkCreates().empty());

    // An hour later KLM100 leaves before the next half-hour.
    clock.advance(std::chrono::hours(1));
    // The clock and the week time are set separately and have to move together: one hour is two
    // slots.
    setNow({1, 20});
    gf_adjustParking(false);
    ASSERT_EQ(added(), std::vector<std::string>{"KLM101@A1"});
    run(60);
    EXPECT_EQ(linkRemovals(), std::vector<std::uint32_t>{910});
    EXPECT_TRUE(linkCreates().empty()) << "created before the removal was confirmed";
    linkSentFrame();

    // Plays the simulator's confirmation. Until it arrives, KLM101* has to wait for the stand.
    queueEvent(SimEventKind::objectRemoved, 910, 0);
    run(200);
    const auto creates = linkCreates();
    ASSERT_EQ(creates.size(), 1u);
    EXPECT_EQ(creates[0].callsign, "KLM101*");
    EXPECT_TRUE(creates[0].isStatic);
    EXPECT_DOUBLE_EQ(creates[0].initPosition.Latitude, lf_standNamed("A1").position.lat);
    const auto it = std::find_if(staticAircraft.begin(), staticAircraft.end(),
                                 [](const SimAircraft& s) { return s.ident.callsign == "KLM101*"; });
    ASSERT_NE(it, staticAircraft.end());
    // The replacement takes over the old parking time: slot 20 less the four half-hours already
    // spent there.
    EXPECT_EQ(it->parkedAt, (WeekTime{1, 16}));
    EXPECT_NE(std::find_if(staticAircraft.begin(), staticAircraft.end(),
                           [](const SimAircraft& s) { return s.ident.callsign == "KLM200*" && s.state == LiveState::active; }),
              staticAircraft.end());
    const auto removals = linkRemovals();
    EXPECT_EQ(std::count(removals.begin(), removals.end(), 911u), 0);
}

}  // namespace
}  // namespace qdx::test
