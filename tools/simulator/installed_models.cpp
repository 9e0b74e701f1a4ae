/*
 * Walks SimObjects folders and turns the titles found there into ModelSpec entries at the end of a
 * scenario's model list. gf_addInstalledModels takes each root folder in turn,
 * gf_readInstalledModels goes from kind folder to model folder to configuration file, and
 * lf_readCfgFile parses one file. The scenario must already be loaded, because its textEncoding
 * decides the bytes in which titles are stored. A root that is not a folder is an error, while a
 * configuration file that cannot be opened just adds nothing.
 */
#include "installed_models.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include <fmt/format.h>

#include "core/utf.h"

namespace qdx::sim {

namespace {

namespace fs = std::filesystem;

std::string lf_lower(std::string_view s) {
    std::string out(s);
    // The cast matters: std::tolower is undefined for negative values, and a byte such as 0xE9 is
    // negative where char is signed.
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view lf_trim(std::string_view s) {
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// The folders (or files) of a folder, by name, so that the order does not depend on the
// file system; unreadable entries are passed over as the simulator does.
std::vector<fs::path> lf_entries(const fs::path& folder, bool folders) {
    std::vector<fs::path> out;
    std::error_code ec;
    // The error_code overloads report failure without throwing. A folder that cannot be opened
    // gives an empty list, and an error on the way ends the walk with the entries found so far.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        // Kept apart from ec, so that one entry whose type cannot be read is skipped without
        // ending the loop.
        std::error_code typeError;
        const bool isFolder = it->is_directory(typeError);
        const bool isFile = it->is_regular_file(typeError);
        if ((folders && isFolder) || (!folders && isFile)) out.push_back(it->path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// A text of the file in the scenario's encoding. UTF-8 files are converted; files in the
// narrow code page already hold its bytes (shown as Latin-1 when the scenario speaks UTF-8).
std::string lf_text(std::string_view raw, bool utf8File, const std::string& encoding) {
    if (utf8File) return gf_encodeText(std::string(raw), encoding);
    if (encoding != "utf8") return std::string(raw);
    std::string out;
    // In Latin-1 a byte's value is its code point, so 0xE9 stands for U+00E9. Without the cast a
    // signed char would turn it into a negative number.
    for (const char c : raw) gf_appendUtf8(out, static_cast<unsigned char>(c));
    return out;
}

std::optional<double> lf_number(std::string_view text) {
    // strtod needs a terminated string, which a view into a line is not. It stops at the first
    // character that does not fit, so "5.5 ft" gives 5.5, while "abc" leaves end at the start and
    // gives no value.
    const std::string s(text);
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    if (s.empty() || end == s.c_str()) return std::nullopt;
    return v;
}

bool lf_isFltsimSection(std::string_view lowerName) {
    constexpr std::string_view prefix = "fltsim.";
    // The bare prefix "fltsim." is refused here, since all_of over no digits would be true. The
    // name must already be in lower case: "fltsim.0" passes, "fltsim.x" does not.
    if (lowerName.size() <= prefix.size() || lowerName.substr(0, prefix.size()) != prefix) return false;
    const auto digits = lowerName.substr(prefix.size());
    return std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; });
}

void lf_readCfgFile(const fs::path& file, bool helicopter, const std::string& encoding, std::vector<ModelSpec>& out) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return;
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // With the byte order mark left in, a header on the first line would not start with '[' and
    // its section would be missed.
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.erase(0, 3);
    const bool utf8File = gf_isValidUtf8(bytes);

    std::vector<std::string> titles;
    std::string atcModel;
    double staticCgFt = 5.0, staticPitchDeg = 0.0;
    std::string section;
    bool sectionHasTitle = false;
    std::istringstream lines(bytes);
    for (std::string line; std::getline(lines, line);) {
        const std::string_view t = lf_trim(line);
        if (t.empty() || t.starts_with("//") || t.starts_with(";")) continue;
        if (t.front() == '[') {
            const auto close = t.find(']');
            // "[FLTSIM.0] // x" gives "fltsim.0": close is 9, so eight characters are taken from
            // position 1. Without a "]" the rest of the line is the name.
            section = lf_lower(lf_trim(t.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1)));
            sectionHasTitle = false;
            continue;
        }
        const auto eq = t.find('=');
        if (eq == std::string_view::npos) continue;
        const std::string key = lf_lower(lf_trim(t.substr(0, eq)));
        const std::string_view value = lf_trim(t.substr(eq + 1));
        // Skipped before the keys are looked at, so an empty title does not use up the section's
        // one title.
        if (value.empty()) continue;
        if (lf_isFltsimSection(section)) {
            // The first title of a section names it, as in the simulator.
            if (key == "title" && !sectionHasTitle) {
                titles.push_back(lf_text(value, utf8File, encoding));
                sectionHasTitle = true;
            }
        } else if (section == "general" && key == "atc_model" && atcModel.empty()) {
            // The first atc_model of the file wins, whereas for the contact point values below the
            // last readable number wins.
            atcModel = lf_text(value, utf8File, encoding);
        } else if (section == "contact_points" && key == "static_cg_height") {
            staticCgFt = lf_number(value).value_or(staticCgFt);
        } else if (section == "contact_points" && key == "static_pitch") {
            staticPitchDeg = lf_number(value).value_or(staticPitchDeg);
        }
    }
    // Models are built only after the whole file is read, because [general] and [contact_points]
    // may follow the [fltsim.N] sections they apply to.
    for (auto& title : titles) {
        ModelSpec m;
        m.title = std::move(title);
        m.helicopter = helicopter;
        m.staticCgFt = staticCgFt;
        m.staticPitchDeg = staticPitchDeg;
        m.atcModel = atcModel;
        out.push_back(std::move(m));
    }
}

}  // namespace

std::vector<ModelSpec> gf_readInstalledModels(const fs::path& simObjects, const std::string& encoding) {
    std::error_code ec;
    if (!fs::is_directory(simObjects, ec))
        throw std::runtime_error(fmt::format("--simobjects: {} is not a folder", simObjects.string()));
    std::vector<ModelSpec> out;
    for (const fs::path& kind : lf_entries(simObjects, true)) {
        const std::string name = lf_lower(kind.filename().string());
        if (name != "airplanes" && name != "rotorcraft") continue;  // boats, ground vehicles: not aircraft
        const bool helicopter = name == "rotorcraft";
        for (const fs::path& model : lf_entries(kind, true))
            for (const fs::path& file : lf_entries(model, false)) {
                const std::string fileName = lf_lower(file.filename().string());
                if (fileName == "aircraft.cfg" || fileName == "sim.cfg")
                    lf_readCfgFile(file, helicopter, encoding, out);
            }
    }
    return out;
}

void gf_addInstalledModels(Scenario& scenario, const std::vector<fs::path>& simObjectsFolders) {
    for (const fs::path& folder : simObjectsFolders) {
        auto models = gf_readInstalledModels(folder, scenario.textEncoding);
        // The scenario's own models keep their places at the front; installed ones follow in the
        // order of the folders given. Equal titles are not merged.
        scenario.models.insert(scenario.models.end(), std::make_move_iterator(models.begin()),
                               std::make_move_iterator(models.end()));
    }
}

}  // namespace qdx::sim
