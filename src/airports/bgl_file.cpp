/*
 * Decodes the basic values of a BGL file: words, floats, byte strings, record sizes, coordinates
 * and identifiers. The whole-file route goes through lf_readFileAsDwords into a BglWords, whose
 * readers all end in at(), so a damaged offset or size surfaces as an exception in the caller.
 * lf_bglHasAirportSection takes a separate route and reads just the header and section table,
 * which lets a caller rule a file out without loading it.
 */
#include "airports/bgl_file.h"

#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <istream>
#include <iterator>
#include <stdexcept>

#include <fmt/format.h>

#include "airports/stand_data.h"
#include "core/log.h"
#include "refdata/airport_table.h"

namespace qdx {
namespace {

constexpr double lf_latitudeFactor = 3.3527612686157227e-07;   // 180 / 2^29
constexpr double lf_longitudeFactor = 4.470348358154297e-07;   // 360 / (3 * 2^28)
constexpr std::uint64_t lf_headerBytes = 56;
constexpr std::uint64_t lf_sectionEntryBytes = 20;
constexpr std::uint32_t lf_airportSectionType = 3;

std::uint32_t lf_littleEndian(const unsigned char* b) {
    return static_cast<std::uint32_t>(b[0]) | (static_cast<std::uint32_t>(b[1]) << 8) |
           (static_cast<std::uint32_t>(b[2]) << 16) | (static_cast<std::uint32_t>(b[3]) << 24);
}

// Digit 0 is a blank, 2 to 11 are '0' to '9' (2 + 46 = 48) and 12 to 37 are 'A' to 'Z' (12 + 53 =
// 65).
char lf_identifierCharacter(std::uint32_t digit) {
    if (digit == 0) return ' ';
    if (digit >= 2 && digit <= 11) return static_cast<char>(digit + 46);
    return static_cast<char>(digit + 53);
}

}  // namespace

std::uint32_t BglWords::at(std::uint64_t position) const {
    // The test is made in 64 bits, before the cast, so a huge position cannot wrap into range
    // where std::size_t is narrower.
    if (position >= words_.size())
        throw std::out_of_range(fmt::format("word {} beyond the end of the data ({} words)", position, words_.size()));
    return words_[static_cast<std::size_t>(position)];
}

float BglWords::floatAt(std::uint64_t position) const {
    const std::uint32_t bits = at(position);
    float v = 0.0f;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

std::string BglWords::bytesAt(std::uint64_t position, std::uint64_t offset, std::uint64_t n) const {
    std::string out;
    // The reservation is capped because n may come from a damaged record; at() then throws in the
    // loop before much memory is used.
    out.reserve(static_cast<std::size_t>(std::min<std::uint64_t>(n, 4096)));
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint64_t byte = offset + i;
        // Byte 6, for example, lies in the word after `position` (6 / 4 = 1) and is shifted down
        // by 16 bits.
        const std::uint32_t word = at(position + byte / 4);
        out.push_back(static_cast<char>((word >> (8 * (byte % 4))) & 0xFFu));
    }
    return out;
}

BglWords lf_readFileAsDwords(std::istream& in) {
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::uint32_t> words((bytes.size() + 3) / 4, 0);
    // Without the step through unsigned char, a byte of 0x80 or more could be sign-extended and
    // set the higher bytes of the word too.
    for (std::size_t i = 0; i < bytes.size(); ++i)
        words[i / 4] |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])) << (8 * (i % 4));
    return BglWords(std::move(words));
}

std::uint64_t decodeSizeAtBoundary(const BglWords& words, std::uint64_t position) {
    // The size is the u32 at byte 2: the high half of this word and the low half of the next.
    const std::uint32_t size = (words.at(position) >> 16) | ((words.at(position + 1) & 0xFFFFu) << 16);
    // A size below 4 bytes comes out as 0, so a caller that steps by the result must stop on 0 or
    // it would stay on the same record.
    return size / 4;
}

bool lf_bglHasAirportSection(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::error_code ec;
    const std::uintmax_t length = std::filesystem::file_size(path, ec);
    if (ec || length <= lf_headerBytes) return false;
    std::array<unsigned char, lf_headerBytes> header{};
    if (!in.read(reinterpret_cast<char*>(header.data()), header.size())) return false;
    const std::uint64_t n = lf_littleEndian(header.data() + 20);
    // n is already 64 bits wide, so the product cannot overflow. With 3 sections the file must be
    // longer than 56 + 60 = 116 bytes.
    if (n == 0 || length <= lf_headerBytes + lf_sectionEntryBytes * n) return false;
    std::array<unsigned char, lf_sectionEntryBytes> entry{};
    for (std::uint64_t i = 0; i < n; ++i) {
        if (!in.read(reinterpret_cast<char*>(entry.data()), entry.size())) return false;
        if (lf_littleEndian(entry.data()) == lf_airportSectionType) return true;
    }
    return false;
}

// Latitude counts down from the north pole: 0 is 90 and 2^28 is the equator. Larger inputs can
// leave the range of degrees, which gf_bglPositionValid detects.
double gf_bglLatitude(std::uint32_t v) { return 90.0 - static_cast<double>(v) * lf_latitudeFactor; }

double gf_bglLongitude(std::uint32_t v) { return static_cast<double>(v) * lf_longitudeFactor - 180.0; }

bool gf_bglPositionValid(const LatLon& p) {
    // NaN fails every comparison and so is invalid.
    if (!(p.lat >= -90.0 && p.lat <= 90.0 && p.lon >= -180.0 && p.lon <= 180.0)) return false;
    // Both coordinates must be near zero to be refused; a place on the equator or on the prime
    // meridian alone passes.
    return !(std::fabs(p.lat) <= 0.0001 && std::fabs(p.lon) <= 0.0001);
}

LatLon gf_bglPosition(std::uint32_t packedLat, std::uint32_t packedLon) {
    return LatLon{gf_bglLatitude(packedLat), gf_bglLongitude(packedLon)};
}

std::pair<std::string, bool> lf_decodeIdentifierOrRegionCode(std::uint32_t packed) {
    std::string id;
    try {
        // The low five bits are dropped and the rest is a base 38 number, read from its last
        // digit. 900199 yields the digits 17, 15, 15, 16, so "FDDE", which is reversed to "EDDF".
        std::uint32_t v = packed >> 5;
        std::string reversed;
        do {
            reversed.push_back(lf_identifierCharacter(v % 38));
            v /= 38;
        } while (v != 0);
        id.assign(reversed.rbegin(), reversed.rend());
    } catch (const std::exception&) {
        gf_log(fmt::format("! Exception in {}", "lf_decodeIdentifierOrRegionCode"));
    }
    if (id.size() != 4) return {id, false};
    if (!gf_isRtAirport(id)) {
        gf_addScanLogLine(fmt::format("{} is not an airport supported by RealTraffic ", id));
        return {id, false};
    }
    return {id, true};
}

}  // namespace qdx
