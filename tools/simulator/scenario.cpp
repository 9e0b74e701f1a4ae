/*
 * Turns a JSON scenario file into a Scenario and checks its values while loading, so that mistakes
 * show before the simulator runs. gf_loadScenario reads and parses the file, then gf_parseScenario
 * goes through the sections with lf_get and lf_text, which supply fallbacks for missing keys. The
 * text encoding is settled first because the texts are converted with it. Objects and trajectories
 * have their own parsers, shared between the main sections and the scripted events. A failed check
 * throws std::runtime_error with the place in the document.
 */
#include "scenario.h"

#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>
#include <stdexcept>

#include <fmt/format.h>

namespace qdx::sim {

namespace {

using nlohmann::json;

// Being noreturn, it lets functions such as lf_isHelicopter end in a call to it without a return
// value. The place is written as a path, such as "models[2].type".
[[noreturn]] void lf_fail(const std::string& where, const std::string& what) {
    throw std::runtime_error(fmt::format("scenario: {}: {}", where, what));
}

// Only a missing key gives the fallback; a key with null or a value of the wrong type is an error.
// T is deduced from the fallback unless it is spelled out, so 0.0 reads a double and 0 an int, and
// unsigned fields have to name their type.
template <class T>
T lf_get(const json& j, const char* key, T fallback, const std::string& where) {
    if (!j.contains(key)) return fallback;
    try {
        return j.at(key).get<T>();
    } catch (const json::exception& e) {
        lf_fail(where + "." + key, e.what());
    }
}

std::string lf_fromHex(const std::string& hex, const std::string& where) {
    // An even length also guarantees that hex[i + 1] exists in the loop below.
    if (hex.size() % 2 != 0) lf_fail(where, "odd number of hex digits");
    std::string out;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const auto digit = [&](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            lf_fail(where, "not a hex digit");
        };
        // Two digits make one byte: "E9" is 14 * 16 + 9 = 233. Both cases of letters are accepted,
        // and an empty text gives no bytes.
        out.push_back(static_cast<char>(digit(hex[i]) * 16 + digit(hex[i + 1])));
    }
    return out;
}

// A text field: "<key>Hex" gives raw bytes, "<key>" UTF-8 text in the scenario's encoding.
std::string lf_text(const json& j, const std::string& key, const std::string& fallback, const std::string& enc,
                    const std::string& where) {
    const std::string hexKey = key + "Hex";
    // The hex form wins when both keys are present and skips the conversion. It can therefore
    // carry bytes that are not valid UTF-8, which a JSON string cannot.
    if (j.contains(hexKey)) return lf_fromHex(lf_get<std::string>(j, hexKey.c_str(), "", where), where + "." + hexKey);
    // The fallback is converted as well, so defaults must be written in UTF-8; the registered sign
    // in the default simulator name becomes the single byte 0xAE under "latin1".
    return gf_encodeText(lf_get<std::string>(j, key.c_str(), fallback, where), enc);
}

// A missing type means an aeroplane; any other word is refused, so a misspelt "helicopter" does
// not pass as an aeroplane.
bool lf_isHelicopter(const json& j, const std::string& where) {
    const std::string type = lf_get<std::string>(j, "type", "aircraft", where);
    if (type == "aircraft") return false;
    if (type == "helicopter") return true;
    lf_fail(where + ".type", "must be \"aircraft\" or \"helicopter\"");
}

// Radians win when both keys are given. The result is in degrees either way: 0.05 rad becomes
// about 2.86.
double lf_pitchDeg(const json& j, const std::string& where) {
    if (j.contains("staticPitchRad")) return lf_get<double>(j, "staticPitchRad", 0.0, where) * 180.0 / std::numbers::pi;
    return lf_get<double>(j, "staticPitchDeg", 0.0, where);
}

TrajectoryPoint lf_point(const json& j, const std::string& where) {
    TrajectoryPoint p;
    p.t = lf_get(j, "t", 0.0, where);
    p.lat = lf_get(j, "lat", 0.0, where);
    p.lon = lf_get(j, "lon", 0.0, where);
    p.altFt = lf_get(j, "altFt", 0.0, where);
    p.aglFt = lf_get(j, "aglFt", 0.0, where);
    p.headingDeg = lf_get(j, "headingDeg", 0.0, where);
    p.pitchDeg = lf_get(j, "pitchDeg", 0.0, where);
    p.bankDeg = lf_get(j, "bankDeg", 0.0, where);
    p.groundSpeedKt = lf_get(j, "groundSpeedKt", 0.0, where);
    // Falls back to the ground speed read just above, so the order of these two lines matters.
    p.airspeedKt = lf_get(j, "airspeedKt", p.groundSpeedKt, where);
    p.verticalSpeedFps = lf_get(j, "verticalSpeedFps", 0.0, where);
    // Without the key, the height decides: 5 ft counts as on the ground, 10 ft as in the air. A
    // point that gives neither is on the ground, as aglFt is then 0.
    p.onGround = lf_get(j, "onGround", p.aglFt < 10.0, where);
    if (std::abs(p.lat) > 90.0 || std::abs(p.lon) > 180.0) lf_fail(where, "position out of range");
    return p;
}

ObjectSpec lf_object(const json& j, const std::string& enc, const std::string& where) {
    ObjectSpec o;
    // Here and for altFt the field is set only if the key is there, so a missing value is left as
    // ObjectSpec starts it and is not replaced by a zero.
    if (j.contains("id")) o.id = lf_get<std::uint32_t>(j, "id", 0, where);
    o.title = lf_text(j, "title", "Scenario Aircraft", enc, where);
    o.helicopter = lf_isHelicopter(j, where);
    o.atcId = lf_text(j, "atcId", "", enc, where);
    o.lat = lf_get(j, "lat", 0.0, where);
    o.lon = lf_get(j, "lon", 0.0, where);
    if (j.contains("altFt")) o.altFt = lf_get(j, "altFt", 0.0, where);
    o.aglFt = lf_get(j, "aglFt", 0.0, where);
    o.headingDeg = lf_get(j, "headingDeg", 0.0, where);
    o.speedKt = lf_get(j, "speedKt", 0.0, where);
    o.staticCgFt = lf_get(j, "staticCgFt", 5.0, where);
    o.staticPitchDeg = lf_pitchDeg(j, where);
    return o;
}

}  // namespace

