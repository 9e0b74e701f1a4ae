/*
 * Renders tracks, the user aircraft and a distance scale as one square SVG text, with the user at
 * the centre. gf_plotSvg first measures how far the tracks reach, fixes the scale in Projection
 * from that, and only then converts points to pixels. Later elements lie over earlier ones, so the
 * user and the scale are drawn on top of the tracks. gf_writePlot puts the finished text on disk
 * by way of a temporary file.
 */
#include "plot.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>
#include <stdexcept>

#include <fmt/format.h>

namespace qdx::sim {
namespace {

constexpr double kSizePx = 1000;
constexpr double kMarginPx = 60;
constexpr const char* kAirColour = "#1f6fd1";
constexpr const char* kGroundColour = "#b5651d";

// Serves both attribute values and element text, which is why the double quote is replaced too: a
// raw one would end the attribute.
std::string lf_escape(const std::string& s) {
    std::string out;
    for (const char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default:
                // Control bytes are not allowed in XML text.
                if (static_cast<unsigned char>(c) >= 0x20) out += c;
        }
    }
    return out;
}

// Nautical miles east and north of the user aircraft.
struct Projection {
    double lat0, lon0, cosLat0;
    // Stays at 1 until the extent is known; eastNm and northNm do not use it, so they can measure
    // the tracks beforehand.
    double pxPerNm = 1;
    // remainder brings the difference into -180 to 180 degrees, so a track across the date line
    // stays short: from 179.9 to -179.9 is 0.2 degrees, or 12 nm at the equator, not 359.8
    // degrees.
    double eastNm(double lon) const { return std::remainder(lon - lon0, 360.0) * 60.0 * cosLat0; }
    double northNm(double lat) const { return (lat - lat0) * 60.0; }
    double x(const TrackPoint& p) const { return kSizePx / 2 + eastNm(p.lon) * pxPerNm; }
    // SVG's y axis points down, so northward distance is subtracted.
    double y(const TrackPoint& p) const { return kSizePx / 2 - northNm(p.lat) * pxPerNm; }
};

// 1, 2 or 5 times a power of ten, at most `limit`.
double lf_niceDistance(double limit) {
    // The limit must be above zero for the logarithm. For 34 the decade is 10: 50 is too large, 20
    // fits and is returned.
    const double decade = std::pow(10.0, std::floor(std::log10(limit)));
    for (const double f : {5.0, 2.0, 1.0})
        if (f * decade <= limit) return f * decade;
    return decade;
}

}  // namespace

