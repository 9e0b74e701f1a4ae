#pragma once
// The livery of a new aircraft, as the engine asks for it.
#include <string_view>

#include "engine/aircraft.h"
#include "engine/engine_state.h"

namespace qdx {

// The title chosen for a live aircraft; empty when none matches. The view stays valid for the
// whole process.
std::string_view selectLivery(LiveAircraft& aircraft);
// The same for a static aircraft at its stand.
std::string_view selectStaticLivery(SimAircraft& aircraft, const Stand& stand);
// The title remembered for the hex id, empty when none.
std::string_view rememberedTitle(std::uint32_t hexId);

}  // namespace qdx
