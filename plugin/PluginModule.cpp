/*
 * Finds the plug-in library's own file by looking up an address inside it, and derives its folder
 * by cutting the path at the last slash.
 */
#include "plugin/PluginModule.h"

#include "platform/Modules.h"

CString PluginModule::Path()
{
    static const int anchor = 0;   // any address inside this library finds its file
    HMODULE self = GetModuleHandleFromAddress(&anchor);
    if (self == nullptr)
        return CString();
    char path[MAX_PATH + 1] = {};
    const DWORD length = GetModuleFileNameA(self, path, MAX_PATH);
    // A length of MAX_PATH means the name was cut short, so no truncated path is returned.
    if (length == 0 || length >= MAX_PATH)
        return CString();
    return CString(path, static_cast<int>(length));
}

CString PluginModule::Folder()
{
    const CString path = Path();
    const int slash = path.ReverseFind('/');
    return slash < 0 ? CString() : path.Left(slash);
}
