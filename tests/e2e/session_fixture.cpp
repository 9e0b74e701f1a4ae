/*
 * Sets up and runs the three processes of an end-to-end session, the simulator, the RT service and
 * the program itself, with their files under one test folder. start() calls prepare(), which lays
 * out the folders, starts the two services and only then writes the settings file, because the
 * service's port is known only once it has printed it; the program comes last. The processes leave
 * logs and traces as files, which log(), trace() and rtLog() read back as text. waitForMainLoop()
 * polls those texts, and the text helpers count, locate and order phrases in them.
 */
#include "session_fixture.h"

#include <csignal>
#include <utility>

#include <fmt/format.h>

namespace qdx::test::e2e {
namespace fs = std::filesystem;

namespace {

// The catalogue of an earlier livery scan: a few liveries of the types the generated traffic flies.
constexpr const char* smallCatalogue = R"(<?xml version="1.0" encoding="UTF-8"?>
<meta>
  <info name="author" value="VLMR_P3D" />
</meta>
<liveries>
  <liv airl="KLM" type="B738" title="KLM Boeing 737-800" atcid="PH-BXA" />
  <liv airl="DLH" type="A320" title="Lufthansa A320" />
  <liv airl="DLH" type="A320" cargo="true" title="Lufthansa Cargo A320" />
</liveries>
)";

// A stand file of Amsterdam with one stand: enough to make it the park airport.
constexpr const char* amsterdamStands =
    "<?xml version=\"1.0\"?>\n<meta><info name=\"author\" value=\"e2e\"/><info name=\"version\" value=\"3\"/>"
    "<info name=\"date\" value=\"today\"/></meta><parameters><parameter name=\"altitude\" value=\"-11\"/>"
    "<parameter name=\"airport_name\" value=\"Schiphol\"/><parameter name=\"publisher\" value=\"e2e\"/>"
    "</parameters><parkpositions><parkpos id=\"D2\" latitude=\"52.315000\" longitude=\"4.761000\" "
    "heading=\"90.0\" radius=\"20.0\"></parkpos></parkpositions>\n";

}  // namespace

// --- Text ----------------------------------------------------------------------------------

int countOf(std::string_view text, std::string_view part) {
    int n = 0;
    // The search goes on behind the whole match, so overlapping matches count once: "aa" is found
    // one time in "aaa". part must not be empty, or the search would never advance.
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// n counts from 1, and npos comes back when there are fewer matches. For n = 2 the loop runs once
// and moves from the first match to the second.
std::size_t nthPosition(std::string_view text, std::string_view part, int n) {
    std::size_t at = text.find(part);
    for (int k = 1; k < n && at != std::string_view::npos; ++k) at = text.find(part, at + part.size());
    return at;
}

::testing::AssertionResult inOrder(std::string_view text, std::initializer_list<std::string_view> lines) {
    std::size_t from = 0;
    std::string_view before = "the start";
    for (const auto line : lines) {
        // Taking the earliest match leaves the most text for the lines that follow. As the search
        // resumes behind it, a line listed twice has to occur twice; other text in between is
        // allowed.
        const auto at = text.find(line, from);
        if (at == std::string_view::npos) {
            return ::testing::AssertionFailure() << "\"" << line << "\" does not follow \"" << before << "\" in:\n"
                                                 << text;
        }
        from = at + line.size();
        before = line;
    }
    return ::testing::AssertionSuccess();
}

// --- The session ---------------------------------------------------------------------------

void SessionE2e::writeScenario(const fs::path& file, const std::string& events) const {
    // Without a user of the test's own the aircraft stands still on the ground at Amsterdam, on a
    // trajectory with a single point.
    const std::string user = !user_.empty() ? user_ : R"({"title": "Boeing 737-800 Demo", "atcModel": "B738",
                      "trajectory": [{"t": 0, "lat": 52.3086, "lon": 4.7639, "altFt": -11, "aglFt": 0,
                                      "headingDeg": 240, "onGround": true}]})";
    // The texts are joined as they are, so both must be valid JSON, and events an array: [] for
    // none.
    writeFile(file, R"({"running": true, "user": )" + user + R"(, "events": )" + events + "}");
}

// May be called again for a simulator that comes back. Scenario and trace get a number from the
// second start on (trace-2.jsonl), which trace(n) relies on, while the socket path stays the same
// because SimConnect.cfg names it.
void SessionE2e::startSimulator(const std::string& events) {
    const int n = ++simulators_;
    const std::string suffix = n == 1 ? "" : fmt::format("-{}", n);
    const fs::path scenario = dir / ("scenario" + suffix + ".json");
    const fs::path output = dir / fmt::format("sim-{}.out", n);
    writeScenario(scenario, events);
    std::vector<std::string> args{VLMR_SIMULATOR_EXE, "--scenario", scenario.string(), "--socket",
                                  (sim / "s.sock").string(), "--trace", (dir / ("trace" + suffix + ".jsonl")).string()};
    if (fs::exists(dir / "liveries")) args.insert(args.end(), {"--simobjects", (dir / "liveries").string()});
    simulator.emplace(dir.path(), std::move(args), std::vector<std::string>{}, output);
    ASSERT_TRUE(simulator->started());
    // Printed once it listens (a socket file a crashed one left may be there before).
    ASSERT_TRUE(waitFor([&] { return fs::exists(output) && readFile(output).find("listening") != std::string::npos; },
                        std::chrono::seconds(20)));
}

