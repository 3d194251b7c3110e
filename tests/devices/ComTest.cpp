// The serial device on a socat pseudo-terminal pair (data) and on a simulated port (line events,
// line errors, breaks, write time-out).
#include "DeviceTestSupport.h"

#include "devices/CCom.h"
#include "platform/CFile.h"
#include "platform/SimulatedPort.h"
#include "tests/support/SerialTestSupport.h"
#include "tests/support/SocatPty.h"

#include <gtest/gtest.h>

using namespace devtest;

namespace {

// Joins the bytes of every error notification received so far, each followed by ";", so a step can
// cut off the prefix it saw before and compare only its own texts, e.g. "Ring;" growing to
// "Ring;ChangeStatus;".
Bytes Texts(NotifyWindow& window)
{
    Bytes all;
    for (const Notification& n : window.Of(NotifyError))
        all += n.bytes + ";";
    return all;
}

// By the cases, the name is port, speed, data bits, stop bits, then parity, followed by each flow
// control that is set, in the fixed order DTR/DSR, RTS/CTS, Xon/Xoff. With no flow bits, as in the
// COM4 case, no suffix follows the parity.
TEST(ComName, FollowsTheLineSettings)
{
    struct {
        BYTE port;
        DWORD baud;
        BYTE data, parity, stop, flow;
        const char* name;
    } cases[] = {
        {2, 19200, 7, 2, 0, COM_FLOW_RTSCTS, "COM2:19200-7,1,even-RTS/CTS"},
        {1, 9600, 8, 0, 0, COM_FLOW_RTSCTS, "COM1:9600-8,1,none-RTS/CTS"},
        {3, 57600, 8, 3, 2, COM_FLOW_DTRDSR | COM_FLOW_RTSCTS | COM_FLOW_XONXOFF,
         "COM3:57600-8,2,mark-DTR/DSR-RTS/CTS-Xon/Xoff"},
        {4, 110, 5, 1, 1, 0, "COM4:110-5,1.5,odd"},
    };
    for (const auto& c : cases) {
        CCom com(c.port, c.baud);
        com.SetLine(c.baud, c.data, c.parity, c.stop, c.flow);
        CString name;
        com.GetName(name);
        EXPECT_STREQ(name.GetString(), c.name);
    }
    // A device built with no arguments names itself exactly like the explicit COM1 case, so the
    // defaults are port 1, 9600 baud, 8 data bits, 1 stop bit, no parity and RTS/CTS.
    CCom fresh;
    CString name;
    fresh.GetName(name);
    EXPECT_STREQ(name.GetString(), "COM1:9600-8,1,none-RTS/CTS");
}

TEST(ComCopy, TakesTheSettingsAndStartsClosed)
{
    TempDir dir;
    CCom original(5, 38400);
    original.SetLine(38400, 7, 1, 2, COM_FLOW_XONXOFF);
    original.SetConnectScript("ATZ\\M");
    // The copy shares settings and connect script but not the open state, so it reports itself
    // closed.
    CCom copy(original);
    CString a, b;
    original.GetName(a);
    copy.GetName(b);
    EXPECT_EQ(a, b);
    EXPECT_EQ(copy.GetConnectScript(), CString("ATZ\\M"));
    EXPECT_FALSE(copy.IsConnected());

    // Serialised: eight bytes of its own, the speed, then the device part; read back the same.
    const std::string path = dir / "com.bin";
    {
        CFile file(path.c_str(), CFile::modeCreate | CFile::modeWrite);
        CArchive archive(&file, CArchive::store);
        original.Serialize(archive);
    }
    CCom loaded;
    {
        CFile file(path.c_str(), CFile::modeRead);
        CArchive archive(&file, CArchive::load);
        loaded.Serialize(archive);
    }
    Bytes stored = dir.Read("com.bin");
    // Checked first so that taking the 11-byte prefix below cannot run past the end of a short
    // file.
    ASSERT_GE(stored.size(), 11u);
    // Only the leading bytes are compared literally; the device part after them is checked by
    // loading it back and comparing the name and script.
    EXPECT_EQ(Bytes(stored, 0, 11), Bytes("\x05\x01\x01\x07\x04\x01\x02\x00\x96\x00\x00", 11));
    CString c;
    loaded.GetName(c);
    EXPECT_EQ(a, c);
    EXPECT_EQ(loaded.GetConnectScript(), CString("ATZ\\M"));
}

// m_registry is declared before m_pair, so it is built first; the pair's constructor needs its
// directory for both terminal paths. COM2 is then mapped to the near end, and a test opens the far
// end itself.
class ComOnPseudoTerminal : public ::testing::Test {
protected:
    ComOnPseudoTerminal() : m_pair(m_registry.Dir() / "com", {}, m_registry.Dir() / "far")
    {
        m_registry.MapCom("COM2", m_pair.Path());
    }

