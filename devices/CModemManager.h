// CModemManager: the modems installed on the system, read from the registry below
// HKEY_LOCAL_MACHINE (the layer's machine registry, Registry.h) at the places a modem installation
// writes them, and the AT commands and port name composed for the chosen one.
//
// Modem sections: "SYSTEM\CurrentControlSet\Services\Class\Modem\NNNN", else
// "SYSTEM\CurrentControlSet\Control\Class\{4D36E96D-E325-11CE-BFC1-08002BE10318}\NNNN" (NNNN =
// the registry index 0-255, four digits). An index is an installed modem when its "Model" is not
// empty and does not contain "IP Virtual Modem". Values: "Model", "AttachedTo", "DriverDesc",
// "Reset", binary "DCB"; below "Settings": the command parts the init and dial commands are
// composed of. A modem without "AttachedTo" is found by its description in the device tree
// ("Enum", then "SYSTEM\CurrentControlSet\Enum"; "DeviceDesc" or "FriendlyName" -> "PORTNAME").
//
// Commands keep "<#>" for the number and "<cr>" for a carriage return (CModem replaces both).
// In port search mode (NextPort) the port name is "COMn" with n counting 1 to 8.
//
// Failures: a missing key or value reads as the empty text; nothing is reported. The manager
// only reads the registry. Every call reads it afresh, so changes made meanwhile are seen.
//
// The pick dialog (CModemPickDialog, several modems: the user chooses one) is made by CreateConfig
// as a child page and owned by the manager until the next CreateConfig or the manager's end;
// copies and assignments never take it over.
//
// Thread safety: one thread at a time per object; separate objects may be used from any thread.
#pragma once

#include "devices/PortwellApi.h"
#include "platform/CString.h"
#include "platform/CommPort.h"
#include "platform/Registry.h"

class CModemPickDialog;
class CWnd;

class PORTWELL_API CModemManager {
public:
    CModemManager();
    CModemManager(const CModemManager& other);
    CModemManager& operator=(const CModemManager& other);
    ~CModemManager();

    // Number of installed modems.
    int GetModemCount();
    // "Model" of registry index `index`.
    const CString GetModemName(int index);
    // Registry index of the n-th installed modem (from 0); -1 when there is none.
    int NumToIndex(int n);
    // Chooses the n-th installed modem: composes its commands and finds its port. No such modem:
    // the modem index becomes -1 and nothing else changes.
    void UpdateContent(int n);

    // Init command: Prefix, the call set-up and inactivity timers (60 and 0), the speaker part
    // for `speaker` (-1 none, 0 off, 1 low, 2 medium, 3 high), error control, compression, hardware
    // flow, CCITT modulation, blind dialling off, then "V1<cr>".
    const CString GetModemInitString(int index, int speaker);
    // "Reset", empty when it reads "NONE" in any case.
    const CString GetModemResetString(int index);
    // Prefix, dial speaker mode, medium volume, DialPrefix, the value named `mode` ("Tone" or
    // "Pulse"), then "<#><cr>".
    const CString GetModemDialPrefix(int index, const char* mode);
    int GetModemHasSpeaker(int index);
    int GetModemVolumeLevelsCount(int index);

    const CString GetINIT() const;
    const CString GetRESET() const;
    const CString GetDIALTONE() const;
    const CString GetDIALPULSE() const;
    // Reads at most 28 bytes of the chosen modem's "DCB" value into `dcb` and sets its length
    // field to 28; without such a value `dcb` is left as it was.
    void GetDCB(DCB& dcb);
    // "COMn" with the search counter while it is not 0, otherwise the port name.
    const CString GetComPort() const;
    // Next port of the search: TRUE while the counter is at most 8.
    int NextPort();
    int IsSearchModemMode() const { return m_searchCounter; }
    int IsEmptyComName() const { return m_portName.IsEmpty() ? TRUE : FALSE; }
    // Registry index of the chosen modem, -1 when none.
    int GetModemIndex() const { return m_modemIndex; }

    // Deletes the pick dialog made before, if any, and makes a new one as a child page of
    // `parent` (may be null); its initialisation lists the installed modems and chooses the first.
    void CreateConfig(CWnd* parent);
    // The pick dialog made by CreateConfig, null before.
    CModemPickDialog* GetPickDialog() const { return m_pickDialog; }

private:
    const CString GetProfileStringA(const char* key, const char* value, const char* defaultText, HKEY root);
    CString ScanRegistrySection(const char* key, const char* matchValue, const CString& text, const char* resultValue,
                                HKEY root, int depth = 0);
    CString GetModemRegistrySection(int index);
    CString GetModemPortName(int index);
    CString GetPaddedIndex(int index);
    CString GetModemClassGUID();
    CString Setting(int index, const char* value);

    CModemPickDialog* m_pickDialog = nullptr;   // owned
    CString m_initCommand;
    CString m_resetCommand;
    CString m_pulseDialCommand;
    CString m_toneDialCommand;
    CString m_portName;
    int m_modemIndex = -1;
    int m_searchCounter = 0;
};
