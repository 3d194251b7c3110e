// `zelp-server make-demo`: writes a demo game into a games folder, the same every time for the
// same options: a game file (current turn = last turn, open), a players file (the given race and
// two more), and for every turn 0..turns-1 and every race a report of plausible text of exactly
// `size` bytes. Throws std::runtime_error with one sentence when the game's folder exists already
// or a file cannot be written.
#pragma once

#include <cstdint>
#include <string>

struct DemoOptions {
    std::string folder;
    std::string game = "Demo";
    int turns = 3;
    std::string race = "North";
    std::string password = "secret";
    uint64_t size = 30000;
};

class DemoGame {
public:
    static void Make(const DemoOptions& options);
    // The report text of `race` in `turn`, exactly `size` bytes.
    static std::string ReportText(const std::string& game, const std::string& race, int turn, uint64_t size);
};
