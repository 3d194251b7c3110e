/*
 * Provides the host's entry points, each forwarding to the manager, its Directory or
 * ConversionMenu inside GuardedVoid. GuardedVoid swallows every exception except a thread
 * cancellation. Results come back through captured locals, which keep their defaults when the call
 * throws. OnLoadEx loads the connection settings before starting the threads, and OnClose stops
 * the threads before saving the settings. The macro at the end adds plain-named aliases for
 * fourteen of the functions.
 */
#include "plugin/Exports.h"

#include <exception>

#include "platform/ThreadCancelled.h"
#include "plugin/CTransportManager.h"
#include "plugin/codepage/ConversionMenu.h"
#include "plugin/config/ConfigPages.h"

namespace {

// Keeps exceptions on this side of the boundary. A thread cancellation is the layer's own
// unwinding and must go on.
template <typename Call>
void GuardedVoid(Call call)
{
    try {
        call();
    } catch (const ThreadCancelled&) {
        // Swallowing a cancellation would stop the layer's unwinding of the thread.
        throw;
    } catch (...) {
    }
}

} // namespace

void OnLoad(HWND hwndHost, UINT msgHost)
{
    GuardedVoid([&] { TheManager().StartUp(hwndHost, msgHost); });
}

void OnLoadEx(CFrameWnd* frame, UINT msgHost, HKEY settingsKey)
{
    if (frame == nullptr)
        return;
    GuardedVoid([&] {
        // Loaded before StartUp, so the threads' first reads of the live settings see the stored
        // values.
        TheManager().LoadConnectionSettings(settingsKey);
        TheManager().StartUp(frame->GetSafeHwnd(), msgHost);
    });
}

void Init(CString& game) { GuardedVoid([&] { TheManager().RequestInit(game); }); }
void Close(CString& game) { GuardedVoid([&] { TheManager().RequestClose(game); }); }
void Check() { GuardedVoid([] { TheManager().RequestCheck(); }); }
void Cancel() { GuardedVoid([] { TheManager().RequestCancel(); }); }
void Send(CMapStringToString& message) { GuardedVoid([&] { TheManager().RequestSend(message); }); }
void PrepareConfig(CString& game) { GuardedVoid([&] { TheManager().PrepareConfig(game); }); }

void CreateConfigDialog(CTreeCtrl* tree, CString& game)
{
    GuardedVoid([&] {
        // Without a worker nothing is prepared, and pages would edit a stale copy.
        if (!TheManager().IsWorkerRunning())
            return;
        TheManager().PrepareConfig(game);
        if (tree != nullptr)
            ConfigPages::Insert(*tree, TheManager());
    });
}

void OnOk(CString& game) { GuardedVoid([&] { TheManager().ApplyConfig(game); }); }

void OnSave(CString& game, CMapStringToString& settings, CString& tag, DWORD& version)
{
    GuardedVoid([&] {
        // The tag and version are set even if the worker is not running or the save throws.
        tag = POSTRIDER_SETTINGS_TAG;
        version = PostriderSettingsVersion;
        TheManager().SaveSettings(game, settings);
    });
}

void OnRestore(CString& game, CMapStringToString& settings, CString& tag, DWORD& version)
{
    // Accepts only a matching tag and a version no newer than this one: 100 or 90 pass, and 101 is
    // ignored.
    if (tag != POSTRIDER_SETTINGS_TAG || version > PostriderSettingsVersion)
        return;
    GuardedVoid([&] { TheManager().RestoreSettings(game, settings); });
}

DWORD PrepareExit()
{
    GuardedVoid([] { TheManager().Stop(); });
    // Always returns 0, including when Stop throws.
    return 0;
}

void OnClose()
{
    GuardedVoid([] {
        TheManager().Stop();
        // Saves the live copy once the threads have been stopped.
        TheManager().SaveConnectionSettings();
    });
}

void BeginAccessNGL(HWND window)
{
    GuardedVoid([&] {
        // The copy gives Begin the server list and port without holding LiveSettingsLock.
        const ConnectionSettings live = TheManager().LiveSettings();
        TheManager().Directory.Begin(window, live.Servers, live.ServersPort);
    });
}

void EndAccessNGL() { GuardedVoid([] { TheManager().Directory.End(); }); }

int LoginToSuspendedGame(int index, CString& game, CString& player, CString& password, CString& server,
                         unsigned int& port)
{
    // Stays 0 when Login throws.
    int result = 0;
    GuardedVoid([&] { result = TheManager().Directory.Login(index, game, player, password, server, port); });
    return result;
}

void OnMakeConvertMenu(CStringList& items)
{
    GuardedVoid([&] { ConversionMenu::AppendEntries(items); });
}

int ConvertMessage(CString& entry, CString& text)
{
    // Stays 1 when Convert throws.
    int result = 1;
    GuardedVoid([&] { result = ConversionMenu::Convert(entry, text); });
    return result;
}

// Plain-name aliases: the host may look these up without the C++ decoration.
#define PLAIN_ALIAS(ret, plain, params, args) \
    POSTRIDER_API ret plain##Alias params __asm__(#plain); \
    ret plain##Alias params { return plain args; }

// Each alias is an extern "C" function whose asm label gives the symbol the plain name, and it
// forwards its arguments to the decorated function.
PLAIN_ALIAS(void, OnLoad, (HWND h, UINT m), (h, m))
PLAIN_ALIAS(void, OnLoadEx, (CFrameWnd* f, UINT m, HKEY k), (f, m, k))
PLAIN_ALIAS(void, Init, (CString& g), (g))
PLAIN_ALIAS(void, Close, (CString& g), (g))
PLAIN_ALIAS(void, Check, (), ())
PLAIN_ALIAS(void, Cancel, (), ())
PLAIN_ALIAS(void, Send, (CMapStringToString& m), (m))
PLAIN_ALIAS(void, PrepareConfig, (CString& g), (g))
PLAIN_ALIAS(void, CreateConfigDialog, (CTreeCtrl* t, CString& g), (t, g))
PLAIN_ALIAS(void, OnOk, (CString& g), (g))
PLAIN_ALIAS(void, OnSave, (CString& g, CMapStringToString& s, CString& t, DWORD& v), (g, s, t, v))
PLAIN_ALIAS(void, OnRestore, (CString& g, CMapStringToString& s, CString& t, DWORD& v), (g, s, t, v))
PLAIN_ALIAS(DWORD, PrepareExit, (), ())
PLAIN_ALIAS(void, OnClose, (), ())
