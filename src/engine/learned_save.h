#pragma once
// Saving what was learned at the park airport (new stand options, radius and cargo changes)
// into its learned stand file, which is merged into the stands the next time the airport is
// read. Session worker only; called when the park airport is closed.
#include "airports/stand_reader.h"

namespace qdx {

// The park airport's stand-file header (the reading keeps it for the save).
extern ApfHeader apfHeader;

// Writes the learned file at the path the reading used and tells the user how many updates it
// holds; learnedUpdates back to 0. Never throws: a failure is the "did not succeed" message.
void lf_saveLearnedStands();
// The handmade mark of the park airport's file cleared.
void lf_clearHandmade();

}  // namespace qdx
