#pragma once
// The demo airport: one made-up stand layout (data/demo/EHAM_stands.csv), built into this
// library, from which the web-service stand-in parks its generated traffic and the build makes
// the demo scenery file and the demo's archived stand file. Not taken from any scenery.
#include <string>
#include <string_view>
#include <vector>

namespace qdx::demo {

enum class DemoStandKind { Gate, Cargo, Helipad };

struct DemoStand {
    std::string id;
    DemoStandKind kind = DemoStandKind::Gate;
    double lat = 0;
    double lon = 0;
    double headingDeg = 0;  // true
    double radiusMetres = 0;
};

struct DemoAirport {
    std::string icao;
    std::string name;
    double lat = 0;  // the reference point
    double lon = 0;
    double elevationFt = 0;
    double runwayHeadingDeg = 0;  // true, of the runway through the reference point
    std::vector<DemoStand> stands;  // in file order
};

// Reads the layout's text: comment lines (#) and blank lines, one "airport" line, then "stand"
// lines. Throws std::runtime_error naming the line for anything else, for a repeated stand id,
// a position or heading out of range, or a radius outside 1..200 m.
DemoAirport gf_parseDemoLayout(std::string_view text);

// The layout of data/demo, read once.
const DemoAirport& gf_demoAirport();
// Its text as built in.
std::string_view gf_demoLayoutText();

}  // namespace qdx::demo
