// VLMR_P3D: real-world air traffic for Prepar3D v5/v6.
#include "app/application.h"

int main() { return qdx::gf_appMain(); }
