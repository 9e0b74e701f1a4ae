/*
 * Finds the learned file that belongs to a stand file and lays its contents over an airport that
 * was already read from its base file. lf_learnedApfPath maps the base location to a path below
 * airports/learned. lf_readLearned then needs the header and stands of the base file: it first
 * applies the stored parameters to the global settings and their controls, then either swaps in a
 * handmade stand list or merges changes into the existing stands by id. A failure sets
 * keepLearnedFile in the header rather than reaching the caller.
 */
#include "airports/learned_file.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "airports/stand_file.h"
#include "airports/stand_hooks.h"
#include "airports/stand_paths.h"
#include "airports/stand_reader.h"
#include "core/control_port.h"
#include "core/log.h"
#include "core/message_line.h"
#include "core/parameter_store.h"
#include "core/parameters.h"
#include "core/version_update.h"

namespace qdx {
namespace fs = std::filesystem;
namespace {

constexpr double lf_metresPerNm = 1852.0;

void lf_replaceFirst(std::string& text, std::string_view what, std::string_view with) {
    if (const auto at = text.find(what); at != std::string::npos) text.replace(at, what.size(), with);
}
// Builds the result in a second string, so inserted text is not searched again. `what` must not be
// empty, as the search position would then never advance.
void lf_replaceAll(std::string& text, std::string_view what, std::string_view with) {
    std::string out;
    out.reserve(text.size());
    std::size_t from = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, from)) {
        out.append(text, from, at - from);
        out.append(with);
        from = at + what.size();
    }
    out.append(text, from, std::string::npos);
    text = std::move(out);
}

void lf_enable(ControlId id, bool on) {
    // Without a control port, as when no window is attached, the call does nothing.
    if (ControlPort* port = gf_controlPort()) port->enable(id, on);
}

void lf_setControlText(const StandFileHooks& hooks, const IntControlParameter& p) {
    if (hooks.setControlText) hooks.setControlText(p);
}

void lf_logOverride(std::string_view name, const auto& value) {
    gf_logContinuation(fmt::format("{:24}: {}", name, value));
}

void lf_applyBool(const pugi::xml_document& doc, BoolControlParameter& p) {
    // A missing row leaves the current setting and its check mark untouched.
    if (const auto v = lf_readApfBool(doc, p.name)) {
        p.setValue(*v);
        p.setCheckMark();
        lf_logOverride(p.name, *v);
    }
}

