/*
 * Parses an XML file and the user's text files into RegcodeLivery entries and uses them in two
 * ways: to fill registrationTable with views of installed titles, and to collect don't-use titles.
 * Both readers append what they could parse even when they return false, and the callers go on
 * with that partial result. Filling needs a complete liveryTable, because each stored view comes
 * from lf_findStoredTitle. The inline step keeps the first owner of a registration while
 * lf_applyRegcodeLiveries replaces it, so lf_registerInlineRegcodes has to run before
 * lf_processOfflineRegcodes for the offline sources to win.
 */
#include "livery/regcodes.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <utility>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "core/folders.h"
#include "core/log.h"
#include "core/message_line.h"
#include "core/text.h"
#include "core/text_file.h"
#include "core/utf.h"
#include "livery/list_file.h"
#include "livery/livery_tables.h"
#include "refdata/data_files.h"
#include "simlink/sim_text.h"

namespace qdx {

// The offline steps append here in the order they run. lf_processOfflineRegcodes empties the list
// when it starts and writes it out near its end, so the lines of one run stay readable until the
// next.
std::vector<std::string> regcodeReportLines;

namespace {

namespace fs = std::filesystem;

// Both limits are inclusive and count bytes of the UTF-8 text: "AB" is refused, "ABC" passes. They
// apply to user files only; the AIG reader takes any registration that is not empty.
constexpr std::size_t shortestRegcode = 3;
constexpr std::size_t longestRegcode = 12;
// Compared with the whole trimmed third field. Any other text there is accepted without an error
// and leaves a livery with several registrations not special.
constexpr std::string_view severalAreSpecialMarker = "#";

// Empty unless a test sets it. gf_readAigRegcodes has no handler around the call, so whatever the
// hook throws passes through to the reader's caller.
std::function<void()> lf_aigLoadedHook;

std::string lf_liveries(std::size_t n) { return n == 1 ? "livery" : "liveries"; }

bool lf_isTxtFile(const fs::path& file) {
    std::string extension = file.extension().string();
    // The characters go through unsigned char because toupper is undefined for negative values,
    // which bytes above 127 can be where char is signed.
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return extension == ".TXT";
}

// A text in an ANSI code page is taken as Windows-1252.
std::string lf_asUtf8(std::string text) { return gf_isValidUtf8(text) ? text : gf_fromSimText(text); }

// The file's lines in UTF-8: a file that is not UTF-8 as a whole is read as Windows-1252.
std::vector<std::string> lf_readLinesAsUtf8(const fs::path& file) {
    TextFile text{file, {}};
    std::vector<std::string> lines = text.readAllLines();
    // A single invalid line decides for the whole file. In a mixed file the valid UTF-8 lines are
    // converted too, so an "é" stored as two bytes comes out as two characters.
    const bool utf8 = std::all_of(lines.begin(), lines.end(), [](const std::string& l) { return gf_isValidUtf8(l); });
    if (!utf8)
        for (auto& line : lines) line = gf_fromSimText(line);
    return lines;
}

// One line of a user file; false on an error (logged).
bool lf_readRegcodeLine(const std::string& line, const std::string& fileText, RegcodeLiveries& result) {
    const std::vector<std::string> fields = gf_splitAndTrim(line, ';');
    if (fields.size() == 1) {
        // The empty registration list is what marks a don't-use title for lf_addDontUseTitles. A
        // line of blanks trims to an empty field and adds nothing, without counting as an error.
        if (!fields[0].empty()) result.push_back({fields[0], {}, false});
        return true;
    }
    if (fields.size() > 3) {
        gf_logError(fmt::format("{}: wrong format '{}'", fileText, line));
        return false;
    }
    const std::list<std::string> regs = gf_splitCommaToList(fields[1]);
    // Nothing is added here, since an entry with an empty list would be taken for a don't-use
    // title. Only a line without a semicolon can declare one.
    if (regs.empty()) return true;
    bool ok = true;
    std::vector<std::string> passed;
    for (const auto& reg : regs) {
        // A bad length costs only that registration: "T;AB,N123" logs AB, still adds T with N123,
        // and makes the line return false.
        if (reg.size() >= shortestRegcode && reg.size() <= longestRegcode) {
            passed.push_back(reg);
        } else {
            gf_logError(fmt::format("wrong regcode length '{}' in {}", reg, fileText));
            ok = false;
        }
    }
    // The count as written decides, not the count that passed: "T;N123,AB" keeps one registration
    // but is still treated as a list of several, so it needs the marker to be special.
    if (regs.size() == 1) {
        if (!passed.empty()) result.push_back({fields[0], std::move(passed), true});
        return ok;
    }
    if (passed.empty()) {
        gf_logError(fmt::format("{} ; regs empty?", fileText));
        return false;
    }
    const bool special = fields.size() == 3 && fields[2] == severalAreSpecialMarker;
    result.push_back({fields[0], std::move(passed), special});
    return ok;
}

// The titles of entries without registrations, added to the list; how many were new.
std::size_t lf_addDontUseTitles(const RegcodeLiveries& entries, DontUseTitles& titles) {
    // A title counts only if the insert was new, so repeats within a source, or titles already
    // brought in by an earlier one, are left out of the logged number.
    std::size_t added = 0;
    for (const auto& e : entries)
        if (e.regcodes.empty() && titles.insert(e.title).second) ++added;
    return added;
}

}  // namespace

fs::path gf_myRegcodesFolder() { return inputFolder / "my_regcodes"; }
fs::path gf_inlineRegcodesPath() { return gf_errorReportFolder() / "InlineRegcodes.txt"; }
fs::path gf_offlineRegcodesPath() { return gf_infoReportFolder() / "OfflineRegcodes.txt"; }

void gf_setAigRegcodesLoadedHookForTests(std::function<void()> hook) { lf_aigLoadedHook = std::move(hook); }

bool gf_readRegcodeFiles(const fs::path& folder, RegcodeLiveries& result) {
    bool ok = true;
    // Listing a folder that does not exist throws, and so may reading a file. Either ends the
    // whole reading: entries of files already read stay in result, and files later in name order
    // are not reached.
    try {
        // Name order, so that a registration in two files ends the same way on every machine.
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.is_regular_file() && lf_isTxtFile(entry.path())) files.push_back(entry.path());
        }
        std::sort(files.begin(), files.end());
        for (const auto& file : files) {
            const std::string fileText = file.string();
            gf_log(fmt::format("Processing regcodes file '{}'", fileText));
            for (const auto& line : lf_readLinesAsUtf8(file)) {
                if (line.empty()) continue;
                if (!lf_readRegcodeLine(line, fileText, result)) ok = false;
            }
        }
    } catch (const std::exception& e) {
        gf_logError(fmt::format("Error reading regcode files in {}, what: {}", folder.string(), e.what()));
        return false;
    }
    gf_log(fmt::format("{} {}", result.size(), lf_liveries(result.size())));
    return ok;
}

