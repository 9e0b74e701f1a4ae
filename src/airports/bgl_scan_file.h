#pragma once
// One BGL file of the scenery scan: its airport records, each linked to the archived stand
// file of its publisher (a link file) or written as a generated stand file, or both when the
// scenery has more stands than the archive. Runs on scan task threads, many files at once.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "airports/bgl_airport_record.h"
#include "core/throttle.h"

namespace qdx {

// Set whenever an airport is linked or a stand file generated; never cleared in a run.
extern std::atomic<bool> airportScanFound;

// The task body: gives its slot back on every way out. An error that reads past the data is
// logged and passed on.
void lf_processBGLfile(const std::filesystem::path& path, TaskSlot slot);

// One airport record at the position; `recordWords` is its size in words.
void lf_processAirport(std::uint64_t position, const BglWords& words, std::uint64_t wordCount, bool longRecord,
                       std::uint64_t recordWords, const std::string& icao, const std::string& bglPath);

// What the reading of one BGL file hands over for each airport record it accepts: `link`
// before the record's subrecords are read (true: linked, with the archive's stand count), and
// `finish` with the airport and its stands. The scan links and generates; the scan tool lists.
struct BglAirportSink {
    std::function<bool(ApfAirport& airport, std::int32_t& archivedCount, const std::string& bglPath)> link;
    std::function<void(ApfAirport& airport, bool linked, std::int32_t archivedCount)> finish;
};
enum class BglFileResult { read, unopened, tooShort, notBgl };
// Walks the file's airport sections. An error that reads past the data throws.
BglFileResult gf_readBglAirports(const std::filesystem::path& path, const BglAirportSink& sink);

// Fills bglPath and publisher and writes the link file, under the link mutex. True: linked.
bool lf_linkToArchive(ApfAirport& airport, std::int32_t& archivedCount, const std::string& bglPath);
std::optional<std::string> lf_simaddonArchivePath(const std::string& icao);
std::optional<std::string> lf_thirdpartyArchivePath(const std::string& publisher, const std::string& icao,
                                                    std::int32_t& archivedCount);
// Writes airports\my_ORBX or airports\my_thirdparty\ICAO.xml; nothing for an airport without stands.
void lf_generateApf(ApfAirport& airport);

// Tests: called at the start of every file task, on its thread; empty removes it.
void gf_setBglTaskHookForTests(std::function<void(const std::filesystem::path&)> hook);

}  // namespace qdx
