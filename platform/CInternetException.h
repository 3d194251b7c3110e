// CInternetException: the error the HTTP client classes throw, by value; catch it as
// `const CInternetException&`. It carries the error number (m_dwError: one of the
// ERROR_INTERNET_* numbers of InternetTypes.h, or ERROR_NOT_ENOUGH_MEMORY), the context value of
// the session or request, and a short English sentence of our own that says what went wrong.
//
// Thread safety: a value; copies may be used by any thread.
#pragma once

#include <exception>

#include "platform/CString.h"
#include "platform/InternetTypes.h"
#include "platform/WinTypes.h"

class PLATFORM_API CInternetException : public std::exception {
public:
    // Without `message` the sentence is the standard one for `error` (StandardMessage).
    explicit CInternetException(DWORD error, DWORD context = 1, const char* message = nullptr);
    ~CInternetException() override;
    CInternetException(const CInternetException&) = default;
    CInternetException& operator=(const CInternetException&) = default;

    // Copies the message into `buffer`, cut to maxChars - 1 characters and NUL-terminated.
    // FALSE (buffer untouched) when buffer is null or maxChars is 0. `helpContext`, when given,
    // is set to 0.
    BOOL GetErrorMessage(LPSTR buffer, UINT maxChars, UINT* helpContext = nullptr) const;
    const CString& ErrorMessage() const { return m_message; }
    const char* what() const noexcept override;

    // The sentence used for an error number when no other is given; never empty.
    static CString StandardMessage(DWORD error);

    DWORD m_dwError;
    DWORD m_dwContext;

private:
    CString m_message;
};
