// Reads back what the plug-in's file names say: the kind, turn and sender of a report or letter
// filed for a game whose files begin with STEM (its Game setting with every "/" made "_").
//
//   STEM_012.rep, STEM_012.zip (any extension but .trn)   report, turn 12
//   STEM_012.trn, STEM_012(01).trn                       listing, turn 12
//   STEM_Orcs_012.msg (.wal, .hyp), with "(01)" too      letter (broadcast, hypercast) from Orcs
//   STEM.inv                                             invitation
// each also with "-2", "-3", ... before the extension (a second file for a taken name). Anything
// else, temporary "mt" files included, is not a filed name.
//
// Stateless; safe from any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class FiledName {
public:
    struct Parsed {
        std::string kind;
        std::optional<uint32_t> turn;
        std::string sender;
    };

    static std::optional<Parsed> Parse(std::string_view stem, std::string_view file);
};
