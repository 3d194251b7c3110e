// A stand-in transport plug-in for the host's tests: it exports the plain names zelp looks up,
// writes every call it gets to the file named by ZELP_PROBE_LOG (one line per call, values
// escaped with TextEscape), and answers like the real plug-in does, through the host window.
//
// Per game, the setting Probe says what becomes of a message handed over with Send:
//   (empty)   a thread of its own reports it delivered: state 3, "sent", a status text, state 1
//   fail      a thread of its own reports a failure: state 12 and "Error delivering ..."
//   silent    nothing happens, as for a connection type without a transport
// Check and Cancel report the status texts "probe check" and "probe cancel". OnLoadEx also logs
// where the host pointed the remote-access library (its two environment variables).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "host/TextEscape.h"
#include "platform/CTreeCtrl.h"
#include "platform/CFrameWnd.h"
#include "platform/CMapStringToString.h"
#include "platform/CString.h"
#include "platform/Handle.h"
#include "platform/Threads.h"
#include "platform/Wait.h"
#include "platform/WindowMessages.h"
#include "plugin/HostProtocol.h"

#define PROBE_API extern "C" __attribute__((visibility("default")))

namespace {

struct Delivery {
    std::string game;
    std::string id;
    std::string turn;
    bool fail = false;
};

// Set by OnLoadEx before any delivery thread starts; the exports run on the host's thread only.
HWND g_window = nullptr;
UINT g_message = 0;
std::map<std::string, std::string> g_modes;
std::vector<HANDLE> g_threads;

std::string Escaped(const CString& text) { return TextEscape::Escape(text.View(), ";"); }

void Log(const std::string& line)
{
    const char* path = std::getenv("ZELP_PROBE_LOG");
    if (path == nullptr || *path == '\0')
        return;
    if (FILE* file = std::fopen(path, "ab")) {
        std::fputs((line + "\n").c_str(), file);
        std::fclose(file);
    }
}

void Status(const std::string& text)
{
    SendMessageA(g_window, g_message, HostCode::NotifyStatus, reinterpret_cast<LPARAM>(text.c_str()));
}

void State(DWORD state) { SendMessageA(g_window, g_message, HostCode::NotifyState, static_cast<LPARAM>(state)); }

DWORD Deliver(LPVOID argument)
{
    const std::unique_ptr<Delivery> delivery(static_cast<Delivery*>(argument));
    if (delivery->fail) {
        State(StateFailed | StateError);
        Status("Error delivering message \"" + delivery->id + "\".");
        return 0;
    }
    State(StateReady | StateBusy);
    CMapStringToString sent;
    sent[CString("GameName")] = CString(delivery->game);
    sent[CString("ID")] = CString(delivery->id);
    sent[CString("Turn")] = CString(delivery->turn);
    SendMessageA(g_window, g_message, HostCode::NotifySent, reinterpret_cast<LPARAM>(&sent));
    Status("The message \"" + delivery->id + "\" was sent successfully.");
    State(StateReady);
    return 0;
}

// Waiting in the layer handles the notifications the threads still send to the host's window.
void JoinDeliveries()
{
    for (HANDLE thread : g_threads) {
        WaitForSingleObject(thread, INFINITE);
        CloseHandle(thread);
    }
    g_threads.clear();
}

} // namespace

PROBE_API void OnLoadEx(CFrameWnd* frame, UINT message, HKEY)
{
    g_window = frame->GetSafeHwnd();
    g_message = message;
    Log("OnLoadEx");
    // Where the host pointed the remote-access library.
    std::string environment = "Environment";
    for (const char* name : {"POSTRIDER_RAS_STATE", "POSTRIDER_RASAPI32"}) {
        const char* value = std::getenv(name);
        environment += std::string(" ") + name + "=" + (value != nullptr ? value : "(unset)");
    }
    Log(environment);
    // ZELP_PROBE_STRAY_THREAD: a thread that never ends and keeps running the probe's own code,
    // as a plug-in thread stuck outside any wait would.
    if (const char* stray = std::getenv("ZELP_PROBE_STRAY_THREAD"); stray != nullptr && *stray != '\0') {
        HANDLE thread = CreateThread(nullptr, 0, [](LPVOID) -> DWORD {
            for (volatile unsigned long spins = 0;; ++spins)
                usleep(1000);
            return 0;
        }, nullptr, 0, nullptr);
        CloseHandle(thread);
    }
    Status("Ready");
    State(StateReady);
}

PROBE_API void Init(CString& game) { Log("Init " + Escaped(game)); }
PROBE_API void Close(CString& game) { Log("Close " + Escaped(game)); }

PROBE_API void Check()
{
    Log("Check");
    Status("probe check");
}

PROBE_API void Cancel()
{
    Log("Cancel");
    Status("probe cancel");
}

PROBE_API void Send(CMapStringToString& message)
{
    const CString game = message[CString("GameName")];
    const CString id = message[CString("ID")];
    const CString turn = message[CString("Turn")];
    const CString body = message[CString("Body")];
    Log("Send GameName=" + Escaped(game) + ";ID=" + Escaped(id) + ";Turn=" + Escaped(turn) + ";Body=" + Escaped(body));
    const std::string mode = g_modes[game.Str()];
    if (mode == "silent")
        return;
    auto* delivery = new Delivery{game.Str(), id.Str(), turn.Str(), mode == "fail"};
    if (HANDLE thread = CreateThread(nullptr, 0, &Deliver, delivery, 0, nullptr))
        g_threads.push_back(thread);
    else
        delete delivery;
}

PROBE_API void PrepareConfig(CString& game) { Log("PrepareConfig " + Escaped(game)); }
PROBE_API void CreateConfigDialog(CTreeCtrl*, CString& game) { Log("CreateConfigDialog " + Escaped(game)); }
PROBE_API void OnOk(CString& game) { Log("OnOk " + Escaped(game)); }

PROBE_API void OnSave(CString& game, CMapStringToString&, CString& tag, DWORD& version)
{
    Log("OnSave " + Escaped(game));
    tag = "SK";
    version = 100;
}

PROBE_API void OnRestore(CString& game, CMapStringToString& settings, CString& tag, DWORD& version)
{
    Log("OnRestore " + Escaped(game));
    CString mode;
    settings.Lookup(CString("Probe"), mode);
    g_modes[game.Str()] = mode.Str();
}

PROBE_API DWORD PrepareExit()
{
    Log("PrepareExit");
    JoinDeliveries();
    return 0;
}

PROBE_API void OnClose()
{
    Log("OnClose");
    JoinDeliveries();
}
