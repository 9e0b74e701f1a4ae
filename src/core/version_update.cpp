#include "core/version_update.h"

namespace qdx {

// No version steps are defined yet: nothing to convert.
void lf_checkVersionUpdate() {}

}  // namespace qdx
