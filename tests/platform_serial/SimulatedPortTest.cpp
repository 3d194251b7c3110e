// Line events, line errors and the life of a port, on a simulated port.
#include "platform/CommPort.h"
#include "platform/Handle.h"
#include "platform/SimulatedPort.h"
#include "platform/Wait.h"
#include "tests/support/SerialTestSupport.h"

#include <gtest/gtest.h>
#include <stdexcept>
#include <thread>

using namespace serialtest;

namespace {

// Fixture: a simulated port named after the running test, so each test gets its own device, mapped
// to COM1 in a private registry.
class SimulatedPortTest : public ::testing::Test {
protected:
    SimulatedPortTest() : m_line(::testing::UnitTest::GetInstance()->current_test_info()->name())
    {
        m_registry.MapCom("COM1", m_line.DevicePath());
    }

    PrivateRegistry m_registry;
    SimulatedPort m_line;
};

TEST_F(SimulatedPortTest, ModemLinesRaiseTheEventsOfTheLinesThatChanged)
{
    HANDLE port = OpenPort("COM1");
    ASSERT_NE(port, INVALID_HANDLE_VALUE) << GetLastError();
    // The control side sees the open and the DTR line raised by it.
    EXPECT_TRUE(m_line.IsOpen());
    EXPECT_TRUE(m_line.IsDtrOn());
    ASSERT_TRUE(SetCommMask(port, EV_CTS | EV_DSR | EV_RLSD | EV_RING | EV_ERR | EV_BREAK));

    // Each step sets the modem status and expects events only for lines that changed. Going to 0
    // from DSR, CTS and RLSD on reports all three. RING raises an event only when it comes on.
    struct {
        DWORD status;
        DWORD events;
    } steps[] = {
        {MS_DSR_ON | MS_CTS_ON, EV_DSR | EV_CTS},
        {MS_DSR_ON | MS_CTS_ON | MS_RING_ON, EV_RING},
        {MS_DSR_ON | MS_CTS_ON, 0},  // ring going off raises nothing
        {MS_DSR_ON | MS_CTS_ON | MS_RLSD_ON, EV_RLSD},
        {0, EV_DSR | EV_CTS | EV_RLSD},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.status);
        Overlapped wait;
        DWORD events = 0, unused = 0;
        // The wait may finish at once if an event is already pending, so both return forms are
        // accepted.
        BOOL atOnce = WaitCommEvent(port, &events, &wait);
        if (!atOnce) {
            ASSERT_EQ(GetLastError(), static_cast<DWORD>(ERROR_IO_PENDING));
        }
        m_line.SetModemStatus(step.status);
        // With no event expected, the wait must stay pending until SetCommMask ends it. The wait
        // then completes successfully with zero events.
        if (step.events == 0) {
            EXPECT_FALSE(wait.Completes(150));
            ASSERT_TRUE(SetCommMask(port, EV_CTS | EV_DSR | EV_RLSD | EV_RING | EV_ERR | EV_BREAK));
            // A new mask ends the wait with no events.
            ASSERT_TRUE(wait.Completes());
            ASSERT_TRUE(GetOverlappedResult(port, &wait, &unused, FALSE));
            EXPECT_EQ(events, 0u);
            continue;
        }
        if (!atOnce) {
            ASSERT_TRUE(wait.Completes());
            ASSERT_TRUE(GetOverlappedResult(port, &wait, &unused, FALSE));
        }
        EXPECT_EQ(events, step.events);
        DWORD status = 0;
        // GetCommModemStatus must echo the status just set.
        ASSERT_TRUE(GetCommModemStatus(port, &status));
        EXPECT_EQ(status, step.status);
    }
    EXPECT_TRUE(CloseHandle(port));
    EXPECT_FALSE(m_line.IsOpen());
}

TEST_F(SimulatedPortTest, LineErrorsAreKeptUntilCleared)
{
    HANDLE port = OpenPort("COM1");
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    ASSERT_TRUE(SetCommMask(port, EV_ERR | EV_BREAK));
    Overlapped wait;
    DWORD events = 0, unused = 0;
    ASSERT_FALSE(WaitCommEvent(port, &events, &wait));
    // Frame and break errors complete the wait with EV_ERR and EV_BREAK.
    m_line.RaiseLineErrors(CE_FRAME | CE_BREAK);
    ASSERT_TRUE(wait.Completes());
    ASSERT_TRUE(GetOverlappedResult(port, &wait, &unused, FALSE));
    EXPECT_EQ(events, EV_ERR | EV_BREAK);
    DWORD errors = 0;
    // The first ClearCommError returns the stored errors and clears them, so the second one
    // reports zero.
    ASSERT_TRUE(ClearCommError(port, &errors, nullptr));
    EXPECT_EQ(errors, CE_FRAME | CE_BREAK);
    ASSERT_TRUE(ClearCommError(port, &errors, nullptr));
    EXPECT_EQ(errors, 0u);
    EXPECT_TRUE(CloseHandle(port));
}

