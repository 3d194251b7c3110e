// CDirectoryQuery: one TCP connection to one game server's directory port. The client sends
// nothing; every line the server sends (LF ends it, CR is dropped) goes to ProcessLine, and a line
// beginning with ">> " is an announcement for GameDirectory::AddEntry with this connection's name.
//
// DataDone and ProcessLine run on the connection's watch thread. Text that has no line end after
// LineLimit bytes is dropped up to the next line end, so a server cannot make the plug-in hold
// unbounded text. The destructor disconnects (it may wait up to 10 s for the watch thread).
#pragma once

#include "devices/CLan.h"
#include "platform/CString.h"

class GameDirectory;

class CDirectoryQuery : public CLan {
public:
    explicit CDirectoryQuery(GameDirectory& directory);
    ~CDirectoryQuery() override;

    static constexpr int LineLimit = 65536;

protected:
    void DataDone(BYTE* data, DWORD length) override;
    virtual void ProcessLine(const CString& line);

private:
    GameDirectory& m_directory;
    CString m_text;           // received, not yet split into lines; watch thread only
    bool m_skipping = false;  // dropping an overlong line up to its end
};
