/*
 * Runs one HTTP or HTTPS request at a time on a libcurl easy handle inside a private multi handle,
 * driven on the calling thread. Send builds the handles, Configure sets URL, proxy, headers and
 * body, and Drive pumps curl_multi_perform and curl_multi_poll until the final response headers
 * are in; ReadLine later drives again until a line is available. OnHeader, OnBody and OnProgress
 * run inside curl_multi_perform and share the buffer, flags and last activity time with the
 * caller. OnBody pauses the transfer when too much is held unread, and Resume continues it. Every
 * failure closes the transfer and throws CInternetException; Close resets the object so Send can
 * run again.
 */
#include "platform/detail/HttpTransfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <cerrno>
#include <mutex>

#include "platform/AfxParseURL.h"
#include "platform/Ascii.h"
#include "platform/CInternetException.h"
#include "platform/Threads.h"

namespace platform::detail {

namespace {

// The handles are kept as void*; these cast them back for libcurl calls.
CURL* Easy(void* handle) { return static_cast<CURL*>(handle); }
CURLM* Multi(void* handle) { return static_cast<CURLM*>(handle); }

// libcurl's global set-up is not safe to race; the layer does it once and never undoes it, since
// other users of the library in the process may still need it.
CURLcode GlobalInit()
{
    static std::once_flag once;
    // The result is kept, so every later call reports how the single initialisation went.
    static CURLcode result = CURLE_OK;
    std::call_once(once, [] { result = curl_global_init(CURL_GLOBAL_DEFAULT); });
    return result;
}

std::string HostForUrl(const std::string& host)
{
    // A colon means an IPv6 literal, which needs brackets before a port is added. Example: "::1"
    // becomes "[::1]".
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

// Names the header of a line ("Name: value", "Name;" or "Name:"), lower-cased.
std::string HeaderName(std::string_view line)
{
    // With no ':' or ';' the whole line is taken. Example: "Content-Type : text/html" gives
    // "content-type".
    std::string name = Ascii::Lower(line.substr(0, line.find_first_of(":;")));
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t'))
        name.pop_back();
    return name;
}

// libcurl time options take a long; values above 0x7FFFFFFF are clamped to it.
long Milliseconds(DWORD ms) { return ms > 0x7FFFFFFFu ? 0x7FFFFFFFL : static_cast<long>(ms); }

} // namespace

HttpTransfer::HttpTransfer(InternetSettings settings, Target target)
    : m_settings(std::move(settings)), m_target(std::move(target))
{
}

// Frees the handles and header lists through Close.
HttpTransfer::~HttpTransfer() { Close(); }

std::string HttpTransfer::RequestUrl(const Target& target)
{
    static const char hex[] = "0123456789ABCDEF";
    std::string url = (target.flags & INTERNET_FLAG_SECURE) != 0 ? "https://" : "http://";
    url += HostForUrl(target.server);
    url += ":" + std::to_string(target.port);
    if (target.object.empty() || target.object.front() != '/')
        url += '/';
    for (unsigned char c : target.object) {
        if (c <= 0x20 || c >= 0x7F || c == '#') {
            url += '%';
            url += hex[c >> 4];
            url += hex[c & 15];
        } else {
            url += static_cast<char>(c);
        }
    }
    return url;
}

void HttpTransfer::Close() noexcept
{
    // The easy handle leaves the multi handle before either is cleaned up, and the header lists
    // are freed only after the easy handle that points at them.
    if (m_multi != nullptr && m_easy != nullptr)
        curl_multi_remove_handle(Multi(m_multi), Easy(m_easy));
    if (m_easy != nullptr)
        curl_easy_cleanup(Easy(m_easy));
    if (m_multi != nullptr)
        curl_multi_cleanup(Multi(m_multi));
    curl_slist_free_all(static_cast<curl_slist*>(m_headers));
    curl_slist_free_all(static_cast<curl_slist*>(m_proxyHeaders));
    m_easy = m_multi = m_headers = m_proxyHeaders = nullptr;
    m_buffer.clear();
    m_buffer.shrink_to_fit();
    m_readPos = m_scanPos = 0;
    // Every per-transfer field goes back to its start value so the next Send begins clean.
    m_acceptLimit = PauseThreshold;
    m_paused = m_headersDone = m_sawLocation = m_done = m_connected = false;
    m_result = CURLE_OK;
    m_lastDown = m_lastUp = 0;
}

void HttpTransfer::Fail(DWORD error, const char* message)
{
    // Closing before the throw leaves no live handles behind; Fail never returns, which
    // FailWithResult's switch relies on to have no break.
    Close();
    throw CInternetException(error, m_target.context, message);
}

void HttpTransfer::ThrowIfCancelled()
{
    if (!IsThreadCancelRequested())
        return;
    // The transfer is closed before the cancellation is raised, so nothing is left live when it
    // unwinds.
    Close();
    // The layer's own waits raise the cancellation with the exit code it was given.
    Sleep(0);
}

void HttpTransfer::Send(std::string_view headerText, std::string_view body)
{
    // Any earlier transfer on this object is dropped first.
    Close();
    if (GlobalInit() != CURLE_OK)
        Fail(ERROR_INTERNET_INTERNAL_ERROR);
    m_easy = curl_easy_init();
    m_multi = curl_multi_init();
    if (m_easy == nullptr || m_multi == nullptr)
        Fail(ERROR_NOT_ENOUGH_MEMORY);
    Configure(headerText, body);
    if (curl_multi_add_handle(Multi(m_multi), Easy(m_easy)) != CURLM_OK)
        Fail(ERROR_INTERNET_INTERNAL_ERROR);
    m_lastActivity = Clock::now();
    // Returns once the final headers are in or the transfer ended.
    Drive([this] { return m_headersDone; });
    // Once the answer's headers are in, a later failure is reported where reading reaches it.
    if (!m_headersDone && m_done && m_result != CURLE_OK)
        FailWithResult();
}

void HttpTransfer::Configure(std::string_view headerText, std::string_view body)
{
    CURL* easy = Easy(m_easy);
    const bool secure = (m_target.flags & INTERNET_FLAG_SECURE) != 0;
    m_url = RequestUrl(m_target);
    curl_easy_setopt(easy, CURLOPT_URL, m_url.c_str());
    // Only HTTP and HTTPS may be used, for the request and (below) for redirects.
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals, which it would otherwise do for name resolution time-outs
    // in a threaded program.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    // The object goes out as the caller gave it, "." and ".." segments included.
    curl_easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L);
    curl_easy_setopt(easy, CURLOPT_BUFFERSIZE, 64L * 1024);
    // Exactly "HTTP/1.0" selects 1.0; any other version string gives 1.1.
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION,
                     m_target.version == "HTTP/1.0" ? CURL_HTTP_VERSION_1_0 : CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, Milliseconds(m_settings.connectTimeoutMs));
    // Redirects are followed, at most 10, unless INTERNET_FLAG_NO_AUTO_REDIRECT is set.
    if ((m_target.flags & INTERNET_FLAG_NO_AUTO_REDIRECT) == 0) {
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    }
    if (!m_settings.agent.empty())
        curl_easy_setopt(easy, CURLOPT_USERAGENT, m_settings.agent.c_str());
    if (!m_target.referer.empty())
        curl_easy_setopt(easy, CURLOPT_REFERER, m_target.referer.c_str());

