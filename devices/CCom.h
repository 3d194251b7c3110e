// CCom: the serial-port device. Connect(name, dcb) opens the port for overlapped input and output
// (name NULL: "\\.\COMn" with the port number; the layer maps COM names to devices, CommPort.h),
// sets its line parameters (from `dcb`, or from the device's own fields), raises DTR and starts a
// reader thread that feeds received bytes into the device's receive cycle (CDevice.h).
//
// The reader thread calls ConnectDone first, then DataDone once per chunk of 1 to 1024 bytes in
// the order received, one call at a time; the buffer is valid only during the call. It also turns
// modem-line events and line errors into ErrorDone reports (text, code): "Ring", "CTS", "DSR",
// "RLSD" (the first of these whose event came while its line is on; code = modem status),
// "ChangeStatus" when the modem status differs from the last one seen (code = changed bits in the
// high 16 bits, new status in the low 16), and the text of a single line error (code = modem
// status; combinations of errors are not reported).
//
// Failures: an open that fails returns FALSE with the port closed, the workers stopped and no
// report. Write returns FALSE when the device is not connected, when the port refuses the bytes
// or when they are not all gone within 1000 ms (the write is then cancelled: some bytes may have
// been sent). Connect with a DCB fails on a port that shows no modem-status line at all.
//
// Blocking: Write up to 1000 ms; SendBreak until the output is sent (at most 10 s) plus 300 ms;
// Disconnect 200 ms plus up to 10 s for the reader thread (a DataDone or a notification handler
// that blocks delays it; the thread is then cancelled and touches nothing of the device any more).
// Disconnect may be called from the reader thread itself (from DataDone), which then ends when
// that call returns. Destruction disconnects; a subclass that overrides DataDone or the
// notifications calls Disconnect in its own destructor.
//
// Thread safety: Write, WriteEx and SendBreak may be called from several threads at once (the
// workers write while the application does). Connecting and disconnecting are for one owner
// thread at a time; the line settings are read and written atomically each.
#pragma once

#include "devices/CDevice.h"
#include "platform/CEvent.h"
#include "platform/CommPort.h"

#include <atomic>

// Flow control bits of the flow-control field.
#define COM_FLOW_DTRDSR 1u
#define COM_FLOW_RTSCTS 2u
#define COM_FLOW_XONXOFF 4u

class PORTWELL_API CCom : public CDevice {
public:
    // Port number (COMn used when no name is given) and speed; 8 data bits, no parity, one stop
    // bit, RTS/CTS flow control.
    explicit CCom(BYTE port = 1, DWORD baud = 9600);
    // Copies the device part, port number, speed, data bits, flow control, parity, stop bits and
    // the option byte; the copy starts closed.
    CCom(CCom& other);
    ~CCom() override;

    // Stores/loads port number, option byte, usable, data bits, flow control, parity, stop bits
    // (one byte each), the speed (32 bits), then the device part.
    void Serialize(CArchive& archive) override;

    // Opens and configures the port (see above). FALSE when not usable, already connected, or the
    // port cannot be opened or configured.
    BOOL Connect(const char* name, DCB* dcb);
    using CDevice::Connect;
    void Disconnect() override;
    BOOL Write(BYTE* data, DWORD length) override;
    void SendBreak() override;
    // "COMn:baud-data,stop,parity" and "-DTR/DSR", "-RTS/CTS", "-Xon/Xoff" for the flow bits.
    void GetName(CString& name) override;
    BOOL IsOK() override;
    // Connected and the reader thread running.
    BOOL IsConnected() override;
    // The port number and the last modem status seen.
    void GetStatus(BYTE& port, DWORD& status);

    // The line settings (used by the next Connect without a DCB). Parity 0 none, 1 odd, 2 even,
    // 3 mark; stop bits 0 one, 1 one and a half, 2 two; flow: COM_FLOW_* bits.
    void SetLine(DWORD baud, BYTE dataBits, BYTE parity, BYTE stopBits, BYTE flow);
    DWORD GetBaud() const { return m_baud.load(); }
    BYTE GetDataBits() const { return m_dataBits.load(); }
    BYTE GetParity() const { return m_parity.load(); }
    BYTE GetStopBits() const { return m_stopBits.load(); }
    BYTE GetFlow() const { return m_flow.load(); }

private:
    static DWORD ReaderMain(LPVOID arg);
    void Reader(HANDLE port);
    void ReleaseReader();
    void ClosePort();
    BOOL ChangeParam();
    void InitStream();
    void OnMessageError(DWORD& events);
    void Report(UINT stringId, DWORD code);

    std::atomic<HANDLE> m_port{INVALID_HANDLE_VALUE};
    std::atomic<HANDLE> m_readerThread{nullptr};
    std::atomic<DWORD> m_readerThreadId{0};
    CEvent m_stopEvent;                      // auto-reset
    std::atomic<BYTE> m_portNumber;
    std::atomic<BYTE> m_option{1};
    std::atomic<BYTE> m_usable{0};
    std::atomic<BYTE> m_dataBits{8};
    std::atomic<BYTE> m_flow{COM_FLOW_RTSCTS};
    std::atomic<BYTE> m_parity{0};
    std::atomic<BYTE> m_stopBits{0};
    std::atomic<BOOL> m_running{FALSE};
    std::atomic<DWORD> m_baud;
    std::atomic<DWORD> m_modemStatus{0};
};
