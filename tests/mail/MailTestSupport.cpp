/*
 * Helpers for the mail tests. They find and read fixture files, list the names in a folder, turn
 * bare line ends into CRLF, and compare failure texts that differ only in whether a closed link
 * was seen as an end or as a reset.
 */
#include "tests/mail/MailTestSupport.h"

#include "tests/support/TempDir.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

std::string Fixture(const std::string& name)
{
    // POSTRIDER_SOURCE_DIR, when set, takes the place of the source root fixed at build time in
    // MAIL_TESTS_SOURCE_DIR.
    const char* source = std::getenv("POSTRIDER_SOURCE_DIR");
    return ReadWhole(std::string(source != nullptr ? source : MAIL_TESTS_SOURCE_DIR) + "/tests/mail/fixtures/" + name);
}

std::vector<std::string> FilesIn(const std::string& folder)
{
    std::vector<std::string> names;
    // With an error_code the iterator reports a missing or unreadable folder instead of throwing,
    // so such a folder gives an empty list.
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string WithCrlf(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // A "\n" at index 0, or after anything but "\r", gets a "\r" before it, so "a\r\nb\nc"
        // becomes "a\r\nb\r\nc" and existing CRLF pairs are not doubled.
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            out += '\r';
        out += text[i];
    }
    return out;
}

bool SameFailure(const std::string& actual, const std::string& expected)
{
    const std::string closed = "the server closed the connection.";
    const std::string reset = "connection reset by the server.";
    if (actual == expected)
        return true;
    const auto ends = [](const std::string& text, const std::string& tail) {
        return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
    };
    // Only an expected close against an actual reset is forgiven, and the text before the two
    // endings must match exactly; a reset expected and a close seen still count as different.
    if (ends(expected, closed) && ends(actual, reset))
        return actual.substr(0, actual.size() - reset.size()) == expected.substr(0, expected.size() - closed.size());
    return false;
}
