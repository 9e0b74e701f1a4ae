#pragma once
// One engine tick: the session worker's main loop calls lf_handleAddingStack every 10 ms while
// the flight runs. Its steps, in order: simulator events; every live aircraft moved and the
// position batch handed to the simulator link; one removal every 10 ticks and one creation every
// 50 (live before static); at most two new traffic records; one spawned aircraft turned into a
// creation request; the aircraft in range asked for every 100 ticks (20 during a flare); the user
// position every 100 ticks; then tickCount goes up by one.
namespace qdx {

void lf_handleAddingStack();

}  // namespace qdx
