// One BGL file assembled by hand, word by word, from the documented layout. The writer must
// give these bytes exactly, and the reader must read them; so neither can drift from the
// layout together with the other. Every word the reader does not look at holds C3C3C3C3
// (and the identifier's low five bits are set), so a reader that takes a wrong word fails.
#include <gtest/gtest.h>

#include <fstream>

#include "airports/bgl_file.h"
#include "airports/bgl_fixture.h"
#include "bglwriter/bgl_writer.h"

namespace qdx {
namespace {

constexpr std::uint32_t F = 0xC3C3C3C3u;  // not read

// clang-format off
const std::vector<std::uint32_t> handMadeWords = {
    // Header, bytes 0..55: 0x38 at byte 4 (word 1), the section count at byte 20 (word 5).
    F, 0x00000038u, F, F, F, 0x00000001u, F, F, F, F, F, F, F, F,
    // Section entry, byte 56 (word 14): type 3, size flag with bit 16 clear, 1 subsection,
    // the subsection table at byte 76, 16 bytes of subsection entries.
    0x00000003u, 0x00040000u, 0x00000001u, 76u, 16u,
    // Subsection entry, byte 76 (word 19): bytes 0..7 not read, the records at byte 92,
    // 152 bytes of records.
    F, F, 92u, 152u,
    // Airport record, byte 92 (word 23): id 0x003C, size 152 at byte 2 (low half of the size
    // in the high half of the first word, its high half in the low half of the next).
    0x0098003Cu, 0xC3C30000u, F, F, F,
    // byte 20: elevation -3352 mm.
    0xFFFFF2E8u, F, F, F, F,
    // byte 40: EHAM (base-38 digits 16 19 12 24) times 32, plus 0x15 in the low bits.
    0x01BA5195u, F, F, F,
    // Name, byte 56 of the record (word 37): id 0x0019, size 12, "Test" from byte 6, 2 NULs.
    0x000C0019u, 0x65540000u, 0x00007473u,
    // Helipad (word 40): id 0x0026, size 36; lon at byte 12, lat at 16, width at 28,
    // heading at 32. Lat 45 is 2^27, lon -90 is 0.75 * 2^28; width 20.0, heading 90.0.
    0x00240026u, 0xC3C30000u, F, 0x0C000000u, 0x08000000u, F, F, 0x41A00000u, 0x42B40000u,
    // Parking list (word 49): id 0x003D, size 48, count 1 at byte 6, the entry from byte 8.
    0x0030003Du, 0x00010000u,
    // Entry: name code 10 ("g"), bits 6-7 set, type 8, number 12, 1 airline code; radius
    // 20.0, heading 180.0; words 3..6 not read; lon 90 (2.25 * 2^28), lat 45; the code.
    0x0100C8CAu, 0x41A00000u, 0x43340000u, F, F, F, F, 0x24000000u, 0x08000000u, 0x004D4C4Bu,
};
// clang-format on

test::BglFile lf_describedFile() {
    test::BglFile f;
    test::BglAirport a;
    a.icao = "EHAM";
    a.icaoLowBits = 0x15;
    a.elevationMm = -3352;
    a.name = "Test";
    a.helipads = {test::BglHelipad{45.0, -90.0, 20.0f, 90.0f}};
    test::BglParking p;
    p.nameCode = 10;
    p.type = 8;
    p.number = 12;
    p.lat = 45.0;
    p.lon = 90.0;
    p.radius = 20.0f;
    p.heading = 180.0f;
    p.airlineCodes = {0x004D4C4Bu};
    a.parkings = {p};
    f.airports = {a};
    return f;
}

TEST(BglLayout, WriterGivesTheHandMadeBytes) {
    const auto words = test::gf_wordsOf(test::gf_bglBytes(lf_describedFile()));
    ASSERT_EQ(words.size(), handMadeWords.size());
    for (std::size_t i = 0; i < words.size(); ++i)
        EXPECT_EQ(words[i], handMadeWords[i]) << "word " << i << std::hex << ": 0x" << words[i] << " != 0x"
                                              << handMadeWords[i];
}

class BglLayoutRead : public test::BglTest {};

TEST_F(BglLayoutRead, ReaderReadsTheHandMadeBytes) {
    std::string bytes;
    for (const std::uint32_t w : handMadeWords)
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<char>((w >> (8 * i)) & 0xFF));
    const auto path = dir.path() / "hand.bgl";
    test::writeFile(path, bytes);
    ASSERT_TRUE(lf_bglHasAirportSection(path));
    std::ifstream in(path, std::ios::binary);
    const BglWords w = lf_readFileAsDwords(in);
    ASSERT_EQ(w.size(), handMadeWords.size());
    EXPECT_EQ(w.at(1), 0x38u);
    // The section entry's table offset, its first entry's records offset, the record.
    const std::uint64_t table = w.at(14 + 3) / 4;
    const std::uint64_t record = w.at(table + 2) / 4;
    EXPECT_EQ(record, 23u);
    EXPECT_EQ(w.low16(record), 0x003Cu);
    EXPECT_EQ(decodeSizeAtBoundary(w, record), 152u / 4);
    EXPECT_EQ(lf_decodeIdentifierOrRegionCode(w.at(record + 10)), std::make_pair(std::string("EHAM"), true));
    EXPECT_EQ(decodeSizeAtBoundary(w, record + 14), 3u);
    EXPECT_EQ(w.bytesAt(record + 14, 6, 4), "Test");
    const LatLon heli = gf_bglPosition(w.at(record + 17 + 4), w.at(record + 17 + 3));
    EXPECT_DOUBLE_EQ(heli.lat, 45.0);
    EXPECT_DOUBLE_EQ(heli.lon, -90.0);
    const LatLon park = gf_bglPosition(w.at(record + 28 + 8), w.at(record + 28 + 7));
    EXPECT_DOUBLE_EQ(park.lat, 45.0);
    EXPECT_DOUBLE_EQ(park.lon, 90.0);
}

}  // namespace
}  // namespace qdx
