#include "engine/park_seams.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "engine/engine_state.h"

namespace qdx {
namespace {

std::mutex lf_hooksMutex;
ParkHostHooks lf_hooks;

// The published stands: what the other threads may read of `stands`.
struct PublishedStand {
    std::string id;
    LatLon position;
};
std::mutex lf_publishedMutex;
std::vector<PublishedStand> lf_published;  // under lf_publishedMutex

constexpr double lf_userStandReachNm = 55.0 / 1852.0;

}  // namespace

void gf_setParkHostHooks(ParkHostHooks hooks) {
    std::lock_guard lock(lf_hooksMutex);
    lf_hooks = std::move(hooks);
}

const ParkHostHooks& gf_parkHostHooks() {
    // Installed once before the session starts and read on the worker only.
    return lf_hooks;
}

void lf_computeStaticPositions() {
    // SEAM: the parked-traffic and learned candidates; until then parking stays empty.
}

std::int64_t gf_countStaticParked(bool /*updateAverage*/) {
    // SEAM: the average parked hours of the statics; until then only the count.
    return std::count_if(staticAircraft.begin(), staticAircraft.end(), [](const SimAircraft& a) {
        return a.state == LiveState::active || a.state == LiveState::removingfromsim;
    });
}

std::string gf_nearestStandName(const LatLon& position) {
    std::lock_guard lock(lf_publishedMutex);
    const PublishedStand* best = nullptr;
    double bestNm = lf_userStandReachNm;
    for (const PublishedStand& s : lf_published) {
        const double d = gf_distanceNm(position, s.position);
        if (d < bestNm) {
            bestNm = d;
            best = &s;
        }
    }
    return best ? best->id : std::string{};
}

Stand* lf_findStandByName(const std::string& name) {
    if (name.empty()) return nullptr;
    auto it = std::find_if(stands.begin(), stands.end(), [&](const Stand& s) { return s.id == name; });
    return it == stands.end() ? nullptr : &*it;
}

void gf_freeReservedStand() {
    // SEAM: the static or live parked aircraft at the reserved stand leaves; until then it stays.
}

void gf_publishStands() {
    std::vector<PublishedStand> copy;
    copy.reserve(stands.size());
    for (const Stand& s : stands) copy.push_back({s.id, s.position});
    std::lock_guard lock(lf_publishedMutex);
    lf_published = std::move(copy);
}

}  // namespace qdx
