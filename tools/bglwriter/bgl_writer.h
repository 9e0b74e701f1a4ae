#pragma once
// Test fixtures: the bytes of a scenery BGL file built from a description of its airports,
// laid out as the decoder reads them (little-endian words, a 56-byte header, 20-byte section
// entries, 16-byte subsection entries, records with a u16 id and a u32 size at byte 2, every
// size a multiple of 4, the file ending at its last record). Made-up data only. Every byte the
// decoder does not read holds `BglFile::filler`, so a decoder that reads the wrong word sees
// a value it cannot take for the right one. Knobs produce the faults of damaged files.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qdx::test {

// The inverse encodings.
std::uint32_t gf_packLatitude(double lat);   // (90 - lat) * 2^29 / 180, rounded
std::uint32_t gf_packLongitude(double lon);  // (lon + 180) * 3 * 2^28 / 360, rounded
// Base-38 digits of the text (blank 0, '0'..'9' 2..11, 'A'..'Z' 12..37) times 32, plus
// lowBits (0..31, the bits the decoder shifts away).
std::uint32_t gf_packIcao(std::string_view icao, std::uint32_t lowBits = 0);
// The first word of a parking entry; bits 6 and 7 (not read) take `spareBits`.
std::uint32_t gf_packParkingWord(std::uint32_t nameCode, std::uint32_t type, std::uint32_t number,
                                 std::uint32_t airlineCount, std::uint32_t spareBits = 0);

struct BglParking {
    std::uint32_t nameCode = 10;  // 10: "g"
    std::uint32_t type = 4;       // 1..7 ramp, 5 cargo, 8..11 gates
    std::uint32_t number = 1;
    double lat = 52.3;
    double lon = 4.76;
    float radius = 20.0f;  // metres
    float heading = 90.0f; // degrees
    std::vector<std::uint32_t> airlineCodes;
    std::optional<std::uint32_t> packedLat;  // written as is instead of lat
    std::optional<std::uint32_t> packedLon;
};

struct BglHelipad {
    double lat = 52.3;
    double lon = 4.76;
    float width = 20.0f;   // metres
    float heading = 0.0f;  // degrees
};

struct BglAirport {
    bool ab = false;  // record 0x00AB (60-byte header, parking list 0x00AD) instead of 0x003C
    std::string icao = "EHAM";
    std::uint32_t icaoLowBits = 0x15;
    std::int32_t elevationMm = 0;
    std::optional<std::string> name;       // a 0x0019 subrecord first when set
    std::vector<std::string> extraNames;   // further 0x0019 subrecords after the helipads
    std::vector<BglHelipad> helipads;
    std::vector<BglParking> parkings;      // one parking list when not empty
    bool parkingList = true;               // false: no parking list even when parkings are given
    bool helipadsAfterParking = false;
    // An unrelated subrecord (id 0x0011) of this many bytes before the name; 0: none.
    std::uint32_t unrelatedSubrecordBytes = 0;
    // Faults.
    std::optional<std::uint16_t> parkingCount;  // the list's count word instead of the true one
    std::optional<std::uint32_t> recordSize;    // the airport record's size word
    std::optional<std::uint32_t> nameSize;      // the (first) name subrecord's size word
    std::optional<std::uint32_t> helipadSize;   // every helipad's size word
    std::optional<std::uint32_t> parkingListSize;
    // Extra subrecords at the end of the record (each 8 bytes, id 0x00CE); for the loop limit.
    std::uint32_t trailingSubrecords = 0;
};

struct BglFile {
    std::vector<BglAirport> airports;         // the records of the first airport subsection
    std::vector<BglAirport> secondSubsection; // a second subsection entry, its records laid after
    // Non-airport records (id 0x0022, 16 bytes each) after the airport records.
    std::uint32_t trailingRecords = 0;
    // A section of another type (0x65) before the airport section.
    bool otherSectionFirst = false;
    std::uint8_t filler = 0xC3;
    // Faults.
    std::uint32_t headerSize = 0x38;           // word 1
    std::optional<std::uint32_t> sectionCount; // word 5 instead of the true count
    bool sizeFlagBit16 = false;                // bit 16 in the airport section's size flag
    std::optional<std::uint32_t> subsectionTableOffset;  // instead of the true one
    std::optional<std::uint32_t> recordsOffset;          // in the subsection entry
    std::optional<std::size_t> truncateTo;     // the bytes cut to this length at the end
    std::size_t unalignedTail = 0;             // this many bytes (1..3) appended
};

std::vector<std::uint8_t> gf_bglBytes(const BglFile& file);
void gf_writeBgl(const std::filesystem::path& path, const BglFile& file);

// The bytes as little-endian words, the last one padded with zero bytes.
std::vector<std::uint32_t> gf_wordsOf(const std::vector<std::uint8_t>& bytes);

}  // namespace qdx::test
