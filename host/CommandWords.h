// Splits one command line of `zelp run`'s standard input into words.
//
// Blanks and tabs separate words. A part in double quotes keeps its blanks ("two words"), and
// "" is an empty word. Anywhere, a backslash starts an escape: \\ \" \n \r \t and \xNN (two hex
// digits, any byte), so a word can hold any bytes, line ends included.
//
// Stateless; safe from any thread.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class CommandWords {
public:
    // Throws a usage ZelpError for an unknown escape, one cut short, or a quote left open.
    static std::vector<std::string> Split(std::string_view line);
};