// Copies the parameters stored with the airport into the global settings. The order matters for
// the range: the lateral range is set first, then the automatic range decides whether that value
// stays in force and whether its control can be used.
void lf_applyOverrides(const pugi::xml_document& doc) {
    auto& s = gf_settings();
    const auto hooks = gf_standFileHooks();

    lf_applyBool(doc, s.LEARN_SOFT);

    // Without a learned maximum, MAX_LIVE_SEL stays the user's: a value outside its list
    // would keep every live aircraft away from the airport.
    if (const auto v = lf_readApfInt(doc, s.MAX_LIVE.name)) {
        // The file's number is turned into a list entry and clamped before use, and the log shows
        // the resulting entry, not the number in the file.
        const std::int32_t band = s.MAX_LIVE_SEL.clamp(gf_countListEntry(*v));
        s.MAX_LIVE_SEL.setValue(band);
        lf_setControlText(hooks, s.MAX_LIVE_SEL);
        lf_logOverride(s.MAX_LIVE.name, band);
    }

    if (const auto v = lf_readApfInt(doc, s.LATERAL_RANGE.name)) {
        const std::int32_t snapped = gf_snapRange(*v);
        gf_setRange(snapped);
        lf_logOverride(s.LATERAL_RANGE.name, snapped);
        lf_setControlText(hooks, s.RANGE);
        lf_enable(s.RANGE.controlId, true);
    }

    if (const auto b = lf_readApfBool(doc, s.AUTO_RANGE.name)) {
        s.AUTO_RANGE.setValue(*b);
        s.AUTO_RANGE.setCheckMark();
        lf_logOverride(s.AUTO_RANGE.name, *b);
        // Takes back the enabling done for a lateral range above; the control is enabled again
        // only if the automatic range is off.
        lf_enable(s.RANGE.controlId, false);
        if (*b) {
            // The current range is handed over as the manual one before the automatic range
            // starts, so it is there to return to.
            if (hooks.setManualRange) hooks.setManualRange(s.RANGE.value());
            if (hooks.autoRange) hooks.autoRange();
        } else {
            lf_enable(s.RANGE.controlId, true);
            if (hooks.manualRange) gf_setRange(hooks.manualRange());
            gf_clearInfo();
        }
        lf_setControlText(hooks, s.RANGE);
    }

    if (const auto p = lf_readApfInt(doc, s.parking_percentage.name)) {
        // Rounds to the nearest multiple of 5 by integer division: 37 gives 39 / 5 * 5 = 35 and 38
        // gives 40. The sum is made in 64 bits so that a huge number in the file cannot overflow.
        // The log line below shows the number before rounding.
        const std::int64_t rounded = (static_cast<std::int64_t>(*p) + 2) / 5 * 5;
        s.parking_percentage.setValue(static_cast<std::int32_t>(std::clamp<std::int64_t>(rounded, 0, 100)));
        lf_logOverride(s.parking_percentage.name, *p);
    } else {
        // Unlike the other rows, a missing percentage sets a fixed value, so the one used for an
        // earlier airport does not carry over.
        s.parking_percentage.setValue(30);
    }
    s.parking_percentage.setControlText();

    lf_applyBool(doc, s.WEEK);
    lf_applyBool(doc, s.PARK_SOFT);
    if (const auto v = lf_readApfInt(doc, s.MAX_FIT.name)) gf_setMaxFit(*v, false);
    // The row is tested here and read again inside lf_applyBool, so that the hook runs just for
    // files that hold it, whether it says true or false.
    if (lf_readApfBool(doc, s.RT_PARKTRAFFIC_ONLY.name)) {
        lf_applyBool(doc, s.RT_PARKTRAFFIC_ONLY);
        if (hooks.applyPtOnly) hooks.applyPtOnly();
    }
    lf_applyBool(doc, s.INITIAL_LOAD_ONLY);
}

// The first stand of the list with each id, kept up to date as manual stands are appended.
using StandIndex = std::unordered_map<std::string, std::size_t>;

// Adds a stand that exists in the learned file alone. An id already in the index is refused, so
// the stand read first wins, be it from the base file or an earlier manual row.
void lf_readManualStand(const pugi::xml_node& parkpos, const std::string& id, const std::string& where,
                        std::vector<Stand>& stands, StandIndex& index) {
    if (index.contains(id)) {
        gf_logError(fmt::format("manually created standid {} already exists in {}", id, where));
        return;
    }
    const double lat = parkpos.attribute("latitude").as_double(0.0);
    const double lon = parkpos.attribute("longitude").as_double(0.0);
    const double radius = parkpos.attribute("radius").as_double(0.0);
    // Missing attributes read as 0.0, so this catches absent values as well as zeros. One
    // coordinate near zero is accepted, both together are not.
    if ((std::fabs(lat) < 0.0001 && std::fabs(lon) < 0.0001) || radius == 0.0) {
        gf_logError(fmt::format("manually created standid {} misses correct attributes in {}", id, where));
        return;
    }
    // The lines below rely on a true result meaning that a stand was appended, so back() and the
    // last index are the new one. Indexing it lets later rows find it.
    if (lf_readParkpos(parkpos, id, 0, stands)) {
        stands.back().manual = true;
        index.emplace(id, stands.size() - 1);
    }
}

