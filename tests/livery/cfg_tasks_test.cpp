// The readers as scan tasks: every encoding gives the same records, the slot comes back
// exactly once on every way out, the cancel flags and the test hooks.
#include <algorithm>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "cfg_fixture.h"
#include "core/utf.h"
#include "platform/windows_path.h"
#include "support/test_support.h"

namespace qdx::test {
namespace {

namespace fs = std::filesystem;

// One text in the encodings a third-party package may use; `ansi` is the Windows-1252 form.
std::string encoded(const std::string& utf8, const std::string& ansi, const std::string& how) {
    // UTF-8 and code page text go out as given; the other names reach the UTF-16 part below. A
    // name that is neither utf16le nor utf16be, such as utf16le-nobom, gives little-endian units
    // without a byte order mark.
    if (how == "utf8") return utf8;
    if (how == "utf8bom") return "\xEF\xBB\xBF" + utf8;
    if (how == "ansi") return ansi;
    const std::u16string units = utf8_to_wide(utf8);
    const bool big = how == "utf16be";
    std::string out = how == "utf16le" ? "\xFF\xFE" : how == "utf16be" ? "\xFE\xFF" : "";
    for (const char16_t u : units) {
        // The unit is split by value, so the result does not depend on the machine's byte order.
        // U+00E9 has hi 00 and lo E9: big-endian text gets 00 E9, little-endian text E9 00.
        const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
        out += big ? hi : lo;
        out += big ? lo : hi;
    }
    return out;
}

class CfgTasksTest : public CfgTest {
protected:
    // Lays out what the sections of the texts refer to: the model folder, texture.A for
    // `texture=A` and Jet.air for `sim=Jet`. The result is the path of the cfg file, which is what
    // the readers take, not the package folder.
    fs::path package(const std::string& name, const std::string& text, const std::string& file = "aircraft.cfg") {
        const fs::path folder = liveries() / name;
        for (const char* d : {"model", "texture.A"}) fs::create_directories(folder / d);
        writeFile(folder / "Jet.air", "air");
        fs::create_directories((folder / file).parent_path());
        writeFile(folder / file, text);
        return folder / file;
    }
};

TEST_F(CfgTasksTest, EveryEncodingGivesTheSameRecords) {
    // `e` is the accented letter in the bytes of one encoding; the rest is ASCII, the same in
    // UTF-8 and the code page. The last line has no line end, so `sim=Jet` must also be read at
    // the end of the text.
    auto text = [](const std::string& e) {
        return "[General]\r\natc_model=A320\r\n[fltsim.0]\r\ntitle=Airbus A320 Soci" + e + "t" + e +
               "\r\natc_parking_codes=DLH\r\nmodel=\r\ntexture=A\r\nsim=Jet\r\n[fltsim.1]\r\ntitle=KLM " + e +
               "\r\natc_parking_codes=KLM\r\nmodel=\r\ntexture=A\r\nsim=Jet";
    };
    const std::string utf8 = text("\xC3\xA9");
    const std::string ansi = text("\xE9");
    // The fields are airline, type, title, registration, the number handed to the reader and the
    // kind. The 3 passed to runReader below comes back as the fifth field; no registration is
    // given, so the fourth is empty.
    const Texts expected{"DLH|A320|Airbus A320 Soci\xC3\xA9t\xC3\xA9||3|pax", "KLM|A320|KLM \xC3\xA9||3|pax"};
    for (const char* how : {"utf8", "utf8bom", "utf16le", "utf16be", "utf16le-nobom", "ansi"}) {
        SCOPED_TRACE(how);
        const fs::path file = package(how, encoded(utf8, ansi, how));
        // Each encoding needs a scan of its own. The titles are the same every time, and a shared
        // state would have them claimed already from the second encoding on.
        ScanState scan;
        EXPECT_EQ(recordTexts(runReader(Reader::cfg, scan, file, 3)), expected);
        EXPECT_TRUE(reportTexts(scan).empty());
    }
    // The detection looks at the beginning only: a later line in the code page is still read as it.
    const fs::path late = package("late", "[General]\natc_model=A320\n" + std::string(5000, '\n') +
                                              "[fltsim.0]\ntitle=Caf\xE9\natc_parking_codes=DLH\nmodel=\ntexture=A\nsim=Jet\n");
    ScanState scan;
    EXPECT_EQ(recordTexts(runReader(Reader::cfg, scan, late)), Texts{"DLH|A320|Caf\xC3\xA9||1|pax"});
}

TEST_F(CfgTasksTest, TheIvaoReaderReadsTheEncodingsToo) {
    // The text has neither atc_parking_codes nor atc_model. The expected DLH is found at the start
    // of the title, and A320 in the folder name IVAO_A320.
    const std::string utf8 = "[fltsim.0]\ntitle=DLH Soci\xC3\xA9t\xC3\xA9\nmodel=\ntexture=A\nsim=Jet\n";
    const std::string ansi = "[fltsim.0]\ntitle=DLH Soci\xE9t\xE9\nmodel=\ntexture=A\nsim=Jet\n";
    for (const char* how : {"utf8", "utf16be", "ansi"}) {
        SCOPED_TRACE(how);
        const fs::path file = package(std::string("ivao-") + how, encoded(utf8, ansi, how), "IVAO_MTL/IVAO_A320/aircraft.cfg");
        // The model, texture and flight model sit beside the file.
        const fs::path folder = file.parent_path();
        fs::create_directories(folder / "model");
        fs::create_directories(folder / "texture.A");
        writeFile(folder / "Jet.air", "air");
        ScanState scan;
        EXPECT_EQ(recordTexts(runReader(Reader::ivao, scan, file)), Texts{"DLH|A320|DLH Soci\xC3\xA9t\xC3\xA9||1|pax"});
    }
}

TEST_F(CfgTasksTest, AThrowInsideASectionGivesTheSlotBackOnce) {
    const fs::path plain = package("plain", "[General]\natc_model=A320\n[fltsim.0]\ntitle=T1\n[fltsim.1]\ntitle=T2\n");
    const fs::path ivao = package("ivao", "[fltsim.0]\ntitle=DLH 1\n", "IVAO_MTL/IVAO_A320/aircraft.cfg");
    // The hook throws at both sections of the plain file, so a reader that went on after the first
    // throw would leave a second message in the log.
    gf_setSectionHookForTests([](const fs::path&, std::string_view header) {
        if (header == "[fltsim.1]" || header == "[fltsim.0]") throw std::runtime_error("injected " + std::string(header));
    });
    // The count is compared with its value before the claim, so a slot that is lost and one given
    // back twice both show.
    const std::int32_t before = activeTaskCount.load();
    ScanState scan;
    EXPECT_THROW(lf_searchLiveriesinFile(scan, 1, plain, taskCancel, TaskSlot::claim()), std::runtime_error);
    EXPECT_EQ(activeTaskCount.load(), before);
    EXPECT_THROW(lf_searchIvaoLiveriesinFile(scan, 1, ivao, taskCancel, TaskSlot::claim()), std::runtime_error);
    EXPECT_EQ(activeTaskCount.load(), before);

    // Not of the standard family: no log line, the slot still comes back.
    gf_setSectionHookForTests([](const fs::path&, std::string_view) { throw 42; });
    EXPECT_THROW(lf_searchLiveriesinFile(scan, 1, plain, taskCancel, TaskSlot::claim()), int);
    EXPECT_THROW(lf_searchIvaoLiveriesinFile(scan, 1, ivao, taskCancel, TaskSlot::claim()), int);
    EXPECT_EQ(activeTaskCount.load(), before);

    const std::string log = logText();
    // One exception leaves two lines, one from the section and one from the file, and still
    // reaches the caller: neither level may swallow it after logging.
    EXPECT_NE(log.find("Exception in lf_procesFltSimSection: injected [fltsim.0], file: " + gf_pathText(plain) + "\n"),
              std::string::npos);
    EXPECT_NE(log.find("Exception in lf_searchLiveriesinFile " + gf_pathText(plain) + ": injected [fltsim.0]\n"),
              std::string::npos);
    EXPECT_EQ(log.find("injected [fltsim.1]"), std::string::npos) << "the first throw ends the file";
    EXPECT_EQ(log.find(gf_pathText(ivao)), std::string::npos) << "the IVAO reader logs nothing of its own";
}

TEST_F(CfgTasksTest, CancelFlagsStopBeforeTheNextSection) {
    const std::string text = "[General]\natc_model=A320\n[fltsim.0]\ntitle=T1\natc_parking_codes=DLH\nmodel=\ntexture=A\nsim=Jet\n"
                             "[fltsim.1]\ntitle=T2\natc_parking_codes=DLH\nmodel=\ntexture=A\nsim=Jet\n";
    const fs::path file = package("pkg", text);
    const fs::path ivao = package("ivao", "[fltsim.0]\ntitle=DLH 1\n", "IVAO_MTL/IVAO_A320/aircraft.cfg");
    struct {
        bool scanWide, task;
        std::size_t records;
    } const cases[] = {{false, false, 2}, {true, false, 0}, {false, true, 0}};
    for (const auto& c : cases) {
        ScanState scan;
        std::vector<fs::path> held;
        // Set while the task stands before its first section, as a timed-out driver would.
        gf_setBeforeFirstSectionHookForTests([&](const fs::path& p) {
            held.push_back(p);
            if (c.scanWide) scan.cancelled = true;
            if (c.task) taskCancel = true;
        });
        EXPECT_EQ(runReader(Reader::cfg, scan, file).size(), c.records);
        // The IVAO section has a title but no model, texture or sim line, and it claims no title
        // even without a cancel flag. That is why the first row expects 2 scanned titles, both
        // from the cfg file.
        runReader(Reader::ivao, scan, ivao);
        EXPECT_EQ(held, (std::vector<fs::path>{file, ivao}));
        EXPECT_EQ(scan.scannedTitles.size(), c.records) << "no title is claimed once a flag is set";
        // This flag outlives the row, unlike `scan.cancelled`, which goes with its scan; left set,
        // it would cancel the row after it.
        taskCancel = false;
    }
}

TEST_F(CfgTasksTest, TasksOnThreadsOfTheirOwnShareOneScan) {
    // Eight files, each with the same four titles: every title is kept exactly once.
    std::string text = "[General]\natc_model=A320\n";
    for (int t = 0; t < 4; ++t)
        text += fmt::format("[fltsim.{}]\ntitle=T{}\natc_parking_codes=DLHA\nmodel=\ntexture=A\nsim=Jet\n", t, t);
    std::vector<fs::path> files;
    for (int f = 0; f < 8; ++f) files.push_back(package(fmt::format("pkg{}", f), text));
    ScanState scan;
    // Sized before the threads start: each task assigns its own element, and the vector does not
    // grow under them.
    std::vector<LiveryList> results(files.size());
    const std::int32_t before = activeTaskCount.load();
    {
        // Leaving this block joins the threads, so the count and the results are read after the
        // last task has ended.
        std::vector<std::jthread> tasks;
        for (std::size_t f = 0; f < files.size(); ++f) {
            // The slot is claimed here, before the thread starts, and moved into the task;
            // `mutable` lets the task move it on to the reader. `f` is copied because the loop
            // changes it while the threads run.
            tasks.emplace_back([&, f, slot = TaskSlot::claim()]() mutable {
                results[f] = lf_searchLiveriesinFile(scan, 1, files[f], taskCancel, std::move(slot));
            });
        }
    }
    EXPECT_EQ(activeTaskCount.load(), before);
    Texts titles;
    for (const auto& r : results)
        for (const auto& d : r) titles.push_back(d.title);
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (Texts{"T0", "T1", "T2", "T3"}));
    EXPECT_EQ(scan.invalidAirlineCodes.size(), 32u);
    EXPECT_EQ(scan.incompleteSections.size(), 32u + 28u);  // a missing airline per section, 28 titles again
}

TEST_F(CfgTasksTest, TheScanStateClaimsEachTitleOnce) {
    ScanState scan;
    const LiveryData first = scan.makeLivery(2, "DLH", "A320", false, "T1", "D-AIPA");
    EXPECT_EQ(recordText(first), "DLH|A320|T1|D-AIPA|2|cargo");
    // T1 is already claimed, so an empty record comes back although airline, type and registration
    // differ. The title alone decides.
    const LiveryData second = scan.makeLivery(3, "KLM", "B738", true, "T1", "PH-BXA");
    EXPECT_EQ(recordText(second), "||||0|pax");
    EXPECT_EQ(recordText(scan.makeLivery(1, "KLM", "B738", true, "T2", "")), "KLM|B738|T2||1|pax");

    lf_addInvalidAirlineCode(scan, "DLHA", "/x/aircraft.cfg", "[fltsim.0]");
    lf_addInvalidAircraftCode(scan, "XB70", "/x/aircraft.cfg");
    lf_addCodeFix(scan, "fix");
    lf_addInvalidCfgFile(scan, "cfg");
    lf_addIncompleteSection(scan, "section");
    lf_addNoSectionFile(scan, "/x/\xFF.cfg");
    scan.dontUseTitles.insert("Bad");
    // A kind without entries has no key here, and the "Bad" title is no report. The byte FF is not
    // valid UTF-8, so the path shows the replacement character U+FFFD, EF BF BD.
    EXPECT_EQ(reportTexts(scan), (std::map<std::string, Texts>{
                                     {"airline", {"DLHA         in /x/aircraft.cfg [fltsim.0]"}},
                                     {"aircraft", {"XB70             in /x/aircraft.cfg"}},
                                     {"fixes", {"fix"}},
                                     {"cfg", {"cfg"}},
                                     {"incomplete", {"section"}},
                                     {"nosection", {"/x/\xEF\xBF\xBD.cfg"}},
                                 }));
    EXPECT_TRUE(lf_isDontUseTitle(scan, "Bad"));
    EXPECT_FALSE(lf_isDontUseTitle(scan, "bad"));
    // Clearing also forgets the claimed titles, so T1 can be claimed again below, but the titles
    // not to use stay.
    scan.clearReports();
    EXPECT_TRUE(reportTexts(scan).empty());
    EXPECT_TRUE(scan.scannedTitles.empty());
    EXPECT_TRUE(lf_isDontUseTitle(scan, "Bad"));
    EXPECT_EQ(scan.makeLivery(1, "DLH", "A320", true, "T1", "").title, "T1");
}

}  // namespace
}  // namespace qdx::test
