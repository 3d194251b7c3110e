#include "plugin/mail/CancelPoint.h"

#include "platform/Threads.h"

void CancelPoint::Check()
{
    // Sleep is the layer's own way to raise the cancellation with the exit code it was given.
    if (IsThreadCancelRequested())
        Sleep(0);
}
