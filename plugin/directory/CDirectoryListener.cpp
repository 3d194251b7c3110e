/*
 * Turns answers to the server-search broadcast into server addresses. Each datagram's text is
 * lowered and matched against ServerAnswer. An IPv4 sender that matches reaches
 * GameDirectory::AddServer as dotted text.
 */
#include "plugin/directory/CDirectoryListener.h"

#include <cstring>

#include "plugin/directory/GameDirectory.h"

namespace {
const char ServerAnswer[] = "personal kelmar server";
}

CDirectoryListener::CDirectoryListener(GameDirectory& directory) : m_directory(directory) {}

CDirectoryListener::~CDirectoryListener()
{
    Disconnect();
}

void CDirectoryListener::DatagramProcessing(BYTE* data, DWORD length, sockaddr& from)
{
    if (length == 0)
        return;
    const char* bytes = reinterpret_cast<const char*>(data);
    // The text ends at the first zero byte or at length. A datagram that starts with a zero byte
    // gives empty text and is ignored.
    CString text(std::string_view(bytes, strnlen(bytes, length)));
    text.MakeLower();
    // Compares the first 22 characters with the lower-case constant, which is why the text is
    // lowered first.
    if (text.Left(sizeof ServerAnswer - 1) != ServerAnswer || from.sa_family != AF_INET)
        return;
    sockaddr_in sender;
    std::memcpy(&sender, &from, sizeof sender);
    unsigned char octets[4];
    std::memcpy(octets, &sender.sin_addr, sizeof octets);   // network order: first octet first
    CString dotted;
    dotted.Format("%u.%u.%u.%u", octets[0], octets[1], octets[2], octets[3]);
    m_directory.AddServer(dotted);
}
