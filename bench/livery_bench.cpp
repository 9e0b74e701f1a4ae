// bench-libs: livery refdata platform core datafile
//
// Figures of the livery catalogue, one group per part of it (each between its markers).
//
//   livery_bench [Google Benchmark options]
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/data_folder.h"
#include "core/log.h"
#include "core/parameters.h"
#include "core/throttle.h"
#include "core/version_update.h"
#include "core/window_state.h"
#include "datafile/datafile.h"
#include "livery/cfg_file.h"
#include "livery/key_match.h"
#include "livery/livery_catalogue.h"
#include "livery/livery_data.h"
#include "livery/livery_tables.h"
#include "livery/regcodes.h"
#include "livery/scan_driver.h"
#include "livery/scan_state.h"
#include "refdata/data_files.h"
#include "refdata/dbase.h"

namespace fs = std::filesystem;
using namespace qdx;

// ---- tables group ----
//
// gf_processScannedLiveries over a generated program folder: a catalogue of 20 000 liveries
// (500 airlines, 300 types, 10 000 in-line registrations), an AIG file of 20 000 entries and
// a user regcode file of 2 000 lines; time per build and the process's peak memory during it.
// The target is under 0.25 s on an 8-core machine.
namespace {

// The generators below lean on how these sizes relate: half of the liveries carry a registration,
// so registration numbers run from 0 to 9 999, and the AIG and user files compute theirs to stay
// inside that range. Check those formulas when changing a size.
constexpr int tablesLiveries = 20'000;
constexpr int tablesAirlines = 500;
constexpr int tablesTypes = 300;
constexpr int tablesAigEntries = 20'000;
constexpr int tablesUserLines = 2'000;

// kB from a line of /proc/self/status ("VmRSS", "VmHWM").
long lf_tablesStatusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    // With the colon the whole field name has to match, so a field whose name merely begins with
    // the asked one is passed over.
    const std::string prefix = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.rfind(prefix, 0) == 0) return std::strtol(line.c_str() + prefix.size(), nullptr, 10);
    // No such field, or no such file: the callers divide by 1024 without a test, so a counter just
    // below zero means "not measured".
    return -1;
}

// Starts a new peak-memory measurement (Linux: VmHWM back to the current size).
bool lf_tablesResetPeak() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    // The write is buffered, so without the flush a refusal by the kernel would not yet show in
    // the stream state returned below.
    out.flush();
    return static_cast<bool>(out);
}

// Writes n in base 26 with the letters A to Z as digits, last letter fastest, padded with A to a
// fixed width. For n = 27 and count = 3 the digits from the right are 1, 1, 0, which gives "ABB".
// Results are distinct for n below 26^count (17 576 for three letters, 456 976 for four) and
// repeat beyond that; n must not be negative.
std::string lf_letters(int n, int count) {
    std::string s(static_cast<std::size_t>(count), 'A');
    for (int i = count - 1; i >= 0; --i) {
        s[static_cast<std::size_t>(i)] = static_cast<char>('A' + n % 26);
        n /= 26;
    }
    return s;
}

// The number alone identifies a type, title or registration in these three helpers, so the
// database, the catalogue, the AIG file and the user file agree by using the same number. The zero
// padding keeps the lengths equal: type 7 is "T007".
std::string lf_type(int t) { return fmt::format("T{:03}", t); }
std::string lf_title(int i) { return fmt::format("Generated livery {:05} of a realistic length", i); }
std::string lf_registration(int i) { return fmt::format("D-{}", lf_letters(i, 4)); }

