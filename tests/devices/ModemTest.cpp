// The modem manager over a private machine registry, and the modem talking to the tests' AT
// responder through a socat pseudo-terminal (and to a simulated port where the bytes matter).
#include "DeviceTestSupport.h"

#include "devices/CModem.h"
#include "devices/CModemManager.h"
#include "platform/SimulatedPort.h"
#include "tests/support/SerialTestSupport.h"
#include "tests/support/SocatPty.h"

#include <gtest/gtest.h>
#include <fstream>
#include <map>

using namespace devtest;

namespace {

// The modem class key; each installed modem is a subkey named by a four-digit index appended to
// it, such as "0000".
const char kNtClass[] = "SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E96D-E325-11CE-BFC1-08002BE10318}\\";
// The older place for modem sections, under the same four-digit index naming; the manager looks
// here before kNtClass for a given index.
const char k9xClass[] = "SYSTEM\\CurrentControlSet\\Services\\Class\\Modem\\";

using Values = std::map<std::string, std::string>;

// Creates or opens the key under HKEY_LOCAL_MACHINE of the private registry and writes each pair
// as REG_SZ, with the size counting the terminating null. A failing ASSERT here ends only this
// helper, not the calling test.
void SetText(const std::string& keyPath, const Values& values)
{
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    for (const auto& [name, text] : values)
        RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>(text.size() + 1));
    RegCloseKey(key);
}

// Stores a DCB built from a mode string such as "19200,e,7,1" as the binary "DCB" value, as many
// bytes as the DCB struct holds.
void SetDcb(const std::string& keyPath, const char* mode)
{
    DCB dcb{};
    ASSERT_TRUE(BuildCommDCBA(mode, &dcb));
    HKEY key;
    ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegSetValueExA(key, "DCB", 0, REG_BINARY, reinterpret_cast<const BYTE*>(&dcb), sizeof dcb);
    RegCloseKey(key);
}

// The command parts of a common modem.
const Values kSettings = {
    {"Prefix", "AT"},          {"CallSetupFailTimer", "S7=<#>"}, {"InactivityTimeout", "S30=<#>"},
    {"SpeakerMode_Dial", "M1"}, {"SpeakerMode_OFF", "M0"},        {"SpeakerVolume_Low", "L0"},
    {"SpeakerVolume_Med", "L2"}, {"SpeakerVolume_High", "L3"},     {"ErrorControl_On", "\\N3"},
    {"Compression_On", "%C1"}, {"FlowControl_Hard", "&K3"},       {"Modulation_CCITT", "B0"},
    {"Blind_Off", "X4"},       {"DialPrefix", "D"},               {"Tone", "T"},
    {"Pulse", "P"},
};

// Each test gets its own private machine registry, so the keys one test installs never reach
// another.
class ModemManagerTest : public ::testing::Test {
protected:
    serialtest::PrivateRegistry m_registry;
};

