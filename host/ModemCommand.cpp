/*
 * Carries out the modem subcommands against the registry layer that the constructor points at
 * HOME/registry through POSTRIDER_REGISTRY_DIR, so the HKEY_LOCAL_MACHINE accesses below land
 * there. List, Remove and RunTest go through CModemManager, which reaches modems by list position
 * and by registry index. Add and Remove write the modem class sections and the serial device map
 * directly through the Key wrapper. Add checks every argument before its first write and writes
 * Model last. Remove deletes the section first and then drops the COM mapping only when no listed
 * modem still uses that port. RunTest picks a modem and hands the loaded manager to a ModemProbe.
 */
#include "host/ModemCommand.h"

#include "devices/CModemManager.h"
#include "devices/CModemPickDialog.h"
#include "host/ModemProbe.h"
#include "host/QtModal.h"
#include "host/SettingsCommand.h"
#include "host/TextEscape.h"
#include "host/ZelpError.h"
#include "host/ZelpHome.h"
#include "platform/CommPort.h"
#include "platform/Registry.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <set>

namespace {

// Parent of the numbered modem sections (0000, 0001, ...) that Add creates and Remove deletes.
const char kModemSections[] = "SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E96D-E325-11CE-BFC1-08002BE10318}";
const char kSerialMap[] = "HARDWARE\\DEVICEMAP\\SERIALCOMM";
// Add looks for a free section index below this bound, so sections run from 0000 to 0255 at most.
constexpr int kMaxModems = 256;
// COM1 to COM255 are the names Add may hand out to a port path that is not yet mapped.
constexpr int kMaxComPorts = 255;

// The command parts of a common Hayes-compatible modem, as its installation file gives them.
const std::pair<const char*, const char*> kSettings[] = {
    {"Prefix", "AT"},           {"CallSetupFailTimer", "S7=<#>"}, {"InactivityTimeout", "S30=<#>"},
    {"SpeakerMode_Dial", "M1"}, {"SpeakerMode_OFF", "M0"},        {"SpeakerVolume_Low", "L0"},
    {"SpeakerVolume_Med", "L2"}, {"SpeakerVolume_High", "L3"},     {"ErrorControl_On", "\\N3"},
    {"Compression_On", "%C1"},  {"FlowControl_Hard", "&K3"},      {"Modulation_CCITT", "B0"},
    {"Blind_Off", "X4"},        {"DialPrefix", "D"},              {"Tone", "T"},
    {"Pulse", "P"},
};

// Owns one HKEY_LOCAL_MACHINE key, opened or created with full access, and closes it on
// destruction. A failed open leaves the handle null, which operator bool reports, so callers test
// it before using Get or the setters.
class Key {
public:
    Key(const std::string& path, bool create)
    {
        LONG result = create ? RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                               &m_key, nullptr)
                             : RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_ALL_ACCESS, &m_key);
        if (result != ERROR_SUCCESS)
            m_key = nullptr;
    }
    ~Key()
    {
        if (m_key != nullptr)
            RegCloseKey(m_key);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    explicit operator bool() const { return m_key != nullptr; }
    HKEY Get() const { return m_key; }

    void SetText(const std::string& name, const std::string& text)
    {
        // The size counts the terminating NUL, so the stored REG_SZ keeps it.
        Check(RegSetValueExA(m_key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>(text.size() + 1)));
    }
    void SetBinary(const std::string& name, const void* data, DWORD size)
    {
        Check(RegSetValueExA(m_key, name.c_str(), 0, REG_BINARY, static_cast<const BYTE*>(data), size));
    }
    // Reads a REG_SZ of up to 1024 bytes. A missing value, another type, or a longer value (the
    // query then fails) all give an empty string.
    std::string Text(const std::string& name) const
    {
        char buffer[1024];
        DWORD type = 0, size = sizeof buffer;
        if (RegQueryValueExA(m_key, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) !=
                ERROR_SUCCESS ||
            type != REG_SZ)
            return {};
        // strnlen stops at the stored NUL, so the NUL is not part of the result; the size bound
        // keeps the scan inside what was read.
        return std::string(buffer, strnlen(buffer, size));
    }

private:
    // Every write goes through here, so one failed write throws and stops the caller before any of
    // its later writes.
    static void Check(LONG result)
    {
        if (result != ERROR_SUCCESS)
            throw ZelpError("modem: cannot write the registry (error " + std::to_string(result) + ")");
    }
    HKEY m_key = nullptr;
};

