// The functions the host calls. Each is exported under its C++ (decorated) name; the fourteen
// that the host may also look up by plain name have an extern "C" alias as well.
// No exception ever leaves one of them.
#pragma once

#include "platform/CMapStringToString.h"
#include "platform/CString.h"
#include "platform/CStringList.h"
#include "platform/CFrameWnd.h"
#include "platform/CTreeCtrl.h"
#include "platform/WinTypes.h"

#define POSTRIDER_API __attribute__((visibility("default")))

POSTRIDER_API void OnLoad(HWND hwndHost, UINT msgHost);
POSTRIDER_API void OnLoadEx(CFrameWnd* frame, UINT msgHost, HKEY settingsKey);
POSTRIDER_API void Init(CString& game);
POSTRIDER_API void Close(CString& game);
POSTRIDER_API void Check();
POSTRIDER_API void Cancel();
POSTRIDER_API void Send(CMapStringToString& message);
POSTRIDER_API void PrepareConfig(CString& game);
POSTRIDER_API void CreateConfigDialog(CTreeCtrl* tree, CString& game);
POSTRIDER_API void OnOk(CString& game);
POSTRIDER_API void OnSave(CString& game, CMapStringToString& settings, CString& tag, DWORD& version);
POSTRIDER_API void OnRestore(CString& game, CMapStringToString& settings, CString& tag, DWORD& version);
POSTRIDER_API DWORD PrepareExit();
POSTRIDER_API void OnClose();
// The new-games list (plugin/directory/GameDirectory.h): entries reach `window` as WM_COPYDATA
// until EndAccessNGL, which returns within one 2-second wait normally and after 60 s at most.
POSTRIDER_API void BeginAccessNGL(HWND window);
POSTRIDER_API void EndAccessNGL();
// Joins entry `index` of the current access; returns non-zero when the server welcomed the
// player. Dispatches the calling thread's main-window messages while it waits, and fails when the
// server closes the connection or has not answered within 20 s.
POSTRIDER_API int LoginToSuspendedGame(int index, CString& game, CString& player, CString& password,
                                       CString& server, unsigned int& port);
POSTRIDER_API void OnMakeConvertMenu(CStringList& items);
POSTRIDER_API int ConvertMessage(CString& entry, CString& text);

// Tag and version of the settings map this plug-in writes and accepts.
#define POSTRIDER_SETTINGS_TAG "SK"
constexpr DWORD PostriderSettingsVersion = 100;