TEST_F(SimulatedPortTest, DataBreaksAndSettingsReachTheControlSide)
{
    HANDLE port = OpenPort("\\\\.\\COM1");
    ASSERT_NE(port, INVALID_HANDLE_VALUE);
    DCB dcb{};
    ASSERT_TRUE(GetCommState(port, &dcb));
    // The unusual baud of 128000 reaches the control side unchanged through SetCommState.
    ASSERT_TRUE(BuildCommDCBA("128000,n,8,1", &dcb));
    ASSERT_TRUE(SetCommState(port, &dcb));
    EXPECT_EQ(m_line.BaudRate(), 128000u);
    Overlapped write;
    DWORD written = 0;
    // The write may finish at once or stay pending. Either is fine because Take waits up to
    // kGenerousMs for the four bytes.
    ASSERT_TRUE(WriteFile(port, "ATZ\r", 4, &written, &write) || GetLastError() == ERROR_IO_PENDING);
    EXPECT_EQ(m_line.Take(4, kGenerousMs), "ATZ\r");
    ASSERT_TRUE(SetCommBreak(port));
    ASSERT_TRUE(ClearCommBreak(port));
    // One set and clear pair counts as one break.
    EXPECT_EQ(m_line.BreakCount(), 1u);
    ASSERT_TRUE(EscapeCommFunction(port, CLRDTR));
    EXPECT_FALSE(m_line.IsDtrOn());
    m_line.Send("OK");
    Overlapped read;
    char buffer[8];
    DWORD got = 0;
    if (!ReadFile(port, buffer, sizeof buffer, &got, &read)) {
        ASSERT_TRUE(GetOverlappedResult(port, &read, &got, TRUE));
    }
    EXPECT_EQ(std::string(buffer, got), "OK");
    EXPECT_TRUE(CloseHandle(port));
}

TEST_F(SimulatedPortTest, ClosingEndsPendingOperationsAndFreesThePort)
{
    // Three rounds show that each close frees the port for the next open.
    for (int round = 0; round < 3; ++round) {
        HANDLE port = OpenPort("COM1");
        ASSERT_NE(port, INVALID_HANDLE_VALUE) << round;
        // While the port is open, a second open of the same name fails with ERROR_ACCESS_DENIED.
        EXPECT_EQ(OpenPort("COM1"), INVALID_HANDLE_VALUE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
        ASSERT_TRUE(SetCommMask(port, EV_RING));
        Overlapped read, wait;
        char buffer[8];
        DWORD got = 0, events = 0;
        ASSERT_FALSE(ReadFile(port, buffer, sizeof buffer, &got, &read));
        ASSERT_FALSE(WaitCommEvent(port, &events, &wait));
        // A second read or wait while one is pending is refused.
        Overlapped extra;
        EXPECT_FALSE(ReadFile(port, buffer, sizeof buffer, &got, &extra));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
        // PURGE_RXABORT ends only the read; the wait is left for CloseHandle to end. Both store
        // ERROR_OPERATION_ABORTED in Internal.
        ASSERT_TRUE(PurgeComm(port, PURGE_RXABORT));
        ASSERT_TRUE(read.Completes(0));
        EXPECT_EQ(read.value.Internal, static_cast<ULONG_PTR>(ERROR_OPERATION_ABORTED));
        ASSERT_TRUE(CloseHandle(port));
        // The wait's result is read from Internal because its handle is already closed.
        ASSERT_TRUE(wait.Completes(0));
        EXPECT_EQ(wait.value.Internal, static_cast<ULONG_PTR>(ERROR_OPERATION_ABORTED));
    }
}

TEST(SimulatedPortNames, AreUniqueWhileTheyExist)
{
    {
        SimulatedPort first("twice");
        // A second SimulatedPort with a live name throws invalid_argument. Once the first is
        // destroyed at the closing brace, the name can be used again, and its device path is sim:
        // plus the name.
        EXPECT_THROW(SimulatedPort("twice"), std::invalid_argument);
    }
    SimulatedPort again("twice");
    EXPECT_EQ(again.DevicePath(), "sim:twice");
}

} // namespace