    switch (m_settings.accessType) {
    case INTERNET_OPEN_TYPE_PROXY: {
        DWORD service = 0;
        CString host, object;
        INTERNET_PORT port = 0;
        if (!AfxParseURL(m_settings.proxyName.c_str(), service, host, object, port) || service != AFX_INET_SERVICE_HTTP)
            Fail(ERROR_INTERNET_INVALID_URL, "The proxy name is not valid.");
        m_proxy = "http://" + HostForUrl(host.Str()) + ":" + std::to_string(port);
        curl_easy_setopt(easy, CURLOPT_PROXY, m_proxy.c_str());
        break;
    }
    case INTERNET_OPEN_TYPE_DIRECT:
        curl_easy_setopt(easy, CURLOPT_PROXY, "");   // also ignores the proxy variables
        break;
    default:
        break;   // libcurl follows the proxy variables of the environment
    }
    // The proxy's answer to a tunnel request is not the server's answer.
    curl_easy_setopt(easy, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);

    // The caller's lines go out as given. Through a tunnel (HTTPS) the proxy's own lines go to
    // the proxy alone, so its credentials never reach the server.
    bool hasContentType = false;
    bool hasExpect = false;
    auto append = [](void*& list, const std::string& line) -> bool {
        curl_slist* grown = curl_slist_append(static_cast<curl_slist*>(list), line.c_str());
        if (grown == nullptr)
            return false;
        list = grown;
        return true;
    };
    // Header text is split on '\n', a trailing '\r' is dropped and blank lines are skipped.
    size_t start = 0;
    while (start < headerText.size()) {
        size_t end = headerText.find('\n', start);
        if (end == std::string_view::npos)
            end = headerText.size();
        std::string line(headerText.substr(start, end - start));
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // A zero byte would end the line early inside libcurl.
        line.erase(std::remove(line.begin(), line.end(), '\0'), line.end());
        if (line.empty())
            continue;
        const std::string name = HeaderName(line);
        hasContentType = hasContentType || name == "content-type";
        hasExpect = hasExpect || name == "expect";
        // Over plain HTTP, Proxy- lines stay in the server list; CURLHEADER_SEPARATE below keeps
        // the two lists apart.
        const bool forProxy = secure && Ascii::StartsWithNoCase(name, "proxy-");
        if (!append(forProxy ? m_proxyHeaders : m_headers, line))
            Fail(ERROR_NOT_ENOUGH_MEMORY);
    }