// Any encoding name other than "utf8" means Latin-1. The input must be well-formed UTF-8, because
// the lead byte alone sets the length and continuation bytes are not checked.
std::string gf_encodeText(const std::string& utf8, const std::string& encoding) {
    if (encoding == "utf8") return utf8;
    // Latin-1: every code point up to U+00FF is one byte; others become '?'.
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        std::uint32_t cp = 0;
        std::size_t n = 1;
        if (c < 0x80) {
            cp = c;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1Fu;
            n = 2;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0Fu;
            n = 3;
        } else {
            cp = c & 0x07u;
            n = 4;
        }
        // A sequence cut off by the end of the text is shortened, so the reads below stay inside
        // the string and the loop still ends.
        if (i + n > utf8.size()) n = utf8.size() - i;
        // Each further byte adds six bits: C3 A9 starts as 3 and becomes 3 * 64 + 0x29 = 0xE9, one
        // byte. The euro sign, E2 82 AC, becomes 0x20AC and leaves as a single '?'.
        for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3Fu);
        out.push_back(cp <= 0xFF ? static_cast<char>(cp) : '?');
        i += n;
    }
    return out;
}

Scenario gf_parseScenario(const json& j) {
    if (!j.is_object()) lf_fail("top", "must be an object");
    Scenario s;
    // Must come before any lf_text call, all of which need it. Checking it here matters because
    // gf_encodeText would take an unknown name for Latin-1.
    const std::string enc = lf_get<std::string>(j, "textEncoding", "latin1", "top");
    if (enc != "latin1" && enc != "utf8") lf_fail("textEncoding", "must be \"latin1\" or \"utf8\"");
    s.textEncoding = enc;

    // A missing section becomes an empty object, so every lf_get on it yields its fallback. The
    // other optional sections are handled the same way.
    const json sim = j.value("simulator", json::object());
    s.nameBytes = lf_text(sim, "name", "Lockheed Martin\u00AE Prepar3D\u00AE v5", enc, "simulator");
    if (sim.contains("version")) {
        const auto v = lf_get<std::vector<std::uint32_t>>(sim, "version", {}, "simulator");
        if (v.size() != 4) lf_fail("simulator.version", "needs four numbers");
        for (int i = 0; i < 4; ++i) s.version[i] = v[static_cast<std::size_t>(i)];
    }
    s.fps = lf_get(sim, "fps", 30.0, "simulator");
    // Written as a negated range, so that a value which compares false with everything, such as
    // NaN, would fail as well.
    if (!(s.fps >= 1.0 && s.fps <= 1000.0)) lf_fail("simulator.fps", "must be 1 to 1000");
    // Defaults to the fps just read, so it must follow that line.
    s.reportedFrameRate = lf_get(sim, "reportedFrameRate", s.fps, "simulator");
    s.speed = lf_get(sim, "speed", 1.0, "simulator");
    if (!(s.speed > 0.0 && s.speed <= 1000.0)) lf_fail("simulator.speed", "must be above 0");
    s.framesWhenNotRunning = lf_get(sim, "framesWhenNotRunning", false, "simulator");
    s.secondDataWhenNotRunning = lf_get(sim, "secondDataWhenNotRunning", true, "simulator");
    s.flightLoadedAsEvent = lf_get(sim, "flightLoadedAsEvent", false, "simulator");
    s.running = lf_get(j, "running", true, "top");
    s.paused = lf_get(j, "paused", false, "top");

    const json user = j.value("user", json::object());
    // The fallbacks in this block are the values the Scenario was constructed with, so defaults
    // for the user are changed in its type, not here.
    s.user.title = lf_text(user, "title", s.user.title, enc, "user");
    s.user.atcModel = lf_text(user, "atcModel", s.user.atcModel, enc, "user");
    s.user.atcId = lf_text(user, "atcId", s.user.atcId, enc, "user");
    s.user.helicopter = lf_isHelicopter(user, "user");
    s.user.staticCgFt = lf_get(user, "staticCgFt", s.user.staticCgFt, "user");
    s.user.staticPitchDeg = lf_pitchDeg(user, "user");
    s.user.lights = lf_get<std::uint32_t>(user, "lights", 0, "user");
    const json zulu = user.value("zulu", json::object());
    s.user.zuluTime = lf_get<std::int64_t>(zulu, "time", s.user.zuluTime, "user.zulu");
    s.user.zuluDayOfYear = lf_get<std::int64_t>(zulu, "dayOfYear", s.user.zuluDayOfYear, "user.zulu");
    s.user.zuluYear = lf_get<std::int64_t>(zulu, "year", s.user.zuluYear, "user.zulu");
    // The time is in seconds of the day, 0 to 86399. The day starts at 1, and 366 is accepted
    // whatever the year.
    if (s.user.zuluTime < 0 || s.user.zuluTime >= 86400 || s.user.zuluDayOfYear < 1 || s.user.zuluDayOfYear > 366)
        lf_fail("user.zulu", "time or day out of range");
    if (user.contains("trajectory")) s.user.trajectory = gf_parseTrajectory(user.at("trajectory"), "user.trajectory");
    // Covers both a missing key and an empty list, so the user's trajectory holds at least one
    // point after loading. With a staticCgFt of 5 the default point has altFt 369 and aglFt 5.
    if (s.user.trajectory.empty()) {
        TrajectoryPoint p;
        p.lat = 50.0379;
        p.lon = 8.5622;
        p.altFt = 364.0 + s.user.staticCgFt;
        p.aglFt = s.user.staticCgFt;
        s.user.trajectory.push_back(p);
    }

    if (j.contains("models")) {
        const json& ms = j.at("models");
        if (!ms.is_array()) lf_fail("models", "must be a list");
        for (std::size_t i = 0; i < ms.size(); ++i) {
            const std::string where = fmt::format("models[{}]", i);
            ModelSpec m;
            m.title = lf_text(ms[i], "title", "", enc, where);
            if (m.title.empty()) lf_fail(where, "needs a title");
            m.helicopter = lf_isHelicopter(ms[i], where);
            m.staticCgFt = lf_get(ms[i], "staticCgFt", 5.0, where);
            m.staticPitchDeg = lf_pitchDeg(ms[i], where);
            m.atcModel = lf_text(ms[i], "atcModel", "", enc, where);
            s.models.push_back(std::move(m));
        }
    }

    const json terrain = j.value("terrain", json::object());
    s.terrainFt = lf_get(terrain, "elevationFt", 0.0, "terrain");
    if (terrain.contains("grid")) {
        const json& g = terrain.at("grid");
        TerrainGrid grid;
        grid.lat0 = lf_get(g, "lat0", 0.0, "terrain.grid");
        grid.lon0 = lf_get(g, "lon0", 0.0, "terrain.grid");
        grid.dLat = lf_get(g, "dLat", 0.0, "terrain.grid");
        grid.dLon = lf_get(g, "dLon", 0.0, "terrain.grid");
        grid.rows = lf_get(g, "rows", 0, "terrain.grid");
        grid.cols = lf_get(g, "cols", 0, "terrain.grid");
        grid.elevationsFt = lf_get<std::vector<double>>(g, "elevationsFt", {}, "terrain.grid");
        // The counts are tested for being positive before the product is cast to an unsigned size.
        // A grid of 3 rows and 4 columns needs exactly 12 elevations.
        if (grid.rows <= 0 || grid.cols <= 0 || grid.rows * grid.cols > 1'000'000 || grid.dLat <= 0 ||
            grid.dLon <= 0 || grid.elevationsFt.size() != static_cast<std::size_t>(grid.rows * grid.cols))
            lf_fail("terrain.grid", "needs rows * cols elevations and positive cell sizes");
        s.grid = std::move(grid);
    }

    const json ai = j.value("ai", json::object());
    // Two forms are accepted: [2, 8] gives a minimum of 2 and a maximum of 8, while a plain 5 sets
    // both to 5. A missing key uses the default minimum for both.
    if (ai.contains("createDelayFrames") && ai.at("createDelayFrames").is_array()) {
        const auto range = lf_get<std::vector<std::uint32_t>>(ai, "createDelayFrames", {}, "ai");
        if (range.size() != 2 || range[0] > range[1])
            lf_fail("ai.createDelayFrames", "needs one number or [min, max] with min <= max");
        s.createDelayFramesMin = range[0];
        s.createDelayFramesMax = range[1];
    } else {
        s.createDelayFramesMin = s.createDelayFramesMax =
            lf_get<std::uint32_t>(ai, "createDelayFrames", s.createDelayFramesMin, "ai");
    }
    // Testing the maximum is enough, as both branches leave the minimum no greater than it.
    if (s.createDelayFramesMax > 100000) lf_fail("ai.createDelayFrames", "at most 100000");
    s.addedAfterRangeRequestShare = lf_get(ai, "addedAfterRangeRequest", 0.0, "ai");
    if (!(s.addedAfterRangeRequestShare >= 0.0 && s.addedAfterRangeRequestShare <= 1.0))
        lf_fail("ai.addedAfterRangeRequest", "must be 0 to 1");
    s.createSeed = lf_get<std::uint32_t>(ai, "createSeed", s.createSeed, "ai");
    s.removeOnlyOwn = lf_get(ai, "removeOnlyOwn", true, "ai");
    s.foreignRemovalException = lf_get<std::uint32_t>(ai, "foreignRemovalException", s.foreignRemovalException, "ai");
    s.objectLimit = lf_get<std::uint32_t>(ai, "objectLimit", s.objectLimit, "ai");
    if (s.objectLimit > 100000) lf_fail("ai.objectLimit", "at most 100000");
    s.limitException = lf_get<std::uint32_t>(ai, "limitException", s.limitException, "ai");
    s.aiIdBase = lf_get<std::uint32_t>(ai, "idBase", s.aiIdBase, "ai");
    if (s.aiIdBase < 2) lf_fail("ai.idBase", "must be above the user aircraft's id 1");
    s.reuseIds = lf_get(ai, "reuseIds", false, "ai");
    s.tailNumberMax = lf_get<std::size_t>(ai, "tailNumberMax", s.tailNumberMax, "ai");
    s.aiDriftKnots = lf_get(ai, "driftKnots", s.aiDriftKnots, "ai");
    s.releasedSinkFps = lf_get(ai, "releasedSinkFps", 0.0, "ai");
    s.flapsReturnsControl = lf_get(ai, "flapsReturnsControl", false, "ai");
    s.removeOnClose = lf_get(ai, "removeOnClose", true, "ai");

    const json fp = j.value("flightPlans", json::object());
    s.airports = lf_get<std::vector<std::string>>(fp, "airports", {}, "flightPlans");
    s.rejectUnknownAirports = lf_get(fp, "rejectUnknownAirports", false, "flightPlans");

    if (j.contains("objects")) {
        const json& os = j.at("objects");
        if (!os.is_array()) lf_fail("objects", "must be a list");
        for (std::size_t i = 0; i < os.size(); ++i)
            s.objects.push_back(lf_object(os[i], enc, fmt::format("objects[{}]", i)));
    }

    if (j.contains("events")) {
        const json& es = j.at("events");
        if (!es.is_array()) lf_fail("events", "must be a list");
        // An action has to be listed here to load at all, so a new one needs an entry as well as
        // its handling.
        static const char* const kActions[] = {"sim",       "pause",        "positionChanged", "flightLoaded",
                                               "teleport",  "quit",         "crash",           "failCall",
                                               "exception", "addObject",    "removeObject",    "frameRate",
                                               "trajectory"};
        for (std::size_t i = 0; i < es.size(); ++i) {
            const std::string where = fmt::format("events[{}]", i);
            ScriptedEvent e;
            if (es[i].contains("at")) e.at = lf_get(es[i], "at", 0.0, where);
            if (es[i].contains("atFrame")) e.atFrame = lf_get<std::uint64_t>(es[i], "atFrame", 0, where);
            e.onCue = lf_get(es[i], "onCue", false, where);
            // A cued event has no time of its own, so a mixture is refused. "at" and "atFrame"
            // together are allowed, and an event with none of the three is an error.
            if (e.onCue && (e.at || e.atFrame)) lf_fail(where, "\"onCue\" takes no \"at\" or \"atFrame\"");
            if (!e.at && !e.atFrame && !e.onCue) lf_fail(where, "needs \"at\", \"atFrame\" or \"onCue\"");
            e.action = lf_get<std::string>(es[i], "action", "", where);
            bool known = false;
            for (const char* a : kActions) known = known || e.action == a;
            if (!known) lf_fail(where + ".action", fmt::format("unknown action '{}'", e.action));
            // The whole JSON object is kept, so keys special to an action travel with the event.
            // Apart from the two actions below, they are not checked here.
            e.args = es[i];
            if (e.action == "trajectory") {
                // Checked now, like an added object; a trajectory needs at least one point.
                const auto points = gf_parseTrajectory(e.args.value("points", json()), where + ".points");
                // gf_parseTrajectory accepts an empty list, so that case is tested here. Missing
                // points arrive as null and already fail there as not being a list.
                if (points.empty()) lf_fail(where + ".points", "needs at least one point");
            }
            if (e.action == "addObject") {
                // Checked now so that a bad object fails at load time, not in the middle of a run.
                (void)lf_object(e.args.value("object", json::object()), enc, where + ".object");
                // The event keeps the object as JSON, to be parsed again when it is added;
                // gf_parseObjectSpec then needs the encoding, so it is stored alongside.
                e.args["encoding"] = enc;
            }
            s.events.push_back(std::move(e));
        }
    }

    // The way a simulator starts: no flight, then the flight is loaded, then it runs.
    if (j.contains("startup")) {
        const json& st = j.at("startup");
        if (!st.is_object()) lf_fail("startup", "must be an object");
        const double loadedAt = lf_get(st, "flightLoadedAt", 1.0, "startup");
        // An empty startup object loads the flight at 1 s and runs at 2 s. Giving only
        // flightLoadedAt as 3 moves the start of running to 4.
        const double runningAt = lf_get(st, "runningAt", loadedAt + 1.0, "startup");
        if (!(loadedAt >= 0.0 && runningAt >= loadedAt)) lf_fail("startup", "needs 0 <= flightLoadedAt <= runningAt");
        // Overrides the "running" key read earlier, so this block must stay after it.
        s.running = false;
        ScriptedEvent loaded;
        loaded.at = loadedAt;
        loaded.action = "flightLoaded";
        // Carries the action name too, giving the event the same shape as one read from the file.
        loaded.args = json{{"action", "flightLoaded"},
                           {"file", lf_get<std::string>(st, "file", "Flights\\Stand-in.fxml", "startup")}};
        ScriptedEvent runs;
        runs.at = runningAt;
        runs.action = "sim";
        runs.args = json{{"action", "sim"}, {"running", true}};
        // Both are appended behind the scripted events, whatever their times, so the list is not
        // sorted by time.
        s.events.push_back(std::move(loaded));
        s.events.push_back(std::move(runs));
    }

    const json trace = j.value("trace", json::object());
    s.traceMaxLines = lf_get<std::size_t>(trace, "maxLines", s.traceMaxLines, "trace");
    return s;
}

