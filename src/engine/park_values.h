#pragma once
// The park airport's values that the live stands read (session worker).
#include <string>

namespace qdx {

// SEAM: the park airport's own declarations of these two; until then defined here.
extern std::string reservedStandId;  // the user's reserved stand at the park airport; "" none
extern bool learningAllowed;         // soft learning allowed at this airport

}  // namespace qdx
