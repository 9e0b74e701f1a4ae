// The text boundary of the SimConnect library, the simulator-event queue and the
// identifiers of static aircraft.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "core/utf.h"
#include "simlink/sim_commands.h"
#include "simlink/sim_events.h"
#include "simlink/sim_text.h"

namespace qdx {
namespace {

// One text in the program (UTF-8) and as the simulator's code page holds it.
struct CodePageCase {
    const char* name;
    std::string utf8;
    std::string narrow;
};

class SimTextBothWays : public ::testing::TestWithParam<CodePageCase> {};

TEST_P(SimTextBothWays, ConvertsToAndFromWindows1252) {
    const CodePageCase& c = GetParam();
    EXPECT_EQ(gf_toSimText(c.utf8), c.narrow);
    EXPECT_EQ(gf_fromSimText(c.narrow), c.utf8);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SimTextBothWays,
    ::testing::Values(
        CodePageCase{"Empty", "", ""}, CodePageCase{"Ascii", "DLH4AB Airbus A320-214", "DLH4AB Airbus A320-214"},
        CodePageCase{"Latin1Letters", "Caf\u00E9 M\u00FCnchen Stra\u00DFe \u00C6\u00F8\u00FF", "Caf\xE9 M\xFCnchen Stra\xDF" "e \xC6\xF8\xFF"},
        CodePageCase{"RegisteredAndNbsp", "Prepar3D\u00AE\u00A0v5", "Prepar3D\xAE\xA0v5"},
        CodePageCase{"Euro", "\u20AC 5", "\x80 5"},
        // Every assigned character of 0x80..0x9F.
        CodePageCase{"UpperControlRange",
                     "\u20AC\u201A\u0192\u201E\u2026\u2020\u2021\u02C6\u2030\u0160\u2039\u0152\u017D"
                     "\u2018\u2019\u201C\u201D\u2022\u2013\u2014\u02DC\u2122\u0161\u203A\u0153\u017E\u0178",
                     "\x80\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C\x8E"
                     "\x91\x92\x93\x94\x95\x96\x97\x98\x99\x9A\x9B\x9C\x9E\x9F"},
        // The five bytes the code page leaves free come and go as their C1 characters.
        CodePageCase{"UnassignedBytes", "\u0081\u008D\u008F\u0090\u009D", "\x81\x8D\x8F\x90\x9D"}),
    [](const ::testing::TestParamInfo<CodePageCase>& i) { return std::string(i.param.name); });

TEST(SimText, EveryByteComesBackUnchanged) {
    std::string all;
    for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
    const std::string utf8 = gf_fromSimText(all);
    EXPECT_TRUE(gf_isValidUtf8(utf8));
    EXPECT_EQ(gf_utf8Length(utf8), 255u);
    EXPECT_EQ(gf_toSimText(utf8), all);
    // A text that would also be valid UTF-8 is still read in the code page.
    EXPECT_EQ(gf_fromSimText("\xC3\xA9"), "\u00C3\u00A9");
}

struct MissingCase {
    const char* name;
    std::string utf8;
    std::string narrow;
};

class SimTextMissing : public ::testing::TestWithParam<MissingCase> {};

TEST_P(SimTextMissing, CharactersTheCodePageLacksBecomeAQuestionMark) {
    EXPECT_EQ(gf_toSimText(GetParam().utf8), GetParam().narrow);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SimTextMissing,
    ::testing::Values(MissingCase{"Cyrillic", "\u0410\u044D\u0440\u043E\u0444\u043B\u043E\u0442 A320", "???????? A320"},
                      MissingCase{"Cjk", "\u5168\u65E5\u7A7A B787", "??? B787"},
                      MissingCase{"BeyondTheBmp", "A\U0001F6EB\u00E9", "A?\xE9"},
                      MissingCase{"C1WithoutAByte", "x\u0080\u009Fy", "x??y"},
                      MissingCase{"Mixed", "\u0141\u00F3d\u017A \u20AC", "?\xF3" "d? \x80"}),
    [](const ::testing::TestParamInfo<MissingCase>& i) { return std::string(i.param.name); });

// Bytes that are not UTF-8 come from files read byte for byte in the code page itself and go
// to the simulator as they are; valid characters around them are still converted.
TEST(SimText, BytesThatAreNotUtf8PassUnchanged) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"Caf\xE9", "Caf\xE9"},                                 // a lone Latin-1 byte
        {"\xC3\x28", "\xC3\x28"},                               // a lead byte without its continuation
        {"\xE2\x82", "\xE2\x82"},                               // a sequence cut short
        {"\xC0\xAF", "\xC0\xAF"},                               // an overlong form
        {"\xED\xA0\x80", "\xED\xA0\x80"},                       // an encoded surrogate
        {"\xFF\xFE", "\xFF\xFE"},                               // never in UTF-8
        {"\x80 \u20AC \xE9 \u00E9", "\x80 \x80 \xE9 \xE9"},     // a stray byte beside real characters
    };
    for (const auto& c : cases) EXPECT_EQ(gf_toSimText(c.in), c.out) << c.in;
}

