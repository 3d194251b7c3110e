// The settings keys of a game as zelp knows them: the plug-in's twenty-four single-valued keys, in
// the order the plug-in saves them, each with its stored width (text, 16 or 32 bits), the values
// zelp accepts, its default, its meaning, and what each connection type needs. A test holds this
// table against the plug-in's own table of keys, so the two cannot drift apart.
//
// Besides those, a map holds keys that the plug-in keeps for itself (Internal: what was fetched,
// parts of reports, turn flags) and that nobody sets by hand.
//
// Check() reads a KEY=VALUE the way `zelp game set` takes it and says in one line what is wrong:
// an unknown key with the nearest known one (edit distance, any case), blanks around "=", a number
// that is not one or out of range, a connection type other than the three.
//
// Stateless; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

class GameKeys {
public:
    enum class Width { Text, Bits16, Bits32 };
    // Connection types, the values of TRNMode.
    enum Mode : uint32_t { Web = 0, Mail = 1, Direct = 2 };
    // Which connection types a key serves (a bit per Mode); Needed: the type does not work
    // without it, and it has no default that works.
    struct Use {
        unsigned modes = 0;
        unsigned needed = 0;
    };
    struct Key {
        const char* name;
        Width width;
        uint32_t minimum;        // numbers only
        uint32_t maximum;
        const char* defaults;    // as `zelp game keys` shows it
        const char* meaning;
        Use use;
        bool secret;             // masked by `zelp game show`
    };

    static std::span<const Key> All();
    // The key of that exact name.
    static const Key* Find(std::string_view name);
    // Keys the plug-in writes for itself: N.*, V.*, SF.*, TLS.*.
    static bool Internal(std::string_view name);
    // The known key nearest to `name` (case-insensitive edit distance), when one is near enough.
    static std::optional<std::string> Nearest(std::string_view name);

    // What is wrong with KEY=VALUE, or nothing; `value` may be rewritten to the stored form
    // (TRNMode=mail stores 1).
    static std::optional<std::string> Check(const std::string& key, std::string& value);
    // "web", "mail" or "Direct".
    static const char* ModeName(uint32_t mode);

    // The text of `zelp game keys`.
    static std::string Describe();
};
