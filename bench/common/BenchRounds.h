// Shared by the benchmarks: alternating rounds and their summary.
//
// Every figure is timed the same way on both sides (in-process, the same clock), the sides take
// turns within each round so that a burst of load on this shared machine hits both, the first
// round is a warm-up and is thrown away, and min and median are printed with the load average
// seen before and after, so a reader can tell a quiet run from a busy one.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double MsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

inline double Min(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

inline double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

inline std::string Load()
{
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) != 3)
        return "load unknown";
    char text[64];
    std::snprintf(text, sizeof text, "load %.2f %.2f %.2f", load[0], load[1], load[2]);
    return text;
}

// One measured side: a name and a step that returns the figure of one round (a time, or a rate).
struct Side {
    std::string name;
    std::function<double()> round;
    std::vector<double> samples;
};

// Runs `rounds` measured rounds (plus one warm-up) of every side, the sides in turn, starting
// with a different side each round.
inline void Alternate(std::vector<Side>& sides, int rounds)
{
    for (int r = -1; r < rounds; ++r) {
        const size_t first = r < 0 ? 0 : static_cast<size_t>(r) % sides.size();
        for (size_t k = 0; k < sides.size(); ++k) {
            Side& side = sides[(first + k) % sides.size()];
            const double value = side.round();
            if (r >= 0)
                side.samples.push_back(value);
        }
    }
}

inline double Max(const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); }

// Prints one line per side: min, median and max of its rounds.
inline void Print(const std::vector<Side>& sides, const char* unit)
{
    for (const Side& side : sides)
        std::printf("  %-40s min %10.3f  median %10.3f  max %10.3f %s  (%zu rounds)\n", side.name.c_str(),
                    Min(side.samples), Median(side.samples), Max(side.samples), unit, side.samples.size());
}

// Time ratios, ours / theirs: below 1 means we are faster. Best against best, median against median.
inline void PrintTimeRatio(const Side& ours, const Side& theirs)
{
    std::printf("  ratio %s / %s: min %.2f  median %.2f  (below 1: ours faster)\n", ours.name.c_str(),
                theirs.name.c_str(), Min(ours.samples) / Min(theirs.samples),
                Median(ours.samples) / Median(theirs.samples));
}

// Rate ratios, ours / theirs: above 1 means we are faster. Best against best, median against median.
inline void PrintRateRatio(const Side& ours, const Side& theirs)
{
    std::printf("  ratio %s / %s: best %.2f  median %.2f  (above 1: ours faster)\n", ours.name.c_str(),
                theirs.name.c_str(), Max(ours.samples) / Max(theirs.samples),
                Median(ours.samples) / Median(theirs.samples));
}

} // namespace bench
