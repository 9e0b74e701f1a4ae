#pragma once
// Where registrations get their liveries, besides the catalogue's own atcid: the AIG file
// input\AIG-regcodes.xml (delivered encrypted, plain only while it is read) and the user's
// *.TXT files directly in input\my_regcodes. Each later source overrides the earlier ones.
// The same files name the titles that a scan must leave out (entries without registrations).
// Session worker only.
//
// User file lines, fields split at ";" and trimmed, empty lines skipped:
//   title               a don't-use title
//   title;REGS          REGS split at "," (each trimmed); one registration makes it special
//   title;REGS;#        several registrations are special only with the third field "#"
//   four or more fields "{}: wrong format '{}'"
// Registrations of user files must be 3 to 12 characters long. Files that are not UTF-8 are
// read as Windows-1252, so that the tables hold UTF-8 only.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "livery/livery_data.h"

namespace qdx {

struct RegcodeLivery {
    std::string title;
    std::vector<std::string> regcodes;  // in file order; empty for a don't-use title
    bool special = false;
};
using RegcodeLiveries = std::vector<RegcodeLivery>;

// The lines of output\info\OfflineRegcodes.txt.
extern std::vector<std::string> regcodeReportLines;

// input\my_regcodes, output\errors\InlineRegcodes.txt, output\info\OfflineRegcodes.txt.
std::filesystem::path gf_myRegcodesFolder();
std::filesystem::path gf_inlineRegcodesPath();
std::filesystem::path gf_offlineRegcodesPath();

// Appends the entries of every *.TXT file (any case) directly in the folder, in name order;
// false when any line had an error (logged, reading goes on) or the folder could not be read.
bool gf_readRegcodeFiles(const std::filesystem::path& folder, RegcodeLiveries& result);
// Appends the entries of input\AIG-regcodes.xml; false when it cannot be loaded or a title
// repeats the one before it.
bool gf_readAigRegcodes(RegcodeLiveries& result);

// The catalogue's own registrations into registrationTable, the first livery in catalogue
// order keeping a registration; clashes go to output\errors\InlineRegcodes.txt.
void lf_registerInlineRegcodes();
// Registrations of installed titles into registrationTable (replacing, with a report line),
// special entries into specialLiveries and specialRegcodes; one summary report line.
void lf_applyRegcodeLiveries(RegcodeLiveries entries);
void lf_processAigRegcodes();
void lf_processMyRegcodes();
// Both file sources and output\info\OfflineRegcodes.txt; nothing of either file is applied
// when the AIG file cannot be decrypted. The plain AIG file is gone on every way out.
void lf_processOfflineRegcodes();

// The don't-use titles of both files into the scan's list; the plain AIG file is gone on
// every way out, exceptions included (which pass to the caller).
void lf_readDontUseTitles(DontUseTitles& titles);
void lf_readAigDontUseTitles(DontUseTitles& titles);
void lf_readMyDontUseTitles(DontUseTitles& titles);

// Tests: called once the AIG file has been loaded, before its entries are read.
void gf_setAigRegcodesLoadedHookForTests(std::function<void()> hook);

}  // namespace qdx
