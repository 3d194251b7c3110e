/*
 * Opens a modem's serial port from what a CModemManager has chosen, and writes the modem's AT
 * commands to it. Connect derives the speed from the manager's DCB and the speed table, opens the
 * port, then copies the manager's four commands with each "<cr>" turned into a carriage return.
 * Init, Reset, Dial and Adaptation later write those copies. The commands and the speed index are
 * shared under m_commandsLock: each reader copies under the lock and writes only after releasing
 * it.
 */
#include "devices/CModem.h"

namespace {
const char kDefaultMode[] = "57600,m,8,2,p";

CString WithCarriageReturns(CString command)
{
    command.Replace("<cr>", "\r");
    return command;
}
} // namespace

const DWORD CModem::kSpeeds[CModem::kSpeedCount] = {110,   300,   600,   1200,  2400,   4800,   9600,  14400,
                                                    19200, 38400, 56000, 57600, 115200, 128000, 256000};

CModem::CModem() : CCom(1, 9600) {}

CModem::CModem(CModem& other) : CCom(other)
{
    std::lock_guard<std::mutex> lock(other.m_commandsLock);
    m_initCommand = other.m_initCommand;
    m_resetCommand = other.m_resetCommand;
    m_pulseDialCommand = other.m_pulseDialCommand;
    m_toneDialCommand = other.m_toneDialCommand;
    m_speedIndex = other.m_speedIndex;
}

// The port closes before this object's part goes: the reader thread makes virtual calls into it.
CModem::~CModem() { CCom::Disconnect(); }

BOOL CModem::Connect(CModemManager& manager, int fallBack)
{
    DCB dcb{};
    manager.GetDCB(dcb);
    if (dcb.DCBlength == 0 && !BuildCommDCBA(kDefaultMode, &dcb))
        return FALSE;
    // Without a match the index stays at the last entry, and the loop never tests that entry, so
    // 256000 and any unlisted rate both give 14. Example: 9600 gives 6, and fallBack 2 then opens
    // at 2400.
    int index = kSpeedCount - 1;
    for (int i = 0; i < kSpeedCount - 1; ++i)
        if (kSpeeds[i] == dcb.BaudRate)
            index = i;
    {
        std::lock_guard<std::mutex> lock(m_commandsLock);
        // Stored before the range checks, so GetBaudRate reflects the modem's stored speed even
        // when Connect then returns FALSE.
        m_speedIndex = index;
    }
    if (index - fallBack < 0)
        return FALSE;
    // A fall-back past the table's end (a negative step) would read outside it.
    if (index - fallBack >= kSpeedCount)
        return FALSE;
    dcb.BaudRate = kSpeeds[index - fallBack];
    CString port = manager.GetComPort();
    if (!CCom::Connect(port.GetString(), &dcb)) {
        Disconnect();
        return FALSE;
    }
    {
        // The commands are taken only after the port has opened; when opening fails, the previous
        // copies stay.
        std::lock_guard<std::mutex> lock(m_commandsLock);
        m_initCommand = WithCarriageReturns(manager.GetINIT());
        m_resetCommand = WithCarriageReturns(manager.GetRESET());
        m_toneDialCommand = WithCarriageReturns(manager.GetDIALTONE());
        m_pulseDialCommand = WithCarriageReturns(manager.GetDIALPULSE());
    }
    if (fallBack != 0)
        Adaptation();
    return TRUE;
}

void CModem::WriteCommand(const CString& command)
{
    // An empty command, such as a reset read as "NONE", writes nothing.
    if (!command.IsEmpty())
        Write(reinterpret_cast<BYTE*>(const_cast<char*>(command.GetString())), static_cast<DWORD>(command.GetLength()));
}

BOOL CModem::Init()
{
    CString command;
    {
        std::lock_guard<std::mutex> lock(m_commandsLock);
        command = m_initCommand;
    }
    WriteCommand(command);
    return TRUE;
}

BOOL CModem::Reset()
{
    CString command;
    {
        std::lock_guard<std::mutex> lock(m_commandsLock);
        command = m_resetCommand;
    }
    WriteCommand(command);
    return TRUE;
}

BOOL CModem::Dial(CString& number, int tone)
{
    CString command;
    {
        std::lock_guard<std::mutex> lock(m_commandsLock);
        command = tone != 0 ? m_toneDialCommand : m_pulseDialCommand;
    }
    // The number goes in before the empty check, so only an empty stored command yields FALSE.
    command.Replace("<#>", number);
    if (command.IsEmpty())
        return FALSE;
    WriteCommand(command);
    return TRUE;
}

BOOL CModem::Hangup()
{
    Disconnect();
    return TRUE;
}

BOOL CModem::Adaptation()
{
    WriteCommand(CString("AT\r"));
    return TRUE;
}

DWORD CModem::GetBaudRate(int fallBack)
{
    std::lock_guard<std::mutex> lock(m_commandsLock);
    // Example: index 12 (115200) with fallBack 1 gives 57600. Before any Connect the index is -1
    // and the result is 0.
    int at = m_speedIndex - fallBack;
    return at >= 0 && at < kSpeedCount ? kSpeeds[at] : 0;
}

int CModem::GetSpeedIndex() const
{
    std::lock_guard<std::mutex> lock(m_commandsLock);
    return m_speedIndex;
}
