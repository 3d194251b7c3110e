// Turns any game name into a file name stem that is safe on every POSIX file system, and back.
//
// Every byte outside [A-Za-z0-9._-] becomes "%XX" (upper-case hex), so "/", "%", blanks, quotes,
// control bytes and UTF-8 bytes never reach the file system as they are. A stem that would be
// "." or ".." has its dots encoded as well. Decode accepts exactly what Encode produces, so two
// different files never stand for one game.
//
// Stateless; safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

class GameFileName {
public:
    // Longest stem Encode may return: leaves room for the suffixes the store adds within the
    // usual 255-byte limit of a file name.
    static constexpr size_t MaxStem = 200;

    // Throws ZelpError (a usage error) for an empty name or one whose stem exceeds MaxStem.
    static std::string Encode(std::string_view name);
    // The name for a stem, or nothing when `stem` is not something Encode returns.
    static std::optional<std::string> Decode(std::string_view stem);
};
