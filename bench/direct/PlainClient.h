// The plain Direct client of the benchmark: what any program would do with the protocol, with
// blocking recv into a 64 KiB buffer and zlib's one-call uncompress per block. Logs in (prompts
// matched at the end of the received data, welcome ending in ":"), asks for one report, writes
// its blocks to a file and sends the zero byte. Failures throw std::runtime_error. One thread.
#pragma once

#include <cstdio>
#include <string>

class PlainClient {
public:
    explicit PlainClient(int port);  // connects to 127.0.0.1:port
    ~PlainClient();
    PlainClient(const PlainClient&) = delete;
    PlainClient& operator=(const PlainClient&) = delete;

    void Login(const std::string& game, const std::string& race, const std::string& password);
    // Fetches the report of `turn` into `out`; returns its size.
    long Fetch(long turn, FILE* out);

private:
    void Send(const std::string& bytes);
    void Fill();
    void Take(unsigned char* to, size_t count);
    std::string Line();

    int m_fd = -1;
    char m_buffer[64 * 1024];
    size_t m_begin = 0, m_end = 0;
};
