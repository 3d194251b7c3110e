// The benchmark's bookkeeping: one timed sample per run and the printed minimum and median of
// wall and CPU time per side.
#pragma once

#include <vector>

struct Sample {
    double wallMs = 0, cpuMs = 0;
};

struct Figures {
    double wallMin = 0, wallMedian = 0, cpuMin = 0, cpuMedian = 0;
};

// Prints one line for `name` and returns its figures; `samples` must not be empty.
Figures Summarise(const char* name, const std::vector<Sample>& samples);
// Prints the ratio line of `ours` to `plain` (medians), with the goal of at most 1.2.
void PrintRatio(const Figures& ours, const Figures& plain);