bool gf_readAigRegcodes(RegcodeLiveries& result) {
    pugi::xml_document doc;
    // A missing file and malformed XML both end here, with result untouched.
    if (!doc.load_file(aigRegcodesXmlFile.c_str())) {
        gf_logError(fmt::format("Failed to load {}", aigRegcodesXmlFile.string()));
        return false;
    }
    if (lf_aigLoadedHook) lf_aigLoadedHook();
    bool ok = true;
    // Only neighbours are compared: for titles A, A, B, A the second A is dropped and the last one
    // is accepted. Elements with an empty title are skipped before the comparison, so A, empty, A
    // still counts as a repeat.
    std::string previous;  // the last non-empty title read
    for (const auto& livery : doc.child("AIG-regcodes").children("livery")) {
        std::string title = lf_asUtf8(livery.attribute("title").value());
        if (title.empty()) continue;
        if (title == previous) {
            gf_logError(fmt::format("SAME AS PREVIOUS title '{}'", title));
            ok = false;
            continue;
        }
        // Copied before the next statement moves title away; the other way round, the next
        // comparison would use a moved-from string.
        previous = title;
        // The special flag comes from its own attribute, false when absent; unlike in user files,
        // the number of registrations plays no part. An element whose reg attribute is missing or
        // holds only commas ends with an empty list and so counts as a don't-use title.
        RegcodeLivery entry{std::move(title), {}, livery.attribute("special").as_bool(false)};
        // An empty piece of the list ("A,,B", a trailing comma) names no aircraft.
        for (auto& reg : gf_splitCommaToList(lf_asUtf8(livery.attribute("reg").value())))
            if (!reg.empty()) entry.regcodes.push_back(std::move(reg));
        result.push_back(std::move(entry));
    }
    gf_log(fmt::format("{} {} read from AIG-regcodes", result.size(), lf_liveries(result.size())));
    return ok;
}