// A program folder in a temporary folder, the working folder while it lives.
class TablesProgramFolder {
public:
    // The process id keeps two runs at the same time apart; whatever an earlier process with the
    // same id left behind is removed first.
    TablesProgramFolder() : root_(fs::temp_directory_path() / fmt::format("vlmr-livery-bench-{}", ::getpid())) {
        fs::remove_all(root_);
        for (const char* f : {"input/my_regcodes", "output/info", "output/errors", "appdata"})
            fs::create_directories(root_ / f);
        // Taken before the change of folder, as the destructor has to lead back to it.
        previous_ = fs::current_path();
        // From here on relative names such as input/my_regcodes/mine.txt resolve inside the
        // temporary tree, so every write below has to come after this line.
        fs::current_path(root_);
        gf_setDataFolder(root_ / "appdata");
        gf_openLog();
        const DataKey key;
        // The database is written before it is read, and both happen before the catalogue and the
        // regcode files that refer to its types and airlines.
        gf_encryptDataBytes(key, lf_dbase(), dbaseEncFile);
        gf_readDbase();
        lf_writeCatalogue();
        gf_encryptDataBytes(key, lf_aig(), aigRegcodesEncFile);
        lf_writeUserFile();
    }
    ~TablesProgramFolder() {
        // The log is closed and the working folder left before the tree is deleted. The error_code
        // overloads keep a failed clean-up from throwing out of the destructor.
        gf_closeLog();
        std::error_code ec;
        fs::current_path(previous_, ec);
        fs::remove_all(root_, ec);
    }
    // A copy would delete the tree and change the working folder a second time.
    TablesProgramFolder(const TablesProgramFolder&) = delete;
    TablesProgramFolder& operator=(const TablesProgramFolder&) = delete;

private:
    // Every type known; a third Large, a few of each other category, similar groups of three.
    static std::string lf_dbase() {
        std::vector<std::string> all, large, heavy, buzjet, rotor, hpf;
        for (int t = 0; t < tablesTypes; ++t) {
            all.push_back(lf_type(t));
            // The tests form one chain, so a type falls into at most one category and the first
            // match wins: T021 is Large because 21 is divisible by 3, although 21 % 10 is 1 as
            // well; T011 is Heavy and T022 goes to buzjet. Types that match nothing are in the
            // full list only.
            if (t % 3 == 0) large.push_back(lf_type(t));
            else if (t % 10 == 1) heavy.push_back(lf_type(t));
            else if (t % 20 == 2) buzjet.push_back(lf_type(t));
            else if (t % 30 == 5) rotor.push_back(lf_type(t));
            else if (t % 50 == 7) hpf.push_back(lf_type(t));
        }
        std::string similar;
        // The bound keeps a group from running past the last type: with 300 types the last one is
        // T297, T298, T299. A remainder of one or two types would get no group.
        for (int t = 0; t + 2 < tablesTypes; t += 3)
            similar += fmt::format(R"(<similar types="{},{},{}"/>)", lf_type(t), lf_type(t + 1), lf_type(t + 2));
        std::vector<std::string> airlines;
        // The same codes that lf_writeCatalogue deals out, from "AAA" (0) to "ATF" (499), so each
        // airline in the catalogue is known to the database.
        for (int a = 0; a < tablesAirlines; ++a) airlines.push_back(lf_letters(a, 3));
        return fmt::format(
            "<?xml version=\"1.0\"?>\n<aircrafts><aircraft types=\"{}\"/></aircrafts>\n"
            "<high_performance><hpf types=\"{}\"/></high_performance>\n<heavy><hvy types=\"{}\"/></heavy>\n"
            "<large><lar types=\"{}\"/></large>\n<buzjet><bzj types=\"{}\"/></buzjet>\n"
            "<rotorcraft><rot types=\"{}\"/></rotorcraft>\n<cargo_types><cargo_type types=\"T001\"/></cargo_types>\n"
            "<ICAO_airlines><ICAO codes=\"{}\"/></ICAO_airlines>\n<cargo_operators><ICAO codes=\"GEC\"/></cargo_operators>\n"
            "<simaddonsP3D><simaddonP3D arpts=\"EHAM\"/></simaddonsP3D>\n<similar_types>{}</similar_types>\n"
            "<dbase><db reg=\"D-AIBL\" airl=\"AAA\" type=\"T000\"/></dbase>\n",
            fmt::join(all, ","), fmt::join(hpf, ","), fmt::join(heavy, ","), fmt::join(large, ","),
            fmt::join(buzjet, ","), fmt::join(rotor, ","), fmt::join(airlines, ","), similar);
    }
    // Written by the catalogue writer, as a scan would.
    static void lf_writeCatalogue() {
        for (int i = 0; i < tablesLiveries; ++i) {
            // Since 7 and 300 have no common factor, the types come round evenly but out of step
            // with the airlines. Livery 13 gets airline AAN, type T091 and no registration; livery
            // 14 gets registration number 7. The last field is true for every tenth livery, all of
            // which are even and so have a registration.
            scannedLiveries.push_back({lf_letters(i % tablesAirlines, 3), lf_type((i * 7) % tablesTypes), lf_title(i),
                                       i % 2 == 0 ? lf_registration(i / 2) : std::string(), 1, i % 10 == 0});
        }
        scannedLiveries.sort();
        lf_writeLiveriesScanned();
        // The list is shared by the process; left full, it would still hold the 20 000 generated
        // records when the measurement starts.
        scannedLiveries.clear();
    }
    // Titles of installed liveries and some that are not, a quarter of them taking an in-line
    // registration over; specials and don't-use titles among them.
    static std::string lf_aig() {
        std::string xml = "<?xml version=\"1.0\"?>\n<AIG-regcodes>\n";
        for (int j = 0; j < tablesAigEntries; ++j) {
            // One entry in ten names a title outside the catalogue. The factor 3 shares no divisor
            // with 20 000, so the installed titles are spread out and none occurs twice.
            const std::string title = j % 10 == 9 ? fmt::format("Not installed {}", j) : lf_title((j * 3) % tablesLiveries);
            // These entries have a title and no reg attribute, and skip the code below, so none of
            // them is marked special.
            if (j % 40 == 0) {
                xml += fmt::format("  <livery title=\"{}\"/>\n", title);
                continue;
            }
            // j / 2 stays below 10 000, so this registration already belongs to a livery of the
            // catalogue, mostly one with another title. Entry 4 gives D-AAAC to livery 12, while
            // the catalogue has it on livery 4. The other entries bring new pairs such as
            // "N7,N7A".
            const std::string regs = j % 4 == 0 ? lf_registration(j / 2) : fmt::format("N{},N{}A", j, j);
            xml += fmt::format("  <livery title=\"{}\" reg=\"{}\"{}/>\n", title, regs, j % 50 == 1 ? " special=\"true\"" : "");
        }
        return xml + "</AIG-regcodes>\n";
    }
    static void lf_writeUserFile() {
        // Binary mode, so that the "\r\n" written below reaches the file unchanged.
        std::ofstream out("input/my_regcodes/mine.txt", std::ios::binary);
        for (int k = 0; k < tablesUserLines; ++k) {
            // One line in twenty is a title alone. The others add two registrations, the first
            // from the catalogue (k * 5 is at most 9 995) and the second new; every seventh ends
            // in ";#". For k = 1 the line is the title of livery 9, then ";D-AAAF, G-AAAB".
            if (k % 20 == 0) out << lf_title(k * 9) << "\r\n";
            else out << lf_title((k * 9) % tablesLiveries) << ";" << lf_registration(k * 5) << ", G-" << lf_letters(k, 4)
                     << (k % 7 == 0 ? ";#" : "") << "\r\n";
        }
    }

