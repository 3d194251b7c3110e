/*
 * Implements the packet worker. OnDataArrived claims from the first SOH (from the start in packet
 * mode) through the first CAN or EM. OnSegment then runs a byte-level state machine whose state in
 * m_state survives across segments. The states are: 0 looks for ENQ or SOH; 1 waits for a block's
 * SOH or a cancel; 2 reads the decimal length up to STX; 3 reads the data, then ETX; 4 reads the
 * decimal checksum up to EOT; 5 waits for the reply to a sent block. Deliver unescapes a received
 * block, hands it to the application and uses its reply byte to pick the next state. SendBlock
 * frames outgoing blocks.
 */
#include "devices/PacketWorker.h"

#include "devices/CDevice.h"

#include <algorithm>
#include <cstdio>

namespace portwell {

namespace {
constexpr BYTE SOH = 1, STX = 2, ETX = 3, EOT = 4, ENQ = 5, ACK = 6, BEL = 7, NAK = 21, CAN = 24, EM = 25;
// A declared length only needs to be known to exceed the block size.
constexpr DWORD kLengthCap = 100000;

bool IsDigit(BYTE b) { return b >= '0' && b <= '9'; }
} // namespace

bool PacketWorker::PacketMode()
{
    bool packet = (m_device.GetMode() & DEVICE_MODE_PACKET) != 0;
    // Entering packet mode restarts the machine at state 0, so a protocol left half-way in an
    // earlier session is forgotten.
    if (packet && !m_wasPacketMode)
        m_state = 0;
    m_wasPacketMode = packet;
    return packet;
}

void PacketWorker::OnDataArrived()
{
    const BYTE* data = m_slot.segmentData;
    const DWORD length = m_slot.segmentLength;
    if (data == nullptr || length == 0)
        return;
    DWORD start = 0;
    // Outside packet mode a chunk without SOH claims nothing; "ab\x01xy" claims from position 2.
    if (!PacketMode()) {
        const BYTE* soh = std::find(data, data + length, SOH);
        if (soh == data + length)
            return;
        start = static_cast<DWORD>(soh - data);
    }
    DWORD end = length;
    // The claim ends just after the first CAN or EM. With CAN at 6, the claim covers positions
    // start through 6, and the rest is left to other slots.
    for (DWORD i = start; i < length; ++i) {
        if (data[i] == CAN || data[i] == EM) {
            end = i + 1;
            break;
        }
    }
    m_slot.claimStart = start;
    m_slot.claimEnd = end;
}

void PacketWorker::WriteByte(BYTE byte) { m_device.Write(&byte, 1); }

void PacketWorker::Nak()
{
    WriteByte(NAK);
    m_state = 1;
}

void PacketWorker::EndPacketMode()
{
    m_device.ChangeMode(DEVICE_MODE_PLAIN);
    m_state = 0;
}

void PacketWorker::OnSegment()
{
    // Outside packet mode segments are discarded and the machine reset.
    if (!PacketMode()) {
        m_state = 0;
        return;
    }
    const BYTE* p = m_slot.segmentData;
    const DWORD n = m_slot.segmentLength;
    DWORD i = 0;
    while (i < n) {
        switch (m_state) {
        case 0: {
            while (i < n && p[i] != ENQ && p[i] != ACK && p[i] != SOH)
                ++i;
            if (i == n)
                return;
            BYTE b = p[i++];
            if (b == ENQ)
                m_state = 1;
            else if (b == SOH) {
                m_state = 2;
                m_declared = 0;
            }
            break;
        }
        case 1: {
            while (i < n && p[i] != SOH && p[i] != CAN && p[i] != EM)
                ++i;
            if (i == n)
                return;
            BYTE b = p[i++];
            if (b == SOH) {
                m_state = 2;
                m_declared = 0;
            } else {
                EndPacketMode();
                m_device.SendNotify(m_device.GetMessageA(NotifyPacketCancelled), 0, 0);
                return;
            }
            break;
        }
        case 2: {
            BYTE b = p[i];
            if (IsDigit(b)) {
                // Decimal digits accumulate ("512" gives 512), clamped at kLengthCap. STX is
                // accepted only for a length within kBlockSize; otherwise the block is NAKed.
                m_declared = std::min<DWORD>(m_declared * 10 + (b - '0'), kLengthCap);
                ++i;
            } else if (b == STX && m_declared <= kBlockSize) {
                ++i;
                m_received = 0;
                m_sum = 0;
                m_state = 3;
            } else {
                Nak();
                return;
            }
            break;
        }
        case 3: {
            if (m_received < m_declared) {
                // A block may span segments. With 100 declared, 60 received and 30 bytes left in
                // this segment, 30 are taken and the rest waits for the next segment. The writes
                // never pass m_declared.
                DWORD take = std::min(m_declared - m_received, n - i);
                for (DWORD k = 0; k < take; ++k) {
                    BYTE b = p[i + k];
                    m_receiveBuffer[m_received + k] = b;
                    // The sum covers the raw bytes as received, before BEL unescaping.
                    m_sum += b;
                }
                m_received += take;
                i += take;
            } else if (p[i] == ETX) {
                ++i;
                m_checksum = 0;
                m_state = 4;
            } else {
                Nak();
                return;
            }
            break;
        }
        case 4: {
            BYTE b = p[i];
            if (IsDigit(b)) {
                // The sender's checksum in decimal; EOT is accepted only when it equals m_sum.
                m_checksum = m_checksum * 10 + (b - '0');
                ++i;
            } else if (b == EOT && m_checksum == m_sum) {
                ++i;
                if (!Deliver())
                    return;
            } else {
                Nak();
                return;
            }
            break;
        }
        case 5: {
            BYTE b = p[i++];
            if (b == ENQ) {
                m_state = 1;
            } else if (b == ACK) {
                m_state = SendBlock(true);
            } else if (b == NAK) {
                // NAK resends the last block unchanged and drops the rest of this segment.
                m_state = SendBlock(false);
                return;
            } else if (b == CAN) {
                EndPacketMode();
                m_device.SendNotify(m_device.GetMessageA(NotifyPacketCancelled), 0, 0);
                return;
            }
            break;
        }
        default:
            m_state = 0;
            break;
        }
    }
}

bool PacketWorker::Deliver()
{
    DWORD out = 0;
    for (DWORD k = 0; k < m_received; ++k) {
        // BEL escapes the next byte, restored by flipping its top bit (BEL 0x81 gives 0x01). A BEL
        // in the last position is kept as it is. Writing in place is possible because out never
        // exceeds k.
        if (m_receiveBuffer[k] == BEL && k + 1 < m_received) {
            m_receiveBuffer[out++] = static_cast<BYTE>(m_receiveBuffer[k + 1] ^ 0x80);
            ++k;
        } else {
            m_receiveBuffer[out++] = m_receiveBuffer[k];
        }
    }
    LRESULT result = m_device.SendNotify(m_device.GetMessageA(NotifyBlockReceived), out,
                                         reinterpret_cast<LPARAM>(m_receiveBuffer));
    // The low byte of the application's result is the reply.
    BYTE reply = static_cast<BYTE>(result & 0xFF);
    switch (reply) {
    case ENQ:
        WriteByte(ACK);
        m_state = SendBlock(true);
        return true;
    case ACK:
        WriteByte(ACK);
        // With keep-alive, a second ACK is sent and the machine goes idle; otherwise it waits in
        // state 1 for the next block.
        if (m_device.GetMode() & DEVICE_MODE_ACK_KEEPALIVE) {
            WriteByte(ACK);
            m_state = 0;
        } else {
            m_state = 1;
        }
        return true;
    case CAN:
        EndPacketMode();
        // No byte is sent; false makes OnSegment stop on this segment.
        return false;
    default:
        // Any other reply byte is sent as it is.
        WriteByte(reply);
        m_state = 0;
        return true;
    }
}

int PacketWorker::SendBlock(bool fresh)
{
    if (fresh) {
        LRESULT result = m_device.SendNotify(m_device.GetMessageA(NotifyBlockWanted), kBlockSize,
                                             reinterpret_cast<LPARAM>(m_sendBuffer));
        // The application's count is not trusted beyond the buffer it was given.
        m_lastLength = result <= 0 ? 0 : static_cast<DWORD>(std::min<LRESULT>(result, kBlockSize));
        if (m_lastLength == 0) {
            WriteByte(CAN);
            m_device.ChangeMode(DEVICE_MODE_PLAIN);
            return 0;
        }
    }
    DWORD sum = 0;
    for (DWORD k = 0; k < m_lastLength; ++k)
        sum += m_sendBuffer[k];
    char head[16];
    // Frame is SOH, decimal length, STX, data, ETX, decimal byte sum, EOT; three bytes summing 200
    // give SOH "3" STX, the data, ETX "200" EOT. The data is written unescaped.
    int headLength = std::snprintf(head, sizeof head, "%c%lu%c", SOH, static_cast<unsigned long>(m_lastLength), STX);
    m_device.Write(reinterpret_cast<BYTE*>(head), static_cast<DWORD>(headLength));
    m_device.Write(m_sendBuffer, m_lastLength);
    char tail[16];
    int tailLength = std::snprintf(tail, sizeof tail, "%c%lu%c", ETX, static_cast<unsigned long>(sum), EOT);
    m_device.Write(reinterpret_cast<BYTE*>(tail), static_cast<DWORD>(tailLength));
    // State 5 awaits the peer's ACK, NAK, ENQ or CAN.
    return 5;
}

// Accepts offered texts only in packet mode, and OnWriteAssigned does nothing with them.
BOOL PacketWorker::OnWriteOffered() { return PacketMode() ? TRUE : FALSE; }

void PacketWorker::OnWriteAssigned() {}

void PacketWorker::OnQuiet()
{
    // The keep-alive ACK is sent only while idle or between blocks, never in the middle of a
    // block.
    if ((m_device.GetMode() & DEVICE_MODE_ACK_KEEPALIVE) && (m_state == 0 || m_state == 1))
        WriteByte(ACK);
    m_slot.idle->SetEvent();
}

} // namespace portwell
