// The device base: receive dispatch and claim merging, write dispatch and its queue, linked
// devices, notifications, idle, persistence and the bounded stops.
#include "DeviceTestSupport.h"

#include "platform/CArchive.h"
#include "platform/CFile.h"
#include "platform/Threads.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace devtest;

namespace {

const Bytes SOH("\x01", 1), CAN("\x18", 1);

class DeviceBase : public ::testing::Test {
protected:
    void SetUp() override
    {
        window.Attach(device);
        ASSERT_TRUE(device.Connect());
        // A text is dispatched within 10 ms or queued: start from idle workers, so that the
        // tests see the dispatch and not how quickly the new threads got going.
        ASSERT_TRUE(device.WaitToIdle(5000));
    }
    NotifyWindow window;
    ProbeDevice device;
};

TEST_F(DeviceBase, EmptyChunkChangesNothingAndPlainTextReachesTheApplication)
{
    device.Feed("");
    device.Feed("hello");
    ASSERT_TRUE(window.WaitCount(NotifyData, 1));
    auto data = window.Of(NotifyData);
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data[0].wParam, 5u);
    EXPECT_EQ(data[0].bytes, "hello");
}

TEST_F(DeviceBase, BlockBytesOutsidePacketModeAreDiscarded)
{
    device.Feed("ab" + SOH + "cd" + CAN + "ef");
    ASSERT_TRUE(window.WaitCount(NotifyData, 2));
    auto data = window.Of(NotifyData);
    ASSERT_EQ(data.size(), 2u);
    EXPECT_EQ(data[0].bytes, "ab");
    EXPECT_EQ(data[1].bytes, "ef");
    // An SOH without CAN or EM claims to the end of the chunk.
    device.Feed("gh" + SOH + "ij");
    ASSERT_TRUE(window.WaitCount(NotifyData, 3));
    EXPECT_EQ(window.Of(NotifyData)[2].bytes, "gh");
}

TEST_F(DeviceBase, ClaimsMergeByPriorityAndTheScriptWaitGetsOnlyTheGaps)
{
    ASSERT_TRUE(device.WriteEx("@10#OK#"));
    ASSERT_TRUE(window.WaitCount(NotifyScriptWait, 1));
    // The packet worker keeps SOH..CAN; the script worker, waiting for OK, gets the gaps up to the
    // match; the data worker only what follows.
    device.Feed("ab" + SOH + "cd" + CAN + "OKef");
    ASSERT_TRUE(window.WaitFor([](const auto& all) {
        for (const auto& n : all)
            if (n.index == NotifyScriptWait && n.wParam == 2)
                return true;
        return false;
    }));
    ASSERT_TRUE(window.WaitCount(NotifyData, 1));
    EXPECT_EQ(window.Data(), "ef");
}

TEST_F(DeviceBase, SecondConnectIsRefusedAndZeroMessageIdSendsNothing)
{
    EXPECT_FALSE(device.Connect());
    EXPECT_TRUE(device.IsConnected());
    EXPECT_EQ(device.SendNotify(0, 1, 2), 0);
    EXPECT_TRUE(window.All().empty());
}

TEST_F(DeviceBase, WriteExDuringReceiveCycleIsQueuedAndSentAfterIt)
{
    std::atomic<int> writeExResult{-1};
    window.hook = [&](const Notification& n) -> LRESULT {
        if (n.index == NotifyData && writeExResult.load() < 0)
            writeExResult = device.WriteEx("late\\M");
        return 0;
    };
    device.Feed("data");
    // The cycle has ended when Feed returns; the queued text was sent at its end.
    EXPECT_EQ(writeExResult.load(), FALSE);
    ASSERT_TRUE(device.WaitWritten("late\r"));
}

TEST_F(DeviceBase, WriteExFromScriptNotificationHandlersDoesNotDeadlock)
{
    // Notifications 8 and 6 (wParam 0) come from the script worker outside any cycle: a window
    // calling WriteEx there would wait for the worker that waits for the window. The text is
    // queued instead and runs once the worker is free.
    std::atomic<int> fromWait{-1};
    window.hook = [&](const Notification& n) -> LRESULT {
        if (n.index == NotifyParameter)
            device.WriteEx("from-parameter\\M");
        if (n.index == NotifyScriptWait && n.wParam == 0)
            fromWait = device.WriteEx("from-wait");
        return 0;
    };
    ASSERT_TRUE(device.WriteEx("A%1x"));
    ASSERT_TRUE(device.WaitWritten("Axfrom-parameter\r"));
    // A text given while a wait is being declared belongs to that wait: it is dropped when the
    // wait ends, like every line queued behind a wait that times out.
    ASSERT_TRUE(device.WriteEx("@1"));
    ASSERT_TRUE(window.WaitCount(NotifyScriptWait, 2));
    EXPECT_EQ(fromWait.load(), FALSE);
    ASSERT_TRUE(device.WaitToIdle(5000));
    EXPECT_EQ(device.Written().find("from-wait"), Bytes::npos);
    ASSERT_TRUE(device.WriteEx("still-working\\M"));
    ASSERT_TRUE(device.WaitWritten("still-working\r"));
}

