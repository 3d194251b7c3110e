// Packet mode: the block receiver with its checksums and escape pairs, the replies, the sender
// and packet-mode ends.
#include "DeviceTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

using namespace devtest;

namespace {

// The framing and reply control bytes used by packet mode.
const char SOH = 1, STX = 2, ETX = 3, EOT = 4, ENQ = 5, ACK = 6, BEL = 7, NAK = 21, CAN = 24;

// Frames data as SOH, a decimal length, STX, the data, ETX, the decimal byte sum, then EOT. For
// "abc": 97+98+99 = 294, so SOH "3" STX "abc" ETX "294" EOT. sumAdjust spoils the sum, and a
// non-negative declared length replaces the true one.
Bytes Block(const Bytes& data, long sumAdjust = 0, long declared = -1)
{
    unsigned long sum = 0;
    for (unsigned char c : data)
        sum += c;
    return Bytes(1, SOH) + std::to_string(declared < 0 ? static_cast<long>(data.size()) : declared) + STX + data + ETX +
           std::to_string(sum + sumAdjust) + EOT;
}

class Packet : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The hook answers each received block with the current reply, and each block request by
        // copying outgoing into the buffer at lParam and returning its length.
        window.hook = [this](const Notification& n) -> LRESULT {
            if (n.index == NotifyBlockReceived)
                return reply;
            if (n.index == NotifyBlockWanted) {
                std::memcpy(reinterpret_cast<char*>(n.lParam), outgoing.data(), outgoing.size());
                return static_cast<LRESULT>(outgoing.size());
            }
            return 0;
        };
        window.Attach(device);
        ASSERT_TRUE(device.Connect());
        // A text is dispatched within 10 ms or queued: start from idle workers, so that the
        // tests see the dispatch and not how quickly the new threads got going.
        ASSERT_TRUE(device.WaitToIdle(5000));
        device.ChangeMode(DEVICE_MODE_PACKET);
    }
    std::vector<Bytes> Blocks()
    {
        std::vector<Bytes> blocks;
        for (const auto& n : window.Of(NotifyBlockReceived))
            blocks.push_back(n.bytes);
        return blocks;
    }
    NotifyWindow window;
    ProbeDevice device;
    // Read by the hook for each block, so a test sets the answer by assigning it before feeding
    // the block.
    std::atomic<LRESULT> reply{ACK};
    Bytes outgoing;
};

