#pragma once
// A scenery BGL file as the airport scan reads it: the whole file as little-endian 32-bit
// words, the header's section table, record sizes, packed coordinates and packed identifiers.
// Positions are word indices from the start of the file. Nothing read from the file is
// trusted: every access is checked against the words there are.
#include <cstdint>
#include <filesystem>
#include <iosfwd>
#include <string>
#include <utility>
#include <vector>

#include "core/geodesy.h"

namespace qdx {

// The file's words; at() raises std::out_of_range at or past the end, which ends the
// processing of the file.
class BglWords {
public:
    BglWords() = default;
    explicit BglWords(std::vector<std::uint32_t> words) : words_(std::move(words)) {}

    std::uint32_t at(std::uint64_t position) const;
    std::uint16_t low16(std::uint64_t position) const { return static_cast<std::uint16_t>(at(position) & 0xFFFFu); }
    float floatAt(std::uint64_t position) const;
    // The n bytes from byte `offset` of the word at `position`; out_of_range past the end.
    std::string bytesAt(std::uint64_t position, std::uint64_t offset, std::uint64_t n) const;
    std::uint64_t size() const { return words_.size(); }

private:
    std::vector<std::uint32_t> words_;
};

// The stream from its current position to its end as words; the last word holds the bytes
// left over (a length not a multiple of 4) followed by zero bytes.
BglWords lf_readFileAsDwords(std::istream& in);

// The size of the record at the position in words (its u32 size at byte 2, divided by 4).
std::uint64_t decodeSizeAtBoundary(const BglWords& words, std::uint64_t position);

// Header, section table and at least one section of type 3 (the airport section), read
// from the first bytes of the file only.
bool lf_bglHasAirportSection(const std::filesystem::path& path);

// Packed coordinates and the position rule of the scan.
double gf_bglLatitude(std::uint32_t v);
double gf_bglLongitude(std::uint32_t v);
bool gf_bglPositionValid(const LatLon& p);
LatLon gf_bglPosition(std::uint32_t packedLat, std::uint32_t packedLon);

// The identifier text and whether the scan takes it: 4 characters that the RealTraffic
// airport table holds.
std::pair<std::string, bool> lf_decodeIdentifierOrRegionCode(std::uint32_t packed);

}  // namespace qdx
