// GameEntry: one game that a server announced on its directory connection, and the two texts
// around it: the announcement line it is parsed from and the text the host is given for it.
//
// Announcement (after the ">> " prefix): blanks, the game's name, then blank-separated tokens
// KEY:VALUE (split at the first ":"; a token without ":" is ignored; a repeated key replaces the
// earlier value in its place). Only the space is a blank. The host and port come from the query
// connection's name, "TCP/IP HOST:PORT".
//
// Host text: GAME "?" KEY=VALUE pairs joined by "&", in the order the keys were first announced;
// nothing is escaped, no terminating zero.
//
// Plain value type; no locks of its own.
#pragma once

#include "platform/CMapStringToString.h"
#include "platform/CString.h"
#include "platform/WinTypes.h"

class GameEntry {
public:
    GameEntry() = default;
    GameEntry(const GameEntry& other) { *this = other; }
    GameEntry& operator=(const GameEntry& other);

    // Same host (exact), port and game (exact); the attributes do not count.
    bool SameGame(const GameEntry& other) const;

    CMapStringToString Attributes{10};
    CString Host;
    CString Game;
    UINT Port = 0;
    int Index = -1;   // position in the access's entry table; -1 until stored there
};

GameEntry ParseEntry(const CString& line, const CString& connectionName);
CString EntryText(const GameEntry& entry);
