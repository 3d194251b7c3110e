// Decides whether the game's answer page accepted an order: its first <h1> heading, compared in
// lower case, must be exactly "ok". The page is fed line by line as it is read; only the first
// heading counts, whatever follows it.
//
// Memory stays bounded whatever the page: before the first "<h1>" only the last few bytes are
// kept, and a heading longer than MaxHeadingLength is refused without being kept.
//
// Not thread-safe: one object per answer.
#pragma once

#include <string>

#include "platform/CString.h"

class AnswerHeading {
public:
    void Add(const CString& line);
    // True once the first heading has been closed (or has grown too long).
    bool Decided() const { return m_decided; }
    // True when the first heading was "ok".
    bool IsOk() const { return m_ok; }
    // True once a "<h1>" was seen.
    bool HasHeading() const { return m_open; }

    static constexpr size_t MaxHeadingLength = 4096;

private:
    std::string m_text;
    bool m_open = false;
    bool m_decided = false;
    bool m_ok = false;
};
