// `zelp inbox [GAME]` and `zelp show FILE|TURN`: what arrived, and reading it.
//
// inbox lists, oldest first, one line per report or letter of every game (or GAME):
//   GAME \t KIND \t TURN \t SENDER \t FILE \t WHEN
// (fields escaped with TextEscape, WHEN local time "YYYY-MM-DD HH:MM:SS"). It joins the files in
// each game's reports and letters folders whose names FiledName reads (for a folder that is not
// set: the game's own default, HOME/reports/NAME or HOME/letters/NAME) with the lines of
// ReceivedArchive: a file and an archive line of the same game, kind, turn and sender are one
// item (the file, the archive's time); an archived report whose file is gone shows the copy; a
// file that the archive does not know shows its modification time.
//
// show writes a file, or the report of a turn, converted to UTF-8 (CyrillicText; the encoding is
// detected unless given). Throws ZelpError for an unknown game, no or several such reports, or a
// file that cannot be read. Main thread only.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "host/CyrillicText.h"

class InboxCommand {
public:
    InboxCommand(std::string homePath, std::ostream& out, std::ostream& err);

    int Inbox(const std::optional<std::string>& game);
    int Show(const std::string& fileOrTurn, const std::optional<std::string>& game,
             std::optional<CyrillicText::Encoding> from);

private:
    struct Item {
        std::string game;
        std::string kind;
        std::optional<uint32_t> turn;
        std::string sender;
        std::string file;
        int64_t when = 0;
    };
    std::vector<Item> Items(const std::optional<std::string>& game) const;

    std::string m_homePath;
    std::ostream& m_out;
    std::ostream& m_err;
};
