/*
 * Finds where an airport's stand file is, downloads it if it lies in the archive, and measures the
 * nearest stand in it. A location is text of one of two kinds, an archive path or a path under
 * airports, and its prefix decides between download and direct read. Codes and link file contents
 * are checked for their shape before they become part of a path or URL. The nearest-stand search
 * downloads to one fixed file, which it removes again after loading or on an exception.
 */
#include "airports/stand_location.h"

#include <cctype>
#include <charconv>
#include <exception>
#include <system_error>
#include <vector>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "airports/learned_file.h"
#include "airports/stand_data.h"
#include "airports/stand_file.h"
#include "airports/stand_paths.h"
#include "core/log.h"
#include "core/text_file.h"
#include "refdata/airport_table.h"
#include "refdata/downloads.h"

namespace qdx {
namespace fs = std::filesystem;
namespace {

constexpr double lf_noStandNm = 100.0;

bool lf_isAlnum(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text) {
        // The cast matters: where char is signed, bytes above 127 are negative, and isalnum is
        // undefined for those.
        if (!std::isalnum(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// "<ICAO>.xml" with a code of letters and digits.
bool lf_isIcaoFileName(std::string_view name) {
    return name.size() > 4 && name.ends_with(".xml") && lf_isAlnum(name.substr(0, name.size() - 4));
}

// A publisher folder of an archive path, as the download server's folders are named ("%20" for
// a blank): one safe component, and no other escape that the server could turn into a separator.
bool lf_isArchivePublisher(std::string_view text) {
    if (!gf_isSafeComponent(text)) return false;
    // Each percent sign must start "%20": "My%20Name" passes and "a%2Fb" fails. A sign at the very
    // end yields a shorter piece and fails too.
    for (std::size_t i = text.find('%'); i != std::string_view::npos; i = text.find('%', i + 1)) {
        if (text.substr(i, 3) != "%20") return false;
    }
    // Either character would end the path part of the URL and cut off the file name behind it.
    return text.find('?') == std::string_view::npos && text.find('#') == std::string_view::npos;
}

bool lf_exists(const fs::path& p) { return fs::exists(p); }  // throws on a failure other than "not there"

bool lf_isRtStockAirport(std::string_view icao) {
    const Airport* a = gf_findRtAirport(icao);
    return a != nullptr && a->stands > 0;
}

}  // namespace

// Built on first use, so the folders derived from this one do not depend on the order in which
// static objects are initialised.
const fs::path& gf_airportsFolder() {
    static const fs::path p("airports");
    return p;
}
const fs::path& gf_myThirdpartyFolder() {
    static const fs::path p = gf_airportsFolder() / "my_thirdparty";
    return p;
}
const fs::path& gf_myOrbxFolder() {
    static const fs::path p = gf_airportsFolder() / "my_ORBX";
    return p;
}
const fs::path& gf_parkAirportFile() {
    static const fs::path p = gf_airportsFolder() / "park_airport.xml";
    return p;
}
const fs::path& gf_closestStandFile() {
    static const fs::path p("airport.xml");
    return p;
}

std::string gf_xmlFileName(std::string_view text) { return std::string(text) + ".xml"; }
fs::path gf_xmlFilePath(std::string_view text) { return fs::path(gf_xmlFileName(text)); }
fs::path gf_txtFilePath(std::string_view text) { return fs::path(std::string(text) + ".txt"); }

bool gf_isArchivePath(std::string_view text) {
    const auto parts = gf_splitPathText(text);
    if (!parts || text.find('\\') != std::string_view::npos) return false;
    const auto& c = *parts;
    // The number of parts is exact for each class: archive/stock/ABCD.xml has three and passes,
    // while a further folder in between makes four and fails. Only thirdparty has four, the third
    // being the publisher.
    if (c.size() < 3 || c[0] != "archive") return false;
    if ((c[1] == "stock" || c[1] == "simaddon") && c.size() == 3) return lf_isIcaoFileName(c[2]);
    if (c[1] == "thirdparty" && c.size() == 4) return lf_isArchivePublisher(c[2]) && lf_isIcaoFileName(c[3]);
    return false;
}

bool gf_isLocalStandPath(std::string_view text) {
    const auto parts = gf_splitPathText(text);
    // The raw text must start with the word as well, because the nearest-stand search recognises a
    // local path by that prefix.
    return parts && parts->size() >= 2 && parts->front() == "airports" && text.starts_with("airports");
}

bool lf_readLinkFile(const fs::path& linkFile, std::string& archivePath) {
    if (!lf_exists(linkFile)) return false;
    TextFile file{linkFile, {}};
    const auto& lines = file.readAllLines();
    if (lines.empty()) return false;
    std::string line = lines.front();
    while (!line.empty() && std::isspace(static_cast<unsigned char>(line.back()))) line.pop_back();
    // Only the first line counts, and what follows its first ".xml" is cut off, so
    // "archive/stock/ABCD.xml note" still gives the path.
    const auto xml = line.find(".xml");
    if (line.size() < 4 || xml == std::string::npos) return false;
    line.resize(xml + 4);
    if (!gf_isArchivePath(line) && !gf_isLocalStandPath(line)) {
        gf_log(fmt::format("Link file {} refused: '{}' is no archive path of a stand file", linkFile.generic_string(),
                           line));
        return false;
    }
    // Set only on success; after a refusal the caller's text is unchanged.
    archivePath = std::move(line);
    return true;
}

std::string gf_locateApf(std::string_view icao) {
    // The code becomes a file name below, so it must be a single path component. After that the
    // order is the precedence: my_thirdparty before my_ORBX, in each folder the link before the
    // XML file, and the stock archive last. A refused link falls through to the next place.
    if (!gf_isSafeComponent(icao)) return {};
    std::string link;
    if (lf_readLinkFile(gf_myThirdpartyFolder() / gf_txtFilePath(icao), link)) return link;
    if (const auto p = gf_myThirdpartyFolder() / gf_xmlFilePath(icao); lf_exists(p)) return p.generic_string();
    if (lf_readLinkFile(gf_myOrbxFolder() / gf_txtFilePath(icao), link)) return link;
    if (const auto p = gf_myOrbxFolder() / gf_xmlFilePath(icao); lf_exists(p)) return p.generic_string();
    if (lf_isRtStockAirport(icao)) return "archive/stock/" + gf_xmlFileName(icao);
    return {};
}

// Tests only that a candidate exists and does not open link files, so the order of the checks does
// not affect the answer.
bool gf_apfAvailable(std::string_view icao) {
    if (!gf_isSafeComponent(icao)) return false;
    return lf_exists(gf_myThirdpartyFolder() / gf_xmlFilePath(icao)) ||
           lf_exists(gf_myThirdpartyFolder() / gf_txtFilePath(icao)) ||
           lf_exists(gf_myOrbxFolder() / gf_xmlFilePath(icao)) || lf_exists(gf_myOrbxFolder() / gf_txtFilePath(icao)) ||
           lf_isRtStockAirport(icao);
}

std::string lf_downloadApf(const std::string& archivePath, const fs::path& localFile) {
    const std::string url = gf_downloadBaseUrl() + "/downloads/P3D/" + archivePath;
    bool ok = false;
    // Nothing is requested for a path that is not of archive form; the URL is then used only in
    // the error text.
    if (gf_isArchivePath(archivePath)) {
        DownloadHandle handle;
        ok = handle && gf_downloadFile(handle, url, localFile, true, DownloadSize::Small);
        // The server answers a missing file with an error page now and then; only a stand file
        // (an XML document with its meta block) counts as fetched.
        if (ok) {
            pugi::xml_document doc;
            ok = gf_loadStandFile(doc, localFile) && doc.child("meta");
        }
    }
    if (ok) return {};
    // A partial file or an error page must not stay behind, where a later read could take it for
    // the stand file.
    if (lf_exists(localFile)) fs::remove(localFile);
    const std::string error = fmt::format("failed to download: '{}'", url);
    gf_log(error);
    return error;
}

double gf_readDestApfForClosestStand(std::string_view icao, const LatLon& position, std::string& standId) {
    try {
        const std::string location = gf_locateApf(icao);
        // Failures give the same 100 nm as a search that finds no stand in range, so the caller
        // cannot tell them apart by the distance.
        if (location.empty()) return lf_noStandNm;
        fs::path file;
        if (location.starts_with("airports")) {
            const auto local = gf_localStandPath(location);
            if (!local) return lf_noStandNm;
            file = *local;
        } else {
            if (!lf_downloadApf(location, gf_closestStandFile()).empty()) return lf_noStandNm;
            file = gf_closestStandFile();
        }
        pugi::xml_document doc;
        const bool loaded = static_cast<bool>(gf_loadStandFile(doc, file));
        // The document holds its own copy of the content by now, so the download can go before the
        // result is checked. The comparison keeps local stand files from being deleted.
        if (file == gf_closestStandFile() && lf_exists(file)) fs::remove(file);
        if (!loaded) return lf_noStandNm;
        std::vector<StandPoint> points;
        // Without a parkpositions element the loop runs over a null node, no points are collected
        // and the answer is 100.
        for (const auto parkpos : doc.child("parkpositions").children("parkpos")) {
            points.push_back({parkpos.attribute("id").value(),
                              {parkpos.attribute("latitude").as_double(0.0), parkpos.attribute("longitude").as_double(0.0)}});
        }
        return gf_nearestStand(points, position, standId);
    } catch (const std::exception& e) {
        gf_logError(fmt::format("{}: {}", "gf_readDestApfForClosestStand", e.what()));
        std::error_code ec;
        // The error_code overload does not throw, so the clean-up cannot raise a second exception
        // out of the handler.
        fs::remove(gf_closestStandFile(), ec);
        return lf_noStandNm;
    }
}

bool lt_startsWithPrefix(std::string_view publisher, std::string_view icao, std::string_view entry,
                         std::int32_t& count) {
    if (entry.size() < icao.size() || !entry.starts_with(icao)) return false;
    // The number is read from the fifth character on, whatever the length of icao: "ABCD12.xml"
    // gives 12, as parsing stops at the first non-digit. With no number there, or one too large
    // for 32 bits, the entry still matches, but it is logged and count keeps its old value.
    const std::string_view rest = entry.size() > 4 ? entry.substr(4) : std::string_view{};
    std::int32_t n = 0;
    const auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), n);
    if (ec == std::errc{} && end != rest.data()) {
        count = n;
    } else {
        gf_logError(fmt::format("{} {} {} {}", publisher, icao, entry, "invalid number"));
    }
    return true;
}

}  // namespace qdx