TEST_F(DeviceBase, LinkedPartnerGetsRunsAndBreaksInOrder)
{
    ProbeDevice partner;
    device.LinkDevice(&partner);
    device.Feed(Bytes("AB\0C", 4));
    EXPECT_EQ(partner.Written(), "AB<BRK>C");
    partner.LinkDevice(nullptr);
    partner.ClearWritten();
    device.Feed("D");
    EXPECT_EQ(partner.Written(), "");
}

TEST_F(DeviceBase, WaitToIdleReturnsOnceEveryWorkerWentQuiet)
{
    EXPECT_TRUE(device.WaitToIdle(2500));
    ProbeDevice unconnected;
    EXPECT_TRUE(unconnected.WaitToIdle(0));
}

TEST_F(DeviceBase, NoNotificationAfterDisconnectDoneUntilEnabledAgain)
{
    // Transports call DisconnectDone; here a subclass drives the base's directly.
    struct Exposed : ProbeDevice {
        using CDevice::DisconnectDone;
    };
    Exposed exposed;
    window.Attach(exposed);
    ASSERT_TRUE(exposed.Connect());
    exposed.DisconnectDone();
    ASSERT_EQ(window.Of(NotifyDisconnected).size(), 1u);
    EXPECT_EQ(window.Of(NotifyDisconnected)[0].lParam, reinterpret_cast<LPARAM>(static_cast<CDevice*>(&exposed)));
    exposed.Feed("lost");
    exposed.WaitToIdle(2500);
    EXPECT_TRUE(window.Of(NotifyData).empty());
    exposed.EnableNotify(window.Hwnd());
    exposed.Feed("seen");
    ASSERT_TRUE(window.WaitCount(NotifyData, 1));
    EXPECT_EQ(window.Data(), "seen");
}

TEST_F(DeviceBase, ConnectScriptRunsWhenTheConnectionComesUp)
{
    struct Exposed : ProbeDevice {
        using CDevice::ConnectDone;
    };
    Exposed exposed;
    window.Attach(exposed);
    exposed.SetConnectScript("ATZ\\M");
    exposed.SetSendConnectScript(TRUE);
    ASSERT_TRUE(exposed.Connect());
    exposed.ConnectDone();
    ASSERT_TRUE(exposed.WaitWritten("ATZ\r"));
    ASSERT_EQ(window.Of(NotifyConnected).size(), 1u);
}

TEST_F(DeviceBase, DisconnectExRunsTheDisconnectScriptAndSilencesTheWindow)
{
    device.SetDisconnectScript("BYE\\M");
    device.SetSendDisconnectScript(TRUE);
    device.DisconnectEx();
    EXPECT_NE(device.Written().find("BYE\r"), Bytes::npos);
    EXPECT_FALSE(device.IsConnected());
}

