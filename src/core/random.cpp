/*
 * Draws shuffles and signed offsets from the calling thread's own generator, so concurrent callers
 * share no state.
 */
#include "core/random.h"

#include <algorithm>

namespace qdx {

std::mt19937& gf_threadRandomEngine() {
    thread_local std::mt19937 engine{std::random_device{}()};
    return engine;
}

void gf_shuffle(std::vector<std::string>& list) {
    if (list.size() < 2) return;
    std::shuffle(list.begin(), list.end(), gf_threadRandomEngine());
}

double gf_randomizeByPercent(double a, double b) {
    const auto draw = gf_threadRandomEngine()();
    if (b <= 0.0) return a;
    // With a = 200 and b = 10, an even draw gives 220, an odd one 180.
    const double sign = (draw % 2 == 0) ? 1.0 : -1.0;
    return a + sign * (a * b / 100.0);
}

}  // namespace qdx
