// Damaged files from a seeded generator through both readers: no crash, the slot back once,
// and nothing but the readers' own report lines (or a silent skip).
#include <random>
#include <string>
#include <vector>

#include "cfg_fixture.h"
#include "core/utf.h"
#include "support/test_support.h"

namespace qdx::test {
namespace {

namespace fs = std::filesystem;

// The random state runs on from call to call, so a file depends on the calls before it, and one
// extra draw changes the files that follow. The distribution's algorithm is left to the standard
// library, so another library may give other files for the same seed.
class DamagedFiles {
public:
    explicit DamagedFiles(std::uint32_t seed) : rng_(seed) {}

    std::string next(int kind) {
        switch (kind % 10) {
            case 0: return randomBytes(pick(0, 3000), false);
            case 1: return randomBytes(pick(1, 3000), true);  // NULs and line ends among them
            // After the two bytes of the mark comes an odd number of bytes, 1 to 401, so the last
            // 16-bit unit is always cut in half.
            case 2: return "\xFF\xFE" + randomBytes(2 * pick(0, 200) + 1, false);  // UTF-16 of odd length
            // The lengths are given because the literals hold NULs, at which a plain conversion
            // would stop. The bytes 00 D8 are the high surrogate 0xD800, and 41 00 after it is an
            // A instead of the low half it needs.
            case 3: return std::string("\xFF\xFE[\0f\0", 6) + std::string("\x00\xD8\x41\x00", 4);  // a lone surrogate
            case 4: return mangled(false);                          // no line feed at all
            case 5: return "[General]\natc_model=A320\n[fltsim.0]\ntitle=" + std::string(1 << 20, 'x') + "\n";
            // Kinds 16, 26 and so on fall into this case too, but only 6 itself builds 100000
            // headers, which keeps the run short.
            case 6: return manyHeaders(kind == 6 ? 100000 : 1000);  // the full size once
            case 7: return "[General]\natc_model=A320\n[fltsim.99999999999]\ntitle=T\n";
            case 8: return std::string("T\0I\0T\0L\0E\0", 10) + randomBytes(pick(0, 100), true);  // UTF-16 without mark
            default: return mangled(true);
        }
    }

private:
    std::size_t pick(std::size_t lo, std::size_t hi) { return std::uniform_int_distribution<std::size_t>(lo, hi)(rng_); }

    std::string randomBytes(std::size_t n, bool withControls) {
        std::string out(n, '\0');
        for (auto& c : out) {
            c = static_cast<char>(rng_() & 0xFF);
            // About one byte in ten becomes a NUL, a line end or a bracket, far more often than
            // chance would give. Index 0 is the NUL written in the literal, not its terminator.
            if (withControls && pick(0, 9) == 0) c = "\0\n\r["[pick(0, 3)];
        }
        return out;
    }

    std::string manyHeaders(std::size_t n) {
        std::string out = "[General]\natc_model=A320\n";
        out.reserve(n * 14);
        // The numbers run from 0 to 10000, the range the readers accept, and then start again:
        // header 10001 is number 0 once more. The large file thus repeats its sections about ten
        // times.
        for (std::size_t i = 0; i < n; ++i) out += "[fltsim." + std::to_string(i % 10001) + "]\n";
        return out;
    }