TEST_F(ModemManagerTest, CountsInstalledModemsAndComposesTheirCommands)
{
    SetText(std::string(kNtClass) + "0000", {{"Model", "Alpha 56K"}, {"AttachedTo", "COM2"}, {"Reset", "ATZ<cr>"}});
    SetText(std::string(kNtClass) + "0000\\Settings", kSettings);
    // An "IP Virtual Modem" model is not counted as a modem, so index 0001 is skipped and the
    // count below is 2, not 3.
    SetText(std::string(kNtClass) + "0001", {{"Model", "IP Virtual Modem (tunnel)"}, {"AttachedTo", "COM9"}});
    // Index 2 lives at the older place, which is looked at first.
    SetText(std::string(k9xClass) + "0002", {{"Model", "Beta 33.6"}, {"Reset", "none"}, {"DriverDesc", "Beta 33.6 #2"}});
    SetText(std::string(k9xClass) + "0002\\Settings", {{"Prefix", "AT"}, {"DialPrefix", "D"}, {"Tone", "T"}});
    // The port of a modem from the older place comes from this enumeration entry, matched by
    // DeviceDesc against the modem's DriverDesc with its " #2" suffix dropped.
    SetText("Enum\\Root\\MODEM\\0000", {{"DeviceDesc", "Beta 33.6"}, {"PORTNAME", "COM5"}});

    CModemManager manager;
    EXPECT_EQ(manager.GetModemCount(), 2);
    // NumToIndex maps a position among counted modems to its registry index: 0 to 0, 1 to 2 (0001
    // was skipped), and past the end to -1.
    EXPECT_EQ(manager.NumToIndex(0), 0);
    EXPECT_EQ(manager.NumToIndex(1), 2);
    EXPECT_EQ(manager.NumToIndex(2), -1);
    EXPECT_EQ(manager.GetModemName(2), CString("Beta 33.6"));

    manager.UpdateContent(0);
    EXPECT_EQ(manager.GetModemIndex(), 0);
    // Composed from the Settings parts: Prefix "AT", then "S7=<#>" with 60 in place of <#>, then
    // "S30=<#>" with 0, then the speaker-off "M0", "\N3", "%C1", "&K3", "B0", "X4", and finally
    // "V1<cr>".
    EXPECT_EQ(manager.GetINIT(), CString("ATS7=60S30=0M0\\N3%C1&K3B0X4V1<cr>"));
    EXPECT_EQ(manager.GetRESET(), CString("ATZ<cr>"));
    // Prefix "AT" + SpeakerMode_Dial "M1" + SpeakerVolume_Med "L2" + DialPrefix "D" + Tone "T",
    // then the number placeholder <#> and <cr>; pulse swaps "T" for "P".
    EXPECT_EQ(manager.GetDIALTONE(), CString("ATM1L2DT<#><cr>"));
    EXPECT_EQ(manager.GetDIALPULSE(), CString("ATM1L2DP<#><cr>"));
    EXPECT_EQ(manager.GetComPort(), CString("COM2"));

    manager.UpdateContent(1);
    EXPECT_EQ(manager.GetModemIndex(), 2);
    EXPECT_EQ(manager.GetRESET(), CString("")) << "\"none\" in any case means no reset command";
    EXPECT_EQ(manager.GetComPort(), CString("COM5")) << "found by its description without the #2";
    // This modem's Settings hold only Prefix, DialPrefix and Tone, so INIT is just the prefix plus
    // "V1<cr>", and pulse dialling has no "P" and no speaker part.
    EXPECT_EQ(manager.GetINIT(), CString("ATV1<cr>"));
    EXPECT_EQ(manager.GetDIALPULSE(), CString("ATD<#><cr>"));

    // No such modem: nothing changes but the index.
    manager.UpdateContent(7);
    // An out-of-range position sets the index to -1 but keeps the port and commands of the
    // previous choice.
    EXPECT_EQ(manager.GetModemIndex(), -1);
    EXPECT_EQ(manager.GetComPort(), CString("COM5"));

    // Copies keep the choice.
    manager.UpdateContent(0);
    // The copy constructor carries the chosen modem's port and composed commands.
    CModemManager copy(manager);
    EXPECT_EQ(copy.GetComPort(), CString("COM2"));
    EXPECT_EQ(copy.GetINIT(), manager.GetINIT());
}

// Only the speaker part of the init string is under test here; none of these sections has a
// Prefix, so no string starts with "AT".
TEST_F(ModemManagerTest, SpeakerPartOfTheInitCommand)
{
    const std::string full = std::string(kNtClass) + "0000";
    const std::string quiet = std::string(kNtClass) + "0001"; // a speaker without volume levels
    const std::string mute = std::string(kNtClass) + "0002";  // no speaker
    SetText(full, {{"Model", "Full"}});
    SetText(full + "\\Settings", {{"SpeakerMode_Dial", "M1"}, {"SpeakerMode_OFF", "M0"}, {"SpeakerVolume_Low", "L0"},
                                  {"SpeakerVolume_Med", "L2"}, {"SpeakerVolume_High", "L3"}});
    SetText(quiet, {{"Model", "Quiet"}});
    SetText(quiet + "\\Settings", {{"SpeakerMode_Dial", "M1"}, {"SpeakerMode_OFF", "M0"}});
    SetText(mute, {{"Model", "Mute"}});
    SetText(mute + "\\Settings", {{"SpeakerMode_Dial", "M1"}, {"SpeakerVolume_Low", "L0"}});

    struct {
        int index, speaker;
        const char* init;
    } cases[] = {
        {0, -1, "V1<cr>"},     {0, 0, "M0V1<cr>"}, {0, 1, "L0M1V1<cr>"}, {0, 2, "L2M1V1<cr>"},
        {0, 3, "L3M1V1<cr>"}, {0, 4, "V1<cr>"},   {1, 1, "M1V1<cr>"},   {1, 2, "V1<cr>"},
        {1, 3, "V1<cr>"},     {1, 0, "M0V1<cr>"}, {2, 1, "V1<cr>"},     {2, 0, "V1<cr>"},
    };
    CModemManager manager;
    // Full defines Low, Med and High volumes, giving 3 levels; quiet defines none.
    EXPECT_EQ(manager.GetModemVolumeLevelsCount(0), 3);
    EXPECT_EQ(manager.GetModemVolumeLevelsCount(1), 0);
    EXPECT_FALSE(manager.GetModemHasSpeaker(2));
    for (const auto& c : cases)
        EXPECT_EQ(manager.GetModemInitString(c.index, c.speaker), CString(c.init)) << c.index << " " << c.speaker;
}

