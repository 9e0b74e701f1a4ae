/*
 * Answers the airport table's stand questions through one port object that forwards to free
 * functions, and gathers scan-log lines behind a mutex until they are taken.
 */
#include "airports/stand_data.h"

#include <mutex>
#include <utility>

namespace qdx {
namespace {

constexpr double lf_noStandNm = 100.0;

std::mutex lf_scanLogMutex;
std::vector<std::string> lf_scanLog;

class StandDataAnswers final : public StandDataPort {
public:
    double closestStandDistanceNm(const Airport& airport, const LatLon& position, std::string& standId) override {
        return gf_readDestApfForClosestStand(airport.code, position, standId);
    }
    void addScanLogLine(const std::string& line) override { gf_addScanLogLine(line); }
};

}  // namespace

double gf_nearestStand(const std::vector<StandPoint>& stands, const LatLon& position, std::string& standId) {
    double best = lf_noStandNm;
    for (const auto& stand : stands) {
        const double d = gf_distanceNm(position, stand.position);
        // The strict comparison keeps the first of two equally near stands.
        if (d < best) {
            best = d;
            standId = stand.id;
        }
    }
    return best;
}

void gf_addScanLogLine(const std::string& line) {
    std::lock_guard lock(lf_scanLogMutex);
    lf_scanLog.push_back(line);
}

std::vector<std::string> gf_takeScanLogLines() {
    std::lock_guard lock(lf_scanLogMutex);
    // Emptying the list under the same lock hands out each line once, even while other threads add
    // more.
    return std::exchange(lf_scanLog, {});
}

void gf_connectStandDataToAirportTable() {
    // Static, so the address handed over stays valid after this function returns.
    static StandDataAnswers answers;
    gf_setStandDataPort(&answers);
}

}  // namespace qdx