// Four digits with leading zeros, as the section names use: 7 becomes "0007" and 123 becomes
// "0123".
std::string Padded(int index)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04d", index);
    return text;
}

// The registry index of the installed modem called `name`, or -1.
int FindModem(CModemManager& manager, const std::string& name, int* position = nullptr)
{
    // Walks the manager's positions until NumToIndex reports none (negative). The return value is
    // the registry index and *position is the list position; Remove and RunTest need each
    // separately.
    for (int n = 0;; ++n) {
        int index = manager.NumToIndex(n);
        if (index < 0)
            return -1;
        if (manager.GetModemName(index).Str() == name) {
            if (position != nullptr)
                *position = n;
            return index;
        }
    }
}

// value name (device path) -> COM name, of the serial device map.
std::vector<std::pair<std::string, std::string>> SerialMap()
{
    std::vector<std::pair<std::string, std::string>> map;
    // A missing map gives an empty list rather than an error, so Add then starts from COM1.
    Key key(kSerialMap, false);
    if (!key)
        return map;
    for (DWORD i = 0;; ++i) {
        char name[1024];
        DWORD nameLength = sizeof name;
        BYTE data[64];
        DWORD dataLength = sizeof data, type = 0;
        // nameLength comes back without the terminating NUL, which is why it sizes the name
        // string.
        LONG result = RegEnumValueA(key.Get(), i, name, &nameLength, nullptr, &type, data, &dataLength);
        // A value whose name exceeds 1024 bytes or whose data exceeds 64 bytes is skipped, and
        // enumeration moves on to the next index.
        if (result == ERROR_MORE_DATA)
            continue;
        if (result != ERROR_SUCCESS)
            break;
        // Values that are not strings are ignored; the data is cut at its first NUL or at the
        // returned length.
        if (type == REG_SZ)
            map.emplace_back(std::string(name, nameLength),
                             std::string(reinterpret_cast<char*>(data), strnlen(reinterpret_cast<char*>(data), dataLength)));
    }
    return map;
}

// Empty when the platform cannot resolve the COM name. List then prints an empty field and RunTest
// prints "not mapped to a device".
std::string DevicePath(const std::string& com)
{
    char path[1024];
    return QueryCommDevicePath(com.c_str(), path, sizeof path) ? std::string(path) : std::string();
}

} // namespace

ModemCommand::ModemCommand(std::string homePath, std::ostream& out) : m_homePath(std::move(homePath)), m_out(out)
{
    // The registry folder is created and exported before any CModemManager or Key exists, so both
    // see HOME/registry.
    ZelpHome home(m_homePath, true);
    ZelpHome::EnsureFolder(home.Registry());
    setenv("POSTRIDER_REGISTRY_DIR", home.Registry().c_str(), 1);
}

int ModemCommand::List()
{
    CModemManager manager;
    const int count = manager.GetModemCount();
    // UpdateContent(n) loads position n into the manager. The getters below then describe that
    // modem, and GetModemIndex gives the registry index its name is looked up by.
    for (int n = 0; n < count; ++n) {
        manager.UpdateContent(n);
        const int index = manager.GetModemIndex();
        const std::string port = manager.GetComPort().Str();
        m_out << n << '\t' << TextEscape::Escape(manager.GetModemName(index).Str()) << '\t' << TextEscape::Escape(port)
              << '\t' << TextEscape::Escape(DevicePath(port)) << '\t' << TextEscape::Escape(manager.GetRESET().Str())
              << '\t' << TextEscape::Escape(manager.GetINIT().Str()) << '\t'
              << TextEscape::Escape(manager.GetDIALTONE().Str()) << '\t'
              << TextEscape::Escape(manager.GetDIALPULSE().Str()) << '\n';
    }
    return 0;
}

