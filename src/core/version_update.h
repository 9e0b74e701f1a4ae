#pragma once
// Fits the settings and the program folder of an older version to the one that runs.
// Called by lf_readAllParameters right after every setting has been read.

namespace qdx {

void lf_checkVersionUpdate();

}  // namespace qdx
