#pragma once
// Reading the park airport's stand file: fetching an archived one, its header and stands, the
// learned file on top, the quality factors, the per-airport defaults, numbering, neighbours,
// the summary in the log and the window's counts band.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "airports/stand.h"
#include "refdata/airport_table.h"

namespace qdx {

// The quality of a stand list's options, 0..100 each, -1 when unknown. Passed as one 64-bit
// value: real low, soft high.
struct QualityFactors {
    std::int32_t real = -1;
    std::int32_t soft = -1;

    std::uint64_t packed() const noexcept {
        return static_cast<std::uint32_t>(real) | (static_cast<std::uint64_t>(static_cast<std::uint32_t>(soft)) << 32);
    }
    static QualityFactors fromPacked(std::uint64_t v) noexcept {
        return {static_cast<std::int32_t>(static_cast<std::uint32_t>(v & 0xFFFFFFFFu)),
                static_cast<std::int32_t>(static_cast<std::uint32_t>(v >> 32))};
    }
    bool operator==(const QualityFactors&) const = default;
};

// What the park airport's stand file said, and what the saving of learned data needs of it.
struct ApfHeader {
    std::string airportName;
    std::string publisher;
    std::int32_t altitude = 0;     // feet
    std::int32_t trafficWeek = 0;  // "RT_traffic_week", 0 when absent
    // The airport's learned file handmade: it replaced the base file's stands.
    bool handmade = false;
    // The learned file read or to be read for this airport; the save writes there. Empty when
    // the airport can have none.
    std::filesystem::path learnedPath;
    // The learned file could not be read completely: it must not be overwritten this visit.
    bool keepLearnedFile = false;
};

// Reads the stand file at `location` (a local path under airports or an archive path) into
// `stands`, which the caller has emptied, and completes the list (numbers, neighbours) before
// it returns. `parkAirport` is the current park airport (its elevation is set from the file).
// "" on success, else the reason. UserErrorException 65 and 94 pass through.
std::string gf_readApf(const std::string& location, Airport& parkAirport, ApfHeader& header, QualityFactors& quality,
                       std::vector<Stand>& stands);

// Over the options with seq not 0; both -1 when no stand has an option.
QualityFactors gf_computeQualityFactors(const std::vector<Stand>& stands);

// Two blanks when both are below 0; "{:2}/{:2}" while the real factor is below 45; else "{:2}".
std::string lf_qualityText(const QualityFactors& quality);

}  // namespace qdx