void lf_readLearnedFile(const fs::path& learnedPath, ApfHeader& header, std::vector<Stand>& stands) {
    const std::string where = learnedPath.generic_string();
    pugi::xml_document doc;
    if (const auto result = gf_loadStandFile(doc, learnedPath); !result) {
        if (!fs::is_regular_file(learnedPath)) {
            // A folder in its place: nothing to keep a generation of, and nothing to save over.
            header.keepLearnedFile = true;
            gf_log(fmt::format("{} found, but it is no file: left as it is", where));
            return;
        }
        // The unreadable file is set aside as a backup, so its contents survive a later save. The
        // airport goes on with its base stands.
        gf_save1GenerationOf(learnedPath);
        gf_log(fmt::format("{} found, but could not be loaded, saved as *.0.xml: {}", where, result.description()));
        return;
    }
    gf_log(fmt::format("Read from learned airport file: '{}'", where));
    // Without meta rows neither the settings nor the stands of the file are used.
    if (!gf_hasMetaRows(doc)) return;

    const std::string name = lf_readApfString(doc, "airport_name").value_or("");
    // A different name is just reported; the file is applied all the same.
    if (name != header.airportName) {
        gf_showInfo(fmt::format("Warning: learned file airport name: '{}' differs from archived file airport name: '{}'",
                                name, header.airportName),
                    true);
    }

    lf_applyOverrides(doc);

    // The presence of the row decides, whatever its text says; the text is merely logged.
    if (const auto handmade = lf_readApfString(doc, "handmade")) {
        // The handmade stands replace the base file's only once all of them were read.
        std::vector<Stand> replacement;
        replacement.reserve(stands.capacity());
        lf_readParkpositions(doc, replacement);
        stands.swap(replacement);
        header.handmade = true;
        gf_logContinuation(fmt::format("{:24}: {}", "handmade", *handmade));
        return;
    }

    // From here on the base stands are kept and amended, so a handmade flag from the base file no
    // longer applies.
    header.handmade = false;
    // Holds positions instead of pointers, because appending manual stands may move the vector's
    // elements. emplace ignores an id it already has, which keeps the first stand of duplicates.
    StandIndex index;
    index.reserve(stands.size() * 2);
    for (std::size_t i = 0; i < stands.size(); ++i) index.emplace(stands[i].id, i);
    for (const auto parkpos : doc.child("parkpositions").children("parkpos")) {
        const std::string id = parkpos.attribute("id").value();
        if (parkpos.attribute("manual").as_bool(false)) {
            lf_readManualStand(parkpos, id, where, stands, index);
            continue;
        }
        const auto it = index.find(id);
        // A row that is not manual can change an existing stand but not create one; an unknown id
        // is logged and skipped.
        if (it == index.end() || !lf_applyLearnedChanges(parkpos, id, stands[it->second])) {
            gf_log(fmt::format("learned stand {} in {} not found?", id, where));
        }
    }
}

}  // namespace

// This and the folders below are built on first use, so they can build on one another without
// depending on the order of static initialisation.
const fs::path& gf_learnedFolder() {
    static const fs::path p = fs::path("airports") / "learned";
    return p;
}
const fs::path& gf_learnedStockFolder() {
    static const fs::path p = gf_learnedFolder() / "stock";
    return p;
}
const fs::path& gf_learnedSimaddonFolder() {
    static const fs::path p = gf_learnedFolder() / "simaddon";
    return p;
}
const fs::path& gf_learnedThirdpartyFolder() {
    static const fs::path p = gf_learnedFolder() / "thirdparty";
    return p;
}

