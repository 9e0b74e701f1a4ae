#pragma once
// Every setting of the program: one process-wide object per key of parameters.xml.
// Numbers and yes/no values are atomics and texts sit behind a lock, because the window
// thread changes them while the worker, reader and SimConnect threads read them.
// A setting's kind is known from the list it is handled in, never from a run-time test.
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/control_port.h"

namespace pugi {
class xml_document;
class xml_node;
}  // namespace pugi

namespace qdx {

// The base of every setting and of every command button: the key in parameters.xml,
// or the caption of a button.
class Parameter {
public:
    explicit Parameter(std::string name) : name(std::move(name)) {}
    virtual ~Parameter() = default;
    Parameter(const Parameter&) = delete;
    Parameter& operator=(const Parameter&) = delete;

    const std::string name;
};

class IntParameter : public Parameter {
public:
    IntParameter(std::string name, std::int32_t defaultValue, std::int32_t minimum, std::int32_t maximum)
        : Parameter(std::move(name)), defaultValue(defaultValue), minimum(minimum), maximum(maximum),
          current_(defaultValue) {}

    std::int32_t value() const { return current_.load(std::memory_order_relaxed); }
    void setValue(std::int32_t v) { current_.store(v, std::memory_order_relaxed); }
    std::int32_t clamp(std::int32_t v) const { return v < minimum ? minimum : (v > maximum ? maximum : v); }

    // Reads the entry from a loaded parameters.xml (clamped to the limits); false when it
    // is missing, and the default is taken. Logs the value only when asked to.
    bool readXml(const pugi::xml_document& doc, bool log);
    // Appends the entry with its default under `parameters` and takes the default.
    void writeDefault(pugi::xml_node parameters);
    void logValue() const;

    const std::int32_t defaultValue;
    const std::int32_t minimum;
    const std::int32_t maximum;

private:
    std::atomic<std::int32_t> current_;
};

class FloatParameter : public Parameter {
public:
    FloatParameter(std::string name, float defaultValue, float minimum, float maximum)
        : Parameter(std::move(name)), defaultValue(defaultValue), minimum(minimum), maximum(maximum),
          current_(defaultValue) {}

    float value() const { return current_.load(std::memory_order_relaxed); }
    void setValue(float v) { current_.store(v, std::memory_order_relaxed); }

    const float defaultValue;
    const float minimum;
    const float maximum;

private:
    std::atomic<float> current_;
};

class BoolParameter : public Parameter {
public:
    BoolParameter(std::string name, bool defaultValue)
        : Parameter(std::move(name)), defaultValue(defaultValue), current_(defaultValue) {}

    bool value() const { return current_.load(std::memory_order_relaxed); }
    void setValue(bool v) { current_.store(v, std::memory_order_relaxed); }

    bool readXml(const pugi::xml_document& doc);
    void writeDefault(pugi::xml_node parameters);
    void logValue() const;

    const bool defaultValue;

private:
    std::atomic<bool> current_;
};

class StringParameter : public Parameter {
public:
    StringParameter(std::string name, std::string defaultValue)
        : Parameter(std::move(name)), defaultValue(defaultValue), current_(std::move(defaultValue)) {}

    std::string value() const {
        std::lock_guard lock(mutex_);
        return current_;
    }
    void setValue(std::string v) {
        std::lock_guard lock(mutex_);
        current_ = std::move(v);
    }

    bool readXml(const pugi::xml_document& doc);
    // As readXml, but logs only a value that is not empty.
    bool readFolderXml(const pugi::xml_document& doc);
    void writeDefault(pugi::xml_node parameters);

    const std::string defaultValue;

private:
    mutable std::mutex mutex_;
    std::string current_;
};

// The window part of a setting or button. The window reaches its control by identifier
// through the ControlPort; the handles stay inside the window layer.
class OptionControl {
public:
    OptionControl(ControlId controlId, std::int32_t row) : controlId(controlId), row(row) {}
    virtual ~OptionControl() = default;

