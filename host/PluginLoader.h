// Loads the transport plug-in at run time and finds the exports the host calls.
//
// For a session (Purpose::Session) these are found by their plain names: OnLoadEx, Init, Close,
// Check, Cancel, Send, PrepareConfig, CreateConfigDialog, OnOk, OnSave, OnRestore, PrepareExit and
// OnClose. For the
// conversion commands (Purpose::Conversion) OnMakeConvertMenu and ConvertMessage are found by
// their C++ decorated names, since they have no plain alias; so are BeginAccessNGL, EndAccessNGL
// and LoginToSuspendedGame, which a session for the new-games list (Purpose::Games) needs as well
// as the session's; those names live in PluginLoader.cpp only. The library is opened with RTLD_NOW | RTLD_LOCAL, so a library with
// unresolved symbols fails here and not in the middle of a run; it is closed by the destructor.
//
// The constructor throws ZelpError for a file that does not exist, one that cannot be loaded
// (with the loader's reason) and one that lacks an export of its purpose. Use from one thread.
#pragma once

#include <optional>
#include <string>

#include "platform/CMapStringToString.h"
#include "platform/CString.h"
#include "platform/CStringList.h"
#include "platform/CFrameWnd.h"
#include "platform/CTreeCtrl.h"
#include "platform/WinTypes.h"

class PluginLoader {
public:
    enum class Purpose { Session, Conversion, Games };

    struct Exports {
        void (*OnLoadEx)(CFrameWnd* frame, UINT msgHost, HKEY settingsKey) = nullptr;
        void (*Init)(CString& game) = nullptr;
        void (*Close)(CString& game) = nullptr;
        void (*Check)() = nullptr;
        void (*Cancel)() = nullptr;
        void (*Send)(CMapStringToString& message) = nullptr;
        void (*PrepareConfig)(CString& game) = nullptr;
        void (*CreateConfigDialog)(CTreeCtrl* tree, CString& game) = nullptr;
        void (*OnOk)(CString& game) = nullptr;
        void (*OnSave)(CString& game, CMapStringToString& settings, CString& tag, DWORD& version) = nullptr;
        void (*OnRestore)(CString& game, CMapStringToString& settings, CString& tag, DWORD& version) = nullptr;
        DWORD (*PrepareExit)() = nullptr;
        void (*OnClose)() = nullptr;
    };
    struct DirectoryExports {
        void (*BeginAccessNGL)(HWND window) = nullptr;
        void (*EndAccessNGL)() = nullptr;
        int (*LoginToSuspendedGame)(int index, CString& game, CString& player, CString& password, CString& server,
                                    unsigned int& port) = nullptr;
    };
    struct ConversionExports {
        void (*OnMakeConvertMenu)(CStringList& items) = nullptr;
        int (*ConvertMessage)(CString& entry, CString& text) = nullptr;
    };

    // --plugin when given, else $ZELP_PLUGIN when set and not empty, else libPostrider.so in the
    // folder of the running zelp executable, else (an installed zelp) the one in the private
    // library folder beside bin/ (../lib/postrider).
    static std::string Choose(const std::optional<std::string>& option);

    explicit PluginLoader(const std::string& path, Purpose purpose = Purpose::Session);
    // Unloads the plug-in once none of the layer's threads runs its code any more (waiting at most
    // UnloadWaitMs); otherwise leaves it loaded, with a warning on standard error.
    ~PluginLoader();
    static constexpr int UnloadWaitMs = 2000;
    PluginLoader(const PluginLoader&) = delete;
    PluginLoader& operator=(const PluginLoader&) = delete;

    // Only the exports of the purpose given to the constructor are set.
    const Exports& Get() const { return m_exports; }
    const ConversionExports& Conversion() const { return m_conversion; }
    const DirectoryExports& Directory() const { return m_directory; }
    const std::string& Path() const { return m_path; }
    // The folder the library lies in.
    std::string Folder() const;

private:
    std::string m_path;
    void* m_library = nullptr;
    Exports m_exports;
    ConversionExports m_conversion;
    DirectoryExports m_directory;
};