    serialtest::PrivateRegistry m_registry;
    SocatPty m_pair;
};

TEST_F(ComOnPseudoTerminal, DataPassBothWaysAtTheConfiguredSettings)
{
    NotifyWindow window;
    CCom com(2, 19200);
    com.SetLine(19200, 7, 2, 0, COM_FLOW_RTSCTS);
    window.Attach(com);
    // With no name and no DCB, the device opens the port number given to its constructor, which
    // the mapping above points at the near terminal.
    ASSERT_TRUE(com.Connect(nullptr, nullptr));
    EXPECT_TRUE(com.IsConnected());
    // The refused second connect must leave the open connection untouched, as the assertions below
    // rely on it.
    EXPECT_FALSE(com.Connect(nullptr, nullptr)) << "a second connect while connected";
    ASSERT_TRUE(window.WaitCount(NotifyConnected, 1));
    serialtest::FarEnd far(m_pair.OtherPath());
    ASSERT_TRUE(far.IsOpen());

    Bytes out = "to the far side\r\n";
    ASSERT_TRUE(com.Write(reinterpret_cast<BYTE*>(out.data()), static_cast<DWORD>(out.size())));
    EXPECT_EQ(far.Receive(out.size()), out);
    // More than one chunk: the reader hands over at most 1024 bytes at a time, in order.
    Bytes in(3000, 'a');
    for (size_t i = 0; i < in.size(); ++i)
        in[i] = static_cast<char>('a' + i % 26);
    far.Send(in);
    // Chunk sizes depend on timing, so the wait sums the data notifications until all 3000 bytes
    // are in, rather than counting notifications.
    ASSERT_TRUE(window.WaitFor([&](const std::vector<Notification>& all) {
        size_t got = 0;
        for (const Notification& n : all)
            got += n.index == NotifyData ? n.bytes.size() : 0;
        return got >= in.size();
    }));
    EXPECT_EQ(window.Data(), in);
    for (const Notification& n : window.Of(NotifyData))
        EXPECT_LE(n.wParam, 1024u);
    BYTE port = 0;
    DWORD status = 0;
    com.GetStatus(port, status);
    EXPECT_EQ(port, 2);
    EXPECT_EQ(status, MS_CTS_ON | MS_DSR_ON);

    com.Disconnect();
    EXPECT_FALSE(com.IsConnected());
    ASSERT_TRUE(window.WaitCount(NotifyDisconnected, 1));
}

TEST_F(ComOnPseudoTerminal, AMissingPortFailsClosedAndQuietly)
{
    NotifyWindow window;
    CCom com(9, 9600);
    window.Attach(com);
    EXPECT_FALSE(com.Connect(nullptr, nullptr));
    EXPECT_FALSE(com.IsConnected());
    // The qualified call skips CCom's override and asks the base, which tells whether the worker
    // threads are still running.
    EXPECT_FALSE(com.CDevice::IsConnected()) << "the workers were stopped";
    DCB dcb{};
    ASSERT_TRUE(BuildCommDCBA("9600,n,8,1", &dcb));
    // A name that does not exist fails the same way, and neither failure posts an error
    // notification.
    EXPECT_FALSE(com.Connect("/nonexistent/port", &dcb));
    EXPECT_TRUE(window.Of(NotifyError).empty());
    // A failed attempt leaves the device usable.
    EXPECT_TRUE(com.Connect("COM2", &dcb));
}

class ComOnSimulatedPort : public ::testing::Test {
protected:
    // The simulated port is named after the running test, so each test gets its own device path,
    // mapped to COM1, the default device's port.
    ComOnSimulatedPort() : m_line(::testing::UnitTest::GetInstance()->current_test_info()->name())
    {
        m_registry.MapCom("COM1", m_line.DevicePath());
    }