    // A body goes out for any verb but GET, and for a GET that has one; the explicit size lets it
    // hold zero bytes.
    const bool withBody = m_target.verb != "GET" || !body.empty();
    if (withBody) {
        // libcurl does not copy POSTFIELDS, so the body is kept in a member until the transfer
        // ends.
        m_body.assign(body.data(), body.size());
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(m_body.size()));
        curl_easy_setopt(easy, CURLOPT_POSTFIELDS, m_body.data());
        // Other verbs keep the POST body handling but send their own name, e.g. PUT.
        if (m_target.verb != "POST")
            curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, m_target.verb.c_str());
        // Nothing is added that the caller did not ask for: no guessed content type, and no
        // wait for a "100 Continue" that some servers never send.
        if (!hasContentType && !append(m_headers, "Content-Type:"))
            Fail(ERROR_NOT_ENOUGH_MEMORY);
        if (!hasExpect && !append(m_headers, "Expect:"))
            Fail(ERROR_NOT_ENOUGH_MEMORY);
    } else {
        // Resets any earlier method setting to a plain GET.
        curl_easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    }
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(m_headers));
    curl_easy_setopt(easy, CURLOPT_PROXYHEADER, static_cast<curl_slist*>(m_proxyHeaders));
    curl_easy_setopt(easy, CURLOPT_HEADEROPT, CURLHEADER_SEPARATE);

    // Each callback gets this object as its user pointer, so it must stay at this address while
    // the handle lives.
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &HttpTransfer::OnBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &HttpTransfer::OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &HttpTransfer::OnProgress);
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    // The transfer-info callback runs only with progress enabled.
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
}

size_t HttpTransfer::OnBody(char* data, size_t size, size_t count, void* self)
{
    auto* transfer = static_cast<HttpTransfer*>(self);
    // Returning CURL_WRITEFUNC_PAUSE makes libcurl keep this chunk and offer it again after the
    // pause ends; m_paused tells Resume to unpause.
    if (transfer->HeldBytes() >= transfer->m_acceptLimit) {
        transfer->m_paused = true;
        return CURL_WRITEFUNC_PAUSE;
    }
    const size_t bytes = size * count;
    transfer->m_buffer.append(data, bytes);
    transfer->m_lastActivity = Clock::now();
    // A body means the headers before it were the final ones, even where no blank line was seen.
    if (!transfer->m_headersDone) {
        long code = 0;
        curl_easy_getinfo(Easy(transfer->m_easy), CURLINFO_RESPONSE_CODE, &code);
        transfer->m_status = static_cast<DWORD>(code);
        transfer->m_headersDone = true;
    }
    return bytes;
}

size_t HttpTransfer::OnHeader(char* data, size_t size, size_t count, void* self)
{
    auto* transfer = static_cast<HttpTransfer*>(self);
    const size_t bytes = size * count;
    const std::string_view line(data, bytes);
    transfer->m_lastActivity = Clock::now();
    // Each response block is tracked: its status line clears m_sawLocation, a Location line sets
    // it, and the blank line ends the block. A block is final when its code is at least 200 and it
    // is not a redirect libcurl will follow. Example: 100 Continue and a followed 301 with
    // Location are skipped; 200 is final.
    if (Ascii::StartsWithNoCase(line, "http/")) {
        transfer->m_sawLocation = false;
    } else if (Ascii::StartsWithNoCase(line, "location:")) {
        transfer->m_sawLocation = true;
    } else if (line == "\r\n" || line == "\n") {
        long code = 0;
        curl_easy_getinfo(Easy(transfer->m_easy), CURLINFO_RESPONSE_CODE, &code);
        const bool followed = (transfer->m_target.flags & INTERNET_FLAG_NO_AUTO_REDIRECT) == 0 && code >= 300 &&
                              code < 400 && transfer->m_sawLocation;
        if (code >= 200 && !followed) {
            transfer->m_status = static_cast<DWORD>(code);
            transfer->m_headersDone = true;
        }
    }
    return bytes;
}