    fs::path root_;
    fs::path previous_;
};

void BM_Tables_ProcessScannedLiveries(benchmark::State& state) {
    // Built once for all iterations and outside the timed loop; the iterations start from the same
    // files.
    const TablesProgramFolder folder;
    double peakMb = 0;
    double beforeMb = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // Emptying the tables is kept out of the time, and comes before the peak is reset so that
        // the tables of the previous iteration do not count towards the new peak.
        gf_resetLiveryTables();
        liveriesProcessed = false;
        const bool peakReset = lf_tablesResetPeak();
        beforeMb = static_cast<double>(lf_tablesStatusKb("VmRSS")) / 1024.0;
        state.ResumeTiming();
        gf_processScannedLiveries();
        state.PauseTiming();
        // Without a successful reset the high-water mark would cover everything the process did
        // before, so it is not used and peak_MB stays 0. Otherwise the highest of the iterations
        // is reported, whereas before_MB is that of the last one.
        if (peakReset) peakMb = std::max(peakMb, static_cast<double>(lf_tablesStatusKb("VmHWM")) / 1024.0);
        state.ResumeTiming();
    }
    // Read while the tables of the last iteration are still filled; the reset has to stay below
    // the counters.
    state.counters["liveries"] = static_cast<double>(gf_windowState().liveryCount.load());
    state.counters["registrations"] = static_cast<double>(registrationTable.size());
    state.counters["peak_MB"] = peakMb;
    state.counters["before_MB"] = beforeMb;
    state.counters["after_MB"] = static_cast<double>(lf_tablesStatusKb("VmRSS")) / 1024.0;
    // The tables outlive this function, so they are emptied for the benchmarks that follow.
    gf_resetLiveryTables();
    liveriesProcessed = false;
}
BENCHMARK(BM_Tables_ProcessScannedLiveries)->Unit(benchmark::kMillisecond)->Iterations(5);

