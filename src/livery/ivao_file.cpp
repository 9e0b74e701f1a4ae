/*
 * Reads one file whose aircraft type is taken from its folder name, so the path is examined before
 * the file is opened. Its lines are then checked and cut into sections. Each section collects its
 * keys, checks the paths they name, and takes its airline from the title or, if the title has no
 * code, from the registration. A record with an empty airline stands for no livery, and the
 * section loop leaves it out. The sections share the file's folder listings and cancel flags.
 */
#include "livery/ivao_file.h"

#include <array>
#include <regex>

#include <fmt/format.h>

#include "core/log.h"
#include "core/text.h"
#include "livery/cfg_section.h"
#include "livery/key_match.h"
#include "refdata/dbase.h"
#include "refdata/registration.h"

namespace qdx {
namespace {

namespace fs = std::filesystem;

// Paths are short, so a regular expression is safe here (unlike on the lines of a file).
const std::regex& lf_ivaoPathPattern() {
    // The whole path must match and its separators must be backslashes, so the caller converts it
    // first: "C:\Sim\IVAO_MTL\IVAO_B744F\aircraft.cfg" gives "B744F". The static is compiled once,
    // and C++ guarantees a single initialisation even when several file tasks arrive here
    // together.
    static const std::regex pattern(R"(.+\\IVAO_MTL\\IVAO_(\w+)\\aircraft.cfg$)",
                                    std::regex::ECMAScript | std::regex::icase);
    return pattern;
}

// At most one rule applies, and letter case counts here although the path is matched without it:
// "B738w" becomes "B738", while "B738W" stays as it is.
std::string lf_trimIvaoType(std::string type) {
    static constexpr std::array<std::string_view, 6> gliders{"GLID_SH", "GLID_A13", "GLID_A25",
                                                             "GLID_KA6", "GLID_KA8", "GLID_L13"};
    if (!type.empty() && type.back() == 'w') {
        type.pop_back();
    } else if (type == "B744F") {
        type = "B744";
    } else if (type == "T154M" || type == "T154B2") {
        type = "T154";
    } else if (std::find(gliders.begin(), gliders.end(), type) != gliders.end()) {
        type = "GLID";
    }
    return type;
}

std::string lf_upperAscii(std::string text) {
    for (auto& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

}  // namespace

std::string lf_ivaoModelFromPath(ScanState& scan, const fs::path& path) {
    const std::string text = gf_pathTextBackslashed(path);
    std::smatch match;
    if (!std::regex_match(text, match, lf_ivaoPathPattern())) {
        // No type could be cut out of the path, so two blanks are reported in its place.
        lf_addInvalidAircraftCode(scan, "  ", path);
        return {};
    }
    return lf_knownOrFixedType(scan, path, lf_trimIvaoType(match[1].str()));
}

// The whole value is checked, including anything after a ";": "D-AIBC;spare plane" has 18
// characters and is refused, where the other reader would check only "D-AIBC".
bool lf_checkAtcId(std::string_view value, std::string& registration) { return lf_checkAtcIdParts(value, registration); }

// Each early return gives a record whose airline is empty, which the caller skips. The section
// must hold at least its header line.
LiveryData lf_procesIvaoFltSimSection(CfgFile& file, const CfgLines& section) {
    // There is no try in this function: what a test throws here passes up to the task body, which
    // gives the slot back.
    lf_runSectionHook(file.path, section.front());
    ScanState& scan = file.scan;
    const std::string folder = gf_pathText(file.folder);
    const std::string& header = section.front();
    auto report = [&](std::string line) { lf_addIncompleteSection(scan, std::move(line)); };
    std::string title, types, registration, model, sim, texture;

    // A key is wanted as long as its value is empty. A second title, types or registration line
    // ends the section at once, whereas a second model, sim or texture line changes nothing.
    for (const auto& line : section) {
        if (title.empty()) {
            if (const auto t = lf_titleKey(line)) {
                title = *t;
                continue;
            }
        } else if (lf_titleKey(line)) {
            report(folder + " " + header + " has more than one title key");
            return {};
        }
        if (types.empty()) {
            if (const auto t = lf_parkingTypesKey(line)) {
                types = *t;
                gf_normaliseCommaList(types);
                types = lf_upperAscii(std::move(types));
                continue;
            }
        } else if (lf_hasParkingTypesKey(line)) {
            report(folder + " " + header + " has more than one atc_parking_types key");
            return {};
        }
        if (registration.empty()) {
            if (const auto atcId = lf_atcIdKey(line)) {
                // An invalid value is reported but does not end the section. The registration
                // stays empty, so a later atc_id line can still supply it.
                if (!lf_checkAtcId(*atcId, registration)) report(fmt::format("invalid atc_id={} in {}", *atcId, title));
                continue;
            }
        } else if (lf_hasAtcIdKey(line)) {
            report(fmt::format("{}, {}, has more than one atc_id key", folder, header));
            return {};
        }
        if (model.empty()) {
            if (const auto m = lf_modelKey(line)) {
                model = *m;
                continue;
            }
        }
        if (sim.empty()) {
            if (const auto s = lf_simKey(line)) {
                sim = *s;
                continue;
            }
        }
        if (texture.empty()) {
            if (const auto t = lf_textureKey(line)) texture = *t;
        }
    }

    // Model, flight model and texture are checked in this order, and the first one missing gives
    // the only report. An absent key leaves a bare "model.", ".air" or "texture." to look for.
    const std::string modelText = "model." + model;
    if (!gf_isWindowsDirectory(file.folder, modelText, file.listings)) {
        report(gf_pathText(file.folder / modelText) + " " + header + " does not exist");
        return {};
    }
    const std::string simText = sim + ".air";
    if (!gf_isWindowsRegularFile(file.folder, simText, file.listings)) {
        report(gf_pathText(file.folder / simText) + " " + header + " does not exist");
        return {};
    }
    const std::string textureText = "texture." + texture;
    if (!gf_isWindowsDirectory(file.folder, textureText, file.listings)) {
        report(gf_pathText(file.folder / textureText) + " " + header + " does not exist");
        return {};
    }
    if (title.empty()) {
        report(folder + " " + header + " misses title");
        return {};
    }
    // Such a title is left out on purpose, so no problem is reported.
    if (lf_isDontUseTitle(scan, title)) return {};

    std::string airline;
    // The first three word characters decide: "DLH A320" gives "DLH". A title such as "A-320"
    // gives no code and leaves the choice to the registration. A code that is found but is no ICAO
    // airline ends the section, even if the registration is known.
    if (const auto code = gf_matchTitleAirline(title)) {
        airline = *code;
        if (!gf_isIcaoAirline(airline)) {
            lf_addInvalidAirlineCode(scan, airline, file.path, header);
            return {};
        }
        if (airline == "ZZZ") registration.clear();
    } else if (registration.empty()) {
        report(folder + " " + header + " misses airlinecode in title: " + title + ", and no regcode");
        return {};
    } else if (const auto record = gf_lookupRegistration(registration)) {
        airline = record->airl;
    } else {
        report(folder + " " + header + " misses airlinecode in title: " + title + ", and regcode unknown " +
               registration);
        return {};
    }

    // The fixed true makes this a passenger livery whatever atc_parking_types says.
    LiveryData record = scan.makeLivery(file.priority, airline, file.type, true, title, registration);
    if (record.title.empty()) report(folder + " " + header + " title already exists: " + title);
    return record;
}

LiveryList lf_procesIvaoFltSimSections(CfgFile& file, const CfgLines& lines) {
    LiveryList result;
    const bool complete = lf_forEachFltSimSection(file, lines, true, [&](const CfgLines& section) {
        LiveryData record = lf_procesIvaoFltSimSection(file, section);
        if (!record.airl.empty()) result.push_back(std::move(record));
    });
    // A cancel discards the records gathered so far, so the driver does not get part of a file.
    if (!complete) return {};
    return result;
}

LiveryList lf_searchIvaoLiveriesinFile(ScanState& scan, std::int32_t priority, const fs::path& path,
                                       const std::atomic<bool>& taskCancel, TaskSlot slot) {
    try {
        CfgFile file(scan, priority, path, taskCancel);
        file.type = lf_ivaoModelFromPath(scan, path);
        // An empty type has already been reported while the path was examined, so the task ends
        // without a further line.
        if (file.type.empty()) return {};
        const Charset charset = gf_detectCharset(path);
        if (charset == Charset::NoneFound) {
            gf_logError(fmt::format("No character set found for {}", gf_pathText(path)));
            return {};
        }
        CfgLines lines;
        lines.reserve(cfgFileLineReserve);
        if (!lf_readCfgLines(charset, path, lines)) return {};
        // One bad header number rejects the whole file, before makeLivery is called for any of its
        // sections.
        if (!lf_checkFltsimNumbers(scan, lines, path)) return {};
        lf_runBeforeFirstSectionHook(path);
        LiveryList result = lf_procesIvaoFltSimSections(file, lines);
        slot.release();
        return result;
    } catch (...) {
        // Caught only to give the slot back before the exception leaves; the bare throw passes it
        // on unchanged.
        slot.release();
        throw;
    }
}

}  // namespace qdx