    const ControlId controlId;  // the command identifier the control sends
    const std::int32_t row;     // y of the control's row in the options band
};

// A check box.
class BoolControlParameter : public BoolParameter, public OptionControl {
public:
    BoolControlParameter(std::string name, bool defaultValue, ControlId id, std::int32_t row)
        : BoolParameter(std::move(name), defaultValue), OptionControl(id, row) {}
    // Sets the check mark from the current value.
    void setCheckMark() const;
};

// A drop-down list of numbers; the limits are the first and the last allowed value.
class IntControlParameter : public IntParameter, public OptionControl {
public:
    IntControlParameter(std::string name, std::int32_t defaultValue, std::vector<std::int32_t> allowed,
                        ControlId id, std::int32_t row);
    // Selects the list entry showing the current value.
    void setControlText() const;
    // Index of the allowed value, -1 when it is none of them.
    int indexOf(std::int32_t v) const;

    const std::vector<std::int32_t> allowedValues;
};

class FloatControlParameter : public FloatParameter, public OptionControl {
public:
    FloatControlParameter(std::string name, float defaultValue, std::vector<float> allowed, ControlId id,
                          std::int32_t row);
    int indexOf(float v) const;

    const std::vector<float> allowedValues;
};

// An edit box.
class StringControlParameter : public StringParameter, public OptionControl {
public:
    StringControlParameter(std::string name, std::string defaultValue, ControlId id, std::int32_t row)
        : StringParameter(std::move(name), std::move(defaultValue)), OptionControl(id, row) {}
    // Writes the current value into the edit box.
    void setControlText() const;
};

// A list of texts shared between the traffic engine (which refills it) and the window
// (which shows it); every access is under its own lock.
class SharedTextList {
public:
    explicit SharedTextList(std::vector<std::string> texts) : texts_(std::move(texts)) {}
    std::vector<std::string> snapshot() const {
        std::lock_guard lock(mutex_);
        return texts_;
    }
    void assign(std::vector<std::string> texts) {
        std::lock_guard lock(mutex_);
        texts_ = std::move(texts);
    }

private:
    mutable std::mutex mutex_;
    std::vector<std::string> texts_;
};

// The callsigns of the live aircraft that can be blocked; holds one empty text until
// the traffic engine fills it.
std::shared_ptr<SharedTextList> sharedCallsignList();

// A drop-down list of texts.
class StringListControlParameter : public StringControlParameter {
public:
    StringListControlParameter(std::string name, std::string defaultValue, std::shared_ptr<SharedTextList> list,
                               ControlId id, std::int32_t row)
        : StringControlParameter(std::move(name), std::move(defaultValue), id, row), list(std::move(list)) {}

    const std::shared_ptr<SharedTextList> list;
};

// The table of settings. Built at first use, so that objects of other files may rely on
// it whatever the order of static initialisation.
struct Settings {
    Settings();
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    // Yes/no settings with a check box, stored, in load order.
    BoolControlParameter SIM_TIME;
    BoolControlParameter KEEP_SIM_TIME_PAR;
    BoolControlParameter RT_PARKTRAFFIC_ONLY;
    BoolControlParameter COLLISION_USER_AIR;
    BoolControlParameter COLLISION_USER_GND;
    BoolControlParameter COLLISION_LIVE_PARKED_GND;
    BoolControlParameter SUPPRESS_STUB;
    BoolControlParameter LOG;
    BoolControlParameter ALWAYS_ON_TOP;
    BoolControlParameter SCAN_LIVERIES;
    BoolControlParameter LIG_PRIORITIZE;
    BoolControlParameter AIRBORNE_ONLY;
    BoolControlParameter SCAN_AIRPORTS;
    BoolControlParameter LIGHT_AIRCRAFT;
    BoolControlParameter HELICOPTERS;
    BoolControlParameter HIGH_PERF_AIRCRAFT;
    BoolControlParameter NAV_LIGHTS_WHILE_PARKED;
    BoolControlParameter AUTO_RANGE;
    BoolControlParameter LEARN_SOFT;
    BoolControlParameter STRAIGHT_PBS_ONLY;
    BoolControlParameter PARK_SOFT;
    BoolControlParameter WEEK;
    BoolControlParameter INITIAL_LOAD_ONLY;
    BoolControlParameter GUID_CHANGES;

