/*
 * Turns the lines of one section into no record or one, in two passes. First each line is offered
 * to the keys in a fixed order; then the collected values are checked and the airline is settled.
 * Both passes share one set of values, where an empty text means that a key is still wanted and
 * the dropped flag ends the reading. In the second pass the first failed check gives an empty
 * list. A missing airline code alone is reported but does not end the section, because the
 * registration or the type may still settle it.
 */
#include "livery/cfg_section.h"

#include <algorithm>
#include <exception>

#include <fmt/format.h>

#include "core/log.h"
#include "core/text.h"
#include "refdata/dbase.h"
#include "refdata/registration.h"

namespace qdx {
namespace {

namespace fs = std::filesystem;

// Counted in characters, not bytes, so an accented letter weighs the same as a plain one.
constexpr std::size_t maxRegistrationCharacters = 12;

// Only a to z change, so the bytes of multi-byte UTF-8 characters stay intact.
std::string lf_upperAscii(std::string text) {
    for (auto& c : text)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return text;
}

// What the section's lines gave.
struct SectionValues {
    std::string title, code, types, registration, model, sim, texture;
    // Set by a repeated key, or by the code RFO without a report. finish() still runs afterwards
    // and returns nothing.
    bool dropped = false;
};

class SectionReader {
public:
    SectionReader(CfgFile& file, const CfgLines& section)
        : file_(file), scan_(file.scan), folder_(gf_pathText(file.folder)), header_(section.front()) {}

    void read(const CfgLines& section) {
        for (const auto& line : section) {
            offer(line);
            if (v_.dropped) return;
        }
    }

    LiveryList finish();

private:
    void report(std::string line) { lf_addIncompleteSection(scan_, std::move(line)); }
    void drop(std::string line) {
        report(std::move(line));
        v_.dropped = true;
    }

    void offer(const std::string& line);
    bool offerCode(const std::string& line);

