#pragma once
// What the scenery scan tests share: a program folder with a small RealTraffic airport table
// and registration database (publishers, simaddon and thirdparty archive lists), and the
// scan log's lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "airports/stand_data.h"
#include "refdata/airport_table.h"
#include "refdata/data_files.h"
#include "refdata/dbase.h"
#include "refdata/dbase_xml.h"
#include "refdata/refdata_fixture.h"

namespace qdx::test {

using Texts = std::vector<std::string>;

// Airports of the table: code and position.
inline const std::vector<std::pair<std::string, LatLon>>& scanTestAirports() {
    static const std::vector<std::pair<std::string, LatLon>> rows = {
        {"AKAK", {60.0, -150.0}}, {"EDDF", {50.03, 8.57}}, {"EGLL", {51.47, -0.45}}, {"EHAM", {52.31, 4.76}},
        {"KJFK", {40.64, -73.78}}, {"LOWI", {47.26, 11.34}}, {"LSZH", {47.46, 8.55}},
    };
    return rows;
}

inline std::string scanTestDbaseXml() {
    return dbaseXml({
        {"publishers", R"(<pub names="Alpha Works,alphaworks"/><pub names="Zeta,zt"/>)"},
        {"simaddonsP3D", R"(<simaddonP3D arpts="LOWI,LSZH"/>)"},
        {"thirdpartiesP3D",
         R"(<thirdpartieP3D pub="Zeta" arpts="EHAM40,EDDF"/><thirdpartieP3D pub="Alpha Works" arpts="KJFK12"/>)"},
    });
}

class BglTest : public RefdataTest {
protected:
    BglTest() {
        gf_forgetAirportTableForTests();
        std::string body;
        for (const auto& [code, p] : scanTestAirports())
            body += fmt::format("<airport code=\"{}\" iata=\"\" lat=\"{}\" lon=\"{}\" alt=\"0\" stands=\"0\"/>\n", code,
                                p.lat, p.lon);
        writeEncrypted(airportsEncFile, "<?xml version=\"1.0\"?>\n<airports>\n" + body + "</airports>\n");
        EXPECT_TRUE(gf_readAirports());
        writeEncrypted(dbaseEncFile, scanTestDbaseXml());
        EXPECT_TRUE(gf_readDbase());
        // The publisher lookup hands its scan-log lines over this port, as in the program.
        gf_connectStandDataToAirportTable();
        (void)gf_takeScanLogLines();
    }
    ~BglTest() override {
        (void)gf_takeScanLogLines();
        gf_forgetAirportTableForTests();
    }

    // The scan log lines added since the last call.
    static Texts scanLog() { return gf_takeScanLogLines(); }
    static bool has(const Texts& lines, const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    }
    // Everything logged so far, as lines.
    Texts logLines() {
        Texts lines;
        std::string text = logText();
        std::size_t start = 0;
        while (start < text.size()) {
            const std::size_t end = text.find('\n', start);
            lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
            if (end == std::string::npos) break;
            start = end + 1;
        }
        return lines;
    }
};

}  // namespace qdx::test
