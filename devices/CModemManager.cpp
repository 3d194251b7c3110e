/*
 * Finds installed modems by probing registry indices 0 to 255 under two section roots, and
 * composes each modem's AT commands from the values below its "Settings" key. UpdateContent maps a
 * count-based modem number to a registry index, then stores that modem's init, reset and dial
 * commands and its port name. The getters, GetDCB and GetComPort read this stored state, so they
 * have nothing to give until UpdateContent has found a modem. The port name is "AttachedTo" or,
 * failing that, found by a depth-first search of the device trees for a key whose description
 * matches the modem's. Every key opened here is closed before the call returns.
 */
#include "devices/CModemManager.h"

#include "devices/CModemPickDialog.h"

#include <cstring>
#include <vector>

namespace {
constexpr int kMaxModems = 256;
constexpr int kMaxSearchPort = 8;
// Bytes copied from the stored "DCB" value, and the length then written into the caller's DCB.
constexpr DWORD kDcbSize = 28;
// Bounds the recursion of ScanRegistrySection; keys deeper than this are not searched.
constexpr int kMaxTreeDepth = 32;
const char kModemSections[] = "SYSTEM\\CurrentControlSet\\Services\\Class\\Modem\\";
const char kClassSections[] = "SYSTEM\\CurrentControlSet\\Control\\Class\\";
const char kModemClass[] = "{4D36E96D-E325-11CE-BFC1-08002BE10318}";
const char* const kDeviceTrees[] = {"Enum", "SYSTEM\\CurrentControlSet\\Enum"};

// Tests that a key exists and is readable by opening it and closing it at once.
bool CanOpen(const CString& key)
{
    HKEY opened;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, key.GetString(), 0, KEY_READ, &opened) != ERROR_SUCCESS)
        return false;
    RegCloseKey(opened);
    return true;
}

// The text before the last '#', without trailing blanks; the whole text when it has no '#'.
CString WithoutInstanceSuffix(CString text)
{
    // Example: "Standard Modem #2" loses " #2" and the blank before it, giving "Standard Modem";
    // only the last '#' counts.
    int hash = text.ReverseFind('#');
    if (hash >= 0) {
        text = text.Left(hash);
        text.TrimRight();
    }
    return text;
}

// One REG_SZ value of an open key, empty when missing.
CString TextValue(HKEY key, const char* value)
{
    // The first query only learns the type and size; a missing, non-string or zero-size value
    // gives the empty text before any buffer is made.
    DWORD type = 0, size = 0;
    if (RegQueryValueExA(key, value, nullptr, &type, nullptr, &size) != ERROR_SUCCESS || type != REG_SZ || size == 0)
        return CString();
    CString text;
    char* buffer = text.GetBuffer(static_cast<int>(size));
    if (RegQueryValueExA(key, value, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS)
        size = 0;
    // strnlen bounds the length by the bytes read, so a value stored without a terminator is not
    // read past its end; a failed second read gives the empty text.
    text.ReleaseBuffer(static_cast<int>(strnlen(buffer, size)));
    return text;
}
} // namespace

CModemManager::CModemManager() = default;

CModemManager::CModemManager(const CModemManager& other) { *this = other; }

CModemManager& CModemManager::operator=(const CModemManager& other)
{
    if (this == &other)
        return *this;
    // The pick dialog pointer is not copied, so each object deletes only the dialog it made
    // itself.
    m_initCommand = other.m_initCommand;
    m_resetCommand = other.m_resetCommand;
    m_pulseDialCommand = other.m_pulseDialCommand;
    m_toneDialCommand = other.m_toneDialCommand;
    m_portName = other.m_portName;
    m_modemIndex = other.m_modemIndex;
    m_searchCounter = other.m_searchCounter;
    return *this;
}

CModemManager::~CModemManager() { delete m_pickDialog; }

void CModemManager::CreateConfig(CWnd* parent)
{
    // The previous dialog is deleted first, so the manager never holds more than one.
    delete m_pickDialog;
    m_pickDialog = nullptr;
    auto* dialog = new CModemPickDialog(this);
    // The template is the library's own and well formed, so creating a fresh dialog succeeds.
    dialog->Create(parent);
    m_pickDialog = dialog;
}

const CString CModemManager::GetProfileStringA(const char* key, const char* value, const char* defaultText, HKEY root)
{
    HKEY opened;
    if (RegOpenKeyExA(root, key, 0, KEY_READ, &opened) != ERROR_SUCCESS)
        return CString(defaultText);
    DWORD type = 0, size = 0;
    // A missing or non-string value gives the default, but a present empty string gives the empty
    // text, not the default.
    bool present = RegQueryValueExA(opened, value, nullptr, &type, nullptr, &size) == ERROR_SUCCESS && type == REG_SZ;
    CString text = present ? TextValue(opened, value) : CString(defaultText);
    RegCloseKey(opened);
    return text;
}

CString CModemManager::GetPaddedIndex(int index)
{
    CString padded;
    padded.Format("%04d", index);
    return padded;
}

