// Where the plug-in's own library file lies: the ini file, the default folders and the
// remote-access library are found beside it.
#pragma once

#include "platform/CString.h"

class PluginModule {
public:
    // Full file name of libPostrider.so (empty when it cannot be found).
    static CString Path();
    // Path() up to, not including, its last "/" (empty when there is none).
    static CString Folder();
};