std::string gf_plotSvg(const std::vector<Track>& tracks, const PlotUser& user) {
    Projection pr{user.lat, user.lon, std::cos(user.lat * std::numbers::pi / 180.0)};
    // The minimum also keeps the division below from dividing by zero when there are no tracks or
    // all points lie on the user.
    double extentNm = 1.0;  // half the width shown, at least a mile
    for (const Track& t : tracks)
        for (const TrackPoint& p : t.points)
            extentNm = std::max({extentNm, std::abs(pr.eastNm(p.lon)), std::abs(pr.northNm(p.lat))});
    // The farthest point lands on the margin: 500 - 60 leaves 440 pixels, so an extent of 1 nm
    // gives 440 pixels per mile and 10 nm gives 44.
    pr.pxPerNm = (kSizePx / 2 - kMarginPx) / extentNm;

    std::string svg = fmt::format(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"{0}\" height=\"{0}\" viewBox=\"0 0 {0} {0}\" "
        "font-family=\"sans-serif\" font-size=\"12\">\n"
        "<rect width=\"{0}\" height=\"{0}\" fill=\"#ffffff\"/>\n",
        kSizePx);

    for (const Track& t : tracks) {
        // The end marker below calls back(), which needs at least one point.
        if (t.points.empty()) continue;
        svg += fmt::format("<g class=\"track\" data-object=\"{}\" data-atc-id=\"{}\"{}>\n", t.object,
                           lf_escape(t.atcId), t.removed ? " data-removed=\"true\"" : "");
        // One polyline per stretch on the ground or in the air; each begins where the last ended.
        std::size_t from = 0;
        while (from < t.points.size()) {
            const bool ground = t.points[from].onGround;
            std::size_t to = from + 1;
            while (to < t.points.size() && t.points[to].onGround == ground) ++to;
            std::string pts;
            // Starts one point early except in the first stretch, which has no predecessor. With
            // points 0 to 2 on the ground and 3 to 5 in the air, the second line runs from 2 to 5,
            // leaving no gap.
            for (std::size_t i = from == 0 ? 0 : from - 1; i < to; ++i)
                pts += fmt::format("{}{:.1f},{:.1f}", pts.empty() ? "" : " ", pr.x(t.points[i]), pr.y(t.points[i]));
            svg += fmt::format("<polyline class=\"{}\" points=\"{}\" fill=\"none\" stroke=\"{}\" stroke-width=\"1.5\"/>\n",
                               ground ? "ground" : "air", pts, ground ? kGroundColour : kAirColour);
            from = to;
        }
        const TrackPoint& last = t.points.back();
        svg += fmt::format("<circle cx=\"{:.1f}\" cy=\"{:.1f}\" r=\"2.5\" fill=\"{}\"/>\n", pr.x(last), pr.y(last),
                           last.onGround ? kGroundColour : kAirColour);
        svg += fmt::format("<text class=\"atc-id\" x=\"{:.1f}\" y=\"{:.1f}\">{}</text>\n</g>\n", pr.x(last) + 4,
                           pr.y(last) - 4, lf_escape(t.atcId));
    }

    // The user aircraft: a triangle pointing along its heading.
    const double cx = kSizePx / 2, cy = kSizePx / 2;
    // Unrotated, the tip lies 9 pixels above the centre and so points north. SVG turns clockwise
    // for positive angles, as headings do, so the heading is used unchanged.
    svg += fmt::format(
        "<g class=\"user\" data-atc-id=\"{0}\">\n"
        "<polygon points=\"{1:.1f},{2:.1f} {3:.1f},{4:.1f} {5:.1f},{6:.1f}\" fill=\"#d11f1f\" "
        "transform=\"rotate({7:.1f} {1:.1f} {8:.1f})\"/>\n"
        "<text x=\"{9:.1f}\" y=\"{10:.1f}\" fill=\"#d11f1f\">{0}</text>\n</g>\n",
        lf_escape(user.atcId), cx, cy - 9, cx - 6, cy + 6, cx + 6, cy + 6, user.headingDeg, cy, cx + 9, cy - 9);

    // The scale: a round distance of at most a quarter of the picture, bottom left.
    const double nm = lf_niceDistance(kSizePx / 4 / pr.pxPerNm);
    const double len = nm * pr.pxPerNm;
    const double y = kSizePx - kMarginPx / 2;
    svg += fmt::format(
        "<g class=\"scale\" data-nm=\"{0}\">\n"
        "<line x1=\"{1:.1f}\" y1=\"{3:.1f}\" x2=\"{2:.1f}\" y2=\"{3:.1f}\" stroke=\"#000000\" stroke-width=\"2\"/>\n"
        "<text x=\"{1:.1f}\" y=\"{4:.1f}\">{0} nm</text>\n</g>\n",
        nm, kMarginPx / 2, kMarginPx / 2 + len, y, y - 6);
    svg += "</svg>\n";
    return svg;
}

void gf_writePlot(const std::filesystem::path& file, const std::vector<Track>& tracks, const PlotUser& user) {
    const std::string text = gf_plotSvg(tracks, user);
    // The temporary file lies beside the target, so the rename stays within one folder and a
    // reader does not meet a half-written picture.
    std::filesystem::path tmp = file;
    tmp += ".tmp";
    {
        // The enclosing block closes the stream before the rename, so that buffered text has left
        // it by then.
        std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
        out << text;
        // Also catches a failed open, since writing to an unopened stream sets its error state.
        // The throw comes before the rename, so an earlier picture stays in place.
        if (!out) throw std::runtime_error(fmt::format("cannot write {}", tmp.string()));
    }
    std::filesystem::rename(tmp, file);
}

}  // namespace qdx::sim
