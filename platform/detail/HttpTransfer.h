// One HTTP exchange over libcurl, driven step by step so that its reader decides the pace: the
// engine behind CHttpFile. Internal to the layer.
//
// Send returns once the headers of the final answer have arrived (1xx answers and followed
// redirections are passed over); the body is then read on demand. Unread body bytes are held up
// to about PauseThreshold (the transfer pauses beyond that), a line up to MaxLineLength, so a
// transfer never holds more than about MaxLineLength + PauseThreshold bytes, whatever the
// server sends.
//
// Every wait for the network is a poll of at most PollSliceMs, after which the calling thread's
// cancellation is looked at (also from libcurl's progress callback, which aborts the transfer):
// a cancelled thread gets ThreadCancelled, thrown here, outside libcurl, after the transfer was
// torn down. A connection that takes longer than the connect time-out, or a connected transfer
// silent for longer than the receive time-out, fails with ERROR_INTERNET_TIMEOUT.
//
// Failures throw CInternetException. Used by one thread at a time.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "platform/WinTypes.h"
#include "platform/detail/InternetSettings.h"

namespace platform::detail {

class HttpTransfer {
public:
    struct Target {
        std::string server;
        INTERNET_PORT port = INTERNET_DEFAULT_HTTP_PORT;
        std::string verb;
        std::string object;
        std::string referer;
        std::string version;   // "HTTP/1.0" or anything else for HTTP/1.1
        DWORD flags = 0;
        DWORD context = 1;
    };

    HttpTransfer(InternetSettings settings, Target target);
    ~HttpTransfer();
    HttpTransfer(const HttpTransfer&) = delete;
    HttpTransfer& operator=(const HttpTransfer&) = delete;

    // Sends the request with the header text (lines separated by CR LF or LF, each sent as it
    // stands) and the body (sent when the verb is not GET or the body is not empty). A request
    // sent before is dropped first.
    void Send(std::string_view headerText, std::string_view body);
    // The next line of the body without its line end (LF or CR LF); a line longer than
    // MaxLineLength comes in pieces of that length. False at the end of the body. A failure met
    // after some lines were read is thrown once the lines before it have been returned.
    bool ReadLine(std::string& line);
    // The status of the last answer; 0 before one arrived.
    DWORD StatusCode() const { return m_status; }
    bool IsSent() const { return m_easy != nullptr; }
    // Ends the exchange at once; never waits, never throws.
    void Close() noexcept;

    // Body bytes held and not yet read (for tests of the memory bound).
    size_t HeldBytes() const { return m_buffer.size() - m_readPos; }

    static constexpr size_t MaxLineLength = 1024 * 1024;
    static constexpr size_t PauseThreshold = 64 * 1024;
    static constexpr long PollSliceMs = 50;

    // The URL a request goes to: scheme by INTERNET_FLAG_SECURE, the server (in brackets when it
    // is an IPv6 literal), the port, and the object with every byte that cannot stand in a
    // request line (controls, blank, "#", bytes from 0x7F) written as "%XX".
    static std::string RequestUrl(const Target& target);

private:
    using Clock = std::chrono::steady_clock;

    static size_t OnBody(char* data, size_t size, size_t count, void* self);
    static size_t OnHeader(char* data, size_t size, size_t count, void* self);
    static int OnProgress(void* self, long long dlTotal, long long dlNow, long long ulTotal, long long ulNow);

    void Configure(std::string_view headerText, std::string_view body);
    // Runs the transfer until `ready` holds or it has ended.
    template <class Ready>
    void Drive(Ready ready);
    void ThrowIfCancelled();
    void CollectResult();
    [[noreturn]] void Fail(DWORD error, const char* message = nullptr);
    [[noreturn]] void FailWithResult();
    void Resume();

    InternetSettings m_settings;
    Target m_target;
    void* m_easy = nullptr;    // CURL*
    void* m_multi = nullptr;   // CURLM*
    void* m_headers = nullptr; // curl_slist*
    void* m_proxyHeaders = nullptr;
    std::string m_url;
    std::string m_proxy;
    std::string m_body;

    std::string m_buffer;
    size_t m_readPos = 0;
    size_t m_scanPos = 0;
    size_t m_acceptLimit = PauseThreshold;
    bool m_paused = false;

    bool m_headersDone = false;
    bool m_sawLocation = false;
    bool m_done = false;
    int m_result = 0;          // CURLcode once done
    DWORD m_status = 0;

    bool m_connected = false;
    long long m_lastDown = 0;
    long long m_lastUp = 0;
    Clock::time_point m_lastActivity;
};

} // namespace platform::detail