void lf_registerInlineRegcodes() {
    std::vector<std::string> clashes;
    for (const auto& l : scannedLiveries) {
        if (l.atcid.empty()) continue;
        // The view must come from liveryTable and not from l.title, because scannedLiveries is
        // emptied after the build and views into it would dangle.
        const TitleView title = lf_findStoredTitle(l.title);
        if (title.data() == nullptr) {
            clashes.push_back(fmt::format("==> [{:3} {:4}] {} '{}' not available, system error, should not happen?",
                                          l.airl, l.type, l.atcid, l.title));
            continue;
        }
        // try_emplace leaves an existing entry alone. If one registration comes with titles A, A
        // and B in turn, the table keeps A and only B is reported, since views compare by text.
        const auto [it, added] = registrationTable.try_emplace(l.atcid, title);
        if (!added && it->second != title)
            clashes.push_back(fmt::format("{} '{}' => already in use by '{}'", l.atcid, l.title, it->second));
    }
    if (clashes.empty()) return;
    const fs::path file = gf_inlineRegcodesPath();
    // Can throw, and nothing here catches it; by then registrationTable is already filled.
    fs::create_directories(file.parent_path());
    if (!lf_writeListToFile(clashes, file)) gf_logError(fmt::format("Could not write {}", file.string()));
    gf_log(fmt::format("{} in-line regcode clashes, see '{}'", clashes.size(), file.string()));
}

void lf_applyRegcodeLiveries(RegcodeLiveries entries) {
    std::int32_t added = 0;
    std::int32_t replaced = 0;
    std::int32_t special = 0;
    for (const auto& e : entries) {
        const TitleView title = lf_findStoredTitle(e.title);
        // A title that is not installed must not take a registration away from one that is, so the
        // entry is skipped before its registrations are looked at.
        if (title.data() == nullptr) continue;  // not installed
        for (const auto& reg : e.regcodes) {
            const auto [it, fresh] = registrationTable.try_emplace(reg, title);
            if (fresh) {
                ++added;
            } else if (it->second != title) {
                // Built before the assignment below, because it names the title being replaced. A
                // registration already mapped to the same title counts neither as added nor as
                // replaced.
                regcodeReportLines.push_back(
                    fmt::format("   regcode {} for '{}', instead of the same for '{}'", reg, title, it->second));
                it->second = title;
                ++replaced;
            }
            // Marked also when the registration was already in the table with this title.
            if (e.special) specialRegcodes.insert(reg);
        }
        if (e.special) {
            // Added once per entry, however many registrations it has; a special entry for the
            // same title from another source adds it again.
            specialLiveries.push_back(title);
            ++special;
        }
    }
    std::string summary = fmt::format("{} new regcode{} added", added, gf_plural(added));
    if (replaced > 0) summary += fmt::format(", {} regcode{} replaced", replaced, gf_plural(replaced));
    if (special > 0) summary += fmt::format(", {} regcode{} defined as special", special, gf_plural(special));
    regcodeReportLines.push_back(std::move(summary));
}

// Expects the plain XML file on disk, which lf_processOfflineRegcodes provides. Entries read
// before or after an error are still applied; a file that cannot be loaded leads to a summary of 0
// added.
void lf_processAigRegcodes() {
    const std::string fileText = aigRegcodesXmlFile.string();
    regcodeReportLines.push_back(fmt::format("Processing file {}", fileText));
    RegcodeLiveries entries;
    if (!gf_readAigRegcodes(entries))
        regcodeReportLines.push_back(
            fmt::format("There were errors processing the AIG-regcode file '{}', see Log.txt", fileText));
    lf_applyRegcodeLiveries(std::move(entries));
}

