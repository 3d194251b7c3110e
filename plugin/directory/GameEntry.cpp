#include "plugin/directory/GameEntry.h"

namespace {

// Removes leading blanks from `text` starting at `pos`; returns the first other position.
int SkipBlanks(const CString& text, int pos)
{
    while (pos < text.GetLength() && text[pos] == ' ')
        ++pos;
    return pos;
}

// The word starting at `pos`, up to the next blank or the end; `pos` moves past it.
CString NextWord(const CString& text, int& pos)
{
    const int blank = text.Find(' ', pos);
    const int end = blank < 0 ? text.GetLength() : blank;
    CString word = text.Mid(pos, end - pos);
    pos = end;
    return word;
}

// Leading decimal digits; 0 when there are none or the number does not fit a port.
UINT PortNumber(const CString& text)
{
    unsigned long value = 0;
    for (int i = 0; i < text.GetLength() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + static_cast<unsigned long>(text[i] - '0');
        if (value > 65535)
            return 0;
    }
    return static_cast<UINT>(value);
}

} // namespace

GameEntry& GameEntry::operator=(const GameEntry& other)
{
    if (this == &other)
        return *this;
    Attributes.RemoveAll();
    CString key, value;
    for (POSITION pos = other.Attributes.GetStartPosition(); pos != nullptr;) {
        other.Attributes.GetNextAssoc(pos, key, value);
        Attributes[key] = value;
    }
    Host = other.Host;
    Game = other.Game;
    Port = other.Port;
    Index = other.Index;
    return *this;
}

bool GameEntry::SameGame(const GameEntry& other) const
{
    return Host == other.Host && Port == other.Port && Game == other.Game;
}

GameEntry ParseEntry(const CString& line, const CString& connectionName)
{
    GameEntry entry;

    // "TCP/IP HOST:PORT": the second word, kept whole however long the host name is.
    int pos = SkipBlanks(connectionName, 0);
    NextWord(connectionName, pos);
    pos = SkipBlanks(connectionName, pos);
    const CString address = NextWord(connectionName, pos);
    const int colon = address.Find(':');
    if (colon < 0) {
        entry.Host = address;
    } else {
        entry.Host = address.Left(colon);
        entry.Port = PortNumber(address.Mid(colon + 1));
    }

    pos = SkipBlanks(line, 0);
    entry.Game = NextWord(line, pos);
    for (;;) {
        pos = SkipBlanks(line, pos);
        if (pos >= line.GetLength())
            break;
        const CString token = NextWord(line, pos);
        const int split = token.Find(':');
        if (split >= 0)
            entry.Attributes[token.Left(split)] = token.Mid(split + 1);
    }
    return entry;
}

CString EntryText(const GameEntry& entry)
{
    CString text = entry.Game + "?";
    CString key, value;
    bool first = true;
    for (POSITION pos = entry.Attributes.GetStartPosition(); pos != nullptr;) {
        entry.Attributes.GetNextAssoc(pos, key, value);
        if (!first)
            text += '&';
        text += key + "=" + value;
        first = false;
    }
    return text;
}
