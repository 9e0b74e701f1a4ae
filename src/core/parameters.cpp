/*
 * Builds the single process-wide table of settings, with each entry's key, default, limits and,
 * where it has a control, the control identifier and row. The first call of gf_settings constructs
 * the table, and that construction in turn fetches the shared callsign list. Values live in the
 * setting objects, and changing one does not touch the window. The setControlText and setCheckMark
 * methods push the current value out through the ControlPort, so they have to be called after the
 * value is set. The remaining functions supply the meta rows, the per-airport keys and the path of
 * the settings file.
 */
#include "core/parameters.h"

#include <fmt/format.h>

#include "core/data_folder.h"

namespace qdx {
namespace {

// Counts up from first and includes last only when a whole number of steps reaches it: 18000 to
// 48000 by 3000 gives 11 values. The step must be positive, or the loop would not end properly,
// and last + step must fit in 32 bits.
std::vector<std::int32_t> lf_steps(std::int32_t first, std::int32_t last, std::int32_t step) {
    std::vector<std::int32_t> out;
    for (std::int32_t v = first; v <= last; v += step) out.push_back(v);
    return out;
}

// The two count lists share one list of values.
std::vector<std::int32_t> lf_maxCountValues() { return {0, 10, 25, 50, 75, 100, 500}; }

// Asked for again on every use and may be null. The callers test it and then leave the control
// alone, while the setting keeps its value.
ControlPort* lf_port() { return gf_controlPort(); }

}  // namespace

// The bases are initialised before allowedValues, so front() and back() are read before the vector
// is moved away. The list must not be empty, and must be ascending because its ends become the
// clamp limits.
IntControlParameter::IntControlParameter(std::string name, std::int32_t defaultValue,
                                         std::vector<std::int32_t> allowed, ControlId id, std::int32_t row)
    : IntParameter(std::move(name), defaultValue, allowed.front(), allowed.back()), OptionControl(id, row),
      allowedValues(std::move(allowed)) {}

// Being within the limits is not enough to be found. For RANGE, 40 gives index 15, but 7 lies
// between 2 and 100 and still gives -1, so clamping alone does not guarantee a list entry.
int IntControlParameter::indexOf(std::int32_t v) const {
    for (std::size_t i = 0; i < allowedValues.size(); ++i)
        if (allowedValues[i] == v) return static_cast<int>(i);
    return -1;
}

// The number goes out as plain decimal digits, 18000 as "18000", without unit or separator.
void IntControlParameter::setControlText() const {
    if (auto* port = lf_port()) port->comboSelectExact(controlId, fmt::format("{}", value()));
}

// As with the integer list, the limits are taken from the ends before the move, so the list has to
// be ascending and not empty.
FloatControlParameter::FloatControlParameter(std::string name, float defaultValue, std::vector<float> allowed,
                                             ControlId id, std::int32_t row)
    : FloatParameter(std::move(name), defaultValue, allowed.front(), allowed.back()), OptionControl(id, row),
      allowedValues(std::move(allowed)) {}

int FloatControlParameter::indexOf(float v) const {
    for (std::size_t i = 0; i < allowedValues.size(); ++i)
        if (allowedValues[i] == v) return static_cast<int>(i);
    return -1;
}

void BoolControlParameter::setCheckMark() const {
    if (auto* port = lf_port()) port->setCheck(controlId, value());
}

// value() returns a copy and releases the setting's lock before setText runs, so the lock is not
// held during the window call.
void StringControlParameter::setControlText() const {
    if (auto* port = lf_port()) port->setText(controlId, value());
}

// Every caller gets a pointer to the same list, so texts assigned through one are seen through the
// others, including the one held by CALLSIGN_2_OBJECTID.
std::shared_ptr<SharedTextList> sharedCallsignList() {
    static const auto list = std::make_shared<SharedTextList>(std::vector<std::string>{""});
    return list;
}

// Plain numbers take default, minimum, maximum; list numbers take default, allowed values,
// identifier, row. Members are constructed in the order of their declaration, so keep both orders
// alike. The constructors do not clamp, so a default must already lie within its limits. The names
// are the stored keys: after a rename, an existing entry is no longer found and the default
// applies. All ten folder entries are spelled out because StringParameter has no default
// constructor.
Settings::Settings()
    : SIM_TIME("SIM_TIME", false, 32861, 259),
      KEEP_SIM_TIME_PAR("KEEP_SIM_TIME_PAR", false, 32862, 287),
      RT_PARKTRAFFIC_ONLY("RT_PARKTRAFFIC_ONLY", false, 32856, 371),
      COLLISION_USER_AIR("COLLISION_USER_AIR", true, 32833, 287),
      COLLISION_USER_GND("COLLISION_USER_GND", true, 32834, 287),
      COLLISION_LIVE_PARKED_GND("COLLISION_LIVE_PARKED_GND", false, 32835, 287),
      SUPPRESS_STUB("SUPPRESS_STUB", true, 32801, 147),
      LOG("LOG", true, 32778, 147),
      ALWAYS_ON_TOP("ALWAYS_ON_TOP", false, 32771, 147),
      SCAN_LIVERIES("SCAN_LIVERIES", true, 32798, 147),
      LIG_PRIORITIZE("LIG_PRIORITIZE", false, 32800, 147),
      AIRBORNE_ONLY("AIRBORNE_ONLY", false, 32821, 231),
      SCAN_AIRPORTS("SCAN_AIRPORTS", true, 32802, 175),
      LIGHT_AIRCRAFT("LIGHT_AIRCRAFT", true, 32809, 203),
      HELICOPTERS("HELICOPTERS", true, 32810, 203),
      HIGH_PERF_AIRCRAFT("HIGH_PERF_AIRCRAFT", true, 32811, 203),
      NAV_LIGHTS_WHILE_PARKED("NAV_LIGHTS_WHILE_PARKED", true, 32777, 175),
      AUTO_RANGE("AUTO_RANGE", true, 32819, 231),
      LEARN_SOFT("LEARN_SOFT", true, 32776, 175),
      STRAIGHT_PBS_ONLY("STRAIGHT_PBS_ONLY", false, 32855, 315),
      PARK_SOFT("PARK_SOFT", false, 32852, 371),
      WEEK("WEEK", false, 32853, 371),
      INITIAL_LOAD_ONLY("INITIAL_LOAD_ONLY", false, 32851, 371),
      GUID_CHANGES("GUID_CHANGES", true, 32773, 203),