TEST(SimText, CutsCharactersNotBytes) {
    EXPECT_EQ(gf_firstUtf8Chars("Zürich", 2), "Zü");
    EXPECT_EQ(gf_firstUtf8Chars("Zürich", 1), "Z");
    EXPECT_EQ(gf_firstUtf8Chars("Zürich", 6), "Zürich");
    EXPECT_EQ(gf_firstUtf8Chars("Zürich", 60), "Zürich");
    EXPECT_EQ(gf_firstUtf8Chars("€€€", 2), "€€");
    EXPECT_EQ(gf_firstUtf8Chars("", 3), "");
    EXPECT_EQ(gf_utf8Length("Zürich €"), 8u);
}

TEST(SimEvents, KeepTheirOrderAndUnsignedArguments) {
    gf_clearSimEvents();
    gf_queueSimEvent({0, 0x80000001u, 0, SimEventKind::createFailed, 0, 0});
    gf_queueSimEvent({42, 1, 0, SimEventKind::groundReport, 364.0, 12.5});
    std::lock_guard lock(simEventMutex);
    auto& q = gf_simEventsLocked();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0].arg, 0x80000001u);
    EXPECT_GT(q[0].arg, 10000u);  // routed as a live aircraft, not as a static one
    EXPECT_EQ(q[1].objectId, 42u);
    EXPECT_EQ(q[1].value2, 12.5);
    q.clear();
}

TEST(SimEvents, QueueFromSeveralThreads) {
    gf_clearSimEvents();
    std::vector<std::thread> threads;
    for (std::uint32_t t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (std::uint32_t i = 0; i < 500; ++i) gf_queueSimEvent({t, i, 0, SimEventKind::objectRemoved, 0, 0});
        });
    for (auto& t : threads) t.join();
    std::lock_guard lock(simEventMutex);
    auto& q = gf_simEventsLocked();
    EXPECT_EQ(q.size(), 2000u);
    std::uint32_t next[4] = {};
    for (const auto& e : q) EXPECT_EQ(e.arg, next[e.objectId]++);  // each thread's events in its order
    q.clear();
}

TEST(StaticIds, RunFromOneTo9999AndNeverGiveZero) {
    std::set<std::uint32_t> seen;
    const std::uint32_t first = gf_nextStaticAircraftId();
    seen.insert(first);
    for (int i = 1; i < 9999; ++i) seen.insert(gf_nextStaticAircraftId());
    EXPECT_EQ(seen.size(), 9999u);
    EXPECT_EQ(*seen.begin(), 1u);
    EXPECT_EQ(*seen.rbegin(), 9999u);
    EXPECT_EQ(gf_nextStaticAircraftId(), first);  // round again, without a 0
}

}  // namespace
}  // namespace qdx
