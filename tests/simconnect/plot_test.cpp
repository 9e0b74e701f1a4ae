// The stand-in's top-down picture: a scripted world's tracks, read back from the SVG.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "sim_fixture.h"

namespace qdx::test {
namespace {

struct Xy {
    double x = 0, y = 0;
};

std::vector<Xy> lf_points(const char* text) {
    std::vector<Xy> out;
    std::istringstream in(text);
    for (std::string pair; in >> pair;) {
        const auto comma = pair.find(',');
        out.push_back({std::stod(pair.substr(0, comma)), std::stod(pair.substr(comma + 1))});
    }
    return out;
}

pugi::xml_node lf_track(const pugi::xml_document& doc, const char* atcId) {
    return doc.select_node(fmt::format("//g[@class='track'][@data-atc-id='{}']", atcId).c_str()).node();
}

// Pixels per nautical mile, from the scale bar.
double lf_pxPerNm(const pugi::xml_document& doc) {
    const pugi::xml_node scale = doc.select_node("//g[@class='scale']").node();
    const pugi::xml_node line = scale.child("line");
    return (line.attribute("x2").as_double() - line.attribute("x1").as_double()) / scale.attribute("data-nm").as_double();
}

class PlotTest : public SimTest {
protected:
    // The user at 50 N 8 E; an aircraft 6 nm north of it flying east at 360 kt (0.1 nm a
    // second), one parked on the ground 1 nm south, one added at 2 s and removed at 4 s.
    json scenario() const {
        json s = gf_baseScenario();
        s["user"]["atcId"] = "D-USER";
        s["user"]["trajectory"] = json::array({{{"t", 0}, {"lat", 50.0}, {"lon", 8.0}, {"altFt", 364}, {"aglFt", 0},
                                                {"headingDeg", 90}, {"onGround", true}}});
        s["objects"] = json::array({{{"id", 500}, {"title", "Airbus A320 Lufthansa"}, {"atcId", "DLH1"}, {"lat", 50.1},
                                     {"lon", 8.0}, {"altFt", 9000}, {"headingDeg", 90}, {"speedKt", 360}},
                                    {{"id", 501}, {"title", "Airbus A320 Lufthansa"}, {"atcId", "DLH2"},
                                     {"lat", 50.0 - 1.0 / 60}, {"lon", 8.0}, {"aglFt", 0}, {"headingDeg", 0}}});
        s["events"] = json::array(
            {{{"at", 2.0}, {"action", "addObject"},
              {"object", {{"id", 502}, {"title", "Airbus A320 Lufthansa"}, {"atcId", "GONE1"}, {"lat", 50.05},
                          {"lon", 8.05}, {"altFt", 5000}, {"headingDeg", 0}}}},
             {{"at", 4.0}, {"action", "removeObject"}, {"id", 502}}});
        return s;
    }
};

TEST_F(PlotTest, TheWrittenPictureHoldsEveryTrackTheUserAndAScale) {
    sim::Simulator& sim = startSim(scenario());
    sim.stepSeconds(10.0);
    const auto file = tmp_.path() / "world.svg";
    sim.writePlot(file);
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_FALSE(std::filesystem::exists(tmp_.path() / "world.svg.tmp"));

    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(file.c_str())) << readFile(file);
    ASSERT_STREQ(doc.document_element().name(), "svg");
    const double pxPerNm = lf_pxPerNm(doc);
    ASSERT_GT(pxPerNm, 0);

    // The user aircraft sits at the middle, named by its ATC id.
    const pugi::xml_node user = doc.select_node("//g[@class='user']").node();
    ASSERT_TRUE(user);
    EXPECT_STREQ(user.attribute("data-atc-id").value(), "D-USER");
    const pugi::xml_node userText = user.child("text");
    EXPECT_STREQ(userText.text().get(), "D-USER");
    const double ux = 500, uy = 500;

