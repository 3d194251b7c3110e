// The comm port calls on pseudo-terminal pairs made with socat.
#include "platform/CommPort.h"
#include "platform/Handle.h"
#include "platform/Wait.h"
#include "tests/support/SerialTestSupport.h"
#include "tests/support/SocatPty.h"

#include <chrono>
#include <gtest/gtest.h>

using namespace serialtest;

namespace {

// Fixture: a private registry for COM names plus a socat pseudo-terminal pair whose ends are made
// in the registry's directory. Tests open Path as the port and drive OtherPath as the far end.
class CommPortTest : public ::testing::Test {
protected:
    CommPortTest() : m_pair(m_registry.Dir() / "com", {}, m_registry.Dir() / "far") {}

    // m_registry is declared before m_pair, so it is constructed first and its Dir is ready when
    // the pair's paths are built in the initializer list.
    PrivateRegistry m_registry;
    SocatPty m_pair;
};

TEST_F(CommPortTest, NamesReachTheMappedDeviceOnly)
{
    // Only COM3 is mapped. The device-namespace form and a lowercase name both reach it, while
    // COM4, COM0, LPT1 and a missing path fail with ERROR_FILE_NOT_FOUND.
    m_registry.MapCom("COM3", m_pair.Path());
    struct {
        const char* name;
        DWORD error; // 0: opens
    } cases[] = {{"\\\\.\\COM3", 0}, {"com3", 0}, {"COM4", ERROR_FILE_NOT_FOUND}, {"COM0", ERROR_FILE_NOT_FOUND},
                 {"LPT1", ERROR_FILE_NOT_FOUND}, {"/nonexistent/tty", ERROR_FILE_NOT_FOUND}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HANDLE port = OpenPort(c.name);
        if (c.error == 0) {
            ASSERT_NE(port, INVALID_HANDLE_VALUE) << GetLastError();
            // Not shared: the same device under another name is refused while open.
            HANDLE second = OpenPort(m_pair.Path());
            // Opening by the device path while COM3 holds it fails with ERROR_ACCESS_DENIED, which
            // shows the mapping leads to that same device.
            EXPECT_EQ(second, INVALID_HANDLE_VALUE);
            EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
            EXPECT_TRUE(CloseHandle(port));
        } else {
            EXPECT_EQ(port, INVALID_HANDLE_VALUE);
            EXPECT_EQ(GetLastError(), c.error);
        }
    }
    char path[256];
    // QueryCommDevicePath returns the device a COM name maps to, here the socat end.
    ASSERT_TRUE(QueryCommDevicePath("COM3", path, sizeof path));
    EXPECT_EQ(std::string(path), m_pair.Path());
    // Without overlapped use (or shared) the port is not opened at all.
    EXPECT_EQ(CreateFileA("COM3", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr),
              INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(CommPortTest, DataPassBothWaysAtTheSettingsApplied)
{
    // The port is opened by its device path directly, with no registry mapping.
    HANDLE port = OpenPort(m_pair.Path());
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    FarEnd far(m_pair.OtherPath());
    ASSERT_TRUE(far.IsOpen());

    struct {
        const char* mode;
        DWORD baud;
        BYTE data, parity;
    } settings[] = {{"19200,e,7,1", 19200, 7, EVENPARITY}, {"56000,n,8,1", 56000, 8, NOPARITY},
                    {"57600,m,8,2,p", 57600, 8, MARKPARITY}};
    // Each round starts from the port's current state, so BuildCommDCBA changes only what the mode
    // string names. Reading the state back checks that the settings were applied, not just
    // accepted.
    for (const auto& s : settings) {
        SCOPED_TRACE(s.mode);
        DCB dcb{};
        ASSERT_TRUE(GetCommState(port, &dcb));
        ASSERT_TRUE(BuildCommDCBA(s.mode, &dcb));
        ASSERT_TRUE(SetCommState(port, &dcb)) << GetLastError();
        DCB back{};
        ASSERT_TRUE(GetCommState(port, &back));
        EXPECT_EQ(back.BaudRate, s.baud);
        EXPECT_EQ(back.ByteSize, s.data);
        EXPECT_EQ(back.Parity, s.parity);

        // Out: completes at once or later; either way every byte arrives in order.
        Overlapped write;
        DWORD written = 0;
        std::string text = std::string("out at ") + s.mode;
        if (!WriteFile(port, text.data(), static_cast<DWORD>(text.size()), &written, &write)) {
            ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
            ASSERT_TRUE(GetOverlappedResult(port, &write, &written, TRUE));
        }
        EXPECT_EQ(written, text.size());
        // The far end must receive exactly the text written, byte count and order included.
        EXPECT_EQ(far.Receive(text.size()), text);

        // In: a read started on a quiet line completes when the bytes come.
        Overlapped read;
        char buffer[64];
        DWORD got = 0;
        // With nothing on the line the read cannot finish. It returns FALSE with ERROR_IO_PENDING,
        // and a non-waiting GetOverlappedResult reports ERROR_IO_INCOMPLETE.
        ASSERT_FALSE(ReadFile(port, buffer, sizeof buffer, &got, &read));
        ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
        EXPECT_FALSE(GetOverlappedResult(port, &read, &got, FALSE));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_INCOMPLETE));
        far.Send("in");
        // The buffer holds 64 bytes, but the read finishes with the two that arrived and reports
        // got as 2.
        ASSERT_TRUE(read.Completes());
        ASSERT_TRUE(GetOverlappedResult(port, &read, &got, FALSE));
        EXPECT_EQ(std::string(buffer, got), "in");
    }
    // Bytes already waiting when a read starts are delivered at once.
    far.Send("waiting");
    // The pause lets the bytes reach the port before the read starts, so the read is satisfied at
    // once and returns TRUE.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    Overlapped read;
    char buffer[1024];
    DWORD got = 0;
    ASSERT_TRUE(ReadFile(port, buffer, sizeof buffer, &got, &read));
    EXPECT_EQ(std::string(buffer, got), "waiting");
    EXPECT_TRUE(CloseHandle(port));
}

TEST_F(CommPortTest, APseudoTerminalShowsItsOtherSideAsCtsAndDsr)
{
    HANDLE port = OpenPort(m_pair.Path());
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    DWORD status = 0;
    // The pair has no real modem lines; while the far side exists the port reports exactly CTS and
    // DSR on, and SETDTR and break calls are accepted.
    ASSERT_TRUE(GetCommModemStatus(port, &status));
    EXPECT_EQ(status, MS_CTS_ON | MS_DSR_ON);
    ASSERT_TRUE(EscapeCommFunction(port, SETDTR));
    ASSERT_TRUE(SetCommBreak(port));
    ASSERT_TRUE(ClearCommBreak(port));

    // Stopping socat drops the far side while a wait and a read are both pending. The wait sees
    // this as CTS and DSR going off; RLSD is in the mask but is not reported.
    ASSERT_TRUE(SetCommMask(port, EV_CTS | EV_DSR | EV_RLSD));
    Overlapped wait, read;
    DWORD events = 0, got = 0;
    char buffer[16];
    ASSERT_FALSE(WaitCommEvent(port, &events, &wait));
    ASSERT_FALSE(ReadFile(port, buffer, sizeof buffer, &got, &read));
    m_pair.Stop();
    ASSERT_TRUE(wait.Completes());
    ASSERT_TRUE(GetOverlappedResult(port, &wait, &got, FALSE));
    EXPECT_EQ(events, EV_CTS | EV_DSR);
    ASSERT_TRUE(GetCommModemStatus(port, &status));
    EXPECT_EQ(status, 0u);
    // The read of the hung-up line stays pending (no spinning, no false data) until cancelled.
    EXPECT_FALSE(read.Completes(200));
    // CancelIoEx ends the pending read with ERROR_OPERATION_ABORTED, and a second cancel finds
    // nothing and fails with ERROR_NOT_FOUND.
    ASSERT_TRUE(CancelIoEx(port, &read));
    EXPECT_FALSE(GetOverlappedResult(port, &read, &got, FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    EXPECT_FALSE(CancelIoEx(port, &read));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_FOUND));
    EXPECT_TRUE(CloseHandle(port));
}

TEST_F(CommPortTest, AWriteNobodyReadsStaysPendingUntilPurged)
{
    HANDLE port = OpenPort(m_pair.Path());
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    // Nobody has the far side open and socat's buffers fill: the write cannot finish.
    std::string big(4 << 20, 'x');
    Overlapped write;
    DWORD written = 0;
    ASSERT_FALSE(WriteFile(port, big.data(), static_cast<DWORD>(big.size()), &written, &write));
    ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
    EXPECT_FALSE(write.Completes(300));
    COMSTAT stat{};
    // ClearCommError shows bytes still queued in cbOutQue while the write hangs.
    ASSERT_TRUE(ClearCommError(port, nullptr, &stat));
    EXPECT_GT(stat.cbOutQue, 0u);
    // PURGE_TXABORT ends the pending write at once. A zero-time Completes succeeds, the result is
    // ERROR_OPERATION_ABORTED, and fewer bytes than requested were written.
    ASSERT_TRUE(PurgeComm(port, PURGE_TXABORT | PURGE_TXCLEAR));
    EXPECT_TRUE(write.Completes(0));
    EXPECT_FALSE(GetOverlappedResult(port, &write, &written, FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_OPERATION_ABORTED));
    EXPECT_LT(written, big.size());
    EXPECT_TRUE(CloseHandle(port));
    // Closed is closed: the handle is gone.
    EXPECT_FALSE(PurgeComm(port, PURGE_RXCLEAR));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

} // namespace