    serialtest::PrivateRegistry m_registry;
    SimulatedPort m_line;
};

TEST_F(ComOnSimulatedPort, WithADcbAPortWithoutAnyLineIsNoDevice)
{
    CCom com;
    DCB dcb{};
    ASSERT_TRUE(BuildCommDCBA("9600,n,8,1", &dcb));
    // With a DCB and a modem status showing no line, the connect gives up and closes the port
    // again, which the next check confirms.
    EXPECT_FALSE(com.Connect(nullptr, &dcb));
    EXPECT_FALSE(m_line.IsOpen());
    EXPECT_FALSE(com.IsConnected());
    // Without a DCB the same port opens; with a line up, so does the DCB.
    ASSERT_TRUE(com.Connect(nullptr, nullptr));
    EXPECT_TRUE(m_line.IsDtrOn());
    com.Disconnect();
    EXPECT_FALSE(m_line.IsOpen());
    // Raising DSR makes a line appear, so the same DCB connect now succeeds and applies its 9600
    // baud.
    m_line.SetModemStatus(MS_DSR_ON);
    ASSERT_TRUE(com.Connect(nullptr, &dcb));
    EXPECT_EQ(m_line.BaudRate(), 9600u);
}

TEST_F(ComOnSimulatedPort, LineEventsAndErrorsAreReportedInTheirOrder)
{
    NotifyWindow window;
    CCom com;
    window.Attach(com);
    ASSERT_TRUE(com.Connect(nullptr, nullptr));
    ASSERT_TRUE(window.WaitCount(NotifyConnected, 1));

    struct Step {
        const char* what;
        // ~0 means the step leaves the modem status as it is.
        DWORD status;       // set when not ~0
        DWORD errors;       // raised when not 0
        const char* texts;  // reported, in order
        std::vector<WPARAM> codes;
    } steps[] = {
        {"ring while DSR changes: Ring, then the change, never DSR", MS_RING_ON | MS_DSR_ON, 0, "Ring;ChangeStatus;",
         {MS_RING_ON | MS_DSR_ON, ((MS_RING_ON | MS_DSR_ON) << 16) | MS_RING_ON | MS_DSR_ON}},
        {"CTS on", MS_RING_ON | MS_DSR_ON | MS_CTS_ON, 0, "CTS;ChangeStatus;",
         {MS_RING_ON | MS_DSR_ON | MS_CTS_ON, (MS_CTS_ON << 16) | MS_RING_ON | MS_DSR_ON | MS_CTS_ON}},
        {"an event of a line that went off: only the change", MS_RING_ON | MS_CTS_ON, 0, "ChangeStatus;",
         {(MS_DSR_ON << 16) | MS_RING_ON | MS_CTS_ON}},
        {"framing error", ~0u, CE_FRAME, "The hardware detected a framing error;", {MS_RING_ON | MS_CTS_ON}},
        {"framing and break together are not reported", ~0u, CE_FRAME | CE_BREAK, "", {}},
        {"overrun", ~0u, CE_OVERRUN, "A character-buffer overrun has occurred. The next character is lost;",
         {MS_RING_ON | MS_CTS_ON}},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Snapshots of the count and of the texts so each step judges only the reports it caused.
        size_t before = window.Of(NotifyError).size();
        Bytes already = Texts(window);
        if (step.status != ~0u)
            m_line.SetModemStatus(step.status);
        if (step.errors != 0)
            m_line.RaiseLineErrors(step.errors);
        if (step.codes.empty()) {
            // An absent report cannot be waited for, so the step sleeps a fixed time and then
            // checks that the count did not grow.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            EXPECT_EQ(window.Of(NotifyError).size(), before);
            continue;
        }
        ASSERT_TRUE(window.WaitCount(NotifyError, before + step.codes.size()));
        // The pause after the count is reached lets any surplus report arrive, which the exact
        // count check below then catches.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        std::vector<Notification> reports = window.Of(NotifyError);
        ASSERT_EQ(reports.size(), before + step.codes.size());
        EXPECT_EQ(Texts(window).substr(already.size()), step.texts);
        for (size_t i = 0; i < step.codes.size(); ++i)
            EXPECT_EQ(reports[before + i].wParam, step.codes[i]) << i;
    }
    BYTE port = 0;
    DWORD status = 0;
    com.GetStatus(port, status);
    // The raised line errors left the modem status as the last SetModemStatus made it.
    EXPECT_EQ(status, MS_RING_ON | MS_CTS_ON);
}

TEST_F(ComOnSimulatedPort, BreaksAndAWriteThatCannotFinish)
{
    CCom com;
    ASSERT_TRUE(com.Connect(nullptr, nullptr));
    com.SendBreak();
    EXPECT_EQ(m_line.BreakCount(), 1u);
    // Nobody takes the bytes: the write gives up after about a second and says so.
    Bytes big(8 << 20, 'z');
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(com.Write(reinterpret_cast<BYTE*>(big.data()), static_cast<DWORD>(big.size())));
    EXPECT_GE(ElapsedMs(start), 900);
    EXPECT_LT(ElapsedMs(start), kGenerousMs);
    // The line still works afterwards.
    m_line.Take(big.size(), 2000);
    Bytes text = "AT\r";
    EXPECT_TRUE(com.Write(reinterpret_cast<BYTE*>(text.data()), static_cast<DWORD>(text.size())));
    // Searched rather than compared, because leftover bytes of the big write can still come before
    // "AT\r".
    EXPECT_NE(m_line.Take(1 << 30, 500).find("AT\r"), Bytes::npos);
    com.Disconnect();
    EXPECT_FALSE(com.Write(reinterpret_cast<BYTE*>(text.data()), static_cast<DWORD>(text.size())));
}

TEST_F(ComOnSimulatedPort, DisconnectIsBoundedWhileTheWindowBlocks)
{
    NotifyWindow window;
    std::atomic<bool> release{false}, entered{false};
    // The hook holds the worker inside the data notification until release is set; entered tells
    // the test that the worker is now stuck there.
    window.hook = [&](const Notification& n) -> LRESULT {
        if (n.index == NotifyData)
            entered.store(true);
        while (n.index == NotifyData && !release.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return 0;
    };
    CCom com;
    window.Attach(com);
    ASSERT_TRUE(com.Connect(nullptr, nullptr));
    m_line.Send("held");
    ASSERT_TRUE(WaitUntil([&] { return entered.load(); }));
    auto start = std::chrono::steady_clock::now();
    com.Disconnect();
    // Disconnect has to return within the bound and close the port even though the worker never
    // returned from the window.
    EXPECT_LT(ElapsedMs(start), 16000);
    EXPECT_FALSE(m_line.IsOpen());
    // The held worker is let go before the flags it polls go out of scope.
    release.store(true);
}

} // namespace