// With no modem installed the port name starts empty, and each NextPort steps through COM1 to
// COM8; a ninth call returns false.
TEST_F(ModemManagerTest, PortSearchCountsOneToEight)
{
    CModemManager manager;
    EXPECT_EQ(manager.IsSearchModemMode(), 0);
    EXPECT_TRUE(manager.IsEmptyComName());
    for (int n = 1; n <= 8; ++n) {
        EXPECT_TRUE(manager.NextPort()) << n;
        CString expected;
        expected.Format("COM%d", n);
        EXPECT_EQ(manager.GetComPort(), expected);
    }
    EXPECT_FALSE(manager.NextPort());
}

TEST_F(ModemManagerTest, StoredDcbIsReadAtMost28Bytes)
{
    const std::string section = std::string(kNtClass) + "0000";
    SetText(section, {{"Model", "Stored"}});
    CModemManager manager;
    manager.UpdateContent(0);
    DCB dcb{};
    manager.GetDCB(dcb);
    // Without a stored DCB value, GetDCB leaves the caller's struct as it was, so the zero set by
    // the initialiser stays.
    EXPECT_EQ(dcb.DCBlength, 0u) << "no DCB value: unchanged";
    SetDcb(section, "19200,e,7,1");
    manager.GetDCB(dcb);
    // The stored DCB is read back with length 28 and the baud rate and byte size that
    // BuildCommDCBA put in it.
    EXPECT_EQ(dcb.DCBlength, 28u);
    EXPECT_EQ(dcb.BaudRate, 19200u);
    EXPECT_EQ(dcb.ByteSize, 7);
}

// A modem on COM1, its port a simulated line or a pseudo-terminal.
class ModemTest : public ::testing::Test {
protected:
    // Installs the one test modem at index 0000 on COM1, with an optional stored DCB, and points
    // COM1 at the given device path. It then selects the modem in m_manager, which must be done
    // before any CModem::Connect takes its commands.
    void Install(const std::string& devicePath, const char* mode)
    {
        const std::string section = std::string(kNtClass) + "0000";
        SetText(section, {{"Model", "Test Modem"}, {"AttachedTo", "COM1"}, {"Reset", "ATZ<cr>"}});
        SetText(section + "\\Settings", kSettings);
        if (mode != nullptr)
            SetDcb(section, mode);
        m_registry.MapCom("COM1", devicePath);
        m_manager.UpdateContent(0);
    }

    serialtest::PrivateRegistry m_registry;
    CModemManager m_manager;
};

