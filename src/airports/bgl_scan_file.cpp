/*
 * Walks the airport records of a BGL file and turns each accepted one into a link file, a
 * generated stand file or both. gf_readBglAirports finds the records and passes them to
 * lf_readAirport, which calls the sink's link, decodes the header and stands, and then calls the
 * sink's finish. For the scan, link leads to lf_linkToArchive and finish decides whether
 * lf_generateApf runs as well. Because several files are handled at once, linking and generating
 * each have their own mutex, and success is reported through the shared atomic airportScanFound.
 */
#include "airports/bgl_scan_file.h"

#include <algorithm>
#include <fstream>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "airports/stand_data.h"
#include "airports/stand_location.h"
#include "core/log.h"
#include "core/text_file.h"
#include "platform/windows_path.h"
#include "refdata/dbase.h"
#include "refdata/registration.h"

namespace qdx {

std::atomic<bool> airportScanFound{false};

namespace {

namespace fs = std::filesystem;

// Bounds the walk over one airport record, so that damaged data made of tiny subrecords cannot
// hold a task for long.
constexpr std::uint32_t lf_maxSubrecords = 5000;
constexpr std::uint32_t lf_bglHeaderWord = 0x38;

std::mutex lf_linkMutex;      // linking: publisher, archive lookup, link file, its scan-log lines
std::mutex lf_generateMutex;  // the writing of generated stand files
std::mutex lf_hookMutex;
std::function<void(const fs::path&)> lf_taskHook;  // under lf_hookMutex

// Blanks are the one character escaped: "Big Field" becomes "Big%20Field". lf_learnedApfPath turns
// the sequence back into a blank, so the two must stay in step.
std::string lf_blanksAsUrl(std::string text) {
    std::string out;
    for (const char c : text) {
        if (c == ' ') {
            out += "%20";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

bool lf_writeLink(const fs::path& folder, const std::string& icao, const std::string& archivePath) {
    std::error_code ec;
    // The error code is not looked at here: if the folder could not be made, the write below fails
    // and is logged.
    fs::create_directories(folder, ec);
    const fs::path file = folder / (icao + ".txt");
    if (gf_writeStringToFile(archivePath, file, true)) return true;
    gf_addScanLogLine(fmt::format("{}Writing link file {} did not succeed", "===> ", gf_pathText(file)));
    return false;
}

void lf_runTaskHook(const fs::path& path) {
    std::function<void(const fs::path&)> hook;
    {
        std::lock_guard lock(lf_hookMutex);
        // The hook is copied under the lock and called outside it, so a slow hook does not hold up
        // other tasks, and a hook that replaces itself does not deadlock.
        hook = lf_taskHook;
    }
    if (hook) hook(path);
}

}  // namespace

void gf_setBglTaskHookForTests(std::function<void(const fs::path&)> hook) {
    std::lock_guard lock(lf_hookMutex);
    lf_taskHook = std::move(hook);
}

std::optional<std::string> lf_simaddonArchivePath(const std::string& icao) {
    if (simaddonAirports.contains(icao)) return "archive/" + std::string("simaddon") + "/" + icao + ".xml";
    gf_addScanLogLine(fmt::format("{} does not exist as simaddon", icao));
    return std::nullopt;
}

// Looks for the first entry of the publisher that matches the airport and takes the stand count
// from it. Without a match archivedCount is left untouched, so the caller has to set it
// beforehand.
std::optional<std::string> lf_thirdpartyArchivePath(const std::string& publisher, const std::string& icao,
                                                    std::int32_t& archivedCount) {
    const std::string path = "archive/thirdparty/" + lf_blanksAsUrl(publisher) + "/" + icao + ".xml";
    for (const ThirdParty& party : thirdParties) {
        if (party.pub != publisher) continue;
        for (const std::string& entry : party.arpts) {
            std::int32_t count = 0;
            if (lt_startsWithPrefix(publisher, icao, entry, count)) {
                archivedCount = count;
                return path;
            }
        }
    }
    gf_addScanLogLine(fmt::format("thirdparty {} {} does not exist", publisher, icao));
    return std::nullopt;
}

bool lf_linkToArchive(ApfAirport& airport, std::int32_t& archivedCount, const std::string& bglPath) {
    std::lock_guard lock(lf_linkMutex);
    // Reset first, since the failing exits and the simaddon branch do not set a count and the
    // caller compares it with the stands found.
    archivedCount = 0;
    airport.bglPath = bglPath;
    airport.publisher = gf_publisherFromFilename(airport.bglPath);
    // The airport keeps the publisher "unknown" and counts as not linked, so its stands can still
    // be generated, into the thirdparty folder.
    if (airport.publisher == "unknown") return false;
    if (airport.publisher == "simaddon") {
        const auto archive = lf_simaddonArchivePath(airport.icao);
        if (!archive || !lf_writeLink(gf_myOrbxFolder(), airport.icao, *archive)) return false;
        gf_addScanLogLine(fmt::format("{} airport {} linked to {}", "simaddon", airport.icao, *archive));
        airportScanFound.store(true);
        return true;
    }
    const auto archive = lf_thirdpartyArchivePath(airport.publisher, airport.icao, archivedCount);
    if (!archive) return false;
    if (!lf_writeLink(gf_myThirdpartyFolder(), airport.icao, *archive)) {
        // The lookup had already filled in the archive's count. Without a link file that count
        // must not be reported, so the airport is treated like one that has no archive.
        archivedCount = 0;
        return false;
    }
    gf_addScanLogLine(fmt::format("thirdparty airport {} linked to {}", airport.icao, *archive));
    airportScanFound.store(true);
    return true;
}

// Needs publisher, icao and the stands to be final, as it picks the folder from the first and the
// file name from the second. It sorts the caller's stand list in place by id.
void lf_generateApf(ApfAirport& airport) {
    if (airport.stands.empty()) return;
    const fs::path folder = airport.publisher == "simaddon" ? gf_myOrbxFolder() : gf_myThirdpartyFolder();
    const std::string fileName = airport.icao + ".xml";
    const fs::path file = folder / fileName;
    const auto n = static_cast<std::int64_t>(airport.stands.size());
    const auto helipads =
        static_cast<std::int64_t>(std::count_if(airport.stands.begin(), airport.stands.end(), [](const Stand& s) { return s.heli; }));
    const std::string remark =
        helipads == 0 ? std::string() : fmt::format(", of which {} helipad{}", helipads, helipads == 1 ? "" : "s");
    gf_addScanLogLine(fmt::format("Generated {}: {} position{}{}", fileName, n, n == 1 ? "" : "s", remark));
    std::sort(airport.stands.begin(), airport.stands.end(), [](const Stand& a, const Stand& b) { return a.id < b.id; });
    // This overload throws when the folder cannot be created, which ends the reading of the
    // current BGL file.
    if (!fs::exists(folder)) fs::create_directories(folder);
    bool written = false;
    {
        std::lock_guard lock(lf_generateMutex);
        // A generated file is never handmade, and names the simulator itself.
        written = gf_writeApf(airport, file, ApfWriteMode::Generated, "P3D", false);
    }
    if (!written) {
        gf_addScanLogLine(fmt::format("{}Generating {} did not succeed", "===> ", gf_pathText(file)));
        return;
    }
    airportScanFound.store(true);
}

namespace {

// The program's handling of an airport record: linked to its publisher's archive, generated
// when it is not or when the scenery holds more stands than the archive.
const BglAirportSink& lf_scanSink() {
    // Built once on first use; the language makes that initialisation thread-safe, and the lambdas
    // hold no state that tasks would share.
    static const BglAirportSink sink{
        [](ApfAirport& airport, std::int32_t& archived, const std::string& bglPath) {
            return lf_linkToArchive(airport, archived, bglPath);
        },
        [](ApfAirport& airport, bool linked, std::int32_t archived) {
            const auto n = static_cast<std::int32_t>(airport.stands.size());
            // Simaddon links leave the archived count at 0, so without the publisher test any such
            // airport with stands would be generated although it is linked. For others, 42 stands
            // against 40 archived adds a generated file to the link, while 40 against 40 leaves
            // the link alone.
            const bool moreThanArchived = n > archived && airport.publisher != "simaddon";
            if (moreThanArchived)
                gf_addScanLogLine(fmt::format("{}{} has {} parkpos while archived one has {}", "===> ", airport.icao, n, archived));
            if (!linked || moreThanArchived) lf_generateApf(airport);
        }};
    return sink;
}

// Handles one airport record from link to finish. The link step comes first, so it sees just the
// icao and the path, while finish gets the airport with altitude, name and stands. An exception
// from any step skips finish, so nothing is generated from a record that reads past the data.
void lf_readAirport(std::uint64_t position, const BglWords& words, std::uint64_t wordCount, bool longRecord,
                    std::uint64_t recordWords, const std::string& icao, const std::string& bglPath,
                    const BglAirportSink& sink) {
    BglAirportBuild build;
    build.airport.icao = icao;
    // Cut to the words there are, for the decoders. The loop below keeps the uncut end and has its
    // own check, so that a truncated record is logged.
    build.recordEnd = std::min(position + recordWords, wordCount);
    std::int32_t archived = 0;
    const bool linked = sink.link ? sink.link(build.airport, archived, bglPath) : false;
    // A sink without a link function, or one that leaves the path empty, still gets it in finish.
    if (build.airport.bglPath.empty()) build.airport.bglPath = bglPath;
    // The name search stays inside the airport record.
    {
        ApfAirport header = lf_decodeAirportHeader(words, position, build.recordEnd, longRecord);
        build.airport.altitude = header.altitude;
        build.airport.airportName = std::move(header.airportName);
    }
    const std::uint16_t parkingList = longRecord ? bglParkingListLong : bglParkingList;
    std::uint32_t visited = 0;
    // The subrecords start after the fixed part, which is one word longer in a long record: 15
    // words instead of 14.
    for (std::uint64_t p = position + (longRecord ? 15 : 14); p < position + recordWords;) {
        if (++visited > lf_maxSubrecords) {
            gf_log("   Error: Maximum loop iterations reached \u2014 possible corrupt SIA or malformed input.");
            break;
        }
        if (p >= wordCount) {
            gf_log(fmt::format("   Error: o3={} exceeded data buffer size ({}), aborting.", p, wordCount));
            break;
        }
        const std::uint16_t id = words.low16(p);
        // A helipad does not end the walk; its own size leads on to the next subrecord.
        if (id == bglHelipadRecord) lf_addHelipad(p, words, build);
        if (id == parkingList) {
            lf_addParkingPositions(p, words, build, longRecord, bglPath);
            // The parking list is the last subrecord needed, so whatever follows it in the record
            // is not visited.
            break;
        }
        const std::uint64_t size = decodeSizeAtBoundary(words, p);
        // A zero size would leave p where it is. The walk stops, but the stands gathered so far
        // still go to finish.
        if (size == 0) {
            const std::string line = fmt::format("   Warning: decodeSizeAtBoundary returned 0 at o3 = {}", p);
            if (id == bglNameRecord || id == bglHelipadRecord) {
                gf_logError(line);
            } else {
                gf_log(line);
            }
            break;
        }
        p += size;
    }
    if (sink.finish) sink.finish(build.airport, linked, archived);
}

}  // namespace

void lf_processAirport(std::uint64_t position, const BglWords& words, std::uint64_t wordCount, bool longRecord,
                       std::uint64_t recordWords, const std::string& icao, const std::string& bglPath) {
    lf_readAirport(position, words, wordCount, longRecord, recordWords, icao, bglPath, lf_scanSink());
}

// Returns a reason for files that are not worth walking and throws once the walk itself runs past
// the data. Airports handed to the sink before such an exception have already been processed.
BglFileResult gf_readBglAirports(const fs::path& path, const BglAirportSink& sink) {
    const std::string bglPath = gf_pathText(path);
    std::ifstream in(path, std::ios::binary);
    if (!in) return BglFileResult::unopened;
    const BglWords words = lf_readFileAsDwords(in);
    const std::uint64_t wordCount = words.size();
    // 14 header words and at least one word of a section entry, which also covers the fixed header
    // reads below.
    if (wordCount < 15) return BglFileResult::tooShort;
    if (words.at(1) != lf_bglHeaderWord) return BglFileResult::notBgl;
    const std::uint64_t sections = words.at(5);
    for (std::uint64_t i = 0; i < sections; ++i) {
        // The header is 14 words and an entry 5, so the second entry starts at word 19.
        const std::uint64_t e = 14 + 5 * i;
        if (e >= wordCount) break;  // every later entry lies further out
        if (words.at(e) != 3 || (words.at(e + 1) & 0x10000u) != 0) continue;
        // Offsets in the file count bytes, hence the divisions by 4. The section entry points to a
        // table, whose third word points to the first record.
        const std::uint64_t table = words.at(e + 3) / 4;
        std::uint64_t p = words.at(table + 2) / 4;
        // Records are chained by their sizes, and other record types are stepped over. The walk
        // ends at the end of the file or at a size of 0.
        while (p < wordCount) {
            const std::uint16_t id = words.low16(p);
            if (id == bglAirportRecordLong || id == bglAirportRecord) {
                const std::uint64_t size = decodeSizeAtBoundary(words, p);
                // Checked before the identifier is decoded, so that lf_readAirport is not called
                // with an empty record. An airport record of size 0 is logged, while another
                // record of size 0 ends the walk silently.
                if (size == 0) {
                    gf_logError(fmt::format("   Warning: decodeSizeAtBoundary returned 0 at o2 = {}", p));
                    break;
                }
                const auto [icao, accepted] = lf_decodeIdentifierOrRegionCode(words.at(p + 10));
                if (accepted) lf_readAirport(p, words, wordCount, id == bglAirportRecordLong, size, icao, bglPath, sink);
            }
            const std::uint64_t size = decodeSizeAtBoundary(words, p);
            if (size == 0) break;
            p += size;
        }
    }
    return BglFileResult::read;
}

// The result of the read is dropped on purpose of the cast, so a file that is unopened, too short
// or no BGL file ends the task without a log line here.
void lf_processBGLfile(const fs::path& path, TaskSlot slot) {
    try {
        lf_runTaskHook(path);
        (void)gf_readBglAirports(path, lf_scanSink());
    } catch (const std::exception&) {
        gf_logError(fmt::format("Exception in lf_processBGLfile: {}", gf_pathText(path)));
        // The slot goes back before the exception is passed on, so another task need not wait
        // until somebody catches it.
        slot.release();
        throw;
    }
}

}  // namespace qdx
