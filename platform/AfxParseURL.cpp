/*
 * Parses an address in stages on a string_view. It trims blanks and control bytes, takes the
 * scheme from Schemes (http when there is no "://"), cuts the authority at the first "/", "?" or
 * "#", drops any user part, splits host from port and builds the object from the rest. `server`,
 * `object` and `port` are written only after every check has passed.
 */
#include "platform/AfxParseURL.h"

#include "platform/Ascii.h"

#include <string_view>

namespace {

struct Scheme {
    std::string_view name;
    DWORD service;
    INTERNET_PORT port;
};

// The first row is the default when the address has no "://".
constexpr Scheme Schemes[] = {
    {"http", AFX_INET_SERVICE_HTTP, INTERNET_DEFAULT_HTTP_PORT},
    {"https", AFX_INET_SERVICE_HTTPS, INTERNET_DEFAULT_HTTPS_PORT},
    {"ftp", AFX_INET_SERVICE_FTP, INTERNET_DEFAULT_FTP_PORT},
    {"gopher", AFX_INET_SERVICE_GOPHER, INTERNET_DEFAULT_GOPHER_PORT},
};

bool IsBlankOrControl(unsigned char c) { return c <= 0x20 || c == 0x7F; }

// "1" to "65535", digits only.
bool ParsePort(std::string_view text, INTERNET_PORT& port)
{
    // Five digits at most keep value far from overflow; "08080" is accepted as 8080, while "0" and
    // "65536" fail the range check.
    if (text.empty() || text.size() > 5)
        return false;
    unsigned long value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    if (value == 0 || value > 65535)
        return false;
    port = static_cast<INTERNET_PORT>(value);
    return true;
}

} // namespace

BOOL AfxParseURL(LPCSTR url, DWORD& serviceType, CString& server, CString& object, INTERNET_PORT& port)
{
    std::string_view text = url != nullptr ? std::string_view(url) : std::string_view();
    // Surrounding blanks come from pasting an address into a settings field.
    while (!text.empty() && IsBlankOrControl(static_cast<unsigned char>(text.front())))
        text.remove_prefix(1);
    while (!text.empty() && IsBlankOrControl(static_cast<unsigned char>(text.back())))
        text.remove_suffix(1);
    if (text.empty()) {
        serviceType = 0;
        return FALSE;
    }

    const Scheme* scheme = &Schemes[0];
    const size_t separator = text.find("://");
    if (separator != std::string_view::npos) {
        const std::string_view name = text.substr(0, separator);
        scheme = nullptr;
        for (const Scheme& candidate : Schemes)
            if (Ascii::EqualNoCase(candidate.name, name))
                scheme = &candidate;
        if (scheme == nullptr) {
            serviceType = 0;
            return FALSE;
        }
        text.remove_prefix(separator + 3);
    }
    // serviceType is set here, before the checks below, so a later FALSE still leaves it holding
    // the scheme's service.
    serviceType = scheme->service;

    const size_t authorityEnd = text.find_first_of("/?#");
    std::string_view authority = text.substr(0, authorityEnd);
    const std::string_view rest = authorityEnd == std::string_view::npos ? std::string_view() : text.substr(authorityEnd);
    // The last '@' ends the user part, so "u:p@ss@host" gives host "host".
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);

    std::string_view host;
    std::string_view portText;
    // Bracketed literal: "[::1]:8080" gives host "::1" and port "8080"; any byte after ']' other
    // than ':' fails.
    if (!authority.empty() && authority.front() == '[') {
        const size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return FALSE;
        host = authority.substr(1, close - 1);
        const std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after.front() != ':')
                return FALSE;
            portText = after.substr(1);
        }
    } else {
        // The first colon splits host from port, so "a:b:80" gives port text "b:80", which
        // ParsePort rejects.
        const size_t colon = authority.find(':');
        host = authority.substr(0, colon);
        if (colon != std::string_view::npos)
            portText = authority.substr(colon + 1);
    }
    if (host.empty())
        return FALSE;
    for (char c : host)
        if (IsBlankOrControl(static_cast<unsigned char>(c)))
            return FALSE;
    // An empty port, as in "host:", keeps the scheme's default.
    INTERNET_PORT number = scheme->port;
    if (!portText.empty() && !ParsePort(portText, number))
        return FALSE;

    server = CString(host);
    // A rest starting with '?' or '#' gets a leading "/": "host?q=1" gives object "/?q=1".
    if (rest.empty())
        object = "/";
    else if (rest.front() == '/')
        object = CString(rest);
    else
        object = "/" + CString(rest);
    port = number;
    return TRUE;
}
