#include "plugin/direct/DirectTransport.h"

#include "plugin/direct/DirectCheck.h"
#include "plugin/direct/DirectSendThread.h"
#include "plugin/profile/TransferThreads.h"

void DirectTransport::Register()
{
    TransferThreads::Register(ModeDirect, &DirectCheckThreadProc, &DirectSendThreadProc);
}

namespace {
// Runs while the library is loaded, before any export can start a thread.
const struct Registration {
    Registration() { DirectTransport::Register(); }
} g_registration;
} // namespace