int HttpTransfer::OnProgress(void* self, long long, long long dlNow, long long, long long ulNow)
{
    auto* transfer = static_cast<HttpTransfer*>(self);
    // Activity is stamped only when the counters move, so idle calls of the callback do not hold
    // off the receive time-out.
    if (dlNow != transfer->m_lastDown || ulNow != transfer->m_lastUp) {
        transfer->m_lastDown = dlNow;
        transfer->m_lastUp = ulNow;
        transfer->m_lastActivity = Clock::now();
    }
    // Non-zero aborts the transfer; Drive then raises the cancellation outside libcurl.
    return IsThreadCancelRequested() ? 1 : 0;
}

void HttpTransfer::CollectResult()
{
    int left = 0;
    // Only the DONE message of this transfer's easy handle is used. A non-zero response code
    // replaces m_status, and success marks the headers done so any waiter stops.
    while (CURLMsg* message = curl_multi_info_read(Multi(m_multi), &left)) {
        if (message->msg != CURLMSG_DONE || message->easy_handle != Easy(m_easy))
            continue;
        m_done = true;
        m_result = message->data.result;
        long code = 0;
        if (curl_easy_getinfo(Easy(m_easy), CURLINFO_RESPONSE_CODE, &code) == CURLE_OK && code != 0)
            m_status = static_cast<DWORD>(code);
        if (m_result == CURLE_OK)
            m_headersDone = true;
    }
}

template <class Ready>
void HttpTransfer::Drive(Ready ready)
{
    const Clock::time_point entered = Clock::now();
    // Silence is counted only while someone waits for the transfer.
    m_lastActivity = std::max(m_lastActivity, entered);
    while (!ready() && !m_done) {
        ThrowIfCancelled();
        int running = 0;
        if (curl_multi_perform(Multi(m_multi), &running) != CURLM_OK)
            Fail(ERROR_INTERNET_INTERNAL_ERROR);
        CollectResult();
        // Tested after perform, so data the callbacks delivered ends the wait without polling.
        if (ready() || m_done)
            break;
        ThrowIfCancelled();

        const Clock::time_point now = Clock::now();
        if (!m_connected) {
            curl_off_t connectTime = 0;
            curl_easy_getinfo(Easy(m_easy), CURLINFO_CONNECT_TIME_T, &connectTime);
            // Counts as connected once libcurl reports a connect time, bytes moved or headers
            // arrived; until then the limit is connect plus receive time-out. Example: 60000 and
            // 30000 ms fail after 90 s without a connection.
            if (connectTime > 0 || m_lastDown != 0 || m_lastUp != 0 || m_headersDone) {
                m_connected = true;
                m_lastActivity = now;
            } else if (now - entered > std::chrono::milliseconds(m_settings.connectTimeoutMs) +
                                           std::chrono::milliseconds(m_settings.receiveTimeoutMs)) {
                // libcurl's own connect time-out should have ended it long ago.
                Fail(ERROR_INTERNET_TIMEOUT);
            }
        }
        // Once connected, a silence longer than receiveTimeoutMs fails the transfer.
        if (m_connected && now - m_lastActivity > std::chrono::milliseconds(m_settings.receiveTimeoutMs))
            Fail(ERROR_INTERNET_TIMEOUT);
        // Each poll waits at most PollSliceMs, so cancellation and time-outs are checked on that
        // period.
        if (curl_multi_poll(Multi(m_multi), nullptr, 0, static_cast<int>(PollSliceMs), nullptr) != CURLM_OK)
            Fail(ERROR_INTERNET_INTERNAL_ERROR);
    }
    // A transfer that the progress callback aborted ends in the cancellation, not in an error.
    ThrowIfCancelled();
}