int ModemCommand::Add(const Installation& installation)
{
    if (installation.name.empty() || installation.name.find("IP Virtual Modem") != std::string::npos)
        throw ZelpError::Usage("modem add: NAME must not be empty nor contain \"IP Virtual Modem\"");
    if (installation.port.empty())
        throw ZelpError::Usage("modem add: needs --port PATH");
    // Each --init name must be one of kSettings, so no extra value can reach the Settings key.
    // Checking all of them before any write means a bad one leaves the registry untouched.
    for (const auto& [setting, value] : installation.settings) {
        bool known = false;
        for (const auto& entry : kSettings)
            known = known || setting == entry.first;
        if (!known)
            throw ZelpError::Usage("modem add: --init " + TextEscape::Escape(setting) +
                                   "=...: not one of the settings the commands are made of (see zelp modem --help)");
    }
    DCB dcb{};
    // Builds the DCB from a mode string; 57600 gives "57600,n,8,1,p": no parity, 8 data bits, one
    // stop bit, hardware handshake. Any speed BuildCommDCBA rejects becomes a usage error.
    if (!BuildCommDCBA((std::to_string(installation.speed) + ",n,8,1,p").c_str(), &dcb))
        throw ZelpError::Usage("modem add: --speed " + std::to_string(installation.speed) +
                               " is not a speed from 50 to 4000000");
    CModemManager manager;
    if (FindModem(manager, installation.name) >= 0)
        throw ZelpError("modem add: a modem \"" + TextEscape::Escape(installation.name) +
                        "\" is installed already (zelp modem remove removes it)");
    int index = 0;
    // Takes the first index whose modem name is empty, then moves past any index that still has a
    // section. For example, names at 0 and 1 and a leftover section 0002 give 0003, so an existing
    // section is not reused.
    while (index < kMaxModems && !manager.GetModemName(index).IsEmpty())
        ++index;
    while (index < kMaxModems && Key(std::string(kModemSections) + "\\" + Padded(index), false))
        ++index;
    if (index == kMaxModems)
        throw ZelpError("modem add: 256 modems are installed already");

    // The port: the COM name already mapped to the path, else the first free one.
    std::string com;
    // used collects every mapped COM name, and a path that is already mapped keeps its name. With
    // COM1 and COM3 mapped and PATH new, COM2 is chosen.
    std::set<std::string> used;
    for (const auto& [path, name] : SerialMap()) {
        used.insert(name);
        if (path == installation.port)
            com = name;
    }
    for (int n = 1; com.empty() && n <= kMaxComPorts; ++n)
        if (!used.count("COM" + std::to_string(n)))
            com = "COM" + std::to_string(n);
    // The map entry is written even when the path was mapped already; the same name is simply
    // rewritten.
    Key map(kSerialMap, true);
    if (!map)
        throw ZelpError("modem add: cannot write the registry below " + ZelpHome(m_homePath, false).Registry());
    map.SetText(installation.port, com);

    const std::string sectionPath = std::string(kModemSections) + "\\" + Padded(index);
    Key section(sectionPath, true);
    Key settings(sectionPath + "\\Settings", true);
    if (!section || !settings)
        throw ZelpError("modem add: cannot write the registry below " + ZelpHome(m_homePath, false).Registry());
    // Every setting is written, defaulting to its kSettings value. A name given twice with --init
    // keeps its last value, because the inner loop does not stop at the first match.
    for (const auto& [setting, value] : kSettings) {
        std::string chosen = value;
        for (const auto& [name, given] : installation.settings)
            if (name == setting)
                chosen = given;
        settings.SetText(setting, chosen);
    }
    section.SetText("DriverDesc", installation.name);
    section.SetText("AttachedTo", com);
    section.SetText("Reset", "ATZ<cr>");
    // Stored as the raw bytes of the whole struct, so a reader must use the same DCB layout.
    section.SetBinary("DCB", &dcb, sizeof dcb);
    // Last: a modem counts as installed once its Model is there.
    section.SetText("Model", installation.name);
    m_out << "installed " << TextEscape::Escape(installation.name) << " on " << com << " ("
          << TextEscape::Escape(installation.port) << ")\n";
    return 0;
}

