/*
 * Builds stand-file texts out of string pieces and prepares a program folder whose registration
 * database and airport table pass through encrypted files and the program's own readers. Callers
 * join the texts of parameters and parking positions and hand them to the function that wraps them
 * into a whole file. The airport table and the stand-file hooks live outside the fixture object,
 * so it resets both before and after a test.
 */
#pragma once
// A program folder of its own for the stand-file tests: a temporary working folder with a log,
// the airports folders, a small registration database and airport table, and hand-made
// stand files.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <fmt/format.h>

#include "airports/stand_hooks.h"
#include "core/parameters.h"
#include "refdata/airport_table.h"
#include "refdata/dbase.h"
#include "refdata/dbase_xml.h"
#include "refdata/refdata_fixture.h"

namespace qdx::test {

// The meta block every readable stand file carries.
inline std::string metaBlock(bool withVersion = true) {
    return std::string(R"(<meta><info name="author" value="maker"/>)") +
           (withVersion ? R"(<info name="version" value="3"/>)" : "") + R"(<info name="date" value="today"/></meta>)";
}

// Name and value go in unescaped, so a quote or ampersand in them must already be written as an
// XML entity.
inline std::string parameter(const std::string& name, const std::string& value) {
    return fmt::format(R"(<parameter name="{}" value="{}"/>)", name, value);
}

// A stand file: meta, the parameters and the parkpos elements given.
inline std::string standFile(const std::string& parameters, const std::string& parkpositions, bool meta = true) {
    return fmt::format("<?xml version=\"1.0\"?>\n{}<parameters>{}</parameters><parkpositions>{}</parkpositions>\n",
                       meta ? metaBlock() : "", parameters, parkpositions);
}

inline std::string parkpos(const std::string& id, double lat, double lon, const std::string& more = {},
                           const std::string& options = {}) {
    // Extra attributes go inside the start tag, options between the tags. Coordinates are rounded
    // to six decimals, so 52.31 is written as 52.310000.
    return fmt::format(R"(<parkpos id="{}" latitude="{:.6f}" longitude="{:.6f}" heading="90.0" radius="20.0" {}>{}</parkpos>)",
                       id, lat, lon, more, options);
}

class AirportsTest : public RefdataTest {
protected:
    AirportsTest() {
        namespace fs = std::filesystem;
        for (const char* d : {"airports/my_thirdparty", "airports/my_ORBX", "airports/learned/stock",
                              "airports/learned/simaddon", "airports/learned/thirdparty"}) {
            // The paths are relative, so the working folder must already be the temporary one when
            // this constructor body runs.
            fs::create_directories(d);
        }
        writeEncrypted(dbaseEncFile, dbaseXml({{"dbase", R"(<db reg="D-AIBL" airl="DLH" type="A320" opr="CLH"/>
                                                           <db reg="PH-BXA" airl="KLM" type="B738"/>)"}}));
        EXPECT_TRUE(gf_readDbase());
        // Clears a table that an earlier test in the same process may have loaded.
        gf_forgetAirportTableForTests();
        writeEncrypted(airportsEncFile, R"(<?xml version="1.0"?><airports>
            <airport code="EHAM" iata="AMS" lat="52.31" lon="4.76" alt="-11" stands="1"/>
            <airport code="LOWI" iata="INN" lat="47.26" lon="11.34" alt="1906" stands="2"/>
            <airport code="EDDF" iata="FRA" lat="50.03" lon="8.56" alt="364" stands="0"/>
            <airport code="EHRD" iata="RTM" lat="51.95" lon="4.43" alt="-15" stands="3"/>
            </airports>)");
        EXPECT_TRUE(gf_readAirports());
        gf_setStandFileHooks({});
    }
    ~AirportsTest() override {
        gf_setStandFileHooks({});
        gf_forgetAirportTableForTests();
    }

    bool logged(const std::string& text) { return logText().find(text) != std::string::npos; }
};

}  // namespace qdx::test
