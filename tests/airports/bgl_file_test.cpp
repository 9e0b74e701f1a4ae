// The BGL words, the header test, packed coordinates and identifiers, and the writer's own
// encodings.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>

#include "airports/bgl_file.h"
#include "airports/bgl_fixture.h"
#include "bglwriter/bgl_writer.h"

namespace qdx {
namespace {

using test::BglAirport;
using test::BglFile;
using test::BglParking;

TEST(BglWriter, OwnEncodings) {
    // Letters count from A = 12, so EHAM has the base-38 digits 16, 19, 12, 24. They make 905868,
    // and times 32 that is 0x01BA5180, which leaves the low five bits free.
    EXPECT_EQ(test::gf_packIcao("EHAM"), 0x01BA5180u);
    EXPECT_EQ(test::gf_packIcao("AKAK"), 0x015142C0u);
    EXPECT_EQ(test::gf_packIcao("EHAM", 0x15), 0x01BA5195u);
    // Packed latitude grows southward: 90 is 0, the equator 2^28 and -90 is 2^29. Packed longitude
    // grows eastward from -180 at 0, with 3 * 2^28 for the full circle, so 60 gives 240 / 360 of
    // that, 2^29.
    EXPECT_EQ(test::gf_packLatitude(0.0), 1u << 28);
    EXPECT_EQ(test::gf_packLongitude(60.0), 1u << 29);
    // From the low bits up: name code 10 in bits 0-5 (0x0A), the last argument 3 in bits 6-7
    // (0xC0), type 8 from bit 8 (0x800), number 12 from bit 12 (0xC000) and the airline code count
    // 1 from bit 24.
    EXPECT_EQ(test::gf_packParkingWord(10, 8, 12, 1, 3), 0x0100C8CAu);
}

// Bytes are little-endian, and a last word of fewer than four bytes is filled up with zeros at its
// high end instead of being dropped.
TEST(BglWords, ReadFileAsDwords) {
    struct Case {
        std::string bytes;
        std::vector<std::uint32_t> words;
    };
    const Case cases[] = {
        {"", {}},
        {std::string("\x01\x02\x03\x04", 4), {0x04030201u}},
        {std::string("\x01\x02\x03\x04\x05", 5), {0x04030201u, 0x05u}},
        {std::string("\x01\x02\x03\x04\xF5\xF6\xF7", 7), {0x04030201u, 0x00F7F6F5u}},
    };
    for (const auto& c : cases) {
        std::istringstream in(c.bytes);
        const BglWords w = lf_readFileAsDwords(in);
        ASSERT_EQ(w.size(), c.words.size()) << c.bytes.size();
        for (std::size_t i = 0; i < c.words.size(); ++i) EXPECT_EQ(w.at(i), c.words[i]);
        EXPECT_THROW((void)w.at(c.words.size()), std::out_of_range);
        // The largest index must throw as well, so the bounds check may not add to the index and
        // wrap round to a small number.
        EXPECT_THROW((void)w.at(std::numeric_limits<std::uint64_t>::max()), std::out_of_range);
    }
}

TEST(BglWords, SizeAtBoundaryAndBytes) {
    // id 0x003C, size 0x00012344 spread over the two words.
    const BglWords w({0x2344003Cu, 0x42410001u, 0x00004443u});
    // The size's low half 0x2344 is the high half of the first word and its high half 1 is the low
    // half of the second. The result counts words, not bytes.
    EXPECT_EQ(decodeSizeAtBoundary(w, 0), 0x00012344u / 4);
    EXPECT_EQ(w.bytesAt(0, 6, 4), "ABCD");
    // Three words hold 12 bytes, and 6 + 7 asks for 13.
    EXPECT_THROW((void)w.bytesAt(0, 6, 7), std::out_of_range);
    // The second half of this size would lie in word 3, past the end.
    EXPECT_THROW((void)decodeSizeAtBoundary(w, 2), std::out_of_range);
}

TEST(BglCoordinates, DecodeAndValidity) {
    struct Case {
        std::uint32_t lat, lon;
        double wantLat, wantLon;
        bool valid;
    };
    const std::uint32_t maxLon = test::gf_packLongitude(180.0);
    const Case cases[] = {
        {1u << 28, 1u << 29, 0.0, 60.0, true},
        {0, test::gf_packLongitude(0.5), 90.0, 0.5, true},
        {1u << 29, test::gf_packLongitude(-180.0), -90.0, -180.0, true},
        {1u << 28, maxLon, 0.0, 180.0, true},
        {(1u << 29) + 1, maxLon, -90.0 - 180.0 / 536870912.0, 180.0, false},
        {1u << 28, maxLon + 1, 0.0, 180.0 + 360.0 / 805306368.0, false},
        {1u << 28, test::gf_packLongitude(0.0), 0.0, 0.0, false},
        {test::gf_packLatitude(0.00009), test::gf_packLongitude(-0.00009), 0.00009, -0.00009, false},
        {test::gf_packLatitude(0.0002), test::gf_packLongitude(0.0), 0.0002, 0.0, true},
    };
    for (const auto& c : cases) {
        const LatLon p = gf_bglPosition(c.lat, c.lon);
        // The tolerance is wider than one packed step (about 3.4e-7 degrees of latitude), so the
        // cases one step past a limit are told apart by the validity check below.
        EXPECT_NEAR(p.lat, c.wantLat, 1e-6) << c.lat;
        EXPECT_NEAR(p.lon, c.wantLon, 1e-6) << c.lon;
        // A position counts as unset when both coordinates are nearly zero: 0.00009 and -0.00009
        // fail, but a latitude of 0.0002 with longitude 0 passes.
        EXPECT_EQ(gf_bglPositionValid(p), c.valid) << c.lat << " " << c.lon;
    }
    // Comparisons with NaN are false, so a check that only looks for values outside the range
    // would let this through.
    EXPECT_FALSE(gf_bglPositionValid({std::nan(""), 10.0}));
}

class BglIdentifier : public test::BglTest {};

TEST_F(BglIdentifier, Table) {
    struct Case {
        std::uint32_t packed;
        std::string text;
        bool accepted;
        test::Texts scanLog;
    };
    // Digits 12, 22, 12, 22 are A, K, A, K.
    const std::uint32_t akak = (((12u * 38 + 22) * 38 + 12) * 38 + 22) * 32;
    const Case cases[] = {
        {akak, "AKAK", true, {}},
        {akak + 31, "AKAK", true, {}},  // the low five bits do not count
        {test::gf_packIcao("EHAM", 7), "EHAM", true, {}},
        {test::gf_packIcao("EH4"), "EH4", false, {}},
        {test::gf_packIcao("EDDX"), "EDDX", false, {"EDDX is not an airport supported by RealTraffic "}},
        {test::gf_packIcao("K2J"), "K2J", false, {}},
        {test::gf_packIcao("ABCDE"), "ABCDE", false, {}},
        {0, " ", false, {}},
    };
    for (const auto& c : cases) {
        const auto [text, accepted] = lf_decodeIdentifierOrRegionCode(c.packed);
        EXPECT_EQ(text, c.text) << c.packed;
        EXPECT_EQ(accepted, c.accepted) << c.text;
        // Taking the lines also empties the scan log, so a case sees just its own. EDDX has the
        // form of an airport code but is not in the test table, which is why it alone leaves a
        // line.
        EXPECT_EQ(scanLog(), c.scanLog) << c.text;
    }
}

class BglHeaderTest : public test::BglTest {
protected:
    bool quickTest(const std::vector<std::uint8_t>& bytes) {
        const auto path = dir.path() / "t.bgl";
        test::writeFile(path, std::string(bytes.begin(), bytes.end()));
        return lf_bglHasAirportSection(path);
    }
    static BglFile oneAirport() {
        BglFile f;
        BglAirport a;
        a.parkings = {BglParking{}};
        f.airports = {a};
        return f;
    }
};

// Section entries take 20 bytes after the 56-byte header, so 200 of them would need 4000 bytes
// more than the header.
TEST_F(BglHeaderTest, AirportSectionQuickTest) {
    struct Case {
        std::string what;
        std::function<void(BglFile&)> change;
        bool want;
    };
    const Case cases[] = {
        {"an airport section", [](BglFile&) {}, true},
        {"after another section", [](BglFile& f) { f.otherSectionFirst = true; }, true},
        {"word 1 is not read here", [](BglFile& f) { f.headerSize = 0x40; }, true},
        {"no section", [](BglFile& f) { f.sectionCount = 0; }, false},
        {"a huge section count", [](BglFile& f) { f.sectionCount = 0xFFFFFFFFu; }, false},
        {"the table longer than the file", [](BglFile& f) { f.sectionCount = 200; }, false},
        {"only the header", [](BglFile& f) { f.truncateTo = 56; }, false},
        {"the header cut", [](BglFile& f) { f.truncateTo = 30; }, false},
    };
    for (const auto& c : cases) {
        BglFile f = oneAirport();
        c.change(f);
        EXPECT_EQ(quickTest(test::gf_bglBytes(f)), c.want) << c.what;
    }
    // A section table without type 3.
    auto bytes = test::gf_bglBytes(oneAirport());
    // Byte 56 is the low byte of the first section entry's type, which held 3.
    bytes[56] = 0x65;
    EXPECT_FALSE(quickTest(bytes));
    EXPECT_FALSE(lf_bglHasAirportSection(dir.path() / "missing.bgl"));
}

}  // namespace
}  // namespace qdx
