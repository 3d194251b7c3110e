// Serial ports: the Windows communications calls over termios and ioctl, and simulated ports.
//
// Naming. CreateFileA opens "\\.\COMn" or "COMn" (n = 1..255): the port's device path is the
// name of the value whose REG_SZ data is "COMn" (any case) below HKEY_LOCAL_MACHINE
// "HARDWARE\DEVICEMAP\SERIALCOMM", as Windows keeps its own serial device map. A COM name without
// such a value does not exist (ERROR_FILE_NOT_FOUND). A device path that begins with "sim:"
// names a simulated port of this process (SimulatedPort.h); any other path is a terminal device
// (a serial port, or one side of a pseudo-terminal pair). A name that begins with '/' is opened as
// that path directly. Only comm ports are opened here: other names fail with ERROR_FILE_NOT_FOUND.
//
// A port is not shared: a second open of the same device path in this process fails with
// ERROR_ACCESS_DENIED until the first handle is closed; a terminal is also opened with TIOCEXCL.
// CloseHandle (Handle.h) closes a port: pending operations end first, without touching their
// OVERLAPPED any more, and CloseHandle returns once the device is closed.
//
// Overlapped I/O. Every port is opened for overlapped use (FILE_FLAG_OVERLAPPED is required).
// ReadFile, WriteFile and WaitCommEvent reset the OVERLAPPED's event and either complete at once
// (TRUE, the event set) or return FALSE with ERROR_IO_PENDING; the operation then completes on
// the port's own thread, which fills the OVERLAPPED and sets its event. The OVERLAPPED must stay
// valid until the operation completed or was cancelled (CancelIoEx, PurgeComm, CloseHandle):
// after any of these returns, the port no longer touches it.
//
// Lines of a device without modem-control lines: a pseudo-terminal reports CTS and DSR on while
// its other side is open (and none once that side has hung up), as a null-modem cable with
// looped-back handshake would; raising DTR or RTS, and breaks, are accepted and do nothing there.
// A pseudo-terminal always carries eight bits without parity: its data bits, parity and stop
// bits read back as they were set.
// A real serial port reports its lines (polled every 50 ms while a comm event is awaited) and its
// line errors (from the driver's error counters). Simulated ports report what their control side
// sets.
//
// Time-outs: a read completes as soon as at least one byte is there (with every byte already
// waiting, up to the size asked for), which is what a read interval time-out gives; a
// ReadIntervalTimeout of MAXDWORD with zero totals returns at once, also with nothing. The total
// time-outs are stored and not applied: no caller of the layer uses them.
//
// Speeds: any rate from 50 to 4000000; rates without a termios constant are set as a custom
// speed where the driver supports it (pseudo-terminals and simulated ports keep any rate).
// Mark and space parity use CMSPAR; 1.5 stop bits are two stop bits to termios (the hardware
// gives 1.5 with five data bits). Settings termios cannot express (DSR flow, DTR control modes)
// are kept and read back as set.
//
// All calls may be made from any thread, also at the same time on one port; errors are Windows
// codes through GetLastError.
#pragma once

#include "platform/WinTypes.h"

typedef uintptr_t ULONG_PTR;

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u
#define OPEN_EXISTING 3u
#define FILE_FLAG_OVERLAPPED 0x40000000u

#ifndef ERROR_OPERATION_ABORTED
#define ERROR_OPERATION_ABORTED 995L
#endif
#ifndef ERROR_IO_INCOMPLETE
#define ERROR_IO_INCOMPLETE 996L
#endif
#ifndef ERROR_IO_PENDING
#define ERROR_IO_PENDING 997L
#endif
#ifndef ERROR_NOT_FOUND
#define ERROR_NOT_FOUND 1168L
#endif
#ifndef ERROR_GEN_FAILURE
#define ERROR_GEN_FAILURE 31L
#endif
#ifndef MAXDWORD
#define MAXDWORD 0xFFFFFFFFu
#endif

struct OVERLAPPED {
    ULONG_PTR Internal;      // status: 0 done, ERROR_IO_PENDING while pending, else the error
    ULONG_PTR InternalHigh;  // bytes transferred
    DWORD Offset;
    DWORD OffsetHigh;
    HANDLE hEvent;           // manual-reset event set when the operation completes
};
typedef OVERLAPPED* LPOVERLAPPED;

