#pragma once
// Where an airport's stand file is: a link file or a stand file in the publisher add-on folder,
// the same in the simulator add-on folder, else an archived stock file on the download server,
// which is fetched into a local file before it is read. All paths are relative to the program
// folder (the working folder).
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/geodesy.h"

namespace qdx {

// airports, airports/my_thirdparty, airports/my_ORBX, airports/park_airport.xml, airport.xml.
const std::filesystem::path& gf_airportsFolder();
const std::filesystem::path& gf_myThirdpartyFolder();
const std::filesystem::path& gf_myOrbxFolder();
const std::filesystem::path& gf_parkAirportFile();
const std::filesystem::path& gf_closestStandFile();

std::string gf_xmlFileName(std::string_view text);              // text + ".xml"
std::filesystem::path gf_xmlFilePath(std::string_view text);    // path of text + ".xml"
std::filesystem::path gf_txtFilePath(std::string_view text);    // path of text + ".txt"

// An archive path as a link line may name it: "archive/stock/<ICAO>.xml",
// "archive/simaddon/<ICAO>.xml" or "archive/thirdparty/<publisher>/<ICAO>.xml".
bool gf_isArchivePath(std::string_view text);
// A local stand file a link line may name: begins with "airports" and stays inside it.
bool gf_isLocalStandPath(std::string_view text);

// True with the first line's text up to and including its first ".xml" (trailing white space
// removed first) when the file exists and that line holds ".xml" and is an archive path or a
// local stand path; a refused line is logged once and counts as no link.
bool lf_readLinkFile(const std::filesystem::path& linkFile, std::string& archivePath);

// The location of the airport's stand file: a local path (beginning with "airports"), an
// archive path, or "" when there is none. A file-system failure other than a missing path throws.
std::string gf_locateApf(std::string_view icao);
// Whether the airport has stand data (a link file counts even when it is unusable).
bool gf_apfAvailable(std::string_view icao);

// Fetches base + "/downloads/P3D/" + archive path into the local file; "" on success, else
// "failed to download: '{}'" (the address), and no local file is left.
std::string lf_downloadApf(const std::string& archivePath, const std::filesystem::path& localFile);

// Distance in nm from the position to the nearest stand of the airport's stand file (a stand is
// taken when strictly nearer than 100 nm and than every stand before it), its id written into
// standId; 100 (standId unchanged) when there is none. Never throws.
double gf_readDestApfForClosestStand(std::string_view icao, const LatLon& position, std::string& standId);

// One entry of a publisher's archived airports ("EHAM123"): true when it begins with the ICAO
// code; the number after the first 4 characters then goes into count (an unparsable number is
// logged, the result still true).
bool lt_startsWithPrefix(std::string_view publisher, std::string_view icao, std::string_view entry,
                         std::int32_t& count);

}  // namespace qdx
