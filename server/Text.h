// Small text helpers of the server, ASCII only (names and commands are compared byte for byte,
// never through the locale).
#pragma once

#include <string>

// `text` without leading and trailing blanks, tabs and CRs.
std::string Trim(const std::string& text);
// `text` with A-Z lower-cased.
std::string Lower(std::string text);
