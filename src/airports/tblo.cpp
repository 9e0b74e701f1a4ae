/*
 * Gathers generated stand files in the tblo folder, packs that folder into one zip and reports the
 * outcome through two atomics. lf_prepareTblo drives it for a list of stems such as
 * lf_listThirdpartyXmlStems returns: it copies, counts, calls lf_zipFolder and cleans up only
 * after that call returned true. lf_zipFolder reads each file whole into memory and leaves the
 * verdict to lf_closeZipAndCheck. Most file errors are logged and skipped, so one bad airport does
 * not stop the others.
 */
#include "airports/tblo.h"

#include <fstream>
#include <memory>
#include <system_error>

#include <fmt/format.h>

#include "airports/airport_scan.h"
#include "airports/stand_location.h"
#include "core/folders.h"
#include "core/log.h"
#include "core/text.h"
#include "core/window_state.h"
#include "core/zip.h"
#include "platform/windows_path.h"
#include "refdata/airport_table.h"

namespace qdx {

std::atomic<std::int64_t> collectedAirportCount{0};
std::atomic<bool> tbloZipFailed{false};

namespace {

namespace fs = std::filesystem;

// The generated file of the stem: stem.xml in any letter case, as the listing found it.
fs::path lf_generatedFile(const std::string& stem) {
    const fs::path plain = gf_myThirdpartyFolder() / (stem + ".xml");
    // The scan writes ".xml": only another spelling needs the (listing) case-blind lookup.
    std::error_code ec;
    if (fs::is_regular_file(plain, ec)) return plain;
    try {
        if (const auto found = gf_resolveWindowsPath(gf_myThirdpartyFolder(), stem + ".xml")) return *found;
    } catch (const fs::filesystem_error&) {
    }
    // Nothing found, or the lookup failed: the plain path goes back to the caller, whose copy then
    // fails and logs the name.
    return plain;
}

}  // namespace

fs::path gf_tbloZipPath() { return gf_tbloFolder() / "tblo.zip"; }

// A folder that cannot be opened gives an empty list, and an error midway keeps the stems found so
// far. Subfolders are not entered.
std::vector<std::string> lf_listThirdpartyXmlStems() {
    std::vector<std::string> stems;
    stems.reserve(512);
    std::error_code ec;
    fs::directory_iterator it(gf_myThirdpartyFolder(), ec);
    if (ec) return stems;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        if (ec) break;
        // A separate error code for the entry: one whose type cannot be read is passed over
        // without ending the walk.
        std::error_code fileEc;
        if (!it->is_regular_file(fileEc)) continue;
        const fs::path& p = it->path();
        const std::string stem = p.stem().string();
        if (gf_equalsUppercased(".XML", p.extension().string()) && stem.size() == 4) stems.push_back(stem);
    }
    return stems;
}

// Opening at the end makes tellg return the size. An empty file gives an empty buffer, not
// nullopt; nullopt means it could not be opened or fewer bytes arrived than the size promised.
std::optional<std::vector<std::uint8_t>> lf_readWholeFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return std::nullopt;
    const std::streamoff size = in.tellg();
    if (size < 0) return std::nullopt;
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(size), 0);
    in.seekg(0);
    if (size > 0 && !in.read(reinterpret_cast<char*>(buffer.data()), size) && !in.eof()) return std::nullopt;
    if (in.gcount() != size && size > 0) return std::nullopt;
    return buffer;
}

bool lf_closeZipAndCheck(ZipArchive& archive, const fs::path& zipPath, std::int64_t files) {
    const int closed = archive.close();
    const bool okClose = closed == 0;
    if (!okClose) archive.discard();
    std::error_code ec;
    const bool exists = fs::exists(zipPath, ec) && !ec;
    std::int64_t size = 0;
    if (exists) {
        const std::uintmax_t s = fs::file_size(zipPath, ec);
        // -1 marks a size that could not be read: it shows in the log and fails the test for a
        // size above 0.
        size = ec ? -1 : static_cast<std::int64_t>(s);
    }
    gf_log(fmt::format("[zip] Added {} files, ok_close={}, exists={}, size={} bytes", files, okClose, exists, size));
    return files > 0 && okClose && exists && size > 0;
}

