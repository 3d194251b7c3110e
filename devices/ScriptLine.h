// Internal: interprets one device script line on a device.
//
// Ordinary characters are collected into runs, each written with one Write when a special
// character or the end of the line is reached. Special: CR and LF (end the run, not sent);
// \c (c itself for \ ~ ^ % @ and `, else c AND 0x1F; a final \ is dropped); ^ddd (one byte, ddd
// up to three digits modulo 256, none = 0); ` (SendBreak); ~ (500 ms pause); %[-]digits c
// (parameter through notification 8; c = '>' takes the text up to the next #); @digits[#text#
// [@digits[#text#]]] (a wait: wait = seconds * 1000, 60000 for 0; expected text; retry interval =
// seconds * 1000, 5000 for 0; retry text; notification 6 with wParam 0 in every case). Before each
// character the device's IsConnected is asked; FALSE abandons the rest of the line unwritten.
//
// Targets may be null (a retry text is run without targets): a wait declared there is parsed and
// skipped, sets nothing, and only sends its notification. Numbers are bounded, so no digit string
// overflows; a wait never exceeds 0x7FFFFFFF ms.
//
// Runs on the thread that calls it (the script worker); the pause may throw ThreadCancelled.
#pragma once

#include "platform/CString.h"
#include "platform/WinTypes.h"

class CDevice;

namespace portwell {

struct ScriptTargets {
    CString* expected = nullptr;
    CString* retry = nullptr;
    DWORD* retryInterval = nullptr;
    DWORD* wait = nullptr;
};

class ScriptLine {
public:
    ScriptLine(CDevice& device, const CString& line, const ScriptTargets& targets);
    void Run();

private:
    void Flush();
    void WriteBytes(const char* bytes, DWORD length);
    // Reads up to `maxDigits` decimal digits at m_pos; returns whether any were read.
    bool ReadNumber(long long& value, int maxDigits, bool skipExtraDigits);
    // Text from m_pos up to the next '#' (or the end); consumes the '#'.
    CString ReadToHash();
    void Escape();
    void Caret();
    void Parameter();
    void WaitDeclaration();

    CDevice& m_device;
    const CString& m_line;
    ScriptTargets m_targets;
    int m_pos = 0;
    CString m_run;
};

} // namespace portwell