// One look-up of lf_findStoredTitle in the tables of the generated catalogue.
void BM_Tables_FindStoredTitle(benchmark::State& state) {
    // The library may call this function several times while it looks for an iteration count, and
    // each call makes the folder and the tables anew, outside the timed loop.
    const TablesProgramFolder folder;
    gf_processScannedLiveries();
    std::vector<std::string> titles;
    // A step of 37 scatters the look-ups over the catalogue: 0, 37, 74 and so on, with entry 541
    // wrapping round to livery 17. All 1 000 titles are different and all are in the catalogue, so
    // misses are not measured.
    for (int i = 0; i < 1000; ++i) titles.push_back(lf_title((i * 37) % tablesLiveries));
    std::size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(lf_findStoredTitle(titles[i]));
        i = (i + 1) % titles.size();
    }
    gf_resetLiveryTables();
    liveriesProcessed = false;
}
BENCHMARK(BM_Tables_FindStoredTitle);

}  // namespace
// ---- tables group end ----

// ---- parse group ----
// 20 000 [fltsim.N] sections, their lines in memory, their model and texture folders on a
// prepared tree (warm after the first round), through the section reader on one core; and
// the hand-written line matchers against std::regex on the same lines.
namespace {

namespace fs = std::filesystem;
using namespace qdx;

// Each section is 11 lines, which with the two leading lines makes 220 002 lines in memory.
constexpr int lf_parseSections = 20'000;
constexpr int lf_parseTextures = 50;

struct ParseWorld {
    fs::path root;
    fs::path file;
    CfgLines lines;

    ParseWorld() {
        // TablesProgramFolder uses this same path and empties it when made and when destroyed, so
        // the two must not exist at the same time. The tables benchmarks are registered first and
        // their folder objects end with each call.
        root = fs::temp_directory_path() / fmt::format("vlmr-livery-bench-{}", ::getpid());
        fs::create_directories(root / "input");
        const fs::path previous = fs::current_path();
        // The working folder changes only while the database is written and read by its relative
        // name; the package below is built from absolute paths.
        fs::current_path(root);
        gf_encryptDataBytes(DataKey{}, R"(<?xml version="1.0"?>
<aircrafts><aircraft types="A320,B738,B744,C172,H160,F16,GLF6"/></aircrafts>
<high_performance><hpf types="F16"/></high_performance>
<heavy><hvy types="B744"/></heavy>
<large><lar types="A320"/></large>
<buzjet><bzj types="GLF6"/></buzjet>
<rotorcraft><rot types="H160"/></rotorcraft>
<cargo_types><cargo_type types="B744"/></cargo_types>
<ICAO_airlines><ICAO codes="DLH,KLM"/></ICAO_airlines>
<cargo_operators><ICAO codes="GEC"/></cargo_operators>
<simaddonsP3D><simaddonP3D arpts="EHAM"/></simaddonsP3D>
<dbase><db reg="D-AIPA" airl="DLH" type="A320"/></dbase>
)",
                            dbaseEncFile);
        gf_readDbase();
        fs::current_path(previous);

