/*
 * Holds one shared position; copying it whole under the mutex keeps latitude, longitude and
 * altitude from different publications apart.
 */
#include "realtraffic/rt_user_position.h"

#include <mutex>

namespace qdx {
namespace {

std::mutex lf_positionMutex;
RtUserPosition lf_position;

}  // namespace

void gf_publishRtUserPosition(const RtUserPosition& position) {
    std::lock_guard lock(lf_positionMutex);
    lf_position = position;
}

RtUserPosition gf_rtUserPosition() {
    std::lock_guard lock(lf_positionMutex);
    return lf_position;
}

}  // namespace qdx
