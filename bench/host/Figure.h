// How a benchmark reports: one line a figure, which bench/run-bench gathers into its table,
//   FIGURE <name> <value> <unit>
// and its sizes, which the environment may make smaller for a quick run.
#pragma once

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace bench {

constexpr size_t kMiB = 1048576;

inline void PrintFigure(const std::string &Name, double Value, const char *Unit) {
  std::printf("FIGURE %s %.3f %s\n", Name.c_str(), Value, Unit);
  std::fflush(stdout);
}

// Mebibytes from the environment variable Name, else Default.
inline size_t SizeInMebibytes(const char *Name, size_t Default) {
  const char *Text = std::getenv(Name);
  return (Text != nullptr && std::atoll(Text) > 0) ? static_cast<size_t>(std::atoll(Text)) : Default;
}

using Clock = std::chrono::steady_clock;

inline double SecondsBetween(Clock::time_point Start, Clock::time_point End) {
  return std::chrono::duration<double>(End - Start).count();
}

// Seconds of the fastest of three calls of Work: the figure least disturbed by the rest of
// the machine.
template <typename WorkType>
double FastestOfThree(WorkType Work) {
  double Fastest = 0;
  for (int Round = 0; Round < 3; Round++) {
    Clock::time_point Start = Clock::now();
    Work();
    double Seconds = SecondsBetween(Start, Clock::now());
    if (Round == 0 || Seconds < Fastest) Fastest = Seconds;
  }
  return Fastest;
}

// Memory as the firmware has it, mapped from the start: Bytes of heap touched once and kept
// (WarmHeap.cpp keeps every allocation on one heap that is never given back), so that no
// figure holds the kernel's page faults and unmapping, which vary with whatever else the
// machine does.
inline void KeepHeapWarm(size_t Bytes) {
  void *Heap = std::malloc(Bytes);
  // Not zero, so that the pair is not made a calloc, which would touch nothing.
  if (Heap != nullptr) std::memset(Heap, 0xAF, Bytes);
  asm volatile("" : : "r"(Heap) : "memory");
  std::free(Heap);
}

}  // namespace bench
