// CModem: a serial device that takes its port, line settings and AT commands from a
// CModemManager (the modem chosen there with UpdateContent), and talks to the modem with them:
// reset, initialise, tone or pulse dialling, hang-up, and a stepwise fall-back of the speed.
//
// Connect(manager, fallBack) opens the modem's port with its stored DCB (or "57600,m,8,2,p" when
// the modem has none), the speed taken fallBack steps down the speed table 110 300 600 1200 2400
// 4800 9600 14400 19200 38400 56000 57600 115200 128000 256000 (a stored speed that is not among
// the first fourteen counts as the last). Commands are written with Write (not as device
// scripts), with every "<cr>" a carriage return and "<#>" the number dialled.
//
// Failures: a speed step below the table's start or a port that cannot be opened make Connect
// return FALSE with the port closed; Dial returns FALSE, writing nothing, for an empty command.
// Write failures are those of CCom. Threads and blocking: those of CCom.
#pragma once

#include "devices/CCom.h"
#include "devices/CModemManager.h"

#include <mutex>

class PORTWELL_API CModem : public CCom {
public:
    static constexpr int kSpeedCount = 15;
    static const DWORD kSpeeds[kSpeedCount];

    CModem();
    // Copies the serial part, the four commands and the speed index.
    CModem(CModem& other);
    // Disconnects (the reader thread stops before the object's parts go).
    ~CModem() override;

    BOOL Connect(CModemManager& manager, int fallBack);
    using CCom::Connect;
    // Writes the init / reset command when it is not empty. TRUE.
    BOOL Init();
    BOOL Reset();
    // Writes the tone (tone != 0) or pulse dial command with `number` for every "<#>"; FALSE for
    // an empty command.
    BOOL Dial(CString& number, int tone);
    // Disconnect. TRUE.
    BOOL Hangup();
    // Writes "AT" and a carriage return. TRUE.
    BOOL Adaptation();
    // The table's speed at the speed index minus fallBack; 0 outside the table.
    DWORD GetBaudRate(int fallBack);
    int GetSpeedIndex() const;

private:
    void WriteCommand(const CString& command);

    mutable std::mutex m_commandsLock;
    CString m_initCommand;
    CString m_resetCommand;
    CString m_pulseDialCommand;
    CString m_toneDialCommand;
    int m_speedIndex = -1;
};