// The device control block, with the Windows layout (28 bytes), because stored modem settings
// are copied into it byte for byte.
struct DCB {
    DWORD DCBlength;
    DWORD BaudRate;
    DWORD fBinary : 1;
    DWORD fParity : 1;
    DWORD fOutxCtsFlow : 1;
    DWORD fOutxDsrFlow : 1;
    DWORD fDtrControl : 2;
    DWORD fDsrSensitivity : 1;
    DWORD fTXContinueOnXoff : 1;
    DWORD fOutX : 1;
    DWORD fInX : 1;
    DWORD fErrorChar : 1;
    DWORD fNull : 1;
    DWORD fRtsControl : 2;
    DWORD fAbortOnError : 1;
    DWORD fDummy2 : 17;
    WORD wReserved;
    WORD XonLim;
    WORD XoffLim;
    BYTE ByteSize;
    BYTE Parity;
    BYTE StopBits;
    char XonChar;
    char XoffChar;
    char ErrorChar;
    char EofChar;
    char EvtChar;
    WORD wReserved1;
};
static_assert(sizeof(DCB) == 28, "DCB has the Windows layout");
typedef DCB* LPDCB;

#define DTR_CONTROL_DISABLE 0u
#define DTR_CONTROL_ENABLE 1u
#define DTR_CONTROL_HANDSHAKE 2u
#define RTS_CONTROL_DISABLE 0u
#define RTS_CONTROL_ENABLE 1u
#define RTS_CONTROL_HANDSHAKE 2u
#define RTS_CONTROL_TOGGLE 3u

#define NOPARITY 0
#define ODDPARITY 1
#define EVENPARITY 2
#define MARKPARITY 3
#define SPACEPARITY 4
#define ONESTOPBIT 0
#define ONE5STOPBITS 1
#define TWOSTOPBITS 2

struct COMMTIMEOUTS {
    DWORD ReadIntervalTimeout;
    DWORD ReadTotalTimeoutMultiplier;
    DWORD ReadTotalTimeoutConstant;
    DWORD WriteTotalTimeoutMultiplier;
    DWORD WriteTotalTimeoutConstant;
};
typedef COMMTIMEOUTS* LPCOMMTIMEOUTS;

struct COMSTAT {
    DWORD fCtsHold : 1;
    DWORD fDsrHold : 1;
    DWORD fRlsdHold : 1;
    DWORD fXoffHold : 1;
    DWORD fXoffSent : 1;
    DWORD fEof : 1;
    DWORD fTxim : 1;
    DWORD fReserved : 25;
    DWORD cbInQue;
    DWORD cbOutQue;
};
typedef COMSTAT* LPCOMSTAT;

// Comm events (SetCommMask, WaitCommEvent).
#define EV_RXCHAR 0x0001u
#define EV_RXFLAG 0x0002u
#define EV_TXEMPTY 0x0004u
#define EV_CTS 0x0008u
#define EV_DSR 0x0010u
#define EV_RLSD 0x0020u
#define EV_BREAK 0x0040u
#define EV_ERR 0x0080u
#define EV_RING 0x0100u

// Modem status (GetCommModemStatus).
#define MS_CTS_ON 0x0010u
#define MS_DSR_ON 0x0020u
#define MS_RING_ON 0x0040u
#define MS_RLSD_ON 0x0080u

// Line errors (ClearCommError).
#define CE_RXOVER 0x0001u
#define CE_OVERRUN 0x0002u
#define CE_RXPARITY 0x0004u
#define CE_FRAME 0x0008u
#define CE_BREAK 0x0010u
#define CE_TXFULL 0x0100u
#define CE_PTO 0x0200u
#define CE_IOE 0x0400u
#define CE_DNS 0x0800u
#define CE_OOP 0x1000u
#define CE_MODE 0x8000u

// EscapeCommFunction.
#define SETXOFF 1u
#define SETXON 2u
#define SETRTS 3u
#define CLRRTS 4u
#define SETDTR 5u
#define CLRDTR 6u
#define SETBREAK 8u
#define CLRBREAK 9u

// PurgeComm.
#define PURGE_TXABORT 0x0001u
#define PURGE_RXABORT 0x0002u
#define PURGE_TXCLEAR 0x0004u
#define PURGE_RXCLEAR 0x0008u

// Opens a comm port (see Naming). `access` must include GENERIC_READ and GENERIC_WRITE, `share`
// must be 0, `disposition` OPEN_EXISTING and `flags` FILE_FLAG_OVERLAPPED (else
// ERROR_INVALID_PARAMETER). INVALID_HANDLE_VALUE on failure: ERROR_FILE_NOT_FOUND (no such port),
// ERROR_ACCESS_DENIED (open elsewhere, or no permission), or the code of the system's error. The
// port starts raw (no echo, no line editing), 8 data bits, no parity, one stop bit, DTR and RTS
// raised, at the speed the device had.
PLATFORM_API HANDLE CreateFileA(LPCSTR name, DWORD access, DWORD share, void* sa, DWORD disposition, DWORD flags,
                                HANDLE templateFile);