// "archive/thirdparty/Big%20Field/EDDF.xml" becomes airports\learned\thirdparty\Big
// Field\EDDF.xml. "airports\my_thirdparty\EDDF.xml" with publisher "Big Field" leads to the same
// path, so a linked and a generated airport share one learned file. An empty path means that there
// is none.
fs::path lf_learnedApfPath(std::string_view location, std::string_view publisher) {
    if (location.empty()) return {};
    static const std::string learnedText = "airports\\learned";
    std::string text(location);
    if (text.size() > 6 && text.find("archive") != std::string::npos) {
        lf_replaceFirst(text, "archive", learnedText);
        lf_replaceAll(text, "/", "\\");
        lf_replaceAll(text, "%20", " ");
    } else if (text.size() > 7 && text.starts_with("airports")) {
        lf_replaceFirst(text, "airports", learnedText);
        std::string thirdparty = "thirdparty\\";
        thirdparty.append(publisher);
        // The longer name is tested first because the shorter one is its beginning; otherwise
        // "2024" would be left hanging on the publisher's folder.
        if (text.find("my_thirdparty2024") != std::string::npos) {
            lf_replaceFirst(text, "my_thirdparty2024", thirdparty);
        } else if (text.find("my_thirdparty") != std::string::npos) {
            lf_replaceFirst(text, "my_thirdparty", thirdparty);
        } else if (text.find("my_ORBX") != std::string::npos) {
            lf_replaceFirst(text, "my_ORBX", "simaddon");
        }
    }
    // Publishers and archive paths come from outside: the result must stay a file of a
    // folder below airports/learned.
    const auto parts = gf_splitPathText(text);
    // Four parts are the least: the two fixed folders, one below them and the file.
    // "airports\EDDF.xml" would give just three and is refused.
    if (!parts || parts->size() < 4 || (*parts)[0] != "airports" || (*parts)[1] != "learned") {
        gf_log(fmt::format("No learned airport file for '{}' (publisher '{}'): it would lie outside {}", location,
                           publisher, gf_learnedFolder().generic_string()));
        return {};
    }
    fs::path p;
    for (const auto& part : *parts) p /= part;
    return p;
}

bool lf_applyLearnedChanges(const pugi::xml_node& parkpos, const std::string& id, Stand& stand) {
    if (stand.id != id) return false;
    if (parkpos.attribute("radius_change").as_bool(false)) {
        const double radius = parkpos.attribute("radius").as_double(0.0);
        // The file holds metres and the stand nautical miles: 27.78 becomes 0.015. A value that is
        // not finite leaves the old radius, though the stand is still marked as changed.
        if (std::isfinite(radius)) stand.radius = radius / lf_metresPerNm;
        stand.radiusChange = true;
    }
    if (parkpos.attribute("cargo_change").as_bool(false)) {
        stand.cargo = parkpos.attribute("cargo").as_bool(false);
        stand.cargoChange = true;
    }
    // Numbering continues after the existing options: with three present, the first new one gets
    // 4. The number advances only when an option is added, so duplicates leave no gap.
    auto next = static_cast<std::int32_t>(stand.options.size()) + 1;
    for (const auto opt : parkpos.children("opt")) {
        StandOption o = gf_readStandOption(opt, next, 0, true);
        // The comparison includes options added earlier in this loop, so a repeat within the
        // learned file is dropped as well.
        const bool known = std::any_of(stand.options.begin(), stand.options.end(),
                                       [&](const StandOption& have) { return sameOption(have, o); });
        if (known) continue;
        stand.options.push_back(std::move(o));
        ++next;
    }
    return true;
}

// Catches every standard exception, so a bad learned file does not stop the airport from loading.
// Settings and stands changed before the exception keep their new values; a handmade list that was
// not fully read leaves the base stands in place.
void lf_readLearned(const fs::path& learnedPath, ApfHeader& header, std::vector<Stand>& stands) {
    try {
        lf_readLearnedFile(learnedPath, header, stands);
    } catch (const std::exception& e) {
        gf_log(fmt::format("{}: {}", "lf_readLearned", e.what()));
        header.keepLearnedFile = true;
        gf_log(fmt::format("The learned airport file {} is kept as it is during this visit",
                           learnedPath.generic_string()));
    }
}

}  // namespace qdx
