/*
 * Stores an error number, a context value and a message, and supplies a fixed English sentence for
 * each known error number when the thrower gives none. what() and GetErrorMessage both read the
 * one stored CString.
 */
#include "platform/CInternetException.h"

#include <algorithm>
#include <cstring>

// An empty message counts as none, so m_message is never empty: it falls back to StandardMessage,
// which always returns text.
CInternetException::CInternetException(DWORD error, DWORD context, const char* message)
    : m_dwError(error), m_dwContext(context),
      m_message(message != nullptr && *message != '\0' ? CString(message) : StandardMessage(error))
{
}

CInternetException::~CInternetException() = default;

BOOL CInternetException::GetErrorMessage(LPSTR buffer, UINT maxChars, UINT* helpContext) const
{
    // helpContext is cleared before the buffer check, so it is 0 even when FALSE is returned.
    if (helpContext != nullptr)
        *helpContext = 0;
    if (buffer == nullptr || maxChars == 0)
        return FALSE;
    // Example: a 40-character message with maxChars 10 copies 9 characters and puts the NUL in
    // buffer[9].
    const size_t length = std::min<size_t>(static_cast<size_t>(m_message.GetLength()), maxChars - 1);
    std::memcpy(buffer, m_message.GetString(), length);
    buffer[length] = '\0';
    return TRUE;
}

// The pointer points into m_message, so it stays valid only as long as this exception object.
const char* CInternetException::what() const noexcept { return m_message.GetString(); }

CString CInternetException::StandardMessage(DWORD error)
{
    switch (error) {
    case ERROR_NOT_ENOUGH_MEMORY: return "Not enough memory for the HTTP request.";
    case ERROR_INTERNET_TIMEOUT: return "The operation timed out.";
    case ERROR_INTERNET_INTERNAL_ERROR: return "An internal error occurred in the HTTP client.";
    case ERROR_INTERNET_INVALID_URL: return "The URL is invalid.";
    case ERROR_INTERNET_UNRECOGNIZED_SCHEME: return "The URL does not use HTTP or HTTPS.";
    case ERROR_INTERNET_NAME_NOT_RESOLVED: return "The server name could not be resolved.";
    case ERROR_INTERNET_BAD_OPTION_LENGTH: return "The option value is not valid.";
    case ERROR_INTERNET_INVALID_OPERATION: return "The request is not in a state that allows this operation.";
    case ERROR_INTERNET_OPERATION_CANCELLED: return "The operation was cancelled.";
    case ERROR_INTERNET_INCORRECT_HANDLE_STATE: return "The session or request has been closed.";
    case ERROR_INTERNET_CANNOT_CONNECT: return "A connection with the server could not be established.";
    case ERROR_INTERNET_CONNECTION_ABORTED: return "The connection with the server was terminated abnormally.";
    case ERROR_INTERNET_CONNECTION_RESET: return "The connection with the server was reset.";
    case ERROR_HTTP_INVALID_SERVER_RESPONSE: return "The server returned an invalid or unrecognised response.";
    case ERROR_HTTP_REDIRECT_FAILED: return "The redirection requested by the server failed.";
    case ERROR_INTERNET_SECURITY_CHANNEL_ERROR: return "A secure connection with the server could not be established.";
    // Numbers without a sentence of their own still get text, e.g. 12345 gives "HTTP client error
    // 12345.".
    default: {
        CString text;
        text.Format("HTTP client error %lu.", static_cast<unsigned long>(error));
        return text;
    }
    }
}
