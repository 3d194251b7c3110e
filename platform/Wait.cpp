/*
 * Both waits forward to the layer's wait engine with false and a wake mask of 0, where
 * MsgWaitForMultipleObjects passes true and its mask.
 */
#include "platform/Wait.h"

#include "platform/detail/WaitEngine.h"

DWORD WaitForSingleObject(HANDLE handle, DWORD timeoutMs)
{
    return platform::detail::waitForObjects(1, &handle, FALSE, timeoutMs, false, 0);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD timeoutMs)
{
    return platform::detail::waitForObjects(count, handles, waitAll, timeoutMs, false, 0);
}
