// CDirectoryListener: the UDP broadcaster of the server search. SendBroadcast (CLan) sends the
// query; every answer whose text begins, in any letter case, with "personal kelmar server" gives
// its sender's dotted IPv4 address to GameDirectory::AddServer. Other datagrams are ignored.
//
// DatagramProcessing runs on the watch thread. The destructor disconnects.
#pragma once

#include "devices/CLan.h"

class GameDirectory;

class CDirectoryListener : public CLan {
public:
    explicit CDirectoryListener(GameDirectory& directory);
    ~CDirectoryListener() override;

protected:
    void DatagramProcessing(BYTE* data, DWORD length, sockaddr& from) override;

private:
    GameDirectory& m_directory;
};
