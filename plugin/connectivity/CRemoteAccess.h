// The plug-in's use of the remote-access library: whether a line is up, dialling a phone-book
// entry, hanging up every line. The library is loaded and freed by the transport manager, which
// hands its module handle over; every function is looked up by name at each use, so a missing
// library or function only disables what needs it:
// - no library, or no RasEnumConnectionsA: the network always counts as up (IsDialupUp TRUE),
//   HangUpAll does nothing;
// - RasGetEntryDialParamsA, RasGetEntryPropertiesA or RasDialA missing: DialEntry fails without
//   a status text; RasHangUpA missing: nothing is hung up.
//
// Status texts ("Dialing...", "Hangup.") are POSTED to the host window, not sent: they point to
// static texts that stay valid until the host's pump takes them, and a host that does not answer
// never holds up the dialling. A host sees them through its message loop, in order among
// themselves; a host that is blocked sees them when it pumps again.
//
// Thread safety: the module handle is set before the dial-up thread starts and cleared after it
// has ended (a thread that outlives its stop keeps the library loaded); IsDialupUp, DialEntry and HangUpAll run on the dial-up thread only (they share the
// three buffers below).
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>

#include "platform/CString.h"
#include "platform/CStringList.h"
#include "platform/Modules.h"
#include "platform/WinTypes.h"
#include "ras/RasApi.h"

class HostNotifier;

class CRemoteAccess {
public:
    explicit CRemoteAccess(const HostNotifier& host);
    ~CRemoteAccess();
    CRemoteAccess(const CRemoteAccess&) = delete;
    CRemoteAccess& operator=(const CRemoteAccess&) = delete;

    // Borrowed: the manager loads and frees the library. Null: no library.
    void SetModule(HMODULE module) { m_module.store(module); }
    HMODULE Module() const { return m_module.load(); }

    // TRUE when a remote-access connection is up, and also when the library or its
    // RasEnumConnectionsA is missing, or the enumeration fails (more than one connection fails
    // it too). FALSE when no connection is up, or memory runs out.
    BOOL IsDialupUp();

    // Dials `entry` with its stored credentials and phone number; returns only when the line is
    // up (TRUE) or dialling has failed (FALSE). Posts "Dialing..." just before dialling and
    // "Hangup." when the dial fails, then hangs up the half-made connection. FALSE without a text
    // for an empty or over-long name, an unknown entry, a missing function, or entry details the library
    // cannot give within reason.
    BOOL DialEntry(const CString& entry);

    // Appends the name of every entry of the default phone book to `names`, in the library's
    // order: asks with room for one entry, then once more with the size the library says it
    // needs (ERROR_BUFFER_TOO_SMALL). FALSE, nothing appended, when the library or its
    // RasEnumEntriesA is missing, or it fails or claims an unbelievable size. Any thread: it
    // uses no shared buffer.
    BOOL ListEntries(CStringList& names) const;

    // Posts "Hangup." and hangs up every connection the library lists, in its order, without
    // waiting for them to end. FALSE when RasEnumConnectionsA or RasHangUpA is missing or the
    // enumeration fails; then nothing is hung up.
    BOOL HangUpAll();

    static constexpr const char* DialingText = "Dialing...";
    static constexpr const char* HangupText = "Hangup.";
    // How often HangUpAll enlarges its list when lines come up between two enumerations.
    static constexpr int EnumerationAttempts = 4;

private:
    template <class Proc>
    Proc Find(const char* name) const
    {
        const HMODULE module = m_module.load();
        return module == nullptr ? nullptr : reinterpret_cast<Proc>(GetProcAddress(module, name));
    }
    // Replaces the connection list by `count` zeroed entries; false when memory runs out.
    bool NewConnectionList(DWORD count);
    void PostStatus(const char* staticText) const;

    const HostNotifier& m_host;
    // Atomic because a dial-up thread that outlived its stop may still look up functions while
    // a new start-up hands over the next library.
    std::atomic<HMODULE> m_module{nullptr};

    // Reused by the operations; each frees the one it is about to refill.
    std::unique_ptr<RasConnectionEntry[]> m_connections;
    DWORD m_connectionCount = 0;
    std::unique_ptr<std::byte[]> m_entryProperties;
    std::unique_ptr<RasDialParameters> m_dialParameters;
};
