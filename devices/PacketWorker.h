// Internal: the packet worker (slot 0), the block protocol of packet mode.
//
// Blocks on the wire: SOH, the data length in decimal (0-4096), STX, the data, ETX, the 32-bit
// sum of the data bytes in decimal, EOT. Received data are decoded after the checksum test: a
// BEL that is not the last byte is dropped and the next byte XORed with 0x80. The application
// judges each block through notification 4 (reply 5 accept and send a block, 6 accept, 24 end
// packet mode, else sent as one byte) and supplies blocks through notification 5 (the byte
// count; 0 ends packet mode with CAN). A malformed block is answered with one NAK.
//
// Outside packet mode it claims and discards everything from an SOH up to the next CAN or EM, so
// stray blocks never reach the application. An ETX inside the declared length counts as data (the
// length rules), so a block may carry any byte and a short block is refused at its trailer.
// The state persists from one segment to the next and restarts at 0 with each connection and
// whenever packet mode begins.
#pragma once

#include "devices/DeviceWorker.h"

namespace portwell {

class PacketWorker final : public DeviceWorker {
public:
    using DeviceWorker::DeviceWorker;

    void OnDataArrived() override;
    void OnSegment() override;
    BOOL OnWriteOffered() override;
    void OnWriteAssigned() override;
    void OnQuiet() override;

    static constexpr DWORD kBlockSize = 4096;

private:
    // Whether packet mode is on; the state restarts at 0 whenever packet mode begins.
    bool PacketMode();
    void WriteByte(BYTE byte);
    void Nak();
    // Leaves packet mode (mode 1) and goes to state 0.
    void EndPacketMode();
    // Sends a new block (asking the application) or the last one again; returns the next state.
    int SendBlock(bool fresh);
    // Decodes and delivers the received block; returns false when the rest of the segment must
    // not be processed.
    bool Deliver();

    int m_state = 0;
    bool m_wasPacketMode = false;
    DWORD m_declared = 0;
    DWORD m_received = 0;
    DWORD m_sum = 0;
    DWORD m_checksum = 0;
    DWORD m_lastLength = 0;
    BYTE m_receiveBuffer[kBlockSize];
    BYTE m_sendBuffer[kBlockSize];
};

} // namespace portwell
