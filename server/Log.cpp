/*
 * The stamp is formatted in UTC with gmtime_r, and the whole line is built before a single write
 * to descriptor 2. Printable writes escaped bytes as lowercase hex: a newline becomes "\x0a" and a
 * backslash "\x5c", and "..." follows when the text runs past `limit`.
 */
#include "server/Log.h"

#include <ctime>
#include <unistd.h>

void LogLine(const std::string& text)
{
    std::time_t now = std::time(nullptr);
    std::tm utc{};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%H:%M:%S", &utc);
    std::string line = std::string("zelp-server ") + stamp + " " + text + "\n";
    ssize_t ignored = write(2, line.data(), line.size());
    (void)ignored;
}

std::string Printable(const std::string& text, size_t limit)
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < text.size() && i < limit; ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 32 || c == 127 || c == '\\') {
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
        } else {
            out += static_cast<char>(c);
        }
    }
    if (text.size() > limit)
        out += "...";
    return out;
}