// Packs the files directly in the tblo folder under their bare names, without subfolders.
bool lf_zipFolder(const fs::path& zipPath) {
    const fs::path& folder = gf_tbloFolder();
    std::error_code ec;
    const fs::file_status status = fs::status(folder, ec);
    // A missing folder is no exception: it falls through to the directory test and returns false.
    // Other status errors throw.
    if (ec && ec != std::errc::no_such_file_or_directory) throw fs::filesystem_error("status", folder, ec);
    if (!fs::is_directory(status)) {
        gf_log(fmt::format("[zip] Not a directory: {}", gf_pathText(folder)));
        return false;
    }
    if (zipPath.has_parent_path()) fs::create_directories(zipPath.parent_path(), ec);
    const fs::path target = fs::absolute(zipPath, ec);
    const fs::path source = fs::absolute(folder, ec);
    gf_log(fmt::format("[zip] Target file: {}", gf_pathText(target)));
    gf_log(fmt::format("[zip] Source dir : {}", gf_pathText(source)));
    // The zip normally lies in the very folder being packed, so the old one has to go before the
    // listing starts or it would be packed into the new one.
    if (fs::exists(target, ec)) {
        gf_log(fmt::format("[zip] Removing old zip {}", gf_pathText(target)));
        fs::remove(target, ec);
    }
    ZipArchive archive(target.string());
    if (!archive.open(ZipArchive::New)) {
        gf_log("[zip] Could not open archive for writing");
        return false;
    }
    std::int64_t added = 0;
    fs::directory_iterator it(source, ec);
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec)) {
        std::error_code fileEc;
        if (!it->is_regular_file(fileEc)) continue;
        const fs::path& file = it->path();
        auto data = lf_readWholeFile(file);
        if (!data) {
            gf_log(fmt::format("[zip] READ FAIL: {}", gf_pathText(file)));
            continue;
        }
        const std::string name = file.filename().string();
        // Logged before the add, because the move below empties the buffer and the size would read
        // 0.
        gf_log(fmt::format("[zip] Adding (data) {} -> {} ({} bytes)", gf_pathText(file), name, data->size()));
        // Shared ownership lets the archive hold the bytes beyond this pass of the loop; the zip
        // is written only at the close.
        if (!archive.addData(name, std::make_shared<const std::vector<std::uint8_t>>(std::move(*data)))) {
            gf_log(fmt::format("[zip] ERROR addData({})", name));
            return lf_closeZipAndCheck(archive, target, added);
        }
        ++added;
    }
    return lf_closeZipAndCheck(archive, target, added);
}

// The failure flag is cleared first, so a count of 0 can be told apart afterwards: with the flag
// clear there was nothing to collect, with it set the zip failed.
void lf_prepareTblo(const std::vector<std::string>& stems) {
    tbloZipFailed.store(false);
    // Originals of airports that were linked and generated as well: they go once the zip holds them.
    std::vector<fs::path> linkedOriginals;
    for (const std::string& stem : stems) {
        if (!gf_isRtAirport(stem)) continue;
        const fs::path src = lf_generatedFile(stem);
        const fs::path target = gf_tbloFolder() / (stem + ".xml");
        std::error_code ec;
        fs::copy_file(src, target, fs::copy_options::overwrite_existing, ec);
        // Skipping the rest also keeps the original off the removal list, since no copy of it was
        // made.
        if (ec) {
            gf_logError(fmt::format("'{}' failed to copy '{}': {}", gf_pathText(src), gf_pathText(target), ec.message()));
            continue;
        }
        gf_log(fmt::format("{} copied to {}", stem, gf_pathText(target)));
        // A link file beside the generated one, EHAM.txt next to EHAM.xml, marks the original for
        // removal. If its existence cannot be determined, the original stays.
        const fs::path link = gf_myThirdpartyFolder() / (stem + ".txt");
        const bool linked = fs::exists(link, ec);
        if (ec) {
            gf_logError(fmt::format("exists({}) failed: {}", gf_pathText(link), ec.message()));
        } else if (linked) {
            linkedOriginals.push_back(src);
        }
    }
    // Taken from the folder and not from the loop above, and before the packing puts a new zip
    // there.
    const std::int64_t n = gf_countFilesInDirectory(gf_tbloFolder());
    if (n <= 0) {
        collectedAirportCount.store(0);
        gf_log("All your third party airports are recognised, no off line learning needed.");
        return;
    }
    if (!lf_zipFolder(gf_tbloZipPath())) {
        // Nothing reached the maker: the copies and the originals stay, nothing is counted.
        gf_logError("Zippen TBLO folder failed");
        collectedAirportCount.store(0);
        tbloZipFailed.store(true);
        return;
    }
    for (const fs::path& src : linkedOriginals) {
        std::error_code ec;
        fs::remove(src, ec);
        if (ec) gf_logError(fmt::format("remove({}) failed: {}", gf_pathText(src), ec.message()));
    }
    // Must stay behind the zip step, which reads the copies from the folder. The count was taken
    // earlier, so clearing does not change it.
    gf_removeXMLFilesFromDirectory();
    // Stored before the button is enabled and the options band is redrawn, so that both find the
    // new count.
    collectedAirportCount.store(n);
    const AirportScanHooks hooks = gf_airportScanHooks();
    if (hooks.enableTbloButton) hooks.enableTbloButton();
    gf_log("");
    gf_log(fmt::format("! Mail {} to {}", gf_pathText(gf_tbloZipPath()), hooks.collectionMailAddress));
    gf_log("");
    gf_windowState().invalidate(bands::options);
}

}  // namespace qdx
