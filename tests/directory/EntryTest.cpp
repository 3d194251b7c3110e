/*
 * Checks the directory's text handling without sockets. ParseEntry splits an announcement line and
 * a connection name into host, port, game and key-value pairs. EntryText rebuilds the query text
 * the host window receives. SameGame compares two entries, and ScriptLiteral escapes script
 * characters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "devices/ScriptText.h"
#include "plugin/directory/GameEntry.h"

namespace {

struct ParseCase {
    const char* line;
    const char* connection;
    const char* host;
    UINT port;
    const char* game;
    const char* text;
};

} // namespace

// One table for the announcement grammar and the host text made from it.
TEST(GameEntryText, AnnouncementsParseAndReachTheHostAsQueryText)
{
    const std::string longHost(120, 'h');
    const std::string longName = "TCP/IP " + longHost + ":3666";
    // In the fourth row, "a:1" and later "a:2" give one key a: it keeps its first place but takes
    // the value 2. ":empty" gives an empty key, so the text ends in "&=empty".
    const ParseCase cases[] = {
        {"Galaxy players:4 turn:12", "TCP/IP 10.0.0.5:4000", "10.0.0.5", 4000, "Galaxy", "Galaxy?players=4&turn=12"},
        {"   Galaxy    players:4     turn:12   ", "TCP/IP localhost:3666", "localhost", 3666, "Galaxy",
         "Galaxy?players=4&turn=12"},
        {"Solo", "TCP/IP srv:1", "srv", 1, "Solo", "Solo?"},
        // Without ":" a token is ignored; a token splits at its first ":"; a repeated key keeps its place.
        {"G noise a:1 url:http://x:80/ a:2 :empty", "TCP/IP h:5", "h", 5, "G", "G?a=2&url=http://x:80/&=empty"},
        // Nothing is escaped.
        {"G&? k=v:x&y", "TCP/IP h:5", "h", 5, "G&?", "G&??k=v=x&y"},
        // A host name is kept whole, however long.
        {"Far", longName.c_str(), longHost.c_str(), 3666, "Far", "Far?"},
        {"NoPort", "TCP/IP bare", "bare", 0, "NoPort", "NoPort?"},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.line);
        const GameEntry entry = ParseEntry(c.line, c.connection);
        EXPECT_EQ(entry.Host.Str(), c.host);
        EXPECT_EQ(entry.Port, c.port);
        EXPECT_EQ(entry.Game.Str(), c.game);
        // Parsing alone sets no table index; the index delivered with an entry is checked in
        // NewGamesList.
        EXPECT_EQ(entry.Index, -1);
        EXPECT_EQ(EntryText(entry).Str(), c.text);
    }
}

TEST(GameEntryText, SameGameIsHostPortAndGameExactly)
{
    const GameEntry base = ParseEntry("Galaxy a:1", "TCP/IP h:5");
    EXPECT_TRUE(base.SameGame(ParseEntry("Galaxy b:2", "TCP/IP h:5")));
    // Game and host compare case-sensitively, and the key-value pairs play no part, as the first
    // expectation shows.
    EXPECT_FALSE(base.SameGame(ParseEntry("galaxy a:1", "TCP/IP h:5")));
    EXPECT_FALSE(base.SameGame(ParseEntry("Galaxy a:1", "TCP/IP H:5")));
    EXPECT_FALSE(base.SameGame(ParseEntry("Galaxy a:1", "TCP/IP h:6")));
}

TEST(ScriptLiteral, EveryScriptCharacterIsEscapedAndOthersStand)
{
    EXPECT_EQ(ScriptLiteral("plain words 123").Str(), "plain words 123");
    EXPECT_EQ(ScriptLiteral("a\\b^1`~%2@3").Str(), "a\\\\b\\^1\\`\\~\\%2\\@3");
    // Carriage return and line feed become the two-character escapes \m and \j.
    EXPECT_EQ(ScriptLiteral("x\r\ny").Str(), "x\\m\\jy");
}
