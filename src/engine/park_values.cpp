#include "engine/park_values.h"

namespace qdx {

// SEAM: the park airport sets these when it opens; until then no reserved stand, learning on.
std::string reservedStandId;
bool learningAllowed = true;

}  // namespace qdx