      CUSTOM_PARKING_PERCENTAGE("CUSTOM_PARKING_PERCENTAGE", -1, -1, 100),
      MAIN_WINDOW_X("MAIN_WINDOW_X", 400, -30000, 30000),
      MAIN_WINDOW_Y("MAIN_WINDOW_Y", 20, -30000, 30000),
      LATERAL_RANGE("LATERAL_RANGE", 40, 2, 100),
      AIRPORT_RANGE("AIRPORT_RANGE", 20, 8, 30),
      AUTO_RANGE_ABOVE_HEIGHT("AUTO_RANGE_ABOVE_HEIGHT", 49000, 18000, 49000),
      AIRPORT_HEIGHT("AIRPORT_HEIGHT", 18000, 2000, 45000),
      LAST_EPOCH_TIME("LAST_EPOCH_TIME:", 0, 0, 2147483647),
      HOLDING_THRESHOLD_METERS("HOLDING_THRESHOLD_METERS", 250, 10, 4000),
      MAX_HOLDING_MINUTES("MAX_HOLDING_MINUTES", 20, 1, 60),
      CUSTOM_MAX_PARK("CUSTOM_MAX_PARK", -1, -1, 500),
      MAX_LIVE("MAX_LIVE", -1, -1, 300),
      MAX_FIT("MAX_FIT", 47, 0, 47),
      P3D_VERSION("P3D_VERSION", 5, 5, 6),

      MATCHING_DEPTH("MATCHING_DEPTH", 4, {1, 2, 3, 4}, 32808, 203),
      RANGE("RANGE", 40, {2, 3, 4, 5, 6, 8, 10, 12, 14, 16, 18, 20, 25, 30, 35, 40, 50, 65, 80, 100}, 32818, 231),
      AR_ABOVE_HEIGHT("AR_ABOVE_HEIGHT", 48000, lf_steps(18000, 48000, 3000), 32820, 231),
      MAX_PARK_SEL("MAX_PARK_SEL", 500, lf_maxCountValues(), 32848, 315),
      MAX_LIVE_SEL("MAX_LIVE_SEL", 500, lf_maxCountValues(), 32849, 315),
      AIRP_RANGE("AIRP_RANGE", 20, {5, 10, 15, 20, 25, 30}, 32840, 343),
      AIRP_HEIGHT("AIRP_HEIGHT", 18000, {2000, 4000, 6000, 8000, 10000, 12000, 14000, 16000, 18000, 36000, 48000},
                  32841, 343),
      TIME_SHIFT_DAYS("TIME_SHIFT_DAYS", 0, lf_steps(0, 13, 1), 32858, 231),
      TIME_SHIFT_HOURS("TIME_SHIFT_HOURS", 0, lf_steps(0, 23, 1), 32859, 259),
      TIME_SHIFT_MINS("TIME_SHIFT_MINS", 0, lf_steps(0, 59, 1), 32860, 287),
      parking_percentage("parking_percentage", 0, lf_steps(0, 100, 5), 32850, 371),

