#pragma once
// One Mersenne twister per thread, seeded once from the system's random device; no lock,
// no stored seed.
#include <random>
#include <string>
#include <vector>

namespace qdx {

std::mt19937& gf_threadRandomEngine();

// A uniform random order of the caller's list (fewer than two entries: left alone).
void gf_shuffle(std::vector<std::string>& list);
// a plus or minus a * b / 100, the sign from one draw (even: plus); b <= 0 gives a.
double gf_randomizeByPercent(double a, double b);

}  // namespace qdx