        const fs::path pkg = root / "liveries" / "pkg";
        fs::create_directories(pkg / "model");
        // The folders are named with a capital T and the texture lines with a small one, so on a
        // case-sensitive file system a look-up by the exact name finds nothing.
        for (int t = 0; t < lf_parseTextures; ++t) fs::create_directories(pkg / fmt::format("texture.T{}", t));
        std::ofstream(pkg / "Jet.air") << "air";
        // Only a path: no aircraft.cfg is written. The lines come from memory, and the path tells
        // in which package folder the model and texture folders lie.
        file = pkg / "aircraft.cfg";
        lines = {"[General]", "atc_model=A320"};
        for (int i = 0; i < lf_parseSections; ++i) {
            // Section numbers start again after 9999 (section 10 000 is [fltsim.0] once more),
            // while the titles keep counting and stay unique.
            lines.push_back(fmt::format("[fltsim.{}]", i % 10000));
            lines.push_back(fmt::format("title=Airbus A320 Livery {}", i));
            lines.push_back("sim=Jet");
            lines.push_back("model=");
            lines.push_back(fmt::format("texture=t{}", i % lf_parseTextures));
            // Odd sections list two airlines of the database, even ones a code that is not in its
            // list, so both cases are measured in equal parts.
            lines.push_back(i % 2 ? "atc_parking_codes=DLH,KLM" : "atc_parking_codes=KLMX");
            lines.push_back("atc_parking_types=GATE");
            lines.push_back(fmt::format("atc_id=D-A{:03}", i % 1000));
            lines.push_back("ui_manufacturer=Airbus");
            lines.push_back(fmt::format("description=Livery number {} of the bench", i));
            lines.push_back("");
        }
    }
    ~ParseWorld() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
};

ParseWorld& lf_parseWorld() {
    // Built at the first call, so a run filtered to other groups does not pay for it. The parse
    // benchmarks share it, and it is removed at program exit.
    static ParseWorld world;
    return world;
}

void BM_Parse_Sections20000(benchmark::State& state) {
    auto& world = lf_parseWorld();
    const std::atomic<bool> cancel{false};
    std::size_t records = 0;
    for (auto _ : state) {
        // The scan state and the result list are destroyed within the iteration, so their release
        // is part of the time.
        ScanState scan;  // a fresh scan: every title is new again
        CfgFile file(scan, 1, world.file, cancel);
        file.type = "A320";
        const LiveryList result = lf_procesFltSimSections(file, world.lines);
        records = result.size();
        benchmark::DoNotOptimize(records);
    }
    state.counters["records"] = static_cast<double>(records);
    state.counters["sections"] = lf_parseSections;
}
BENCHMARK(BM_Parse_Sections20000)->Unit(benchmark::kMillisecond);

const std::vector<std::string> lf_matchKeys{"title", "atc_parking_codes", "atc_id", "model", "texture", "sim"};

void BM_Parse_KeyMatchersHandWritten(benchmark::State& state) {
    const auto& lines = lf_parseWorld().lines;
    std::size_t found = 0;
    for (auto _ : state) {
        for (const auto& line : lines) {
            // Every key is tried even after one has matched, so a line costs seven tests here and
            // in the std::regex variant, and the two times can be compared. The sum only gives the
            // results a use.
            for (const auto& key : lf_matchKeys) found += gf_matchKeyLine(line, key).has_value();
            found += gf_matchFltsimHeader(line).has_value();
        }
        benchmark::DoNotOptimize(found);
    }
    // An item is a line, not a single test.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines.size()));
}
BENCHMARK(BM_Parse_KeyMatchersHandWritten)->Unit(benchmark::kMillisecond);

void BM_Parse_KeyMatchersStdRegex(benchmark::State& state) {
    const auto& lines = lf_parseWorld().lines;
    // Compiled before the loop: the comparison is about matching, not about building the
    // expressions.
    std::vector<std::regex> patterns;
    for (const auto& key : lf_matchKeys)
        patterns.emplace_back(fmt::format(fmt::runtime(std::string(keyPatternFormat)), key),
                              std::regex::ECMAScript | std::regex::icase);
    const std::regex header(std::string(fltsimHeaderPattern), std::regex::ECMAScript | std::regex::icase);
    std::size_t found = 0;
    std::smatch m;
    for (auto _ : state) {
        for (const auto& line : lines) {
            // The captures in m are filled as well, since the hand-written matchers also deliver a
            // result and not just yes or no.
            for (const auto& p : patterns) found += std::regex_match(line, m, p);
            found += std::regex_match(line, m, header);
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * lines.size()));
}
BENCHMARK(BM_Parse_KeyMatchersStdRegex)->Unit(benchmark::kMillisecond);

}  // namespace
// ---- parse group end ----