TEST_F(Packet, ReceivedBlocksAreCheckedDecodedAndAnswered)
{
    struct Case {
        const char* name;
        Bytes input;
        std::vector<Bytes> blocks;
        Bytes written;
    };
    const Case cases[] = {
        {"valid block", Block("hello"), {"hello"}, Bytes(1, ACK)},
        {"wrong checksum", Block("hello", 1), {}, Bytes(1, NAK)},
        {"declared 4097", Bytes(1, SOH) + "4097" + STX + "x", {}, Bytes(1, NAK)},
        {"missing STX", Bytes(1, SOH) + "5x", {}, Bytes(1, NAK)},
        {"escape pair", Block(Bytes("A") + BEL + "\xC1" + "B"), {"AAB"}, Bytes(1, ACK)},
        {"final BEL stays", Block(Bytes("A") + BEL), {Bytes("A") + BEL}, Bytes(1, ACK)},
        {"ETX inside the length is data", Block(Bytes("a") + ETX + "b"), {Bytes("a") + ETX + "b"}, Bytes(1, ACK)},
        {"short block refused at its trailer", Block("abc", 0, 5) + "zz", {}, Bytes(1, NAK)},
        {"empty block", Block(""), {""}, Bytes(1, ACK)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh device per case, so a half-parsed block from one case cannot reach the next;
        // only notifications after before are counted because the window is shared.
        ProbeDevice fresh;
        window.Attach(fresh);
        ASSERT_TRUE(fresh.Connect());
        fresh.ChangeMode(DEVICE_MODE_PACKET);
        size_t before = window.Of(NotifyBlockReceived).size();
        fresh.Feed(c.input);
        std::vector<Bytes> blocks;
        auto all = window.Of(NotifyBlockReceived);
        for (size_t i = before; i < all.size(); ++i)
            blocks.push_back(all[i].bytes);
        EXPECT_EQ(blocks, c.blocks);
        EXPECT_EQ(fresh.Written(), c.written);
        fresh.Disconnect();
    }
}

TEST_F(Packet, BlockSplitOverChunksIsReassembled)
{
    Bytes block = Block("split me");
    // Split after SOH "8" STX "s" and again after "plit ": the receiver keeps its parse state
    // between feeds.
    device.Feed(block.substr(0, 4));
    device.Feed(block.substr(4, 5));
    device.Feed(block.substr(9));
    EXPECT_EQ(Blocks(), std::vector<Bytes>{"split me"});
}

TEST_F(Packet, EnqReplySendsABlockAndAckOrNakFromThePeerDrivesTheSender)
{
    reply = ENQ;
    outgoing = "abc";
    // An ENQ reply makes the device acknowledge the incoming block and then send its own block
    // from NotifyBlockWanted.
    device.Feed(Block("in"));
    Bytes sent = Bytes(1, SOH) + "3" + STX + "abc" + ETX + "294" + EOT;
    EXPECT_EQ(device.Written(), Bytes(1, ACK) + sent);
    device.ClearWritten();
    // A NAK from the peer resends the same block; the bytes after it are not echoed.
    device.Feed(Bytes(1, NAK) + "ignored");
    EXPECT_EQ(device.Written(), sent);
    device.ClearWritten();
    outgoing = "";
    // When the peer ACKs and there is nothing more to send, the device writes CAN and returns to
    // plain mode.
    device.Feed(Bytes(1, ACK));
    EXPECT_EQ(device.Written(), Bytes(1, CAN));
    EXPECT_EQ(device.GetMode(), DEVICE_MODE_PLAIN);
}

TEST_F(Packet, CancelReplyEndsPacketModeAndOtherRepliesAreSentAsTheyAre)
{
    reply = 'Z';
    device.Feed(Block("one"));
    EXPECT_EQ(device.Written(), "Z");
    reply = CAN;
    // The CAN reply to "two" ends packet mode, so "three" is never received as a block.
    device.Feed(Block("two") + Block("three"));
    EXPECT_EQ(Blocks(), (std::vector<Bytes>{"one", "two"}));
    EXPECT_EQ(device.GetMode(), DEVICE_MODE_PLAIN);
    // Ending packet mode by our own reply raises no NotifyPacketCancelled; only a CAN from the
    // peer does.
    EXPECT_TRUE(window.Of(NotifyPacketCancelled).empty());
}

TEST_F(Packet, PeerCancelInAnnouncedStateEndsPacketModeWithNotification)
{
    // ENQ from the peer puts the receiver in its announced state, where a CAN from the peer
    // cancels packet mode.
    device.Feed(Bytes(1, ENQ) + "noise" + CAN + "rest");
    ASSERT_EQ(window.Of(NotifyPacketCancelled).size(), 1u);
    EXPECT_EQ(device.GetMode(), DEVICE_MODE_PLAIN);
    // The bytes after the CAN were never the packet worker's; out of packet mode again, plain
    // text flows to the application as well.
    device.Feed("plain");
    ASSERT_TRUE(window.WaitCount(NotifyData, 2));
    EXPECT_EQ(window.Data(), "restplain");
}

TEST_F(Packet, KeepAliveAcksQuietSecondsAndDoublesTheAcceptance)
{
    // With keep-alive, a received block is answered with two ACKs, and a further ACK follows after
    // a quiet second.
    device.ChangeMode(DEVICE_MODE_PACKET | DEVICE_MODE_ACK_KEEPALIVE);
    device.Feed(Block("k"));
    EXPECT_EQ(device.Written(), Bytes(2, ACK));
    ASSERT_TRUE(device.WaitWritten(Bytes(3, ACK), 3000));
}

TEST_F(Packet, WriteExTextsAreSwallowedInPacketMode)
{
    EXPECT_TRUE(device.WriteEx("text\\M"));
    // Waiting for idle makes sure the worker has handled the text before the check that nothing
    // was written.
    EXPECT_TRUE(device.WaitToIdle(3000));
    EXPECT_EQ(device.Written(), "");
}

TEST_F(Packet, MissingWindowOrMessageIdEndsTheExchange)
{
    // No message id for the block request: it counts as an empty answer, CAN ends packet mode.
    device.SetMessage(NotifyBlockWanted, 0);
    reply = ENQ;
    device.Feed(Block("x"));
    EXPECT_EQ(device.Written(), Bytes(1, ACK) + CAN);
    EXPECT_EQ(device.GetMode(), DEVICE_MODE_PLAIN);

    // No window at all: the block's reply is 0, sent as one zero byte.
    ProbeDevice bare;
    ASSERT_TRUE(bare.Connect());
    bare.ChangeMode(DEVICE_MODE_PACKET);
    bare.Feed(Block("y"));
    // With no window attached, the reply to the block is 0, written as a single zero byte.
    EXPECT_EQ(bare.Written(), Bytes(1, '\0'));
    bare.Disconnect();
}

} // namespace