    // Hidden numbers, stored, in load order; edited in parameters.xml only.
    IntParameter CUSTOM_PARKING_PERCENTAGE;
    IntParameter MAIN_WINDOW_X;
    IntParameter MAIN_WINDOW_Y;
    IntParameter LATERAL_RANGE;
    IntParameter AIRPORT_RANGE;
    IntParameter AUTO_RANGE_ABOVE_HEIGHT;
    IntParameter AIRPORT_HEIGHT;
    IntParameter LAST_EPOCH_TIME;  // key "LAST_EPOCH_TIME:" (the colon is part of it)
    IntParameter HOLDING_THRESHOLD_METERS;
    IntParameter MAX_HOLDING_MINUTES;
    IntParameter CUSTOM_MAX_PARK;
    IntParameter MAX_LIVE;
    IntParameter MAX_FIT;  // half hours
    IntParameter P3D_VERSION;

    // Numbers with a drop-down list; all but parking_percentage are stored, in load order.
    IntControlParameter MATCHING_DEPTH;
    IntControlParameter RANGE;
    IntControlParameter AR_ABOVE_HEIGHT;
    IntControlParameter MAX_PARK_SEL;
    IntControlParameter MAX_LIVE_SEL;
    IntControlParameter AIRP_RANGE;
    IntControlParameter AIRP_HEIGHT;
    IntControlParameter TIME_SHIFT_DAYS;
    IntControlParameter TIME_SHIFT_HOURS;
    IntControlParameter TIME_SHIFT_MINS;
    IntControlParameter parking_percentage;  // per airport, not stored

    // Hours, derived from MAX_FIT; not stored.
    FloatControlParameter MAX_FIT_FL;

    // Texts, stored, in load order.
    StringParameter PROGRAM_VERSION;
    StringParameter SIM_INSTALL_PATH;
    std::array<StringParameter, 10> lfolder;  // lfolder0 .. lfolder9, added by the user only
    std::array<StringParameter, 10> afolder;  // afolder0 .. afolder9, added by the user only
    StringParameter AIG_VERSION;
    StringParameter DBASE_VERSION;
    StringParameter AIRPORTS_VERSION;
    StringControlParameter DESTINATION;
    // The service base addresses, hidden: edited in parameters.xml only.
    StringParameter RT_API_URL;           // RealTraffic API; /v4/auth and the others follow it
    StringParameter DOWNLOAD_SERVER_URL;  // empty: no download server configured

    // The edit-box text, stored.
    StringControlParameter BLOCK_CALLSIGN;

    // Not stored.
    StringControlParameter ALL_INSTALL_PATH;
    StringListControlParameter CALLSIGN_2_OBJECTID;
};

Settings& gf_settings();

// The names of the rows of the meta block of the program's XML files; author, version
// and date hold the values of the last block read. Not settings.
struct MetaItems {
    MetaItems();
    MetaItems(const MetaItems&) = delete;
    MetaItems& operator=(const MetaItems&) = delete;

    StringParameter author;
    StringParameter version;
    StringParameter date;
    StringParameter copyright;
    StringParameter P3D;
    StringParameter MSFS;
};

MetaItems& gf_metaItems();

// The keys of the settings that airport stand files carry per airport, in file order.
const std::vector<std::string>& gf_perAirportKeys();

// The traffic range in nautical miles, and the radius in metres within which the engine
// asks the simulator for aircraft; both set by gf_setRange.
inline constinit std::atomic<double> rangeNm{40.0};
inline constinit std::atomic<std::int32_t> rangeMetres{40 * 1852};

// parameters.xml in the data folder.
std::filesystem::path parametersPath();
std::string parametersPathUtf8();

}  // namespace qdx
