// VLMR_P3D: real-world air traffic for Prepar3D v5/v6.
#include <cstdio>
#include <exception>

#include "core/log.h"

int main() {
    try {
        qdx::gf_openLog();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "VLMR_P3D: %s\n", e.what());
        return 1;
    }
    qdx::gf_flushLog();
    qdx::gf_closeLog();
    return 0;
}
