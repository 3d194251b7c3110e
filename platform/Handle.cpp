#include "platform/Handle.h"

#include "platform/detail/KernelObject.h"
#include "platform/detail/LayerLock.h"

BOOL CloseHandle(HANDLE handle)
{
    platform::detail::LayerLock lock(platform::detail::layerMutex());
    return platform::detail::closeHandle(handle);
}
