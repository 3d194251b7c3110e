// Loads the transport plug-in at run time and finds the exports the host calls, by their plain
// names: OnLoadEx, Init, Close, Check, Cancel, Send, PrepareConfig, OnOk, OnSave, OnRestore,
// PrepareExit and OnClose. The library is opened with RTLD_NOW | RTLD_LOCAL, so a library with
// unresolved symbols fails here and not in the middle of a run; it is closed by the destructor.
//
// The constructor throws ZelpError for a file that does not exist, one that cannot be loaded
// (with the loader's reason) and one that lacks an export. Use from one thread.
#pragma once

#include <optional>
#include <string>

#include "platform/CMapStringToString.h"
#include "platform/CString.h"
#include "platform/CFrameWnd.h"
#include "platform/WinTypes.h"

class PluginLoader {
public:
    struct Exports {
        void (*OnLoadEx)(CFrameWnd* frame, UINT msgHost, HKEY settingsKey) = nullptr;
        void (*Init)(CString& game) = nullptr;
        void (*Close)(CString& game) = nullptr;
        void (*Check)() = nullptr;
        void (*Cancel)() = nullptr;
        void (*Send)(CMapStringToString& message) = nullptr;
        void (*PrepareConfig)(CString& game) = nullptr;
        void (*OnOk)(CString& game) = nullptr;
        void (*OnSave)(CString& game, CMapStringToString& settings, CString& tag, DWORD& version) = nullptr;
        void (*OnRestore)(CString& game, CMapStringToString& settings, CString& tag, DWORD& version) = nullptr;
        DWORD (*PrepareExit)() = nullptr;
        void (*OnClose)() = nullptr;
    };

    // --plugin when given, else $ZELP_PLUGIN when set and not empty, else libPostrider.so in the
    // folder of the running zelp executable.
    static std::string Choose(const std::optional<std::string>& option);

    explicit PluginLoader(const std::string& path);
    ~PluginLoader();
    PluginLoader(const PluginLoader&) = delete;
    PluginLoader& operator=(const PluginLoader&) = delete;

    const Exports& Get() const { return m_exports; }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
    void* m_library = nullptr;
    Exports m_exports;
};