CString CModemManager::GetModemClassGUID() { return CString(kModemClass); }

CString CModemManager::GetModemRegistrySection(int index)
{
    if (index < 0 || index >= kMaxModems)
        return CString();
    // The Services root is tried before the Control root; the result is empty when neither section
    // opens.
    CString section = CString(kModemSections) + GetPaddedIndex(index);
    if (CanOpen(section))
        return section;
    section = CString(kClassSections) + GetModemClassGUID() + "\\" + GetPaddedIndex(index);
    if (CanOpen(section))
        return section;
    return CString();
}

CString CModemManager::Setting(int index, const char* value)
{
    CString section = GetModemRegistrySection(index);
    if (section.IsEmpty())
        return CString();
    return GetProfileStringA(section + "\\Settings", value, "", HKEY_LOCAL_MACHINE);
}

const CString CModemManager::GetModemName(int index)
{
    CString section = GetModemRegistrySection(index);
    if (section.IsEmpty())
        return CString();
    return GetProfileStringA(section, "Model", "", HKEY_LOCAL_MACHINE);
}

int CModemManager::NumToIndex(int n)
{
    if (n < 0)
        return -1;
    // found counts only installed modems, with the same filter as GetModemCount. Example: index 0
    // empty, index 1 an "IP Virtual Modem", index 2 a model: n = 0 gives 2, and n = 1 gives the
    // next installed one or -1.
    for (int index = 0, found = 0; index < kMaxModems; ++index) {
        CString model = GetModemName(index);
        if (model.IsEmpty() || model.Find("IP Virtual Modem") >= 0)
            continue;
        if (found++ == n)
            return index;
    }
    return -1;
}

int CModemManager::GetModemCount()
{
    int count = 0;
    for (int index = 0; index < kMaxModems; ++index) {
        CString model = GetModemName(index);
        if (!model.IsEmpty() && model.Find("IP Virtual Modem") < 0)
            ++count;
    }
    return count;
}

void CModemManager::UpdateContent(int n)
{
    // Each call probes up to 256 registry indices and reads every command part afresh.
    m_modemIndex = NumToIndex(n);
    if (m_modemIndex < 0)
        return;
    m_initCommand = GetModemInitString(m_modemIndex, 0);
    m_resetCommand = GetModemResetString(m_modemIndex);
    m_toneDialCommand = GetModemDialPrefix(m_modemIndex, "Tone");
    m_pulseDialCommand = GetModemDialPrefix(m_modemIndex, "Pulse");
    m_portName = GetModemPortName(m_modemIndex);
}

int CModemManager::GetModemHasSpeaker(int index)
{
    return !Setting(index, "SpeakerMode_Dial").IsEmpty() && !Setting(index, "SpeakerMode_OFF").IsEmpty() ? TRUE
                                                                                                           : FALSE;
}

int CModemManager::GetModemVolumeLevelsCount(int index)
{
    int count = 0;
    for (const char* level : {"SpeakerVolume_Low", "SpeakerVolume_Med", "SpeakerVolume_High"})
        if (!Setting(index, level).IsEmpty())
            ++count;
    return count;
}

const CString CModemManager::GetModemInitString(int index, int speaker)
{
    CString init = Setting(index, "Prefix");
    CString timer = Setting(index, "CallSetupFailTimer");
    timer.Replace("<#>", "60");
    CString inactivity = Setting(index, "InactivityTimeout");
    inactivity.Replace("<#>", "0");
    init += timer;
    init += inactivity;
    // Speaker -1 or a modem lacking either speaker mode adds nothing. With volume levels, 1 to 3
    // add that volume and the dial mode; without them only 1 adds the dial mode. 2, 3 without
    // levels and any value above 3 add nothing. Entry 0 of kVolumes is never read.
    if (speaker != -1 && GetModemHasSpeaker(index)) {
        const bool levels = GetModemVolumeLevelsCount(index) > 0;
        static const char* const kVolumes[] = {nullptr, "SpeakerVolume_Low", "SpeakerVolume_Med", "SpeakerVolume_High"};
        if (speaker == 0) {
            init += Setting(index, "SpeakerMode_OFF");
        } else if (speaker >= 1 && speaker <= 3) {
            if (levels)
                init += Setting(index, kVolumes[speaker]) + Setting(index, "SpeakerMode_Dial");
            else if (speaker == 1)
                init += Setting(index, "SpeakerMode_Dial");
        }
    }
    for (const char* part : {"ErrorControl_On", "Compression_On", "FlowControl_Hard", "Modulation_CCITT", "Blind_Off"})
        init += Setting(index, part);
    // Because of this suffix the init command is never empty, even for an index with no registry
    // section.
    init += "V1";
    init += "<cr>";
    return init;
}

const CString CModemManager::GetModemResetString(int index)
{
    CString section = GetModemRegistrySection(index);
    if (section.IsEmpty())
        return CString();
    CString reset = GetProfileStringA(section, "Reset", "", HKEY_LOCAL_MACHINE);
    // Any letter case of "NONE" counts as having no reset command.
    if (reset.CompareNoCase("NONE") == 0)
        reset.Empty();
    return reset;
}

