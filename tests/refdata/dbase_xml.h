#pragma once
// Hand-made dbase.xml texts for the tests: a small valid database whose sections can be
// replaced or left out one by one.
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qdx::test {

inline const std::vector<std::pair<std::string, std::string>>& baseDbaseSections() {
    static const std::vector<std::pair<std::string, std::string>> sections = {
        {"aircrafts", R"(<aircraft types="A320,B744,C172"/><aircraft types="H160, F16 ,GLF6"/>)"},
        {"high_performance", R"(<hpf types="F16"/>)"},
        {"heavy", R"(<hvy types="B744"/>)"},
        {"large", R"(<lar types="A320"/>)"},
        {"buzjet", R"(<bzj types="GLF6"/>)"},
        {"rotorcraft", R"(<rot types="H160"/>)"},
        {"cargo_types", R"(<cargo_type types="B744"/>)"},
        {"ICAO_airlines", R"(<ICAO codes="DLH,KLM"/>)"},
        {"cargo_operators", R"(<ICAO codes="GEC"/>)"},
        {"simaddonsP3D", R"(<simaddonP3D arpts="EHAM,LOWI"/>)"},
        {"dbase", R"(<db reg="D-AIBL" airl="DLH" type="A320" opr="CLH"/>)"},
    };
    return sections;
}

// The base database with some sections replaced by other content (an empty content leaves
// the section out); sections not in the base are appended.
inline std::string dbaseXml(const std::map<std::string, std::string>& changes = {}) {
    std::string xml = "<?xml version=\"1.0\"?>\n";
    auto left = changes;
    for (const auto& [name, content] : baseDbaseSections()) {
        std::string body = content;
        if (const auto it = left.find(name); it != left.end()) {
            body = it->second;
            left.erase(it);
            if (body.empty()) continue;
        }
        xml += "<" + name + ">" + body + "</" + name + ">\n";
    }
    for (const auto& [name, content] : left) {
        if (!content.empty()) xml += "<" + name + ">" + content + "</" + name + ">\n";
    }
    return xml;
}

}  // namespace qdx::test
