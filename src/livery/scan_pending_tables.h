#pragma once
// SEAM: until the catalogue writer and the don't-use readers land, the scan writes a bare list.
#include "livery/livery_data.h"

namespace qdx {

bool lf_writeLiveriesScanned();
void lf_readDontUseTitles(DontUseTitles& titles);

}  // namespace qdx