      MAX_FIT_FL("MAX_FIT_FL", 21.0F,
                 {0.5F, 1.0F, 1.5F, 2.0F, 2.5F, 3.0F, 3.5F, 4.0F, 4.5F, 5.0F, 6.0F, 7.0F, 8.0F, 9.0F, 10.0F, 12.0F,
                  15.0F, 18.0F, 21.0F, 24.0F},
                 32854, 371),

      PROGRAM_VERSION("PROGRAM_VERSION", ""),
      SIM_INSTALL_PATH("SIM_INSTALL_PATH", ""),
      lfolder{StringParameter{"lfolder0", ""}, StringParameter{"lfolder1", ""}, StringParameter{"lfolder2", ""},
              StringParameter{"lfolder3", ""}, StringParameter{"lfolder4", ""}, StringParameter{"lfolder5", ""},
              StringParameter{"lfolder6", ""}, StringParameter{"lfolder7", ""}, StringParameter{"lfolder8", ""},
              StringParameter{"lfolder9", ""}},
      afolder{StringParameter{"afolder0", ""}, StringParameter{"afolder1", ""}, StringParameter{"afolder2", ""},
              StringParameter{"afolder3", ""}, StringParameter{"afolder4", ""}, StringParameter{"afolder5", ""},
              StringParameter{"afolder6", ""}, StringParameter{"afolder7", ""}, StringParameter{"afolder8", ""},
              StringParameter{"afolder9", ""}},
      AIG_VERSION("AIG_VERSION", ""),
      DBASE_VERSION("DBASE_VERSION", ""),
      AIRPORTS_VERSION("AIRPORTS_VERSION", ""),
      DESTINATION("DESTINATION", "", 32839, 343),
      RT_API_URL("RT_API_URL", "https://rtw.flyrealtraffic.com"),
      DOWNLOAD_SERVER_URL("DOWNLOAD_SERVER_URL", ""),

      BLOCK_CALLSIGN("BLOCK_CALLSIGN", "", 32828, 259),

      ALL_INSTALL_PATH("ALL_INSTALL_PATH", "", 32788, 119),
      CALLSIGN_2_OBJECTID("CALLSIGN_2_OBJECTID", "", sharedCallsignList(), 32831, 259) {}

// Initialisation of the local static runs once even when several threads arrive together. The
// Settings constructor must not call this function, since re-entering the initialisation is
// undefined.
Settings& gf_settings() {
    static Settings settings;
    return settings;
}

MetaItems::MetaItems()
    : author("author", ""),
      version("version", ""),
      date("date", ""),
      copyright("copyright", "Copyright (C) the VLMR_P3D authors. All rights reserved."),
      P3D("P3D", ""),
      MSFS("MSFS", "") {}

MetaItems& gf_metaItems() {
    static MetaItems items;
    return items;
}

const std::vector<std::string>& gf_perAirportKeys() {
    static const std::vector<std::string> keys = [] {
        auto& s = gf_settings();
        return std::vector<std::string>{s.LATERAL_RANGE.name, s.AUTO_RANGE.name, s.INITIAL_LOAD_ONLY.name,
                                        s.PARK_SOFT.name,     s.parking_percentage.name, s.MAX_FIT.name,
                                        s.WEEK.name,          s.RT_PARKTRAFFIC_ONLY.name, s.LEARN_SOFT.name,
                                        s.MAX_LIVE.name};
    }();
    return keys;
}

std::filesystem::path parametersPath() { return dataFolder() / "parameters.xml"; }

// u8string() yields char8_t text, which does not convert to std::string, so the bytes are copied
// unchanged. The named local matters: both iterators must come from the same string.
std::string parametersPathUtf8() {
    const auto u8 = parametersPath().u8string();
    return {u8.begin(), u8.end()};
}

}  // namespace qdx
