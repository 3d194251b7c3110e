// `zelp modem` through the binary, with the tests' AT responder on a socat pseudo-terminal.
#include "ZelpTestSupport.h"
#include "tests/support/SocatPty.h"

#include <chrono>
#include <memory>

namespace {

class ModemCommandTest : public ZelpBinaryTest {
protected:
    // Derived from the home path, so each test's pseudo-terminal link is its own.
    std::string Link() const { return Home() + "-modem"; }
    // An AT modem on a pseudo-terminal at Link(), installed as "Office".
    void InstallResponder(const std::vector<std::string>& options)
    {
        // Assigning a new SocatPty ends any earlier responder. The responder runs as long as
        // m_modem holds it.
        m_modem = std::make_unique<SocatPty>(Link(), SocatPty::Responder(options));
        // An ASSERT failing in a void helper returns only from the helper, and the test goes on.
        ASSERT_EQ(Zelp({"modem", "add", "Office", "--port", Link()}).exitStatus, 0);
    }

    std::unique_ptr<SocatPty> m_modem;
};

} // namespace

TEST_F(ModemCommandTest, AddListAndRemoveWriteTheModemInstallation)
{
    ZelpProcess::Result added =
        Zelp({"modem", "add", "Office", "--port", "/dev/ttyS7", "--speed", "19200", "--init", "ErrorControl_On="});
    ASSERT_EQ(added.exitStatus, 0) << added.err;
    ASSERT_EQ(Zelp({"modem", "add", "Lab", "--port", "/dev/ttyUSB3"}).exitStatus, 0);
    EXPECT_EQ(Zelp({"modem", "add", "Lab", "--port", "/dev/ttyUSB4"}).exitStatus, 1) << "names are unique";
    // An unknown init key is a usage error (2), while a duplicate name exits with 1.
    EXPECT_EQ(Zelp({"modem", "add", "Bad", "--port", "/dev/x", "--init", "Colour=red"}).exitStatus, 2);

    ZelpProcess::Result listed = Zelp({"modem", "list"});
    ASSERT_EQ(listed.exitStatus, 0);
    // Fields are index, name, COM name, port, reset, init, tone and pulse dial strings. Office's
    // empty ErrorControl_On removes \N3 from its init string, and the backslash in Lab's init
    // string is printed doubled.
    EXPECT_EQ(listed.out,
              "0\tOffice\tCOM1\t/dev/ttyS7\tATZ<cr>\tATS7=60S30=0M0%C1&K3B0X4V1<cr>\tATM1L2DT<#><cr>\tATM1L2DP<#><cr>\n"
              "1\tLab\tCOM2\t/dev/ttyUSB3\tATZ<cr>\tATS7=60S30=0M0\\\\N3%C1&K3B0X4V1<cr>\tATM1L2DT<#><cr>\tATM1L2DP<#><cr>\n");

    ASSERT_EQ(Zelp({"modem", "remove", "Office"}).exitStatus, 0);
    EXPECT_EQ(Zelp({"modem", "remove", "Office"}).exitStatus, 1);
    listed = Zelp({"modem", "list"});
    // Lab is renumbered to 0 but keeps COM2.
    EXPECT_EQ(listed.out.substr(0, 11), "0\tLab\tCOM2\t");
}

TEST_F(ModemCommandTest, TestDialsAndHangsUp)
{
    const std::string log = Home() + "-responder.log";
    InstallResponder({"--log", log, "--speed", "33600"});
    ZelpProcess::Result tested = Zelp({"modem", "test", "--dial", "5551234"});
    EXPECT_EQ(tested.exitStatus, 0) << tested.err;
    EXPECT_NE(tested.out.find("\nCONNECT 33600\n"), std::string::npos) << tested.out;
    EXPECT_NE(tested.out.find("modem test passed"), std::string::npos);
    std::ifstream in(log);
    std::string transcript((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Reset, init and tone dial with the number go out, and after the responder's own line come
    // +++ and ATH to hang up.
    EXPECT_EQ(transcript, "ATZ\nATS7=60S30=0M0\\N3%C1&K3B0X4V1\nATM1L2DT5551234\ndial T 5551234\n+++\nATH\n");
}

TEST_F(ModemCommandTest, FailuresEndWithOneLineAndStatusOne)
{
    struct {
        const char* what;
        std::vector<std::string> responder;  // empty: no modem on the port at all
        std::vector<std::string> arguments;
        const char* reason;
    } cases[] = {
        {"busy line", {"--dial", "busy"}, {"--dial", "5551234"}, "dial: the modem answered BUSY"},
        {"no carrier, pulse", {"--dial", "no-carrier"}, {"--dial", "5551234", "--pulse"},
         "dial: the modem answered NO CARRIER"},
        {"silent modem", {"--silent"}, {"--dial", "5551234"}, "reset: no answer from the modem"},
        {"missing port", {}, {}, "cannot open the modem's port COM1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // With no responder the link never exists, so opening the port fails. The only modem is
        // named COM1.
        if (c.responder.empty()) {
            ASSERT_EQ(Zelp({"modem", "add", "Office", "--port", Link()}).exitStatus, 0);
        } else {
            InstallResponder(c.responder);
        }
        std::vector<std::string> arguments = {"modem", "test"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        auto start = std::chrono::steady_clock::now();
        ZelpProcess::Result tested = Zelp(arguments);
        // A failure must end within the bound instead of waiting indefinitely.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
        EXPECT_EQ(tested.exitStatus, 1);
        EXPECT_EQ(tested.err, std::string("zelp: modem test failed: ") + c.reason + "\n");
        // Ending the responder and removing Office lets the next case add Office again as COM1 on
        // the same link.
        m_modem.reset();
        ASSERT_EQ(Zelp({"modem", "remove", "Office"}).exitStatus, 0);
    }
    // Several modems and no name: the user is asked for one.
    ASSERT_EQ(Zelp({"modem", "add", "A", "--port", "/dev/ttyS6"}).exitStatus, 0);
    ASSERT_EQ(Zelp({"modem", "add", "B", "--port", "/dev/ttyS5"}).exitStatus, 0);
    ZelpProcess::Result ambiguous = Zelp({"modem", "test"});
    EXPECT_EQ(ambiguous.exitStatus, 2);
    EXPECT_NE(ambiguous.err.find("name one"), std::string::npos);
    // At a display (Qt's offscreen one here) the pick dialog waits for the person instead.
    ZelpProcess::Result picking = ZelpProcess::Run(WithHome({"modem", "test"}), std::chrono::seconds(3),
                                                   ZelpProcess::Options{{"QT_QPA_PLATFORM=offscreen"}, false});
    EXPECT_TRUE(picking.timedOut) << picking.err;
    EXPECT_EQ(picking.err.find("name one"), std::string::npos) << picking.err;
}
