// BuildCommDCBA: the mode texts of the Windows serial device settings.
#include "platform/CommPort.h"

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Keys, parity letters and on/off values compare case-insensitively through this.
std::string Lower(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Trim(const std::string& text)
{
    // Only blanks and tabs are trimmed; an all-blank text gives an empty string.
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool Number(const std::string& text, DWORD& value)
{
    // Digits only, seven at most, which fits a DWORD: "9600" passes, "+9600" and "9 600" fail.
    if (text.empty() || text.size() > 7 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    value = static_cast<DWORD>(std::strtoul(text.c_str(), nullptr, 10));
    return true;
}

bool Baud(const std::string& text, DWORD& baud)
{
    if (!Number(text, baud))
        return false;
    // The old two-digit forms of the mode command.
    static const struct { DWORD shortForm, baud; } kShort[] = {
        {11, 110}, {15, 150}, {30, 300}, {60, 600}, {12, 1200}, {24, 2400}, {48, 4800}, {96, 9600}, {19, 19200}};
    // Two-digit forms are mapped after parsing: "96" becomes 9600 and "19" becomes 19200. Any
    // other value is kept and then range-checked, so "45" fails while "110" stays 110.
    for (const auto& entry : kShort)
        if (baud == entry.shortForm)
            baud = entry.baud;
    return baud >= 50 && baud <= 4000000;
}

bool Parity(const std::string& text, BYTE& parity)
{
    // The letter's position in "noems" is the Parity value: n none (0), o odd (1), e even (2), m
    // mark (3), s space (4).
    static const char kLetters[] = "noems";
    std::string lower = Lower(text);
    if (lower.size() != 1)
        return false;
    for (BYTE i = 0; i < 5; ++i)
        if (lower[0] == kLetters[i]) {
            parity = i;
            return true;
        }
    return false;
}

bool DataBits(const std::string& text, BYTE& size)
{
    DWORD bits;
    if (!Number(text, bits) || bits < 5 || bits > 8)
        return false;
    size = static_cast<BYTE>(bits);
    return true;
}

bool StopBits(const std::string& text, BYTE& stop)
{
    // Exact texts only; "1.5" maps to ONE5STOPBITS.
    if (text == "1")
        stop = ONESTOPBIT;
    else if (text == "1.5")
        stop = ONE5STOPBITS;
    else if (text == "2")
        stop = TWOSTOPBITS;
    else
        return false;
    return true;
}

bool OnOff(const std::string& text, bool& on)
{
    std::string lower = Lower(text);
    if (lower != "on" && lower != "off")
        return false;
    on = lower == "on";
    return true;
}

// Empty parts are kept, so "9600,,8" gives {"9600", "", "8"}; a text without separator gives one
// part.
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(separator, start);
        parts.push_back(Trim(text.substr(start, end == std::string::npos ? std::string::npos : end - start)));
        if (end == std::string::npos)
            return parts;
        start = end + 1;
    }
}

// "baud,parity,data,stop[,x|p]"
bool CommaForm(const std::string& text, DCB& dcb)
{
    std::vector<std::string> parts = Split(text, ',');
    if (parts.empty() || parts.size() > 5)
        return false;
    // Works on a copy so a rejected text leaves the caller's DCB untouched.
    DCB out = dcb;
    if (!Baud(parts[0], out.BaudRate))
        return false;
    // An empty or missing field keeps the DCB's current value: "9600,,7" changes only baud rate
    // and data bits.
    if (parts.size() > 1 && !parts[1].empty() && !Parity(parts[1], out.Parity))
        return false;
    if (parts.size() > 2 && !parts[2].empty() && !DataBits(parts[2], out.ByteSize))
        return false;
    if (parts.size() > 3 && !parts[3].empty() && !StopBits(parts[3], out.StopBits))
        return false;
    // Flow control is always rewritten: without a fifth field both kinds are off and DTR and RTS
    // are simply enabled; "p" turns on CTS/DSR output flow and DTR/RTS handshake, "x" turns on
    // XON/XOFF both ways.
    std::string flow = parts.size() > 4 ? Lower(parts[4]) : "";
    if (flow != "" && flow != "x" && flow != "p")
        return false;
    const bool hardware = flow == "p", software = flow == "x";
    out.fOutX = out.fInX = software;
    out.fOutxCtsFlow = out.fOutxDsrFlow = hardware;
    out.fDtrControl = hardware ? DTR_CONTROL_HANDSHAKE : DTR_CONTROL_ENABLE;
    out.fRtsControl = hardware ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    dcb = out;
    return true;
}

// "baud=B parity=P data=D stop=S xon=.. odsr=.. octs=.. dtr=.. rts=.. idsr=.."
bool KeyForm(const std::string& text, DCB& dcb)
{
    // Each blank-separated word must be key=value; a word without '=' or with an unknown key fails
    // the whole text and leaves the DCB unchanged.
    DCB out = dcb;
    size_t position = 0;
    bool any = false;
    while (position < text.size()) {
        size_t start = text.find_first_not_of(" \t", position);
        if (start == std::string::npos)
            break;
        size_t end = text.find_first_of(" \t", start);
        std::string word = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        position = end == std::string::npos ? text.size() : end;
        size_t equals = word.find('=');
        if (equals == std::string::npos)
            return false;
        std::string key = Lower(word.substr(0, equals)), value = word.substr(equals + 1);
        // The lower-cased value is kept for the dtr and rts modes "hs" and "tg", which OnOff does
        // not know.
        std::string lower = Lower(value);
        bool on = false;
        if (key == "baud") {
            if (!Baud(value, out.BaudRate))
                return false;
        } else if (key == "parity") {
            if (!Parity(value, out.Parity))
                return false;
        } else if (key == "data") {
            if (!DataBits(value, out.ByteSize))
                return false;
        } else if (key == "stop") {
            if (!StopBits(value, out.StopBits))
                return false;
        } else if (key == "xon") {
            if (!OnOff(value, on))
                return false;
            out.fOutX = out.fInX = on;
        } else if (key == "odsr") {
            if (!OnOff(value, on))
                return false;
            out.fOutxDsrFlow = on;
        } else if (key == "octs") {
            if (!OnOff(value, on))
                return false;
            out.fOutxCtsFlow = on;
        } else if (key == "idsr") {
            if (!OnOff(value, on))
                return false;
            out.fDsrSensitivity = on;
        } else if (key == "dtr") {
            if (lower == "hs")
                out.fDtrControl = DTR_CONTROL_HANDSHAKE;
            else if (OnOff(value, on))
                out.fDtrControl = on ? DTR_CONTROL_ENABLE : DTR_CONTROL_DISABLE;
            else
                return false;
        } else if (key == "rts") {
            if (lower == "hs")
                out.fRtsControl = RTS_CONTROL_HANDSHAKE;
            else if (lower == "tg")
                out.fRtsControl = RTS_CONTROL_TOGGLE;
            else if (OnOff(value, on))
                out.fRtsControl = on ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
            else
                return false;
        } else {
            return false;
        }
        any = true;
    }
    // Only when at least one word was parsed is the copy written back.
    if (!any)
        return false;
    dcb = out;
    return true;
}

} // namespace

BOOL BuildCommDCBA(LPCSTR definition, LPDCB dcb)
{
    if (definition == nullptr || dcb == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // A leading "COMn:" is stripped only when the text starts with "com" in any case, so "com1:
    // 9600,n,8,1" leaves "9600,n,8,1".
    std::string text = Trim(definition);
    // A leading device name ("COM1:") is allowed and ignored.
    if (size_t colon = text.find(':'); colon != std::string::npos && Lower(text.substr(0, 3)) == "com")
        text = Trim(text.substr(colon + 1));
    // Any '=' selects the key form ("baud=9600 parity=n"); otherwise the comma form
    // ("9600,n,8,1").
    bool parsed = text.find('=') != std::string::npos ? KeyForm(text, *dcb) : CommaForm(text, *dcb);
    if (!parsed) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // These two fields are set only on success; fBinary is always 1 whatever the text says.
    dcb->DCBlength = sizeof(DCB);
    dcb->fBinary = 1;
    return TRUE;
}