// ---- scan group ----
namespace {

namespace fs = std::filesystem;

constexpr int scanFiles = 5000;
constexpr int scanSectionsPerFile = 4;
// Used by the scan, by the plain read and by the walk, so that their figures compare at the same
// number of threads or tasks.
constexpr std::int32_t scanBenchTaskLimit = 8;

// A program folder with a small registration database and a livery tree of scanFiles
// packages, each with its model and texture folders and flight model, made once per run.
class ScanBenchTree {
public:
    ScanBenchTree() {
        root_ = fs::temp_directory_path() / fmt::format("vlmr-scan-bench-{}", ::getpid());
        fs::remove_all(root_);
        fs::create_directories(root_ / "program" / "input");
        fs::create_directories(root_ / "program" / "docs");
        const std::string dbase = R"(<?xml version="1.0"?>
<aircrafts><aircraft types="A320,B738,B744,C172"/><aircraft types="H160, F16 ,GLF6"/></aircrafts>
<high_performance><hpf types="F16"/></high_performance><heavy><hvy types="B744"/></heavy>
<large><lar types="A320"/></large><buzjet><bzj types="GLF6"/></buzjet><rotorcraft><rot types="H160"/></rotorcraft>
<cargo_types><cargo_type types="B744"/></cargo_types><ICAO_airlines><ICAO codes="DLH,KLM"/></ICAO_airlines>
<cargo_operators><ICAO codes="GEC"/></cargo_operators><simaddonsP3D><simaddonP3D arpts="EHAM"/></simaddonsP3D>
<dbase><db reg="D-AIBL" airl="DLH" type="A320" opr="CLH"/></dbase>
)";
        previous_ = fs::current_path();
        // The data file and the folders made next are placed relative to the working folder, so
        // this comes before them.
        fs::current_path(root_ / "program");
        qdx::gf_encryptDataBytes(qdx::DataKey(), dbase, qdx::dbaseEncFile, qdx::dataFileMessageBytes);
        qdx::gf_openLog();
        qdx::lf_createFolders();
        // A failure is kept rather than thrown: the tree is still completed for the benchmarks
        // that do not need the database, and the full scan asks ok() first.
        ok_ = qdx::gf_readDbase();
        for (int f = 0; f < scanFiles; ++f) {
            // A hundred packages to a group folder: package 1234 lies in g12/p1234, and 5 000
            // packages make 50 groups.
            const fs::path pkg = root_ / "liveries" / fmt::format("g{}", f / 100) / fmt::format("p{}", f);
            fs::create_directories(pkg / "model");
            fs::create_directories(pkg / "texture.A");
            std::ofstream(pkg / "Jet.air") << "air";
            std::string text = fmt::format("[General]\natc_model={}\n", f % 2 ? "A320" : "B738");
            for (int s = 0; s < scanSectionsPerFile; ++s) {
                // File and section number together make each title unique over the tree, 20 000 in
                // all. Odd files are A320 with DLH, even ones B738 with KLM.
                text += fmt::format("[fltsim.{}]\ntitle=Livery {} {}\natc_parking_codes={}\nmodel=\ntexture=A\nsim=Jet\n"
                                    "ui_type=Some type\ndescription=A livery of the benchmark\n",
                                    s, f, s, f % 2 ? "DLH" : "KLM");
            }
            // The temporary stream closes at the end of the statement, so the file is complete
            // before its path is listed.
            std::ofstream(pkg / "aircraft.cfg") << text;
            files_.push_back(pkg / "aircraft.cfg");
        }
    }
    ~ScanBenchTree() {
        qdx::gf_closeLog();
        fs::current_path(previous_);
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    bool ok() const { return ok_; }
    fs::path liveries() const { return root_ / "liveries"; }
    const std::vector<fs::path>& files() const { return files_; }

private:
    fs::path root_;
    fs::path previous_;
    std::vector<fs::path> files_;
    bool ok_ = false;
};

ScanBenchTree& scanTree() {
    // Made at the first use and shared by the scan benchmarks, so whichever runs first in a
    // filtered run bears the cost of 5 000 packages, outside its timed loop.
    static ScanBenchTree tree;
    return tree;
}

void BM_Scan_ScanLiveryFolders(benchmark::State& state) {
    auto& tree = scanTree();
    if (!tree.ok()) {
        state.SkipWithError("the registration database cannot be read");
        return;
    }
    // Limit and setting are process-wide, so they are set here and not taken over from whatever
    // ran before.
    qdx::taskLimit.store(scanBenchTaskLimit);
    qdx::gf_settings().LIG_PRIORITIZE.setValue(false);
    for (auto _ : state) {
        const auto outcome = qdx::lf_scanLiveryFolders({tree.liveries()});
        benchmark::DoNotOptimize(outcome);
    }
    // The value is per iteration; the library multiplies it by the iterations and divides by the
    // elapsed time. Three scans in 1.5 s give 5 000 * 3 / 1.5 = 10 000 files per second.
    state.counters["files_per_s"] =
        benchmark::Counter(static_cast<double>(scanFiles), benchmark::Counter::kIsIterationInvariantRate);
}
// The work is done on other threads, so the rate has to be based on wall-clock time; the CPU time
// of the calling thread would leave most of it out.
BENCHMARK(BM_Scan_ScanLiveryFolders)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The same files read whole by scanBenchTaskLimit threads: what the disk cache and the file
// system give at most.
void BM_Scan_PlainParallelRead(benchmark::State& state) {
    auto& tree = scanTree();
    const auto& files = tree.files();
    for (auto _ : state) {
        std::atomic<std::size_t> next{0};
        std::atomic<std::size_t> bytes{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < scanBenchTaskLimit; ++t) {
            threads.emplace_back([&] {
                // The shared counter hands each index to exactly one thread, so a fast thread
                // simply takes more files. Each thread stops at its first index past the end,
                // which leaves the counter at 5 008.
                for (std::size_t i = next++; i < files.size(); i = next++) {
                    std::ifstream in(files[i], std::ios::binary);
                    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
                    bytes += text.size();
                }
            });
        }
        // The threads refer to the counters of this iteration, so they have to end before these go
        // out of scope; after the joins the byte sum is final.
        for (auto& t : threads) t.join();
        benchmark::DoNotOptimize(bytes.load());
    }
    state.counters["files_per_s"] =
        benchmark::Counter(static_cast<double>(scanFiles), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Scan_PlainParallelRead)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// The walk and the task queue with readers that read nothing: what the scan costs beside the
// reading and parsing of the files.
void BM_Scan_WalkWithEmptyTasks(benchmark::State& state) {
    auto& tree = scanTree();
    // Set again here, as the full scan may have been filtered out of the run.
    qdx::taskLimit.store(scanBenchTaskLimit);
    const qdx::LiveryFileReader none = [](std::int32_t, const fs::path&, const std::atomic<bool>&, qdx::TaskSlot) {
        return qdx::LiveryList{};
    };
    // Both readers are the empty one, so whichever the walk picks for a file, the task returns an
    // empty list at once.
    const qdx::LiveryFileReaders readers{none, none};
    for (auto _ : state) {
        qdx::LiveryList out;
        qdx::lf_searchLiveriesInFolder(readers, 1, tree.liveries(), out);
        benchmark::DoNotOptimize(out.size());
    }
    state.counters["files_per_s"] =
        benchmark::Counter(static_cast<double>(scanFiles), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Scan_WalkWithEmptyTasks)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// One thread listing the whole tree (every model and texture folder too), links not
// followed: the least a walk in file order costs.
void BM_Scan_PlainWalk(benchmark::State& state) {
    auto& tree = scanTree();
    for (auto _ : state) {
        std::size_t files = 0;
        // Counts 10 000 files, two in each package, while the rate below is based on the 5 000
        // aircraft.cfg files so that it can be set beside the other scan figures.
        for (const auto& entry : fs::recursive_directory_iterator(tree.liveries())) files += entry.is_regular_file();
        benchmark::DoNotOptimize(files);
    }
    state.counters["files_per_s"] =
        benchmark::Counter(static_cast<double>(scanFiles), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Scan_PlainWalk)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace
// ---- scan group end ----

BENCHMARK_MAIN();