TEST_F(ModemTest, SpeedTableAndFallBack)
{
    SimulatedPort line("modem-speeds");
    // CTS and DSR are raised so the hardware handshake of the default settings finds a ready line.
    line.SetModemStatus(MS_CTS_ON | MS_DSR_ON);
    Install(line.DevicePath(), nullptr);
    CModem modem;
    // No stored DCB: 57600, mark parity, 8 data bits, 2 stop bits, hardware handshake.
    ASSERT_TRUE(modem.Connect(m_manager, 0));
    // Step 0 opens at the top speed, 57600 here with no stored DCB; GetBaudRate(n) gives the speed
    // n steps lower, or 0 once past the table.
    EXPECT_EQ(line.BaudRate(), 57600u);
    EXPECT_EQ(modem.GetBaudRate(0), 57600u);
    EXPECT_EQ(modem.GetBaudRate(1), 56000u);
    EXPECT_EQ(modem.GetBaudRate(12), 0u);
    CString name;
    modem.GetName(name);
    EXPECT_STREQ(name.GetString(), "COM1:57600-8,2,mark-DTR/DSR-RTS/CTS");
    modem.Hangup();
    EXPECT_FALSE(line.IsOpen());

    // One step down, and the adaptation command goes out.
    ASSERT_TRUE(modem.Connect(m_manager, 1));
    EXPECT_EQ(line.BaudRate(), 56000u);
    // A connection made below the first speed writes a bare "AT\r", which the modem can use to
    // adapt to the lower rate.
    EXPECT_EQ(line.Take(3, kGenerousMs), "AT\r");
    modem.Hangup();

    // Twelve steps below 57600 is below the table: nothing is opened.
    EXPECT_FALSE(modem.Connect(m_manager, 12));
    EXPECT_FALSE(line.IsOpen());
    EXPECT_FALSE(modem.Connect(m_manager, -4)) << "a step past the table's end";
}

TEST_F(ModemTest, CommandsAreWrittenWithTheirNumberAndCarriageReturns)
{
    SimulatedPort line("modem-commands");
    line.SetModemStatus(MS_CTS_ON | MS_DSR_ON);
    Install(line.DevicePath(), "256000,n,8,1");
    CModem modem;
    ASSERT_TRUE(modem.Connect(m_manager, 0));
    // A stored 256000 baud DCB starts at speed index 14.
    EXPECT_EQ(modem.GetSpeedIndex(), 14);
    EXPECT_TRUE(modem.Reset());
    EXPECT_EQ(line.Take(4, kGenerousMs), "ATZ\r");
    EXPECT_TRUE(modem.Init());
    EXPECT_EQ(line.Take(29, kGenerousMs), "ATS7=60S30=0M0\\N3%C1&K3B0X4V1\r");
    CString number = "5551234";
    // Tone 1 uses the DIALTONE command and 0 uses DIALPULSE; <#> becomes the number and <cr> a
    // carriage return.
    EXPECT_TRUE(modem.Dial(number, 1));
    EXPECT_EQ(line.Take(16, kGenerousMs), "ATM1L2DT5551234\r");
    EXPECT_TRUE(modem.Dial(number, 0));
    EXPECT_EQ(line.Take(16, kGenerousMs), "ATM1L2DP5551234\r");
    modem.Hangup();

    // A modem without a pulse command: Dial with tone 0 writes nothing.
    SetText(std::string(kNtClass) + "0000\\Settings", {{"Pulse", ""}, {"Prefix", ""}, {"SpeakerMode_Dial", ""},
                                                        {"SpeakerVolume_Med", ""}, {"DialPrefix", ""}});
    m_manager.UpdateContent(0);
    // Reconnects so the modem takes the manager's changed commands.
    ASSERT_TRUE(modem.Connect(m_manager, 0));
    EXPECT_EQ(m_manager.GetDIALPULSE(), CString("<#><cr>"));
    CString none;
    // An empty number still leaves the carriage return, so one byte is written and Dial succeeds.
    EXPECT_TRUE(modem.Dial(none, 0)) << "the command still holds its carriage return";
    EXPECT_EQ(line.Take(1, kGenerousMs), "\r");
}

TEST_F(ModemTest, EmptyDialCommandWritesNothing)
{
    SimulatedPort line("modem-empty");
    line.SetModemStatus(MS_DSR_ON);
    Install(line.DevicePath(), nullptr);
    CModem copy;
    {
        CModem modem;
        ASSERT_TRUE(modem.Connect(m_manager, 0));
        modem.Hangup();
        // A copy of a hung-up modem keeps its speed index, 11 for the default 57600.
        CModem copied(modem);
        EXPECT_EQ(copied.GetSpeedIndex(), 11);
    }
    // A modem never connected has no commands at all.
    CString number = "1";
    SimulatedPort other("modem-empty-2");
    other.SetModemStatus(MS_DSR_ON);
    m_registry.MapCom("COM7", other.DevicePath());
    // Going through the CCom reference reaches the base Connect, which opens COM7 without any
    // manager, so this modem never gets dial commands.
    CCom& com = copy;
    ASSERT_TRUE(com.Connect("COM7", nullptr));
    EXPECT_FALSE(copy.Dial(number, 0));
    EXPECT_FALSE(copy.Dial(number, 1));
    // Nothing arrives on the other line within 300 ms.
    EXPECT_EQ(other.Take(1, 300), "");
}

