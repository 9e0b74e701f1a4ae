#pragma once
// A top-down picture of the stand-in's world as SVG: every AI object's track (removed ones
// too), the user aircraft and a distance scale, on an equirectangular projection centred on
// the user aircraft.
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qdx::sim {

struct TrackPoint {
    double lat = 0, lon = 0;
    bool onGround = false;
};

struct Track {
    std::uint32_t object = 0;
    std::string atcId;
    std::vector<TrackPoint> points;  // one a second of simulator time
    bool removed = false;
};

struct PlotUser {
    double lat = 0, lon = 0, headingDeg = 0;
    std::string atcId;
};

std::string gf_plotSvg(const std::vector<Track>& tracks, const PlotUser& user);
// Writes the picture to a temporary file and renames it over `file`.
void gf_writePlot(const std::filesystem::path& file, const std::vector<Track>& tracks, const PlotUser& user);

}  // namespace qdx::sim
