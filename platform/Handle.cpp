#include "platform/Handle.h"

#include "platform/KernelObject.h"
#include "platform/LayerLock.h"

BOOL CloseHandle(HANDLE handle)
{
    platform::detail::LayerLock lock(platform::detail::layerMutex());
    return platform::detail::closeHandle(handle);
}
