/*
 * Reads one aircraft configuration file and turns its [fltsim.x] sections into a sorted list of
 * liveries. lf_searchLiveriesinFile runs the steps in a fixed order: detect the charset, read the
 * lines, check the section numbers, settle the aircraft type from atc_model, then process section
 * by section. A step that cannot go on ends the file with an empty list, and findings about its
 * content are mostly recorded in the shared ScanState. Cancelling gives an empty list too, not a
 * partial one. Two hooks for tests can be run on the way.
 */
#include "livery/cfg_file.h"

#include <charconv>
#include <exception>
#include <mutex>
#include <system_error>

#include <fmt/format.h>

#include "core/log.h"
#include "core/utf.h"
#include "livery/cfg_section.h"
#include "livery/key_match.h"
#include "refdata/dbase.h"
#include "simlink/sim_text.h"

namespace qdx {
namespace {

namespace fs = std::filesystem;

std::mutex testHooksMutex;
// Lets the hook runners return without taking the mutex while no hook is installed.
std::atomic<bool> testHooksSet{false};
std::function<void(const fs::path&)> beforeFirstSectionHook;
std::function<void(const fs::path&, std::string_view)> sectionHook;

// Reads both hooks, so the caller must hold testHooksMutex.
void lf_noteHooks() { testHooksSet.store(beforeFirstSectionHook || sectionHook); }

}  // namespace

// The folder is taken from the member path, as p has been moved from by then. Members are
// initialized in the order of their declaration, so path must stay declared before folder.
CfgFile::CfgFile(ScanState& s, std::int32_t prio, fs::path p, const std::atomic<bool>& taskCancel)
    : scan(s), priority(prio), path(std::move(p)), folder(path.parent_path()), cancel(taskCancel) {}

std::optional<std::string_view> lf_keyValue(std::string_view line, std::string_view key) {
    return gf_matchKeyLine(line, key);
}
std::optional<std::string_view> lf_titleKey(std::string_view line) { return lf_keyValue(line, "title"); }
std::optional<std::string_view> lf_simKey(std::string_view line) { return lf_keyValue(line, "sim"); }
std::optional<std::string_view> lf_modelKey(std::string_view line) { return lf_keyValue(line, "model"); }
std::optional<std::string_view> lf_textureKey(std::string_view line) { return lf_keyValue(line, "texture"); }
std::optional<std::string_view> lf_atcModelKey(std::string_view line) { return lf_keyValue(line, "atc_model"); }
std::optional<std::string_view> lf_atcIdKey(std::string_view line) { return lf_keyValue(line, "atc_id"); }
std::optional<std::string_view> lf_parkingTypesKey(std::string_view line) {
    return lf_keyValue(line, "atc_parking_types");
}
std::optional<std::string_view> lf_parkingCodesKey(std::string_view line) {
    return lf_keyValue(line, "atc_parking_codes");
}
// A plain, case-sensitive search anywhere in the line: "//atc_id=" matches, "atc_id =" does not.
// The parking types test below does not ask for the equals sign.
bool lf_hasAtcIdKey(std::string_view line) { return line.find("atc_id=") != std::string_view::npos; }
bool lf_hasParkingTypesKey(std::string_view line) { return line.find("atc_parking_types") != std::string_view::npos; }

// An empty result means the line is not a section header. Only a "//" in the first two characters
// makes it a comment here.
std::string lf_fltsimHeaderNumber(std::string_view line) {
    if (line.size() >= 2 && line.substr(0, 2) == "//") return {};
    if (const auto digits = gf_matchFltsimHeader(line)) return std::string(*digits);
    // A header the matcher rejects still gets a number, the highest one allowed. It therefore
    // passes lf_checkFltsimNumbers and starts a section of its own instead of running into the one
    // before.
    if (line.find("[fltsim.") != std::string_view::npos || line.find("[FLTSIM.") != std::string_view::npos)
        return std::to_string(maxFltsimNumber);
    return {};
}

bool lf_readCfgLines(Charset charset, const fs::path& path, CfgLines& lines) {
    if (!gf_readTextFileLines(charset, path, lines)) return false;
    for (auto& line : lines)
        if (!gf_isValidUtf8(line)) line = gf_fromSimText(line);
    return true;
}

// False means the file must not be used. A file without any section is recorded but returns true,
// and later simply yields no liveries.
bool lf_checkFltsimNumbers(ScanState& scan, const CfgLines& lines, const fs::path& path) {
    bool found = false;
    bool outOfRange = false;
    for (const auto& line : lines) {
        const std::string number = lf_fltsimHeaderNumber(line);
        if (number.empty()) continue;
        std::int32_t value = 0;
        const char* end = number.data() + number.size();
        const auto [ptr, ec] = std::from_chars(number.data(), end, value);
        // Comparing ptr with end rejects trailing characters, such as "12a". A number too large
        // for 32 bits also ends here, not in the range check below.
        if (ec != std::errc{} || ptr != end) {
            gf_logError(fmt::format("fltsim num {} incorrect", line));
            return false;
        }
        found = true;
        // The loop goes on after a number out of range, since a later header that is no number at
        // all still ends the check with the log entry above.
        if (value < 0 || value > maxFltsimNumber) outOfRange = true;
    }
    if (!found) {
        lf_addNoSectionFile(scan, path);
        return true;
    }
    if (outOfRange) {
        lf_addInvalidCfgFile(scan, gf_pathText(path) + " contains a [fltsim.x] section with a number < 0 or > " +
                                       std::to_string(maxFltsimNumber));
        return false;
    }
    return true;
}

// The first atc_model line of the whole file counts, whichever section it is in. An empty result,
// for a missing line or an unknown type, makes the caller give up the file.
std::string lf_modelFromAtcModel(ScanState& scan, const fs::path& path, const CfgLines& lines) {
    std::optional<std::string_view> model;
    for (const auto& line : lines) {
        if ((model = lf_atcModelKey(line))) break;
    }
    if (!model) {
        lf_addInvalidCfgFile(scan, "Line atc_model= is missing in [General] section of " + gf_pathText(path));
        return {};
    }
    return lf_knownOrFixedType(scan, path, std::string(*model));
}

// Known types are accepted before the fixes are consulted, so a fix cannot alter a type that is
// already valid. The type a fix supplies is returned without a further check.
std::string lf_knownOrFixedType(ScanState& scan, const fs::path& path, std::string type) {
    if (gf_isKnownAircraftType(type)) return type;
    if (const auto fix = modelFixes.find(type); fix != modelFixes.end()) {
        lf_addCodeFix(scan, fmt::format("Model fix: {} found in {} changed into {}", type, gf_pathText(path), fix->second));
        return fix->second;
    }
    lf_addInvalidAircraftCode(scan, type, path);
    return {};
}

// Collects the lines from one header up to the next header or closing bracket line and hands them
// over; lines outside a section are skipped. False means a stop was requested, possibly after some
// sections were already delivered.
bool lf_forEachFltSimSection(CfgFile& file, const CfgLines& lines, bool anyBracketEnds,
                             const std::function<void(const CfgLines&)>& onSection) {
    CfgLines section;
    section.reserve(cfgSectionLineReserve);
    bool inSection = false;
    // The stop request is looked at once per section, before the handover. The same buffer is
    // reused afterwards, so onSection must copy whatever it wants to keep.
    auto flush = [&] {
        if (file.stopRequested()) return false;
        onSection(section);
        section.clear();
        return true;
    };
    for (const auto& line : lines) {
        if (!lf_fltsimHeaderNumber(line).empty()) {
            if (!section.empty() && !flush()) return false;
            inSection = true;
            section.push_back(line);
            continue;
        }
        const auto bracket = line.find('[');
        // Unless anyBracketEnds is set, only a bracket among the first six characters ends the
        // section. In "title=A [B]" it is at index 8, so the line remains part of the section.
        if (bracket != std::string::npos && (anyBracketEnds || bracket <= 5)) {
            if (inSection && !section.empty() && !flush()) return false;
            inSection = false;
            continue;
        }
        if (inSection) section.push_back(line);
    }
    // The last section usually has no bracket line after it, so it is delivered here.
    if (inSection && !section.empty()) return flush();
    return !file.stopRequested();
}

LiveryList lf_procesFltSimSections(CfgFile& file, const CfgLines& lines) {
    LiveryList result;
    const bool complete = lf_forEachFltSimSection(file, lines, false, [&](const CfgLines& section) {
        // splice moves the list nodes over without copying the records.
        result.splice(result.end(), lf_procesFltSimSection(file, section));
    });
    if (!complete) return {};
    // One stable sort: what merging each section's record into the sorted list would give.
    result.sort();
    return result;
}

LiveryList lf_searchLiveriesinFile(ScanState& scan, std::int32_t priority, const fs::path& path,
                                   const std::atomic<bool>& taskCancel, TaskSlot slot) {
    try {
        std::error_code ec;
        // With the error code, a path that cannot be queried counts as missing instead of
        // throwing.
        if (!fs::exists(path, ec)) return {};
        CfgFile file(scan, priority, path, taskCancel);
        const Charset charset = gf_detectCharset(path);
        if (charset == Charset::NoneFound) return {};
        CfgLines lines;
        lines.reserve(cfgFileLineReserve);
        if (!lf_readCfgLines(charset, path, lines)) return {};
        if (!lf_checkFltsimNumbers(scan, lines, path)) return {};
        file.type = lf_modelFromAtcModel(scan, path, lines);
        if (file.type.empty()) return {};
        // Reached only by files whose numbers and type have been accepted.
        lf_runBeforeFirstSectionHook(path);
        LiveryList result = lf_procesFltSimSections(file, lines);
        slot.release();
        return result;
    } catch (const std::exception& e) {
        // The exception is logged and passed on, so the caller still has to deal with it; the slot
        // is given back first.
        gf_log(fmt::format("Exception in lf_searchLiveriesinFile {}: {}", gf_pathText(path), e.what()));
        slot.release();
        throw;
    }
}

// An empty function removes the hook. The flag is worked out from both hooks, so it stays set
// while the other one is installed.
void gf_setBeforeFirstSectionHookForTests(std::function<void(const fs::path&)> hook) {
    std::lock_guard lock(testHooksMutex);
    beforeFirstSectionHook = std::move(hook);
    lf_noteHooks();
}

void gf_setSectionHookForTests(std::function<void(const fs::path&, std::string_view)> hook) {
    std::lock_guard lock(testHooksMutex);
    sectionHook = std::move(hook);
    lf_noteHooks();
}

void lf_runBeforeFirstSectionHook(const fs::path& path) {
    if (!testHooksSet.load()) return;
    std::function<void(const fs::path&)> hook;
    {
        std::lock_guard lock(testHooksMutex);
        // Copied under the lock and called outside it, so a hook may install or remove hooks
        // itself without a deadlock on the non-recursive mutex.
        hook = beforeFirstSectionHook;
    }
    // The flag may be set because of the other hook alone, and calling an empty std::function
    // would throw.
    if (hook) hook(path);
}

// Works like lf_runBeforeFirstSectionHook, with the same copy before the call; header is a view,
// so a hook that keeps it must copy the text.
void lf_runSectionHook(const fs::path& path, std::string_view header) {
    if (!testHooksSet.load()) return;
    std::function<void(const fs::path&, std::string_view)> hook;
    {
        std::lock_guard lock(testHooksMutex);
        hook = sectionHook;
    }
    if (hook) hook(path, header);
}

}  // namespace qdx