// Overlapped read of up to `size` bytes (see Time-outs). `overlapped` is required; `read` gets the
// count when the read completes at once. One read may be pending per port (a second gets
// ERROR_INVALID_PARAMETER).
PLATFORM_API BOOL ReadFile(HANDLE port, LPVOID buffer, DWORD size, LPDWORD read, LPOVERLAPPED overlapped);
// Overlapped write of all `size` bytes; completes when the last byte was handed to the device.
// Several writes may be pending; they go out in the order they were made.
PLATFORM_API BOOL WriteFile(HANDLE port, LPCVOID data, DWORD size, LPDWORD written, LPOVERLAPPED overlapped);
// The result of an overlapped operation: TRUE with its byte count; FALSE with ERROR_IO_INCOMPLETE
// while it is pending and `wait` is FALSE (with `wait` TRUE it waits for the event), or with the
// operation's error (ERROR_OPERATION_ABORTED when cancelled or purged).
PLATFORM_API BOOL GetOverlappedResult(HANDLE port, LPOVERLAPPED overlapped, LPDWORD transferred, BOOL wait);
// Cancels the pending operation of `overlapped` (every pending one when NULL) of this port: it
// completes with ERROR_OPERATION_ABORTED. FALSE with ERROR_NOT_FOUND when there was none.
PLATFORM_API BOOL CancelIoEx(HANDLE port, LPOVERLAPPED overlapped);

// Stores the queue sizes; both must be non-zero.
PLATFORM_API BOOL SetupComm(HANDLE port, DWORD inQueue, DWORD outQueue);
PLATFORM_API BOOL SetCommTimeouts(HANDLE port, LPCOMMTIMEOUTS timeouts);
PLATFORM_API BOOL GetCommTimeouts(HANDLE port, LPCOMMTIMEOUTS timeouts);
// The port's settings as last set (the speed and character format as the device has them).
PLATFORM_API BOOL GetCommState(HANDLE port, LPDCB dcb);
// Applies `dcb`: speed, byte size (5-8), parity (0-4), stop bits (0-2), hardware and software flow
// control, XON/XOFF characters, DTR and RTS control (enable or handshake raise the line, disable
// drops it). ERROR_INVALID_PARAMETER for values out of range or a speed the device refuses.
PLATFORM_API BOOL SetCommState(HANDLE port, LPDCB dcb);
// Fills the speed, parity, data bits, stop bits and flow fields of `dcb` from a mode text and
// leaves the rest as it was: "baud,parity,data,stop[,x|p]" (parity one of n e o m s; "p" hardware
// handshake, "x" XON/XOFF, neither: no flow control; old two-digit speeds such as 96 mean 9600) or
// "baud=B parity=P data=D stop=S [xon=on|off] [odsr=on|off] [octs=on|off] [dtr=on|off|hs]
// [rts=on|off|hs|tg] [idsr=on|off]". FALSE with ERROR_INVALID_PARAMETER for any other text.
PLATFORM_API BOOL BuildCommDCBA(LPCSTR definition, LPDCB dcb);

PLATFORM_API BOOL EscapeCommFunction(HANDLE port, DWORD function);
PLATFORM_API BOOL GetCommModemStatus(HANDLE port, LPDWORD status);
// Chooses the events that WaitCommEvent reports; a pending WaitCommEvent completes with 0.
PLATFORM_API BOOL SetCommMask(HANDLE port, DWORD mask);
PLATFORM_API BOOL GetCommMask(HANDLE port, LPDWORD mask);
// Waits (overlapped) for one of the chosen events; *events gets those that happened since the
// last WaitCommEvent. One wait may be pending per port.
PLATFORM_API BOOL WaitCommEvent(HANDLE port, LPDWORD events, LPOVERLAPPED overlapped);
// Reads and clears the line errors (CE_*) seen since the last call; `stat` (may be NULL) gets
// the bytes waiting in and out.
PLATFORM_API BOOL ClearCommError(HANDLE port, LPDWORD errors, LPCOMSTAT stat);
// Aborts pending reads or writes and/or drops the queued input or output.
PLATFORM_API BOOL PurgeComm(HANDLE port, DWORD flags);
PLATFORM_API BOOL SetCommBreak(HANDLE port);
PLATFORM_API BOOL ClearCommBreak(HANDLE port);

// The device path that "COMn" maps to (see Naming), for messages; empty when it maps to none.
PLATFORM_API BOOL QueryCommDevicePath(LPCSTR name, LPSTR path, DWORD size);
