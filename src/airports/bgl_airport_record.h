#pragma once
// The pieces of a BGL airport record (0x003C, or 0x00AB with a longer header) that the scan
// uses: elevation, name, helipads and the taxiway parking list. Helipads and parkings become
// stands of the airport being built. Every size taken from the file is bounded by the record
// it lies in, and every word by the data (BglWords).
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "airports/bgl_file.h"
#include "airports/stand_file.h"

namespace qdx {

inline constexpr std::uint16_t bglAirportRecord = 0x003C;
inline constexpr std::uint16_t bglAirportRecordLong = 0x00AB;
inline constexpr std::uint16_t bglNameRecord = 0x0019;
inline constexpr std::uint16_t bglHelipadRecord = 0x0026;
inline constexpr std::uint16_t bglParkingList = 0x003D;
inline constexpr std::uint16_t bglParkingListLong = 0x00AD;

// One airport record being decoded: the airport, its stand ids and its helipads. Each
// record starts afresh, so two files scanned at the same time never share this.
struct BglAirportBuild {
    ApfAirport airport;
    std::set<std::string> standIds;
    std::vector<LatLon> helipadPositions;
    std::int32_t helipadCounter = 1;
    std::uint64_t recordEnd = 0;  // word position where the airport record ends
};

// The name of the 0x0019 subrecord at the position: at most 45 bytes, trailing NULs removed,
// valid UTF-8 kept as it is and anything else read as Windows-1252.
std::string lf_decodeAirportNAME(const BglWords& words, std::uint64_t position, std::uint64_t wordCount);

// Elevation and name of the record at the position; the name search ends at `nameSearchEnd`.
ApfAirport lf_decodeAirportHeader(const BglWords& words, std::uint64_t position, std::uint64_t nameSearchEnd,
                                  bool longRecord);

// Elevation in whole feet from millimetres; 0 outside -20..10000 ft.
std::int32_t gf_bglElevationFeet(std::int32_t millimetres);

void lf_addHelipad(std::uint64_t position, const BglWords& words, BglAirportBuild& build);

// The entries of the parking list at the position, read up to the list's own end.
void lf_addParkingPositions(std::uint64_t position, const BglWords& words, BglAirportBuild& build, bool longRecord,
                            const std::string& bglPath);

std::string lf_parkingNamePrefix(std::uint32_t nameCode);

// The id, or the id with the first free letter of "abcdefghij"; none when all are taken.
std::optional<std::string> lf_uniqueStandId(const std::string& id, std::set<std::string>& ids,
                                            const std::string& bglPath);

}  // namespace qdx