    CfgFile& file_;
    ScanState& scan_;
    const std::string folder_;
    // Refers to the caller's first line, so the section must not be empty and must outlive the
    // reader.
    const std::string& header_;
    SectionValues v_;
};

// A line serves at most one key. Once a title, code, types or registration is held, a second such
// line drops the section; a later model, sim or texture line is ignored and the first value
// stands.
void SectionReader::offer(const std::string& line) {
    if (v_.title.empty()) {
        if (const auto title = lf_titleKey(line)) {
            v_.title = *title;
            return;
        }
    } else if (lf_titleKey(line)) {
        drop(fmt::format("{} {} has more than one title key", folder_, header_));
        return;
    }

    if (offerCode(line)) return;

    // Kept in upper case so that finish() finds CARGO however the file spells it. The test for a
    // repeat is looser than the key parser: the exact-case key text anywhere in the line is
    // enough.
    if (v_.types.empty()) {
        if (const auto types = lf_parkingTypesKey(line)) {
            v_.types = *types;
            gf_normaliseCommaList(v_.types);
            v_.types = lf_upperAscii(std::move(v_.types));
            return;
        }
    } else if (lf_hasParkingTypesKey(line)) {
        drop(fmt::format("{} {} has more than one atc_parking_types key", folder_, header_));
        return;
    }

    if (v_.registration.empty()) {
        if (const auto atcId = lf_atcIdKey(line)) {
            // The text from the first ";" on is ignored: "D-AIBC;old" is checked as "D-AIBC".
            // Without a ";" find() gives npos and the whole value stays.
            const std::string_view cut = atcId->substr(0, atcId->find(';'));
            // A refused value, or one with several parts, leaves the registration empty, so a
            // later atc_id line is read as if it were the first.
            if (!lf_checkAtcIdParts(cut, v_.registration))
                report(fmt::format("invalid atc_id={} in: {}", cut, v_.title));
            return;
        }
    } else if (lf_hasAtcIdKey(line)) {
        drop(fmt::format("{}, {}, has more than one atc_id key", folder_, header_));
        return;
    }

    if (v_.model.empty()) {
        if (const auto model = lf_modelKey(line)) {
            v_.model = *model;
            return;
        }
    }
    if (v_.sim.empty()) {
        if (const auto sim = lf_simKey(line)) {
            v_.sim = *sim;
            return;
        }
    }
    if (v_.texture.empty()) {
        if (const auto texture = lf_textureKey(line)) v_.texture = *texture;
    }
}

// True means that the line is used up and offer() tries no further key on it.
bool SectionReader::offerCode(const std::string& line) {
    if (!v_.code.empty()) {
        if (line.find("atc_parking_codes") == std::string::npos) return false;
        drop(fmt::format("{} {} has more than one atc_parking_codes key", folder_, header_));
        return true;
    }
    const auto codes = lf_parkingCodesKey(line);
    if (!codes) return false;
    const auto parts = gf_splitComma(*codes);
    std::string code = parts.empty() ? std::string{} : parts.front();
    gf_normaliseCommaList(code);
    // Only the first code of the list counts, and a fourth letter X or C is cut off: "DLHX,BAW"
    // gives "DLHX", then "DLH".
    if (code.size() == 4 && (code.back() == 'X' || code.back() == 'C')) code.resize(3);
    v_.code = code;
    if (gf_isIcaoAirline(code)) return true;
    if (code == "RFO") {
        v_.dropped = true;  // with the code still set: no line of its own, nor the missing-airline one
        return true;
    }
    lf_addInvalidAirlineCode(scan_, code, file_.path, header_);
    v_.code.clear();  // a later atc_parking_codes line is read anew
    return true;
}

LiveryList SectionReader::finish() {
    // Stands before the dropped test, so a section dropped for a repeated key before its code was
    // read gets this report as well.
    if (v_.code.empty())
        report(fmt::format("{} {} icao_airline is missing, or it has invalid info ", gf_pathText(file_.path), header_));
    if (v_.dropped) return {};

    const std::string modelText = "model." + v_.model;
    // A key that was absent leaves its name empty, so "model.", "texture." or ".air" is looked
    // for. One report covers all three paths and names the model folder.
    if (!gf_isWindowsDirectory(file_.folder, modelText, file_.listings) ||
        !gf_isWindowsDirectory(file_.folder, "texture." + v_.texture, file_.listings) ||
        !gf_isWindowsRegularFile(file_.folder, v_.sim + ".air", file_.listings)) {
        report(gf_pathText(file_.folder / modelText) + " or related path does not exist: " + header_);
        return {};
    }
    if (v_.title.empty()) {
        report(fmt::format("{} {} misses title", folder_, header_));
        return {};
    }
    if (lf_isDontUseTitle(scan_, v_.title)) return {};
    // A ZZZ livery goes into the record without a registration, even if the section gave one.
    if (v_.code == "ZZZ") v_.registration.clear();

    const bool heavy = gf_aircraftCategory(file_.type) == AircraftCategory::Heavy;
    // Without a code, a registration found in the database gives the airline. Failing that, a
    // Heavy type is refused and any other becomes PVT; if the section had no registration at all,
    // a prefix derived from the title is used when there is one.
    if (v_.code.empty()) {
        if (v_.registration.empty()) {
            if (heavy) {
                report(fmt::format("'{}' '{}' has no airline and no regcode info", folder_, header_));
                return {};
            }
            v_.code = "PVT";
            v_.registration = gf_registrationPrefix(v_.title).value_or(std::string{});
        } else if (const auto record = gf_lookupRegistration(v_.registration)) {
            v_.code = record->airl;
        } else if (heavy) {
            report(fmt::format("'{}' '{}' has no airline and regcode not in dbase", folder_, header_));
            return {};
        } else {
            v_.code = "PVT";
        }
    }

    const bool passenger = v_.types.find("CARGO") == std::string::npos;
    LiveryData record = scan_.makeLivery(file_.priority, v_.code, file_.type, passenger, v_.title, v_.registration);
    // makeLivery signals a title that is already taken by a record with an empty title.
    if (record.title.empty()) {
        report(fmt::format("{} {} title '{}' already exists", folder_, header_, v_.title));
        return {};
    }
    LiveryList result;
    result.push_back(std::move(record));
    return result;
}

}  // namespace

std::size_t lf_characterCount(std::string_view text) {
    // Counts the bytes that are not UTF-8 continuation bytes (binary 10xxxxxx): "é" is C3 A9, and
    // only C3 counts.
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0u) != 0x80u; }));
}

bool lf_checkAtcIdParts(std::string_view value, std::string& registration) {
    registration.clear();
    const auto parts = gf_splitAndTrim(value, ',');
    if (parts.empty()) return false;
    for (const auto& part : parts) {
        if (part.empty() || part == " " || lf_characterCount(part) > maxRegistrationCharacters ||
            part.find('*') != std::string::npos)
            return false;
    }
    // Several registrations are valid, but none is chosen: "D-AIBC, D-AIBD" gives true and an
    // empty text.
    if (parts.size() == 1) registration = parts.front();
    return true;
}

LiveryList lf_procesFltSimSection(CfgFile& file, const CfgLines& section) {
    try {
        // Called inside the try, so that an exception from a test takes the same logged way out as
        // a real one.
        lf_runSectionHook(file.path, section.front());
        SectionReader reader(file, section);
        reader.read(section);
        return reader.finish();
    } catch (const std::exception& e) {
        gf_log(fmt::format("Exception in lf_procesFltSimSection: {}, file: {}", e.what(), gf_pathText(file.path)));
        throw;
    }
}

}  // namespace qdx