    // The flying aircraft: an air track from 6 nm north of the user, a point a second, 0.1 nm apart, due east.
    const pugi::xml_node flying = lf_track(doc, "DLH1");
    ASSERT_TRUE(flying);
    ASSERT_EQ(std::distance(flying.children("polyline").begin(), flying.children("polyline").end()), 1);
    const pugi::xml_node line = flying.child("polyline");
    EXPECT_STREQ(line.attribute("class").value(), "air");
    const auto pts = lf_points(line.attribute("points").value());
    ASSERT_EQ(pts.size(), 11u);  // where it was at the start, then at 1 s to 10 s
    EXPECT_NEAR(pts.front().x, ux, 0.2);
    EXPECT_NEAR(pts.front().y, uy - 6.0 * pxPerNm, 0.2);
    for (std::size_t i = 1; i < pts.size(); ++i) {
        EXPECT_NEAR(pts[i].y, pts.front().y, 0.2) << i;
        EXPECT_NEAR(pts[i].x - pts[i - 1].x, 0.1 * pxPerNm, 0.2) << i;
    }
    const pugi::xml_node label = flying.child("text");
    EXPECT_STREQ(label.text().get(), "DLH1");
    EXPECT_NEAR(label.attribute("x").as_double(), pts.back().x + 4, 0.2);  // beside its last position

    // The parked one: a ground track in another colour, 1 nm south of the user.
    const pugi::xml_node parked = lf_track(doc, "DLH2").child("polyline");
    EXPECT_STREQ(parked.attribute("class").value(), "ground");
    EXPECT_STRNE(parked.attribute("stroke").value(), line.attribute("stroke").value());
    const auto parkedPts = lf_points(parked.attribute("points").value());
    ASSERT_FALSE(parkedPts.empty());
    EXPECT_NEAR(parkedPts.front().x, ux, 0.2);
    EXPECT_NEAR(parkedPts.front().y, uy + pxPerNm, 0.2);

    // The removed one stays, its track ending where it went.
    const pugi::xml_node gone = lf_track(doc, "GONE1");
    ASSERT_TRUE(gone);
    EXPECT_STREQ(gone.attribute("data-removed").value(), "true");
    const auto gonePts = lf_points(gone.child("polyline").attribute("points").value());
    EXPECT_EQ(gonePts.size(), 4u);  // added at 2 s, samples at 2 s and 3 s, its last position at 4 s
    EXPECT_NEAR(gonePts.front().y, uy - 3.0 * pxPerNm, 0.2);
    EXPECT_NEAR(gonePts.front().x, ux + 0.05 * 60 * std::cos(50.0 * std::numbers::pi / 180) * pxPerNm, 0.2);
}

TEST_F(PlotTest, ATrackThatLandsSplitsIntoAnAirAndAGroundLine) {
    json s = scenario();
    s["objects"] = json::array({{{"id", 500}, {"title", "Airbus A320 Lufthansa"}, {"atcId", "DLH1"}, {"lat", 50.1},
                                 {"lon", 8.0}, {"altFt", 9000}, {"headingDeg", 90}, {"speedKt", 360}}});
    s["events"] = json::array();
    sim::Simulator& sim = startSim(s);
    TestClient c;
    openAndDefine(c);
    sim.stepSeconds(3.0);
    ASSERT_EQ(SimConnect_AIReleaseControl(c.handle(), 500, 103), S_OK);
    double pos[8] = {50.1, 8.1, 0, 0, 1.5708, 364, 0, 0};  // down on the terrain (364 ft)
    ASSERT_EQ(SimConnect_SetDataOnSimObject(c.handle(), 402, 500, 0, 0, sizeof pos, pos), S_OK);
    sim.stepSeconds(3.0);
    const auto file = tmp_.path() / "world.svg";
    sim.writePlot(file);

    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_file(file.c_str()));
    std::vector<std::string> classes;
    for (const pugi::xml_node l : lf_track(doc, "DLH1").children("polyline")) classes.emplace_back(l.attribute("class").value());
    EXPECT_EQ(classes, (std::vector<std::string>{"air", "ground"}));
    const auto air = lf_points(lf_track(doc, "DLH1").child("polyline").attribute("points").value());
    const auto ground = lf_points(lf_track(doc, "DLH1").child("polyline").next_sibling("polyline").attribute("points").value());
    ASSERT_FALSE(air.empty());
    ASSERT_GE(ground.size(), 2u);
    // The ground line begins where the air line ended.
    EXPECT_NEAR(ground.front().x, air.back().x, 0.01);
    EXPECT_NEAR(ground.front().y, air.back().y, 0.01);
}

}  // namespace
}  // namespace qdx::test
