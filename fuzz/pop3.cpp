// A POP3 session against a server that sends the input: the greeting and log-in replies, STAT,
// the headers of TOP (into the header map, then sorted as the mail check sorts them) and a RETR
// copy, through the client's real socket stream. The input goes out through a loopback TCP
// connection, whole, and then the server stops sending, so every read ends.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "fuzz/support/FuzzSupport.h"
#include "platform/CFile.h"
#include "plugin/mail/CPop3Client.h"
#include "plugin/mail/HeaderLine.h"
#include "plugin/mail/MailClassifier.h"
#include "plugin/profile/ItemRow.h"

namespace {

// A loopback listener for the whole run; each input is one connection to it.
class Listener {
public:
    Listener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(m_fd, 4) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            fuzz::Fail("cannot listen on loopback");
        m_port = ntohs(address.sin_port);
    }
    WORD Port() const { return m_port; }

    // Accepts one connection, sends `bytes`, ends its sending side and reads what the client
    // sends until it closes. Every wait is bounded, so a client that never connects ends it too.
    void Serve(std::string_view bytes) const
    {
        pollfd waiting{m_fd, POLLIN, 0};
        if (::poll(&waiting, 1, 10000) != 1)
            return;
        const int connection = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            return;
        while (!bytes.empty()) {
            const ssize_t sent = ::send(connection, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0)
                break;
            bytes.remove_prefix(size_t(sent));
        }
        ::shutdown(connection, SHUT_WR);
        char sink[4096];
        pollfd reading{connection, POLLIN, 0};
        while (::poll(&reading, 1, 10000) == 1 && ::recv(connection, sink, sizeof sink, 0) > 0) {
        }
        ::close(connection);
    }

private:
    int m_fd = -1;
    WORD m_port = 0;
};

CString Lookup(const CMapStringToString& headers, const char* key)
{
    CString value;
    headers.Lookup(key, value);
    return value;
}

void Session(CPop3Client& client, const std::string& copy)
{
    if (!client.Open())
        return;
    const long count = client.Stat();
    CMapStringToString headers;
    for (long i = 0; i < count && i < 3; ++i) {
        if (!client.Top(int(i), headers)) {
            if (client.IsBroken())
                break;
            continue;
        }
        CString key;
        CString value;
        for (POSITION pos = headers.GetStartPosition(); pos != nullptr;) {
            headers.GetNextAssoc(pos, key, value);
            if (key.GetLength() > HeaderLine::MaxNameLength || key.IsEmpty() || key.Right(1) != ":")
                fuzz::Fail("a header key the mail check cannot have", key.Str());
        }
        const CString subject = Lookup(headers, "subject:");
        MailClassifier::Matches(Lookup(headers, "from:"), MailClassifier::NormalizeSenders("vega orion;sirius"));
        MailClassifier::Matches(subject, MailClassifier::NormalizeSubjects("report;private message"));
        const char kind = MailClassifier::Classify(subject);
        ItemRow::Key(ItemRow::Make(kind, Lookup(headers, "message-id:"), "0").name);
    }
    {
        CFile file(copy.c_str(), CFile::modeCreate | CFile::modeWrite | CFile::typeBinary);
        client.Retrieve(0, file);
        file.Close();
    }
    client.Quit();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const Listener listener;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    fuzz::ScratchDir dir;
    std::thread server([&] { listener.Serve(bytes); });
    {
        CPop3Client client("127.0.0.1", listener.Port(), "north", "secret");
        Session(client, dir / "mt0001.tmp");
    }
    server.join();
    return 0;
}