// Without a port the one the service prints is read back into rtPort_; a given port lets a
// restarted service come up at the address already in the settings.
void SessionE2e::startRtService(std::optional<int> port) {
    const int n = ++rtServices_;
    const fs::path output = dir / fmt::format("rt-{}.out", n);
    std::vector<std::string> args{VLMR_RTSERVICE_EXE, "--generated"};
    if (port) args.insert(args.end(), {"--port", std::to_string(*port)});
    if (downloads_) args.insert(args.end(), {"--downloads", (dir / "downloads").string()});
    args.insert(args.end(), rtArgs_.begin(), rtArgs_.end());
    rtservice.emplace(dir.path(), std::move(args), std::vector<std::string>{}, output);
    ASSERT_TRUE(rtservice->started());
    constexpr std::string_view listening = "listening on http://127.0.0.1:";
    std::string text;
    // The whole line is awaited, since a port read halfway would pass as a shorter number: 80 of
    // 8080.
    ASSERT_TRUE(waitFor(
        [&] {
            text = fs::exists(output) ? readFile(output) : std::string();
            return text.find('\n') != std::string::npos;
        },
        std::chrono::seconds(20)));
    const auto at = text.find(listening);
    ASSERT_NE(at, std::string::npos) << text;
    rtPort_ = std::stoi(text.substr(at + listening.size()));
    if (port) {
        ASSERT_EQ(rtPort_, *port);
    }
}

void SessionE2e::start(const SessionSetup& setup) {
    prepare(setup);
    // A failed ASSERT leaves only the function it stands in, so the caller has to look for it
    // before going on.
    if (HasFatalFailure()) return;
    app.emplace(program, std::vector<std::string>{VLMR_EXE}, environment_, dir / "app.out");
    ASSERT_TRUE(app->started());
}

