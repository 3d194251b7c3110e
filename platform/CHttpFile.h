// CHttpFile: one HTTP request and its answer (CHttpConnection::OpenRequest).
//
// SendRequest sends the request and returns once the headers of the final answer have arrived;
// the body is then read line by line with ReadString. Redirections are followed unless the
// request was opened with INTERNET_FLAG_NO_AUTO_REDIRECT. Whatever the status, the answer's
// body is readable; QueryInfoStatusCode tells the status.
//
// Failures throw CInternetException (by value): the server or proxy cannot be reached or
// resolved, the exchange breaks off, a TLS failure, an invalid proxy name, or silence longer
// than the session's time-outs (ERROR_INTERNET_TIMEOUT). A thread cancelled while it waits here
// (TerminateThread) ends with ThreadCancelled within about 50 ms; the exchange is torn down first.
//
// Memory: a request holds at most about 1 MiB of the answer whatever the server sends: lines
// longer than MaxLineLength are returned in pieces of that length.
//
// Thread safety: used by one thread at a time.
#pragma once

#include <memory>

#include "platform/CString.h"
#include "platform/InternetTypes.h"
#include "platform/WinTypes.h"

namespace platform::detail {
class HttpTransfer;
}

class PLATFORM_API CHttpFile {
public:
    explicit CHttpFile(std::unique_ptr<platform::detail::HttpTransfer> transfer);
    virtual ~CHttpFile();
    CHttpFile(const CHttpFile&) = delete;
    CHttpFile& operator=(const CHttpFile&) = delete;

    // `headers` holds extra header lines separated by CR LF, each sent exactly as given (a Host
    // or User-Agent line replaces the one the client would send; a line "Name:" with no value
    // removes it); a length of 0 or 0xFFFFFFFF means "up to the terminating NUL". Through a
    // tunnel (HTTPS via a proxy) the lines whose name starts with "Proxy-" go to the proxy only;
    // to a server reached directly over HTTPS they are not sent. `optional` is the request body
    // (for POST, also when empty); no Content-Type is added that the headers do not name.
    // Returns TRUE, or throws. A second call sends the request again.
    BOOL SendRequest(LPCSTR headers = nullptr, DWORD headersLength = 0, LPVOID optional = nullptr,
                     DWORD optionalLength = 0);

    // The next line of the body without its line end (LF or CR LF; embedded zero bytes kept).
    // FALSE at the end of the body. Throws ERROR_INTERNET_INVALID_OPERATION before SendRequest,
    // and the exchange's failure once the lines received before it have been read.
    BOOL ReadString(CString& line);

    // The status of the answer (200, 404, ...). FALSE before an answer arrived.
    BOOL QueryInfoStatusCode(DWORD& status) const;

    // Ends the exchange, leaving the rest of the answer unread. Idempotent; never throws.
    virtual void Close();

    // Body bytes received and not yet read (for tests of the memory bound).
    size_t HeldBytes() const;

    static constexpr size_t MaxLineLength = 1024 * 1024;

private:
    std::unique_ptr<platform::detail::HttpTransfer> m_transfer;
};
