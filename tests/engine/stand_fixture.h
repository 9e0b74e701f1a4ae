#pragma once
// A stand of the current list as the engine tests set it up: the fields the engine marks.
#include <cstdint>
#include <string>

#include "airports/stand.h"

namespace qdx::test {

inline Stand engineStand(std::string id, const LatLon& position, double heading, std::uint32_t number, bool cargo,
                         bool staticTaken, bool liveTaken) {
    Stand s(std::move(id), {}, position, heading, 0.0, cargo, false, false);
    s.number = number;
    s.staticTaken = staticTaken;
    s.liveTaken = liveTaken;
    return s;
}

}  // namespace qdx::test