// The modem's conversation with the AT responder over a pseudo-terminal.
class ModemLine : public CModem {
public:
    // Disconnects in this destructor, so no DataDone can arrive while this class's mutex,
    // condition and buffer are being destroyed.
    ~ModemLine() override { Disconnect(); }
    bool WaitFor(const std::string& text, int timeoutMs = kGenerousMs)
    {
        std::unique_lock<std::mutex> lock(m_lock);
        // The predicate searches all bytes received so far, so a spurious wakeup does not end the
        // wait; the wait returns false if the text has not appeared within timeoutMs.
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                                  [&] { return m_received.find(text) != std::string::npos; });
    }
    std::string Received()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_received;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_received.clear();
    }

protected:
    // Appends each received chunk under the lock, then wakes waiters after the lock is released,
    // so they can take it at once.
    void DataDone(BYTE* data, DWORD length) override
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_received.append(reinterpret_cast<char*>(data), length);
        }
        m_changed.notify_all();
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::string m_received;
};

TEST_F(ModemTest, TalksToAnAtModemOnAPseudoTerminal)
{
    const std::string log = m_registry.Dir() / "modem.log";
    SocatPty pty(m_registry.Dir() / "modem", SocatPty::Responder({"--log", log, "--speed", "33600"}));
    // The "p" in the mode string asks BuildCommDCBA for hardware flow control.
    Install(pty.Path(), "57600,n,8,1,p");
    ModemLine modem;
    ASSERT_TRUE(modem.Connect(m_manager, 0));
    modem.Reset();
    ASSERT_TRUE(modem.WaitFor("OK\r\n"));
    // Clearing between steps keeps the next WaitFor from matching the previous "OK".
    modem.Clear();
    modem.Init();
    ASSERT_TRUE(modem.WaitFor("OK\r\n"));
    modem.Clear();
    CString number = "5551234";
    ASSERT_TRUE(modem.Dial(number, 1));
    // The responder answers the dial with the speed it was started with, 33600.
    ASSERT_TRUE(modem.WaitFor("CONNECT 33600\r\n"));
    modem.Clear();
    // Online: what goes out comes back, both ways through the line.
    Bytes data(2000, 'd');
    // Fills the 2000 bytes with printable characters cycling from ' ' through the next 89 codes,
    // so that every byte of the echo can be checked.
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(' ' + i % 90);
    ASSERT_TRUE(modem.Write(reinterpret_cast<BYTE*>(data.data()), static_cast<DWORD>(data.size())));
    ASSERT_TRUE(modem.WaitFor(data));
    modem.Clear();
    // A quiet pause before "+++" so the responder takes it as the escape back to command mode and
    // not as online data.
    std::this_thread::sleep_for(std::chrono::milliseconds(600));
    Bytes escape = "+++";
    ASSERT_TRUE(modem.Write(reinterpret_cast<BYTE*>(escape.data()), 3));
    ASSERT_TRUE(modem.WaitFor("OK\r\n"));
    Bytes hangup = "ATH\r";
    ASSERT_TRUE(modem.Write(reinterpret_cast<BYTE*>(hangup.data()), 4));
    // Back in command mode the responder echoes the command before its "OK".
    ASSERT_TRUE(modem.WaitFor("ATH\r\r\nOK\r\n"));
    modem.Hangup();
    EXPECT_FALSE(modem.IsConnected());

    // The responder's log: its commands in order, and the online bytes it echoed (in pieces).
    std::ifstream in(log);
    std::string entry, commands;
    size_t online = 0;
    // Lines starting with "data " carry a count of online bytes echoed, summed here because the
    // echo comes in pieces; every other line is a command, kept in order.
    while (std::getline(in, entry)) {
        if (entry.rfind("data ", 0) == 0)
            online += std::stoul(entry.substr(5));
        else
            commands += entry + "\n";
    }
    // "dial T 5551234" is the responder's own entry for a tone dial, logged after the raw dial
    // command.
    EXPECT_EQ(commands, "ATZ\nATS7=60S30=0M0\\N3%C1&K3B0X4V1\nATM1L2DT5551234\ndial T 5551234\n+++\nATH\n");
    EXPECT_EQ(online, data.size());
}

} // namespace