void lf_processMyRegcodes() {
    const fs::path folder = gf_myRegcodesFolder();
    if (gf_countFilesInDirectory(folder) == 0) return;
    regcodeReportLines.push_back(fmt::format("Processing files in {}", folder.string()));
    RegcodeLiveries entries;
    if (!gf_readRegcodeFiles(folder, entries))
        gf_showInfo(fmt::format("There were errors processing the regcode files in folder '{}', see Log.txt",
                                folder.string()),
                    true);
    lf_applyRegcodeLiveries(std::move(entries));
}

void lf_processOfflineRegcodes() {
    try {
        regcodeReportLines.clear();
        if (!gf_streamDecrypt(aigRegcodesEncFile, aigRegcodesXmlFile)) return;
        {
            // The inner block ends the guard's life before the user's files are read, so the plain
            // file exists no longer than its own processing takes.
            const PlainFileGuard plain(aigRegcodesXmlFile);
            lf_processAigRegcodes();
        }
        lf_processMyRegcodes();
        const fs::path report = gf_offlineRegcodesPath();
        // Removed before writing, so that a failed write cannot leave an old report that looks
        // current. Removing a file that does not exist is no error.
        fs::remove(report);
        if (regcodeReportLines.empty()) return;
        fs::create_directories(report.parent_path());
        if (!gf_writeLinesToFile(regcodeReportLines, report))
            gf_logError(fmt::format("Could not write {}", report.string()));
        gf_log(fmt::format("Offline regcode files processed, results can be found in '{}'", report.string()));
        if (!specialLiveries.empty()) gf_log(fmt::format("{} special liveries", specialLiveries.size()));
    } catch (const std::exception& e) {
        // There is no rollback: registrations and special liveries entered before the exception
        // stay in the tables.
        gf_logError(fmt::format("exception: {}", e.what()));
    }
}

void lf_readDontUseTitles(DontUseTitles& titles) {
    // Unlike in lf_processOfflineRegcodes, a failed decryption skips only this source, and the
    // user's files are still read.
    if (gf_streamDecrypt(aigRegcodesEncFile, aigRegcodesXmlFile)) {
        const PlainFileGuard plain(aigRegcodesXmlFile);
        lf_readAigDontUseTitles(titles);
    }
    if (gf_countFilesInDirectory(gf_myRegcodesFolder()) > 0) lf_readMyDontUseTitles(titles);
}

void lf_readAigDontUseTitles(DontUseTitles& titles) {
    RegcodeLiveries entries;
    if (!gf_readAigRegcodes(entries)) {
        // Shown at once: the report list is emptied before the next report is written.
        std::string line =
            fmt::format("There were errors in processing the file '{}', see the Log.txt", aigRegcodesXmlFile.string());
        gf_showInfo(line, true);
        regcodeReportLines.push_back(std::move(line));
    }
    const std::size_t added = lf_addDontUseTitles(entries, titles);
    gf_log(fmt::format("{} don't use title{} read", added, gf_pluralS(static_cast<std::int64_t>(added))));
}

void lf_readMyDontUseTitles(DontUseTitles& titles) {
    const fs::path folder = gf_myRegcodesFolder();
    RegcodeLiveries entries;
    // The files are parsed in full although only entries without registrations are used here, so a
    // wrong registration length is reported by this pass too.
    if (!gf_readRegcodeFiles(folder, entries)) {
        std::string line = fmt::format("There were errors in processing the regcode files in folder '{}', see the Log.txt",
                                       folder.string());
        gf_showInfo(line, true);
        regcodeReportLines.push_back(std::move(line));
    }
    const std::size_t added = lf_addDontUseTitles(entries, titles);
    gf_log(fmt::format("{} don't use title{} read from files in {}", added,
                       gf_pluralS(static_cast<std::int64_t>(added)), folder.string()));
}

}  // namespace qdx
