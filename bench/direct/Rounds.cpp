/*
 * Turns timed samples into the minimum and median of wall and CPU time, prints one line per side,
 * and prints the ours/plain ratio of the medians.
 */
#include "bench/direct/Rounds.h"

#include <algorithm>
#include <cstdio>

namespace {

// values is taken by copy, so sorting leaves the caller's vector as it was. front() needs at least
// one value. An even count averages the two middle values, so {1,3,5,7} gives 4.
void MinMedian(std::vector<double> values, double* minimum, double* median)
{
    std::sort(values.begin(), values.end());
    *minimum = values.front();
    size_t n = values.size();
    *median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

} // namespace

Figures Summarise(const char* name, const std::vector<Sample>& samples)
{
    std::vector<double> wall, cpu;
    for (const Sample& s : samples) {
        wall.push_back(s.wallMs);
        cpu.push_back(s.cpuMs);
    }
    Figures f;
    MinMedian(wall, &f.wallMin, &f.wallMedian);
    MinMedian(cpu, &f.cpuMin, &f.cpuMedian);
    std::printf("%-7s wall min %8.1f ms  median %8.1f ms   cpu min %8.1f ms  median %8.1f ms   (%zu runs)\n", name,
                f.wallMin, f.wallMedian, f.cpuMin, f.cpuMedian, samples.size());
    return f;
}

void PrintRatio(const Figures& ours, const Figures& plain)
{
    // When the plain CPU median is 0, the CPU ratio prints 0.0 instead of dividing.
    std::printf("ratio ours/plain, medians: wall %.2f  cpu %.2f   (goal: at most 1.2)\n",
                ours.wallMedian / plain.wallMedian, plain.cpuMedian > 0 ? ours.cpuMedian / plain.cpuMedian : 0.0);
}
