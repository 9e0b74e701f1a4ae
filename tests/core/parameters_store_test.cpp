/*
 * Tests how settings travel between memory, parameters.xml, the log and the window controls, and
 * how the meta block of other files is written and read. Reading a file takes its values, adds
 * missing entries at the end and logs the result, while a save changes a single entry and leaves
 * the others alone. Much of the file concerns input that must not be lost: unknown or duplicate
 * entries, files that cannot be parsed, and a disk that fills up during a save. Settings, derived
 * ranges and the log are shared by the process, and the fixture resets them before each test.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/simulator_name.h"
#include "parameters_fixture.h"

#ifndef _WIN32
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace qdx {
namespace {

namespace fs = std::filesystem;
using test::contains;
using test::expectedEntryNames;
using test::ParametersTest;
using test::readFile;
using test::RecordingPort;
using test::writeFile;

// 34 + 12 + 34 characters, as wide as the 80 stars of the closing line.
const std::string openingBanner = std::string(34, '*') + " parameters " + std::string(34, '*');
const std::string closingBanner(80, '*');

TEST_F(ParametersTest, NoFileWritesEveryEntryInGroupOrderAndLogsEveryValue) {
    RecordingPort port;
    gf_setControlPort(&port);
    lf_readAllParameters();

    EXPECT_EQ(entryNames(), expectedEntryNames());
    const auto bytes = readFile(file());
    // Searching backwards from position 0 can match there only, which makes this a test of how the
    // file starts.
    EXPECT_EQ(bytes.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<parameters>\n"
                          "  <parameter name=\"SIM_TIME\" value=\"false\" />\n",
                          0),
              0U)
        << bytes;
    const std::vector<std::pair<std::string, std::string>> defaults{
        {"LOG", "true"},          {"SIM_TIME", "false"},       {"CUSTOM_PARKING_PERCENTAGE", "-1"},
        {"LAST_EPOCH_TIME:", "0"}, {"RANGE", "40"},             {"AR_ABOVE_HEIGHT", "48000"},
        {"MAX_FIT", "47"},        {"RT_API_URL", "https://rtw.flyrealtraffic.com"},
        {"DOWNLOAD_SERVER_URL", ""}, {"BLOCK_CALLSIGN", ""}};
    for (const auto& [name, value] : defaults) EXPECT_EQ(entryValues(name), std::vector<std::string>{value}) << name;
    // Without a file this is the first run, which records the version that ran.
    EXPECT_EQ(entryValues("PROGRAM_VERSION"), std::vector<std::string>{"11.7.0"});
    EXPECT_EQ(folderContents(), std::vector<std::string>{"parameters.xml"});  // no temporary file left

    // The log: banner, the "not found" line, one value line per entry in file order, banner,
    // then the version stored by the first run.
    std::vector<std::string> expected{"", openingBanner, file().string() + " not found, default values taken:"};
    const auto doc = loadFile();
    std::size_t i = 0;
    for (auto e : doc.child("parameters").children("parameter")) {
        const std::string name = e.attribute("name").value();
        // The log line was written while the version was still empty. The first run stored 11.7.0
        // afterwards, so the file already shows it and the log value has to be replaced here.
        const std::string value = name == "PROGRAM_VERSION" ? "" : e.attribute("value").value();
        // Entries 0 to 47 are yes/no values and numbers, logged bare; the texts from 48 on are
        // logged in quotes.
        expected.push_back(i++ < test::firstTextEntry ? name + "=" + value : name + "=\"" + value + "\"");
    }
    expected.push_back(closingBanner);
    // The closing banner ends with a newline of its own, which leaves an empty line before the
    // version entry.
    expected.push_back("");
    expected.push_back("PROGRAM_VERSION=\"11.7.0\"");
    EXPECT_EQ(logLines(), expected);

    // Check marks, list selections and the derived values.
    EXPECT_EQ(port.checks.size(), 24U);
    EXPECT_TRUE(port.checks.at(s.LOG.controlId));
    EXPECT_FALSE(port.checks.at(s.SIM_TIME.controlId));
    EXPECT_EQ(port.selectedText.at(s.RANGE.controlId), "40");
    EXPECT_EQ(port.selectedText.at(s.AIRP_HEIGHT.controlId), "18000");
    EXPECT_EQ(port.selectedIndex.at(s.RANGE.controlId), 15);
    EXPECT_EQ(port.selectedIndex.at(s.MAX_FIT_FL.controlId), 19);
    EXPECT_EQ(port.texts.at(s.BLOCK_CALLSIGN.controlId), "");
    // The file holds 47 while this setting counts hours: (47 + 1) / 2 = 24.
    EXPECT_EQ(s.MAX_FIT_FL.value(), 24.0F);
    EXPECT_EQ(rangeNm.load(), 40.0);
    // The metre value adds a margin of 10 km: 40 * 1852 + 10000 = 84080.
    EXPECT_EQ(rangeMetres.load(), 84080);
}

TEST_F(ParametersTest, SecondReadFindsTheFileAndKeepsItAsItIs) {
    lf_readAllParameters();
    const auto first = readFile(file());
    // A new session starts a new Log.txt, so the lines checked below come from the second read
    // alone.
    gf_closeLog();
    gf_openLog();
    lf_readAllParameters();
    // Every entry is present now, so reading must not change a byte.
    EXPECT_EQ(readFile(file()), first);
    const auto lines = logLines();
    EXPECT_TRUE(contains(lines, "from '" + file().string() + "'"));
    EXPECT_TRUE(contains(lines, "RANGE=40"));
    EXPECT_TRUE(contains(lines, "DESTINATION=\"\""));
    EXPECT_FALSE(contains(lines, file().string() + " not found, default values taken:"));
}

TEST_F(ParametersTest, NumbersAreClampedInMemoryWhileTheFileKeepsTheirText) {
    struct Case {
        IntParameter* p;
        std::string text;
        std::int32_t expected;
    };
    // The limits belong to the setting and not to the kind of value: 48000 is cut to 45000 for
    // AIRPORT_HEIGHT but accepted for AIRP_HEIGHT. Text that is no number ends up at the minimum
    // for MATCHING_DEPTH.
    const std::vector<Case> cases{
        {&s.RANGE, "150", 100},        {&s.AIRPORT_HEIGHT, "48000", 45000}, {&s.AIRP_HEIGHT, "48000", 48000},
        {&s.CUSTOM_PARKING_PERCENTAGE, "-7", -1}, {&s.MATCHING_DEPTH, "abc", 1}, {&s.MAX_HOLDING_MINUTES, "0", 1},
        {&s.MAIN_WINDOW_X, "-31000", -30000}, {&s.LAST_EPOCH_TIME, "1700000000", 1700000000}};
    std::string body;
    for (const auto& c : cases) body += "<parameter name=\"" + c.p->name + "\" value=\"" + c.text + "\"/>\n";
    writeParameters(body);

    lf_readAllParameters();
    for (const auto& c : cases) {
        EXPECT_EQ(c.p->value(), c.expected) << c.p->name;
        // Clamping happens in memory; at this point the file still says 150 for RANGE. Reading
        // alone must not rewrite what a user typed.
        EXPECT_EQ(entryValues(c.p->name), std::vector<std::string>{c.text}) << c.p->name;
    }
    // The derived range is calculated from the clamped 100 and not from the 150 in the file.
    EXPECT_EQ(rangeMetres.load(), 100 * 1852 + 10000);

    lf_writeIntParameter(s.RANGE);  // a save writes the clamped value
    EXPECT_EQ(entryValues("RANGE"), std::vector<std::string>{"100"});
    const auto lines = logLines();
    EXPECT_TRUE(contains(lines, "RANGE=100"));
    EXPECT_TRUE(contains(lines, "AIRPORT_HEIGHT=45000"));
}

// The first character alone decides. So "on" reads as no, and " yes" does too because of its
// leading blank.
TEST_F(ParametersTest, YesNoTextsStartingWithOneOrTOrYAreYes) {
    const std::vector<std::pair<std::string, bool>> cases{
        {"1", true},   {"t", true},    {"T", true},   {"y", true},  {"Y", true},      {"Yes", true},
        {"true", true}, {"0", false},  {"f", false},  {"no", false}, {"on", false},   {"", false},
        {" yes", false}, {"false", false}, {"N", false}};
    for (const auto& [text, expected] : cases) {
        writeParameters("<parameter name=\"LOG\" value=\"" + text + "\"/>\n"
                        "<parameter name=\"SIM_TIME\" value=\"" + text + "\"/>\n");
        lf_readAllParameters();
        EXPECT_EQ(s.LOG.value(), expected) << '"' << text << '"';
        EXPECT_EQ(s.SIM_TIME.value(), expected) << '"' << text << '"';
    }
}

TEST_F(ParametersTest, AnEntryWithoutValueReadsAsNoAndIsNotRewrittenOnReading) {
    writeParameters("<parameter name=\"LOG\"/>\n<parameter name=\"RANGE\"/>\n<parameter name=\"AIG_VERSION\"/>\n");
    lf_readAllParameters();
    // LOG is true by default, so a false here shows that an entry without a value is not treated
    // as an absent entry.
    EXPECT_FALSE(s.LOG.value());
    EXPECT_EQ(s.RANGE.value(), 2);  // 0 clamped to the minimum
    EXPECT_EQ(s.AIG_VERSION.value(), "");
    const auto doc = loadFile();
    // Looks at the attribute itself, because the value helper returns an empty string whether the
    // attribute is missing or empty.
    const auto log = doc.child("parameters").find_child_by_attribute("parameter", "name", "LOG");
    ASSERT_TRUE(log);
    EXPECT_FALSE(log.attribute("value"));
}

TEST_F(ParametersTest, AnEntryWithoutValueGetsOneWhenItIsWritten) {
    writeParameters("<parameter name=\"SIM_INSTALL_PATH\"/>\n<parameter name=\"LOG\"/>\n");
    // This call sets the value and saves it in one step, whereas the yes/no setting below is
    // changed first and saved separately.
    gf_setParameter(s.SIM_INSTALL_PATH, "/sim/P3D v5");
    s.LOG.setValue(true);
    gf_saveBoolParameter(s.LOG);
    EXPECT_EQ(entryValues("SIM_INSTALL_PATH"), std::vector<std::string>{"/sim/P3D v5"});
    EXPECT_EQ(entryValues("LOG"), std::vector<std::string>{"true"});
    // The attribute is added to the existing entry instead of a second entry being appended, and a
    // single save does not fill in the other settings.
    EXPECT_EQ(entryNames(), (std::vector<std::string>{"SIM_INSTALL_PATH", "LOG"}));
    const auto lines = logLines();
    EXPECT_TRUE(contains(lines, "SIM_INSTALL_PATH=\"/sim/P3D v5\""));
    EXPECT_TRUE(contains(lines, "LOG=true"));
}

TEST_F(ParametersTest, UnknownAndDuplicateEntriesAreKeptAndTheFirstDuplicateWins) {
    writeParameters(
        "<parameter name=\"RANGE\" value=\"10\"/>\n"
        "<parameter name=\"FOO\" value=\"bar\"/>\n"
        "<note>written by hand</note>\n"
        "<parameter name=\"RANGE\" value=\"20\"/>\n"
        "<parameter name=\"LAST_EPOCH_TIME\" value=\"5\"/>\n");
    lf_readAllParameters();
    EXPECT_EQ(s.RANGE.value(), 10);
    EXPECT_EQ(s.LAST_EPOCH_TIME.value(), 0);  // the key has a colon; the entry without it is another one
    // Both duplicates stay in the file, although 10 from the first one is the value in use.
    EXPECT_EQ(entryValues("RANGE"), (std::vector<std::string>{"10", "20"}));
    EXPECT_EQ(entryValues("FOO"), std::vector<std::string>{"bar"});
    EXPECT_EQ(entryValues("LAST_EPOCH_TIME"), std::vector<std::string>{"5"});
    EXPECT_EQ(entryValues("LAST_EPOCH_TIME:"), std::vector<std::string>{"0"});
    EXPECT_EQ(std::string(loadFile().child("parameters").child_value("note")), "written by hand");

    s.RANGE.setValue(30);
    lf_writeIntParameter(s.RANGE);
    // Writing goes to the same entry that reading takes, the first. If it went to the second, the
    // next read would bring back the old value.
    EXPECT_EQ(entryValues("RANGE"), (std::vector<std::string>{"30", "20"}));
    // The missing entries were appended after the ones that were there.
    const auto names = entryNames();
    ASSERT_GE(names.size(), 5U);
    // The four entries keep their places, and SIM_TIME follows as the first missing one in load
    // order. RANGE is not appended again, since it was found.
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + 5),
              (std::vector<std::string>{"RANGE", "FOO", "RANGE", "LAST_EPOCH_TIME", "SIM_TIME"}));
}

TEST_F(ParametersTest, AnUnparsableFileIsKeptAsParameters0BeforeTheDefaultsAreWritten) {
    const std::string broken = "<parameters><parameter name=\"LOG\" value=\"false\"";
    // The text breaks off inside an element, so parsing fails and no part of it may be used.
    writeFile(file(), broken);
    lf_readAllParameters();
    EXPECT_EQ(readFile(data / "parameters0.xml"), broken);
    EXPECT_EQ(entryNames(), expectedEntryNames());
    // The broken text says false for LOG; true shows that the default was taken and not a
    // half-read value.
    EXPECT_TRUE(s.LOG.value());
    const auto text = logText();
    EXPECT_NE(text.find("==> '" + file().string() + "' cannot be read ("), std::string::npos) << text;
    EXPECT_NE(text.find("kept as '" + (data / "parameters0.xml").string() + "'"), std::string::npos) << text;
    EXPECT_NE(text.find(file().string() + " not found, default values taken:\n"), std::string::npos) << text;
}

TEST_F(ParametersTest, AnUnparsableFileIsKeptBeforeASingleSave) {
    const std::string broken = "not xml at all <";
    writeFile(file(), broken);
    s.WEEK.setValue(true);
    gf_saveBoolParameter(s.WEEK);
    EXPECT_EQ(readFile(data / "parameters0.xml"), broken);
    // A single save does not add the defaults, so the new file holds just the saved entry.
    EXPECT_EQ(entryNames(), std::vector<std::string>{"WEEK"});
    EXPECT_EQ(entryValues("WEEK"), std::vector<std::string>{"true"});
}

TEST_F(ParametersTest, AnUnparsableFileThatCannotBeKeptIsNotOverwritten) {
    const std::string broken = "<parameters>";
    writeFile(file(), broken);
    fs::create_directory(data / "parameters0.xml");  // the copy cannot replace a folder
    lf_readAllParameters();
    s.WEEK.setValue(true);
    gf_saveBoolParameter(s.WEEK);
    // Neither the read nor the save may replace the file, because its content has not been kept
    // anywhere else.
    EXPECT_EQ(readFile(file()), broken);
    EXPECT_TRUE(s.LOG.value());  // the defaults are still taken for this session
    EXPECT_NE(logText().find("it is left as it is"), std::string::npos);
}

TEST_F(ParametersTest, ASingleSaveWithoutFileWritesOneEntryAndTheNextReadCompletesIt) {
    s.LOG.setValue(false);
    gf_saveBoolParameter(s.LOG);
    EXPECT_EQ(entryNames(), std::vector<std::string>{"LOG"});
    EXPECT_EQ(entryValues("LOG"), std::vector<std::string>{"false"});

    // The read finds LOG in the file and appends the others behind it, so LOG stays first instead
    // of moving to its usual place.
    lf_readAllParameters();
    EXPECT_FALSE(s.LOG.value());
    std::vector<std::string> expected{"LOG"};
    for (const auto& n : expectedEntryNames())
        if (n != "LOG") expected.push_back(n);
    EXPECT_EQ(entryNames(), expected);
    EXPECT_EQ(entryValues("LOG"), std::vector<std::string>{"false"});
    const auto lines = logLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "LOG=false"), 2);  // the save and the read
}

TEST_F(ParametersTest, EmptyFolderEntriesAreRemovedAndOthersKept) {
    writeParameters(
        "<parameter name=\"lfolder3\" value=\"\"/>\n"
        "<parameter name=\"afolder1\" value=\"/scenery/addon airports\"/>\n"
        "<parameter name=\"lfolder7\"/>\n");
    // The number in the name is the array index, so afolder1 fills afolder[1]. An entry is removed
    // both when its value is empty and when the attribute is absent.
    lf_readAllParameters();
    EXPECT_EQ(s.afolder[1].value(), "/scenery/addon airports");
    EXPECT_EQ(s.lfolder[3].value(), "");
    EXPECT_TRUE(entryValues("lfolder3").empty());
    EXPECT_TRUE(entryValues("lfolder7").empty());
    EXPECT_EQ(entryValues("afolder1"), std::vector<std::string>{"/scenery/addon airports"});
    EXPECT_TRUE(entryValues("lfolder0").empty());  // never added by the program
    const auto lines = logLines();
    EXPECT_TRUE(contains(lines, "Parameter 'lfolder3' removed"));
    EXPECT_TRUE(contains(lines, "Parameter 'lfolder7' removed"));
    EXPECT_TRUE(contains(lines, "afolder1=\"/scenery/addon airports\""));
    // A folder setting without an entry must not be logged either.
    for (const auto& l : lines) EXPECT_EQ(l.find("lfolder0"), std::string::npos) << l;
}

TEST_F(ParametersTest, WithoutFileTheFolderSettingsKeepTheirValuesAndGetNoEntry) {
    // Folder settings have no default to return to, so the value in memory survives a read without
    // a file, and none is written for them.
    s.lfolder[5].setValue("/liveries");
    lf_readAllParameters();
    EXPECT_EQ(s.lfolder[5].value(), "/liveries");
    EXPECT_TRUE(entryValues("lfolder5").empty());
}

TEST_F(ParametersTest, AFileWithoutParametersElementGetsTheDefaultsAndNoEntries) {
    writeFile(file(), "<settings><parameter name=\"LOG\" value=\"false\"/></settings>");
    // Set to something other than the default, so the 40 below proves that the read put the
    // default back. The entry below the foreign root element is not used: LOG says false there and
    // still becomes true.
    s.RANGE.setValue(80);
    lf_readAllParameters();
    EXPECT_TRUE(s.LOG.value());
    EXPECT_EQ(s.RANGE.value(), 40);
    // The read adds nothing; the first run then stores the version in a parameters element.
    EXPECT_EQ(readFile(file()),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<settings>\n"
              "  <parameter name=\"LOG\" value=\"false\" />\n</settings>\n<parameters>\n"
              "  <parameter name=\"PROGRAM_VERSION\" value=\"11.7.0\" />\n</parameters>\n");

    s.WEEK.setValue(true);
    gf_saveBoolParameter(s.WEEK);
    // The save uses the parameters element created for the version and does not add another one.
    EXPECT_EQ(entryNames(), (std::vector<std::string>{"PROGRAM_VERSION", "WEEK"}));
}

TEST_F(ParametersTest, MissingMaxFitIsAppendedAndSelectsTwentyFourHours) {
    RecordingPort port;
    gf_setControlPort(&port);
    // With a file present but no MAX_FIT in it, the default 47 is both appended and used for the
    // list: (47 + 1) / 2 = 24 hours, at index 19.
    writeParameters("<parameter name=\"RANGE\" value=\"25\"/>\n");
    lf_readAllParameters();
    EXPECT_EQ(entryValues("MAX_FIT"), std::vector<std::string>{"47"});
    EXPECT_EQ(s.MAX_FIT_FL.value(), 24.0F);
    EXPECT_EQ(port.selectedIndex.at(s.MAX_FIT_FL.controlId), 19);
    EXPECT_EQ(port.selectedIndex.at(s.RANGE.controlId), 12);
    // 25 * 1852 + 10000 = 56300 metres.
    EXPECT_EQ(rangeMetres.load(), 25 * 1852 + 10000);
}

TEST_F(ParametersTest, ElevenHoursSelectsNoListEntry) {
    RecordingPort port;
    gf_setControlPort(&port);
    // 21 stands for (21 + 1) / 2 = 11 hours, which the list does not offer. The value is kept, and
    // no selection is recorded, rather than a nearby one being chosen.
    writeParameters("<parameter name=\"MAX_FIT\" value=\"21\"/>\n");
    lf_readAllParameters();
    EXPECT_EQ(s.MAX_FIT.value(), 21);
    EXPECT_EQ(s.MAX_FIT_FL.value(), 11.0F);
    EXPECT_EQ(port.selectedIndex.count(s.MAX_FIT_FL.controlId), 0U);
}

// The result is true when an entry was really taken out. Without a file or without the entry it is
// false, nothing is logged and no file is created.
TEST_F(ParametersTest, RemovingAnEntry) {
    EXPECT_FALSE(gf_removeParameter(s.LATERAL_RANGE));  // no file
    EXPECT_FALSE(fs::exists(file()));
    writeParameters("<parameter name=\"LATERAL_RANGE\" value=\"30\"/>\n<parameter name=\"LOG\" value=\"1\"/>\n");
    EXPECT_FALSE(gf_removeParameter(s.AIRPORT_RANGE));  // no entry
    EXPECT_TRUE(gf_removeParameter(s.LATERAL_RANGE));
    EXPECT_EQ(entryNames(), std::vector<std::string>{"LOG"});
    EXPECT_FALSE(gf_removeParameter(s.LATERAL_RANGE));
    const auto lines = logLines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "Parameter 'LATERAL_RANGE' removed"), 1);
    EXPECT_FALSE(contains(lines, "Parameter 'AIRPORT_RANGE' removed"));
}

TEST_F(ParametersTest, AFailingSaveIsLogged) {
    // The parent folder does not exist, and a save must not create it.
    gf_setDataFolder(data / "missing" / "folder");
    gf_saveBoolParameter(s.LOG);
    EXPECT_FALSE(fs::exists(data / "missing"));
    pugi::xml_document doc;
    doc.append_child("x");
    // The general XML save fails in the same way: it returns false and logs the path.
    EXPECT_FALSE(gf_saveXml(doc, data / "missing" / "other.xml"));
    const auto text = logText();
    EXPECT_NE(text.find("==> Saving '" + (data / "missing" / "folder" / "parameters.xml").string() + "' failed"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("==> Saving '" + (data / "missing" / "other.xml").string() + "' failed"), std::string::npos);
}

#ifndef _WIN32
// A disk that fills up while parameters.xml is being written: the save fails and says so,
// and the file on disk is the old one, whole, with no temporary file left beside it. (The full
// disk is a file-size limit of a forked child; Windows has neither.)
TEST_F(ParametersTest, ASaveOnAFullDiskLeavesTheOldFileWhole) {
    lf_readAllParameters();
    const auto old = readFile(file());
    constexpr rlimit full{1024, 1024};
    // The old file has to be more than twice the limit of 1024 bytes, so that the new one, which
    // differs by one value, is certain to hit it.
    ASSERT_GT(old.size(), 2 * full.rlim_cur) << "the new file must run into the limit";
    // The child logs in a folder of its own, so that opening its log does not shift or replace the
    // parent's Log.txt.
    const auto childFolder = work.path() / "child";
    fs::create_directory(childFolder);
    gf_flushLog();  // nothing of this process's buffer goes out twice

    // A lowered file-size limit would hinder the whole test process, so it is applied in a copy
    // that ends right after the save.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Files may grow to 1 kB only; a write beyond fails with EFBIG instead of a signal.
        if (::setrlimit(RLIMIT_FSIZE, &full) != 0) ::_exit(2);
        std::signal(SIGXFSZ, SIG_IGN);
        // The log inherited from the parent is closed before the folder changes; the child then
        // opens a new one for the message the parent reads later.
        gf_closeLog();
        if (::chdir(childFolder.c_str()) != 0) ::_exit(3);
        try {
            gf_openLog();
            // Flipping the value makes the new content differ from the old, so an unchanged file
            // below shows that the save did not get through.
            s.LOG.setValue(!s.LOG.value());
            gf_saveBoolParameter(s.LOG);
            gf_closeLog();
        } catch (...) {
            ::_exit(4);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    // A nonzero status tells which step of the child failed: 2 for the limit, 3 for the folder and
    // 4 for an exception.
    ASSERT_EQ(WEXITSTATUS(status), 0);

    // The write ran into the limit, and neither the old file nor the folder may show a trace of
    // it.
    EXPECT_EQ(readFile(file()), old);
    EXPECT_EQ(folderContents(), std::vector<std::string>{"parameters.xml"});
    const auto log = readFile(childFolder / "Log.txt");
    EXPECT_NE(log.find("==> Saving '" + file().string() + "' failed: "), std::string::npos) << log;
    // The old file is still the one the next start reads.
    EXPECT_EQ(entryNames(), expectedEntryNames());
}
#endif

TEST_F(ParametersTest, NothingIsLoggedWhileStoppingButTheFileIsStillWritten) {
    gf_requestUserClose();
    lf_readAllParameters();
    s.LOG.setValue(false);
    gf_saveBoolParameter(s.LOG);
    // Goes through a setter as well, to show that this path stays silent too while stopping.
    gf_setMaxFit(20, false);
    EXPECT_EQ(entryNames(), expectedEntryNames());
    EXPECT_EQ(entryValues("LOG"), std::vector<std::string>{"false"});
    EXPECT_EQ(logLines(), std::vector<std::string>{});
}

TEST_F(ParametersTest, SaveXmlCompletesTheDeclaration) {
    pugi::xml_document doc;
    // By default pugixml drops the declaration when parsing, so the extra flag is needed for it to
    // reach the save at all.
    ASSERT_TRUE(doc.load_string("<?xml encoding=\"ISO-8859-1\" standalone=\"yes\"?><root><a><b/></a></root>",
                                pugi::parse_default | pugi::parse_declaration));
    const auto target = data / "other.xml";
    ASSERT_TRUE(gf_saveXml(doc, target));
    // The missing version is added in front, the encoding is replaced by UTF-8 and standalone is
    // kept.
    EXPECT_EQ(readFile(target),
              "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
              "<root>\n  <a>\n    <b />\n  </a>\n</root>\n");
    EXPECT_EQ(folderContents(), std::vector<std::string>{"other.xml"});
}

// ---- the meta block ----

class MetaTest : public ParametersTest {
protected:
    ManualClock clock{1'797'733'693};  // Sun Dec 20 02:28:13 2026 UTC
    ScopedClock scopedClock{clock};
    // The simulator name is shared by the process, so it is read before the test body changes it
    // and put back by the destructor.
    std::string savedName = simulatorName();
    ~MetaTest() override { gf_setSimulatorName(savedName); }
};

TEST_F(MetaTest, RowsInOrderWithTheSimulatorRowOfTheFamily) {
    struct Case {
        std::string simulator, rowName, rowValue;
    };
    // The row name is the family and the value its release: FS2024 is written as MSFS with 2024,
    // while MSFS itself gives 2020.
    const std::vector<Case> cases{{"P3D", "P3D", "v5/v6"}, {"MSFS", "MSFS", "2020"}, {"FS2024", "MSFS", "2024"}};
    for (const auto& c : cases) {
        gf_setSimulatorName(c.simulator);
        pugi::xml_document doc;
        ASSERT_TRUE(gf_writeMeta(doc));
        // Added after the meta block, which therefore stays the first child.
        doc.append_child("data");
        std::vector<std::pair<std::string, std::string>> rows;
        for (auto r : doc.first_child().children("info"))
            rows.emplace_back(r.attribute("name").value(), r.attribute("value").value());
        EXPECT_EQ(std::string(doc.first_child().name()), "meta");
        const std::vector<std::pair<std::string, std::string>> expected{
            {"author", "VLMR_P3D"},
            {"version", "11.7.0"},
            {"date", "Dec 20, 2026"},
            {"copyright", gf_metaItems().copyright.value()},
            {c.rowName, c.rowValue}};
        EXPECT_EQ(rows, expected) << c.simulator;
    }
}

TEST_F(MetaTest, ReadingRowsBackAndAFileWithoutMeta) {
    gf_setSimulatorName("P3D");
    pugi::xml_document doc;
    ASSERT_TRUE(gf_writeMeta(doc));
    auto& m = gf_metaItems();
    EXPECT_TRUE(gf_readMetaInfo(doc, m.date));
    EXPECT_EQ(m.date.value(), "Dec 20, 2026");
    EXPECT_TRUE(gf_readMetaInfo(doc, m.author));
    EXPECT_EQ(m.author.value(), "VLMR_P3D");

    pugi::xml_document other;
    ASSERT_TRUE(other.load_string("<root><meta><info name=\"date\" value=\"Jan 01, 2020\"/></meta></root>"));
    // A failed read also empties the item, so the date read just before does not linger.
    EXPECT_FALSE(gf_readMetaInfo(other, m.date));  // only a top-level meta block counts
    EXPECT_EQ(m.date.value(), "");

    ASSERT_TRUE(other.load_string("<meta><info name=\"version\"/></meta>"));
    // Given a value first, so that the empty text below can only come from the read. A row without
    // a value attribute still counts as found.
    m.version.setValue("x");
    EXPECT_TRUE(gf_readMetaInfo(other, m.version));
    EXPECT_EQ(m.version.value(), "");
}

TEST_F(MetaTest, AFailingRowStopsTheBlock) {
    pugi::xml_document doc;
    // Asking for a child that is not there gives a null node. Appending to it fails, and the
    // function reports that with false instead of carrying on.
    EXPECT_FALSE(gf_writeMeta(doc.child("absent")));  // a null node takes no children
}

}  // namespace
}  // namespace qdx