void HttpTransfer::FailWithResult()
{
    const CURLcode result = static_cast<CURLcode>(m_result);
    long proxyCode = 0;
    long osError = 0;
    curl_easy_getinfo(Easy(m_easy), CURLINFO_HTTP_CONNECTCODE, &proxyCode);
    curl_easy_getinfo(Easy(m_easy), CURLINFO_OS_ERRNO, &osError);
    // A proxy that refused the tunnel is reported before the libcurl result.
    if (proxyCode >= 300) {
        CString text;
        text.Format("The proxy refused the connection to the server (HTTP status %ld).", proxyCode);
        Fail(ERROR_INTERNET_CANNOT_CONNECT, text);
    }
    // Every case calls Fail, which throws, so none needs a break.
    switch (result) {
    case CURLE_OPERATION_TIMEDOUT: Fail(ERROR_INTERNET_TIMEOUT);
    case CURLE_COULDNT_RESOLVE_HOST: Fail(ERROR_INTERNET_NAME_NOT_RESOLVED);
    case CURLE_COULDNT_RESOLVE_PROXY: Fail(ERROR_INTERNET_NAME_NOT_RESOLVED, "The proxy server name could not be resolved.");
    case CURLE_COULDNT_CONNECT:
        Fail(ERROR_INTERNET_CANNOT_CONNECT, m_proxy.empty() ? nullptr
                                                            : "A connection with the proxy server could not be established.");
    case CURLE_URL_MALFORMAT: Fail(ERROR_INTERNET_INVALID_URL);
    case CURLE_TOO_MANY_REDIRECTS: Fail(ERROR_HTTP_REDIRECT_FAILED);
    case CURLE_OUT_OF_MEMORY: Fail(ERROR_NOT_ENOUGH_MEMORY);
    case CURLE_ABORTED_BY_CALLBACK: Fail(ERROR_INTERNET_OPERATION_CANCELLED);
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_HTTP2:
        Fail(ERROR_HTTP_INVALID_SERVER_RESPONSE);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
        Fail(ERROR_INTERNET_SECURITY_CHANNEL_ERROR);
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
        // A reset by the peer (ECONNRESET) is told apart from other broken connections.
        Fail(osError == ECONNRESET ? ERROR_INTERNET_CONNECTION_RESET : ERROR_INTERNET_CONNECTION_ABORTED);
    default: Fail(ERROR_INTERNET_INTERNAL_ERROR);
    }
}

void HttpTransfer::Resume()
{
    // Does nothing unless OnBody paused the transfer.
    if (!m_paused)
        return;
    m_paused = false;
    // May deliver the held data at once, through OnBody.
    if (curl_easy_pause(Easy(m_easy), CURLPAUSE_CONT) != CURLE_OK)
        Fail(ERROR_INTERNET_INTERNAL_ERROR);
}

// Returns the next line without its '\n' and a '\r' before it; lines longer than MaxLineLength
// come out in MaxLineLength pieces. At the end it returns what remains without a newline, then
// false, or throws if the transfer failed.
bool HttpTransfer::ReadLine(std::string& line)
{
    if (m_easy == nullptr)
        throw CInternetException(ERROR_INTERNET_INVALID_OPERATION, m_target.context);
    for (;;) {
        // m_scanPos marks how far the buffer was already searched, so a search starts at the new
        // bytes.
        const size_t from = std::max(m_readPos, m_scanPos);
        const size_t newline = m_buffer.find('\n', from);
        size_t take = 0;
        size_t skip = 0;
        // A newline counts only within MaxLineLength of the line start; farther away the line is
        // cut.
        if (newline != std::string::npos && newline - m_readPos <= MaxLineLength) {
            take = newline - m_readPos;
            skip = 1;
        } else if (HeldBytes() >= MaxLineLength) {
            take = MaxLineLength;
        } else if (m_done) {
            if (HeldBytes() == 0) {
                if (m_result != CURLE_OK)
                    FailWithResult();
                return false;
            }
            take = HeldBytes();
        } else {
            // More data is needed: the accept limit grows by PauseThreshold above what is held,
            // capped at MaxLineLength, so a long line can fill; Drive runs until the buffer grows.
            m_scanPos = m_buffer.size();
            m_acceptLimit = std::min(HeldBytes() + PauseThreshold, MaxLineLength);
            const size_t before = m_buffer.size();
            Resume();
            Drive([this, before] { return m_buffer.size() > before; });
            m_acceptLimit = PauseThreshold;
            continue;
        }
        line.assign(m_buffer, m_readPos, take);
        if (skip != 0 && !line.empty() && line.back() == '\r')
            line.pop_back();
        m_readPos += take + skip;
        m_scanPos = m_readPos;
        // Read bytes are dropped once they are the larger part, so the buffer stays bounded.
        if (m_readPos >= PauseThreshold && m_readPos * 2 >= m_buffer.size()) {
            m_buffer.erase(0, m_readPos);
            m_scanPos -= m_readPos;
            m_readPos = 0;
        }
        return true;
    }
}

} // namespace platform::detail
