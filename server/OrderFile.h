// One order upload, stored byte for byte. The bytes go to a hidden temporary file in the turn's
// orders folder as they arrive; a finished upload then gets the race's name, or RACE.2, RACE.3 ...
// when earlier uploads of the same turn are there (they are never replaced). An upload cut off by
// a connection error or a server stop is kept as RACE.incomplete (numbered the same way), so no
// byte a player sent is lost and none is mistaken for a whole order. Single-threaded; failures are
// sentences in Error(); an upload that cannot be named stays in its temporary file.
#pragma once

#include <cstdint>
#include <string>

class OrderFile {
public:
    OrderFile() = default;
    ~OrderFile();  // an upload still open is kept as incomplete
    OrderFile(const OrderFile&) = delete;
    OrderFile& operator=(const OrderFile&) = delete;

    // Creates `dir` (and its parents) and the temporary file. False on failure.
    bool Begin(const std::string& dir, const std::string& race);
    bool Append(const char* data, size_t length);
    // Names the upload; returns its final path, or "" on failure (see Error()).
    std::string Finish(bool complete);

    bool IsOpen() const { return m_fd >= 0; }
    uint64_t Bytes() const { return m_bytes; }
    const std::string& Error() const { return m_error; }

private:
    int m_fd = -1;
    std::string m_dir, m_race, m_temp, m_error;
    uint64_t m_bytes = 0;
};
