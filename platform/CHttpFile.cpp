/*
 * Wraps one HttpTransfer, which carries out the exchange, behind the request API: each member
 * forwards to the transfer it owns and converts between the caller's buffers and string views or
 * std::string. The destructor closes the transfer before the unique_ptr releases it.
 */
#include "platform/CHttpFile.h"

#include <cstring>

#include "platform/detail/HttpTransfer.h"

using platform::detail::HttpTransfer;

// Keeps the public line limit equal to the limit the transfer enforces.
static_assert(CHttpFile::MaxLineLength == HttpTransfer::MaxLineLength);

CHttpFile::CHttpFile(std::unique_ptr<HttpTransfer> transfer) : m_transfer(std::move(transfer)) {}

CHttpFile::~CHttpFile() { Close(); }

BOOL CHttpFile::SendRequest(LPCSTR headers, DWORD headersLength, LPVOID optional, DWORD optionalLength)
{
    std::string_view headerText;
    if (headers != nullptr)
        headerText = headersLength == 0 || headersLength == 0xFFFFFFFFu ? std::string_view(headers)
                                                                        : std::string_view(headers, headersLength);
    std::string_view body;
    // A null optional pointer leaves the body empty whatever optionalLength says; both views refer
    // to the caller's memory, so nothing is copied here.
    if (optional != nullptr)
        body = std::string_view(static_cast<const char*>(optional), optionalLength);
    m_transfer->Send(headerText, body);
    return TRUE;
}

BOOL CHttpFile::ReadString(CString& line)
{
    std::string text;
    if (!m_transfer->ReadLine(text))
        return FALSE;
    line = CString(text);
    return TRUE;
}

BOOL CHttpFile::QueryInfoStatusCode(DWORD& status) const
{
    // The transfer reports 0 until an answer has arrived, so 0 is never handed out as a status.
    if (m_transfer->StatusCode() == 0)
        return FALSE;
    status = m_transfer->StatusCode();
    return TRUE;
}

void CHttpFile::Close() { m_transfer->Close(); }

size_t CHttpFile::HeldBytes() const { return m_transfer->HeldBytes(); }