const CString CModemManager::GetModemDialPrefix(int index, const char* mode)
{
    CString dial;
    for (const char* part : {"Prefix", "SpeakerMode_Dial", "SpeakerVolume_Med", "DialPrefix"})
        dial += Setting(index, part);
    dial += Setting(index, mode);
    // Likewise the dial command always holds at least "<#><cr>".
    dial += "<#><cr>";
    return dial;
}

CString CModemManager::GetModemPortName(int index)
{
    CString section = GetModemRegistrySection(index);
    if (section.IsEmpty())
        return CString();
    // A stored "AttachedTo" wins; the device-tree search runs only without it.
    CString attached = GetProfileStringA(section, "AttachedTo", "", HKEY_LOCAL_MACHINE);
    if (!attached.IsEmpty())
        return attached;
    CString description = WithoutInstanceSuffix(GetProfileStringA(section, "DriverDesc", "", HKEY_LOCAL_MACHINE));
    if (description.IsEmpty())
        return CString();
    // Trees are searched in order, each first by "DeviceDesc" and then by "FriendlyName"; the
    // first non-empty "PORTNAME" wins.
    for (const char* tree : kDeviceTrees) {
        for (const char* match : {"DeviceDesc", "FriendlyName"}) {
            CString port = ScanRegistrySection(tree, match, description, "PORTNAME", HKEY_LOCAL_MACHINE);
            if (!port.IsEmpty())
                return port;
        }
    }
    return CString();
}

CString CModemManager::ScanRegistrySection(const char* key, const char* matchValue, const CString& text,
                                           const char* resultValue, HKEY root, int depth)
{
    HKEY opened;
    // Key names are relative to root: the recursion passes each opened key as the next root,
    // together with a subkey's name.
    if (depth > kMaxTreeDepth || RegOpenKeyExA(root, key, 0, KEY_READ, &opened) != ERROR_SUCCESS)
        return CString();
    CString answer;
    CString matched = TextValue(opened, matchValue);
    // The key's value loses its '#' suffix before an exact, case-sensitive comparison with the
    // modem's description.
    if (!matched.IsEmpty() && WithoutInstanceSuffix(matched) == text)
        answer = TextValue(opened, resultValue);
    // Subkeys are searched depth-first until one yields an answer or enumeration fails. A matching
    // key whose result value is empty still has its subkeys searched.
    for (DWORD i = 0; answer.IsEmpty(); ++i) {
        char name[MAX_PATH + 1];
        // Reset on every pass because RegEnumKeyExA overwrites it with the returned name's length.
        DWORD length = sizeof name;
        if (RegEnumKeyExA(opened, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        answer = ScanRegistrySection(name, matchValue, text, resultValue, opened, depth + 1);
    }
    RegCloseKey(opened);
    return answer;
}

const CString CModemManager::GetINIT() const { return m_initCommand; }
const CString CModemManager::GetRESET() const { return m_resetCommand; }
const CString CModemManager::GetDIALTONE() const { return m_toneDialCommand; }
const CString CModemManager::GetDIALPULSE() const { return m_pulseDialCommand; }

void CModemManager::GetDCB(DCB& dcb)
{
    // With no modem chosen (index -1) the section is empty and dcb is left untouched.
    CString section = GetModemRegistrySection(m_modemIndex);
    if (section.IsEmpty())
        return;
    HKEY opened;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, section.GetString(), 0, KEY_READ, &opened) != ERROR_SUCCESS)
        return;
    DWORD type = 0, size = 0;
    std::vector<BYTE> bytes;
    LONG result = RegQueryValueExA(opened, "DCB", nullptr, &type, nullptr, &size);
    if (result == ERROR_SUCCESS && type == REG_BINARY) {
        bytes.resize(size);
        result = RegQueryValueExA(opened, "DCB", nullptr, &type, bytes.data(), &size);
    }
    RegCloseKey(opened);
    if (result != ERROR_SUCCESS || type != REG_BINARY)
        return;
    // A shorter value fills only its own bytes. The length is set to 28 anyway, which
    // CModem::Connect takes as a stored DCB instead of its default mode.
    std::memcpy(&dcb, bytes.data(), size < kDcbSize ? size : kDcbSize);
    dcb.DCBlength = kDcbSize;
}

const CString CModemManager::GetComPort() const
{
    // A non-zero search counter overrides the port name that was found.
    if (m_searchCounter != 0) {
        CString port;
        port.Format("COM%d", m_searchCounter);
        return port;
    }
    return m_portName;
}

int CModemManager::NextPort()
{
    // Example: the first call makes "COM1" and returns TRUE; the ninth makes the counter 9 and
    // returns FALSE. NextPort only ever increments the counter.
    ++m_searchCounter;
    return m_searchCounter <= kMaxSearchPort ? TRUE : FALSE;
}