// What the two services read has to exist before they start: ground.json named in rtArgs_,
// versions.json, and the livery folder, which startSimulator() looks for.
void SessionE2e::prepare(const SessionSetup& setup) {
    program = dir / "program";
    config = dir / "config";
    sim = dir / "sim";
    downloads_ = setup.downloadServer;
    rtArgs_ = setup.rtArgs;
    user_ = setup.user;
    // More settings and files of the program folder (path in it, text).
    std::vector<std::pair<std::string, std::string>> parameters, programFiles;
    // The ground aircraft go to the service as a file, and the program gets a stand file for EHAM
    // to match, with SCAN_AIRPORTS set to false.
    if (!setup.groundAircraft.empty()) {
        writeFile(dir / "ground.json", setup.groundAircraft);
        rtArgs_.insert(rtArgs_.end(), {"--ground", (dir / "ground.json").string()});
        programFiles.emplace_back("airports/my_thirdparty/EHAM.xml", amsterdamStands);
        parameters.emplace_back("SCAN_AIRPORTS", "false");
    }
    fs::create_directories(program);
    if (setup.docsFolder) fs::create_directories(program / "docs");
    fs::create_directories(config / "VLMR_P3D");
    fs::create_directories(dir / "p3d" / "Scenery");
    fs::create_directories(dir / "runtime");
    fs::create_directory(sim);
    // replace sets exactly these permissions, whatever the umask left: only the owner may enter
    // the folder of the socket.
    fs::permissions(sim, fs::perms::owner_all, fs::perm_options::replace);
    // A copy, so that what a session writes to its input folder does not touch the build's.
    fs::copy(fs::path(VLMR_DIST_DIR) / "input", program / "input", fs::copy_options::recursive);
    if (setup.liveryCatalogue) {
        fs::create_directories(program / "output");
        writeFile(program / "output" / "LiveriesScanned.xml", smallCatalogue);
    }
    // Stays empty without a scan and then adds nothing to the settings file below.
    std::string liveryFolder;
    if (setup.scanLiveries) {
        // A livery folder for the scan, which the simulator has installed too: a package of two
        // A320 liveries, and a generic livery of each type that the generated traffic around
        // Amsterdam flies, so that the traffic is created.
        const auto package = [&](const std::string& type, const std::string& sections) {
            const fs::path pkg = dir / "liveries" / "Airplanes" / type;
            fs::create_directories(pkg / "model");
            fs::create_directories(pkg / "texture.A");
            writeFile(pkg / "Jet.air", "air");
            writeFile(pkg / "aircraft.cfg", "[General]\natc_model=" + type + "\n" + sections);
        };
        package("A320", "[fltsim.0]\ntitle=Lufthansa A320\natc_parking_codes=DLH\nmodel=\ntexture=A\nsim=Jet\n"
                        "[fltsim.1]\ntitle=KLM A320\natc_parking_codes=KLM\nmodel=\ntexture=A\nsim=Jet\n"
                        "[fltsim.2]\ntitle=Generic A320\natc_parking_codes=ZZZ\nmodel=\ntexture=A\nsim=Jet\n");
        // Every type of the generator's airframes.
        for (const std::string type : {"A20N", "A21N", "A359", "A35K", "B38M", "B738", "B789", "B78X", "BCS3", "E295"})
            package(type, "[fltsim.0]\ntitle=Generic " + type + "\natc_parking_codes=ZZZ\nmodel=\ntexture=A\nsim=Jet\n");
        liveryFolder = "  <parameter name=\"lfolder0\" value=\"" + (dir / "liveries").string() + "\" />\n";
    }
    // An add-on scenery folder without airports: the airports scan of the first session finds nothing.
    fs::create_directories(dir / "addon");
    if (downloads_) {
        // The published versions are the ones the program folder has: nothing to fetch.
        fs::create_directories(dir / "downloads");
        // 11.7.0 must agree with PROGRAM_VERSION in the settings file below; change them together.
        writeFile(dir / "downloads" / "versions.json",
                  R"({"p3d": {"major": 11, "minor": 7, "patch": 0}, "airports": {"major": 0, "minor": 0, "patch": 0},
                      "aig": {"major": 0, "minor": 0, "patch": 0}, "dbase": {"major": 0, "minor": 0, "patch": 0}})");
    }
    startSimulator(setup.events);
    startRtService();
    if (HasFatalFailure()) return;

    const std::string base = fmt::format("http://127.0.0.1:{}", rtPort_);
    std::string more;
    // Names and values go in without XML escaping, so they must not hold characters such as & or
    // quotes.
    for (const auto& [name, value] : parameters)
        more += "  <parameter name=\"" + name + "\" value=\"" + value + "\" />\n";
    for (const auto& [path, text] : programFiles) {
        fs::create_directories((program / path).parent_path());
        writeFile(program / path, text);
    }
    writeFile(config / "VLMR_P3D" / "parameters.xml",
              "<?xml version=\"1.0\"?>\n<parameters>\n"
              "  <parameter name=\"PROGRAM_VERSION\" value=\"11.7.0\" />\n"
              "  <parameter name=\"RT_API_URL\" value=\"" + base + "\" />\n" +
                  (downloads_ ? "  <parameter name=\"DOWNLOAD_SERVER_URL\" value=\"" + base + "\" />\n" : "") +
                  "  <parameter name=\"SIM_INSTALL_PATH\" value=\"" + (dir / "p3d").string() + "\" />\n"
                  "  <parameter name=\"SCAN_LIVERIES\" value=\"" + (setup.scanLiveries ? "true" : "false") + "\" />\n" +
                  "  <parameter name=\"afolder0\" value=\"" + (dir / "addon").string() + "\" />\n" +
                  liveryFolder + more + "</parameters>\n");
    writeFile(program / "SimConnect.cfg", "[SimConnect]\nProtocol=Unix\nAddress=" + (sim / "s.sock").string() + "\n");
    writeFile(program / "RealTraffic.lic", "{\"License\":\"e2e-licence\"}\n");
    fs::permissions(program / "RealTraffic.lic", fs::perms::owner_read | fs::perms::owner_write,
                    fs::perm_options::replace);
    // The test's own runtime folder: the single-instance lock of a login session stays out of it.
    environment_ = {"XDG_CONFIG_HOME=" + config.string(), "XDG_RUNTIME_DIR=" + (dir / "runtime").string()};
    // Without this entry the program is given no display and runs headless.
    if (!setup.display.empty()) environment_.push_back("DISPLAY=" + setup.display);
}

void SessionE2e::cue() const { simulator->signal(SIGUSR2); }

std::string SessionE2e::log() const {
    // An empty text until the program has made its log, so that waits can begin polling at once.
    return fs::exists(program / "Log.txt") ? readFile(program / "Log.txt") : std::string();
}

std::string SessionE2e::trace(int n) const {
    // Mirrors the names given in startSimulator(): the first trace has no number.
    const fs::path file = dir / (n == 1 ? std::string("trace.jsonl") : fmt::format("trace-{}.jsonl", n));
    return fs::exists(file) ? readFile(file) : std::string();
}

std::string SessionE2e::rtLog(int n) const {
    const fs::path file = dir / fmt::format("rt-{}.out", n);
    return fs::exists(file) ? readFile(file) : std::string();
}

// Picks out one round of a session with restarts: the nth connection in one simulator's trace and
// the nth login in one service's log. The requests are searched for from those points on, so that
// those of an earlier round do not count.
bool SessionE2e::waitForMainLoop(MainLoop at) const {
    return waitFor(
        [&] {
            const std::string t = trace(at.simulator);
            const auto connected = nthPosition(t, "\"event\":\"connected\"", at.connection);
            const std::string r = rtLog(at.rt);
            const auto login = nthPosition(r, "POST /v4/auth -> status 200", at.login);
            return connected != std::string::npos && login != std::string::npos &&
                   t.find("\"call\":\"RequestDataOnSimObjectType\"", connected) != std::string::npos &&
                   r.find("(locationtraffic) -> status 200", login) != std::string::npos;
        },
        sessionLimit);
}

}  // namespace qdx::test::e2e
