#pragma once
// How the benchmarks time a run and print a figure beside its target.
#include <chrono>
#include <cstdio>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double Since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

inline void Target(const char* what, double value, const char* unit, bool met) {
  std::printf("  %-40s %8.3f %-3s %s\n", what, value, unit, met ? "met" : "MISSED");
}

}  // namespace bench
