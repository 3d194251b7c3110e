#include "plugin/web/WebTransport.h"

#include "plugin/profile/TransferThreads.h"
#include "plugin/web/WebOrderPost.h"
#include "plugin/web/WebReportCheck.h"

void WebTransport::Register()
{
    TransferThreads::Register(ModeWeb, &WebCheckThreadProc, &WebSendThreadProc);
}

namespace {
// Runs while the library is loaded, before any export can start a thread.
const struct Registration {
    Registration() { WebTransport::Register(); }
} g_registration;
} // namespace
