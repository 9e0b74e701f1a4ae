#pragma once
// Installs what the reading of stand files needs of the window and the session
// (airports/stand_hooks.h). Called once at start, before a session runs.
namespace qdx {

void gf_installStandFileHooks();

}  // namespace qdx