int ModemCommand::Remove(const std::string& name)
{
    CModemManager manager;
    int position = -1;
    // position (list order) feeds UpdateContent, and index (section number) builds the key path.
    const int index = FindModem(manager, name, &position);
    if (index < 0)
        throw ZelpError("no modem \"" + TextEscape::Escape(name) + "\" (zelp modem list shows them)");
    // The port is read before the deletion below removes the section it comes from.
    manager.UpdateContent(position);
    const std::string com = manager.GetComPort().Str();
    const std::string sectionPath = std::string(kModemSections) + "\\" + Padded(index);
    {
        Key classKey(kModemSections, false);
        // Settings is deleted first because a key with subkeys cannot be deleted. A missing
        // Settings (ERROR_FILE_NOT_FOUND) is tolerated, but the section itself must delete with
        // success.
        if (!classKey || RegDeleteKeyA(classKey.Get(), (Padded(index) + "\\Settings").c_str()) > ERROR_FILE_NOT_FOUND ||
            RegDeleteKeyA(classKey.Get(), Padded(index).c_str()) != ERROR_SUCCESS)
            throw ZelpError("modem remove: cannot remove " + sectionPath + " (installed at the older place?)");
    }
    // The COM mapping goes with its last modem.
    bool stillUsed = false;
    // Compares the removed modem's port with every modem the manager lists at this point; any
    // match keeps the mapping.
    for (int n = 0, count = manager.GetModemCount(); n < count; ++n) {
        manager.UpdateContent(n);
        stillUsed = stillUsed || manager.GetComPort().Str() == com;
    }
    if (!stillUsed) {
        Key map(kSerialMap, false);
        // Every path mapped to that COM name is dropped, and a failed value delete is ignored.
        for (const auto& [path, mapped] : SerialMap())
            if (mapped == com && map)
                RegDeleteValueA(map.Get(), path.c_str());
    }
    m_out << "removed " << TextEscape::Escape(name) << "\n";
    return 0;
}

int ModemCommand::RunTest(const Test& test)
{
    CModemManager manager;
    const int count = manager.GetModemCount();
    int position = 0;
    // position stays 0 when no name is given and exactly one modem is installed.
    if (test.name) {
        if (FindModem(manager, *test.name, &position) < 0)
            throw ZelpError("no modem \"" + TextEscape::Escape(*test.name) + "\" (zelp modem list shows them)");
    } else if (count == 0) {
        throw ZelpError("no modem is installed (zelp modem add installs one)");
    } else if (count > 1) {
        if (!SettingsCommand::HasDisplay())
            throw ZelpError::Usage("modem test: " + std::to_string(count) +
                                   " modems are installed: name one (zelp modem list shows them)");
        // A person at a display picks one in the pick dialog, shown as the settings window shows
        // its pages.
        m_out.flush();
        // Earlier output is flushed so it appears before the dialog. The dialog works on the same
        // manager, and GetChosen returns a list position as UpdateContent takes it.
        CModemPickDialog pick(&manager, true);
        const int answer = QtModal::Run(pick);
        // -1 means the dialog could not be shown at all, as opposed to the user cancelling it.
        if (answer == -1)
            throw ZelpError("modem test: the modem pick dialog cannot be shown; name the modem instead");
        if (answer != IDOK || pick.GetChosen() < 0)
            throw ZelpError("modem test: no modem chosen");
        position = pick.GetChosen();
    }
    manager.UpdateContent(position);
    const std::string com = manager.GetComPort().Str();
    // The device path is resolved from the port only for the header line.
    const std::string device = DevicePath(com);
    m_out << "modem " << TextEscape::Escape(manager.GetModemName(manager.GetModemIndex()).Str()) << " on "
          << TextEscape::Escape(com) << " (" << (device.empty() ? std::string("not mapped to a device") : TextEscape::Escape(device))
          << ")" << std::endl;
    // Each line the modem sends is printed escaped and flushed at once, so a slow dial shows
    // progress.
    ModemProbe probe([this](const std::string& line) { m_out << TextEscape::Escape(line) << std::endl; });
    ModemProbe::Outcome outcome = probe.Run(manager, test.number, test.pulse);
    if (!outcome.ok) {
        // A failed test prints its one-line reason to stderr and returns the failure status
        // instead of throwing.
        std::cerr << "zelp: modem test failed: " << outcome.reason << std::endl;
        return ZelpError::FailureStatus;
    }
    m_out << "modem test passed" << std::endl;
    return 0;
}