// A window that never returns from a notification must not hold up Disconnect beyond the worker
// bound, and the stuck worker, released after the device is gone, must not touch it.
TEST(DeviceStop, DisconnectReturnsInBoundedTimeWhenAHandlerBlocks)
{
    BlockedWindow blocked;
    auto* device = new ProbeDevice;
    blocked.Window().Attach(*device);
    ASSERT_TRUE(device->Connect());
    std::thread reader([&] { device->Feed("stuck"); });
    ASSERT_TRUE(blocked.WaitEntered());
    auto start = std::chrono::steady_clock::now();
    device->Disconnect();
    long long took = ElapsedMs(start);
    EXPECT_LT(took, 8000);
    EXPECT_FALSE(device->IsConnected());
    reader.join();
    delete device;
    blocked.Release();
    // Give the released worker time to unwind while the sanitizers watch.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

TEST(DeviceNames, BaseDeviceIsALoopbackAndCopiesOnlyItsScripts)
{
    NotifyWindow window;
    CDevice loop;
    CString name;
    loop.GetName(name);
    EXPECT_EQ(name, "Loopback");
    window.Attach(loop);
    ASSERT_TRUE(loop.Connect());
    BYTE bytes[] = {'x', 'y'};
    EXPECT_TRUE(loop.Write(bytes, 2));
    ASSERT_TRUE(window.WaitCount(NotifyData, 1));
    EXPECT_EQ(window.Data(), "xy");
    loop.SetConnectScript("c");
    loop.SetSendDisconnectScript(TRUE);
    loop.ChangeMode(DEVICE_MODE_PACKET);
    CDevice copy(loop);
    EXPECT_EQ(copy.GetConnectScript(), "c");
    EXPECT_TRUE(copy.GetSendDisconnectScript());
    EXPECT_EQ(copy.GetMode(), 0u);
    EXPECT_EQ(copy.GetMessageA(NotifyData), 0u);
    EXPECT_FALSE(copy.IsConnected());
    loop.Disconnect();
}

TEST(DevicePersistence, SerializeStoresTwoStringsAndThreeFlagBytes)
{
    TempDir dir;
    std::string path = dir / "device.bin";
    CDevice device;
    device.SetConnectScript("ATZ");
    device.SetDisconnectScript("");
    device.SetAutoOnline(TRUE);
    device.SetSendConnectScript(TRUE);
    {
        CFile file(path.c_str(), CFile::modeCreate | CFile::modeWrite);
        CArchive archive(&file, CArchive::store);
        device.Serialize(archive);
    }
    EXPECT_EQ(ReadWhole(path), Bytes("\x03" "ATZ" "\x00" "\x01\x00\x01", 8));

    CDevice loaded;
    {
        CFile file(path.c_str(), CFile::modeRead);
        CArchive archive(&file, CArchive::load);
        loaded.Serialize(archive);
    }
    EXPECT_EQ(loaded.GetConnectScript(), "ATZ");
    EXPECT_TRUE(loaded.IsAutoOnline());
    EXPECT_TRUE(loaded.GetSendConnectScript());
    EXPECT_FALSE(loaded.GetSendDisconnectScript());
}

TEST(Archive, StringLengthPrefixesRoundTrip)
{
    struct Case {
        int length;
        Bytes prefix;
    };
    const Case cases[] = {
        {0, Bytes("\x00", 1)},
        {254, Bytes("\xFE", 1)},
        {255, Bytes("\xFF\xFF\x00", 3)},
        {0xFFFD, Bytes("\xFF\xFD\xFF", 3)},
        {0xFFFE, Bytes("\xFF\xFF\xFF\xFE\xFF\x00\x00", 7)},
        {70000, Bytes("\xFF\xFF\xFF\x70\x11\x01\x00", 7)},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        std::string path = dir / "s.bin";
        CString text(std::string(static_cast<size_t>(c.length), 'q'));
        {
            CFile file(path.c_str(), CFile::modeCreate | CFile::modeWrite);
            CArchive archive(&file, CArchive::store);
            archive << text;
        }
        Bytes bytes = ReadWhole(path);
        ASSERT_EQ(bytes.size(), c.prefix.size() + static_cast<size_t>(c.length));
        EXPECT_EQ(bytes.substr(0, c.prefix.size()), c.prefix);
        CFile file(path.c_str(), CFile::modeRead);
        CArchive archive(&file, CArchive::load);
        CString back;
        archive >> back;
        EXPECT_EQ(back, text);
    }
}

TEST(Archive, MalformedOrTruncatedDataThrowsWithoutAllocatingTheClaimedLength)
{
    TempDir dir;
    struct Case {
        Bytes bytes;
        int cause;
    };
    const Case cases[] = {
        {Bytes("\x05" "ab", 3), CArchiveException::endOfFile},
        {Bytes("\xFF\xFF\xFF\xFF\xFF\xFF\x7F" "x", 8), CArchiveException::endOfFile},
        {Bytes("\xFF\xFE\xFF", 3), CArchiveException::generic},
        {Bytes("", 0), CArchiveException::endOfFile},
    };
    for (const Case& c : cases) {
        std::string path = dir.Write("bad.bin", c.bytes);
        CFile file(path.c_str(), CFile::modeRead);
        CArchive archive(&file, CArchive::load);
        CString text;
        try {
            archive >> text;
            ADD_FAILURE() << "no exception";
        } catch (const CArchiveException& error) {
            EXPECT_EQ(error.m_cause, c.cause);
        }
    }
    // Loading a flag byte sets only the low byte of the flag.
    std::string path = dir.Write("flags.bin", Bytes("\x00\x00\x01\x01\x00", 5));
    CDevice device;
    CFile file(path.c_str(), CFile::modeRead);
    CArchive archive(&file, CArchive::load);
    device.Serialize(archive);
    EXPECT_EQ(device.IsAutoOnline(), 1);
    EXPECT_EQ(device.GetSendDisconnectScript(), 1);
    EXPECT_EQ(device.GetSendConnectScript(), 0);
}

} // namespace