    // Plausible lines, cut and stirred.
    std::string mangled(bool lineEnds) {
        static const std::vector<std::string> lines{
            "[General]", "atc_model=A320", "atc_model=B738W", "[fltsim.0]", "[fltsim.1]", "[FLTSIM.]", "title=DLH x",
            "title=", "atc_parking_codes=DLH,KLM", "atc_parking_codes=RFO", "atc_id=D-AIPA;x", "atc_id=**",
            "atc_parking_types=gate, cargo", "model=..\\..\\..\\etc", "texture=C:\\x", "sim=..\\common\\A320",
            "model=", "texture=", "sim=Jet", "description=atc_id=", "[fltsim.-1]", "  [General]", "//[fltsim.3]"};
        std::string out;
        for (std::size_t n = pick(0, 60); n > 0; --n) {
            std::string line = lines[pick(0, lines.size() - 1)];
            // One line in five is cut at a random place, possibly down to nothing, and one in ten
            // gets a stray byte at its end, which can break its UTF-8.
            if (pick(0, 4) == 0) line = line.substr(0, pick(0, line.size()));
            if (pick(0, 9) == 0) line += static_cast<char>(rng_() & 0xFF);
            out += line;
            // With line ends, about a quarter are CR LF, so both kinds mix in one file. Without
            // them blanks join the pieces into one long line.
            out += lineEnds ? (pick(0, 3) == 0 ? "\r\n" : "\n") : " ";
        }
        return out;
    }

    std::mt19937 rng_;
};

// Every line a reader may write, by a part that each such line holds.
bool knownReportLine(const std::string& list, const std::string& line) {
    static const std::map<std::string, std::vector<std::string>> forms{
        {"airline", {" in "}},
        {"aircraft", {" in "}},
        {"fixes", {"Model fix: "}},
        {"cfg", {" contains a [fltsim.x] section with a number < 0 or > 10000", "Line atc_model= is missing in [General] section of "}},
        {"incomplete",
         {" has more than one title key", " has more than one atc_parking_codes key", " has more than one atc_parking_types key",
          "invalid atc_id=", ", has more than one atc_id key", " icao_airline is missing, or it has invalid info ",
          " or related path does not exist: ", " misses title", " has no airline and no regcode info",
          " has no airline and regcode not in dbase", " already exists", " does not exist", " misses airlinecode in title: "}},
        {"nosection", {"/"}},
    };
    const auto it = forms.find(list);
    // A list without an entry counts as unknown, so a report list that is added later fails the
    // test until its forms are entered above.
    if (it == forms.end()) return false;
    for (const auto& part : it->second)
        if (line.find(part) != std::string::npos) return true;
    return false;
}

class CfgDamagedTest : public CfgTest {};

TEST_F(CfgDamagedTest, DamagedFilesThroughBothReaders) {
    DamagedFiles generator(7011);
    const fs::path plain = liveries() / "pkg" / "aircraft.cfg";
    const fs::path ivao = liveries() / "IVAO_MTL" / "IVAO_A320" / "aircraft.cfg";
    // Both places get the folders and the flight model file, so that the generated texture= and
    // sim=Jet lines have something to find and not every record ends at a missing path.
    for (const auto& f : {plain, ivao}) {
        fs::create_directories(f.parent_path() / "model");
        fs::create_directories(f.parent_path() / "texture");
        writeFile(f.parent_path() / "Jet.air", "air");
    }
    for (int i = 0; i < 60; ++i) {
        // The index identifies a failing file: a generator with the same seed gives it again after
        // the same calls, from 0 up to this number.
        SCOPED_TRACE(i);
        const std::string bytes = generator.next(i);
        // Each file starts with a fresh state, which both readers share, so their reports are
        // checked together after the second one. A reader that returns no records passes, since a
        // silent skip is allowed.
        ScanState scan;
        for (const auto& [reader, file] : {std::pair{Reader::cfg, plain}, std::pair{Reader::ivao, ivao}}) {
            writeFile(file, bytes);
            const LiveryList records = runReader(reader, scan, file);
            for (const auto& r : records) {
                EXPECT_TRUE(gf_isValidUtf8(r.title)) << r.title;
                EXPECT_FALSE(r.title.empty());
            }
        }
        for (const auto& [list, lines] : reportTexts(scan)) {
            for (const auto& line : lines) {
                // The line is cut to 200 bytes for the message only; a report that quotes the
                // title of 1048576 characters would otherwise flood the output.
                EXPECT_TRUE(knownReportLine(list, line)) << list << ": " << line.substr(0, 200);
                EXPECT_TRUE(gf_isValidUtf8(line)) << list;
            }
        }
    }
}

}  // namespace
}  // namespace qdx::test
