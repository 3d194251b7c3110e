/*
 * Interprets one script line on the device: Run walks m_line by m_pos, gathers ordinary characters
 * into m_run and, at each special character, flushes the run and hands control to a handler that
 * moves m_pos past its own syntax. All handlers share that cursor and write through WriteBytes, so
 * bytes reach the device in the order they appear in the line. Numbers are read by ReadNumber with
 * a digit bound and texts by ReadToHash. Wait declarations store their values into whichever
 * caller targets are present and then notify the application.
 */
#include "devices/ScriptLine.h"

#include "devices/CDevice.h"
#include "platform/Threads.h"

#include <algorithm>

namespace portwell {

namespace {
// These are the defaults for a wait or retry given as 0 seconds; every computed wait is capped at
// kMaxWaitMs.
constexpr DWORD kDefaultWaitMs = 60000;
constexpr DWORD kDefaultRetryMs = 5000;
constexpr long long kMaxWaitMs = 0x7FFFFFFF;
constexpr DWORD kPauseMs = 500;
// Digits of a wait or parameter number: enough for any sensible value, never an overflow.
constexpr int kMaxNumberDigits = 9;

bool IsSpecial(unsigned char c)
{
    return c == '\r' || c == '\n' || c == '\\' || c == '^' || c == '`' || c == '~' || c == '%' || c == '@';
}

// Nine digits at most give 999999999 * 1000, well inside long long; 3000000 s becomes 3000000000
// ms and is capped to 2147483647, and 0 takes whenZero.
DWORD Seconds(long long value, DWORD whenZero)
{
    return value == 0 ? whenZero : static_cast<DWORD>(std::min(value * 1000, kMaxWaitMs));
}
} // namespace

ScriptLine::ScriptLine(CDevice& device, const CString& line, const ScriptTargets& targets)
    : m_device(device), m_line(line), m_targets(targets)
{
}

void ScriptLine::Run()
{
    const int length = m_line.GetLength();
    while (m_pos < length) {
        if (!m_device.IsConnected())
            return; // the rest, and the run collected so far, is abandoned
        unsigned char c = static_cast<unsigned char>(m_line.GetAt(m_pos));
        if (!IsSpecial(c)) {
            m_run += static_cast<char>(c);
            ++m_pos;
            continue;
        }
        // The pending run goes out before the special character acts, so a break or pause falls
        // exactly between the bytes around it.
        Flush();
        switch (c) {
        case '\r':
        case '\n': ++m_pos; break;
        case '\\': Escape(); break;
        case '^': Caret(); break;
        case '`':
            ++m_pos;
            m_device.SendBreak();
            break;
        case '~':
            ++m_pos;
            Sleep(kPauseMs);
            break;
        case '%': Parameter(); break;
        case '@': WaitDeclaration(); break;
        }
    }
    if (m_device.IsConnected())
        Flush();
}

void ScriptLine::Flush()
{
    if (m_run.IsEmpty())
        return;
    CString run = m_run;
    m_run.Empty();
    WriteBytes(run.GetString(), static_cast<DWORD>(run.GetLength()));
}

void ScriptLine::WriteBytes(const char* bytes, DWORD length)
{
    if (length == 0)
        return;
    // Write takes a writable buffer; hand it a copy so that nothing can change the line itself.
    CString copy(bytes, static_cast<int>(length));
    m_device.Write(reinterpret_cast<BYTE*>(copy.GetBuffer(static_cast<int>(length))), length);
}

bool ScriptLine::ReadNumber(long long& value, int maxDigits, bool skipExtraDigits)
{
    value = 0;
    int digits = 0;
    while (m_pos < m_line.GetLength() && digits < maxDigits) {
        char c = m_line.GetAt(m_pos);
        if (c < '0' || c > '9')
            break;
        // With at most nine digits the value stays below 10^9, and Caret's three digits keep it at
        // most 999.
        value = value * 10 + (c - '0');
        ++digits;
        ++m_pos;
    }
    // Digits beyond the bound of a number are skipped rather than read as text.
    while (skipExtraDigits && m_pos < m_line.GetLength() && m_line.GetAt(m_pos) >= '0' && m_line.GetAt(m_pos) <= '9')
        ++m_pos;
    return digits > 0;
}

CString ScriptLine::ReadToHash()
{
    int end = m_line.Find('#', m_pos);
    if (end < 0)
        end = m_line.GetLength();
    CString text = m_line.Mid(m_pos, end - m_pos);
    // Without a '#', end equals the length, and the cursor stops there rather than one past it.
    m_pos = std::min(end + 1, m_line.GetLength());
    return text;
}

void ScriptLine::Escape()
{
    ++m_pos;
    if (m_pos >= m_line.GetLength())
        return; // a final backslash is dropped
    unsigned char c = static_cast<unsigned char>(m_line.GetAt(m_pos++));
    // Letters map to control bytes: \m gives 0x6D & 0x1F = 0x0D (CR) and \j gives 0x0A (LF), which
    // is how ScriptLiteral writes line ends.
    char out = (c == '\\' || c == '~' || c == '^' || c == '%' || c == '@' || c == '`') ? static_cast<char>(c)
                                                                                       : static_cast<char>(c & 0x1F);
    WriteBytes(&out, 1);
}

void ScriptLine::Caret()
{
    ++m_pos;
    long long value = 0;
    // Extra digits are not skipped: ^1234 sends byte 123 and then '4' as text, and ^300 sends 300
    // % 256 = 44.
    ReadNumber(value, 3, false);
    char out = static_cast<char>(value % 256);
    WriteBytes(&out, 1);
}

void ScriptLine::Parameter()
{
    ++m_pos;
    bool negative = false;
    if (m_pos < m_line.GetLength() && m_line.GetAt(m_pos) == '-') {
        negative = true;
        ++m_pos;
    }
    long long number = 0;
    // %1234567890x reads 123456789, skips the 0 and takes 'x' as the parameter character.
    ReadNumber(number, kMaxNumberDigits, true);
    if (m_pos >= m_line.GetLength())
        return; // no parameter character: nothing to ask for
    char c = m_line.GetAt(m_pos++);
    CString parameter(c);
    if (c == '>')
        parameter += ReadToHash();
    long long signedNumber = negative ? -number : number;
    // wParam carries the number sign-extended, so a window reads it back as a signed value.
    m_device.SendNotify(m_device.GetMessageA(NotifyParameter), static_cast<WPARAM>(static_cast<LPARAM>(signedNumber)),
                        reinterpret_cast<LPARAM>(&parameter));
    // Whatever the CString holds once SendNotify returns is written, so a window that changes it
    // through lParam changes what is sent.
    WriteBytes(parameter.GetString(), static_cast<DWORD>(parameter.GetLength()));
}

void ScriptLine::WaitDeclaration()
{
    ++m_pos;
    // @30#OK#@5#text# sets wait 30000, expected "OK", retry interval 5000 and the retry text; a
    // bare @ at the end of the line sets nothing.
    if (m_pos < m_line.GetLength()) {
        long long seconds = 0;
        ReadNumber(seconds, kMaxNumberDigits, true);
        if (m_targets.wait != nullptr)
            *m_targets.wait = Seconds(seconds, kDefaultWaitMs);
        if (m_pos < m_line.GetLength()) {
            // Any ender other than '#' is consumed and ignored, which ends the declaration.
            char ender = m_line.GetAt(m_pos++);
            if (ender == '#') {
                CString expected = ReadToHash();
                // An empty text such as @30## leaves the previous expected text in place.
                if (!expected.IsEmpty() && m_targets.expected != nullptr)
                    *m_targets.expected = expected;
                if (m_pos < m_line.GetLength() && m_line.GetAt(m_pos) == '@') {
                    ++m_pos;
                    long long retrySeconds = 0;
                    ReadNumber(retrySeconds, kMaxNumberDigits, true);
                    if (m_targets.retryInterval != nullptr)
                        *m_targets.retryInterval = Seconds(retrySeconds, kDefaultRetryMs);
                    if (m_pos < m_line.GetLength()) {
                        char retryEnder = m_line.GetAt(m_pos++);
                        if (retryEnder == '#') {
                            CString retry = ReadToHash();
                            if (!retry.IsEmpty() && m_targets.retry != nullptr)
                                *m_targets.retry = retry;
                        }
                    }
                }
            }
        }
    }
    // This is sent even when nothing was parsed or no targets exist.
    m_device.SendNotify(m_device.GetMessageA(NotifyScriptWait), 0, 0);
}

} // namespace portwell
