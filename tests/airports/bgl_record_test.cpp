// The airport record's pieces: name, elevation, parking entries and helipads.
#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "airports/bgl_airport_record.h"
#include "airports/bgl_fixture.h"
#include "bglwriter/bgl_writer.h"

namespace qdx {
namespace {

using test::BglAirport;
using test::BglFile;
using test::BglHelipad;
using test::BglParking;

// A name subrecord made by hand: the size word as given, the bytes from byte 6.
BglWords lf_nameWords(std::uint32_t size, const std::string& bytes) {
    // Little-endian id 0x0019, then the size, whose upper 16 bits stay zero. The size is written
    // as given even where it disagrees with the bytes that follow, so tests can ask for more or
    // less than is there.
    std::vector<std::uint8_t> b = {0x19, 0x00, static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8), 0, 0};
    b.insert(b.end(), bytes.begin(), bytes.end());
    return BglWords(test::gf_wordsOf(b));
}

// The words of the file and the position of its first airport record.
struct Decoded {
    // Position and steps count 32-bit words, while offsets stored in the file count bytes and must
    // be divided by 4.
    BglWords words;
    std::uint64_t airport = 0;
};
Decoded lf_decode(const BglFile& f) {
    Decoded d{BglWords(test::gf_wordsOf(test::gf_bglBytes(f)))};
    // Word 14 is the first section entry and its word 3 the byte offset of the subsection table,
    // whose third word is the byte offset of the records. With offsets 76 and 92 that leads to
    // word 19 and then word 23. The airport section has to be the first one in the file.
    d.airport = d.words.at(d.words.at(14 + 3) / 4 + 2) / 4;
    return d;
}
std::uint64_t lf_subrecord(const Decoded& d, std::uint16_t id, bool ab = false) {
    // Subrecords begin 14 words into the record, or 15 in the ab form, and each one's size leads
    // to the next. The id asked for must be in the record, since the loop has no other end.
    for (std::uint64_t p = d.airport + (ab ? 15 : 14);; p += decodeSizeAtBoundary(d.words, p))
        if (d.words.low16(p) == id) return p;
}

class BglRecord : public test::BglTest {};

// The size includes the 6 bytes before the text, so 50 leaves 44 characters. The name is capped at
// 45, which is why 51 and 52 give the same result. Trailing NULs are dropped, and a size of 6 or
// less gives an empty name; with 4, an unsigned 4 - 6 would wrap to a huge length.
TEST_F(BglRecord, Names) {
    const std::string fifty(50, 'N');
    struct Case {
        std::uint32_t size;
        std::string bytes;
        std::string want;
    };
    const Case cases[] = {
        {50, fifty, std::string(44, 'N')},
        {51, fifty, std::string(45, 'N')},
        {52, fifty, std::string(45, 'N')},
        {38, std::string(30, 'x') + std::string(2, '\0'), std::string(30, 'x')},
        {13, "Caf\xE9 AB", "Caf\u00E9 AB"},              // Windows-1252
        {13, "Caf\xC3\xA9 A", "Caf\u00E9 A"},            // UTF-8 as it is
        {6, "", ""},
        {4, "", ""},
    };
    for (const auto& c : cases) {
        const BglWords w = lf_nameWords(c.size, c.bytes);
        EXPECT_EQ(lf_decodeAirportNAME(w, 0, w.size()), c.want) << c.size;
    }
    // Bytes that would run past the data: the line and no name.
    const BglWords cut = lf_nameWords(40, "short");
    // Size 40 asks for 34 text bytes where 5 were given. The name is then left empty instead of
    // being cut short, and the line goes to the ordinary log, not to the scan log.
    EXPECT_EQ(lf_decodeAirportNAME(cut, 0, cut.size()), "");
    EXPECT_TRUE(has(logLines(), fmt::format("! o3: 0 out of range, nrDWORDS: {}", cut.size())));
}

// One foot is 304.8 mm, and the result is rounded to the nearest foot on both sides of zero: 457
// mm is 1.499 feet and gives 1, 458 mm is 1.503 and gives 2. Values outside -20 to 10000 feet
// become 0, as 3048200 mm (10000.7 feet) and -6250 mm (-20.5) show.
TEST(BglElevation, Feet) {
    struct Case {
        std::int32_t mm;
        std::int32_t feet;
    };
    const Case cases[] = {{-3352, -11}, {3100000, 0}, {457, 1}, {458, 2}, {-458, -2}, {-457, -1},
                          {3048000, 10000}, {3048200, 0}, {-6096, -20}, {-6250, 0}, {0, 0}};
    for (const auto& c : cases) EXPECT_EQ(gf_bglElevationFeet(c.mm), c.feet) << c.mm;
}

// A repeated name is harmless as long as the texts are equal; the elevation is taken whatever
// happens to the name.
TEST_F(BglRecord, HeaderTakesElevationAndOneName) {
    struct Case {
        std::optional<std::string> name;
        std::vector<std::string> extra;
        std::string want;
    };
    const Case cases[] = {
        {"Schiphol", {}, "Schiphol"},
        {"Schiphol", {"Schiphol"}, "Schiphol"},
        {"Schiphol", {"Amsterdam"}, ""},  // two different names: none
        {std::nullopt, {}, ""},
    };
    for (const auto& c : cases) {
        BglFile f;
        BglAirport a;
        a.elevationMm = -3352;
        a.name = c.name;
        a.extraNames = c.extra;
        a.parkings = {BglParking{}};
        f.airports = {a};
        const Decoded d = lf_decode(f);
        const ApfAirport got = lf_decodeAirportHeader(d.words, d.airport, d.words.size(), false);
        EXPECT_EQ(got.altitude, -11);
        EXPECT_EQ(got.airportName, c.want);
    }
}

// From 12 on the prefix is the character 'A' + (code - 12), which runs on past Z through the ASCII
// table: 38 gives '[' and 63, the largest value six bits can hold, gives 't'. Codes 0 and 11 give
// no prefix.
TEST(BglPrefix, Table) {
    const std::vector<std::pair<std::uint32_t, std::string>> cases = {
        {0, ""}, {1, "r"}, {2, "p"}, {3, "np"}, {4, "ep"}, {5, "sep"}, {6, "sp"}, {7, "swp"}, {8, "wp"},
        {9, "nwp"}, {10, "g"}, {11, ""}, {12, "A"}, {37, "Z"}, {38, "["}, {63, "t"}};
    for (const auto& [code, prefix] : cases) EXPECT_EQ(lf_parkingNamePrefix(code), prefix) << code;
}

class BglParkings : public test::BglTest {
protected:
    // Writes one airport with these entries and runs the list reader on it directly. A given count
    // replaces the one in the list's header, so it can differ from the number of entries written.
    BglAirportBuild read(const std::vector<BglParking>& parkings, bool ab = false,
                         std::optional<std::uint16_t> count = std::nullopt) {
        BglFile f;
        BglAirport a;
        a.ab = ab;
        a.parkings = parkings;
        a.parkingCount = count;
        f.airports = {a};
        const Decoded d = lf_decode(f);
        BglAirportBuild build;
        // The header decoder is not run here, so the code has to be set by hand; the reader puts
        // it in its log line about a short list.
        build.airport.icao = "EHAM";
        // The end is a word index just past the record: its start plus its size in words.
        build.recordEnd = d.airport + decodeSizeAtBoundary(d.words, d.airport);
        lf_addParkingPositions(lf_subrecord(d, ab ? 0x00AD : 0x003D, ab), d.words, build, ab, "x.bgl");
        return build;
    }
    static std::vector<std::string> ids(const BglAirportBuild& b) {
        std::vector<std::string> out;
        for (const auto& s : b.airport.stands) out.push_back(s.id);
        return out;
    }
};

// The radius limits are exclusive: 1.0 and 200.0 are skipped with a line, 1.5 is kept. Types 0 and
// 12 are dropped without a line. Of the kept types here, 5 is both cargo and ramp, 4 and 7 are
// ramp and 11 is neither.
TEST_F(BglParkings, RadiusTypeAndFlags) {
    struct Case {
        float radius;
        std::uint32_t type;
        bool kept;
        bool cargo;
        bool ramp;
        std::string line;
    };
    const Case cases[] = {
        {1.0f, 4, false, false, false, "Skipped position with radius 1.0 m in x.bgl"},
        {200.0f, 4, false, false, false, "Skipped position with radius 200.0 m in x.bgl"},
        {std::nanf(""), 4, false, false, false, "Skipped position with radius NAN m in x.bgl"},
        {1.5f, 4, true, false, true, ""},
        {20.0f, 0, false, false, false, ""},
        {20.0f, 5, true, true, true, ""},
        {20.0f, 7, true, false, true, ""},
        {20.0f, 11, true, false, false, ""},
        {20.0f, 12, false, false, false, ""},
    };
    for (const auto& c : cases) {
        BglParking p;
        p.radius = c.radius;
        p.type = c.type;
        p.heading = 0.0f;
        const auto b = read({p});
        ASSERT_EQ(b.airport.stands.size(), c.kept ? 1u : 0u) << c.radius << " " << c.type;
        // Taken before the skip below, so that lines of a dropped position do not show up in the
        // next case.
        const auto lines = scanLog();
        EXPECT_EQ(lines, c.line.empty() ? test::Texts{} : test::Texts{c.line}) << c.radius << " " << c.type;
        if (!c.kept) continue;
        const Stand& s = b.airport.stands[0];
        EXPECT_EQ(s.cargo, c.cargo);
        EXPECT_EQ(s.ramp, c.ramp);
        EXPECT_FALSE(s.heli);
        // Stands keep their radius in nautical miles, so 20 m becomes about 0.0108.
        EXPECT_NEAR(s.radius, c.radius / 1852.0, 1e-9);
        EXPECT_DOUBLE_EQ(s.heading, twoPi);  // heading 0 is kept as 2 pi
        EXPECT_NEAR(s.position.lat, p.lat, 1e-6);
        EXPECT_NEAR(s.position.lon, p.lon, 1e-6);
    }
}

// The first of twelve equal ids stays bare and the next ten get the letters a to j, which makes
// eleven stands. The twelfth is dropped with the warning, but reading goes on, as A5 shows.
TEST_F(BglParkings, IdsAndDuplicates) {
    std::vector<BglParking> parkings;
    for (int i = 0; i < 12; ++i) {
        BglParking p;
        p.nameCode = 10;
        p.number = 12;
        parkings.push_back(p);
    }
    BglParking a5;
    a5.nameCode = 12;
    a5.number = 5;
    parkings.push_back(a5);
    const auto b = read(parkings);
    const std::vector<std::string> want = {"g12", "g12a", "g12b", "g12c", "g12d", "g12e", "g12f",
                                           "g12g", "g12h", "g12i", "g12j", "A5"};
    EXPECT_EQ(ids(b), want);
    EXPECT_EQ(scanLog(), test::Texts{"===> Warning: more than 10 duplicate IDs g12 in x.bgl"});
}

TEST_F(BglParkings, InvalidPositionAndLongEntries) {
    BglParking zero;
    zero.packedLat = 1u << 28;
    zero.packedLon = test::gf_packLongitude(0.0);
    BglParking codes;  // two airline codes, in a 0x00AB list with its extra word
    codes.number = 2;
    // An entry grows by one word for each airline code, so a reader that stepped by a fixed length
    // would take the last entry from the wrong words and miss g3.
    codes.airlineCodes = {0x4D4C4Bu, 0x48484Bu};
    BglParking last;
    last.number = 3;
    const auto b = read({zero, codes, last}, true);
    EXPECT_EQ(ids(b), (std::vector<std::string>{"g2", "g3"}));
    EXPECT_EQ(scanLog(), test::Texts{"LatLon 0.000000,0.000000 invalid (skipped)"});
}

// The two entries that exist are kept and the shortfall gives a single line. Both lie at the same
// position, which does not make a parking entry a double; the second just gets a suffix.
TEST_F(BglParkings, CountLargerThanTheListStopsAtItsEnd) {
    BglParking one;
    const auto b = read({one, one}, false, 7);
    EXPECT_EQ(ids(b), (std::vector<std::string>{"g1", "g1a"}));
    EXPECT_EQ(scanLog(), test::Texts{"Parking list of EHAM holds 2 of 7 positions (rest skipped) in x.bgl"});
}

class BglHelipads : public test::BglTest {
protected:
    // Needs at least one pad, because the search for the first helipad subrecord relies on finding
    // it. The name is also copied into the build, as the double-helipad line quotes it.
    BglAirportBuild read(const std::vector<BglHelipad>& pads, const std::string& name = "Heli") {
        BglFile f;
        BglAirport a;
        a.name = name;
        a.helipads = pads;
        f.airports = {a};
        const Decoded d = lf_decode(f);
        BglAirportBuild build;
        build.airport.airportName = name;
        std::uint64_t p = lf_subrecord(d, 0x0026);
        // The pads follow each other directly in the record, so each one's size leads to the next.
        // They go into the same build, which lets a later pad be compared with earlier ones and
        // numbered after them.
        for (std::size_t i = 0; i < pads.size(); ++i, p += decodeSizeAtBoundary(d.words, p)) lf_addHelipad(p, d.words, build);
        return build;
    }
};

// A pad at the position of an earlier one is dropped with a line. Zero, negative and NaN widths
// are refused too; NaN needs care because a plain "width <= 0" test is false for it.
TEST_F(BglHelipads, StandsSkipsAndDoubles) {
    const BglHelipad pad{52.3, 4.76, 20.0f, 0.0f};
    struct Case {
        std::vector<BglHelipad> pads;
        std::vector<std::string> ids;
        test::Texts lines;
    };
    const Case cases[] = {
        {{pad}, {"helipad1"}, {}},
        {{pad, pad}, {"helipad1"}, {"double helipad Heli (skipped) 52.300000,4.760000"}},
        {{pad, {52.31, 4.76, 30.0f, 90.0f}}, {"helipad1", "helipad2"}, {}},
        {{{0.0, 0.0, 20.0f, 0.0f}}, {}, {"lat/lon helipad incorrect (skipped): 0.000000,0.000000"}},
        {{{52.3, 4.76, 0.0f, 0.0f}}, {}, {"width 0 of helipad incorrect (skipped): 52.300000,4.760000"}},
        {{{52.3, 4.76, -4.0f, 0.0f}}, {}, {"width -4 of helipad incorrect (skipped): 52.300000,4.760000"}},
        {{{52.3, 4.76, std::nanf(""), 0.0f}}, {}, {"width nan of helipad incorrect (skipped): 52.300000,4.760000"}},
    };
    for (const auto& c : cases) {
        const auto b = read(c.pads);
        std::vector<std::string> got;
        for (const auto& s : b.airport.stands) got.push_back(s.id);
        EXPECT_EQ(got, c.ids);
        EXPECT_EQ(scanLog(), c.lines);
    }
    const auto b = read({pad, {52.31, 4.76, 30.0f, 90.0f}});
    ASSERT_EQ(b.airport.stands.size(), 2u);
    EXPECT_TRUE(b.airport.stands[0].heli);
    EXPECT_DOUBLE_EQ(b.airport.stands[0].heading, twoPi);
    EXPECT_NEAR(b.airport.stands[1].heading, 90.0 * degToRad, 1e-12);
    // The file gives a width, so the radius is half of it: 20 m gives 10 m, stored in nautical
    // miles and turned back here.
    EXPECT_NEAR(b.airport.stands[0].radius * 1852.0, 10.0, 1e-9);
    EXPECT_NEAR(b.airport.stands[1].radius * 1852.0, 15.0, 1e-9);
}

// Two airports are read at the same time. With one counter for the whole process, the numbers
// would run on from one airport to the other, for instance to helipad3; kept per airport, both
// start at 1.
TEST_F(BglHelipads, CountersBelongToEachAirport) {
    std::vector<std::string> first, second;
    // Each thread fills a vector of its own, and the vectors are compared only after both joins,
    // so no lock is needed.
    std::thread a([&] {
        for (const auto& s : read({{50.0, 8.0, 20.0f, 0.0f}, {50.1, 8.0, 20.0f, 0.0f}}).airport.stands) first.push_back(s.id);
    });
    std::thread b([&] {
        for (const auto& s : read({{40.0, -73.0, 20.0f, 0.0f}}).airport.stands) second.push_back(s.id);
    });
    a.join();
    b.join();
    EXPECT_EQ(first, (std::vector<std::string>{"helipad1", "helipad2"}));
    EXPECT_EQ(second, (std::vector<std::string>{"helipad1"}));
}

}  // namespace
}  // namespace qdx
