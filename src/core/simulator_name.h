#pragma once
// The simulator family named in the meta block of the program's XML files. It starts as
// "MSFS"; the writers of airport stand files and of the livery catalogue set "P3D".
#include <string>

namespace qdx {

std::string simulatorName();
void gf_setSimulatorName(const std::string& name);

}  // namespace qdx