Scenario gf_loadScenario(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error(fmt::format("scenario: cannot read {}", file.string()));
    std::ostringstream ss;
    ss << in.rdbuf();
    json j;
    try {
        j = json::parse(ss.str());
    } catch (const json::exception& e) {
        // Syntax errors are rethrown with the file name. Errors found by gf_parseScenario below
        // lie outside this try and name the place in the document instead.
        throw std::runtime_error(fmt::format("scenario: {}: {}", file.string(), e.what()));
    }
    return gf_parseScenario(j);
}

// An empty list is returned as it is, and callers decide: the user aircraft gets a default point,
// a trajectory event is refused.
std::vector<TrajectoryPoint> gf_parseTrajectory(const nlohmann::json& j, const std::string& where) {
    if (!j.is_array()) lf_fail(where, "must be a list");
    std::vector<TrajectoryPoint> points;
    for (std::size_t i = 0; i < j.size(); ++i) points.push_back(lf_point(j[i], fmt::format("{}[{}]", where, i)));
    // Equal times pass, so 0, 5, 5 is accepted and 0, 5, 4 is not. The loop starts at 1 because
    // each point is compared with the one before it.
    for (std::size_t i = 1; i < points.size(); ++i)
        if (points[i].t < points[i - 1].t) lf_fail(where, "times must not go back");
    return points;
}

// Used by the world to build objects that events add.
ObjectSpec gf_parseObjectSpec(const nlohmann::json& j, const std::string& encoding) {
    // Applies the same defaults and checks as at load time; errors name only "object", since the
    // event's index is not known here.
    return lf_object(j, encoding, "object");
}

}  // namespace qdx::sim
